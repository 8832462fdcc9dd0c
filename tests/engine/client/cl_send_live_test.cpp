// The engine's client as a process playing on a real dedicated server with the
// tests' game module, whose log shows every usercmd and command it gets: button
// commands typed on the client's console, usercmds through a proxy that loses a
// fixed part of the client's packets, and reliable commands queued while the server
// is stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cl_fixture.h"
#include "support/fault_proxy.h"
#include "support/fs_sandbox.h"
#include "support/server_process.h"

namespace {

const int kWait = 10000;

std::vector<std::string> Lines(const std::string &log, const std::string &prefix) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The number after `word` in a usercmd line of the game module.
int Field(const std::string &line, const std::string &word) {
  size_t at = line.find(" " + word + " ");
  return at == std::string::npos ? -99999 : atoi(line.c_str() + at + word.size() + 2);
}

std::string Address(int port) { return "127.0.0.1:" + std::to_string(port); }

std::string Tail(const std::string &log) { return log.size() > 2000 ? log.substr(log.size() - 2000) : log; }

TEST(ClientPlayTest, TypedButtonsMoveAndCommandsArriveWhole) {
  ServerProcess server({"+set", "sv_floodProtect", "0"});
  ASSERT_TRUE(server.Running()) << server.Log();
  auto client = StartClient({"+connect", Address(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();
  ASSERT_NE(server.WaitFor("testgame: begin 0", kWait), std::string::npos);

  struct {
    const char *line;
    const char *seen;  // in a usercmd line the module prints afterwards
  } steps[] = {
      {"+forward", " move 127 0 0 buttons 0 "},
      {"-forward", " move 0 0 0 buttons 0 "},
      {"+speed", " move 0 0 0 buttons 16 "},
      {"+forward", " move 64 0 0 buttons 16 "},
      {"+moveleft", " move 64 -64 0 buttons 16 "},
      {"-speed", " move 127 -127 0 buttons 0 "},
  };
  for (const auto &s : steps) {
    size_t from = server.Log().size();
    client->Console(s.line);
    EXPECT_NE(server.WaitFor(s.seen, kWait, from), std::string::npos) << s.line;
  }

  size_t from = server.Log().size();
  client->Console("cmd hello there");
  EXPECT_NE(server.WaitFor("testgame: command 0 hello there\n", kWait, from), std::string::npos);
  client->Console("cmd after");
  EXPECT_NE(server.WaitFor("testgame: command 0 after\n", kWait, from), std::string::npos);
  EXPECT_EQ(server.Count("testgame: command 0 hello there\n"), 1);
  EXPECT_EQ(client->State(), 7);
}

// Client messages 3, 4 and 5 of every ten are lost on the way. On loopback each
// message carries one new usercmd and the cl_packetdup before it, so the game
// gets 7, 8, 9 and all 10 of every ten for cl_packetdup 0 to 3. The four runs go
// side by side.
TEST(ClientPlayTest, RepeatedUsercmdsMakeUpForLostPackets) {
  const int kRuns = 4, kSeconds = 20;
  auto drop = [](bool toClient, uint32_t sequence) {
    return !toClient && sequence % 10 >= 3 && sequence % 10 <= 5;
  };
  std::unique_ptr<ServerProcess> servers[kRuns];
  std::unique_ptr<FaultProxy> proxies[kRuns];
  std::unique_ptr<ClientProcess> clients[kRuns];
  for (int d = 0; d < kRuns; d++) {
    servers[d] = std::make_unique<ServerProcess>(std::vector<std::string>{"+set", "sv_floodProtect", "0"});
    ASSERT_TRUE(servers[d]->Running()) << servers[d]->Log();
    proxies[d] = std::make_unique<FaultProxy>(servers[d]->Port(), drop);
    ASSERT_GT(proxies[d]->Port(), 0);
    clients[d] = StartClient({"+set", "com_maxfps", "100", "+set", "cl_packetdup", std::to_string(d), "+set",
                              "cl_showSend", "1", "+connect", Address(proxies[d]->Port())});
  }
  for (int d = 0; d < kRuns; d++) {
    ASSERT_TRUE(clients[d]->WaitForState(7, kWait)) << clients[d]->Log();
  }

  // Counted between two pauses of the client, so that nothing is under way at
  // either end of the count: usercmds built are the packets it sent meanwhile.
  auto pause = [&](int d) {
    kill(clients[d]->Pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };
  int sent[kRuns], got[kRuns];
  size_t logFrom[kRuns];
  for (int d = 0; d < kRuns; d++) {
    pause(d);
    sent[d] = proxies[d]->passed[0] + proxies[d]->lost[0];
    got[d] = servers[d]->Count("testgame: usercmd ");
    logFrom[d] = servers[d]->Log().size();
    kill(clients[d]->Pid(), SIGCONT);
  }
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  for (int d = 0; d < kRuns; d++) {
    pause(d);
    sent[d] = proxies[d]->passed[0] + proxies[d]->lost[0] - sent[d];
    got[d] = servers[d]->Count("testgame: usercmd ") - got[d];
    kill(clients[d]->Pid(), SIGCONT);
  }

  for (int d = 0; d < kRuns; d++) {
    double share = (double)got[d] / sent[d];
    EXPECT_NEAR(share, (7 + d) / 10.0, 0.01) << "cl_packetdup " << d << ": " << got[d] << " of " << sent[d];
    EXPECT_GT(sent[d], kSeconds * 50) << "cl_packetdup " << d << ": the client kept sending";
    // Every message repeats cl_packetdup usercmds before its own.
    std::string trace = clients[d]->Log();
    std::string count = "(" + std::to_string(d + 1) + ")";
    EXPECT_GT(clients[d]->Count(count), kSeconds * 50) << d;
    for (int other = 1; other <= kRuns + 1; other++) {
      if (other != d + 1) EXPECT_LT(clients[d]->Count("(" + std::to_string(other) + ")"), 5) << d << " " << other;
    }
    // The game's server times rise strictly.
    int last = -1, backwards = 0;
    for (const std::string &line : Lines(servers[d]->Log().substr(logFrom[d]), "testgame: usercmd 0 ")) {
      int time = Field(line, "time");
      if (time <= last) backwards++;
      last = time;
    }
    EXPECT_EQ(backwards, 0) << "cl_packetdup " << d;
    EXPECT_EQ(clients[d]->State(), 7);
  }
}

// While the server is stopped, the client queues 60 commands of 1000 characters,
// more than one message holds. After it goes on, each reaches the game once, in
// order, and the client stays connected.
TEST(ClientPlayTest, CommandsQueuedAgainstAStalledServerArriveOnceInOrder) {
  const int kCommands = 60;
  ServerProcess server({"+set", "sv_floodProtect", "0"});
  ASSERT_TRUE(server.Running()) << server.Log();
  std::vector<std::string> texts;
  std::string script;
  for (int i = 0; i < kCommands; i++) {
    std::string head = "stall " + std::to_string(i) + " ";
    texts.push_back(head + std::string(1000 - head.size(), (char)('a' + i % 26)));
    script += "cmd " + texts.back() + "\n";
  }
  // A console line holds 255 characters: the commands come from a file.
  auto client = StartClient({"+connect", Address(server.Port())},
                            [&script](const std::string &home) { WriteText(home + "/testgame/stall.cfg", script); });
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();

  kill(server.Pid(), SIGSTOP);
  size_t from = client->Log().size();
  client->Console("exec stall.cfg");
  client->Console("echo queued");
  bool queued = client->WaitFor("queued\n", kWait, from) != std::string::npos;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  kill(server.Pid(), SIGCONT);
  ASSERT_TRUE(queued) << client->Log();

  std::string last = "testgame: command 0 " + texts.back() + "\n";
  ASSERT_NE(server.WaitFor(last, 30000), std::string::npos) << Tail(server.Log());
  std::string log = server.Log();
  size_t at = 0;
  for (const std::string &text : texts) {
    std::string line = "testgame: command 0 " + text + "\n";
    size_t next = log.find(line, at);
    ASSERT_NE(next, std::string::npos) << text.substr(0, 12) << " in order";
    EXPECT_EQ(log.find(line, next + line.size()), std::string::npos) << text.substr(0, 12) << " once";
    at = next + line.size();
  }
  EXPECT_EQ(client->State(), 7) << Tail(client->Log());
}

}  // namespace
