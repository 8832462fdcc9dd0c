// Cinematic handles: 16 videos open at once for the modules, the renderer's video
// textures and the client's full-screen player; each is advanced to the clock,
// drawn or uploaded as a texture, and closed. RoQ files decode in cin_roq.cpp, Ogg
// videos (".ogm") in cin_ogm.cpp.
#include <cstring>

#include "client/cin_local.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/vm.h"
#include "platform/sys.h"

cinHandle_t cinHandles[MAX_CINEMATIC_HANDLES];
int cinCurrentHandle = -1;
int cinClientHandle = -1;

// ---------------------------------------------------------------------------
// Clock and sound

static cinClock_t cinClock;

void CIN_SetClock(cinClock_t clock) { cinClock = clock; }

int CIN_Milliseconds(void) { return cinClock ? cinClock() : CL_ScaledMilliseconds(); }

uint32_t CIN_RoQMilliseconds(void) {
  return (uint32_t)(int64_t)((double)CIN_Milliseconds() * Cvar_VariableValue("timescale"));
}

void CIN_QueueSamples(int frames, int rate, const int16_t *samples) {
  S_RawSamples(0, frames, rate, 2, 2, (const byte *)samples, 1.0f, 1);
}

void CIN_SyncRawSamples(void) { s_rawend = s_soundtime; }

// ---------------------------------------------------------------------------
// Handles

// The handle the Ogg reader serves: a second Ogg video takes the reader over.
static int ogmHandle = -1;

// An open handle that has not ended: the only kind the operations act on.
static cinHandle_t *CIN_OpenHandle(int handle) {
  if (handle < 0 || handle >= MAX_CINEMATIC_HANDLES) return nullptr;
  cinHandle_t *h = &cinHandles[handle];
  return h->fileName[0] && h->status != CIN_STATUS_EOF ? h : nullptr;
}

static int CIN_HandleForVideo(void) {
  for (int i = 0; i < MAX_CINEMATIC_HANDLES; i++)
    if (!cinHandles[i].fileName[0]) return i;
  Com_Error(ERR_DROP, "CIN_HandleForVideo: none free");
}

// Gives back a slot whose open failed: its file is closed and its name cleared.
static int CIN_FailOpen(cinHandle_t *h) {
  if (h->file) FS_FCloseFile(h->file);
  h->file = 0;
  h->fileName[0] = '\0';
  cinCurrentHandle = -1;
  return -1;
}

static void CIN_StoreFlags(cinHandle_t *h, int x, int y, int w, int hgt, int flags) {
  h->x = x;
  h->y = y;
  h->width = w;
  h->height = hgt;
  h->dirty = true;
  h->looping = (flags & CIN_LOOP) != 0;
  h->holdAtEnd = (flags & CIN_HOLD) != 0;
  h->systemOwned = (flags & CIN_SYSTEM) != 0;
  h->silent = (flags & CIN_SILENT) != 0;
  h->shader = (flags & CIN_SHADER) != 0;
  h->wallState = 1;
  if (h->systemOwned) {
    if (uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, 0);
  } else {
    h->wallState = Cvar_VariableIntegerValue("r_inGameVideo");
  }
}

int SCR_PlayCinematic(const char *name, int x, int y, int w, int hgt, int flags) {
  char path[sizeof(cinHandles[0].fileName)];
  if (strchr(name, '/') || strchr(name, '\\'))
    Zu_strncpyz(path, name, sizeof(path));
  else
    Com_sprintf(path, sizeof(path), "video/%s", name);

  // Modules asking for the same video share its handle.
  if (!(flags & CIN_SYSTEM))
    for (int i = 0; i < MAX_CINEMATIC_HANDLES; i++)
      if (CIN_OpenHandle(i) && !strcmp(cinHandles[i].fileName, path)) return i;

  Com_DPrintf("SCR_PlayCinematic( %s )\n", name);
  RoQ_ClearDecoder();
  int handle = CIN_HandleForVideo();
  cinHandle_t *h = &cinHandles[handle];
  memset(h, 0, sizeof(*h));
  cinCurrentHandle = cinDecoder.servedHandle = handle;
  Zu_strncpyz(h->fileName, path, sizeof(h->fileName));

  const char *extension = strrchr(path, '.');
  if (extension && !Zu_stricmp(extension, ".ogm")) {
    // The one reader goes to this video; the one it served ends at its next run and
    // has no frame until then (the reader frees it).
    if (ogmHandle >= 0) cinHandles[ogmHandle].frame = nullptr;
    ogmHandle = -1;
    if (OGM_Open(path) != 0) {
      Com_Printf("failed to start OGM playback (%s)\n", name);
      OGM_Close();
      return CIN_FailOpen(h);
    }
    ogmHandle = handle;
    h->isOgm = true;
    CIN_StoreFlags(h, x, y, w, hgt, flags);
    if (h->systemOwned) cls.state = CONN_CINEMATIC;
    h->status = CIN_STATUS_PLAY;
    return handle;
  }

  h->roq.fileSize = FS_FOpenFileRead(path, &h->file, true);
  if (h->roq.fileSize <= 0) {
    Com_DPrintf("play(%s), ROQSize<=0\n", path);
    return CIN_FailOpen(h);
  }
  CIN_StoreFlags(h, x, y, w, hgt, flags);
  h->frameWidth = h->frameHeight = ROQ_MAX_SIDE;
  RoQ_InitDecoder();
  FS_Read(cinDecoder.chunk, 16, h->file);
  if ((cinDecoder.chunk[0] | cinDecoder.chunk[1] << 8) != ROQ_FILE_ID) {
    Com_DPrintf("trFMV::play(), invalid RoQ ID\n");
    return CIN_FailOpen(h);
  }
  if (!RoQ_BeginPlayback()) return CIN_FailOpen(h);
  h->status = CIN_STATUS_PLAY;
  Com_DPrintf("trFMV::play(), playing %s\n", path);
  if (h->systemOwned) cls.state = CONN_CINEMATIC;
  Con_Close();
  CIN_SyncRawSamples();
  return handle;
}

void CIN_FinishCinematic(void) {
  if (cinCurrentHandle < 0) return;
  cinHandle_t *h = &cinHandles[cinCurrentHandle];
  // A held video stays open; a slot already given back has nothing to finish.
  if (h->status == CIN_STATUS_IDLE || !h->fileName[0]) return;
  Com_DPrintf("finished cinematic\n");
  h->status = CIN_STATUS_IDLE;
  if (h->file) FS_FCloseFile(h->file);
  h->file = 0;
  if (h->systemOwned) {
    cls.state = CONN_DISCONNECTED;
    const char *next = Cvar_VariableString("sv_nextmap");
    if (next[0]) {
      Cbuf_ExecuteText(EXEC_APPEND, va("%s\n", next));
      Cvar_Set("sv_nextmap", "");
    }
    cinClientHandle = -1;
  }
  h->fileName[0] = '\0';
  if (h->isOgm) {
    if (ogmHandle == cinCurrentHandle) {
      OGM_Close();
      ogmHandle = -1;
    }
    h->frame = nullptr;
  }
  cinCurrentHandle = -1;
}

// The picture the RoQ clock asks for: 30 a second since the stream's origin.
static int CIN_FrameClock(const cinHandle_t *h) {
  double clock = ((double)CIN_Milliseconds() * Cvar_VariableValue("timescale") - (double)h->startTime) * 3 / 100;
  if (clock > INT32_MAX) return INT32_MAX;
  if (clock < INT32_MIN) return INT32_MIN;
  return (int)clock;
}

static cinStatus_t CIN_RunRoQ(cinHandle_t *h) {
  uint32_t now = CIN_RoQMilliseconds();
  // A video texture that was not run for a while resumes where it stopped.
  int gap = (int)(now - h->lastTime);
  if (h->shader && (gap > 100 || gap < -100)) h->startTime += now - h->lastTime;
  h->frameClock = CIN_FrameClock(h);
  while (h->frameClock != h->roq.frameCounter && h->status == CIN_STATUS_PLAY) {
    uint32_t origin = h->startTime;
    RoQ_DecodeNextChunk();
    if (h->startTime != origin) h->frameClock = CIN_FrameClock(h);  // the info chunk restarted it
  }
  h->lastTime = now;
  if (h->status == CIN_STATUS_LOOPED) h->status = CIN_STATUS_PLAY;
  if (h->status == CIN_STATUS_EOF) {
    if (!h->looping) {
      CIN_FinishCinematic();
      return CIN_STATUS_EOF;
    }
    RoQ_Restart();
  }
  return h->status;
}

static cinStatus_t CIN_RunOgm(cinHandle_t *h) {
  int elapsed = h->startTime ? CIN_Milliseconds() - (int)h->startTime : 0;
  if (OGM_Run(elapsed)) {
    h->status = CIN_STATUS_EOF;
  } else {
    int width, height;
    const byte *frame = OGM_GetFrame(&width, &height);
    if (width != h->frameWidth || height != h->frameHeight) {
      h->frameWidth = h->drawWidth = width;
      h->frameHeight = h->drawHeight = height;
    }
    h->frame = frame;
    h->status = CIN_STATUS_PLAY;
    h->dirty = true;
  }
  if (!h->startTime) h->startTime = (uint32_t)CIN_Milliseconds();
  if (h->status != CIN_STATUS_EOF) return h->status;
  if (h->holdAtEnd) {
    h->status = CIN_STATUS_IDLE;
    return CIN_STATUS_IDLE;
  }
  if (h->looping) {
    OGM_Close();
    h->frame = nullptr;
    h->startTime = 0;
    if (OGM_Open(h->fileName) == 0) {
      h->status = CIN_STATUS_PLAY;
      return CIN_STATUS_PLAY;
    }
    ogmHandle = -1;
  }
  CIN_FinishCinematic();
  return CIN_STATUS_EOF;
}

cinStatus_t CIN_RunCinematic(int handle) {
  cinHandle_t *h = CIN_OpenHandle(handle);
  if (!h) return CIN_STATUS_EOF;
  if (h->isOgm) {
    // The reader went to another Ogg video: this one has ended.
    if (ogmHandle != handle) {
      h->status = CIN_STATUS_EOF;
      cinCurrentHandle = handle;
      CIN_FinishCinematic();
      return CIN_STATUS_EOF;
    }
  } else if (cinDecoder.servedHandle != handle) {
    // The frame buffers hold another stream: this one starts over.
    cinCurrentHandle = cinDecoder.servedHandle = handle;
    RoQ_Restart();
    if (h->status == CIN_STATUS_EOF) {  // its file no longer plays
      CIN_FinishCinematic();
      return CIN_STATUS_EOF;
    }
  }
  if (h->wallState < -1) return h->status;  // a frozen video texture
  cinCurrentHandle = handle;
  if (h->systemOwned && cls.state != CONN_CINEMATIC) return h->status;
  if (h->status == CIN_STATUS_IDLE) return CIN_STATUS_IDLE;
  return h->isOgm ? CIN_RunOgm(h) : CIN_RunRoQ(h);
}

cinStatus_t CIN_StopCinematic(int handle) {
  cinHandle_t *h = CIN_OpenHandle(handle);
  if (!h) return CIN_STATUS_EOF;
  cinCurrentHandle = handle;
  Com_DPrintf("trFMV::stop(), closing %s\n", h->fileName);
  if (h->systemOwned && cls.state != CONN_CINEMATIC) return h->status;
  h->status = CIN_STATUS_EOF;
  CIN_FinishCinematic();
  return CIN_STATUS_EOF;
}

void CIN_CloseAllVideos(void) {
  for (int i = 0; i < MAX_CINEMATIC_HANDLES; i++)
    if (CIN_OpenHandle(i)) CIN_StopCinematic(i);
}

void CIN_SetExtents(int handle, int x, int y, int w, int hgt) {
  cinHandle_t *h = CIN_OpenHandle(handle);
  if (!h) return;
  h->x = x;
  h->y = y;
  h->width = w;
  h->height = hgt;
  h->dirty = true;
}

// ---------------------------------------------------------------------------
// Drawing and uploading

#define CIN_RESAMPLE_SIDE 256

// A frame of another size than the renderer was told, as a 256 x 256 picture:
// averages of 2 x 2 or 2 x 1 pixels of a 512-pixel-wide frame, else every xs-th
// pixel of every ys-th row.
static void CIN_Resample(const cinHandle_t *h, byte *out) {
  const byte *in = h->frame;
  const int xs = h->frameWidth / CIN_RESAMPLE_SIDE, ys = h->frameHeight / CIN_RESAMPLE_SIDE;
  const int side = CIN_RESAMPLE_SIDE;
  if (xs == 2 && ys == 2) {
    for (int row = 0; row < side; row++)
      for (int i = 0; i < side * 4; i++) {
        const byte *a = in + row * 2 * 512 * 4 + (i >> 2) * 8 + (i & 3);
        out[row * side * 4 + i] = (byte)((a[0] + a[4] + a[512 * 4] + a[512 * 4 + 4]) >> 2);
      }
  } else if (xs == 2 && ys == 1) {
    for (int row = 0; row < side; row++)
      for (int i = 0; i < side * 4; i++) {
        const byte *a = in + row * 512 * 4 + (i >> 2) * 8 + (i & 3);
        out[row * side * 4 + i] = (byte)((a[0] + a[4]) >> 1);
      }
  } else {
    const int line = h->frameWidth == 512 ? 512 : 256;
    for (int row = 0; row < side; row++)
      for (int col = 0; col < side; col++)
        memcpy(out + (row * side + col) * 4, in + ((size_t)row * ys * line + col * xs) * 4, 4);
  }
}

void CIN_DrawCinematic(int handle) {
  cinHandle_t *h = CIN_OpenHandle(handle);
  if (!h || !h->frame) return;
  float x = (float)h->x, y = (float)h->y, w = (float)h->width, hgt = (float)h->height;
  SCR_AdjustFrom640(&x, &y, &w, &hgt);
  if (re.DrawStretchRaw) {
    if (h->dirty && (h->frameWidth != h->drawWidth || h->frameHeight != h->drawHeight)) {
      byte *picture = (byte *)Hunk_AllocateTempMemory(CIN_RESAMPLE_SIDE * CIN_RESAMPLE_SIDE * 4);
      CIN_Resample(h, picture);
      re.DrawStretchRaw((int)x, (int)y, (int)w, (int)hgt, CIN_RESAMPLE_SIDE, CIN_RESAMPLE_SIDE, picture, handle, 1);
      Hunk_FreeTempMemory(picture);
    } else {
      re.DrawStretchRaw((int)x, (int)y, (int)w, (int)hgt, h->drawWidth, h->drawHeight, h->frame, handle, h->dirty);
    }
  }
  h->dirty = false;
}

void CIN_UploadCinematic(int handle) {
  if (handle < 0 || handle >= MAX_CINEMATIC_HANDLES) return;
  cinHandle_t *h = &cinHandles[handle];
  if (!h->fileName[0] || !h->frame) return;
  // With in-game video off a video texture shows two changed frames, then freezes.
  if (h->wallState <= 0 && h->dirty) {
    if (h->wallState == 0)
      h->wallState = -1;
    else if (h->wallState == -1)
      h->wallState = -2;
    else
      h->dirty = false;
  }
  if (re.UploadCinematic)
    re.UploadCinematic(CIN_RESAMPLE_SIDE, CIN_RESAMPLE_SIDE, CIN_RESAMPLE_SIDE, CIN_RESAMPLE_SIDE, h->frame, handle,
                       h->dirty);
  if (!Cvar_VariableIntegerValue("r_inGameVideo") && h->wallState == 1) h->wallState = 0;
}

// ---------------------------------------------------------------------------
// The full-screen cinematic

static bool CIN_ClientHandleValid(void) { return cinClientHandle >= 0 && cinClientHandle < MAX_CINEMATIC_HANDLES; }

void SCR_RunCinematic(void) {
  if (CIN_ClientHandleValid()) CIN_RunCinematic(cinClientHandle);
}

void SCR_DrawCinematic(void) {
  if (CIN_ClientHandleValid()) CIN_DrawCinematic(cinClientHandle);
}

void SCR_StopCinematic(void) {
  if (!CIN_ClientHandleValid()) return;
  CIN_StopCinematic(cinClientHandle);
  S_StopAllSounds();
  cinClientHandle = -1;
}

#define CIN_PRELOAD_MSEC 100  // the longest the command waits for the first picture

void CL_PlayCinematic_f(void) {
  if (cls.state >= CONN_CONNECTING && cls.state <= CONN_ACTIVE) return;
  if (Cmd_Argc() < 2) {
    Cmd_PrintUsage("<file> [1 hold | 2 loop]", nullptr);
    return;
  }
  Com_DPrintf("CL_PlayCinematic_f\n");
  if (cls.state == CONN_CINEMATIC) SCR_StopCinematic();

  char name[MAX_QPATH * 4];
  Zu_strncpyz(name, Cmd_Argv(1), sizeof(name));
  const char *mode = Cmd_Argv(2);
  int flags = CIN_SYSTEM;
  if (mode[0] == '1' || !Zu_stricmp(name, "demoend.roq") || !Zu_stricmp(name, "end.roq")) flags |= CIN_HOLD;
  if (mode[0] == '2') flags |= CIN_LOOP;

  S_StopAllSounds();
  int handle = cinClientHandle = SCR_PlayCinematic(name, 0, 0, CIN_VIRTUAL_WIDTH, CIN_VIRTUAL_HEIGHT, flags);
  if (handle < 0) return;
  // The codebook and the first sound come before the first picture: take them now,
  // waiting for the clock's first picture a little, not for ever.
  const cinHandle_t *h = &cinHandles[handle];
  for (int start = Sys_Milliseconds(); cinClientHandle == handle && h->fileName[0] && !h->frame &&
                                       h->status == CIN_STATUS_PLAY && Sys_Milliseconds() - start < CIN_PRELOAD_MSEC;) {
    SCR_RunCinematic();
    if (!h->frame) Sys_Sleep(1);
  }
}
