// The engine's client with the stand-ins in game on a real dedicated server: the
// stand-in cgame's log (cgtest_log) shows every snapshot, entity and server
// command it was handed, so the tests compare it with what the server sent.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cl_fixture.h"
#include "common/md5.h"
#include "support/fault_proxy.h"
#include "support/fs_sandbox.h"
#include "support/server_process.h"
#include "support/test_game/test_paths.h"

namespace {

const int kWait = 10000;

std::string Address(int port) { return "127.0.0.1:" + std::to_string(port); }

std::string Tail(const std::string &text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A client logging its cgame to cg.log in whichever game folder it plays.
std::unique_ptr<ClientProcess> StartLoggingClient(const std::vector<std::string> &args) {
  std::vector<std::string> all = {"+set", "cgtest_log", "cg.log"};
  all.insert(all.end(), args.begin(), args.end());
  return StartClient(all);
}

std::string CgameLog(const ClientProcess &client) {
  return ReadBytes(client.Home() + "/testgame/cg.log") + ReadBytes(client.Home() + "/main/cg.log");
}

// Waits until the cgame log holds `count` lines starting with `prefix`.
bool WaitForLogged(const ClientProcess &client, const std::string &prefix, int count, int timeoutMsec) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMsec);
  do {
    int n = 0;
    for (const std::string &line : Lines(CgameLog(client))) n += line.rfind(prefix, 0) == 0;
    if (n >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Every entity of every snapshot the cgame logged where the known paths put it at
// the snapshot's time, the times rising; the count of snapshots checked. The last
// snapshot is left out: the client may still be writing it.
int CheckPaths(std::string log, int pathEntities) {
  size_t last = log.rfind("\nsnapshot ");
  if (last != std::string::npos) log.erase(last + 1);
  int snapshots = 0, time = 0, lastTime = -1, seen = 0;
  auto endSnapshot = [&] {
    if (lastTime >= 0) EXPECT_EQ(seen, pathEntities - 1) << "at " << time << ": all but the client's own";
  };
  for (const std::string &line : Lines(log)) {
    int number, type, flags, model, generic1, frame;
    float angles[3], origin[3];
    if (sscanf(line.c_str(), "snapshot %*d time %d", &time) == 1) {
      endSnapshot();
      EXPECT_GT(time, lastTime) << line;
      lastTime = time;
      seen = 0;
      snapshots++;
    } else if (sscanf(line.c_str(), "entity %d type %d flags %d model %d generic1 %d angles %f %f %f origin %f %f %f frame %d",
                      &number, &type, &flags, &model, &generic1, &angles[0], &angles[1], &angles[2], &origin[0],
                      &origin[1], &origin[2], &frame) == 12) {
      if (number >= pathEntities) continue;
      float want[3];
      TestPathOrigin(number, time, want);
      EXPECT_TRUE(origin[0] == want[0] && origin[1] == want[1] && origin[2] == want[2])
          << line << " at " << time << ": " << want[0] << " " << want[1] << " " << want[2];
      EXPECT_EQ(frame, TestPathFrame(number, time)) << line;
      seen++;
    }
  }
  endSnapshot();
  return snapshots;
}

TEST(CgamePlayTest, EntitiesOnTheirPathsReachTheCgameWhereTheyAre) {
  const int kPaths = 256;
  ServerProcess server({"+set", "testgame_mode", "paths", "+set", "testgame_paths", std::to_string(kPaths)});
  ASSERT_TRUE(server.Running()) << server.Log();
  FaultProxy proxy(server.Port(), 46u);
  ASSERT_GT(proxy.Port(), 0);
  auto direct = StartLoggingClient({"+connect", Address(server.Port())});
  auto lossy = StartLoggingClient({"+connect", Address(proxy.Port())});
  for (ClientProcess *client : {direct.get(), lossy.get()}) {
    ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log());
    ASSERT_TRUE(WaitForLogged(*client, "snapshot ", 81, 30000)) << Tail(CgameLog(*client));
    EXPECT_GE(CheckPaths(CgameLog(*client), kPaths), 80);
    EXPECT_EQ(client->State(), 7);
  }
  EXPECT_GT(proxy.dropped + proxy.held + proxy.duplicated, 0) << "the proxy made no faults";
}

TEST(CgamePlayTest, BuildablesAreWhatTheSessionToolSees) {
  ServerProcess server({"+set", "fs_game", "main", "+set", "sv_pure", "0"});
  ASSERT_TRUE(server.Running()) << server.Log();
  auto client = StartLoggingClient({"+connect", Address(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log());
  ASSERT_TRUE(WaitForLogged(*client, "snapshot ", 10, kWait)) << Tail(CgameLog(*client));

  const char *binary = getenv("CDM_BINARY_DIR");
  std::string command = std::string(binary ? binary : ".") + "/cdm_client " + std::to_string(server.Port()) +
                        " --for 1000 --entities 2>&1";
  std::string tool;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), p)) > 0;) tool.append(buffer, n);
    pclose(p);
  }
  // Buildables (type 3) as both print them, up to their angles.
  auto buildables = [](const std::vector<std::string> &lines) {
    std::vector<std::string> found;
    for (const std::string &line : lines) {
      if (line.rfind("entity ", 0) || line.find(" type 3 ") == std::string::npos) continue;
      found.push_back(line.substr(0, line.find(" origin ")));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  // The last whole snapshot: the one before the last logged, which may still be
  // being written.
  std::vector<std::string> logged = Lines(CgameLog(*client));
  std::vector<size_t> starts;
  for (size_t i = 0; i < logged.size(); i++) {
    if (logged[i].rfind("snapshot ", 0) == 0) starts.push_back(i);
  }
  ASSERT_GE(starts.size(), 2u);
  std::vector<std::string> last(logged.begin() + (long)starts[starts.size() - 2],
                                logged.begin() + (long)starts.back());
  std::vector<std::string> want = buildables(Lines(tool));
  ASSERT_EQ(want.size(), 7u) << tool;
  EXPECT_EQ(buildables(last), want);
}

TEST(CgamePlayTest, ABigConfigstringComesWholeAndTheServerCanEndTheGame) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto client = StartLoggingClient({"+connect", Address(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log());

  // 3000 characters, every other one a backslash: several quoted pieces.
  std::string text;
  for (int i = 0; i < 3000; i++) text += i & 1 ? '\\' : (char)('a' + i % 26);
  server.Console("testgame_cs 5 3000 slashes");
  ASSERT_TRUE(WaitForLogged(*client, "command ", 1, kWait)) << Tail(CgameLog(*client));
  std::string want = "cgtest cs 5 \"" + text + "\"\n";
  bool whole = false;
  for (int tries = 0; tries < 100 && !whole; tries++) {
    size_t from = client->Log().size();
    client->Console("cgtest cs 5");
    size_t at = client->WaitFor("cgtest cs 5 \"", kWait, from);
    whole = at != std::string::npos && client->Log().find(want, from) != std::string::npos;
    if (!whole) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(whole) << Tail(client->Log());

  // "disconnect" from the server ends the game at once.
  server.Console("testgame_say 0 \"disconnect \\\"go home\\\"\"");
  EXPECT_NE(client->WaitFor("Server disconnected: go home", kWait), std::string::npos) << Tail(client->Log());
  EXPECT_TRUE(client->WaitForState(1, kWait));
}

TEST(CgamePlayTest, AStoppedServerTimesOut) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto client = StartLoggingClient({"+set", "cl_timeout", "1", "+connect", Address(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log());
  kill(server.Pid(), SIGSTOP);
  bool out = client->WaitForState(1, kWait);
  kill(server.Pid(), SIGCONT);
  ASSERT_TRUE(out) << Tail(client->Log());
  size_t from = client->Log().size();
  client->Console("com_errorMessage");
  EXPECT_NE(client->WaitFor("Server connection timed out.", kWait, from), std::string::npos) << Tail(client->Log());
}

TEST(CgamePlayTest, TheKeyChallengeIsAnsweredWithItsCleartext) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto client = StartLoggingClient({"+connect", Address(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log());

  size_t from = server.Log().size();
  server.Console("testgame_trap rsa 0");
  size_t at = server.WaitFor("testgame: rsa 1 ", kWait, from);
  ASSERT_NE(at, std::string::npos) << server.Log();
  std::istringstream words(server.Log().substr(at));
  std::string cleartext, ciphertext;
  words >> cleartext >> ciphertext;
  // Longer than a console line: through a script.
  WriteText(server.Home() + "/testgame/challenge.cfg", "testgame_say 0 \"pubkey_decrypt " + ciphertext + "\"\n");
  server.Console("exec challenge.cfg");
  EXPECT_NE(server.WaitFor("testgame: command 0 pubkey_identify " + cleartext + "\n", kWait, from), std::string::npos)
      << Tail(server.Log());

  // Garbage gets no answer, a challenge without its number the error; a command
  // after them shows nothing else went out before it.
  server.Console("testgame_say 0 \"pubkey_decrypt 12zz\"");
  server.Console("testgame_say 0 pubkey_decrypt");
  EXPECT_NE(client->WaitFor("Server sent a pubkey_decrypt command, but sent nothing to decrypt!", kWait),
            std::string::npos)
      << Tail(client->Log());
  client->Console("cmd testgame_marker");
  EXPECT_NE(server.WaitFor("testgame: command 0 testgame_marker", kWait, from), std::string::npos);
  EXPECT_EQ(server.Count("testgame: command 0 pubkey_identify"), 1);
}

TEST(CgamePlayTest, AnAdminsKeyAuthenticatesThroughTheClient) {
  // The key the client presents, and the admin file that names it.
  auto first = StartClient({});
  ASSERT_TRUE(first->Running());
  std::string check = CheckKeyFile(first->Home() + "/testgame/pubkey");
  std::string key = check.substr(check.rfind(' ') + 1);
  ASSERT_EQ(key.size(), 512u) << check;
  first.reset();
  char digest[33];
  Com_MD5HexDigest(key.data(), (int)key.size(), digest, sizeof(digest));
  std::string guid = digest;
  for (char &c : guid) c = (char)toupper((unsigned char)c);

  ServerProcess server({"+set", "fs_game", "main", "+set", "sv_pure", "0", "+set", "g_logFileSync", "1"},
                       [&](const std::string &home) {
                         WriteText(home + "/main/admin.dat",
                                   "[level]\nlevel = 5\nname = Operator\nflags = ALLFLAGS\n\n[admin]\nname = Boss\n"
                                   "guid = " + guid + "\nlevel = 5\nflags = \npubkey = " + key +
                                   "\nmsg = \nmsg2 = \ncounter = -1\nlastseen = 0\n\n");
                       });
  ASSERT_TRUE(server.Running()) << server.Log();
  // The game challenges an admin as the player enters, with the challenge it made
  // for the key in a frame before and wrote into the file: the client comes once
  // it is there.
  bool ready = false;
  for (int tries = 0; tries < 200 && !ready; tries++) {
    std::istringstream lines(ReadBytes(server.Home() + "/main/admin.dat"));
    for (std::string line; std::getline(lines, line);) {
      ready |= line.rfind("msg2", 0) == 0 && line.find_first_not_of(' ', line.find('=') + 1) != std::string::npos;
    }
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ready) << ReadBytes(server.Home() + "/main/admin.dat");
  auto client = StartLoggingClient({"+set", "name", "Boss", "+connect", Address(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log());
  EXPECT_NE(server.WaitFor("AdminAuth: 0 \"Boss\" \"Boss\" [5] (" + guid + "): ", kWait), std::string::npos)
      << Tail(server.Log());
  EXPECT_TRUE(WaitForLogged(*client, "command", 1, kWait));
  bool told = false;
  for (int tries = 0; tries < 100 && !told; tries++) {
    told = CgameLog(*client).find("[cp] [^2Pubkey authenticated]") != std::string::npos;
    if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(told) << Tail(CgameLog(*client));
}

TEST(CgamePlayTest, TheHunkOfEachMapIsKeptOnce) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto client = StartLoggingClient({"+connect", Address(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << Tail(client->Log());
  std::string file = client->Home() + "/testgame/hunkusage.dat";
  std::string usage = ReadBytes(file);
  int bytes = 0;
  ASSERT_EQ(sscanf(usage.c_str(), "maps/plaza.bsp %d\n", &bytes), 1) << usage;
  EXPECT_GT(bytes, 0);
  EXPECT_EQ(Lines(usage).size(), 1u);

  // A second run from that file (the same map and modules, so the same hunk)
  // leaves it as it is.
  auto again = StartClient({"+set", "cgtest_log", "cg.log", "+connect", Address(server.Port())},
                           [&](const std::string &home) { WriteText(home + "/testgame/hunkusage.dat", usage); });
  ASSERT_TRUE(again->WaitForState(7, kWait)) << Tail(again->Log());
  ASSERT_TRUE(WaitForLogged(*again, "loaded ", 1, kWait));
  EXPECT_EQ(ReadBytes(again->Home() + "/testgame/hunkusage.dat"), usage);
}

}  // namespace
