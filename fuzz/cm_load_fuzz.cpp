// Loads arbitrary map files into the collision model, then asks the loaded map
// the queries the server asks. Two input forms, chosen by the first byte:
//   even: the rest is a whole file;
//   odd:  the rest is a list of 6-byte patches {uint16 word index, int32 value}
//         applied to a valid map built by the map writer, so mutations reach
//         deep into the lumps instead of stopping at the header.
// A drop error is the expected answer to a bad file; a fatal error, a crash or
// a sanitizer report is a fault.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "collision/cm_public.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "fuzz_support.h"
#include "mapwriter.h"

static const std::vector<uint8_t> &BaseMap() {
  static std::vector<uint8_t> bytes;
  if (bytes.empty()) {
    // Small, so each run is quick, yet every lump the loader reads is there: two
    // cells in two areas with visibility, a door model, a ramp, a patch and a soup.
    mwScene s;
    int wall = MW_AddShader(&s, "wall", 0, 1);
    int curve = MW_AddShader(&s, "curve", 0, 1);
    MW_AddBox(&s, {-256, -64, -16}, {256, 64, 0}, wall);
    MW_AddBox(&s, {-8, -64, 0}, {8, 64, 128}, wall, 1);
    MW_AddCell(&s, {-256, -64, 0}, {0, 64, 128}, 0);
    MW_AddCell(&s, {0, -64, 0}, {256, 64, 128}, 1);
    MW_SetVisible(&s, 0, 1, true);
    std::vector<mwVec3> grid;
    for (int i = 0; i < 9; i++)
      grid.push_back({-300.0f + 32 * (i % 3), 32.0f * (i / 3), i == 4 ? 16.0f : 0.0f});
    MW_AddPatch(&s, 3, 3, grid, curve);
    MW_AddSoup(&s, {{300, 0, 0}, {340, 0, 0}, {300, 40, 0}}, {0, 1, 2}, curve);
    MW_AddRamp(&s, {100, -64, 0}, {200, 64, 64}, 1, -1, curve);
    s.entities = "{\n\"classname\" \"worldspawn\"\n\"perPolyCollision\" \"1\"\n}\n";
    mwMap m;
    std::string why;
    if (!MW_Build(s, &m, &why))
      abort();
    bytes = m.bytes;
  }
  return bytes;
}

// Keeps the control points of every patch near the origin (see
// Fuzz_BoundedCoordinate); everything else in the file stays as the input has it.
static void BoundPatches(std::vector<uint8_t> *file) {
  auto word = [&](size_t at) -> int64_t {
    if (at + 4 > file->size()) return -1;
    int32_t v;
    memcpy(&v, file->data() + at, 4);
    return v;
  };
  auto lump = [&](int index, int64_t *offset, int64_t *count) {
    *offset = word(8 + 8 * (size_t)index);
    int64_t length = word(12 + 8 * (size_t)index);
    *count = *offset < 0 || length < 0 ? 0 : length / MW_RecordSize(index);
  };
  int64_t surfaces, numSurfaces, verts, numVerts;
  lump(MW_LUMP_SURFACES, &surfaces, &numSurfaces);
  lump(MW_LUMP_DRAWVERTS, &verts, &numVerts);
  const int64_t end = (int64_t)file->size();
  for (int64_t i = 0; i < numSurfaces && surfaces + i * MW_RecordSize(MW_LUMP_SURFACES) < end; i++) {
    size_t at = (size_t)(surfaces + i * MW_RecordSize(MW_LUMP_SURFACES));
    if (word(at + MW_SURF_TYPE) != MW_SURF_PATCH) continue;
    int64_t first = word(at + MW_SURF_FIRSTVERT), count = word(at + MW_SURF_NUMVERTS);
    for (int64_t v = first; first >= 0 && count >= 0 && v < first + count && v < numVerts; v++) {
      int64_t point = verts + v * MW_RecordSize(MW_LUMP_DRAWVERTS);
      if (point + 12 > end) break;
      for (size_t k = 0; k < 3; k++) {
        float f;
        memcpy(&f, file->data() + point + 4 * k, 4);
        f = Fuzz_BoundedCoordinate(f, 512.0f);
        memcpy(file->data() + point + 4 * k, &f, 4);
      }
    }
  }
}

static void Queries(void) {
  const vec3_t points[] = {{0, 0, 0}, {-200, 10, 64}, {200, -10, 64}, {1e9f, -1e9f, 0}, {0, 0, 128}};
  for (const float *p : points) {
    CM_PointContents(p, 0);
    int leaf = CM_PointLeafnum(p);
    int cluster = CM_LeafCluster(leaf);
    int area = CM_LeafArea(leaf);
    volatile byte first = CM_ClusterPVS(cluster)[0];
    (void)first;
    byte bits[CM_MAX_AREAS / 8];
    memset(bits, 0, sizeof(bits));
    CM_WriteAreaBits(bits, area);
    CM_AreasConnected(area, 0);
    CM_AdjustAreaPortalState(area, 0, true);
    CM_AdjustAreaPortalState(area, 0, false);
  }
  int list[64], last;
  const vec3_t lo = {-600, -300, -50}, hi = {600, 300, 300};
  int n = CM_BoxLeafnums(lo, hi, list, 64, &last);
  for (int i = 0; i < n; i++) {
    int cluster = CM_LeafCluster(list[i]);
    if (cluster >= 0) {
      // The server reads the bit of every visible cluster from a row.
      const byte *row = CM_ClusterPVS(cluster);
      volatile byte b = row[cluster >> 3];
      (void)b;
    }
  }
  for (int m = 0; m < CM_InlineModelCount(); m++) {
    vec3_t mins, maxs;
    CM_ModelBounds(m, mins, maxs);
    CM_PointContents(points[1], m);
  }
  const vec3_t bmins = {-15, -15, -24}, bmaxs = {15, 15, 32};
  CM_PointContents(points[0], CM_TempBoxModel(bmins, bmaxs, false));
  volatile size_t len = strlen(CM_EntityString());
  (void)len;
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready;
  static char printBuffer[8192];
  if (!ready) {
    Fuzz_StartHunk("64");
    ready = true;
  }
  if (size < 1)
    return 0;

  std::vector<uint8_t> file;
  if (data[0] & 1) {
    file = BaseMap();
    for (size_t i = 1; i + 6 <= size; i += 6) {
      size_t word = (size_t)(data[i] | data[i + 1] << 8) % (file.size() / 4);
      memcpy(&file[4 * word], data + i + 2, 4);
    }
  } else {
    file.assign(data + 1, data + size);
  }
  BoundPatches(&file);

  Com_ResetErrorHistory();
  Com_BeginRedirect(printBuffer, sizeof(printBuffer), Fuzz_DiscardPrints);
  static jmp_buf point;
  jmp_buf *previous = Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  if (setjmp(point) == 0) {
    int checksum;
    CM_LoadMapFromMemory("maps/fuzz.bsp", file.data(), (int)file.size(), false, &checksum);
    Queries();
  } else if (Com_LastErrorCode() != ERR_DROP) {
    abort();  // malformed input must never be fatal
  }
  Com_SetErrorReturn(previous);
  Com_EndRedirect();
  // The level's data goes before the memory check.
  CM_ClearMap();
  Hunk_Clear();
  return 0;
}

FUZZ_TARGET(OneInput)
