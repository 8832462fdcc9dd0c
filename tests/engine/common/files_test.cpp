/*
 * Checks the engine's file system against real folders and archives built in a sandbox with a base
 * root and a home root. A test usually writes its files first, then calls box.Start, which brings
 * the file system up with the given settings, and compares what FsSandbox::Read or the handle
 * functions return. Files are also changed directly on disk, to see whether lookups notice. Raised
 * errors are caught and compared by their text, and printed warnings are captured. Handles, the
 * pure list and the journal file are global state in the file system, so the order of calls within
 * a test matters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "support/error_trap.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  // One test sets this flag, and while it is set "kxkey" can't be read, so it is reset for the
  // tests that follow.
  void TearDown() override { com_fullyInitialized = false; }
  FsSandbox box;
};

// Within one game folder, archives are searched before loose files and b.pk3 before a.pk3, so
// x.cfg comes from b. A file is taken from further down only if nothing earlier has it, as with
// only-a.cfg and y.cfg. A pk3dir folder comes before the archives.
TEST_F(FilesTest, ArchivesLaterNamesWinAndPk3dirBeatsThem) {
  WritePk3(box.Base("main/a.pk3"), {{"x.cfg", "from a"}, {"only-a.cfg", "a"}});
  WritePk3(box.Base("main/b.pk3"), {{"X.CFG", "from b"}});
  WriteText(box.Base("main/x.cfg"), "loose");
  WriteText(box.Base("main/y.cfg"), "loose y");
  box.Start();
  EXPECT_EQ(FsSandbox::Read("x.cfg"), "from b");
  EXPECT_EQ(FsSandbox::Read("x.CfG"), "from b");  // archive names ignore case
  EXPECT_EQ(FsSandbox::Read("only-a.cfg"), "a");
  EXPECT_EQ(FsSandbox::Read("y.cfg"), "loose y");
  EXPECT_EQ(FsSandbox::Read("/y.cfg"), "loose y");  // a leading separator is skipped
  EXPECT_EQ(FsSandbox::Read("none.cfg"), "<missing>");

  WriteText(box.Base("main/z.pk3dir/x.cfg"), "from pk3dir");
  box.Start();
  EXPECT_EQ(FsSandbox::Read("x.cfg"), "from pk3dir");
}

// The game folder decides first and the root second: fs_game beats fs_basegame, which beats main,
// and inside one game folder home beats base. That is why "base extra" wins over "home main" in
// the second case, while g.cfg comes from home when mod is set.
TEST_F(FilesTest, RootAndGameFolderPrecedence) {
  WriteText(box.Base("main/f.cfg"), "base main");
  WriteText(box.Home("main/f.cfg"), "home main");
  WriteText(box.Base("extra/f.cfg"), "base extra");
  WriteText(box.Base("mod/f.cfg"), "base mod");
  WriteText(box.Base("mod/g.cfg"), "base mod g");
  WriteText(box.Home("mod/g.cfg"), "home mod g");
  const struct {
    const char *basegame, *game, *f, *g;
  } cases[] = {
      {"", "", "home main", "<missing>"},
      {"extra", "", "base extra", "<missing>"},
      {"", "mod", "base mod", "home mod g"},
      {"extra", "mod", "base mod", "home mod g"},
      {"", "../mod", "home main", "<missing>"},  // not a plain folder name: ignored
  };
  for (const auto &c : cases) {
    box.Start({{"fs_basegame", c.basegame}, {"fs_game", c.game}});
    EXPECT_EQ(FsSandbox::Read("f.cfg"), c.f) << c.basegame << "/" << c.game;
    EXPECT_EQ(FsSandbox::Read("g.cfg"), c.g) << c.basegame << "/" << c.game;
  }
  // Writes go to the home root's current game folder: the last one added.
  box.Start({{"fs_game", "mod"}});
  FS_WriteFile("w.txt", "w", 1);
  EXPECT_EQ(ReadBytes(box.Home("mod/w.txt")), "w");
}

// Lookups skip folders by what they know of their contents: whatever changes on
// disk while the file system runs must be seen by the next lookup.
TEST_F(FilesTest, FolderChangesAreSeenAtOnce) {
  // Gives in/pak.cfg a copy that no change to the loose files can remove, to fall back on later.
  WritePk3(box.Base("main/p.pk3"), {{"in/pak.cfg", "pak"}});
  fs::remove_all(box.Home());  // no home root yet
  box.Start();
  // These misses matter: they give the file system a chance to remember that the folder and file
  // are absent, which the writes below then make untrue.
  EXPECT_EQ(FsSandbox::Read("newdir/x.cfg"), "<missing>");
  EXPECT_EQ(FsSandbox::Read("top.cfg"), "<missing>");

  WriteText(box.Base("main/newdir/x.cfg"), "x");
  WriteText(box.Base("main/top.cfg"), "top");
  EXPECT_EQ(FsSandbox::Read("newdir/x.cfg"), "x");
  EXPECT_EQ(FsSandbox::Read("top.cfg"), "top");
  // Without a handle this is an existence test: the result is 1, not the file's length of 3.
  EXPECT_EQ(FS_FOpenFileRead("top.cfg", nullptr, false), 1);

  // A loose file made later still beats the archive's copy from a folder searched first.
  WriteText(box.Home("main/in/pak.cfg"), "home copy");
  EXPECT_EQ(FsSandbox::Read("in/pak.cfg"), "home copy");
  fs::remove(box.Home("main/in/pak.cfg"));
  EXPECT_EQ(FsSandbox::Read("in/pak.cfg"), "pak");

  fs::rename(box.Base("main/newdir"), box.Base("main/renamed"));
  // The old name must go as well as the new one appear, so a remembered folder can't keep
  // answering after a rename.
  EXPECT_EQ(FsSandbox::Read("newdir/x.cfg"), "<missing>");
  EXPECT_EQ(FsSandbox::Read("renamed/x.cfg"), "x");

  // The file system's own writes.
  FS_WriteFile("written.cfg", "w", 1);
  EXPECT_EQ(FsSandbox::Read("written.cfg"), "w");

  // A game folder missing at start-up, under a root that exists and under one that
  // does not.
  fs::remove_all(box.Home());
  box.Start({{"fs_game", "mod"}});
  EXPECT_EQ(FsSandbox::Read("late.cfg"), "<missing>");
  WriteText(box.Base("mod/late.cfg"), "late");
  EXPECT_EQ(FsSandbox::Read("late.cfg"), "late");
  // The home root was removed above, so this write has to create it, and lookups must then find
  // files there.
  FS_WriteFile("mine.cfg", "mine", 4);
  EXPECT_EQ(ReadBytes(box.Home("mod/mine.cfg")), "mine");
  EXPECT_EQ(FsSandbox::Read("mine.cfg"), "mine");
  WriteText(box.Home("mod/other.cfg"), "other");
  EXPECT_EQ(FsSandbox::Read("other.cfg"), "other");
}

TEST_F(FilesTest, PureListLimitsFoldersAndArchives) {
  WritePk3(box.Base("main/a.pk3"), {{"maps/a.bsp", "a"}});
  WritePk3(box.Base("main/b.pk3"), {{"maps/b.bsp", "b"}});
  WriteText(box.Base("main/maps/loose.bsp"), "loose map");
  WriteText(box.Base("main/loose.cfg"), "loose cfg");
  WriteText(box.Base("main/ui/assets/Logo.PNG"), "img");
  box.Start();
  // The first checksum listed is b's: it is searched first.
  std::string sums = FS_LoadedPakChecksums();
  // The checksums are separated by spaces, so the text before the first space is b's.
  std::string bSum = sums.substr(0, sums.find(' '));

  // With just b listed, maps in a.pk3 and loose maps disappear, but loose.cfg and the image under
  // ui/assets can still be read from the folder.
  FS_PureServerSetLoadedPaks(bSum.c_str(), "main/b");
  EXPECT_EQ(FsSandbox::Read("maps/b.bsp"), "b");
  EXPECT_EQ(FsSandbox::Read("maps/a.bsp"), "<missing>");
  EXPECT_EQ(FsSandbox::Read("maps/loose.bsp"), "<missing>");
  EXPECT_EQ(FsSandbox::Read("loose.cfg"), "loose cfg");
  EXPECT_EQ(FsSandbox::Read("ui/assets/Logo.PNG"), "img");
  // The existence test ignores the pure list.
  EXPECT_EQ(FS_FOpenFileRead("maps/a.bsp", nullptr, false), 1);

  // An empty list lifts the limit, and both maps are found again without a restart.
  FS_PureServerSetLoadedPaks("", "");
  EXPECT_EQ(FsSandbox::Read("maps/a.bsp"), "a");
  EXPECT_EQ(FsSandbox::Read("maps/loose.bsp"), "loose map");
}

TEST_F(FilesTest, UnsafePathsAreRefusedEverywhere) {
  WriteText(box.Root() + "/outside.cfg", "secret");
  WriteText(box.Home("main/profiles/p/pubkey"), "key");
  WriteText(box.Home("main/kxkey"), "old key");
  box.Start();
  // Covers climbing out at the start, in the middle and behind an allowed folder name, a colon
  // pair, both kinds of leading separator, and no name.
  const char *bad[] = {"../outside.cfg", "a/../../outside.cfg", "demos/../../outside.cfg",
                       "a::b", "/abs.cfg", "\\abs.cfg", ""};
  for (const char *p : bad) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(FS_IsSafePath(p));
    // Starts at a value other than 0, so that a failed open is seen to clear the handle.
    fileHandle_t f = 7;
    // FS_FOpenFileRead skips a leading separator, so those names are not refused there; the empty
    // name is left out too.
    if (p[0] != '/' && p[0] != '\\' && p[0]) {
      EXPECT_EQ(FS_FOpenFileRead(p, &f, false), -1);
      EXPECT_EQ(f, 0);
    }
    for (int mode : {FS_READ, FS_WRITE, FS_APPEND, FS_APPEND_SYNC, FS_WRITE_ALT}) {
      EXPECT_EQ(FSH_FOpenFile(p, &f, mode), -1) << mode;
      EXPECT_EQ(f, 0);
    }
    // Failure looks different here: a direct read reports 0, where the other modes report -1.
    EXPECT_EQ(FSH_FOpenFile(p, &f, FS_READ_DIRECT), 0);
    EXPECT_EQ(FS_FOpenFileWrite(p), 0);
    EXPECT_EQ(FS_SV_FOpenFileWrite(p), 0);
    EXPECT_EQ(FS_Delete(p), 0);
    EXPECT_FALSE(FS_FileExists(p));
    // These calls give no result to test. The checks after the loop show their effect: outside.cfg
    // keeps its text and no stolen.cfg appears.
    FS_Rename(p, "stolen.cfg");
    FS_Rename("x.cfg", p);
    FS_HomeRemove(p);
    FS_WriteFile(p, "x", 1);
  }
  EXPECT_EQ(ReadBytes(box.Root() + "/outside.cfg"), "secret");
  EXPECT_FALSE(fs::exists(box.Home("main/stolen.cfg")));

  // The key file: modules can neither open, rename nor delete it.
  fileHandle_t f;
  EXPECT_EQ(FSH_FOpenFile("profiles/p/pubkey", &f, FS_READ), -1);
  // The name is compared without regard to case; otherwise this spelling could reach the same file
  // on a disk that ignores case.
  EXPECT_EQ(FSH_FOpenFile("profiles/p/PUBKEY", &f, FS_WRITE), -1);
  FS_Rename("profiles/p/pubkey", "demos/k");
  FS_HomeRemove("profiles/p/pubkey");
  EXPECT_EQ(FS_Delete("profiles/p/pubkey"), 0);
  EXPECT_EQ(FS_Delete("profiles/p"), 0);  // the tree holding it stays
  EXPECT_EQ(ReadBytes(box.Home("main/profiles/p/pubkey")), "key");
  // The engine itself still reads it.
  EXPECT_EQ(FsSandbox::Read("profiles/p/pubkey"), "key");

  // "kxkey" is refused only once start-up has finished.
  EXPECT_EQ(FsSandbox::Read("kxkey"), "old key");
  com_fullyInitialized = true;
  EXPECT_EQ(FsSandbox::Read("kxkey"), "<missing>");
  EXPECT_EQ(FSH_FOpenFile("kxkey", &f, FS_READ), -1);
}

// No accepted path leaves its root, whatever mix of dots and separators it holds.
TEST_F(FilesTest, AcceptedPathsStayInsideTheirRoot) {
  box.Start();
  const std::string root = box.Home();
  // The fixed seed gives the same 20000 paths on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  // Few characters, mostly ones with a meaning in paths, so that short strings often form "..",
  // "::" or doubled separators.
  const char alphabet[] = {'a', '.', '/', '\\', ':', '~'};
  for (int n = 0; n < 20000; n++) {
    std::string p;
    int len = 1 + (int)(rng() % 10);
    for (int i = 0; i < len; i++) p += alphabet[rng() % sizeof(alphabet)];
    if (!FS_IsSafePath(p.c_str())) continue;
    std::string os = FS_BuildOSPath(root.c_str(), "main", p.c_str());
    // The six extra characters are "/main/": the joined path must start with the root and game
    // folder.
    ASSERT_EQ(os.compare(0, root.size() + 6, root + "/main/"), 0) << p;
    fs::path resolved = fs::path(os).lexically_normal();
    std::string r = resolved.string();
    // Checked again with the dots resolved, since "/main/../x" would pass the first test. Five
    // characters leave out the last separator, so a path that resolves to the game folder itself
    // also passes.
    ASSERT_EQ(r.compare(0, root.size() + 5, root + "/main"), 0) << p << " -> " << r;
  }
}

TEST_F(FilesTest, HandleTableLimitAndBadHandles) {
  WriteText(box.Base("main/h.cfg"), "h");
  box.Start();
  std::vector<fileHandle_t> open;
  // Handle 0 means no file, so the table gives out at most MAX_FILE_HANDLES - 1. The next open
  // raises an error instead of returning -1.
  for (int i = 1; i < MAX_FILE_HANDLES; i++) {
    fileHandle_t f;
    ASSERT_EQ(FS_FOpenFileRead("h.cfg", &f, false), 1);
    open.push_back(f);
  }
  CaughtError e = CatchError([] {
    fileHandle_t f;
    FS_FOpenFileRead("h.cfg", &f, false);
  });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "FS_HandleForFile: none free");
  // Frees the slots, which the check of handle 5 below relies on: in range but not open gives
  // "NULL", while 99 and -3 are out of range.
  for (fileHandle_t f : open) FS_FCloseFile(f);

  char buf[4];
  EXPECT_EQ(CatchError([&] { FS_Read(buf, 4, 99); }).text, "FS_FileForHandle: 99 out of range");
  EXPECT_EQ(CatchError([&] { FS_Write(buf, 4, 5); }).text, "FS_FileForHandle: NULL");
  EXPECT_EQ(CatchError([&] { FS_FCloseFile(-3); }).text, "FS_FileForHandle: -3 out of range");
  // Handle 0 is no error for reading: it gives 0 bytes.
  EXPECT_EQ(FS_Read(buf, 4, 0), 0);
  EXPECT_EQ(FSH_Read(buf, 4, 0), 0);
  EXPECT_EQ(CatchError([] { FSH_FOpenFile("x", nullptr, 9); }).text, "FSH_FOpenFile: bad mode");
}

TEST_F(FilesTest, WholeFileReads) {
  WriteText(box.Base("main/empty.cfg"), "");
  WritePk3(box.Base("main/p.pk3"), {{"zero.txt", ""}, {"text.txt", "abc"}});
  box.Start();
  // An empty file is not a missing one: the length is 0, but there is still a buffer holding a
  // terminator. It counts on the load stack until it is freed.
  for (const char *name : {"empty.cfg", "zero.txt"}) {
    void *buf = nullptr;
    EXPECT_EQ(FS_ReadFile(name, &buf), 0) << name;
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(static_cast<char *>(buf)[0], '\0');
    EXPECT_EQ(FS_LoadStack(), 1);
    FS_FreeFile(buf);
  }
  EXPECT_EQ(FS_LoadStack(), 0);
  // Starts as a non-null pointer, so that the failed read is seen to set it to null.
  void *buf = &buf;
  EXPECT_EQ(FS_ReadFile("missing.txt", &buf), -1);
  EXPECT_EQ(buf, nullptr);
  // Without a buffer only the length is asked for.
  EXPECT_EQ(FS_ReadFile("text.txt", nullptr), 3);
  EXPECT_EQ(CatchError([] { FS_ReadFile("", nullptr); }).text, "FS_ReadFile with empty name");
  EXPECT_EQ(CatchError([] { FS_FreeFile(nullptr); }).text, "FS_FreeFile( NULL )");
}

TEST_F(FilesTest, CorruptedMemberFailsItsCrcCheck) {
  const std::string payload = "payload that will be damaged in the archive";
  WritePk3(box.Base("main/c.pk3"), {{"vm/game.zvm", payload}}, true);
  std::string bytes = ReadBytes(box.Base("main/c.pk3"));
  size_t at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  // Flips one bit inside the member's data, turning the "l" of "payload" into "L". The length
  // stays the same, so only the checksum can tell. This is done before Start, while the archive
  // isn't open.
  bytes[at + 3] ^= 0x20;
  WriteBytes(box.Base("main/c.pk3"), bytes);
  box.Start();

  void *buf = nullptr;
  int len = (int)payload.size();
  // A failed check returns the length negated, less 2: the 43 bytes give -45. The buffer is handed
  // over all the same and must be freed.
  EXPECT_EQ(FS_ReadFileChecked("vm/game.zvm", &buf), -len - 2);
  ASSERT_NE(buf, nullptr);
  FS_FreeFile(buf);
  // The plain read doesn't report the damage; it returns the full length.
  EXPECT_EQ(FS_ReadFile("vm/game.zvm", &buf), len);
  FS_FreeFile(buf);
  fileHandle_t f;
  ASSERT_EQ(FS_FOpenFileRead("vm/game.zvm", &f, true), len);
  std::vector<char> data(len);
  EXPECT_EQ(FS_Read(data.data(), len, f), len);
  // Closing returns true when the member was read and its checksum is wrong. For sound members the
  // other tests expect false.
  EXPECT_TRUE(FS_FCloseFile(f));
}

TEST_F(FilesTest, SeekingInsideMembers) {
  WritePk3(box.Base("main/s.pk3"), {{"s.dat", "0123456789"}});
  box.Start();
  fileHandle_t f;
  ASSERT_EQ(FSH_FOpenFile("s.dat", &f, FS_READ), 10);
  char c[4] = {};
  EXPECT_EQ(FS_Seek(f, 0, FS_SEEK_END), 0);
  EXPECT_EQ(FS_Read(c, 1, f), 0);  // at the end
  EXPECT_EQ(FS_Seek(f, 4, FS_SEEK_SET), 4);
  EXPECT_EQ(FS_Read(c, 2, f), 2);
  EXPECT_EQ(std::string(c, 2), "45");
  // The two bytes read at 4 leave the position at 6, so this moves to 3, as FS_FTell confirms. The
  // result is not the new position: it is -3 here, and 2 for the move to 8 below.
  EXPECT_EQ(FS_Seek(f, -3, FS_SEEK_CUR), -3);
  EXPECT_EQ(FS_FTell(f), 3);
  EXPECT_EQ(FS_Seek(f, -2, FS_SEEK_END), 2);
  EXPECT_EQ(FS_Read(c, 4, f), 2);
  EXPECT_EQ(std::string(c, 2), "89");
  EXPECT_EQ(CatchError([&] { FS_Seek(f, 0, 7); }).text, "Bad origin in FS_Seek");
  EXPECT_EQ(CatchError([&] { FS_Write("x", 1, f); }).text, "FS_FileForHandle: can't get FILE on zip file");
  EXPECT_FALSE(FS_FCloseFile(f));
}

TEST_F(FilesTest, MembersOfOneArchiveReadInTurn) {
  WritePk3(box.Base("main/two.pk3"), {{"one.txt", "1111111111"}, {"two.txt", "2222222222"}});
  box.Start();
  fileHandle_t a, b;
  ASSERT_EQ(FS_FOpenFileRead("one.txt", &a, false), 10);
  ASSERT_EQ(FS_FOpenFileRead("two.txt", &b, false), 10);
  char ca[5], cb[5];
  // Both handles share one archive, and reading in turns must not mix up their positions. The
  // second round brings each member to its end, so the closes below judge complete data.
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(FS_Read(ca, 5, a), 5);
    ASSERT_EQ(FS_Read(cb, 5, b), 5);
    EXPECT_EQ(std::string(ca, 5), "11111");
    EXPECT_EQ(std::string(cb, 5), "22222");
  }
  EXPECT_FALSE(FS_FCloseFile(a));
  EXPECT_FALSE(FS_FCloseFile(b));
}

TEST_F(FilesTest, ShutdownClosesHandlesOnTheSharedReader) {
  WritePk3(box.Base("main/r.pk3"), {{"r.txt", "shared"}, {"u.txt", "unique"}});
  WriteText(box.Base("main/loose.txt"), "loose");
  box.Start();
  fileHandle_t shared, unique, loose;
  // The last argument decides what a restart does: false uses the archive's shared reader, which
  // FS_Shutdown closes, true opens a separate one.
  ASSERT_EQ(FS_FOpenFileRead("r.txt", &shared, false), 6);
  ASSERT_EQ(FS_FOpenFileRead("u.txt", &unique, true), 6);
  ASSERT_EQ(FS_FOpenFileRead("loose.txt", &loose, false), 5);
  FS_Shutdown();
  box.Start();
  char c[8];
  // The number is still in range but its slot is empty, so using the old handle raises an error
  // rather than reading something else.
  EXPECT_EQ(CatchError([&] { FS_Read(c, 6, shared); }).text, "FS_FileForHandle: NULL");
  // A reader of its own and a system file survive the restart.
  EXPECT_EQ(FS_Read(c, 6, unique), 6);
  EXPECT_EQ(std::string(c, 6), "unique");
  EXPECT_EQ(FS_Read(c, 5, loose), 5);
  EXPECT_EQ(std::string(c, 5), "loose");
}

TEST_F(FilesTest, WritingRenamingAndModuleModes) {
  box.Start();
  // Opening for writing creates the missing folders.
  fileHandle_t f = FS_FOpenFileWrite("deep/folder/w.txt");
  ASSERT_NE(f, 0);
  FS_Printf(f, "%s=%d\n", "n", 5);
  FS_FCloseFile(f);
  EXPECT_EQ(ReadBytes(box.Home("main/deep/folder/w.txt")), "n=5\n");

  f = FS_FOpenFileAppend("deep/folder/w.txt");
  EXPECT_EQ(FS_Write("more", 4, f), 4);
  FS_FCloseFile(f);
  EXPECT_EQ(ReadBytes(box.Home("main/deep/folder/w.txt")), "n=5\nmore");

  FS_Rename("deep/folder/w.txt", "moved.txt");
  EXPECT_FALSE(fs::exists(box.Home("main/deep/folder/w.txt")));
  EXPECT_EQ(ReadBytes(box.Home("main/moved.txt")), "n=5\nmore");
  WriteText(box.Home("main/target.txt"), "old");
  FS_Rename("moved.txt", "target.txt");  // replaces
  EXPECT_EQ(ReadBytes(box.Home("main/target.txt")), "n=5\nmore");
  EXPECT_TRUE(FS_FileExists("target.txt"));
  FS_HomeRemove("target.txt");
  EXPECT_FALSE(FS_FileExists("target.txt"));

  // The SV functions work from the home root itself, so the file lands beside main and not in it.
  f = FS_SV_FOpenFileWrite("conhistory");
  FS_Write("h", 1, f);
  FS_FCloseFile(f);
  EXPECT_EQ(ReadBytes(box.Home("conhistory")), "h");
  EXPECT_EQ(FS_SV_FOpenFileRead("conhistory", &f), 1);
  FS_FCloseFile(f);
  FS_SV_Rename("conhistory", "conhistory.old");
  EXPECT_EQ(ReadBytes(box.Home("conhistory.old")), "h");

  // Read back before the close, which is what shows that this mode doesn't hold data in a buffer.
  EXPECT_EQ(FSH_FOpenFile("m.log", &f, FS_APPEND_SYNC), 0);
  FS_Write("sync", 4, f);
  EXPECT_EQ(ReadBytes(box.Home("main/m.log")), "sync");  // flushed at once
  FS_FCloseFile(f);
  EXPECT_EQ(FSH_FOpenFile("m.log", &f, FS_READ_DIRECT), 4);
  FS_FCloseFile(f);
  EXPECT_EQ(FSH_FOpenFile("absent.log", &f, FS_READ_DIRECT), 0);
  EXPECT_EQ(f, 0);

  // Takes a full system path, unlike the calls above, which take names inside the game folder.
  FS_RestrictPermissions(box.Home("main/m.log").c_str());
  struct stat st;
  ASSERT_EQ(stat(box.Home("main/m.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder in the way of a file is not opened as one.
  fs::create_directories(box.Home("main/adir.cfg"));
  EXPECT_EQ(FS_FOpenFileRead("adir.cfg", &f, false), -1);
  EXPECT_EQ(FS_FOpenFileWrite("adir.cfg"), 0);
}

TEST_F(FilesTest, DeleteKeepsToItsFolders) {
  WriteText(box.Home("main/save/a"), "a");
  WriteText(box.Home("main/demos/tree/sub/x.dm_86"), "x");
  WriteText(box.Home("main/maps/x.bsp"), "map");
  box.Start();
  EXPECT_EQ(FS_Delete("save/a"), 1);
  EXPECT_FALSE(fs::exists(box.Home("main/save/a")));
  // Deleting a folder under demos removes everything in it.
  EXPECT_EQ(FS_Delete("demos/tree"), 1);
  EXPECT_FALSE(fs::exists(box.Home("main/demos/tree")));
  EXPECT_EQ(FS_Delete("maps/x.bsp"), 0);
  // Starting with an allowed folder name isn't enough: this path leads into maps and is refused.
  EXPECT_EQ(FS_Delete("demos/../maps/x.bsp"), 0);
  EXPECT_EQ(FS_Delete("save/missing"), 0);
  EXPECT_TRUE(fs::exists(box.Home("main/maps/x.bsp")));
}

TEST_F(FilesTest, CreatePathAndCopy) {
  box.Start();
  PrintCapture capture;
  // The result is true for a refusal and false for success. In the successful call below the last
  // part counts as a file name, so x and x/y are made but no z.txt.
  EXPECT_TRUE(FS_CreatePath((box.Home("a/../b/c.txt")).c_str()));
  EXPECT_NE(capture.Text().find("WARNING: refusing to create relative path"), std::string::npos);
  EXPECT_FALSE(FS_CreatePath((box.Home("x/y/z.txt")).c_str()));
  EXPECT_TRUE(fs::is_directory(box.Home("x/y")));

  WriteText(box.Home("src.bin"), std::string(100000, 'q'));
  FS_CopyFile(box.Home("src.bin").c_str(), box.Home("copy/dst.bin").c_str());
  EXPECT_EQ(ReadBytes(box.Home("copy/dst.bin")), std::string(100000, 'q'));
  // No journal.dat was written here, yet the message appears, so the name alone decides.
  FS_CopyFile(box.Home("journal.dat").c_str(), box.Home("j2").c_str());
  EXPECT_NE(capture.Text().find("Ignoring journal files\n"), std::string::npos);
}

TEST_F(FilesTest, JournalRecordsAndReplaysConfigFiles) {
  WriteText(box.Base("main/a.cfg"), "seta x 1");
  box.Start();
  Cvar_Get("journal", "0", CVAR_INIT);

  Cvar_Set("journal", "1");
  fileHandle_t data = FS_FOpenFileWrite("journal_data_0000.dat");
  FS_SetJournalDataFile(data);
  EXPECT_EQ(FsSandbox::Read("a.cfg"), "seta x 1");
  // The miss is recorded too, so that a replay can repeat it even if the file exists by then.
  EXPECT_EQ(FsSandbox::Read("gone.cfg"), "<missing>");
  // Closed before the same file is opened again for the replay.
  FS_FCloseFile(data);

  // Replay: the recorded contents, whatever is on disk now.
  WriteText(box.Base("main/a.cfg"), "changed");
  WriteText(box.Base("main/gone.cfg"), "now here");
  Cvar_Set("journal", "2");
  // The journal holds a 4-byte length and the 8 bytes of "seta x 1", then 4 more bytes for the
  // missing file, which has no contents.
  ASSERT_EQ(FS_FOpenFileRead("journal_data_0000.dat", &data, false), 4 + 8 + 4);
  FS_SetJournalDataFile(data);
  EXPECT_EQ(FsSandbox::Read("a.cfg"), "seta x 1");
  EXPECT_EQ(FsSandbox::Read("gone.cfg"), "<missing>");
  EXPECT_EQ(FsSandbox::Read("gone.cfg"), "<missing>");  // the journal has ended
  FS_FCloseFile(data);
  // Detaches the closed handle and turns the journal off, after which reads come from disk again.
  FS_SetJournalDataFile(0);
  Cvar_Set("journal", "0");
  EXPECT_EQ(FsSandbox::Read("a.cfg"), "changed");
}

TEST_F(FilesTest, CommandPipe) {
  box.Start();
  fileHandle_t f = FS_FCreateOpenPipeFile("cmdpipe");
  ASSERT_NE(f, 0);
  struct stat st;
  ASSERT_EQ(stat(box.Home("main/cmdpipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  char buf[16];
  EXPECT_EQ(FS_Read(buf, sizeof(buf), f), 0);  // nothing written yet: no wait
  // A non-blocking open for writing fails on a pipe that nobody reads, so success shows that the
  // engine's end is open.
  int w = open(box.Home("main/cmdpipe").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(w, 0);
  ASSERT_EQ(write(w, "quit\n", 5), 5);
  EXPECT_EQ(FS_Read(buf, sizeof(buf), f), 5);
  EXPECT_EQ(std::string(buf, 5), "quit\n");
  close(w);
  FS_FCloseFile(f);
  // A name with a library extension raises an error instead of creating a pipe.
  EXPECT_TRUE(CatchError([] { FS_FCreateOpenPipeFile("game.so"); }).raised);
}

TEST_F(FilesTest, CallsBeforeStartAreFatal) {
  // Without box.Start the file system isn't running. The error is ERR_FATAL, where running out of
  // handles gives ERR_DROP.
  CaughtError e = CatchError([] { FS_ReadFile("x.cfg", nullptr); });
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "Filesystem call made without initialization");
}

}  // namespace
