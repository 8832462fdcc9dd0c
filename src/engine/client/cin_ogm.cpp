// The Ogg video reader: one Theora video stream and one Vorbis audio stream, read
// through the file system and cut into pages by libogg. The picture due at the
// playback time is decoded into RGBA with the RoQ colour tables; audio is decoded
// ahead of the pictures into the raw-sample queue. One reader serves the program.
#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/cin_local.h"
#include "common/common.h"
#include "common/files.h"

typedef struct {
  fileHandle_t file;
  ogg_sync_state sync;
  ogg_stream_state audioStream, videoStream;
  // Streams are known by these flags: 0 is a legal serial number.
  bool audioFound, videoFound;
  int audioSerial, videoSerial;
  vorbis_dsp_state vorbisDsp;
  vorbis_block vorbisBlock;
  vorbis_info vorbisInfo;
  vorbis_comment vorbisComment;
  bool isTheora;
  theora_info theoraInfo;
  theora_comment theoraComment;
  theora_state theoraDecoder;
  yuv_buffer yuv;
  byte *output;  // C heap
  int outputWidth, outputHeight;
  size_t outputCapacity;  // pixels
  int frameCount;         // the last converted picture's number
  int64_t frameUnit;      // one picture's duration in 100 ns
  int currentTime;
  int converted;
  bool pictureDecoded;  // the decoder has taken a picture packet
  // What was set up, so that a failed open is torn down as far as it got.
  bool syncReady, vorbisHeadersReady, vorbisDecoderReady, theoraHeadersReady, theoraDecoderReady;
} ogmReader_t;

static ogmReader_t ogm;

bool OGM_IsOpen(void) { return ogm.file != 0; }
int OGM_PicturesConverted(void) { return ogm.converted; }

// 1 at the end of the file (nothing read), -1 without a file.
static int OGM_ReadBlock(void) {
  if (!ogm.file) return -1;
  char *buffer = ogg_sync_buffer(&ogm.sync, OGM_READ_BLOCK);
  int got = FS_Read(buffer, OGM_READ_BLOCK, ogm.file);
  ogg_sync_wrote(&ogm.sync, got);
  return got == 0;
}

// Pages from the sync layer into the two streams until one of each kind was taken
// or no complete page is left; pages of other streams are dropped. True when both
// kinds came; *taken counts the pages that went into a stream.
static bool OGM_FeedPages(int *taken) {
  bool audio = false, video = false;
  ogg_page page;
  *taken = 0;
  while (!(audio && video)) {
    int r = ogg_sync_pageout(&ogm.sync, &page);
    if (r == 0) break;
    if (r < 0) continue;  // bytes skipped to the next page
    int serial = ogg_page_serialno(&page);
    if (ogm.audioFound && serial == ogm.audioSerial) {
      ogg_stream_pagein(&ogm.audioStream, &page);
      audio = true;
      (*taken)++;
    } else if (ogm.videoFound && serial == ogm.videoSerial) {
      ogg_stream_pagein(&ogm.videoStream, &page);
      video = true;
      (*taken)++;
    }
  }
  return audio && video;
}

// Whether the body, from its second byte up to its first zero byte, holds the word.
static bool OGM_PageNames(const ogg_page *page, const char *word) {
  if (page->body_len < 2) return false;
  const byte *start = page->body + 1;
  const byte *zero = (const byte *)memchr(start, 0, (size_t)page->body_len - 1);
  size_t length = zero ? (size_t)(zero - start) : (size_t)page->body_len - 1;
  return memmem(start, length, word, strlen(word)) != nullptr;
}

static void OGM_FindStream(const ogg_page *page, const char *path) {
  int serial = ogg_page_serialno(page);
  // Later pages of a stream already found belong to it.
  if (ogm.audioFound && serial == ogm.audioSerial) {
    ogg_stream_pagein(&ogm.audioStream, const_cast<ogg_page *>(page));
    return;
  }
  if (ogm.videoFound && serial == ogm.videoSerial) {
    ogg_stream_pagein(&ogm.videoStream, const_cast<ogg_page *>(page));
    return;
  }
  if (OGM_PageNames(page, "vorbis")) {
    if (ogm.audioFound) {
      Com_Printf("^3Warning: ^7more than one audio stream in OGM file(%s). We will stay at the first one\n", path);
    } else {
      ogg_stream_init(&ogm.audioStream, serial);
      ogm.audioFound = true;
      ogm.audioSerial = serial;
      ogg_stream_pagein(&ogm.audioStream, const_cast<ogg_page *>(page));
    }
  }
  if (OGM_PageNames(page, "theora")) {
    if (ogm.videoFound) {
      Com_Printf("^3Warning: ^7more than one video stream in OGM file(%s). We will stay at the first one\n", path);
    } else {
      ogg_stream_init(&ogm.videoStream, serial);
      ogm.videoFound = true;
      ogm.videoSerial = serial;
      ogm.isTheora = true;
      ogg_stream_pagein(&ogm.videoStream, const_cast<ogg_page *>(page));
    }
  }
}

typedef int (*ogmHeaderIn_t)(ogg_packet *packet);

static int OGM_VorbisHeaderIn(ogg_packet *packet) {
  return vorbis_synthesis_headerin(&ogm.vorbisInfo, &ogm.vorbisComment, packet);
}
static int OGM_TheoraHeaderIn(ogg_packet *packet) {
  return theora_decode_header(&ogm.theoraInfo, &ogm.theoraComment, packet);
}

// The three header packets of a stream: 0, or -8 (corrupt), -9 (another codec's
// first packet) or -10 (the file ends first).
static int OGM_ReadHeaders(ogg_stream_state *stream, ogmHeaderIn_t headerIn, const char *codec, const char *content,
                           const char *path) {
  int accepted = 0;
  while (accepted < 3) {
    ogg_packet packet;
    int r = ogg_stream_packetout(stream, &packet);
    if (r < 0) {
      Com_Printf("^3Warning: ^7Corrupt Ogg packet while loading %s headers (%s)\n", codec, path);
      return -8;
    }
    if (r > 0) {
      if (headerIn(&packet) < 0 && accepted == 0) {
        Com_Printf("^3Warning: ^7This Ogg bitstream does not contain %s (%s)\n", content, path);
        return -9;
      }
      accepted++;
      continue;
    }
    int taken;
    if (!OGM_FeedPages(&taken) && OGM_ReadBlock() != 0 && !taken) {
      Com_Printf("^3Warning: ^7Couldn't find all %s headers before end of OGM file (%s)\n", codec, path);
      return -10;
    }
  }
  return 0;
}

static bool OGM_IsPowerOfTwo(uint32_t n) { return (n & (n - 1)) == 0; }

// The picture size and rate the reader can take: 0 or the refusal's code.
static int OGM_CheckPicture(const char *path) {
  const theora_info *ti = &ogm.theoraInfo;
  if (ti->width > OGM_MAX_SIDE || !OGM_IsPowerOfTwo(ti->width)) {
    Com_Printf("^3Warning: ^7Video width of the OGM file isn't a power of 2 (%s)\n", path);
    return -5;
  }
  if (ti->height > OGM_MAX_SIDE || !OGM_IsPowerOfTwo(ti->height)) {
    Com_Printf("^3Warning: ^7Video height of the OGM file isn't a power of 2 (%s)\n", path);
    return -6;
  }
  // A rate term of 0, or a rate of ten million pictures a second or more, leaves
  // no duration to divide by.
  if (ti->fps_numerator && ti->fps_denominator)
    ogm.frameUnit = (int64_t)ti->fps_denominator * 10000000 / ti->fps_numerator;
  if (!ogm.frameUnit) {
    Com_Printf("^3Warning: ^7This Ogg bitstream does not contain Theora data (%s)\n", path);
    return -9;
  }
  return 0;
}

int OGM_Open(const char *path) {
  if (ogm.file) {
    Com_Printf("^3Warning: ^7there is already an OGM running, which will be stopped before starting %s\n", path);
    OGM_Close();
  }
  memset(&ogm, 0, sizeof(ogm));
  if (FS_FOpenFileRead(path, &ogm.file, true) <= 0) {
    if (ogm.file) FS_FCloseFile(ogm.file);
    ogm.file = 0;
    Com_Printf("^3Warning: ^7Can't open OGM file for reading (%s)\n", path);
    return -1;
  }
  ogg_sync_init(&ogm.sync);
  ogm.syncReady = true;

  while (!(ogm.audioFound && ogm.videoFound)) {
    ogg_page page;
    int r = ogg_sync_pageout(&ogm.sync, &page);
    if (r == 0) {
      if (OGM_ReadBlock() != 0) break;
      continue;
    }
    if (r > 0) OGM_FindStream(&page, path);
  }
  if (!ogm.audioFound) {
    Com_Printf("^3Warning: ^7Didn't find a Vorbis audio stream in %s\n", path);
    return -2;
  }
  if (!ogm.videoFound) {
    Com_Printf("^3Warning: ^7Haven't found a video stream in OGM file (%s)\n", path);
    return -3;
  }

  vorbis_info_init(&ogm.vorbisInfo);
  vorbis_comment_init(&ogm.vorbisComment);
  ogm.vorbisHeadersReady = true;
  int code = OGM_ReadHeaders(&ogm.audioStream, OGM_VorbisHeaderIn, "Vorbis", "Vorbis audio data", path);
  if (code) return code;
  if (vorbis_synthesis_init(&ogm.vorbisDsp, &ogm.vorbisInfo) != 0) {
    Com_Printf("^3Warning: ^7This Ogg bitstream does not contain Vorbis audio data (%s)\n", path);
    return -9;
  }
  vorbis_block_init(&ogm.vorbisDsp, &ogm.vorbisBlock);
  ogm.vorbisDecoderReady = true;

  if (ogm.isTheora) {
    CIN_BuildYUVTables();
    theora_info_init(&ogm.theoraInfo);
    theora_comment_init(&ogm.theoraComment);
    ogm.theoraHeadersReady = true;
    code = OGM_ReadHeaders(&ogm.videoStream, OGM_TheoraHeaderIn, "Theora", "Theora data", path);
    if (code) return code;
    // The size is checked before the decoder sets up its frames for it.
    code = OGM_CheckPicture(path);
    if (code) return code;
    if (theora_decode_init(&ogm.theoraDecoder, &ogm.theoraInfo) != 0) {
      Com_Printf("^3Warning: ^7This Ogg bitstream does not contain Theora data (%s)\n", path);
      return -9;
    }
    ogm.theoraDecoderReady = true;
  }
  Com_DPrintf("OGM-Init done (%s)\n", path);
  return 0;
}

void OGM_Close(void) {
  if (ogm.theoraDecoderReady) theora_clear(&ogm.theoraDecoder);
  if (ogm.theoraHeadersReady) {
    theora_comment_clear(&ogm.theoraComment);
    theora_info_clear(&ogm.theoraInfo);
  }
  free(ogm.output);
  ogm.output = nullptr;
  if (ogm.vorbisDecoderReady) {
    vorbis_block_clear(&ogm.vorbisBlock);
    vorbis_dsp_clear(&ogm.vorbisDsp);
  }
  if (ogm.vorbisHeadersReady) {
    vorbis_comment_clear(&ogm.vorbisComment);
    vorbis_info_clear(&ogm.vorbisInfo);
  }
  if (ogm.audioFound) ogg_stream_clear(&ogm.audioStream);
  if (ogm.videoFound) ogg_stream_clear(&ogm.videoStream);
  if (ogm.syncReady) ogg_sync_clear(&ogm.sync);
  if (ogm.file) FS_FCloseFile(ogm.file);
  memset(&ogm, 0, sizeof(ogm));
}

// ---------------------------------------------------------------------------
// Pictures

// The smallest shift that takes the picture's side to the plane's, or -1.
static int OGM_PlaneShift(int picture, int plane) {
  for (int s = 0; picture >> s; s++)
    if (picture >> s == plane) return s;
  return -1;
}

void CIN_YUVFrameToRGBA(const cinPlanes_t *planes, int width, int height, byte *out) {
  const cinYUVTables_t *t = &cinYUV;
  const int yCol = planes->shifts[0], uvCol = planes->shifts[1], yRow = planes->shifts[2], uvRow = planes->shifts[3];
  uint32_t *pixel = (uint32_t *)out;
  for (int r = 0; r < height; r++, pixel += width) {
    const byte *y = planes->y + (ptrdiff_t)(r >> yRow) * planes->yStride;
    const byte *u = planes->u + (ptrdiff_t)(r >> uvRow) * planes->uvStride;
    const byte *v = planes->v + (ptrdiff_t)(r >> uvRow) * planes->uvStride;
    int c = 0;
    if (yCol == 0 && uvCol == 1) {
      // Chroma at half the columns, the usual case: its terms serve two pixels.
      for (; c + 1 < width; c += 2) {
        const int uu = u[c >> 1], vv = v[c >> 1];
        const int32_t rv = t->vr[vv], guv = t->ug[uu] + t->vg[vv], bu = t->ub[uu];
        pixel[c] = CIN_TermsToRGBA(t->y[y[c]], rv, guv, bu);
        pixel[c + 1] = CIN_TermsToRGBA(t->y[y[c + 1]], rv, guv, bu);
      }
    }
    for (; c < width; c++) pixel[c] = CIN_YUVToRGBA(y[c >> yCol], u[c >> uvCol], v[c >> uvCol]);
  }
}

// 1 for a converted picture, 0 when the stream needs data, -1 or -2 on failure.
static int OGM_DecodeVideoFrame(void) {
  for (;;) {
    ogg_packet packet;
    int r = ogg_stream_packetout(&ogm.videoStream, &packet);
    if (r == 0) return 0;
    if (r < 0) continue;  // a gap: the next packet follows it
    // The decoder's output is only its own once it has taken a picture: before
    // that the legacy call hands out whatever its buffer pointer held.
    if (theora_decode_packetin(&ogm.theoraDecoder, &packet) != 0) continue;
    if (packet.bytes > 0) ogm.pictureDecoded = true;
    if (!ogm.pictureDecoded) continue;
    int64_t frame = theora_granule_frame(&ogm.theoraDecoder, ogm.theoraDecoder.granulepos);
    // Late pictures go through the decoder but are not converted.
    bool due = frame > ogm.frameCount && frame >= (int64_t)ogm.currentTime * 10000 / ogm.frameUnit;
    if (!due && ogm.output) continue;
    if (theora_decode_YUVout(&ogm.theoraDecoder, &ogm.yuv) != 0) continue;

    int width = (int)ogm.theoraInfo.width, height = (int)ogm.theoraInfo.height;
    if (width != ogm.outputWidth || height != ogm.outputHeight) {
      ogm.outputWidth = width;
      ogm.outputHeight = height;
      Com_DPrintf("[Theora(ogg)]new resolution %dx%d\n", width, height);
    }
    size_t pixels = (size_t)width * (size_t)height;
    if (pixels > ogm.outputCapacity) {
      free(ogm.output);
      ogm.output = (byte *)malloc(pixels * 4);
      ogm.outputCapacity = ogm.output ? pixels : 0;
      if (!ogm.output) return -2;
    }
    const yuv_buffer *yuv = &ogm.yuv;
    const cinPlanes_t planes = {yuv->y,
                                yuv->u,
                                yuv->v,
                                yuv->y_stride,
                                yuv->uv_stride,
                                {OGM_PlaneShift(width, yuv->y_width), OGM_PlaneShift(width, yuv->uv_width),
                                 OGM_PlaneShift(height, yuv->y_height), OGM_PlaneShift(height, yuv->uv_height)}};
    for (int shift : planes.shifts)
      if (shift < 0) {
        Com_Printf("[Theora] unexpected resolution in a YUV frame\n");
        return -1;
      }
    CIN_YUVFrameToRGBA(&planes, width, height, ogm.output);
    ogm.frameCount = (int)frame;
    ogm.converted++;
    return 1;
  }
}

// ---------------------------------------------------------------------------
// Audio

static int64_t OGM_AudioTime(void) { return (int64_t)ogm.vorbisDsp.granulepos * 1000 / ogm.vorbisInfo.rate; }

static inline int16_t OGM_Sample(float s) {
  if (std::isnan(s)) return 0;
  if (s > 1.0f) return 32767;
  if (s < -1.0f) return -32767;
  return (int16_t)(s * 32767.0f);
}

// Decodes until the audio is 500 ms ahead of the playback time; true while it is
// still less than 400 ms ahead.
static bool OGM_DecodeAudio(void) {
  int16_t buffer[OGM_AUDIO_FRAMES * 2];
  while (OGM_AudioTime() < (int64_t)ogm.currentTime + OGM_AUDIO_AHEAD_MSEC) {
    float **pcm;
    int frames = vorbis_synthesis_pcmout(&ogm.vorbisDsp, &pcm);
    if (frames > 0) {
      if (frames > OGM_AUDIO_FRAMES) frames = OGM_AUDIO_FRAMES;
      const float *left = pcm[0], *right = pcm[ogm.vorbisInfo.channels > 1 ? 1 : 0];
      for (int i = 0; i < frames; i++) {
        buffer[2 * i] = OGM_Sample(left[i]);
        buffer[2 * i + 1] = OGM_Sample(right[i]);
      }
      vorbis_synthesis_read(&ogm.vorbisDsp, frames);
      CIN_QueueSamples(frames, (int)ogm.vorbisInfo.rate, buffer);
      continue;
    }
    ogg_packet packet;
    int r = ogg_stream_packetout(&ogm.audioStream, &packet);
    if (r == 0) break;
    if (r < 0) continue;
    if (vorbis_synthesis(&ogm.vorbisBlock, &packet) == 0) vorbis_synthesis_blockin(&ogm.vorbisDsp, &ogm.vorbisBlock);
  }
  return OGM_AudioTime() < (int64_t)ogm.currentTime + OGM_AUDIO_WANT_MSEC;
}

// ---------------------------------------------------------------------------
// Playback

int OGM_Run(int msec) {
  ogm.currentTime = msec;
  for (;;) {
    // The picture shown is right until the next one is due within 20 ms.
    if (ogm.frameCount && (int64_t)ogm.frameCount * ogm.frameUnit / 10000 > (int64_t)msec + 20) return 0;
    bool wantPicture = true, audioWants = false;
    while (wantPicture || audioWants) {
      bool progress = false, needData = audioWants;
      if (wantPicture) {
        int r = OGM_DecodeVideoFrame();
        if (r != 0) {
          wantPicture = false;
          progress = r > 0;
        } else {
          needData = true;
        }
      }
      if (needData) {
        // Pages that went into a stream are progress too: at the end of the file
        // they hold the last pictures.
        int taken;
        if (OGM_FeedPages(&taken) || taken || OGM_ReadBlock() == 0) progress = true;
      }
      if (ogm.frameCount > 1) audioWants = OGM_DecodeAudio();
      if (!progress) {
        if (wantPicture) return 1;  // no picture can come: the video has ended
        audioWants = false;         // the sound ends a little before the pictures
      }
    }
  }
}

const byte *OGM_GetFrame(int *width, int *height) {
  if (width) *width = ogm.outputWidth;
  if (height) *height = ogm.outputHeight;
  return ogm.output;
}
