// The client in process for the client's fuzz targets: commands and cvars, a file
// system over a scratch installation of its own (a gamestate with another checksum
// feed restarts it, which wants a default.cfg), and CL_Init, all with their prints
// dropped. The client has no renderer, sound or ui here: cl_running goes back to
// 0, so a drop error's flush of the level has nothing to start again.
#ifndef FUZZ_CLIENT_H
#define FUZZ_CLIENT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "fuzz_support.h"

// The scratch installation, removed when the run ends.
static inline std::string &Fuzz_ClientRoot(void) {
  static std::string root;
  return root;
}

static inline void Fuzz_RemoveClientRoot(void) {
  std::error_code ignored;
  std::filesystem::remove_all(Fuzz_ClientRoot(), ignored);
}

static inline void Fuzz_StartClient(const char *name) {
  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  Cvar_Get("developer", "0", 0);
  // In memory where the system has it: some targets write files for every input.
  struct stat shm;
  const char *folder = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
  std::string &root = Fuzz_ClientRoot();
  root = std::string(folder) + "/cdm_" + name + "_XXXXXX";
  if (!mkdtemp(&root[0])) abort();
  atexit(Fuzz_RemoveClientRoot);
  std::string game = root + "/main";
  mkdir(game.c_str(), 0700);
  FILE *cfg = fopen((game + "/default.cfg").c_str(), "w");
  if (!cfg) abort();
  fputs("// the fuzz target's installation\n", cfg);
  fclose(cfg);
  Cvar_Set("fs_basepath", root.c_str());
  Cvar_Set("fs_homepath", root.c_str());
  Cvar_Set("fs_libpath", "");
  FS_InitFilesystem();
  Com_CryptoInit();
  CL_Init();
  Cvar_Set("cl_running", "0");
  Com_EndRedirect();
}

#ifdef CDM_SOURCE_DIR
#include "zvmasm.h"

// Every gamestate loads the level: the least cgame of the stand-ins, which needs
// neither map nor renderer, assembled from its listing into the installation.
static inline void Fuzz_InstallCgame(void) {
  std::string listing, error;
  FILE *f = fopen(CDM_SOURCE_DIR "/tests/support/standin/cgame_minimal.asm", "rb");
  if (!f) abort();
  for (int c; (c = fgetc(f)) != EOF;) listing += (char)c;
  fclose(f);
  zvmasmOutput_t out;
  if (!Zvmasm_Assemble(listing, &out, &error)) abort();
  std::string folder = std::string(Cvar_VariableString("fs_basepath")) + "/main/vm";
  mkdir(folder.c_str(), 0700);
  f = fopen((folder + "/cgame.zvm").c_str(), "wb");
  if (!f || fwrite(out.image.data(), 1, out.image.size(), f) != out.image.size()) abort();
  fclose(f);
}
#endif

#endif
