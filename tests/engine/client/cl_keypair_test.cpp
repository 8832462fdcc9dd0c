// The identity key pair: a new file checked from outside with python3 (the numbers
// of a real RSA pair, readable by its owner alone), then what a second start, a
// broken file, a profile and a key file inside an archive lead to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "cl_fixture.h"
#include "client/cl_local.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace {

class KeypairTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override {
    CL_ClearRSAKeys();
    Com_CryptoFreeAll();
    sandbox.Stop();
  }
  void Start(const std::string &profile = "") {
    sandbox.Start({{"cl_profile", profile}});
    Com_CryptoInit();
    cl_profile = Cvar_Get("cl_profile", "", CVAR_ROM);
  }
  // Loads the keys; what was printed.
  std::string Load() {
    PrintCapture capture;
    CL_LoadRSAKeys();
    return capture.Text();
  }
  FsSandbox sandbox;
};

TEST_F(KeypairTest, ANewKeyFileHoldsARealPairReadableByItsOwnerAlone) {
  EXPECT_NE(Load().find("Ferrox RSA public-key file not found, regenerating\n"), std::string::npos);
  std::string file = sandbox.Home("main/pubkey");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(stat((file + ".tmp").c_str(), &st), 0) << "no temporary file left";

  std::string text = CL_PublicKeyText();
  EXPECT_EQ(CheckKeyFile(file), "2048 1 65537 1 " + text);
  EXPECT_EQ(text.size(), 512u);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(KeypairTest, TheFileIsKeptReplacedOrIgnoredAsItDeserves) {
  Load();
  const std::string first = CL_PublicKeyText(), firstFile = ReadBytes(sandbox.Home("main/pubkey"));
  struct {
    const char *what;
    std::function<void()> prepare;
    const char *printed;
    bool same;           // the first key again
    const char *where;   // where the key file is now
  } rows[] = {
      {"a second start", [] {}, "Ferrox RSA public-key found.\n", true, "main/pubkey"},
      {"an empty file", [&] { WriteBytes(sandbox.Home("main/pubkey"), ""); },
       "Ferrox RSA public-key file not found, regenerating\n", false, "main/pubkey"},
      {"a garbage file", [&] { WriteBytes(sandbox.Home("main/pubkey"), "(private-key(rsa(n3:abc)))"); },
       "Invalid RSA keypair in file, regenerating\n", false, "main/pubkey"},
      {"a profile", [&] { Start("alice"); }, "Loading RSA keys from profiles/alice/pubkey\n", false,
       "main/profiles/alice/pubkey"},
      // A downloaded archive must not give the player a key pair its author knows.
      {"a key file only in an archive",
       [&] {
         remove(sandbox.Home("main/pubkey").c_str());
         WritePk3(sandbox.Home("main/keys.pk3"), {{"pubkey", firstFile}});
         WritePk3(sandbox.Base("main/keys.pk3"), {{"pubkey", firstFile}});
         Start();
       },
       "Ferrox RSA public-key file not found, regenerating\n", false, "main/pubkey"},
  };
  for (const auto &r : rows) {
    WriteBytes(sandbox.Home("main/pubkey"), firstFile);
    r.prepare();
    std::string printed = Load();
    EXPECT_NE(printed.find(r.printed), std::string::npos) << r.what << ": " << printed;
    EXPECT_EQ(CL_PublicKeyText() == first, r.same) << r.what;
    std::string stored = ReadBytes(sandbox.Home(r.where));
    EXPECT_FALSE(stored.empty()) << r.what;
    EXPECT_EQ(stored == firstFile, r.same) << r.what;
    // What was written loads back to the key in use.
    std::string now = CL_PublicKeyText();
    EXPECT_NE(Load().find("Ferrox RSA public-key found.\n"), std::string::npos) << r.what;
    EXPECT_EQ(CL_PublicKeyText(), now) << r.what;
  }
}

}  // namespace
