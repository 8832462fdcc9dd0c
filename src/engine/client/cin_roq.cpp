// RoQ decoding: a stream of little-endian chunks holding vector-quantised pictures
// with motion from the previous picture, and DPCM sound. The decoder works on the
// handle cinCurrentHandle and on one shared record; RoQ files may come from
// downloads, so every read of a chunk stays inside the bytes read for it.
#include <cstddef>
#include <cstring>

#include "client/cin_local.h"
#include "client/snd_public.h"
#include "common/common.h"
#include "common/files.h"

cinDecoder_t cinDecoder;
// Bytes of the frame buffers written since they were last cleared: pictures only
// land inside the two frames of the size an info chunk gave.
static size_t roqBuffersUsed;

// Tables no stream changes, outside the record every opening clears.
static int16_t roqSquareTable[256];
cinYUVTables_t cinYUV;

// ---------------------------------------------------------------------------
// Colour

void CIN_BuildYUVTables(void) {
  cinYUVTables_t *t = &cinYUV;
  if (t->built) return;
  for (int i = 0; i < 256; i++) {
    // Single-precision constants, products in double, truncated toward zero.
    double x = (double)(float)(2 * i - 255);
    t->ub[i] = (int32_t)((double)57.204f * x + 32);
    t->vr[i] = (int32_t)((double)45.364f * x + 32);
    t->ug[i] = (int32_t)((double)-11.51248f * x);
    t->vg[i] = (int32_t)((double)-23.35248f * x + 32);
    t->y[i] = (i << 6) | (i >> 2);
  }
  for (int i = 0; i < 2 * CIN_CLAMP_OFFSET; i++) {
    int v = i - CIN_CLAMP_OFFSET;
    t->clamp[i] = (byte)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  t->built = true;
}

uint32_t CIN_YUVToRGBA(int y, int u, int v) {
  const cinYUVTables_t *t = &cinYUV;
  return CIN_TermsToRGBA(t->y[y & 255], t->vr[v & 255], t->ug[u & 255] + t->vg[v & 255], t->ub[u & 255]);
}

// ---------------------------------------------------------------------------
// Set-up

static_assert(offsetof(cinDecoder_t, frameBuffers) == 0, "the frame buffers are cleared apart from the rest");

void RoQ_ClearDecoder(void) {
  cinDecoder_t *d = &cinDecoder;
  memset(d->frameBuffers, 0, roqBuffersUsed);
  roqBuffersUsed = 0;
  memset((byte *)d + sizeof(d->frameBuffers), 0, sizeof(*d) - sizeof(d->frameBuffers));
}

void RoQ_InitDecoder(void) {
  if (cinCurrentHandle < 0) return;
  CIN_BuildYUVTables();
  for (int i = 0; i < 128; i++) {
    roqSquareTable[i] = (int16_t)(i * i);
    roqSquareTable[i + 128] = (int16_t)(-(i * i));
  }
  cinHandles[cinCurrentHandle].roq.frameCounter = -1;
}

static void RoQ_ParseHeader(roqStream_t *s, const byte *h) {
  s->chunkId = h[0] | h[1] << 8;
  s->chunkSize = h[2] | h[3] << 8 | h[4] << 16;
  s->chunkArg = h[6] | h[7] << 8;
  s->meanX = (int8_t)h[7];
  s->meanY = (int8_t)h[6];
}

// A chunk that cannot be read into the chunk buffer, or a second file header,
// ends the stream.
static bool RoQ_HeaderUsable(cinHandle_t *h) {
  if (h->roq.chunkSize > ROQ_MAX_CHUNK || h->roq.chunkId == ROQ_FILE_ID) {
    Com_DPrintf("roq_size>65536||roq_id==0x1084\n");
    h->status = CIN_STATUS_EOF;
    return false;
  }
  return true;
}

bool RoQ_BeginPlayback(void) {
  cinHandle_t *h = &cinHandles[cinCurrentHandle];
  roqStream_t *s = &h->roq;
  const byte *c = cinDecoder.chunk;
  h->startTime = h->lastTime = CIN_RoQMilliseconds();
  s->frameRate = c[6] | c[7] << 8;
  if (!s->frameRate) s->frameRate = ROQ_CLOCK_FPS;
  s->frameCounter = -1;
  s->chunksInMemory = 0;
  RoQ_ParseHeader(s, c + 8);
  s->bytesPlayed = 16 + s->chunkSize;  // the file and chunk headers, and the first body
  return RoQ_HeaderUsable(h);
}

void RoQ_Restart(void) {
  if (cinCurrentHandle < 0) return;
  cinHandle_t *h = &cinHandles[cinCurrentHandle];
  if (h->file) FS_FCloseFile(h->file);
  h->file = 0;
  int length = FS_FOpenFileRead(h->fileName, &h->file, true);
  memset(cinDecoder.chunk, 0, 16);
  if (length > 0) FS_Read(cinDecoder.chunk, 16, h->file);
  // The file may have changed under a looping video: what no longer starts a RoQ
  // stream ends it.
  if (length <= 0 || (cinDecoder.chunk[0] | cinDecoder.chunk[1] << 8) != ROQ_FILE_ID) {
    h->status = CIN_STATUS_EOF;
    return;
  }
  h->roq.fileSize = length;
  if (!RoQ_BeginPlayback()) return;
  h->status = CIN_STATUS_LOOPED;
}

// ---------------------------------------------------------------------------
// Frame size and block list

static bool RoQ_ReadQuadInfo(cinHandle_t *h, const byte *body, int length) {
  roqStream_t *s = &h->roq;
  int width = length >= 2 ? body[0] | body[1] << 8 : 0;
  int height = length >= 4 ? body[2] | body[3] << 8 : 0;
  // Both frame buffers and the block list hold 512 x 512 pixels.
  if (!width || !height || (int64_t)width * height > ROQ_MAX_PIXELS) return false;
  h->frameWidth = s->videoWidth = h->drawWidth = width;
  h->frameHeight = s->videoHeight = h->drawHeight = height;
  s->lineBytes = width * 4;
  s->bufferDelta = height * s->lineBytes;
  if (roqBuffersUsed < 2 * (size_t)s->bufferDelta) roqBuffersUsed = 2 * (size_t)s->bufferDelta;
  return true;
}

static void RoQ_AddBlock(const roqStream_t *s, int x, int y) {
  roqBlock_t *b = &cinDecoder.blocks[cinDecoder.blockCount++];
  b->offset = y * s->lineBytes + x * 4;
  b->x = (int16_t)x;
  b->y = (int16_t)y;
}

// An 8 x 8 block goes in with its four quarters, or not at all: the decoder reads
// the list in groups of five, so a lone quarter at an edge would be written as a
// whole block past the frame.
static void RoQ_AddQuads(const roqStream_t *s, int x, int y, int size) {
  if (size > 8) {
    int half = size / 2;
    RoQ_AddQuads(s, x, y, half);
    RoQ_AddQuads(s, x + half, y, half);
    RoQ_AddQuads(s, x, y + half, half);
    RoQ_AddQuads(s, x + half, y + half, half);
    return;
  }
  if (x + 8 > s->videoWidth || y + 8 > s->videoHeight) return;
  RoQ_AddBlock(s, x, y);
  RoQ_AddBlock(s, x, y);
  RoQ_AddBlock(s, x + 4, y);
  RoQ_AddBlock(s, x, y + 4);
  RoQ_AddBlock(s, x + 4, y + 4);
}

static void RoQ_SetupQuads(const roqStream_t *s) {
  cinDecoder_t *d = &cinDecoder;
  if (d->layoutWidth == s->videoWidth && d->layoutHeight == s->videoHeight) return;
  d->layoutWidth = s->videoWidth;
  d->layoutHeight = s->videoHeight;
  d->blockCount = 0;
  for (int y = 0; y < s->videoHeight; y += 16)
    for (int x = 0; x < s->videoWidth; x += 16) RoQ_AddQuads(s, x, y, 16);
}

// ---------------------------------------------------------------------------
// Codebooks

static void RoQ_DecodeCodebook(const byte *body, int length, int argument) {
  cinDecoder_t *d = &cinDecoder;
  int count2 = 256, count4 = 256;
  if (argument) {
    count2 = argument >> 8 ? argument >> 8 : 256;
    count4 = argument & 0xff;
  }
  // The records the argument counts, read from a copy where what the body lacks
  // is 0.
  byte records[256 * 6 + 256 * 4];
  const int needed = count2 * 6 + count4 * 4;
  const int have = length < needed ? length : needed;
  memcpy(records, body, (size_t)have);
  memset(records + have, 0, (size_t)(needed - have));
  const byte *r = records;
  for (int i = 0; i < count2; i++, r += 6) {
    uint32_t pixels[4];
    for (int k = 0; k < 4; k++) pixels[k] = CIN_YUVToRGBA(r[k], r[4], r[5]);
    memcpy(d->codebook2[i], pixels, sizeof(pixels));
  }
  for (int i = 0; i < count4; i++, r += 4) {
    byte *out = d->codebook4[i];  // 4 rows of 16 bytes
    for (int q = 0; q < 4; q++) {
      const byte *in = d->codebook2[r[q]];  // rows of 8 bytes: TL TR, BL BR
      byte *corner = out + (q >> 1) * 2 * 16 + (q & 1) * 8;
      memcpy(corner, in, 8);
      memcpy(corner + 16, in + 8, 8);
    }
    // The 8 x 8 entry doubles every pixel across and every row down.
    const uint32_t *src = (const uint32_t *)out;
    uint32_t big[64];
    for (int row = 0; row < 8; row++)
      for (int col = 0; col < 8; col++) big[row * 8 + col] = src[(row >> 1) * 4 + (col >> 1)];
    memcpy(d->codebook8[i], big, sizeof(big));
  }
}

// ---------------------------------------------------------------------------
// Pictures

// A chunk body read byte by byte; past its end every byte reads as 0, so a
// truncated picture decodes as far as it goes.
typedef struct {
  const byte *p, *end;
  unsigned word;
  int codesLeft;
} roqReader_t;

static inline int RoQ_Byte(roqReader_t *r) { return r->p < r->end ? *r->p++ : 0; }

// Two-bit codes from 16-bit words, most significant pair first; a word is read
// when a code is needed and none is left, between the argument bytes.
static inline int RoQ_Code(roqReader_t *r) {
  if (!r->codesLeft) {
    int lo = RoQ_Byte(r);
    r->word = (unsigned)(lo | RoQ_Byte(r) << 8);
    r->codesLeft = 8;
  }
  r->codesLeft--;
  return (int)(r->word >> (2 * r->codesLeft)) & 3;
}

typedef struct {
  byte *frame;           // the buffer being decoded
  const byte *previous;  // the other buffer: motion comes from there
  int width, height, lineBytes;
} roqPicture_t;

static inline void RoQ_CopyRows(byte *dst, const byte *src, int rows, int rowBytes, int srcLine, int dstLine) {
  for (int i = 0; i < rows; i++, dst += dstLine, src += srcLine) memcpy(dst, src, (size_t)rowBytes);
}

// The motion source of a block, kept inside the previous picture: vectors reach
// past its edges.
static inline const byte *RoQ_MotionSource(const roqPicture_t *p, const roqBlock_t *b, int m, int size) {
  int sx = b->x + cinDecoder.motionX[m], sy = b->y + cinDecoder.motionY[m];
  if (sx < 0) sx = 0;
  if (sx > p->width - size) sx = p->width - size;
  if (sy < 0) sy = 0;
  if (sy > p->height - size) sy = p->height - size;
  return p->previous + sy * p->lineBytes + sx * 4;
}

static void RoQ_PrepareMotion(const roqStream_t *s) {
  // Video four times as wide as high moves in steps of two pixels and two rows.
  int step = s->videoWidth == 4 * s->videoHeight ? 2 : 1;
  for (int a = 0; a < 16; a++)
    for (int b = 0; b < 16; b++) {
      cinDecoder.motionX[16 * a + b] = (int16_t)((8 - s->meanX - a) * step);
      cinDecoder.motionY[16 * a + b] = (int16_t)((8 - s->meanY - b) * step);
    }
}

static void RoQ_DecodeQuarter(const roqPicture_t *p, const roqBlock_t *b, roqReader_t *r) {
  const cinDecoder_t *d = &cinDecoder;
  byte *dst = p->frame + b->offset;
  int line = p->lineBytes;
  switch (RoQ_Code(r)) {
    case 0:
      break;
    case 1:
      RoQ_CopyRows(dst, RoQ_MotionSource(p, b, RoQ_Byte(r), 4), 4, 16, line, line);
      break;
    case 2:
      RoQ_CopyRows(dst, d->codebook4[RoQ_Byte(r)], 4, 16, 16, line);
      break;
    case 3:
      for (int q = 0; q < 4; q++)
        RoQ_CopyRows(dst + (q >> 1) * 2 * line + (q & 1) * 8, d->codebook2[RoQ_Byte(r)], 2, 8, 8, line);
      break;
  }
}

static void RoQ_DecodeBlocks(const roqPicture_t *p, const byte *body, int length) {
  const cinDecoder_t *d = &cinDecoder;
  roqReader_t r = {body, body + length, 0, 0};
  // Entries come in fives: an 8 x 8 block, then its quarters.
  for (int i = 0; i + 5 <= d->blockCount; i += 5) {
    const roqBlock_t *b = &d->blocks[i];
    byte *dst = p->frame + b->offset;
    switch (RoQ_Code(&r)) {
      case 0:
        break;
      case 1:
        RoQ_CopyRows(dst, RoQ_MotionSource(p, b, RoQ_Byte(&r), 8), 8, 32, p->lineBytes, p->lineBytes);
        break;
      case 2:
        RoQ_CopyRows(dst, d->codebook8[RoQ_Byte(&r)], 8, 32, 32, p->lineBytes);
        break;
      case 3:
        for (int q = 1; q <= 4; q++) RoQ_DecodeQuarter(p, b + q, &r);
        break;
    }
  }
}

static void RoQ_DecodePicture(cinHandle_t *h, const byte *body, int length) {
  roqStream_t *s = &h->roq;
  byte *a = cinDecoder.frameBuffers, *b = a + s->bufferDelta;
  // Each picture lands in the buffer of the picture two before it; a skipped
  // block keeps that one, a motion block copies from the previous picture.
  bool odd = (s->frameCounter & 1) != 0;
  roqPicture_t p = {odd ? b : a, odd ? a : b, s->videoWidth, s->videoHeight, s->lineBytes};
  RoQ_PrepareMotion(s);
  RoQ_DecodeBlocks(&p, body, length);
  h->frame = p.frame;
  if (s->frameCounter == 0) memcpy(b, a, (size_t)s->lineBytes * s->videoHeight);
  s->frameCounter++;
  h->dirty = true;
}

// ---------------------------------------------------------------------------
// Sound

int RoQ_DecodeMonoSound(const byte *body, int16_t *samples, int size, int *predictor) {
  int16_t value = (int16_t)*predictor;
  for (int i = 0; i < size; i++) {
    value = (int16_t)(value + roqSquareTable[body[i]]);
    samples[2 * i] = samples[2 * i + 1] = value;
  }
  *predictor = value;
  return size;
}

int RoQ_DecodeStereoSound(const byte *body, int16_t *samples, int size, int *left, int *right) {
  int16_t l = (int16_t)*left, r = (int16_t)*right;
  int frames = size / 2;
  for (int i = 0; i < frames; i++) {
    l = (int16_t)(l + roqSquareTable[body[2 * i]]);
    r = (int16_t)(r + roqSquareTable[body[2 * i + 1]]);
    samples[2 * i] = l;
    samples[2 * i + 1] = r;
  }
  *left = l;
  *right = r;
  return frames;
}

// A sound chunk may hold more than one buffer of values: it is decoded and queued
// in slices, the predictors carried from one to the next.
static void RoQ_QueueSound(const roqStream_t *s, const byte *body, int length, bool stereo) {
  int16_t samples[ROQ_SOUND_VALUES];
  int left = s->chunkArg & 0xff00, right = (s->chunkArg & 0xff) << 8, mono = s->chunkArg;
  const int slice = stereo ? ROQ_SOUND_VALUES : ROQ_SOUND_VALUES / 2;  // body bytes per slice
  if (stereo) length &= ~1;
  for (int done = 0; done < length; done += slice) {
    int n = length - done < slice ? length - done : slice;
    int frames = stereo ? RoQ_DecodeStereoSound(body + done, samples, n, &left, &right)
                        : RoQ_DecodeMonoSound(body + done, samples, n, &mono);
    CIN_QueueSamples(frames, ROQ_SOUND_RATE, samples);
  }
}

// ---------------------------------------------------------------------------
// Chunks

static void RoQ_EndOfStream(cinHandle_t *h) {
  if (h->holdAtEnd)
    h->status = CIN_STATUS_IDLE;
  else if (h->looping)
    RoQ_Restart();
  else
    h->status = CIN_STATUS_EOF;
}

static void RoQ_HandleChunk(cinHandle_t *h, const byte *body, int length) {
  roqStream_t *s = &h->roq;
  switch (s->chunkId) {
    case ROQ_CHUNK_INFO:
      if (s->frameCounter == -1) {
        if (!RoQ_ReadQuadInfo(h, body, length)) {
          h->status = CIN_STATUS_EOF;
          return;
        }
        RoQ_SetupQuads(s);
        h->startTime = h->lastTime = CIN_RoQMilliseconds();
      }
      if (s->frameCounter != 1) s->frameCounter = 0;
      break;
    case ROQ_CHUNK_CODEBOOK:
      RoQ_DecodeCodebook(body, length, s->chunkArg);
      break;
    case ROQ_CHUNK_PICTURE:
      RoQ_DecodePicture(h, body, length);
      break;
    case ROQ_CHUNK_SKIP:
      break;
    case ROQ_CHUNK_HANG:
      s->chunkSize = 0;
      break;
    case ROQ_CHUNK_SOUND_MONO:
      if (!h->silent) RoQ_QueueSound(s, body, length, false);
      break;
    case ROQ_CHUNK_SOUND_STEREO:
      if (!h->silent) {
        if (s->frameCounter == -1) {
          // The first sound of the video starts at the sound's own time.
          S_Update();
          CIN_SyncRawSamples();
        }
        RoQ_QueueSound(s, body, length, true);
      }
      break;
    case ROQ_CHUNK_PACKET:
      s->chunksInMemory = s->chunkArg;
      s->chunkSize = 0;
      break;
    default:
      h->status = CIN_STATUS_EOF;
      break;
  }
}

void RoQ_DecodeNextChunk(void) {
  if (cinCurrentHandle < 0) return;
  cinHandle_t *h = &cinHandles[cinCurrentHandle];
  roqStream_t *s = &h->roq;
  cinDecoder_t *d = &cinDecoder;

  // The body of the chunk whose header came last, and the header after it. The
  // last chunk ends where the file does; one that would end beyond is not played.
  d->chunkBytes = FS_Read(d->chunk, s->chunkSize + 8, h->file);
  if (s->bytesPlayed > s->fileSize) {
    RoQ_EndOfStream(h);
    return;
  }
  int position = 0;
  for (;;) {
    int available = d->chunkBytes - position;
    int length = s->chunkSize < available ? s->chunkSize : available;
    RoQ_HandleChunk(h, d->chunk + position, length > 0 ? length : 0);
    if (h->status == CIN_STATUS_EOF) return;
    if (!s->chunksInMemory && s->bytesPlayed >= s->fileSize) {
      RoQ_EndOfStream(h);
      return;
    }
    position += s->chunkSize;
    if (position + 8 > d->chunkBytes) {  // the next header was never read
      h->status = CIN_STATUS_EOF;
      return;
    }
    RoQ_ParseHeader(s, d->chunk + position);
    if (!RoQ_HeaderUsable(h)) {
      if (h->looping) RoQ_Restart();
      return;
    }
    if (s->chunksInMemory > 0) {
      // A chunk of the packet in hand: its body must lie in what was read.
      s->chunksInMemory--;
      position += 8;
      if (position + s->chunkSize > d->chunkBytes) {
        h->status = CIN_STATUS_EOF;
        return;
      }
      continue;
    }
    s->bytesPlayed += s->chunkSize + 8;
    return;
  }
}
