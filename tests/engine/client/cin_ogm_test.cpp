// The Ogg video reader against ffmpeg-made files: its pictures against ffmpeg's
// own decode, what it refuses at open, and how it keeps up with the clock.
#include <gtest/gtest.h>

#include <string>

#include "cin_fixture.h"
#include "client/cin_local.h"
#include "common/cvar.h"
#include "support/fs_sandbox.h"
#include "support/media.h"
#include "support/print_capture.h"

namespace {

// Whether the picture equals ffmpeg's picture n.
bool PictureMatches(const byte *frame, const std::string &yuv, size_t n, int width, int height) {
  const size_t pictureBytes = (size_t)width * height * 3 / 2;
  if ((n + 1) * pictureBytes > yuv.size()) return false;
  std::vector<byte> expected = YUV420ToRGBA((const byte *)yuv.data() + n * pictureBytes, width, height);
  return PsnrRGBA(frame, expected.data(), width * height) >= 45.0;
}

// Whether the picture is the one the reader should show at t ms: the first of
// ffmpeg's pictures (30 a second) due more than 20 ms after t.
bool MatchesPictureDue(const byte *frame, const std::string &yuv, int t, int width, int height) {
  const size_t due = (size_t)(t + 20) * 30 / 1000;
  return PictureMatches(frame, yuv, due, width, height) || PictureMatches(frame, yuv, due + 1, width, height);
}

class OgmTest : public ::testing::Test {
 protected:
  void SetUp() override { box.Start(); }
  void TearDown() override { OGM_Close(); }

  // The bytes as "video/t.ogm" in the home folder; the path to open.
  const char *Place(const std::string &bytes) {
    WriteText(box.Home("main/video/t.ogm"), bytes);
    return "video/t.ogm";
  }

  FsSandbox box;
};

// Every picture converted equals ffmpeg's yuv420p decode through our tables.
TEST_F(OgmTest, PicturesMatchTheReferenceDecode) {
  const OgmReference &ref = OgmMedia();
  ASSERT_FALSE(ref.ogm.empty());
  ASSERT_EQ(OGM_Open(Place(ReadBytes(ref.ogm))), 0);
  const std::string yuv = ReadBytes(ref.yuv420);
  int compared = 0, converted = 0;
  for (int t = 0; t <= 3000; t += 10) {
    if (OGM_Run(t)) break;
    if (OGM_PicturesConverted() == converted) continue;
    converted = OGM_PicturesConverted();
    int w = 0, h = 0;
    const byte *frame = OGM_GetFrame(&w, &h);
    ASSERT_TRUE(frame);
    ASSERT_EQ(w, ref.width);
    ASSERT_EQ(h, ref.height);
    EXPECT_TRUE(MatchesPictureDue(frame, yuv, t, ref.width, ref.height)) << "at " << t << " ms";
    compared++;
  }
  EXPECT_GE(compared, 55);
  // Up to the last picture, though the sound ends before it.
  EXPECT_TRUE(PictureMatches(OGM_GetFrame(nullptr, nullptr), yuv, 59, ref.width, ref.height));
}

TEST_F(OgmTest, RefusedAtOpen) {
  const std::string plain = ReadBytes(OgmMedia().ogm);
  const struct {
    const char *what;
    std::string bytes;
    int code;
  } rows[] = {
      {"not an Ogg file", "hello there", -2},
      {"no audio",
       ReadBytes(FfmpegMedia("noaudio.ogm",
                             "-f lavfi -i testsrc=size=64x64:rate=30 -t 0.2 "
                             "-pix_fmt yuv420p -c:v libtheora -f ogg {out}")),
       -2},
      {"no video",
       ReadBytes(FfmpegMedia("novideo.ogm",
                             "-f lavfi -i sine=frequency=440:sample_rate=22050 -t 0.2 "
                             "-c:a libvorbis -f ogg {out}")),
       -3},
      {"320 x 240", ReadBytes(OgmVideo("t320x240.ogm", "320x240", 0.2, 2)), -5},
      {"256 x 240", ReadBytes(OgmVideo("t256x240.ogm", "256x240", 0.2, 2)), -6},
      {"4096 wide", PatchTheoraHeader(plain, 256, 8, 4096, 128, 30, 1), -5},
      {"32768 x 32768", PatchTheoraHeader(plain, 2048, 2048, 32768, 32768, 30, 1), -5},
      {"256 x 4096", PatchTheoraHeader(plain, 16, 256, 256, 4096, 30, 1), -6},
      {"rate numerator 0", PatchTheoraHeader(plain, 16, 8, 256, 128, 0, 1), -9},
      {"rate denominator 0", PatchTheoraHeader(plain, 16, 8, 256, 128, 30, 0), -9},
      {"ten million pictures a second", PatchTheoraHeader(plain, 16, 8, 256, 128, 20000000, 1), -9},
      {"serial number 0", ReadBytes(OgmVideo("serial0.ogm", "64x64", 0.5, 2, "-fflags +bitexact -serial_offset 0")), 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_FALSE(r.bytes.empty());
    PrintCapture prints;
    EXPECT_EQ(OGM_Open(Place(r.bytes)), r.code);
    if (r.code) EXPECT_NE(prints.Text().find("^3Warning: ^7"), std::string::npos) << prints.Text();
    if (!r.code) {
      EXPECT_EQ(OGM_Run(0), 0);
      EXPECT_TRUE(OGM_GetFrame(nullptr, nullptr));
    }
    OGM_Close();
    EXPECT_FALSE(OGM_IsOpen());
  }
  EXPECT_EQ(OGM_Open("video/none.ogm"), -1);
}

// A jump of the clock feeds the pictures in between to the decoder without
// converting them.
TEST_F(OgmTest, JumpAheadConvertsOnlyThePictureDue) {
  const std::string video = OgmVideo("t7.ogm", "64x64", 7, 2);
  const std::string yuv =
      ReadBytes(FfmpegMedia("t7.ogm.yuv420", "-i '" + video + "' -f rawvideo -pix_fmt yuv420p {out}"));
  ASSERT_EQ(OGM_Open(Place(ReadBytes(video))), 0);
  ASSERT_EQ(OGM_Run(0), 0);
  const int before = OGM_PicturesConverted();
  ASSERT_EQ(OGM_Run(5000), 0);
  EXPECT_LE(OGM_PicturesConverted() - before, 2);
  EXPECT_TRUE(MatchesPictureDue(OGM_GetFrame(nullptr, nullptr), yuv, 5000, 64, 64));
  const int after = OGM_PicturesConverted();
  EXPECT_EQ(OGM_Run(5005), 0);  // the picture shown is still the right one
  EXPECT_EQ(OGM_PicturesConverted(), after);
}

// Sound waits for the second picture, then keeps 400 to 500 ms ahead of the
// pictures: the file's 440 Hz tone as stereo frames, a mono stream on both sides.
TEST_F(OgmTest, SoundAheadOfThePictures) {
  for (int channels : {2, 1}) {
    SCOPED_TRACE(channels);
    const std::string video = channels == 2 ? OgmMedia().ogm : OgmVideo("mono.ogm", "64x64", 2, 1);
    RawSampleRecorder sound;
    ASSERT_EQ(OGM_Open(Place(ReadBytes(video))), 0);
    ASSERT_EQ(OGM_Run(0), 0);  // pictures 0 and 1
    EXPECT_TRUE(sound.calls.empty());
    ASSERT_EQ(OGM_Run(100), 0);
    EXPECT_GE(sound.samples.size() / 2 * 1000.0 / 22050, 100 + 400);
    // Once the stream's positions are known, the sound goes at most one
    // conversion past 500 ms ahead.
    int t = 133;
    for (; t <= 1000; t += 33) ASSERT_EQ(OGM_Run(t), 0);
    const double ahead = sound.samples.size() / 2 * 1000.0 / 22050 - (t - 33);
    EXPECT_GE(ahead, 400);
    EXPECT_LE(ahead, 500 + OGM_AUDIO_FRAMES * 1000.0 / 22050);
    for (; !OGM_Run(t) && t < 5000; t += 33) {
    }
    OGM_Close();
    for (const RawSampleRecorder::Call &c : sound.calls) {
      EXPECT_EQ(c.rate, 22050);
      EXPECT_EQ(c.width, 2);
      EXPECT_EQ(c.channels, 2);
      EXPECT_LE(c.samples, OGM_AUDIO_FRAMES);
    }
    const size_t frames = sound.samples.size() / 2;
    EXPECT_NEAR(frames / 22050.0, 2.0, 0.1);
    int crossings = 0;
    for (size_t i = 1; i < frames; i++) {
      crossings += (sound.samples[2 * i - 2] < 0) != (sound.samples[2 * i] < 0);
      if (channels == 1) ASSERT_EQ(sound.samples[2 * i], sound.samples[2 * i + 1]) << i;
    }
    EXPECT_NEAR(crossings / 2.0 / (frames / 22050.0), 440, 5);
  }
}

}  // namespace
