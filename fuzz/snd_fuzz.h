// What the sound loaders' targets share: a game folder of their own, where each
// input becomes a sound file that is loaded whole (and resampled into sample
// memory) and read as a stream to its end. A refused file is an expected answer;
// a crash, a sanitizer report or an error raised is a fault.
#ifndef FUZZ_SND_FUZZ_H
#define FUZZ_SND_FUZZ_H

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "client/snd_local.h"
#include "common/cmd.h"
#include "common/files.h"
#include "fuzz_support.h"

static std::string sndFuzz_root;

static void SndFuzz_RemoveFolder(void) {
  std::error_code ignored;
  std::filesystem::remove_all(sndFuzz_root, ignored);
}

static void SndFuzz_Setup(const char *tag) {
  const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  sndFuzz_root = std::string(dir) + "/" + tag + "_" + std::to_string(getpid());
  atexit(SndFuzz_RemoveFolder);
  std::filesystem::create_directories(sndFuzz_root + "/main/sound");
  Cvar_Init();
  Cmd_Init();
  Cbuf_Init();
  Fuzz_StartHunk("128");  // room for the largest Ogg load
  Cvar_Set("fs_basepath", sndFuzz_root.c_str());
  Cvar_Set("fs_homepath", sndFuzz_root.c_str());
  Cvar_Set("fs_libpath", "");
  Cvar_Set("com_soundMegs", "1");
  static char printBuffer[1024];
  Com_BeginRedirect(printBuffer, sizeof(printBuffer), Fuzz_DiscardPrints);
  FS_Startup("main");
  S_CodecInit();
  S_Mem_Init();
  Com_EndRedirect();
  s_output.speed = 22050;
  s_output.channels = 2;
}

// Loads the input as sound/fuzz<extension> every way the engine reads sounds.
static int SndFuzz_OneInput(const char *tag, const char *extension, const uint8_t *data, size_t size) {
  static bool ready;
  if (!ready) {
    SndFuzz_Setup(tag);
    ready = true;
  }
  std::string name = std::string("sound/fuzz") + extension;
  FILE *f = fopen((sndFuzz_root + "/main/" + name).c_str(), "wb");
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  static char printBuffer[4096];
  Com_BeginRedirect(printBuffer, sizeof(printBuffer), Fuzz_DiscardPrints);
  // Whole, into chunks at the output rate; the chunks go back at once.
  sfx_t *sfx = S_FindName(name.c_str());
  if (S_Mem_LoadSound(sfx)) {
    sfx->loaded = true;
    while (sfx->chunks && S_FreeOldestSound()) {
    }
  }
  // As music: read in pieces to the end.
  soundStream_t *stream = S_CodecOpenStream(name.c_str());
  if (stream) {
    static char buffer[4096];
    for (int i = 0; i < 100000 && S_CodecReadStream(stream, sizeof(buffer), buffer) > 0; i++) {
    }
    S_CodecCloseStream(stream);
  }
  Com_EndRedirect();
  return 0;
}

#endif
