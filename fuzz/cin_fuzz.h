// What the cinematic fuzz targets share: a file system over a folder of the
// process's own, a hunk for the drawing code, a clock the target moves, and a
// renderer that reads every frame it is handed to its last byte.
#ifndef FUZZ_CIN_FUZZ_H
#define FUZZ_CIN_FUZZ_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/cin_local.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "fuzz_support.h"

static std::string cinFuzz_root;
static int cinFuzz_msec;
static volatile uint32_t cinFuzz_sum;

static void CinFuzz_RemoveFolder(void) {
  std::error_code ignored;
  std::filesystem::remove_all(cinFuzz_root, ignored);
}

static int CinFuzz_Clock(void) { return cinFuzz_msec; }

// The first and the last byte: the sanitizer sees a frame that ends outside its buffer.
static void CinFuzz_Read(const byte *data, int bytes) {
  if (bytes > 0) cinFuzz_sum += data[0] + data[bytes - 1];
}

static void CinFuzz_Draw(int, int, int, int, int cols, int rows, const byte *data, int, qbool32_t) {
  CinFuzz_Read(data, cols * rows * 4);
}

static void CinFuzz_Upload(int, int, int cols, int rows, const byte *data, int, qbool32_t) {
  // The upload is handed 256 x 256 whatever the frame: the renderer reads what the
  // frame holds, at most that.
  const cinHandle_t *h = nullptr;
  for (const cinHandle_t &c : cinHandles)
    if (c.frame == data) h = &c;
  int bytes = h ? h->drawWidth * h->drawHeight * 4 : 0;
  CinFuzz_Read(data, bytes < cols * rows * 4 ? bytes : cols * rows * 4);
}

static void CinFuzz_Setup(const char *name) {
  const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  cinFuzz_root = std::string(dir) + "/" + name + "_" + std::to_string(getpid());
  atexit(CinFuzz_RemoveFolder);
  std::filesystem::create_directories(cinFuzz_root + "/main/video");
  Cvar_Init();
  Cmd_Init();
  Cbuf_Init();
  Fuzz_StartHunk("8");
  Cvar_Set("fs_basepath", cinFuzz_root.c_str());
  Cvar_Set("fs_homepath", cinFuzz_root.c_str());
  Cvar_Set("fs_libpath", "");
  Cvar_Get("timescale", "1", 0);
  FS_Startup("main");
  Cvar_Get("r_inGameVideo", "1", CVAR_ARCHIVE);  // as the client's start-up registers it
  CIN_SetClock(CinFuzz_Clock);
  re.DrawStretchRaw = CinFuzz_Draw;
  re.UploadCinematic = CinFuzz_Upload;
  cls.glconfig.vidWidth = 640;
  cls.glconfig.vidHeight = 480;
}

static void CinFuzz_Write(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen((cinFuzz_root + "/main/" + path).c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

// Runs body with prints dropped; an error that is not a drop error is a fault.
template <typename Body>
static void CinFuzz_Run(Body body) {
  static char printBuffer[4096];
  static jmp_buf point;
  Com_ResetErrorHistory();
  Com_BeginRedirect(printBuffer, sizeof(printBuffer), Fuzz_DiscardPrints);
  jmp_buf *previous = Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  if (setjmp(point) == 0)
    body();
  else if (Com_LastErrorCode() != ERR_DROP)
    abort();
  Com_SetErrorReturn(previous);
  Com_SetFatalReturn(false);
  Com_EndRedirect();
}

// Opens a video and plays it to its end or for `runs` runs, 40 ms apart, drawing
// and uploading after each, then closes it. Every input starts at the same time.
static void CinFuzz_Play(const char *name, int flags, int runs) {
  cinFuzz_msec = 100000;
  int handle = SCR_PlayCinematic(name, 0, 0, 640, 480, flags);
  for (int i = 0; i < runs && handle >= 0; i++) {
    cinFuzz_msec += 40;
    cinStatus_t status = CIN_RunCinematic(handle);
    CIN_DrawCinematic(handle);
    CIN_UploadCinematic(handle);
    if (status == CIN_STATUS_EOF || status == CIN_STATUS_IDLE) break;
  }
  CIN_StopCinematic(handle);
}

#endif
