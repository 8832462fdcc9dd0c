// Downloads in process: download operations written with the engine's message
// writer as a server could write them, including what the project's server never
// sends (blocks out of order or unasked, bad sizes, file:// redirects), and the
// reliable commands the client answers with.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cl_fixture.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "support/print_capture.h"
#include "zu_game.h"

namespace {

// The reliable commands queued since `from`.
std::vector<std::string> QueuedSince(int from) {
  std::vector<std::string> texts;
  for (int i = from + 1; i <= clc.reliableSequence; i++) {
    texts.push_back(clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
  }
  return texts;
}

bool Queued(int from, const std::string &text) {
  for (const std::string &t : QueuedSince(from))
    if (t == text) return true;
  return false;
}

// A block as the server writes it: its low 16 bits, and the size with the first.
void WriteBlock(msg_t *msg, int block, const std::string &chunk, int size = 1000) {
  MSG_WriteByte(msg, svc_download);
  MSG_WriteShort(msg, block & 0xffff);
  if (block == 0) MSG_WriteLong(msg, size);
  MSG_WriteShort(msg, (int)chunk.size());
  MSG_WriteData(msg, chunk.data(), (int)chunk.size());
}

void WriteRedirect(msg_t *msg, const std::string &url, int size, int flags) {
  MSG_WriteByte(msg, svc_download);
  MSG_WriteShort(msg, -1);
  MSG_WriteString(msg, url.c_str());
  MSG_WriteLong(msg, size);
  MSG_WriteLong(msg, flags);
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class ClientDownloadTest : public ClientTest {
 protected:
  // One archive asked for, as the file system's comparison lists it.
  void Request(const char *pair = "@main/fetch.pk3@main/fetch.pk3") {
    // What the file system restarts on once the files came.
    WriteText(sandbox.Base("main/default.cfg"), "// the defaults\n");
    Connect();
    Zu_strncpyz(clc.download.list, pair, sizeof(clc.download.list));
    CL_NextDownload();
  }
  // Frames of the HTTP step until the transfer leaves the running state.
  void RunTransfer() {
    for (int i = 0; i < 500 && clc.download.http && !clc.download.httpAborting; i++) {
      CL_WWWDownload();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST_F(ClientDownloadTest, BlocksAreStoredInOrderAndTheLastOneHandsOver) {
  int from = clc.reliableSequence;
  Request();
  EXPECT_TRUE(Queued(from, "download main/fetch.pk3"));
  EXPECT_STREQ(cls.downloadTempName, "main/fetch.pk3.tmp");

  from = clc.reliableSequence;
  ASSERT_FALSE(Parse([](msg_t *m) {
                 WriteBlock(m, 1, "out of order");
                 WriteBlock(m, 0, "first ");
                 WriteBlock(m, 0, "again ");  // the resend of a block already stored
                 WriteBlock(m, 1, "second");
               }).raised);
  EXPECT_EQ(QueuedSince(from), (std::vector<std::string>{"nextdl 0", "nextdl 1"}));
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadSize"), 1000);
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_downloadCount"), 12);

  from = clc.reliableSequence;
  CaughtError e = Parse([](msg_t *m) { WriteBlock(m, 2, ""); });
  ASSERT_FALSE(e.raised) << e.text;
  EXPECT_EQ(ReadBytes(sandbox.Home("main/fetch.pk3")), "first second");
  EXPECT_FALSE(Exists(sandbox.Home("main/fetch.pk3.tmp")));
  // The file system restarts and the server is asked for a new gamestate.
  EXPECT_EQ(QueuedSince(from), (std::vector<std::string>{"nextdl 2", "donedl"}));
  EXPECT_EQ(cls.state, CONN_CONNECTED);
  EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "");
  EXPECT_FALSE(cls.downloadRestart);
}

TEST_F(ClientDownloadTest, AZeroLengthFirstChunkMakesAnEmptyFile) {
  Request("@main/a.pk3@main/a.pk3@main/b.pk3@main/b.pk3");
  int from = clc.reliableSequence;
  ASSERT_FALSE(Parse([](msg_t *m) { WriteBlock(m, 0, "", 0); }).raised);
  EXPECT_TRUE(Exists(sandbox.Home("main/a.pk3")));
  EXPECT_EQ(ReadBytes(sandbox.Home("main/a.pk3")), "");
  // The next one of the list is asked for at once.
  EXPECT_EQ(QueuedSince(from), (std::vector<std::string>{"nextdl 0", "download main/b.pk3"}));
}

// Block numbers travel as 16 bits and are matched on them; the client's count
// goes on growing, and 0xFFFF is a redirect only before the file's first block.
TEST_F(ClientDownloadTest, BlocksPastWhatAShortCountsStayInStep) {
  Request();
  ASSERT_FALSE(Parse([](msg_t *m) { WriteBlock(m, 0, "0."); }).raised);
  int from = clc.reliableSequence;
  ASSERT_FALSE(Parse([](msg_t *m) { WriteBlock(m, 65535, "stray"); }).raised);
  EXPECT_EQ(QueuedSince(from), std::vector<std::string>{});
  // A transfer 32767 blocks in.
  clc.download.block = 32767;
  ASSERT_FALSE(Parse([](msg_t *m) {
                 WriteBlock(m, 32767, "a.");
                 WriteBlock(m, 32768, "b.");
               }).raised);
  clc.download.block = 65535;
  ASSERT_FALSE(Parse([](msg_t *m) {
                 WriteBlock(m, 65535, "c.");
                 WriteBlock(m, 65536, "d");  // travels as 0, without a size
               }).raised);
  EXPECT_EQ(QueuedSince(from),
            (std::vector<std::string>{"nextdl 32767", "nextdl 32768", "nextdl 65535", "nextdl 65536"}));
  EXPECT_FALSE(clc.download.http);
  ASSERT_FALSE(Parse([](msg_t *m) { WriteBlock(m, 65537, ""); }).raised);
  EXPECT_EQ(ReadBytes(sandbox.Home("main/fetch.pk3")), "0.a.b.c.d");
}

TEST_F(ClientDownloadTest, AnUnaskedBlockIsReadWholeAndTheNextOpStillRuns) {
  Connect();
  int from = clc.reliableSequence;
  PrintCapture capture;
  ASSERT_FALSE(Parse([](msg_t *m) {
                 WriteBlock(m, 5, std::string(3000, 'x'));
                 WriteRedirect(m, "http://127.0.0.1:1/x.pk3", 10, 0);
                 MSG_WriteByte(m, svc_serverCommand);
                 MSG_WriteLong(m, 1);
                 MSG_WriteString(m, "print after");
               }).raised);
  EXPECT_NE(capture.Text().find("Server sending download, but no download was requested\n"), std::string::npos);
  EXPECT_EQ(QueuedSince(from), (std::vector<std::string>{"stopdl", "stopdl"}));
  EXPECT_EQ(clc.serverCommandSequence, 1);
  EXPECT_STREQ(clc.serverCommands[1], "print after");
  EXPECT_FALSE(clc.download.http);
}

TEST_F(ClientDownloadTest, RefusalsAndBadChunkSizesDropTheConnection) {
  struct {
    const char *name;
    std::function<void(msg_t *)> write;
    const char *error;
  } cases[] = {
      {"the server's refusal, shown as it is",
       [](msg_t *m) {
         MSG_WriteByte(m, svc_download);
         MSG_WriteShort(m, 0);
         MSG_WriteLong(m, -1);
         MSG_WriteString(m, "no %s%n for you");
       },
       "no %s%n for you"},
      {"a chunk over 32768 bytes",
       [](msg_t *m) {
         MSG_WriteByte(m, svc_download);
         MSG_WriteShort(m, 0);
         MSG_WriteLong(m, 50000);
         MSG_WriteShort(m, 40000);
       },
       "CL_ParseDownload: Invalid size -25536 for download chunk."},
  };
  for (const auto &c : cases) {
    Request();
    CaughtError e = Parse(c.write);
    EXPECT_TRUE(e.raised) << c.name;
    EXPECT_EQ(e.code, ERR_DROP) << c.name;
    EXPECT_EQ(e.text, c.error) << c.name;
    EXPECT_FALSE(Exists(sandbox.Home("main/fetch.pk3"))) << c.name;
  }
}

// Only http and https: a file:// redirect fails without a byte of the file read.
TEST_F(ClientDownloadTest, ARedirectToALocalFileFails) {
  WriteText(sandbox.Root() + "/secret.txt", "not for the server");
  Request();
  int from = clc.reliableSequence;
  ASSERT_FALSE(Parse([&](msg_t *m) { WriteRedirect(m, "file://" + sandbox.Root() + "/secret.txt", 18, 0); }).raised);
  EXPECT_TRUE(clc.download.http);
  RunTransfer();
  EXPECT_EQ(QueuedSince(from), (std::vector<std::string>{"wwwdl ack", "wwwdl fail"}));
  EXPECT_TRUE(clc.download.httpAborting);
  EXPECT_FALSE(Exists(sandbox.Home("main/fetch.pk3")));
  EXPECT_EQ(ReadBytes(sandbox.Home("main/fetch.pk3.tmp")), "");
}

// A redirected archive whose checksum is wrong is noted, and its next redirect is
// refused so the server sends it itself. Only redirected archives are noted.
TEST_F(ClientDownloadTest, ABadRedirectedArchiveIsRefusedNextTime) {
  Connect();
  Zu_strncpyz(clc.download.redirectedList, "@main/web.pk3@main/webx.pk3", sizeof(clc.download.redirectedList));
  EXPECT_EQ(CL_NoteBadRedirectChecksum("main/other.pk3"), 0);
  EXPECT_EQ(CL_NoteBadRedirectChecksum("main/web"), 0);
  EXPECT_EQ(CL_NoteBadRedirectChecksum("main/web.pk3"), 1);
  EXPECT_STREQ(clc.download.badChecksumList, "@main/web.pk3");

  Request("@main/web.pk3@main/web.pk3");
  int from = clc.reliableSequence;
  PrintCapture capture;
  ASSERT_FALSE(Parse([](msg_t *m) { WriteRedirect(m, "http://127.0.0.1:1/main/web.pk3", 100, 1); }).raised);
  EXPECT_EQ(QueuedSince(from), (std::vector<std::string>{"wwwdl ack", "wwwdl fail"}));
  EXPECT_NE(capture.Text().find("refusing redirect to http://127.0.0.1:1/main/web.pk3 by server (bad checksum)"),
            std::string::npos);
  EXPECT_FALSE(cls.disconnectedDownload);
}

// The name kept for the redirect is the whole local name, however long.
TEST_F(ClientDownloadTest, TheNameBeforeARedirectIsKeptWhole) {
  std::string local = "main/" + std::string(70, 'n') + ".0badc0de.pk3";
  Request(("@main/n.pk3@" + local).c_str());
  ASSERT_FALSE(Parse([](msg_t *m) { WriteRedirect(m, "http://127.0.0.1:1/main/n.pk3", 100, 0); }).raised);
  EXPECT_EQ(cls.originalDownloadName, local);
  EXPECT_EQ(std::string(cls.downloadTempName), sandbox.Home(local + ".tmp"));
}

TEST_F(ClientDownloadTest, TheGamestatesMissingArchivesAreFetchedOrListed) {
  auto gamestate = [](msg_t *m) {
    MSG_WriteByte(m, svc_gamestate);
    MSG_WriteLong(m, 0);
    MSG_WriteByte(m, svc_configstring);
    MSG_WriteShort(m, CS_SYSTEMINFO);
    MSG_WriteBigString(m, "\\sv_serverid\\7\\sv_referencedPaks\\1234 \\sv_referencedPakNames\\main/absent");
    MSG_WriteByte(m, svc_EOF);
    MSG_WriteLong(m, 0);
    MSG_WriteLong(m, 0);
  };
  struct {
    const char *allow;
    connState_t state;
    bool asked;
  } cases[] = {{"1", CONN_CONNECTED, true}, {"0", CONN_PRIMED, false}};  // the level loaded
  for (const auto &c : cases) {
    Cvar_Set("cl_allowDownload", c.allow);
    Connect();
    int from = clc.reliableSequence;
    ASSERT_FALSE(Parse(gamestate).raised) << c.allow;
    EXPECT_STREQ(Cvar_VariableString("com_missingFiles"), "main/absent.pk3\n") << c.allow;
    EXPECT_EQ(Queued(from, "download main/absent.pk3"), c.asked) << c.allow;
    EXPECT_EQ(cls.state, c.state) << c.allow;
    CL_Disconnect(0);
  }
}

}  // namespace
