// Map writer: scene helpers, the tree builder and the file layout.
#include "mapwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

// A brush is listed in every leaf whose cell it touches or comes within this
// distance of, so a point on a split plane finds the brushes of both sides.
#define MW_TOUCH_DISTANCE 1.0f

// Scene helpers collect brushes, surfaces, cells and visibility, and MW_Build turns them into a
// complete file image in memory. It copies and checks the scene, numbers brushes and surfaces
// model by model, splits the world into nodes and leafs, shares planes between nodes and brush
// sides, then appends one lump after another. Lists hold scene numbers until they are written,
// when file numbers replace them. Point lookup, field patching and file output all work on the
// result, so they need a successful build first. The record sizes here must match the bytes
// MW_Build emits, since counts and patch positions are computed from them.
int MW_RecordSize(int lump) {
  switch (lump) {
  case MW_LUMP_SHADERS: return 72;
  case MW_LUMP_PLANES: return 16;
  case MW_LUMP_NODES: return 36;
  case MW_LUMP_LEAFS: return 48;
  case MW_LUMP_LEAFSURFACES: return 4;
  case MW_LUMP_LEAFBRUSHES: return 4;
  case MW_LUMP_MODELS: return 40;
  case MW_LUMP_BRUSHES: return 12;
  case MW_LUMP_BRUSHSIDES: return 8;
  case MW_LUMP_DRAWVERTS: return 44;
  case MW_LUMP_DRAWINDEXES: return 4;
  case MW_LUMP_SURFACES: return 104;
  default: return 1;
  }
}

// ---------------------------------------------------------------------------
// Scene helpers

int MW_AddShader(mwScene *scene, const char *name, int surfaceFlags, int contentFlags) {
  // Two shaders are the same only when name and both flag words match, so one texture name can
  // have several entries with different flags.
  for (size_t i = 0; i < scene->shaders.size(); i++) {
    const mwShader &s = scene->shaders[i];
    if (s.name == name && s.surfaceFlags == surfaceFlags && s.contentFlags == contentFlags)
      return (int)i;
  }
  scene->shaders.push_back(mwShader{name, surfaceFlags, contentFlags});
  return (int)scene->shaders.size() - 1;
}

// Models are numbered from 0, so a brush of model 2 raises the count to 3 and leaves model 1
// present but possibly empty.
static void NoteModel(mwScene *scene, int model) {
  if (model + 1 > scene->numModels)
    scene->numModels = model + 1;
}

// The returned number is the index in scene->brushes. It stays valid as more boxes are added,
// since the helpers only append. Bounds and shader are not checked here but in ValidateScene.
int MW_AddBox(mwScene *scene, mwVec3 mins, mwVec3 maxs, int shader, int model) {
  mwBrush b;
  b.mins = mins;
  b.maxs = maxs;
  b.shader = shader;
  b.model = model;
  scene->brushes.push_back(b);
  NoteModel(scene, model);
  return (int)scene->brushes.size() - 1;
}

// Normal and distance are divided by the same length, which keeps the plane where it was: normal
// (0, 3, 4) with dist 10 becomes (0, 0.6, 0.8) with dist 2. A zero normal stays zero and leaves
// dist unchanged. The brush number must already exist.
void MW_AddBrushPlane(mwScene *scene, int brush, mwVec3 normal, float dist) {
  double len = std::sqrt((double)normal[0] * normal[0] + (double)normal[1] * normal[1] +
                         (double)normal[2] * normal[2]);
  mwPlane p;
  for (int i = 0; i < 3; i++)
    p.normal[i] = len > 0 ? (float)(normal[i] / len) : 0.0f;
  p.dist = len > 0 ? (float)(dist / len) : dist;
  scene->brushes[brush].extra.push_back(p);
}

int MW_AddRamp(mwScene *scene, mwVec3 mins, mwVec3 maxs, int axis, int dir, int shader, int model) {
  int b = MW_AddBox(scene, mins, maxs, shader, model);
  // The slope rises from the low edge (the side facing -dir) to the top of the far side.
  double run = (double)maxs[axis] - mins[axis];
  // Swapping rise and run gives a normal perpendicular to the slope. For a box from (0, 0, 0) to
  // (256, 128, 192), axis 0 and dir 1, n is (-192, 0, 256) and dist 0. Normalised to (-0.6, 0,
  // 0.8), it allows z up to 0 at x 0 and up to 192 at x 256.
  double rise = (double)maxs[2] - mins[2];
  mwVec3 n = {0, 0, 0};
  n[axis] = (float)(-dir * rise);
  n[2] = (float)run;
  double lowEdge = dir > 0 ? mins[axis] : maxs[axis];
  // The plane passes through (lowEdge, mins.z) in the axis/z plane.
  double dist = n[axis] * lowEdge + n[2] * (double)mins[2];
  MW_AddBrushPlane(scene, b, n, (float)dist);
  return b;
}

// The walls meet face to face without overlapping: floor and ceiling reach out by t in x and y,
// the two y walls reach out in x only, and the two x walls fit between them. With t 8 and an
// inside of 0..100, the floor spans -8..108 in x and y and -8..0 in z.
void MW_AddRoom(mwScene *scene, mwVec3 in0, mwVec3 in1, float t, int shader) {
  MW_AddBox(scene, {in0[0] - t, in0[1] - t, in0[2] - t}, {in1[0] + t, in1[1] + t, in0[2]}, shader);
  MW_AddBox(scene, {in0[0] - t, in0[1] - t, in1[2]}, {in1[0] + t, in1[1] + t, in1[2] + t}, shader);
  MW_AddBox(scene, {in0[0] - t, in0[1] - t, in0[2]}, {in1[0] + t, in0[1], in1[2]}, shader);
  MW_AddBox(scene, {in0[0] - t, in1[1], in0[2]}, {in1[0] + t, in1[1] + t, in1[2]}, shader);
  MW_AddBox(scene, {in0[0] - t, in0[1], in0[2]}, {in0[0], in1[1], in1[2]}, shader);
  MW_AddBox(scene, {in1[0], in0[1], in0[2]}, {in1[0] + t, in1[1], in1[2]}, shader);
}

int MW_AddPatch(mwScene *scene, int width, int height, const std::vector<mwVec3> &points, int shader,
                int model) {
  // Width times height must equal the number of points. A mismatch is accepted here and makes
  // MW_Build fail later.
  mwSurface s;
  s.type = MW_SURF_PATCH;
  s.shader = shader;
  s.model = model;
  s.verts = points;
  s.patchWidth = width;
  s.patchHeight = height;
  scene->surfaces.push_back(s);
  NoteModel(scene, model);
  return (int)scene->surfaces.size() - 1;
}

int MW_AddSoup(mwScene *scene, const std::vector<mwVec3> &verts, const std::vector<int> &indexes,
               int shader, int model) {
  mwSurface s;
  s.type = MW_SURF_TRISOUP;
  s.shader = shader;
  s.model = model;
  s.verts = verts;
  s.indexes = indexes;
  s.patchWidth = s.patchHeight = 0;
  scene->surfaces.push_back(s);
  NoteModel(scene, model);
  return (int)scene->surfaces.size() - 1;
}

// The returned index is also the cluster number its leafs get, so the order in which cells are
// added matters.
int MW_AddCell(mwScene *scene, mwVec3 mins, mwVec3 maxs, int area) {
  scene->cells.push_back(mwCell{mins, maxs, area});
  if (scene->hasVis) {
    // Grow the matrix, keeping what was set.
    size_t n = scene->cells.size();
    // The row length changes from n - 1 to n, so entries must move one by one; a plain resize
    // would scramble them. Going from two cells to three, entry (1, 0) moves from index 2 to index
    // 3. The new cell starts out seeing only itself.
    std::vector<uint8_t> grown(n * n, 0);
    for (size_t a = 0; a + 1 < n; a++)
      for (size_t b = 0; b + 1 < n; b++)
        grown[a * n + b] = scene->visible[a * (n - 1) + b];
    grown[(n - 1) * n + (n - 1)] = 1;
    scene->visible.swap(grown);
  }
  return (int)scene->cells.size() - 1;
}

// The portal's contents lack the solid bit, so ClassifyLeaf does not make the leafs inside it
// opaque, yet its faces still split the tree like those of other world brushes.
int MW_AddAreaPortal(mwScene *scene, mwVec3 mins, mwVec3 maxs) {
  int shader = MW_AddShader(scene, "textures/common/areaportal", 0, MW_CONTENTS_AREAPORTAL);
  return MW_AddBox(scene, mins, maxs, shader);
}

// Only the given direction is set; mutual sight takes two calls. Numbers outside the cells change
// no entry, but the call still turns visibility on.
void MW_SetVisible(mwScene *scene, int from, int to, bool visible) {
  size_t n = scene->cells.size();
  if (!scene->hasVis) {
    scene->hasVis = true;
    scene->visible.assign(n * n, 0);
    for (size_t i = 0; i < n; i++)
      scene->visible[i * n + i] = 1;
  }
  if (from < 0 || to < 0 || (size_t)from >= n || (size_t)to >= n)
    return;
  scene->visible[(size_t)from * n + to] = visible ? 1 : 0;
}

void MW_AddEntity(mwScene *scene, const std::vector<std::pair<std::string, std::string>> &keys) {
  scene->entities += "{\n";
  for (const auto &kv : keys)
    scene->entities += "\"" + kv.first + "\" \"" + kv.second + "\"\n";
  scene->entities += "}\n";
}

// ---------------------------------------------------------------------------
// Tree building

namespace {

struct Box {
  mwVec3 mins, maxs;
};

// Working state shared by the recursive calls of BuildTree. Node and leaf numbers are positions in
// nodes and leafs, and nodeBoxes runs parallel to nodes. World brush lists can index splitters
// directly because the cells are appended after all the brushes.
struct Builder {
  const mwScene *scene;
  std::vector<Box> splitters;       // world brush boxes (by scene number), then cells
  std::vector<int> worldBrushes;    // scene brush numbers of model 0
  std::vector<int> worldSurfaces;   // scene surface numbers of model 0
  std::vector<Box> surfaceBounds;   // by scene surface number
  std::vector<mwCell> cells;
  std::vector<mwNode> nodes;
  std::vector<mwLeaf> leafs;
  std::vector<Box> nodeBoxes;
};

// The limit itself counts as overlap: with grow 1, a box ending at 10 and one starting at 11
// overlap, while one starting at 11.5 does not.
bool Overlaps(const Box &a, const Box &b, float grow) {
  for (int i = 0; i < 3; i++) {
    if (a.mins[i] - grow > b.maxs[i] || b.mins[i] - grow > a.maxs[i])
      return false;
  }
  return true;
}

// Boxes that merely share a face do not count, so a splitter lying against a cell is not carried
// into it.
bool OverlapsInterior(const Box &a, const Box &b) {
  for (int i = 0; i < 3; i++) {
    if (a.mins[i] >= b.maxs[i] || b.mins[i] >= a.maxs[i])
      return false;
  }
  return true;
}

bool Contains(const Box &outer, const Box &inner) {
  for (int i = 0; i < 3; i++) {
    if (inner.mins[i] < outer.mins[i] || inner.maxs[i] > outer.maxs[i])
      return false;
  }
  return true;
}

// Opaque brushes are tested before cells, so a leaf inside a wall gets no cluster even where a
// cell covers the wall. BuildTree has already split at the faces of all world brushes and cells,
// which lets one centre point decide for the whole leaf.
void ClassifyLeaf(Builder &b, mwLeaf &leaf) {
  Box cell{leaf.mins, leaf.maxs};
  const mwScene &scene = *b.scene;
  for (int bn : leaf.brushes) {
    const mwBrush &br = scene.brushes[bn];
    int contents = scene.shaders[br.shader].contentFlags;
    // A brush with extra planes may fill only part of its box, so containing the leaf in that box
    // proves nothing and the brush is passed over. Detail brushes never make a leaf opaque either.
    if (br.extra.empty() && (contents & MW_CONTENTS_SOLID) && !(contents & MW_CONTENTS_DETAIL) &&
        Contains(Box{br.mins, br.maxs}, cell)) {
      leaf.cluster = leaf.area = -1;
      return;
    }
  }
  mwVec3 c;
  for (int i = 0; i < 3; i++)
    c[i] = (float)(((double)leaf.mins[i] + leaf.maxs[i]) * 0.5);
  // Where cells overlap, the one added first wins, as the search stops at the first match.
  for (size_t i = 0; i < b.cells.size(); i++) {
    const mwCell &k = b.cells[i];
    if (c[0] >= k.mins[0] && c[0] <= k.maxs[0] && c[1] >= k.mins[1] && c[1] <= k.maxs[1] &&
        c[2] >= k.mins[2] && c[2] <= k.maxs[2]) {
      leaf.cluster = (int)i;
      leaf.area = k.area;
      return;
    }
  }
  leaf.cluster = leaf.area = -1;
}

// interior: splitters overlapping the cell's interior; nearBrushes and nearSurfaces:
// world brushes and surfaces within the touch distance of it.
int BuildTree(Builder &b, const Box &cell, const std::vector<int> &interior,
              const std::vector<int> &nearBrushes, const std::vector<int> &nearSurfaces, bool forceSplit) {
  int axis = -1;
  float dist = 0;
  // Split the longest axis that has a splitter face strictly inside the cell, at
  // the median of those faces: a balanced tree with every face on a split.
  int order[3] = {0, 1, 2};
  // Equal extents fall back to the axis number, which keeps the order, and so the file, the same
  // from run to run.
  std::sort(order, order + 3, [&](int x, int y) {
    float ex = cell.maxs[x] - cell.mins[x], ey = cell.maxs[y] - cell.mins[y];
    return ex != ey ? ex > ey : x < y;
  });
  for (int k = 0; k < 3 && axis < 0; k++) {
    int a = order[k];
    std::vector<float> faces;
    for (int s : interior) {
      const Box &box = b.splitters[s];
      // Faces on the cell's own boundary are left out. Splitting there would give one child no
      // thickness and the other the unchanged cell, and the recursion would not end.
      if (box.mins[a] > cell.mins[a] && box.mins[a] < cell.maxs[a])
        faces.push_back(box.mins[a]);
      if (box.maxs[a] > cell.mins[a] && box.maxs[a] < cell.maxs[a])
        faces.push_back(box.maxs[a]);
    }
    if (faces.empty())
      continue;
    std::sort(faces.begin(), faces.end());
    // Faces shared by neighbouring boxes must count once, or they would pull the median towards
    // themselves. For the distinct faces 0, 8, 16 and 24, index 4 / 2 picks 16.
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    axis = a;
    dist = faces[faces.size() / 2];
  }
  if (axis < 0 && forceSplit) {
    // The file needs one node: cut an undivided world in two.
    axis = 0;
    dist = (float)(((double)cell.mins[0] + cell.maxs[0]) * 0.5);
  }

  if (axis < 0) {
    mwLeaf leaf;
    leaf.mins = cell.mins;
    leaf.maxs = cell.maxs;
    leaf.brushes = nearBrushes;
    leaf.surfaces = nearSurfaces;
    ClassifyLeaf(b, leaf);
    b.leafs.push_back(leaf);
    // The leaf has just been added, so minus the new size equals -1 minus its index: the first
    // leaf returns -1, the second -2. Node numbers start at 0, so the sign alone tells the two
    // apart.
    return -(int)b.leafs.size();
  }

  int nodeNum = (int)b.nodes.size();
  // The node takes its number before its children are built, which makes the root node 0, where
  // MW_PointLeaf starts.
  b.nodes.push_back(mwNode{axis, dist, {0, 0}});
  b.nodeBoxes.push_back(cell);
  for (int side = 0; side < 2; side++) {
    Box sub = cell;
    // Side 0 is the half at or above dist. MW_PointLeaf relies on this when it picks a child.
    if (side == 0)
      sub.mins[axis] = dist;
    else
      sub.maxs[axis] = dist;
    std::vector<int> subInterior, subBrushes, subSurfaces;
    for (int s : interior) {
      if (OverlapsInterior(b.splitters[s], sub))
        subInterior.push_back(s);
    }
    // Filtering the parent's list is enough, because whatever is near the half is also near the
    // whole cell. A brush close to the split goes into both halves.
    for (int bn : nearBrushes) {
      if (Overlaps(b.splitters[bn], sub, MW_TOUCH_DISTANCE))
        subBrushes.push_back(bn);
    }
    for (int sn : nearSurfaces) {
      if (Overlaps(b.surfaceBounds[sn], sub, MW_TOUCH_DISTANCE))
        subSurfaces.push_back(sn);
    }
    int child = BuildTree(b, sub, subInterior, subBrushes, subSurfaces, false);
    // The node is looked up again by number after the recursion, since nodes added meanwhile may
    // have moved the vector's storage and a reference held across the call would dangle.
    b.nodes[nodeNum].children[side] = child;
  }
  return nodeNum;
}

// ---------------------------------------------------------------------------
// Byte output

struct Out {
  std::vector<uint8_t> bytes;
  // Bytes go out lowest first whatever the host's byte order. Shifting the unsigned copy keeps
  // negative values well defined: -1 becomes four 0xff bytes.
  void Int(int32_t v) {
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++)
      bytes.push_back((uint8_t)(u >> (8 * i)));
  }
  void Float(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    Int((int32_t)u);
  }
  void Vec(const mwVec3 &v) {
    Float(v[0]);
    Float(v[1]);
    Float(v[2]);
  }
};

// Planes are equal only when their bits are. The order has no numeric meaning and needs only to be
// consistent, as the map is used for lookups and never walked; file order comes from
// PlaneTable::planes.
struct PlaneKey {
  uint32_t bits[4];
  bool operator<(const PlaneKey &o) const { return memcmp(bits, o.bits, sizeof(bits)) < 0; }
};

struct PlaneTable {
  std::map<PlaneKey, int> index;
  std::vector<mwPlane> planes;  // in pairs: 2k faces one way, 2k + 1 the other

  static PlaneKey Key(const mwPlane &p) {
    PlaneKey k;
    memcpy(&k.bits[0], &p.normal[0], 12);
    memcpy(&k.bits[3], &p.dist, 4);
    return k;
  }
  // The number of a plane facing the given way; adds the pair when new.
  int Find(const mwPlane &p) {
    // The pair's even member is the one whose largest normal component is positive.
    int major = 0;
    // The strict comparison lets the lowest axis win a tie. A plane and its opposite therefore
    // choose the same component and end up in the same pair.
    for (int i = 1; i < 3; i++) {
      if (std::fabs(p.normal[i]) > std::fabs(p.normal[major]))
        major = i;
    }
    bool flipped = p.normal[major] < 0;
    mwPlane even = p;
    // A brush side with normal (-1, 0, 0) and dist -64 is turned into (1, 0, 0) with dist 64, then
    // reported as base + 1. A node split at x 64 finds the same pair and gets base.
    if (flipped) {
      for (int i = 0; i < 3; i++)
        even.normal[i] = -p.normal[i] + 0.0f;  // + 0.0f folds -0 into 0
      even.dist = -p.dist + 0.0f;
    }
    PlaneKey k = Key(even);
    auto it = index.find(k);
    int base;
    if (it != index.end()) {
      base = it->second;
    } else {
      base = (int)planes.size();
      mwPlane odd;
      for (int i = 0; i < 3; i++)
        odd.normal[i] = -even.normal[i] + 0.0f;
      odd.dist = -even.dist + 0.0f;
      planes.push_back(even);
      planes.push_back(odd);
      index[k] = base;
    }
    return base + (flipped ? 1 : 0);
  }
};

// Padding goes in before the offset is noted, so it belongs to no lump. Entity text of 10
// characters plus its zero byte ends at 155, and the next lump starts at 156.
void BeginLump(Out &o, mwMap *map, int lump) {
  while (o.bytes.size() % 4)
    o.bytes.push_back(0);
  map->lumpOffset[lump] = (int)o.bytes.size();
}

void EndLump(Out &o, mwMap *map, int lump) {
  map->lumpLength[lump] = (int)o.bytes.size() - map->lumpOffset[lump];
}

void GrowBounds(Box &box, const mwVec3 &p) {
  for (int i = 0; i < 3; i++) {
    box.mins[i] = std::min(box.mins[i], p[i]);
    box.maxs[i] = std::max(box.maxs[i], p[i]);
  }
}

// The bounds are inside out, so the first point given to GrowBounds replaces all of them. That is
// also why IsEmpty can look at one axis alone.
Box EmptyBox() {
  return Box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
}

bool IsEmpty(const Box &b) {
  return b.mins[0] > b.maxs[0];
}

}  // namespace

// MW_Build indexes shaders and models without further checks, so bad numbers have to be stopped
// here. The first problem found ends the check and is written to error, which must point to a
// string.
static bool ValidateScene(const mwScene &scene, std::string *error) {
  char msg[256];
  for (size_t i = 0; i < scene.brushes.size(); i++) {
    const mwBrush &b = scene.brushes[i];
    if (b.shader < 0 || (size_t)b.shader >= scene.shaders.size()) {
      snprintf(msg, sizeof(msg), "brush %zu has no shader %d", i, b.shader);
      *error = msg;
      return false;
    }
    if (b.model < 0) {
      snprintf(msg, sizeof(msg), "brush %zu has a bad model %d", i, b.model);
      *error = msg;
      return false;
    }
    for (int k = 0; k < 3; k++) {
      // Written as a negated less-than so that NaN bounds are refused along with flat and reversed
      // boxes.
      if (!(b.mins[k] < b.maxs[k])) {
        snprintf(msg, sizeof(msg), "brush %zu is empty on axis %d", i, k);
        *error = msg;
        return false;
      }
    }
  }
  for (size_t i = 0; i < scene.surfaces.size(); i++) {
    const mwSurface &s = scene.surfaces[i];
    if (s.shader < 0 || (size_t)s.shader >= scene.shaders.size() || s.model < 0) {
      snprintf(msg, sizeof(msg), "surface %zu has a bad shader or model", i);
      *error = msg;
      return false;
    }
    if (s.type == MW_SURF_PATCH && (s.patchWidth < 1 || s.patchHeight < 1 ||
                                    (size_t)s.patchWidth * s.patchHeight != s.verts.size())) {
      snprintf(msg, sizeof(msg), "patch %zu: %d x %d does not match %zu points", i, s.patchWidth,
               s.patchHeight, s.verts.size());
      *error = msg;
      return false;
    }
  }
  for (const mwShader &s : scene.shaders) {
    // The name field is 64 bytes, and 63 characters leave room for the terminating zero.
    if (s.name.size() > 63) {
      *error = "shader name longer than 63 characters: " + s.name;
      return false;
    }
  }
  if (scene.hasVis && scene.visible.size() != scene.cells.size() * scene.cells.size()) {
    *error = "visibility matrix does not match the cells";
    return false;
  }
  return true;
}

bool MW_Build(const mwScene &sceneIn, mwMap *map, std::string *error) {
  // Works on a copy, since a scene without shaders gets a default one and the caller's scene must
  // stay as it was. Brushes and surfaces naming shader 0 are then valid.
  mwScene scene = sceneIn;
  if (scene.shaders.empty())
    MW_AddShader(&scene, "textures/common/solid", 0, MW_CONTENTS_SOLID);
  // The check comes before the map is reset, so a refused scene leaves the caller's earlier result
  // untouched.
  if (!ValidateScene(scene, error))
    return false;

  *map = mwMap();
  Builder b;
  b.scene = &scene;

  // File order: the world's brushes and surfaces first, then each model's in turn.
  int numModels = scene.numModels;
  // Brushes and surfaces can be put into the scene without the helpers, so the count is worked out
  // again before it sizes the per-model lists.
  for (const mwBrush &br : scene.brushes)
    numModels = std::max(numModels, br.model + 1);
  for (const mwSurface &s : scene.surfaces)
    numModels = std::max(numModels, s.model + 1);
  std::vector<std::vector<int>> modelBrushes(numModels), modelSurfaces(numModels);
  for (size_t i = 0; i < scene.brushes.size(); i++)
    modelBrushes[scene.brushes[i].model].push_back((int)i);
  for (size_t i = 0; i < scene.surfaces.size(); i++)
    modelSurfaces[scene.surfaces[i].model].push_back((int)i);
  std::vector<int> brushFileNum(scene.brushes.size()), surfaceFileNum(scene.surfaces.size());
  // Grouping by model gives each model one unbroken run, which its record can describe by a first
  // number and a count. Brushes of models 0, 1, 0 get brushOrder 0, 2, 1, so scene brush 1 becomes
  // file brush 2.
  for (int m = 0; m < numModels; m++) {
    for (int bn : modelBrushes[m]) {
      brushFileNum[bn] = (int)map->brushOrder.size();
      map->brushOrder.push_back(bn);
    }
    for (int sn : modelSurfaces[m]) {
      surfaceFileNum[sn] = (int)map->surfaceOrder.size();
      map->surfaceOrder.push_back(sn);
    }
  }

  // Bounds of everything.
  std::vector<Box> modelBounds(numModels, EmptyBox());
  for (const mwBrush &br : scene.brushes) {
    GrowBounds(modelBounds[br.model], br.mins);
    GrowBounds(modelBounds[br.model], br.maxs);
  }
  b.surfaceBounds.resize(scene.surfaces.size(), EmptyBox());
  for (size_t i = 0; i < scene.surfaces.size(); i++) {
    for (const mwVec3 &v : scene.surfaces[i].verts) {
      GrowBounds(b.surfaceBounds[i], v);
      GrowBounds(modelBounds[scene.surfaces[i].model], v);
    }
  }
  // The tree covers only model 0 and the cells. Inline models have their own bounds and do not
  // stretch the world.
  Box world = modelBounds[0];
  for (const mwCell &c : scene.cells) {
    GrowBounds(world, c.mins);
    GrowBounds(world, c.maxs);
  }
  if (IsEmpty(world))
    world = Box{{-64, -64, -64}, {64, 64, 64}};
  // A world holding just a flat patch has no thickness on one axis. Widening it by 1 each way
  // gives every leaf volume and leaves room for the forced split.
  for (int i = 0; i < 3; i++) {
    if (world.mins[i] == world.maxs[i]) {
      world.mins[i] -= 1;
      world.maxs[i] += 1;
    }
  }
  if (IsEmpty(modelBounds[0]))
    modelBounds[0] = world;

  b.cells = scene.cells;
  if (b.cells.empty())
    b.cells.push_back(mwCell{world.mins, world.maxs, 0});

  // Splitters: world brush boxes, indexed by scene brush number, then the cells.
  b.splitters.resize(scene.brushes.size());
  for (size_t i = 0; i < scene.brushes.size(); i++)
    b.splitters[i] = Box{scene.brushes[i].mins, scene.brushes[i].maxs};
  std::vector<int> interior, nearBrushes;
  for (int bn : modelBrushes[0]) {
    interior.push_back(bn);
    nearBrushes.push_back(bn);
  }
  for (const mwCell &c : b.cells) {
    interior.push_back((int)b.splitters.size());
    b.splitters.push_back(Box{c.mins, c.maxs});
  }
  // The returned root number is not needed: the forced split guarantees a node, and the first one
  // made is number 0.
  BuildTree(b, world, interior, nearBrushes, modelSurfaces[0], true);

  // Planes: the nodes' planes, then every brush's sides.
  PlaneTable planes;
  std::vector<int> nodePlane(b.nodes.size());
  for (size_t i = 0; i < b.nodes.size(); i++) {
    mwPlane p{{0, 0, 0}, b.nodes[i].dist};
    p.normal[b.nodes[i].axis] = 1;
    nodePlane[i] = planes.Find(p);
  }
  struct Side {
    int plane, shader;
  };
  std::vector<Side> sides;
  std::vector<int> firstSide(scene.brushes.size()), numSides(scene.brushes.size());
  for (int bn : map->brushOrder) {
    const mwBrush &br = scene.brushes[bn];
    firstSide[bn] = (int)sides.size();
    // The six axial sides lead, in the order -x, +x, -y, +y, -z, +z.
    for (int axis = 0; axis < 3; axis++) {
      // Sides face outward, so x >= mins is stored as -x <= -mins: a low side at 64 gets dist -64.
      // Adding 0.0f turns the -0 of a side at 0 into 0, which the bitwise plane lookup would
      // otherwise treat as different.
      mwPlane lo{{0, 0, 0}, -br.mins[axis] + 0.0f};
      lo.normal[axis] = -1;
      mwPlane hi{{0, 0, 0}, br.maxs[axis]};
      hi.normal[axis] = 1;
      sides.push_back(Side{planes.Find(lo), br.shader});
      sides.push_back(Side{planes.Find(hi), br.shader});
    }
    for (const mwPlane &p : br.extra)
      sides.push_back(Side{planes.Find(p), br.shader});
    numSides[bn] = (int)sides.size() - firstSide[bn];
  }

  // Clusters and visibility.
  int numClusters = (int)b.cells.size();
  int numAreas = 0;
  // Opaque leafs have area -1 and add nothing. Areas count up to the highest one found in a leaf,
  // so gaps in the numbering are included.
  for (const mwLeaf &l : b.leafs)
    numAreas = std::max(numAreas, l.area + 1);

  // Leaf lists in file numbers.
  std::vector<int> leafBrushes, leafSurfaces;
  std::vector<int> leafFirstBrush, leafFirstSurface;
  // Only the written lists are translated to file numbers. The leafs copied into the map keep
  // scene numbers, and brushOrder and surfaceOrder relate the two.
  for (mwLeaf &l : b.leafs) {
    leafFirstBrush.push_back((int)leafBrushes.size());
    for (int bn : l.brushes)
      leafBrushes.push_back(brushFileNum[bn]);
    leafFirstSurface.push_back((int)leafSurfaces.size());
    for (int sn : l.surfaces)
      leafSurfaces.push_back(surfaceFileNum[sn]);
  }

  // Lay the file out.
  Out o;
  // Room for the header is reserved first so that lump offsets count from the start of the file.
  // Its contents follow once all offsets are known.
  o.bytes.resize(MW_HEADER_SIZE, 0);

  BeginLump(o, map, MW_LUMP_ENTITIES);
  o.bytes.insert(o.bytes.end(), scene.entities.begin(), scene.entities.end());
  o.bytes.push_back(0);
  EndLump(o, map, MW_LUMP_ENTITIES);

  BeginLump(o, map, MW_LUMP_SHADERS);
  for (const mwShader &s : scene.shaders) {
    char name[64] = {0};
    memcpy(name, s.name.data(), s.name.size());
    o.bytes.insert(o.bytes.end(), name, name + 64);
    o.Int(s.surfaceFlags);
    o.Int(s.contentFlags);
  }
  EndLump(o, map, MW_LUMP_SHADERS);

  BeginLump(o, map, MW_LUMP_PLANES);
  for (const mwPlane &p : planes.planes) {
    o.Vec(p.normal);
    o.Float(p.dist);
  }
  EndLump(o, map, MW_LUMP_PLANES);

  BeginLump(o, map, MW_LUMP_NODES);
  for (size_t i = 0; i < b.nodes.size(); i++) {
    o.Int(nodePlane[i]);
    o.Int(b.nodes[i].children[0]);
    o.Int(b.nodes[i].children[1]);
    // Rounding goes outward so the whole-number box never cuts into the real one: -10.5 becomes
    // -11 and 10.2 becomes 11.
    for (int k = 0; k < 3; k++)
      o.Int((int)std::floor(b.nodeBoxes[i].mins[k]));
    for (int k = 0; k < 3; k++)
      o.Int((int)std::ceil(b.nodeBoxes[i].maxs[k]));
  }
  EndLump(o, map, MW_LUMP_NODES);

  BeginLump(o, map, MW_LUMP_LEAFS);
  for (size_t i = 0; i < b.leafs.size(); i++) {
    const mwLeaf &l = b.leafs[i];
    o.Int(l.cluster);
    o.Int(l.area);
    for (int k = 0; k < 3; k++)
      o.Int((int)std::floor(l.mins[k]));
    for (int k = 0; k < 3; k++)
      o.Int((int)std::ceil(l.maxs[k]));
    o.Int(leafFirstSurface[i]);
    o.Int((int)l.surfaces.size());
    o.Int(leafFirstBrush[i]);
    o.Int((int)l.brushes.size());
  }
  EndLump(o, map, MW_LUMP_LEAFS);

  BeginLump(o, map, MW_LUMP_LEAFSURFACES);
  for (int v : leafSurfaces)
    o.Int(v);
  EndLump(o, map, MW_LUMP_LEAFSURFACES);

  BeginLump(o, map, MW_LUMP_LEAFBRUSHES);
  for (int v : leafBrushes)
    o.Int(v);
  EndLump(o, map, MW_LUMP_LEAFBRUSHES);

  BeginLump(o, map, MW_LUMP_MODELS);
  {
    // The running totals match the file numbering because brushOrder and surfaceOrder were filled
    // by the same walk over the models.
    int brushCursor = 0, surfaceCursor = 0;
    for (int m = 0; m < numModels; m++) {
      Box bounds = modelBounds[m];
      // A model number nobody uses still gets a record, with zero bounds in place of the huge
      // inside-out ones.
      if (IsEmpty(bounds))
        bounds = Box{{0, 0, 0}, {0, 0, 0}};
      o.Vec(bounds.mins);
      o.Vec(bounds.maxs);
      o.Int(surfaceCursor);
      o.Int((int)modelSurfaces[m].size());
      o.Int(brushCursor);
      o.Int((int)modelBrushes[m].size());
      surfaceCursor += (int)modelSurfaces[m].size();
      brushCursor += (int)modelBrushes[m].size();
    }
  }
  EndLump(o, map, MW_LUMP_MODELS);

  BeginLump(o, map, MW_LUMP_BRUSHES);
  for (int bn : map->brushOrder) {
    o.Int(firstSide[bn]);
    o.Int(numSides[bn]);
    o.Int(scene.brushes[bn].shader);
  }
  EndLump(o, map, MW_LUMP_BRUSHES);

  BeginLump(o, map, MW_LUMP_BRUSHSIDES);
  for (const Side &s : sides) {
    o.Int(s.plane);
    o.Int(s.shader);
  }
  EndLump(o, map, MW_LUMP_BRUSHSIDES);

  // Both arrays are indexed by scene surface number and filled while vertices and indexes are
  // written, so those lumps must come before the surface records that read them.
  std::vector<int> firstVert(scene.surfaces.size()), firstIndex(scene.surfaces.size());
  BeginLump(o, map, MW_LUMP_DRAWVERTS);
  {
    int count = 0;
    for (int sn : map->surfaceOrder) {
      firstVert[sn] = count;
      for (const mwVec3 &v : scene.surfaces[sn].verts) {
        o.Vec(v);
        for (int k = 0; k < 4; k++)
          o.Float(0);                     // texture and lightmap coordinates
        o.Vec(mwVec3{0, 0, 1});           // normal
        o.Int((int32_t)0xffffffffu);      // colour
        count++;
      }
    }
  }
  EndLump(o, map, MW_LUMP_DRAWVERTS);

  BeginLump(o, map, MW_LUMP_DRAWINDEXES);
  {
    int count = 0;
    for (int sn : map->surfaceOrder) {
      firstIndex[sn] = count;
      for (int v : scene.surfaces[sn].indexes) {
        o.Int(v);
        count++;
      }
    }
  }
  EndLump(o, map, MW_LUMP_DRAWINDEXES);

  // A lump without contents still goes through both calls, so its header entry has a valid offset
  // and length 0.
  BeginLump(o, map, MW_LUMP_FOGS);
  EndLump(o, map, MW_LUMP_FOGS);

  BeginLump(o, map, MW_LUMP_SURFACES);
  for (int sn : map->surfaceOrder) {
    const mwSurface &s = scene.surfaces[sn];
    o.Int(s.shader);
    o.Int(-1);  // fog
    o.Int(s.type);
    o.Int(firstVert[sn]);
    o.Int((int)s.verts.size());
    o.Int(firstIndex[sn]);
    o.Int((int)s.indexes.size());
    o.Int(-1);  // lightmap
    // These 16 zero words take the record from byte 32 to byte 96, where the patch width belongs.
    for (int k = 0; k < 4 + 3 + 9; k++)
      o.Int(0);  // lightmap placement, origin and vectors
    o.Int(s.type == MW_SURF_PATCH ? s.patchWidth : 0);
    o.Int(s.type == MW_SURF_PATCH ? s.patchHeight : 0);
  }
  EndLump(o, map, MW_LUMP_SURFACES);

  BeginLump(o, map, MW_LUMP_LIGHTMAPS);
  EndLump(o, map, MW_LUMP_LIGHTMAPS);
  BeginLump(o, map, MW_LUMP_LIGHTGRID);
  EndLump(o, map, MW_LUMP_LIGHTGRID);

  BeginLump(o, map, MW_LUMP_VISIBILITY);
  if (scene.hasVis) {
    int n = (int)scene.cells.size();
    // Each row is rounded up to whole bytes, so 9 cells take 2 bytes. Cell 10 as a target is bit 2
    // of byte 1. Without visibility the lump stays empty, lacking even the two counts.
    int rowBytes = (n + 7) >> 3;
    o.Int(n);
    o.Int(rowBytes);
    for (int from = 0; from < n; from++) {
      std::vector<uint8_t> row(rowBytes, 0);
      for (int to = 0; to < n; to++) {
        if (scene.visible[(size_t)from * n + to])
          row[to >> 3] |= (uint8_t)(1 << (to & 7));
      }
      o.bytes.insert(o.bytes.end(), row.begin(), row.end());
    }
  }
  EndLump(o, map, MW_LUMP_VISIBILITY);

  // Header.
  memcpy(o.bytes.data(), "ZBSP", 4);
  // The swap has to come before the header calls, which patch map->bytes.
  map->bytes.swap(o.bytes);
  MW_SetHeaderInt(map, 4, scene.version);
  for (int l = 0; l < MW_NUM_LUMPS; l++)
    MW_SetLump(map, l, map->lumpOffset[l], map->lumpLength[l]);

  map->nodes = b.nodes;
  map->leafs = b.leafs;
  map->numPlanes = (int)planes.planes.size();
  map->numClusters = numClusters;
  map->numAreas = numAreas;
  map->numModels = numModels;
  map->worldMins = world.mins;
  map->worldMaxs = world.maxs;
  return true;
}

// The tree has no outer limit, so a point outside the world still lands in a leaf at its edge. A
// child of -3 ends the walk and gives leaf 2. The map must hold at least one node.
int MW_PointLeaf(const mwMap &map, mwVec3 p) {
  int num = 0;
  while (num >= 0) {
    const mwNode &n = map.nodes[num];
    num = p[n.axis] - n.dist >= 0 ? n.children[0] : n.children[1];
  }
  return -1 - num;
}

int MW_LumpCount(const mwMap &map, int lump) {
  return map.lumpLength[lump] / MW_RecordSize(lump);
}

// ---------------------------------------------------------------------------
// Corruption and output

static void PutInt(std::vector<uint8_t> &bytes, size_t at, int32_t v) {
  if (at + 4 > bytes.size())
    return;
  uint32_t u = (uint32_t)v;
  for (int i = 0; i < 4; i++)
    bytes[at + i] = (uint8_t)(u >> (8 * i));
}

void MW_SetHeaderInt(mwMap *map, int byteOffset, int32_t value) {
  PutInt(map->bytes, (size_t)byteOffset, value);
}

// The header has 8 bytes of ident and version before the table, so lump 3 has its offset at byte
// 32 and its length at 36. The map's own lumpOffset and lumpLength keep the built values, so
// MW_SetField still finds the records afterwards.
void MW_SetLump(mwMap *map, int lump, int32_t offset, int32_t length) {
  PutInt(map->bytes, 8 + 8 * (size_t)lump, offset);
  PutInt(map->bytes, 12 + 8 * (size_t)lump, length);
}

bool MW_SetField(mwMap *map, int lump, int record, int offset, int32_t value) {
  int size = MW_RecordSize(lump);  // 1 for byte lumps: record 0 and any offset
  if (lump < 0 || lump >= MW_NUM_LUMPS || record < 0 || offset < 0)
    return false;
  // A four-byte write must not spill into the next record. Byte lumps have no records to protect
  // and skip this test.
  if (size > 1 && offset + 4 > size)
    return false;
  // The sum is done in 64 bits so that a large record number cannot overflow before the range
  // test. For the area of leaf 2, it is the lump offset plus 2 * 48 + 4.
  long long at = (long long)map->lumpOffset[lump] + (long long)record * size + offset;
  if (at + 4 > (long long)map->lumpOffset[lump] + map->lumpLength[lump])
    return false;
  PutInt(map->bytes, (size_t)at, value);
  return true;
}

bool MW_SetFieldFloat(mwMap *map, int lump, int record, int offset, float value) {
  int32_t bits;
  memcpy(&bits, &value, 4);
  return MW_SetField(map, lump, record, offset, bits);
}

// Only shortens the image; a length at or beyond the current size does nothing. The header still
// describes the full file.
void MW_Truncate(mwMap *map, size_t length) {
  if (length < map->bytes.size())
    map->bytes.resize(length);
}

bool MW_WriteFile(const mwMap &map, const char *path, std::string *error) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    *error = std::string("cannot open ") + path;
    return false;
  }
  size_t n = fwrite(map.bytes.data(), 1, map.bytes.size(), f);
  bool ok = n == map.bytes.size();
  // Buffered data may reach the disk only on closing, so a failed close counts as a failed write
  // even when fwrite took everything.
  if (fclose(f) != 0)
    ok = false;
  if (!ok)
    *error = std::string("cannot write ") + path;
  return ok;
}
