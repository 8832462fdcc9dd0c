/*
 * Publishes the player's position and view through a shared-memory record. Linking maps the record
 * once and keeps its pointer in mumbleLink, the one state all the functions share. Each frame
 * CL_UpdateMumble takes the latest snapshot's player state, turns it into the record's axes and
 * passes it through Mumble_UpdateAvatarAndCamera to Mumble_Update, which does nothing until a link
 * exists. Linking and updating are separate: the frame code never tries to link.
 */
#include "client/cl_mumble.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "client/cl_local.h"
#include "common/cvar.h"
#include "zu_math.h"
#include "zu_string.h"

static mumbleLink_t *mumbleLink;  // the mapped record; null while unlinked

int Mumble_Link(const char *name) {
  char object[64];
  snprintf(object, sizeof(object), MUMBLE_OBJECT_PREFIX "%u", (unsigned)getuid());
  return Mumble_LinkObject(object, name);
}

int Mumble_LinkObject(const char *object, const char *name) {
  if (mumbleLink) {
    return 0;
  }
  // The application makes the object: one that is missing means Mumble is not running.
  int fd = shm_open(object, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  // Writing past the end of a smaller object would raise SIGBUS.
  struct stat st;
  void *view = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size >= (off_t)sizeof(mumbleLink_t)) {
    view = mmap(nullptr, sizeof(mumbleLink_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  // The mapping outlives its descriptor, so the descriptor is closed here for success and failure
  // alike.
  close(fd);
  if (view == MAP_FAILED) {
    return -1;
  }
  mumbleLink = static_cast<mumbleLink_t *>(view);
  // Clears what an earlier user of the object left. The name loop fills at most 255 slots, so the
  // last stays zero and ends the string.
  memset(mumbleLink, 0, sizeof(*mumbleLink));
  int n = 0;
  // p advances by whole UTF-8 sequences and n by characters: a two-byte letter takes one slot.
  for (const char *p = name; *p && n < MUMBLE_NAME_CHARS - 1; p += Zu_UTF8SequenceLength(p)) {
    mumbleLink->name[n++] = (wchar_t)Zu_UTF8DecodeChar(p);
  }
  return 0;
}

void Mumble_Unlink(void) {
  if (mumbleLink) {
    munmap(mumbleLink, sizeof(*mumbleLink));
    mumbleLink = nullptr;
  }
}

bool Mumble_IsLinked(void) { return mumbleLink != nullptr; }

static uint32_t Mumble_Tick(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds widen to 64 bits before multiplying; the result wraps after about 49.7 days. 12 s and
  // 345678901 ns give 12345.
  return (uint32_t)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000);
}

void Mumble_Update(const float avatarPosition[3], const float avatarFront[3], const float avatarTop[3],
                   const float cameraPosition[3], const float cameraFront[3], const float cameraTop[3]) {
  if (!mumbleLink) {
    return;
  }
  memcpy(mumbleLink->avatarPosition, avatarPosition, sizeof(mumbleLink->avatarPosition));
  memcpy(mumbleLink->avatarFront, avatarFront, sizeof(mumbleLink->avatarFront));
  memcpy(mumbleLink->avatarTop, avatarTop, sizeof(mumbleLink->avatarTop));
  memcpy(mumbleLink->cameraPosition, cameraPosition, sizeof(mumbleLink->cameraPosition));
  memcpy(mumbleLink->cameraFront, cameraFront, sizeof(mumbleLink->cameraFront));
  memcpy(mumbleLink->cameraTop, cameraTop, sizeof(mumbleLink->cameraTop));
  mumbleLink->version = MUMBLE_LINK_VERSION;
  mumbleLink->tick = Mumble_Tick();
}

void Mumble_UpdateAvatarAndCamera(const float position[3], const float front[3], const float top[3]) {
  Mumble_Update(position, front, top, position, front, top);
}

void CL_UpdateMumble(void) {
  if (!cl_useMumble || !cl_useMumble->integer) {
    return;
  }
  const playerState_t *ps = &cl.snap.ps;
  vec3_t forward, up;
  AnglesToVectors(ps->viewangles, forward, nullptr, up);
  float scale = cl_mumbleScale->value;
  // Mumble's second axis points up: ours are x, y on the ground and z up.
  const float position[3] = {ps->origin[0] * scale, ps->origin[2] * scale, ps->origin[1] * scale};
  const float front[3] = {forward[0], forward[2], forward[1]};
  const float top[3] = {up[0], up[2], up[1]};
  if (cl_useMumble->integer > 1) {
    fprintf(stderr, "%f %f %f, %f %f %f, %f %f %f\n", position[0], position[1], position[2], front[0], front[1],
            front[2], top[0], top[1], top[2]);
  }
  Mumble_UpdateAvatarAndCamera(position, front, top);
}
