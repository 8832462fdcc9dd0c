// Arbitrary bytes as a layout file, loaded as the level start loads it. Every run
// ends without a fault or the game's own error (the entity array filling up), each
// placed buildable has a valid number, and the pool is untouched.
#include "game_files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  GameFuzz_Start(FuzzFiles_SystemCall);
  BG_InitMemoryPool();
  memset(&level, 0, sizeof(level));
  level.maxclients = MAX_CLIENTS;
  G_InitEntityArrays();
  FuzzFiles_Serve("layouts/fuzz/base.dat", data, size);
  fuzzCvars["mapname"] = "fuzz";
  Zu_strncpyz(level.layout, "base", sizeof(level.layout));
  int before = BG_MemoryFree();
  GameFuzz_Catch([] { G_LoadLayout(); });
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    int buildable = g_entities[i].s.modelindex;
    if (g_entities[i].inuse && (buildable <= BLD_NONE || buildable >= BLD_NUM_BUILDABLES)) abort();
  }
  if (BG_MemoryFree() != before) abort();
  return 0;
}
