#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sys.h"
#include "support/print_capture.h"

namespace {

// Puts fds in place of standard input and standard error while it lives, and
// restores both (and the console) afterwards.
class StdioSwap {
 public:
  StdioSwap(int in, int err) {
    fflush(stderr);
    savedIn_ = dup(STDIN_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    dup2(in, STDIN_FILENO);
    dup2(err, STDERR_FILENO);
  }
  ~StdioSwap() {
    CON_Close();
    dup2(savedIn_, STDIN_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedIn_);
    close(savedErr_);
  }

 private:
  int savedIn_, savedErr_;
};

// Everything waiting on fd, without blocking.
std::string ReadAvailable(int fd) {
  std::string text;
  char buffer[4096];
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, (size_t)n);
  }
  return text;
}

// The lines the console hands out for the input, polled until none is left.
std::vector<std::string> Lines(int limit = 50) {
  std::vector<std::string> lines;
  for (int i = 0; i < limit; i++) {
    const char *line = Sys_ConsoleInput();
    if (line) lines.push_back(line);
  }
  return lines;
}

TEST(SysConsole, PipedLinesAreReadWholeAndCut) {
  int in[2], err[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(err), 0);
  {
    StdioSwap swap(in[0], err[1]);
    CON_Init();
    PrintCapture capture;  // keeps the echoed lines off the test's console
    std::string text = "first\nsecond\ttab\x01\n" + std::string(300, 'a') + "\n\xc3\xa9t\xc3\xa9\nlast";
    ASSERT_EQ(write(in[1], text.data(), text.size()), (ssize_t)text.size());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"first", "second tab", std::string(255, 'a'), "\xc3\xa9t\xc3\xa9"}));
    close(in[1]);  // the end of input completes the last line
    EXPECT_EQ(Lines(), (std::vector<std::string>{"last"}));
    EXPECT_EQ(Sys_ConsoleInput(), nullptr);
    EXPECT_NE(capture.Text().find("]first\n"), std::string::npos);
  }
  close(in[0]);
  close(err[0]);
  close(err[1]);
}

TEST(SysConsole, OutputOffATerminalHasNoColourCodes) {
  int in[2], err[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(err), 0);
  {
    StdioSwap swap(in[0], err[1]);
    CON_Init();
    CON_Output("^1red ^7white ^^ two\n");
    EXPECT_EQ(ReadAvailable(err[0]), "red white ^^ two\n");
  }
  for (int fd : {in[0], in[1], err[0], err[1]}) close(fd);
}

class TerminalConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    swap_ = new StdioSwap(slave_, slave_);
    CON_Init();
    ReadAvailable(master_);
  }
  void TearDown() override {
    delete swap_;
    close(slave_);
    close(master_);
  }
  void Type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size());
    usleep(20000);  // the terminal hands the bytes over
  }
  int master_ = -1, slave_ = -1;
  StdioSwap *swap_ = nullptr;
};

TEST_F(TerminalConsole, KeysEditTheInputLine) {
  PrintCapture capture;
  struct Case {
    std::string keys;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"abc\r", {"abc"}},
      {"ab\x7f" "c\r", {"ac"}},
      {"h\xc3\xa9\x7fi\r", {"hi"}},       // backspace takes a whole character
      {"\x1b[Cx\x1bOPy\x1b[15~\r", {"xy"}},  // cursor and function keys are not text
      {"junk\x15ok\n", {"ok"}},             // Ctrl-U empties the line
      {"\r\rz\r", {"z"}},                  // an empty line hands nothing out
      {std::string(300, 'q') + "\r", {std::string(255, 'q')}},
      {"one\rtwo\r", {"one", "two"}},
  };
  for (const Case &c : cases) {
    Type(c.keys);
    EXPECT_EQ(Lines(), c.lines) << c.keys;
  }
}

TEST_F(TerminalConsole, OutputIsColouredAndKeepsTheInputLineBelow) {
  Type("par");
  EXPECT_EQ(Sys_ConsoleInput(), nullptr);
  ReadAvailable(master_);
  CON_Output("^1red^7 x\n");
  std::string shown = ReadAvailable(master_);
  // The input line is cleared, the text printed in colour, the line drawn again.
  EXPECT_EQ(shown.find("\r\033[K"), 0u) << shown;
  EXPECT_NE(shown.find("\033[91mred\033[0m x\033[0m\r\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 8), "]par\033[0m") << shown;

  // After output without a line end the input line waits for the rest.
  CON_Output("partial");
  shown = ReadAvailable(master_);
  EXPECT_EQ(shown.find("]par"), std::string::npos) << shown;
}

}  // namespace
