// The Mumble positional-audio link: the shared-memory record the Mumble voice
// application creates and the game fills with the player's place and view, so that
// Mumble puts other players' voices in space.
#ifndef CLIENT_CL_MUMBLE_H
#define CLIENT_CL_MUMBLE_H

#include <cstddef>
#include <cstdint>

#include "zu_shared.h"

// The object Mumble creates for its user: "/MumbleLink." followed by the uid.
#define MUMBLE_OBJECT_PREFIX "/MumbleLink."
#define MUMBLE_LINK_VERSION 2
#define MUMBLE_NAME_CHARS 256
#define MUMBLE_IDENTITY_CHARS 256
#define MUMBLE_CONTEXT_BYTES 256
#define MUMBLE_DESCRIPTION_CHARS 2048

// The record, as Mumble reads it: little-endian, with the platform's 4-byte wide
// characters.
static_assert(sizeof(wchar_t) == 4, "the link's wide characters are 4 bytes");
typedef struct {
  uint32_t version;
  uint32_t tick;  // milliseconds of a monotonic clock
  float avatarPosition[3];
  float avatarFront[3];
  float avatarTop[3];
  wchar_t name[MUMBLE_NAME_CHARS];
  float cameraPosition[3];
  float cameraFront[3];
  float cameraTop[3];
  wchar_t identity[MUMBLE_IDENTITY_CHARS];
  uint32_t contextLength;
  unsigned char context[MUMBLE_CONTEXT_BYTES];
  wchar_t description[MUMBLE_DESCRIPTION_CHARS];
} mumbleLink_t;
static_assert(sizeof(mumbleLink_t) == 10580, "Mumble link record");
static_assert(offsetof(mumbleLink_t, name) == 44 && offsetof(mumbleLink_t, cameraPosition) == 1068 &&
                  offsetof(mumbleLink_t, identity) == 1104 && offsetof(mumbleLink_t, contextLength) == 2128 &&
                  offsetof(mumbleLink_t, context) == 2132 && offsetof(mumbleLink_t, description) == 2388,
              "Mumble link record offsets");

// Maps the running application's record and writes the application name into it:
// 0, or -1 when there is none (or it is too small to hold the record). Linked
// already: nothing, 0.
int Mumble_Link(const char *name);
// The same with the shared-memory object named (tests name their own).
int Mumble_LinkObject(const char *object, const char *name);
void Mumble_Unlink(void);
bool Mumble_IsLinked(void);

// Writes the vectors, then the version and the tick. Nothing while unlinked.
void Mumble_Update(const float avatarPosition[3], const float avatarFront[3], const float avatarTop[3],
                   const float cameraPosition[3], const float cameraFront[3], const float cameraTop[3]);
// The same vectors for the avatar and the camera.
void Mumble_UpdateAvatarAndCamera(const float position[3], const float front[3], const float top[3]);

// Every client frame while cl_useMumble is set: the latest snapshot's player in
// Mumble's axes (y up), its position scaled by cl_mumbleScale.
void CL_UpdateMumble(void);

#endif
