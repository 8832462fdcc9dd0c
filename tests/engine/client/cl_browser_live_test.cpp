// The server browser against real programs on this machine: public dedicated
// servers announcing themselves to the master stand-in, found through it and
// pinged by the client in process; and the engine's client as a process pinging
// and querying a server, and taking the message of the day from the stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cl_browser_fixture.h"
#include "cl_fixture.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "mapwriter.h"
#include "support/client_process.h"
#include "support/master_standin.h"
#include "support/print_capture.h"
#include "support/server_process.h"
#include "zu_info.h"

namespace {

const int kWait = 20000;
const int kTries = 200;  // of a question a process answers at once, 50 ms apart

// Bravo hands this to its ServerProcess, to be run with the server's home directory. When the
// scene or the map can't be built it returns before writing, so the home gets no skirmish file at
// all.
void WriteSkirmish(const std::string &home) {
  mwScene scene;
  mwMap map;
  std::string error;
  if (!MW_MakeScene("skirmish", 0, &scene) || !MW_Build(scene, &map, &error)) return;
  WriteText(home + "/main/maps/skirmish.bsp", "");  // makes the folders
  MW_WriteFile(map, (home + "/main/maps/skirmish.bsp").c_str(), &error);
}

// The common list is taken by value, so the caller's copy stays as it was and can start the next
// server too.
std::vector<std::string> Args(std::vector<std::string> common, const std::vector<std::string> &more) {
  common.insert(common.end(), more.begin(), more.end());
  return common;
}

class BrowserLiveTest : public BrowserNetTest {};

TEST_F(BrowserLiveTest, ServersFoundThroughTheMasterArePingedWithTheirInfo) {
  MasterStandIn master;
  ASSERT_TRUE(master.Running());
  const std::vector<std::string> announced = {"+set", "dedicated", "2", "+set", "sv_master1", master.Address()};
  ServerProcess alpha(Args(announced, {"+set", "fs_game", "main", "+set", "sv_hostname", "Alpha", "+set",
                                       "sv_maxclients", "12"}));
  ServerProcess bravo(Args(announced, {"+set", "fs_game", "main", "+set", "sv_hostname", "Bravo", "+set",
                                       "sv_maxclients", "8"}),
                      WriteSkirmish, "skirmish");
  ServerProcess charlie(Args(announced, {"+set", "sv_hostname", "Charlie", "+set", "sv_maxclients", "4"}));
  ASSERT_TRUE(alpha.Running()) << alpha.Log();
  ASSERT_TRUE(bravo.Running()) << bravo.Log();
  ASSERT_TRUE(charlie.Running()) << charlie.Log();
  // The list is requested once, so all three servers must be registered first; otherwise the reply
  // would be short and the wait for three would run out.
  ASSERT_TRUE(master.WaitForServers(3, kWait));

  Cvar_Set("sv_master1", master.Address().c_str());
  Cmd_ExecuteString("globalservers 0 86");
  ASSERT_TRUE(master.WaitForRequests("getserversExt", 1, kWait));
  EXPECT_EQ(master.Requests("getserversExt")[0], "getserversExt CINDERMARROW 86");
  ASSERT_TRUE(Pump([] { return cls.numglobalservers == 3; }));

  // The ui's refresh: every frame until no ping is pending.
  CL_MarkServerVisible(AS_GLOBAL, -1, true);
  // CL_UpdateVisiblePings both sends pings and collects their results, so using it as the
  // condition drives the refresh: Pump delivers the answers that came in, then calls it again.
  ASSERT_TRUE(Pump([] { return !CL_UpdateVisiblePings(AS_GLOBAL); }));
  struct {
    const ServerProcess *server;
    const char *hostname, *mapname, *maxclients;
  } rows[] = {
      {&alpha, "Alpha", "plaza", "12"},
      {&bravo, "Bravo", "skirmish", "8"},
      {&charlie, "Charlie", "plaza", "4"},
  };
  for (const auto &r : rows) {
    std::string address = "127.0.0.1:" + std::to_string(r.server->Port());
    // The order of the list depends on the master's reply, not on the order of the rows, so each
    // server is looked up by its address. If none matches, n ends at numglobalservers and the
    // assertion below stops the test.
    int n = 0;
    char text[MAX_INFO_STRING];
    for (; n < cls.numglobalservers; n++) {
      CL_GetServerAddressString(AS_GLOBAL, n, text, sizeof(text));
      if (address == text) break;
    }
    ASSERT_LT(n, cls.numglobalservers) << address;
    CL_GetServerInfo(AS_GLOBAL, n, text, sizeof(text));
    EXPECT_STREQ(Info_ValueForKey(text, "hostname"), r.hostname) << text;
    EXPECT_STREQ(Info_ValueForKey(text, "mapname"), r.mapname) << text;
    EXPECT_STREQ(Info_ValueForKey(text, "clients"), "0") << text;
    EXPECT_STREQ(Info_ValueForKey(text, "sv_maxclients"), r.maxclients) << text;
    EXPECT_STREQ(Info_ValueForKey(text, "gamename"), "cdm") << text;
    // Zero is what an unanswered or timed out ping reads, so a server that answered must show
    // more, however fast the loopback is.
    EXPECT_GT(atoi(Info_ValueForKey(text, "ping")), 0) << text;
    EXPECT_GT(CL_GetServerPing(AS_GLOBAL, n), 0);
  }

  // The ui reads the same list through its calls.
  std::filesystem::create_directories(sandbox.Base("main"));
  // The ui module has to be in the sandbox's game folder before CL_StartUI looks for it.
  std::filesystem::copy_file(BinaryDir() + "/main/ui.so", sandbox.Base("main/ui.so"));
  CL_StartUI();
  // Capturing starts after the ui is up, so the text holds the output of the listing command and
  // none from the start.
  PrintCapture capture;
  Cbuf_ExecuteText(EXEC_NOW, "uitest servers 1");
  const std::string listed = capture.Text();
  EXPECT_NE(listed.find("uitest servers 1 count 3\n"), std::string::npos) << listed;
  for (const auto &r : rows) {
    // Any index from 0 to 2 will do, since the order is open, but the ping may not start with 0.
    // Four backslashes in the source make one literal backslash in the match, the separator of the
    // info string.
    std::regex line("uitest server [0-2] 127\\.0\\.0\\.1:" + std::to_string(r.server->Port()) +
                    " ping [1-9][0-9]* info .*\\\\hostname\\\\" + r.hostname + "\\\\.*");
    bool found = false;
    std::istringstream lines(listed);
    for (std::string text; std::getline(lines, text);) found = found || std::regex_match(text, line);
    EXPECT_TRUE(found) << r.hostname << "\n" << listed;
  }
}

// ---------------------------------------------------------------------------
// The client as a process

// One key pair for every client of these tests, made by the first.
std::string sharedKey;

// The callback gets the new client's home and puts the shared key there if one exists. The first
// client finds sharedKey empty and writes nothing; its own key file is read back once it has been
// constructed. As long as the string is empty, the next call tries to read it again.
std::unique_ptr<ClientProcess> StartClient(const std::vector<std::string> &args) {
  auto client = std::make_unique<ClientProcess>(args, [](const std::string &home) {
    if (!sharedKey.empty()) WriteText(home + "/testgame/pubkey", sharedKey);
  });
  if (sharedKey.empty()) sharedKey = ReadBytes(client->Home() + "/testgame/pubkey");
  return client;
}

// The log's next line after `from` that matches the pattern, or "".
std::string MatchingLine(const EngineProcess &process, const std::string &pattern, size_t from) {
  std::regex re(pattern);
  for (int i = 0; i < 200; i++) {
    // The log grows while the process runs, so each try reads it afresh and scans again from the
    // same offset.
    std::string log = process.Log();
    size_t at = from;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      // A last line without its newline may still be half written; it is left for the next try.
      if (end == std::string::npos) break;
      std::string line = log.substr(at, end - at);
      // The pattern has to cover the whole line, which is why callers end theirs with .* when more
      // may follow.
      if (std::regex_match(line, re)) return line;
      at = end + 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Reached after 200 tries with 50 ms between them, so a missing line costs about ten seconds.
  return "";
}

TEST(BrowserProcessTest, PingAndServerStatusOfAServerWithAPlayerIn) {
  ServerProcess server({"+set", "fs_game", "main", "+set", "sv_hostname", "Alpha"});
  ASSERT_TRUE(server.Running()) << server.Log();
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  auto alice = StartClient({"+set", "name", "Alice", "+connect", address});
  // Alice has to be in the game before the second client asks, or the players table would not have
  // her row.
  ASSERT_TRUE(alice->WaitForState(7, kWait)) << alice->Log();
  auto client = StartClient({});
  ASSERT_TRUE(client->Running());

  // The log's length is noted before each command, so that output of an earlier one can't pass for
  // its answer.
  size_t from = client->Log().size();
  client->Console("ping " + address);
  EXPECT_NE(MatchingLine(*client, "ping time [0-9]+ms from " + address, from), "") << client->Log();

  from = client->Log().size();
  client->Console("serverstatus " + address);
  size_t players = client->WaitFor("\nPlayers:\nnum: score: ping: name:\n", kWait, from);
  ASSERT_NE(players, std::string::npos) << client->Log();
  std::string settings = client->Log().substr(from, players - from);
  EXPECT_NE(settings.find("Server settings:\n"), std::string::npos) << settings;
  // Names are padded to 24 columns: the 11 letters of sv_hostname are followed by 13 spaces, the 7
  // of mapname by 17.
  EXPECT_NE(settings.find("\nsv_hostname             Alpha\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\nmapname                 plaza\n"), std::string::npos) << settings;
  // Number and score are known for the only player, but the ping is not, so one to three digits
  // and any padding after them are accepted.
  EXPECT_NE(MatchingLine(*client, "0    0      [0-9]{1,3} +\"Alice\"", players), "") << client->Log().substr(players);

  // The ui's view of the ping: the slot's address and time.
  from = client->Log().size();
  client->Console("uitest call 321 0 b:64 64 b:4");
  EXPECT_NE(MatchingLine(*client, "uitest buffer 0 \"" + address + "\" .*", from), "") << client->Log().substr(from);
  // A time of zero would mean a ping still waiting, so the first digit must not be 0.
  EXPECT_NE(MatchingLine(*client, "uitest buffer 1 \"[^\"]+\" i:[1-9][0-9]* .*", from), "")
      << client->Log().substr(from);

  // A status query of the ui's own: not complete until the answer is in, then the
  // whole answer.
  client->Console("uitest call 331 0 b:4 4");  // forgets the console's query of that server
  from = client->Log().size();
  client->Console("uitest status " + address);
  EXPECT_NE(MatchingLine(*client, "uitest status " + address + " = 0", from), "") << client->Log().substr(from);
  std::string answer;
  // Each try sends the query again and reads the digit at the end of its result line: 0 means ask
  // again after 50 ms, 1 means the answer has been printed after that line.
  for (int i = 0; i < kTries && answer.empty(); i++) {
    from = client->Log().size();
    client->Console("uitest status " + address);
    std::string result = MatchingLine(*client, "uitest status " + address + " = [01]", from);
    // No result line at all means the client stopped responding to the command; the answer stays
    // empty and the checks below report it.
    if (result.empty()) break;
    // The answer is whatever the log holds after the matched line; searching from the offset of
    // this try skips the results of earlier ones.
    if (result.back() == '1') answer = client->Log().substr(client->Log().find(result, from) + result.size());
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(answer.find("\\sv_hostname\\Alpha"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\"Alice\""), std::string::npos) << answer;
}

TEST(BrowserProcessTest, TheNewsComesOnlyFromTheMasterWithTheChallenge) {
  MasterStandIn master;
  ASSERT_TRUE(master.Running());
  auto client = StartClient({"+set", "sv_master1", master.Address()});
  ASSERT_TRUE(client->Running());
  // The rows build on each other. The first sets the news, with the bar turned into a line break;
  // the other two are refused, so the value must still be the one from the first row.
  struct {
    const char *news;
    MasterStandIn::MotdAnswer how;
    const char *printed;
    const char *value;  // of cl_newsString after it
  } rows[] = {
      {"Fresh|news", MasterStandIn::MOTD_RIGHT, "MOTD packet: ", "Fresh\nnews"},
      {"Forged", MasterStandIn::MOTD_WRONG_CHALLENGE, "MOTD packet mismatched challenge", "Fresh\nnews"},
      {"Elsewhere", MasterStandIn::MOTD_OTHER_SENDER, "MOTD packet from unexpected source\n", "Fresh\nnews"},
  };
  size_t requests = 0;
  for (const auto &r : rows) {
    master.SetMotd(r.news, r.how);
    size_t from = client->Log().size();
    client->Console("globalservers 0 86");
    ASSERT_TRUE(master.WaitForRequests("getmotd", ++requests, kWait)) << r.news;
    EXPECT_NE(client->WaitFor(r.printed, kWait, from), std::string::npos) << r.news << "\n" << client->Log();
    // All rows expect the same value, so without a new offset the variable printed in an earlier
    // row would satisfy this one.
    from = client->Log().size();
    client->Console("cl_newsString");
    EXPECT_NE(client->WaitFor(std::string("\"cl_newsString\" is \"") + r.value + "\" default", kWait, from), std::string::npos)
        << r.news << "\n" << client->Log().substr(from);
  }
  const std::string request = master.Requests("getmotd")[0];
  // An rfind limited to position 0 is a test for the prefix.
  EXPECT_EQ(request.rfind("getmotd\\challenge\\", 0), 0u) << request;

  // The ui's news: a forced request is being retrieved until its answer is in.
  master.SetMotd("Later", MasterStandIn::MOTD_RIGHT);
  size_t from = client->Log().size();
  client->Console("uitest call 333 1");
  EXPECT_NE(MatchingLine(*client, "uitest call 333 = 0 .*", from), "") << client->Log().substr(from);
  ASSERT_TRUE(master.WaitForRequests("getmotd", ++requests, kWait));
  // The offset is still the one from before the call, so an answer that was printed while the test
  // waited for the request is found as well.
  EXPECT_NE(client->WaitFor("MOTD packet: ", kWait, from), std::string::npos) << client->Log().substr(from);
  from = client->Log().size();
  client->Console("uitest call 333 0");
  EXPECT_NE(MatchingLine(*client, "uitest call 333 = 1 .*", from), "") << client->Log().substr(from);
}

}  // namespace
