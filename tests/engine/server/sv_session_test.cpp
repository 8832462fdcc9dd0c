// Whole sessions against the real dedicated server with the tests' game module:
// the protocol-level test client connects over UDP on 127.0.0.1, and the game
// module's log lines show what reached the game.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "support/server_process.h"
#include "test_client/test_client.h"

namespace {

const int kFrame = 10;  // ms between the client's messages

std::unique_ptr<tcSession_t> Join(ServerProcess &server, const std::string &userinfo = "\\name\\alice") {
  auto s = std::make_unique<tcSession_t>();
  EXPECT_TRUE(TC_Connect(s.get(), server.Port(), userinfo, "", 5000)) << s->error;
  EXPECT_TRUE(TC_RunUntilState(s.get(), TC_ACTIVE, kFrame, 5000)) << s->error << "\n" << server.Log();
  return s;
}

// Runs the session until the game has logged text (after byte `from`).
size_t RunUntilLogged(tcSession_t *s, ServerProcess &server, const std::string &text, size_t from = 0,
                      int timeoutMsec = 5000) {
  for (int spent = 0; spent < timeoutMsec; spent += kFrame * 2) {
    size_t at = server.WaitFor(text, 0, from);
    if (at != std::string::npos) return at;
    if (s->state != TC_DISCONNECTED) TC_SendMove(s);
    TC_Drain(s, kFrame * 2);
  }
  return server.WaitFor(text, 0, from);
}

// Runs the session until the server broadcasts the drop of `name` with `reason`:
// print with the name and the reason each quoted, which reads as one argument.
bool RunUntilDropNotice(tcSession_t *s, const std::string &name, const std::string &reason) {
  for (int tries = 0; tries < 10; tries++) {
    int at = TC_RunUntilCommand(s, "print " + name, kFrame, 1000);
    if (at < 0) continue;
    Cmd_TokenizeString(s->commandLog[at].c_str());
    if (Cmd_Argv(1) == name + "^7 " + reason + "\n") return true;
  }
  return false;
}

TEST(ServerSessionTest, ReachesTheWorldAndUsercmdsArriveKeyed) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto s = Join(server);
  EXPECT_EQ(s->clientNum, 0);
  EXPECT_EQ(s->configstrings[2], "testgame");
  EXPECT_NE(s->serverId, 0);
  EXPECT_NE(server.WaitFor("testgame: begin 0"), std::string::npos);

  // Every field survives the key: a wrong key would scramble the values.
  usercmd_t cmds[2] = {};
  cmds[0].serverTime = s->lastCmd.serverTime + 100;
  cmds[0].angles[0] = 1234, cmds[0].angles[1] = 65000, cmds[0].angles[2] = 5;
  cmds[0].forwardmove = 127, cmds[0].rightmove = -100, cmds[0].upmove = 3;
  cmds[0].buttons = 0x8001, cmds[0].weapon = 9;
  cmds[1] = cmds[0];
  cmds[1].serverTime += 1;
  cmds[1].forwardmove = -5;
  TC_SendUsercmds(s.get(), cmds, 2);
  std::string first = "usercmd 0 time " + std::to_string(cmds[0].serverTime) +
                      " angles 1234 65000 5 move 127 -100 3 buttons 32769 weapon 9";
  std::string second = "usercmd 0 time " + std::to_string(cmds[1].serverTime) +
                       " angles 1234 65000 5 move -5 -100 3 buttons 32769 weapon 9";
  EXPECT_NE(server.WaitFor(first), std::string::npos) << server.Log();
  EXPECT_NE(server.WaitFor(second), std::string::npos);

  // The same batch again: nothing newer than what the game has, so nothing runs.
  TC_SendUsercmds(s.get(), cmds, 2);
  TC_Drain(s.get(), 100);
  EXPECT_EQ(server.Count(first), 1);
  // The end op is read before the tail: no message for the game rides along.
  EXPECT_EQ(server.Count("testgame: message"), 0);

  // Bytes behind the end op are the game's.
  byte buffer[256];
  msg_t msg;
  TC_BeginMessage(s.get(), &msg, buffer, sizeof(buffer));
  TC_TransmitMessage(s.get(), &msg, std::string("\x07tail", 5));
  EXPECT_NE(server.WaitFor("testgame: message 0 length 5 first 7"), std::string::npos) << server.Log();

  // A batch of 33 is refused whole.
  std::vector<usercmd_t> many(33);
  for (int i = 0; i < 33; i++) many[i].serverTime = cmds[1].serverTime + 1 + i;
  TC_SendUsercmds(s.get(), many.data(), 33);
  EXPECT_NE(server.WaitFor("cmdCount > MAX_PACKET_USERCMDS"), std::string::npos);
  EXPECT_EQ(server.Count("usercmd 0 time " + std::to_string(many[0].serverTime) + " "), 0);
  TC_Disconnect(s.get());
  EXPECT_NE(server.WaitFor("testgame: disconnect 0"), std::string::npos);
}

TEST(ServerSessionTest, ReliableCommandsBothWaysInOrderAndOnce) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto s = Join(server);

  // Queued together, so each goes out in several messages before the server's
  // acknowledge comes back: the game still sees each once, in order.
  for (int i = 0; i < 5; i++) TC_AddReliableCommand(s.get(), "hello " + std::to_string(i));
  size_t last = RunUntilLogged(s.get(), server, "testgame: command 0 hello 4");
  ASSERT_NE(last, std::string::npos) << server.Log();
  for (int i = 0; i < 5; i++) EXPECT_EQ(server.Count("testgame: command 0 hello " + std::to_string(i) + "\n"), 1);
  std::string log = server.Log();
  EXPECT_LT(log.find("hello 0"), log.find("hello 1"));
  EXPECT_LT(log.find("hello 3"), log.find("hello 4"));

  // Client command text is tokenized only: no cvar substitution.
  TC_AddReliableCommand(s.get(), "echo $sv_hostname$");
  EXPECT_NE(RunUntilLogged(s.get(), server, "testgame: command 0 echo $sv_hostname$"), std::string::npos);

  // From the server: 40 commands in one burst arrive once each, in order.
  size_t before = s->commandLog.size();
  server.Console("testgame_send 0 40");
  ASSERT_GE(TC_RunUntilCommand(s.get(), "print \"testgame 39", kFrame, 5000), 0);
  std::vector<std::string> got(s->commandLog.begin() + (long)before, s->commandLog.end());
  ASSERT_EQ(got.size(), 40u);
  for (int i = 0; i < 40; i++) EXPECT_EQ(got[i], "print \"testgame " + std::to_string(i) + "\n\"");
}

TEST(ServerSessionTest, ConfigstringsGoOutWholeOrInQuotedPieces) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto s = Join(server);
  struct {
    int length;
    std::vector<std::string> words;  // the commands' first words, in order
  } cases[] = {
      {959, {"cs"}},
      {960, {"bcs0", "bcs2"}},
      {2000, {"bcs0", "bcs1", "bcs2"}},
  };
  int index = 10;
  for (const auto &c : cases) {
    size_t before = s->commandLog.size();
    server.Console("testgame_cs " + std::to_string(index) + " " + std::to_string(c.length));
    std::string lastWord = c.words.back() + " " + std::to_string(index) + " ";
    ASSERT_GE(TC_RunUntilCommand(s.get(), lastWord, kFrame, 5000), 0) << c.length;
    std::vector<std::string> words;
    for (size_t n = before; n < s->commandLog.size(); n++) {
      words.push_back(s->commandLog[n].substr(0, s->commandLog[n].find(' ')));
      EXPECT_LE(s->commandLog[n].size(), 1022u);
    }
    EXPECT_EQ(words, c.words) << c.length;
    EXPECT_EQ(s->configstrings[index].size(), (size_t)c.length);
    index++;
  }

  // Setting the same text again sends nothing.
  size_t before = s->commandLog.size();
  server.Console("testgame_cs 10 959");
  TC_Drain(s.get(), 200);
  TC_SendMove(s.get());
  TC_Drain(s.get(), 100);
  EXPECT_EQ(s->commandLog.size(), before);

  // Texts full of backslashes (info strings), which quoting doubles: the pieces are
  // cut on the quoted length, so the text still arrives whole.
  server.Console("testgame_cs 14 1900 slashes");
  ASSERT_GE(TC_RunUntilCommand(s.get(), "bcs2 14 ", kFrame, 5000), 0) << server.Log();
  ASSERT_EQ(s->configstrings[14].size(), 1900u);
  EXPECT_EQ(s->configstrings[14].substr(0, 4), "a\\c\\");
}

TEST(ServerSessionTest, AFragmentedGamestateArrivesAndATooLargeOneDropsTheClient) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  for (int i = 0; i < 3; i++) server.Console("testgame_cs " + std::to_string(20 + i) + " 1500");
  server.Console("testgame_frames");
  ASSERT_NE(server.WaitFor("testgame: "), std::string::npos);
  auto s = Join(server);
  EXPECT_EQ(s->configstrings[22].size(), 1500u);

  // Past what one message holds the client is dropped, never sent a cut gamestate.
  for (int i = 0; i < 10; i++) server.Console("testgame_cs " + std::to_string(30 + i) + " 8000");
  size_t mark = server.Log().size();
  server.Console("testgame_frames");
  ASSERT_NE(server.WaitFor("testgame: ", 5000, mark), std::string::npos);
  auto big = std::make_unique<tcSession_t>();
  ASSERT_TRUE(TC_Connect(big.get(), server.Port(), "\\name\\bob", "", 5000));
  EXPECT_FALSE(TC_RunUntilState(big.get(), TC_PRIMED, kFrame, 3000));
  EXPECT_NE(server.WaitFor("msg overflowed for bob"), std::string::npos) << server.Log();
  EXPECT_EQ(big->gamestates, 0);
}

// A client on 127.0.0.1 that has its gamestate but sends nothing more stays
// loading: one message a second reaches it, not one a server frame. Told that it
// lost the gamestate (an acknowledge past it under another server id), the server
// says so without developer set and sends it again.
TEST(ServerSessionTest, ALoadingClientGetsOneMessageASecondAndALostGamestateAgain) {
  ServerProcess server({"+set", "developer", "0"});
  ASSERT_TRUE(server.Running()) << server.Log();
  auto s = std::make_unique<tcSession_t>();
  ASSERT_TRUE(TC_Connect(s.get(), server.Port(), "\\name\\alice", "", 5000)) << s->error;
  ASSERT_TRUE(TC_RunUntilState(s.get(), TC_PRIMED, kFrame, 5000)) << s->error << "\n" << server.Log();
  int first = s->serverMessageSequence;
  const int windowMsec = 3000;
  TC_Drain(s.get(), windowMsec);
  EXPECT_EQ(s->state, TC_PRIMED);
  int messages = s->serverMessageSequence - first;
  EXPECT_GE(messages, 1);
  EXPECT_LE(messages, windowMsec / 1000 + 1);

  int serverId = s->serverId;
  s->serverId = 0;
  msg_t msg;
  byte buffer[MAX_MSGLEN];
  TC_BeginMessage(s.get(), &msg, buffer, sizeof(buffer));
  TC_TransmitMessage(s.get(), &msg);
  s->serverId = serverId;
  // The first gamestate went out the same way: the line is there twice.
  for (int i = 0; i < 100 && server.Count("alice: dropped gamestate, resending\n") < 2; i++) TC_Drain(s.get(), kFrame);
  EXPECT_EQ(server.Count("alice: dropped gamestate, resending\n"), 2) << server.Log();
  for (int i = 0; i < 100 && s->gamestates < 2; i++) TC_Drain(s.get(), kFrame * 5);
  EXPECT_EQ(s->gamestates, 2);
}

TEST(ServerSessionTest, DropsTellEveryoneAndTheClientWhy) {
  ServerProcess server({"+set", "sv_zombietime", "1"});
  ASSERT_TRUE(server.Running()) << server.Log();
  auto watcher = Join(server, "\\name\\watcher");
  auto s = Join(server, "\\name\\bob");

  struct {
    const char *how;
    const char *reason;
  } cases[] = {{"skip", "Lost reliable commands"}, {"overflow", "Server command overflow"}};
  for (const auto &c : cases) {
    if (!strcmp(c.how, "skip")) {
      // A reliable command numbered past the next one: the one between was lost.
      byte buffer[256];
      msg_t msg;
      TC_BeginMessage(s.get(), &msg, buffer, sizeof(buffer));
      MSG_WriteByte(&msg, 4);
      MSG_WriteLong(&msg, s->reliableSequence + 2);
      MSG_WriteString(&msg, "lost");
      TC_TransmitMessage(s.get(), &msg);
    } else {
      // 256 unacknowledged commands are held; the 257th drops the client.
      int drops = server.Count("Going to CS_ZOMBIE for bob");
      size_t mark = server.Log().size();
      server.Console("testgame_send 1 256");
      server.Console("testgame_frames");
      ASSERT_NE(server.WaitFor("frames, level time", 5000, mark), std::string::npos);
      EXPECT_EQ(server.Count("Going to CS_ZOMBIE for bob"), drops);
      server.Console("testgame_send 1 1");
    }
    EXPECT_TRUE(RunUntilDropNotice(watcher.get(), "bob", c.reason)) << c.reason << server.Log();
    TC_Drain(s.get(), 300);
    EXPECT_EQ(s->state, TC_DISCONNECTED) << c.reason << " " << s->error << " " << s->commandLog.size() << " "
                                         << s->serverMessageSequence;
    EXPECT_EQ(s->disconnectReason, c.reason);
    // The zombie's slot is free again sv_zombietime after its last packet.
    EXPECT_NE(server.WaitFor("Going from CS_ZOMBIE to CS_FREE for client 1"), std::string::npos);
    TC_Close(&s->link);
    s = Join(server, "\\name\\bob");
  }
}

TEST(ServerSessionTest, ASilentClientTimesOut) {
  ServerProcess server({"+set", "sv_timeout", "1"});
  ASSERT_TRUE(server.Running()) << server.Log();
  auto watcher = Join(server, "\\name\\watcher");
  auto s = Join(server, "\\name\\quiet");
  // quiet says nothing more; watcher keeps talking.
  EXPECT_TRUE(RunUntilDropNotice(watcher.get(), "quiet", "timed out")) << server.Log();
  EXPECT_NE(server.WaitFor("testgame: disconnect 1"), std::string::npos);
}

// Only the server's datagrams belong to the session. Where many servers run, a
// client's port can be one another client freed a moment ago, and that client's
// server still sends to it until the slot times out: its messages, under its own
// sequence and key, read as garbage, and its "disconnect" would end the session.
TEST(ServerSessionTest, DatagramsFromAnotherServerAreNotTheSessions) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto s = Join(server);
  ASSERT_EQ(s->state, TC_ACTIVE) << s->error;

  testClient_t other;
  ASSERT_TRUE(TC_Open(&other, TC_LocalPort(&s->link)));
  byte message[200];
  for (size_t i = 0; i < sizeof(message); i++) message[i] = (byte)(i * 37 + 11);
  const uint32_t farSequence = 0x00123456;
  memcpy(message, &farSequence, sizeof(farSequence));
  ASSERT_TRUE(TC_SendRaw(&other, message, sizeof(message)));
  ASSERT_TRUE(TC_SendConnectionless(&other, "disconnect"));

  int read = s->snapshotsRead;
  for (int i = 0; i < 30 && s->state != TC_DISCONNECTED; i++) {
    TC_SendMove(s.get());
    TC_Drain(s.get(), kFrame);
  }
  EXPECT_EQ(s->state, TC_ACTIVE) << s->error << s->disconnectReason;
  EXPECT_GT(s->snapshotsRead, read) << "the server's own messages count as old";
  TC_Close(&other);
}

std::string UserinfoCommand(const std::string &info) { return std::string("userinfo ") + Cmd_QuoteString(info.c_str()); }

TEST(ServerSessionTest, UserinfoRules) {
  ServerProcess server({"+set", "sv_lanForceRate", "0"});
  ASSERT_TRUE(server.Running()) << server.Log();

  // A planted "ip" never reaches the game: the server's is the only one.
  auto s = Join(server, "\\ip\\localhost\\name\\alice\\ip\\1.2.3.4\\rate\\90000\\snaps\\100");
  EXPECT_NE(server.WaitFor("testgame: ip 0 127.0.0.1 pairs 1"), std::string::npos) << server.Log();

  // snaps 100 at 40 frames a second: a snapshot every 25 ms of server time.
  int first = s->snap.serverTime;
  for (int i = 0; i < 100 && s->snap.serverTime < first + 200; i++) {
    TC_SendMove(s.get());
    TC_Drain(s.get(), kFrame);
  }
  const tcSnapshot_t &before = s->snapshots[(s->snap.messageNum - 1) & (TC_PACKET_BACKUP - 1)];
  ASSERT_TRUE(before.valid);
  EXPECT_EQ(s->snap.serverTime - before.serverTime, 25);

  // rate 500 is raised to 1000, as "status" shows.
  auto slow = Join(server, "\\name\\slow\\rate\\500");
  server.Console("status");
  EXPECT_NE(server.WaitFor(" 1000\n"), std::string::npos) << server.Log();

  // An update with a planted "ip": again only the server's.
  size_t mark = server.Log().size();
  TC_AddReliableCommand(s.get(), UserinfoCommand("\\ip\\localhost\\name\\alicia"));
  EXPECT_NE(RunUntilLogged(s.get(), server, "testgame: ip 0 127.0.0.1 pairs 1", mark), std::string::npos)
      << server.Log();

  // An update that does not fit with the server's pair is refused whole.
  mark = server.Log().size();
  // Not quoted (it holds no blank), the command is just short enough to travel.
  TC_AddReliableCommand(s.get(), UserinfoCommand("\\name\\" + std::string(1005, 'x')));
  TC_AddReliableCommand(s.get(), "marker");
  ASSERT_NE(RunUntilLogged(s.get(), server, "testgame: command 0 marker", mark), std::string::npos);
  EXPECT_EQ(server.Log().find("testgame: userinfo 0", mark), std::string::npos);
  server.Console("status");
  EXPECT_NE(server.WaitFor(" alicia ", 3000, mark), std::string::npos) << server.Log();
}

TEST(ServerSessionTest, FloodRule) {
  ServerProcess server({"+set", "sv_floodProtect", "1"});
  ASSERT_TRUE(server.Running()) << server.Log();
  auto s = Join(server);
  // Two "say" at once run once; "team" always runs; of three userinfo updates at
  // once the first and the latest are applied, the latest once the interval passed.
  size_t mark = server.Log().size();
  for (const char *text : {"say one", "say two", "team a", "team b"}) TC_AddReliableCommand(s.get(), text);
  for (const char *name : {"first", "second", "third"}) {
    TC_AddReliableCommand(s.get(), UserinfoCommand(std::string("\\name\\") + name));
  }
  ASSERT_NE(RunUntilLogged(s.get(), server, "testgame: command 0 team b", mark), std::string::npos);
  EXPECT_NE(RunUntilLogged(s.get(), server, "testgame: ip 0", mark), std::string::npos);
  size_t second = RunUntilLogged(s.get(), server, "testgame: ip 0", server.WaitFor("testgame: ip 0", 0, mark));
  EXPECT_NE(second, std::string::npos) << server.Log();
  std::string log = server.Log().substr(mark);
  EXPECT_NE(log.find("testgame: command 0 say one"), std::string::npos);
  EXPECT_EQ(log.find("testgame: command 0 say two"), std::string::npos);
  EXPECT_NE(log.find("client text ignored for alice: say"), std::string::npos);
  EXPECT_NE(log.find("testgame: command 0 team a"), std::string::npos);
  TC_Drain(s.get(), 300);
  server.Console("status");
  EXPECT_NE(server.WaitFor(" third ", 3000, mark), std::string::npos) << server.Log();
  EXPECT_EQ(server.Count("testgame: userinfo 0"), 2);
}

TEST(ServerSessionTest, MessagesFromBeforeAMapChangeRunOnlyDisconnect) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto s = Join(server);
  size_t mark = server.Log().size();
  server.Console("map plaza");
  ASSERT_NE(server.WaitFor("testgame: connect 0 first 0", 5000, mark), std::string::npos);

  // Messages that still carry the old map's server id: userinfo is ignored,
  // disconnect is honoured.
  mark = server.Log().size();
  TC_AddReliableCommand(s.get(), "userinfo \\name\\late");
  TC_AddReliableCommand(s.get(), "disconnect");
  for (int i = 0; i < 5; i++) {
    TC_SendUsercmds(s.get(), nullptr, 0);
    TC_Drain(s.get(), kFrame);
  }
  EXPECT_NE(server.WaitFor("testgame: disconnect 0", 3000, mark), std::string::npos) << server.Log();
  EXPECT_EQ(server.Log().find("testgame: userinfo 0", mark), std::string::npos);
}

TEST(ServerSessionTest, ForgedPacketsNeitherStallNorMoveTheClient) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto s = Join(server);

  struct {
    const char *what;
    int serverId;    // 0: the real one
    int messageAck;  // added to the real one
    int reliableAck;
  } cases[] = {
      {"unknown server id", 12345, 0, 0},
      {"acknowledge of an unsent message", 0, 1000, 0},
      {"acknowledge of an unsent command", 0, 0, 1000},
  };
  // Forged from another port with the client's zuport, under a far sequence: a
  // packet that counted would move the client there and make its own packets old.
  auto forger = std::make_unique<tcSession_t>();
  ASSERT_TRUE(TC_Open(&forger->link, server.Port()));
  for (const auto &c : cases) {
    byte buffer[64];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteLong(&msg, c.serverId ? c.serverId : s->serverId);
    MSG_WriteLong(&msg, s->serverMessageSequence + c.messageAck);
    MSG_WriteLong(&msg, s->serverCommandSequence + c.reliableAck);
    MSG_WriteByte(&msg, 5);
    forger->zuport = s->zuport;
    TC_SendChannelPacket(forger.get(), 0x40000000, s->zuport, msg.data, msg.curSize);
  }
  size_t mark = server.Log().size();
  TC_AddReliableCommand(s.get(), "still here");
  EXPECT_NE(RunUntilLogged(s.get(), server, "testgame: command 0 still here", mark), std::string::npos)
      << server.Log();
  EXPECT_EQ(server.Count("fixing up a translated port"), 0);
  TC_Drain(&*forger, 100);
  EXPECT_EQ(forger->link.packetLength, 0) << "the forger was sent the client's messages";

  // The client itself behind a new port (a NAT that moved it) is followed.
  testClient_t moved;
  ASSERT_TRUE(TC_Open(&moved, server.Port()));
  TC_Close(&s->link);
  s->link = moved;
  TC_AddReliableCommand(s.get(), "moved");
  EXPECT_NE(RunUntilLogged(s.get(), server, "testgame: command 0 moved"), std::string::npos);
  EXPECT_NE(server.WaitFor("fixing up a translated port"), std::string::npos);
  TC_Drain(s.get(), 100);
  EXPECT_EQ(s->state, TC_ACTIVE);
}

}  // namespace
