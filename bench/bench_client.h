// The client in process for the client's benchmarks: commands, cvars, a file system
// over a scratch folder of its own and CL_Init, all with their prints dropped; the
// first call of a program starts it, later ones find it running.
#ifndef BENCH_BENCH_CLIENT_H
#define BENCH_BENCH_CLIENT_H

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"

static inline void Bench_DiscardPrints(char *buffer) { buffer[0] = '\0'; }

// true when this call started it.
static inline bool Bench_StartClient(const char *name) {
  static bool started;
  if (started) return false;
  started = true;
  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Bench_DiscardPrints);
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  Cvar_Get("developer", "0", 0);
  std::string home = std::string("/tmp/cdm_") + name + "_XXXXXX";
  if (!mkdtemp(&home[0])) abort();
  Cvar_Set("fs_basepath", home.c_str());
  Cvar_Set("fs_homepath", home.c_str());
  Cvar_Set("fs_libpath", "");
  FS_Startup("main");
  Com_CryptoInit();
  CL_Init();
  Com_EndRedirect();
  return true;
}

#endif
