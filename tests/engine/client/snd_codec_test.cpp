// The codec layer: choosing a codec, the WAV reader against damaged and forged
// files, and Ogg Vorbis loads and streams.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/memory.h"
#include "engine/client/snd_fixture.h"
#include "support/print_capture.h"

namespace {

class SoundCodecTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    S_CodecInit();
  }
  void TearDown() override {
    S_CodecShutdown();
    SoundTest::TearDown();
  }
  // Loads through the codec layer; the PCM, or "<none>".
  std::string Load(const std::string &name, soundInfo_t *info, std::string *printed = nullptr) {
    PrintCapture out;
    void *data = S_CodecLoad(name.c_str(), info);
    if (printed) {
      *printed = out.Text();
    }
    if (!data) {
      return "<none>";
    }
    std::string pcm((const char *)data, (size_t)info->size);
    Hunk_FreeTempMemory(data);
    return pcm;
  }
};

std::string Ramp(int bytes) {
  std::string s;
  for (int i = 0; i < bytes; i++) {
    s += (char)(i * 7 + 3);
  }
  return s;
}

TEST_F(SoundCodecTest, WavChunksAndForgedLengths) {
  const std::string fmt = WavFmt(1, 22050, 16), pcm = Ramp(200);
  const struct {
    const char *what;
    std::vector<WavChunk> chunks;
    int size;             // -1: refused
    const char *printed;  // a message expected, or ""
  } cases[] = {
      {"plain", {{"fmt ", fmt}, {"data", pcm}}, 200, ""},
      {"LIST before fmt", {{"LIST", "INFOISFT\4\0\0\0sox\0"}, {"fmt ", fmt}, {"data", pcm}}, 200, ""},
      {"18-byte fmt", {{"fmt ", fmt + std::string(2, '\0')}, {"data", pcm}}, 200, ""},
      {"odd chunk with its pad byte", {{"fmt ", fmt}, {"odd ", "abc"}, {"data", pcm}}, 200, ""},
      {"empty chunk before data", {{"fmt ", fmt}, {"junk", ""}, {"data", pcm}}, -1, "No ‘data’ chunk"},
      {"no data", {{"fmt ", fmt}}, -1, "No ‘data’ chunk"},
      {"no fmt", {{"data", pcm}}, -1, "No ‘fmt’ chunk"},
      // a forged length gives what the file holds, never more
      {"data longer than the file", {{"fmt ", fmt}, {"data", pcm, 0x7ffffff0}}, 200, ""},
      {"data length with the top bit", {{"fmt ", fmt}, {"data", pcm, 0xfffffff0}}, 200, ""},
      {"skip past the end", {{"LIST", "x", 0x40000000}, {"fmt ", fmt}, {"data", pcm}}, -1, "No ‘fmt’ chunk"},
      {"fmt rest past the end", {{"fmt ", fmt, 0x10000}, {"data", pcm}}, -1, "Can't understand wav file"},
      {"fmt under 16 bytes", {{"fmt ", fmt.substr(0, 14)}, {"data", pcm}}, -1, "Can't understand wav file"},
      {"rate 0", {{"fmt ", WavFmt(1, 0, 16)}, {"data", pcm}}, -1, "Can't understand wav file"},
      {"negative rate", {{"fmt ", WavFmt(1, (int)0x80000000u, 16)}, {"data", pcm}}, -1, "Can't understand"},
      {"24 bits", {{"fmt ", WavFmt(1, 22050, 24)}, {"data", pcm}}, -1, "Can't understand wav file"},
      {"4 bits", {{"fmt ", WavFmt(1, 22050, 4)}, {"data", pcm}}, -1, "Can't understand wav file"},
      {"no channels", {{"fmt ", WavFmt(0, 22050, 16)}, {"data", pcm}}, -1, "Can't understand wav file"},
      {"3 channels", {{"fmt ", WavFmt(3, 22050, 16)}, {"data", pcm}}, -1, "Can't understand wav file"},
  };
  for (const auto &c : cases) {
    WriteText(GamePath("sound/t.wav"), WavFile(c.chunks));
    soundInfo_t info;
    std::string printed;
    std::string got = Load("sound/t.wav", &info, &printed);
    if (c.size < 0) {
      EXPECT_EQ(got, "<none>") << c.what;
    } else {
      ASSERT_TRUE(got == pcm.substr(0, c.size)) << c.what << ": " << got.size() << " bytes, " << printed;
      EXPECT_EQ(info.samples, c.size / 2) << c.what;
      EXPECT_EQ(info.rate, 22050) << c.what;
    }
    EXPECT_NE(printed.find(c.printed), std::string::npos) << c.what << ": " << printed;
  }
  // A truncated header is refused too.
  WriteBytes(GamePath("sound/t.wav"), "RIFF");
  soundInfo_t info;
  EXPECT_EQ(Load("sound/t.wav", &info), "<none>");
  // An odd data chunk counts its pad byte, as the file's chunk rules have it.
  WriteBytes(GamePath("sound/t.wav"), WavFile({{"fmt ", WavFmt(1, 11025, 8)}, {"data", "abc"}}));
  EXPECT_TRUE(Load("sound/t.wav", &info) == std::string("abc\0", 4));
  EXPECT_EQ(info.width, 1);
}

TEST_F(SoundCodecTest, CodecChosenByExtensionOrProbing) {
  Tone("sound/x.wav", 11025, 16, 1, "0.1 sine 440");
  std::string ogg = GamePath("sound/x.ogg");
  Tone("src.wav", 44100, 16, 1, "0.1 sine 440");
  OggEncode(GamePath("src.wav"), ogg);
  WriteBytes(GamePath("sound/y.OGG"), ReadBytes(ogg));
  const struct {
    const char *name;
    int rate;  // 0: refused
    const char *printed;
  } cases[] = {
      {"sound/x", 44100, ""},  // the Ogg file before the WAV file
      {"sound/x.wav", 11025, ""},
      {"sound/y.OGG", 44100, ""},
      {"sound/x.mp3", 0, "Unknown extension for sound/x.mp3\n"},
      {"sound/none", 0, "Unknown extension for sound/none\n"},
      {"sound/none.wav", 0, "Can't read sound file sound/none.wav\n"},
  };
  for (const auto &c : cases) {
    soundInfo_t info = {};
    std::string printed;
    std::string got = Load(c.name, &info, &printed);
    EXPECT_EQ(got == "<none>", c.rate == 0) << c.name;
    if (c.rate) {
      EXPECT_EQ(info.rate, c.rate) << c.name;
    }
    EXPECT_NE(printed.find(c.printed), std::string::npos) << c.name << ": " << printed;
  }
}

TEST_F(SoundCodecTest, OggDecodesTheSourceAndRefusesChainsAndManyChannels) {
  Tone("src.wav", 22050, 16, 1, "1 sine 440 vol 0.5");
  OggEncode(GamePath("src.wav"), GamePath("sound/t.ogg"));
  ASSERT_TRUE(RunCommand("oggenc -Q -s 77 -o '" + GamePath("other.ogg") + "' '" + GamePath("src.wav") + "'"));
  soundInfo_t info;
  std::string pcm = Load("sound/t.ogg", &info);
  ASSERT_NE(pcm, "<none>");
  EXPECT_EQ(info.rate, 22050);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.width, 2);
  std::vector<int16_t> source = WavSamples16(GamePath("src.wav"));
  ASSERT_EQ(info.samples, (int)source.size());
  ASSERT_EQ(info.size, info.samples * 2);
  const int16_t *decoded = (const int16_t *)pcm.data();
  double sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i < info.samples; i++) {
    sxy += (double)source[i] * decoded[i];
    sxx += (double)source[i] * source[i];
    syy += (double)decoded[i] * decoded[i];
  }
  EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.99);

  // Two logical streams one after the other, and more than two channels.
  WriteBytes(GamePath("sound/chain.ogg"), ReadBytes(GamePath("sound/t.ogg")) + ReadBytes(GamePath("other.ogg")));
  Tone("three.wav", 22050, 16, 3, "0.2 sine 440");
  OggEncode(GamePath("three.wav"), GamePath("sound/three.ogg"));
  for (const char *name : {"sound/chain.ogg", "sound/three.ogg"}) {
    EXPECT_TRUE(Load(name, &info) == "<none>") << name;
    PrintCapture quiet;
    EXPECT_EQ(S_CodecOpenStream(name), nullptr) << name;
  }
}

TEST_F(SoundCodecTest, StreamsReadInPieces) {
  Tone("src.wav", 22050, 16, 2, "0.25 sine 440 sine 660");
  OggEncode(GamePath("src.wav"), GamePath("music/m.ogg"));
  Tone("music/m.wav", 22050, 16, 2, "0.25 sine 440 sine 660");
  for (const char *name : {"music/m.ogg", "music/m.wav"}) {
    soundStream_t *stream = S_CodecOpenStream(name);
    ASSERT_NE(stream, nullptr) << name;
    EXPECT_EQ(stream->info.channels, 2);
    EXPECT_EQ(stream->info.rate, 22050);
    int total = stream->info.size;
    ASSERT_GT(total, 3 * 4096);
    std::vector<char> buffer(4096);
    int read = 0, got;
    while ((got = S_CodecReadStream(stream, 4096, buffer.data())) == 4096) {
      read += got;
    }
    EXPECT_EQ(read + got, total) << name;
    EXPECT_GT(got, 0) << name;  // the last piece is shorter
    EXPECT_EQ(S_CodecReadStream(stream, 4096, buffer.data()), 0) << name;
    S_CodecCloseStream(stream);
  }
}

}  // namespace
