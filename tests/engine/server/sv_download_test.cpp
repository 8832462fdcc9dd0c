// Downloads: archives sent in blocks inside the client's messages, and redirects to
// a real web server (Debian's nginx), against the real dedicated server and driven
// by the test client as a client drives them; in process, an archive of more blocks
// than a signed 16-bit number holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "server/server.h"
#include "support/fs_sandbox.h"
#include "support/server_process.h"
#include "support/web_server.h"
#include "test_client/test_client.h"
#include "zu_info.h"
#include "zu_string.h"

namespace {

const int kFrame = 10;  // ms between the client's messages

// Bytes that differ from block to block, so a block out of its place shows.
std::string PatternBytes(size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char &c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = (char)(x >> 24);
  }
  return bytes;
}

// A session that has its gamestate and stays out of the world, as a client does
// while it fetches archives.
std::unique_ptr<tcSession_t> Prime(ServerProcess &server, const std::string &userinfo = "\\name\\fetcher") {
  auto s = std::make_unique<tcSession_t>();
  EXPECT_TRUE(TC_Connect(s.get(), server.Port(), userinfo, "", 15000)) << s->error;
  EXPECT_TRUE(TC_RunUntilState(s.get(), TC_PRIMED, kFrame, 15000)) << s->error << "\n" << server.Log();
  return s;
}

// Messages without usercmds for a while.
void Idle(tcSession_t *s, int msec) {
  for (int spent = 0; spent < msec && s->state != TC_DISCONNECTED; spent += kFrame) {
    TC_SendUsercmds(s, nullptr, 0);
    TC_Drain(s, kFrame);
  }
}

// Sends messages until the server's answer to the commands queued so far has come:
// a gamestate after count, or the end of the session.
bool RunUntilGamestate(tcSession_t *s, int count, int timeoutMsec = 5000) {
  for (int spent = 0; spent < timeoutMsec && s->state != TC_DISCONNECTED; spent += kFrame) {
    if (s->gamestates > count) return true;
    TC_SendUsercmds(s, nullptr, 0);
    TC_Drain(s, kFrame);
  }
  return s->gamestates > count;
}

bool SawDownloadMessage(const tcSession_t *s) { return s->download.messages > 0; }

TEST(ServerDownloadTest, ArchiveInWindowsResentAfterASilenceAndCompleted) {
  ServerProcess server({}, [](const std::string &home) {
    WritePk3(home + "/testgame/data.pk3", {{"blob.bin", PatternBytes(36000, 1)}}, true);
  });
  ASSERT_TRUE(server.Running()) << server.Log();
  std::string archive = ReadBytes(server.Home() + "/testgame/data.pk3");
  ASSERT_GT(archive.size(), 2u * MAX_DOWNLOAD_WINDOW * MAX_DOWNLOAD_BLKSIZE);  // more than two windows
  auto idle = Prime(server, "\\name\\idle");
  auto s = Prime(server);

  // Unanswered, one window goes out and then nothing until a second has passed,
  // when the first unacknowledged block comes again.
  s->download.acknowledge = false;
  TC_BeginDownload(s.get(), "testgame/data.pk3");
  Idle(s.get(), 800);
  EXPECT_EQ(s->download.blocks, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(s->download.size, (int)archive.size());

  // From the resent block on, acknowledged in order, the whole archive arrives.
  s->download.acknowledge = true;
  ASSERT_TRUE(TC_RunDownload(s.get(), kFrame, 20000)) << s->error << s->disconnectReason << "\n" << server.Log();
  ASSERT_GE(s->download.blocks.size(), 9u);
  EXPECT_EQ(s->download.blocks[8], 0);
  EXPECT_GE(s->download.blockTimes[8] - s->download.blockTimes[7], 950);
  EXPECT_TRUE(s->download.data == archive);
  // Every block taken once, and last the empty one.
  EXPECT_EQ(s->download.expectedBlock, ((int)archive.size() + MAX_DOWNLOAD_BLKSIZE - 1) / MAX_DOWNLOAD_BLKSIZE + 1);
  EXPECT_NE(server.WaitFor("clientDownload: 1 : file \"testgame/data.pk3\" completed"), std::string::npos);
  EXPECT_EQ(server.Count("clientDownload: 1 : beginning \"testgame/data.pk3\""), 1);
  EXPECT_EQ(server.Count("'fetcher' downloading at sv_dl_maxrate (42000)"), 1);

  // "donedl" brings the level's gamestate again.
  TC_AddReliableCommand(s.get(), "donedl");
  EXPECT_TRUE(RunUntilGamestate(s.get(), 1));
  EXPECT_EQ(s->state, TC_PRIMED);

  // A client that asked for nothing is sent nothing of it.
  TC_Drain(idle.get(), 200);
  EXPECT_FALSE(SawDownloadMessage(idle.get()));
  EXPECT_NE(idle->state, TC_DISCONNECTED);
}

TEST(ServerDownloadTest, RefusalsAndDrops) {
  std::string home;
  ServerProcess server({}, [&](const std::string &h) {
    home = h;
    WritePk3(h + "/testgame/data.pk3", {{"blob.bin", PatternBytes(30000, 2)}}, true);
    WritePk3(h + "/testgame/gone.pk3", {{"blob.bin", "soon gone"}}, true);
  });
  ASSERT_TRUE(server.Running()) << server.Log();
  // Loaded at the map's start, then taken away on disk.
  std::filesystem::remove(home + "/testgame/gone.pk3");
  std::string archive = ReadBytes(home + "/testgame/data.pk3");

  // Only a loaded archive, by its whole folder/base name, is served; the bytes come
  // from the archive's own file, so a name in other letter case still gets them.
  struct {
    std::string name;
    bool served;
  } names[] = {
      {"testgame/data.pk3", true},
      {"TESTGAME/Data.PK3", true},
      {"../testgame/data.pk3", false},
      {"testgame/../testgame/data.pk3", false},
      {"testgame/./data.pk3", false},
      {"/testgame/data.pk3", false},
      {home + "/testgame/data.pk3", false},
      {"main/data.pk3", false},
      {"data.pk3", false},
      {"testgame/data", false},
      {"testgame/nothere.pk3", false},
      {"testgame/" + std::string(60, 'x') + "data.pk3", false},
  };
  for (const auto &c : names) {
    auto s = Prime(server);
    TC_BeginDownload(s.get(), c.name);
    bool done = TC_RunDownload(s.get(), kFrame, 10000);
    EXPECT_EQ(done, c.served) << c.name << ": " << s->disconnectReason;
    if (c.served) {
      EXPECT_TRUE(s->download.data == archive) << c.name;
    } else {
      EXPECT_EQ(s->disconnectReason, "illegal download request") << c.name;
      EXPECT_FALSE(SawDownloadMessage(s.get())) << c.name;
    }
    TC_Disconnect(s.get());
  }

  // Acknowledgements that are not of the first block owed break the download.
  struct {
    const char *ack;
    bool afterBlocks;  // sent once the first blocks have come
  } acks[] = {{"nextdl 1", true}, {"nextdl x", true}, {"nextdl 0", false}};
  for (const auto &c : acks) {
    auto s = Prime(server);
    if (c.afterBlocks) {
      s->download.acknowledge = false;
      TC_BeginDownload(s.get(), "testgame/data.pk3");
      for (int spent = 0; spent < 3000 && s->download.blocks.size() < 2; spent += kFrame) Idle(s.get(), kFrame);
      ASSERT_GE(s->download.blocks.size(), 2u) << c.ack;
    }
    TC_AddReliableCommand(s.get(), c.ack);
    Idle(s.get(), 1000);
    EXPECT_EQ(s->disconnectReason, "broken download") << c.ack;
    TC_Disconnect(s.get());
  }

  // Refusals the client reads in place of block 0.
  struct {
    const char *console;
    const char *name;
    std::string text;
  } refusals[] = {
      {"set sv_allowDownload 0", "testgame/data.pk3",
       "Could not download \"testgame/data.pk3\" because autodownloading is disabled on the server.\n\nSet "
       "autodownload to No in your settings and you might be able to connect even if you don't have the file.\n"},
      {"set sv_pure 1", "testgame/data.pk3",
       "Could not download \"testgame/data.pk3\" because autodownloading is disabled on the server.\n\nYou will "
       "need to get this file elsewhere before you can connect to this pure server.\n"},
      {"set sv_allowDownload 1; set sv_pure 0", "testgame/gone.pk3",
       "File \"testgame/gone.pk3\" not found on server for autodownloading.\n"},
  };
  for (const auto &c : refusals) {
    server.Console(c.console);
    server.Console(std::string("echo applied: ") + c.console);
    ASSERT_NE(server.WaitFor(std::string("applied: ") + c.console), std::string::npos);
    auto s = Prime(server);
    TC_BeginDownload(s.get(), c.name);
    EXPECT_FALSE(TC_RunDownload(s.get(), kFrame, 5000));
    EXPECT_EQ(s->download.error, c.text) << c.console;
    // Said once: the server forgets the request.
    size_t seen = s->download.blocks.size();
    Idle(s.get(), 300);
    EXPECT_EQ(s->download.blocks.size(), seen);
    EXPECT_NE(s->state, TC_DISCONNECTED);
    TC_Disconnect(s.get());
  }
}

// The redirect handshake with nginx serving the archives: the base URL holds a
// damaged copy, the fallback URL the right one.
TEST(ServerDownloadTest, RedirectsToAWebServerWithTheirFallbacks) {
  char scratch[] = "/tmp/cdm_www_XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  std::string web = scratch;
  // The archive holds the cgame module, so the server references it and a client
  // learns its checksum from the systeminfo. Its name needs escaping in a URL.
  const std::string name = "testgame/pack#1+web.pk3";
  Pk3Members members = {{"vm/cgame.zvm", PatternBytes(20000, 3)}};
  WritePk3(web + "/right/" + name, members, true);
  WritePk3(web + "/damaged/" + name, {{"vm/cgame.zvm", PatternBytes(20000, 4)}}, true);
  WebServer www({{"/base", web + "/damaged"}, {"/fallback", web + "/right"}});
  ASSERT_TRUE(www.Running()) << www.Log();

  ServerProcess server({"+set", "sv_wwwDownload", "1", "+set", "sv_wwwBaseURL", www.Url("/base"), "+set",
                        "sv_wwwFallbackURL", www.Url("/fallback")},
                       [&](const std::string &home) { WritePk3(home + "/" + name, members, true); });
  ASSERT_TRUE(server.Running()) << server.Log();
  const std::string archive = ReadBytes(server.Home() + "/" + name);
  auto s = Prime(server, "\\name\\surfer\\cl_wwwDownload\\1");

  // What the server announces for the archive, as a client compares it.
  Cmd_TokenizeString(Info_ValueForKey(s->configstrings[1].c_str(), "sv_referencedPaks"));
  std::vector<std::string> sums;
  for (int i = 0; i < Cmd_Argc(); i++) sums.push_back(Cmd_Argv(i));
  Cmd_TokenizeString(Info_ValueForKey(s->configstrings[1].c_str(), "sv_referencedPakNames"));
  std::string announced;
  for (int i = 0; i < Cmd_Argc() && i < (int)sums.size(); i++) {
    if (std::string(Cmd_Argv(i)) + ".pk3" == name) announced = sums[i];
  }
  ASSERT_FALSE(announced.empty()) << s->configstrings[1];

  // Fetches the redirect's URL; the checksum of what came, as a client computes it.
  auto fetch = [&](std::string *bytes) {
    std::string error;
    EXPECT_TRUE(TC_HttpGet(s->download.url, bytes, &error, 10000)) << s->download.url << ": " << error;
    std::string path = web + "/fetched.pk3";
    WriteBytes(path, *bytes);
    int checksum = 0, pure = 0;
    EXPECT_TRUE(TC_PakChecksums(path, 0, &checksum, &pure));
    return std::to_string(checksum);
  };
  auto redirect = [&]() {
    TC_BeginDownload(s.get(), name);
    EXPECT_FALSE(TC_RunDownload(s.get(), kFrame, 5000));
    TC_AddReliableCommand(s.get(), "wwwdl ack");
    return s->download.redirects;
  };

  // To the base URL, the name escaped; the copy there is damaged.
  ASSERT_EQ(redirect(), 1) << server.Log();
  EXPECT_EQ(s->download.url, www.Url("/base") + "/testgame/pack%231%2Bweb.pk3");
  EXPECT_EQ(s->download.redirectSize, (int)archive.size());
  EXPECT_EQ(s->download.redirectFlags, 0);
  std::string bytes;
  EXPECT_NE(fetch(&bytes), announced);
  int gamestates = s->gamestates;
  TC_AddReliableCommand(s.get(), "wwwdl chkfail");
  ASSERT_TRUE(RunUntilGamestate(s.get(), gamestates)) << server.Log();
  EXPECT_NE(server.WaitFor("client 'surfer' reports that the redirect download for '" + name + "' had wrong checksum"),
            std::string::npos);

  // Asked again, to the fallback URL, with no size; that copy is right.
  ASSERT_EQ(redirect(), 2);
  EXPECT_EQ(s->download.url, www.Url("/fallback") + "/testgame/pack%231%2Bweb.pk3");
  EXPECT_EQ(s->download.redirectSize, 0);
  EXPECT_EQ(fetch(&bytes), announced);
  EXPECT_TRUE(bytes == archive);
  TC_AddReliableCommand(s.get(), "wwwdl done");
  TC_AddReliableCommand(s.get(), "donedl");
  gamestates = s->gamestates;
  ASSERT_TRUE(RunUntilGamestate(s.get(), gamestates)) << server.Log();

  // Without a fallback URL, a failed redirect falls back to the blocks.
  server.Console("set sv_wwwFallbackURL \"\"");
  server.Console("echo fallback cleared");
  ASSERT_NE(server.WaitFor("fallback cleared"), std::string::npos);
  ASSERT_EQ(redirect(), 3);
  EXPECT_EQ(s->download.url, www.Url("/base") + "/testgame/pack%231%2Bweb.pk3");
  gamestates = s->gamestates;
  TC_AddReliableCommand(s.get(), "wwwdl fail");
  ASSERT_TRUE(RunUntilGamestate(s.get(), gamestates));
  TC_BeginDownload(s.get(), name);
  ASSERT_TRUE(TC_RunDownload(s.get(), kFrame, 10000)) << server.Log();
  EXPECT_TRUE(s->download.data == archive);
  EXPECT_NE(server.WaitFor("Client 'surfer': falling back to regular downloading for failed file " + name),
            std::string::npos);
  EXPECT_EQ(s->download.redirects, 3);

  // A redirect to be finished disconnected: the client's "bbl8r" ends its session.
  server.Console("set sv_wwwDlDisconnected 1");
  server.Console("echo disconnected mode");
  ASSERT_NE(server.WaitFor("disconnected mode"), std::string::npos);
  ASSERT_EQ(redirect(), 4);
  EXPECT_EQ(s->download.redirectFlags, 1);
  TC_AddReliableCommand(s.get(), "wwwdl bbl8r");
  Idle(s.get(), 1000);
  EXPECT_EQ(s->disconnectReason, "acking disconnected download mode");

  // Reports no redirect asked for, or words no client sends, drop the client.
  struct {
    std::vector<std::string> commands;
    std::string reason;
  } strays[] = {
      {{"wwwdl done"}, "SV_WWWDownload: unexpected wwwdl done"},
      {{"download " + name, "wwwdl ack", "wwwdl later"}, "SV_WWWDownload: unknown wwwdl subcommand 'later'"},
  };
  for (const auto &c : strays) {
    auto other = Prime(server, "\\name\\stray\\cl_wwwDownload\\1");
    for (const std::string &command : c.commands) {
      TC_AddReliableCommand(other.get(), command);
      Idle(other.get(), 200);
    }
    Idle(other.get(), 500);
    EXPECT_EQ(other->disconnectReason, c.reason);
    TC_Disconnect(other.get());
  }
  TC_Disconnect(s.get());
  www.Stop();
  std::filesystem::remove_all(web);
}

// In process: the server's writer and acknowledgement against the test client's
// reading of the block numbers, for an archive past 32767 blocks.
TEST(ServerDownloadTest, AnArchiveOfMoreBlocksThanASignedShortArrivesWhole) {
  FsSandbox fs;
  const int kMegabytes = 64;
  Pk3Members members;
  members.emplace_back("big.bin", PatternBytes(kMegabytes << 20, 5));
  WritePk3(fs.Base("main/big.pk3"), members, true);
  members.clear();
  fs.Start();
  SV_Init();
  Cvar_Set("sv_dl_maxRate", "1000000");
  memset(&svs, 0, sizeof(svs));
  svs.clientCount = 1;
  svs.clients = (client_t *)calloc(1, sizeof(client_t));
  svs.time = 1000;
  client_t *cl = &svs.clients[0];
  cl->state = CS_PRIMED;
  cl->rate = 90000;
  cl->snapshotMsec = 1000;
  auto s = std::make_unique<tcSession_t>();
  s->state = TC_PRIMED;

  TC_BeginDownload(s.get(), "main/big.pk3");
  Cmd_TokenizeString("download main/big.pk3");
  SV_BeginDownload_f(cl);
  static byte buffer[MAX_MSGLEN];
  for (int round = 0; round < 100000 && !s->download.complete; round++) {
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    SV_WriteDownloadToClient(cl, &msg);
    MSG_WriteByte(&msg, SVO_EOF);
    ASSERT_FALSE(msg.overflowed);
    ASSERT_EQ(cl->state, CS_PRIMED) << "dropped at block " << s->download.expectedBlock;
    MSG_BeginReading(&msg);
    while (MSG_ReadByte(&msg) == SVO_DOWNLOAD) ASSERT_TRUE(TC_ParseDownload(s.get(), &msg)) << s->error;
    // The client's acknowledgements, as the server runs them.
    for (int i = s->reliableAcknowledge + 1; i <= s->reliableSequence; i++) {
      Cmd_TokenizeString(s->reliableCommands[i & (TC_RELIABLE_COMMANDS - 1)]);
      if (!strcmp(Cmd_Argv(0), "nextdl")) SV_NextDownload_f(cl);
    }
    s->reliableAcknowledge = s->reliableSequence;
    svs.time += 25;
  }
  EXPECT_TRUE(s->download.complete);
  EXPECT_GT(s->download.expectedBlock, 32768);
  EXPECT_TRUE(s->download.data == ReadBytes(fs.Base("main/big.pk3")));
  EXPECT_EQ(cl->downloadName[0], '\0');
  SV_FreeClient(cl);
  free(svs.clients);
  memset(&svs, 0, sizeof(svs));
}

}  // namespace
