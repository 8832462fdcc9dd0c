// Demos in process: server messages come as channel packets through
// CL_PacketEvent, written with the engine's own message writer; "record" and
// "stoprecord" write the file, "demo" plays it back through the parser and the
// cgame's clock. Also the reader's limits, the names it looks for, the timedemo
// line, the nextdemo chain, the recorder's own voice and name completion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cl_fixture.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/field.h"
#include "common/files.h"
#include "common/msg.h"
#include "support/media.h"
#include "support/print_capture.h"

namespace {

// One framed entry of a demo file: the message's sequence number and its raw bytes. The length is
// not kept apart, since Framed takes it from data.size().
struct Record {
  int sequence;
  std::string data;
};

// Builds the value byte by byte, so the host's byte order plays no part. Reading through unsigned
// char keeps bytes above 0x7f from being sign-extended; FF FF FF FF gives -1. There is no range
// check: the caller makes sure that at + 4 bytes exist.
int GetLong(const std::string &bytes, size_t at) {
  const unsigned char *p = (const unsigned char *)bytes.data() + at;
  return (int)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// The inverse of GetLong, lowest byte first: 40000 (0x9C40) becomes 40 9C 00 00. The shift works
// on an unsigned value so that -1 comes out as four 0xff bytes.
std::string PutLong(int value) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = (char)((uint32_t)value >> (8 * i));
  return s;
}

// Lays the records out as sequence, length, data. Without endMarker the file stops right after the
// last record, which lets the tests build unfinished files or append a broken header of their own.
std::string Framed(const std::vector<Record> &records, bool endMarker = true) {
  std::string file;
  for (const Record &r : records) file += PutLong(r.sequence) + PutLong((int)r.data.size()) + r.data;
  if (endMarker) file += PutLong(-1) + PutLong(-1);
  return file;
}

// The records of a whole file, up to the end marker; false when the framing is
// broken or the marker is missing.
bool Unframe(const std::string &file, std::vector<Record> *records) {
  size_t at = 0;
  while (at + 8 <= file.size()) {
    int sequence = GetLong(file, at), length = GetLong(file, at + 4);
    at += 8;
    // The marker counts when both numbers are -1 and nothing follows it. This test has to come
    // before the one for negative lengths, which would take the marker for a broken record.
    if (length == -1) return sequence == -1 && at == file.size();
    // A negative length must be ruled out first: added to the unsigned offset it would wrap around
    // instead of failing the size test.
    if (length < 0 || at + length > file.size()) return false;
    // Records are appended as they are found, so after a false return the vector still holds those
    // read before the break.
    records->push_back({sequence, file.substr(at, length)});
    at += length;
  }
  // Fewer than 8 bytes are left, too few for another header, and no marker was met.
  return false;
}

// Cleared as a whole first, so every field not set here is zero. The model index stays within 1 to
// 7 for the numbers used: 12 % 7 + 1 gives 6.
entityState_t Entity(int number, float x) {
  entityState_t e;
  memset(&e, 0, sizeof(e));
  e.number = number;
  e.modelindex = number % 7 + 1;
  e.pos.trBase[0] = x;
  return e;
}

// One server message as it stands behind the channel header: the reliable
// acknowledge, what `write` adds, the end marker.
std::string Message(const std::function<void(msg_t *)> &write) {
  // One buffer serves every call. That works because the result is copied into the string before
  // returning, but `write` must not call Message itself.
  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, 0);
  write(&msg);
  MSG_WriteByte(&msg, svc_EOF);
  // The length is passed explicitly because the message contains zero bytes, at which a plain C
  // string would end.
  return std::string((const char *)buffer, msg.curSize);
}

// Writes a small level: three configstrings, baselines for entities 12 and 40, and the client
// number. The recording test later expects exactly these values back: command sequence 5 and
// client number 3.
void WriteGamestate(msg_t *msg, const char *serverinfo) {
  MSG_WriteByte(msg, svc_gamestate);
  MSG_WriteLong(msg, 5);
  const char *configstrings[] = {serverinfo, "\\sv_serverid\\77", "third"};
  const int indexes[] = {0, 1, 30};
  for (int i = 0; i < 3; i++) {
    MSG_WriteByte(msg, svc_configstring);
    MSG_WriteShort(msg, indexes[i]);
    MSG_WriteBigString(msg, configstrings[i]);
  }
  // Baselines are coded against an all-zero entity, so they depend on nothing the client already
  // holds.
  static const entityState_t nullState = {};
  for (int n : {12, 40}) {
    entityState_t b = Entity(n, 1.0f * n);
    MSG_WriteByte(msg, svc_baseline);
    MSG_WriteDeltaEntity(msg, &nullState, &b, true);
  }
  // Closes the gamestate's own list. The end marker of the whole message is a second one, added by
  // Message.
  MSG_WriteByte(msg, svc_EOF);
  MSG_WriteLong(msg, 3);  // own client number
  MSG_WriteLong(msg, 0);  // checksum feed
}

// A snapshot at serverTime whose entity 12 stands at x; delta-coded against the
// previous message when delta is set.
void WriteSnapshot(msg_t *msg, int serverTime, float x, bool delta, float previousX) {
  // A delta is valid only directly after the message it builds on: the old player state and entity
  // written here must equal what that message carried, hence the 50 ms step and previousX.
  MSG_WriteByte(msg, svc_snapshot);
  MSG_WriteLong(msg, serverTime);
  MSG_WriteByte(msg, delta ? 1 : 0);
  MSG_WriteByte(msg, 0);
  MSG_WriteByte(msg, 0);
  playerState_t ps, old;
  memset(&ps, 0, sizeof(ps));
  memset(&old, 0, sizeof(old));
  ps.commandTime = serverTime;
  old.commandTime = serverTime - 50;
  MSG_WriteDeltaPlayerState(msg, delta ? &old : nullptr, &ps);
  entityState_t now = Entity(12, x), before = Entity(12, previousX);
  // A full snapshot codes the entity against the client's current baseline 12, so that baseline
  // has to be in place before this is called. Live tests get it from the delivered gamestate;
  // MadeDemo sets it by hand.
  MSG_WriteDeltaEntity(msg, delta ? &before : &cl.entityBaselines[12], &now, true);
  // The reserved entity number ends the list of entities.
  MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

std::string DemoPath(const std::string &name) { return "demos/" + name; }

// Each test starts with a connected client. Two counters tie the messages together: Deliver
// numbers the packets with sequence_, and Snapshot moves time_ on. Since a delta refers to the
// message just before it, snapshots must be delivered or stored in the order they were made.
class DemoTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    Connect();
  }

  // The message as the server's channel sends it, through CL_PacketEvent.
  void Deliver(const std::string &message) {
    // Four bytes longer than a message, for the sequence number in front of it.
    static byte buffer[MAX_MSGLEN + 4];
    // Counted up before use, so the first packet is number 1 and sequence_ afterwards names the
    // packet last delivered. Tests rely on this when they compare sequences.
    int sequence = ++sequence_;
    memcpy(buffer, &sequence, 4);
    memcpy(buffer + 4, message.data(), message.size());
    // Scrambles the copy in the buffer the way the client expects to undo it. The key mixes the
    // challenge with this packet's sequence, so it has to be the same number as in the header; the
    // caller's string stays plain and can be compared with the file.
    CL_ScrambleBytes(buffer + 4, 4, (int)message.size(), (clc.challenge ^ sequence) & 0xff,
                     clc.reliableCommands[clc.reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)]);
    msg_t packet;
    MSG_Init(&packet, buffer, sizeof(buffer));
    packet.curSize = (int)message.size() + 4;
    // The packet is passed in as coming from the address the client is connected to.
    CL_PacketEvent(clc.netchan.remoteAddress, &packet);
  }

  std::string Gamestate() {
    return Message([](msg_t *m) { WriteGamestate(m, "\\mapname\\plaza\\sv_hostname\\demo"); });
  }
  // The next snapshot, 50 ms after the last, its entity 16 units on.
  std::string Snapshot(bool delta) {
    // The clock moves when the snapshot is made, not when it is delivered, so even a discarded one
    // leaves a gap. The first call gives time 1050, x = 16 * 1050 / 50 = 336 and a previous x of
    // 320.
    time_ += 50;
    float x = 16.0f * time_ / 50, before = x - 16;
    int time = time_;
    return Message([=](msg_t *m) { WriteSnapshot(m, time, x, delta, before); });
  }

  // In the level: the gamestate, a full snapshot and a delta.
  void EnterLevel() {
    // Uses up sequences 1 to 3 and leaves time_ at 1100, so a test's own first message is number
    // 4.
    Deliver(Gamestate());
    ASSERT_EQ(cls.state, CONN_PRIMED);
    Deliver(Snapshot(false));
    Deliver(Snapshot(true));
    ASSERT_TRUE(cl.snap.valid);
    // Set by hand, as no client frame runs here to bring the state from primed to active.
    cls.state = CONN_ACTIVE;
  }

  // Returns what was printed while the command ran. An error raised by the command is not caught
  // here; tests that expect one go through CatchError.
  static std::string Run(const std::string &line) {
    PrintCapture capture;
    Cmd_ExecuteString(line.c_str());
    return capture.Text();
  }
  std::string File(const std::string &path) { return ReadBytes(sandbox.Home("main/" + path)); }
  bool Exists(const std::string &path) { return access(sandbox.Home("main/" + path).c_str(), F_OK) == 0; }
  void PutFile(const std::string &path, const std::string &bytes) { WriteText(sandbox.Home("main/" + path), bytes); }

  // A demo of the gamestate and n snapshots, the first in full, written as the
  // recorder writes one (the gamestate one sequence before the first snapshot).
  std::vector<Record> MadeDemo(int snapshots, const char *serverinfo = "\\mapname\\plaza") {
    // Sequences are 99 for the gamestate and 100 + i for the snapshots; with 0 snapshots just the
    // gamestate remains. Every snapshot made moves time_, so callers looping over cases reset it
    // to 1000.
    std::vector<Record> records;
    records.push_back({99, Message([=](msg_t *m) { WriteGamestate(m, serverinfo); })});
    // Entity baselines for the full snapshot's delta: the gamestate's own.
    cl.entityBaselines[12] = Entity(12, 12.0f);
    for (int i = 0; i < snapshots; i++) records.push_back({100 + i, Snapshot(i > 0)});
    // Clears the baseline borrowed above, so that playback has to take its baselines from the
    // file.
    memset(&cl.entityBaselines, 0, sizeof(cl.entityBaselines));
    return records;
  }

  // Sequence of the last delivered packet; 0 before the first.
  int sequence_ = 0;
  // Server time of the last snapshot made, in milliseconds. The first one is therefore at 1050.
  int time_ = 1000;
};

// Traces one recording by its numbers. EnterLevel uses 1 to 3, the skipped deltas are 4 to 6, the
// full snapshot is 7 and its deltas 8 and 9. The file must hold 2, 7, 8 and 9, where 2 is the
// gamestate the recorder makes up itself.
TEST_F(DemoTest, RecordingWaitsForAFullSnapshotThenKeepsEveryMessage) {
  EnterLevel();
  std::string text = Run("record first");
  EXPECT_NE(text.find("recording to demos/first.dm_86."), std::string::npos) << text;
  EXPECT_EQ(Cvar_VariableString("cl_demorecording"), std::string("1"));
  EXPECT_EQ(Cvar_VariableString("cl_demofilename"), std::string("first"));
  EXPECT_TRUE(clc.demo.waiting);
  // The made-up gamestate is filed one below the latest message at the time of "record": 3 - 1 =
  // 2.
  const int gamestateSequence = sequence_ - 1;

  // Deltas against messages the file lacks are left out.
  for (int i = 0; i < 3; i++) Deliver(Snapshot(true));
  std::vector<std::string> kept;
  std::vector<int> keptSequences;
  kept.push_back(Snapshot(false));
  Deliver(kept.back());
  keptSequences.push_back(sequence_);
  EXPECT_FALSE(clc.demo.waiting);
  for (int i = 0; i < 2; i++) {
    kept.push_back(Snapshot(true));
    Deliver(kept.back());
    keptSequences.push_back(sequence_);
  }
  text = Run("stoprecord");
  EXPECT_NE(text.find("Stopped demo."), std::string::npos);
  EXPECT_EQ(Cvar_VariableString("cl_demorecording"), std::string("0"));
  EXPECT_EQ(Cvar_VariableString("cl_demofilename"), std::string(""));
  EXPECT_NE(Run("stoprecord").find("Not recording a demo."), std::string::npos);

  std::string file = File("demos/first.dm_86");
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(file.substr(file.size() - 8), std::string(8, '\xff'));
  std::vector<Record> records;
  ASSERT_TRUE(Unframe(file, &records));
  ASSERT_EQ(records.size(), 1 + kept.size());
  EXPECT_EQ(records[0].sequence, gamestateSequence);
  for (size_t i = 0; i < kept.size(); i++) {
    EXPECT_EQ(records[i + 1].sequence, keptSequences[i]);
    // Compared with the plain message: the file holds neither the channel's sequence header nor
    // scrambled bytes.
    EXPECT_EQ(records[i + 1].data, kept[i]) << "record " << i + 1;
  }

  // The made-up first record holds the level as the client has it.
  gameState_t live = cl.gameState;
  // Copied before the disconnect and the playback, which replace the client's level state.
  entityState_t baselines[2] = {cl.entityBaselines[12], cl.entityBaselines[40]};
  CL_Disconnect(0);
  Run("demo first");
  ASSERT_TRUE(clc.demo.playing);
  EXPECT_EQ(cls.state, CONN_PRIMED);
  EXPECT_EQ(clc.clientNum, 3);
  EXPECT_EQ(clc.serverCommandSequence, 5);
  // Compares the strings and not their offsets, because the rebuilt gamestate may pack them in
  // another order. Offset 0 means that the string is unset.
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    std::string a = live.stringOffsets[i] ? live.stringData + live.stringOffsets[i] : "";
    std::string b = cl.gameState.stringOffsets[i] ? cl.gameState.stringData + cl.gameState.stringOffsets[i] : "";
    EXPECT_EQ(a, b) << "configstring " << i;
  }
  EXPECT_EQ(memcmp(&baselines[0], &cl.entityBaselines[12], sizeof(entityState_t)), 0);
  EXPECT_EQ(memcmp(&baselines[1], &cl.entityBaselines[40], sizeof(entityState_t)), 0);
  char name[64];
  CL_DemoName(name, sizeof(name));
  EXPECT_STREQ(name, "first");
}

// A number is free when its file is missing or empty. In the third case demo0001 exists with no
// content and is taken, although demo0002 is in use. No snapshot needs to arrive, as the name is
// chosen by "record" itself.
TEST_F(DemoTest, RecordWithoutANameTakesTheFirstFreeOrEmptyNumber) {
  struct {
    std::vector<std::pair<const char *, const char *>> present;
    const char *expected;
  } cases[] = {
      {{}, "demo0000"},
      {{{"demo0000", "x"}, {"demo0001", "x"}}, "demo0002"},
      {{{"demo0000", "x"}, {"demo0001", ""}, {"demo0002", "x"}}, "demo0001"},
  };
  EnterLevel();
  for (const auto &c : cases) {
    for (const auto &p : c.present) PutFile(DemoPath(p.first) + ".dm_86", p.second);
    Run("record");
    EXPECT_EQ(Cvar_VariableString("cl_demofilename"), std::string(c.expected));
    Run("stoprecord");
    for (const auto &p : c.present) remove(sandbox.Home("main/" + DemoPath(p.first) + ".dm_86").c_str());
    // Removes the recorder's file so that the next case starts with an empty directory. In the
    // third case the loop above has already removed it, and the failed call does no harm.
    remove(sandbox.Home("main/" + DemoPath(c.expected) + ".dm_86").c_str());
  }
}

TEST_F(DemoTest, RecordRefusesOutsideALevelTwiceAndWithTooManyWords) {
  std::string text = Run("record x");
  EXPECT_NE(text.find("You must be in a level to record."), std::string::npos) << text;
  EnterLevel();
  // Too many words print the usage text and must not start a recording under the first one.
  EXPECT_NE(Run("record x y").find("<name>"), std::string::npos);
  EXPECT_FALSE(clc.demo.recording);

  // A local server should run its clients in step; recording goes on anyway.
  text = Run("record x");
  EXPECT_NE(text.find("You should set 'g_synchronousClients 1' for smoother demo recording"), std::string::npos)
      << text;
  EXPECT_TRUE(clc.demo.recording);
  EXPECT_NE(Run("record y").find("Already recording."), std::string::npos);
  // The refused command must not leave a file behind either.
  EXPECT_FALSE(Exists("demos/y.dm_86"));
  Run("stoprecord");
  Cvar_Set("g_synchronousClients", "1");
  EXPECT_EQ(Run("record z").find("g_synchronousClients"), std::string::npos);
  Run("stoprecord");
}

TEST_F(DemoTest, AGamestateTooLargeForOneRecordRecordsNothing) {
  // A normal level first, so that "record" gets past its check of the state and fails on the size
  // alone.
  EnterLevel();
  // Baselines whose every field differs, so the message passes 32768 bytes.
  for (int n = 1; n < MAX_GENTITIES - 1; n++) {
    entityState_t *b = &cl.entityBaselines[n];
    b->number = n;
    for (int k = 0; k < 3; k++) {
      b->pos.trBase[k] = 1000.5f + n * 3 + k;
      b->pos.trDelta[k] = 7.25f * n + k;
      b->apos.trBase[k] = 0.5f * n + k;
    }
    b->modelindex = n & 255;
    b->eFlags = n * 37;
    b->generic1 = n;
  }
  std::string text = Run("record big");
  EXPECT_NE(text.find("couldn't record demos/big.dm_86: gamestate too large"), std::string::npos) << text;
  // After the refusal nothing may look like a running recording: neither the flag, nor the cvar,
  // nor a file on disk.
  EXPECT_FALSE(clc.demo.recording);
  EXPECT_EQ(Cvar_VariableString("cl_demorecording"), std::string("0"));
  EXPECT_FALSE(Exists("demos/big.dm_86"));
}

TEST_F(DemoTest, AutomaticRecordingStartsAtAFullSnapshotUnderTheMapAndTime) {
  Cvar_Set("cl_autorecord", "1");
  Deliver(Gamestate());
  // This full snapshot starts the recording but is not part of it. The recorder then waits for the
  // next full one, so the file ends up with the gamestate, the second full snapshot and the delta.
  Deliver(Snapshot(false));
  ASSERT_TRUE(clc.demo.recording);
  Deliver(Snapshot(false));
  Deliver(Snapshot(true));
  // An automatic recording leaves this name empty, which is why the test finds the file by listing
  // the directory.
  EXPECT_EQ(clc.demo.name, std::string(""));
  Run("stoprecord");

  int n = 0;
  char **list = FS_ListFiles("demos", "dm_86", &n);
  ASSERT_EQ(n, 1);
  std::string name = list[0];
  FS_FreeFileList(list);
  // plaza_YYYY-MM-DD_HHMMSS.dm_86
  ASSERT_EQ(name.size(), std::string("plaza_2026-01-01_000000.dm_86").size()) << name;
  EXPECT_EQ(name.substr(0, 6), "plaza_");
  // "plaza_" fills positions 0 to 5 and the year 6 to 9, so the dashes stand at 10 and 13 and the
  // underscore before the time at 16.
  EXPECT_EQ(name[10], '-');
  EXPECT_EQ(name[13], '-');
  EXPECT_EQ(name[16], '_');
  std::vector<Record> records;
  ASSERT_TRUE(Unframe(File(DemoPath(name)), &records));
  EXPECT_EQ(records.size(), 3u);  // the gamestate, then from the second full snapshot on

  // Playing a demo back records nothing, automatically or asked, and plays on.
  const std::string recorded = File(DemoPath(name));
  // Played from a copy, so the original can be compared byte for byte afterwards.
  PutFile("demos/replay.dm_86", recorded);
  Cvar_Set("cl_autorecord", "1");
  Run("demo replay");
  int lastSnapshot = 0;
  std::string refused;
  // The frame count is a cap that keeps a playback that never ends from hanging the test.
  for (int frame = 0; frame < 100 && clc.demo.playing; frame++) {
    CL_Frame(10);
    if (cls.state == CONN_ACTIVE) {
      lastSnapshot = cl.snap.messageNum;
      // Asked once, in the first active frame; the frames after it show that the refusal does not
      // disturb the playback.
      if (refused.empty()) refused = Run("record again");
    }
  }
  Cvar_Set("cl_autorecord", "0");
  EXPECT_EQ(lastSnapshot, records.back().sequence);
  EXPECT_NE(refused.find("You must be in a level to record."), std::string::npos) << refused;
  list = FS_ListFiles("demos", "dm_86", &n);
  FS_FreeFileList(list);
  // The original and its copy: neither cl_autorecord nor the typed "record" added a third file.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(File(DemoPath(name)), recorded);
}

// A bare name tries .dm_85 before .dm_86. A name that already has the extension, in upper or lower
// case, is opened as given, even when an older file of the same name exists.
TEST_F(DemoTest, DemoLooksForTheOldProtocolFirstThenTheCurrentOne) {
  struct {
    std::vector<const char *> present;
    const char *argument;
    const char *opened;  // the file whose gamestate loads; null: the drop error
  } cases[] = {
      {{"x.dm_85"}, "x", "x.dm_85"},
      {{"x.dm_85", "x.dm_86"}, "x", "x.dm_85"},
      {{"x.dm_86"}, "x", "x.dm_86"},
      {{"x.dm_85", "x.dm_86"}, "x.dm_86", "x.dm_86"},
      {{"x.dm_85", "x.DM_86"}, "x.DM_86", "x.DM_86"},
      {{"x.dm_86"}, "y", nullptr},
  };
  for (const auto &c : cases) {
    for (const char *p : c.present) {
      // Each file carries its own name in the serverinfo, so the loaded configstring 0 tells which
      // one was opened.
      std::string info = std::string("\\mapname\\plaza\\from\\") + p;
      PutFile(DemoPath(p), Framed({MadeDemo(0, info.c_str())[0]}));
    }
    CaughtError e = CatchError([&] { Cmd_ExecuteString((std::string("demo ") + c.argument).c_str()); });
    if (!c.opened) {
      EXPECT_TRUE(e.raised);
      EXPECT_EQ(e.code, ERR_DROP);
      // When both protocols fail, the error names the last file tried.
      EXPECT_EQ(e.text, "couldn't open demos/y.dm_86");
    } else {
      EXPECT_FALSE(e.raised) << e.text;
      ASSERT_EQ(cls.state, CONN_PRIMED) << c.argument;
      const char *info = cl.gameState.stringData + cl.gameState.stringOffsets[0];
      EXPECT_NE(strstr(info, c.opened), nullptr) << c.argument << ": " << info;
    }
    // Ends the playback before its file is removed and the next case begins.
    CL_Disconnect(0);
    for (const char *p : c.present) remove(sandbox.Home("main/" + DemoPath(p)).c_str());
  }
}

// Each case alters the same demo, records 99 to 104, and states how far playback gets. Files that
// merely stop, with or without a marker or cut in a record, end normally and run nextdemo. A bad
// length or an unparsable message drops with an error and leaves nextdemo untouched.
TEST_F(DemoTest, PlaybackRunsOnTheCgameClockToTheEndOrTheReadersLimits) {
  struct {
    const char *what;
    std::function<std::string(const std::vector<Record> &)> file;
    int snapshotsSeen;       // the last snapshot's number in the client
    const char *printed;     // on the way, or null
    const char *error;       // the drop error, or null
  } cases[] = {
      {"whole", [](const std::vector<Record> &r) { return Framed(r); }, 104, nullptr, nullptr},
      {"no end marker", [](const std::vector<Record> &r) { return Framed(r, false); }, 104, nullptr, nullptr},
      {"cut mid-record",
       [](const std::vector<Record> &r) {
         // Three bytes short, the last record (104) cannot be read in full, so 103 is the last
         // snapshot seen.
         std::string f = Framed(r, false);
         return f.substr(0, f.size() - 3);
       },
       103, "Demo file was truncated.", nullptr},
      {"length 40000",
       [](const std::vector<Record> &r) {
         // Keeps records 99, 100 and 101. The header appended for 102 announces 40000 bytes, more
         // than the 32768 a message may have, and must be refused before its data is read.
         std::vector<Record> head(r.begin(), r.begin() + 3);
         return Framed(head, false) + PutLong(102) + PutLong(40000) + std::string(64, 'x');
       },
       101, nullptr, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
      {"length -2",
       [](const std::vector<Record> &r) {
         std::vector<Record> head(r.begin(), r.begin() + 3);
         // A negative length other than -1 is no end marker and gets the same error as one that is
         // too large.
         return Framed(head, false) + PutLong(102) + PutLong(-2);
       },
       101, nullptr, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
      {"a record that does not parse",
       [](const std::vector<Record> &r) {
         std::vector<Record> head(r.begin(), r.begin() + 3);
         head.push_back({102, Message([](msg_t *m) { MSG_WriteByte(m, 77); })});
         return Framed(head);
       },
       101, nullptr, "CL_ParseServerMessage: Illegible server message 77"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Restarts the server time, so every case plays the same snapshots at 1050 to 1250.
    time_ = 1000;
    PutFile("demos/play.dm_86", c.file(MadeDemo(5)));
    Cvar_Set("nextdemo", "set demo_after 1");
    Cvar_Set("demo_after", "0");
    PrintCapture capture;
    int lastSnapshot = 0;
    CaughtError e = CatchError([&] {
      Cmd_ExecuteString("demo play");
      for (int frame = 0; frame < 200 && clc.demo.playing; frame++) {
        CL_Frame(10);
        // Noted after every frame, because the client's snapshot is gone once the playback has
        // ended or dropped.
        if (cl.snap.valid) lastSnapshot = cl.snap.messageNum;
      }
    });
    std::string text = capture.Text();
    EXPECT_FALSE(clc.demo.playing);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(lastSnapshot, c.snapshotsSeen);
    if (c.printed) EXPECT_NE(text.find(c.printed), std::string::npos) << text;
    if (c.error) {
      EXPECT_EQ(e.text, c.error);
      EXPECT_EQ(e.code, ERR_DROP);
      // The chain waits for a demo that ends.
      EXPECT_EQ(Cvar_VariableString("nextdemo"), std::string("set demo_after 1"));
    } else {
      EXPECT_FALSE(e.raised) << e.text;
      EXPECT_EQ(Cvar_VariableString("demo_after"), std::string("1"));
      // The chain is emptied when it runs, so a command in it that starts no demo is not repeated.
      EXPECT_EQ(Cvar_VariableString("nextdemo"), std::string(""));
    }
  }
}

// Runs the same demo with and without timedemo. The 8 snapshots span 350 ms, from 1050 to 1400, so
// 400 frames of 1 ms leave room for the run at normal speed.
TEST_F(DemoTest, TimedemoStepsTheClockAndPrintsItsLineOnceAtTheEnd) {
  for (int timedemo : {1, 0}) {
    SCOPED_TRACE(timedemo);
    time_ = 1000;
    PutFile("demos/timed.dm_86", Framed(MadeDemo(8)));
    Cvar_Set("timedemo", std::to_string(timedemo).c_str());
    PrintCapture capture;
    Cmd_ExecuteString("demo timed");
    std::vector<int> times;
    for (int frame = 0; frame < 400 && clc.demo.playing; frame++) {
      usleep(1000);  // the line needs a playback longer than 0 ms
      // The frame lasts 1 ms while the test expects steps of 50, which shows that a timedemo's
      // clock does not follow the frame time.
      CL_Frame(1);
      if (cls.state == CONN_ACTIVE) times.push_back(cl.serverTime);
    }
    EXPECT_FALSE(clc.demo.playing);
    std::string text = capture.Text();
    size_t at = text.find(" frames, ");
    if (timedemo) {
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_EQ(text.find(" frames, ", at + 1), std::string::npos);
      EXPECT_NE(text.find(" fps\n", at), std::string::npos);
      ASSERT_GE(times.size(), 3u);
      for (size_t i = 1; i < times.size(); i++) EXPECT_EQ(times[i] - times[i - 1], 50) << i;
    } else {
      EXPECT_EQ(at, std::string::npos) << text;
    }
  }
  Cvar_Set("timedemo", "0");
}

TEST_F(DemoTest, TheRecordersOwnVoiceIsKeptAsTheServerWouldRelayIt) {
  EnterLevel();
  Run("record voice");
  // Ends the recorder's wait for a full snapshot, so that the voice sent next falls into a running
  // recording.
  Deliver(Snapshot(false));
  clientVoip_t *v = &clc.voip;
  v->flags = 1;  // spatial: to everyone near
  v->outgoingGeneration = 9;
  v->outgoingSequence = 1234;
  v->outgoingFrames = 2;
  v->outgoingDataSize = 5;
  memcpy(v->outgoingData, "\x01\x02\x03\x04\x05", 5);
  // Sending the client's own message is what makes the recorder add the voice record; no server
  // packet is involved.
  CL_WriteClientMessage();
  Run("stoprecord");

  std::vector<Record> records;
  ASSERT_TRUE(Unframe(File("demos/voice.dm_86"), &records));
  ASSERT_EQ(records.size(), 3u);
  const Record &r = records[2];
  // The voice record takes the sequence of the latest server message, so here it shares number 4
  // with the snapshot before it.
  EXPECT_EQ(r.sequence, sequence_);
  msg_t msg;
  MSG_Init(&msg, (byte *)&r.data[0], (int)r.data.size());
  // MSG_Init prepares an empty message, so the size has to be set by hand before reading.
  msg.curSize = (int)r.data.size();
  EXPECT_EQ(MSG_ReadLong(&msg), clc.reliableAcknowledge);
  EXPECT_EQ(MSG_ReadByte(&msg), svc_voip);
  EXPECT_EQ(MSG_ReadShort(&msg), 3);  // own client number
  EXPECT_EQ(MSG_ReadByte(&msg), 9);
  EXPECT_EQ(MSG_ReadLong(&msg), 1234);
  EXPECT_EQ(MSG_ReadByte(&msg), 2);
  EXPECT_EQ(MSG_ReadShort(&msg), 5);
  EXPECT_EQ(MSG_ReadBits(&msg, 2), 1);
  byte data[5];
  MSG_ReadData(&msg, data, 5);
  EXPECT_EQ(memcmp(data, "\x01\x02\x03\x04\x05", 5), 0);
  // Finding the end marker here also shows that the reads above matched the written layout
  // exactly; one field of another width would shift everything behind it.
  EXPECT_EQ(MSG_ReadByte(&msg), svc_EOF);
}

// Covers several matches, none and one. "al" fits alpha and alps and grows to the common "alp";
// "o" stays, as older.dm_85 is not offered; "alph" has one match and is completed with a trailing
// space.
TEST_F(DemoTest, DemoNamesCompleteWithoutTheCurrentExtension) {
  for (const char *p : {"alpha.dm_86", "alps.dm_86", "older.dm_85", "notes.txt"}) PutFile(DemoPath(p), "x");
  field_t f;
  f.widthInChars = 80;
  Field_Set(&f, "demo al");
  PrintCapture capture;
  Field_AutoComplete(&f, "]");
  EXPECT_STREQ(f.buffer, "\\demo alp");
  Field_Set(&f, "demo o");
  Field_AutoComplete(&f, "]");
  EXPECT_STREQ(f.buffer, "\\demo o");
  Field_Set(&f, "demo alph");
  Field_AutoComplete(&f, "]");
  EXPECT_STREQ(f.buffer, "\\demo alpha ");
}


// cl_wavefilerecord: the playback's sound goes to a wav file of the demo's name,
// finished at the end; the wav cvars keep naming it.
TEST_F(DemoTest, PlaybackCanRecordItsSoundUnderTheDemosName) {
  PutFile("demos/heard.dm_86", Framed(MadeDemo(3)));
  Cvar_Set("cl_wavefilerecord", "1");
  Run("demo heard");
  for (int frame = 0; frame < 100 && clc.demo.playing; frame++) CL_Frame(10);
  Cvar_Set("cl_wavefilerecord", "0");
  // The flag tells whether sound is still being written. The cvar checked at the end stays at 1
  // after the playback, so it cannot serve for that.
  EXPECT_FALSE(clc.wav.recording);
  std::string wav = File("wav/heard.wav");
  // 44 bytes is the size of a plain PCM wav header.
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size at offset 4 counts everything after itself, so it is the file size less 8. It
  // can be right only if the header was completed once the data was written.
  EXPECT_EQ(GetLong(wav, 4), (int)wav.size() - 8);
  EXPECT_EQ(Cvar_VariableString("cl_wavefilename"), std::string("heard"));
  EXPECT_EQ(Cvar_VariableString("cl_waverecording"), std::string("1"));
}

// "video" during a playback: every client frame of the active game hands the
// renderer's picture to the AVI file, which the playback's end closes.
void FilledVideoFrame(int width, int height, byte *, byte *encodeBuffer, qbool32_t) {
  // Stands in for the renderer with a flat grey picture, 64 * 48 * 3 = 9216 bytes in the test
  // below. A row of 192 bytes is a multiple of 4 and so needs no padding in the AVI.
  memset(encodeBuffer, 0x40, (size_t)width * height * 3);
  CL_WriteAVIVideoFrame(encodeBuffer, width * height * 3);
}

TEST_F(DemoTest, AVideoOfAPlaybackTakesAFrameInEachActiveFrame) {
  PutFile("demos/filmed.dm_86", Framed(MadeDemo(3)));
  Run("demo filmed");
  ASSERT_TRUE(clc.demo.playing);
  // Set before "video", as the picture size has to be known when the file is opened; ffprobe reads
  // it back below.
  cls.glconfig.vidWidth = 64;
  cls.glconfig.vidHeight = 48;
  // Turns JPEG coding off, so the frames are stored raw and the expected codec is rawvideo.
  Cvar_Set("cl_aviMotionJpeg", "0");
  Cvar_Get("timescale", "1", 0);  // the video's frames step the clock by its frame time
  // The renderer table is shared by the tests, so the original function is kept and put back after
  // the loop.
  auto takeVideoFrame = re.TakeVideoFrame;
  re.TakeVideoFrame = FilledVideoFrame;
  Run("video filmed");
  ASSERT_TRUE(CL_VideoRecording());
  int active = 0;
  for (int frame = 0; frame < 100 && clc.demo.playing; frame++) {
    // Counted before the frame runs, since the state on entry decides whether a picture is taken.
    // The frame that ends the playback leaves the client disconnected, so a count afterwards would
    // differ.
    if (cls.state == CONN_ACTIVE) active++;
    CL_Frame(10);
  }
  re.TakeVideoFrame = takeVideoFrame;
  EXPECT_FALSE(CL_VideoRecording());
  EXPECT_GT(active, 0);
  // With -count_frames ffprobe decodes the stream and counts what is really there instead of
  // trusting the number in the header.
  EXPECT_EQ(CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                          "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
                          sandbox.Home("main/videos/filmed.avi") + "'"),
            "codec_name=rawvideo\nwidth=64\nheight=48\nnb_read_frames=" + std::to_string(active) + "\n");
}

}  // namespace
