// The client message read by the server's own code in process: the client writes
// into the loopback ring, the server takes each packet through its packet entry
// (channel, unscramble, SV_ParseClientMessage) for a slot in the world, and a game
// module of the test's own records every usercmd and command the server hands it.
// Also the due rules, with the server's address made remote through the seam.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cl_fixture.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/net.h"
#include "common/vm.h"
#include "server/server.h"
#include "support/print_capture.h"

namespace {

std::vector<usercmd_t> thinks;
std::vector<std::string> commands;

// The game module: GAME_CLIENT_THINK and GAME_CLIENT_COMMAND are recorded.
intptr_t RecordingGame(int command, intptr_t clientNum, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                       intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  if (command == GAME_CLIENT_THINK) {
    usercmd_t cmd;
    SV_GetUsercmd((int)clientNum, &cmd);
    thinks.push_back(cmd);
  } else if (command == GAME_CLIENT_COMMAND) {
    std::string line = Cmd_Argv(0);
    for (int i = 1; i < Cmd_Argc(); i++) line += std::string(" ") + Cmd_Argv(i);
    commands.push_back(line);
  }
  return 0;
}

int Remote(netadr_t) { return 0; }

const int kChallenge = 0x2b5;
const int kServerMessage = 100;

class ClientMessageTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    SV_Init();
    NET_ClearLoopback();
    thinks.clear();
    commands.clear();
    memset(&game, 0, sizeof(game));
    Zu_strncpyz(game.name, "game", sizeof(game.name));
    game.dllHandle = &game;  // native: the entry point is called directly
    game.entryPoint = RecordingGame;
    gvm = &game;

    memset(&svs, 0, sizeof(svs));
    svs.clientCount = 2;
    svs.clients = static_cast<client_t *>(calloc(2, sizeof(client_t)));
    svs.time = 50000;
    sv.state = SS_GAME;
    sv.serverId = sv.restartedServerId = 777;
    sv.checksumFeed = 0x5eed1234;
    sv.gentities = entities;
    sv.gentitySize = sizeof(sharedEntity_t);
    sv.num_entities = MAX_CLIENTS;
    sv.gameClients = players;
    sv.gameClientSize = sizeof(playerState_t);
    for (int i = 0; i < 2; i++) {
      client_t *c = &svs.clients[i];
      c->netchan_end_queue = &c->netchan_start_queue;
      c->state = CS_ACTIVE;
      c->hasVoip = true;
      c->gentity = &entities[i];
    }
    slot = &svs.clients[0];
    Netchan_SetupChannel(NS_SERVER, &slot->netchan, Loopback(), 0);
    slot->netchan.outgoingSequence = kServerMessage + 1;
    slot->challenge = kChallenge;
    // The last server command both ends hold keys the usercmds.
    slot->reliableSequence = 3;
    Zu_strncpyz(slot->reliableCommands[3], "print \"keyed\"", MAX_STRING_CHARS);

    Connect(CONN_ACTIVE, kChallenge);
    clc.lastPacketSentTime = -9999;
    clc.checksumFeed = sv.checksumFeed;
    cl.serverId = sv.serverId;
    clc.serverMessageSequence = kServerMessage;
    clc.serverCommandSequence = 3;
    Zu_strncpyz(clc.serverCommands[3], "print \"keyed\"", MAX_STRING_CHARS);
    cl.snap.valid = true;
    cl.snap.messageNum = kServerMessage;
    cl.serverTime = 20000;
  }
  void TearDown() override {
    CL_SetLanAddressTest(nullptr);
    ClientTest::TearDown();
    for (int i = 0; i < svs.clientCount; i++) SV_FreeClient(&svs.clients[i]);
    free(svs.clients);
    memset(&svs, 0, sizeof(svs));
    memset(&sv, 0, sizeof(sv));
    gvm = nullptr;
    NET_ClearLoopback();
  }

  static netadr_t Loopback() {
    netadr_t a;
    memset(&a, 0, sizeof(a));
    a.type = NETADR_LOOPBACK;
    return a;
  }

  // One usercmd 10 ms of server time after the last; then a message.
  static void BuildAndWrite() {
    cl.serverTime += 10;
    com_frameStartTime += 10;
    CL_BuildUsercmd();
    CL_WriteClientMessage();
  }
  // Every packet waiting for the server goes through its packet entry; their count.
  static int Deliver() {
    static byte buffer[MAX_MSGLEN];
    int packets = 0;
    msg_t msg;
    netadr_t from;
    for (;;) {
      MSG_InitRaw(&msg, buffer, sizeof(buffer));
      if (!NET_GetLoopPacket(NS_SERVER, &from, &msg)) return packets;
      packets++;
      SV_PacketEvent(from, &msg);
    }
  }
  static int Sent() { return clc.netchan.outgoingSequence; }
  static void Run(const char *line) { Cmd_ExecuteString(line); }

  static sharedEntity_t entities[MAX_CLIENTS];
  static playerState_t players[MAX_CLIENTS];
  vm_t game;
  client_t *slot = nullptr;
};

sharedEntity_t ClientMessageTest::entities[MAX_CLIENTS];
playerState_t ClientMessageTest::players[MAX_CLIENTS];

TEST_F(ClientMessageTest, UsercmdsArriveWholeAndEachLossIsCoveredByTheRepeats) {
  Cvar_Set("cl_packetdup", "2");
  Run("+forward");
  Run("+moveright");
  cl.cgameUserCmdValue = 9;
  std::vector<usercmd_t> built;
  for (int i = 0; i < 12; i++) {
    cl.viewangles[YAW] = (float)(i * 30);
    BuildAndWrite();
    built.push_back(cl.cmds[cl.cmdNumber & CMD_MASK]);
    // Two of every three messages are lost: the third carries all three.
    if (i % 3 != 2) NET_ClearLoopback();
    Deliver();
  }
  ASSERT_EQ(thinks.size(), built.size());
  for (size_t i = 0; i < built.size(); i++) {
    // Everything but the padding, which the wire does not carry.
    EXPECT_EQ(memcmp(&thinks[i], &built[i], offsetof(usercmd_t, padding)), 0) << "usercmd " << i;
  }
  EXPECT_EQ(thinks[0].forwardmove, 127);
  EXPECT_EQ(thinks[0].rightmove, 127);
  EXPECT_EQ(thinks[0].weapon, 9);
  EXPECT_EQ(thinks[5].angles[YAW], ANGLE2SHORT(150));

  // 40 usercmds since the last message: the latest 32 go, with a word.
  for (int i = 0; i < 40; i++) {
    cl.serverTime += 10;
    com_frameStartTime += 10;
    CL_BuildUsercmd();
  }
  memset(cl.outPackets, 0, sizeof(cl.outPackets));
  thinks.clear();
  PrintCapture capture;
  CL_WriteClientMessage();
  Deliver();
  EXPECT_NE(capture.Text().find("MAX_PACKET_USERCMDS\n"), std::string::npos);
  ASSERT_EQ(thinks.size(), (size_t)MAX_PACKET_USERCMDS);
  EXPECT_EQ(thinks.back().serverTime, cl.serverTime);
  EXPECT_EQ(thinks.front().serverTime, cl.serverTime - 310);
}

TEST_F(ClientMessageTest, DeltaUsercmdsOnlyAgainstTheLatestSnapshot) {
  struct {
    const char *what;
    bool valid;
    int snapMessage;
    const char *nodelta;
    int deltaMessage;
  } rows[] = {
      {"no valid snapshot yet", false, kServerMessage, "0", -1},
      {"the last message carried no snapshot", true, kServerMessage - 1, "0", -1},
      {"cl_nodelta", true, kServerMessage, "1", -1},
      {"the last message's snapshot", true, kServerMessage, "0", kServerMessage},
  };
  for (const auto &r : rows) {
    cl.snap.valid = r.valid;
    cl.snap.messageNum = r.snapMessage;
    Cvar_Set("cl_nodelta", r.nodelta);
    slot->deltaMessage = -2;
    size_t before = thinks.size();
    BuildAndWrite();
    Deliver();
    EXPECT_EQ(slot->deltaMessage, r.deltaMessage) << r.what;
    EXPECT_EQ(thinks.size(), before + 1) << r.what;
  }
}

TEST_F(ClientMessageTest, ReliableCommandsGoAgainUntilAcknowledgedAndNeverOverflowTheMessage) {
  for (const char *c : {"team humans", "say one", "say two"}) CL_QueueReliableCommand(c);
  BuildAndWrite();
  NET_ClearLoopback();  // the first message is lost
  BuildAndWrite();
  Deliver();
  EXPECT_EQ(commands, std::vector<std::string>({"team humans", "say one", "say two"}));
  BuildAndWrite();  // not acknowledged yet: they go again, and the server skips them
  Deliver();
  EXPECT_EQ(commands.size(), 3u);

  // Acknowledged, they stay out: a server that forgot them would run them again.
  clc.reliableAcknowledge = clc.reliableSequence;
  slot->lastClientCommand = 0;
  BuildAndWrite();
  Deliver();
  EXPECT_EQ(commands.size(), 3u);

  // A full ring of the longest commands: each message takes what leaves room for
  // its usercmds and end op, in order; the rest wait for the acknowledgement.
  commands.clear();
  slot->lastClientCommand = clc.reliableSequence;
  int first = clc.reliableSequence + 1;
  for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) {
    std::string text = "say " + std::to_string(i) + " " + std::string(1023 - 5 - std::to_string(i).size(), 'a' + i % 26);
    ASSERT_EQ(text.size(), 1023u);
    CL_QueueReliableCommand(text.c_str());
  }
  int messages = 0;
  while (clc.reliableAcknowledge < clc.reliableSequence && messages < 100) {
    size_t thought = thinks.size(), before = commands.size();
    BuildAndWrite();
    Deliver();
    messages++;
    ASSERT_EQ(thinks.size(), thought + 1) << "the usercmds came with message " << messages;
    ASSERT_GT(commands.size(), before) << "message " << messages << " carried commands";
    clc.reliableAcknowledge = slot->lastClientCommand;  // as the server's next message tells it
  }
  ASSERT_EQ(commands.size(), (size_t)MAX_RELIABLE_COMMANDS);
  EXPECT_GT(messages, 2);
  for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) {
    ASSERT_EQ(commands[i].substr(0, 4 + std::to_string(i).size() + 1), "say " + std::to_string(i) + " ") << i;
  }
  EXPECT_EQ(slot->lastClientCommand, first + MAX_RELIABLE_COMMANDS - 1);
  EXPECT_EQ(slot->state, CS_ACTIVE);
}

TEST_F(ClientMessageTest, TheVoiceBlockGoesOnlyToATargetOrAsSpatialVoice) {
  Cvar_Set("sv_voip", "1");
  client_t *listener = &svs.clients[1];
  listener->netchan.remoteAddress.type = NETADR_IP;  // a player, not a bot
  struct {
    const char *what;
    byte flags;
    int targetByte, targetBit;
    int relayed;  // packet flags at the listener, -1 none
  } rows[] = {
      {"no target, not spatial: not sent", 0, 0, 0, -1},
      {"spatial", 1, 0, 0, 1},
      {"the listener as a target", 0, 0, 1, 2},
      {"another player as a target", 0, 7, 7, -1},
  };
  for (const auto &r : rows) {
    SV_FreeVoipQueue(listener);
    clientVoip_t *v = &clc.voip;
    memset(v->targets, 0, sizeof(v->targets));
    v->targets[r.targetByte] = (byte)(r.targetBit >= 0 && (r.targetByte || r.targetBit) ? 1 << r.targetBit : 0);
    v->flags = r.flags;
    v->outgoingGeneration = 3;
    v->outgoingSequence = 500;
    v->outgoingFrames = 4;
    v->outgoingDataSize = 200;
    for (int i = 0; i < 200; i++) v->outgoingData[i] = (byte)(i * 7);
    size_t before = thinks.size();
    BuildAndWrite();
    Deliver();
    EXPECT_EQ(thinks.size(), before + 1) << r.what << ": the usercmds behind it";
    EXPECT_EQ(v->outgoingFrames, 0) << r.what << ": dropped after the message";
    EXPECT_EQ(v->outgoingDataSize, 0) << r.what;
    if (r.relayed < 0) {
      EXPECT_EQ(listener->queuedVoipPackets, 0) << r.what;
      continue;
    }
    ASSERT_EQ(listener->queuedVoipPackets, 1) << r.what;
    const voipServerPacket_t *p = listener->voipPacket[listener->queuedVoipIndex];
    EXPECT_EQ(p->flags, r.relayed) << r.what;
    EXPECT_EQ(p->generation, 3);
    EXPECT_EQ(p->sequence, 500);
    EXPECT_EQ(p->frames, 4);
    ASSERT_EQ(p->len, 200);
    EXPECT_EQ(memcmp(p->data, v->outgoingData, 200), 0);
    EXPECT_EQ(v->outgoingSequence, 504) << r.what << ": the sequence moves on by the frames sent";
  }
}

TEST_F(ClientMessageTest, PacketRateAndRepeatsAreWrittenBackClamped) {
  CL_SetLanAddressTest(Remote);
  struct {
    const char *name, *set, *kept;
  } rows[] = {
      {"cl_packetdup", "9", "5"}, {"cl_packetdup", "-2", "0"}, {"cl_packetdup", "3", "3"},
      {"cl_maxpackets", "500", "125"}, {"cl_maxpackets", "3", "15"}, {"cl_maxpackets", "60", "60"},
  };
  for (const auto &r : rows) {
    Cvar_Set(r.name, r.set);
    cls.realtime += 1000;
    CL_SendCommands();
    EXPECT_STREQ(Cvar_GetString(r.name), r.kept) << r.name << " " << r.set;
  }
}

TEST_F(ClientMessageTest, DueRules) {
  struct {
    const char *what;
    bool remote;
    connState_t state;
    bool download, demo;
    const char *maxpackets;
    int frames, messages;  // 1 ms frames, messages sent in them
  } rows[] = {
      {"a local server every frame", false, CONN_ACTIVE, false, false, "125", 1000, 1000},
      {"a remote one at cl_maxpackets", true, CONN_ACTIVE, false, false, "25", 1000, 25},
      {"at the most", true, CONN_ACTIVE, false, false, "125", 1000, 125},
      {"primed", true, CONN_PRIMED, false, false, "25", 1000, 25},
      {"before the level: once a second", true, CONN_CONNECTED, false, false, "125", 3000, 3},
      {"also on a local server", false, CONN_CONNECTED, false, false, "125", 3000, 3},
      {"during a download: 50 ms apart", true, CONN_CONNECTED, true, false, "125", 1000, 20},
      {"during a download in the level too", true, CONN_ACTIVE, true, false, "125", 1000, 20},
      {"never while a demo plays", false, CONN_ACTIVE, false, true, "125", 1000, 0},
  };
  for (const auto &r : rows) {
    CL_SetLanAddressTest(r.remote ? Remote : nullptr);
    cls.state = r.state;
    Zu_strncpyz(cls.downloadTempName, r.download ? "main/x.pk3.tmp" : "", sizeof(cls.downloadTempName));
    clc.demo.playing = r.demo;
    Cvar_Set("cl_maxpackets", r.maxpackets);
    // A while after the last message: the first frame may send.
    cls.realtime += 5000;
    clc.lastPacketSentTime = cls.realtime - 5000;
    int before = Sent();
    PrintCapture quiet;  // at 1000 frames a second the usercmds between messages are too many
    for (int i = 0; i < r.frames; i++) {
      cls.realtime++;
      com_frameStartTime++;
      CL_SendCommands();
      NET_ClearLoopback();
    }
    EXPECT_EQ(Sent() - before, r.messages) << r.what;
  }
  clc.demo.playing = false;
  cls.downloadTempName[0] = '\0';
}

}  // namespace
