// End to end: the engine's client with the stand-in renderer's window, driven as
// a player's keyboard and mouse would drive it: on an X server of the test's own
// by xdotool (with xclip serving the clipboard and xlogo taking the focus), and
// under SDL's dummy driver by the renderer's pushed events ("sr_event").
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/client_process.h"
#include "support/fs_sandbox.h"
#include "support/loopback_daemon.h"
#include "support/server_process.h"
#include "support/xvfb_display.h"

namespace {

const int kWait = 10000;

// What xdotool prints, one run.
std::string XdotoolOutput(const XvfbDisplay &x, const std::vector<std::string> &args) {
  char path[] = "/tmp/cdm_xdotool_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  std::string command = "DISPLAY=" + x.Name() + " xdotool";
  for (const std::string &a : args) command += " '" + a + "'";
  command += " > " + std::string(path) + " 2>/dev/null";
  std::string out;
  if (system(command.c_str()) == 0) out = ReadWholeFile(path);
  unlink(path);
  return out;
}

// The window of the given name, waiting for it to be mapped; "" when none came.
std::string WindowNamed(const XvfbDisplay &x, const std::string &name) {
  for (int i = 0; i < 100; i++) {
    std::string id = XdotoolOutput(x, {"search", "--onlyvisible", "--name", name});
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

class InputLiveTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  // A client on the display, its window focused.
  void Start(const std::vector<std::string> &args) {
    client.reset();
    ASSERT_TRUE(x.Running());
    client = std::make_unique<ClientProcess>(args, nullptr, x.Name());
    ASSERT_TRUE(client->Running()) << client->Log() << "exit " << client->WaitForExit(0);
    window = WindowNamed(x, "rendererMem");
    ASSERT_FALSE(window.empty()) << client->Log();
    Xdotool({"windowfocus", "--sync", window});
    ASSERT_TRUE(WaitForCvar("com_unfocused", "0")) << client->Log();
  }
  void Xdotool(const std::vector<std::string> &args) { ASSERT_EQ(x.Run(prepend(args)), 0) << args[0]; }
  static std::vector<std::string> prepend(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return args;
  }
  // The value of a cvar as the client's console prints it.
  std::string Cvar(const std::string &name) {
    size_t from = client->Log().size();
    client->Console(name);
    size_t at = client->WaitFor("\"" + name + "\" is \"", kWait, from);
    if (at == std::string::npos) return "<none>";
    std::string log = client->Log();
    std::string value = log.substr(at, log.find('"', at) - at);
    return value.substr(0, value.find('^'));  // a terminal's print has the colour code
  }
  // Waits until the console's dump holds text; the dump.
  std::string DumpHolding(const std::string &text) {
    std::string dump;
    for (int i = 0; i < 100 && dump.find(text) == std::string::npos; i++) {
      client->Console("condump live.txt");
      client->WaitFor("Dumped console text", kWait, client->Log().size());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      dump = ReadWholeFile(client->Home() + "/testgame/condump/live.txt");
    }
    return dump;
  }
  // Where the pointer lands when sent to (x, y): inside the window while grabbed.
  std::string PointerAfterMoving(int px, int py) {
    Xdotool({"mousemove", std::to_string(px), std::to_string(py)});
    std::string where = XdotoolOutput(x, {"getmouselocation"});
    return where.substr(0, where.find(" screen"));
  }
  bool WaitForCvar(const std::string &name, const std::string &value) {
    for (int i = 0; i < 100; i++) {
      if (Cvar(name) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  XvfbDisplay x;
  std::unique_ptr<ClientProcess> client;
  std::string window;
};

TEST_F(InputLiveTest, TypingIntoTheConsole) {
  Xdotool({"key", "grave"});
  Xdotool({"type", "echo ok"});  // disconnected, a line without a slash is a command
  Xdotool({"key", "Return"});
  const std::string dump = DumpHolding("\r\nok\r\n");
  const size_t typed = dump.find("]\\echo ok\r\n");
  ASSERT_NE(typed, std::string::npos) << dump;
  EXPECT_NE(dump.find("\r\nok\r\n", typed), std::string::npos) << dump;
}

TEST_F(InputLiveTest, PasteTakesTheClipboardsFirstLine) {
  const pid_t owner = x.Spawn({"xclip", "-quiet", "-selection", "clipboard", "-i"}, "a b\nc");
  // xclip takes the clipboard a moment after it starts: wait until it serves it.
  bool served = false;
  for (int i = 0; i < 100 && !served; i++) {
    served = x.Run({"xclip", "-o", "-selection", "clipboard"}) == 0;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(served);
  Xdotool({"windowfocus", "--sync", window});
  ASSERT_TRUE(WaitForCvar("com_unfocused", "0")) << client->Log();
  Xdotool({"key", "grave"});
  Xdotool({"key", "shift+Insert"});
  Xdotool({"key", "Return"});
  const std::string dump = DumpHolding("]\\a b");
  StopChild(owner);
  EXPECT_NE(dump.find("]\\a b\r\n"), std::string::npos) << dump;
}

TEST_F(InputLiveTest, FocusElsewhereLetsTheMouseGo) {
  Xdotool({"windowfocus", "--sync", window});
  ASSERT_TRUE(WaitForCvar("com_unfocused", "0")) << client->Log();
  // Focused, with nothing else wanting the pointer, the window holds it.
  for (int i = 0; i < 100 && PointerAfterMoving(900, 700) == "x:900 y:700"; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(PointerAfterMoving(900, 700), "x:900 y:700");

  const pid_t logo = x.Spawn({"xlogo", "-geometry", "100x100+800+600"});
  const std::string other = WindowNamed(x, "xlogo");
  ASSERT_FALSE(other.empty());
  Xdotool({"windowfocus", "--sync", other});
  EXPECT_TRUE(WaitForCvar("com_unfocused", "1"));
  for (int i = 0; i < 100 && PointerAfterMoving(900, 700) != "x:900 y:700"; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(PointerAfterMoving(900, 700), "x:900 y:700");

  Xdotool({"windowfocus", "--sync", window});
  EXPECT_TRUE(WaitForCvar("com_unfocused", "0"));
  for (int i = 0; i < 100 && PointerAfterMoving(900, 700) == "x:900 y:700"; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(PointerAfterMoving(900, 700), "x:900 y:700");
  StopChild(logo);
}

TEST_F(InputLiveTest, InGameALineWithoutASlashIsChatAndKeysRunTheirBindings) {
  ServerProcess server({"+set", "fs_game", "main", "+set", "g_logFileSync", "1"});
  ASSERT_TRUE(server.Running()) << server.Log();
  Start({"+bind", "F5", "echo", "F5-pressed", "+connect", "127.0.0.1:" + std::to_string(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();
  Xdotool({"key", "grave"});
  Xdotool({"type", "hello; there"});
  Xdotool({"key", "Return"});
  std::string log;
  for (int i = 0; i < 200 && log.find("Say: ") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = ReadWholeFile(server.Home() + "/main/games.log");
  }
  // Whole: the ';' is part of what was said.
  EXPECT_NE(log.find("\": hello; there\n"), std::string::npos) << log << client->Log();

  // With the console closed (the window's keys arrive in order), a key runs its binding.
  Xdotool({"key", "grave"});
  const size_t from = client->Log().size();
  Xdotool({"key", "F5"});
  EXPECT_NE(client->WaitFor("F5-pressed", kWait, from), std::string::npos) << client->Log();
}

// Under the dummy driver the renderer's pushed events stand in for the window system,
// and its call log shows the console drawn.
TEST(InputDummyTest, PushedEventsReachTheConsoleAndQuit) {
  const char *const kBackground = "30 RE_SetColor 0,0.18,0.3,0.5\n32 RE_DrawStretchPic ";
  char log[] = "/tmp/cdm_srlog_XXXXXX";
  const int fd = mkstemp(log);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // A slow frame rate keeps the log of every frame's drawing small.
    ClientProcess client({"+set", "sr_log", log, "+set", "com_maxfps", "20"});
    ASSERT_TRUE(client.Running()) << client.Log();
    ASSERT_NE(client.WaitFor("------- Input Initialization -------", kWait), std::string::npos) << client.Log();
    for (const char *event : {"key down 96 96", "key up 96", "key down 104 104", "key down 105 105", "key down 13 13"}) {
      client.Console(std::string("sr_event ") + event);
    }
    EXPECT_NE(client.WaitFor("]\\hi", kWait), std::string::npos) << client.Log();
    // The ui's main menu holds the screen, so the console shows once it has slid
    // all the way open.
    for (int i = 0; i < 200 && ReadWholeFile(log).find(kBackground) == std::string::npos; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    client.Console("sr_event quit");
    EXPECT_EQ(client.WaitForExit(kWait), 0) << client.Log();
  }
  // The background in con_color* and the clip region of its inside.
  const std::string drawn = ReadWholeFile(log);
  unlink(log);
  EXPECT_NE(drawn.find(kBackground), std::string::npos);
  EXPECT_NE(drawn.find("31 RE_SetClipRegion "), std::string::npos);
}

}  // namespace
