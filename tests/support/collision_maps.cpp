/*
 * Puts maps into the collision model from bytes in memory and hands load errors back as values.
 * BuildAndLoadScene resets the hunk and the model itself; LoadBuiltMap and LoadDefaultMap do not,
 * so CollisionTestReset has to run before them.
 */
#include "support/collision_maps.h"

#include <cstdio>

#include "collision/cm_public.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "support/print_capture.h"

void CollisionTestReset(void) {
  static bool hunkReady;
  if (!hunkReady) {
    // A dedicated-sized hunk is plenty for the test maps.
    Cvar_Get("dedicated", "0", 0);
    Cvar_Set("dedicated", "1");
    Cvar_Get("com_hunkMegs", DEF_HUNK_MEGS, 0);
    Cvar_Set("com_hunkMegs", "160");
    {
      PrintCapture quiet;
      Com_InitHunkMemory();
    }
    // The value 1 is needed only while the hunk is sized.
    Cvar_Set("dedicated", "0");
    hunkReady = true;
  }
  CM_ClearMap();
  Hunk_Clear();
}

CaughtError LoadBuiltMap(const mwMap &map, const char *name, bool clientload, int *checksum) {
  // An error leaves the body by longjmp, so it holds only plain pointers and numbers.
  const std::vector<uint8_t> *bytes = &map.bytes;
  return CatchError([&] {
    CM_LoadMapFromMemory(name, bytes->data(), (int)bytes->size(), clientload, checksum);
  });
}

CaughtError LoadDefaultMap(void) {
  FILE *f = fopen(CDM_DEFAULT_MAP_FILE, "rb");
  if (!f) {
    CaughtError e;
    e.raised = true;
    e.text = std::string("cannot read ") + CDM_DEFAULT_MAP_FILE;
    return e;
  }
  mwMap m;
  int c;
  // An int keeps a 0xFF byte (255) apart from EOF.
  while ((c = fgetc(f)) != EOF)
    m.bytes.push_back((uint8_t)c);
  fclose(f);
  return LoadBuiltMap(m, "maps/plaza.bsp");
}

bool BuildAndLoadScene(const mwScene &scene, mwMap *map, std::string *why) {
  if (!MW_Build(scene, map, why))
    return false;
  CollisionTestReset();
  CaughtError e;
  {
    PrintCapture quiet;
    e = LoadBuiltMap(*map);
  }
  if (e.raised) {
    *why = e.text;
    return false;
  }
  return true;
}
