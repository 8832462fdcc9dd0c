// Virtual file system.
#include "common/files.h"

static bool fs_initialized;

bool FS_Initialized(void) { return fs_initialized; }

void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames) {
  (void)pakSums;
  (void)pakNames;
}
