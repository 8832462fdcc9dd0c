/*
 * Checks the shared maths functions against results worked out by hand. Comparisons are exact
 * where floats can hold the result and use a small tolerance where rounding enters. Much of the
 * attention goes to edges: zero vectors, inverted limits, boxes that touch a plane, angles too
 * large for an int, and segments shrunk to a point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "zu_shared.h"

namespace {

// A tolerance of 0 asks for exact equality in all three components.
void ExpectVec(const vec3_t v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

TEST(ZuMath, SeededRandomSequence) {
  // The seed becomes seed x 69069 + 1 and the low 16 bits are the result. From 1 that is 69070,
  // and 69070 - 65536 = 3534.
  int seed = 0;
  EXPECT_EQ(Com_SeededRandom(&seed), 1.0f / 65536.0f);
  EXPECT_EQ(seed, 1);
  EXPECT_EQ(Com_SeededRandom(&seed), 3534.0f / 65536.0f);
  EXPECT_EQ(seed, 69070);

  // The step wraps in 32 bits and the result stays in [0, 1).
  seed = -1;
  float r = Com_SeededRandom(&seed);
  EXPECT_EQ(seed, static_cast<int>(0xFFFFFFFFu * 69069u + 1u));
  EXPECT_GE(r, 0.0f);
  EXPECT_LT(r, 1.0f);
}

TEST(ZuMath, Scalars) {
  struct ByteCase {
    int in;
    signed char out;
  } bytes[] = {{300, 127}, {-300, -128}, {127, 127}, {-128, -128}, {5, 5}};
  for (const ByteCase &c : bytes) EXPECT_EQ(ClampToSignedByte(c.in), c.out) << c.in;

  EXPECT_EQ(ClampFloat(0.0f, 1.0f, -2.0f), 0.0f);
  EXPECT_EQ(ClampFloat(0.0f, 1.0f, 2.0f), 1.0f);
  EXPECT_EQ(ClampFloat(0.0f, 1.0f, 0.5f), 0.5f);
  // With the limits crossed, 1.5 is below the minimum of 2 and returns it before the maximum is
  // looked at.
  EXPECT_EQ(ClampFloat(2.0f, 1.0f, 1.5f), 2.0f);  // min is tested first

  EXPECT_TRUE(FloatIsNaN(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(FloatIsNaN(-std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(FloatIsNaN(std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(FloatIsNaN(-0.0f));
}

TEST(ZuMath, ClassifyBoxToPlane) {
  const vec3_t mins = {0, 0, 0}, maxs = {10, 10, 10};
  // A box that just touches the plane counts as wholly on one side: a distance of 10 is BACK and 0
  // is FRONT. For the normal (0.6, 0.8, 0) the corners reach from 0 to 14, so 20 is BACK, -1 is
  // FRONT and 5 crosses.
  struct Case {
    float nx, ny, nz, dist;
    int type;
    int side;
  } cases[] = {
      {1, 0, 0, 10, PLANE_X, BOX_BACK},
      {1, 0, 0, 0, PLANE_X, BOX_FRONT},
      {1, 0, 0, 5, PLANE_X, BOX_CROSSING},
      {0, 0, 1, 11, PLANE_Z, BOX_BACK},
      {0.6f, 0.8f, 0, 20, PLANE_NON_AXIAL, BOX_BACK},
      {0.6f, 0.8f, 0, -1, PLANE_NON_AXIAL, BOX_FRONT},
      {0.6f, 0.8f, 0, 5, PLANE_NON_AXIAL, BOX_CROSSING},
      {-0.6f, -0.8f, 0, -5, PLANE_NON_AXIAL, BOX_CROSSING},
      {-0.6f, 0.8f, 0, 9, PLANE_NON_AXIAL, BOX_BACK},
  };
  for (const Case &c : cases) {
    cmPlane_t p = {};
    VectorSet(p.normal, c.nx, c.ny, c.nz);
    p.dist = c.dist;
    p.type = static_cast<byte>(c.type);
    // The sign bits pick which corner is nearest and farthest, so they have to be computed after
    // the normal is set.
    ComputePlaneSignBits(&p);
    EXPECT_EQ(ClassifyBoxToPlane(mins, maxs, &p), c.side)
        << c.nx << "," << c.ny << "," << c.nz << " d=" << c.dist;
  }

  cmPlane_t p = {};
  VectorSet(p.normal, -1, 0, -1);
  ComputePlaneSignBits(&p);
  // Bit 0 stands for a negative x and bit 2 for a negative z: 1 + 4 = 5.
  EXPECT_EQ(p.signbits, 5);
  p.type = PLANE_NON_AXIAL;
  p.signbits = 8;  // out of range: both sums stay 0
  p.dist = 0;
  EXPECT_EQ(ClassifyBoxToPlane(mins, maxs, &p), BOX_FRONT);
}

TEST(ZuMath, VectorsAndBounds) {
  vec3_t v = {3, 4, 0};
  // The length from before the change is returned. A zero vector returns 0 and stays zero instead
  // of being divided by its length.
  EXPECT_EQ(NormalizeVectorInPlace(v), 5.0f);
  ExpectVec(v, 0.6f, 0.8f, 0.0f);

  vec3_t zero = {0, 0, 0}, out = {9, 9, 9};
  EXPECT_EQ(NormalizeVectorTo(zero, out), 0.0f);
  ExpectVec(out, 0, 0, 0, 0);
  EXPECT_EQ(NormalizeVectorInPlace(zero), 0.0f);

  const vec3_t a = {1, 2, 3}, b = {4, 6, 3};
  vec3_t c;
  CrossProduct(axisDefault[0], axisDefault[1], c);
  ExpectVec(c, 0, 0, 1, 0);
  EXPECT_EQ(PointDistance(a, b), 5.0f);
  EXPECT_EQ(PointDistanceSquared(a, b), 25.0f);
  EXPECT_EQ(VectorMagnitudeSquared(a), 14.0f);
  EXPECT_FLOAT_EQ(VectorMagnitude(a), std::sqrt(14.0f));
  VectorCopy(a, c);
  NegateVectorInPlace(c);
  ExpectVec(c, -1, -2, -3, 0);

  vec3_t mins, maxs;
  // The empty bounds are inside out, so the first point added sets both corners.
  ResetBounds(mins, maxs);
  ExpectVec(mins, 99999, 99999, 99999, 0);
  ExpectVec(maxs, -99999, -99999, -99999, 0);
  const vec3_t p1 = {1, -2, 3}, p2 = {-4, 5, 0};
  ExpandBoundsToPoint(p1, mins, maxs);
  ExpandBoundsToPoint(p2, mins, maxs);
  ExpectVec(mins, -4, -2, 0, 0);
  ExpectVec(maxs, 1, 5, 3, 0);
  const vec3_t bmins = {-3, -1, -2}, bmaxs = {1, 4, 0};
  // The larger distance from the origin is taken on each axis: 3, 4 and 2.
  EXPECT_EQ(BoundsRadius(bmins, bmaxs), std::sqrt(9.0f + 16.0f + 4.0f));
}

TEST(ZuMath, AnglesToShortsForAnyFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  // 90 x 65536 / 360 = 16384, and -90 wraps to 65536 - 16384 = 49152. Huge angles are reduced
  // before the conversion, since a float that does not fit an int has no defined result.
  // Infinities and NaN give 0.
  struct {
    float angle;
    int units;
  } cases[] = {
      {0.0f, 0},      {90.0f, 16384},    {-90.0f, 49152}, {359.99f, 65534},   {720.0f, 0},
      {4.4444449e8f, (int)(std::fmod(4.4444449e8f * 65536.0f / 360.0f, 65536.0f))},
      {-1e30f, (int)std::fmod(-1e30f * 65536.0f / 360.0f, 65536.0f) & 65535},
      {inf, 0},       {-inf, 0},         {std::nanf(""), 0},
  };
  for (const auto &c : cases) EXPECT_EQ(ANGLE2SHORT(c.angle), c.units) << c.angle;
  EXPECT_EQ(ANGLE2SHORT(45.0), 8192);  // a double argument keeps its own product
}

TEST(ZuMath, AnglesAndAxes) {
  vec3_t f, r, u;
  const vec3_t yaw90 = {0, 90, 0};
  AnglesToVectors(yaw90, f, r, u);
  ExpectVec(f, 0, 1, 0);
  ExpectVec(r, 1, 0, 0);
  ExpectVec(u, 0, 0, 1);

  const vec3_t pitchDown = {90, 0, 0};
  // Null may be passed for vectors that are not wanted. A positive pitch looks down.
  AnglesToVectors(pitchDown, f, nullptr, nullptr);
  ExpectVec(f, 0, 0, -1);

  const vec3_t srcs[] = {{0, 0, 1}, {1, 0, 0}, {0.6f, 0.8f, 0}, {0.48f, 0.6f, 0.64f}};
  for (const auto &src : srcs) {
    vec3_t dst;
    PerpendicularVector(dst, src);
    // Which perpendicular comes out is open here; it just has to be at right angles and of unit
    // length.
    EXPECT_NEAR(DotProduct(dst, src), 0.0f, 1e-6f);
    EXPECT_NEAR(VectorMagnitude(dst), 1.0f, 1e-6f);
  }
  vec3_t dst;
  const vec3_t z = {0, 0, 1};
  PerpendicularVector(dst, z);
  ExpectVec(dst, 1, 0, 0, 0);

  const vec3_t m1[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  // This matrix swaps x and y and doubles z, so (1, 2, 3) becomes (2, 1, 6), in the product's
  // first row and in the rotated vector alike.
  const vec3_t m2[3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 2}};
  vec3_t prod[3];
  MatrixMultiply(m1, m2, prod);
  ExpectVec(prod[0], 2, 1, 6, 0);
  ExpectVec(prod[1], 5, 4, 12, 0);
  ExpectVec(prod[2], 8, 7, 18, 0);

  vec3_t rotated;
  const vec3_t in = {1, 2, 3};
  RotateVectorByAxis(in, m2, rotated);
  ExpectVec(rotated, 2, 1, 6, 0);
  vec3_t copy[3];
  CopyAxis(m1, copy);
  EXPECT_EQ(memcmp(copy, m1, sizeof(copy)), 0);
}

TEST(ZuMath, SegmentsClosestDistanceSquared) {
  // s and t tell how far along each segment the closest points lie, from 0 to 1. Parallel segments
  // have many closest pairs and the start is taken. In the T shape (1, 0, 0) faces (1, 1, 0), so s
  // is 0.5 and t is 0.
  struct Case {
    vec3_t p0, p1, q0, q1;
    float dist2, s, t;
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 1, 0, 0},       // parallel
      {{-1, 0, 0}, {1, 0, 0}, {0, -1, 2}, {0, 1, 2}, 4, 0.5f, 0.5f},  // crossing
      {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {3, 1, 0}, 4, 1, 0},       // end to end
      {{0, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 2, 0}, 4, 0, 0},       // two points
      {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 3, 0}, 1, 0.5f, 0},     // T shape
  };
  for (const Case &c : cases) {
    // Preset outside the range, so that a result left unwritten would show.
    float s = -1, t = -1;
    EXPECT_NEAR(SegmentsClosestDistanceSquared(c.p0, c.p1, c.q0, c.q1, &s, &t), c.dist2, 1e-5f);
    EXPECT_NEAR(s, c.s, 1e-5f);
    EXPECT_NEAR(t, c.t, 1e-5f);
  }
}

}  // namespace
