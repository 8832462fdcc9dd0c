// Replays arbitrary bytes as an event journal through the event loop: every record
// is checked before it is dispatched, so a crash, a sanitizer report or a fatal
// error (the loop's "bad event type") is a fault. A consumer may drop (a joystick
// axis past the last is the client's own error), which ends that replay. The
// configuration data journal is empty, and the command buffer is emptied without
// running what reached it.
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/events.h"
#include "common/files.h"
#include "fuzz_support.h"

static char fuzz_printBuffer[4096];

static std::string fuzz_root, fuzz_gameDir;

// The process's folder goes when it exits; libFuzzer leaves through exit().
static void Fuzz_RemoveFolder(void) {
  std::error_code ignored;
  std::filesystem::remove_all(fuzz_root, ignored);
}

static void Fuzz_Setup(void) {
  const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string root = std::string(dir) + "/journal_fuzz_" + std::to_string(getpid());
  fuzz_root = root;
  atexit(Fuzz_RemoveFolder);
  fuzz_gameDir = root + "/main";
  mkdir(root.c_str(), 0700);
  mkdir(fuzz_gameDir.c_str(), 0700);
  Cvar_Init();
  Cmd_Init();
  Cbuf_Init();
  Cvar_Set("fs_basepath", root.c_str());
  Cvar_Set("fs_homepath", root.c_str());
  Cvar_Set("fs_libpath", "");
  FS_Startup("main");
}

static void Fuzz_Write(const std::string &name, const uint8_t *data, size_t size) {
  FILE *f = fopen((fuzz_gameDir + "/" + name).c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready;
  if (!ready) {
    Fuzz_Setup();
    ready = true;
  }
  Fuzz_Write("journal_fz.dat", data, size);
  Fuzz_Write("journal_data_fz.dat", nullptr, 0);

  Com_BeginRedirect(fuzz_printBuffer, sizeof(fuzz_printBuffer), Fuzz_DiscardPrints);
  Cvar_Set("journal", "_fz");
  Com_InitJournaling();
  static jmp_buf point;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  if (setjmp(point) == 0) {
    // Each loop ends at an SE_NONE record or at the end of the replay.
    for (int i = 0; i < 4096 && Cvar_VariableIntegerValue("journal") == 2; i++) {
      Com_EventLoop();
    }
  } else if (Com_LastErrorCode() != ERR_DROP) {
    fprintf(stderr, "error %d: %s\n", Com_LastErrorCode(), Com_LastErrorText());
    abort();
  }
  Com_SetErrorReturn(nullptr);
  Com_ShutdownJournal();
  // A replay cut short by a drop leaves the cvar as the next input sets it, which
  // would then change nothing.
  Cvar_Set("journal", "0");
  Com_ClearEvents();
  Cbuf_Init();
  Com_EndRedirect();
  return 0;
}

FUZZ_TARGET(OneInput)
