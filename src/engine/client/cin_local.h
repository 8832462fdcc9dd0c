// Cinematics inside the client: the handle table, the RoQ decoder's shared record
// and the Ogg video reader, for cin_main.cpp, cin_roq.cpp and cin_ogm.cpp (and
// their tests).
#ifndef CLIENT_CIN_LOCAL_H
#define CLIENT_CIN_LOCAL_H

#include "client/cin_public.h"

// ---------------------------------------------------------------------------
// Colour tables of both formats (CIN_BuildYUVTables)

#define CIN_CLAMP_OFFSET 512  // clamp[CIN_CLAMP_OFFSET + s] is s kept within 0..255

typedef struct {
  int32_t y[256], ub[256], vr[256], ug[256], vg[256];
  byte clamp[2 * CIN_CLAMP_OFFSET];  // every sum of the tables, shifted right by 6, fits
  bool built;
} cinYUVTables_t;

extern cinYUVTables_t cinYUV;

// One pixel from a luma term and the three chroma terms of its colour.
static inline uint32_t CIN_TermsToRGBA(int32_t y, int32_t rv, int32_t guv, int32_t bu) {
  const byte *c = cinYUV.clamp + CIN_CLAMP_OFFSET;
  return (uint32_t)c[(y + rv) >> 6] | (uint32_t)c[(y + guv) >> 6] << 8 | (uint32_t)c[(y + bu) >> 6] << 16 |
         0xffu << 24;  // bytes r, g, b, 255 on this little-endian target
}

// The planes of a decoded picture: each plane position is the picture's row or
// column shifted right by its shift (Y column, U/V column, Y row, U/V row).
typedef struct {
  const byte *y, *u, *v;
  int yStride, uvStride;
  int shifts[4];
} cinPlanes_t;

// RGBA rows top to bottom, through the tables of CIN_YUVToRGBA.
void CIN_YUVFrameToRGBA(const cinPlanes_t *planes, int width, int height, byte *out);

// ---------------------------------------------------------------------------
// RoQ streams

#define ROQ_FILE_ID 0x1084
#define ROQ_CHUNK_INFO 0x1001
#define ROQ_CHUNK_CODEBOOK 0x1002
#define ROQ_CHUNK_PICTURE 0x1011
#define ROQ_CHUNK_SKIP 0x1012
#define ROQ_CHUNK_HANG 0x1013
#define ROQ_CHUNK_SOUND_MONO 0x1020
#define ROQ_CHUNK_SOUND_STEREO 0x1021
#define ROQ_CHUNK_PACKET 0x1030

#define ROQ_MAX_SIDE 512            // frames before the info chunk
#define ROQ_MAX_PIXELS (512 * 512)  // what one frame buffer holds
#define ROQ_MAX_CHUNK 65536         // largest chunk body
#define ROQ_MAX_BLOCKS 32768        // block list entries
#define ROQ_SOUND_VALUES 32768      // 16-bit values decoded per slice
#define ROQ_SOUND_RATE 22050
#define ROQ_CLOCK_FPS 30  // whatever the file says

// One entry of the block list: an 8 x 8 block or one of its 4 x 4 quarters, by its
// byte offset in a frame buffer and its pixel position (for the motion clamp).
typedef struct {
  int32_t offset;
  int16_t x, y;
} roqBlock_t;

// A handle's position in its RoQ stream.
typedef struct {
  int bytesPlayed;  // the body end of the chunk read next
  int fileSize;
  int chunkSize;  // of the chunk whose header was read last
  int chunkId;
  int chunkArg;
  int meanX, meanY;    // motion means of that header (bytes 7 and 6, signed)
  int frameRate;       // the file's own; the clock does not use it
  int frameCounter;    // pictures decoded; -1 before the info chunk
  int chunksInMemory;  // chunks of a packet still to take from the buffer
  int videoWidth, videoHeight;
  int lineBytes;    // videoWidth * 4
  int bufferDelta;  // videoHeight * lineBytes: frame B's offset
} roqStream_t;

// ---------------------------------------------------------------------------
// Handles

typedef struct {
  char fileName[256];  // empty: the slot is free
  int frameWidth, frameHeight;
  int x, y, width, height;  // in the virtual screen
  bool looping, holdAtEnd, dirty, systemOwned, silent, shader;
  fileHandle_t file;
  cinStatus_t status;
  uint32_t startTime, lastTime;  // clock origin and the clock of the last run
  int frameClock;                // picture number the clock asks for
  roqStream_t roq;
  int wallState;              // upload state of a video texture
  const byte *frame;          // RGBA; null until the first picture
  int drawWidth, drawHeight;  // the frame's size as the renderer gets it
  bool isOgm;
} cinHandle_t;

extern cinHandle_t cinHandles[MAX_CINEMATIC_HANDLES];
extern int cinCurrentHandle;  // the handle the decoders work on, -1 when none
extern int cinClientHandle;   // the "cinematic" command's handle, -1 when none

// CL_ScaledMilliseconds, or the tests' clock.
int CIN_Milliseconds(void);
// The RoQ clock: CIN_Milliseconds scaled by timescale once more, truncated.
uint32_t CIN_RoQMilliseconds(void);
void CIN_FinishCinematic(void);
// Sound of both formats: stereo 16-bit frames for the raw-sample queue.
void CIN_QueueSamples(int frames, int rate, const int16_t *samples);
// Moves the raw-sample queue's write position to the sound's current time.
void CIN_SyncRawSamples(void);

// ---------------------------------------------------------------------------
// The RoQ decoder: one record for the whole program, so one stream decodes at a
// time. Every SCR_PlayCinematic clears it.

typedef struct {
  byte frameBuffers[2 * ROQ_MAX_PIXELS * 4];  // frame A, then frame B at bufferDelta
  byte chunk[ROQ_MAX_CHUNK + 8];              // a chunk body and the next header
  int chunkBytes;                             // bytes the last read put there
  int16_t motionX[256], motionY[256];         // source displacement per motion byte
  roqBlock_t blocks[ROQ_MAX_BLOCKS];
  int blockCount;
  int layoutX, layoutY, layoutHeight, layoutWidth;  // what the block list was built for
  int servedHandle;                                 // whose frames the buffers hold
  byte codebook2[256][4 * 4];
  byte codebook4[256][16 * 4];
  byte codebook8[256][64 * 4];
} cinDecoder_t;

extern cinDecoder_t cinDecoder;

// Clears the whole record (every opening does).
void RoQ_ClearDecoder(void);
void RoQ_InitDecoder(void);
// Starts the stream from the 16 bytes already in the chunk buffer; false (and the
// stream at its end) when the first chunk header is unusable.
bool RoQ_BeginPlayback(void);
void RoQ_Restart(void);
void RoQ_DecodeNextChunk(void);
// Stereo frames (left, right) from a sound chunk body; the predictors carry over
// between calls.
int RoQ_DecodeMonoSound(const byte *body, int16_t *samples, int size, int *predictor);
int RoQ_DecodeStereoSound(const byte *body, int16_t *samples, int size, int *left, int *right);

// ---------------------------------------------------------------------------
// The Ogg video reader: one for the whole program.

#define OGM_MAX_SIDE 2048  // larger pictures are refused at open
#define OGM_READ_BLOCK 8192
#define OGM_AUDIO_FRAMES 1024  // stereo frames converted per pass
#define OGM_AUDIO_AHEAD_MSEC 500
#define OGM_AUDIO_WANT_MSEC 400

int OGM_Open(const char *path);  // 0, or a negative code
int OGM_Run(int msec);           // 1 at the end of the video
const byte *OGM_GetFrame(int *width, int *height);
void OGM_Close(void);
bool OGM_IsOpen(void);
// Pictures converted since the reader opened (it skips the late ones).
int OGM_PicturesConverted(void);

#endif
