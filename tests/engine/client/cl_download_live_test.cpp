// Downloads end to end: the engine's client as a process fetching an archive the
// real dedicated server references, in blocks, from a pure server whose modules it
// lacks, and through redirects to Debian's nginx.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cl_fixture.h"
#include "support/fs_sandbox.h"
#include "support/server_process.h"
#include "support/standin_bytecode.h"
#include "support/web_server.h"

namespace {

const int kWait = 20000;

std::string Address(int port) { return "127.0.0.1:" + std::to_string(port); }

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

// The bytes of a stored archive of these members.
std::string Archive(const Pk3Members &members) {
  char scratch[] = "/tmp/cdm_pk3_XXXXXX";
  if (!mkdtemp(scratch)) return "";
  std::string path = std::string(scratch) + "/a.pk3";
  WritePk3(path, members, true);
  std::string bytes = ReadBytes(path);
  std::filesystem::remove_all(scratch);
  return bytes;
}

// An archive holding the level "maps/<map>.bsp" (the default map under another
// name) and padding, stored, so it is several download windows long; seed varies
// the padding, and with it the checksum.
std::string MapArchive(const std::string &map, unsigned seed = 1) {
  std::string bsp = ReadBytes(std::string(getenv("CDM_BINARY_DIR")) + "/main/maps/plaza.bsp");
  EXPECT_FALSE(bsp.empty());
  return Archive({{"maps/" + map + ".bsp", bsp}, {"pad.bin", PatternBytes(40000, seed)}});
}

// Writes a file, with its folders.
void Put(const std::string &path, const std::string &bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteBytes(path, bytes);
}

// Waits for a file of the client's home to hold exactly these bytes.
bool WaitForFile(const std::string &path, const std::string &bytes, int timeoutMsec) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMsec);
  do {
    if (ReadBytes(path) == bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Texts of a log in this order.
bool InOrder(const EngineProcess &process, const std::vector<std::string> &texts, int timeoutMsec) {
  size_t at = 0;
  for (const std::string &t : texts) {
    at = process.WaitFor(t, timeoutMsec, at);
    if (at == std::string::npos) return false;
  }
  return true;
}

TEST(ClientDownloadLiveTest, AMissingMapArchiveComesInBlocksAndItsLevelLoads) {
  const std::string archive = MapArchive("dlmap");
  ServerProcess server({}, [&](const std::string &home) { Put(home + "/testgame/dlmap.pk3", archive); },
                       "dlmap");
  ASSERT_TRUE(server.Running()) << server.Log();

  auto client = StartClient({"+set", "name", "Fetcher", "+connect", Address(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();
  EXPECT_EQ(ReadBytes(client->Home() + "/testgame/dlmap.pk3"), archive);
  EXPECT_FALSE(std::filesystem::exists(client->Home() + "/testgame/dlmap.pk3.tmp"));
  // The file system restarted, the server was asked again and sent a new gamestate,
  // and the level came from the archive.
  EXPECT_TRUE(InOrder(server,
                      {"file \"testgame/dlmap.pk3\" completed", ": donedl\n", "SV_SendClientGameState() for Fetcher",
                       ": cp "},
                      kWait))
      << server.Log();
  EXPECT_EQ(server.Count("Unpure client detected"), 0);
}

// A pure server's client runs only bytecode modules: it fetches the server's
// module archive, loads its cgame and ui from it, and passes the pure check.
TEST(ClientDownloadLiveTest, APureServersModuleArchiveIsFetchedAndItsModulesLoad) {
  const std::string archive = Archive({{"vm/game.zvm", StandinBytecode("game_least")},
                                       {"vm/cgame.zvm", StandinBytecode("cgame_minimal")},
                                       {"vm/ui.zvm", StandinBytecode("ui_minimal")},
                                       {"pad.bin", PatternBytes(30000, 7)}});
  ServerProcess server({"+set", "sv_pure", "1"},
                       [&](const std::string &home) { Put(home + "/testgame/modules.pk3", archive); });
  ASSERT_TRUE(server.Running()) << server.Log();

  auto client = StartClient({"+set", "name", "Fetcher", "+connect", Address(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log() << server.Log();
  EXPECT_EQ(ReadBytes(client->Home() + "/testgame/modules.pk3"), archive);
  for (const char *module : {"vm/cgame.zvm", "vm/ui.zvm"}) {
    EXPECT_TRUE(InOrder(*client,
                        {std::string("Loading vm file ") + module, std::string("File \"") + module + "\" found in",
                         "/home/testgame/modules.pk3\""},
                        kWait))
        << module << "\n"
        << client->Log();
  }
  EXPECT_TRUE(InOrder(server, {": donedl\n", ": cp ", "Going from CS_PRIMED to CS_ACTIVE for Fetcher"}, kWait))
      << server.Log();
  EXPECT_EQ(server.Count("Unpure client detected"), 0) << server.Log();
}

// Redirects: the web server's copy (right, damaged or missing), the fallback URL,
// and what the client held before.
TEST(ClientDownloadLiveTest, RedirectsToAWebServer) {
  const std::string longName = std::string(47, 'r');  // "testgame/" + it + ".pk3": 60 chars
  struct {
    const char *name;
    std::string archive;  // base name
    const char *web;      // what the base URL holds: "right", "damaged" or "none"
    bool fallback;        // a fallback URL with the right copy
    bool staleCopy;       // the client holds a copy with a wrong checksum
    std::vector<std::string> serverSees;
    std::vector<std::string> clientSays;
  } cases[] = {
      {"straight", "webmap", "right", false, false, {": wwwdl ack\n", ": wwwdl done\n", ": donedl\n", ": cp "}, {}},
      {"a 404, then the fallback",
       "lostmap",
       "none",
       true,
       false,
       {": wwwdl ack\n", ": wwwdl fail\n", "sending client 'Fetcher' to fallback URL", ": wwwdl done\n", ": cp "},
       {"Download failure while getting '"}},
      {"a wrong checksum, refused the next time",
       "badmap",
       "damaged",
       false,
       false,
       {": wwwdl done\n", ": donedl\n", ": wwwdl ack\n", ": wwwdl fail\n", "falling back to regular downloading",
        "file \"testgame/badmap.pk3\" completed", ": cp "},
       {"file testgame/badmap.pk3 obtained through download redirect has wrong checksum",
        "refusing redirect to "}},
      {"a long name beside a stale copy", longName, "right", false, true, {": wwwdl done\n", ": cp "}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "testgame/" + c.archive + ".pk3";
    const std::string archive = MapArchive(c.archive);
    char scratch[] = "/tmp/cdm_www_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    std::string web = scratch;
    if (!strcmp(c.web, "right")) Put(web + "/base/" + file, archive);
    if (!strcmp(c.web, "damaged")) Put(web + "/base/" + file, MapArchive(c.archive, 2));
    std::filesystem::create_directories(web + "/base");  // a 404 when empty
    Put(web + "/fallback/" + file, archive);
    auto www = std::make_unique<WebServer>(
        std::map<std::string, std::string>{{"/base", web + "/base"}, {"/fallback", web + "/fallback"}});
    ASSERT_TRUE(www->Running()) << www->Log();

    std::vector<std::string> args = {"+set", "sv_wwwDownload", "1", "+set", "sv_wwwBaseURL", www->Url("/base")};
    if (c.fallback) args.insert(args.end(), {"+set", "sv_wwwFallbackURL", www->Url("/fallback")});
    ServerProcess server(args, [&](const std::string &home) { Put(home + "/" + file, archive); }, c.archive);
    ASSERT_TRUE(server.Running()) << server.Log();
    auto client = StartClient({"+set", "name", "Fetcher", "+connect", Address(server.Port())},
                              [&](const std::string &home) {
                                if (c.staleCopy) Put(home + "/" + file, MapArchive(c.archive, 3));
                              });
    ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log() << server.Log();
    EXPECT_TRUE(InOrder(server, c.serverSees, kWait)) << server.Log();
    EXPECT_TRUE(InOrder(*client, c.clientSays, kWait)) << client->Log();

    // Where it landed: under its own name, or, beside a stale copy, under the
    // name with the server's checksum in it.
    std::string landed = client->Home() + "/" + file;
    if (c.staleCopy) {
      landed.clear();
      for (const auto &entry : std::filesystem::directory_iterator(client->Home() + "/testgame")) {
        std::string n = entry.path().filename().string();
        if (n.size() == c.archive.size() + 13 && n.rfind(c.archive + ".", 0) == 0) landed = entry.path().string();
      }
      ASSERT_FALSE(landed.empty());
      EXPECT_NE(ReadBytes(client->Home() + "/" + file), archive);
    }
    EXPECT_EQ(ReadBytes(landed), archive) << landed;

    std::string access = www->Log();
    EXPECT_NE(access.find("\"cdm://127.0.0.1:"), std::string::npos) << access;
    EXPECT_NE(access.find("\"Cindermarrow/0.16.0 libcurl/"), std::string::npos) << access;
    client.reset();
    www.reset();
    std::filesystem::remove_all(web);
  }
}

// Asked to finish disconnected, the client leaves the server and the transfer
// goes on to the end.
TEST(ClientDownloadLiveTest, ADisconnectedRedirectStillLandsWhole) {
  const std::string archive = MapArchive("farmap");
  char scratch[] = "/tmp/cdm_www_XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  std::string web = scratch;
  Put(web + "/base/testgame/farmap.pk3", archive);
  WebServer www({{"/base", web + "/base"}});
  ASSERT_TRUE(www.Running()) << www.Log();
  ServerProcess server({"+set", "sv_wwwDownload", "1", "+set", "sv_wwwBaseURL", www.Url("/base"), "+set",
                        "sv_wwwDlDisconnected", "1"},
                       [&](const std::string &home) { Put(home + "/testgame/farmap.pk3", archive); },
                       "farmap");
  ASSERT_TRUE(server.Running()) << server.Log();

  auto client = StartClient({"+set", "name", "Fetcher", "+connect", Address(server.Port())});
  EXPECT_TRUE(InOrder(server, {": wwwdl ack\n", ": wwwdl bbl8r\n", "acking disconnected download mode"}, kWait))
      << server.Log();
  EXPECT_TRUE(WaitForFile(client->Home() + "/testgame/farmap.pk3", archive, kWait)) << client->Log();
  EXPECT_EQ(server.Count(": wwwdl done"), 0);
  client.reset();
  std::filesystem::remove_all(web);
}

}  // namespace
