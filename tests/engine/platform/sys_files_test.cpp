/*
 * Checks directory listing, default paths and directory creation against a real folder tree. The
 * fixture gives each test an empty folder of its own and removes it afterwards. Working directory
 * and environment belong to the whole process, so the tests that change them put them back before
 * they end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys_files.h"
#include "support/fs_sandbox.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> List(const std::string &dir, const char *ext, const char *filter) {
  // Stays negative if the call sets no count, and the loop then copies nothing.
  int n = -1;
  char **list = Sys_ListFiles(dir.c_str(), ext, filter, &n, false);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(list[i]);
  Sys_FreeFileList(list);
  return out;
}

class SysFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Absolute, because a test below changes the working directory and compares full paths; the
    // process id keeps parallel runs apart.
    dir_ = fs::absolute("sys_files_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(SysFilesTest, ListingOrderAndKinds) {
  for (const char *f : {"a.pk3", "b.pk3", "ab.pk3", "C.PK3", "notes.txt"}) WriteText(dir_ + "/" + f, "");
  fs::create_directories(dir_ + "/sub/inner");
  WriteText(dir_ + "/sub/inner/deep.cfg", "");

  // Descending byte order: "ab.pk3" precedes "a.pk3" since 'b' is above '.', and capital 'C' sorts
  // last. The extension matches in either case.
  EXPECT_EQ(List(dir_, ".pk3", nullptr),
            (std::vector<std::string>{"b.pk3", "ab.pk3", "a.pk3", "C.PK3"}));
  // "." and ".." agree over the shorter length, so they keep the order found.
  std::vector<std::string> folders = List(dir_, "/", nullptr);
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], "sub");
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{".", "..", "sub"}));
  // With a filter the search descends into subfolders and returns paths relative to the listed
  // folder.
  EXPECT_EQ(List(dir_, nullptr, "*deep*"),
            (std::vector<std::string>{"sub/inner/deep.cfg"}));
  int n = -1;
  EXPECT_EQ(Sys_ListFiles((dir_ + "/missing").c_str(), nullptr, nullptr, &n, false), nullptr);
  EXPECT_EQ(n, 0);
}

TEST_F(SysFilesTest, InstallPathDropsWholeTrailingBuildFolders) {
  const std::string cwd = fs::current_path();
  // Only whole folder names at the end are cut: "mybin64" merely ends in bin64, and in "bin64/x"
  // the build folder is not last.
  const struct {
    const char *sub, *expected;
  } cases[] = {{"game/bin64", "game"}, {"game/bin/linux-x86_64", "game"}, {"game/mybin64", "game/mybin64"},
               {"game/bin64/x", "game/bin64/x"}};
  for (const auto &c : cases) {
    fs::create_directories(dir_ + "/" + c.sub);
    ASSERT_EQ(chdir((dir_ + "/" + c.sub).c_str()), 0);
    EXPECT_EQ(std::string(Sys_DefaultInstallPath()), dir_ + "/" + c.expected) << c.sub;
    EXPECT_EQ(std::string(Sys_DefaultLibPath()), dir_ + "/" + c.sub);
  }
  // Leaves the test folder before TearDown deletes it.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(SysFilesTest, HomePathFollowsXdgRules) {
  const char *oldXdg = getenv("XDG_DATA_HOME");
  const char *oldHome = getenv("HOME");
  // Copied, since the pointers from getenv may not survive the setenv calls below.
  std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";

  setenv("XDG_DATA_HOME", "/data/x", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_STREQ(Sys_DefaultHomePath(), "/data/x/Ferrox");
  setenv("XDG_DATA_HOME", "relative", 1);  // ignored
  EXPECT_STREQ(Sys_DefaultHomePath(), "/home/u/.local/share/Ferrox");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(Sys_DefaultHomePath(), nullptr);

  if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SysFilesTest, Mkdir) {
  EXPECT_TRUE(Sys_Mkdir((dir_ + "/new").c_str()));
  // An existing directory counts as success, but a plain file of that name does not.
  EXPECT_TRUE(Sys_Mkdir((dir_ + "/new").c_str()));
  WriteText(dir_ + "/file", "");
  EXPECT_FALSE(Sys_Mkdir((dir_ + "/file").c_str()));
  EXPECT_FALSE(Sys_Mkdir((dir_ + "/no/such/parent").c_str()));
}

}  // namespace
