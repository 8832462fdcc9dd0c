// Vector, bounds, angle and plane routines and the seeded random generator shared by
// the collision model, the engine and the game logic. MatrixMultiply,
// AnglesToVectors and PerpendicularVector also serve modules as shared system calls.
#ifndef ZU_MATH_H
#define ZU_MATH_H

#include "zu_shared.h"

#define M_PI_F 3.14159265358979323846f
#define DEG2RAD_FACTOR 0.017453292f  // degrees to radians, as a float

// Angle indexes.
#define PITCH 0
#define YAW 1
#define ROLL 2

// Empty bounds: ResetBounds sets mins to +BOUNDS_EMPTY and maxs to -BOUNDS_EMPTY.
#define BOUNDS_EMPTY 99999.0f

// Plane types: 0-2 axial (normal along x, y or z), PLANE_NON_AXIAL and above not.
#define PLANE_X 0
#define PLANE_Y 1
#define PLANE_Z 2
#define PLANE_NON_AXIAL 3

// ClassifyBoxToPlane results (bits).
#define BOX_FRONT 1
#define BOX_BACK 2
#define BOX_CROSSING 3

// A collision plane; the same 20 bytes as the plane inside trace_t.
typedef struct cmPlane_t {
  vec3_t normal;
  float dist;
  byte type;      // PLANE_X..PLANE_Z axial, else non-axial
  byte signbits;  // bit i set when normal[i] < 0
  byte pad[2];
} cmPlane_t;
static_assert(sizeof(cmPlane_t) == 20, "cmPlane_t is shared with modules");
static_assert(offsetof(cmPlane_t, type) == 16, "cmPlane_t layout");

extern const vec3_t vec3_origin;
extern const vec3_t axisDefault[3];

// ---- Small vector operations ----
inline vec_t DotProduct(const vec3_t a, const vec3_t b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline void VectorSubtract(const vec3_t a, const vec3_t b, vec3_t out) {
  out[0] = a[0] - b[0]; out[1] = a[1] - b[1]; out[2] = a[2] - b[2];
}
inline void VectorAdd(const vec3_t a, const vec3_t b, vec3_t out) {
  out[0] = a[0] + b[0]; out[1] = a[1] + b[1]; out[2] = a[2] + b[2];
}
inline void VectorCopy(const vec3_t in, vec3_t out) {
  out[0] = in[0]; out[1] = in[1]; out[2] = in[2];
}
inline void VectorScale(const vec3_t in, vec_t scale, vec3_t out) {
  out[0] = in[0] * scale; out[1] = in[1] * scale; out[2] = in[2] * scale;
}
// out = a + scale * b
inline void VectorMA(const vec3_t a, vec_t scale, const vec3_t b, vec3_t out) {
  out[0] = a[0] + scale * b[0]; out[1] = a[1] + scale * b[1]; out[2] = a[2] + scale * b[2];
}
inline void VectorClear(vec3_t v) { v[0] = v[1] = v[2] = 0.0f; }
inline void VectorSet(vec3_t v, vec_t x, vec_t y, vec_t z) { v[0] = x; v[1] = y; v[2] = z; }
inline void VectorNegate(const vec3_t in, vec3_t out) {
  out[0] = -in[0]; out[1] = -in[1]; out[2] = -in[2];
}
inline bool VectorCompare(const vec3_t a, const vec3_t b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out);
vec_t VectorMagnitude(const vec3_t v);
vec_t VectorMagnitudeSquared(const vec3_t v);
vec_t PointDistance(const vec3_t a, const vec3_t b);
vec_t PointDistanceSquared(const vec3_t a, const vec3_t b);
void NegateVectorInPlace(vec3_t v);

// Both return the former length; a zero vector stays (or gives) zero and returns 0.
vec_t NormalizeVectorInPlace(vec3_t v);
vec_t NormalizeVectorTo(const vec3_t v, vec3_t out);

// ---- Scalars ----
// seed = seed * 69069 + 1; returns (seed & 0xFFFF) / 65536, in [0, 1).
float Com_SeededRandom(int *seed);
float ClampFloat(float min, float max, float value);
signed char ClampToSignedByte(int value);
bool FloatIsNaN(float f);

// ---- Planes and bounds ----
void ComputePlaneSignBits(cmPlane_t *plane);
// BOX_FRONT, BOX_BACK or BOX_CROSSING.
int ClassifyBoxToPlane(const vec3_t mins, const vec3_t maxs, const cmPlane_t *plane);
void ResetBounds(vec3_t mins, vec3_t maxs);
void ExpandBoundsToPoint(const vec3_t point, vec3_t mins, vec3_t maxs);
// Length of the vector of the larger absolute bound on each axis.
vec_t BoundsRadius(const vec3_t mins, const vec3_t maxs);

// ---- Angles and axes ----
// Any of forward, right and up may be null.
void AnglesToVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
// A unit vector perpendicular to the unit vector src.
void PerpendicularVector(vec3_t dst, const vec3_t src);
void MatrixMultiply(const vec3_t in1[3], const vec3_t in2[3], vec3_t out[3]);
// out[i] = in . axis[i]
void RotateVectorByAxis(const vec3_t in, const vec3_t axis[3], vec3_t out);
void CopyAxis(const vec3_t in[3], vec3_t out[3]);

// Squared distance between segments p0-p1 and q0-q1; *s and *t receive the
// parameters (0 to 1) of the closest points.
float SegmentsClosestDistanceSquared(const vec3_t p0, const vec3_t p1, const vec3_t q0,
                                     const vec3_t q1, float *s, float *t);

#endif
