// The codec layer: picks the codec of a sound or music file by its extension, or
// by probing for files when the name has none, and hands loads and streams to it.
#include <cstring>

#include "client/snd_local.h"
#include "common/common.h"
#include "common/files.h"
#include "common/memory.h"

// Ogg first: a name without extension finds x.ogg before x.wav.
static const soundCodec_t *const s_codecOrder[] = {&s_oggCodec, &s_wavCodec};
static bool s_codecsStarted;

void S_CodecInit(void) { s_codecsStarted = true; }

void S_CodecShutdown(void) { s_codecsStarted = false; }

const char *S_FileExtension(const char *name) { return strrchr(name, '.'); }

// The codec for a name, and the file name to open in `path` (the extension added
// when the name had none).
static const soundCodec_t *S_CodecFind(const char *name, char (&path)[MAX_QPATH]) {
  if (!s_codecsStarted) {
    return nullptr;
  }
  const char *ext = S_FileExtension(name);
  if (ext) {
    for (const soundCodec_t *codec : s_codecOrder) {
      if (!Zu_stricmp(ext, codec->extension)) {
        Zu_strncpyz(path, name, sizeof(path));
        return codec;
      }
    }
    return nullptr;
  }
  for (const soundCodec_t *codec : s_codecOrder) {
    char base[MAX_QPATH - 4];
    Zu_strncpyz(base, name, sizeof(base));
    Com_sprintf(path, sizeof(path), "%s%s", base, codec->extension);
    if (FS_FOpenFileRead(path, nullptr, false) > 0) {
      return codec;
    }
  }
  return nullptr;
}

void *S_CodecLoad(const char *name, soundInfo_t *info) {
  char path[MAX_QPATH];
  const soundCodec_t *codec = S_CodecFind(name, path);
  if (!codec) {
    Com_TPrintf("Unknown extension for %s\n", name);
    return nullptr;
  }
  return codec->load(path, info);
}

soundStream_t *S_CodecOpenStream(const char *name) {
  char path[MAX_QPATH];
  const soundCodec_t *codec = S_CodecFind(name, path);
  if (!codec) {
    Com_TPrintf("Unknown extension for %s\n", name);
    return nullptr;
  }
  return codec->open(path);
}

int S_CodecReadStream(soundStream_t *stream, int bytes, void *buffer) { return stream->codec->read(stream, bytes, buffer); }

void S_CodecCloseStream(soundStream_t *stream) { stream->codec->close(stream); }

soundStream_t *S_CodecUtilOpen(const char *name, const soundCodec_t *codec) {
  fileHandle_t file = 0;
  int length = FS_FOpenFileRead(name, &file, true);
  if (!file) {
    Com_TPrintf("Can't read sound file %s\n", name);
    return nullptr;
  }
  soundStream_t *stream = (soundStream_t *)Z_Malloc(sizeof(soundStream_t));
  stream->codec = codec;
  stream->file = file;
  stream->fileLength = length;
  return stream;
}

void S_CodecUtilClose(soundStream_t **stream) {
  FS_FCloseFile((*stream)->file);
  Z_Free(*stream);
  *stream = nullptr;
}
