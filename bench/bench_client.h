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
#include "common/vm.h"
#include "platform/sys.h"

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

// Entity i of the benchmarks' scene: the players first, then the other entities
// spread over numbers and over the map, each with a model of its own.
static inline void Bench_SceneEntity(entityState_t *e, int i, int players) {
  e->number = i < players ? i : players + (i - players) * 3;
  e->eType = i < players ? 1 : 3;
  e->modelindex = 1 + i % 40;
  e->pos.trType = 1;
  e->pos.trBase[0] = (float)(i * 16 % 2000);
  e->pos.trBase[1] = (float)(i * 40 % 2000);
  e->pos.trBase[2] = 24;
  e->clientNum = i < players ? i : 0;
}

// The client as a player runs it, for the benchmarks that play through the
// stand-ins: SDL's dummy video, the hunk and the module host, roots of its own
// beside the library root (which holds the map and the stand-ins), CL_Init and
// the stand-in renderer. Its prints are dropped.
static inline void Bench_StartClientWithStandins(const char *name, const char *libraryRoot) {
  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Bench_DiscardPrints);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  Sys_PlatformInit();
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  Cvar_Get("developer", "0", 0);
  Cvar_Get("dedicated", "0", 0);
  Cvar_Get("com_hunkMegs", "128", 0);
  Com_InitHunkMemory();
  VM_Startup();
  Cvar_Get("timescale", "1", 0);
  std::string base = std::string("/tmp/cdm_") + name + "_base_XXXXXX";
  std::string home = std::string("/tmp/cdm_") + name + "_home_XXXXXX";
  if (!mkdtemp(&base[0]) || !mkdtemp(&home[0])) abort();
  Cvar_Set("fs_basepath", base.c_str());
  Cvar_Set("fs_homepath", home.c_str());
  Cvar_Set("fs_libpath", libraryRoot);
  FS_Startup("main");
  Com_CryptoInit();
  CL_Init();
  Cvar_Set("cl_renderer", "Mem");
  CL_StartRenderer();
  Com_EndRedirect();
}

#endif
