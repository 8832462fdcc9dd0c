// Builds facet sets from arbitrary patch grids and triangle soups, then sweeps
// points, boxes and capsules through them and draws them for debugging.
//   byte 0: bit 0 patch or soup; bit 1 coordinates as small integers (exact
//           coincidences, degenerate cells, coplanar neighbours) or raw floats;
//           bit 2 draw the set for debugging
//   bytes 1-2: the patch's width and height, or the soup's vertex and index counts
//   the rest: coordinates, then (soups) indexes
// Non-finite coordinates become 0, as the map loader refuses them. Patches keep
// their coordinates within 512 / segments of the origin (256 for a 3 x 3 grid),
// where the grid cannot split into thousands of facets and each run stays quick;
// soups take any finite value.
// A drop error is an acceptable answer; a fatal error, a crash or a sanitizer
// report is a fault.
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "collision/cm_trace.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "fuzz_support.h"

struct Reader {
  const uint8_t *data;
  size_t size, pos;
  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  float Coordinate(bool small, float limit) {
    if (small)
      return Fuzz_BoundedCoordinate((float)(int8_t)Byte() * 4, limit);
    uint32_t bits = 0;
    for (int i = 0; i < 4; i++)
      bits |= (uint32_t)Byte() << (8 * i);
    float f;
    memcpy(&f, &bits, 4);
    return Fuzz_BoundedCoordinate(f, limit);
  }
};

static void DrawNothing(int color, int numPoints, float *points) {
  (void)color;
  volatile float first = numPoints > 0 ? points[0] : 0;
  (void)first;
}

static void Sweeps(const cmSurfaceCollide_t *sc, bool draw) {
  const vec3_t box0 = {-4, -4, -4}, box1 = {4, 4, 4};
  const vec3_t starts[] = {{0, 0, 600}, {-500, 30, 20}};
  const vec3_t ends[] = {{0, 0, -600}, {500, -30, 20}};
  for (int v = 0; v < 3; v++) {
    for (int s = 0; s < 2; s++) {
      cmTraceWork_t tw;
      memset(&tw, 0, sizeof(tw));
      tw.trace.fraction = 1;
      const bool point = v == 0;
      CM_BeginTraceWork(&tw, starts[s], ends[s], point ? nullptr : box0, point ? nullptr : box1, vec3_origin,
                        CONTENTS_SOLID, v == 2 ? CM_TRACE_CAPSULE : CM_TRACE_BOX, nullptr);
      CM_TestFacetsPosition(&tw, sc);
      tw.isPoint = point;
      if (!point)
        VectorCopy(tw.size[1], tw.extents);
      CM_SweepFacets(&tw, sc);
    }
  }
  // Drawing clips a winding per border against every other border of each facet:
  // on large sets it would take most of the run, so it is fuzzed on small ones.
  if (draw && sc->numFacets <= 4)
    CM_DrawDebugSurface(DrawNothing);
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready;
  static char printBuffer[8192];
  if (!ready) {
    Fuzz_StartHunk("64");
    ready = true;
  }
  if (size < 3)
    return 0;

  Reader in = {data, size, 0};
  const uint8_t mode = in.Byte();
  const bool small = mode & 2;
  static std::vector<float> points;
  static std::vector<int> indexes;
  int width = 0, height = 0, numVerts = 0, numIndexes = 0;
  if (mode & 1) {
    // Sizes around the limits too, rarely, so the refusals are reached.
    width = in.Byte() % 10;
    height = in.Byte() % 10;
    numVerts = width * height;
  } else {
    numVerts = in.Byte() % 40;
    numIndexes = in.Byte() % 64;
  }
  points.assign((size_t)numVerts * 3 + 3, 0);
  const int segments = width > height ? width - 1 : height - 1;
  // A whole number, so that small coordinates stay whole.
  const float limit = (mode & 1) ? (float)(512 / (segments > 1 ? segments : 1)) : 3.4e38f;
  for (int i = 0; i < numVerts * 3; i++)
    points[i] = in.Coordinate(small, limit);
  indexes.assign((size_t)numIndexes + 1, 0);
  for (int i = 0; i < numIndexes; i++)
    indexes[i] = (int)(in.Byte() % (numVerts + 1));  // one past the end now and then

  Com_ResetErrorHistory();
  Com_BeginRedirect(printBuffer, sizeof(printBuffer), Fuzz_DiscardPrints);
  static jmp_buf point;
  jmp_buf *previous = Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  if (setjmp(point) == 0) {
    const vec3_t *v = reinterpret_cast<const vec3_t *>(points.data());
    cmSurfaceCollide_t *sc = (mode & 1) ? CM_GeneratePatchFacets(width, height, v)
                                        : CM_GenerateTriangleSoupCollide(numVerts, v, numIndexes, indexes.data());
    Sweeps(sc, mode & 4);
  } else if (Com_LastErrorCode() != ERR_DROP) {
    abort();  // bad surfaces must never be fatal
  }
  Com_SetErrorReturn(previous);
  Com_EndRedirect();
  // The facets go before the memory check.
  CM_ForgetDebugFacets();
  Hunk_Clear();
  return 0;
}

FUZZ_TARGET(OneInput)
