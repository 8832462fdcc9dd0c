// Sweeps and position tests against curved patches and triangle soups on maps
// built by the map writer: seams, one-sidedness, the switches that turn surfaces
// off, a soup cube against a brush cube, and the debug drawing of the facet hit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "collision/cm_local.h"
#include "common/cvar.h"
#include "support/collision_maps.h"

namespace {

const vec3_t kBox0 = {-4, -4, -4}, kBox1 = {4, 4, 4};

// A room large enough that every sweep here stays inside it.
void AddRoom(mwScene *s, int shader) {
  MW_AddRoom(s, {-1024, -1024, -256}, {1024, 1024, 1024}, 16, shader);
}

// A vault over the y axis, facing outwards: half circles in x and z whose radius
// swells towards the middle row, with a bump on its crown, so that it curves
// both ways and its cells are not flat.
const int kVaultWidth = 5, kVaultHeight = 3;
std::vector<mwVec3> VaultPoints() {
  const float unit[kVaultWidth][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  const float radius[kVaultHeight] = {160, 256, 160};
  const float y[kVaultHeight] = {192, 0, -192};
  std::vector<mwVec3> p;
  for (int r = 0; r < kVaultHeight; r++)
    for (int c = 0; c < kVaultWidth; c++)
      p.push_back({radius[r] * unit[c][0], y[r], radius[r] * unit[c][1] + (r == 1 && c == 2 ? 96.0f : 0)});
  return p;
}

mwScene VaultScene() {
  mwScene s;
  int wall = MW_AddShader(&s, "textures/test/wall", 0, CONTENTS_SOLID);
  int curve = MW_AddShader(&s, "textures/test/vault", MW_SURF_METALSTEPS, CONTENTS_SOLID);
  AddRoom(&s, wall);
  MW_AddPatch(&s, kVaultWidth, kVaultHeight, VaultPoints(), curve);
  MW_AddEntity(&s, {{"classname", "worldspawn"}});
  return s;
}

// Twelve outward-facing triangles of a cube around centre, half-size h.
void AddCubeSoup(mwScene *s, const mwVec3 &centre, float h, int shader) {
  std::vector<mwVec3> verts;
  for (int i = 0; i < 8; i++)
    verts.push_back({centre[0] + ((i & 1) ? h : -h), centre[1] + ((i & 2) ? h : -h),
                     centre[2] + ((i & 4) ? h : -h)});
  std::vector<int> indexes;
  for (int axis = 0; axis < 3; axis++) {
    for (int side = 0; side < 2; side++) {
      int u = (axis + 1) % 3, w = (axis + 2) % 3;
      int q[4];
      for (int k = 0; k < 4; k++)
        q[k] = (side << axis) | ((k == 1 || k == 2) << u) | ((k >= 2) << w);
      int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
      for (auto &t : tris) {
        vec3_t a, b, c, ab, ac, n;
        for (int k = 0; k < 3; k++) {
          a[k] = verts[t[0]][k];
          b[k] = verts[t[1]][k];
          c[k] = verts[t[2]][k];
        }
        VectorSubtract(b, a, ab);
        VectorSubtract(c, a, ac);
        CrossProduct(ac, ab, n);
        if (n[axis] * (side ? 1 : -1) < 0)
          std::swap(t[1], t[2]);
        indexes.insert(indexes.end(), t, t + 3);
      }
    }
  }
  MW_AddSoup(s, verts, indexes, shader);
}

const mwVec3 kCubeCentre = {256, 128, 128};
const float kCubeHalf = 48;

mwScene CubeScene(bool soup, const char *perPoly) {
  mwScene s;
  int wall = MW_AddShader(&s, "textures/test/wall", 0, CONTENTS_SOLID);
  int solid = MW_AddShader(&s, "textures/test/cube", 0, CONTENTS_SOLID);
  AddRoom(&s, wall);
  if (soup) {
    AddCubeSoup(&s, kCubeCentre, kCubeHalf, solid);
  } else {
    MW_AddBox(&s, {kCubeCentre[0] - kCubeHalf, kCubeCentre[1] - kCubeHalf, kCubeCentre[2] - kCubeHalf},
              {kCubeCentre[0] + kCubeHalf, kCubeCentre[1] + kCubeHalf, kCubeCentre[2] + kCubeHalf}, solid);
  }
  if (perPoly)
    MW_AddEntity(&s, {{"classname", "worldspawn"}, {"perPolyCollision", perPoly}});
  else
    MW_AddEntity(&s, {{"classname", "worldspawn"}});
  return s;
}

struct Volume {
  const char *name;
  const float *mins, *maxs;
  int type;
};
const Volume kVolumes[] = {
    {"point", nullptr, nullptr, CM_TRACE_BOX},
    {"box", kBox0, kBox1, CM_TRACE_BOX},
    {"capsule", kBox0, kBox1, CM_TRACE_CAPSULE},
};

class CmFacetTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CollisionTestReset();
    Cvar_Get("cm_noCurves", "0", CVAR_CHEAT);
    Cvar_Get("cm_forceTriangles", "0", CVAR_CHEAT | CVAR_LATCH);
    Cvar_Get("r_debugSurfaceUpdate", "1", 0);
  }
  void TearDown() override {
    Cvar_Set("cm_noCurves", "0");
    Cvar_Set("cm_forceTriangles", "0");
    Cvar_Set("r_debugSurfaceUpdate", "1");
    CollisionTestReset();
  }

  void Load(const mwScene &s) {
    std::string why;
    ASSERT_TRUE(BuildAndLoadScene(s, &map, &why)) << why;
  }

  static const cmSurface_t *FirstSurface(int type) {
    for (int i = 0; i < cm.numSurfaces; i++) {
      if (cm.surfaces[i] && cm.surfaces[i]->type == type)
        return cm.surfaces[i];
    }
    return nullptr;
  }

  static trace_t Trace(const vec3_t start, const vec3_t end, const Volume &v) {
    trace_t t;
    CM_BoxTrace(&t, start, end, v.mins, v.maxs, 0, CONTENTS_SOLID, v.type);
    return t;
  }

  mwMap map;
};

// Points of the vault's surface: the grid its facets are cut from.
const cmGrid_t *VaultGrid() {
  static cmGrid_t grid;
  std::vector<mwVec3> p = VaultPoints();
  grid.width = kVaultWidth;
  grid.height = kVaultHeight;
  for (int i = 0; i < kVaultWidth; i++)
    for (int j = 0; j < kVaultHeight; j++)
      for (int k = 0; k < 3; k++)
        grid.points[i][j][k] = p[j * kVaultWidth + i][k];
  CM_SubdivideGrid(&grid);
  return &grid;
}

// The direction away from the vault's axis at a point.
void Outward(const vec3_t p, vec3_t n) {
  VectorSet(n, p[0], 0, p[2]);
  NormalizeVectorInPlace(n);
}

TEST_F(CmFacetTraceTest, VaultStopsSweepsFromOutsideOnly) {
  Load(VaultScene());
  const cmSurface_t *vault = FirstSurface(CM_SURFACE_PATCH);
  ASSERT_NE(vault, nullptr);
  const cmGrid_t *g = VaultGrid();
  ASSERT_GE(g->width, 3);
  ASSERT_GE(g->height, 3);
  ASSERT_GT(vault->sc->numFacets, (g->width - 1) * (g->height - 1));  // some cells are split in two

  // Through the middle of every triangle of every cell, along the outward direction.
  for (int i = 0; i + 1 < g->width; i++) {
    for (int j = 0; j + 1 < g->height; j++) {
      for (int tri = 0; tri < 2; tri++) {
        const float *a = g->points[i][j], *c = g->points[i + 1][j + 1];
        const float *b = tri ? g->points[i][j + 1] : g->points[i + 1][j];
        vec3_t mid, n, outside, inside;
        for (int k = 0; k < 3; k++)
          mid[k] = (a[k] + b[k] + c[k]) / 3;
        Outward(mid, n);
        VectorMA(mid, 40, n, outside);
        VectorMA(mid, -40, n, inside);
        for (const Volume &v : kVolumes) {
          SCOPED_TRACE(testing::Message() << v.name << " cell " << i << " " << j << " " << tri);
          trace_t t = Trace(outside, inside, v);
          EXPECT_LT(t.fraction, 0.5f);
          EXPECT_GT(DotProduct(t.plane.normal, n), 0.5f);
          EXPECT_EQ(t.surfaceFlags, MW_SURF_METALSTEPS);
          EXPECT_EQ(t.contents, CONTENTS_SOLID);
          EXPECT_FALSE(t.startsolid);
          // One-sided: from behind, the same sweep passes.
          t = Trace(inside, outside, v);
          EXPECT_EQ(t.fraction, 1.0f);
        }
      }
    }
  }

  // A changing-radius sphere meets the facets as its centre line does, and its
  // edge pass sees that line hit.
  vec3_t top = {0, 0, 400}, down = {0, 0, 0};
  trace_t t;
  CM_BiSphereTrace(&t, top, down, 8, 8, 0, CONTENTS_SOLID);
  EXPECT_LT(t.fraction, 1.0f);
  EXPECT_EQ(t.edgeFraction, 0.0f);
}

TEST_F(CmFacetTraceTest, SweepsAtSeamsNeverSlipThrough) {
  Load(VaultScene());
  const cmGrid_t *g = VaultGrid();
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> unit(0, 1), tilt(-0.5f, 0.5f), reach(8, 96);
  for (int n = 0; n < 3000; n++) {
    // A point on a seam inside the patch: a grid point, a cell edge or a cell's diagonal.
    int i = 1 + (int)(unit(rng) * (g->width - 2)), j = 1 + (int)(unit(rng) * (g->height - 2));
    int kind = n % 4;
    const float *a = g->points[i][j];
    const float *b = kind == 1 ? g->points[i - 1][j] : kind == 2 ? g->points[i][j - 1] : g->points[i - 1][j - 1];
    float s = kind == 0 ? 0 : unit(rng);
    vec3_t seam, dir, start, end;
    for (int k = 0; k < 3; k++)
      seam[k] = a[k] + s * (b[k] - a[k]);
    Outward(seam, dir);
    dir[0] += tilt(rng);
    dir[1] += tilt(rng);
    dir[2] += tilt(rng);
    NormalizeVectorInPlace(dir);
    float before = reach(rng), after = reach(rng);
    VectorMA(seam, before, dir, start);
    VectorMA(seam, -after, dir, end);
    for (const Volume &v : kVolumes) {
      trace_t t = Trace(start, end, v);
      ASSERT_LT(t.fraction, 1.0f) << v.name << " through " << seam[0] << " " << seam[1] << " " << seam[2] << " from "
                                  << start[0] << " " << start[1] << " " << start[2] << " to " << end[0] << " "
                                  << end[1] << " " << end[2] << " kind " << kind;
      // Stopped no later than the surface itself.
      EXPECT_LE(t.fraction * (before + after), before + 0.2f) << v.name;
    }
  }

  // Nor where a column closes on itself, its first cell meeting its last.
  mwScene column;
  MW_SceneArches(&column, 1);  // one column of radius 48 around (64, 64), floor to ceiling
  Load(column);
  for (int n = 0; n < 200; n++) {
    vec3_t seam = {64 + 48, 64, 8 + 240 * unit(rng)}, start, end;
    vec3_t dir = {1, tilt(rng), tilt(rng)};
    NormalizeVectorInPlace(dir);
    VectorMA(seam, 32, dir, start);
    VectorMA(seam, -32, dir, end);
    for (const Volume &v : kVolumes) {
      trace_t t = Trace(start, end, v);
      EXPECT_LT(t.fraction, 0.51f) << v.name << " at height " << seam[2];
      EXPECT_GT(t.plane.normal[0], 0.5f) << v.name;
    }
  }
}

TEST_F(CmFacetTraceTest, PositionTestsInsideTheFacets) {
  Load(VaultScene());
  // Find the crown from above with a point; a point sitting there is never stuck.
  const vec3_t high = {0, 0, 600}, low = {0, 0, 0};
  trace_t t;
  CM_BoxTrace(&t, high, low, nullptr, nullptr, 0, CONTENTS_SOLID, CM_TRACE_BOX);
  ASSERT_LT(t.fraction, 1.0f);
  vec3_t on;
  VectorCopy(t.endpos, on);
  CM_BoxTrace(&t, on, on, nullptr, nullptr, 0, CONTENTS_SOLID, CM_TRACE_BOX);
  EXPECT_FALSE(t.startsolid);
  // A box or capsule across the surface is stuck in it; one clear of it is not.
  for (const Volume &v : kVolumes) {
    if (!v.mins)
      continue;
    SCOPED_TRACE(v.name);
    CM_BoxTrace(&t, on, on, v.mins, v.maxs, 0, CONTENTS_SOLID, v.type);
    EXPECT_TRUE(t.startsolid);
    EXPECT_TRUE(t.allsolid);
    EXPECT_EQ(t.fraction, 0.0f);
    EXPECT_EQ(t.contents, CONTENTS_SOLID);
    vec3_t clear = {on[0], on[1], on[2] + 8};
    CM_BoxTrace(&t, clear, clear, v.mins, v.maxs, 0, CONTENTS_SOLID, v.type);
    EXPECT_FALSE(t.startsolid);
  }
}

TEST_F(CmFacetTraceTest, NoCurvesLetsEverythingThrough) {
  Load(VaultScene());
  const vec3_t high = {0, 0, 600}, low = {0, 0, 100};
  for (int off = 0; off < 2; off++) {
    Cvar_Set("cm_noCurves", off ? "1" : "0");
    for (const Volume &v : kVolumes) {
      SCOPED_TRACE(testing::Message() << v.name << " cm_noCurves " << off);
      trace_t t = Trace(high, low, v);
      EXPECT_EQ(t.fraction == 1.0f, off == 1);
      vec3_t on;
      VectorCopy(t.endpos, on);
      if (!off && v.mins) {
        // Lowered into the surface, the volume is stuck in it unless curves are off.
        on[2] -= 4;
        CM_BoxTrace(&t, on, on, v.mins, v.maxs, 0, CONTENTS_SOLID, v.type);
        EXPECT_TRUE(t.startsolid);
        Cvar_Set("cm_noCurves", "1");
        CM_BoxTrace(&t, on, on, v.mins, v.maxs, 0, CONTENTS_SOLID, v.type);
        EXPECT_FALSE(t.startsolid);
        Cvar_Set("cm_noCurves", "0");
      }
    }
  }
}

TEST_F(CmFacetTraceTest, SoupsCollideOnlyWhenTheMapOrTheCvarAsks) {
  struct Case {
    const char *perPoly;  // the worldspawn key, or null for none
    const char *force;
    bool collides;
  } cases[] = {
      {"1", "0", true},
      {nullptr, "0", false},
      {"0", "0", false},
      {nullptr, "1", true},
  };
  const vec3_t start = {kCubeCentre[0] - 200, kCubeCentre[1], kCubeCentre[2]};
  const vec3_t end = {kCubeCentre[0], kCubeCentre[1], kCubeCentre[2]};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.perPoly ? c.perPoly : "no key") << " force " << c.force);
    Cvar_Set("cm_forceTriangles", c.force);
    Load(CubeScene(true, c.perPoly));
    EXPECT_EQ(FirstSurface(CM_SURFACE_TRISOUP) != nullptr, c.collides);
    for (const Volume &v : kVolumes) {
      trace_t t = Trace(start, end, v);
      EXPECT_EQ(t.fraction < 1.0f, c.collides) << v.name;
    }
  }
}

// Random sweeps from outside the cube, aimed anywhere near it, meet the soup
// cube where they meet the brush cube.
TEST_F(CmFacetTraceTest, SoupCubeAgreesWithBrushCube) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> spread(-160, 160);
  struct Sweep {
    vec3_t start, end;
  };
  std::vector<Sweep> sweeps;
  while (sweeps.size() < 2000) {
    Sweep s;
    for (int k = 0; k < 3; k++) {
      s.start[k] = kCubeCentre[k] + spread(rng);
      s.end[k] = kCubeCentre[k] + spread(rng) * 0.5f;
    }
    // Starting clear of the cube, and ending clear of the band just in front of
    // its faces, where brushes stop a sweep short but a point meets a facet only
    // when it crosses it.
    float startDist = 0, endDist = 0;
    for (int k = 0; k < 3; k++) {
      startDist = std::max(startDist, fabsf(s.start[k] - kCubeCentre[k]));
      endDist = std::max(endDist, fabsf(s.end[k] - kCubeCentre[k]));
    }
    bool nearFace = fabsf(endDist - kCubeHalf) < 1 || fabsf(endDist - kCubeHalf - 4) < 1;
    // Nor grazing an edge, where brushes and facets round differently.
    bool nearEdge = false;
    for (float h : {kCubeHalf, kCubeHalf + 4}) {
      for (int axis = 0; axis < 3 && !nearEdge; axis++) {
        for (int corner = 0; corner < 4 && !nearEdge; corner++) {
          vec3_t e0, e1;
          for (int k = 0; k < 3; k++) {
            int other = (k - axis + 3) % 3;  // 1 and 2 for the two axes across the edge
            float across = other == 1 ? ((corner & 1) ? h : -h) : ((corner & 2) ? h : -h);
            e0[k] = kCubeCentre[k] + (k == axis ? -h : across);
            e1[k] = kCubeCentre[k] + (k == axis ? h : across);
          }
          float a, b;
          nearEdge = SegmentsClosestDistanceSquared(s.start, s.end, e0, e1, &a, &b) < 0.25f * 0.25f;
        }
      }
    }
    if (startDist > kCubeHalf + 8 && !nearFace && !nearEdge)
      sweeps.push_back(s);
  }

  std::vector<trace_t> brush[3], soup[3];
  for (int pass = 0; pass < 2; pass++) {
    Load(CubeScene(pass == 1, "1"));
    for (int v = 0; v < 3; v++)
      for (const Sweep &s : sweeps)
        (pass ? soup : brush)[v].push_back(Trace(s.start, s.end, kVolumes[v]));
  }

  for (int v = 0; v < 3; v++) {
    int hits = 0;
    for (size_t i = 0; i < sweeps.size(); i++) {
      const trace_t &b = brush[v][i], &s = soup[v][i];
      SCOPED_TRACE(testing::Message() << kVolumes[v].name << " sweep " << i);
      ASSERT_NEAR(s.fraction, b.fraction, 1e-4f);
      if (b.fraction < 1) {
        hits++;
        for (int k = 0; k < 3; k++)
          EXPECT_NEAR(s.plane.normal[k], b.plane.normal[k], 1e-4f);
      }
      EXPECT_FALSE(s.startsolid);
    }
    // Enough of them hit for the comparison to mean something.
    EXPECT_GT(hits, 400) << kVolumes[v].name;
  }
}

std::vector<int> drawnColors;
int drawnPoints;
void RecordPolygon(int color, int numPoints, float *points) {
  drawnColors.push_back(color);
  drawnPoints += numPoints;
  (void)points;
}

TEST_F(CmFacetTraceTest, DebugDrawingShowsTheLastFacetSetHit) {
  Load(VaultScene());
  drawnColors.clear();
  CM_DrawDebugSurface(RecordPolygon);
  EXPECT_TRUE(drawnColors.empty());  // nothing hit yet

  const vec3_t high = {0, 0, 600}, low = {0, 0, 100};
  trace_t t = Trace(high, low, kVolumes[1]);
  ASSERT_LT(t.fraction, 1.0f);
  CM_DrawDebugSurface(RecordPolygon);
  const cmSurface_t *vault = FirstSurface(CM_SURFACE_PATCH);
  EXPECT_GE((int)drawnColors.size(), vault->sc->numFacets);
  EXPECT_GT(std::count(drawnColors.begin(), drawnColors.end(), 4), 0);
  EXPECT_GT(std::count(drawnColors.begin(), drawnColors.end(), 1), 0);
  EXPECT_GE(drawnPoints, 3 * (int)drawnColors.size());

  CM_ForgetDebugFacets();
  drawnColors.clear();
  CM_DrawDebugSurface(RecordPolygon);
  EXPECT_TRUE(drawnColors.empty());

  // While updates are off, hits leave the debug facets alone.
  Cvar_Set("r_debugSurfaceUpdate", "0");
  Trace(high, low, kVolumes[1]);
  CM_DrawDebugSurface(RecordPolygon);
  EXPECT_TRUE(drawnColors.empty());
}

}  // namespace
