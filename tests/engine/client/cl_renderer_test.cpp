// Renderer loading in a real client: libraries of the stand-in renderer under
// other names in a library root of the test's own, and the order in which the
// client tries the names of cl_renderer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cl_fixture.h"
#include "support/client_process.h"
#include "support/fs_sandbox.h"

namespace {

// The key pair made by the first client, handed to the others.
std::string sharedKey;

// Each test gets a library root of its own holding the game modules but no renderer, so a renderer
// loads from there only if the test has added it with AddRenderer. Start then runs a client on
// that root, and Loads and Mapped read the result from its log and its process.
class RendererLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char scratch[] = "/tmp/cdm_renderers_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    root = scratch;
    std::filesystem::create_directories(root + "/testgame");
    for (const char *module : {"cgame.so", "ui.so"}) {
      std::filesystem::copy_file(BinaryDir() + "/testgame/" + module, root + "/testgame/" + module);
    }
  }
  void TearDown() override {
    // The client goes before the folder, since that folder is its library root.
    client.reset();
    std::filesystem::remove_all(root);
  }

  // renderer<name>.so in the root: the stand-in, or with "Bare" its build without
  // an entry point.
  void AddRenderer(const std::string &name, bool bare = false) {
    // copy_file throws when the target exists, so a name can be added only once per test.
    std::filesystem::copy_file(BinaryDir() + (bare ? "/rendererMemBare.so" : "/rendererMem.so"),
                               root + "/renderer" + name + ".so");
  }

  // The arguments given follow fs_libpath. A second call in the same test replaces the client held
  // before.
  void Start(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"+set", "fs_libpath", root};
    all.insert(all.end(), args.begin(), args.end());
    client = std::make_unique<ClientProcess>(all, [](const std::string &home) {
      if (!sharedKey.empty()) WriteText(home + "/testgame/pubkey", sharedKey);
    });
    // Read back only while the key is still empty, so the first client's key serves all later ones
    // in this test process.
    if (sharedKey.empty()) sharedKey = ReadBytes(client->Home() + "/testgame/pubkey");
  }

  int Loads(const std::string &name, const std::string &outcome) const {
    // The bytes are a UTF-8 ellipsis after the closing quote: Loads("GL", "done") counts
    // rendererGL.so"…done. The ".so" keeps GL from also counting GL3.
    return client->Count("renderer" + name + ".so\"\xe2\x80\xa6" + outcome);
  }

  // Whether the client has the library mapped.
  bool Mapped(const std::string &name) const {
    // The maps file lists the libraries mapped at this moment, so it has to be read while the
    // client still runs.
    std::string maps = ReadBytes("/proc/" + std::to_string(client->Pid()) + "/maps");
    return maps.find("/renderer" + name + ".so") != std::string::npos;
  }

  std::string root;
  std::unique_ptr<ClientProcess> client;
};

TEST_F(RendererLoadTest, TheFirstNameThatLoadsIsTheRendererAndGLIsNotTriedAgain) {
  AddRenderer("GL");
  Start({"+set", "cl_renderer", "GL3,GL"});
  ASSERT_TRUE(client->Running()) << client->Log();
  // GL3 was never added, so its one name fails once in each root.
  EXPECT_EQ(Loads("GL3", "failed:"), 2) << "both roots";
  EXPECT_EQ(Loads("GL", "done"), 1);
  EXPECT_TRUE(Mapped("GL"));
  EXPECT_EQ(client->Stop(), 0);
}

TEST_F(RendererLoadTest, WithoutAnyRendererTheProcessEnds) {
  Start({"+set", "cl_renderer", "X"});
  EXPECT_FALSE(client->Running());
  EXPECT_EQ(client->WaitForExit(20000), 3);
  EXPECT_EQ(Loads("X", "failed:"), 2);
  // Only X was asked for, yet GL is tried after it, again in both roots.
  EXPECT_EQ(Loads("GL", "failed:"), 2);
  EXPECT_NE(client->Log().find("Couldn't load a renderer"), std::string::npos) << client->Log();
}

TEST_F(RendererLoadTest, ALibraryThatFailsIsUnloadedAndTheNextNameTried) {
  // Each row makes the first library fail at a later step: no entry point, then GetRefAPI, then
  // registration.
  struct {
    const char *names;
    const char *fail;
    const char *failing;
    const char *printed;
  } rows[] = {
      {"Bare,Good", "", "Bare", "Can't load symbol GetRefAPI"},
      {"Null,Good", "getrefapi", "Null", "Couldn't initialize refresh module"},
      {"Reg,Good", "register", "Reg", "0 RE_Shutdown 1"},  // in the renderer's log
  };
  AddRenderer("Bare", true);
  AddRenderer("Null");
  AddRenderer("Reg");
  // Good is the same build as Null and Reg and gets the same sr_fail, so the rows need that
  // failure to spare the second library loaded.
  AddRenderer("Good");
  for (const auto &r : rows) {
    // A log for each row keeps text from an earlier row from satisfying a later one.
    std::string log = root + "/" + r.failing + ".log";
    Start({"+set", "cl_renderer", r.names, "+set", "sr_fail", r.fail, "+set", "sr_log", log});
    ASSERT_TRUE(client->Running()) << client->Log();
    // Both logs are searched together, because the row's text may be in either.
    EXPECT_NE((client->Log() + ReadBytes(log)).find(r.printed), std::string::npos) << r.names;
    EXPECT_FALSE(Mapped(r.failing)) << r.names;
    EXPECT_TRUE(Mapped("Good")) << r.names;
    EXPECT_EQ(client->Stop(), 0);
  }
}

TEST_F(RendererLoadTest, NamesThatWouldLeaveTheRootAreSkipped) {
  AddRenderer("GL");
  Start({"+set", "cl_renderer", "../x,GL"});
  ASSERT_TRUE(client->Running()) << client->Log();
  EXPECT_NE(client->Log().find("Skipping renderer \"../x\""), std::string::npos);
  // No line with the joined file name means the name was dropped before a load was reported.
  EXPECT_EQ(client->Count("renderer../x"), 0);
  EXPECT_EQ(Loads("GL", "done"), 1);
}

TEST_F(RendererLoadTest, TheImportsAnswerFromTheirSlots) {
  AddRenderer("Mem");
  Start({});
  ASSERT_TRUE(client->Running()) << client->Log();
  // Taken before the command, so that the wait and the search below pass over the startup output.
  size_t from = client->Log().size();
  // Two arguments make Cmd_Argc 3, as the command's own name counts, and Cmd_Argv 1 is "first".
  client->Console("sr_selftest first second");
  ASSERT_NE(client->WaitFor("sr_selftest: end", 10000, from), std::string::npos) << client->Log();
  const char *expected[] = {
      "sr_selftest: begin",
      "sr_selftest: Printf warning",
      "sr_selftest: Cmd_Argc 3",
      "sr_selftest: Cmd_Argv first",
      "sr_selftest: Milliseconds 1",
      "sr_selftest: RealTime 1",
      "sr_selftest: Hunk_AllocateTempMemory 1",
      "sr_selftest: Z_Malloc 1",
      "sr_selftest: Cvar_Get 17",
      "sr_selftest: Cvar_Set 23",
      "sr_selftest: Cvar_SetRange 10",
      "sr_selftest: Cbuf_ExecuteText 5",
      "sr_selftest: Cmd_QuoteString \"a b\"",
      "sr_selftest: FS_FileIsInPak -1",
      "sr_selftest: FS_FileExists 1",
      "sr_selftest: FS_ReadFile 5 hello",
      "sr_selftest: FS_ListFiles 1",
      "sr_selftest: FS_FOpenFileRead 5",
      "sr_selftest: FS_Seek 0",
      "sr_selftest: FS_FTell 1",
      "sr_selftest: FS_Read 4 ello",
      "sr_selftest: FloatToInt -2",
      "sr_selftest: CL_VideoRecording 0",
  };
  std::string log = client->Log().substr(from);
  // The newline pins the end of the value, so "Milliseconds 1" does not match "Milliseconds 12".
  // The order of the lines is not checked.
  for (const char *line : expected) EXPECT_NE(log.find(std::string(line) + "\n"), std::string::npos) << line;
}

}  // namespace
