// The AVI writer: its files read back by ffprobe, mediainfo and ffmpeg, and the
// layout of a small recording byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cl_fixture.h"
#include "client/cin_local.h"
#include "client/cl_local.h"
#include "common/cvar.h"
#include "common/files.h"
#include "platform/sys.h"
#include "support/fs_sandbox.h"
#include "support/media.h"
#include "support/print_capture.h"

namespace {

// Little-endian, the byte order of RIFF files, whatever the host uses. The cast to byte comes
// first because char may be signed: 0xF0 would otherwise widen to 0xFFFFFFF0 and spill into the
// higher bytes. The caller must make sure that at + 3 lies inside the string.
uint32_t U32(const std::string &s, size_t at) {
  return (uint32_t)(byte)s[at] | (uint32_t)(byte)s[at + 1] << 8 | (uint32_t)(byte)s[at + 2] << 16 |
         (uint32_t)(byte)s[at + 3] << 24;
}

// The JPEG pictures of an ffmpeg-made Motion JPEG stream.
std::vector<std::string> SplitJpegs(const std::string &stream) {
  // Cuts the stream at the bytes FF D8 FF, which open a JPEG. A picture runs up to the next such
  // marker and the last one to the end of the stream. Bytes before the first marker are dropped,
  // and a stream without one gives an empty list, so callers check the count.
  std::vector<std::string> out;
  size_t at = stream.find("\xff\xd8\xff");
  while (at != std::string::npos) {
    // Starts past the marker just found; searching from at itself would find the same picture
    // again and loop for ever.
    size_t next = stream.find("\xff\xd8\xff", at + 3);
    out.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

// The md5 column of ffmpeg's framemd5 listing of a file.
std::vector<std::string> FrameMd5s(const std::string &input) {
  // The input goes into the shell command as it stands, so the caller quotes the path and may put
  // options such as -f mjpeg before it.
  std::string listing = CommandOutput("ffmpeg -nostdin -loglevel error " + input + " -f framemd5 - 2>/dev/null");
  std::vector<std::string> md5s;
  size_t line = 0;
  while (line < listing.size()) {
    size_t end = listing.find('\n', line);
    std::string text = listing.substr(line, end == std::string::npos ? std::string::npos : end - line);
    // Lines starting with # are the listing's header. The hash is the last column, so the
    // timestamps before it, which may differ between containers, play no part in a comparison.
    if (!text.empty() && text[0] != '#') md5s.push_back(text.substr(text.rfind(' ') + 1));
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return md5s;
}

std::string Probe(const std::string &path, const std::string &entries) {
  // With -count_frames ffprobe decodes the stream and counts what it gets, so nb_read_frames does
  // not rest on the frame count in the header. The lines come back in ffprobe's own order and not
  // in the order of the entries asked for, which is why expected texts put r_frame_rate ahead of
  // nb_read_frames.
  return CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entries +
                       " -of default=noprint_wrappers=1 '" + path + "'");
}

// What the TakeVideoFrame callback below was last given. The callback is a plain function pointer
// in re and has no access to a fixture, so the values travel through globals. takenPayload goes
// the other way: the test fills it before asking for a frame.
std::vector<byte> takenCapture, takenEncode;
int takenWidth, takenHeight, takenMotionJpeg;
std::string takenPayload;

// The renderer's frame capture: it checks what it is given and hands back the
// payload the test chose.
void TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, qbool32_t motionJpeg) {
  takenWidth = width;
  takenHeight = height;
  takenMotionJpeg = motionJpeg;
  // Both buffers hold a whole frame of their kind.
  memset(captureBuffer, 0xAB, (size_t)(3 * width + 15) * height + 15);
  // Filled to the last byte, so that a buffer allocated too small is overrun here. At 320 x 240
  // the capture buffer takes (960 + 15) * 240 + 15 = 234015 bytes, and a raw payload puts 230400
  // into the encode buffer.
  memcpy(encodeBuffer, takenPayload.data(), takenPayload.size());
  // The frame reaches the writer from inside CL_TakeVideoFrame, so the recording must still be
  // open when the callback runs.
  CL_WriteAVIVideoFrame(encodeBuffer, (int)takenPayload.size());
}

// Records into a sandboxed home directory without a renderer or sound: the video size comes from
// cls.glconfig, set by hand to 320 x 240, and re is cleared so that a test installs just the
// callback it needs.
class AviTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.Start();
    Cvar_Get("cl_aviFrameRate", "25", CVAR_ARCHIVE);
    Cvar_Get("cl_aviMotionJpeg", "1", CVAR_ARCHIVE);
    Cvar_Get("s_initsound", "0", 0);
    cls.glconfig.vidWidth = 320;
    cls.glconfig.vidHeight = 240;
    memset(&re, 0, sizeof(re));
  }
  void TearDown() override {
    // Closing returns 0 when nothing is being recorded, so this does no harm after a test that
    // closed its file, and it ends a recording that a failed assertion left open. The size limit
    // and re are global and would otherwise carry over into the next test.
    CL_CloseAVI();
    CL_SetAVIFileSizeLimit(0);
    memset(&re, 0, sizeof(re));
  }

  std::string Home(const std::string &path) { return box.Home("main/" + path); }

  FsSandbox box;
};

// Ten ffmpeg-made JPEGs make a file that ffprobe and mediainfo accept and that
// decodes to the same pictures.
TEST_F(AviTest, MotionJpegFileReadsBack) {
  const std::string stream =
      FfmpegMedia("j320x240.mjpeg", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 10 -f mjpeg {out}");
  std::vector<std::string> jpegs = SplitJpegs(ReadBytes(stream));
  ASSERT_EQ(jpegs.size(), 10u);
  ASSERT_EQ(CL_OpenAVIForWriting("videos/j.avi"), 1);
  EXPECT_TRUE(CL_VideoRecording());
  EXPECT_EQ(CL_VideoFrameRate(), 25);
  for (const std::string &j : jpegs) CL_WriteAVIVideoFrame((const byte *)j.data(), (int)j.size());
  // Set up just before the close, because the summary line is printed by CL_CloseAVI.
  PrintCapture prints;
  EXPECT_EQ(CL_CloseAVI(), 1);
  EXPECT_EQ(prints.Text(), "Wrote 10:0 frames to videos/j.avi\n");
  EXPECT_FALSE(CL_VideoRecording());
  // The frame index is kept in a file of its own next to the recording while it runs; closing must
  // leave nothing of it behind.
  EXPECT_FALSE(std::filesystem::exists(Home("videos/j.avi.index.dat")));

  const std::string avi = Home("videos/j.avi");
  EXPECT_EQ(Probe(avi, "codec_name,width,height,nb_read_frames,r_frame_rate"),
            "codec_name=mjpeg\nwidth=320\nheight=240\nr_frame_rate=25/1\nnb_read_frames=10\n");
  EXPECT_EQ(CommandOutput("mediainfo --Inform='General;%Format% %VideoCount% %FrameCount%' '" + avi + "'"),
            "AVI 1 10\n");
  std::vector<std::string> fromAvi = FrameMd5s("-i '" + avi + "'");
  EXPECT_EQ(fromAvi.size(), 10u);
  // The same decoder reads the JPEGs from the AVI and from the bare stream, so equal hashes mean
  // that the writer stored the pictures unchanged and in order.
  EXPECT_EQ(fromAvi, FrameMd5s("-f mjpeg -i '" + stream + "'"));
}

// Raw frames are the renderer's bottom-up BGR rows: ffmpeg gives the picture back.
TEST_F(AviTest, RawFileDecodesToThePicture) {
  Cvar_Set("cl_aviMotionJpeg", "0");
  const int w = 320, h = 240;
  // The same picture twice: rgb is top-down, as ffmpeg will return it, and bottomUpBgr is what the
  // writer is given. The red byte of the top left pixel is byte 0 of the first and byte (239 *
  // 320) * 3 + 2 = 229442 of the second. Rows of 960 bytes are a multiple of 4 and need no
  // padding.
  std::string rgb((size_t)w * h * 3, '\0'), bottomUpBgr((size_t)w * h * 3, '\0');
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const byte pixel[3] = {(byte)x, (byte)(y * 2), (byte)(x ^ y)};
      for (int c = 0; c < 3; c++) {
        rgb[(y * w + x) * 3 + c] = (char)pixel[c];
        bottomUpBgr[((h - 1 - y) * w + x) * 3 + 2 - c] = (char)pixel[c];
      }
    }
  ASSERT_EQ(CL_OpenAVIForWriting("videos/raw.avi"), 1);
  for (int i = 0; i < 3; i++) CL_WriteAVIVideoFrame((const byte *)bottomUpBgr.data(), (int)bottomUpBgr.size());
  ASSERT_EQ(CL_CloseAVI(), 1);
  const std::string avi = Home("videos/raw.avi");
  EXPECT_EQ(Probe(avi, "codec_name,width,height,nb_read_frames"),
            "codec_name=rawvideo\nwidth=320\nheight=240\nnb_read_frames=3\n");
  std::string decoded = CommandOutput("ffmpeg -nostdin -loglevel error -i '" + avi +
                                      "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  EXPECT_TRUE(decoded == rgb) << decoded.size() << " bytes decoded";
  // The header's image size is that of a raw frame.
  EXPECT_EQ(U32(ReadBytes(avi), 192), (uint32_t)(w * h * 3));
}

// Three frames of 1000, 1001 and 1000 bytes at 25 frames a second.
TEST_F(AviTest, ThreeFrameLayout) {
  ASSERT_EQ(CL_OpenAVIForWriting("videos/three.avi"), 1);
  const int sizes[3] = {1000, 1001, 1000};
  for (int i = 0; i < 3; i++) {
    std::string payload((size_t)sizes[i], (char)('a' + i));
    CL_WriteAVIVideoFrame((const byte *)payload.data(), sizes[i]);
  }
  ASSERT_EQ(CL_CloseAVI(), 1);
  const std::string f = ReadBytes(Home("videos/three.avi"));
  // The header takes 12 bytes for RIFF, size and AVI, then 8 for the LIST code and its size, then
  // the 192 bytes of that list: 212 in all, where the movi list starts.
  const size_t movi = 212;
  // The movi code is 4 bytes, and a frame adds an 8-byte chunk header and its data rounded up to
  // an even size: 8 + 1000 = 1008 and 8 + 1001 + 1 = 1010. That makes 3030, so the index starts at
  // 212 + 8 + 3030 = 3250 and the file is 3250 + 8 + 48 = 3306 bytes long.
  const uint32_t moviSize = 4 + 1008 + 1010 + 1008;
  const size_t index = movi + 8 + moviSize;
  ASSERT_EQ(f.size(), index + 8 + 3 * 16);
  // Offsets count from the start of the file. Several values follow from the input: 40000 is the
  // microseconds of a frame at 25 a second, 1001 the largest frame, and 25025 that size times 25.
  // In the index, frame offsets count from the movi code, not from the file's start: 4, then 4 +
  // 1008 = 1012, then 1012 + 1010 = 2022. The sizes stored there leave out the padding, so the
  // second stays 1001.
  const struct {
    size_t at;
    const char *code;  // four characters, or null for the number
    uint32_t value;
  } fields[] = {
      {0, "RIFF", 0},
      {4, nullptr, (uint32_t)f.size() - 8},
      {8, "AVI ", 0},
      {12, "LIST", 0},
      {16, nullptr, 192},
      {20, "hdrl", 0},
      {24, "avih", 0},
      {28, nullptr, 56},
      {32, nullptr, 40000},
      {36, nullptr, 25025},
      {44, nullptr, 0x110},
      {48, nullptr, 3},
      {56, nullptr, 1},
      {60, nullptr, 1001},
      {64, nullptr, 320},
      {68, nullptr, 240},
      {88, "LIST", 0},
      {92, nullptr, 116},
      {96, "strl", 0},
      {100, "strh", 0},
      {108, "vids", 0},
      {112, "MJPG", 0},
      {128, nullptr, 1},
      {132, nullptr, 25},
      {140, nullptr, 3},
      {144, nullptr, 1001},
      {148, nullptr, 0xffffffffu},
      {160, nullptr, 320 | 240u << 16},
      {164, "strf", 0},
      {168, nullptr, 40},
      {176, nullptr, 320},
      {180, nullptr, 240},
      {184, nullptr, 1 | 24u << 16},
      {188, "MJPG", 0},
      {192, nullptr, 320 * 240},
      {movi, "LIST", 0},
      {movi + 4, nullptr, moviSize},
      {movi + 8, "movi", 0},
      {movi + 12, "00dc", 0},
      {movi + 16, nullptr, 1000},
      {movi + 8 + 1012, "00dc", 0},
      {movi + 8 + 1016, nullptr, 1001},
      {movi + 8 + 2022, "00dc", 0},
      {movi + 8 + 2026, nullptr, 1000},
      {index, "idx1", 0},
      {index + 4, nullptr, 48},
      {index + 8, "00dc", 0},
      {index + 12, nullptr, 0x10},
      {index + 16, nullptr, 4},
      {index + 20, nullptr, 1000},
      {index + 32, nullptr, 1012},
      {index + 36, nullptr, 1001},
      {index + 48, nullptr, 2022},
      {index + 52, nullptr, 1000},
  };
  for (const auto &field : fields) {
    if (field.code)
      EXPECT_EQ(f.substr(field.at, 4), field.code) << "at " << field.at;
    else
      EXPECT_EQ(U32(f, field.at), field.value) << "at " << field.at;
  }
  // The second chunk's data starts 1020 bytes after the movi code and ends at 2021, where the
  // padding byte brings the third chunk to the even offset 2022.
  EXPECT_EQ(f[movi + 8 + 12 + 1008 + 1001], '\0');  // the odd frame's padding
}

// The renderer is asked for frames of the video size with buffers that hold them.
TEST_F(AviTest, TakeVideoFrame) {
  re.TakeVideoFrame = TakeVideoFrame;
  CL_TakeVideoFrame();  // not recording: nothing
  // The callback is installed in this test alone, so the global still has its initial 0 if nothing
  // was asked of the renderer.
  EXPECT_EQ(takenWidth, 0);
  for (int motionJpeg : {1, 0}) {
    SCOPED_TRACE(motionJpeg);
    Cvar_Set("cl_aviMotionJpeg", motionJpeg ? "1" : "0");
    // A JPEG may have any length, but a raw frame at this size is 320 * 240 * 3 = 230400 bytes,
    // the largest payload the encode buffer has to hold here.
    takenPayload = std::string(motionJpeg ? 5000 : 320 * 240 * 3, 'p');
    ASSERT_EQ(CL_OpenAVIForWriting("videos/taken.avi"), 1);
    CL_TakeVideoFrame();
    CL_TakeVideoFrame();
    EXPECT_EQ(takenWidth, 320);
    EXPECT_EQ(takenHeight, 240);
    EXPECT_EQ(takenMotionJpeg, motionJpeg);
    ASSERT_EQ(CL_CloseAVI(), 1);
    // Offset 48 is the header's total frame count: both frames arrived through the callback. The
    // second pass records under the same name, so the count also shows that the earlier file was
    // replaced.
    EXPECT_EQ(U32(ReadBytes(Home("videos/taken.avi")), 48), 2u);
  }
}

// A file that would pass the size limit is closed; the recording goes on in the
// next name, and the frame at the seam goes nowhere.
TEST_F(AviTest, RollOverToTheNextFile) {
  const std::string stream =
      FfmpegMedia("j320x240.mjpeg", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 10 -f mjpeg {out}");
  std::vector<std::string> jpegs = SplitJpegs(ReadBytes(stream));
  ASSERT_EQ(jpegs.size(), 10u);
  size_t five = 0;
  // What a frame costs in the finished file: its data, an 8-byte chunk header, a padding byte if
  // the size is odd, and a 16-byte index entry.
  for (int i = 0; i < 5; i++) five += jpegs[i].size() + 8 + (jpegs[i].size() & 1) + 16;
  // A file of five frames is 212 bytes of header, 12 for the movi list's code, size and type, 8
  // for the index header, and the frames themselves. The 14 bytes to spare are fewer than the 24
  // that a sixth frame needs before any data, so the sixth triggers the roll-over.
  CL_SetAVIFileSizeLimit((int64_t)(212 + 12 + 8 + five + 14));
  ASSERT_EQ(CL_OpenAVIForWriting("videos/long.avi"), 1);
  PrintCapture prints;
  for (const std::string &j : jpegs) CL_WriteAVIVideoFrame((const byte *)j.data(), (int)j.size());
  ASSERT_EQ(CL_CloseAVI(), 1);
  EXPECT_NE(prints.Text().find("Wrote 5:0 frames to videos/long.avi\n"), std::string::npos) << prints.Text();
  // Five frames go into the first file, the sixth is lost at the seam, and the remaining four go
  // into the next file, whose name is the old one with an underscore added.
  EXPECT_NE(prints.Text().find("Wrote 4:0 frames to videos/long.avi_\n"), std::string::npos) << prints.Text();
  EXPECT_EQ(Probe(Home("videos/long.avi"), "codec_name,nb_read_frames"), "codec_name=mjpeg\nnb_read_frames=5\n");
  EXPECT_EQ(Probe(Home("videos/long.avi_"), "codec_name,nb_read_frames"), "codec_name=mjpeg\nnb_read_frames=4\n");
}

TEST_F(AviTest, RefusedRecordings) {
  Cvar_Set("cl_aviFrameRate", "0");
  {
    PrintCapture prints;
    EXPECT_EQ(CL_OpenAVIForWriting("videos/a.avi"), 0);
    EXPECT_EQ(prints.Text(), "^1cl_aviFrameRate must be ≥ 1\n");
  }
  Cvar_Set("cl_aviFrameRate", "25");
  // 7 + 53 + 4 = 64 characters, one more than a name may have.
  const std::string longName = "videos/" + std::string(53, 'n') + ".avi";  // 64 characters
  {
    PrintCapture prints;
    EXPECT_EQ(CL_OpenAVIForWriting(longName.c_str()), 0);
    EXPECT_NE(prints.Text().find("at most 63 characters"), std::string::npos) << prints.Text();
  }
  ASSERT_EQ(CL_OpenAVIForWriting("videos/a.avi"), 1);
  EXPECT_EQ(CL_OpenAVIForWriting("videos/b.avi"), 0);  // one at a time
  ASSERT_EQ(CL_CloseAVI(), 1);
  EXPECT_EQ(CL_CloseAVI(), 0);

  // A roll-over whose next name would not fit stops the recording.
  const std::string full = "videos/" + std::string(52, 'n') + ".avi";  // 63 characters
  // With the 10-byte frame the file comes to 212 + 12 + 8 + 8 + 10 + 16 = 266 bytes and stays
  // under 300. The 200-byte frame would add 224 more, so it forces a roll-over, and the underscore
  // would make the 63-character name 64 long.
  CL_SetAVIFileSizeLimit(300);
  ASSERT_EQ(CL_OpenAVIForWriting(full.c_str()), 1);
  PrintCapture prints;
  CL_WriteAVIVideoFrame((const byte *)"0123456789", 10);
  CL_WriteAVIVideoFrame((const byte *)std::string(200, 'x').data(), 200);
  EXPECT_FALSE(CL_VideoRecording());
  EXPECT_NE(prints.Text().find("Wrote 1:0 frames to " + full), std::string::npos) << prints.Text();
  EXPECT_NE(prints.Text().find("not recording"), std::string::npos) << prints.Text();
  // The file that was full is still finished properly: its header counts the one frame written
  // before the recording stopped.
  EXPECT_EQ(U32(ReadBytes(Home(full)), 48), 1u);
}

// The header declares an empty audio stream for the software mixer's 16-bit
// stereo output, and warns where the frame rate does not divide its rate.
TEST_F(AviTest, DeclaredAudioStream) {
  const audioOutput_t saved = s_output;
  // An audio stream is declared when sound is on, the backend is not OpenAL, and the output is
  // 16-bit stereo. With sound off, OpenAL brings no warning. A rate of 60 does not divide 22050
  // (367.5 samples a frame) and the suggested 50 does (441); 44100 / 60 = 735 is whole, so the
  // last row is silent.
  const struct {
    const char *initsound, *backend;
    int rate, channels, bits, frameRate;
    uint32_t streams;
    const char *warning;
  } rows[] = {
      {"1", "", 22050, 2, 16, 25, 2, nullptr},
      {"1", "openal", 22050, 2, 16, 25, 1, "Audio capture is not supported with OpenAL"},
      {"0", "OpenAL", 22050, 2, 16, 25, 1, nullptr},
      {"1", "", 22050, 1, 16, 25, 1, nullptr},
      {"1", "", 22050, 2, 8, 25, 1, nullptr},
      {"1", "", 22050, 2, 16, 60, 2, "not a divisor of the audio rate, suggest 50"},
      {"1", "", 44100, 2, 16, 60, 2, nullptr},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(::testing::Message() << r.backend << " " << r.rate << " " << r.channels << " " << r.bits << " "
                                      << r.frameRate);
    Cvar_Set("s_initsound", r.initsound);
    Cvar_Set("s_backend", r.backend);
    Cvar_Set("cl_aviFrameRate", std::to_string(r.frameRate).c_str());
    s_output.speed = r.rate;
    s_output.channels = r.channels;
    s_output.sampleBits = r.bits;
    PrintCapture prints;
    ASSERT_EQ(CL_OpenAVIForWriting("videos/sound.avi"), 1);
    CL_WriteAVIVideoFrame((const byte *)"frame", 5);
    ASSERT_EQ(CL_CloseAVI(), 1);
    if (r.warning)
      EXPECT_NE(prints.Text().find(r.warning), std::string::npos) << prints.Text();
    else
      EXPECT_EQ(prints.Text().find("Warning"), std::string::npos) << prints.Text();
    const std::string f = ReadBytes(Home("videos/sound.avi"));
    EXPECT_EQ(U32(f, 56), r.streams);
    // The second stream's list adds 102 bytes to the header list: 8 for its LIST code and size, 4
    // for its type, 8 + 56 for the stream header and 8 + 18 for the format. The movi list
    // therefore moves from 212 to 314.
    EXPECT_EQ(U32(f, 16), r.streams == 2 ? 294u : 192u);
    if (r.streams == 2) {
      EXPECT_EQ(f.substr(232, 4), "auds");
      EXPECT_EQ(U32(f, 252), 4u);                    // bytes per frame
      EXPECT_EQ(U32(f, 256), (uint32_t)r.rate * 4);  // bytes per second
      EXPECT_EQ(U32(f, 264), 0u);                    // no audio written
      EXPECT_EQ(f.substr(314, 4), "LIST");
      EXPECT_EQ(f.substr(322, 4), "movi");
      EXPECT_EQ(CommandOutput("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets "
                              "-of default=noprint_wrappers=1 '" +
                              Home("videos/sound.avi") + "'"),
                "codec_type=video\nnb_read_packets=1\ncodec_type=audio\nnb_read_packets=N/A\n");
    }
  }
  // s_output belongs to the sound system and is shared by the whole process, so the mixer settings
  // found at the start are put back.
  s_output = saved;
  Cvar_Set("s_initsound", "0");
  Cvar_Set("s_backend", "");
}

// The stand-in renderer's own frames: its frame buffer, as raw rows or as JPEG,
// through the writer. The picture is not symmetric, so rows upside down or colours
// in the wrong order show.
class AviStandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the platform starts, because SDL looks at this variable when it picks a video
    // driver; the dummy one needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PrintCapture quiet;
    Sys_PlatformInit();
  }
  void StartRenderer(int width, int height) {
    const char *dir = getenv("CDM_BINARY_DIR");
    sandbox.Start({{"fs_libpath", dir && dir[0] ? dir : "."}});
    ClientStart(&sandbox);
    // The size has to be set before CL_InitRenderer, which is where the renderer reports its size
    // in cls.glconfig, and the recording takes its own size from there.
    Cvar_Set("sr_width", std::to_string(width).c_str());
    Cvar_Set("sr_height", std::to_string(height).c_str());
    PrintCapture quiet;
    ASSERT_TRUE(CL_LoadRenderer("Mem"));
    ASSERT_TRUE(CL_InitRenderer());
    cls.rendererStarted = true;
    started = true;
  }
  void StopRenderer() {
    // A test calls this after each of its rows and TearDown calls it again, so the flag turns the
    // second call into nothing. The recording is closed first, while the renderer and the sandbox
    // holding its file still exist.
    if (!started) return;
    started = false;
    CL_CloseAVI();
    {
      PrintCapture quiet;
      CL_Shutdown();
    }
    sandbox.Stop();
  }
  void TearDown() override { StopRenderer(); }

  // Draws the left half red and the top right quarter green on black; the same
  // picture as rgb24 rows.
  static std::string DrawPicture(int w, int h) {
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    re.BeginFrame(0);
    re.SetColor(red);
    // The halves are split as w / 2 and w - w / 2 so that they also cover an odd width without a
    // gap. The loop below uses the same integer divisions, so its edges fall on the same pixels:
    // for 322 x 240, 161 red columns and 60 green rows.
    re.DrawStretchPic(0, 0, (float)(w / 2), (float)h, 0, 0, 1, 1, 0);
    re.SetColor(green);
    re.DrawStretchPic((float)(w / 2), 0, (float)(w - w / 2), (float)(h / 4), 0, 0, 1, 1, 0);
    re.SetColor(nullptr);
    re.EndFrame(nullptr, nullptr);
    std::string rgb((size_t)w * h * 3, '\0');
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        char *p = &rgb[((size_t)y * w + x) * 3];
        if (x < w / 2) p[0] = (char)255;
        else if (y < h / 4) p[1] = (char)255;
      }
    return rgb;
  }

  FsSandbox sandbox;
  bool started = false;
};

double PsnrRGB(const std::string &a, const std::string &b) {
  // Strings of different sizes, or empty ones from a failed ffmpeg run, score 0 and so miss any
  // threshold in the table.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++) {
    const double d = (double)(byte)a[i] - (double)(byte)b[i];
    sum += d * d;
  }
  // Identical pictures have no error to divide by, so they get a fixed 99, which the raw rows ask
  // for. JPEG loses detail, so its row accepts 30, a mean squared error of about 65.
  return sum == 0 ? 99 : 10 * log10(255.0 * 255.0 * (double)a.size() / sum);
}

TEST_F(AviStandinTest, TakeVideoFrameRecordsTheRenderersFrames) {
  const struct {
    int motionJpeg, width, height;
    const char *codec;
    double psnr;  // of the first decoded frame against the picture drawn
  } rows[] = {
      {1, 640, 480, "mjpeg", 30},
      {0, 640, 480, "rawvideo", 99},
      {0, 322, 240, "rawvideo", 99},  // rows of 966 bytes padded to 968
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(::testing::Message() << r.codec << " " << r.width);
    StartRenderer(r.width, r.height);
    ASSERT_EQ(cls.glconfig.vidWidth, r.width);
    Cvar_Set("cl_aviMotionJpeg", r.motionJpeg ? "1" : "0");
    const std::string picture = DrawPicture(r.width, r.height);
    ASSERT_EQ(CL_OpenAVIForWriting("videos/standin.avi"), 1);
    // The picture is drawn once; the three captures read the same finished frame from the
    // renderer.
    for (int i = 0; i < 3; i++) CL_TakeVideoFrame();
    ASSERT_EQ(CL_CloseAVI(), 1);

    const std::string avi = sandbox.Home("main/videos/standin.avi");
    const std::string size = "width=" + std::to_string(r.width) + "\nheight=" + std::to_string(r.height) + "\n";
    EXPECT_EQ(Probe(avi, "codec_name,width,height,nb_read_frames"),
              "codec_name=" + std::string(r.codec) + "\n" + size + "nb_read_frames=3\n");
    const std::string decoded = CommandOutput("ffmpeg -nostdin -loglevel error -i '" + avi +
                                              "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    // The decoded rows are tightly packed, so for width 322 this also shows that a reader skips
    // the two padding bytes at the end of each stored row; rows that were out of step would slant
    // the picture and ruin the score.
    EXPECT_GE(PsnrRGB(decoded, picture), r.psnr) << decoded.size() << " bytes decoded";
    StopRenderer();
  }
}

}  // namespace
