// Map changes and restarts of a real client with the stand-in renderer and cgame,
// read from their logs and from the server's developer output; and the start
// steps and the pure-setting call in process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cl_fixture.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "mapwriter.h"
#include "platform/sys.h"
#include "support/print_capture.h"
#include "support/server_process.h"
#include "support/standin_bytecode.h"

namespace {

const int kWait = 20000;

void WriteSkirmish(const std::string &home) {
  mwScene scene;
  mwMap map;
  std::string error;
  if (!MW_MakeScene("skirmish", 0, &scene) || !MW_Build(scene, &map, &error)) return;
  WriteText(home + "/main/maps/skirmish.bsp", "");  // makes the folders
  MW_WriteFile(map, (home + "/main/maps/skirmish.bsp").c_str(), &error);
}

// Where text appears in a file after byte `from`, waiting up to timeoutMsec: the
// offset just past it, or npos.
size_t WaitInFile(const std::string &path, const std::string &text, size_t from, int timeoutMsec = kWait) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMsec);
  for (;;) {
    std::string all = std::filesystem::exists(path) ? ReadBytes(path) : "";
    size_t at = from < all.size() ? all.find(text, from) : std::string::npos;
    if (at != std::string::npos) return at + text.size();
    if (std::chrono::steady_clock::now() > deadline) return std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The end of a log without the game's line for every usercmd, for failure messages.
std::string Tail(const std::string &log) {
  std::string out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start + 1);
    if (line.find("testgame: usercmd") == std::string::npos) out += line;
    start = end + 1;
  }
  return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
}

size_t Size(const std::string &path) { return std::filesystem::exists(path) ? ReadBytes(path).size() : 0; }

// What a log holds past byte `from` ("" for a file not there yet).
std::string Since(const std::string &path, size_t from) {
  std::string all = std::filesystem::exists(path) ? ReadBytes(path) : "";
  return from < all.size() ? all.substr(from) : "";
}

int Occurrences(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A client with the stand-ins logging: the renderer to renderer.log in a scratch
// folder of the test's, the cgame and the ui to cgtest.log and uitest.log in the
// client's game folder.
class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char scratch[] = "/tmp/cdm_restart_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    dir = scratch;
  }
  void TearDown() override {
    client.reset();
    std::filesystem::remove_all(dir);
  }

  void Start(std::vector<std::string> args, const std::function<void(const std::string &home)> &prepare = nullptr) {
    std::vector<std::string> all = {"+set", "sr_log",     RendererLog(), "+set", "cgtest_log",
                                    "cgtest.log", "+set", "uitest_log", "uitest.log"};
    all.insert(all.end(), args.begin(), args.end());
    client = StartClient(all, prepare);
    ASSERT_TRUE(client->Running()) << client->Log();
  }
  std::string RendererLog() const { return dir + "/renderer.log"; }
  std::string CgameLog() const { return client->Home() + "/testgame/cgtest.log"; }
  std::string UiLog() const { return client->Home() + "/testgame/uitest.log"; }
  std::string RendererSince(size_t from) const { return Since(RendererLog(), from); }
  std::string CgameSince(size_t from) const { return Since(CgameLog(), from); }

  // The renderer shut down with its window, loaded afresh and started; the cgame
  // (when in game) shut down and started again; both from the offsets given.
  void ExpectFullRestart(size_t renderer, size_t cgame, bool inGame) {
    size_t at = WaitInFile(RendererLog(), "0 RE_Shutdown 1\n", renderer);
    ASSERT_NE(at, std::string::npos) << RendererSince(renderer);
    at = WaitInFile(RendererLog(), "GetRefAPI ", at);
    ASSERT_NE(at, std::string::npos) << RendererSince(renderer);
    EXPECT_NE(WaitInFile(RendererLog(), "1 RE_BeginRegistration\n", at), std::string::npos);
    if (inGame) {
      at = WaitInFile(CgameLog(), "shutdown\n", cgame);
      ASSERT_NE(at, std::string::npos) << CgameSince(cgame);
      EXPECT_NE(WaitInFile(CgameLog(), "init ", at), std::string::npos) << CgameSince(cgame);
    }
  }

  // The ui shut down and started again after the offset given.
  void ExpectUiRestart(size_t ui, const char *init = "init ") {
    size_t at = WaitInFile(UiLog(), "shutdown\n", ui);
    ASSERT_NE(at, std::string::npos) << Since(UiLog(), ui);
    EXPECT_NE(WaitInFile(UiLog(), init, at), std::string::npos) << Since(UiLog(), ui);
  }

  std::string dir;
  std::unique_ptr<ClientProcess> client;
};

TEST_F(RestartTest, VidAndSndRestartInGameStartTheRendererAndTheCgameAgainAndTellTheServer) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  Start({"+connect", "127.0.0.1:" + std::to_string(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();

  for (const char *command : {"vid_restart", "snd_restart"}) {
    size_t renderer = Size(RendererLog()), cgame = Size(CgameLog()), ui = Size(UiLog()), said = server.Log().size();
    client->Console(command);
    ExpectFullRestart(renderer, cgame, true);
    ExpectUiRestart(ui);
    size_t at = server.WaitFor(" : vdr\n", kWait, said);
    ASSERT_NE(at, std::string::npos) << command << "\n" << server.Log().substr(said);
    EXPECT_NE(server.WaitFor(" : cp ", kWait, at), std::string::npos) << command;
    EXPECT_TRUE(client->WaitForState(7, kWait)) << command;
  }
  EXPECT_EQ(client->Stop(), 0) << client->Log();
}

TEST_F(RestartTest, VidRestartDisconnectedStartsNoCgameAndUiRestartOnlyTheUi) {
  Start({});
  size_t renderer = Size(RendererLog()), cgame = Size(CgameLog()), ui = Size(UiLog());
  client->Console("vid_restart");
  ExpectFullRestart(renderer, cgame, false);
  ExpectUiRestart(ui, "init 0\n");
  ASSERT_EQ(client->State(), 1);
  EXPECT_EQ(CgameSince(cgame).find("init "), std::string::npos) << CgameSince(cgame);

  renderer = Size(RendererLog());
  ui = Size(UiLog());
  client->Console("ui_restart");
  ExpectUiRestart(ui, "init 0\n");
  EXPECT_EQ(RendererSince(renderer).find("RE_Shutdown"), std::string::npos) << RendererSince(renderer);
  EXPECT_EQ(client->Stop(), 0) << client->Log();
}

// A new map keeps the window: the renderer only shuts its level down, the cgame
// starts on the new map, and the client is in the game again.
TEST_F(RestartTest, TheServersMapChangeKeepsTheWindowAndRestartsTheCgame) {
  ServerProcess server({}, WriteSkirmish);
  ASSERT_TRUE(server.Running()) << server.Log();
  Start({"+connect", "127.0.0.1:" + std::to_string(server.Port())}, WriteSkirmish);
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();

  size_t renderer = Size(RendererLog()), cgame = Size(CgameLog()), ui = Size(UiLog());
  server.Console("map skirmish");
  size_t at = WaitInFile(CgameLog(), "shutdown\n", cgame);
  ASSERT_NE(at, std::string::npos) << Tail(client->Log()) << "\n----\n" << Tail(server.Log());
  EXPECT_NE(WaitInFile(CgameLog(), "loaded maps/skirmish.bsp", at), std::string::npos) << CgameSince(cgame);
  EXPECT_TRUE(client->WaitForState(7, kWait));
  ExpectUiRestart(ui);
  const std::string rendered = RendererSince(renderer);
  EXPECT_NE(rendered.find("0 RE_Shutdown 0\n"), std::string::npos) << rendered;
  EXPECT_EQ(rendered.find("0 RE_Shutdown 1\n"), std::string::npos) << rendered;
  EXPECT_EQ(rendered.find("GetRefAPI "), std::string::npos) << rendered;
  EXPECT_EQ(client->Stop(), 0) << client->Log();
}

// The renderer hears of a change of the pure setting once, at the level that
// changes it (coming from a server that is not pure to one that is) and not at
// the next; "vid_restart" on the pure server keeps the client in game, its paks
// checked again.
TEST_F(RestartTest, APureServersSettingReachesTheRendererOnceAndVidRestartKeepsTheClientThere) {
  const Pk3Members modules = StandinPureModules();
  auto withModules = [&](const std::string &home) { WritePk3(home + "/testgame/modules.pk3", modules); };
  ServerProcess open({"+set", "sv_pure", "0"});
  ServerProcess pure({"+set", "sv_pure", "1"}, withModules);
  ASSERT_TRUE(open.Running()) << open.Log();
  ASSERT_TRUE(pure.Running()) << pure.Log();
  Start({"+connect", "127.0.0.1:" + std::to_string(open.Port())}, withModules);
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();
  EXPECT_EQ(Occurrences(ReadBytes(RendererLog()), "53 slot\n"), 0);

  client->Console("connect 127.0.0.1:" + std::to_string(pure.Port()));
  ASSERT_NE(pure.WaitFor("Going from CS_PRIMED to CS_ACTIVE", kWait), std::string::npos) << Tail(pure.Log());
  ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log());
  EXPECT_EQ(Occurrences(ReadBytes(RendererLog()), "53 slot\n"), 1) << ReadBytes(RendererLog());

  size_t renderer = Size(RendererLog());
  pure.Console("map plaza");
  ASSERT_NE(WaitInFile(RendererLog(), "0 RE_Shutdown 0\n", renderer), std::string::npos);
  ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log());
  EXPECT_EQ(Occurrences(ReadBytes(RendererLog()), "53 slot\n"), 1);

  renderer = Size(RendererLog());
  size_t said = pure.Log().size();
  client->Console("vid_restart");
  ExpectFullRestart(renderer, 0, false);
  size_t at = pure.WaitFor(" : vdr\n", kWait, said);
  ASSERT_NE(at, std::string::npos) << Tail(pure.Log().substr(said));
  ASSERT_NE(pure.WaitFor(" : cp ", kWait, at), std::string::npos);
  ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log());
  EXPECT_EQ(pure.Log().find("This is a pure server", said), std::string::npos) << Tail(pure.Log().substr(said));
  EXPECT_EQ(pure.Log().find("Going to CS_ZOMBIE", said), std::string::npos) << Tail(pure.Log().substr(said));
  EXPECT_EQ(client->Stop(), 0) << client->Log();
}

// The drop error's flush ends the level but keeps the window, and its text stays
// for the ui to show.
TEST_F(RestartTest, ADropByTheServerEndsTheLevelAndKeepsTheWindow) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  Start({"+connect", "127.0.0.1:" + std::to_string(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();

  size_t renderer = Size(RendererLog()), cgame = Size(CgameLog()), ui = Size(UiLog()),
         printed = client->Log().size();
  client->Console("cmd testgame_drop");
  EXPECT_NE(WaitInFile(CgameLog(), "shutdown\n", cgame), std::string::npos) << CgameSince(cgame);
  EXPECT_NE(WaitInFile(RendererLog(), "0 RE_Shutdown 0\n", renderer), std::string::npos);
  EXPECT_TRUE(client->WaitForState(1, kWait));
  EXPECT_EQ(RendererSince(renderer).find("0 RE_Shutdown 1\n"), std::string::npos) << RendererSince(renderer);
  EXPECT_EQ(CgameSince(cgame).find("init "), std::string::npos) << CgameSince(cgame);
  client->Console("com_errorMessage");
  EXPECT_NE(client->WaitFor("Server disconnected: dropped on request", kWait, printed), std::string::npos)
      << client->Log().substr(printed);
  // Back in the ui's main menu.
  size_t at = WaitInFile(UiLog(), "init 0\n", ui);
  ASSERT_NE(at, std::string::npos) << Since(UiLog(), ui);
  EXPECT_NE(WaitInFile(UiLog(), "menu 1\n", at), std::string::npos) << Since(UiLog(), ui);
  EXPECT_EQ(client->Stop(), 0) << client->Log();
}

// A local server's map comes through CL_MapLoading: the first connects to it, a
// second keeps the connection, and connecting elsewhere shuts it down first.
TEST_F(RestartTest, ALocalServerIsJoinedKeptAcrossItsMapsAndShutDownToLeave) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  Start({"+devmap", "plaza"});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();
  EXPECT_EQ(client->Count("testgame: connect 0 first 1"), 1) << client->Log();
  // The ui's connect screen: the local server joined through the challenge state.
  EXPECT_NE(Since(UiLog(), 0).find("state 3 packets"), std::string::npos) << Since(UiLog(), 0);

  size_t from = client->Log().size(), ui = Size(UiLog());
  client->Console("devmap plaza");
  ASSERT_NE(client->WaitFor("testgame: begin 0", kWait, from), std::string::npos) << client->Log().substr(from);
  EXPECT_TRUE(client->WaitForState(7, kWait));
  // The same connection: the game saw no new one, and the connect screen showed it
  // kept in the connected state.
  EXPECT_EQ(Occurrences(client->Log().substr(from), "testgame: connect 0 first 1"), 0) << client->Log().substr(from);
  EXPECT_NE(Since(UiLog(), ui).find("state 4 packets"), std::string::npos) << Since(UiLog(), ui);
  EXPECT_EQ(Since(UiLog(), ui).find("state 3 packets"), std::string::npos) << Since(UiLog(), ui);

  // The local server ends before the dedicated one is asked for a challenge.
  from = client->Log().size();
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  client->Console("connect " + address);
  ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log().substr(from));
  const std::string after = client->Log().substr(from);
  size_t shutdown = after.find("testgame: shutdown"), challenged = after.find(address + ": challengeResponse");
  EXPECT_NE(shutdown, std::string::npos) << Tail(after);
  EXPECT_LT(shutdown, challenged) << Tail(after);
  EXPECT_EQ(server.Count("testgame: begin 0"), 1) << server.Log();
  EXPECT_EQ(client->Stop(), 0) << client->Log();
}

// ---------------------------------------------------------------------------
// In process

class RestartInProcessTest : public StandinClientTest {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    StandinClientTest::SetUpTestSuite();
  }
  void SetUp() override {
    StandinClientTest::SetUp();
    Cvar_Set("cl_renderer", "Mem");
  }
};

TEST_F(RestartInProcessTest, StartingTwiceStartsNothingTheSecondTime) {
  {
    PrintCapture quiet;
    CL_StartSubsystems();
  }
  ASSERT_TRUE(cls.rendererStarted && cls.soundStarted && cls.soundRegistered && cls.uiStarted &&
              cls.cgameStartupDone);
  const std::string once = ReadBytes(rendererLog);
  EXPECT_NE(once.find("1 RE_BeginRegistration"), std::string::npos) << once;
  PrintCapture capture;
  CL_StartSubsystems();
  EXPECT_EQ(ReadBytes(rendererLog), once);
  EXPECT_EQ(capture.Text(), "");
}

// The renderer hears of a changed pure setting once, at the next map change, and
// only from a started renderer.
TEST_F(RestartInProcessTest, APureSettingChangeReachesTheRendererOnce) {
  {
    PrintCapture quiet;
    CL_StartSubsystems();
  }
  const struct {
    bool changed, started;
    int calls;
  } rows[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}};
  for (const auto &r : rows) {
    {
      PrintCapture quiet;
      CL_StartSubsystems();
    }
    cls.pureSettingChanged = r.changed;
    cls.rendererStarted = r.started;
    size_t from = ReadBytes(rendererLog).size();
    CL_ShutdownAll();
    const std::string logged = ReadBytes(rendererLog).substr(from);
    EXPECT_EQ(Occurrences(logged, "53 slot\n"), r.calls) << r.changed << r.started;
    EXPECT_NE(logged.find("0 RE_Shutdown 0\n"), std::string::npos);
    EXPECT_FALSE(cls.pureSettingChanged);
    EXPECT_FALSE(cls.rendererStarted || cls.uiStarted || cls.cgameStarted || cls.cgameStartupDone ||
                 cls.soundRegistered);
    EXPECT_TRUE(cls.soundStarted);
  }
}

}  // namespace
