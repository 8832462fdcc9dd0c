// The client log in process: the prefixes of the cl_logs modes, and the day's file
// with its banners and the console texts of a game, colour codes removed.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "cl_fixture.h"
#include "common/cvar.h"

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

}  // namespace
