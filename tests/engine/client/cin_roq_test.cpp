// The RoQ decoder chunk by chunk: against ffmpeg's own decode of an ffmpeg-made
// file, and on small streams assembled here for the cases a real file never shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cin_fixture.h"
#include "client/cin_local.h"
#include "client/client.h"
#include "client/snd_local.h"
#include "common/cvar.h"
#include "common/files.h"
#include "support/fs_sandbox.h"

namespace {

int FrozenClock() { return 1000; }

class RoQTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.Start();
    Cvar_Get("timescale", "1", 0);
    CIN_SetClock(FrozenClock);
  }
  void TearDown() override {
    for (int i = 0; i < MAX_CINEMATIC_HANDLES; i++)
      if (cinHandles[i].fileName[0]) Release(i);
    CIN_SetClock(nullptr);
  }

  // Opens a RoQ file on a handle; the clock stands still, so nothing decodes until
  // the test steps the decoder.
  int Open(const std::string &bytes, int flags = 0) {
    WriteText(box.Home("main/video/t.roq"), bytes);
    return SCR_PlayCinematic("t.roq", 0, 0, 640, 480, flags);
  }

  std::vector<std::vector<byte>> DecodeAll(int handle, int maxChunks = 100000) {
    return RoQDecodeAll(handle, maxChunks);
  }

  // One decoder step.
  void Step(int handle) {
    cinCurrentHandle = handle;
    RoQ_DecodeNextChunk();
  }

  // Gives the slot back after the decoder was driven by hand.
  void Release(int handle) {
    cinCurrentHandle = handle;
    cinHandles[handle].status = CIN_STATUS_EOF;
    CIN_FinishCinematic();
  }

  FsSandbox box;
};

TEST(CinYUVTest, TablesAndPixels) {
  CIN_BuildYUVTables();
  const struct {
    int i, ub, vr, ug, vg, y;
  } rows[] = {
      {0, -14555, -11535, 2935, 5986, 0},
      {128, 89, 77, -11, 8, 8224},
      {255, 14619, 11599, -2935, -5922, 16383},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.i);
    EXPECT_EQ(cinYUV.ub[r.i], r.ub);
    EXPECT_EQ(cinYUV.vr[r.i], r.vr);
    EXPECT_EQ(cinYUV.ug[r.i], r.ug);
    EXPECT_EQ(cinYUV.vg[r.i], r.vg);
    EXPECT_EQ(cinYUV.y[r.i], r.y);
  }
  // Bytes r, g, b, 255; sums below 0 and above 255 clamp.
  EXPECT_EQ(CIN_YUVToRGBA(255, 128, 128), 0xffffffffu);
  EXPECT_EQ(CIN_YUVToRGBA(0, 128, 128), 0xff010001u);
  EXPECT_EQ(CIN_YUVToRGBA(0, 0, 0), 0xff008b00u);
}

// Every picture of an ffmpeg-made file equals ffmpeg's own decode through our
// colour tables, and stays close to the pictures it was encoded from; its sound
// is ffmpeg's decode, from the sound's time on.
TEST_F(RoQTest, PicturesAndSoundMatchTheReferenceDecode) {
  const RoQReference &ref = RoQMedia();
  ASSERT_FALSE(ref.roq.empty());
  RawSampleRecorder sound;
  s_soundtime = 4321;
  s_rawend = 0;
  int handle = Open(ReadBytes(ref.roq));
  ASSERT_GE(handle, 0);
  std::vector<std::vector<byte>> pictures = DecodeAll(handle);
  EXPECT_EQ(s_rawend, 4321);  // the queue starts at the sound's time
  for (const RawSampleRecorder::Call &c : sound.calls) {
    EXPECT_EQ(c.stream, 0);
    EXPECT_EQ(c.rate, 22050);
    EXPECT_EQ(c.width, 2);
    EXPECT_EQ(c.channels, 2);
    EXPECT_EQ(c.volume, 1.0f);
  }
  const std::string pcm = ReadBytes(ref.pcm);
  ASSERT_EQ(sound.samples.size() * 2, pcm.size());
  EXPECT_EQ(memcmp(sound.samples.data(), pcm.data(), pcm.size()), 0);

  const std::string yuv = ReadBytes(ref.yuv444), source = ReadBytes(ref.source);
  const int pixels = ref.width * ref.height;
  ASSERT_EQ(pictures.size(), (size_t)ref.pictures);
  ASSERT_GE(yuv.size(), (size_t)ref.pictures * pixels * 3);
  for (int i = 0; i < ref.pictures; i++) {
    SCOPED_TRACE(i);
    std::vector<byte> expected = YUV444ToRGBA((const byte *)yuv.data() + (size_t)i * pixels * 3, pixels);
    EXPECT_GE(PsnrRGBA(pictures[i].data(), expected.data(), pixels), 45.0);
    EXPECT_GE(PsnrRGBAToRGB(pictures[i].data(), (const byte *)source.data() + (size_t)i * pixels * 3, pixels), 25.0);
  }
  EXPECT_EQ(cinHandles[handle].status, CIN_STATUS_EOF);
  Release(handle);
}

// A codebook defines the entries its argument counts; the others keep what the
// previous codebook gave them.
TEST_F(RoQTest, CodebookCounts) {
  const struct { int count2, count4, argument; } rows[] = {{256, 256, 0x0000}, {256, 16, 0x0010}, {32, 0, 0x2000}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.argument);
    RoQFile file;
    file.Info(16, 16).Codebook(40, 256, 256, 0).Codebook(200, r.count2, r.count4, r.argument);
    file.Chunk(ROQ_CHUNK_SKIP, "");
    int handle = Open(file.Bytes());
    ASSERT_GE(handle, 0);
    for (int n = 0; n < 3; n++) Step(handle);
    const uint32_t old = CIN_YUVToRGBA(40, 128, 128), fresh = CIN_YUVToRGBA(200, 128, 128);
    uint32_t pixel;
    for (int i = 0; i < 256; i++) {
      memcpy(&pixel, cinDecoder.codebook2[i], 4);
      EXPECT_EQ(pixel, i < r.count2 ? fresh : old) << "codebook2 " << i;
      memcpy(&pixel, cinDecoder.codebook4[i] + 60, 4);
      EXPECT_EQ(pixel, i < r.count4 ? (i < r.count2 ? fresh : old) : old) << "codebook4 " << i;
      memcpy(&pixel, cinDecoder.codebook8[i] + 252, 4);
      EXPECT_EQ(pixel, i < r.count4 ? (i < r.count2 ? fresh : old) : old) << "codebook8 " << i;
    }
    CIN_StopCinematic(handle);
  }
}

// A 16 x 16 video whose first picture has a luma of its own at every pixel: 64
// 2 x 2 entries of four lumas each, one per 2 x 2 cell of the picture.
int UniqueLuma(int x, int y) { return 4 * ((y / 2) * 8 + x / 2) + (y & 1) * 2 + (x & 1); }

RoQFile UniqueVideo() {
  RoQFile file;
  std::string book;
  for (int i = 0; i < 64; i++) {
    for (int k = 0; k < 4; k++) book.push_back((char)(4 * i + k));
    book += "\x80\x80";
  }
  file.Info(16, 16).Chunk(ROQ_CHUNK_CODEBOOK, book, 64 << 8);
  PictureBody picture;
  const int blocks[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
  for (const auto &b : blocks) {
    picture.Code(3);
    for (int q = 0; q < 4; q++) {
      picture.Code(3);
      int qx = b[0] + (q & 1) * 4, qy = b[1] + (q >> 1) * 4;
      for (int c = 0; c < 4; c++) picture.Byte(((qy + (c >> 1) * 2) / 2) * 8 + (qx + (c & 1) * 2) / 2);
    }
  }
  return file.Chunk(ROQ_CHUNK_PICTURE, picture.Bytes());
}

uint32_t UniquePixel(int x, int y) { return CIN_YUVToRGBA(UniqueLuma(x, y), 128, 128); }

uint32_t PixelAt(const byte *frame, int x, int y) {
  uint32_t p;
  memcpy(&p, frame + (y * 16 + x) * 4, 4);
  return p;
}

// Motion copies from the previous picture, displaced by the motion byte and the
// picture's means, and never from outside it.
TEST_F(RoQTest, MotionFromThePreviousPicture) {
  const struct {
    int block;   // 0..3, in the list's order; +4 for its bottom-right 4 x 4 quarter
    int motion;  // the motion byte
    int meanX, meanY;
    int fromX, fromY;  // where the pixels come from
  } rows[] = {
      {0, 0x88, 0, 0, 0, 0},  // the same place
      {3, 0x88, 0, 0, 8, 8},       {0, 0x77, 0, 0, 1, 1},
      {3, 0x99, 0, 0, 7, 7},       {0, 0x88, -2, -1, 2, 1},  // the means move every vector
      {0, 0x00, 0, 0, 8, 8},       {3, 0x00, 0, 0, 8, 8},    // (16, 16) lies outside: kept at the edge
      {2, 0xff, 0, 0, 0, 1},                                 // (-7, 1)
      {1, 0x88, -127, 127, 8, 0},                            // (135, -127)
      {4 + 0, 0x00, 0, 0, 12, 12},                           // a 4 x 4 quarter at (4, 4)
      {4 + 3, 0x00, 0, 0, 12, 12},                           // at (12, 12), pointing at (20, 20)
  };
  const int origins[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
  CIN_BuildYUVTables();
  for (const auto &r : rows) {
    SCOPED_TRACE(::testing::Message() << "block " << r.block << " motion " << r.motion);
    const bool quarter = r.block >= 4;
    const int block = r.block & 3, size = quarter ? 4 : 8;
    const int toX = origins[block][0] + (quarter ? 4 : 0), toY = origins[block][1] + (quarter ? 4 : 0);
    PictureBody picture;
    for (int b = 0; b < 4; b++) {
      if (b != block) {
        picture.Code(0);
      } else if (!quarter) {
        picture.Code(1).Byte(r.motion);
      } else {
        picture.Code(3).Code(0).Code(0).Code(0).Code(1).Byte(r.motion);
      }
    }
    RoQFile file = UniqueVideo();
    file.Chunk(ROQ_CHUNK_PICTURE, picture.Bytes(), (r.meanY & 0xff) | (r.meanX & 0xff) << 8);
    int handle = Open(file.Bytes());
    ASSERT_GE(handle, 0);
    std::vector<std::vector<byte>> pictures = DecodeAll(handle);
    ASSERT_EQ(pictures.size(), 2u);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        bool moved = x >= toX && x < toX + size && y >= toY && y < toY + size;
        uint32_t expected = moved ? UniquePixel(r.fromX + x - toX, r.fromY + y - toY) : UniquePixel(x, y);
        ASSERT_EQ(PixelAt(pictures[1].data(), x, y), expected) << x << "," << y;
      }
    Release(handle);
  }
}

// Pictures alternate between two buffers: a skipped block shows what its buffer
// held, the picture two before (the first picture is copied to both).
TEST_F(RoQTest, SkippedBlocksShowThePictureTwoBefore) {
  auto whole = [](int entry) {
    PictureBody p;
    for (int b = 0; b < 4; b++) p.Code(2).Byte(entry);
    return p.Bytes();
  };
  std::string skip = PictureBody().Code(0).Code(0).Code(0).Code(0).Bytes();
  RoQFile file;
  file.Info(16, 16).Codebook(0, 4, 4, 4 << 8 | 4);
  // Entry e of the 4 x 4 book is entry e of the 2 x 2 one: give the four their lumas.
  std::string book;
  const int lumas[4] = {20, 90, 160, 230};
  for (int l : lumas) book += std::string(4, (char)l) + "\x80\x80";
  for (int i = 0; i < 4; i++) book += std::string(4, (char)i);
  file.Chunk(ROQ_CHUNK_CODEBOOK, book, 4 << 8 | 4);
  file.Chunk(ROQ_CHUNK_PICTURE, whole(0)).Chunk(ROQ_CHUNK_PICTURE, skip);
  file.Chunk(ROQ_CHUNK_PICTURE, whole(2)).Chunk(ROQ_CHUNK_PICTURE, whole(3));
  file.Chunk(ROQ_CHUNK_PICTURE, skip).Chunk(ROQ_CHUNK_PICTURE, skip).Chunk(ROQ_CHUNK_SKIP, "");
  int handle = Open(file.Bytes());
  ASSERT_GE(handle, 0);
  std::vector<std::vector<byte>> pictures = DecodeAll(handle);
  ASSERT_EQ(pictures.size(), 6u);
  const int shown[6] = {0, 0, 2, 3, 2, 3};  // the luma entry each picture shows
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(PixelAt(pictures[i].data(), 9, 9), CIN_YUVToRGBA(lumas[shown[i]], 128, 128)) << "picture " << i;
  Release(handle);
}

// The chunks of a packet come in one decoder step.
TEST_F(RoQTest, PacketOfThreeInOneStep) {
  RoQFile inner;
  inner.Codebook(70, 256, 256, 0).Chunk(ROQ_CHUNK_PICTURE, std::string(2, '\xaa') + std::string(4, '\0'));
  inner.Chunk(ROQ_CHUNK_SKIP, "");
  std::string body = inner.Bytes().substr(8);  // the chunks without the file header
  RoQFile file;
  file.Info(16, 16).Chunk(ROQ_CHUNK_PACKET, body, 3).Chunk(ROQ_CHUNK_PICTURE, PictureBody().Code(0).Bytes());
  file.Chunk(ROQ_CHUNK_SKIP, "");
  int handle = Open(file.Bytes());
  ASSERT_GE(handle, 0);
  Step(handle);  // the info chunk
  EXPECT_EQ(cinHandles[handle].roq.frameCounter, 0);
  Step(handle);  // the packet: codebook, picture and skip
  EXPECT_EQ(cinHandles[handle].roq.frameCounter, 1);
  EXPECT_EQ(PixelAt(cinHandles[handle].frame, 15, 15), CIN_YUVToRGBA(70, 128, 128));
  EXPECT_EQ(cinHandles[handle].status, CIN_STATUS_PLAY);
  Step(handle);  // the picture after the packet
  EXPECT_EQ(cinHandles[handle].roq.frameCounter, 2);
  Release(handle);
}

// Streams that cannot be opened or that break off: each ends cleanly, after the
// pictures it holds.
TEST_F(RoQTest, DamagedStreams) {
  const std::string codebook = RoQFile().Codebook(128, 256, 256, 0).Bytes().substr(8);
  auto all = [](int code, int blocks, int bytesPerBlock) {
    PictureBody p;
    for (int b = 0; b < blocks; b++) {
      p.Code(code);
      for (int k = 0; k < bytesPerBlock; k++) p.Byte(k);
    }
    return p.Bytes();
  };
  auto stream = [&](int w, int h) {
    RoQFile f;
    f.Info(w, h);
    return f.Bytes() + codebook;
  };
  RoQFile packetShort;
  packetShort.Info(16, 16).Chunk(ROQ_CHUNK_PACKET, RoQFile().Chunk(ROQ_CHUNK_SKIP, "").Bytes().substr(8), 4);
  RoQFile packetPast;
  packetPast.Info(16, 16).Chunk(ROQ_CHUNK_PACKET, RoQFile().Header(ROQ_CHUNK_PICTURE, 100).Bytes().substr(8) + "0123",
                                1);
  packetPast.Chunk(ROQ_CHUNK_SKIP, "");
  const std::string picture16 = RoQFile().Chunk(ROQ_CHUNK_PICTURE, all(2, 4, 1)).Bytes().substr(8);
  const struct {
    const char *what;
    std::string bytes;
    bool opens;
    size_t pictures;
  } rows[] = {
      {"empty file", "", false, 0},
      {"not a RoQ file", std::string("\x85\x10") + std::string(14, '\0'), false, 0},
      {"first chunk too big", RoQFile().Header(ROQ_CHUNK_INFO, 0x10001).Bytes() + "12345678", false, 0},
      {"zero width", stream(0, 16) + picture16 + picture16, true, 0},
      {"zero height", stream(16, 0) + picture16 + picture16, true, 0},
      {"more than 512 x 512 pixels", stream(1024, 512) + picture16 + picture16, true, 0},
      {"512 x 512",
       stream(512, 512) + RoQFile().Chunk(ROQ_CHUNK_PICTURE, all(2, 4096, 1)).Bytes().substr(8) + picture16, true, 2},
      {"a side not a multiple of 8",
       stream(12, 20) + RoQFile().Chunk(ROQ_CHUNK_PICTURE, all(3, 2, 4 * 5)).Bytes().substr(8) + picture16, true, 2},
      // An all-11 picture needs more bytes than a body holds: the rest reads as 0.
      {"picture cut short",
       stream(512, 512) + RoQFile().Chunk(ROQ_CHUNK_PICTURE, all(3, 40, 20)).Bytes().substr(8) + picture16 + picture16,
       true, 3},
      {"second file header",
       stream(16, 16) + picture16 + RoQFile().Header(ROQ_FILE_ID, 8).Bytes().substr(8) + picture16, true, 1},
      {"later chunk too big",
       stream(16, 16) + picture16 + RoQFile().Header(ROQ_CHUNK_PICTURE, 0x20000).Bytes().substr(8) +
           std::string(64, 'x'),
       true, 1},
      {"unknown chunk",
       stream(16, 16) + picture16 + RoQFile().Chunk(0x1234, "xx").Bytes().substr(8) + picture16 + picture16, true, 1},
      {"packet with fewer chunks than it says", packetShort.Bytes(), true, 0},
      {"packet chunk past its bytes", packetPast.Bytes(), true, 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    int handle = Open(r.bytes);
    ASSERT_EQ(handle >= 0, r.opens);
    if (handle < 0) continue;
    EXPECT_EQ(DecodeAll(handle, 1000).size(), r.pictures);
    EXPECT_EQ(cinHandles[handle].status, CIN_STATUS_EOF);
    Release(handle);
  }
  for (const cinHandle_t &h : cinHandles) EXPECT_EQ(h.fileName[0], '\0');
}

// Sound chunks decode in slices of the sound buffer, the predictors carried over;
// mono gives equal sides, and a silent video queues nothing.
TEST_F(RoQTest, SoundChunks) {
  const struct {
    const char *what;
    int id, size, argument, flags;
    size_t frames;
    int16_t firstLeft, firstRight;
  } rows[] = {
      {"mono, 100 bytes", ROQ_CHUNK_SOUND_MONO, 100, 0x0010, 0, 100, 0x11, 0x11},
      {"mono, 64 KB", ROQ_CHUNK_SOUND_MONO, 65536, 0, 0, 65536, 1, 1},
      {"stereo, 64 KB", ROQ_CHUNK_SOUND_STEREO, 65536, 0x1234, 0, 32768, 0x1201, 0x3401},
      {"stereo, odd size", ROQ_CHUNK_SOUND_STEREO, 101, 0, 0, 50, 1, 1},
      {"silent", ROQ_CHUNK_SOUND_STEREO, 100, 0, CIN_SILENT, 0, 0, 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    RoQFile file;
    // Every byte steps the predictor by 1.
    file.Info(16, 16).Chunk(r.id, std::string((size_t)r.size, '\x01'), r.argument).Chunk(ROQ_CHUNK_SKIP, "");
    RawSampleRecorder sound;
    int handle = Open(file.Bytes(), r.flags);
    ASSERT_GE(handle, 0);
    DecodeAll(handle);
    ASSERT_EQ(sound.samples.size(), 2 * r.frames);
    if (!r.frames) continue;
    EXPECT_EQ(sound.samples[0], r.firstLeft);
    EXPECT_EQ(sound.samples[1], r.firstRight);
    for (size_t i = 1; i < r.frames; i++) {
      ASSERT_EQ(sound.samples[2 * i], (int16_t)(r.firstLeft + i)) << i;
      ASSERT_EQ(sound.samples[2 * i + 1], (int16_t)(r.firstRight + i)) << i;
    }
    for (const RawSampleRecorder::Call &c : sound.calls) EXPECT_LE(c.samples * 2, ROQ_SOUND_VALUES);
    Release(handle);
  }

  // Stereo sound before the info chunk starts at the sound's time, after an update.
  RoQFile early;
  early.Chunk(ROQ_CHUNK_SOUND_STEREO, "\x01\x01").Info(16, 16).Chunk(ROQ_CHUNK_SKIP, "");
  RawSampleRecorder sound;
  int handle = Open(early.Bytes());
  ASSERT_GE(handle, 0);
  s_soundtime = 777;
  s_rawend = 0;
  DecodeAll(handle);
  EXPECT_EQ(sound.updates, 1);
  EXPECT_EQ(s_rawend, 777);
  EXPECT_EQ(sound.samples.size(), 2u);
}

}  // namespace
