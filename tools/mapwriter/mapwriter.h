// Map writer: builds BSP map files (versions 46 and 47) from a scene description.
//
// A scene is a list of boxes (optionally cut by extra planes, as ramps), curved
// patches, triangle soups, cells (boxes that give clusters and areas), area
// portals, an optional visibility matrix, inline models and entity text. The
// writer builds the BSP tree itself with axial splits at brush and cell faces,
// writes deterministic bytes, and keeps what it knows about the result (the leaf
// cells, their clusters, areas and brush lists, its own node tree) so tests can
// check a loader against it. It shares no code with the engine's loader on
// purpose: a fault in one cannot hide behind the same fault in the other.
//
// After building, any header field, lump entry or record field can be corrupted
// on request, for the loader's error tests.
#ifndef MAPWRITER_H
#define MAPWRITER_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef std::array<float, 3> mwVec3;

// File layout.
enum {
  MW_LUMP_ENTITIES = 0,
  MW_LUMP_SHADERS = 1,
  MW_LUMP_PLANES = 2,
  MW_LUMP_NODES = 3,
  MW_LUMP_LEAFS = 4,
  MW_LUMP_LEAFSURFACES = 5,
  MW_LUMP_LEAFBRUSHES = 6,
  MW_LUMP_MODELS = 7,
  MW_LUMP_BRUSHES = 8,
  MW_LUMP_BRUSHSIDES = 9,
  MW_LUMP_DRAWVERTS = 10,
  MW_LUMP_DRAWINDEXES = 11,
  MW_LUMP_FOGS = 12,
  MW_LUMP_SURFACES = 13,
  MW_LUMP_LIGHTMAPS = 14,
  MW_LUMP_LIGHTGRID = 15,
  MW_LUMP_VISIBILITY = 16,
  MW_NUM_LUMPS = 17
};

#define MW_HEADER_SIZE 144  // ident, version, 17 {offset, length} pairs
#define MW_VERSION_DEFAULT 46

// Record sizes in bytes, by lump (1 for byte lumps).
int MW_RecordSize(int lump);

// Byte offsets of the fields of each record, for corruption requests.
enum {
  MW_SHADER_NAME = 0, MW_SHADER_SURFACEFLAGS = 64, MW_SHADER_CONTENTS = 68,
  MW_PLANE_NORMAL = 0, MW_PLANE_DIST = 12,
  MW_NODE_PLANE = 0, MW_NODE_CHILD0 = 4, MW_NODE_CHILD1 = 8,
  MW_LEAF_CLUSTER = 0, MW_LEAF_AREA = 4, MW_LEAF_FIRSTSURFACE = 32, MW_LEAF_NUMSURFACES = 36,
  MW_LEAF_FIRSTBRUSH = 40, MW_LEAF_NUMBRUSHES = 44,
  MW_MODEL_MINS = 0, MW_MODEL_MAXS = 12, MW_MODEL_FIRSTSURFACE = 24, MW_MODEL_NUMSURFACES = 28,
  MW_MODEL_FIRSTBRUSH = 32, MW_MODEL_NUMBRUSHES = 36,
  MW_BRUSH_FIRSTSIDE = 0, MW_BRUSH_NUMSIDES = 4, MW_BRUSH_SHADER = 8,
  MW_SIDE_PLANE = 0, MW_SIDE_SHADER = 4,
  MW_SURF_SHADER = 0, MW_SURF_FOG = 4, MW_SURF_TYPE = 8, MW_SURF_FIRSTVERT = 12, MW_SURF_NUMVERTS = 16,
  MW_SURF_FIRSTINDEX = 20, MW_SURF_NUMINDEXES = 24, MW_SURF_PATCHWIDTH = 96, MW_SURF_PATCHHEIGHT = 100,
  MW_VIS_NUMCLUSTERS = 0, MW_VIS_CLUSTERBYTES = 4
};

// Surface types of the surface lump.
enum { MW_SURF_PLANAR = 1, MW_SURF_PATCH = 2, MW_SURF_TRISOUP = 3, MW_SURF_FLARE = 4 };

// Content and surface bits the scenes use.
#define MW_CONTENTS_SOLID 0x1
#define MW_CONTENTS_LAVA 0x8
#define MW_CONTENTS_SLIME 0x10
#define MW_CONTENTS_WATER 0x20
#define MW_CONTENTS_NOALIENBUILD 0x1000
#define MW_CONTENTS_NOHUMANBUILD 0x2000
#define MW_CONTENTS_NOBUILD 0x4000
#define MW_CONTENTS_AREAPORTAL 0x8000
#define MW_CONTENTS_PLAYERCLIP 0x10000
#define MW_CONTENTS_DETAIL 0x8000000
#define MW_CONTENTS_TRIGGER 0x40000000
#define MW_SURF_NODAMAGE 0x1
#define MW_SURF_SLICK 0x2
#define MW_SURF_SKY 0x4  // also refused for wall-walking
#define MW_SURF_LADDER 0x8
#define MW_SURF_NOIMPACT 0x10
#define MW_SURF_METALSTEPS 0x1000
#define MW_SURF_NOSTEPS 0x2000
#define MW_SURF_NOALIENBUILD 0x80000
#define MW_SURF_NOHUMANBUILD 0x100000
#define MW_SURF_NOBUILD 0x200000

// Scene description.
struct mwShader {
  std::string name;  // at most 63 characters
  int surfaceFlags;
  int contentFlags;
};

// A plane holds the points p with p . normal <= dist on its inner side.
struct mwPlane {
  mwVec3 normal;
  float dist;
};

struct mwBrush {
  mwVec3 mins, maxs;
  int shader;
  int model;                     // 0 world, else the inline model it belongs to
  std::vector<mwPlane> extra;    // planes cutting the box (ramps, wedges)
};

struct mwSurface {
  int type;                      // MW_SURF_*
  int shader;
  int model;
  std::vector<mwVec3> verts;     // a patch's control grid, row by row
  std::vector<int> indexes;      // a soup's triangles, relative to its first vertex
  int patchWidth, patchHeight;
};

// A cell is a box of open space with a cluster of its own (its index) and an area.
// Leafs whose centre lies in no cell, or wholly inside a solid structural brush,
// are opaque: cluster -1 and area -1.
struct mwCell {
  mwVec3 mins, maxs;
  int area;
};

struct mwScene {
  int version = MW_VERSION_DEFAULT;
  std::vector<mwShader> shaders;
  std::vector<mwBrush> brushes;
  std::vector<mwSurface> surfaces;
  std::vector<mwCell> cells;     // none: one cell (cluster 0, area 0) around everything
  int numModels = 1;             // raised by brushes and surfaces of higher models
  bool hasVis = false;
  std::vector<uint8_t> visible;  // cells x cells, [from * n + to]; see MW_SetVisible
  std::string entities;
};

int MW_AddShader(mwScene *scene, const char *name, int surfaceFlags, int contentFlags);
int MW_AddBox(mwScene *scene, mwVec3 mins, mwVec3 maxs, int shader, int model = 0);
void MW_AddBrushPlane(mwScene *scene, int brush, mwVec3 normal, float dist);  // normal is normalised
// A ramp: a box cut by the plane through its low edge at `lowSide` and its top
// edge on the opposite side. lowSide is an axis 0 or 1 and a direction +1 or -1.
int MW_AddRamp(mwScene *scene, mwVec3 mins, mwVec3 maxs, int axis, int dir, int shader, int model = 0);
// A hollow box: six walls of the given thickness around the inside bounds.
void MW_AddRoom(mwScene *scene, mwVec3 insideMins, mwVec3 insideMaxs, float thickness, int shader);
int MW_AddPatch(mwScene *scene, int width, int height, const std::vector<mwVec3> &points, int shader,
                int model = 0);
int MW_AddSoup(mwScene *scene, const std::vector<mwVec3> &verts, const std::vector<int> &indexes,
               int shader, int model = 0);
int MW_AddCell(mwScene *scene, mwVec3 mins, mwVec3 maxs, int area);
// An area portal: a non-solid portal brush over the opening between two areas.
int MW_AddAreaPortal(mwScene *scene, mwVec3 mins, mwVec3 maxs);
// Turns visibility on (every cell sees itself only) on first use.
void MW_SetVisible(mwScene *scene, int from, int to, bool visible);
void MW_AddEntity(mwScene *scene, const std::vector<std::pair<std::string, std::string>> &keys);

// What the writer built.
struct mwNode {
  int axis;       // plane normal is +axis
  float dist;
  int children[2];  // >= 0 node, < 0 leaf -1 - child; child 0 holds p[axis] >= dist
};

struct mwLeaf {
  mwVec3 mins, maxs;           // the leaf's cell
  int cluster, area;
  std::vector<int> brushes;    // world brush numbers touching the cell
  std::vector<int> surfaces;   // world surface numbers touching the cell
};

struct mwMap {
  std::vector<uint8_t> bytes;
  int lumpOffset[MW_NUM_LUMPS];
  int lumpLength[MW_NUM_LUMPS];
  std::vector<mwNode> nodes;
  std::vector<mwLeaf> leafs;
  std::vector<int> brushOrder;   // file brush number -> scene brush number
  std::vector<int> surfaceOrder; // file surface number -> scene surface number
  int numPlanes, numClusters, numAreas, numModels;
  mwVec3 worldMins, worldMaxs;
};

// Builds the file. Returns false with a message for a scene that cannot be written.
bool MW_Build(const mwScene &scene, mwMap *out, std::string *error);
// The leaf the writer's own tree puts a point in (points on a split go to child 0).
int MW_PointLeaf(const mwMap &map, mwVec3 point);
// Record count of a lump as built.
int MW_LumpCount(const mwMap &map, int lump);

// Corruption, after building.
void MW_SetHeaderInt(mwMap *map, int byteOffset, int32_t value);       // 4 = version
void MW_SetLump(mwMap *map, int lump, int32_t offset, int32_t length);  // the header entry only
// A field of record `record` of a lump; offset is one of the MW_*_ field offsets
// or any byte offset inside the record. Fails (false) outside the lump.
bool MW_SetField(mwMap *map, int lump, int record, int offset, int32_t value);
bool MW_SetFieldFloat(mwMap *map, int lump, int record, int offset, float value);
void MW_Truncate(mwMap *map, size_t length);

bool MW_WriteFile(const mwMap &map, const char *path, std::string *error);

// Named scenes of the command-line front end; count is used by "pillars".
//   box       one closed room
//   tworooms  two rooms joined through a doorway closed by a door (inline model 1)
//   pillars   a hall with count pillars on a grid, for benchmarks
//   arches    a hall with count curved patches on a grid (columns and vaults), for benchmarks
//   plaza     the default map: a courtyard with rooms, ramps, a door and spawns
//   course    the movement course (below)
//   buildsite the building site (below)
//   movers    doors, plats, buttons, trains and the other movers (below)
//   triggers  sensors, controls and effect volumes (below)
//   outpost   a small room with a base of each team (below)
//   skirmish  both teams' bases with an armoury, a low corridor and a drop (below)
bool MW_MakeScene(const char *name, int count, mwScene *scene);
void MW_SceneBoxRoom(mwScene *scene);
void MW_SceneTwoRooms(mwScene *scene);
void MW_ScenePillars(mwScene *scene, int count);
void MW_SceneArches(mwScene *scene, int count);
void MW_ScenePlaza(mwScene *scene);

// The building site: one hall x, y -1536..1536, floor at z 0, ceiling at 384, with
// features for placing buildables (x and y ranges in brackets):
//   ramps rising toward +x over [512, 768]: 3 in 4 (normal z exactly 0.8) at y
//       [-640, -512], 200 in 256 (just steeper) at y [-896, -768]
//   a block hanging from the ceiling down to z 90 over [-768, -640] x [-768, -640]:
//       room below it for an eggpod, not for what hatches from it
//   a wall from floor to ceiling over [-770, -762] x [-64, 64]
//   no-build volumes 64 high at x [-256, -128]: contents 0x1000 at y [512, 640],
//       0x2000 at [768, 896], 0x4000 at [1024, 1152]
//   floor tiles 2 high at x [128, 256] with surface flags 0x80000 at y [512, 640],
//       0x100000 at [768, 896], 0x200000 at [1024, 1152]
//   a platform 32 high over [1024, 1152] x [1024, 1152]: inline model 1, the
//       func_door named "lift"
void MW_SceneBuildsite(mwScene *scene);

// The movers: rooms A (x -528..0) and B (0..528), y -256..256, z 0..256, areas 0
// and 1, joined by a doorway 128 wide and 128 high at x -16..16 with an area portal,
// closed by the func_door "gate" (inline model 1, rising 120 at 200 per second,
// open for 1 s) that a sensor_timer acts on every 4 s; a func_rotating (model 2, a
// cube 32 wide) at (300, 0, 64) in room B. Hall C, x -1024..1024, y 512..2560, z
// 0..512 (area 2), holds in a row at y 600..728 an unnamed door with its sensor
// (model 3, x -900..-884), the door "buttondoor" (4) and its func_button (5), the
// crusher door "crusher" (6, spawnflag 4, coming down from z 200 to 18), the two
// leaves of the group "pair" (7 and 8, parting along y at x 0..16), a rotating door
// (9, hinged at (300, 600, 0)) and a model door (10, at x 600..616); and at y
// 1000..1300 a func_plat (11, 128 wide, top at z 144, bottom 128 lower), a
// func_train (12) on the corners A (-400, 1100, 64) -> B (-200, 1100, 64, wait 2,
// speed 50, calls "bell") -> C (-200, 1300, 64) -> D (at C) -> A, a func_bobbing
// (13) at (200, 1100, 64), a func_pendulum (14, 96 long) hanging from (500, 1100,
// 256), the func_spawn "bell" (15) and a func_destructable (16). Trains, rotators
// and pendulums are written around their pivots and placed by "origin".
void MW_SceneMovers(mwScene *scene);

// The triggers: a hall x, y -1024..1024, floor at z 0, ceiling at 512, with a pool
// x [-896, -640], y [-128, 128] sunk 128 into the floor, its water holding a
// trigger_hurt (inline model 1, from z -112 up) and a sensor_player for humans (2)
// that prints two lines to whoever it fires for ("poolWarning", waiting 5 s), and a
// telenode at its bottom, below the hurt volume, powered by the reactor at
// (-400, -500); sensor_player volumes for the
// aliens of classes level0 and level1 (3, x [0, 128], y [300, 428]) and for humans
// (4, x [300, 428]); heal (5), ammo (6) and gravity 200 (7) volumes at y [600, 728],
// x from -300, -100 and 100, 128 wide; a teleporter (8) to the pos_target "teleDest"
// (600, -600, 40) facing yaw 90; a push volume (9, x [200, 264], y [-264, -200], 16
// high) aimed at "pushDest" (600, -232, 200); sensor_start -> target_print
// "welcome"; a sensor_timer every 2 s -> ctrl_relay "delayed" (0.5 s) ->
// ctrl_limited "limited" (amount 3) -> sfx_speaker "horn"; a sensor_power beside
// the reactor and a sensor_creep beside the overmind at (600, 600), both calling
// "supplied"; an eggpod at (800, -800), so that the match goes on.
void MW_SceneTriggers(mwScene *scene);
// A small outpost for the buildings' fights: a room 2048 square and 512 high
// (floor at z 0) with a human reactor at (-700, 0), a telenode at (-560, -200) and a
// machine-gun turret at (-300, 0), and an overmind at (600, 300) with an eggpod at
// the middle, whose spawn point the turret sees within 400 units; the intermission
// point at (0, -700, 300).
void MW_SceneOutpost(mwScene *scene);

// The skirmish: a hall x, y -1536..1536, floor at z 0, ceiling at 512, with a base
// at each end and the features the players' commands meet (x and y ranges in brackets):
//   humans  reactor (-1100, 0), telenodes (-900, -300) and (-900, 300) facing +x, an
//           armoury at (-900, 420) within reach of the second telenode, and a
//           repeater at (-100, -1200), beyond the reactor's zone (as a repeater must
//           be) and out of the armoury's reach
//   aliens  overmind (1100, 0), eggpods (900, -300) and (900, 300), facing -x
//   a low corridor along x [-400, -100], y [700, 900], 60 high: room for a human
//       body (56), not for a battlesuit (64)
//   a block 256 high over [200, 456] x [-1536, -1280]: stepping off its +y edge is a
//       256-unit drop
//   the intermission points: the game's (0, 0, 400), the aliens' (1000, 0, 300) and
//       the humans' (-1000, 0, 300)
// Between the bases, from x -700 to 700 around y 0, the floor is clear.
void MW_SceneSkirmish(mwScene *scene);

// The movement course: a hall x 0..4096, y 0..3072, floor at z 0, ceiling at 1024,
// whose features lie in lanes along x (each 256 wide unless noted, listed by the
// lane's y range; x ranges of the features in brackets):
//   0..256      flat runway, the whole length
//   256..512    risers 128 deep: 2 [512, 640], 2.5 [1024, 1152], 12 [1536, 1664],
//               16 [2048, 2176], 20 [2560, 2688]
//   512..768    eight stairs of 16 x 32 from x 512, up to a landing at 128 [768, 1280]
//   768..1024   a ledge 10 high [0, 1024]
//   1024..1280  ramps rising toward +x over 256: 30 deg [512, 768], 44 [1280, 1536],
//               46 [2048, 2304], 60 [2816, 3072]
//   1280..1536  floors: slick [512, 1024], no damage [1024, 1536], no footsteps
//               [1536, 2048], metal [2048, 2560]
//   1536..1792  towers (drops) 32 [512, 640], 96 [1024, 1152], 256 [1536, 1664],
//               640 [2048, 2176]
//   1792..2304  pools (512 wide) sunk into the floor, surface at 0: water 128 deep
//               [512, 1024], slime 64 [1536, 1792], lava 64 [2304, 2560]
//   2304..2560  a ladder block 512 high [1024, 1152]
//   2560..3072  open; the corner (0, 3072) is two walls, the corner (4096, 3072)
//               three: an overhang at z 128 over x [3840, 4096], y [2816, 3072]
// The climbing room is closed and stands apart: inside x -768..-256, y 0..512,
// z 0..256; a 0x4 panel fills its north wall (y 512) over x [-640, -384].
void MW_SceneCourse(mwScene *scene);

#endif
