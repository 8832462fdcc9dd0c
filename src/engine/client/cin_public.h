// Cinematics and AVI capture: the 16 cinematic handles that the modules, the
// renderer and the client's full-screen player share, the colour conversion the
// video decoders share, and the AVI writer the renderer hands captured frames to.
#ifndef CLIENT_CIN_PUBLIC_H
#define CLIENT_CIN_PUBLIC_H

#include "zu_shared.h"

#define MAX_CINEMATIC_HANDLES 16
#define CIN_VIRTUAL_WIDTH 640  // handle rectangles are in this virtual screen
#define CIN_VIRTUAL_HEIGHT 480

// Status of a handle, also what the modules get back from running or stopping one.
typedef enum {
  CIN_STATUS_IDLE = 0,  // stopped; a held video keeps its last frame
  CIN_STATUS_PLAY = 1,
  CIN_STATUS_EOF = 2,     // ended: the handle is closed or about to be
  CIN_STATUS_LOOPED = 5,  // a RoQ file just started over; reported once
} cinStatus_t;

// Play flags.
#define CIN_SYSTEM 0x01  // full-screen, takes the client over (CONN_CINEMATIC)
#define CIN_LOOP 0x02
#define CIN_HOLD 0x04    // stop on the last frame
#define CIN_SILENT 0x08  // RoQ sound is skipped
#define CIN_SHADER 0x10  // a video texture: its clock skips the time it was not run

// Opens a video ("video/%s" unless the name holds a path); the handle or -1.
int SCR_PlayCinematic(const char *name, int x, int y, int w, int h, int flags);
cinStatus_t CIN_StopCinematic(int handle);
cinStatus_t CIN_RunCinematic(int handle);
void CIN_DrawCinematic(int handle);
void CIN_SetExtents(int handle, int x, int y, int w, int h);
void CIN_UploadCinematic(int handle);
// CIN_CloseAllVideos is declared in client.h: the hunk clears it.

// The client's own full-screen cinematic (the "cinematic" command).
void SCR_RunCinematic(void);
void SCR_DrawCinematic(void);
void SCR_StopCinematic(void);
// "cinematic": a file name and an optional mode, 1 hold or 2 loop.
void CL_PlayCinematic_f(void);

// The cinematic clock is CL_ScaledMilliseconds; tests put a clock of their own in
// its place (null restores it).
typedef int (*cinClock_t)(void);
void CIN_SetClock(cinClock_t clock);

// Colour conversion of both video formats: tables built once, one RGBA pixel
// (bytes r, g, b, 255 in memory) per luma and chroma triple.
void CIN_BuildYUVTables(void);
uint32_t CIN_YUVToRGBA(int y, int u, int v);

// ---------------------------------------------------------------------------
// AVI capture ("videos/%s.avi" with its index "%s.index.dat" beside it).

#define AVI_MAX_PATH MAX_QPATH  // a recording's path, with its NUL
#define AVI_MAX_FILE_SIZE 2147483647LL
#define AVI_MAX_CHUNKS 16  // open chunks of the header buffer

// 1 when the recording started.
int CL_OpenAVIForWriting(const char *path);
// Asks the renderer for the frame, which comes back through CL_WriteAVIVideoFrame.
void CL_TakeVideoFrame(void);
void CL_WriteAVIVideoFrame(const byte *payload, int size);
// 1 when a file was closed.
int CL_CloseAVI(void);
bool CL_VideoRecording(void);
// Frames per second of the running recording, as it was when the file opened (the
// sound clock advances by one frame's samples per client frame while recording).
int CL_VideoFrameRate(void);
// Tests move the size at which a recording rolls over to its next file.
void CL_SetAVIFileSizeLimit(int64_t bytes);

#endif
