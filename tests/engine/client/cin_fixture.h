// Cinematic fixtures: RoQ files assembled chunk by chunk, ffmpeg's media and its
// reference decodes, and the picture comparison the decoder tests use.
#ifndef TESTS_CLIENT_CIN_FIXTURE_H
#define TESTS_CLIENT_CIN_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "zu_shared.h"

// A RoQ file: the 8-byte file header, then the chunks added.
class RoQFile {
 public:
  explicit RoQFile(int framesPerSecond = 30);
  // A chunk whose header gives the body's own size.
  RoQFile &Chunk(int id, const std::string &body, int argument = 0);
  // A header alone, with any size.
  RoQFile &Header(int id, uint32_t size, int argument = 0);
  RoQFile &Info(int width, int height);
  // A codebook of count2 2 x 2 entries of one luma and neutral chroma, and count4
  // 4 x 4 entries, entry i made of four copies of 2 x 2 entry i.
  RoQFile &Codebook(int luma, int count2, int count4, int argument);
  const std::string &Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The sound front end with a backend that only records the raw samples queued
// (and counts updates) while the recorder lives.
class RawSampleRecorder {
 public:
  struct Call {
    int stream, samples, rate, width, channels, entity;
    float volume;
  };
  RawSampleRecorder();
  ~RawSampleRecorder();
  RawSampleRecorder(const RawSampleRecorder &) = delete;
  RawSampleRecorder &operator=(const RawSampleRecorder &) = delete;

  std::vector<Call> calls;
  std::vector<int16_t> samples;  // every call's 16-bit samples, in order
  int updates = 0;

 private:
  static void RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                         int entity);
  static void Update(void);
  static RawSampleRecorder *active_;
};

// Decodes the RoQ handle chunk by chunk until the stream stops playing, keeping a
// copy of every picture (RGBA rows).
std::vector<std::vector<byte>> RoQDecodeAll(int handle, int maxChunks = 100000);

// Little-endian packing for chunk bodies.
std::string Le16(int value);

// Two-bit picture codes packed into 16-bit words, with the argument bytes that
// follow each code put where the decoder reads them.
class PictureBody {
 public:
  PictureBody &Code(int code);
  PictureBody &Byte(int value);
  std::string Bytes();  // flushes the last word

 private:
  void Flush();
  std::string out_, pending_;
  unsigned word_ = 0;
  int codes_ = 0;
};

// The reference media at test time (ffmpeg): the RoQ file of the recipe,
// its picture and sound decodes, and testsrc itself as rgb24.
struct RoQReference {
  std::string roq, yuv444, pcm, source;
  int width = 256, height = 256, pictures = 60;
};
const RoQReference &RoQMedia();

// The Ogg video media of the recipe and its yuv420p picture decode.
struct OgmReference {
  std::string ogm, yuv420;
  int width = 256, height = 128;
};
const OgmReference &OgmMedia();

// An Ogg video of testsrc and a 440 Hz tone, made once under `name` with extra
// ffmpeg arguments (size, length, channels, muxer options).
std::string OgmVideo(const std::string &name, const std::string &size, double seconds, int channels,
                     const std::string &extra = "");

// The file with the Theora identification header's fields changed: the coded
// size in macroblocks, the picture size and the frame-rate terms; the page's
// checksum is made again. Empty when the file holds no such header.
std::string PatchTheoraHeader(std::string file, int macroblocksWide, int macroblocksHigh, int pictureWidth,
                              int pictureHeight, uint32_t rateNumerator, uint32_t rateDenominator);

// Peak signal-to-noise ratio of two RGBA pictures over their colour bytes, or of
// an RGBA picture against an rgb24 one; 99 for equal pictures.
double PsnrRGBA(const byte *a, const byte *b, int pixels);
double PsnrRGBAToRGB(const byte *rgba, const byte *rgb, int pixels);

// A planar yuv444 picture (three planes of `pixels` bytes) converted to RGBA with
// the decoder's tables.
std::vector<byte> YUV444ToRGBA(const byte *planes, int pixels);
// The same for a yuv420p picture, chroma taken at half the row and the column.
std::vector<byte> YUV420ToRGBA(const byte *planes, int width, int height);

#endif
