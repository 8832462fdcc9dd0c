// The ui host and the ui's system calls in process, through the stand-ins: the
// native ui runs each call from "uitest call" and prints its result and buffers,
// and logs what the host tells it. The calls the ui shares with the cgame are run
// through both modules and must print and reach the renderer alike.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cl_fixture.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/vm.h"
#include "platform/sys.h"
#include "support/print_capture.h"
#include "support/standin_bytecode.h"

namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The client with the stand-in renderer, the native stand-in cgame primed on the
// default map, and the native stand-in ui started disconnected.
class UiTest : public StandinClientTest {
 protected:
  void SetUp() override {
    StandinClientTest::SetUp();
    Cvar_Set("uitest_log", "uitest.log");
    ASSERT_NO_FATAL_FAILURE(StartRenderer());
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    const char serverinfo[] = "\\mapname\\plaza";
    cl.gameState.stringOffsets[0] = 1;
    memcpy(cl.gameState.stringData + 1, serverinfo, sizeof(serverinfo));
    cl.gameState.dataCount = 1 + (int)sizeof(serverinfo);
    CL_InitCGame();
    cls.state = CONN_DISCONNECTED;
    CL_StartUI();
  }

  // What one console command printed.
  static std::string Run(const std::string &line) {
    PrintCapture capture;
    Cbuf_ExecuteText(EXEC_NOW, line.c_str());
    return capture.Text();
  }
  static std::string Call(const std::string &words) { return Run("uitest call " + words); }

  std::string UiLog() { return ReadAll(sandbox.Home("main/uitest.log")); }
};

TEST_F(UiTest, TheUiStartsWithTheConnectingFlagAndStopsWithItsKeys) {
  // Connecting up to primed is flag 1; disconnected, active and a cinematic are 0.
  const int flags[] = {0, 0, 1, 1, 1, 1, 1, 0, 0};  // by connState_t
  for (int state = CONN_DISCONNECTED; state <= CONN_CINEMATIC; state++) {
    CL_ShutdownUI();
    cls.state = (connState_t)state;
    CL_StartUI();
    EXPECT_TRUE(cls.uiStarted);
    std::string log = UiLog();
    EXPECT_EQ(log.substr(log.rfind("init ")), "init " + std::to_string(flags[state]) + "\n") << state;
  }
  cls.keyCatchers = KEYCATCH_UI | KEYCATCH_CONSOLE;
  CL_ShutdownUI();
  EXPECT_EQ(uivm, nullptr);
  EXPECT_FALSE(cls.uiStarted);
  EXPECT_EQ(cls.keyCatchers, KEYCATCH_CONSOLE);
  std::string log = UiLog();
  EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), "shutdown\n");
  // Without a ui no command reaches it.
  EXPECT_FALSE(CL_UICommand());
}

TEST_F(UiTest, CallsSharedWithTheCgameDoWhatTheCgameRowsDo) {
  struct {
    int ui, cgame;
    const char *args;
  } rows[] = {
      {257, 256, "s:hello"},
      {259, 260, "b:272 s:ui_shared s:3 0"},
      {260, 261, "b:272"},
      {261, 262, "s:ui_shared s:7"},
      {263, 263, "s:ui_shared b:8 8"},
      {264, 264, "s:ui_shared b:8 8"},
      {269, 266, ""},
      {270, 267, "1 b:16 16"},
      {277, 277, "s:missing.txt"},
      {278, 276, "s:. s:cfg b:64 64"},
      {280, 318, "s:models/a.md3"},
      {281, 319, "s:models/a.skin"},
      {282, 322, "s:ui/shader 1"},
      {283, 326, ""},
      {284, 327, "s:entity"},
      {285, 329, "3 4 s:verts"},
      {286, 330, "3 4 s:verts 2"},
      {287, 332, "s:o f:1 f:2 f:3 f:4 f:5 6 7"},
      {288, 335, "s:o f:1 f:2 f:3 f:4 6 7"},
      {289, 338, "s:refdef"},
      {290, 341, "v:1,0.5,0.25,1"},
      {291, 342, "v:0,0,320,240"},
      {292, 346, "s:polys 3 5"},
      {293, 343, "f:1 f:2 f:3 f:4 f:0 f:0 f:1 f:1 5"},
      {294, 344, "f:1 f:2 f:3 f:4 f:0 f:0 f:1 f:1 5 f:45"},
      {295, 347, "7 b:12 b:12"},
      {297, 348, "s:tag s:entity s:name 2"},
      {298, 313, "s:sound/missing.wav 0"},
      {299, 301, "0 1"},
      {302, 390, "13 b:16 16"},
      {304, 384, "13 0 s:+attack"},
      {303, 383, "13 0 b:32 32"},
      {305, 359, "13"},
      {307, 364, "1"},
      {306, 363, ""},
      {310, 361, "8"},
      {309, 360, ""},
      {313, 349, "b:7264"},
      {336, 323, "s:font s:fallback 16 b:64"},
      {337, 385, "s:UITEST_DEFINE 1"},
      {338, 386, "s:missing.menu"},
      {339, 387, "5"},
      {349, 371, ""},
      {350, 314, "s:music/a s:music/b"},
      {353, 375, "5"},
      {354, 376, "5"},
      {355, 377, "5"},
      {356, 378, "5 1 2 3 4"},
      {357, 379, "s:a s:b s:c"},
      {358, 393, "b:4 b:4"},
      {359, 411, "s:a;b b:16 16"},
      {360, 401, "s:anim"},
      {361, 403, "s:skel 1 2 3 f:0.5 1"},
      {362, 404, "s:a s:b f:0.25"},
      {363, 405, "3 s:bone"},
      {364, 406, "4"},
      {365, 407, "4"},
      {367, 413, "2 s:A b:80"},
      {368, 414, "2 66 b:80"},
      {369, 415, "3"},
  };
  NewRendererLines();
  for (const auto &r : rows) {
    std::string cgame = Run("cgtest call " + std::to_string(r.cgame) + " " + r.args);
    std::string cgameSlots = NewRendererLines();
    std::string ui = Call(std::to_string(r.ui) + " " + r.args);
    std::string uiSlots = NewRendererLines();
    // The same lines, but for the module's name and the call's number.
    for (size_t at; (at = cgame.find("cgtest")) != std::string::npos;) cgame.replace(at, 6, "uitest");
    const std::string number = "call " + std::to_string(r.cgame) + " =";
    if (cgame.find(number) != std::string::npos) cgame.replace(cgame.find(number), number.size(), "call " + std::to_string(r.ui) + " =");
    EXPECT_EQ(ui, cgame) << r.ui << " " << r.args;
    EXPECT_EQ(uiSlots, cgameSlots) << r.ui << " " << r.args;
  }
  EXPECT_EQ(Cvar_VariableString("ui_shared"), std::string("7"));
}

TEST_F(UiTest, TheUisOwnCalls) {
  Cvar_Set("developer", "1");
  Cvar_Get("ui_value", "1", 0);
  Cvar_Set("ui_value", "2.5");
  Cvar_Get("ui_info", "seen", CVAR_USERINFO);
  Cvar_Set("cl_newsString", "Rain at noon");
  struct {
    const char *call;
    const char *printed;
  } rows[] = {
      {"262 s:ui_value", "= 1075838976 2.5\n"},
      {"265 s:ui_value f:4", "= 0 "},
      {"268 2 b:512 512", "\"\\x5cui_info\\x5cseen\\x5c"},
      {"271 0 \"s:set ui_now 5\"", "= 0 "},
      {"272 s:ui_own", "= 0 "},
      {"300", "= 0 "},
      {"301", "= 0 "},
      {"308", "= 0 "},
      {"311 b:8 8 0", "buffer 0 \"\""},
      {"314 0 b:64 64", "= 1 "},
      {"314 0 b:64 64", "buffer 0 \"\\x5cmapname\\x5cplaza\""},
      {"317 2 s:alpha s:127.0.0.1:27960", "= 1 "},
      {"317 2 s:alpha s:127.0.0.1:27960", "= 0 "},
      {"323 2", "= 1 "},
      {"324 2 0 b:64 64", "buffer 0 \"127.0.0.1:27960\""},
      {"325 2 0 b:64 64", "= 0 "},
      {"326 2 0", "= -1 "},
      {"332 2 0", "= 1 "},
      {"318 2 s:127.0.0.1:27960", "= 0 "},
      {"323 2", "= 0 "},
      {"319", "= 0 "},
      {"321 0 b:64 64 b:4", "buffer 1 \"\" i:0 "},
      {"331 0 b:64 64", "= 0 "},
      {"333 0", "= 1 "},  // news of their own that start with an R
      {"352 s:missing.roq 0 0 64 64 0", "UI_CIN_PlayCinematic\n"},
      {"366 b:16 s:hello 16", "buffer 0 \"hello\""},
      {"370 b:16 s:menu s:hello 16", "buffer 0 \"hello\""},
      {"371 b:16 s:one s:many 2 16", "buffer 0 \"many\""},
  };
  for (const auto &r : rows) {
    std::string printed = Call(r.call);
    EXPECT_NE(printed.find(r.printed), std::string::npos) << r.call << "\nprinted: " << printed;
  }
  EXPECT_EQ(Cvar_VariableString("ui_value"), std::string("4"));
  EXPECT_EQ(Cvar_VariableString("ui_now"), std::string("5"));
  EXPECT_TRUE(Cmd_IsRegistered("ui_own"));
  Call("266 s:ui_value");
  EXPECT_EQ(Cvar_VariableString("ui_value"), std::string("1"));
  Call("267 s:ui_created s:made 0");
  EXPECT_EQ(Cvar_VariableString("ui_created"), std::string("made"));
  Call("316");
  EXPECT_TRUE(FS_FileExists(SERVERCACHE_FILE));

  // A forced request is being retrieved until the answer comes.
  EXPECT_NE(Call("333 1").find("= 0 "), std::string::npos);
  EXPECT_EQ(Cvar_VariableString("cl_newsString"), std::string("Retrieving\xE2\x80\xA6"));
  EXPECT_NE(Call("333 0").find("= 0 "), std::string::npos);
}

TEST_F(UiTest, KeyCatchersConfigstringsAndTheClientState) {
  // The console stays open whatever the ui asks.
  cls.keyCatchers = KEYCATCH_CONSOLE | KEYCATCH_UI;
  Call("310 0");
  EXPECT_EQ(cls.keyCatchers, KEYCATCH_CONSOLE);

  char buffer[8] = "kept";
  EXPECT_FALSE(CL_GetConfigstring(1024, buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "kept");
  EXPECT_FALSE(CL_GetConfigstring(-1, buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "kept");
  EXPECT_FALSE(CL_GetConfigstring(5, buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "");
  EXPECT_TRUE(CL_GetConfigstring(0, buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "\\mapnam");

  // The connect screen logs the record it is handed, once for each change.
  cls.state = CONN_CHALLENGING;
  clc.connectPacketCount = 3;
  cl.snap.ps.clientNum = 5;
  Zu_strncpyz(cls.servername, "127.0.0.1:27960", sizeof(cls.servername));
  Zu_strncpyz(cls.updateInfoString, "\\motd\\hello", sizeof(cls.updateInfoString));
  Zu_strncpyz(clc.serverMessage, "Server is full.", sizeof(clc.serverMessage));
  VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, 0);
  VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, 0);
  VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, 1);
  std::string log = UiLog();
  const std::string line =
      " state 3 packets 3 client 5 server \"127.0.0.1:27960\" info \"\\motd\\hello\" message \"Server is full.\"\n";
  EXPECT_NE(log.find("connect 0" + line + "connect 1" + line), std::string::npos) << log;
  cls.state = CONN_DISCONNECTED;
}

// The ui's key calls take any number a module sends: keys outside 0..361 and
// teams outside the four bindings name nothing and store nothing.
TEST_F(UiTest, KeyCallsStayInsideTheKeyTable) {
  struct {
    const char *call;
    const char *printed;
  } rows[] = {
      {"302 -1 b:32 32", "buffer 0 \"<KEY NOT FOUND>\""},
      {"302 -7 b:32 32", "buffer 0 \"<OUT OF RANGE>\""},
      {"302 400 b:32 32", "buffer 0 \"<OUT OF RANGE>\""},
      {"302 361 b:8 8", "buffer 0 \"0xm9\""},
      {"302 200 b:3 3", "buffer 0 \"JO\""},  // cut to the buffer
      {"304 -5 0 s:echo bad", "= 0 "},
      {"303 -5 0 b:16 16", "buffer 0 \"\""},
      {"304 400 0 s:echo bad", "= 0 "},
      {"303 400 0 b:16 16", "buffer 0 \"\""},
      {"305 -3", "= 0 "},
      {"305 100000", "= 0 "},
      {"304 107 4 s:+speed", "= 0 "},  // team 4 is the last team
      {"303 107 3 b:16 16", "buffer 0 \"+speed\""},
      {"303 107 -3 b:16 16", "buffer 0 \"+speed\""},
      {"303 107 0 b:16 16", "buffer 0 \"\""},
      {"304 107 -1 s:+jump", "= 0 "},  // every team's binding goes, the default's is set
      {"303 107 3 b:16 16", "buffer 0 \"+jump\""},
      {"303 107 -3 b:16 16", "buffer 0 \"\""},
      {"310 2", "= 0 "},
      {"309", "= 2 "},
  };
  for (const auto &r : rows) {
    std::string printed = Call(r.call);
    EXPECT_NE(printed.find(r.printed), std::string::npos) << r.call << "\nprinted: " << printed;
  }
  EXPECT_EQ(Key_LookupBinding(107, 0), std::string("+jump"));

  // Clearing the key states releases a held key through the ui, which has the keys.
  cls.keyCatchers = KEYCATCH_UI;
  CL_KeyEvent(107, 1, 10);
  EXPECT_NE(Call("305 107").find("= 1 "), std::string::npos);
  size_t before = UiLog().size();
  Call("308");
  EXPECT_NE(Call("305 107").find("= 0 "), std::string::npos);
  EXPECT_EQ(Key_AnyDownCount(), 0);
  EXPECT_EQ(UiLog().substr(before), "key 107 0\n");
  Key_StoreBinding(107, -1, nullptr);
  cls.keyCatchers = 0;
}

// A command that stops the ui, asked to run now from one of the ui's calls, waits
// until the call is over: the ui's code is still running when it asks.
TEST_F(UiTest, CommandsThatStopTheUiRunAfterTheCallThatAskedForThem) {
  struct {
    const char *text;
    connState_t state;  // from which "disconnect" restarts the ui
  } rows[] = {
      {"disconnect", CONN_CONNECTING},
      {"DISCONNECT now", CONN_CHALLENGING},
      {"snd_restart", CONN_DISCONNECTED},
  };
  for (const auto &r : rows) {
    cls.state = r.state;
    size_t before = UiLog().size();
    std::string printed = Call(std::string("271 0 \"s:") + r.text + "\"");
    EXPECT_NE(printed.find("uitest call 271 = 0 "), std::string::npos) << r.text << "\nprinted: " << printed;
    EXPECT_EQ(UiLog().substr(before), "") << r.text;
    {
      PrintCapture quiet;
      Cbuf_Execute();
    }
    EXPECT_EQ(UiLog().substr(before), "shutdown\ninit 0\n") << r.text;
    EXPECT_EQ(cls.state, CONN_DISCONNECTED) << r.text;
  }
  // Nor is the buffer run from inside the call: it runs in the frame.
  Cbuf_AddText("disconnect\n");
  cls.state = CONN_CONNECTING;
  EXPECT_NE(Call("271 0 s:").find("= 0 "), std::string::npos);
  EXPECT_EQ(cls.state, CONN_CONNECTING);
  {
    PrintCapture quiet;
    Cbuf_Execute();
  }
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
}

TEST_F(UiTest, TheCgameOpensTheUisMenuOnlyInAnActiveGame) {
  struct {
    connState_t state;
    bool demo;
    bool opened;
  } rows[] = {
      {CONN_PRIMED, false, false},
      {CONN_LOADING, false, false},
      {CONN_ACTIVE, true, false},
      {CONN_ACTIVE, false, true},
  };
  for (const auto &r : rows) {
    cls.state = r.state;
    clc.demo.playing = r.demo;
    size_t before = UiLog().size();
    Run("cgtest call 381 2");
    EXPECT_EQ(UiLog().substr(before), r.opened ? "menu 2\n" : "") << r.state << " " << r.demo;
  }
  EXPECT_TRUE(cls.keyCatchers & KEYCATCH_UI);
  clc.demo.playing = false;
  cls.state = CONN_DISCONNECTED;
}

TEST_F(UiTest, TheUisCvarsAndFilesFollowTheCgamesRules) {
  const std::string libpath = Cvar_VariableString("fs_libpath");
  for (const char *call : {"261 s:fs_libpath s:/tmp", "265 s:fs_libpath f:3", "266 s:fs_libpath"}) {
    EXPECT_NE(Call(call).find("fs_libpath is write protected."), std::string::npos) << call;
    EXPECT_EQ(Cvar_VariableString("fs_libpath"), libpath) << call;
  }

  EXPECT_NE(Call("273 s:ui.so b:4 1").find("= -1 "), std::string::npos);
  EXPECT_NE(Call("273 s:menus/ui.pk3 b:4 2").find("= -1 "), std::string::npos);
  EXPECT_FALSE(FS_FileExists("ui.so"));
  EXPECT_FALSE(FS_FileExists("menus/ui.pk3"));

  // Each module may use only the files it opened itself.
  std::string opened = Call("273 s:ui.txt b:4 1");
  size_t at = opened.find("buffer 0 \"");
  ASSERT_NE(at, std::string::npos) << opened;
  const int handle = atoi(opened.c_str() + opened.find(" i:", at) + 3);
  ASSERT_GT(handle, 0) << opened;
  EXPECT_NE(Call("275 s:written 7 " + std::to_string(handle)).find("= 0 "), std::string::npos);
  CaughtError e = CatchError([&] { Run("cgtest call 275 " + std::to_string(handle)); });
  EXPECT_EQ(e.text, "CL_CgameFile: file handle " + std::to_string(handle) + " is not the cgame's");
  // The ui's files close with it.
  CL_ShutdownUI();
  EXPECT_EQ(ReadAll(sandbox.Home("main/ui.txt")), "written");
  CL_StartUI();
  e = CatchError([&] { Call("276 " + std::to_string(handle)); });
  EXPECT_EQ(e.text, "CL_UIFile: file handle " + std::to_string(handle) + " is not the ui's");
}

TEST_F(UiTest, NumbersWithoutACallAreDropErrors) {
  for (int number : {342, 345, 348, 372, 255 + 256 * 256}) {
    CaughtError e = CatchError([number] { Call(std::to_string(number)); });
    EXPECT_EQ(e.code, ERR_DROP) << number;
    EXPECT_EQ(e.text, "Bad UI system trap: " + std::to_string(number));
  }
  CaughtError e = CatchError([] { Call("256 \"s:the ui gave up\""); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "the ui gave up");
  // A wrong way to run a command is the module's error, not the engine's end.
  e = CatchError([] { Call("271 7 s:quit"); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "Cbuf_ExecuteText: bad exec_when 7");
}

// A client starts its ui disconnected, which shows its main menu and takes the
// keys, and stops it when it quits.
TEST(UiProcessTest, AClientShowsTheMainMenuAndStopsTheUiWhenItQuits) {
  // A menu that covers the screen: for one that leaves the screen to it, the screen
  // asks for the main menu again in every frame.
  auto client = StartClient({"+set", "uitest_log", "uitest.log", "+set", "uitest_fullscreen", "1"});
  ASSERT_TRUE(client->Running()) << client->Log();
  const std::string log = client->Home() + "/testgame/uitest.log";
  for (int i = 0; i < 200 && ReadAll(log).find("menu 1\n") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(ReadAll(log), "init 0\nmenu 1\n");
  size_t from = client->Log().size();
  client->Console("uitest call 309");
  EXPECT_NE(client->WaitFor("uitest call 309 = 2 ", 5000, from), std::string::npos) << client->Log().substr(from);
  EXPECT_EQ(client->Stop(), 0);
  // The disconnect on the way out closes the menu first.
  EXPECT_EQ(ReadAll(log), "init 0\nmenu 1\nmenu 0\nshutdown\n");
}

// The bytecode ui of an older interface stops the client.
TEST(UiVersionTest, AUiOfVersion3StopsTheClient) {
  // A library root with the renderer alone: the modules come from the home.
  char lib[] = "/tmp/cl_ui_lib.XXXXXX";
  ASSERT_NE(mkdtemp(lib), nullptr);
  const std::string renderer = std::string(lib) + "/rendererMem.so";
  ASSERT_EQ(symlink((BinaryDir() + "/rendererMem.so").c_str(), renderer.c_str()), 0);
  auto client = StartClient({"+set", "fs_libpath", lib}, [](const std::string &home) {
    WriteText(home + "/testgame/vm/cgame.zvm", StandinBytecode("cgame_minimal"));
    WriteText(home + "/testgame/vm/ui.zvm", StandinBytecode("ui_version3"));
  });
  EXPECT_EQ(client->WaitForExit(20000), 3) << client->Log();
  EXPECT_NE(client->Log().find("User Interface is version 3, expected 4"), std::string::npos) << client->Log();
  unlink(renderer.c_str());
  rmdir(lib);
}

}  // namespace
