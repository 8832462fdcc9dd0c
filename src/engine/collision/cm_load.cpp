// Loading a BSP map's collision data into `cm`, the clip handles of its models and
// the temporary box model.
//
// A map is untrusted input (it may come from a download), so the header, every
// lump and every index read from the file are checked before use. The map is
// built into a staging record and only becomes `cm` once it is complete, so a
// load that fails part-way leaves no pointers into a hunk that is about to be
// cleared.
#include <climits>
#include <cmath>
#include <cstring>

#include "cm_local.h"
#include "common/common.h"
#include "common/files.h"
#include "common/md4.h"
#include "common/memory.h"
#include "common/translate.h"
#include "zu_string.h"

// The live map. CM_LoadBuffer replaces it whole by struct copy, and the arrays it points to are
// hunk memory, so it never needs freeing field by field. While no map is loaded it is all zero,
// apart from what CM_TempBoxModel stores in boxModel.
clipMap_t cm;
cvar_t *cm_noAreas;
cvar_t *cm_noCurves;
// Read while surfaces load, so a change only shows at the next load. Like the two above, it is
// null until CM_BeginLoad has registered it.
cvar_t *cm_forceTriangles;

// ---- File format ----
#define BSP_VERSION_KX 47
#define BSP_VERSION_R9 46
#define BSP_NUM_LUMPS 17
// Eight leading bytes, the version in the second four, then an offset and a length of four bytes
// each per lump: 8 + 8 * 17 = 144 bytes.
#define BSP_HEADER_SIZE (8 + 8 * BSP_NUM_LUMPS)

// Positions in the header's lump table, so the values are fixed by the format. Numbers 12, 14 and
// 15 have no loader here, yet CM_LoadLumps still range-checks their entries.
enum {
  LUMP_ENTITIES = 0,
  LUMP_SHADERS = 1,
  LUMP_PLANES = 2,
  LUMP_NODES = 3,
  LUMP_LEAFS = 4,
  LUMP_LEAFSURFACES = 5,
  LUMP_LEAFBRUSHES = 6,
  LUMP_MODELS = 7,
  LUMP_BRUSHES = 8,
  LUMP_BRUSHSIDES = 9,
  LUMP_DRAWVERTS = 10,
  LUMP_DRAWINDEXES = 11,
  LUMP_SURFACES = 13,
  LUMP_VISIBILITY = 16
};

// Record sizes in the file.
#define DSHADER_SIZE 72
#define DPLANE_SIZE 16
// These are strides, not the amount read. A node's plane and two children fill the first 12 of its
// 36 bytes; the other 24 are skipped.
#define DNODE_SIZE 36
#define DLEAF_SIZE 48
#define DMODEL_SIZE 40
#define DBRUSH_SIZE 12
#define DBRUSHSIDE_SIZE 8
#define DDRAWVERT_SIZE 44
#define DSURFACE_SIZE 104
#define DVIS_HEADER_SIZE 8

// A view into the file buffer, not a copy. CM_LoadMap frees that buffer when the load is done, so
// a loader must copy out whatever the map keeps.
typedef struct {
  const byte *data;
  int length;
} cmLump_t;

// Set before the lumps are parsed, and given back by CM_BeginLoad when a client asks for the map
// that is already loaded.
static int cm_lastChecksum;   // survives CM_ClearMap
// Zeroed before the first lump loader runs, so remains of a load that ended in an error cannot
// leak into the next one.
static clipMap_t cml;         // the map being loaded
static cmLump_t cm_lumps[BSP_NUM_LUMPS];
static const char *cm_loadName;

// Per-model lists, kept between the model lump and the surface lump.
static int cm_modelFirstSurface[CM_MAX_INLINE_MODELS];
// Kept as read from the file; CMod_LoadSurfaces checks both lists against the surface count before
// using them.
static int cm_modelNumSurfaces[CM_MAX_INLINE_MODELS];

// Scratch for one surface's points and indexes while its facets are built.
static vec3_t cm_surfacePoints[SHADER_MAX_VERTEXES > MAX_PATCH_VERTS ? SHADER_MAX_VERTEXES : MAX_PATCH_VERTS];
// Numbers relative to the surface's own first vertex, matching the layout of cm_surfacePoints.
static int cm_surfaceIndexes[SHADER_MAX_INDEXES];

// ---------------------------------------------------------------------------
// Helpers

static int32_t LittleInt(const byte *p) {
  // Built byte by byte, so neither the host's byte order nor the alignment of p matters. Widening
  // to uint32_t first keeps p[3] << 24 from overflowing a signed int. Bytes 2, 1, 0, 0 give 2 +
  // 256 = 258.
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Moves the bit pattern with memcpy, since a pointer cast would break the aliasing rules. NaN and
// infinity come through unchanged, which is why callers test the result with IsFinite.
static float LittleFloat(const byte *p) {
  uint32_t u = (uint32_t)LittleInt(p);
  float f;
  memcpy(&f, &u, sizeof(f));
  return f;
}

// first .. first + num - 1 lies inside a table of count entries.
static bool InRange(int64_t first, int64_t num, int64_t count) {
  // The 64-bit parameters keep the sum of two file integers from wrapping: first 2147483647 with
  // num 1 gives 2147483648, which fails against an int count instead of turning negative. An empty
  // range passes even at the very end, as with first 5, num 0, count 5.
  return first >= 0 && num >= 0 && first + num <= count;
}

// A zero-filled hunk array; the size is checked before it can wrap.
static void *CM_HunkArray(int64_t count, size_t size) {
  int64_t bytes = count * (int64_t)size;
  // Hunk_Alloc takes an int, hence the limit. A count of zero is let through as a request for zero
  // bytes.
  if (count < 0 || bytes > INT_MAX)
    Com_Error(ERR_DROP, "CM_LoadMap: %s needs too much memory", cm_loadName);
  return Hunk_Alloc((int)bytes, HUNK_PREF_HIGH);
}

// The record count of a lump, or the drop error for a length that is not a
// whole number of records.
static int LumpCount(int lump, int recordSize, const char *funnyMessage) {
  // Lengths are known to be non-negative from CM_LoadLumps. A plane lump of 100 bytes leaves 4
  // over after six records of 16 and is refused. An empty lump gives 0, so loaders that need at
  // least one record test for that themselves.
  if (cm_lumps[lump].length % recordSize)
    Com_Error(ERR_DROP, "%s", funnyMessage);
  return cm_lumps[lump].length / recordSize;
}

// Does no bounds check: index must be below LumpCount or have passed InRange. The cast widens
// before multiplying, and the result may be unaligned, so fields are read through LittleInt and
// LittleFloat.
static const byte *Record(int lump, int recordSize, int index) {
  return cm_lumps[lump].data + (size_t)index * recordSize;
}

static bool IsFinite(float f) {
  return std::isfinite(f);
}

// ---------------------------------------------------------------------------
// Lumps, in load order

static void CMod_LoadShaders(void) {
  int count = LumpCount(LUMP_SHADERS, DSHADER_SIZE, "CMod_LoadShaders: funny lump size");
  if (count < 1)
    Com_Error(ERR_DROP, "Map with no shaders");
  cml.shaders = (cmShader_t *)CM_HunkArray(count, sizeof(cmShader_t));
  cml.numShaders = count;
  for (int i = 0; i < count; i++) {
    const byte *in = Record(LUMP_SHADERS, DSHADER_SIZE, i);
    cmShader_t *out = &cml.shaders[i];
    memcpy(out->name, in, sizeof(out->name));
    out->name[sizeof(out->name) - 1] = 0;  // names are printed; a full field has no terminator
    out->surfaceFlags = LittleInt(in + 64);
    out->contentFlags = LittleInt(in + 68);
  }
}

// Besides copying the leafs, this derives the cluster and area counts as the highest number seen
// plus one: clusters 0, 3 and -1 give 4. The brush and surface ranges are stored unchecked here
// and tested when the two leaf lists load.
static void CMod_LoadLeafs(void) {
  int count = LumpCount(LUMP_LEAFS, DLEAF_SIZE, "MOD_LoadBmodel: funny lump size");
  if (count < 1)
    Com_Error(ERR_DROP, "Map with no leafs");
  cml.leafs = (cmLeaf_t *)CM_HunkArray(count, sizeof(cmLeaf_t));
  cml.numLeafs = count;
  for (int i = 0; i < count; i++) {
    const byte *in = Record(LUMP_LEAFS, DLEAF_SIZE, i);
    cmLeaf_t *out = &cml.leafs[i];
    out->cluster = LittleInt(in + 0);
    out->area = LittleInt(in + 4);
    out->firstLeafSurface = LittleInt(in + 32);
    out->numLeafSurfaces = LittleInt(in + 36);
    out->firstLeafBrush = LittleInt(in + 40);
    out->numLeafBrushes = LittleInt(in + 44);
    // Clusters index visibility rows and areas index the area bits.
    if (out->cluster < -1 || out->cluster == INT_MAX)
      Com_Error(ERR_DROP, "CM_LoadMap: leaf %i has bad cluster %i", i, out->cluster);
    // -1 is accepted for area and cluster alike and adds nothing to either count. INT_MAX is
    // refused as a cluster because the + 1 below would overflow, and the area limit also bounds
    // the square table allocated at the end.
    if (out->area < -1 || out->area >= CM_MAX_AREAS)
      Com_Error(ERR_DROP, "CM_LoadMap: leaf %i has bad area %i", i, out->area);
    if (out->cluster >= cml.numClusters)
      cml.numClusters = out->cluster + 1;
    if (out->area >= cml.numAreas)
      cml.numAreas = out->area + 1;
  }
  cml.areas = (cmArea_t *)CM_HunkArray(cml.numAreas, sizeof(cmArea_t));
  // One int for each ordered pair of areas, so 4 areas take 16 entries. The product is formed in
  // 64 bits before CM_HunkArray checks it.
  cml.areaPortals = (int *)CM_HunkArray((int64_t)cml.numAreas * cml.numAreas, sizeof(int));
}

// Brushes are not loaded yet, so only the leafs' ranges are tested here; CMod_LoadBrushes tests
// the brush numbers themselves. numLeafBrushes leaves out the spare entry, so no leaf's range can
// reach it.
static void CMod_LoadLeafBrushes(void) {
  int count = LumpCount(LUMP_LEAFBRUSHES, 4, "MOD_LoadBmodel: funny lump size");
  // One spare entry for the box model.
  cml.leafBrushes = (int *)CM_HunkArray((int64_t)count + 1, sizeof(int));
  cml.numLeafBrushes = count;
  for (int i = 0; i < count; i++)
    cml.leafBrushes[i] = LittleInt(Record(LUMP_LEAFBRUSHES, 4, i));
  for (int i = 0; i < cml.numLeafs; i++) {
    const cmLeaf_t *leaf = &cml.leafs[i];
    if (!InRange(leaf->firstLeafBrush, leaf->numLeafBrushes, count))
      Com_Error(ERR_DROP, "CM_LoadMap: leaf %i has bad leaf brushes", i);
  }
}

// As with leaf brushes, the ranges are tested here and the surface numbers at the end of
// CMod_LoadSurfaces, once the surface count is known.
static void CMod_LoadLeafSurfaces(void) {
  int count = LumpCount(LUMP_LEAFSURFACES, 4, "MOD_LoadBmodel: funny lump size");
  cml.leafSurfaces = (int *)CM_HunkArray(count, sizeof(int));
  cml.numLeafSurfaces = count;
  for (int i = 0; i < count; i++)
    cml.leafSurfaces[i] = LittleInt(Record(LUMP_LEAFSURFACES, 4, i));
  for (int i = 0; i < cml.numLeafs; i++) {
    const cmLeaf_t *leaf = &cml.leafs[i];
    if (!InRange(leaf->firstLeafSurface, leaf->numLeafSurfaces, count))
      Com_Error(ERR_DROP, "CM_LoadMap: leaf %i has bad leaf surfaces", i);
  }
}

// The comparisons are exact and match only the positive axes: a normal of (-1, 0, 0) or one with
// 0.9999 in x is PLANE_NON_AXIAL. An all-zero normal gets its own value, 4.
static int PlaneTypeForNormal(const vec3_t normal) {
  if (normal[0] == 1.0f)
    return PLANE_X;
  if (normal[1] == 1.0f)
    return PLANE_Y;
  if (normal[2] == 1.0f)
    return PLANE_Z;
  if (normal[0] == 0.0f && normal[1] == 0.0f && normal[2] == 0.0f)
    return 4;
  return PLANE_NON_AXIAL;
}

static void CMod_LoadPlanes(void) {
  int count = LumpCount(LUMP_PLANES, DPLANE_SIZE, "CMod_LoadPlanes: funny lump size");
  if (count < 1)
    Com_Error(ERR_DROP, "Map with no planes");
  // The box model's planes sit behind the map's own in the same array. numPlanes counts only the
  // map's, so a plane number from the file cannot name one of them.
  cml.planes = (cmPlane_t *)CM_HunkArray((int64_t)count + CM_BOX_PLANES, sizeof(cmPlane_t));
  cml.numPlanes = count;
  for (int i = 0; i < count; i++) {
    const byte *in = Record(LUMP_PLANES, DPLANE_SIZE, i);
    cmPlane_t *out = &cml.planes[i];
    for (int j = 0; j < 3; j++)
      out->normal[j] = LittleFloat(in + 4 * j);
    out->dist = LittleFloat(in + 12);
    if (!IsFinite(out->normal[0]) || !IsFinite(out->normal[1]) || !IsFinite(out->normal[2]) ||
        !IsFinite(out->dist))
      Com_Error(ERR_DROP, "CM_LoadMap: plane %i is not finite", i);
    // The file holds no type or sign bits; both are derived from the normal and would have to be
    // recomputed if it changed.
    out->type = (byte)PlaneTypeForNormal(out->normal);
    ComputePlaneSignBits(out);
  }
}

static void CMod_LoadBrushSides(void) {
  int count = LumpCount(LUMP_BRUSHSIDES, DBRUSHSIDE_SIZE, "CMod_LoadBrushSides: funny lump size");
  cml.brushSides = (cmBrushSide_t *)CM_HunkArray((int64_t)count + CM_BOX_SIDES, sizeof(cmBrushSide_t));
  cml.numBrushSides = count;
  for (int i = 0; i < count; i++) {
    const byte *in = Record(LUMP_BRUSHSIDES, DBRUSHSIDE_SIZE, i);
    cmBrushSide_t *out = &cml.brushSides[i];
    // Planes are paired as 2n and 2n + 1, so planeNum ^ 1 names the partner and both must exist.
    // With 5 planes, number 4 is refused because its partner would be 5.
    int planeNum = LittleInt(in + 0);
    int shaderNum = LittleInt(in + 4);
    // Brush edges also cut by the plane's opposite, planeNum ^ 1.
    if (planeNum < 0 || planeNum >= cml.numPlanes || (planeNum ^ 1) >= cml.numPlanes)
      Com_Error(ERR_DROP, "CM_LoadMap: brush side %i has bad plane %i", i, planeNum);
    if (shaderNum < 0 || shaderNum >= cml.numShaders)
      Com_Error(ERR_DROP, "CMod_LoadBrushSides: bad shaderNum: %i", shaderNum);
    out->planeNum = planeNum;
    out->plane = &cml.planes[planeNum];
    // Copied from the shader so that a side can report its flags without a shader lookup. This is
    // one reason the shaders load first.
    out->surfaceFlags = cml.shaders[shaderNum].surfaceFlags;
  }
}

static void CMod_LoadBrushes(void) {
  int count = LumpCount(LUMP_BRUSHES, DBRUSH_SIZE, "CMod_LoadBrushes: funny lump size");
  cml.brushes = (cmBrush_t *)CM_HunkArray((int64_t)count + 1, sizeof(cmBrush_t));
  cml.numBrushes = count;
  for (int i = 0; i < count; i++) {
    const byte *in = Record(LUMP_BRUSHES, DBRUSH_SIZE, i);
    cmBrush_t *out = &cml.brushes[i];
    int firstSide = LittleInt(in + 0);
    int numSides = LittleInt(in + 4);
    int shaderNum = LittleInt(in + 8);
    if (!InRange(firstSide, numSides, cml.numBrushSides))
      Com_Error(ERR_DROP, "CM_LoadMap: brush %i has bad sides", i);
    // The bounds come from the six leading axial sides.
    if (numSides < 6)
      Com_Error(ERR_DROP, "CM_LoadMap: brush %i has %i sides, fewer than 6", i, numSides);
    if (shaderNum < 0 || shaderNum >= cml.numShaders)
      Com_Error(ERR_DROP, "CMod_LoadBrushes: bad shaderNum: %i", shaderNum);
    out->sides = &cml.brushSides[firstSide];
    out->numSides = numSides;
    out->contents = cml.shaders[shaderNum].contentFlags;
    // Relies on the leading sides being in the order -x, +x, -y, +y, -z, +z. The normal of an even
    // side points down its axis, so its dist is the negated minimum: a brush from x = 16 to x = 64
    // has dists -16 and 64, giving bounds 16 and 64.
    for (int k = 0; k < 3; k++) {
      out->bounds[0][k] = -out->sides[2 * k].plane->dist;
      out->bounds[1][k] = out->sides[2 * k + 1].plane->dist;
    }
  }
  // The check held over from CMod_LoadLeafBrushes. The box model's spare entry lies past
  // numLeafBrushes and is not looked at.
  for (int i = 0; i < cml.numLeafBrushes; i++) {
    if (cml.leafBrushes[i] < 0 || cml.leafBrushes[i] >= count)
      Com_Error(ERR_DROP, "CM_LoadMap: bad leaf brush %i", cml.leafBrushes[i]);
  }
}

// Gives each inline model after the world a leaf of its own, so its brushes can be reached through
// the same leafBrushes list as a tree leaf's. In the file a model names a run of consecutive
// brushes; here the run is written out one number at a time.
static void CMod_LoadSubmodels(void) {
  int count = LumpCount(LUMP_MODELS, DMODEL_SIZE, "CMod_LoadSubmodels: funny lump size");
  if (count < 1)
    Com_Error(ERR_DROP, "Map with no models");
  if (count > CM_MAX_INLINE_MODELS)
    Com_Error(ERR_DROP, "MAX_SUBMODELS exceeded");
  cml.cmodels = (cmInlineModel_t *)CM_HunkArray(count, sizeof(cmInlineModel_t));
  cml.numSubModels = count;

  int firstBrush[CM_MAX_INLINE_MODELS];
  // Summed in 64 bits, since many models may each claim a long run of the same brushes.
  int64_t total = (int64_t)cml.numLeafBrushes + 1;
  for (int i = 0; i < count; i++) {
    const byte *in = Record(LUMP_MODELS, DMODEL_SIZE, i);
    cmInlineModel_t *out = &cml.cmodels[i];
    for (int j = 0; j < 3; j++) {
      float lo = LittleFloat(in + 4 * j), hi = LittleFloat(in + 12 + 4 * j);
      if (!IsFinite(lo) || !IsFinite(hi))
        Com_Error(ERR_DROP, "CM_LoadMap: model %i has non-finite bounds", i);
      // Spread the bounds a little so that nothing touching them is missed.
      out->mins[j] = lo - 1;
      out->maxs[j] = hi + 1;
    }
    cm_modelFirstSurface[i] = LittleInt(in + 24);
    cm_modelNumSurfaces[i] = LittleInt(in + 28);
    firstBrush[i] = LittleInt(in + 32);
    out->leaf.numLeafBrushes = LittleInt(in + 36);
    if (i == 0)
      continue;  // the world goes through the tree
    if (!InRange(firstBrush[i], out->leaf.numLeafBrushes, cml.numBrushes))
      Com_Error(ERR_DROP, "CM_LoadMap: model %i has bad brushes", i);
    total += out->leaf.numLeafBrushes;
  }

  // The map's leaf brushes, the box model's spare entry, then each model's own list.
  int *lists = (int *)CM_HunkArray(total, sizeof(int));
  // The map's entries keep their positions in the longer list, so each firstLeafBrush already
  // stored in the tree's leafs stays right.
  memcpy(lists, cml.leafBrushes, sizeof(int) * (size_t)cml.numLeafBrushes);
  cml.leafBrushes = lists;
  // With 100 map entries, slot 100 is the spare and the first model starts at 101. If its brushes
  // begin at 7 and number 3, slots 101 to 103 hold 7, 8 and 9, and the next model starts at 104.
  int cursor = cml.numLeafBrushes + 1;
  for (int i = 1; i < count; i++) {
    cmLeaf_t *leaf = &cml.cmodels[i].leaf;
    leaf->firstLeafBrush = cursor;
    for (int k = 0; k < leaf->numLeafBrushes; k++)
      lists[cursor++] = firstBrush[i] + k;
  }
  // Drops the count read from the file for model 0, whose list was never written out; its leaf
  // stays empty.
  cml.cmodels[0].leaf.numLeafBrushes = 0;
}

// Marks nodes on the way down, so a loop and a node shared by two parents are both caught at the
// second visit. The depth test also bounds this function's own recursion. Children must have been
// range-checked already, as seen is indexed without a test. Nodes that are never reached are not
// an error.
static void CM_CheckNode_r(int nodeNum, int depth, byte *seen) {
  if (depth > CM_MAX_TREE_DEPTH)
    Com_Error(ERR_DROP, "CM_LoadMap: node tree deeper than %i", CM_MAX_TREE_DEPTH);
  if (seen[nodeNum])
    Com_Error(ERR_DROP, "CM_LoadMap: node %i is reached twice", nodeNum);
  seen[nodeNum] = 1;
  for (int side = 0; side < 2; side++) {
    int child = cml.nodes[nodeNum].children[side];
    if (child >= 0)
      CM_CheckNode_r(child, depth + 1, seen);
  }
}

static void CMod_LoadNodes(void) {
  int count = LumpCount(LUMP_NODES, DNODE_SIZE, "CMod_LoadNodes: funny lump size");
  if (count < 1)
    Com_Error(ERR_DROP, "Map has no nodes");
  cml.nodes = (cmNode_t *)CM_HunkArray(count, sizeof(cmNode_t));
  cml.numNodes = count;
  for (int i = 0; i < count; i++) {
    const byte *in = Record(LUMP_NODES, DNODE_SIZE, i);
    cmNode_t *out = &cml.nodes[i];
    int planeNum = LittleInt(in + 0);
    if (planeNum < 0 || planeNum >= cml.numPlanes)
      Com_Error(ERR_DROP, "CM_LoadMap: node %i has bad plane %i", i, planeNum);
    out->plane = &cml.planes[planeNum];
    for (int side = 0; side < 2; side++) {
      int child = LittleInt(in + 4 + 4 * side);
      // A child of zero or more is a node number; a negative one is a leaf stored as -1 - leaf, so
      // -1 means leaf 0 and -5 means leaf 4.
      bool good = child >= 0 ? child < count : -1 - (int64_t)child < cml.numLeafs;
      if (!good)
        Com_Error(ERR_DROP, "CM_LoadMap: node %i has bad child %i", i, child);
      out->children[side] = child;
    }
  }
  // Every descent and leaf listing walks from node 0: it must be a tree of
  // bounded depth, so that walks end and recursion stays shallow.
  byte *seen = (byte *)CM_HunkArray(count, 1);
  CM_CheckNode_r(0, 0, seen);
}

// Reads only the first entity, up to its closing brace. Its one lasting effect is
// perPolyCollision, which CMod_LoadSurfaces consults, so the entity string has to load before the
// surfaces.
static void CM_ParseWorldspawn(void) {
  char key[MAX_TOKEN_CHARS];
  char value[MAX_TOKEN_CHARS];
  const char *p = cml.entityString;

  for (;;) {
    const char *token = COM_ParseExt(&p, true);
    // COM_ParseExt sets p to null once the text runs out, which here means that the closing brace
    // never came. Settings found before that are kept.
    if (!p) {
      Com_Printf("^3Warning: ^7unexpected end of entities string while parsing worldspawn\n");
      return;
    }
    if (!strcmp(token, "{"))
      continue;
    if (!strcmp(token, "}"))
      return;
    // The key is copied before the next COM_ParseExt call, which may reuse the buffer the token is
    // in.
    Zu_strncpyz(key, token, sizeof(key));
    // With false, the parser does not cross a line break, so a key with no value on its own line
    // yields an empty value and is skipped instead of taking the next key as its value.
    token = COM_ParseExt(&p, false);
    Zu_strncpyz(value, token, sizeof(value));
    if (!value[0])
      continue;
    if (!Zu_stricmp(key, "perPolyCollision") && !Zu_stricmp(value, "1")) {
      Com_Printf("%s", Trans_Translate("map features per poly collision detection\n"));
      cml.perPolyCollision = true;
    }
    // Another class name ends the parse with a warning only. A perPolyCollision key that came
    // before it has already taken effect.
    if (!Zu_stricmp(key, "classname") && Zu_stricmp(value, "worldspawn")) {
      Com_Printf("^3Warning: ^7expected worldspawn, found '%s'\n", value);
      return;
    }
  }
}

static void CMod_LoadEntityString(void) {
  const cmLump_t *l = &cm_lumps[LUMP_ENTITIES];
  // The lump need not end in a zero byte, and the parser needs one, so a byte is added for it. An
  // empty lump becomes an empty string.
  cml.entityString = (char *)CM_HunkArray((int64_t)l->length + 1, 1);
  cml.numEntityChars = l->length;
  memcpy(cml.entityString, l->data, (size_t)l->length);
  cml.entityString[l->length] = 0;
  CM_ParseWorldspawn();
}

static void CMod_LoadVisibility(void) {
  const cmLump_t *l = &cm_lumps[LUMP_VISIBILITY];
  if (!l->length) {
    // No visibility: one row in which every cluster is visible.
    int64_t rowBytes = ((int64_t)cml.numClusters + 31) & ~(int64_t)31;
    // The row is as many bytes as there are clusters, rounded up to a multiple of 32, which is
    // more than the one bit per cluster needed: 40 clusters give 64 bytes. With no clusters
    // rowBytes is 0, but 32 bytes are still allocated so the pointer is usable. vised stays false.
    cml.visibility = (byte *)CM_HunkArray(rowBytes > 0 ? rowBytes : 32, 1);
    memset(cml.visibility, 0xff, (size_t)rowBytes);
    cml.clusterBytes = (int)rowBytes;
    return;
  }
  if (l->length < DVIS_HEADER_SIZE)
    Com_Error(ERR_DROP, "CM_LoadMap: visibility lump too short");
  int numClusters = LittleInt(l->data);
  int clusterBytes = LittleInt(l->data + 4);
  // Formed in 64 bits so that two large header values cannot wrap to a small product. For 20
  // clusters a row needs at least (20 + 7) >> 3 = 3 bytes, and 20 such rows need 60 bytes after
  // the header.
  int64_t rowsBytes = (int64_t)numClusters * clusterBytes;
  // Every row must hold a bit for every cluster, and all rows must be in the lump.
  if (numClusters < 0 || clusterBytes < 0 || clusterBytes < ((int64_t)numClusters + 7) >> 3 ||
      rowsBytes > l->length - DVIS_HEADER_SIZE)
    Com_Error(ERR_DROP, "CM_LoadMap: bad visibility size (%i clusters of %i bytes)", numClusters,
              clusterBytes);
  // Leaf clusters pick rows in this table, so each must be below the lump's own count. That count
  // then replaces the one derived from the leafs and may be larger.
  for (int i = 0; i < cml.numLeafs; i++) {
    if (cml.leafs[i].cluster >= numClusters)
      Com_Error(ERR_DROP, "CM_LoadMap: leaf %i has cluster %i, beyond the visibility's %i", i,
                cml.leafs[i].cluster, numClusters);
  }
  cml.vised = true;
  cml.numClusters = numClusters;
  cml.clusterBytes = clusterBytes;
  int dataBytes = l->length - DVIS_HEADER_SIZE;
  // At least one row's worth, so the first row is there even with no clusters.
  cml.visibility = (byte *)CM_HunkArray(dataBytes > 32 ? dataBytes : 32, 1);
  memcpy(cml.visibility, l->data + DVIS_HEADER_SIZE, (size_t)dataBytes);
}

// Called only for surfaces that will collide, so a bad shader number on any other surface does not
// stop the load.
static const cmShader_t *SurfaceShader(int surfaceNum, const byte *in) {
  int shaderNum = LittleInt(in + 0);
  if (shaderNum < 0 || shaderNum >= cml.numShaders)
    Com_Error(ERR_DROP, "CM_LoadMap: surface %i has bad shaderNum %i", surfaceNum, shaderNum);
  return &cml.shaders[shaderNum];
}

// Fills cm_surfacePoints from slot 0, over the previous surface's points. The caller must already
// have checked the vertex range against the lump and count against the size of the scratch array.
// Only the position, the first 12 bytes of each 44-byte vertex, is read.
static void CopySurfacePoints(int surfaceNum, int firstVert, int count) {
  for (int k = 0; k < count; k++) {
    const byte *v = Record(LUMP_DRAWVERTS, DDRAWVERT_SIZE, firstVert + k);
    for (int j = 0; j < 3; j++) {
      cm_surfacePoints[k][j] = LittleFloat(v + 4 * j);
      if (!IsFinite(cm_surfacePoints[k][j]))
        Com_Error(ERR_DROP, "CM_LoadMap: surface %i has a non-finite vertex", surfaceNum);
    }
  }
}

// The memory comes zeroed, so checkCount starts at 0 and sc stays null until the caller stores the
// generated facets.
static cmSurface_t *NewSurface(const cmShader_t *shader, int type) {
  cmSurface_t *s = (cmSurface_t *)CM_HunkArray(1, sizeof(cmSurface_t));
  s->surfaceFlags = shader->surfaceFlags;
  s->contents = shader->contentFlags;
  s->type = type;
  return s;
}

// Builds facets for patches, and for triangle soups when asked to. Slots of the remaining surfaces
// stay null, which keeps surface numbers equal to the file's, so code that walks cml.surfaces or
// follows a leaf surface must expect null.
static void CMod_LoadSurfaces(void) {
  static const char funny[] = "CMod_LoadSurfaces: funny lump size";
  int count = LumpCount(LUMP_SURFACES, DSURFACE_SIZE, funny);
  int numVerts = LumpCount(LUMP_DRAWVERTS, DDRAWVERT_SIZE, funny);
  int numIndexes = LumpCount(LUMP_DRAWINDEXES, 4, funny);
  cml.surfaces = (cmSurface_t **)CM_HunkArray(count, sizeof(cmSurface_t *));
  cml.numSurfaces = count;
  bool triangles = cml.perPolyCollision || cm_forceTriangles->integer;

  for (int i = 0; i < count; i++) {
    const byte *in = Record(LUMP_SURFACES, DSURFACE_SIZE, i);
    int type = LittleInt(in + 8);
    int firstVert = LittleInt(in + 12);
    if (type == CM_SURFACE_PATCH) {
      int width = LittleInt(in + 96), height = LittleInt(in + 100);
      // A 64-bit product, as 65536 x 65536 would wrap to 0 in 32 bits. Two negative sizes such as
      // -3 x -3 give a plausible 9, so each size is also tested on its own.
      int64_t points = (int64_t)width * height;
      if (points > MAX_PATCH_VERTS)
        Com_Error(ERR_DROP, "CMod_LoadSurfaces: MAX_PATCH_VERTS");
      if (width < 1 || height < 1)
        Com_Error(ERR_DROP, "CM_LoadMap: patch %i has bad size %i x %i", i, width, height);
      if (!InRange(firstVert, points, numVerts))
        Com_Error(ERR_DROP, "CM_LoadMap: surface %i has bad vertices", i);
      const cmShader_t *shader = SurfaceShader(i, in);
      CopySurfacePoints(i, firstVert, (int)points);
      cmSurface_t *s = NewSurface(shader, CM_SURFACE_PATCH);
      s->sc = CM_GeneratePatchFacets(width, height, cm_surfacePoints);
      cml.surfaces[i] = s;
    } else if (type == CM_SURFACE_TRISOUP && triangles) {
      int verts = LittleInt(in + 16);
      int firstIndex = LittleInt(in + 20);
      int indexes = LittleInt(in + 24);
      // Guards the scratch array before CopySurfacePoints writes to it. A negative count gets past
      // this test and is stopped by InRange; the index count below is handled the same way.
      if (verts > SHADER_MAX_VERTEXES)
        Com_Error(ERR_DROP, "CMod_LoadSurfaces: SHADER_MAX_VERTEXES");
      if (!InRange(firstVert, verts, numVerts))
        Com_Error(ERR_DROP, "CM_LoadMap: surface %i has bad vertices", i);
      CopySurfacePoints(i, firstVert, verts);
      if (indexes > SHADER_MAX_INDEXES)
        Com_Error(ERR_DROP, "CMod_LoadSurfaces: SHADER_MAX_INDEXES");
      if (!InRange(firstIndex, indexes, numIndexes))
        Com_Error(ERR_DROP, "CM_LoadMap: surface %i has bad indexes", i);
      for (int k = 0; k < indexes; k++) {
        int index = LittleInt(Record(LUMP_DRAWINDEXES, 4, firstIndex + k));
        // Indexes count from the surface's first vertex, so the limit is its own vertex count, not
        // that of the whole lump.
        if (index < 0 || index >= verts)
          Com_Error(ERR_DROP, "CMod_LoadSurfaces: Bad index in trisoup surface");
        cm_surfaceIndexes[k] = index;
      }
      const cmShader_t *shader = SurfaceShader(i, in);
      cmSurface_t *s = NewSurface(shader, CM_SURFACE_TRISOUP);
      s->sc = CM_GenerateTriangleSoupCollide(verts, cm_surfacePoints, indexes, cm_surfaceIndexes);
      cml.surfaces[i] = s;
    }
    // Other surface types do not collide.
  }

  for (int i = 0; i < cml.numLeafSurfaces; i++) {
    if (cml.leafSurfaces[i] < 0 || cml.leafSurfaces[i] >= count)
      Com_Error(ERR_DROP, "CM_LoadMap: bad leaf surface %i", cml.leafSurfaces[i]);
  }

  // The map's leaf surfaces, then each model's own list.
  int64_t total = cml.numLeafSurfaces;
  // Model 0 is left out, so its unchecked surface range is never used and its leaf keeps a surface
  // count of zero.
  for (int i = 1; i < cml.numSubModels; i++) {
    if (!InRange(cm_modelFirstSurface[i], cm_modelNumSurfaces[i], count))
      Com_Error(ERR_DROP, "CM_LoadMap: model %i has bad surfaces", i);
    total += cm_modelNumSurfaces[i];
  }
  int *lists = (int *)CM_HunkArray(total, sizeof(int));
  memcpy(lists, cml.leafSurfaces, sizeof(int) * (size_t)cml.numLeafSurfaces);
  cml.leafSurfaces = lists;
  // Laid out like the brush lists but with no spare entry: after 50 map entries the first model's
  // surfaces start at slot 50.
  int cursor = cml.numLeafSurfaces;
  for (int i = 1; i < cml.numSubModels; i++) {
    cmLeaf_t *leaf = &cml.cmodels[i].leaf;
    leaf->firstLeafSurface = cursor;
    leaf->numLeafSurfaces = cm_modelNumSurfaces[i];
    for (int k = 0; k < cm_modelNumSurfaces[i]; k++)
      lists[cursor++] = cm_modelFirstSurface[i] + k;
  }
}

// ---------------------------------------------------------------------------
// Brush edges

// The polygon of one side: its plane cut by the opposite of every other side's.
static cmWinding_t *CM_SideWinding(const cmBrush_t *brush, int sideNum) {
  const cmBrushSide_t *side = &brush->sides[sideNum];
  // Starts from a large polygon on the side's plane and trims it. It becomes null once nothing is
  // left, which ends the loop; otherwise the caller owns the winding and must free it.
  cmWinding_t *w = BaseWindingForPlane(side->plane->normal, side->plane->dist);
  for (int j = 0; j < brush->numSides && w; j++) {
    const cmBrushSide_t *other = &brush->sides[j];
    // The opposite of such a side's plane is this side's own plane, in which the winding already
    // lies, so it has nothing to cut.
    if (j == sideNum || other->planeNum == (side->planeNum ^ 1))
      continue;
    // Side planes face out of the brush, so the opposite plane has the brush in front of it. A
    // side at x = 64 facing +x has the partner -x with dist -64, and the points in front of that
    // are those with x below 64.
    const cmPlane_t *cut = &cml.planes[other->planeNum ^ 1];
    ClipWinding(&w, cut->normal, cut->dist, 0);
  }
  return w;
}

static bool EdgeMatches(const cmBrushEdge_t *e, const vec3_t p0, const vec3_t p1) {
  for (int j = 0; j < 3; j++) {
    if (fabsf(e->p0[j] - p0[j]) > CM_EDGE_EPSILON || fabsf(e->p1[j] - p1[j]) > CM_EDGE_EPSILON)
      return false;
  }
  return true;
}

// Each edge is compared in both directions because two sides sharing it may run along it in
// opposite ways. The search is linear over the edges of one brush.
static void CM_AddBrushEdge(cmBrushEdge_t *edges, int *numEdges, int capacity, const vec3_t p0,
                            const vec3_t p1) {
  for (int i = 0; i < *numEdges; i++) {
    if (EdgeMatches(&edges[i], p0, p1) || EdgeMatches(&edges[i], p1, p0))
      return;
  }
  // Capacity is the total of winding points, while a winding of n points offers at most n - 1
  // edges, so the array cannot fill. A cube's six squares give room for 24 and offer 18, shared
  // ones included.
  if (*numEdges >= capacity)
    Com_Error(ERR_FATAL, "Insufficient memory allocated for collision map edges");
  VectorCopy(p0, edges[*numEdges].p0);
  VectorCopy(p1, edges[*numEdges].p1);
  (*numEdges)++;
}

static void CM_BuildBrushEdges(void) {
  int totalEdges = 0;
  for (int b = 0; b < cml.numBrushes; b++) {
    cmBrush_t *brush = &cml.brushes[b];
    // Two passes, each holding one winding at a time: the first sizes the edge
    // array, the second fills it. An error in clipping then leaves nothing in
    // the zone behind it.
    int64_t capacity = 0;
    for (int s = 0; s < brush->numSides; s++) {
      cmWinding_t *w = CM_SideWinding(brush, s);
      if (w) {
        capacity += w->numPoints;
        FreeWinding(w);
      }
    }
    // No side left a polygon, so the brush keeps its null edge pointer and a count of zero.
    if (!capacity)
      continue;
    if (capacity * (int64_t)sizeof(cmBrushEdge_t) > INT_MAX)
      Com_Error(ERR_DROP, "CM_LoadMap: %s needs too much memory", cm_loadName);
    cmBrushEdge_t *edges = (cmBrushEdge_t *)Z_Malloc((int)(capacity * (int64_t)sizeof(cmBrushEdge_t)));
    int numEdges = 0;
    for (int s = 0; s < brush->numSides; s++) {
      cmWinding_t *w = CM_SideWinding(brush, s);
      if (!w)
        continue;
      // The closing edge from the last point to the first is left out.
      for (int k = 0; k + 1 < w->numPoints; k++)
        CM_AddBrushEdge(edges, &numEdges, (int)capacity, w->p[k], w->p[k + 1]);
      FreeWinding(w);
    }
    // Only now is the number of distinct edges known, so the hunk gets an array of exactly that
    // size and the larger zone array is released.
    brush->edges = (cmBrushEdge_t *)Hunk_Alloc((int)sizeof(cmBrushEdge_t) * numEdges, HUNK_PREF_HIGH);
    memcpy(brush->edges, edges, sizeof(cmBrushEdge_t) * (size_t)numEdges);
    brush->numEdges = numEdges;
    Z_Free(edges);
    totalEdges += numEdges;
  }
  Com_DPrintf("Allocated %d bytes for %d collision map edges...\n",
              totalEdges * (int)sizeof(cmBrushEdge_t), totalEdges);
}

// ---------------------------------------------------------------------------
// The temporary box model, behind the map's own data

static void CM_ReserveBoxModel(void) {
  // Must run after all the lump loaders: the map's counts serve as the index of the first spare
  // plane, side, brush and leaf brush entry. The pointers lead into hunk arrays, so they stay
  // valid when cml is copied to cm.
  cml.boxPlanes = &cml.planes[cml.numPlanes];
  cml.boxBrush = &cml.brushes[cml.numBrushes];
  cmBrushSide_t *sides = &cml.brushSides[cml.numBrushSides];

  cml.boxBrush->numSides = CM_BOX_SIDES;
  cml.boxBrush->sides = sides;
  cml.boxBrush->contents = CM_CONTENTS_BODY;
  cml.boxBrush->edges = (cmBrushEdge_t *)CM_HunkArray(CM_BOX_EDGES, sizeof(cmBrushEdge_t));
  cml.boxBrush->numEdges = CM_BOX_EDGES;

  cml.boxModel.leaf.numLeafBrushes = 1;
  cml.boxModel.leaf.firstLeafBrush = cml.numLeafBrushes;
  cml.leafBrushes[cml.numLeafBrushes] = cml.numBrushes;

  for (int i = 0; i < CM_BOX_SIDES; i++) {
    cmBrushSide_t *s = &sides[i];
    // Each side has its own pair of planes, facing up and down the axis, and uses the one facing
    // out of the box. Side 0 takes plane 0 (+x, at the maximum) and side 1 takes plane 3 (-x, at
    // the minimum); sides 2 to 5 take 4, 7, 8 and 11.
    s->planeNum = cml.numPlanes + 2 * i + (i & 1);
    s->plane = &cml.planes[s->planeNum];
    s->surfaceFlags = 0;

    cmPlane_t *p = &cml.boxPlanes[2 * i];
    VectorClear(p->normal);
    p->normal[i >> 1] = 1;
    p->type = (byte)(i >> 1);
    ComputePlaneSignBits(p);

    p = &cml.boxPlanes[2 * i + 1];
    VectorClear(p->normal);
    p->normal[i >> 1] = -1;
    p->type = (byte)(3 + (i >> 1));
    ComputePlaneSignBits(p);
  }
}

// There is one box model, overwritten by each call, so a handle describes these bounds only until
// the next call. For a capsule the bounds are all that is stored; the brush keeps its former
// shape.
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, bool capsule) {
  VectorCopy(mins, cm.boxModel.mins);
  VectorCopy(maxs, cm.boxModel.maxs);
  if (capsule)
    return CM_TEMP_CAPSULE_HANDLE;
  if (!cm.boxBrush)
    return CM_TEMP_BOX_HANDLE;  // no map: nothing reserved, nothing to sweep against

  cmPlane_t *p = cm.boxPlanes;
  // The order matches CM_ReserveBoxModel: the pair at the maximum, then the pair at the minimum.
  // For x from -16 to 24 the dists are 24, -24, -16 and 16, and the side facing -x uses the last
  // one.
  for (int axis = 0; axis < 3; axis++) {
    p[4 * axis + 0].dist = maxs[axis];
    p[4 * axis + 1].dist = -maxs[axis];
    p[4 * axis + 2].dist = mins[axis];
    p[4 * axis + 3].dist = -mins[axis];
  }

  cmBrushEdge_t *e = cm.boxBrush->edges;
  const float x0 = mins[0], y0 = mins[1], z0 = mins[2];
  const float x1 = maxs[0], y1 = maxs[1], z1 = maxs[2];
  const float ring[4][2] = {{y0, z0}, {y1, z0}, {y1, z1}, {y0, z1}};  // (y, z) around a face
  // Edges 0 to 3 go round the face at x0, 4 to 7 round the face at x1, and 8 to 11 join matching
  // corners along x. The mask wraps n, so k = 3 closes each ring back to corner 0.
  for (int k = 0; k < 4; k++) {
    int n = (k + 1) & 3;
    VectorSet(e[k].p0, x0, ring[k][0], ring[k][1]);
    VectorSet(e[k].p1, x0, ring[n][0], ring[n][1]);
    VectorSet(e[4 + k].p0, x1, ring[k][0], ring[k][1]);
    VectorSet(e[4 + k].p1, x1, ring[n][0], ring[n][1]);
    VectorSet(e[8 + k].p0, x0, ring[k][0], ring[k][1]);
    VectorSet(e[8 + k].p1, x1, ring[k][0], ring[k][1]);
  }

  VectorCopy(mins, cm.boxBrush->bounds[0]);
  VectorCopy(maxs, cm.boxBrush->bounds[1]);
  return CM_TEMP_BOX_HANDLE;
}

// ---------------------------------------------------------------------------
// Loading

static void CM_LoadLumps(const char *name, const byte *data, int length) {
  if (length < BSP_HEADER_SIZE)
    Com_Error(ERR_DROP, "CM_LoadMap: %s is too short (%i bytes)", name, length);
  int version = LittleInt(data + 4);
  if (version != BSP_VERSION_KX && version != BSP_VERSION_R9)
    Com_Error(ERR_DROP, "CM_LoadMap: %s has wrong version number (%i should be %i for KX or %i for R9)", name,
              version, BSP_VERSION_KX, BSP_VERSION_R9);
  for (int i = 0; i < BSP_NUM_LUMPS; i++) {
    int offset = LittleInt(data + 8 + 8 * i);
    int len = LittleInt(data + 12 + 8 * i);
    // The sum is taken in 64 bits so that a huge offset cannot wrap past the test. An empty lump
    // may sit exactly at the end of the file.
    if (offset < 0 || len < 0 || (int64_t)offset + len > length)
      Com_Error(ERR_DROP, "CM_LoadMap: %s has a bad lump %i (offset %i, length %i)", name, i, offset, len);
    cm_lumps[i].data = data + offset;
    cm_lumps[i].length = len;
  }

  memset(&cml, 0, sizeof(cml));
  cm_loadName = name;
  // The order matters. Shaders come before sides, brushes and surfaces; leafs before their lists,
  // the nodes and visibility; planes before sides and nodes; sides before brushes, brushes before
  // models, and models before surfaces, which complete the models' leafs. Edges need finished
  // brushes.
  CMod_LoadShaders();
  CMod_LoadLeafs();
  CMod_LoadLeafBrushes();
  CMod_LoadLeafSurfaces();
  CMod_LoadPlanes();
  CMod_LoadBrushSides();
  CMod_LoadBrushes();
  CMod_LoadSubmodels();
  CMod_LoadNodes();
  CMod_LoadEntityString();
  CMod_LoadVisibility();
  CMod_LoadSurfaces();
  CM_BuildBrushEdges();
}

// Steps every load shares; false when a client-side load of the server's map
// needs nothing more than its checksum.
static bool CM_BeginLoad(const char *name, bool clientload, int *checksum) {
  if (!name || !name[0])
    Com_Error(ERR_DROP, "CM_LoadMap: NULL name");

  cm_noAreas = Cvar_Get("cm_noAreas", "0", CVAR_CHEAT);
  cm_noCurves = Cvar_Get("cm_noCurves", "0", CVAR_CHEAT);
  cm_forceTriangles = Cvar_Get("cm_forceTriangles", "0", CVAR_CHEAT | CVAR_LATCH);
  Com_DPrintf("CM_LoadMap( %s, %i )\n", name, clientload ? 1 : 0);

  // Only the name is compared, not the contents. cm.name is filled by server loads alone, so after
  // a client load it is empty and never matches here.
  if (clientload && !strcmp(name, cm.name)) {
    if (checksum)
      *checksum = cm_lastChecksum;
    return false;
  }
  // From here on the old map is gone, even if the new one then fails to load.
  CM_ClearMap();
  return true;
}

static void CM_LoadBuffer(const char *name, const void *data, int length, bool clientload, int *checksum) {
  // Taken over the raw file bytes before any parsing, so the caller has the checksum even if a
  // lump is then rejected.
  cm_lastChecksum = Com_MD4Checksum(data, length);
  if (checksum)
    *checksum = cm_lastChecksum;

  CM_LoadLumps(name, (const byte *)data, length);
  CM_ReserveBoxModel();
  // The point where the new map goes live. Only the record is copied; both records share the same
  // arrays until cml is zeroed on the next line.
  cm = cml;
  memset(&cml, 0, sizeof(cml));
  CM_FloodAreaConnections();
  if (!clientload)
    Zu_strncpyz(cm.name, name, sizeof(cm.name));
}

void CM_LoadMap(const char *name, bool clientload, int *checksum) {
  if (!CM_BeginLoad(name, clientload, checksum))
    return;
  void *buffer = nullptr;
  int length = FS_ReadFile(name, &buffer);
  if (!buffer || length < 0)
    Com_Error(ERR_DROP, "Couldn't load %s", name);
  CM_LoadBuffer(name, buffer, length, clientload, checksum);
  // Can be released here because the loaders copied everything cm keeps out of the buffer.
  FS_FreeFile(buffer);
}

// The caller keeps ownership of data, and nothing in cm points into it afterwards. When
// CM_BeginLoad finds the map already loaded, data is not looked at; otherwise a null buffer is
// reported only after the old map has been cleared.
void CM_LoadMapFromMemory(const char *name, const void *data, int length, bool clientload, int *checksum) {
  if (!CM_BeginLoad(name, clientload, checksum))
    return;
  if (!data || length < 0)
    Com_Error(ERR_DROP, "Couldn't load %s", name);
  CM_LoadBuffer(name, data, length, clientload, checksum);
}

// Only forgets the pointers; the hunk memory behind them is not released here. The debug facets
// are dropped as well, since they were noted by pointers into the map's facet sets. Clearing the
// name makes the next client load read its map in full.
void CM_ClearMap(void) {
  memset(&cm, 0, sizeof(cm));
  CM_ForgetDebugFacets();
}

// ---------------------------------------------------------------------------
// Models

clipHandle_t CM_InlineModel(int index) {
  if (index < 0 || index >= cm.numSubModels)
    Com_Error(ERR_DROP, "CM_InlineModel: bad number");
  // An inline model's handle is its index, with the world as 0; CM_ClipHandleToModel relies on
  // this.
  return index;
}

int CM_InlineModelCount(void) {
  return cm.numSubModels;
}

// Both temporary handles lead to the same record, so a caller that must tell a capsule from a box
// has to look at the handle. With no map loaded they still work, while every inline handle is
// refused.
cmInlineModel_t *CM_ClipHandleToModel(clipHandle_t handle) {
  if (handle < 0)
    Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
  if (handle < cm.numSubModels)
    return &cm.cmodels[handle];
  if (handle == CM_TEMP_BOX_HANDLE || handle == CM_TEMP_CAPSULE_HANDLE)
    return &cm.boxModel;
  if (handle < MAX_SUBMODELS)
    Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i < %i < %i", cm.numSubModels, handle,
              MAX_SUBMODELS);
  Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
}

// An inline model's bounds include the one unit added on each side at load; the temporary model's
// are exactly those given to CM_TempBoxModel.
void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs) {
  const cmInlineModel_t *cmod = CM_ClipHandleToModel(model);
  VectorCopy(cmod->mins, mins);
  VectorCopy(cmod->maxs, maxs);
}

const char *CM_EntityString(void) {
  return cm.entityString ? cm.entityString : "";
}

// The result can be -1, so test it before using it as an index. With no map loaded, any leaf
// number is an error.
int CM_LeafCluster(int leaf) {
  if (leaf < 0 || leaf >= cm.numLeafs)
    Com_Error(ERR_DROP, "CM_LeafCluster: bad number");
  return cm.leafs[leaf].cluster;
}

int CM_LeafArea(int leaf) {
  if (leaf < 0 || leaf >= cm.numLeafs)
    Com_Error(ERR_DROP, "CM_LeafArea: bad number");
  return cm.leafs[leaf].area;
}

// Hands out a fresh stamp, so marks left on brushes and surfaces by earlier passes go stale
// without being cleared. When 4294967295 wraps to 0, the old marks could match again, so all are
// reset, the box brush behind the map's included, and counting restarts at 1. It never returns 0,
// the value that newly loaded brushes and surfaces hold.
uint32_t CM_NextCheckCount(void) {
  if (++cm.checkCount == 0) {
    for (int i = 0; i < cm.numBrushes + (cm.boxBrush ? 1 : 0); i++)
      cm.brushes[i].checkCount = 0;
    for (int i = 0; i < cm.numSurfaces; i++) {
      if (cm.surfaces[i])
        cm.surfaces[i]->checkCount = 0;
    }
    cm.checkCount = 1;
  }
  return cm.checkCount;
}
