/*
 * Backs the collision code with C library calls and process-wide state. Hunk blocks are remembered
 * so that they can be freed together between maps, while zone blocks are freed singly by their
 * holder. File reads resolve against the current root, which must be set before a map or script is
 * loaded.
 */
#include "support/collision/cm_shim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/translate.h"
#include "collision/cm_public.h"

static std::string fileRoot = ".";
static std::vector<void *> hunk;

void CMShim_SetFileRoot(const std::string &root) { fileRoot = root; }

// Pointers into the hunk die here, so the collision model must let go of its map first.
void CMShim_ClearHunk(void) {
  for (void *p : hunk) free(p);
  hunk.clear();
}

void CMShim_Trace(trace_t *tr, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                  int passEntity, int mask) {
  CM_BoxTrace(tr, start, end, mins ? mins : vec3_origin, maxs ? maxs : vec3_origin, 0, mask, CM_TRACE_BOX);
  // A move that starts in solid counts as hitting the world even if its fraction stayed at 1.
  tr->entityNum = tr->fraction < 1.0f || tr->startsolid ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
}

int CMShim_PointContents(const vec3_t point, int passEntity) { return CM_PointContents(point, 0); }

void *Hunk_Alloc(int size, hunkPref_t preference) {
  if (size < 0) Com_Error(ERR_DROP, "Hunk_Alloc: bad size %i", size);
  // The spare byte keeps a request for 0 bytes from yielding null, so null can only mean failure.
  void *p = calloc(1, (size_t)size + 1);
  if (!p) Com_Error(ERR_DROP, "Hunk_Alloc failed on %i", size);
  hunk.push_back(p);
  return p;
}

void *Z_Malloc(int size) {
  if (size < 0) Com_Error(ERR_DROP, "Z_Malloc: bad size %i", size);
  void *p = calloc(1, (size_t)size + 1);
  if (!p) Com_Error(ERR_DROP, "Z_Malloc: failed on allocation of %i bytes", size);
  return p;
}

void Z_Free(void *ptr) { free(ptr); }

int FS_ReadFile(const char *path, void **buffer) {
  if (buffer) *buffer = nullptr;
  FILE *f = fopen((fileRoot + "/" + path).c_str(), "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  long length = ftell(f);
  fseek(f, 0, SEEK_SET);
  if (buffer) {
    // Zeroed memory and the extra byte leave the contents terminated, so text files can be parsed
    // as strings.
    char *data = (char *)Z_Malloc((int)length + 1);
    if (fread(data, 1, (size_t)length, f) != (size_t)length) length = -1;
    *buffer = data;
  }
  fclose(f);
  return (int)length;
}

void FS_FreeFile(void *buffer) { free(buffer); }

cvar_t *Cvar_Get(const char *name, const char *defaultValue, int flags) {
  static std::map<std::string, cvar_t *> cvars;
  // The reference is to the table's own slot, so filling cv registers it. The first call fixes the
  // default and flags; later calls for that name return the same record and ignore theirs.
  cvar_t *&cv = cvars[name];
  if (!cv) {
    cv = (cvar_t *)calloc(1, sizeof(cvar_t));
    cv->name = strdup(name);
    cv->string = strdup(defaultValue);
    cv->resetString = strdup(defaultValue);
    cv->flags = flags;
    cv->value = (float)atof(defaultValue);
    cv->integer = atoi(defaultValue);
  }
  return cv;
}

void Com_DPrintf(const char *fmt, ...) {}

const char *Trans_Translate(const char *text) { return text; }
