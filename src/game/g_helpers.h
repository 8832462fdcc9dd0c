// Routines of the shared kind that only the game uses: parse reports that name the
// file and line, 64-client bit lists, visible-character counts of colour-coded
// UTF-8, Unicode character classes, one-byte unit directions, and angle and vector
// helpers.
#ifndef GAME_G_HELPERS_H
#define GAME_G_HELPERS_H

#include "zu_shared.h"

// ---- Parse reports ----
#define PARSE_FILE_NAME_CHARS 1024
#define PARSE_MESSAGE_CHARS 4096

// Names the file being parsed and starts its line count (com_parseLines) at 0.
void COM_BeginParseFile(const char *name);
// "^1ERROR: ^7%s, line %d: %s\n" and "^3Warning: ^7%s, line %d: %s\n".
void COM_ParseError(const char *fmt, ...) ZU_PRINTF(1, 2);
void COM_ParseWarning(const char *fmt, ...) ZU_PRINTF(1, 2);

// True when the text holds neither '"' nor ';'.
bool G_IsSafeCommandText(const char *text);

// ---- Client lists ----
// 64 client bits: hi holds clients 32..63 (bit n - 32), lo clients 0..31 (bit n).
// The text form is hi then lo as "%08x%08x": client n is bit n of the 64-bit value.
typedef struct clientList_t {
  uint32_t hi;
  uint32_t lo;
} clientList_t;

#define CLIENT_LIST_TEXT_CHARS 17  // 16 hexadecimal digits and the NUL

// Numbers outside 0..63 and null lists are ignored (Has answers false).
bool G_ClientListHas(const clientList_t *list, int n);
void G_ClientListAdd(clientList_t *list, int n);
void G_ClientListRemove(clientList_t *list, int n);
// The text form in a static buffer; "" for a null list.
const char *G_ClientListToText(const clientList_t *list);
// Clears the list, then reads exactly 16 hexadecimal digits; any other text leaves
// it empty.
void G_ClientListFromText(clientList_t *list, const char *text);

// ---- Visible text ----
// Characters a player sees: colour codes count nothing, "^^" counts one caret, and
// every UTF-8 sequence counts one. 0 for a null text.
int Zu_PrintableLength(const char *text);
int Zu_CountPrintable(const char *text);
// The length of the longest head of text, at most `most` bytes, that ends between
// two UTF-8 characters: where text is cut, no character loses part of its bytes.
int G_UTF8CutLength(const char *text, int most);

// ---- Unicode classes (Basic Multilingual Plane) ----
bool Zu_UnicodeIsUpper(int c);   // general category Lu
bool Zu_UnicodeIsLetter(int c);  // L*
bool Zu_UnicodeIsAlnum(int c);   // L* or Nd
int Zu_UnicodeToLower(int c);    // the simple lower-case mapping, or c itself

// ---- Directions ----
#define NUM_BYTE_DIRECTIONS 162

// The points of a geodesic sphere: the icosahedron with every edge cut in four,
// projected onto the unit sphere. Client and server share the order.
extern const vec3_t zu_byteDirections[NUM_BYTE_DIRECTIONS];

// The index of the table direction nearest to dir (greatest positive dot product,
// the first index on a tie); 0 for a null direction or when none is positive.
int Zu_DirectionToByte(const vec3_t dir);
// The table direction, or (0, 0, 0) for an index outside the table.
void Zu_ByteToDirection(int index, vec3_t dir);

// ---- Angles and vectors ----
// seed = seed * 69069 + 1; a value in [-1, 1).
float Zu_RandomSigned(int *seed);

void Zu_VectorToAngles(const vec3_t v, vec3_t angles);
void Zu_AxisToAngles(const vec3_t axis[3], vec3_t angles);  // forward, left, up
void Zu_AnglesToAxis(const vec3_t angles, vec3_t axis[3]);  // forward, left, up
// point - normal * (point . normal); normal of unit length.
void Zu_ProjectPointOnPlane(vec3_t out, const vec3_t point, const vec3_t normal);
// Rotates point by degrees around the unit vector dir.
void Zu_RotatePointAroundVector(vec3_t out, const vec3_t dir, const vec3_t point, float degrees);
float Zu_AngleSubtract(float a, float b);  // a - b within -180..180
// Quantised to 1/65536 of a turn; 0 <= result < 360 (-180 < result <= 180).
float Zu_AngleNormalize360(float angle);
float Zu_AngleNormalize180(float angle);
// Boxes that touch intersect.
bool Zu_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2);
bool Zu_VectorCompare(const vec3_t a, const vec3_t b);
// Scales v to about unit length with one Newton step of the reciprocal square root.
void Zu_VectorNormalizeFast(vec3_t v);
float Zu_Round(float x);  // floor(x + 0.5)
// A product of settings (minutes to ms, credits to another scale) held at the int range.
inline int G_ClampToInt(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : (int)value;
}
// A float product truncated toward zero, held at the int range (0 for NaN): a
// modifier from a file or a cheat can take it anywhere.
inline int G_TruncateToInt(double value) {
  if (!(value == value)) return 0;
  return value >= 2147483647.0 ? INT32_MAX : value <= -2147483648.0 ? INT32_MIN : (int)value;
}

#endif
