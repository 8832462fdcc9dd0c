// The client's small services in process: the video commands' refusal, their file
// names and the file ffprobe reads back, the cache lists written by
// "cache_endgather" and their drop errors, and the clipboard text the modules get,
// through the paste seam in place of the window system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cl_fixture.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/files.h"
#include "platform/sys.h"
#include "support/media.h"
#include "support/print_capture.h"

namespace {

class CaptureTest : public ClientTest {
 protected:
  void TearDown() override {
    field_getClipboard = Sys_GetClipboardData;
    ClientTest::TearDown();
  }
  static CaughtError Run(const std::string &command) {
    return CatchError([&] { Cmd_ExecuteString(command.c_str()); });
  }
  std::string Written(const char *file) { return ReadBytes(sandbox.Home(std::string("main/") + file)); }
};

TEST_F(CaptureTest, CacheListsKeepWhatWasUsedOnEnoughLevels) {
  ASSERT_FALSE(Run("cache_startgather").raised);
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_cacheGathering"), 1);
  // Index 8 makes the threshold 6: a name counted at 6 distinct indexes stays, one
  // counted at 5 (however often) goes, and a name without '/' never goes in.
  for (int index = 0; index < 8; index++) {
    ASSERT_FALSE(Run("cache_setindex " + std::to_string(index)).raised);
    if (index < 6) Run("cache_usedfile sound sound/six.wav");
    if (index < 5) Run("cache_usedfile sound sound/five.wav"), Run("cache_usedfile sound sound/five.wav");
    Run("cache_usedfile sound flat.wav");
    Run("cache_usedfile model models/A B");
  }
  Run("cache_usedfile image gfx/once.tga");
  Run("cache_mapchange");  // 8
  ASSERT_FALSE(Run("cache_endgather").raised);
  EXPECT_EQ(Written("sound.cache"), "sound/six.wav\n");
  EXPECT_EQ(Written("model.cache"), "models/a b\n");  // the words joined, lower case
  EXPECT_EQ(Written("image.cache"), "");
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_cacheGathering"), 0);
}

TEST_F(CaptureTest, AFullCacheGroupTakesNoMore) {
  Run("cache_startgather");
  for (int i = 0; i < CACHE_ITEMS; i++) Run("cache_usedfile image gfx/" + std::to_string(i));
  Run("cache_usedfile image gfx/extra");
  Run("cache_usedfile image gfx/7");  // one it holds still counts
  Run("cache_endgather");
  std::string list = Written("image.cache");
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), CACHE_ITEMS);
  EXPECT_EQ(list.find("gfx/extra"), std::string::npos);
  EXPECT_EQ(list.rfind("gfx/4095\n"), list.size() - 9);
}

TEST_F(CaptureTest, BadCacheCommandsAreDropErrors) {
  struct {
    const char *command, *error;
  } rows[] = {
      {"cache_usedfile sound", "usedfile without enough parameters"},
      {"cache_usedfile Sound x", "usedfile without a valid cache group"},
      {"cache_usedfile sounds x", "usedfile without a valid cache group"},
      {"cache_setindex", "setindex needs an index"},
  };
  for (const auto &r : rows) {
    CaughtError e = Run(r.command);
    EXPECT_TRUE(e.raised) << r.command;
    EXPECT_EQ(e.code, ERR_DROP) << r.command;
    EXPECT_EQ(e.text, r.error) << r.command;
  }
}

// The renderer's frame capture: an uncompressed picture of the video size.
void RawVideoFrame(int width, int height, byte *, byte *encodeBuffer, qbool32_t) {
  memset(encodeBuffer, 0x40, (size_t)width * height * 3);
  CL_WriteAVIVideoFrame(encodeBuffer, width * height * 3);
}

TEST_F(CaptureTest, VideoOnlyDuringDemoPlaybackAndUnderTheFirstFreeName) {
  {
    PrintCapture capture;
    Run("video clip");
    EXPECT_EQ(capture.Text(), "The video command can only be used when playing back demos\n");
  }
  EXPECT_FALSE(CL_VideoRecording());
  clc.demo.playing = true;  // the commands ask nothing else of a playback
  FS_WriteFile("videos/video0000.avi", "taken", 5);
  struct {
    const char *command, *file;
  } rows[] = {
      {"video", "main/videos/video0001.avi"},
      {"video", "main/videos/video0002.avi"},
      {"video clip", "main/videos/clip.avi"},
  };
  for (const auto &r : rows) {
    Run(r.command);
    EXPECT_TRUE(CL_VideoRecording()) << r.command;
    Run("stopvideo");
    EXPECT_FALSE(CL_VideoRecording()) << r.command;
    EXPECT_EQ(ReadBytes(sandbox.Home(r.file)).substr(0, 4), "RIFF") << r.file;
  }
  EXPECT_EQ(ReadBytes(sandbox.Home("main/videos/video0000.avi")), "taken");

  // What "video" opens takes the renderer's frames until "stopvideo": ffprobe reads
  // them back.
  cls.glconfig.vidWidth = 64;
  cls.glconfig.vidHeight = 48;
  Cvar_Set("cl_aviMotionJpeg", "0");
  re.TakeVideoFrame = RawVideoFrame;
  Run("video frames");
  for (int i = 0; i < 3; i++) CL_TakeVideoFrame();
  Run("stopvideo");
  re.TakeVideoFrame = nullptr;
  EXPECT_EQ(CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                          "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
                          sandbox.Home("main/videos/frames.avi") + "'"),
            "codec_name=rawvideo\nwidth=64\nheight=48\nnb_read_frames=3\n");
  clc.demo.playing = false;
}

const char *clipboardText;
char *FakeClipboard(void) { return clipboardText ? Z_CopyString(clipboardText) : nullptr; }

TEST_F(CaptureTest, ClipboardTextIsCleanedAndCutToWholeCharacters) {
  field_getClipboard = FakeClipboard;
  struct {
    const char *text;
    int size;
    bool allowPaste;
    const char *expected;
  } rows[] = {
      {"a\tb\x7f" "c", 64, true, "a b c"},
      {"ab\xc3\xa4", 5, true, "ab\xc3\xa4"},  // fits with its NUL
      {"ab\xc3\xa4z", 4, true, "ab"},          // copying stops before the character
      {"\xe2\x82\xac", 3, true, ""},
      {"a\xff" "b\xc3", 64, true, "ab"},       // invalid UTF-8 goes
      {"x\xc2\x85y", 64, true, "xy"},           // and so do C1 controls
      {"paste me", 64, false, ""},
      {nullptr, 64, true, ""},
      {"a", 1, true, ""},
  };
  for (const auto &r : rows) {
    clipboardText = r.text;
    Cvar_Set("cl_allowPaste", r.allowPaste ? "1" : "0");
    char buffer[64];
    memset(buffer, '#', sizeof(buffer));
    CL_GetClipboardData(buffer, r.size, 0);
    EXPECT_STREQ(buffer, r.expected) << (r.text ? r.text : "(none)") << " in " << r.size;
  }
}

}  // namespace
