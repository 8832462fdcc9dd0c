/*
 * Geometry arithmetic on caller-owned arrays: vector lengths and products, box and plane tests,
 * rotation axes and the closest approach of two segments, plus a few scalar helpers. Nothing is
 * kept between calls; even the random generator's state is the caller's seed. Larger routines
 * build on smaller ones, so the length of a zero vector is handled once, in NormalizeVectorTo. Two
 * orders matter to callers: ComputePlaneSignBits before ClassifyBoxToPlane on a non-axial plane,
 * and ResetBounds before the first ExpandBoundsToPoint.
 */
#include "zu_math.h"

#include <cmath>
#include <cstring>

const vec3_t vec3_origin = {0.0f, 0.0f, 0.0f};
const vec3_t axisDefault[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

#define SEGMENT_EPSILON 0.00001f

// out must not be a or b, because out[0] is written before the later lines read a[0] and b[0].
void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

vec_t VectorMagnitudeSquared(const vec3_t v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }
vec_t VectorMagnitude(const vec3_t v) { return sqrtf(VectorMagnitudeSquared(v)); }

vec_t PointDistanceSquared(const vec3_t a, const vec3_t b) {
  vec3_t d;
  VectorSubtract(a, b, d);
  return VectorMagnitudeSquared(d);
}

vec_t PointDistance(const vec3_t a, const vec3_t b) { return sqrtf(PointDistanceSquared(a, b)); }

void NegateVectorInPlace(vec3_t v) {
  v[0] = -v[0];
  v[1] = -v[1];
  v[2] = -v[2];
}

vec_t NormalizeVectorInPlace(vec3_t v) { return NormalizeVectorTo(v, v); }

// v and out may be the same vector: the length is taken first, and each component is read only for
// its own result.
vec_t NormalizeVectorTo(const vec3_t v, vec3_t out) {
  float lengthSquared = VectorMagnitudeSquared(v);
  if (lengthSquared == 0.0f) {
    VectorClear(out);
    return 0.0f;
  }
  float inverse = 1.0f / sqrtf(lengthSquared);
  out[0] = v[0] * inverse;
  out[1] = v[1] * inverse;
  out[2] = v[2] * inverse;
  // Squared length times inverse length is the length, without a second root: for (3, 0, 4), 25 *
  // 0.2 = 5.
  return lengthSquared * inverse;
}

// The low 16 bits depend only on the seed's low 16 bits, so the results repeat after 65536 calls.
// Seed 1 steps to 69070 and gives 3534 / 65536, about 0.054.
float Com_SeededRandom(int *seed) {
  // Unsigned so that the step wraps instead of overflowing.
  uint32_t next = static_cast<uint32_t>(*seed) * 69069u + 1u;
  *seed = static_cast<int>(next);
  return static_cast<float>(next & 0xFFFFu) / 65536.0f;
}

float ClampFloat(float min, float max, float value) {
  if (min > value) return min;
  if (value > max) return max;
  return value;
}

signed char ClampToSignedByte(int value) {
  if (value < -128) return -128;
  if (value > 127) return 127;
  return static_cast<signed char>(value);
}

bool FloatIsNaN(float f) {
  uint32_t bits;
  memcpy(&bits, &f, sizeof(bits));
  // With the sign bit masked off, 0x7F800000 is infinity, and only NaN patterns lie above it.
  return (bits & 0x7FFFFFFFu) > 0x7F800000u;
}

void ComputePlaneSignBits(cmPlane_t *plane) {
  int bits = 0;
  for (int i = 0; i < 3; i++)
    if (plane->normal[i] < 0.0f) bits |= 1 << i;
  plane->signbits = static_cast<byte>(bits);
}

int ClassifyBoxToPlane(const vec3_t mins, const vec3_t maxs, const cmPlane_t *p) {
  // An axial plane is tested by dist alone, so its normal must point along the positive axis.
  if (p->type < PLANE_NON_AXIAL) {
    if (mins[p->type] >= p->dist) return BOX_FRONT;
    if (p->dist >= maxs[p->type]) return BOX_BACK;
    return BOX_CROSSING;
  }
  // sum[0] is the box corner furthest along the normal, sum[1] the nearest.
  float sum[2] = {0.0f, 0.0f};
  if (p->signbits < 8) {
    for (int i = 0; i < 3; i++) {
      // A negative normal component swaps the roles of mins and maxs. For normal (0.6, -0.8, 0),
      // signbits 2 and a box from -1 to 1, the sums are 1.4 and -1.4, so dist 1 gives
      // BOX_CROSSING.
      int b = (p->signbits >> i) & 1;
      sum[b] += p->normal[i] * maxs[i];
      sum[1 - b] += p->normal[i] * mins[i];
    }
  }
  int sides = 0;
  if (sum[0] >= p->dist) sides |= BOX_FRONT;
  if (sum[1] < p->dist) sides |= BOX_BACK;
  return sides;
}

void ResetBounds(vec3_t mins, vec3_t maxs) {
  VectorSet(mins, BOUNDS_EMPTY, BOUNDS_EMPTY, BOUNDS_EMPTY);
  VectorSet(maxs, -BOUNDS_EMPTY, -BOUNDS_EMPTY, -BOUNDS_EMPTY);
}

void ExpandBoundsToPoint(const vec3_t point, vec3_t mins, vec3_t maxs) {
  for (int i = 0; i < 3; i++) {
    // Two separate tests, not else-if: the first point put into empty bounds must set both mins
    // and maxs.
    if (point[i] < mins[i]) mins[i] = point[i];
    if (point[i] > maxs[i]) maxs[i] = point[i];
  }
}

vec_t BoundsRadius(const vec3_t mins, const vec3_t maxs) {
  vec3_t corner;
  for (int i = 0; i < 3; i++) {
    float a = fabsf(mins[i]);
    float b = fabsf(maxs[i]);
    corner[i] = a > b ? a : b;
  }
  return VectorMagnitude(corner);
}

// Zero angles give forward +x, right -y and up +z; positive pitch turns forward downwards.
void AnglesToVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
  double angle = angles[YAW] * DEG2RAD_FACTOR;
  double sy = sin(angle), cy = cos(angle);
  angle = angles[PITCH] * DEG2RAD_FACTOR;
  double sp = sin(angle), cp = cos(angle);
  angle = angles[ROLL] * DEG2RAD_FACTOR;
  double sr = sin(angle), cr = cos(angle);

  if (forward) {
    forward[0] = static_cast<float>(cp * cy);
    forward[1] = static_cast<float>(cp * sy);
    forward[2] = static_cast<float>(-sp);
  }
  if (right) {
    right[0] = static_cast<float>(-sr * sp * cy + cr * sy);
    right[1] = static_cast<float>(-sr * sp * sy - cr * cy);
    right[2] = static_cast<float>(-sr * cp);
  }
  if (up) {
    up[0] = static_cast<float>(cr * sp * cy + sr * sy);
    up[1] = static_cast<float>(cr * sp * sy - sr * cy);
    up[2] = static_cast<float>(cr * cp);
  }
}

// Takes the axis on which src is smallest, which cannot be parallel to it, and removes its part
// along src. For (0, 0, 1) the first axis wins the tie, giving (1, 0, 0).
void PerpendicularVector(vec3_t dst, const vec3_t src) {
  int axis = 0;
  float minElem = 1.0f;
  for (int i = 0; i < 3; i++) {
    if (fabsf(src[i]) < minElem) {
      axis = i;
      minElem = fabsf(src[i]);
    }
  }
  vec3_t unit = {0.0f, 0.0f, 0.0f};
  unit[axis] = 1.0f;
  float d = DotProduct(unit, src);
  vec3_t projected;
  VectorMA(unit, -d, src, projected);
  NormalizeVectorTo(projected, dst);
}

void MatrixMultiply(const vec3_t in1[3], const vec3_t in2[3], vec3_t out[3]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      out[i][j] = in1[i][0] * in2[0][j] + in1[i][1] * in2[1][j] + in1[i][2] * in2[2][j];
}

void RotateVectorByAxis(const vec3_t in, const vec3_t axis[3], vec3_t out) {
  float x = DotProduct(in, axis[0]);
  float y = DotProduct(in, axis[1]);
  float z = DotProduct(in, axis[2]);
  VectorSet(out, x, y, z);  // through locals, so in and out may be the same vector
}

void CopyAxis(const vec3_t in[3], vec3_t out[3]) {
  for (int i = 0; i < 3; i++) VectorCopy(in[i], out[i]);
}

// Solves for the closest points of the two infinite lines, then clamps s and t to the segments.
// Fractions stay as numerator and denominator (sN/sD, tN/tD) until the end, so range checks need
// no division.
float SegmentsClosestDistanceSquared(const vec3_t p0, const vec3_t p1, const vec3_t q0,
                                     const vec3_t q1, float *s, float *t) {
  vec3_t u, v, w;
  VectorSubtract(p1, p0, u);
  VectorSubtract(q1, q0, v);
  VectorSubtract(p0, q0, w);
  float a = DotProduct(u, u);
  float b = DotProduct(u, v);
  float c = DotProduct(v, v);
  float d = DotProduct(u, w);
  float e = DotProduct(v, w);
  float D = a * c - b * b;

  float sN, sD = D, tN, tD = D;
  if (D < SEGMENT_EPSILON) {
    // Nearly parallel: any point of the first segment will do, take its start.
    sN = 0.0f;
    sD = 1.0f;
    tN = e;
    tD = c;
  } else {
    sN = b * e - c * d;
    tN = a * e - b * d;
    // s is clamped to an end of the first segment, so t is solved again for that fixed point: e /
    // c at s = 0, (e + b) / c at s = 1.
    if (sN < 0.0f) {
      sN = 0.0f;
      tN = e;
      tD = c;
    } else if (sN > sD) {
      sN = sD;
      tN = e + b;
      tD = c;
    }
  }

  // Clamping t moves the best s in turn: -d / a at t = 0, (b - d) / a at t = 1, again held to
  // 0..1. Setting sN to sD means s = 1.
  if (tN < 0.0f) {
    tN = 0.0f;
    if (-d < 0.0f)
      sN = 0.0f;
    else if (-d > a)
      sN = sD;
    else {
      sN = -d;
      sD = a;
    }
  } else if (tN > tD) {
    tN = tD;
    if (-d + b < 0.0f)
      sN = 0.0f;
    else if (-d + b > a)
      sN = sD;
    else {
      sN = -d + b;
      sD = a;
    }
  }

  // Testing the numerator first also covers a segment of zero length, where numerator and
  // denominator are both 0.
  float sc = fabsf(sN) < SEGMENT_EPSILON ? 0.0f : sN / sD;
  float tc = fabsf(tN) < SEGMENT_EPSILON ? 0.0f : tN / tD;
  if (s) *s = sc;
  if (t) *t = tc;

  vec3_t diff;
  for (int i = 0; i < 3; i++) diff[i] = w[i] + sc * u[i] - tc * v[i];
  return DotProduct(diff, diff);
}
