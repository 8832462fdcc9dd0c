// The WAV codec: a RIFF reader of its own. WAV files may come from downloads, so
// every chunk length is held against the bytes the file still has.
#include <cstring>

#include "client/snd_local.h"
#include "common/common.h"
#include "common/files.h"
#include "common/memory.h"

#define WAV_FMT_MIN_BYTES 16

static uint32_t S_WavLittleLong(const byte *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int S_WavLittleShort(const byte *p) { return p[0] | p[1] << 8; }

static int S_WavBytesLeft(fileHandle_t f, int fileLength) { return fileLength - FS_FTell(f); }

// Reads chunk headers from the current position until the wanted one; its length,
// rounded up to an even number, goes to `length`. False when the file ends first, a
// chunk is empty, or a skipped chunk would run past the end of the file.
static bool S_WavFindChunk(fileHandle_t f, int fileLength, const char *wanted, int64_t *length) {
  for (;;) {
    byte header[8];
    if (FS_Read(header, sizeof(header), f) != (int)sizeof(header)) {
      return false;
    }
    int64_t rounded = (int64_t)S_WavLittleLong(header + 4);
    rounded += rounded & 1;
    if (rounded == 0) {
      return false;
    }
    if (!memcmp(header, wanted, 4)) {
      *length = rounded;
      return true;
    }
    if (rounded > S_WavBytesLeft(f, fileLength) || FS_Seek(f, (long)rounded, FS_SEEK_CUR) < 0) {
      return false;
    }
  }
}

// Reads the RIFF header, the "fmt " fields and the "data" chunk's header; the file
// is left at the first PCM byte.
static bool S_WavReadHeader(fileHandle_t f, int fileLength, soundInfo_t *info) {
  byte riff[12];
  if (FS_Read(riff, sizeof(riff), f) != (int)sizeof(riff)) {
    return false;
  }
  int64_t fmtLength;
  if (!S_WavFindChunk(f, fileLength, "fmt ", &fmtLength)) {
    Com_Printf("No ‘fmt’ chunk\n");
    return false;
  }
  byte fmt[WAV_FMT_MIN_BYTES];
  if (fmtLength < WAV_FMT_MIN_BYTES || FS_Read(fmt, sizeof(fmt), f) != (int)sizeof(fmt)) {
    return false;
  }
  *info = {};
  info->channels = S_WavLittleShort(fmt + 2);
  int32_t rate = (int32_t)S_WavLittleLong(fmt + 4);
  info->width = S_WavLittleShort(fmt + 14) / 8;
  int64_t rest = fmtLength - WAV_FMT_MIN_BYTES;
  if (rest > S_WavBytesLeft(f, fileLength) || (rest > 0 && FS_Seek(f, (long)rest, FS_SEEK_CUR) < 0)) {
    return false;
  }

  int64_t dataLength;
  if (!S_WavFindChunk(f, fileLength, "data", &dataLength)) {
    Com_TPrintf("No ‘data’ chunk\n");
    return false;
  }
  int left = S_WavBytesLeft(f, fileLength);
  info->size = dataLength < left ? (int)dataLength : left;
  // A rate of 0 would divide the resampler by zero; other layouts queue nothing as
  // music and so never reach the file's end.
  if (rate <= 0 || info->width < 1 || info->width > 2 || info->channels < 1 || info->channels > 2) {
    return false;
  }
  info->rate = rate;
  info->samples = info->size / info->width / info->channels;
  return true;
}

static void *S_WavLoad(const char *name, soundInfo_t *info) {
  fileHandle_t f = 0;
  int fileLength = FS_FOpenFileRead(name, &f, true);
  if (!f) {
    Com_TPrintf("Can't read sound file %s\n", name);
    return nullptr;
  }
  if (!S_WavReadHeader(f, fileLength, info)) {
    FS_FCloseFile(f);
    Com_TPrintf("Can't understand wav file %s\n", name);
    return nullptr;
  }
  byte *buffer = (byte *)Hunk_AllocateTempMemory(info->size);
  int got = FS_Read(buffer, info->size, f);
  FS_FCloseFile(f);
  if (got < info->size) {
    // Never hand on bytes the file did not fill.
    info->size = got > 0 ? got : 0;
    info->samples = info->size / info->width / info->channels;
  }
  return buffer;
}

static soundStream_t *S_WavOpen(const char *name) {
  soundStream_t *stream = S_CodecUtilOpen(name, &s_wavCodec);
  if (!stream) {
    return nullptr;
  }
  if (!S_WavReadHeader(stream->file, stream->fileLength, &stream->info)) {
    S_CodecUtilClose(&stream);
    return nullptr;
  }
  return stream;
}

static int S_WavRead(soundStream_t *stream, int bytes, void *buffer) {
  int remaining = stream->info.size - stream->position;
  if (remaining <= 0 || bytes <= 0) {
    return 0;
  }
  int n = bytes < remaining ? bytes : remaining;
  int got = FS_Read(buffer, n, stream->file);
  if (got <= 0) {
    stream->position = stream->info.size;  // the file ended early: so does the stream
    return 0;
  }
  stream->position += got;
  return got;
}

static void S_WavClose(soundStream_t *stream) { S_CodecUtilClose(&stream); }

const soundCodec_t s_wavCodec = {".wav", S_WavLoad, S_WavOpen, S_WavRead, S_WavClose};
