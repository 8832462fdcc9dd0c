// Building facet sets: grid subdivision, facets of flat, arched and cylindrical
// patches, the plane table and its hash, bevels, triangle soups and the refusals
// of bad sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "collision/cm_local.h"
#include "collision/cm_polylib.h"
#include "support/collision_maps.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

// Control points row by row, as the map file holds them.
typedef std::vector<std::array<float, 3>> Points;

// A patch standing along y: each row is the same curve in x and z, given by its
// control columns; rows run from y0 to y1.
Points Extruded(const std::vector<std::array<float, 2>> &curve, int rows, float y0, float y1) {
  Points p;
  for (int r = 0; r < rows; r++) {
    float y = y0 + (y1 - y0) * r / (rows - 1);
    for (const auto &c : curve)
      p.push_back({c[0], y, c[1]});
  }
  return p;
}

// Half a circle of radius r over the y axis, in two quarter segments.
std::vector<std::array<float, 2>> Arch(float r) {
  return {{r, 0}, {r, r}, {0, r}, {-r, r}, {-r, 0}};
}

// A whole circle in four quarter segments; the first and last columns coincide.
std::vector<std::array<float, 2>> Circle(float r) {
  return {{r, 0}, {r, r}, {0, r}, {-r, r}, {-r, 0}, {-r, -r}, {0, -r}, {r, -r}, {r, 0}};
}

class CmPatchTest : public ::testing::Test {
 protected:
  void SetUp() override { CollisionTestReset(); }
  void TearDown() override { CollisionTestReset(); }

  // The grid's final shape, and the column (transposed: row) positions.
  static cmGrid_t *Subdivide(int width, int height, const Points &p) {
    static cmGrid_t grid;
    grid.width = width;
    grid.height = height;
    grid.wrapWidth = grid.wrapHeight = false;
    for (int i = 0; i < width; i++)
      for (int j = 0; j < height; j++)
        for (int k = 0; k < 3; k++)
          grid.points[i][j][k] = p[j * width + i][k];
    CM_SubdivideGrid(&grid);
    return &grid;
  }

  static cmSurfaceCollide_t *Patch(int width, int height, const Points &p) {
    PrintCapture quiet;
    return CM_GeneratePatchFacets(width, height, reinterpret_cast<const vec3_t *>(p.data()));
  }
};

// Every kept facet ends with its own surface plane as the back side, and the
// planes it names exist.
void ExpectWellFormed(const cmSurfaceCollide_t *sc) {
  for (int f = 0; f < sc->numFacets; f++) {
    const cmFacet_t &facet = sc->facets[f];
    SCOPED_TRACE(f);
    ASSERT_GE(facet.surfacePlane, 0);
    ASSERT_LT(facet.surfacePlane, sc->numPlanes);
    ASSERT_GE(facet.numBorders, 4);
    ASSERT_LE(facet.numBorders, MAX_FACET_BORDERS);
    EXPECT_EQ(facet.borderPlanes[facet.numBorders - 1], facet.surfacePlane);
    EXPECT_EQ(facet.borderInward[facet.numBorders - 1], 1);
    for (int k = 0; k < facet.numBorders; k++) {
      EXPECT_GE(facet.borderPlanes[k], 0);
      EXPECT_LT(facet.borderPlanes[k], sc->numPlanes);
    }
  }
}

TEST_F(CmPatchTest, ColumnsAreSplitUntilTheCurveLiesNearItsChords) {
  struct Case {
    const char *name;
    float offChord;  // of the middle control column
    int columns;
  } cases[] = {
      {"flat", 0, 2},
      {"curve midpoint 10 off", 20, 2},
      {"curve midpoint 20 off", 40, 3},
      {"curve midpoint 40 off", 80, 3},   // its halves are 10 off
      {"curve midpoint 80 off", 160, 5},  // its halves are 20 off, their halves 5
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The curve bends in z along x; the rows along y are straight.
    Points p = Extruded({{0, 0}, {32, c.offChord}, {64, 0}}, 3, 0, 64);
    const cmGrid_t *g = Subdivide(3, 3, p);
    // Columns first, then the axes swap: the curve's columns end up as rows.
    EXPECT_EQ(g->width, 2);
    ASSERT_EQ(g->height, c.columns);
    EXPECT_FLOAT_EQ(g->points[0][0][0], 0);
    EXPECT_FLOAT_EQ(g->points[0][c.columns - 1][0], 64);
    if (c.columns == 3) {
      // The kept middle column is the curve's midpoint, not the control point.
      EXPECT_FLOAT_EQ(g->points[0][1][0], 32);
      EXPECT_FLOAT_EQ(g->points[0][1][2], c.offChord / 2);
    }
    EXPECT_FALSE(g->wrapWidth);
    EXPECT_FALSE(g->wrapHeight);
  }
}

TEST_F(CmPatchTest, DuplicateColumnsAndWraps) {
  // A cylinder: the last column is the first again.
  const cmGrid_t *g = Subdivide(9, 3, Extruded(Circle(128), 3, -64, 64));
  EXPECT_EQ(g->width, 2);
  EXPECT_EQ(g->height, 9);  // each quarter split once
  EXPECT_TRUE(g->wrapHeight);
  EXPECT_FALSE(g->wrapWidth);

  // Control columns that coincide (within 0.1) collapse to one.
  Points dup = Extruded({{0, 0}, {0, 0.05f}, {0, 0.02f}, {32, 0}, {64, 0}}, 3, 0, 64);
  g = Subdivide(5, 3, dup);
  EXPECT_EQ(g->height, 2);
}

TEST_F(CmPatchTest, SplittingNeverGrowsPastTheGridLimit) {
  // One bend far too sharp to flatten within the grid: splitting stops at the
  // limit, and every point kept still lies on the curve z = 2H t (1 - t).
  const float H = 100000;
  const cmGrid_t *bend = Subdivide(3, 3, Extruded({{0, 0}, {32, H}, {64, 0}}, 3, 0, 64));
  EXPECT_LE(bend->height, MAX_GRID_SIZE);
  EXPECT_GT(bend->height, 3);
  for (int j = 0; j < bend->height; j++) {
    float t = bend->points[0][j][0] / 64;
    EXPECT_NEAR(bend->points[0][j][2], 2 * H * t * (1 - t), 1.0f) << j;
  }

  // 129 columns of sharp zigzag: every segment wants to split many times over.
  std::vector<std::array<float, 2>> zig;
  for (int i = 0; i < MAX_GRID_SIZE; i++)
    zig.push_back({i * 8.0f, (i & 1) ? 4000.0f : 0.0f});
  const cmGrid_t *g = Subdivide(MAX_GRID_SIZE, 3, Extruded(zig, 3, 0, 64));
  EXPECT_LE(g->height, MAX_GRID_SIZE);
  EXPECT_GE(g->height, 65);
  // What could not be split keeps points on the curve: no point reaches the
  // control height, which the curve never comes near.
  for (int j = 0; j < g->height; j++)
    EXPECT_LE(g->points[0][j][2], 2000.0f + 1e-3f) << j;
}

TEST_F(CmPatchTest, FacetCounts) {
  struct Case {
    const char *name;
    int width;
    Points points;
    int facets;
  } cases[] = {
      {"flat 3 x 3", 3, Extruded({{0, 0}, {32, 0}, {64, 0}}, 3, 0, 64), 1},
      {"arch", 5, Extruded(Arch(128), 3, -64, 64), 4},
      {"cylinder", 9, Extruded(Circle(128), 3, -64, 64), 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cmSurfaceCollide_t *sc = Patch(c.width, 3, c.points);
    EXPECT_EQ(sc->numFacets, c.facets);
    ExpectWellFormed(sc);
  }

  // A bump curved both ways: cells are no longer flat and split in two.
  Points dome;
  for (int r = 0; r < 3; r++)
    for (int col = 0; col < 3; col++)
      dome.push_back({col * 64.0f, r * 64.0f, col == 1 && r == 1 ? 64.0f : 0});
  cmSurfaceCollide_t *sc = Patch(3, 3, dome);
  EXPECT_EQ(sc->numFacets, 2 * 2 * 2);
  ExpectWellFormed(sc);
  // Bounds hold every point, widened by 1.
  EXPECT_FLOAT_EQ(sc->bounds[0][0], -1);
  EXPECT_FLOAT_EQ(sc->bounds[1][1], 129);
  EXPECT_FLOAT_EQ(sc->bounds[0][2], -1);
}

TEST_F(CmPatchTest, BadSizesAreRefused) {
  Points p(MAX_GRID_SIZE * 3 + 9, {0, 0, 0});
  const vec3_t *v = reinterpret_cast<const vec3_t *>(p.data());
  struct Case {
    int width, height;
    const vec3_t *points;
    const char *text;
  } cases[] = {
      {2, 3, v, "CM_GeneratePatchFacets: bad parameters: (2, 3, "},
      {3, 1, v, "CM_GeneratePatchFacets: bad parameters: (3, 1, "},
      {3, 3, nullptr, "CM_GeneratePatchFacets: bad parameters: (3, 3, "},
      {4, 3, v, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
      {3, 6, v, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
      {MAX_GRID_SIZE + 2, 3, v, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    PrintCapture quiet;
    CaughtError e = CatchError([&] { CM_GeneratePatchFacets(c.width, c.height, c.points); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.code, ERR_DROP);
    EXPECT_EQ(e.text.rfind(c.text, 0), 0u) << e.text;
  }
}

TEST_F(CmPatchTest, PlaneTableAndHash) {
  CM_ResetFacetBuilder();
  int flipped = -1;
  const float a[4] = {0, 0, 1, 100};
  int pa = CM_FindOrAddPlane(a, &flipped);
  EXPECT_EQ(flipped, 0);

  // Within the normal and distance epsilons: the same plane, either way round.
  const float near[4] = {0.00005f, 0, 1, 100.015f};
  EXPECT_EQ(CM_FindOrAddPlane(near, &flipped), pa);
  EXPECT_EQ(flipped, 0);
  const float opposite[4] = {0, 0, -1, -100};
  EXPECT_EQ(CM_FindOrAddPlane(opposite, &flipped), pa);
  EXPECT_EQ(flipped, 1);
  const float apart[4] = {0, 0, 1, 100.03f};
  EXPECT_NE(CM_FindOrAddPlane(apart, &flipped), pa);

  // Neighbouring distances in neighbouring buckets still meet.
  const float b[4] = {1, 0, 0, 1023.99f};
  const float c[4] = {1, 0, 0, 1024.005f};
  int pb = CM_FindOrAddPlane(b, &flipped);
  EXPECT_EQ(CM_FindOrAddPlane(c, &flipped), pb);

  // Huge and non-finite distances go in without being converted to int (the
  // sanitizers would catch that) and still find themselves.
  const float huge[4] = {0, 1, 0, 3e30f};
  int ph = CM_FindOrAddPlane(huge, &flipped);
  EXPECT_EQ(CM_FindOrAddPlane(huge, &flipped), ph);
  const float inf[4] = {0, 1, 0, std::numeric_limits<float>::infinity()};
  CM_FindPlane(inf);

  // Three points: a plane facing the same way through them is shared, a
  // degenerate triangle has none.
  CM_ResetFacetBuilder();
  pa = CM_FindOrAddPlane(a, &flipped);
  const vec3_t p0 = {0, 0, 100}, p1 = {0, 10, 100}, p2 = {10, 0, 100};
  EXPECT_EQ(CM_FindPlaneThroughPoints(p0, p1, p2), pa);
  EXPECT_NE(CM_FindPlaneThroughPoints(p0, p2, p1), pa);  // facing down
  EXPECT_EQ(CM_FindPlaneThroughPoints(p0, p1, p1), -1);
  const vec3_t far0 = {3e38f, 0, 0}, far1 = {-3e38f, 3e38f, 0}, far2 = {0, -3e38f, 3e38f};
  EXPECT_EQ(CM_FindPlaneThroughPoints(far0, far1, far2), -1);

  // The table is bounded.
  CM_ResetFacetBuilder();
  PrintCapture quiet;
  CaughtError e = CatchError([] {
    for (int i = 0; i <= CM_MAX_FACET_PLANES; i++) {
      const float p[4] = {0, 0, 1, (float)i};
      CM_FindPlane(p);
    }
  });
  EXPECT_EQ(e.text, "CM_FindPlane: SHADER_MAX_TRIANGLES");
  EXPECT_EQ(e.code, ERR_DROP);
}

TEST_F(CmPatchTest, BevelsStopWhenTheFacetIsFull) {
  // A tilted polygon of many sides: its borders, axial bevels and edge bevels
  // together want more than a facet holds.
  CM_ResetFacetBuilder();
  vec3_t normal = {0.3f, 0.4f, 0.866f};
  NormalizeVectorInPlace(normal);
  vec3_t u, v;
  PerpendicularVector(u, normal);
  CrossProduct(normal, u, v);
  const int sides = 20;
  std::vector<std::array<float, 3>> corners;
  for (int i = 0; i < sides; i++) {
    float t = 2 * M_PI_F * i / sides;
    std::array<float, 3> p;
    for (int k = 0; k < 3; k++)
      p[k] = 100 * normal[k] + 200 * (cosf(t) * u[k] + sinf(t) * v[k]);
    corners.push_back(p);
  }
  cmFacet_t *facet = CM_NewFacet();
  facet->surfacePlane = CM_FindPlaneThroughPoints(corners[0].data(), corners[1].data(), corners[2].data());
  ASSERT_GE(facet->surfacePlane, 0);
  const float *n = CM_FacetBuilderPlane(facet->surfacePlane)->plane;
  for (int i = 0; i < sides; i++) {
    const float *a = corners[i].data(), *b = corners[(i + 1) % sides].data();
    vec3_t up;
    VectorMA(a, CM_BORDER_LIFT, n, up);
    facet->borderPlanes[i] = CM_FindPlaneThroughPoints(a, b, up);
  }
  facet->numBorders = sides;
  CM_SetBorderInward(facet, reinterpret_cast<const vec3_t *>(corners.data()), sides);
  ASSERT_TRUE(CM_FacetIsBounded(facet));

  PrintCapture capture;
  CM_AddFacetBevels(facet);
  std::string printed = capture.Text();
  EXPECT_NE(printed.find("ERROR: too many bevels\n"), std::string::npos);
  EXPECT_EQ(printed.find("ERROR: too many bevels\n"), printed.rfind("ERROR: too many bevels\n"));
  EXPECT_EQ(facet->numBorders, MAX_FACET_BORDERS);
  EXPECT_EQ(facet->borderPlanes[MAX_FACET_BORDERS - 1], facet->surfacePlane);
  EXPECT_EQ(facet->borderInward[MAX_FACET_BORDERS - 1], 1);
}

// Twelve triangles of a closed cube from -16 to 16, each facing outwards.
void CubeSoup(std::vector<std::array<float, 3>> *verts, std::vector<int> *indexes, float h = 16) {
  verts->clear();
  indexes->clear();
  for (int i = 0; i < 8; i++)
    verts->push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
  for (int axis = 0; axis < 3; axis++) {
    for (int side = 0; side < 2; side++) {
      int u = (axis + 1) % 3, w = (axis + 2) % 3;
      int quad[4];
      for (int q = 0; q < 4; q++) {
        int bits = side << axis;
        bits |= ((q == 1 || q == 2) ? 1 : 0) << u;
        bits |= (q >= 2 ? 1 : 0) << w;
        quad[q] = bits;
      }
      int tris[2][3] = {{quad[0], quad[1], quad[2]}, {quad[0], quad[2], quad[3]}};
      for (auto &t : tris) {
        const float *a = (*verts)[t[0]].data(), *b = (*verts)[t[1]].data(), *c = (*verts)[t[2]].data();
        vec3_t ab, ac, n;
        VectorSubtract(b, a, ab);
        VectorSubtract(c, a, ac);
        CrossProduct(ac, ab, n);
        if (n[axis] * (side ? 1 : -1) < 0)
          std::swap(t[1], t[2]);
        indexes->insert(indexes->end(), t, t + 3);
      }
    }
  }
}

TEST_F(CmPatchTest, SoupFacets) {
  std::vector<std::array<float, 3>> verts;
  std::vector<int> indexes;
  CubeSoup(&verts, &indexes);
  const vec3_t *v = reinterpret_cast<const vec3_t *>(verts.data());
  cmSurfaceCollide_t *sc;
  {
    PrintCapture quiet;
    sc = CM_GenerateTriangleSoupCollide(8, v, (int)indexes.size(), indexes.data());
  }
  ASSERT_EQ(sc->numFacets, 12);
  ExpectWellFormed(sc);
  for (int f = 0; f < 12; f += 2) {
    // The two triangles of a face share their plane, which faces outwards.
    EXPECT_EQ(sc->facets[f].surfacePlane, sc->facets[f + 1].surfacePlane);
    const float *p = sc->planes[sc->facets[f].surfacePlane].plane;
    EXPECT_FLOAT_EQ(p[3], 16);
  }
  EXPECT_FLOAT_EQ(sc->bounds[0][0], -17);
  EXPECT_FLOAT_EQ(sc->bounds[1][2], 17);

  struct Case {
    const char *name;
    std::vector<int> indexes;
    int facets;
  } cases[] = {
      {"two equal corners", {0, 4, 3}, 0},
      {"corners in a line", {0, 1, 2, 0, 1, 5}, 1},
      {"spare indexes ignored", {0, 3, 1, 0, 2}, 1},
  };
  std::vector<std::array<float, 3>> line = {{0, 0, 0}, {0, 10, 0}, {0, 20, 0}, {10, 10, 0}, {0, 0, 0}, {0, 0, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PrintCapture quiet;
    sc = CM_GenerateTriangleSoupCollide(6, reinterpret_cast<const vec3_t *>(line.data()), (int)c.indexes.size(),
                                        c.indexes.data());
    EXPECT_EQ(sc->numFacets, c.facets);
  }

  // A facet out past the bounds limit is dropped.
  std::vector<std::array<float, 3>> far = {{200000, 0, 0}, {200000, 10, 0}, {200000, 0, 10}};
  const int tri[3] = {0, 1, 2};
  {
    PrintCapture quiet;
    sc = CM_GenerateTriangleSoupCollide(3, reinterpret_cast<const vec3_t *>(far.data()), 3, tri);
  }
  EXPECT_EQ(sc->numFacets, 0);
}

TEST_F(CmPatchTest, BadSoupsAreRefused) {
  std::vector<std::array<float, 3>> verts(4, {0, 0, 0});
  const vec3_t *v = reinterpret_cast<const vec3_t *>(verts.data());
  std::vector<int> many(SHADER_MAX_INDEXES + 1, 0);
  const int bad[3] = {0, 1, 4};
  struct Case {
    int numVerts;
    const vec3_t *verts;
    int numIndexes;
    const int *indexes;
    const char *text;
  } cases[] = {
      {2, v, 3, many.data(), "CM_GenerateTriangleSoupCollide: bad parameters: (2, "},
      {4, v, 2, many.data(), "CM_GenerateTriangleSoupCollide: bad parameters: (4, "},
      {4, nullptr, 3, many.data(), "CM_GenerateTriangleSoupCollide: bad parameters: (4, "},
      {4, v, 3, nullptr, "CM_GenerateTriangleSoupCollide: bad parameters: (4, "},
      {4, v, SHADER_MAX_INDEXES + 1, many.data(), "CM_GenerateTriangleSoupCollide: source is > SHADER_MAX_TRIANGLES"},
      {4, v, 3, bad, "CM_GenerateTriangleSoupCollide: bad index 4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    PrintCapture quiet;
    CaughtError e = CatchError([&] { CM_GenerateTriangleSoupCollide(c.numVerts, c.verts, c.numIndexes, c.indexes); });
    EXPECT_EQ(e.code, ERR_DROP);
    EXPECT_EQ(e.text.rfind(c.text, 0), 0u) << e.text;
  }
}

}  // namespace
