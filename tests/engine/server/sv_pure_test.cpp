// The pure check against the real dedicated server with sv_pure set, which runs its
// game as bytecode: the stand-ins' least game, cgame and ui modules, assembled at
// test time, in the archive the check looks for.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fs_sandbox.h"
#include "support/server_process.h"
#include "support/standin_bytecode.h"
#include "test_client/test_client.h"

namespace {

const int kFrame = 10;
const char *const kUnpure =
    "This is a pure server. This is caused by corrupted or missing files. Try turning on AutoDownload.";

// The checksums this session's report needs, from the archives as the server has them.
struct Sums {
  int modules = 0, modulesPure = 0;  // the archive with the game, cgame and ui modules
  int extra = 0, extraPure = 0;      // another archive the server loads
};

Sums ArchiveSums(const ServerProcess &server, int feed) {
  Sums sums;
  EXPECT_TRUE(TC_PakChecksums(server.Home() + "/testgame/modules.pk3", feed, &sums.modules, &sums.modulesPure));
  EXPECT_TRUE(TC_PakChecksums(server.Home() + "/testgame/extra.pk3", feed, &sums.extra, &sums.extraPure));
  return sums;
}

class ServerPureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const Pk3Members modules = StandinPureModules();
    server = new ServerProcess({"+set", "sv_pure", "1"}, [&](const std::string &home) {
      WritePk3(home + "/testgame/modules.pk3", modules);
      WritePk3(home + "/testgame/extra.pk3", {{"scripts/extra.txt", "more"}});
    });
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // A session with its gamestate; its moves are ignored until it passes the check.
  std::unique_ptr<tcSession_t> Prime(const std::string &name) {
    auto s = std::make_unique<tcSession_t>();
    EXPECT_TRUE(TC_Connect(s.get(), server->Port(), "\\name\\" + name, "", 5000)) << s->error;
    EXPECT_TRUE(TC_RunUntilState(s.get(), TC_PRIMED, kFrame, 5000)) << s->error << "\n" << server->Log();
    return s;
  }

  // Moves for a while; true when the server put the client into the world and it
  // is still there.
  bool RunAndEntered(tcSession_t *s, const std::string &name, int msec) {
    for (int spent = 0; spent < msec && s->state != TC_DISCONNECTED; spent += kFrame) {
      TC_SendMove(s);
      TC_Drain(s, kFrame);
    }
    return s->state == TC_ACTIVE && server->Count("Going from CS_PRIMED to CS_ACTIVE for " + name + "\n") > 0;
  }

  static ServerProcess *server;
};

ServerProcess *ServerPureTest::server;

TEST_F(ServerPureTest, AMatchingReportEntersTheWorldAndAnyOtherEndsTheSession) {
  ASSERT_TRUE(server->Running()) << server->Log();
  ASSERT_NE(server->WaitFor("Loading vm file vm/game.zvm"), std::string::npos) << server->Log();

  struct {
    const char *what;
    std::function<std::string(const tcSession_t *, const Sums &)> report;
    bool enters;
  } cases[] = {
      {"both archives", [](const tcSession_t *s, const Sums &c) {
         return TC_PureReport(s, c.modulesPure, c.modulesPure, {c.modulesPure, c.extraPure});
       }, true},
      {"no archive after the modules'", [](const tcSession_t *s, const Sums &c) {
         return TC_PureReport(s, c.modulesPure, c.modulesPure, {});
       }, true},
      {"a wrong hash", [](const tcSession_t *s, const Sums &c) {
         std::string text = TC_PureReport(s, c.modulesPure, c.modulesPure, {c.modulesPure});
         return text.substr(0, text.rfind(' ')) + " 12345";
       }, false},
      {"an archive the server has not loaded", [](const tcSession_t *s, const Sums &c) {
         return TC_PureReport(s, c.modulesPure, c.modulesPure, {c.modulesPure, 12345});
       }, false},
      {"an archive listed twice", [](const tcSession_t *s, const Sums &c) {
         return TC_PureReport(s, c.modulesPure, c.modulesPure, {c.extraPure, c.extraPure});
       }, false},
      {"the cgame module from another archive", [](const tcSession_t *s, const Sums &c) {
         return TC_PureReport(s, c.extraPure, c.modulesPure, {c.modulesPure});
       }, false},
      {"checksums without the feed", [](const tcSession_t *s, const Sums &c) {
         return TC_PureReport(s, c.modules, c.modules, {c.modules});
       }, false},
      {"a word in place of '@'", [](const tcSession_t *s, const Sums &c) {
         std::string text = TC_PureReport(s, c.modulesPure, c.modulesPure, {c.modulesPure});
         return text.replace(text.find(" @ "), 3, " 0 ");
       }, false},
      {"cut short", [](const tcSession_t *s, const Sums &c) {
         return "cp " + std::to_string(s->serverId) + " " + std::to_string(c.modulesPure) + " " +
                std::to_string(c.modulesPure) + " @";
       }, false},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string name = "pure" + std::to_string(n++);
    auto s = Prime(name);
    TC_AddReliableCommand(s.get(), c.report(s.get(), ArchiveSums(*server, s->checksumFeed)));
    EXPECT_EQ(RunAndEntered(s.get(), name, 500), c.enters) << c.what << "\n" << server->Log();
    EXPECT_EQ(s->disconnectReason, c.enters ? "" : kUnpure) << c.what;
    TC_Disconnect(s.get());
  }
  EXPECT_NE(server->WaitFor("nChkSum1 "), std::string::npos);
}

TEST_F(ServerPureTest, WithoutACurrentReportTheClientStaysOutOfTheWorld) {
  ASSERT_TRUE(server->Running()) << server->Log();
  // No report, and one for a server id before this map: moves change nothing.
  auto quiet = Prime("quiet");
  EXPECT_FALSE(RunAndEntered(quiet.get(), "quiet", 500));
  EXPECT_EQ(quiet->state, TC_PRIMED);

  auto late = Prime("late");
  Sums sums = ArchiveSums(*server, late->checksumFeed);
  std::string report = TC_PureReport(late.get(), sums.modulesPure, sums.modulesPure, {sums.modulesPure});
  report.replace(3, std::to_string(late->serverId).size(), std::to_string(late->serverId - 1));
  TC_AddReliableCommand(late.get(), report);
  EXPECT_FALSE(RunAndEntered(late.get(), "late", 500));
  EXPECT_EQ(late->state, TC_PRIMED);
  EXPECT_NE(server->WaitFor("ignoring outdated cp command from client late"), std::string::npos);

  // In the world, "vdr" forgets the check: the next move brings the gamestate again,
  // and a new report lets the client back in.
  TC_AddReliableCommand(late.get(), report.replace(3, std::to_string(late->serverId - 1).size(),
                                                   std::to_string(late->serverId)));
  ASSERT_TRUE(RunAndEntered(late.get(), "late", 500)) << server->Log();
  int gamestates = late->gamestates;
  TC_AddReliableCommand(late.get(), "vdr");
  for (int spent = 0; spent < 2000 && late->gamestates == gamestates; spent += kFrame) {
    TC_SendMove(late.get());
    TC_Drain(late.get(), kFrame);
  }
  EXPECT_EQ(late->gamestates, gamestates + 1);
  EXPECT_NE(server->WaitFor("late: didn't get cp command, resending gamestate"), std::string::npos);
  sums = ArchiveSums(*server, late->checksumFeed);
  TC_AddReliableCommand(late.get(), TC_PureReport(late.get(), sums.modulesPure, sums.modulesPure, {}));
  EXPECT_TRUE(RunAndEntered(late.get(), "late", 500));
  EXPECT_EQ(late->disconnectReason, "");
  TC_Disconnect(late.get());
}

}  // namespace
