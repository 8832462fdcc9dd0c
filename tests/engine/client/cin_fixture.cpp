/*
 * Supplies cinematic tests with input, a way to run the decoder, and something to compare the
 * result with. Small RoQ files are put together byte by byte, while full RoQ and Ogg videos come
 * from ffmpeg together with its own decoding of them. Decoded pictures are copied out of the
 * shared cinematic handles, and sound is caught by a recorder that takes the place of the sound
 * backend. Reference planes are converted with the engine's own YUV function, so that a comparison
 * by PSNR measures the decoding and not a difference in colour formulas.
 */
#include "cin_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/cin_local.h"
#include "client/snd_local.h"
#include "support/media.h"

// The backend's callbacks are static and get no object, so they find the recorder through this
// pointer. Only one recorder can therefore be in use at a time.
RawSampleRecorder *RawSampleRecorder::active_;

// Stops after maxChunks chunks or as soon as the handle no longer plays, so a file that would run
// on cannot hang a test.
std::vector<std::vector<byte>> RoQDecodeAll(int handle, int maxChunks) {
  std::vector<std::vector<byte>> pictures;
  cinHandle_t *h = &cinHandles[handle];
  // RoQ_DecodeNextChunk takes no handle; it has to be selected beforehand.
  cinCurrentHandle = handle;
  for (int n = 0; n < maxChunks && h->status == CIN_STATUS_PLAY; n++) {
    int before = h->roq.frameCounter;
    RoQ_DecodeNextChunk();
    // A chunk counts as a picture only if it advanced the frame counter to a value above 0, so
    // chunks that leave the counter alone add nothing.
    if (h->frame && h->roq.frameCounter > before && h->roq.frameCounter > 0)
      pictures.emplace_back(h->frame, h->frame + (size_t)h->frameWidth * h->frameHeight * 4);
  }
  return pictures;
}

// Everything but the two callbacks set here stays null in the backend.
RawSampleRecorder::RawSampleRecorder() {
  memset(&s_backend, 0, sizeof(s_backend));
  s_backend.RawSamples = RawSamples;
  s_backend.Update = Update;
  active_ = this;
}

// Leaves the backend zeroed; one that was set before the recorder is not brought back.
RawSampleRecorder::~RawSampleRecorder() {
  memset(&s_backend, 0, sizeof(s_backend));
  active_ = nullptr;
}

void RawSampleRecorder::RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data,
                                   float volume, int entity) {
  active_->calls.push_back({stream, samples, rate, width, channels, entity, volume});
  // samples counts per channel, so stereo data holds twice as many values. Sound that is not 16
  // bits wide is noted in calls only.
  const int16_t *values = (const int16_t *)data;
  if (width == 2) active_->samples.insert(active_->samples.end(), values, values + samples * channels);
}

void RawSampleRecorder::Update(void) { active_->updates++; }

// Low byte first, as RoQ stores its numbers; bits above the lowest 16 are dropped.
std::string Le16(int value) {
  std::string s;
  s.push_back((char)(value & 0xff));
  s.push_back((char)((value >> 8) & 0xff));
  return s;
}

RoQFile::RoQFile(int framesPerSecond) {
  bytes_ = Le16(ROQ_FILE_ID) + std::string("\xff\xff\xff\xff", 4) + Le16(framesPerSecond);
}

// The size has room for 24 bits, with the top byte fixed at 0. Called on its own, it can announce
// a size that the bytes after it do not match.
RoQFile &RoQFile::Header(int id, uint32_t size, int argument) {
  bytes_ += Le16(id);
  bytes_.push_back((char)(size & 0xff));
  bytes_.push_back((char)((size >> 8) & 0xff));
  bytes_.push_back((char)((size >> 16) & 0xff));
  bytes_.push_back(0);
  bytes_ += Le16(argument);
  return *this;
}

RoQFile &RoQFile::Chunk(int id, const std::string &body, int argument) {
  Header(id, (uint32_t)body.size(), argument);
  bytes_ += body;
  return *this;
}

RoQFile &RoQFile::Info(int width, int height) {
  return Chunk(ROQ_CHUNK_INFO, Le16(width) + Le16(height) + Le16(8) + Le16(4));
}

// A 2x2 entry takes 6 bytes, four of luma and two of neutral chroma, so it is plain grey. A 4x4
// entry i names 2x2 entry i four times. The argument goes into the header as given and is not
// derived from the counts.
RoQFile &RoQFile::Codebook(int luma, int count2, int count4, int argument) {
  std::string body;
  for (int i = 0; i < count2; i++) body += std::string(4, (char)luma) + "\x80\x80";
  for (int i = 0; i < count4; i++) body += std::string(4, (char)i);
  return Chunk(ROQ_CHUNK_CODEBOOK, body, argument);
}

void PictureBody::Flush() {
  out_ += Le16((int)word_) + pending_;
  pending_.clear();
  word_ = 0;
  codes_ = 0;
}

// The decoder takes a new word when its first code is due, so the bytes of the
// codes of one word come after that word, in order.
PictureBody &PictureBody::Code(int code) {
  // Flushing waits for the ninth code, so that bytes belonging to the eighth can still join its
  // word.
  if (codes_ == 8) Flush();
  // The first code lands in the top two bits, shifted by 14, and the eighth in the lowest two.
  word_ |= (unsigned)(code & 3) << (2 * (7 - codes_));
  codes_++;
  return *this;
}

PictureBody &PictureBody::Byte(int value) {
  pending_.push_back((char)value);
  return *this;
}

std::string PictureBody::Bytes() {
  // A word with fewer than eight codes is written too, its unused low bits 0.
  if (codes_) Flush();
  return out_;
}

const RoQReference &RoQMedia() {
  static RoQReference ref;
  // ffmpeg runs on the first call only, and later calls share the result. The RoQ file must come
  // first, because the next two commands read it.
  if (ref.roq.empty()) {
    ref.roq = FfmpegMedia("t.roq",
                          "-f lavfi -i testsrc=size=256x256:rate=30 -f lavfi -i sine=frequency=440:sample_rate=22050 "
                          "-t 2 -ac 2 -c:v roqvideo -c:a roq_dpcm {out}");
    ref.yuv444 = FfmpegMedia("t.roq.yuv444", "-i '" + ref.roq + "' -f rawvideo -pix_fmt yuvj444p {out}");
    ref.pcm = FfmpegMedia("t.roq.pcm", "-i '" + ref.roq + "' -f s16le -acodec pcm_s16le {out}");
    ref.source = FfmpegMedia("testsrc256.rgb",
                             "-f lavfi -i testsrc=size=256x256:rate=30 -t 2 -f rawvideo "
                             "-pix_fmt rgb24 {out}");
  }
  return ref;
}

static double Psnr(double squaredError, double values) {
  // Equal pictures would divide by zero, so they get a fixed 99.
  if (squaredError == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (squaredError / values));
}

// Alpha is left out, hence three values per pixel in the mean although the stride is four.
double PsnrRGBA(const byte *a, const byte *b, int pixels) {
  double sum = 0;
  for (int i = 0; i < pixels; i++)
    for (int c = 0; c < 3; c++) {
      double d = (double)a[4 * i + c] - b[4 * i + c];
      sum += d * d;
    }
  return Psnr(sum, 3.0 * pixels);
}

double PsnrRGBAToRGB(const byte *rgba, const byte *rgb, int pixels) {
  double sum = 0;
  for (int i = 0; i < pixels; i++)
    for (int c = 0; c < 3; c++) {
      double d = (double)rgba[4 * i + c] - rgb[3 * i + c];
      sum += d * d;
    }
  return Psnr(sum, 3.0 * pixels);
}

// The three planes follow one another at full size, so the chroma of pixel i lies at pixels + i
// and 2 * pixels + i. The tables must be built before the conversion.
std::vector<byte> YUV444ToRGBA(const byte *planes, int pixels) {
  CIN_BuildYUVTables();
  std::vector<byte> out((size_t)pixels * 4);
  for (int i = 0; i < pixels; i++) {
    uint32_t p = CIN_YUVToRGBA(planes[i], planes[pixels + i], planes[2 * pixels + i]);
    for (int c = 0; c < 4; c++) out[4 * (size_t)i + c] = (byte)(p >> (8 * c));
  }
  return out;
}

std::string OgmVideo(const std::string &name, const std::string &size, double seconds, int channels,
                     const std::string &extra) {
  char args[1024];
  // The finished text must fit in 1023 characters, or its end with {out} is cut off.
  snprintf(args, sizeof(args),
           "-f lavfi -i testsrc=size=%s:rate=30 -f lavfi -i sine=frequency=440:sample_rate=22050 -t %g -ac %d "
           "-pix_fmt yuv420p -c:v libtheora -c:a libvorbis %s -f ogg {out}",
           size.c_str(), seconds, channels, extra.c_str());
  return FfmpegMedia(name, args);
}

const OgmReference &OgmMedia() {
  static OgmReference ref;
  if (ref.ogm.empty()) {
    ref.ogm = OgmVideo("t.ogm", "256x128", 2, 2);
    ref.yuv420 = FfmpegMedia("t.ogm.yuv420", "-i '" + ref.ogm + "' -f rawvideo -pix_fmt yuv420p {out}");
  }
  return ref;
}

static uint32_t OggCrc(const std::string &page) {
  static uint32_t table[256];
  // Entry 1 is nonzero once the table is built, so it serves as the mark; entry 0 stays 0 even
  // then.
  if (!table[1])
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; k++) r = r & 0x80000000u ? r << 1 ^ 0x04c11db7u : r << 1;
      table[i] = r;
    }
  uint32_t crc = 0;
  for (unsigned char c : page) crc = crc << 8 ^ table[(crc >> 24 ^ c) & 0xff];
  return crc;
}

static void PutBigEndian(std::string &s, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) s[at + i] = (char)(value >> (8 * (bytes - 1 - i)));
}

std::string PatchTheoraHeader(std::string file, int macroblocksWide, int macroblocksHigh, int pictureWidth,
                              int pictureHeight, uint32_t rateNumerator, uint32_t rateDenominator) {
  size_t header = file.find("\x80theora");
  if (header == std::string::npos) return "";
  // Searched backwards from the header, to find the start of the page that contains it.
  size_t page = file.rfind("OggS", header);
  if (page == std::string::npos) return "";
  PutBigEndian(file, header + 10, (uint32_t)macroblocksWide, 2);
  PutBigEndian(file, header + 12, (uint32_t)macroblocksHigh, 2);
  PutBigEndian(file, header + 14, (uint32_t)pictureWidth, 3);
  PutBigEndian(file, header + 17, (uint32_t)pictureHeight, 3);
  file[header + 20] = file[header + 21] = 0;  // picture offsets
  PutBigEndian(file, header + 22, rateNumerator, 4);
  PutBigEndian(file, header + 26, rateDenominator, 4);
  const int segments = (unsigned char)file[page + 26];
  // A page is 27 fixed bytes, one length byte per segment, and the segments: a single segment of
  // 42 bytes makes 27 + 1 + 42 = 70.
  size_t length = 27 + segments;
  for (int i = 0; i < segments; i++) length += (unsigned char)file[page + 27 + i];
  std::string whole = file.substr(page, length);
  // The checksum is defined over the page with its own field set to zero. It must be computed
  // after the patches, or a reader would reject the page.
  whole.replace(22, 4, std::string(4, '\0'));
  uint32_t crc = OggCrc(whole);
  // Ogg stores the checksum low byte first, unlike the big-endian Theora fields above.
  for (int i = 0; i < 4; i++) file[page + 22 + i] = (char)(crc >> (8 * i));
  return file;
}

std::vector<byte> YUV420ToRGBA(const byte *planes, int width, int height) {
  CIN_BuildYUVTables();
  const byte *y = planes, *u = planes + width * height, *v = u + (width / 2) * (height / 2);
  std::vector<byte> out((size_t)width * height * 4);
  for (int r = 0; r < height; r++)
    for (int c = 0; c < width; c++) {
      // Each 2x2 block shares one chroma sample: at width 4, row 3, column 2 it is 1 * 2 + 1 = 3.
      // Width and height must be even for the plane offsets to hold.
      int chroma = (r / 2) * (width / 2) + c / 2;
      uint32_t p = CIN_YUVToRGBA(y[r * width + c], u[chroma], v[chroma]);
      memcpy(&out[((size_t)r * width + c) * 4], &p, 4);
    }
  return out;
}
