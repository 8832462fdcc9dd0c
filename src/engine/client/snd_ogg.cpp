// The Ogg Vorbis codec: libvorbisfile over the virtual file system.
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "client/snd_local.h"
#include "common/common.h"
#include "common/files.h"
#include "common/memory.h"

// Decodes Ogg Vorbis audio to signed 16-bit PCM, either a buffer at a time or as one whole sound.
// Opening a stream hands libvorbisfile four callbacks that turn its reads and seeks into calls on
// the engine's file handle, with the soundStream_t passed as their datasource. The whole-file load
// is built on the same open, read and close functions as streaming, so both paths apply the same
// format checks. A stream must open successfully before it is read or closed.
static size_t S_OggCallbackRead(void *ptr, size_t size, size_t count, void *datasource) {
  if (!ptr) {
    errno = EFAULT;
    return 0;
  }
  if (!size || !count) {
    errno = 0;
    return 0;
  }
  soundStream_t *stream = (soundStream_t *)datasource;
  if (!stream) {
    errno = EBADF;
    return 0;
  }
  // The request is cut to whole elements that fit an int, as FS_Read takes one: with size 4 the
  // most is 2147483644 bytes.
  size_t bytes = count > (size_t)INT_MAX / size ? (size_t)INT_MAX / size * size : size * count;
  int got = FS_Read(ptr, (int)bytes, stream->file);
  return ((size_t)got + size - 1) / size;
}

static int S_OggCallbackSeek(void *datasource, ogg_int64_t offset, int whence) {
  soundStream_t *stream = (soundStream_t *)datasource;
  if (!stream) {
    errno = EBADF;
    return -1;
  }
  int result;
  switch (whence) {
    case SEEK_SET:
      result = FS_Seek(stream->file, (long)offset, FS_SEEK_SET);
      break;
    case SEEK_CUR:
      result = FS_Seek(stream->file, (long)offset, FS_SEEK_CUR);
      break;
    case SEEK_END:
      // The end is worked out from the stored length: fileLength 1000 and offset -100 seek to 900
      // from the start.
      result = FS_Seek(stream->file, (long)(stream->fileLength + offset), FS_SEEK_SET);
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  return result < 0 ? result : 0;
}

// The file is closed with the stream.
static int S_OggCallbackClose(void *) { return 0; }

static long S_OggCallbackTell(void *datasource) {
  soundStream_t *stream = (soundStream_t *)datasource;
  if (!stream) {
    errno = EBADF;
    return -1;
  }
  return FS_FTell(stream->file);
}

static const ov_callbacks s_oggCallbacks = {S_OggCallbackRead, S_OggCallbackSeek, S_OggCallbackClose,
                                            S_OggCallbackTell};

// Leaves the decoder's own allocations alone: once an open has succeeded, ov_clear must come
// first, while a failed ov_open_callbacks has already cleaned up after itself.
static void S_OggFree(soundStream_t *stream) {
  Z_Free(stream->decoder);
  S_CodecUtilClose(&stream);
}

static soundStream_t *S_OggOpen(const char *name) {
  soundStream_t *stream = S_CodecUtilOpen(name, &s_oggCodec);
  if (!stream) {
    return nullptr;
  }
  stream->decoder = (OggVorbis_File *)Z_Malloc(sizeof(OggVorbis_File));
  if (ov_open_callbacks(stream, stream->decoder, nullptr, 0, s_oggCallbacks) != 0) {
    S_OggFree(stream);
    return nullptr;
  }
  vorbis_info *vi = nullptr;
  ogg_int64_t total = -1;
  // The total length needs a seekable file, and a single logical stream keeps one rate and channel
  // count throughout.
  if (ov_seekable(stream->decoder) && ov_streams(stream->decoder) == 1) {
    vi = ov_info(stream->decoder, 0);
    total = ov_pcm_total(stream->decoder, 0);
  }
  // More than two channels would queue nothing as music, which then never ends.
  if (!vi || vi->channels < 1 || vi->channels > 2 || vi->rate < 1 || vi->rate > INT_MAX || total < 0) {
    ov_clear(stream->decoder);
    S_OggFree(stream);
    return nullptr;
  }
  soundInfo_t *info = &stream->info;
  info->rate = (int)vi->rate;
  info->width = 2;
  info->channels = vi->channels;
  int64_t size = total * info->channels * info->width;
  info->size = size < MAX_OGG_LOAD_BYTES ? (int)size : MAX_OGG_LOAD_BYTES;
  // Counted from the capped size, so both fields agree: 176400 bytes of stereo give 44100 sample
  // frames.
  info->samples = info->size / (info->channels * info->width);
  info->dataOffset = 0;
  return stream;
}

static int S_OggRead(soundStream_t *stream, int bytes, void *buffer) {
  if (!stream || !buffer || bytes <= 0) {
    return 0;
  }
  char *out = (char *)buffer;
  int total = 0;
  while (total < bytes) {
    int bitstream;
    // One call may return far less than asked, hence the loop. The arguments after the length
    // select little-endian, two-byte, signed samples.
    long got = ov_read(stream->decoder, out + total, bytes - total, 0, 2, 1, &bitstream);
    if (got <= 0) {
      break;
    }
    total += (int)got;
  }
  return total;
}

static void S_OggClose(soundStream_t *stream) {
  ov_clear(stream->decoder);
  S_OggFree(stream);
}

// The caller owns the returned buffer and releases it with Hunk_FreeTempMemory.
static void *S_OggLoad(const char *name, soundInfo_t *info) {
  if (!name || !info) {
    return nullptr;
  }
  soundStream_t *stream = S_OggOpen(name);
  if (!stream) {
    return nullptr;
  }
  *info = stream->info;
  void *buffer = Hunk_AllocateTempMemory(info->size);
  // The granule position that gave the size may be forged: the count is what decodes.
  int got = S_OggRead(stream, info->size, buffer);
  S_OggClose(stream);
  if (got <= 0) {
    Hunk_FreeTempMemory(buffer);
    return nullptr;
  }
  info->size = got;
  info->samples = got / (info->channels * info->width);
  return buffer;
}

const soundCodec_t s_oggCodec = {".ogg", S_OggLoad, S_OggOpen, S_OggRead, S_OggClose};
