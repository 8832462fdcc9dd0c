/*
 * Checks error raising, print redirection, levelled printing and the console ring by comparing
 * exact codes and text. Error tests raise inside a trap that hands back the code and message, with
 * time supplied by hand; tests that must end the program run as death tests. Redirect tests gather
 * what the flush callbacks receive in file-level variables, which they clear before use. Ring
 * tests empty the ring first, since ordinary console prints land in it too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "platform/sys.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

int fakeNow;
int FakeClock() { return fakeNow; }

// The clock and the error history are global, so both are reset before and after each test.
// Otherwise errors raised in one test could count towards the run of quick errors in the next.
class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_SetErrorClock(FakeClock);
    Com_ResetErrorHistory();
    fakeNow = 100000;
  }
  void TearDown() override {
    Com_SetErrorClock(nullptr);
    Com_ResetErrorHistory();
  }
};

struct CodeCase {
  int raised;
  int expectedCode;
  const char *expectedPrint;
};

TEST_F(ErrorTest, EachCodeUnwindsWithItsPrintAndPublishesTheMessage) {
  const CodeCase cases[] = {
      {ERR_DROP, ERR_DROP, "^8lost bob\n"},
      {ERR_SERVERDISCONNECT, ERR_SERVERDISCONNECT, "^7lost bob\n"},
      {ERR_FATAL, ERR_FATAL, ""},
      {ERR_FATAL_KEEP_PID, ERR_FATAL_KEEP_PID, ""},
      {7, ERR_FATAL, ""},  // unknown codes are fatal
  };
  for (const CodeCase &c : cases) {
    SCOPED_TRACE(c.raised);
    // Every round produces the same message, so a value left by the round before would let the
    // check below pass by accident.
    Cvar_Set("com_errorMessage", "");
    std::string printed;
    CaughtError e;
    {
      PrintCapture capture;
      static int code;
      code = c.raised;
      e = CatchError([] { Com_Error(code, "lost %s", "bob"); });
      printed = capture.Text();
    }
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.code, c.expectedCode);
    EXPECT_EQ(e.text, "lost bob");
    EXPECT_EQ(printed, c.expectedPrint);
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "lost bob");
    EXPECT_FALSE(Com_ErrorInProgress());
  }
}

TEST_F(ErrorTest, NothingRaisedLeavesTheTrapQuiet) {
  CaughtError e = CatchError([] {});
  EXPECT_FALSE(e.raised);
}

struct QuickCase {
  const char *name;
  std::vector<int> times;  // ms of each drop error
  std::vector<int> codes;  // the code each one ends with
};

// Four short gaps in a row make an error fatal: 1000 to 1200 has gaps of 50 ms and the fifth error
// ends it. In the third case the 150 ms gap before 1300 restarts the run, so 1500 is the fifth
// again. In the last case a gap counted from time 0 to 50 would be the first of four and make 200
// fatal.
TEST_F(ErrorTest, FifthQuickErrorInARowIsFatal) {
  const int D = ERR_DROP, F = ERR_FATAL;
  const QuickCase cases[] = {
      {"five 50 ms apart", {1000, 1050, 1100, 1150, 1200}, {D, D, D, D, F}},
      {"150 ms apart", {1000, 1150}, {D, D}},
      {"a slow one restarts the count",
       {1000, 1050, 1100, 1150, 1300, 1350, 1400, 1450, 1500},
       {D, D, D, D, D, D, D, D, F}},
      // The first error after start-up is never quick, even at time 50.
      {"first error is not quick", {50, 100, 150, 200}, {D, D, D, D}},
  };
  for (const QuickCase &c : cases) {
    SCOPED_TRACE(c.name);
    Com_ResetErrorHistory();
    for (size_t i = 0; i < c.times.size(); i++) {
      fakeNow = c.times[i];
      PrintCapture quiet;
      // The history must carry over from one raise to the next here, or no run of quick errors
      // could build up.
      CaughtError e = CatchErrorKeepHistory([] { Com_Error(ERR_DROP, "again"); });
      EXPECT_EQ(e.code, c.codes[i]) << "error " << i + 1;
    }
  }
}

// A flush that raises a second error while the first is being handled.
bool raiseInFlush;
// Clears the flag before raising, so a flush reached while the second error is handled does not
// raise a third.
void RaisingFlush(char *) {
  if (raiseInFlush) {
    raiseInFlush = false;
    Com_Error(ERR_DROP, "second %d", 2);
  }
}

TEST_F(ErrorTest, ErrorWhileHandlingAnErrorIsRecursiveAndFatal) {
  static char buffer[8];
  Com_BeginRedirect(buffer, sizeof(buffer), RaisingFlush);
  strcpy(buffer, "1234567");  // full: the error's own print must flush
  raiseInFlush = true;
  CaughtError e = CatchError([] { Com_Error(ERR_DROP, "first"); });
  Com_EndRedirect();

  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "recursive error 'second 2' after: first");
  EXPECT_FALSE(Com_ErrorInProgress());
  // A cleared flag proves that the flush ran and the second error came from there.
  EXPECT_FALSE(raiseInFlush);
}

TEST_F(ErrorTest, ErrorCommandRaisesFatalOrDrop) {
  Cmd_TokenizeString("error");
  CaughtError fatal = CatchError(Com_Error_f);
  EXPECT_EQ(fatal.code, ERR_FATAL);
  EXPECT_EQ(fatal.text, "Testing fatal error");

  Cmd_TokenizeString("error drop");
  PrintCapture quiet;
  CaughtError drop = CatchError(Com_Error_f);
  EXPECT_EQ(drop.code, ERR_DROP);
  EXPECT_EQ(drop.text, "Testing drop error");
}

// The redirect owner is unwound by a drop error: it gets the error text and the
// redirect ends, so later prints no longer land in its buffer.
std::string ownerText;
void OwnerFlush(char *buffer) { ownerText += buffer; }

TEST_F(ErrorTest, DropErrorEndsAnActiveRedirect) {
  static char buffer[256];
  ownerText.clear();
  Com_BeginRedirect(buffer, sizeof(buffer), OwnerFlush);
  Com_Printf("rcon says hi\n");
  CatchError([] { Com_Error(ERR_DROP, "map failed"); });
  EXPECT_EQ(ownerText, "rcon says hi\n^8map failed\n");

  PrintCapture later;
  Com_Printf("after the error\n");
  EXPECT_EQ(later.Text(), "after the error\n");
  EXPECT_EQ(ownerText, "rcon says hi\n^8map failed\n");
}

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test run. The ^7
// between the words of the second message makes that match depend on the colour codes being
// removed.
TEST(ErrorDeathTest, FatalErrorEndsTheProgramWithCode3AndPlainText) {
  // stderr carries the dialog text, without colour codes.
  EXPECT_EXIT(Com_Error(ERR_FATAL, "^1disk %s", "gone"), ::testing::ExitedWithCode(3), "disk gone");
  EXPECT_EXIT(Sys_Error("^3bad ^7thing %d", 5), ::testing::ExitedWithCode(3), "bad thing 5");
}

TEST(ErrorDeathTest, DropErrorWithoutAReturnPointIsFatal) {
  EXPECT_EXIT(Com_Error(ERR_DROP, "nowhere to go"), ::testing::ExitedWithCode(3), "nowhere to go");
}

// ---------------------------------------------------------------------------

std::vector<std::string> flushed;
// Copies each flushed buffer into its own entry, so tests see where one piece ends and the next
// begins, even after the buffer is reused.
void CollectFlush(char *buffer) { flushed.push_back(buffer); }

TEST(RedirectTest, FlushesWhenTheNextTextWouldNotFitAndAtTheEnd) {
  char buffer[100];
  flushed.clear();
  int ringBefore = ConRing_Used();
  std::string a90(90, 'a'), b9(9, 'b'), c20(20, 'c');

  Com_BeginRedirect(buffer, sizeof(buffer), CollectFlush);
  Com_Printf("%s", a90.c_str());
  Com_Printf("%s", b9.c_str());  // 99 bytes: exactly fits
  EXPECT_TRUE(flushed.empty());
  Com_Printf("%s", c20.c_str());
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0], a90 + b9);
  EXPECT_EQ(std::string(buffer), c20);
  Com_EndRedirect();

  ASSERT_EQ(flushed.size(), 2u);
  EXPECT_EQ(flushed[1], c20);
  EXPECT_EQ(ConRing_Used(), ringBefore);  // redirected text reaches no console
}

// The ten held characters go out alone, not topped up with the long text. Then 250 splits into 99
// + 99 + 52, as each piece leaves one byte of the 100 for the terminator.
TEST(RedirectTest, TextLongerThanTheBufferGoesInPieces) {
  char buffer[100];
  flushed.clear();
  std::string a10(10, 'a'), long250(250, 'x');
  Com_BeginRedirect(buffer, sizeof(buffer), CollectFlush);
  Com_Printf("%s", a10.c_str());
  Com_Printf("%s", long250.c_str());
  Com_EndRedirect();
  EXPECT_EQ(flushed, (std::vector<std::string>{a10, std::string(99, 'x'), std::string(99, 'x'), std::string(52, 'x')}));
}

// Callback, buffer and size are each left out once; after that, prints still go to the console and
// ending the redirect flushes nothing.
TEST(RedirectTest, IncompleteRedirectIsIgnored) {
  char buffer[64];
  flushed.clear();
  Com_BeginRedirect(buffer, sizeof(buffer), nullptr);
  Com_BeginRedirect(nullptr, 64, CollectFlush);
  Com_BeginRedirect(buffer, 0, CollectFlush);
  int before = ConRing_Used();
  Com_Printf("to the console\n");
  // Compared for change, not growth, because adding text to a full ring can drop old lines and
  // lower the count.
  EXPECT_NE(ConRing_Used(), before);
  Com_EndRedirect();
  EXPECT_TRUE(flushed.empty());
}

TEST(PrintTest, TextIsCutAtTheBufferSize) {
  std::string longText(MAX_PRINT_MSG + 500, 'x');
  PrintCapture capture;
  Com_Printf("%s", longText.c_str());
  EXPECT_EQ(capture.Text(), std::string(MAX_PRINT_MSG - 1, 'x'));
}

// The value has to be exactly 1: at 2 nothing is printed either.
TEST(PrintTest, DeveloperPrintOnlyAtDeveloperOne) {
  Cvar_Get("developer", "0", CVAR_TEMP);
  const struct {
    const char *value;
    const char *printed;
  } cases[] = {{"0", ""}, {"1", "dev 7\n"}, {"2", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    Cvar_Set("developer", c.value);
    PrintCapture capture;
    Com_DPrintf("dev %d\n", 7);
    EXPECT_EQ(capture.Text(), c.printed);
  }
  Cvar_Set("developer", "0");
}

TEST(PrintTest, LevelledPrintForms) {
  const struct {
    int level;
    const char *printed;
  } cases[] = {
      {LOG_OFF, ""},
      {LOG_ERROR, "^1Error: ^7boom\n"},
      {LOG_WARN, "^3Warning: ^7boom\n"},
      {LOG_NOTICE, "boom\n"},
      {1, "boom\n"},
      {LOG_DEBUG, "Debug: boom\n"},
      {LOG_TRACE, "Trace: boom\n"},
      {42, "boom\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    PrintCapture capture;
    Com_Log(c.level, "boom");
    EXPECT_EQ(capture.Text(), c.printed);
  }

  PrintCapture capture;
  Com_Logf(LOG_WARN, "%s %d", "low ammo", 3);
  logEvent_t event = {123, LOG_ERROR, "100%s done"};  // text, never a format
  Com_LogEvent(&event);
  EXPECT_EQ(capture.Text(), "^3Warning: ^7low ammo 3\n^1Error: ^7100%s done\n");
}

// ---------------------------------------------------------------------------

std::string ReadRing() {
  std::string out;
  char piece[1024];
  int n;
  // Reading takes text out of the ring, so the loop ends when it is empty. n is passed on because
  // it, not a terminator, gives the length of the piece.
  while ((n = ConRing_Read(piece, sizeof(piece))) > 0) {
    out.append(piece, n);
  }
  return out;
}

TEST(ConRingTest, HoldsOneByteLessThanItsSize) {
  ConRing_Clear();
  std::string full(CONRING_SIZE - 1, 'x');
  EXPECT_EQ(ConRing_Append(full.c_str()), CONRING_SIZE - 1);
  EXPECT_EQ(ConRing_Used(), CONRING_SIZE - 1);
  EXPECT_EQ(ConRing_Free(), 0);
  // No newline to cut at: the whole old text goes.
  EXPECT_EQ(ConRing_Append("y"), 1);
  EXPECT_EQ(ReadRing(), "y");
  ConRing_Clear();
}

TEST(ConRingTest, OversizedTextLeavesTheRingUnchanged) {
  ConRing_Clear();
  ConRing_Append("keep me\n");
  // The ring holds 32767 bytes at most, so dropping all old text could not make room, and the old
  // text is kept.
  std::string huge(40000, 'z');
  EXPECT_EQ(ConRing_Append(huge.c_str()), 0);
  EXPECT_EQ(ReadRing(), "keep me\n");
  ConRing_Clear();
}

// Two lines use 24000 bytes and the third needs 12000, 3233 more than are free. Cutting only that
// much would leave a broken line, so all of one goes and two plus three remain, again 24000 bytes.
TEST(ConRingTest, DropsWholeOldLinesAndReadsOldestFirstAcrossTheWrap) {
  ConRing_Clear();
  std::string one(12000, '1'), two(12000, '2'), three(12000, '3');
  one.back() = two.back() = three.back() = '\n';
  ConRing_Append(one.c_str());
  ConRing_Append(two.c_str());
  // 8767 bytes free: the oldest line goes whole, and the text wraps.
  EXPECT_EQ(ConRing_Append(three.c_str()), 12000);
  EXPECT_EQ(ConRing_Used(), 24000);

  char first[100];
  ASSERT_EQ(ConRing_Read(first, 100), 100);
  EXPECT_EQ(std::string(first, 100), two.substr(0, 100));
  EXPECT_EQ(ReadRing(), two.substr(100) + three);
  EXPECT_EQ(ConRing_Used(), 0);
  EXPECT_EQ(ConRing_Read(first, 100), 0);
}

TEST(ConRingTest, SystemConsoleOutputGoesToTheRing) {
  ConRing_Clear();
  Sys_Print("line one\n");
  Com_Printf("line %d\n", 2);
  EXPECT_EQ(ReadRing(), "line one\nline 2\n");
}

}  // namespace
