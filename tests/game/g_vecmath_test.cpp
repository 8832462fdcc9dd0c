/*
 * Checks the byte direction table and the angle and vector helpers against values worked out
 * separately, in double precision or by hand. GeodesicSphere builds its points from the
 * icosahedron alone, and the first test pairs them one to one with the table. The second test then
 * searches the whole table for the nearest entry and compares the lookup with it. The remaining
 * tests feed small inputs with known results, with tolerances where rounding is expected.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/game_setup.h"

namespace {

typedef std::array<double, 3> Vec;

Vec Normalized(Vec v) {
  double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

// The geodesic sphere the table must hold: the icosahedron's faces cut into a
// four-by-four triangular grid, every grid point projected onto the unit sphere.
std::vector<Vec> GeodesicSphere() {
  // The twelve corners are (±1, 0, ±phi) and its cyclic permutations, scaled to length 1; the
  // shortest distance between any two of them is the edge length.
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<Vec> corners;
  for (double a : {-1.0, 1.0})
    for (double b : {-1.0, 1.0}) {
      corners.push_back(Normalized({a, 0, b * phi}));
      corners.push_back(Normalized({0, a * phi, b}));
      corners.push_back(Normalized({a * phi, b, 0}));
    }
  auto dist = [](const Vec &a, const Vec &b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  };
  double edge = 1e9;
  for (size_t i = 0; i < corners.size(); i++)
    for (size_t j = i + 1; j < corners.size(); j++) edge = std::min(edge, dist(corners[i], corners[j]));
  std::vector<Vec> points;
  int faces = 0;
  for (size_t i = 0; i < 12; i++)
    for (size_t j = i + 1; j < 12; j++)
      for (size_t k = j + 1; k < 12; k++) {
        const Vec &a = corners[i], &b = corners[j], &c = corners[k];
        if (std::fabs(dist(a, b) - edge) > 1e-9 || std::fabs(dist(b, c) - edge) > 1e-9 ||
            std::fabs(dist(a, c) - edge) > 1e-9)
          continue;
        faces++;
        for (int u = 0; u <= 4; u++)
          for (int v = 0; u + v <= 4; v++) {
            // The weights u, v and w add up to 4, which gives 15 points a face. Neighbouring faces
            // share corners and edges, so repeats are dropped: 12 corners, 30 edges with 3 points
            // each and 20 faces with 3 inner points each leave 12 + 90 + 60 = 162.
            int w = 4 - u - v;
            Vec p = Normalized({(u * a[0] + v * b[0] + w * c[0]) / 4, (u * a[1] + v * b[1] + w * c[1]) / 4,
                                (u * a[2] + v * b[2] + w * c[2]) / 4});
            bool seen = false;
            for (const Vec &q : points) seen = seen || dist(p, q) < 1e-9;
            if (!seen) points.push_back(p);
          }
      }
  EXPECT_EQ(faces, 20);
  return points;
}

TEST(ByteDirections, TableIsTheSubdividedIcosahedronAndMapsBackToItself) {
  std::vector<Vec> sphere = GeodesicSphere();
  ASSERT_EQ(sphere.size(), (size_t)NUM_BYTE_DIRECTIONS);
  std::vector<bool> matched(sphere.size(), false);
  for (int i = 0; i < NUM_BYTE_DIRECTIONS; i++) {
    const float *d = zu_byteDirections[i];
    int found = -1;
    for (size_t j = 0; j < sphere.size(); j++)
      if (std::fabs(d[0] - sphere[j][0]) < 1e-6 && std::fabs(d[1] - sphere[j][1]) < 1e-6 &&
          std::fabs(d[2] - sphere[j][2]) < 1e-6)
        found = (int)j;
    ASSERT_GE(found, 0) << "entry " << i << " is not a point of the sphere";
    // Equal sizes and no repeated match together make the pairing one to one, so no point of the
    // sphere is missing from the table.
    EXPECT_FALSE(matched[(size_t)found]) << "entry " << i << " repeats a point";
    matched[(size_t)found] = true;
    EXPECT_EQ(Zu_DirectionToByte(d), i);
  }

  // The entries the protocol fixes.
  struct {
    int index;
    float x, y, z;
  } fixed[] = {{0, -0.525731f, 0, 0.850651f}, {1, -0.442863f, 0.238856f, 0.864188f},
               {161, -0.688191f, -0.587785f, -0.425325f}};
  for (const auto &f : fixed) {
    vec3_t got;
    Zu_ByteToDirection(f.index, got);
    EXPECT_FLOAT_EQ(got[0], f.x) << f.index;
    EXPECT_FLOAT_EQ(got[1], f.y) << f.index;
    EXPECT_FLOAT_EQ(got[2], f.z) << f.index;
  }
  vec3_t none;
  Zu_ByteToDirection(200, none);
  EXPECT_TRUE(VectorCompare(none, vec3_origin));
  Zu_ByteToDirection(-1, none);
  EXPECT_TRUE(VectorCompare(none, vec3_origin));
}

TEST(ByteDirections, AnyDirectionGetsTheNearestTableEntry) {
  std::mt19937 rng(21);
  // Three independent normal components favour no direction. The vectors keep their random length,
  // so the lookup is also tested with input that is not normalised.
  std::normal_distribution<float> n;
  for (int i = 0; i < 2000; i++) {
    vec3_t d = {n(rng), n(rng), n(rng)};
    int got = Zu_DirectionToByte(d);
    double len = std::sqrt((double)DotProduct(d, d)), best = -2.0;
    for (int j = 0; j < NUM_BYTE_DIRECTIONS; j++)
      best = std::max(best, (double)DotProduct(d, zu_byteDirections[j]) / len);
    EXPECT_GE((double)DotProduct(d, zu_byteDirections[got]) / len, best - 1e-6) << i;
  }
  // Straight down is itself an entry, the projected middle of the edge between (-1, 0, -phi) and
  // (1, 0, -phi), so it comes back exactly. The zero vector has no nearest entry and gets 0.
  vec3_t down = {0, 0, -1}, zero = {0, 0, 0};
  vec3_t got;
  Zu_ByteToDirection(Zu_DirectionToByte(down), got);
  EXPECT_FLOAT_EQ(got[2], -1.0f);
  EXPECT_EQ(Zu_DirectionToByte(zero), 0);
}

TEST(GameAngles, NormalisationAndSubtraction) {
  // One range includes 0 and excludes 360, the other excludes -180 and includes 180, which is why
  // -180 becomes 180.
  struct {
    float in, to360, to180;
  } cases[] = {
      {270, 270, -90}, {-90, 270, -90}, {360, 0, 0}, {720.5f, 0.5f, 0.5f}, {180, 180, 180}, {-180, 180, 180},
  };
  for (const auto &c : cases) {
    EXPECT_NEAR(Zu_AngleNormalize360(c.in), c.to360, 0.01f) << c.in;
    EXPECT_NEAR(Zu_AngleNormalize180(c.in), c.to180, 0.01f) << c.in;
  }
  // Out of the int range: no undefined conversion, still an angle.
  float huge = Zu_AngleNormalize360(1e30f);
  EXPECT_TRUE(huge >= 0.0f && huge < 360.0f);

  // Subtraction keeps both ends: 540 - 0 loses one turn and gives 180, 0 - 540 gives -180, and
  // 1000 loses three turns to give -80.
  struct {
    float a, b, d;
  } subtract[] = {{10, 350, 20}, {350, 10, -20}, {540, 0, 180}, {0, 540, -180}, {1000, 0, -80}};
  for (const auto &s : subtract) EXPECT_FLOAT_EQ(Zu_AngleSubtract(s.a, s.b), s.d) << s.a << " " << s.b;
  EXPECT_TRUE(std::isnan(Zu_AngleSubtract(std::numeric_limits<float>::infinity(), 0)));  // ends
}

TEST(GameAngles, VectorsAndAxesToAngles) {
  // Pitch is negative upwards and runs from 0 down towards -360, so straight down is -270 and not
  // 90. A vertical vector has no heading and gets yaw 0.
  struct {
    vec3_t v;
    float pitch, yaw;
  } cases[] = {
      {{0, 0, 1}, -90, 0},   {{0, 0, -1}, -270, 0}, {{1, 0, 0}, 0, 0},    {{0, 1, 0}, 0, 90},
      {{0, -1, 0}, 0, 270},  {{-1, 0, 0}, 0, 180},  {{1, 1, 0}, 0, 45},   {{1, 0, 1}, -45, 0},
      {{1, 0, -1}, -315, 0},
  };
  for (const auto &c : cases) {
    vec3_t angles;
    Zu_VectorToAngles(c.v, angles);
    EXPECT_NEAR(angles[PITCH], c.pitch, 1e-4) << c.v[0] << " " << c.v[1] << " " << c.v[2];
    EXPECT_NEAR(angles[YAW], c.yaw, 1e-4) << c.v[0] << " " << c.v[1] << " " << c.v[2];
    EXPECT_EQ(angles[ROLL], 0.0f);
  }

  // Angles to an axis and back.
  vec3_t angles = {-30, 120, 15}, axis[3], back;
  Zu_AnglesToAxis(angles, axis);
  Zu_AxisToAngles(axis, back);
  EXPECT_NEAR(Zu_AngleNormalize180(back[PITCH]), -30, 0.01);
  EXPECT_NEAR(back[YAW], 120, 0.01);
  EXPECT_NEAR(back[ROLL], 15, 0.01);
  // left = -right
  vec3_t right;
  AnglesToVectors(angles, nullptr, right, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(axis[1][i], -right[i]);
}

TEST(GameVectors, ProjectionRotationBoundsAndRounding) {
  vec3_t p = {3, 4, 5}, up = {0, 0, 1}, onFloor = {3, 4, 0}, out;
  Zu_ProjectPointOnPlane(out, p, up);
  EXPECT_TRUE(Zu_VectorCompare(out, onFloor));

  vec3_t x = {1, 0, 0};
  Zu_RotatePointAroundVector(out, up, x, 90);
  EXPECT_NEAR(out[0], 0, 1e-6);
  EXPECT_NEAR(out[1], 1, 1e-6);
  EXPECT_NEAR(out[2], 0, 1e-6);

  // Boxes that only share the corner (1, 1, 1) intersect, while a gap of 0.01 on one axis is
  // enough to part them.
  vec3_t amin = {0, 0, 0}, amax = {1, 1, 1}, touch = {1, 1, 1}, tmax = {2, 2, 2}, apart = {1.01f, 0, 0};
  EXPECT_TRUE(Zu_BoundsIntersect(amin, amax, touch, tmax));
  EXPECT_FALSE(Zu_BoundsIntersect(amin, amax, apart, tmax));

  vec3_t v = {3, 0, 4};
  Zu_VectorNormalizeFast(v);
  EXPECT_NEAR(VectorMagnitude(v), 1.0f, 2e-3f);

  // Halves round upwards, not away from zero.
  EXPECT_EQ(Zu_Round(2.5f), 3.0f);
  EXPECT_EQ(Zu_Round(-2.5f), -2.0f);
  int seed = 5;
  for (int i = 0; i < 1000; i++) {
    float r = Zu_RandomSigned(&seed);
    EXPECT_TRUE(r >= -1.0f && r < 1.0f) << r;
  }
}

}  // namespace
