// Sweeps and position tests against the temporary capsule model, checked against
// the analytic solution: the moving capsule's centre against the model's capsule
// grown by the moving radius, as a cylinder and two spheres, each solved for one
// unit more radius than it has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "collision/cm_capsule.h"
#include "support/collision_maps.h"

namespace {

class CmCapsuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CollisionTestReset();
    mwScene s;
    MW_SceneBoxRoom(&s);
    mwMap map;
    std::string why;
    ASSERT_TRUE(BuildAndLoadScene(s, &map, &why)) << why;
  }
  void TearDown() override { CollisionTestReset(); }

  // The capsule model standing at centre with half-size (w, w, h).
  clipHandle_t Capsule(const vec3_t centre, float w, float h) {
    const vec3_t mins = {centre[0] - w, centre[1] - w, centre[2] - h};
    const vec3_t maxs = {centre[0] + w, centre[1] + w, centre[2] + h};
    return CM_TempBoxModel(mins, maxs, true);
  }

  // A sweep of a capsule (or a box) of half-size (w, w, h).
  trace_t Sweep(const vec3_t start, const vec3_t end, float w, float h, clipHandle_t model,
                int type = CM_TRACE_CAPSULE) {
    const vec3_t mins = {-w, -w, -h}, maxs = {w, w, h};
    trace_t t;
    CM_BoxTrace(&t, start, end, mins, maxs, model, CONTENTS_BODY, type);
    return t;
  }
};

// ---------------------------------------------------------------------------
// The analytic solution, in double precision.

struct D3 {
  double x, y, z;
};
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(D3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Flat(D3 a) { return {a.x, a.y, 0}; }

double SegmentDistance(D3 p, D3 a, D3 b) {
  D3 ab = b - a;
  double t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
  D3 q = a + ab * t - p;
  return sqrt(Dot(q, q));
}

// The first fraction at which s + f (e - s) lies `reach` from c, 0 when it
// starts that close; -1 when it never does.
double FirstContact(D3 c, double reach, D3 s, D3 e) {
  D3 d = e - s, v = s - c;
  double a = Dot(d, d), b = 2 * Dot(d, v), k = Dot(v, v) - reach * reach;
  double disc = b * b - 4 * a * k;
  if (disc <= 0)
    return -1;
  double f = (-b - sqrt(disc)) / (2 * a);
  return std::max(f, 0.0);
}

// How one sweep should end, or why it is too close to a threshold to tell.
struct Expected {
  bool decidable = true;
  bool startsInside = false;
  bool normalKnown = true;  // false when two parts are met at nearly the same fraction
  double fraction = 1;
  D3 normal = {0, 0, 0};
};

// One part of the grown capsule is met only when the centre line comes within
// its true radius, or ends within the epsilon of it; then the contact is where
// the line first comes within one unit more.
Expected Analytic(D3 c, double r, double o, D3 s, D3 e, double mr, double mo) {
  Expected out;
  const double R = r + mr, H = o + mo, margin = 0.05;
  auto near = [&](double a, double b) { return fabs(a - b) < margin; };
  D3 top = c + D3{0, 0, H}, bottom = c - D3{0, 0, H};
  auto consider = [&](double f, D3 axisPoint, bool flat) {
    if (f < 0)
      return;
    if (fabs(f - out.fraction) < 1e-3)
      out.normalKnown = false;
    if (f >= out.fraction)
      return;
    if (out.fraction - f >= 1e-3)
      out.normalKnown = true;
    out.fraction = f;
    D3 hit = s + (e - s) * f;
    D3 n = flat ? Flat(hit - axisPoint) : hit - axisPoint;
    out.normal = n * (1 / (R + 1));
  };

  // Starting inside any part stops the sweep at once; the cylinder counts only
  // for a sweep that moves sideways.
  const bool sideways = H > 0 && (s.x != e.x || s.y != e.y);
  double startSphere = std::min(sqrt(Dot(s - top, s - top)), sqrt(Dot(s - bottom, s - bottom)));
  bool inCylinder = sideways && s.z >= c.z - H && s.z <= c.z + H;
  double startFlat = sqrt(Dot(Flat(s - c), Flat(s - c)));
  if (near(startSphere, R) || near(startSphere, R + 1) ||
      (sideways && (near(startFlat, R) || near(s.z, c.z + H) || near(s.z, c.z - H)))) {
    out.decidable = false;
    return out;
  }
  if (startSphere < R || (inCylinder && startFlat < R)) {
    out.startsInside = true;
    out.fraction = 0;
    return out;
  }

  for (D3 centre : {top, bottom}) {
    double line = SegmentDistance(centre, s, e);
    double endDist = sqrt(Dot(e - centre, e - centre));
    if (near(line, R) || near(endDist, R + 0.125)) {
      out.decidable = false;
      return out;
    }
    if (line < R || endDist <= R + 0.125)
      consider(FirstContact(centre, R + 1, s, e), centre, false);
  }
  if (sideways) {
    D3 fs = Flat(s), fe = Flat(e), fc = Flat(c);
    double line = SegmentDistance(fc, fs, fe);
    double endDist = sqrt(Dot(fe - fc, fe - fc));
    if (near(line, R) || near(endDist, R + 0.125)) {
      out.decidable = false;
      return out;
    }
    if (line < R || endDist <= R + 0.125) {
      double f = FirstContact(fc, R + 1, fs, fe);
      if (f >= 0) {
        double z = s.z + f * (e.z - s.z);
        if (near(z, c.z + H) || near(z, c.z - H)) {
          out.decidable = false;
          return out;
        }
        if (z >= c.z - H && z <= c.z + H)
          consider(f, {c.x, c.y, z}, true);
      }
    }
  }
  return out;
}

TEST_F(CmCapsuleTest, SweepsMatchTheAnalyticSolution) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> unit(-1, 1), size(4, 40), coord(-100, 100);
  int hits = 0, misses = 0, solid = 0, decided = 0;
  for (int i = 0; i < 20000; i++) {
    const vec3_t centre = {coord(rng), coord(rng), coord(rng) + 128};
    float w = size(rng), h = size(rng), mw = size(rng), mh = size(rng);
    if (i % 5 == 0)
      mw = mh = 0;  // a point
    clipHandle_t model = Capsule(centre, w, h);

    // Aimed near the model from up to 150 away; some sweeps run straight up or down.
    vec3_t aim = {centre[0] + unit(rng) * 2 * w, centre[1] + unit(rng) * 2 * w, centre[2] + unit(rng) * 2 * h};
    vec3_t dir = {unit(rng), unit(rng), unit(rng)};
    if (i % 7 == 0)
      dir[0] = dir[1] = 0;
    NormalizeVectorInPlace(dir);
    float back = 150 * (0.5f + 0.5f * unit(rng)), ahead = 150 * (0.5f + 0.5f * unit(rng));
    vec3_t start, end;
    VectorMA(aim, -back, dir, start);
    VectorMA(aim, ahead, dir, end);

    trace_t t = Sweep(start, end, mw, mh, model);
    double r = std::min(w, h), mr = std::min(mw, mh);
    Expected want = Analytic({centre[0], centre[1], centre[2]}, r, h - r, {start[0], start[1], start[2]},
                             {end[0], end[1], end[2]}, mr, mh - mr);
    if (!want.decidable)
      continue;
    decided++;
    SCOPED_TRACE(testing::Message() << "sweep " << i);
    ASSERT_NEAR(t.fraction, want.fraction, 1e-4);
    ASSERT_EQ((bool)t.startsolid, want.startsInside);
    if (want.startsInside) {
      solid++;
    } else if (want.fraction < 1) {
      hits++;
      ASSERT_EQ(t.contents, CONTENTS_BODY);
      if (!want.normalKnown)
        continue;
      ASSERT_NEAR(t.plane.normal[0], want.normal.x, 1e-3);
      ASSERT_NEAR(t.plane.normal[1], want.normal.y, 1e-3);
      ASSERT_NEAR(t.plane.normal[2], want.normal.z, 1e-3);
    } else {
      misses++;
    }
  }
  EXPECT_GT(decided, 15000);
  EXPECT_GT(hits, 2000);
  EXPECT_GT(misses, 2000);
  EXPECT_GT(solid, 200);
}

TEST_F(CmCapsuleTest, SweepEdgeCases) {
  const vec3_t centre = {0, 0, 128};
  trace_t t;
  // A point swept straight at a sphere stops one unit outside it.
  clipHandle_t sphere = Capsule(centre, 20, 20);
  const vec3_t west = {-100, 0, 128}, east = {100, 0, 128};
  t = Sweep(west, east, 0, 0, sphere);
  EXPECT_NEAR(t.endpos[0], -21, 1e-3);
  EXPECT_NEAR(t.plane.normal[0], -1, 1e-5);
  EXPECT_NEAR(t.plane.dist, 21, 1e-3);
  EXPECT_EQ(t.contents, CONTENTS_BODY);

  // A line passing 20.5 from the centre comes within 21 but is not stopped;
  // one passing 19.5 is.
  const vec3_t pass0 = {-100, 20.5f, 128}, pass1 = {100, 20.5f, 128};
  EXPECT_EQ(Sweep(pass0, pass1, 0, 0, sphere).fraction, 1.0f);
  const vec3_t graze0 = {-100, 19.5f, 128}, graze1 = {100, 19.5f, 128};
  EXPECT_LT(Sweep(graze0, graze1, 0, 0, sphere).fraction, 1.0f);

  // Straight down onto a tall capsule: the spheres stop it, 1 unit early.
  clipHandle_t tall = Capsule(centre, 16, 64);
  const vec3_t above = {4, 0, 400}, below = {4, 0, 128};
  t = Sweep(above, below, 8, 24, tall);
  double gap = 16 + 8 + 1;  // combined radius, plus one
  double topZ = 128 + (64 - 16) + (24 - 8) + sqrt(gap * gap - 16);
  EXPECT_NEAR(t.endpos[2], topZ, 1e-2);
  EXPECT_GT(t.plane.normal[2], 0.9f);

  // Sideways into the straight part: the cylinder, 1 unit early.
  const vec3_t side0 = {-200, 0, 140}, side1 = {0, 0, 140};
  t = Sweep(side0, side1, 8, 24, tall);
  EXPECT_NEAR(t.endpos[0], -25, 1e-3);
  EXPECT_NEAR(t.plane.normal[0], -1, 1e-5);
  EXPECT_EQ(t.plane.normal[2], 0.0f);
}

TEST_F(CmCapsuleTest, PositionTests) {
  const vec3_t centre = {30, -20, 128};
  clipHandle_t model = Capsule(centre, 16, 48);  // spheres at z 96 and 160, radius 16
  struct Case {
    const char *what;
    vec3_t at;
    float w, h;
    bool solid;
  } cases[] = {
      // The moving capsule's lower sphere (radius 10, at z + 10 - 30) over the model's upper one.
      {"lower sphere on the upper sphere", {30, -20, 160 + 20 + 25}, 10, 30, true},
      {"lower sphere just above it", {30, -20, 160 + 20 + 27}, 10, 30, false},
      {"side by side", {30 + 24, -20, 128}, 10, 30, true},
      {"side by side, apart", {30 + 27, -20, 128}, 10, 30, false},
      // Taller than the model and beside it: neither capsule's sphere centres
      // lie within the other's straight part.
      {"tall beside short", {30 + 20, -20, 128}, 10, 200, true},
      {"tall beside short, apart", {30 + 27, -20, 128}, 10, 200, false},
      {"a point inside", {30, -20, 100}, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    trace_t t = Sweep(c.at, c.at, c.w, c.h, model);
    EXPECT_EQ((bool)t.startsolid, c.solid);
    EXPECT_EQ((bool)t.allsolid, c.solid);
    EXPECT_EQ(t.fraction, c.solid ? 0.0f : 1.0f);
    if (c.solid)
      EXPECT_EQ(t.contents, CONTENTS_BODY);
  }
}

// A box meets the capsule as the capsule would meet the box, wherever the
// capsule stands.
TEST_F(CmCapsuleTest, BoxAgainstTheCapsuleModel) {
  const vec3_t centre = {100, 50, 120};
  clipHandle_t model = Capsule(centre, 16, 40);
  trace_t t;
  const vec3_t west = {0, 50, 120}, there = {100, 50, 120};
  t = Sweep(west, there, 8, 8, model, CM_TRACE_BOX);
  EXPECT_NEAR(t.endpos[0], 100 - 16 - 8 - 0.125f, 1e-3);
  EXPECT_EQ(t.plane.normal[0], -1.0f);
  EXPECT_EQ(t.contents, CONTENTS_BODY);

  const vec3_t above = {100, 50, 300};
  t = Sweep(above, there, 8, 8, model, CM_TRACE_BOX);
  EXPECT_NEAR(t.endpos[2], 120 + 40 + 8 + 0.125f, 1e-3);
  EXPECT_EQ(t.plane.normal[2], 1.0f);

  const vec3_t touching = {100 + 16 + 7, 50, 120}, clear = {100 + 16 + 9, 50, 120};
  t = Sweep(touching, touching, 8, 8, model, CM_TRACE_BOX);
  EXPECT_TRUE(t.allsolid);
  EXPECT_EQ(t.contents, CONTENTS_BODY);
  t = Sweep(clear, clear, 8, 8, model, CM_TRACE_BOX);
  EXPECT_FALSE(t.startsolid);

  // The same through a transform: the model in its own frame, placed at centre.
  const vec3_t lmins = {-16, -16, -40}, lmaxs = {16, 16, 40}, bmins = {-8, -8, -8}, bmaxs = {8, 8, 8};
  const vec3_t noAngles = {0, 0, 0};
  clipHandle_t local = CM_TempBoxModel(lmins, lmaxs, true);
  CM_TransformedBoxTrace(&t, west, there, bmins, bmaxs, local, CONTENTS_BODY, centre, noAngles, CM_TRACE_BOX);
  EXPECT_NEAR(t.endpos[0], 100 - 24.125f, 1e-3);
  // A capsule hit's plane passes through the moving centre at contact, in the world.
  local = CM_TempBoxModel(lmins, lmaxs, true);
  CM_TransformedBoxTrace(&t, west, there, bmins, bmaxs, local, CONTENTS_BODY, centre, noAngles,
                         CM_TRACE_CAPSULE);
  EXPECT_NEAR(t.endpos[0], 100 - 16 - 8 - 1, 1e-3);
  EXPECT_NEAR(t.plane.dist, DotProduct(t.plane.normal, t.endpos), 1e-2);
}

TEST_F(CmCapsuleTest, FastSqrt) {
  for (float x : {1e-6f, 0.25f, 1.0f, 2.0f, 1000.0f, 123456.0f, 4e9f})
    EXPECT_NEAR(CM_FastSqrt(x), sqrtf(x), sqrtf(x) * 1e-5f) << x;
  // Outside its domain it still answers, without overflowing the estimate.
  for (float x : {-1e-10f, -1.0f, -3e38f, std::numeric_limits<float>::quiet_NaN()})
    (void)CM_FastSqrt(x);
}

}  // namespace
