// Unit directions in one byte, and the angle and vector helpers of the game.
#include <climits>
#include <cmath>
#include <cstring>

#include "g_local.h"

// The geodesic sphere: the 12 vertices of the icosahedron whose corners are the
// normalised (+-1, 0, +-phi), (0, +-phi, +-1) and (+-phi, +-1, 0), every edge of its
// 20 faces cut into four, each face's triangular grid of points projected onto the
// unit sphere (12 points with five nearest neighbours, 150 with six). Three entries
// are fixed by the protocol (0, 1 and 161); the rest run in bands from the top down,
// each band by its angle around the z axis.
const vec3_t zu_byteDirections[NUM_BYTE_DIRECTIONS] = {
    {-0.525731f, 0.000000f, 0.850651f},
    {-0.442863f, 0.238856f, 0.864188f},
    {0.000000f, 0.000000f, 1.000000f},
    {0.295242f, 0.000000f, 0.955423f},
    {-0.295242f, 0.000000f, 0.955423f},
    {-0.162460f, -0.262866f, 0.951057f},
    {0.162460f, -0.262866f, 0.951057f},
    {0.162460f, 0.262866f, 0.951057f},
    {-0.162460f, 0.262866f, 0.951057f},
    {-0.442863f, -0.238856f, 0.864188f},
    {0.442863f, -0.238856f, 0.864188f},
    {0.442863f, 0.238856f, 0.864188f},
    {0.000000f, -0.525731f, 0.850651f},
    {0.525731f, 0.000000f, 0.850651f},
    {0.000000f, 0.525731f, 0.850651f},
    {-0.309017f, -0.500000f, 0.809017f},
    {0.309017f, -0.500000f, 0.809017f},
    {0.309017f, 0.500000f, 0.809017f},
    {-0.309017f, 0.500000f, 0.809017f},
    {-0.681718f, -0.147621f, 0.716567f},
    {0.681718f, -0.147621f, 0.716567f},
    {0.681718f, 0.147621f, 0.716567f},
    {-0.681718f, 0.147621f, 0.716567f},
    {-0.587785f, -0.425325f, 0.688191f},
    {0.587785f, -0.425325f, 0.688191f},
    {0.587785f, 0.425325f, 0.688191f},
    {-0.587785f, 0.425325f, 0.688191f},
    {-0.147621f, -0.716567f, 0.681718f},
    {0.147621f, -0.716567f, 0.681718f},
    {0.147621f, 0.716567f, 0.681718f},
    {-0.147621f, 0.716567f, 0.681718f},
    {-0.425325f, -0.688191f, 0.587785f},
    {0.425325f, -0.688191f, 0.587785f},
    {0.425325f, 0.688191f, 0.587785f},
    {-0.425325f, 0.688191f, 0.587785f},
    {0.000000f, -0.850651f, 0.525731f},
    {0.850651f, 0.000000f, 0.525731f},
    {0.000000f, 0.850651f, 0.525731f},
    {-0.850651f, 0.000000f, 0.525731f},
    {-0.809017f, -0.309017f, 0.500000f},
    {0.809017f, -0.309017f, 0.500000f},
    {0.809017f, 0.309017f, 0.500000f},
    {-0.809017f, 0.309017f, 0.500000f},
    {-0.238856f, -0.864188f, 0.442863f},
    {0.238856f, -0.864188f, 0.442863f},
    {0.238856f, 0.864188f, 0.442863f},
    {-0.238856f, 0.864188f, 0.442863f},
    {-0.688191f, -0.587785f, 0.425325f},
    {0.688191f, -0.587785f, 0.425325f},
    {0.688191f, 0.587785f, 0.425325f},
    {-0.688191f, 0.587785f, 0.425325f},
    {-0.500000f, -0.809017f, 0.309017f},
    {0.500000f, -0.809017f, 0.309017f},
    {0.500000f, 0.809017f, 0.309017f},
    {-0.500000f, 0.809017f, 0.309017f},
    {0.000000f, -0.955423f, 0.295242f},
    {0.000000f, 0.955423f, 0.295242f},
    {-0.951057f, -0.162460f, 0.262866f},
    {0.951057f, -0.162460f, 0.262866f},
    {0.951057f, 0.162460f, 0.262866f},
    {-0.951057f, 0.162460f, 0.262866f},
    {-0.864188f, -0.442863f, 0.238856f},
    {0.864188f, -0.442863f, 0.238856f},
    {0.864188f, 0.442863f, 0.238856f},
    {-0.864188f, 0.442863f, 0.238856f},
    {-0.262866f, -0.951057f, 0.162460f},
    {0.262866f, -0.951057f, 0.162460f},
    {0.262866f, 0.951057f, 0.162460f},
    {-0.262866f, 0.951057f, 0.162460f},
    {-0.716567f, -0.681718f, 0.147621f},
    {0.716567f, -0.681718f, 0.147621f},
    {0.716567f, 0.681718f, 0.147621f},
    {-0.716567f, 0.681718f, 0.147621f},
    {-0.955423f, -0.295242f, 0.000000f},
    {-0.850651f, -0.525731f, 0.000000f},
    {-0.525731f, -0.850651f, 0.000000f},
    {0.000000f, -1.000000f, 0.000000f},
    {0.525731f, -0.850651f, 0.000000f},
    {0.850651f, -0.525731f, 0.000000f},
    {0.955423f, -0.295242f, 0.000000f},
    {1.000000f, 0.000000f, 0.000000f},
    {0.955423f, 0.295242f, 0.000000f},
    {0.850651f, 0.525731f, 0.000000f},
    {0.525731f, 0.850651f, 0.000000f},
    {0.000000f, 1.000000f, 0.000000f},
    {-0.525731f, 0.850651f, 0.000000f},
    {-0.850651f, 0.525731f, 0.000000f},
    {-0.955423f, 0.295242f, 0.000000f},
    {-1.000000f, 0.000000f, 0.000000f},
    {-0.716567f, -0.681718f, -0.147621f},
    {0.716567f, -0.681718f, -0.147621f},
    {0.716567f, 0.681718f, -0.147621f},
    {-0.716567f, 0.681718f, -0.147621f},
    {-0.262866f, -0.951057f, -0.162460f},
    {0.262866f, -0.951057f, -0.162460f},
    {0.262866f, 0.951057f, -0.162460f},
    {-0.262866f, 0.951057f, -0.162460f},
    {-0.864188f, -0.442863f, -0.238856f},
    {0.864188f, -0.442863f, -0.238856f},
    {0.864188f, 0.442863f, -0.238856f},
    {-0.864188f, 0.442863f, -0.238856f},
    {-0.951057f, -0.162460f, -0.262866f},
    {0.951057f, -0.162460f, -0.262866f},
    {0.951057f, 0.162460f, -0.262866f},
    {-0.951057f, 0.162460f, -0.262866f},
    {0.000000f, -0.955423f, -0.295242f},
    {0.000000f, 0.955423f, -0.295242f},
    {-0.500000f, -0.809017f, -0.309017f},
    {0.500000f, -0.809017f, -0.309017f},
    {0.500000f, 0.809017f, -0.309017f},
    {-0.500000f, 0.809017f, -0.309017f},
    {0.688191f, -0.587785f, -0.425325f},
    {0.688191f, 0.587785f, -0.425325f},
    {-0.688191f, 0.587785f, -0.425325f},
    {-0.238856f, -0.864188f, -0.442863f},
    {0.238856f, -0.864188f, -0.442863f},
    {0.238856f, 0.864188f, -0.442863f},
    {-0.238856f, 0.864188f, -0.442863f},
    {-0.809017f, -0.309017f, -0.500000f},
    {0.809017f, -0.309017f, -0.500000f},
    {0.809017f, 0.309017f, -0.500000f},
    {-0.809017f, 0.309017f, -0.500000f},
    {0.000000f, -0.850651f, -0.525731f},
    {0.850651f, 0.000000f, -0.525731f},
    {0.000000f, 0.850651f, -0.525731f},
    {-0.850651f, 0.000000f, -0.525731f},
    {-0.425325f, -0.688191f, -0.587785f},
    {0.425325f, -0.688191f, -0.587785f},
    {0.425325f, 0.688191f, -0.587785f},
    {-0.425325f, 0.688191f, -0.587785f},
    {-0.147621f, -0.716567f, -0.681718f},
    {0.147621f, -0.716567f, -0.681718f},
    {0.147621f, 0.716567f, -0.681718f},
    {-0.147621f, 0.716567f, -0.681718f},
    {-0.587785f, -0.425325f, -0.688191f},
    {0.587785f, -0.425325f, -0.688191f},
    {0.587785f, 0.425325f, -0.688191f},
    {-0.587785f, 0.425325f, -0.688191f},
    {-0.681718f, -0.147621f, -0.716567f},
    {0.681718f, -0.147621f, -0.716567f},
    {0.681718f, 0.147621f, -0.716567f},
    {-0.681718f, 0.147621f, -0.716567f},
    {-0.309017f, -0.500000f, -0.809017f},
    {0.309017f, -0.500000f, -0.809017f},
    {0.309017f, 0.500000f, -0.809017f},
    {-0.309017f, 0.500000f, -0.809017f},
    {0.000000f, -0.525731f, -0.850651f},
    {0.525731f, 0.000000f, -0.850651f},
    {0.000000f, 0.525731f, -0.850651f},
    {-0.525731f, 0.000000f, -0.850651f},
    {-0.442863f, -0.238856f, -0.864188f},
    {0.442863f, -0.238856f, -0.864188f},
    {0.442863f, 0.238856f, -0.864188f},
    {-0.442863f, 0.238856f, -0.864188f},
    {-0.162460f, -0.262866f, -0.951057f},
    {0.162460f, -0.262866f, -0.951057f},
    {0.162460f, 0.262866f, -0.951057f},
    {-0.162460f, 0.262866f, -0.951057f},
    {0.295242f, 0.000000f, -0.955423f},
    {-0.295242f, 0.000000f, -0.955423f},
    {0.000000f, 0.000000f, -1.000000f},
    {-0.688191f, -0.587785f, -0.425325f},
};

// Finds the table entry with the largest dot product, which is the nearest in angle. The length of
// dir doesn't matter, since it scales each product alike: (0, 0, 5) gives 5 for entry 2 and less
// for the others. A null or zero dir gives 0, which is also a real direction, so a reader of the
// byte can't tell the two apart.
int Zu_DirectionToByte(const vec3_t dir) {
  if (!dir || (dir[0] == 0.0f && dir[1] == 0.0f && dir[2] == 0.0f)) return 0;
  int best = 0;
  float bestDot = 0.0f;
  for (int i = 0; i < NUM_BYTE_DIRECTIONS; i++) {
    float d = DotProduct(dir, zu_byteDirections[i]);
    // Strictly greater, so the lowest index wins a tie. Starting from 0 is enough because the
    // entries surround the sphere and some of them lie on the same side as dir.
    if (d > bestDot) {
      bestDot = d;
      best = i;
    }
  }
  return best;
}

void Zu_ByteToDirection(int index, vec3_t dir) {
  // An index outside the table gives the zero vector, which is not a unit direction; callers that
  // divide by its length or scale by it have to expect that.
  if (index < 0 || index >= NUM_BYTE_DIRECTIONS) {
    VectorClear(dir);
    return;
  }
  VectorCopy(zu_byteDirections[index], dir);
}

// Stretches a random value r to 2r - 1, so 0.25 becomes -0.5 and 0.5 becomes 0. The seed is handed
// on by pointer to the generator.
float Zu_RandomSigned(int *seed) { return (Com_SeededRandom(seed) - 0.5f) * 2.0f; }

#define RAD2DEG(a) ((a) * (180.0f / M_PI_F))

// atan2 in degrees, moved into 0..360.
static float PositiveAtan2(float y, float x) {
  float a = RAD2DEG(atan2f(y, x));
  // For y = -1 and x = 0 atan2f gives -90, which becomes 270.
  return a < 0.0f ? a + 360.0f : a;
}

// Yaw is the angle in the xy plane and pitch the angle out of it, negated because a positive pitch
// looks down. (1, 0, 1) gives yaw 0 and pitch -45. Pitch is not brought into -180..180: (0, 0, -1)
// gives -270, the same direction as 90. The zero vector takes that branch too and so also gives
// -270.
void Zu_VectorToAngles(const vec3_t v, vec3_t angles) {
  float yaw, pitch;
  // Straight up or down has no heading, so yaw is set to 0 by choice.
  if (v[0] == 0.0f && v[1] == 0.0f) {
    yaw = 0.0f;
    pitch = v[2] > 0.0f ? 90.0f : 270.0f;
  } else {
    if (v[0] == 0.0f)
      yaw = v[1] > 0.0f ? 90.0f : 270.0f;
    else
      yaw = PositiveAtan2(v[1], v[0]);
    pitch = PositiveAtan2(v[2], sqrtf(v[0] * v[0] + v[1] * v[1]));
  }
  angles[PITCH] = -pitch;
  angles[YAW] = yaw;
  angles[ROLL] = 0.0f;
}

// Pitch and yaw come from the forward axis. Roll comes from how far the left and up axes rise, the
// z parts of axis[1] and axis[2]: with no roll the left axis is level and the angle is 0. When
// forward is vertical both z parts vanish and roll can't be told from yaw, so it is set to 0.
void Zu_AxisToAngles(const vec3_t axis[3], vec3_t angles) {
  Zu_VectorToAngles(axis[0], angles);
  if (axis[0][0] == 0.0f && axis[0][1] == 0.0f)
    angles[ROLL] = 0.0f;
  else
    angles[ROLL] = PositiveAtan2(axis[1][2], axis[2][2]);
}

void Zu_AnglesToAxis(const vec3_t angles, vec3_t axis[3]) {
  vec3_t right;
  AnglesToVectors(angles, axis[0], right, axis[2]);
  // The second axis points left while AnglesToVectors gives right; negating it makes the three
  // axes a right-handed set.
  VectorNegate(right, axis[1]);
}

// Takes away the part of the point that lies along the normal, for a plane through the origin. The
// normal must have unit length, or too much or too little is removed. Point (3, 4, 5) with normal
// (0, 0, 1) gives (3, 4, 0).
void Zu_ProjectPointOnPlane(vec3_t out, const vec3_t point, const vec3_t normal) {
  VectorMA(point, -DotProduct(point, normal), normal, out);
}

// Rodrigues' rotation formula: the part along dir is kept and the rest turns around it,
// counter-clockwise seen from the tip of dir. dir must have unit length. Turning (1, 0, 0) by 90
// degrees around (0, 0, 1) gives (0, 1, 0).
void Zu_RotatePointAroundVector(vec3_t out, const vec3_t dir, const vec3_t point, float degrees) {
  float theta = degrees * (M_PI_F / 180.0f);
  float c = cosf(theta), s = sinf(theta);
  vec3_t cross;
  CrossProduct(dir, point, cross);
  float along = DotProduct(dir, point) * (1.0f - c);
  // The cross and dot products are finished before this loop writes, and each step reads just its
  // own component, so out may be the same array as point.
  for (int i = 0; i < 3; i++) out[i] = point[i] * c + dir[i] * along + cross[i] * s;
}

float Zu_AngleSubtract(float a, float b) {
  // The remainder first: stepping by 360 would never finish on a huge or infinite
  // difference, and gives the same result on every other.
  float d = fmodf(a - b, 360.0f);
  // fmodf keeps the sign and stays under 360 in size, so one correction is enough: 350 - 10 = 340
  // becomes -20, and 10 - 350 becomes 20. Exactly 180 and -180 stay as they are. An infinite
  // difference turns into NaN, fails both tests and is returned as NaN.
  if (d > 180.0f)
    d -= 360.0f;
  else if (d < -180.0f)
    d += 360.0f;
  return d;
}

// A float beyond the int range (or NaN) gives INT_MIN instead of undefined behaviour.
static int TruncateToInt(float f) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is caught
  // as well.
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT_MIN;
  return (int)f;
}

// Rounds the angle down to one of 65536 steps of about 0.0055 degrees and lets the mask wrap it,
// so the result is at least 0 and below 360. -90 is -16384 steps, masked to 49152, which is 270.
// An angle too large for an int comes out as 0, because the low 16 bits of INT_MIN are zero.
float Zu_AngleNormalize360(float angle) {
  int units = TruncateToInt(angle * (65536.0f / 360.0f)) & 65535;
  return (360.0f / 65536.0f) * (float)units;
}

float Zu_AngleNormalize180(float angle) {
  angle = Zu_AngleNormalize360(angle);
  // The result lies above -180 and up to 180: 270 becomes -90, while 180 stays.
  return angle > 180.0f ? angle - 360.0f : angle;
}

// Two boxes are apart as soon as one axis separates them. The comparisons are strict, so boxes
// that merely touch count as intersecting.
bool Zu_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2) {
  for (int i = 0; i < 3; i++)
    if (maxs[i] < mins2[i] || mins[i] > maxs2[i]) return false;
  return true;
}

bool Zu_VectorCompare(const vec3_t a, const vec3_t b) { return VectorCompare(a, b); }

// Scales v in place by an approximate 1 / sqrt(s), where s is its squared length; the result is
// within about 0.2 percent of unit length. A zero vector stays zero, since the factor is large but
// finite.
void Zu_VectorNormalizeFast(vec3_t v) {
  float s = DotProduct(v, v);
  uint32_t bits;
  memcpy(&bits, &s, sizeof(bits));
  // Shifting the bits of a float right halves its exponent and the subtraction negates it, which
  // gives a first guess at the inverse square root. memcpy is used to get at the bits because
  // reading a float through an integer pointer is undefined.
  bits = 0x5f3759df - (bits >> 1);
  float r;
  memcpy(&r, &bits, sizeof(r));
  // One Newton step, which brings the guess from a few percent of error to a fraction of one.
  r = r * (1.5f - 0.5f * s * r * r);
  VectorScale(v, r, v);
}

// Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where roundf would give
// -3.
float Zu_Round(float x) { return floorf(x + 0.5f); }
