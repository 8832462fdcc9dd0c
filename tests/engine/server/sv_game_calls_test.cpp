// Game system calls as the tests' game module makes them inside a real dedicated
// server: console commands of the module make one call each and print what it
// answered.
#include <gtest/gtest.h>
#include <gmp.h>
#include <nettle/rsa.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "support/fs_sandbox.h"
#include "support/server_process.h"
#include "test_client/test_client.h"

namespace {

// Runs a console line and returns the first line the module printed for it that
// begins with `prefix` (without the prefix), or "" when none came.
std::string Ask(ServerProcess &server, const std::string &line, const std::string &prefix) {
  size_t mark = server.Log().size();
  server.Console(line);
  size_t at = server.WaitFor(prefix, 5000, mark);
  if (at == std::string::npos) return "";
  std::string log = server.Log();
  return log.substr(at, log.find('\n', at) - at);
}

std::string TagFile(int version, int count, int records) {
  std::string file("TAG1", 4);
  auto put = [&](int32_t v) { file.append((const char *)&v, 4); };
  put(version);
  put(count);
  put(0);
  for (int r = 0; r < records; r++) {
    char name[64] = {};
    snprintf(name, sizeof(name), "tag_%c", 'a' + r);
    file.append(name, 64);
    for (int i = 0; i < 12; i++) {
      float f = (float)(r * 12 + i + 1);
      file.append((const char *)&f, 4);
    }
  }
  return file;
}

TEST(ServerGameCallsTest, Answers) {
  ServerProcess server({"+set", "sv_maxclients", "8"});
  ASSERT_TRUE(server.Running()) << server.Log();
  std::string game = server.Home() + "/testgame/";
  WriteText(game + "tags/good.tag", TagFile(1, 2, 2));
  WriteText(game + "tags/short.tag", TagFile(1, 100, 1));
  WriteText(game + "tags/negative.tag", TagFile(1, -5, 1));
  WriteText(game + "tags/old.tag", TagFile(2, 1, 1));
  WriteText(game + "scripts/a.txt", "#ifdef CDM_FOO\nyes\n#endif\nvalue CDM_FOO\n");

  char year[8];
  time_t now = time(nullptr);
  strftime(year, sizeof(year), "%Y", gmtime(&now));

  struct {
    const char *line;
    std::string expected;  // what the module printed, after "testgame: "
  } cases[] = {
      {"testgame_trap tag tags/good.tag tag_b", "tag file 1 found 1 first 13 last 24"},
      {"testgame_trap tag tags/good.tag tag_a", "tag file 1 found 1 first 1 last 12"},
      {"testgame_trap tag tags/good.tag tag_c", "tag file 1 found 0 first 0 last 0"},
      {"testgame_trap tag tags/short.tag tag_a", "tag file 0 found 0 first 0 last 0"},
      {"testgame_trap tag tags/negative.tag tag_a", "tag file 0 found 0 first 0 last 0"},
      {"testgame_trap tag tags/old.tag tag_a", "tag file 0 found 0 first 0 last 0"},
      {"testgame_trap status -1", "message status 0"},
      {"testgame_trap status 3", "message status 0"},
      {"testgame_trap bot 0", "bot slot 1"},
      {"testgame_trap bot 1", "bot slot -1"},
      {"testgame_trap freebot 1", "bot freed"},
      {"testgame_trap time %Y", std::string("time ") + year},
      {"testgame_trap write notes/out.txt hello", "written"},
      {"testgame_trap script scripts/a.txt \"CDM_FOO 42\"", "script 1 tokens yes value 42 | scripts/a.txt line 5"},
      {"testgame_trap fingerprint abc", "fingerprint 900150983CD24FB0D6963F7D28E17F72"},
      // A body in the courtyard: a trace stops at it, a point trace down at the
      // floor; its contents, a box query, contact, and the PVS past the door.
      {"testgame_trap world",
       "world trace 100 182 ground 1022 0 contents 33554432 listed 1 100 contact 1 pvs 0 1 opened 1"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Ask(server, c.line, "testgame: "), c.expected) << c.line << "\n" << server.Log();
  }
  EXPECT_EQ(ReadBytes(game + "notes/out.txt"), "hello");
  EXPECT_NE(server.WaitFor("has wrong version (2 should be 1)"), std::string::npos);
  EXPECT_NE(server.WaitFor("SV_LoadTag: tags/short.tag has a bad tag count (100)"), std::string::npos);

  // Translated prints: to the console (-2) and broadcast, singular and plural.
  struct {
    const char *line;
    const char *expected;
  } prints[] = {
      {"testgame_say -2 \"print_tr \\\"Hi \\$1\\$ and \\$\\$ \\$2t\\$ \\$9\\$end\\\" you me\"", "Hi you and $ me end"},
      {"testgame_say -1 \"print_tr \\\"Hello \\$1\\$\\\" there\"", "Broadcast: Hello there"},
      {"testgame_say -1 \"print_tr_p 2 \\\"\\$1\\$ frags\\\" seven\"", "Broadcast: seven frags"},
  };
  for (const auto &p : prints) {
    size_t mark = server.Log().size();
    server.Console(p.line);
    EXPECT_NE(server.WaitFor(p.expected, 3000, mark), std::string::npos) << p.line << server.Log();
  }
}

TEST(ServerGameCallsTest, TheSnapshotCallbackDecidesPerClient) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  std::unique_ptr<tcSession_t> s[2];
  for (auto &session : s) {
    session = std::make_unique<tcSession_t>();
    ASSERT_TRUE(TC_Connect(session.get(), server.Port(), "\\name\\viewer", "", 5000)) << session->error;
    ASSERT_TRUE(TC_RunUntilState(session.get(), TC_ACTIVE, 10, 5000));
  }
  ASSERT_EQ(Ask(server, "testgame_trap callback", "testgame: callback "), "entity linked");
  for (int i = 0; i < 10; i++) {
    for (auto &session : s) {
      TC_SendMove(session.get());
      TC_Drain(session.get(), 10);
    }
  }
  for (auto &session : s) {
    const tcSnapshot_t &snap = session->snap;
    bool sent = false;
    for (int i = 0; i < snap.numEntities; i++) {
      sent |= session->parseEntities[(snap.firstEntity + i) & (TC_PARSE_ENTITIES - 1)].number == 67;
    }
    EXPECT_EQ(sent, session->clientNum == 0) << "client " << session->clientNum;
  }
}

TEST(ServerGameCallsTest, KeysAndMessagesOfAClient) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();

  // A key pair of the test's own; the module's challenge must decrypt to its cleartext.
  struct rsa_public_key pub;
  struct rsa_private_key key;
  rsa_public_key_init(&pub);
  rsa_private_key_init(&key);
  mpz_set_ui(pub.e, 65537);
  ASSERT_TRUE(rsa_generate_keypair(
      &pub, &key, nullptr, [](void *, size_t n, uint8_t *dst) { for (size_t i = 0; i < n; i++) dst[i] = (uint8_t)rand(); },
      nullptr, nullptr, 2048, 0));
  char *modulus = mpz_get_str(nullptr, 16, pub.n);

  // The connect line is read whole: a long userinfo still brings the key behind it.
  auto s = std::make_unique<tcSession_t>();
  std::string userinfo = "\\name\\keyed\\pad\\" + std::string(700, 'p');
  ASSERT_TRUE(TC_Connect(s.get(), server.Port(), userinfo, modulus, 5000)) << s->error;
  ASSERT_TRUE(TC_RunUntilState(s.get(), TC_ACTIVE, 10, 5000));
  EXPECT_EQ(Ask(server, "testgame_trap pubkey 0", "testgame: pubkey "), modulus);

  std::string answer = Ask(server, "testgame_trap rsa 0", "testgame: rsa ");
  size_t blank = answer.find(' '), second = answer.find(' ', blank + 1);
  ASSERT_NE(second, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(0, blank), "1");
  mpz_t cipher, clear;
  mpz_init_set_str(cipher, answer.substr(second + 1).c_str(), 16);
  mpz_init_set_str(clear, answer.substr(blank + 1, second - blank - 1).c_str(), 16);
  uint8_t decrypted[256];
  size_t length = sizeof(decrypted);
  ASSERT_TRUE(rsa_decrypt(&key, &length, decrypted, cipher));
  EXPECT_EQ(length, 245u);
  mpz_t back;
  mpz_init(back);
  mpz_import(back, length, 1, 1, 0, 0, decrypted);
  EXPECT_EQ(mpz_cmp(back, clear), 0);
  mpz_clears(cipher, clear, back, nullptr);
  free(modulus);
  rsa_public_key_clear(&pub);
  rsa_private_key_clear(&key);

  // A binary message for the client is pending until a message carries it.
  EXPECT_EQ(Ask(server, "testgame_trap sendmsg 0 100", "testgame: message status "), "1");
  TC_RunUntilState(s.get(), TC_ACTIVE, 10, 0);
  for (int i = 0; i < 5; i++) {
    TC_SendMove(s.get());
    TC_Drain(s.get(), 20);
  }
  EXPECT_EQ(Ask(server, "testgame_trap status 0", "testgame: message status "), "0");

  // A module may only use file handles it opened; anything else ends the map.
  size_t mark = server.Log().size();
  server.Console("testgame_trap read 3");
  EXPECT_NE(server.WaitFor("SV_GameFileHandle: file handle 3 is not the game's", 5000, mark), std::string::npos);
  EXPECT_EQ(server.Log().find("testgame: read from", mark), std::string::npos);
}

}  // namespace
