/*
 * Lets the game's movement code run in a plain program by answering its system calls and loading a
 * map for its traces. PmHost_Start comes first: it gives HostSystemCall to the game, then reads
 * the attribute files under gameRoot through that entry. A map load follows, with Guarded turning
 * a game error into a false return. PmHost_InitPlayer and then PmHost_InitMove fill the state and
 * the record for a move. The root folder, printed text, error point and file table are shared
 * statics, so a process has one host.
 */
#include "pm_host.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "collision/cm_public.h"
#include "g_local.h"
#include "support/collision/cm_shim.h"

#define MAX_HOST_FILES 8

static std::string gameRoot = ".";
static std::string printed;
static jmp_buf *errorPoint;
static FILE *files[MAX_HOST_FILES + 1];  // by handle; 0 is no file

// Takes the lowest free slot from 1 and returns the file's length, or -1 with the handle left at 0
// when the table is full or the file cannot be opened.
static int OpenFile(const char *path, fileHandle_t *handle) {
  if (handle) *handle = 0;
  int h = 1;
  while (h <= MAX_HOST_FILES && files[h]) h++;
  if (h > MAX_HOST_FILES || !handle) return -1;
  FILE *f = fopen((gameRoot + "/" + path).c_str(), "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  long length = ftell(f);
  fseek(f, 0, SEEK_SET);
  files[h] = f;
  *handle = h;
  return (int)length;
}

static FILE *HostFile(intptr_t handle) { return handle > 0 && handle <= MAX_HOST_FILES ? files[handle] : nullptr; }

static intptr_t HostSystemCall(intptr_t number, ...) {
  va_list ap;
  va_start(ap, number);
  intptr_t result = 0;
  switch (number) {
    case G_PRINT:
      printed += va_arg(ap, const char *);
      break;
    case G_ERROR: {
      const char *text = va_arg(ap, const char *);
      // Neither exit nor longjmp comes back here, so the argument list is closed first.
      va_end(ap);
      if (!errorPoint) {
        fprintf(stderr, "game error: %s\n", text);
        exit(1);
      }
      // Replaces the earlier prints, so Guarded reports the error text alone.
      printed = text;
      longjmp(*errorPoint, 1);
    }
    case G_FS_FOPEN_FILE: {
      const char *path = va_arg(ap, const char *);
      fileHandle_t *handle = va_arg(ap, fileHandle_t *);
      result = OpenFile(path, handle);
      break;
    }
    case G_FS_READ: {
      void *buffer = va_arg(ap, void *);
      int length = va_arg(ap, int);
      FILE *f = HostFile(va_arg(ap, intptr_t));
      result = f && length > 0 ? (intptr_t)fread(buffer, 1, (size_t)length, f) : 0;
      break;
    }
    case G_FS_FCLOSE_FILE: {
      intptr_t handle = va_arg(ap, intptr_t);
      if (FILE *f = HostFile(handle)) {
        fclose(f);
        files[handle] = nullptr;
      }
      break;
    }
    default:
      break;
  }
  va_end(ap);
  return result;
}

// Runs body; false with the game error's text when it raised one.
template <typename F>
static bool Guarded(F body, std::string *why) {
  jmp_buf point;
  // Saving the outer point lets guarded calls nest. Volatile keeps these locals readable when
  // longjmp returns through setjmp a second time.
  jmp_buf *volatile previous = errorPoint;
  errorPoint = &point;
  volatile bool ok = true;
  if (setjmp(point) == 0)
    body();
  else
    ok = false;
  errorPoint = previous;
  if (!ok) *why = printed;
  return ok;
}

bool PmHost_Start(const char *gameFolder, std::string *why) {
  static bool entered;
  if (!entered) {
    dllEntry(HostSystemCall);
    entered = true;
  }
  gameRoot = gameFolder;
  // Text left from an earlier start would count as a failure below.
  printed.clear();
  BG_InitMemoryPool();
  BG_LoadClassAttrs();
  BG_LoadClassModels();
  BG_LoadWeaponAttrs();
  BG_LoadUpgradeAttrs();
  // Anything printed during the loads means failure; the first line becomes the reason.
  if (!printed.empty()) {
    *why = printed.substr(0, printed.find('\n'));
    return false;
  }
  return true;
}

static bool LoadMap(const char *name, const void *bytes, size_t length, std::string *why) {
  // The old map and its hunk memory go before the new map is loaded.
  CM_ClearMap();
  CMShim_ClearHunk();
  return Guarded([&] { CM_LoadMapFromMemory(name, bytes, (int)length, false, nullptr); }, why);
}

bool PmHost_LoadScene(const mwScene &scene, std::string *why) {
  mwMap map;
  return MW_Build(scene, &map, why) && LoadMap("maps/scene.bsp", map.bytes.data(), map.bytes.size(), why);
}

bool PmHost_LoadScene(const char *name, std::string *why) {
  mwScene scene;
  if (!MW_MakeScene(name, 256, &scene)) {
    *why = std::string("no scene ") + name;
    return false;
  }
  return PmHost_LoadScene(scene, why);
}

bool PmHost_LoadMapFile(const char *path, std::string *why) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    *why = std::string("cannot open ") + path;
    return false;
  }
  std::vector<char> bytes;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  return LoadMap(path, bytes.data(), bytes.size(), why);
}

void PmHost_InitPlayer(playerState_t *ps, int pclass, const vec3_t origin, float yaw) {
  const classAttr_t *attr = BG_ClassAttrs(pclass);
  memset(ps, 0, sizeof(*ps));
  VectorCopy(origin, ps->origin);
  ps->viewangles[YAW] = yaw;
  // With the start yaw as the delta, a command angle of 0 faces yaw, so command angles are
  // relative to the start.
  ps->delta_angles[YAW] = ANGLE2SHORT(yaw);
  ps->stats[STAT_CLASS] = pclass;
  ps->stats[STAT_HEALTH] = ps->stats[STAT_MAX_HEALTH] = attr->health;
  if (pclass == CLS_SPECTATOR) {
    ps->pm_type = PM_SPECTATOR;
    ps->stats[STAT_TEAM] = TEAM_NONE;
    ps->speed = (int)attr->speed;
  } else {
    ps->stats[STAT_TEAM] = pclass >= CLS_HUMAN_BASE ? TEAM_HUMANS : TEAM_ALIENS;
    // A class speed of 1.25 gives 400.
    ps->speed = (int)(320.0f * attr->speed);
  }
  ps->stats[STAT_STAMINA] = 2000;
  ps->gravity = DEFAULT_GRAVITY;
  ps->viewheight = BG_ClassModel(pclass)->viewheight;
  ps->groundEntityNum = ENTITYNUM_NONE;
  VectorSet(ps->grapplePoint, 0.0f, 0.0f, 1.0f);
}

void PmHost_InitMove(pmove_t *pm, playerState_t *ps, pmoveExt_t *pmext) {
  // Clears the record, so callers must set the command and their own step settings after this
  // call.
  memset(pm, 0, sizeof(*pm));
  pm->ps = ps;
  pm->pmext = pmext;
  pm->tracemask = ps->stats[STAT_HEALTH] > 0 ? MASK_PLAYERSOLID : MASK_DEADSOLID;
  pm->pmove_fixed = 1;
  pm->pmove_msec = 8;
  pm->pmove_accurate = 1;
  pm->trace = CMShim_Trace;
  pm->pointcontents = CMShim_PointContents;
}
