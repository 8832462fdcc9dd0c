// Named scenes: the test rooms, the benchmark pillar and arch halls, the default map and
// the movement course.
#include "mapwriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Which walls a room gets, and the openings cut into them.
enum { WALL_NX = 0, WALL_PX = 1, WALL_NY = 2, WALL_PY = 3 };

struct Opening {
  int wall;
  float centre;  // along the wall
  float width, height;
};

struct RoomSpec {
  mwVec3 mins, maxs;  // inside
  float thickness;
  bool skipWall[4];
  std::vector<Opening> openings;
};

// One wall: the solid slab minus its openings, as boxes.
void AddWall(mwScene *scene, const RoomSpec &r, int wall, int shader) {
  const float t = r.thickness;
  // The y walls cover the corners; the x walls run between them.
  int along = (wall == WALL_NX || wall == WALL_PX) ? 1 : 0;
  int across = 1 - along;
  float lo = along == 0 ? r.mins[0] - t : r.mins[1];
  float hi = along == 0 ? r.maxs[0] + t : r.maxs[1];
  float c0, c1;
  if (wall == WALL_NX || wall == WALL_NY) {
    c0 = r.mins[across] - t;
    c1 = r.mins[across];
  } else {
    c0 = r.maxs[across];
    c1 = r.maxs[across] + t;
  }
  auto box = [&](float a0, float a1, float z0, float z1) {
    if (a1 <= a0 || z1 <= z0)
      return;
    mwVec3 mn, mx;
    mn[along] = a0;
    mx[along] = a1;
    mn[across] = c0;
    mx[across] = c1;
    mn[2] = z0;
    mx[2] = z1;
    MW_AddBox(scene, mn, mx, shader);
  };
  float cursor = lo;
  for (const Opening &o : r.openings) {
    if (o.wall != wall)
      continue;
    float o0 = o.centre - o.width / 2, o1 = o.centre + o.width / 2;
    box(cursor, o0, r.mins[2], r.maxs[2]);
    box(o0, o1, r.mins[2] + o.height, r.maxs[2]);  // lintel
    cursor = o1;
  }
  box(cursor, hi, r.mins[2], r.maxs[2]);
}

void AddRoomSpec(mwScene *scene, const RoomSpec &r, int wallShader, int floorShader) {
  const float t = r.thickness;
  MW_AddBox(scene, {r.mins[0] - t, r.mins[1] - t, r.mins[2] - t}, {r.maxs[0] + t, r.maxs[1] + t, r.mins[2]},
            floorShader);
  MW_AddBox(scene, {r.mins[0] - t, r.mins[1] - t, r.maxs[2]}, {r.maxs[0] + t, r.maxs[1] + t, r.maxs[2] + t},
            wallShader);
  for (int w = 0; w < 4; w++) {
    if (!r.skipWall[w])
      AddWall(scene, r, w, wallShader);
  }
}

std::string Vec(float x, float y, float z) {
  char buf[96];
  snprintf(buf, sizeof(buf), "%g %g %g", x, y, z);
  return buf;
}

// One long room x -528..528, y -256..256, z 0..256 split by a wall at x -16..16
// with a doorway 128 wide and 128 high, closed by a door (inline model 1) in an
// area portal: areas 0 and 1, which see each other.
void AddRoomsJoinedByDoor(mwScene *scene, int wall, int door) {
  RoomSpec r;
  r.mins = {-528, -256, 0};
  r.maxs = {528, 256, 256};
  r.thickness = 16;
  memset(r.skipWall, 0, sizeof(r.skipWall));
  AddRoomSpec(scene, r, wall, wall);
  MW_AddBox(scene, {-16, -256, 0}, {16, -64, 256}, wall);
  MW_AddBox(scene, {-16, 64, 0}, {16, 256, 256}, wall);
  MW_AddBox(scene, {-16, -64, 128}, {16, 64, 256}, wall);
  MW_AddAreaPortal(scene, {-16, -64, 0}, {16, 64, 128});
  MW_AddBox(scene, {-8, -64, 0}, {8, 64, 128}, door, 1);
  // The cell boundary runs through the door, so the door touches both areas.
  MW_AddCell(scene, {-528, -256, 0}, {0, 256, 256}, 0);
  MW_AddCell(scene, {0, -256, 0}, {528, 256, 256}, 1);
  MW_SetVisible(scene, 0, 1, true);
  MW_SetVisible(scene, 1, 0, true);
}

}  // namespace

void MW_SceneBoxRoom(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/cdm/wall", 0, MW_CONTENTS_SOLID);
  MW_AddRoom(scene, {-256, -256, 0}, {256, 256, 256}, 16, wall);
  MW_AddCell(scene, {-256, -256, 0}, {256, 256, 256}, 0);
  MW_AddEntity(scene, {{"classname", "worldspawn"}, {"message", "Box room"}});
  MW_AddEntity(scene, {{"classname", "pos_player_spawn"}, {"origin", Vec(0, 0, 24)}});
}

void MW_SceneTwoRooms(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/cdm/wall", 0, MW_CONTENTS_SOLID);
  int door = MW_AddShader(scene, "textures/cdm/door", MW_SURF_METALSTEPS, MW_CONTENTS_SOLID);
  AddRoomsJoinedByDoor(scene, wall, door);
  MW_AddEntity(scene, {{"classname", "worldspawn"}, {"message", "Two rooms"}});
  MW_AddEntity(scene, {{"classname", "func_door"}, {"model", "*1"}, {"angle", "-1"}, {"lip", "8"}});
  MW_AddEntity(scene, {{"classname", "pos_player_spawn"}, {"origin", Vec(-256, 0, 24)}});
}

void MW_ScenePillars(mwScene *scene, int count) {
  *scene = mwScene();
  if (count < 0)
    count = 0;
  int wall = MW_AddShader(scene, "textures/cdm/wall", 0, MW_CONTENTS_SOLID);
  int pillar = MW_AddShader(scene, "textures/cdm/pillar", 0, MW_CONTENTS_SOLID);
  int side = (int)std::ceil(std::sqrt((double)count));
  if (side < 1)
    side = 1;
  const float spacing = 128, half = 16, height = 256;
  float extent = side * spacing;
  MW_AddRoom(scene, {0, 0, 0}, {extent, extent, height}, 16, wall);
  for (int i = 0; i < count; i++) {
    float cx = (i % side) * spacing + spacing / 2;
    float cy = (i / side) * spacing + spacing / 2;
    MW_AddBox(scene, {cx - half, cy - half, 0}, {cx + half, cy + half, height}, pillar);
  }
  MW_AddEntity(scene, {{"classname", "worldspawn"}, {"message", "Pillar hall"}});
}

void MW_SceneArches(mwScene *scene, int count) {
  *scene = mwScene();
  if (count < 0)
    count = 0;
  int wall = MW_AddShader(scene, "textures/cdm/wall", 0, MW_CONTENTS_SOLID);
  int curve = MW_AddShader(scene, "textures/cdm/curve", 0, MW_CONTENTS_SOLID);
  int side = (int)std::ceil(std::sqrt((double)count));
  if (side < 1)
    side = 1;
  const float spacing = 128, height = 256;
  float extent = side * spacing;
  MW_AddRoom(scene, {0, 0, 0}, {extent, extent, height}, 16, wall);
  // Quarter circles as quadratic segments: end, control corner, end.
  const float circle[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
  for (int i = 0; i < count; i++) {
    float cx = (i % side) * spacing + spacing / 2;
    float cy = (i / side) * spacing + spacing / 2;
    std::vector<mwVec3> grid;
    if (i & 1) {
      // A vault over the y axis, 48 high, swelling towards its middle row.
      const float radius[3] = {48, 64, 48};
      for (int row = 0; row < 3; row++)
        for (int col = 0; col < 5; col++)
          grid.push_back({cx + radius[row] * circle[col][0], cy + 48.0f - 48 * row, radius[row] * circle[col][1]});
      MW_AddPatch(scene, 5, 3, grid, curve);
    } else {
      // A column of radius 48 from the floor to the ceiling, closed on itself.
      for (int row = 0; row < 3; row++)
        for (int col = 0; col < 9; col++)
          grid.push_back({cx + 48 * circle[col][0], cy + 48 * circle[col][1], height * row / 2});
      MW_AddPatch(scene, 9, 3, grid, curve);
    }
  }
  MW_AddEntity(scene, {{"classname", "worldspawn"}, {"message", "Arch hall"}});
}

// The default map. A courtyard (area 0) with four pillars and a curved mound;
// open doorways lead north to the alien base, east to a room with a ramp and a
// balcony, west to a room with a pool; a door (inline model 1) closes the human
// base to the south, which is area 1 behind its area portal. Each base holds the
// buildables a match starts with, the human one an armoury too, and players who
// cannot spawn at a base start in the courtyard.
void MW_ScenePlaza(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/plaza/wall", 0, MW_CONTENTS_SOLID);
  int floor = MW_AddShader(scene, "textures/plaza/floor", 0, MW_CONTENTS_SOLID);
  int metal = MW_AddShader(scene, "textures/plaza/metal", MW_SURF_METALSTEPS, MW_CONTENTS_SOLID);
  int water = MW_AddShader(scene, "textures/plaza/water", 0, MW_CONTENTS_WATER);
  int clip = MW_AddShader(scene, "textures/common/playerclip", 0, MW_CONTENTS_PLAYERCLIP);
  int mound = MW_AddShader(scene, "textures/plaza/mound", 0, MW_CONTENTS_SOLID);

  RoomSpec court;
  court.mins = {-512, -512, 0};
  court.maxs = {512, 512, 384};
  court.thickness = 16;
  memset(court.skipWall, 0, sizeof(court.skipWall));
  court.openings = {{WALL_PY, -160, 128, 128}, {WALL_NY, 160, 128, 128}, {WALL_PX, 0, 128, 128},
                    {WALL_NX, 0, 128, 128}};
  AddRoomSpec(scene, court, wall, floor);

  RoomSpec north;
  north.mins = {-256, 528, 0};
  north.maxs = {256, 1040, 256};
  north.thickness = 16;
  memset(north.skipWall, 0, sizeof(north.skipWall));
  north.skipWall[WALL_NY] = true;
  AddRoomSpec(scene, north, wall, floor);

  RoomSpec south = north;
  south.mins = {-256, -1040, 0};
  south.maxs = {256, -528, 256};
  south.skipWall[WALL_NY] = false;
  south.skipWall[WALL_PY] = true;
  AddRoomSpec(scene, south, metal, metal);

  RoomSpec east;
  east.mins = {528, -256, 0};
  east.maxs = {1040, 256, 256};
  east.thickness = 16;
  memset(east.skipWall, 0, sizeof(east.skipWall));
  east.skipWall[WALL_NX] = true;
  AddRoomSpec(scene, east, wall, floor);

  RoomSpec west = east;
  west.mins = {-1040, -256, 0};
  west.maxs = {-528, 256, 192};
  west.skipWall[WALL_NX] = false;
  west.skipWall[WALL_PX] = true;
  AddRoomSpec(scene, west, wall, floor);

  // Courtyard pillars, and a clip brush keeping players off their tops.
  for (int i = 0; i < 4; i++) {
    float cx = (i & 1) ? 256 : -256, cy = (i & 2) ? 256 : -256;
    MW_AddBox(scene, {cx - 32, cy - 32, 0}, {cx + 32, cy + 32, 320}, wall);
    MW_AddBox(scene, {cx - 32, cy - 32, 320}, {cx + 32, cy + 32, 384}, clip);
  }
  // East room: a ramp up to a balcony along the far wall.
  MW_AddRamp(scene, {704, -128, 0}, {896, 128, 128}, 0, +1, metal);
  MW_AddBox(scene, {896, -256, 0}, {1040, 256, 128}, metal);
  // West room: a pool of standing water.
  MW_AddBox(scene, {-928, -128, 0}, {-688, 128, 48}, water);
  // A curved mound in the courtyard: a 3 x 3 patch bulging up by 32.
  std::vector<mwVec3> grid;
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++)
      grid.push_back({-96.0f + 96 * col, -96.0f + 96 * row, (row == 1 && col == 1) ? 64.0f : 0.0f});
  MW_AddPatch(scene, 3, 3, grid, mound);

  // The door to the human base and its area portal.
  MW_AddAreaPortal(scene, {96, -528, 0}, {224, -512, 128});
  MW_AddBox(scene, {96, -524, 0}, {224, -516, 128}, metal, 1);

  // Cells: clusters 0-4. The south cell starts in the middle of the door.
  MW_AddCell(scene, {-512, -520, 0}, {512, 528, 384}, 0);    // courtyard
  MW_AddCell(scene, {-256, 528, 0}, {256, 1040, 256}, 0);    // alien base
  MW_AddCell(scene, {-256, -1040, 0}, {256, -520, 256}, 1);  // human base
  MW_AddCell(scene, {512, -256, 0}, {1040, 256, 256}, 0);    // ramp room
  MW_AddCell(scene, {-1040, -256, 0}, {-512, 256, 192}, 0);  // pool room
  // Every room sees the courtyard; the side rooms see each other through it,
  // and the bases do too, through both doorways.
  for (int a = 0; a < 5; a++)
    for (int b = 0; b < 5; b++)
      MW_SetVisible(scene, a, b, true);
  MW_SetVisible(scene, 1, 3, false);
  MW_SetVisible(scene, 3, 1, false);

  MW_AddEntity(scene, {{"classname", "worldspawn"}, {"message", "Plaza"}});
  MW_AddEntity(scene, {{"classname", "pos_player_intermission"}, {"origin", Vec(0, -384, 320)},
                       {"angles", "30 90 0"}});
  MW_AddEntity(scene, {{"classname", "pos_alien_intermission"}, {"origin", Vec(0, 600, 200)},
                       {"angles", "20 90 0"}});
  MW_AddEntity(scene, {{"classname", "pos_human_intermission"}, {"origin", Vec(0, -600, 200)},
                       {"angles", "20 270 0"}});
  MW_AddEntity(scene, {{"classname", "team_alien_overmind"}, {"origin", Vec(0, 900, 40)}, {"angle", "270"}});
  MW_AddEntity(scene, {{"classname", "team_alien_spawn"}, {"origin", Vec(-160, 760, 40)}, {"angle", "270"}});
  MW_AddEntity(scene, {{"classname", "team_alien_spawn"}, {"origin", Vec(160, 760, 40)}, {"angle", "270"}});
  MW_AddEntity(scene, {{"classname", "team_human_reactor"}, {"origin", Vec(0, -920, 40)}, {"angle", "90"}});
  MW_AddEntity(scene, {{"classname", "team_human_spawn"}, {"origin", Vec(-160, -760, 8)}, {"angle", "90"}});
  MW_AddEntity(scene, {{"classname", "team_human_spawn"}, {"origin", Vec(160, -760, 8)}, {"angle", "90"}});
  MW_AddEntity(scene, {{"classname", "team_human_armoury"}, {"origin", Vec(-160, -940, 40)}, {"angle", "90"}});
  // Player spawns in the courtyard, between the pillars and the mound, facing its middle.
  const struct {
    float x, y;
    const char *angle;
  } spawns[] = {{0, 320, "270"}, {0, -320, "90"}, {320, 0, "180"}, {-320, 0, "0"}};
  for (const auto &sp : spawns)
    MW_AddEntity(scene, {{"classname", "pos_player_spawn"}, {"origin", Vec(sp.x, sp.y, 24)}, {"angle", sp.angle}});
  MW_AddEntity(scene, {{"classname", "func_door"}, {"model", "*1"}, {"angle", "-1"}, {"lip", "8"},
                       {"speed", "200"}});
  MW_AddEntity(scene, {{"classname", "pos_location"}, {"origin", Vec(0, 0, 64)}, {"message", "Plaza"}});
  MW_AddEntity(scene, {{"classname", "pos_location"}, {"origin", Vec(0, 784, 64)}, {"message", "Hive"}});
  MW_AddEntity(scene, {{"classname", "pos_location"}, {"origin", Vec(0, -784, 64)}, {"message", "Bunker"}});
  MW_AddEntity(scene, {{"classname", "pos_location"}, {"origin", Vec(784, 0, 64)}, {"message", "Balcony"}});
  MW_AddEntity(scene, {{"classname", "pos_location"}, {"origin", Vec(-784, 0, 64)}, {"message", "Pool"}});
}

void MW_SceneCourse(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/course/wall", 0, MW_CONTENTS_SOLID);
  int floor = MW_AddShader(scene, "textures/course/floor", 0, MW_CONTENTS_SOLID);
  int slick = MW_AddShader(scene, "textures/course/ice", MW_SURF_SLICK, MW_CONTENTS_SOLID);
  int soft = MW_AddShader(scene, "textures/course/soft", MW_SURF_NODAMAGE, MW_CONTENTS_SOLID);
  int quiet = MW_AddShader(scene, "textures/course/carpet", MW_SURF_NOSTEPS, MW_CONTENTS_SOLID);
  int metal = MW_AddShader(scene, "textures/course/metal", MW_SURF_METALSTEPS, MW_CONTENTS_SOLID);
  int ladder = MW_AddShader(scene, "textures/course/ladder", MW_SURF_LADDER, MW_CONTENTS_SOLID);
  int noclimb = MW_AddShader(scene, "textures/course/noclimb", MW_SURF_SKY, MW_CONTENTS_SOLID);
  int water = MW_AddShader(scene, "textures/course/water", 0, MW_CONTENTS_WATER);
  int slime = MW_AddShader(scene, "textures/course/slime", 0, MW_CONTENTS_SLIME);
  int lava = MW_AddShader(scene, "textures/course/lava", 0, MW_CONTENTS_LAVA);

  // The hall. Floor slabs are deep so that the pools sunk into them have walls.
  const float length = 4096, width = 3072, height = 1024, t = 16, base = -160;
  MW_AddBox(scene, {-t, -t, height}, {length + t, width + t, height + t}, wall);
  MW_AddBox(scene, {-t, -t, base}, {length + t, 0, height}, wall);
  MW_AddBox(scene, {-t, width, base}, {length + t, width + t, height}, wall);
  MW_AddBox(scene, {-t, 0, base}, {0, width, height}, wall);
  MW_AddBox(scene, {length, 0, base}, {length + t, width, height}, wall);
  MW_AddBox(scene, {0, 0, base - t}, {length, width, base}, wall);
  // A lane's floor from x0 to x1 at the surface, or sunk to a pool's bottom.
  auto slab = [&](float y0, float y1, float x0, float x1, int shader, float top = 0) {
    MW_AddBox(scene, {x0, y0, base}, {x1, y1, top}, shader);
  };
  // One plain slab per lane, except where a lane has floors of its own.
  const float plainLanes[][2] = {{0, 256}, {256, 512}, {512, 768}, {768, 1024}, {1024, 1280},
                                 {1536, 1792}, {2304, 2560}, {2560, 3072}};
  for (const auto &lane : plainLanes) slab(lane[0], lane[1], 0, length, floor);

  // Risers.
  const float risers[][2] = {{512, 2}, {1024, 2.5f}, {1536, 12}, {2048, 16}, {2560, 20}};
  for (const auto &r : risers) MW_AddBox(scene, {r[0], 256, 0}, {r[0] + 128, 512, r[1]}, floor);
  // Stairs, each box reaching the landing's far end.
  for (int i = 0; i < 8; i++) MW_AddBox(scene, {512.0f + 32 * i, 512, 0}, {1280, 768, 16.0f * (i + 1)}, floor);
  // The ledge.
  MW_AddBox(scene, {0, 768, 0}, {1024, 1024, 10}, floor);
  // Ramps of 30, 44, 46 and 60 degrees.
  const float ramps[][2] = {{512, 30}, {1280, 44}, {2048, 46}, {2816, 60}};
  for (const auto &r : ramps) {
    float rise = 256.0f * (float)std::tan(r[1] * M_PI / 180.0);
    MW_AddRamp(scene, {r[0], 1024, 0}, {r[0] + 256, 1280, rise}, 0, +1, floor);
  }
  // Floors of their own.
  slab(1280, 1536, 0, 512, floor);
  slab(1280, 1536, 512, 1024, slick);
  slab(1280, 1536, 1024, 1536, soft);
  slab(1280, 1536, 1536, 2048, quiet);
  slab(1280, 1536, 2048, 2560, metal);
  slab(1280, 1536, 2560, length, floor);
  // Towers.
  const float towers[][2] = {{512, 32}, {1024, 96}, {1536, 256}, {2048, 640}};
  for (const auto &tw : towers) MW_AddBox(scene, {tw[0], 1536, 0}, {tw[0] + 128, 1792, tw[1]}, floor);
  // Pools.
  slab(1792, 2304, 0, 512, floor);
  slab(1792, 2304, 512, 1024, floor, -128);
  MW_AddBox(scene, {512, 1792, -128}, {1024, 2304, 0}, water);
  slab(1792, 2304, 1024, 1536, floor);
  slab(1792, 2304, 1536, 1792, floor, -64);
  MW_AddBox(scene, {1536, 1792, -64}, {1792, 2304, 0}, slime);
  slab(1792, 2304, 1792, 2304, floor);
  slab(1792, 2304, 2304, 2560, floor, -64);
  MW_AddBox(scene, {2304, 1792, -64}, {2560, 2304, 0}, lava);
  slab(1792, 2304, 2560, length, floor);
  // The ladder.
  MW_AddBox(scene, {1024, 2304, 0}, {1152, 2560, 512}, ladder);
  // The overhang over the far corner.
  MW_AddBox(scene, {3840, 2816, 128}, {length, width, height}, wall);

  // The climbing room, with its panel nothing climbs.
  MW_AddRoom(scene, {-768, 0, 0}, {-256, 512, 256}, t, wall);
  MW_AddBox(scene, {-640, 512 - 1, 0}, {-384, 512, 256}, noclimb);

  MW_AddEntity(scene, {{"classname", "worldspawn"}, {"message", "Movement course"}});
  MW_AddEntity(scene, {{"classname", "pos_player_spawn"}, {"origin", Vec(64, 128, 24)}, {"angle", "0"}});
}

void MW_SceneBuildsite(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/site/wall", 0, MW_CONTENTS_SOLID);
  MW_AddRoom(scene, {-1536, -1536, 0}, {1536, 1536, 384}, 16, wall);
  MW_AddRamp(scene, {512, -640, 0}, {768, -512, 192}, 0, +1, wall);
  MW_AddRamp(scene, {512, -896, 0}, {768, -768, 200}, 0, +1, wall);
  MW_AddBox(scene, {-768, -768, 90}, {-640, -640, 384}, wall);
  MW_AddBox(scene, {-770, -64, 0}, {-762, 64, 384}, wall);
  const int volumes[3] = {MW_CONTENTS_NOALIENBUILD, MW_CONTENTS_NOHUMANBUILD, MW_CONTENTS_NOBUILD};
  const int surfaces[3] = {MW_SURF_NOALIENBUILD, MW_SURF_NOHUMANBUILD, MW_SURF_NOBUILD};
  for (int i = 0; i < 3; i++) {
    float y = 512.0f + 256.0f * (float)i;
    int volume = MW_AddShader(scene, ("textures/site/nobuild" + std::to_string(i)).c_str(), 0, volumes[i]);
    MW_AddBox(scene, {-256, y, 0}, {-128, y + 128, 64}, volume);
    int tile = MW_AddShader(scene, ("textures/site/tile" + std::to_string(i)).c_str(), surfaces[i],
                            MW_CONTENTS_SOLID);
    MW_AddBox(scene, {128, y, 0}, {256, y + 128, 2}, tile);
  }
  MW_AddBox(scene, {1024, 1024, 0}, {1152, 1152, 32}, wall, 1);
  MW_AddEntity(scene, {{"classname", "worldspawn"}, {"message", "Building site"}});
  MW_AddEntity(scene, {{"classname", "func_door"}, {"model", "*1"}, {"name", "lift"}});
}

void MW_SceneMovers(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/movers/wall", 0, MW_CONTENTS_SOLID);
  int metal = MW_AddShader(scene, "textures/movers/metal", MW_SURF_METALSTEPS, MW_CONTENTS_SOLID);
  auto add = [&](const std::vector<std::pair<std::string, std::string>> &keys) { MW_AddEntity(scene, keys); };
  auto model = [](int n) { return "*" + std::to_string(n); };

  // Rooms A and B, as in "tworooms".
  AddRoomsJoinedByDoor(scene, wall, metal);
  MW_AddBox(scene, {-16, -16, -16}, {16, 16, 16}, metal, 2);  // the rotator, around its pivot

  // Hall C: every other mover.
  MW_AddRoom(scene, {-1024, 512, 0}, {1024, 2560, 512}, 16, wall);
  MW_AddCell(scene, {-1024, 512, 0}, {1024, 2560, 512}, 2);
  MW_AddBox(scene, {-900, 600, 0}, {-884, 728, 128}, metal, 3);    // door with a sensor
  MW_AddBox(scene, {-600, 600, 0}, {-584, 728, 128}, metal, 4);    // door of the button
  MW_AddBox(scene, {-504, 640, 48}, {-496, 656, 64}, metal, 5);    // the button
  MW_AddBox(scene, {-300, 600, 200}, {-172, 728, 232}, metal, 6);  // crusher, coming down
  MW_AddBox(scene, {0, 600, 0}, {16, 664, 128}, metal, 7);         // leaves of one group
  MW_AddBox(scene, {0, 664, 0}, {16, 728, 128}, metal, 8);
  MW_AddBox(scene, {0, 0, 0}, {16, 128, 128}, metal, 9);           // rotating door, around its hinge
  MW_AddBox(scene, {600, 600, 0}, {616, 728, 128}, metal, 10);     // model door's clip brush
  MW_AddBox(scene, {-900, 1000, 128}, {-772, 1128, 144}, metal, 11);  // plat, at its top
  MW_AddBox(scene, {-32, -32, -8}, {32, 32, 8}, metal, 12);        // train, around its pivot
  MW_AddBox(scene, {-16, -16, -16}, {16, 16, 16}, metal, 13);      // bobbing, around its pivot
  MW_AddBox(scene, {-8, -8, -96}, {8, 8, 0}, metal, 14);           // pendulum, hanging from its pivot
  MW_AddBox(scene, {700, 1000, 0}, {764, 1064, 64}, metal, 15);    // appears and goes
  MW_AddBox(scene, {850, 1000, 0}, {914, 1064, 64}, metal, 16);    // breaks

  add({{"classname", "worldspawn"}, {"message", "Movers"}});
  add({{"classname", "pos_player_spawn"}, {"origin", Vec(-256, 0, 24)}, {"angle", "0"}});
  add({{"classname", "pos_player_intermission"}, {"origin", Vec(-256, 0, 64)}, {"angle", "0"}});
  add({{"classname", "func_door"}, {"model", model(1)}, {"name", "gate"}, {"angle", "-1"}, {"lip", "8"},
       {"speed", "200"}, {"wait", "1"}});
  add({{"classname", "sensor_timer"}, {"spawnflags", "1"}, {"wait", "4"}, {"target", "gate"}});
  add({{"classname", "func_rotating"}, {"model", model(2)}, {"origin", Vec(300, 0, 64)}});

  add({{"classname", "func_door"}, {"model", model(3)}, {"angle", "-1"}});
  add({{"classname", "func_door"}, {"model", model(4)}, {"name", "buttondoor"}, {"angle", "-1"}});
  add({{"classname", "func_button"}, {"model", model(5)}, {"angle", "180"}, {"target", "buttondoor"}});
  add({{"classname", "func_door"}, {"model", model(6)}, {"name", "crusher"}, {"angle", "-2"}, {"lip", "-150"},
       {"spawnflags", "4"}, {"dmg", "5"}});
  add({{"classname", "func_door"}, {"model", model(7)}, {"angle", "270"}, {"group", "pair"}});
  add({{"classname", "func_door"}, {"model", model(8)}, {"angle", "90"}, {"group", "pair"}});
  add({{"classname", "func_door_rotating"}, {"model", model(9)}, {"origin", Vec(300, 600, 0)},
       {"rotatorAngle", "90"}});
  add({{"classname", "func_door_model"}, {"model", model(10)}, {"model2", "models/movers/gate.md3"},
       {"modelOrigin", Vec(608, 664, 0)}, {"animation", "0 10"}, {"speed", "500"}});
  add({{"classname", "func_plat"}, {"model", model(11)}, {"height", "128"}});
  add({{"classname", "func_train"}, {"model", model(12)}, {"origin", Vec(-400, 1100, 64)}, {"target", "cornerA"}});
  add({{"classname", "path_corner"}, {"name", "cornerA"}, {"origin", Vec(-400, 1100, 64)}, {"target", "cornerB"}});
  add({{"classname", "path_corner"}, {"name", "cornerB"}, {"origin", Vec(-200, 1100, 64)}, {"target", "cornerC"},
       {"wait", "2"}, {"speed", "50"}, {"onReach", "bell"}});
  add({{"classname", "path_corner"}, {"name", "cornerC"}, {"origin", Vec(-200, 1300, 64)}, {"target", "cornerD"}});
  add({{"classname", "path_corner"}, {"name", "cornerD"}, {"origin", Vec(-200, 1300, 64)}, {"target", "cornerA"}});
  add({{"classname", "func_bobbing"}, {"model", model(13)}, {"origin", Vec(200, 1100, 64)}});
  add({{"classname", "func_pendulum"}, {"model", model(14)}, {"origin", Vec(500, 1100, 256)}});
  add({{"classname", "func_spawn"}, {"model", model(15)}, {"name", "bell"}, {"spawnflags", "2"}});
  add({{"classname", "func_destructable"}, {"model", model(16)}, {"damage", "50"}, {"radius", "100"}});
}

void MW_SceneTriggers(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/triggers/wall", 0, MW_CONTENTS_SOLID);
  int water = MW_AddShader(scene, "textures/triggers/water", 0, MW_CONTENTS_WATER);
  int volume = MW_AddShader(scene, "textures/triggers/volume", 0, MW_CONTENTS_TRIGGER);
  auto add = [&](const std::vector<std::pair<std::string, std::string>> &keys) { MW_AddEntity(scene, keys); };
  auto model = [](int n) { return "*" + std::to_string(n); };

  // The hall's floor is at 0 but for the pool, sunk 128 into it.
  MW_AddRoom(scene, {-1024, -1024, -128}, {1024, 1024, 512}, 16, wall);
  MW_AddBox(scene, {-1024, -1024, -128}, {1024, -128, 0}, wall);
  MW_AddBox(scene, {-1024, 128, -128}, {1024, 1024, 0}, wall);
  MW_AddBox(scene, {-1024, -128, -128}, {-896, 128, 0}, wall);
  MW_AddBox(scene, {-640, -128, -128}, {1024, 128, 0}, wall);
  MW_AddBox(scene, {-896, -128, -128}, {-640, 128, 0}, water);

  // The pool's hurt volume stops above the telenode at its bottom, which would
  // otherwise take every hit: a volume hurts one toucher per period.
  MW_AddBox(scene, {-896, -128, -112}, {-640, 128, 0}, volume, 1);
  MW_AddBox(scene, {-896, -128, -128}, {-640, 128, 0}, volume, 2);  // and its warning
  MW_AddBox(scene, {0, 300, 0}, {128, 428, 128}, volume, 3);        // small aliens only
  MW_AddBox(scene, {300, 300, 0}, {428, 428, 128}, volume, 4);      // humans only
  MW_AddBox(scene, {-300, 600, 0}, {-172, 728, 128}, volume, 5);    // heal
  MW_AddBox(scene, {-100, 600, 0}, {28, 728, 128}, volume, 6);      // ammo
  MW_AddBox(scene, {100, 600, 0}, {228, 728, 128}, volume, 7);      // gravity
  MW_AddBox(scene, {300, -500, 0}, {364, -436, 64}, volume, 8);     // teleporter
  MW_AddBox(scene, {200, -264, 0}, {264, -200, 16}, volume, 9);     // push

  add({{"classname", "worldspawn"}, {"message", "Triggers"}});
  add({{"classname", "pos_player_spawn"}, {"origin", Vec(0, 0, 24)}});
  add({{"classname", "pos_player_intermission"}, {"origin", Vec(0, 0, 256)}});
  add({{"classname", "team_human_reactor"}, {"origin", Vec(-400, -500, 40)}});
  add({{"classname", "team_human_spawn"}, {"origin", Vec(-768, 0, -100)}});
  add({{"classname", "team_alien_overmind"}, {"origin", Vec(600, 600, 40)}});

  add({{"classname", "trigger_hurt"}, {"model", model(1)}});
  add({{"classname", "sensor_player"}, {"model", model(2)}, {"team", "2"}, {"wait", "5"},
       {"target", "poolWarning"}});
  add({{"classname", "target_print"}, {"name", "poolWarning"}, {"spawnflags", "4"},
       {"message", "The water burns\\nGet out"}});
  add({{"classname", "sensor_player"}, {"model", model(3)}, {"team", "1"}, {"classes", "level0, level1"},
       {"target", "smallAliens"}});
  add({{"classname", "target_print"}, {"name", "smallAliens"}, {"spawnflags", "4"}, {"message", "Small ones"}});
  add({{"classname", "sensor_player"}, {"model", model(4)}, {"team", "2"}, {"target", "humansOnly"}});
  add({{"classname", "target_print"}, {"name", "humansOnly"}, {"spawnflags", "4"}, {"message", "Humans"}});
  add({{"classname", "env_afx_heal"}, {"model", model(5)}});
  add({{"classname", "env_afx_ammo"}, {"model", model(6)}});
  add({{"classname", "env_afx_gravity"}, {"model", model(7)}, {"amount", "200"}});
  add({{"classname", "env_afx_teleport"}, {"model", model(8)}, {"target", "teleDest"}});
  add({{"classname", "pos_target"}, {"name", "teleDest"}, {"origin", Vec(600, -600, 40)}, {"angles", "0 90 0"}});
  add({{"classname", "env_afx_push"}, {"model", model(9)}, {"target", "pushDest"}});
  add({{"classname", "pos_target"}, {"name", "pushDest"}, {"origin", Vec(600, -232, 200)}});

  add({{"classname", "sensor_start"}, {"target", "welcome"}});
  add({{"classname", "target_print"}, {"name", "welcome"}, {"message", "Welcome"}});
  add({{"classname", "sensor_timer"}, {"spawnflags", "1"}, {"wait", "2"}, {"target", "delayed"}});
  add({{"classname", "ctrl_relay"}, {"name", "delayed"}, {"wait", "0.5"}, {"onAct", "limited"}});
  add({{"classname", "ctrl_limited"}, {"name", "limited"}, {"amount", "3"}, {"target", "horn"}});
  add({{"classname", "sfx_speaker"}, {"name", "horn"}, {"noise", "sound/triggers/horn.wav"}});
  add({{"classname", "sensor_power"}, {"origin", Vec(-300, -500, 32)}, {"target", "supplied"}});
  add({{"classname", "sensor_creep"}, {"origin", Vec(500, 600, 32)}, {"target", "supplied"}});
  add({{"classname", "target_print"}, {"name", "supplied"}, {"spawnflags", "4"}, {"message", "Supplied"}});
  // An eggpod far from the sensors, so that the aliens have a spawn and the match
  // goes on while players try the volumes.
  add({{"classname", "team_alien_spawn"}, {"origin", Vec(800, -800, 40)}});
}

void MW_SceneOutpost(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/outpost/wall", 0, MW_CONTENTS_SOLID);
  MW_AddRoom(scene, {-1024, -1024, 0}, {1024, 1024, 512}, 16, wall);
  MW_AddEntity(scene, {{"classname", "worldspawn"}, {"message", "Outpost"}});
  MW_AddEntity(scene, {{"classname", "team_human_reactor"}, {"origin", "-700 0 40"}, {"angle", "0"}});
  MW_AddEntity(scene, {{"classname", "team_human_spawn"}, {"origin", "-560 -200 40"}, {"angle", "0"}});
  MW_AddEntity(scene, {{"classname", "team_human_mgturret"}, {"origin", "-300 0 40"}, {"angle", "0"}});
  MW_AddEntity(scene, {{"classname", "team_alien_overmind"}, {"origin", "600 300 40"}, {"angle", "180"}});
  MW_AddEntity(scene, {{"classname", "team_alien_spawn"}, {"origin", "0 0 40"}, {"angle", "180"}});
  // Where spectators watch from: the game refuses a level without such a point.
  MW_AddEntity(scene, {{"classname", "pos_player_intermission"}, {"origin", "0 -700 300"}, {"angles", "20 90 0"}});
}

void MW_SceneSkirmish(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/skirmish/wall", 0, MW_CONTENTS_SOLID);
  MW_AddRoom(scene, {-1536, -1536, 0}, {1536, 1536, 512}, 16, wall);
  // The corridor: two side walls up to the ceiling and its roof down to z 60.
  MW_AddBox(scene, {-400, 684, 0}, {-100, 700, 512}, wall);
  MW_AddBox(scene, {-400, 900, 0}, {-100, 916, 512}, wall);
  MW_AddBox(scene, {-400, 700, 60}, {-100, 900, 512}, wall);
  MW_AddBox(scene, {200, -1536, 0}, {456, -1280, 256}, wall);

  auto add = [scene](const char *classname, float x, float y, float z, const char *angle) {
    MW_AddEntity(scene, {{"classname", classname}, {"origin", Vec(x, y, z)}, {"angle", angle}});
  };
  MW_AddEntity(scene, {{"classname", "worldspawn"}, {"message", "Skirmish"}});
  MW_AddEntity(scene, {{"classname", "pos_player_intermission"}, {"origin", Vec(0, 0, 400)},
                       {"angles", "30 0 0"}});
  MW_AddEntity(scene, {{"classname", "pos_alien_intermission"}, {"origin", Vec(1000, 0, 300)},
                       {"angles", "20 180 0"}});
  MW_AddEntity(scene, {{"classname", "pos_human_intermission"}, {"origin", Vec(-1000, 0, 300)},
                       {"angles", "20 0 0"}});
  add("team_human_reactor", -1100, 0, 40, "0");
  add("team_human_spawn", -900, -300, 40, "0");
  add("team_human_spawn", -900, 300, 40, "0");
  add("team_human_armoury", -900, 420, 40, "0");
  add("team_human_repeater", -100, -1200, 40, "0");
  add("team_alien_overmind", 1100, 0, 40, "180");
  add("team_alien_spawn", 900, -300, 40, "180");
  add("team_alien_spawn", 900, 300, 40, "180");
}

bool MW_MakeScene(const char *name, int count, mwScene *scene) {
  if (!strcmp(name, "box"))
    MW_SceneBoxRoom(scene);
  else if (!strcmp(name, "tworooms"))
    MW_SceneTwoRooms(scene);
  else if (!strcmp(name, "pillars"))
    MW_ScenePillars(scene, count);
  else if (!strcmp(name, "arches"))
    MW_SceneArches(scene, count);
  else if (!strcmp(name, "plaza"))
    MW_ScenePlaza(scene);
  else if (!strcmp(name, "course"))
    MW_SceneCourse(scene);
  else if (!strcmp(name, "buildsite"))
    MW_SceneBuildsite(scene);
  else if (!strcmp(name, "movers"))
    MW_SceneMovers(scene);
  else if (!strcmp(name, "triggers"))
    MW_SceneTriggers(scene);
  else if (!strcmp(name, "outpost"))
    MW_SceneOutpost(scene);
  else if (!strcmp(name, "skirmish"))
    MW_SceneSkirmish(scene);
  else
    return false;
  return true;
}
