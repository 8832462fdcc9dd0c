// Faults: test clients reach a real server through a small UDP proxy that loses,
// duplicates and reorders their packets both ways and drops a fragment of each
// client's first gamestate. They still reach the world, reliable commands arrive
// once each and in order both ways, accepted server times only grow, every entity
// decodes where its path puts it, and the server keeps running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fault_proxy.h"
#include "support/server_process.h"
#include "sv_sessions_fixture.h"

namespace {

TEST(ServerFaultTest, LossDuplicationAndReorderingLeaveSessionsWhole) {
  const int kClients = 6, kPaths = 200, kCommands = 20;
  ServerProcess server({"+set", "sv_maxclients", "8", "+set", "sv_floodProtect", "0", "+set", "testgame_mode",
                        "paths", "+set", "testgame_paths", std::to_string(kPaths)});
  ASSERT_TRUE(server.Running()) << server.Log();
  // A configstring that makes the gamestate go in several fragments.
  server.Console("testgame_cs 20 1500");
  server.Console("testgame_frames");
  ASSERT_NE(server.WaitFor("frames, level time"), std::string::npos);

  FaultProxy proxy(server.Port(), 20240518);
  ASSERT_GT(proxy.Port(), 0);

  std::vector<int> lastTime(kClients, -1);
  int mismatches = 0, backwards = 0;
  std::string firstMismatch;
  auto onSnapshot = [&](int i, tcSession_t *s) {
    if (s->snap.serverTime <= lastTime[i]) backwards++;
    lastTime[i] = s->snap.serverTime;
    std::string why = TC_CheckPathSnapshot(s, kPaths);
    if (!why.empty() && mismatches++ == 0) firstMismatch = "client " + std::to_string(i) + ", " + why;
  };

  tcSessions_t sessions;
  for (int i = 0; i < kClients; i++) {
    sessions.push_back(std::make_unique<tcSession_t>());
    ASSERT_TRUE(TC_Connect(sessions[i].get(), proxy.Port(), "\\name\\fault" + std::to_string(i), "", 5000))
        << i << ": " << sessions[i]->error;
  }
  auto allActive = [&] {
    for (auto &s : sessions) {
      if (s->state != TC_ACTIVE) return false;
    }
    return true;
  };
  TC_PumpSessions(sessions, 45000, 10, onSnapshot, allActive);
  for (int i = 0; i < kClients; i++) {
    ASSERT_EQ(sessions[i]->state, TC_ACTIVE) << i << ": " << sessions[i]->error << sessions[i]->disconnectReason;
  }

  // Reliable commands both ways while the faults go on.
  for (int i = 0; i < kClients; i++) {
    for (int k = 0; k < kCommands; k++) {
      TC_AddReliableCommand(sessions[i].get(), "fault " + std::to_string(i) + " " + std::to_string(k));
    }
  }
  server.Console("testgame_send -1 " + std::to_string(kCommands));
  std::string lastPrint = "print \"testgame " + std::to_string(kCommands - 1) + "\n\"";
  auto allDelivered = [&] {
    for (auto &s : sessions) {
      if (s->reliableAcknowledge != s->reliableSequence) return false;
      if (s->commandLog.empty() || s->commandLog.back() != lastPrint) return false;
    }
    return true;
  };
  TC_PumpSessions(sessions, 20000, 10, onSnapshot, allDelivered);
  TC_PumpSessions(sessions, 500, 10, onSnapshot);  // a little more of everything

  std::string log = server.Log();
  for (int i = 0; i < kClients; i++) {
    const tcSession_t *s = sessions[i].get();
    EXPECT_EQ(s->state, TC_ACTIVE) << i << ": " << s->error << s->disconnectReason;
    std::vector<std::string> prints;
    for (const std::string &c : s->commandLog) {
      if (c.rfind("print \"testgame ", 0) == 0) prints.push_back(c);
    }
    ASSERT_EQ(prints.size(), (size_t)kCommands) << "client " << i;
    for (int k = 0; k < kCommands; k++) {
      EXPECT_EQ(prints[k], "print \"testgame " + std::to_string(k) + "\n\"") << "client " << i;
    }
    // The game ran each of the client's commands once, in order.
    size_t at = 0;
    for (int k = 0; k < kCommands; k++) {
      std::string line = "testgame: command " + std::to_string(s->clientNum) + " fault " + std::to_string(i) + " " +
                         std::to_string(k) + "\n";
      size_t next = log.find(line, at);
      ASSERT_NE(next, std::string::npos) << line;
      EXPECT_EQ(log.find(line, next + 1), std::string::npos) << "twice: " << line;
      at = next + line.size();
    }
  }
  EXPECT_EQ(backwards, 0) << "an accepted snapshot went back in time";
  EXPECT_EQ(mismatches, 0) << firstMismatch;
  EXPECT_GE(proxy.gamestateFragmentsDropped.load(), kClients);
  EXPECT_GT(proxy.dropped.load(), 0);
  EXPECT_GT(proxy.duplicated.load(), 0);
  EXPECT_GT(proxy.held.load(), 0);

  for (auto &s : sessions) TC_Disconnect(s.get());
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
