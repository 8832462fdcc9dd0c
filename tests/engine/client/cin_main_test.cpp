// Cinematic handles on a clock of the test's own and an export table that records
// what the renderer is handed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cin_fixture.h"
#include "client/cin_local.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "support/error_trap.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace {

// What the renderer was handed: a draw or an upload, with a hash of the frame.
struct RendererCall {
  bool upload;
  int x, y, w, h, cols, rows, handle;
  bool dirty;
  uint32_t hash;
  uint32_t firstPixel;
};

std::vector<RendererCall> calls;

uint32_t FrameHash(const byte *data, int bytes) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < bytes; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

RendererCall Record(bool upload, int x, int y, int w, int h, int cols, int rows, const byte *data, int handle,
                    qbool32_t dirty) {
  uint32_t first;
  memcpy(&first, data, 4);
  return {upload, x, y, w, h, cols, rows, handle, dirty != 0, FrameHash(data, cols * rows * 4), first};
}

void RecordDraw(int x, int y, int w, int h, int cols, int rows, const byte *data, int handle, qbool32_t dirty) {
  calls.push_back(Record(false, x, y, w, h, cols, rows, data, handle, dirty));
}

void RecordUpload(int w, int h, int cols, int rows, const byte *data, int handle, qbool32_t dirty) {
  calls.push_back(Record(true, 0, 0, w, h, cols, rows, data, handle, dirty));
}

int fakeMsec;
int CinematicClock() { return (int)(fakeMsec * Cvar_VariableValue("timescale")); }

// Picture k of a numbered video (k < 256) shows this colour everywhere.
int PictureLuma(int k) { return 16 + (k % 64) * 3; }
int PictureChroma(int k) { return 64 + (k / 64) * 40; }
uint32_t PictureColour(int k) { return CIN_YUVToRGBA(PictureLuma(k), PictureChroma(k), 128); }

// A 16 x 16 RoQ video of up to 255 pictures, picture k a plain colour of its own.
std::string NumberedRoQ(int pictures) {
  RoQFile file;
  std::string book;
  for (int k = 0; k < pictures; k++) book += std::string(4, (char)PictureLuma(k)) + (char)PictureChroma(k) + "\x80";
  for (int k = 0; k < pictures; k++) book += std::string(4, (char)k);
  file.Info(16, 16).Chunk(ROQ_CHUNK_CODEBOOK, book, pictures << 8 | pictures);
  for (int k = 0; k < pictures; k++) {
    PictureBody p;
    for (int b = 0; b < 4; b++) p.Code(2).Byte(k);
    file.Chunk(ROQ_CHUNK_PICTURE, p.Bytes());
  }
  return file.Bytes();
}

class CinematicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.Start();
    Cvar_Get("timescale", "1", 0);
    Cvar_Get("developer", "1", 0);
    // What the client's start-up registers for the cinematics.
    Cvar_Get("r_inGameVideo", "1", CVAR_ARCHIVE);
    Cmd_AddCommand("cinematic", CL_PlayCinematic_f);
    fakeMsec = 100000;
    CIN_SetClock(CinematicClock);
    memset(&re, 0, sizeof(re));
    re.DrawStretchRaw = RecordDraw;
    re.UploadCinematic = RecordUpload;
    cls.state = CONN_DISCONNECTED;
    cls.glconfig.vidWidth = 1280;
    cls.glconfig.vidHeight = 960;
    calls.clear();
  }
  void TearDown() override {
    cls.state = CONN_DISCONNECTED;
    CIN_CloseAllVideos();
    for (int i = 0; i < MAX_CINEMATIC_HANDLES; i++)
      if (cinHandles[i].fileName[0]) {
        cinCurrentHandle = i;
        cinHandles[i].status = CIN_STATUS_EOF;
        CIN_FinishCinematic();
      }
    cinClientHandle = -1;
    CIN_SetClock(nullptr);
    memset(&re, 0, sizeof(re));
    Cmd_RemoveCommand("cinematic");
  }

  void Place(const std::string &path, const std::string &bytes) { WriteText(box.Home("main/" + path), bytes); }

  // Runs the handle at the time given; the status it reports.
  cinStatus_t RunAt(int handle, int msec) {
    fakeMsec = msec;
    return CIN_RunCinematic(handle);
  }

  // The picture number a handle shows (-1 without a frame or for no picture).
  int Shown(int handle) {
    const cinHandle_t &h = cinHandles[handle];
    if (!h.frame) return -1;
    uint32_t p;
    memcpy(&p, h.frame, 4);
    for (int k = 0; k < 256; k++)
      if (p == PictureColour(k)) return k;
    return -1;
  }

  int FreeSlots() {
    int n = 0;
    for (const cinHandle_t &h : cinHandles) n += !h.fileName[0];
    return n;
  }

  FsSandbox box;
};

TEST_F(CinematicTest, NamesBecomePaths) {
  Place("video/intro.roq", NumberedRoQ(3));
  Place("maps/x.roq", NumberedRoQ(3));
  Place("video/plain", NumberedRoQ(3));
  const struct {
    const char *name, *path;
  } rows[] = {{"intro.roq", "video/intro.roq"}, {"maps/x.roq", "maps/x.roq"}, {"plain", "video/plain"}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    int handle = SCR_PlayCinematic(r.name, 0, 0, 320, 240, 0);
    ASSERT_GE(handle, 0);
    EXPECT_STREQ(cinHandles[handle].fileName, r.path);
    EXPECT_FALSE(cinHandles[handle].isOgm);
    EXPECT_EQ(cinHandles[handle].status, CIN_STATUS_PLAY);
  }
  EXPECT_EQ(SCR_PlayCinematic("none.roq", 0, 0, 320, 240, 0), -1);
}

// Modules asking for one video share its handle, which goes on unchanged; the
// full-screen player never shares. The 17th video is a drop error.
TEST_F(CinematicTest, SharingAndTheFullTable) {
  Place("video/a.roq", NumberedRoQ(8));
  int a = SCR_PlayCinematic("a.roq", 0, 0, 320, 240, 0);
  ASSERT_GE(a, 0);
  for (int t = 0; t <= 100; t += 34) RunAt(a, 200000 + t);
  const int shown = Shown(a);
  EXPECT_GT(shown, 0);
  EXPECT_EQ(SCR_PlayCinematic("a.roq", 10, 10, 100, 100, CIN_LOOP), a);
  EXPECT_EQ(Shown(a), shown);
  EXPECT_FALSE(cinHandles[a].looping);
  EXPECT_NE(SCR_PlayCinematic("a.roq", 0, 0, 640, 480, CIN_SYSTEM), a);

  for (int i = 0; i < MAX_CINEMATIC_HANDLES; i++) {
    Place("video/v" + std::to_string(i) + ".roq", NumberedRoQ(2));
    if (FreeSlots()) EXPECT_GE(SCR_PlayCinematic(("v" + std::to_string(i) + ".roq").c_str(), 0, 0, 1, 1, 0), 0);
  }
  EXPECT_EQ(FreeSlots(), 0);
  Place("video/last.roq", NumberedRoQ(2));
  CaughtError e = CatchError([] { SCR_PlayCinematic("last.roq", 0, 0, 1, 1, 0); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "CIN_HandleForVideo: none free");
}

// Files that do not play give their slot back: sixteen of them leave the table
// as free as it was.
TEST_F(CinematicTest, BadFilesFreeTheirSlots) {
  Place("video/empty.roq", "");
  Place("video/text.roq", "this is no video at all");
  Place("video/nopictures.roq", RoQFile().Info(0, 0).Chunk(ROQ_CHUNK_SKIP, "").Bytes());
  Place("video/text.ogm", "this is no video at all");
  const char *names[] = {"empty.roq", "text.roq", "nopictures.roq", "text.ogm", "missing.roq"};
  for (int i = 0; i < 16; i++) {
    int handle = SCR_PlayCinematic(names[i % 5], 0, 0, 1, 1, 0);
    if (handle >= 0) EXPECT_EQ(RunAt(handle, 1000 + i), CIN_STATUS_EOF) << names[i % 5];
  }
  EXPECT_EQ(FreeSlots(), MAX_CINEMATIC_HANDLES);
}

// A held video reports 0 once it has ended and can still be drawn; any other is
// closed by the run that ends it, which reports the end.
TEST_F(CinematicTest, EndOfVideo) {
  Place("video/n.roq", NumberedRoQ(3));
  for (int flags : {CIN_HOLD, 0}) {
    SCOPED_TRACE(flags);
    int handle = SCR_PlayCinematic("n.roq", 0, 0, 320, 240, flags);
    ASSERT_GE(handle, 0);
    cinStatus_t status = CIN_STATUS_PLAY;
    int t = 1000;
    for (; t < 3000 && status == CIN_STATUS_PLAY; t += 34) status = RunAt(handle, t);
    if (flags == CIN_HOLD) {
      EXPECT_EQ(status, CIN_STATUS_IDLE);
      EXPECT_EQ(RunAt(handle, t + 500), CIN_STATUS_IDLE);
      EXPECT_EQ(Shown(handle), 2);
      calls.clear();
      CIN_DrawCinematic(handle);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].firstPixel, PictureColour(2));
      // x 2 from the 640 x 480 screen to the 1280 x 960 video.
      EXPECT_EQ(calls[0].w, 640);
      EXPECT_EQ(calls[0].h, 480);
      EXPECT_EQ(CIN_StopCinematic(handle), CIN_STATUS_EOF);
    } else {
      EXPECT_EQ(status, CIN_STATUS_EOF);
      // The slot is free: every operation on it does nothing.
      EXPECT_EQ(cinHandles[handle].fileName[0], '\0');
      EXPECT_EQ(RunAt(handle, t + 34), CIN_STATUS_EOF);
      calls.clear();
      CIN_DrawCinematic(handle);
      CIN_UploadCinematic(handle);
      CIN_SetExtents(handle, 1, 2, 3, 4);
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(CIN_StopCinematic(handle), CIN_STATUS_EOF);
    }
  }
}

// A looping video starts over at its end and goes on playing.
TEST_F(CinematicTest, Looping) {
  Place("video/n.roq", NumberedRoQ(3));
  int handle = SCR_PlayCinematic("n.roq", 0, 0, 320, 240, CIN_LOOP);
  ASSERT_GE(handle, 0);
  std::vector<int> shown;
  for (int t = 1000; t < 1600; t += 34) {
    EXPECT_EQ(RunAt(handle, t), CIN_STATUS_PLAY);
    if (shown.empty() || shown.back() != Shown(handle)) shown.push_back(Shown(handle));
  }
  const std::vector<int> twice = {-1, 0, 1, 2, 0, 1, 2};
  ASSERT_GE(shown.size(), twice.size());
  EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + twice.size()), twice);
}

// The frame buffers hold one stream: two RoQ videos run in turn each start over.
TEST_F(CinematicTest, TwoRoQVideosInTurnRestart) {
  Place("video/a.roq", NumberedRoQ(10));
  Place("video/b.roq", NumberedRoQ(10));
  int a = SCR_PlayCinematic("a.roq", 0, 0, 1, 1, 0), b = SCR_PlayCinematic("b.roq", 0, 0, 1, 1, 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (int t = 1000; t < 1200; t += 34) RunAt(b, t);
  EXPECT_GE(Shown(b), 3);
  for (int t = 1200; t < 1400; t += 34) {
    EXPECT_NE(RunAt(a, t), CIN_STATUS_EOF);
    EXPECT_LE(cinHandles[a].roq.frameCounter, 0) << t;  // back to the start at every switch
    EXPECT_NE(RunAt(b, t + 1), CIN_STATUS_EOF);
    EXPECT_LE(cinHandles[b].roq.frameCounter, 0) << t;
  }
  // Run alone, a plays from its first picture.
  for (int t = 1400; t < 1520; t += 34) RunAt(a, t);
  EXPECT_EQ(Shown(a), 1);
}

// With in-game video off a video texture uploads two changed frames, then stays.
TEST_F(CinematicTest, InGameVideoOffFreezesAfterTwoFrames) {
  Cvar_Set("r_inGameVideo", "0");
  Place("video/wall.roq", NumberedRoQ(10));
  int handle = SCR_PlayCinematic("wall.roq", 0, 0, 1, 1, CIN_SHADER);
  ASSERT_GE(handle, 0);
  std::vector<uint32_t> dirtyUploads;
  for (int t = 1000; t < 1500; t += 34) {
    RunAt(handle, t);
    calls.clear();
    CIN_UploadCinematic(handle);
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].cols, 256);
      if (calls[0].dirty) dirtyUploads.push_back(calls[0].firstPixel);
    }
  }
  ASSERT_EQ(dirtyUploads.size(), 2u);
  EXPECT_NE(dirtyUploads[0], dirtyUploads[1]);
  EXPECT_EQ(Shown(handle), 1);
}

// A video texture not run for 5 s goes on from where it stopped; any other video
// skips to what the clock says.
TEST_F(CinematicTest, ShaderClockSkipsStalls) {
  Place("video/long.roq", NumberedRoQ(250));
  for (int flags : {CIN_SHADER, 0}) {
    SCOPED_TRACE(flags);
    int handle = SCR_PlayCinematic("long.roq", 0, 0, 1, 1, flags);
    ASSERT_GE(handle, 0);
    int t = 1000;
    for (; t < 1340; t += 34) RunAt(handle, t);
    const int before = Shown(handle);
    EXPECT_EQ(RunAt(handle, t + 5000), CIN_STATUS_PLAY);
    if (flags)
      EXPECT_LE(Shown(handle), before + 1);
    else
      EXPECT_GE(Shown(handle), before + 149);  // 5 s at 30 a second
    CIN_StopCinematic(handle);
  }
}

// With timescale 0 the clock stands still: the video stays on its first picture.
TEST_F(CinematicTest, TimescaleZeroFreezes) {
  Cvar_Set("timescale", "0");
  Place("video/n.roq", NumberedRoQ(10));
  int handle = SCR_PlayCinematic("n.roq", 0, 0, 1, 1, 0);
  ASSERT_GE(handle, 0);
  for (int t = 1000; t < 2000; t += 34) EXPECT_EQ(RunAt(handle, t), CIN_STATUS_PLAY);
  EXPECT_LE(Shown(handle), 0);
  Cvar_Set("timescale", "1");
}

// The "cinematic" command: refused while connected; a full-screen video that
// takes the client over, holds on "demoend.roq" and runs sv_nextmap at its end.
TEST_F(CinematicTest, CinematicCommand) {
  Place("video/n.roq", NumberedRoQ(3));
  Place("video/DEMOEND.roq", NumberedRoQ(3));
  for (connState_t state : {CONN_CONNECTING, CONN_ACTIVE}) {
    cls.state = state;
    Cmd_ExecuteString("cinematic n.roq");
    EXPECT_EQ(cinClientHandle, -1);
  }
  cls.state = CONN_DISCONNECTED;
  const struct {
    const char *command;
    bool held, looping;
  } rows[] = {{"cinematic n.roq", false, false},
              {"cinematic n.roq 1", true, false},
              {"cinematic n.roq 2", false, true},
              {"cinematic DEMOEND.roq", true, false}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.command);
    Cmd_ExecuteString(r.command);
    ASSERT_GE(cinClientHandle, 0);
    EXPECT_EQ(cls.state, CONN_CINEMATIC);
    EXPECT_TRUE(cinHandles[cinClientHandle].systemOwned);
    EXPECT_EQ(cinHandles[cinClientHandle].holdAtEnd, r.held);
    EXPECT_EQ(cinHandles[cinClientHandle].looping, r.looping);
    SCR_StopCinematic();
    EXPECT_EQ(cinClientHandle, -1);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  }

  Cvar_Set("sv_nextmap", "set cin_next ran");
  Cmd_ExecuteString("cinematic n.roq");
  const int handle = cinClientHandle;
  ASSERT_GE(handle, 0);
  for (int t = 1000; t < 2000 && cinClientHandle >= 0; t += 34) {
    fakeMsec = t;
    SCR_RunCinematic();
  }
  EXPECT_EQ(cinClientHandle, -1);
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
  EXPECT_STREQ(Cvar_VariableString("sv_nextmap"), "");
  Cbuf_Execute();  // what sv_nextmap held runs once
  EXPECT_STREQ(Cvar_VariableString("cin_next"), "ran");
  PrintCapture prints;
  Cmd_ExecuteString("cinematic");  // no name: the usage line
  EXPECT_NE(prints.Text().find("cinematic <file>"), std::string::npos) << prints.Text();
}

}  // namespace

// One reader serves the Ogg videos: a second one ends the first at its next run.
TEST_F(CinematicTest, OggVideosShareTheReader) {
  const std::string video = ReadBytes(OgmMedia().ogm);
  Place("video/a.ogm", video);
  Place("video/b.OGM", video);
  int a = SCR_PlayCinematic("a.ogm", 0, 0, 640, 480, 0);
  ASSERT_GE(a, 0);
  EXPECT_TRUE(cinHandles[a].isOgm);
  EXPECT_EQ(RunAt(a, 1000), CIN_STATUS_PLAY);
  EXPECT_EQ(RunAt(a, 1100), CIN_STATUS_PLAY);
  CIN_DrawCinematic(a);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cols, 256);
  EXPECT_EQ(calls[0].rows, 128);
  EXPECT_EQ(calls[0].w, 1280);

  int b = SCR_PlayCinematic("b.OGM", 0, 0, 640, 480, 0);
  ASSERT_GE(b, 0);
  ASSERT_NE(b, a);
  EXPECT_TRUE(cinHandles[b].isOgm);
  calls.clear();
  CIN_DrawCinematic(a);  // its frame went with the reader
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(RunAt(a, 1200), CIN_STATUS_EOF);
  EXPECT_EQ(cinHandles[a].fileName[0], '\0');
  cinStatus_t status = CIN_STATUS_PLAY;
  for (int t = 1200; t < 5000 && status == CIN_STATUS_PLAY; t += 33) status = RunAt(b, t);
  EXPECT_EQ(status, CIN_STATUS_EOF);
  EXPECT_FALSE(OGM_IsOpen());
  EXPECT_EQ(FreeSlots(), MAX_CINEMATIC_HANDLES);
}
