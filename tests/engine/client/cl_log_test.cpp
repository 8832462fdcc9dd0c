// The client log: the prefixes of the cl_logs modes, and the day's file with its
// banners and the console texts of a game, colour codes removed, in process and
// from a client playing on a real server.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "cl_fixture.h"
#include "common/cvar.h"
#include "support/server_process.h"

namespace {

TEST(ClientLogPrefix, EachModeItsPrefix) {
  struct {
    int mode, serverTime, hour, minute;
    const char *expected;
  } rows[] = {
      {1, 125000, 9, 7, "***"},
      {2, 125000, 9, 7, "[2:05]"},
      {2, 3599999, 0, 0, "[59:59]"},
      {3, 125000, 9, 7, "[9:07]"},
      {4, 125000, 23, 59, "[23:59][2:05]"},
      {5, 125000, 9, 7, ""},
  };
  for (const auto &r : rows) {
    EXPECT_STREQ(CL_ClientLogPrefix(r.mode, r.serverTime, r.hour, r.minute), r.expected) << r.mode;
  }
}

std::string TodaysLog(const FsSandbox &sandbox) {
  time_t now = time(nullptr);
  char name[32];
  strftime(name, sizeof(name), "%Y-%m-%d", localtime(&now));
  return ReadBytes(sandbox.Home(std::string("main/logs/") + name + ".log"));
}

TEST(ClientLog, TheDaysFileHoldsTheBannersAndTheGamesLines) {
  FsSandbox sandbox;
  sandbox.Start({{"cl_logs", "2"}});
  ClientStart(&sandbox);
  CL_LogConsoleLine("at the main menu\n");  // no game: not logged
  CL_WriteClientLog("^2banner\n");
  cl.serverTime = 125000;
  CL_LogConsoleLine("^1hi\n");
  CL_LogConsoleLine("two\nlines");
  cl.serverTime = 0;
  CL_Shutdown();
  EXPECT_EQ(TodaysLog(sandbox),
            "`~-     Client Opened     -~`\n"
            "banner\n"
            "[2:05]hi\n"
            "[2:05]two\nlines\n"
            "`~-     Client Closed     -~`\n");

  // The next start appends; with cl_logs 0 nothing is written.
  ClientStart(&sandbox);
  Cvar_Set("cl_logs", "0");
  cl.serverTime = 1000;
  CL_LogConsoleLine("unlogged\n");
  cl.serverTime = 0;
  CL_Shutdown();
  std::string log = TodaysLog(sandbox);
  EXPECT_EQ(log.find("unlogged"), std::string::npos);
  EXPECT_EQ(log.rfind("`~-     Client Opened     -~`\n"), log.size() - 30);
  sandbox.Stop();
}

// A client in a game: what its console shows in the game is logged behind the game
// time, with the level's banner; the start-up prints are not.
TEST(ClientLog, AGameIsLoggedWithItsBanners) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto client = StartClient({"+set", "cl_logs", "2", "+connect", "127.0.0.1:" + std::to_string(server.Port())});
  ASSERT_TRUE(client->Running());
  ASSERT_TRUE(client->WaitForState(7, 20000)) << client->Log();
  client->Console("echo ^1hi");
  ASSERT_NE(client->WaitFor("hi\n", 5000), std::string::npos);
  const std::string home = client->Home();
  EXPECT_EQ(client->Stop(), 0);

  time_t now = time(nullptr);
  char name[32];
  strftime(name, sizeof(name), "%Y-%m-%d", localtime(&now));
  std::string log = ReadBytes(home + "/testgame/logs/" + name + ".log");
  size_t opened = log.find("`~-     Client Opened     -~`\n");
  size_t map = log.find("`~=-----------------=~`\n MAP: plaza \n`~=-----------------=~`\n");
  size_t hi = log.find("]hi\n");
  size_t closed = log.find("`~-     Client Closed     -~`\n");
  EXPECT_EQ(opened, 0u) << log;
  EXPECT_NE(map, std::string::npos) << log;
  ASSERT_NE(hi, std::string::npos) << log;
  EXPECT_LT(map, hi);
  EXPECT_LT(hi, closed);
  EXPECT_EQ(closed + 30, log.size()) << log;
  // "[m:ss]" in front of the echo.
  size_t lineStart = log.rfind('\n', hi) + 1;
  std::string prefix = log.substr(lineStart, hi + 1 - lineStart);
  EXPECT_EQ(prefix.size(), 6u) << prefix;
  EXPECT_EQ(prefix.substr(0, 3), "[0:") << prefix;
  EXPECT_EQ(log.find("Client Initialization"), std::string::npos) << "start-up prints came before any game";
}

}  // namespace
