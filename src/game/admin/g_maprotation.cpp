// Map rotation while the server runs none: maps change only by command.
#include "admin/g_admin.h"

static void LoadMapRotations(void) {}
static void DumpMapRotations(void) {}
static void FreeMapRotations(void) {}
static bool MapRotationRunning(void) { return false; }
static void StepMapRotation(int stepCount) {}

static bool MapFileExists(const char *map) {
  return trap_OpenFile(va("maps/%s.bsp", map), nullptr, FS_READ) > 0;
}

static void ListRotation(gentity_t *ent) {
  admin_tell(ent, G_QuoteString("^3listrotation: ^7there is no active map rotation on this server\n"));
}

void G_MapRotationServices(gameServices_t *s) {
  s->G_LoadMapRotations = LoadMapRotations;
  s->G_DumpMapRotations = DumpMapRotations;
  s->G_FreeMapRotations = FreeMapRotations;
  s->G_MapRotationRunning = MapRotationRunning;
  s->G_StepMapRotation = StepMapRotation;
  s->G_MapFileExists = MapFileExists;
  s->G_ListRotation = ListRotation;
}
