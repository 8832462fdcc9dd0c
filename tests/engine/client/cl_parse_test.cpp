// Server messages in process, written with the engine's own message writer: the
// gamestate and its limits, snapshots and their delta frames, the extension
// marker, server commands and the systeminfo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cl_fixture.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "support/print_capture.h"

namespace {

typedef std::vector<std::pair<int, std::string>> Configstrings;

// Writes the parts in the order the client reads them: the command sequence, then configstrings
// and baselines each under their own operation byte, then svc_EOF, and only after that the client
// number and feed.
void WriteGamestate(msg_t *msg, const Configstrings &configstrings, const std::vector<entityState_t> &baselines = {},
                    int clientNum = 3, int feed = 0) {
  MSG_WriteByte(msg, svc_gamestate);
  MSG_WriteLong(msg, 40);  // server command sequence
  for (const auto &c : configstrings) {
    MSG_WriteByte(msg, svc_configstring);
    MSG_WriteShort(msg, c.first);
    MSG_WriteBigString(msg, c.second.c_str());
  }
  static const entityState_t nullState = {};
  for (const entityState_t &b : baselines) {
    MSG_WriteByte(msg, svc_baseline);
    // Each baseline is a delta against an all-zero state. The last argument forces it out even
    // when nothing differs.
    MSG_WriteDeltaEntity(msg, &nullState, &b, true);
  }
  MSG_WriteByte(msg, svc_EOF);
  MSG_WriteLong(msg, clientNum);
  MSG_WriteLong(msg, feed);
}

// The origin follows the number, which gives tests a second value to check: entity 1000 must
// arrive with x = 1000.
entityState_t Entity(int number, int modelindex) {
  entityState_t e;
  memset(&e, 0, sizeof(e));
  e.number = number;
  e.modelindex = modelindex;
  e.origin[0] = (float)number;
  return e;
}

// A snapshot: against `from` (null: in full) with the delta count; entities as
// deltas against the same numbers of `fromEntities` or the baselines.
struct Snapshot {
  int serverTime = 1000;
  // How many messages back the base frame lies; 0 means the snapshot stands alone. Message 101
  // with a count of 1 builds on message 100.
  int deltaCount = 0;
  int areabytes = 1;
  playerState_t ps = {};
  std::vector<entityState_t> entities;
};

// An entity found in `from` but absent from `s` is not written as removed, and the client would
// carry it over. A test that needs a removal has to write that snapshot by hand.
void WriteSnapshot(msg_t *msg, const Snapshot &s, const Snapshot *from = nullptr) {
  MSG_WriteByte(msg, svc_snapshot);
  MSG_WriteLong(msg, s.serverTime);
  MSG_WriteByte(msg, s.deltaCount);
  MSG_WriteByte(msg, 0);
  MSG_WriteByte(msg, s.areabytes);
  for (int i = 0; i < s.areabytes; i++) MSG_WriteByte(msg, 0xfe);
  MSG_WriteDeltaPlayerState(msg, from ? &from->ps : nullptr, &s.ps);
  for (const entityState_t &e : s.entities) {
    const entityState_t *old = nullptr;
    if (from) {
      for (const entityState_t &o : from->entities) {
        if (o.number == e.number) old = &o;
      }
    }
    // Uses the client's own baselines, so a gamestate that sets them must be parsed before this
    // runs. Otherwise writer and reader would start from different states.
    MSG_WriteDeltaEntity(msg, old ? old : &cl.entityBaselines[e.number], &e, true);
  }
  // The entity list has no count; this reserved number ends it.
  MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

void WriteCommand(msg_t *msg, int sequence, const char *text) {
  MSG_WriteByte(msg, svc_serverCommand);
  MSG_WriteLong(msg, sequence);
  MSG_WriteString(msg, text);
}

// Offset 0 means unset, as the first byte of the text is kept for the empty string. Returning null
// lets tests tell an unset index from one with text.
const char *Configstring(int index) {
  int offset = cl.gameState.stringOffsets[index];
  return offset ? cl.gameState.stringData + offset : nullptr;
}

class ClientParseTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    Connect();
  }
};

TEST_F(ClientParseTest, GamestatesFillTheirTextUpToItsLimitAndRefuseWhatBreaksIt) {
  // The limit counts terminators and the reserved first byte: 1 + 8001 + 7998 = 16000 just fits,
  // while one more 'b' gives 16001.
  const std::string a(8000, 'a'), b7997(7997, 'b'), b7998(7998, 'b');
  struct {
    const char *what;
    std::function<void(msg_t *)> write;
    const char *error;  // null: accepted
  } rows[] = {
      {"text of exactly 16000", [&](msg_t *m) { WriteGamestate(m, {{0, a}, {700, b7997}}); }, nullptr},
      {"text of 16001", [&](msg_t *m) { WriteGamestate(m, {{0, a}, {700, b7998}}); }, "MAX_GAMESTATE_CHARS exceeded"},
      {"configstring 1024", [](msg_t *m) { WriteGamestate(m, {{1024, "x"}}); }, "configstring > MAX_CONFIGSTRINGS"},
      {"a bad byte inside",
       [](msg_t *m) {
         MSG_WriteByte(m, svc_gamestate);
         MSG_WriteLong(m, 40);
         // A valid operation elsewhere, but inside a gamestate only configstrings, baselines and
         // the end are accepted.
         MSG_WriteByte(m, svc_snapshot);
       },
       "CL_ParseGamestate: bad command byte"},
      {"a configstring outside a gamestate",
       [](msg_t *m) {
         MSG_WriteByte(m, svc_configstring);
         MSG_WriteShort(m, 5);
         MSG_WriteBigString(m, "x");
       },
       "CL_ParseServerMessage: Illegible server message 3"},
      {"a baseline outside", [](msg_t *m) { MSG_WriteByte(m, svc_baseline); },
       "CL_ParseServerMessage: Illegible server message 4"},
      {"an operation no server sends", [](msg_t *m) { MSG_WriteByte(m, 77); },
       "CL_ParseServerMessage: Illegible server message 77"},
  };
  for (const auto &r : rows) {
    // A refused row leaves the client disconnected, so each row connects anew.
    Connect();
    CaughtError e = Parse(r.write);
    if (!r.error) {
      EXPECT_FALSE(e.raised) << r.what << ": " << e.text;
      EXPECT_EQ(cl.gameState.dataCount, MAX_GAMESTATE_CHARS) << r.what;
      EXPECT_EQ(std::string(Configstring(0)), a);
      EXPECT_EQ(std::string(Configstring(700)), b7997);
      EXPECT_EQ(Configstring(1), nullptr) << "unset";
      continue;
    }
    EXPECT_EQ(e.code, ERR_DROP) << r.what;
    EXPECT_EQ(e.text, r.error) << r.what;
    EXPECT_EQ(cls.state, CONN_DISCONNECTED) << r.what;
  }

  // What else a gamestate carries, and what it clears.
  Connect();
  // Both are set to values the gamestate must clear; left at their defaults, the checks below
  // would prove nothing.
  cl.snap.valid = true;
  clc.connectPacketCount = 4;
  ASSERT_FALSE(Parse([](msg_t *m) { WriteGamestate(m, {{5, "five"}}, {Entity(9, 4), Entity(1000, 7)}, 12, 0); }).raised);
  EXPECT_FALSE(cl.snap.valid);
  EXPECT_EQ(clc.connectPacketCount, 0);
  EXPECT_EQ(clc.serverCommandSequence, 40);
  EXPECT_EQ(clc.clientNum, 12);
  EXPECT_STREQ(Configstring(5), "five");
  EXPECT_EQ(cl.entityBaselines[9].modelindex, 4);
  EXPECT_EQ(cl.entityBaselines[1000].origin[0], 1000.0f);
}

TEST_F(ClientParseTest, SnapshotsAgainstMissingOrStaleFramesAreReadThenDropped) {
  Cvar_Set("developer", "1");
  Snapshot base;
  base.ps.commandTime = 900;
  base.entities = {Entity(5, 1), Entity(9, 2)};
  // Sends `base` without a delta as the given message and checks that it became the current
  // snapshot. The ASSERT macros return only from this lambda, not from the test around it.
  auto full = [&](int sequence) {
    ASSERT_FALSE(Parse([&](msg_t *m) { WriteSnapshot(m, base); }, sequence).raised);
    ASSERT_EQ(cl.snap.messageNum, sequence);
  };
  // The base of each row is sequence minus deltaCount. 101 - 11 = 90 never arrived. 133 - 33 = 100
  // did, but 132 has since taken its slot, as both are 4 modulo 32. In the last row, 2 parsed
  // entities plus 1919 put the ring 1921 past the frame's first entity, one over the 1920 allowed.
  struct {
    const char *what;
    std::function<void()> before;
    int sequence, deltaCount;
    const char *printed;
  } rows[] = {
      {"from a frame never received", [&] { full(100); }, 101, 11,
       "Delta from invalid frame (not supposed to happen!).\n"},
      {"from a frame 33 back, its slot reused", [&] { full(100), full(132); }, 133, 33, "Delta frame too old.\n"},
      {"from a frame whose entities were overwritten", [&] { full(100), cl.parseEntitiesNum += 1919; }, 101, 1,
       "Delta parseEntitiesNum too old.\n"},
  };
  for (const auto &r : rows) {
    Connect();
    // Clears the frames of the row before, so that none of them can serve as this row's base.
    CL_ClearLevel();
    r.before();
    // Taken after before() has run, so it names the last good snapshot, which a dropped delta must
    // not replace.
    int current = cl.snap.messageNum;
    Snapshot delta = base;
    delta.deltaCount = r.deltaCount;
    // Gives the dropped delta a real field change that the parser has to read past.
    delta.entities[0].modelindex = 44;
    PrintCapture capture;
    CaughtError e = Parse(
        [&](msg_t *m) {
          WriteSnapshot(m, delta, &base);
          // Lands in slot 41 only if the parser used up exactly the bits of the unusable snapshot.
          // Stopping early would leave the reader in the middle of an entity.
          WriteCommand(m, 41, "after the snapshot");
        },
        r.sequence);
    ASSERT_FALSE(e.raised) << r.what << ": " << e.text;
    EXPECT_NE(capture.Text().find(r.printed), std::string::npos) << r.what << ": " << capture.Text();
    EXPECT_EQ(cl.snap.messageNum, current) << r.what << ": dropped";
    EXPECT_STREQ(clc.serverCommands[41], "after the snapshot") << r.what << ": the message stayed in step";
  }

  // Within 1920 entities the same delta is taken.
  Connect();
  CL_ClearLevel();
  full(100);
  // 2 + 1918 = 1920, the largest distance still accepted.
  cl.parseEntitiesNum += 1918;
  Snapshot delta = base;
  delta.deltaCount = 1;
  delta.entities[1].modelindex = 45;
  ASSERT_FALSE(Parse([&](msg_t *m) { WriteSnapshot(m, delta, &base); }, 101).raised);
  ASSERT_EQ(cl.snap.messageNum, 101);
  EXPECT_EQ(cl.snap.deltaNum, 100);
  ASSERT_EQ(cl.snap.numEntities, 2);
  // Entities live in a ring shared by all frames, so the index is masked after the offset is
  // added. Offset 1 is entity 9, the changed one.
  EXPECT_EQ(cl.parseEntities[(cl.snap.parseEntitiesNum + 1) & (MAX_PARSE_ENTITIES - 1)].modelindex, 45);

  // One byte over the 32 an area mask may hold; this raises an error instead of dropping the
  // snapshot quietly.
  CaughtError e = Parse([&](msg_t *m) {
    Snapshot wide = base;
    wide.areabytes = 33;
    WriteSnapshot(m, wide);
  }, 102);
  EXPECT_EQ(e.text, "CL_ParseSnapshot: Invalid size 33 for areamask.");
}

TEST_F(ClientParseTest, EntitiesCarriedOverRemovedAndFromBaselines) {
  // Baselines for 7 and 20; the full snapshot has 5, 7 and 9.
  ASSERT_FALSE(Parse([](msg_t *m) { WriteGamestate(m, {}, {Entity(7, 70), Entity(20, 200)}); }).raised);
  Snapshot first;
  // Entity 7 differs from its baseline (71, not 70), as a frame's own state and the baseline are
  // separate bases.
  first.entities = {Entity(5, 1), Entity(7, 71), Entity(9, 2)};
  ASSERT_FALSE(Parse([&](msg_t *m) { WriteSnapshot(m, first); }, 10).raised);

  // Next: 5 unchanged (not sent), 7 removed, 9 changed, 20 from its baseline.
  ASSERT_FALSE(Parse([&](msg_t *m) {
    // Written by hand because WriteSnapshot cannot remove an entity. The entries go in ascending
    // number order, which the client relies on to merge them with the old frame: on meeting 7 it
    // first copies the unsent 5.
    MSG_WriteByte(m, svc_snapshot);
    MSG_WriteLong(m, 1050);
    // 11 - 1 = 10, the full snapshot above.
    MSG_WriteByte(m, 1);
    MSG_WriteByte(m, 0);
    MSG_WriteByte(m, 0);
    MSG_WriteDeltaPlayerState(m, &first.ps, &first.ps);
    entityState_t nine = Entity(9, 3), twenty = Entity(20, 200);
    // Only this field differs from the baseline, so the 200 expected below can come from nowhere
    // but the baseline.
    twenty.eFlags = 8;
    // A null target writes a removal.
    MSG_WriteDeltaEntity(m, &first.entities[1], nullptr, true);
    MSG_WriteDeltaEntity(m, &first.entities[2], &nine, true);
    // Frame 10 has no entity 20, so both sides fall back to its baseline.
    MSG_WriteDeltaEntity(m, &cl.entityBaselines[20], &twenty, true);
    MSG_WriteBits(m, ENTITYNUM_NONE, GENTITYNUM_BITS);
  }, 11).raised);
  ASSERT_EQ(cl.snap.messageNum, 11);
  std::vector<std::pair<int, int>> got;
  for (int i = 0; i < cl.snap.numEntities; i++) {
    const entityState_t &e = cl.parseEntities[(cl.snap.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
    got.push_back({e.number, e.modelindex});
  }
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{5, 1}, {9, 3}, {20, 200}}));
  EXPECT_EQ(cl.parseEntities[(cl.snap.parseEntitiesNum + 2) & (MAX_PARSE_ENTITIES - 1)].eFlags, 8);
}

TEST_F(ClientParseTest, AGapOf40InvalidatesOnlyThe31SlotsBeforeTheNewSnapshot) {
  Snapshot s;
  ASSERT_FALSE(Parse([&](msg_t *m) { WriteSnapshot(m, s); }, 10).raised);
  // Marks every slot by hand, so the count below shows exactly what the second message cleared.
  for (clSnapshot_t &slot : cl.snapshots) slot.valid = true;
  // Messages 11 to 49 were missed, but there are only 32 slots. Clearing 19 to 49 covers each slot
  // except the one that 50 itself takes, slot 18.
  ASSERT_FALSE(Parse([&](msg_t *m) { WriteSnapshot(m, s); }, 50).raised);
  int invalid = 0;
  for (const clSnapshot_t &slot : cl.snapshots) invalid += !slot.valid;
  EXPECT_EQ(invalid, 31);
  EXPECT_TRUE(cl.snapshots[50 & PACKET_MASK].valid);
  EXPECT_EQ(cl.snapshots[50 & PACKET_MASK].messageNum, 50);
}

TEST_F(ClientParseTest, ThePingComesFromTheNewestPacketTheSnapshotAnswers) {
  // Moves the client clock forward first, so the send times taken from cls.realtime below lie in
  // its past.
  CL_Frame(5000);
  // The search starts at the newest packet sent, 39, and goes back.
  clc.netchan.outgoingSequence = 40;
  for (outPacket_t &p : cl.outPackets) p.p_serverTime = 2000;  // all newer than the command time
  Snapshot s;
  s.ps.commandTime = 1500;
  ASSERT_FALSE(Parse([&](msg_t *m) { WriteSnapshot(m, s); }, 10).raised);
  EXPECT_EQ(cl.snap.ping, 999) << "no packet it answers";

  // Packet 37 has server time 1500, equal to the command time, and equal counts as answered.
  // Packet 36 would match too and give 90, but the newer one is met first.
  cl.outPackets[37 & PACKET_MASK] = {1, 1500, cls.realtime - 70};
  cl.outPackets[36 & PACKET_MASK] = {1, 1400, cls.realtime - 90};
  ASSERT_FALSE(Parse([&](msg_t *m) { WriteSnapshot(m, s); }, 11).raised);
  EXPECT_EQ(cl.snap.ping, 70);
}

// A command is taken only if its sequence is above the last one taken. The repeated 5 must not
// overwrite the first text, and 4 must leave its slot empty.
TEST_F(ClientParseTest, ServerCommandsAreTakenOnceInOrder) {
  ASSERT_FALSE(Parse([](msg_t *m) {
    WriteCommand(m, 5, "first");
    WriteCommand(m, 5, "repeated");
    WriteCommand(m, 4, "older");
    WriteCommand(m, 6, "second");
  }).raised);
  EXPECT_EQ(clc.serverCommandSequence, 6);
  EXPECT_STREQ(clc.serverCommands[5], "first");
  EXPECT_STREQ(clc.serverCommands[4], "");
  EXPECT_STREQ(clc.serverCommands[6], "second");

  // A reliable acknowledge far below what was queued is taken as all of it.
  clc.reliableSequence = 600;
  clc.reliableAcknowledge = 10;
  ASSERT_FALSE(Parse([](msg_t *) {}).raised);
  EXPECT_EQ(clc.reliableAcknowledge, 600);
}

TEST_F(ClientParseTest, TheExtensionMarkerOpensOneMoreOperationOrEndsTheMessage) {
  // At this level the parser prints the name of each operation, which is how the test sees the
  // path taken.
  Cvar_Set("cl_shownet", "2");
  PrintCapture capture;
  // 8, 9, 10: a relayed voice packet is read, then the message goes on.
  ASSERT_FALSE(Parse([](msg_t *m) {
    MSG_WriteByte(m, svc_EOF);
    MSG_WriteByte(m, svc_extension);
    MSG_WriteByte(m, svc_voip);
    MSG_WriteShort(m, 3);   // sender
    MSG_WriteByte(m, 1);    // generation
    MSG_WriteLong(m, 20);   // sequence
    MSG_WriteByte(m, 2);    // frames
    // Must equal the number of data bytes below; a different size would shift the read position
    // and lose the command that follows.
    MSG_WriteShort(m, 5);   // size
    // Two bits rather than a byte, so what follows is no longer byte-aligned and reads correctly
    // only if the parser takes the same two.
    MSG_WriteBits(m, 1, 2);
    MSG_WriteData(m, "voice", 5);
    WriteCommand(m, 1, "after the voice");
  }).raised);
  EXPECT_STREQ(clc.serverCommands[1], "after the voice");
  EXPECT_NE(capture.Text().find(":EXTENSION\n"), std::string::npos);
  EXPECT_NE(capture.Text().find(":svc_voip\n"), std::string::npos);

  // 8, 9, 8: the end, whatever follows.
  ASSERT_FALSE(Parse([](msg_t *m) {
    MSG_WriteByte(m, svc_EOF);
    MSG_WriteByte(m, svc_extension);
    MSG_WriteByte(m, svc_EOF);
    // Outside a gamestate this operation raises an error, so the quiet parse proves that reading
    // stopped at the end marker.
    MSG_WriteByte(m, svc_configstring);
  }).raised);
  EXPECT_NE(capture.Text().find(":END OF MESSAGE\n"), std::string::npos);
  Cvar_Set("cl_shownet", "0");
}

TEST_F(ClientParseTest, TheSysteminfoSetsWhatTheServerMayAndNoMore) {
  cvar_t *cheat = Cvar_Get("test_cheat", "1", CVAR_CHEAT);
  // Moved off its default of 1 so that the reset caused by sv_cheats 0 shows.
  Cvar_Set("test_cheat", "5");
  // The flag marks a cvar the server may set, unlike cl_timeout below, which keeps its value.
  Cvar_Get("test_shared", "a", CVAR_SYSTEMINFO);
  const char *info =
      "\\sv_serverid\\77\\sv_voip\\1\\sv_cheats\\0\\test_brandnew\\x\\test_shared\\b"
      "\\cl_timeout\\1\\nextdemo\\quit\\rconPassword\\stolen";
  // Configstring 1 holds the systeminfo as \key\value pairs, and parsing the gamestate applies
  // them.
  ASSERT_FALSE(Parse([&](msg_t *m) { WriteGamestate(m, {{1, info}}); }).raised);
  EXPECT_EQ(cl.serverId, 77);
  EXPECT_TRUE(clc.voip.serverAllowsVoip);
  EXPECT_FALSE(cls.cheatServer);
  EXPECT_STREQ(cheat->string, "1") << "cheats back to their defaults";
  EXPECT_STREQ(Cvar_GetString("test_brandnew"), "x") << "a new key creates its cvar";
  EXPECT_STREQ(Cvar_GetString("test_shared"), "b");
  EXPECT_STREQ(Cvar_GetString("cl_timeout"), "200") << "the client's own settings are skipped";
  EXPECT_STREQ(Cvar_GetString("nextdemo"), "") << "so is the demo chain";
  EXPECT_STREQ(Cvar_GetString("rconPassword"), "");

  // Records of the cvar table never come back: servers may not fill it.
  for (int i = 0; Cvar_SlotsLeft() > 257; i++) Cvar_Get(("test_fill" + std::to_string(i)).c_str(), "", 0);
  ASSERT_FALSE(Parse([&](msg_t *m) { WriteGamestate(m, {{1, "\\test_first\\1\\test_second\\2"}}); }).raised);
  EXPECT_STREQ(Cvar_GetString("test_first"), "1");
  // -1 means that no such cvar exists, which an empty string from Cvar_GetString could not tell
  // apart from an empty value.
  EXPECT_EQ(Cvar_GetFlags("test_second"), -1);
}

}  // namespace
