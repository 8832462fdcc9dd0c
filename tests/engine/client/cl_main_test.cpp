// The client's spine in process: the reliable command ring, the timeout over late
// frames (the clock is the frame time each CL_Frame is given), forwarding of
// commands nobody handled, and the commands CL_Init registers and CL_Shutdown
// takes away again.
#include <gtest/gtest.h>

#include <string>

#include "cl_fixture.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "support/print_capture.h"

namespace {

class ClientMainTest : public ClientTest {};

// The mask picks the slot, which works because the ring size is a power of two: with 256 slots,
// sequence 1001 lands in slot 233.
const char *Slot(int sequence) { return clc.reliableCommands[sequence & (MAX_RELIABLE_COMMANDS - 1)]; }

TEST_F(ClientMainTest, ReliableCommandsSkipLeadingControlAndBlankTextsAndOverflowAt256) {
  // The literal "\x7f" "cmd" is split because a hex escape would otherwise swallow the c that
  // follows it.
  struct {
    const char *text;
    const char *queued;  // null: nothing queued
  } rows[] = {
      {"say hi", "say hi"},
      {" \t\x01\x1f say hi", "say hi"},
      {"\x7f" "cmd", "\x7f" "cmd"},  // 127 is above the blank range
      {"", nullptr},
      {"   ", nullptr},
      {"\x01\x02\x20", nullptr},
  };
  for (const auto &r : rows) {
    // The sequence runs on from row to row, so each row is judged by how far it moves.
    int before = clc.reliableSequence;
    CL_QueueReliableCommand(r.text);
    if (!r.queued) {
      EXPECT_EQ(clc.reliableSequence, before) << "\"" << r.text << "\"";
      continue;
    }
    ASSERT_EQ(clc.reliableSequence, before + 1) << r.queued;
    EXPECT_STREQ(Slot(clc.reliableSequence), r.queued);
  }

  // The ring holds 256 unacknowledged commands; the next one is a drop error.
  Connect();
  // Equal numbers mean nothing is outstanding. Starting at 1000 makes the fill wrap: sequences
  // 1001 to 1256 take slots 233 to 255, then 0 to 232, so a wrong mask or an early overwrite would
  // show in the first or last slot.
  clc.reliableAcknowledge = clc.reliableSequence = 1000;
  for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++) CL_QueueReliableCommand(("c" + std::to_string(i)).c_str());
  EXPECT_STREQ(Slot(1001), "c0");
  EXPECT_STREQ(Slot(1256), "c255");
  CaughtError e = CatchError([] { CL_QueueReliableCommand("one more"); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "Client command overflow");
  EXPECT_EQ(cls.state, CONN_DISCONNECTED) << "the error disconnected without raising again";
}

TEST_F(ClientMainTest, ASilentServerIsDroppedOnTheSixthLateFrameUnlessBothSidesArePaused) {
  Cvar_Set("cl_timeout", "1");
  struct {
    bool paused;
    int lateFrames;
    connState_t after;
  } rows[] = {
      {false, 5, CONN_CONNECTED},
      {false, 6, CONN_DISCONNECTED},
      {true, 20, CONN_CONNECTED},
  };
  for (const auto &r : rows) {
    Connect();
    // Emptied so that the timeout text of an earlier row can't pass for this row's.
    Cvar_Set("com_errorMessage", "");
    Cvar_Set("cl_paused", r.paused ? "1" : "0");
    Cvar_Set("sv_paused", r.paused ? "1" : "0");
    CL_Frame(1000);  // exactly the limit: not late
    // The silence grows to 1100, 1200 and so on, so each of these frames is late. Five reach 1500
    // ms and keep the connection, the sixth drops it.
    for (int i = 0; i < r.lateFrames; i++) CL_Frame(100);
    EXPECT_EQ(cls.state, r.after) << r.lateFrames << " late frames, paused " << r.paused;
    EXPECT_EQ(std::string(Cvar_GetString("com_errorMessage")),
              r.after == CONN_DISCONNECTED ? "Server connection timed out." : "");
  }

  // A frame within the limit starts the count again.
  Cvar_Set("cl_paused", "0");
  Cvar_Set("sv_paused", "0");
  Connect();
  // This late frame and the four after it make five, one short of the drop.
  CL_Frame(1001);
  for (int i = 0; i < 4; i++) CL_Frame(10);
  // Stands in for a packet arriving now. The next frame is then only 10 ms behind it and clears
  // the count.
  clc.lastPacketTime = cls.realtime;
  CL_Frame(10);
  // 1011 ms after the packet, so late again. Had the count not been cleared, this would be the
  // sixth late frame and the client would disconnect.
  CL_Frame(1001);
  for (int i = 0; i < 4; i++) CL_Frame(10);
  EXPECT_EQ(cls.state, CONN_CONNECTED);
}

TEST_F(ClientMainTest, CommandsNobodyHandledGoToTheServerOnlyWhenConnected) {
  struct {
    connState_t state;
    const char *line;
    const char *queued;   // null: nothing
    const char *printed;  // "" nothing
  } rows[] = {
      {CONN_DISCONNECTED, "kill", nullptr, "Unknown command \"kill\"\n"},
      {CONN_CONNECTING, "say hi", nullptr, "Unknown command \"say\"\n"},
      {CONN_CONNECTED, "kill", "kill", ""},
      {CONN_ACTIVE, "say  hello   there", "say  hello   there", ""},
      {CONN_ACTIVE, "-attack 12", nullptr, ""},
      {CONN_ACTIVE, "+attack 12", nullptr, "Unknown command \"+attack\"\n"},
  };
  // The row with doubled spaces shows that the raw line is queued, not its tokens joined again. A
  // "-" command is dropped silently, while a "+" command is reported even in the game.
  for (const auto &r : rows) {
    Connect(r.state);
    int before = clc.reliableSequence;
    PrintCapture capture;
    Cmd_TokenizeString(r.line);
    CL_ForwardCommandToServer(r.line);
    EXPECT_EQ(capture.Text(), r.printed) << r.line;
    if (r.queued) {
      ASSERT_EQ(clc.reliableSequence, before + 1) << r.line;
      EXPECT_STREQ(Slot(clc.reliableSequence), r.queued);
    } else {
      EXPECT_EQ(clc.reliableSequence, before) << r.line;
    }
  }

  // "cmd" sends its arguments, but only in the game.
  Connect(CONN_CONNECTED);
  PrintCapture capture;
  // CONN_CONNECTED is enough for a plain unhandled command, as the "kill" row shows, but not for
  // "cmd".
  Cmd_ExecuteString("cmd say hi");
  EXPECT_EQ(capture.Text(), "Not connected to a server.\n");
  Connect(CONN_ACTIVE);
  Cmd_ExecuteString("cmd say hi");
  EXPECT_STREQ(Slot(clc.reliableSequence), "say hi");
}

TEST_F(ClientMainTest, AShutdownTakesEveryCommandAwaySoAStartAgainRegistersThemCleanly) {
  // Without this check the absence tested below could hold simply because nothing was ever
  // registered.
  ASSERT_TRUE(Cmd_IsRegistered("clientinfo"));
  CL_Shutdown();
  for (const char *name : {"cmd", "clientinfo", "connect", "reconnect", "showip", "rcon", "irc_say", "updatescreen"}) {
    EXPECT_FALSE(Cmd_IsRegistered(name)) << name;
  }
  EXPECT_EQ(cls.state, CONN_UNINITIALIZED);
  PrintCapture capture;
  ClientStart(&sandbox);
  // A command left behind by the shutdown would be reported here when the second start registers
  // it again.
  EXPECT_EQ(capture.Text().find("already defined"), std::string::npos) << capture.Text();
  EXPECT_EQ(cls.state, CONN_DISCONNECTED);
}

}  // namespace
