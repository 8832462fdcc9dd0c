// AVI capture: a RIFF "AVI " file with one video stream (Motion JPEG or raw 24-bit
// frames as the renderer encodes them), written frame by frame while a demo plays.
// The index goes to a file of its own while recording and is appended at the end,
// when the header is written again with the final counts; a file that would pass
// 2 GB is closed and the recording goes on in a new one.
#include <cstring>

#include "client/cin_local.h"
#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"

#define AVI_WORK_BUFFER 2048  // holds the largest header (326 bytes) with room to spare
#define AVI_COPY_PIECE 2048   // the index is copied onto the file in pieces of this size
#define AVI_INDEX_KEYFRAME 0x10
#define AVI_MAIN_FLAGS 0x110  // has an index, interleaved

typedef struct {
  bool fileOpen;
  fileHandle_t file;
  char fileName[AVI_MAX_PATH];
  int fileSize;
  int moviOffset;
  int moviSize;
  fileHandle_t indexFile;
  int numIndices;
  int frameRate;
  int framePeriod;  // microseconds
  int width, height;
  int numVideoFrames;
  int maxRecordSize;
  bool motionJpeg;
  bool audio;  // declared in the header; no audio chunk is written
  int audioRate, audioFormat, audioChannels, audioBits, audioSampleSize;
  int audioTotalBytes;
  int numAudioFrames;
  int chunkStack[AVI_MAX_CHUNKS];
  int chunkStackTop;
  byte *captureBuffer, *encodeBuffer;
} aviFileData_t;

static aviFileData_t afd;
static byte aviBuffer[AVI_WORK_BUFFER];
static int aviBufferIndex;
static int64_t aviFileSizeLimit = AVI_MAX_FILE_SIZE;

void CL_SetAVIFileSizeLimit(int64_t bytes) { aviFileSizeLimit = bytes > 0 ? bytes : AVI_MAX_FILE_SIZE; }

bool CL_VideoRecording(void) { return afd.fileOpen; }
int CL_VideoFrameRate(void) { return afd.frameRate; }

// ---------------------------------------------------------------------------
// The work buffer

static void AVI_PutBytes(const void *data, int length) {
  memcpy(aviBuffer + aviBufferIndex, data, (size_t)length);
  aviBufferIndex += length;
}

static void AVI_PutInt32(int32_t value) {
  byte b[4] = {(byte)value, (byte)(value >> 8), (byte)(value >> 16), (byte)(value >> 24)};
  AVI_PutBytes(b, 4);
}

static void AVI_PutInt16(int value) {
  byte b[2] = {(byte)value, (byte)(value >> 8)};
  AVI_PutBytes(b, 2);
}

static void AVI_PutCode(const char *code) { AVI_PutBytes(code, (int)strlen(code)); }

static void AVI_StartChunk(const char *code) {
  if (afd.chunkStackTop == AVI_MAX_CHUNKS) Com_Error(ERR_DROP, "ERROR: Top of chunkstack breached");
  afd.chunkStack[afd.chunkStackTop++] = aviBufferIndex;
  AVI_PutCode(code);
  AVI_PutInt32(0);
}

static void AVI_EndChunk(void) {
  if (afd.chunkStackTop <= 0) Com_Error(ERR_DROP, "ERROR: Bottom of chunkstack breached");
  int start = afd.chunkStack[--afd.chunkStackTop];
  int size = aviBufferIndex - start - 8;
  int saved = aviBufferIndex;
  aviBufferIndex = start + 4;
  AVI_PutInt32(size);
  aviBufferIndex = saved;
  if (aviBufferIndex & 1) aviBuffer[aviBufferIndex++] = 0;
}

static void AVI_ResetBuffer(void) {
  aviBufferIndex = 0;
  afd.chunkStackTop = 0;
}

// ---------------------------------------------------------------------------
// Header

static void CL_CreateAVIHeader(void) {
  const int maxBytes = afd.frameRate * afd.maxRecordSize;
  const char *videoCodec = afd.motionJpeg ? "MJPG" : nullptr;
  AVI_ResetBuffer();
  AVI_StartChunk("RIFF");
  AVI_PutCode("AVI ");
  AVI_StartChunk("LIST");
  AVI_PutCode("hdrl");
  AVI_PutCode("avih");
  AVI_PutInt32(56);
  AVI_PutInt32(afd.framePeriod);
  AVI_PutInt32(maxBytes);
  AVI_PutInt32(0);  // padding granularity
  AVI_PutInt32(AVI_MAIN_FLAGS);
  AVI_PutInt32(afd.numVideoFrames);
  AVI_PutInt32(0);  // initial frames
  AVI_PutInt32(afd.audio ? 2 : 1);
  AVI_PutInt32(afd.maxRecordSize);
  AVI_PutInt32(afd.width);
  AVI_PutInt32(afd.height);
  for (int i = 0; i < 4; i++) AVI_PutInt32(0);

  AVI_StartChunk("LIST");
  AVI_PutCode("strl");
  AVI_PutCode("strh");
  AVI_PutInt32(56);
  AVI_PutCode("vids");
  if (videoCodec)
    AVI_PutCode(videoCodec);
  else
    AVI_PutInt32(0);
  AVI_PutInt32(0);  // flags
  AVI_PutInt16(0);  // priority
  AVI_PutInt16(0);  // language
  AVI_PutInt32(0);  // initial frames
  AVI_PutInt32(1);  // scale
  AVI_PutInt32(afd.frameRate);
  AVI_PutInt32(0);  // start
  AVI_PutInt32(afd.numVideoFrames);
  AVI_PutInt32(afd.maxRecordSize);
  AVI_PutInt32(-1);  // quality
  AVI_PutInt32(0);   // sample size
  AVI_PutInt16(0);
  AVI_PutInt16(0);
  AVI_PutInt16(afd.width);
  AVI_PutInt16(afd.height);
  AVI_PutCode("strf");
  AVI_PutInt32(40);
  AVI_PutInt32(40);  // header size
  AVI_PutInt32(afd.width);
  AVI_PutInt32(afd.height);
  AVI_PutInt16(1);   // planes
  AVI_PutInt16(24);  // bits per pixel
  if (videoCodec)
    AVI_PutCode(videoCodec);
  else
    AVI_PutInt32(0);
  AVI_PutInt32(afd.width * afd.height * (afd.motionJpeg ? 1 : 3));
  for (int i = 0; i < 4; i++) AVI_PutInt32(0);  // resolution, colours used and important
  AVI_EndChunk();

  if (afd.audio) {
    const int s = afd.audioSampleSize;
    AVI_StartChunk("LIST");
    AVI_PutCode("strl");
    AVI_PutCode("strh");
    AVI_PutInt32(56);
    AVI_PutCode("auds");
    AVI_PutInt32(0);  // handler
    AVI_PutInt32(0);  // flags
    AVI_PutInt16(0);
    AVI_PutInt16(0);
    AVI_PutInt32(0);  // initial frames
    AVI_PutInt32(s);  // scale
    AVI_PutInt32(afd.audioRate * s);
    AVI_PutInt32(0);  // start
    AVI_PutInt32(s ? afd.audioTotalBytes / s : 0);
    AVI_PutInt32(0);   // suggested buffer size
    AVI_PutInt32(-1);  // quality
    AVI_PutInt32(s);
    AVI_PutInt32(0);  // rectangle
    AVI_PutInt32(0);
    AVI_PutCode("strf");
    AVI_PutInt32(18);
    AVI_PutInt16(afd.audioFormat);
    AVI_PutInt16(afd.audioChannels);
    AVI_PutInt32(afd.audioRate);
    AVI_PutInt32(afd.audioRate * s);
    AVI_PutInt16(s);
    AVI_PutInt16(afd.audioBits);
    AVI_PutInt16(0);  // extra size
    AVI_EndChunk();
  }
  AVI_EndChunk();  // the header list
  afd.moviOffset = aviBufferIndex;
  AVI_StartChunk("LIST");
  AVI_PutCode("movi");
}

// ---------------------------------------------------------------------------
// Files

static void CL_FreeAVIBuffers(void) {
  if (afd.captureBuffer) Z_Free(afd.captureBuffer);
  if (afd.encodeBuffer) Z_Free(afd.encodeBuffer);
  afd.captureBuffer = afd.encodeBuffer = nullptr;
}

// A write that does not go through whole ends the recording; what was written
// stays on disk.
static void CL_AVIWrite(fileHandle_t f, const void *data, int length) {
  if (FS_Write(data, length, f) == length) return;
  afd.fileOpen = false;
  if (afd.indexFile) FS_FCloseFile(afd.indexFile);
  if (afd.file) FS_FCloseFile(afd.file);
  afd.indexFile = afd.file = 0;
  CL_FreeAVIBuffers();
  Com_Error(ERR_DROP, "Failed to write avi file");
}

static const char *CL_AVIIndexName(const char *path) { return va("%s.index.dat", path); }

int CL_OpenAVIForWriting(const char *path) {
  if (afd.fileOpen) return 0;
  memset(&afd, 0, sizeof(afd));
  const int frameRate = Cvar_VariableIntegerValue("cl_aviFrameRate");
  if (frameRate <= 0) {
    Com_Printf("^1cl_aviFrameRate must be ≥ 1\n");
    return 0;
  }
  // The index is found again by the stored name, so the path must fit it whole; a
  // cut name would also make a roll-over write over the file it came from.
  if (strlen(path) >= sizeof(afd.fileName)) {
    Com_Printf("^3Warning: ^7%s: an AVI path holds at most %d characters; not recording\n", path,
               (int)sizeof(afd.fileName) - 1);
    return 0;
  }
  afd.file = FS_FOpenFileWrite(path);
  if (!afd.file) return 0;
  afd.indexFile = FS_FOpenFileWrite(CL_AVIIndexName(path));
  if (!afd.indexFile) {
    FS_FCloseFile(afd.file);
    afd.file = 0;
    return 0;
  }

  Zu_strncpyz(afd.fileName, path, sizeof(afd.fileName));
  afd.frameRate = frameRate;
  afd.framePeriod = (int)(1000000.0 / frameRate);
  afd.width = cls.glconfig.vidWidth > 0 ? cls.glconfig.vidWidth : 0;
  afd.height = cls.glconfig.vidHeight > 0 ? cls.glconfig.vidHeight : 0;
  afd.motionJpeg = Cvar_VariableIntegerValue("cl_aviMotionJpeg") != 0;
  afd.captureBuffer = (byte *)Z_Malloc((3 * afd.width + 15) * afd.height + 15);
  afd.encodeBuffer = (byte *)Z_Malloc(((3 * afd.width + 3) & ~3) * afd.height);

  afd.audioRate = s_output.speed;
  afd.audioChannels = s_output.channels;
  afd.audioBits = s_output.sampleBits;
  afd.audioFormat = 1;  // PCM
  afd.audioSampleSize = (afd.audioBits / 8) * afd.audioChannels;
  if (afd.audioRate % afd.frameRate) {
    int suggest = 1;
    for (int d = afd.frameRate - 1; d > 1; d--)
      if (afd.audioRate % d == 0) {
        suggest = d;
        break;
      }
    Com_Printf("^3Warning: ^7cl_aviFrameRate is not a divisor of the audio rate, suggest %d\n", suggest);
  }
  const bool soundOn = Cvar_VariableIntegerValue("s_initsound") != 0;
  const bool openAL = !Zu_stricmp(Cvar_VariableString("s_backend"), "OpenAL");
  afd.audio = soundOn && !openAL && afd.audioBits == 16 && afd.audioChannels == 2;
  if (soundOn && openAL)
    Com_Printf("^3Warning: ^7Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio capture\n");

  CL_CreateAVIHeader();
  CL_AVIWrite(afd.file, aviBuffer, aviBufferIndex);
  afd.fileSize = aviBufferIndex;

  AVI_ResetBuffer();
  AVI_StartChunk("idx1");
  CL_AVIWrite(afd.indexFile, aviBuffer, aviBufferIndex);

  afd.moviSize = 4;  // the "movi" code
  afd.fileOpen = true;
  return 1;
}

void CL_TakeVideoFrame(void) {
  if (!afd.fileOpen || !re.TakeVideoFrame) return;
  re.TakeVideoFrame(afd.width, afd.height, afd.captureBuffer, afd.encodeBuffer, afd.motionJpeg);
}

void CL_WriteAVIVideoFrame(const byte *payload, int size) {
  if (!afd.fileOpen || !payload || size < 0) return;
  // The index is still to come: the whole must stay under the limit.
  if ((int64_t)afd.fileSize + 16LL * afd.numIndices + size + 14 > aviFileSizeLimit) {
    char next[AVI_MAX_PATH + 1];
    Com_sprintf(next, sizeof(next), "%s_", afd.fileName);
    CL_CloseAVI();
    CL_OpenAVIForWriting(next);
    return;  // this frame goes nowhere
  }
  static const byte zero[1] = {0};
  const int padding = size & 1;
  const int chunkOffset = afd.fileSize - afd.moviOffset - 8;
  byte header[8];
  memcpy(header, "00dc", 4);
  for (int i = 0; i < 4; i++) header[4 + i] = (byte)(size >> (8 * i));
  CL_AVIWrite(afd.file, header, 8);
  CL_AVIWrite(afd.file, payload, size);
  if (padding) CL_AVIWrite(afd.file, zero, 1);
  afd.numVideoFrames++;
  afd.fileSize += size + padding + 8;
  afd.moviSize += size + padding + 8;
  if (size > afd.maxRecordSize) afd.maxRecordSize = size;

  const int32_t fields[3] = {AVI_INDEX_KEYFRAME, chunkOffset, size};
  byte entry[16];
  memcpy(entry, "00dc", 4);
  for (int f = 0; f < 3; f++)
    for (int i = 0; i < 4; i++) entry[4 + 4 * f + i] = (byte)(fields[f] >> (8 * i));
  CL_AVIWrite(afd.indexFile, entry, 16);
  afd.numIndices++;
}

int CL_CloseAVI(void) {
  if (!afd.fileOpen) return 0;
  afd.fileOpen = false;

  byte size[4];
  const int indexBytes = 16 * afd.numIndices;
  for (int i = 0; i < 4; i++) size[i] = (byte)(indexBytes >> (8 * i));
  FS_Seek(afd.indexFile, 4, FS_SEEK_SET);
  CL_AVIWrite(afd.indexFile, size, 4);
  FS_FCloseFile(afd.indexFile);
  afd.indexFile = 0;

  char indexName[AVI_MAX_PATH + 16];
  Zu_strncpyz(indexName, CL_AVIIndexName(afd.fileName), sizeof(indexName));
  fileHandle_t index = 0;
  if (FS_FOpenFileRead(indexName, &index, true) <= 0) {
    if (index) FS_FCloseFile(index);
    FS_FCloseFile(afd.file);
    afd.file = 0;
    CL_FreeAVIBuffers();
    return 0;
  }
  byte piece[AVI_COPY_PIECE];
  for (int n; (n = FS_Read(piece, sizeof(piece), index)) > 0;) {
    CL_AVIWrite(afd.file, piece, n);
    afd.fileSize += n;
  }
  FS_FCloseFile(index);
  FS_HomeRemove(indexName);

  // The header again, with the final counts and sizes.
  FS_Seek(afd.file, 0, FS_SEEK_SET);
  CL_CreateAVIHeader();
  aviBufferIndex = 4;
  AVI_PutInt32(afd.fileSize - 8);
  aviBufferIndex = afd.moviOffset + 4;
  AVI_PutInt32(afd.moviSize);
  CL_AVIWrite(afd.file, aviBuffer, afd.moviOffset + 8);

  CL_FreeAVIBuffers();
  FS_FCloseFile(afd.file);
  afd.file = 0;
  Com_Printf("Wrote %d:%d frames to %s\n", afd.numVideoFrames, afd.numAudioFrames, afd.fileName);
  return 1;
}
