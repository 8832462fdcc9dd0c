// Sweeps and position tests through the collision model, checked against two
// references that share nothing with the tree walk: a brute force over every
// brush of the model, and the geometry of the scene the map writer built, in
// double precision (each brush as its planes pushed out by the volume's reach).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "collision/cm_trace.h"
#include "common/cvar.h"
#include "support/collision_maps.h"

namespace {

// ---------------------------------------------------------------------------
// Geometry of the scene, in double precision.

struct DVec {
  double v[3];
  double operator[](int i) const { return v[i]; }
};

double Dot(const double *a, const double *b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Inside is n . p <= d.
struct DPlane {
  double n[3];
  double d;
  double nl[3];  // the normal in the model's own frame
};

struct DBrush {
  std::vector<DPlane> planes;
  int contents;
};

// The model's frame in the world: rows forward, left and up, from angles in degrees.
struct DFrame {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double origin[3] = {0, 0, 0};
};

DFrame MakeFrame(const double origin[3], const double angles[3]) {
  DFrame f;
  const double k = M_PI / 180;
  double sp = sin(angles[0] * k), cp = cos(angles[0] * k);
  double sy = sin(angles[1] * k), cy = cos(angles[1] * k);
  double sr = sin(angles[2] * k), cr = cos(angles[2] * k);
  const double fwd[3] = {cp * cy, cp * sy, -sp};
  const double right[3] = {-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp};
  const double up[3] = {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
  for (int i = 0; i < 3; i++) {
    f.m[0][i] = fwd[i];
    f.m[1][i] = -right[i];
    f.m[2][i] = up[i];
    f.origin[i] = origin[i];
  }
  return f;
}

// The brushes of one model of the scene, placed by the frame.
std::vector<DBrush> SceneBrushes(const mwScene &scene, int model, const DFrame &frame = DFrame()) {
  std::vector<DBrush> out;
  for (const mwBrush &b : scene.brushes) {
    if (b.model != model)
      continue;
    DBrush db;
    db.contents = scene.shaders[b.shader].contentFlags;
    std::vector<mwPlane> local;
    for (int k = 0; k < 3; k++) {
      mwPlane lo = {{0, 0, 0}, -b.mins[k]}, hi = {{0, 0, 0}, b.maxs[k]};
      lo.normal[k] = -1;
      hi.normal[k] = 1;
      local.push_back(lo);
      local.push_back(hi);
    }
    local.insert(local.end(), b.extra.begin(), b.extra.end());
    for (const mwPlane &p : local) {
      DPlane dp;
      for (int i = 0; i < 3; i++) {
        dp.nl[i] = p.normal[i];
        dp.n[i] = p.normal[0] * frame.m[0][i] + p.normal[1] * frame.m[1][i] + p.normal[2] * frame.m[2][i];
      }
      dp.d = p.dist + Dot(dp.n, frame.origin);
      db.planes.push_back(dp);
    }
    out.push_back(db);
  }
  return out;
}

// A swept volume: a point, an upright box of half-size e (in the model's frame),
// or an upright capsule (radius r, sphere centres t above and below the centre).
struct Volume {
  int type = CM_TRACE_BOX;
  double e[3] = {0, 0, 0};
  double r = 0, t = 0;

  double Reach(const DPlane &p) const {
    if (type == CM_TRACE_CAPSULE)
      return r + t * fabs(p.n[2]);
    return fabs(p.nl[0]) * e[0] + fabs(p.nl[1]) * e[1] + fabs(p.nl[2]) * e[2];
  }
};

Volume BoxVolume(double x, double y, double z) {
  Volume v;
  v.e[0] = x;
  v.e[1] = y;
  v.e[2] = z;
  return v;
}

// A box of half-size (w, w, h) swept as a capsule: radius min(w, h).
Volume CapsuleVolume(double w, double h) {
  Volume v = BoxVolume(w, w, h);
  v.type = CM_TRACE_CAPSULE;
  v.r = std::min(w, h);
  v.t = h - v.r;
  return v;
}

// The part [enter, leave] of the segment inside the brush grown by the volume and
// a margin; false when it stays out.
bool ClipSegment(const DBrush &b, const Volume &vol, const double s[3], const double e[3], double margin,
                 double *enter, double *leave) {
  double t0 = 0, t1 = 1;
  for (const DPlane &p : b.planes) {
    double d = p.d + vol.Reach(p) + margin;
    double ds = Dot(p.n, s) - d, de = Dot(p.n, e) - d;
    if (ds > 0 && de > 0)
      return false;
    if (ds <= 0 && de <= 0)
      continue;
    double f = ds / (ds - de);
    if (ds > 0)
      t0 = std::max(t0, f);
    else
      t1 = std::min(t1, f);
  }
  *enter = t0;
  *leave = t1;
  return t0 <= t1;
}

// How far the point lies outside the grown brush: negative inside.
double OutsideBy(const DBrush &b, const Volume &vol, const double p[3]) {
  double worst = -1e30;
  for (const DPlane &pl : b.planes)
    worst = std::max(worst, Dot(pl.n, p) - (pl.d + vol.Reach(pl)));
  return worst;
}

// ---------------------------------------------------------------------------

struct Sweep {
  vec3_t start, end;
};

class CmTraceTest : public ::testing::Test {
 protected:
  void SetUp() override { CollisionTestReset(); }
  void TearDown() override {
    if (cm_noCurves)
      Cvar_Set("cm_noCurves", "0");
    CollisionTestReset();
  }

  void Load(const mwScene &s) {
    scene = s;
    std::string why;
    ASSERT_TRUE(BuildAndLoadScene(scene, &map, &why)) << why;
    // The references know only brushes: curved surfaces stay out of the way.
    Cvar_Set("cm_noCurves", "1");
  }

  // Random segments inside the world's bounds, up to maxLength long; every
  // eighth one stands still, for the position tests.
  std::vector<Sweep> RandomSweeps(int count, float maxLength, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Sweep> out;
    std::uniform_real_distribution<float> unit(-1, 1), len(0, maxLength);
    for (int i = 0; i < count; i++) {
      Sweep s;
      for (int k = 0; k < 3; k++)
        s.start[k] = std::uniform_real_distribution<float>(map.worldMins[k], map.worldMaxs[k])(rng);
      vec3_t dir = {unit(rng), unit(rng), unit(rng)};
      NormalizeVectorInPlace(dir);
      VectorMA(s.start, i % 8 == 7 ? 0.0f : len(rng), dir, s.end);
      out.push_back(s);
    }
    return out;
  }

  // Every brush of the model on its own, in a fresh work state.
  trace_t BruteForce(const Sweep &s, const vec3_t mins, const vec3_t maxs, int model, int mask, int type,
                     std::set<int> *contentsAtFraction) {
    trace_t best;
    memset(&best, 0, sizeof(best));
    best.fraction = 1;
    contentsAtFraction->clear();
    for (size_t f = 0; f < map.brushOrder.size(); f++) {
      if (scene.brushes[map.brushOrder[f]].model != model)
        continue;
      cmBrush_t *b = &cm.brushes[f];
      if (!(b->contents & mask))
        continue;
      cmTraceWork_t tw;
      CM_BeginTraceWork(&tw, s.start, s.end, mins, maxs, vec3_origin, mask, type, nullptr);
      if (VectorCompare(s.start, s.end))
        CM_TestBrushPosition(&tw, b);
      else
        CM_SweepBrush(&tw, b);
      best.startsolid |= tw.trace.startsolid;
      best.allsolid |= tw.trace.allsolid;
      if (tw.trace.fraction < best.fraction) {
        best.fraction = tw.trace.fraction;
        contentsAtFraction->clear();
      }
      if (tw.trace.fraction == best.fraction && tw.trace.fraction < 1)
        contentsAtFraction->insert(tw.trace.contents);
    }
    return best;
  }

  void ExpectMatchesBruteForce(const std::vector<Sweep> &sweeps, const vec3_t mins, const vec3_t maxs, int mask,
                               int type) {
    int hits = 0, solid = 0, mismatches = 0;
    std::set<int> want;
    for (const Sweep &s : sweeps) {
      trace_t got;
      CM_BoxTrace(&got, s.start, s.end, mins, maxs, 0, mask, type);
      trace_t ref = BruteForce(s, mins, maxs, 0, mask, type, &want);
      bool same = got.fraction == ref.fraction;
      if (ref.fraction < 1)
        same = same && want.count(got.contents);
      // Once something stops the sweep at its start the tree walk ends early,
      // so the solid flags are only compared beyond it.
      if (ref.fraction > 0)
        same = same && got.startsolid == ref.startsolid && got.allsolid == ref.allsolid;
      if (!same && ++mismatches <= 5)
        ADD_FAILURE() << "sweep (" << s.start[0] << " " << s.start[1] << " " << s.start[2] << ") -> ("
                      << s.end[0] << " " << s.end[1] << " " << s.end[2] << "): fraction " << got.fraction
                      << " want " << ref.fraction << ", contents " << got.contents << ", solid "
                      << got.startsolid << got.allsolid << " want " << ref.startsolid << ref.allsolid;
      hits += ref.fraction < 1 && ref.fraction > 0;
      solid += ref.allsolid;
    }
    EXPECT_EQ(mismatches, 0);
    // The sample has both hits on the way and starts inside brushes.
    EXPECT_GT(hits, (int)sweeps.size() / 20);
    EXPECT_GT(solid, 0);
  }

  // The result against the scene's geometry: clear sweeps go all the way, a
  // hit stops within the epsilon in front of a face of a brush, and the volume
  // at the end overlaps no brush.
  void ExpectMatchesGeometry(const trace_t &got, const Sweep &s, const Volume &vol,
                             const std::vector<DBrush> &brushes, int mask, int *hits) {
    const double tol = 0.01;
    double ds[3], de[3], dp[3];
    for (int k = 0; k < 3; k++) {
      ds[k] = s.start[k];
      de[k] = s.end[k];
      dp[k] = got.endpos[k];
    }
    bool startsInside = false, clear = true;
    for (const DBrush &b : brushes) {
      if (!(b.contents & mask))
        continue;
      double enter, leave;
      if (ClipSegment(b, vol, ds, de, 0.25, &enter, &leave))
        clear = false;
      startsInside = startsInside || OutsideBy(b, vol, ds) < -tol;
    }
    if (clear) {
      ASSERT_EQ(got.fraction, 1.0f);
      ASSERT_FALSE(got.startsolid);
      return;
    }
    if (startsInside) {
      // Unless something else stopped the sweep at once and ended the walk.
      ASSERT_TRUE(got.startsolid || got.fraction == 0);
      return;
    }
    if (got.startsolid)
      return;  // starts on a face, within the tolerance

    // A sweep may clip a corner by less than the epsilon and go on; nothing
    // deeper is ever crossed.
    for (const DBrush &b : brushes) {
      if (b.contents & mask)
        ASSERT_GT(OutsideBy(b, vol, dp), -CM_CLIP_EPSILON - tol) << "the volume ends inside a brush";
    }
    if (got.fraction == 1)
      return;
    ++*hits;
    // The plane reported is a face of a brush that the end touches from in front.
    bool onFace = false;
    for (const DBrush &b : brushes) {
      if (!(b.contents & mask) || !(b.contents & got.contents))
        continue;
      for (const DPlane &p : b.planes) {
        double nd = fabs(p.n[0] - got.plane.normal[0]) + fabs(p.n[1] - got.plane.normal[1]) +
                    fabs(p.n[2] - got.plane.normal[2]);
        if (nd > 1e-4)
          continue;
        double gap = Dot(p.n, dp) - (p.d + vol.Reach(p));
        if (gap > -tol && gap < CM_CLIP_EPSILON + tol && OutsideBy(b, vol, dp) < CM_CLIP_EPSILON + tol)
          onFace = true;
      }
    }
    ASSERT_TRUE(onFace) << "fraction " << got.fraction << " normal " << got.plane.normal[0] << " "
                        << got.plane.normal[1] << " " << got.plane.normal[2];
  }

  mwScene scene;
  mwMap map;
};

// A room with a solid block, a water block, a ramp and two inline models: a slab
// (model 1) and a ramp (model 2), both around their own origin.
mwScene BlockScene() {
  mwScene s;
  int wall = MW_AddShader(&s, "wall", 0, CONTENTS_SOLID);
  int metal = MW_AddShader(&s, "metal", SURF_METALSTEPS, CONTENTS_SOLID);
  int water = MW_AddShader(&s, "water", 0, CONTENTS_WATER);
  MW_AddRoom(&s, {-512, -512, 0}, {512, 512, 512}, 16, wall);
  MW_AddBox(&s, {100, 100, 100}, {164, 164, 164}, metal);
  MW_AddBox(&s, {-300, -300, 0}, {-200, -200, 64}, water);
  MW_AddRamp(&s, {200, -300, 0}, {328, -200, 64}, 0, 1, wall);
  MW_AddBox(&s, {-4, -32, 0}, {4, 32, 64}, metal, 1);
  MW_AddRamp(&s, {-64, -64, -32}, {64, 64, 32}, 1, 1, wall, 2);
  MW_AddEntity(&s, {{"classname", "worldspawn"}});
  return s;
}

// ---------------------------------------------------------------------------

TEST_F(CmTraceTest, NoMapGivesTheDefaultResult) {
  const vec3_t a = {1, 2, 3}, b = {40, 50, 60};
  trace_t t;
  CM_BoxTrace(&t, a, b, nullptr, nullptr, 0, CONTENTS_SOLID, CM_TRACE_BOX);
  EXPECT_EQ(t.fraction, 1.0f);
  EXPECT_FALSE(t.startsolid);
  EXPECT_EQ(t.endpos[0], 0.0f);
  EXPECT_EQ(t.endpos[1], 0.0f);
  EXPECT_EQ(t.endpos[2], 0.0f);
  CM_BiSphereTrace(&t, a, b, 8, 8, 0, CONTENTS_SOLID);
  EXPECT_EQ(t.fraction, 1.0f);
  EXPECT_EQ(t.edgeFraction, 1.0f);
  EXPECT_EQ(CM_DistanceToModel(a, 0), CM_NO_DISTANCE);
}

// Point sweeps along -x onto the block's +x face at x = 164.
TEST_F(CmTraceTest, StopsTheEpsilonInFrontOfAFace) {
  Load(BlockScene());
  struct Case {
    float startDist, endDist;
    float fraction;  // < 0: computed as (start - eps) / (start - end)
    bool startsolid;
  } cases[] = {
      {10, 0.2f, 1, false},  // ends in front of the epsilon: nothing hit
      {10, 0.1f, -1, false},
      {10, -0.2f, -1, false},
      {10, -50, -1, false},
      {0.05f, -10, 0, false},  // starts within the epsilon: stops at once
      {0, 10, 1, true},        // starts on the face and moves away
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.startDist << " -> " << c.endDist);
    const vec3_t start = {164 + c.startDist, 130, 130}, end = {164 + c.endDist, 130, 130};
    trace_t t;
    CM_BoxTrace(&t, start, end, nullptr, nullptr, 0, CONTENTS_SOLID, CM_TRACE_BOX);
    float want = c.fraction >= 0 ? c.fraction : (c.startDist - 0.125f) / (c.startDist - c.endDist);
    EXPECT_NEAR(t.fraction, want, 1e-5);
    EXPECT_EQ((bool)t.startsolid, c.startsolid);
    EXPECT_FALSE(t.allsolid);
    if (t.fraction < 1) {
      EXPECT_NEAR(t.endpos[0], want > 0 ? 164.125f : start[0], 1e-3);
      EXPECT_EQ(t.plane.normal[0], 1.0f);
      EXPECT_EQ(t.plane.dist, 164.0f);
      EXPECT_EQ(t.plane.type, PLANE_X);
      EXPECT_EQ(t.surfaceFlags, SURF_METALSTEPS);
      EXPECT_EQ(t.contents, CONTENTS_SOLID);
    } else {
      EXPECT_EQ(t.endpos[0], end[0]);
    }
  }
}

TEST_F(CmTraceTest, HitRecordAndMasks) {
  Load(BlockScene());
  trace_t t;
  // Down onto the water block: only a mask with water stops there.
  const vec3_t above = {-250, -250, 200}, below = {-250, -250, 32};
  CM_BoxTrace(&t, above, below, nullptr, nullptr, 0, CONTENTS_SOLID, CM_TRACE_BOX);
  EXPECT_EQ(t.fraction, 1.0f);
  CM_BoxTrace(&t, above, below, nullptr, nullptr, 0, CONTENTS_SOLID | CONTENTS_WATER, CM_TRACE_BOX);
  EXPECT_NEAR(t.endpos[2], 64.125f, 1e-3);
  EXPECT_EQ(t.contents, CONTENTS_WATER);
  EXPECT_EQ(t.plane.normal[2], 1.0f);
  EXPECT_EQ(t.surfaceFlags, 0);

  // A side that faces -x copies its plane record whole, type and signbits too.
  const vec3_t west = {50, 130, 130}, east = {150, 130, 130};
  CM_BoxTrace(&t, west, east, nullptr, nullptr, 0, CONTENTS_SOLID, CM_TRACE_BOX);
  EXPECT_EQ(t.plane.normal[0], -1.0f);
  EXPECT_EQ(t.plane.dist, -100.0f);
  EXPECT_EQ(t.plane.type, PLANE_NON_AXIAL);
  EXPECT_EQ(t.plane.signbits, 1);
  EXPECT_EQ(t.entityNum, 0);
  EXPECT_EQ(t.edgeFraction, 0.0f);
}

TEST_F(CmTraceTest, OffCentreBoxSweepsAsAMovedSymmetricBox) {
  Load(BlockScene());
  const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
  const vec3_t half0 = {-15, -15, -28}, half1 = {15, 15, 28};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coord(-400, 400);
  int hits = 0;
  for (int i = 0; i < 500; i++) {
    vec3_t a = {coord(rng), coord(rng), coord(rng) / 2 + 250}, b = {coord(rng), coord(rng), coord(rng) / 2 + 100};
    vec3_t a4 = {a[0], a[1], a[2] + 4}, b4 = {b[0], b[1], b[2] + 4};
    trace_t t, u;
    CM_BoxTrace(&t, a, b, mins, maxs, 0, CONTENTS_SOLID, CM_TRACE_BOX);
    CM_BoxTrace(&u, a4, b4, half0, half1, 0, CONTENTS_SOLID, CM_TRACE_BOX);
    ASSERT_EQ(t.fraction, u.fraction);
    ASSERT_EQ(t.startsolid, u.startsolid);
    ASSERT_EQ(t.plane.normal[2], u.plane.normal[2]);
    // The end is reported for the caller's own points.
    for (int k = 0; k < 3; k++)
      ASSERT_NEAR(t.endpos[k], u.endpos[k] - (k == 2 ? 4 : 0), 1e-3);
    hits += t.fraction < 1;
  }
  EXPECT_GT(hits, 50);
}

TEST_F(CmTraceTest, PositionTests) {
  Load(BlockScene());
  const vec3_t box0 = {-8, -8, -8}, box1 = {8, 8, 8};
  struct Case {
    vec3_t at;
    bool sized, solid;
    int contents;
  } cases[] = {
      {{130, 130, 130}, false, true, CONTENTS_SOLID},  // a point inside the block
      {{130, 130, 130}, true, true, CONTENTS_SOLID},
      {{170, 130, 130}, true, true, CONTENTS_SOLID},  // the box reaches into it
      {{173, 130, 130}, true, false, 0},
      {{0, 0, 256}, true, false, 0},  // open space
      {{300, -299, 1}, false, true, CONTENTS_SOLID},  // under the ramp's slope
      {{210, -299, 60}, false, false, 0},  // above it, inside its bounds
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.at[0] << " " << c.at[1] << " " << c.at[2] << " sized " << c.sized);
    trace_t t;
    CM_BoxTrace(&t, c.at, c.at, c.sized ? box0 : nullptr, c.sized ? box1 : nullptr, 0, CONTENTS_SOLID,
                CM_TRACE_BOX);
    EXPECT_EQ((bool)t.startsolid, c.solid);
    EXPECT_EQ((bool)t.allsolid, c.solid);
    EXPECT_EQ(t.fraction, c.solid ? 0.0f : 1.0f);
    EXPECT_EQ(t.contents, c.contents);
    EXPECT_TRUE(VectorCompare(t.endpos, c.at));
  }
}

TEST_F(CmTraceTest, TreeWalkMatchesBruteForce) {
  mwScene s;
  MW_ScenePlaza(&s);
  Load(s);
  const int masks[] = {CONTENTS_SOLID, CONTENTS_SOLID | CONTENTS_PLAYERCLIP | CONTENTS_BODY, -1};
  const vec3_t player0 = {-15, -15, -24}, player1 = {15, 15, 32};
  const vec3_t tiny0 = {-1, -2, -3}, tiny1 = {3, 2, 1};
  std::vector<Sweep> sweeps = RandomSweeps(3000, 600, 21);
  for (int mask : masks) {
    SCOPED_TRACE(mask);
    ExpectMatchesBruteForce(sweeps, nullptr, nullptr, mask, CM_TRACE_BOX);
    ExpectMatchesBruteForce(sweeps, player0, player1, mask, CM_TRACE_BOX);
    ExpectMatchesBruteForce(sweeps, tiny0, tiny1, mask, CM_TRACE_BOX);
    ExpectMatchesBruteForce(sweeps, player0, player1, mask, CM_TRACE_CAPSULE);
  }
}

// The writer splits only on axial planes. Tilting every split plane by a hair
// sends the walk down its non-axial path, where a box's reach comes from its
// projection on the normal.
TEST_F(CmTraceTest, NonAxialSplitsMatchBruteForce) {
  mwScene s;
  MW_ScenePlaza(&s);
  scene = s;
  std::string why;
  ASSERT_TRUE(MW_Build(scene, &map, &why)) << why;
  int tilted = 0;
  for (int i = 0; i < MW_LumpCount(map, MW_LUMP_PLANES); i++) {
    const uint8_t *rec = &map.bytes[map.lumpOffset[MW_LUMP_PLANES] + 16 * i];
    for (int k = 0; k < 3; k++) {
      float n;
      memcpy(&n, rec + 4 * k, 4);
      if (n == 1.0f) {
        ASSERT_TRUE(MW_SetFieldFloat(&map, MW_LUMP_PLANES, i, MW_PLANE_NORMAL + 4 * k, 0.99999994f));
        tilted++;
      }
    }
  }
  CollisionTestReset();
  ASSERT_FALSE(LoadBuiltMap(map).raised);
  Cvar_Set("cm_noCurves", "1");
  ASSERT_GT(tilted, 10);
  ASSERT_EQ(cm.nodes[0].plane->type, PLANE_NON_AXIAL);

  std::vector<Sweep> sweeps = RandomSweeps(3000, 600, 33);
  const vec3_t player0 = {-15, -15, -24}, player1 = {15, 15, 32};
  const vec3_t big0 = {-300, -40, -90}, big1 = {300, 40, 90};
  ExpectMatchesBruteForce(sweeps, nullptr, nullptr, CONTENTS_SOLID, CM_TRACE_BOX);
  ExpectMatchesBruteForce(sweeps, player0, player1, CONTENTS_SOLID, CM_TRACE_BOX);
  ExpectMatchesBruteForce(sweeps, big0, big1, CONTENTS_SOLID, CM_TRACE_BOX);
  ExpectMatchesBruteForce(sweeps, player0, player1, CONTENTS_SOLID, CM_TRACE_CAPSULE);
}

TEST_F(CmTraceTest, SweepsMatchTheScenesGeometry) {
  mwScene s;
  MW_ScenePlaza(&s);
  Load(s);
  std::vector<DBrush> brushes = SceneBrushes(scene, 0);
  struct Shape {
    vec3_t half;
    int type;
  } shapes[] = {
      {{0, 0, 0}, CM_TRACE_BOX},
      {{15, 15, 28}, CM_TRACE_BOX},
      {{4, 10, 2}, CM_TRACE_BOX},
      {{15, 15, 28}, CM_TRACE_CAPSULE},
      {{20, 20, 10}, CM_TRACE_CAPSULE},  // a sphere
  };
  const int mask = CONTENTS_SOLID | CONTENTS_WATER;
  std::vector<Sweep> sweeps = RandomSweeps(4000, 500, 8);
  for (const Shape &sh : shapes) {
    SCOPED_TRACE(testing::Message() << sh.half[0] << " " << sh.half[1] << " " << sh.half[2] << " type " << sh.type);
    Volume vol = sh.type == CM_TRACE_CAPSULE ? CapsuleVolume(sh.half[0], sh.half[2])
                                             : BoxVolume(sh.half[0], sh.half[1], sh.half[2]);
    vec3_t mins;
    VectorNegate(sh.half, mins);
    int hits = 0;
    for (const Sweep &sw : sweeps) {
      trace_t got;
      CM_BoxTrace(&got, sw.start, sw.end, mins, sh.half, 0, mask, sh.type);
      ExpectMatchesGeometry(got, sw, vol, brushes, mask, &hits);
      if (HasFatalFailure())
        return;
    }
    EXPECT_GT(hits, 100);
  }
}

// A capsule takes its radius from the box's width and height alone, so it can
// reach beyond a box shallower in y. The walk down the tree must follow the
// capsule: here a water slab splits the space between the sweep and the block
// it meets, so the sweep's own leaf does not list the block.
TEST_F(CmTraceTest, CapsuleReachesBeyondItsBox) {
  mwScene s;
  int wall = MW_AddShader(&s, "wall", 0, CONTENTS_SOLID);
  int water = MW_AddShader(&s, "water", 0, CONTENTS_WATER);
  MW_AddRoom(&s, {-512, -512, 0}, {512, 512, 512}, 16, wall);
  int block = MW_AddBox(&s, {0, 100, 0}, {64, 164, 64}, wall);
  MW_AddBox(&s, {-100, 88, 0}, {164, 96, 64}, water);
  MW_AddEntity(&s, {{"classname", "worldspawn"}});
  Load(s);
  const mwLeaf &leaf = map.leafs[MW_PointLeaf(map, {32, 82, 32})];
  for (int b : leaf.brushes)
    ASSERT_NE(map.brushOrder[b], block);

  const vec3_t mins = {-20, -4, -30}, maxs = {20, 4, 30};
  const vec3_t at = {32, 82, 32}, away = {32, -100, 32};
  trace_t t;
  CM_BoxTrace(&t, at, away, mins, maxs, 0, CONTENTS_SOLID, CM_TRACE_CAPSULE);
  EXPECT_TRUE(t.startsolid);
  CM_BoxTrace(&t, away, at, mins, maxs, 0, CONTENTS_SOLID, CM_TRACE_CAPSULE);
  EXPECT_NEAR(t.endpos[1], 79.875f, 1e-3);
  EXPECT_EQ(t.plane.normal[1], -1.0f);
}

// A position test walks every leaf the box touches, however many there are.
TEST_F(CmTraceTest, PositionTestReachesEveryLeaf) {
  mwScene s;
  int wall = MW_AddShader(&s, "wall", 0, CONTENTS_SOLID);
  int water = MW_AddShader(&s, "water", 0, CONTENTS_WATER);
  MW_AddRoom(&s, {0, 0, 0}, {2048, 2048, 256}, 16, wall);
  for (int i = 0; i < 40; i++) {
    for (int j = 0; j < 40; j++)
      MW_AddBox(&s, {64.0f + 48 * i, 64.0f + 48 * j, 64}, {72.0f + 48 * i, 72.0f + 48 * j, 72}, water);
  }
  // The one solid thing the box meets lies at the low corner, which the walk
  // reaches last.
  MW_AddBox(&s, {16, 16, 16}, {40, 40, 40}, wall);
  MW_AddEntity(&s, {{"classname", "worldspawn"}});
  Load(s);

  const vec3_t at = {1024, 1024, 128}, mins = {-1000, -1000, -100}, maxs = {1000, 1000, 100};
  vec3_t lo, hi;
  VectorAdd(at, mins, lo);
  VectorAdd(at, maxs, hi);
  // The fixture is what it claims: the block's leaf lies past the first 1024.
  int list[CM_MAX_LEAF_LIST];
  int n = CM_BoxLeafnums(lo, hi, list, CM_MAX_LEAF_LIST, nullptr);
  const vec3_t blockCentre = {28, 28, 28};
  ASSERT_EQ(n, CM_MAX_LEAF_LIST);
  ASSERT_EQ(std::count(list, list + n, CM_PointLeafnum(blockCentre)), 0);

  trace_t t;
  CM_BoxTrace(&t, at, at, mins, maxs, 0, CONTENTS_SOLID, CM_TRACE_BOX);
  EXPECT_TRUE(t.allsolid);
  EXPECT_EQ(t.fraction, 0.0f);
  // Just clear of the block, and of the walls.
  const vec3_t clear = {1040, 1040, 128}, cmins = {-999, -999, -100}, cmaxs = {999, 999, 100};
  CM_BoxTrace(&t, clear, clear, cmins, cmaxs, 0, CONTENTS_SOLID, CM_TRACE_BOX);
  EXPECT_FALSE(t.startsolid);
}

TEST_F(CmTraceTest, TransformedTraceTurnsTheNormalBack) {
  Load(BlockScene());
  const vec3_t origin = {-100, 200, 100}, yaw90 = {0, 90, 0};
  // The slab is thin along its own x; turned by yaw 90 it is thin along world y.
  const vec3_t start = {-100, 100, 132}, end = {-100, 300, 132};
  trace_t t;
  CM_TransformedBoxTrace(&t, start, end, nullptr, nullptr, CM_InlineModel(1), CONTENTS_SOLID, origin, yaw90,
                         CM_TRACE_BOX);
  EXPECT_NEAR(t.fraction, (96 - 0.125f) / 200, 1e-4);
  EXPECT_NEAR(t.plane.normal[0], 0, 1e-5);
  EXPECT_NEAR(t.plane.normal[1], -1, 1e-5);
  EXPECT_NEAR(t.plane.normal[2], 0, 1e-5);
  EXPECT_NEAR(t.endpos[1], 195.875f, 1e-3);
  EXPECT_EQ(t.endpos[0], -100.0f);

  // Unturned, the slab's long side faces the same sweep, and a sweep along x
  // stops at its face at local x = -4.
  const vec3_t none = {0, 0, 0};
  CM_TransformedBoxTrace(&t, start, end, nullptr, nullptr, CM_InlineModel(1), CONTENTS_SOLID, origin, none,
                         CM_TRACE_BOX);
  EXPECT_NEAR(t.fraction, (68 - 0.125f) / 200, 1e-4);
  EXPECT_EQ(t.plane.normal[1], -1.0f);
  const vec3_t west = {-200, 200, 132}, east = {0, 200, 132};
  CM_TransformedBoxTrace(&t, west, east, nullptr, nullptr, CM_InlineModel(1), CONTENTS_SOLID, origin, none,
                         CM_TRACE_BOX);
  EXPECT_NEAR(t.endpos[0], -104.125f, 1e-3);

  // Position tests and point contents agree through the same transform.
  const vec3_t inSlab = {-100, 202, 132};
  CM_TransformedBoxTrace(&t, inSlab, inSlab, nullptr, nullptr, CM_InlineModel(1), CONTENTS_SOLID, origin, yaw90,
                         CM_TRACE_BOX);
  EXPECT_TRUE(t.allsolid);
  EXPECT_EQ(CM_TransformedPointContents(inSlab, CM_InlineModel(1), origin, yaw90), CONTENTS_SOLID);
}

// Sweeps against a ramp model turned every way, checked against the ramp's
// planes placed in the world. An upright capsule stays upright in the world,
// so in the model's frame its axis tilts; a box turns with the model.
TEST_F(CmTraceTest, TransformedSweepsMatchTheTurnedGeometry) {
  Load(BlockScene());
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> angle(-180, 180), unit(-1, 1), coord(-150, 150);
  const int mask = CONTENTS_SOLID;
  int hits = 0;
  for (int i = 0; i < 3000; i++) {
    vec3_t origin = {coord(rng), coord(rng), coord(rng) + 250};
    vec3_t angles = {angle(rng) / 2, angle(rng), angle(rng)};
    if (i % 4 == 0)
      angles[1] = 0;  // pitch and roll alone
    double od[3] = {origin[0], origin[1], origin[2]}, ad[3] = {angles[0], angles[1], angles[2]};
    std::vector<DBrush> brushes = SceneBrushes(scene, 2, MakeFrame(od, ad));

    // Aim past the origin from 200 units away.
    Sweep sw;
    vec3_t dir = {unit(rng), unit(rng), unit(rng)}, aim = {unit(rng) * 60, unit(rng) * 60, unit(rng) * 60};
    NormalizeVectorInPlace(dir);
    VectorAdd(origin, aim, aim);
    VectorMA(aim, -200, dir, sw.start);
    VectorMA(aim, 200, dir, sw.end);

    const bool capsule = i & 1;
    const vec3_t half = {12, 12, 30};
    vec3_t mins;
    VectorNegate(half, mins);
    Volume vol = capsule ? CapsuleVolume(12, 30) : BoxVolume(12, 12, 30);
    trace_t got;
    CM_TransformedBoxTrace(&got, sw.start, sw.end, mins, half, CM_InlineModel(2), mask, origin, angles,
                           capsule ? CM_TRACE_CAPSULE : CM_TRACE_BOX);
    SCOPED_TRACE(testing::Message() << "angles " << angles[0] << " " << angles[1] << " " << angles[2]
                                    << (capsule ? " capsule" : " box"));
    ExpectMatchesGeometry(got, sw, vol, brushes, mask, &hits);
    if (HasFatalFailure())
      return;
  }
  EXPECT_GT(hits, 1000);
}

TEST_F(CmTraceTest, BiSphereEdgePass) {
  mwScene s;
  int wall = MW_AddShader(&s, "wall", 0, CONTENTS_SOLID);
  MW_AddRoom(&s, {-512, -512, 0}, {512, 512, 512}, 16, wall);
  MW_AddBox(&s, {0, 0, 100}, {64, 64, 164}, wall);
  MW_AddBox(&s, {-4, -4, -4}, {4, 4, 4}, wall, 1);
  MW_AddEntity(&s, {{"classname", "worldspawn"}});
  Load(s);

  trace_t t;
  // The centre line runs 8 units in front of the block's -x face; the sphere
  // of radius 16 hits the -y face, and the nearest edge is 8 away.
  const vec3_t a = {-8, -100, 132}, b = {-8, 164, 132};
  CM_BiSphereTrace(&t, a, b, 16, 16, 0, CONTENTS_SOLID);
  EXPECT_NEAR(t.fraction, (100 - 16 - 0.125f) / 264, 1e-4);
  EXPECT_EQ(t.plane.normal[1], -1.0f);
  EXPECT_NEAR(t.edgeFraction, 0.25f, 1e-5);
  EXPECT_FALSE(t.startsolid);

  // A growing radius, on a line slanting away so one edge is nearest: the
  // squared distance over the squared radius where the line passes it.
  const vec3_t a2 = {-8, -100, 132}, b2 = {-12, 164, 132};
  CM_BiSphereTrace(&t, a2, b2, 16, 32, 0, CONTENTS_SOLID);
  EXPECT_LT(t.fraction, 1.0f);
  {
    const double u[2] = {-4, 264}, w[2] = {8, 100};  // the line's direction, and the edge from its start
    double sp = (u[0] * w[0] + u[1] * w[1]) / (u[0] * u[0] + u[1] * u[1]);
    double cx = -8 + sp * u[0], cy = -100 + sp * u[1];
    double r = 16 + 16 * sp;
    EXPECT_NEAR(t.edgeFraction, (cx * cx + cy * cy) / (r * r), 1e-4);
  }

  // A centre line that meets the block itself.
  const vec3_t c = {32, -100, 132}, d = {32, 164, 132};
  CM_BiSphereTrace(&t, c, d, 16, 16, 0, CONTENTS_SOLID);
  EXPECT_EQ(t.edgeFraction, 0.0f);

  // A sweep that hits nothing keeps the full edge fraction.
  const vec3_t e = {-200, -100, 300}, f = {-200, 164, 300};
  CM_BiSphereTrace(&t, e, f, 16, 16, 0, CONTENTS_SOLID);
  EXPECT_EQ(t.fraction, 1.0f);
  EXPECT_EQ(t.edgeFraction, 1.0f);

  // Shrinking to no radius at the end, where the line comes nearest an edge:
  // no radius there means no reach, and the division by it is never made.
  const vec3_t g = {-10, -30, 132}, h = {-8, 64, 132};
  CM_BiSphereTrace(&t, g, h, 16, 0, 0, CONTENTS_SOLID);
  EXPECT_LT(t.fraction, 1.0f);
  EXPECT_EQ(t.edgeFraction, 1.0f);

  // The larger start sphere reaches the block though the small end one does
  // not: the sweep's bounds hold both spheres.
  const vec3_t i0 = {-22, 32, 132}, i1 = {-20, 32, 132};
  CM_BiSphereTrace(&t, i0, i1, 24, 1, 0, CONTENTS_SOLID);
  EXPECT_TRUE(t.startsolid);
  CM_BiSphereTrace(&t, i1, i0, 1, 24, 0, CONTENTS_SOLID);
  EXPECT_LT(t.fraction, 1.0f);

  // An inline model moved to an origin; the end is the caller's.
  const vec3_t origin = {300, 0, 200}, m0 = {300, -100, 200}, m1 = {300, 100, 200};
  CM_TransformedBiSphereTrace(&t, m0, m1, 10, 10, CM_InlineModel(1), CONTENTS_SOLID, origin);
  EXPECT_NEAR(t.endpos[1], -4 - 10 - 0.125f, 1e-3);
  EXPECT_EQ(t.endpos[0], 300.0f);
  EXPECT_NEAR(t.edgeFraction, 0, 1e-6);  // the centre line meets the model
}

// Module-supplied numbers reach every entry point unchecked: whatever they are,
// the query answers (the sanitizer builds watch for anything undefined).
TEST_F(CmTraceTest, HostileNumbersAreAnswered) {
  Load(BlockScene());
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan, -nan, inf, -inf, 1e30f, -1e30f, 3e38f, 0, -0.0f, 1e-40f};
  const vec3_t sane = {10, 20, 30};
  for (float v : values) {
    SCOPED_TRACE(v);
    const vec3_t odd = {v, 5, v}, big = {-v, -v, -v};
    trace_t t;
    const int types[] = {CM_TRACE_BOX, CM_TRACE_CAPSULE, 0, 99};
    for (int type : types) {
      CM_BoxTrace(&t, odd, sane, nullptr, nullptr, 0, -1, type);
      CM_BoxTrace(&t, sane, odd, big, odd, 0, -1, type);
      CM_BoxTrace(&t, odd, odd, odd, big, 0, -1, type);
      CM_TransformedBoxTrace(&t, sane, odd, nullptr, nullptr, CM_InlineModel(2), -1, odd, odd, type);
      CM_TransformedBoxTrace(&t, odd, sane, big, odd, CM_InlineModel(1), -1, sane, odd, type);
      CM_TempBoxModel(big, odd, true);
      CM_BoxTrace(&t, sane, odd, big, odd, CM_TEMP_CAPSULE_HANDLE, -1, type);
      CM_TempBoxModel(big, odd, true);
      CM_BoxTrace(&t, odd, odd, nullptr, nullptr, CM_TEMP_CAPSULE_HANDLE, -1, type);
    }
    CM_BiSphereTrace(&t, sane, odd, v, 4, 0, -1);
    CM_BiSphereTrace(&t, odd, sane, 4, v, 0, -1);
    CM_TransformedBiSphereTrace(&t, sane, odd, v, v, CM_InlineModel(1), -1, odd);
    (void)CM_DistanceToModel(odd, CM_InlineModel(2));
  }
}

// The check count wraps without a stale mark hiding a brush.
TEST_F(CmTraceTest, CheckCountWrap) {
  Load(BlockScene());
  for (int i = 0; i < cm.numBrushes; i++)
    cm.brushes[i].checkCount = 1;
  cm.checkCount = UINT32_MAX;
  const vec3_t a = {130, 130, 300}, b = {130, 130, 0};
  trace_t t;
  CM_BoxTrace(&t, a, b, nullptr, nullptr, 0, CONTENTS_SOLID, CM_TRACE_BOX);
  EXPECT_EQ(cm.checkCount, 1u);
  EXPECT_NEAR(t.endpos[2], 164.125f, 1e-3);
}

TEST_F(CmTraceTest, DistanceToModel) {
  Load(BlockScene());
  struct Case {
    vec3_t p;
    float want;
  } cases[] = {
      {{20, 0, 32}, 16},   // in front of the slab's +x face
      {{0, 40, 10}, 8},
      {{1, 0, 32}, -3},    // inside: the nearest face is 3 away
      {{10, 40, 80}, 16},  // the largest side distance, not the corner's
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(CM_DistanceToModel(c.p, CM_InlineModel(1)), c.want);
  // The world's model lists no brushes of its own: they hang in the tree.
  EXPECT_EQ(CM_DistanceToModel(cases[0].p, 0), CM_NO_DISTANCE);
}

TEST_F(CmTraceTest, Statistics) {
  Load(BlockScene());
  cmStats_t before = cm_stats;
  const vec3_t a = {130, 130, 300}, b = {130, 130, 0};
  trace_t t;
  CM_BoxTrace(&t, a, b, nullptr, nullptr, 0, CONTENTS_SOLID, CM_TRACE_BOX);
  CM_BiSphereTrace(&t, a, b, 4, 4, 0, CONTENTS_SOLID);
  EXPECT_EQ(cm_stats.traces - before.traces, 2);
  EXPECT_GE(cm_stats.brushTraces - before.brushTraces, 2);
}

}  // namespace
