// Arbitrary bytes as the map rotation file: parsed, dumped, stepped and listed, then
// freed. Every run ends without a fault, and the pool gets back all it lent.
#include "admin/g_admin.h"
#include "admin/g_maprotation.h"
#include "game_files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  GameFuzz_Start(FuzzFiles_SystemCall);
  BG_InitMemoryPool();
  G_ForgetMapRotations();
  memset(&level, 0, sizeof(level));
  FuzzFiles_Serve(MAPROTATION_FILE, data, size);
  int before = BG_MemoryFree();
  if (GameFuzz_Catch([] {
        G_LoadMapRotations();
        G_DumpMapRotations();
        for (int i = 0; i < 3; i++) G_StepMapRotation(0);
        G_ListRotation(nullptr);
        G_FreeMapRotations();
      }))
    abort();  // nothing here may end the level
  BG_DefragmentMemory();
  if (BG_MemoryFree() != before) abort();
  return 0;
}
