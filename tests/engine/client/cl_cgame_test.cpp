// The cgame host in process: what the module is handed (usercmds, snapshots,
// server commands with the big configstrings and the key challenge), the clock
// estimate, the per-team configuration and "hunkusage.dat".
#include <gtest/gtest.h>

#include <gmp.h>
#include <nettle/rsa.h>

#include <climits>
#include <string>
#include <vector>

#include "cl_fixture.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "support/print_capture.h"

namespace {

class CgameHostTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    Cvar_Get("timescale", "1", 0);
  }

  // Server command `number` with the text, received.
  static void Receive(int number, const std::string &text) {
    Zu_strncpyz(clc.serverCommands[number & (MAX_RELIABLE_COMMANDS - 1)], text.c_str(), MAX_STRING_CHARS);
    if (number > clc.serverCommandSequence) clc.serverCommandSequence = number;
  }

  static std::string Configstring(int index) {
    return cl.gameState.stringData + cl.gameState.stringOffsets[index];
  }
};

TEST_F(CgameHostTest, UsercmdsOfTheLast64AreHandedOut) {
  struct {
    int latest;
    int64_t asked;  // relative to latest
    const char *result;  // "ok", "old", or the error
  } rows[] = {
      {1000, -63, "ok"},
      {1000, -64, "old"},
      {1000, 1, "CL_GetUserCmd: 1001 >= 1000"},
      {INT_MAX, 0, "ok"},
      {INT_MAX, -64, "old"},
      {INT_MIN + 10, -10, "ok"},  // INT_MIN itself: the ring reaches no further back
  };
  for (const auto &r : rows) {
    cl.cmdNumber = r.latest;
    const int asked = (int)(r.latest + r.asked);
    cl.cmds[asked & CMD_MASK].serverTime = asked;
    usercmd_t cmd;
    memset(&cmd, 0, sizeof(cmd));
    bool got = false;
    CaughtError e = CatchError([&] { got = CL_GetUserCmd(asked, &cmd); });
    if (r.result[0] != 'o') {
      EXPECT_EQ(e.text, r.result);
      continue;
    }
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_EQ(got, !strcmp(r.result, "ok")) << r.latest << " " << r.asked;
    if (got) EXPECT_EQ(cmd.serverTime, asked);
  }
}

TEST_F(CgameHostTest, SnapshotsOfTheLast32WithTheirEntitiesAreHandedOut) {
  cl.parseEntitiesNum = 5000;
  cl.snap.messageNum = 100;
  for (int n = 69; n <= 100; n++) {
    clSnapshot_t *s = &cl.snapshots[n & PACKET_MASK];
    memset(s, 0, sizeof(*s));
    s->valid = true;
    s->messageNum = n;
    s->serverTime = n * 50;
    s->numEntities = 3;
    s->parseEntitiesNum = cl.parseEntitiesNum - 3;
    s->serverCommandNum = n + 7;
  }
  for (int i = 0; i < MAX_PARSE_ENTITIES; i++) cl.parseEntities[i].number = i;
  static snapshot_t snapshot;

  struct {
    int number;
    const char *result;
  } rows[] = {
      {100, "ok"}, {69, "ok"}, {68, "old"}, {INT_MIN, "old"},
      {101, "CL_GetSnapshot: snapshotNumber > cl.snap.messageNum"},
      {INT_MAX, "CL_GetSnapshot: snapshotNumber > cl.snap.messageNum"},
  };
  for (const auto &r : rows) {
    bool got = false;
    CaughtError e = CatchError([&] { got = CL_GetSnapshot(r.number, &snapshot); });
    if (r.result[0] != 'o') {
      EXPECT_EQ(e.text, r.result) << r.number;
      cl.snap.messageNum = 100;  // the error cleared the level
      continue;
    }
    EXPECT_EQ(got, !strcmp(r.result, "ok")) << r.number;
    if (!got) continue;
    EXPECT_EQ(snapshot.serverTime, r.number * 50);
    EXPECT_EQ(snapshot.serverCommandSequence, r.number + 7);
    EXPECT_EQ(snapshot.numEntities, 3);
    EXPECT_EQ(snapshot.entities[2].number, (5000 - 1) & (MAX_PARSE_ENTITIES - 1));
  }
}

TEST_F(CgameHostTest, InvalidSnapshotsTheirEntitiesOverwrittenAndOversizedOnes) {
  cl.snap.messageNum = 10;
  static snapshot_t snapshot;
  clSnapshot_t *s = &cl.snapshots[10 & PACKET_MASK];
  s->valid = false;
  EXPECT_FALSE(CL_GetSnapshot(10, &snapshot));

  // 600 entities: the record holds 512.
  s->valid = true;
  s->messageNum = 10;
  s->numEntities = 600;
  cl.parseEntitiesNum = 600;
  s->parseEntitiesNum = 0;
  {
    PrintCapture capture;
    Cvar_Set("developer", "1");
    EXPECT_TRUE(CL_GetSnapshot(10, &snapshot));
    EXPECT_NE(capture.Text().find("CL_GetSnapshot: truncated 600 entities to 512"), std::string::npos);
  }
  EXPECT_EQ(snapshot.numEntities, MAX_ENTITIES_IN_SNAPSHOT);

  // The ring of parsed entities has come round over its first one.
  cl.parseEntitiesNum = MAX_PARSE_ENTITIES;
  EXPECT_FALSE(CL_GetSnapshot(10, &snapshot));
  cl.parseEntitiesNum = MAX_PARSE_ENTITIES - 1;
  EXPECT_TRUE(CL_GetSnapshot(10, &snapshot));
}

TEST_F(CgameHostTest, BigConfigstringsComeTogetherAndOnlyTheLastPieceReachesTheModule) {
  Receive(1, "bcs0 5 abc");
  Receive(2, "bcs1 5 def");
  Receive(3, "bcs2 5 ghi");
  EXPECT_FALSE(CL_GetServerCommand(1));
  EXPECT_FALSE(CL_GetServerCommand(2));
  EXPECT_TRUE(CL_GetServerCommand(3));
  EXPECT_EQ(Configstring(5), "abcdefghi");
  EXPECT_EQ(std::string(Cmd_Argv(0)), "cs");
  EXPECT_EQ(std::string(Cmd_Argv(2)), "abcdefghi");

  // Pieces quoted by the server: spaces, quotes and backslashes come through.
  Receive(4, "bcs0 6 \"a b\\\\\"");
  Receive(5, "bcs2 6 \"\\\"c d\"");
  CL_GetServerCommand(4);
  EXPECT_TRUE(CL_GetServerCommand(5));
  EXPECT_EQ(Configstring(6), "a b\\\"c d");

  // The same text again leaves the gamestate as it is.
  static gameState_t before;
  before = cl.gameState;
  Receive(6, "cs 5 abcdefghi");
  EXPECT_TRUE(CL_GetServerCommand(6));
  EXPECT_EQ(memcmp(&before, &cl.gameState, sizeof(before)), 0);
  // A new text packs the others behind it again.
  Receive(7, "cs 5 x");
  CL_GetServerCommand(7);
  EXPECT_EQ(Configstring(5), "x");
  EXPECT_EQ(Configstring(6), "a b\\\"c d");
  EXPECT_EQ(cl.gameState.dataCount, 1 + 2 + 9);
}

TEST_F(CgameHostTest, ServerCommandsThatEndTheLevelOrBreakTheRules) {
  std::vector<std::string> pieces = {"bcs0 1 " + std::string(1000, 'x')};
  for (int i = 0; i < 8; i++) pieces.push_back("bcs1 1 " + std::string(1000, 'x'));
  pieces.push_back("bcs2 1 x");
  struct {
    std::vector<std::string> commands;  // received as 1, 2, ...; the last one asked for
    int code;
    const char *error;
  } rows[] = {
      {{"disconnect \"gone home\""}, ERR_SERVERDISCONNECT, "Server disconnected: gone home"},
      {{"disconnect"}, ERR_SERVERDISCONNECT, "Server disconnected"},
      {pieces, ERR_DROP, "bcs exceeded BIG_INFO_STRING"},
      {{"cs 1024 x"}, ERR_DROP, "CL_ConfigstringModified: bad index 1024"},
      {{"cs -1 x"}, ERR_DROP, "CL_ConfigstringModified: bad index -1"},
  };
  for (const auto &r : rows) {
    for (size_t i = 0; i < r.commands.size(); i++) Receive((int)i + 1, r.commands[i]);
    CaughtError e = CatchError([&] {
      for (size_t i = 0; i < r.commands.size(); i++) CL_GetServerCommand((int)i + 1);
    });
    EXPECT_EQ(e.code, r.code) << r.commands[0].substr(0, 20);
    EXPECT_EQ(e.text, r.error);
  }

  // The ring: a command cycled out, one not received yet; during a demo the old
  // one is only skipped.
  clc.serverCommandSequence = 1000;
  EXPECT_EQ(CatchError([] { CL_GetServerCommand(1000 - MAX_RELIABLE_COMMANDS); }).text,
            "CL_GetServerCommand: a reliable command was cycled out");
  clc.serverCommandSequence = 1000;
  EXPECT_EQ(CatchError([] { CL_GetServerCommand(1001); }).text,
            "CL_GetServerCommand: requested a command not received");
  clc.serverCommandSequence = 1000;
  clc.demo.playing = true;
  EXPECT_FALSE(CL_GetServerCommand(1000 - MAX_RELIABLE_COMMANDS));
  EXPECT_FALSE(CL_GetServerCommand(INT_MIN));
  clc.demo.playing = false;

  // The usercmds go with a map restart; popups never reach the module.
  cl.cmds[7].serverTime = 99;
  Receive(1001, "map_restart");
  EXPECT_TRUE(CL_GetServerCommand(1001));
  EXPECT_EQ(cl.cmds[7].serverTime, 0);
  Receive(1002, "popup x");
  EXPECT_FALSE(CL_GetServerCommand(1002));
  Receive(1003, "print hello");
  EXPECT_TRUE(CL_GetServerCommand(1003));
  EXPECT_EQ(clc.lastExecutedServerCommand, 1003);
}

// Encrypted as a server does, with the client's public key.
std::string Encrypt(const std::string &cleartext) {
  mpz_t c;
  mpz_init(c);
  rsa_encrypt(&cl_public_key, nullptr, Com_CryptoRandom, cleartext.size(), (const uint8_t *)cleartext.data(), c);
  char *hex = mpz_get_str(nullptr, 16, c);
  std::string text = hex;
  void (*release)(void *, size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(hex, strlen(hex) + 1);
  mpz_clear(c);
  return text;
}

TEST_F(CgameHostTest, TheKeyChallengeIsAnsweredWithItsCleartextOrNotAtAll) {
  const std::string longReply = "pubkey_identify " + std::string(400, 'f');
  struct {
    std::string command;
    const char *reply;  // null: none goes out
    const char *printed;
  } rows[] = {
      {"pubkey_decrypt " + Encrypt("\x01\x23\xab"), "pubkey_identify 123ab", ""},
      {"pubkey_decrypt " + Encrypt(std::string(200, '\xff')), longReply.c_str(), ""},
      {"pubkey_decrypt 12345zz", nullptr, ""},
      {"pubkey_decrypt " + std::string(600, 'f'), nullptr, ""},  // no ciphertext of this key
      {"pubkey_decrypt", nullptr, "Server sent a pubkey_decrypt command, but sent nothing to decrypt!"},
  };
  int number = 0;
  for (const auto &r : rows) {
    Receive(++number, r.command);
    int before = clc.reliableSequence;
    PrintCapture capture;
    EXPECT_FALSE(CL_GetServerCommand(number));
    if (r.reply) {
      ASSERT_EQ(clc.reliableSequence, before + 1) << r.command.substr(0, 40);
      EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], r.reply);
    } else {
      EXPECT_EQ(clc.reliableSequence, before) << r.command.substr(0, 40);
    }
    EXPECT_NE(capture.Text().find(r.printed), std::string::npos);
  }
}

TEST_F(CgameHostTest, TheClockFollowsTheSnapshotsAndNeverRunsBack) {
  cls.state = CONN_ACTIVE;
  cl.snap.valid = true;
  // {snapshot time - estimate}: a reset past 500 ms, halving past 100, else a
  // millisecond either way (two back once the estimate ran ahead).
  struct {
    int offset;
    bool ahead;
    const char *timescale;
    int delta;
  } rows[] = {
      {501, false, "1", 5501}, {-501, false, "1", 4499}, {500, false, "1", 5250}, {101, false, "1", 5050},
      {-101, false, "1", 4949}, {100, false, "1", 5001}, {-100, true, "1", 4998}, {0, false, "0", 5001},
      {50, false, "2", 5000},
  };
  for (const auto &r : rows) {
    Cvar_Set("timescale", r.timescale);
    cls.realtime = 10000;
    cl.serverTimeDelta = 5000;
    cl.extrapolatedSnapshot = r.ahead;
    cl.snap.serverTime = 15000 + r.offset;
    CL_AdjustTimeDelta();
    EXPECT_EQ(cl.serverTimeDelta, r.delta) << r.offset << " " << r.timescale;
    EXPECT_FALSE(cl.extrapolatedSnapshot);
  }
  Cvar_Set("timescale", "1");

  // The nudge holds within 30 ms; the estimate never goes back.
  Cvar_Set("cl_timeNudge", "100");
  cls.realtime = 10000;
  cl.serverTimeDelta = 5000;
  cl.snap.serverTime = 16000;
  cl.oldFrameServerTime = cl.oldServerTime = 0;
  cl.newSnapshots = false;
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTime, 15000 - 30);
  cl.serverTimeDelta = 4000;
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTime, 15000 - 30);
  Cvar_Set("cl_timeNudge", "0");

  // Times from a hostile server stay in range.
  cls.realtime = INT_MAX - 10;
  cl.serverTimeDelta = INT_MAX;
  cl.snap.serverTime = INT_MAX;
  CL_SetCGameTime();
  EXPECT_EQ(cl.serverTime, INT_MAX);

  // A snapshot older than the last one seen ends the level, but for a local server.
  cl.oldFrameServerTime = INT_MAX;
  cl.snap.serverTime = 100;
  EXPECT_EQ(CatchError([] { CL_SetCGameTime(); }).text, "cl.snap.serverTime < cl.oldFrameServerTime");
}

TEST_F(CgameHostTest, TheFirstActiveSnapshotStartsTheLevelAndATimedemoStepsFifty) {
  cls.state = CONN_PRIMED;
  cls.realtime = 3000;
  cl.snap.valid = true;
  cl.snap.serverTime = 8000;
  cl.snap.snapFlags = 2;  // not active on the server yet
  cl.newSnapshots = true;
  CL_SetCGameTime();
  EXPECT_EQ(cls.state, CONN_PRIMED);
  cl.snap.snapFlags = 0;
  cl.newSnapshots = true;
  Cvar_Set("activeAction", "set cgtest_active 1");
  CL_SetCGameTime();
  EXPECT_EQ(cls.state, CONN_ACTIVE);
  EXPECT_EQ(cl.serverTimeDelta, 5000);
  EXPECT_EQ(cl.serverTime, 8000);
  EXPECT_STREQ(Cvar_VariableString("activeAction"), "");
  Cbuf_Execute();
  EXPECT_EQ(Cvar_VariableIntegerValue("cgtest_active"), 1);

  // A timedemo: the module's time steps 50 ms a frame whatever the clock does.
  clc.demo.playing = true;
  clc.demo.timeDemoBaseTime = 8000;
  clc.demo.timeDemoFrames = 0;
  cl.snap.serverTime = 1 << 30;  // far ahead: no demo message is due
  Cvar_Set("timedemo", "1");
  std::vector<int> times;
  for (int frame = 0; frame < 3; frame++) {
    cls.realtime += 1 + 17 * frame;
    CL_SetCGameTime();
    times.push_back(cl.serverTime);
  }
  EXPECT_EQ(times, (std::vector<int>{8050, 8100, 8150}));
  Cvar_Set("timedemo", "0");
  clc.demo.playing = false;
}

TEST_F(CgameHostTest, TheTeamConfigurationRunsOnceForEachChange) {
  static std::vector<std::string> executed;
  executed.clear();
  Cmd_RemoveCommand("exec");
  Cmd_AddCommand("exec", [] { executed.push_back(Cmd_Argv(2)); });
  Cvar_Set("cl_profile", "a;quit");
  CL_SetBindingTeam(2);
  CL_SetBindingTeam(2);
  CL_SetBindingTeam(1);
  CL_SetBindingTeam(1);
  Cbuf_Execute();
  EXPECT_EQ(executed, (std::vector<std::string>{"profiles/a;quit/teamconfig.cfg", "profiles/a;quit/teamconfig.cfg"}));
  EXPECT_EQ(p_team->integer, 1);
}

void WriteHunkUsageFile(const char *text) { FS_WriteFile("hunkusage.dat", text, (int)strlen(text)); }

TEST_F(CgameHostTest, HunkUsageKeepsOneLinePerMap) {
  Cvar_Set("com_hunkused", "1000");
  Cvar_Set("hunk_soundadjust", "24");
  strcpy(cl.mapname, "maps/plaza.bsp");
  WriteHunkUsageFile("maps/other.bsp 77\nmaps/PLAZA.bsp 5\n");
  CL_WriteHunkUsage();
  EXPECT_EQ(FsSandbox::Read("hunkusage.dat"), "maps/other.bsp 77\nmaps/plaza.bsp 1024\n");
  CL_ReadHunkUsage("maps/Plaza.bsp");
  int used, expected;
  Com_GetHunkInfo(&used, &expected);
  EXPECT_EQ(expected, 1024);

  // The same value again leaves the file alone: a line added by hand stays.
  WriteHunkUsageFile("maps/plaza.bsp 1024\n  maps/x.bsp   9  ");
  CL_WriteHunkUsage();
  EXPECT_EQ(FsSandbox::Read("hunkusage.dat"), "maps/plaza.bsp 1024\n  maps/x.bsp   9  ");

  // A pair cut short by a crash is dropped, never an error for good.
  WriteHunkUsageFile("maps/other.bsp 77\nmaps/cut.bsp");
  PrintCapture capture;
  CaughtError e = CatchError([] { CL_WriteHunkUsage(); });
  EXPECT_FALSE(e.raised) << e.text;
  EXPECT_EQ(FsSandbox::Read("hunkusage.dat"), "maps/other.bsp 77\nmaps/plaza.bsp 1024\n");
  EXPECT_NE(capture.Text().find("\"maps/cut.bsp\" has no value"), std::string::npos);

  CL_ReadHunkUsage("maps/nowhere.bsp");
  Com_GetHunkInfo(&used, &expected);
  EXPECT_EQ(expected, -1);
}

}  // namespace
