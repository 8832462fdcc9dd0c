// Hostile demo files at the client: each input is written as "demos/fuzz.dm_86"
// and played with "demo fuzz", then read on record by record as the cgame's clock
// would. Whatever the file holds, playback either runs to its end or stops with a
// drop error; it never fails otherwise, overruns a buffer or leaks memory.
#include <sys/stat.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/msg.h"
#include "fuzz_client.h"
#include "fuzz_support.h"

static const int kMaxRecordsRead = 256;
static std::string demoPath;
static char printed[1024];

// A drop error is how a bad demo ends; any other error is a fault.
static void Fuzz_Run(void (*body)(void)) {
  static jmp_buf point;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  if (setjmp(point) == 0) {
    body();
  } else if (Com_LastErrorCode() != ERR_DROP) {
    fprintf(stderr, "error %d: %s\n", Com_LastErrorCode(), Com_LastErrorText());
    abort();
  }
  Com_SetErrorReturn(nullptr);
}

// Where each input goes, beside the installation's least cgame.
static void Fuzz_PrepareFolders(void) {
  Fuzz_InstallCgame();
  std::string root = Cvar_VariableString("fs_basepath");
  mkdir((root + "/main/demos").c_str(), 0700);
  demoPath = root + "/main/demos/fuzz.dm_86";
}

static void Fuzz_WriteDemo(const uint8_t *data, size_t size) {
  FILE *f = fopen(demoPath.c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

static void Fuzz_Play(void) {
  Cmd_ExecuteString("demo fuzz");
  for (int i = 0; i < kMaxRecordsRead && clc.demo.playing; i++) CL_ReadDemoMessage();
}

// The fuzz targets' client is not running (cl_running 0), so a disconnect does
// nothing: the connection's state is put back by hand.
static void Fuzz_Stop(void) {
  CL_CloseDemoFile();
  CL_ShutdownCGame();
  CL_ClearLevel();
  memset(&clc, 0, sizeof(clc));
  cls.state = CONN_DISCONNECTED;
}

static void Fuzz_PlayWhole(void) {
  Fuzz_Run(Fuzz_Play);
  Fuzz_Stop();
  Hunk_ClearToMark();
}

// Loading a level writes the hunk size file beside the demos, and the file
// system's cache of the folder's names grows with it: a few levels first, so
// that what an input leaves behind is its own.
static void Fuzz_Start(void) {
  Fuzz_StartHunk("64");
  Fuzz_StartClient("cl_demo_fuzz");
  Fuzz_PrepareFolders();
  Hunk_SetMark();

  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_gamestate);
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_configstring);
  MSG_WriteShort(&msg, 0);
  MSG_WriteBigString(&msg, "\\mapname\\plaza");
  MSG_WriteByte(&msg, svc_EOF);
  MSG_WriteLong(&msg, 0);
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_EOF);
  std::string demo(8 + msg.curSize, '\0');
  int header[2] = {1, msg.curSize};  // a little-endian machine
  memcpy(&demo[0], header, 8);
  memcpy(&demo[8], buffer, msg.curSize);
  Fuzz_WriteDemo((const uint8_t *)demo.data(), demo.size());
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  for (int i = 0; i < 3; i++) Fuzz_PlayWhole();
  Com_EndRedirect();
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool started = (Fuzz_Start(), true);
  (void)started;
  if (size > 4 * MAX_MSGLEN) return 0;
  Fuzz_WriteDemo(data, size);
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  Fuzz_PlayWhole();
  Com_EndRedirect();
  return 0;
}

FUZZ_TARGET(OneInput)
