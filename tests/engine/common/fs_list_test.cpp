/*
 * Builds a small game tree of pk3 archives and loose files in a sandbox, then checks what the file
 * system reports about it through its list functions, its console commands and its name sorting.
 * The fixture writes its files before it starts the file system, and the expected results depend
 * on which archive or folder is searched first. List() sorts what it gets, so those tests don't
 * depend on search order, while the checks on raw buffers and on printed text do. Console()
 * captures the output of one command as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace {

std::vector<std::string> List(const char *folder, const char *ext, const char *filter = nullptr) {
  // The count starts at -1, so the loop copies nothing unless the call sets it. The names are
  // copied into strings before the list is freed, because the pointers die with it.
  int n = -1;
  char **list = FS_ListMatchingFiles(folder, ext, filter, &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(list[i]);
  FS_FreeFileList(list);
  std::sort(out.begin(), out.end());
  return out;
}

std::string Console(const std::string &command) {
  PrintCapture capture;
  Cmd_ExecuteString(command.c_str());
  return capture.Text();
}

class FsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WritePk3(box.Base("main/a.pk3"), {{"maps/one.bsp", "1"},
                                      {"maps/two.bsp", "2"},
                                      {"maps/sub/deep.bsp", "d"},
                                      {"maps/sub/x/deeper.bsp", "x"},
                                      {"mapsextra/no.bsp", "n"},
                                      {"cfg/a.cfg", "a"}});
    // Differs from maps/one.bsp in a.pk3 only by case, so the lists must merge the two into one
    // name, while lookups must pick one archive.
    WritePk3(box.Base("main/b.pk3"), {{"MAPS/ONE.bsp", "1b"}});
    WriteText(box.Base("main/maps/loose.bsp"), "l");
    WriteText(box.Home("main/cfg/home.cfg"), "h");
    box.Start();
  }
  FsSandbox box;
};

TEST_F(FsListTest, ListsArchivesAndFoldersWithoutDuplicates) {
  // mapsextra/no.bsp is absent because the folder must match as a whole name, not as a prefix.
  // maps/sub/x/deeper.bsp is absent because a plain listing goes one folder below the named one
  // and no further.
  const std::vector<std::string> maps = {"loose.bsp", "one.bsp", "sub/deep.bsp", "two.bsp"};
  EXPECT_EQ(List("maps", ".bsp"), maps);
  EXPECT_EQ(List("maps/", ".bsp"), maps);
  EXPECT_EQ(List("maps\\", ".BSP"), maps);
  EXPECT_EQ(List("cfg", "cfg"), (std::vector<std::string>{"a.cfg", "home.cfg"}));
  EXPECT_TRUE(List("../main", "").empty());
  // Set to -1 again so that the zero can only come from the call: a list with no matches is a null
  // pointer with a count of 0.
  int n = -1;
  EXPECT_EQ(FS_ListFiles(nullptr, ".bsp", &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(FS_ListFiles("nothing", ".bsp", &n), nullptr);
  EXPECT_EQ(n, 0);

  // Filtered lists hold whole game paths.
  EXPECT_EQ(List("", "", "*.cfg"), (std::vector<std::string>{"cfg/a.cfg", "cfg/home.cfg"}));
  // The backslash in the filter matches a slash in the path, and the star crosses folders, so this
  // finds the file two levels down that the plain listing leaves out.
  EXPECT_EQ(List("", "", "maps\\*deep*"), (std::vector<std::string>{"maps/sub/deep.bsp", "maps/sub/x/deeper.bsp"}));

  // A pure server: archives off the list and every folder contribute nothing.
  std::string sums = FS_LoadedPakChecksums();  // b, a
  // The text holds the checksums with a space between them, so cutting after the first space
  // leaves that of a.pk3. one.bsp stays listed through a.pk3, while loose.bsp and home.cfg come
  // from folders and drop out.
  std::string aSum = sums.substr(sums.find(' ') + 1);
  FS_PureServerSetLoadedPaks(aSum.c_str(), "main/a");
  EXPECT_EQ(List("maps", ".bsp"), (std::vector<std::string>{"one.bsp", "sub/deep.bsp", "two.bsp"}));
  EXPECT_EQ(List("cfg", ".cfg"), (std::vector<std::string>{"a.cfg"}));
}

TEST_F(FsListTest, ModuleListsAndGameFolders) {
  char buf[64];
  int n = FS_GetFileList("maps", ".bsp", buf, sizeof(buf));
  EXPECT_EQ(n, 4);
  // Names one after the other, each with its NUL; a small buffer ends the copy early.
  EXPECT_EQ(FS_GetFileList("maps", ".bsp", buf, 12), 1);
  // The name and its NUL take 8 of the 12 bytes. The 4 left can't hold any of the other names, so
  // the count is 1 instead of 4.
  EXPECT_STREQ(buf, "one.bsp");  // archive names are kept lower case

  // These folders appear after the file system has started, so the mod list has to be read from
  // disk at the time of the call.
  WritePk3(box.Base("mymod/m.pk3"), {{"x", "x"}});
  WriteText(box.Base("mymod/description.txt"), "My own modification, with a very long description text");
  WritePk3(box.Home("homemod/h.pk3"), {{"x", "x"}});
  WriteText(box.Base("nopaks/readme.txt"), "r");
  WritePk3(box.Base(".hidden/h.pk3"), {{"x", "x"}});
  char mods[512];
  n = FS_GetFileList("$MODLIST", "", mods, sizeof(mods));
  std::vector<std::string> entries;
  // Each game folder gives two strings, its name and its description, hence 2 * n. homemod has no
  // description.txt and repeats its name in that place.
  for (const char *p = mods; entries.size() < (size_t)(2 * n); p += strlen(p) + 1) entries.push_back(p);
  // Home root folders first; descriptions cut to 48 bytes; never main, nopaks or .hidden.
  EXPECT_EQ(entries, (std::vector<std::string>{"homemod", "homemod", "mymod",
                                               "My own modification, with a very long descriptio"}));
  // The homemod pair takes 16 of the 20 bytes, and the next pair doesn't fit, so one folder is
  // counted.
  EXPECT_EQ(FS_ListGameFolders(mods, 20), 1);
}

TEST_F(FsListTest, Commands) {
  // Both archives hold this file, and b.pk3 is searched before a.pk3. The name is printed as it
  // was asked for, not as the archive spells it.
  std::string out = Console("which maps/one.bsp");
  EXPECT_EQ(out, "File \"maps/one.bsp\" found in \"" + box.Base("main/b.pk3") + "\"\n");
  EXPECT_EQ(Console("which /maps/loose.bsp"), "File \"maps/loose.bsp\" found at \"" + box.Base() + "/main\"\n");
  EXPECT_EQ(Console("which nothing.txt"), "File not found: \"nothing.txt\"\n");
  EXPECT_EQ(Console("which ../x"), "File not found: \"../x\"\n");

  out = Console("fdir *.cfg");
  EXPECT_EQ(out, "---------------\ncfg/a.cfg\ncfg/home.cfg\n2 files listed\n");
  EXPECT_NE(Console("fdir").find("example: fdir *r9dm*.bsp\n"), std::string::npos);

  out = Console("dir cfg .cfg");
  EXPECT_EQ(out.substr(0, out.find("---------------\n")), "Directory of cfg .cfg\n");
  EXPECT_NE(out.find("\na.cfg\n"), std::string::npos);
  EXPECT_NE(Console("dir").find("<directory> [<extension>]"), std::string::npos);

  Cvar_Set("developer", "1");
  out = Console("path");
  EXPECT_EQ(out.find("Current search path:\n"), 0u);
  EXPECT_NE(out.find(box.Base("main/a.pk3") + " (6 files)\n"), std::string::npos);
  EXPECT_NE(out.find(box.Home() + "/main\n"), std::string::npos);

  // The commands live only as long as the file system: shutting it down removes them, and a new
  // start must register them again.
  FS_Shutdown();
  EXPECT_FALSE(Cmd_IsRegistered("which"));
  box.Start();
  EXPECT_TRUE(Cmd_IsRegistered("which"));
}

TEST(FsSortTest, PathOrder) {
  // Case is ignored and the slash, backslash and colon count as the same separator, so the three
  // middle names compare as a/x, a/y and a/z.
  const char *names[] = {"b", "A/x", "a:y", "a", "a\\z"};
  std::vector<char *> list;
  for (const char *n : names) list.push_back(const_cast<char *>(n));
  FS_SortNames(list.data(), (int)list.size());
  std::vector<std::string> sorted(list.begin(), list.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a", "A/x", "a:y", "a\\z", "b"}));
  EXPECT_LT(FS_ComparePaths("maps", "maps/x"), 0);
  EXPECT_EQ(FS_ComparePaths("A\\b", "a:B"), 0);
}

}  // namespace
