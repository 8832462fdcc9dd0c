/*
 * Feeds hand-made events into the engine's queues and checks what comes out, what runs and what is
 * printed. Events go in through Com_QueueEvent or Com_PushEvent, then Drain takes them back or
 * Com_EventLoop acts on them. Console lines run the rec command, which leaves its arguments in
 * g_ran. The journal tests add a sandbox folder, where they record a session or write records byte
 * by byte and replay them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/events.h"
#include "common/files.h"
#include "common/memory.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace {

// Arguments of the rec commands run so far, without the command name: "rec plain" adds "plain".
std::vector<std::string> g_ran;
void Rec_f(void) { g_ran.push_back(Cmd_Args()); }

// Event data has to be a zone block, because the taker releases it with Z_Free. The size counts
// the terminator, so "ab" takes 3 bytes.
char *ZoneText(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = (char *)Z_Malloc((int)n);
  memcpy(copy, text, n);
  return copy;
}

void QueueLine(const char *line) {
  Com_QueueEvent(0, SE_CONSOLE, 0, 0, (int)strlen(line) + 1, ZoneText(line));
}

class EventsTest : public ::testing::Test {
 protected:
  // Starts from empty queues and fresh command and cvar tables; rec can be added only once
  // Cmd_Init has run.
  void SetUp() override {
    Com_ClearEvents();
    Cmd_Shutdown();
    Cvar_Shutdown();
    Cbuf_Init();
    Cvar_Init();
    Cmd_Init();
    Cmd_AddCommand("rec", Rec_f);
    g_ran.clear();
  }
  void TearDown() override {
    Com_ShutdownJournal();
    Com_ClearEvents();
  }

  // Takes events until the first SE_NONE, freeing their data.
  static std::vector<sysEvent_t> Drain() {
    std::vector<sysEvent_t> got;
    for (;;) {
      sysEvent_t ev = Com_GetEvent();
      if (ev.type == SE_NONE) return got;
      got.push_back(ev);
      // The copy in got holds the same pointer, so it is cleared once the block is freed. Callers
      // can check type, time and values, but not data.
      if (ev.data) Z_Free(ev.data);
      got.back().data = nullptr;
    }
  }
};

// The queue holds 256 events. Of 300, the last 44 calls each push out the oldest one and print a
// line, so values 44 to 299 remain.
TEST_F(EventsTest, FullQueueDropsTheOldestEvents) {
  PrintCapture capture;
  for (int i = 0; i < 300; i++) {
    Com_QueueEvent(1, SE_KEY, i, 1, 0, nullptr);
  }
  std::string text = capture.Text();
  int messages = 0;
  for (size_t at = 0; (at = text.find("Com_QueueEvent: overflow\n", at)) != std::string::npos; at++) messages++;
  EXPECT_EQ(messages, 44);

  std::vector<sysEvent_t> got = Drain();
  ASSERT_EQ(got.size(), 256u);
  for (int i = 0; i < 256; i++) EXPECT_EQ(got[i].value, 44 + i);
}

// Pushed events have a queue of their own, taken before the ordinary one. With 260 pushed, values
// 4 to 259 stay, and the key queued first comes out last, as number 257. Four events are lost
// here, yet just one warning is printed.
TEST_F(EventsTest, PushedEventsComeFirstAndOverflowWarnsOnce) {
  Com_QueueEvent(1, SE_KEY, 1000, 1, 0, nullptr);
  PrintCapture capture;
  for (int i = 0; i < 260; i++) {
    sysEvent_t ev = {1, SE_MOUSE, i, 0, 0, nullptr};
    Com_PushEvent(&ev);
  }
  std::string text = capture.Text();
  EXPECT_EQ(text, "WARNING: Com_PushEvent overflow\n");

  std::vector<sysEvent_t> got = Drain();
  ASSERT_EQ(got.size(), 257u);
  EXPECT_EQ(got[0].value, 4);  // the four oldest pushed ones were dropped
  EXPECT_EQ(got[255].value, 259);
  EXPECT_EQ(got[256].type, SE_KEY);
}

TEST_F(EventsTest, MillisecondsKeepsPendingEventsForLater) {
  Com_QueueEvent(7, SE_KEY, 1, 1, 0, nullptr);
  Com_QueueEvent(8, SE_CONSOLE, 0, 0, 3, ZoneText("ab"));
  // Com_Milliseconds must leave pending events in order, with their type and time intact.
  Com_Milliseconds();
  std::vector<sysEvent_t> got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, SE_KEY);
  EXPECT_EQ(got[1].type, SE_CONSOLE);
  EXPECT_EQ(got[1].time, 8);
}

TEST_F(EventsTest, ConsoleLinesBecomeCommands) {
  // Until com_consoleCommand names a command, a line runs as typed, less one leading slash or
  // backslash.
  Cvar_Get("com_consoleCommand", "", 0);
  QueueLine("/rec slash");
  QueueLine("\\rec backslash");
  QueueLine("rec plain");
  Com_EventLoop();
  Cbuf_Execute();

  // Now a plain line becomes the arguments of rec, so "hello there" is recorded whole. A leading
  // slash still bypasses the prefix: "/rec direct" gives "direct", not "rec direct".
  Cvar_Set("com_consoleCommand", "rec");
  QueueLine("hello there");
  QueueLine("/rec direct");
  Com_EventLoop();
  Cbuf_Execute();
  EXPECT_EQ(g_ran, (std::vector<std::string>{"slash", "backslash", "plain", "hello there", "direct"}));
}

TEST_F(EventsTest, OversizePacketIsDropped) {
  int length = EVENT_ADDRESS_BYTES + MAX_EVENT_MSG + 1;
  Com_QueueEvent(0, SE_PACKET, 0, 0, length, Z_Malloc(length));
  PrintCapture capture;
  Com_EventLoop();
  EXPECT_EQ(capture.Text(), "Com_EventLoop: oversize packet\n");
}

TEST_F(EventsTest, PacketOfNoAddressTypeIsDropped) {
  byte *data = (byte *)Z_Malloc(EVENT_ADDRESS_BYTES + 4);
  memset(data, 0xff, EVENT_ADDRESS_BYTES + 4);  // type -1, as a damaged journal gives
  Com_QueueEvent(0, SE_PACKET, 0, 0, EVENT_ADDRESS_BYTES + 4, data);
  PrintCapture capture;
  Com_EventLoop();
  EXPECT_EQ(capture.Text(), "Com_EventLoop: bad packet address type -1\n");
}

// ---------------------------------------------------------------------------
// Journal

class JournalTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    sandbox_.Start();
    Cmd_AddCommand("rec", Rec_f);
  }
  void TearDown() override {
    Com_ShutdownJournal();
    sandbox_.Stop();
    EventsTest::TearDown();
  }
  // Mode "1" records, "2" replays the default files, and a name such as "_demo" replays
  // journal_demo.dat and turns the cvar into 2. The cvar is set first because Com_InitJournaling
  // reads it.
  void StartJournal(const char *mode) {
    Cvar_Set("journal", mode);
    Com_InitJournaling();
  }
  // A journal record: five little-endian int32, the ignored pointer, the data.
  static std::string Record(int time, int type, int value, int value2, int length, const std::string &data) {
    std::string r;
    // The length is written as given, not taken from data, so tests can make the two disagree.
    // Negative values keep their bits: -1 becomes four 0xff bytes. The header is 24 bytes.
    for (int v : {time, type, value, value2, length, 0}) {
      for (int b = 0; b < 4; b++) r.push_back((char)((unsigned)v >> (8 * b)));
    }
    return r + data;
  }
  FsSandbox sandbox_;
};

TEST_F(JournalTest, RecordedEventsReplayInOrder) {
  StartJournal("1");
  ASSERT_EQ(Cvar_VariableIntegerValue("journal"), 1);
  Com_QueueEvent(11, SE_KEY, 65, 1, 0, nullptr);
  Com_QueueEvent(12, SE_CONSOLE, 0, 0, 6, ZoneText("map x"));
  byte *packet = (byte *)Z_Malloc(EVENT_ADDRESS_BYTES + 2);
  memset(packet, 0xAB, EVENT_ADDRESS_BYTES);
  memcpy(packet + EVENT_ADDRESS_BYTES, "hi", 2);
  Com_QueueEvent(13, SE_PACKET, 0, 0, EVENT_ADDRESS_BYTES + 2, packet);
  Com_QueueEvent(14, SE_MOUSE, -3, 4, 0, nullptr);
  // Taking the events is what writes them to the journal, together with the SE_NONE that ends the
  // drain.
  std::vector<sysEvent_t> recorded = Drain();
  ASSERT_EQ(recorded.size(), 4u);
  Com_ShutdownJournal();
  EXPECT_TRUE(FS_FileExists("journal_0000.dat"));
  EXPECT_TRUE(FS_FileExists("journal_data_0000.dat"));

  StartJournal("2");
  sysEvent_t ev = Com_GetRealEvent();
  EXPECT_EQ(ev.type, SE_KEY);
  EXPECT_EQ(ev.time, 11);
  EXPECT_EQ(ev.value, 65);
  EXPECT_EQ(ev.data, nullptr);
  ev = Com_GetRealEvent();
  ASSERT_EQ(ev.type, SE_CONSOLE);
  EXPECT_STREQ((const char *)ev.data, "map x");
  Z_Free(ev.data);
  ev = Com_GetRealEvent();
  ASSERT_EQ(ev.type, SE_PACKET);
  ASSERT_EQ(ev.dataLength, EVENT_ADDRESS_BYTES + 2);
  EXPECT_EQ(memcmp((byte *)ev.data + EVENT_ADDRESS_BYTES, "hi", 2), 0);
  EXPECT_EQ(((byte *)ev.data)[0], 0xAB);
  Z_Free(ev.data);
  ev = Com_GetRealEvent();
  EXPECT_EQ(ev.type, SE_MOUSE);
  EXPECT_EQ(ev.value, -3);
  EXPECT_EQ(ev.value2, 4);
  // The SE_NONE that ended the recording, then the end of the file: live again.
  EXPECT_EQ(Com_GetRealEvent().type, SE_NONE);
  // The cvar drops to 0 on the read that finds no further record, not on the last good one.
  EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 2);
  EXPECT_EQ(Com_GetRealEvent().type, SE_NONE);
  EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 0);
}

TEST_F(JournalTest, NamedJournalAndMissingFiles) {
  WriteText(sandbox_.Home("main/journal_demo.dat"), Record(5, SE_CONSOLE, 0, 0, 4, std::string("rec", 3) + '\0'));
  WriteText(sandbox_.Home("main/journal_data_demo.dat"), "");
  StartJournal("_demo");
  EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 2);
  sysEvent_t ev = Com_GetRealEvent();
  ASSERT_EQ(ev.type, SE_CONSOLE);
  EXPECT_STREQ((const char *)ev.data, "rec");
  Z_Free(ev.data);
  Com_ShutdownJournal();

  // The first two name files that don't exist in this sandbox, the others would lead into other
  // folders. Each must fall back to live events.
  const char *refused[] = {"2", "_nothere", "_/../x", "_a/b"};
  for (const char *mode : refused) {
    PrintCapture capture;
    StartJournal(mode);
    EXPECT_NE(capture.Text().find("Couldn't open journal files\n"), std::string::npos) << mode;
    EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 0) << mode;
    EXPECT_EQ(Com_GetRealEvent().type, SE_NONE);
  }
}

TEST_F(JournalTest, DamagedRecordEndsTheReplay) {
  const std::string address(EVENT_ADDRESS_BYTES, '\0');
  struct Case {
    const char *what;
    std::string record;
    bool message;  // a damaged record is named; a short file just ends
    bool followed = true;  // a good record comes after it
  };
  // A good key after a damaged record proves that the replay stops: had it gone on, SE_KEY would
  // come back. The two short cases must end the file, because a following record would be read as
  // their missing bytes. One claims 40 bytes but brings just an address, the other has 10 of its
  // 24 header bytes.
  const Case cases[] = {
      {"unknown type", Record(1, 99, 0, 0, 0, ""), true},
      {"no event with data", Record(1, SE_NONE, 0, 0, 4, "abcd"), true},
      {"negative length", Record(1, SE_KEY, 0, 0, -1, ""), true},
      {"larger than any event", Record(1, SE_CONSOLE, 0, 0, MAX_EVENT_DATA + 1, ""), true},
      {"packet without its address", Record(1, SE_PACKET, 0, 0, 8, std::string(8, 'x')), true},
      {"console text without its end", Record(1, SE_CONSOLE, 0, 0, 3, "abc"), true},
      {"character too long", Record(1, SE_CHAR, 0, 0, 6, std::string(6, '\0')), true},
      {"data cut short", Record(1, SE_PACKET, 0, 0, 40, address), false, false},
      {"record cut short", Record(1, SE_KEY, 0, 0, 0, "").substr(0, 10), false, false},
  };
  for (const Case &c : cases) {
    WriteText(sandbox_.Home("main/journal_bad.dat"), c.record + (c.followed ? Record(2, SE_KEY, 1, 1, 0, "") : ""));
    WriteText(sandbox_.Home("main/journal_data_bad.dat"), "");
    StartJournal("_bad");
    PrintCapture capture;
    sysEvent_t ev = Com_GetRealEvent();
    EXPECT_EQ(ev.type, SE_NONE) << c.what;
    EXPECT_EQ(ev.data, nullptr) << c.what;
    EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 0) << c.what;
    EXPECT_EQ(capture.Text().find("replay ended") != std::string::npos, c.message) << c.what;
    Com_ShutdownJournal();
  }
}

TEST_F(JournalTest, NoEventWithDataLeavesTheZoneAsItWas) {
  // Each such record, once allocated and never freed, filled the zone until the
  // process ended; the replay now stops at the first one.
  std::string journal;
  for (int i = 0; i < 1000; i++) journal += Record(i, SE_NONE, 0, 0, 64, std::string(64, 'x'));
  WriteText(sandbox_.Home("main/journal_none.dat"), journal);
  WriteText(sandbox_.Home("main/journal_data_none.dat"), "");
  StartJournal("_none");
  const int before = Z_ZoneUsed(TAG_GENERAL);
  // The cap of 2000 ends the loop even if the replay doesn't stop by itself.
  for (int i = 0; i < 2000 && Cvar_VariableIntegerValue("journal") == 2; i++) Com_EventLoop();
  EXPECT_EQ(Z_ZoneUsed(TAG_GENERAL), before);
  EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 0);

  // A producer that queues data with "no event" loses nothing either, through
  // the event loop and through the time stamp.
  Com_QueueEvent(1, SE_NONE, 0, 0, 8, Z_Malloc(8));
  Com_EventLoop();
  Com_QueueEvent(1, SE_NONE, 0, 0, 8, Z_Malloc(8));
  Com_Milliseconds();
  EXPECT_EQ(Z_ZoneUsed(TAG_GENERAL), before);
}

}  // namespace
