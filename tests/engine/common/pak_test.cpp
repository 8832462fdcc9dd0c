/*
 * Checks how pk3 archives are opened, summed, ordered and reported, using small archives written
 * into a sandbox folder. Archives that have to be on the search path are written before
 * box.Start(); FS_Restart then sets a new checksum feed or puts a pure list into effect. Tests of
 * a single archive need no start and pair FS_OpenPak with FS_FreePak. Checksum lists come back as
 * text, which Words turns into numbers whose positions match the names in FS_LoadedPakNames.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/files.h"
#include "common/md4.h"
#include "support/error_trap.h"
#include "support/fs_sandbox.h"

namespace fs = std::filesystem;

namespace {

// gtest builds a new fixture object for each test, so box is not shared between tests. SetUp puts
// main/default.cfg in place before a test body can call box.Start().
class PakTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteText(box.Base("main/default.cfg"), "// defaults\n"); }
  FsSandbox box;
};

// Reading stops at the first token that is no int. A checksum printed as unsigned above 2147483647
// would therefore cut the list short and fail the comparison, so checksums have to be printed
// signed.
std::vector<int> Words(const std::string &text) {
  std::istringstream in(text);
  std::vector<int> out;
  int v;
  while (in >> v) out.push_back(v);
  return out;
}

// Lowest byte first, whatever the host's byte order: 12345 (0x3039) becomes 39 30 00 00.
void PutLE32(std::string &s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}

uint32_t Crc(const std::string &s) {
  return (uint32_t)crc32(crc32(0, nullptr, 0), (const Bytef *)s.data(), (uInt)s.size());
}

// The checksum rule written out: the block checksum of the non-empty members' CRCs
// as little-endian words, with the feed in front for the pure checksum.
int32_t ExpectedSum(const std::vector<std::string> &contents, const int32_t *feed) {
  // For "", "alpha" and "beta" the block is two CRCs, 8 bytes, or 12 with a feed. The feed comes
  // as a pointer because a feed of 0 still adds four zero bytes and so differs from no feed.
  std::string block;
  if (feed) PutLE32(block, (uint32_t)*feed);
  for (const auto &c : contents)
    if (!c.empty()) PutLE32(block, Crc(c));
  return Com_MD4Checksum(block.data(), (int)block.size());
}

TEST_F(PakTest, ChecksumsFollowTheMembersAndTheFeed) {
  WritePk3(box.Base("main/data.pk3"), {{"empty.txt", ""}, {"a.txt", "alpha"}, {"b.txt", "beta"}});
  box.Start();
  const std::vector<std::string> contents = {"", "alpha", "beta"};
  const int32_t feeds[] = {0, 12345, -7};
  // The plain checksum has to stay the same over all three feeds, while the pure one follows the
  // feed.
  for (int32_t feed : feeds) {
    FS_Restart(feed);
    EXPECT_EQ(Words(FS_LoadedPakChecksums()), std::vector<int>{ExpectedSum(contents, nullptr)});
    EXPECT_EQ(Words(FS_LoadedPakPureChecksums()), std::vector<int>{ExpectedSum(contents, &feed)}) << feed;
  }
  // Guards the loop above: if the feed did not reach the expected sum, the pure checks would prove
  // nothing about it.
  EXPECT_NE(ExpectedSum(contents, &feeds[1]), ExpectedSum(contents, &feeds[2]));
  EXPECT_STREQ(FS_LoadedPakNames(), "main/data");

  // No non-empty member: the block checksum of nothing.
  WritePk3(box.Root() + "/only-empty.pk3", {{"e", ""}});
  pack_t *pak = FS_OpenPak("only-empty.pk3", (box.Root() + "/only-empty.pk3").c_str());
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(pak->checksum, -956940105);
  EXPECT_STREQ(pak->pakBasename, "only-empty");
  FS_FreePak(pak);
}

TEST_F(PakTest, NameTable) {
  // The sizes fit the smallest power of two strictly above the member count, held at 2048: 1023
  // gives 1024, 1024 already gives 2048, and 3000 stays at 2048, so chains must cope with more
  // members than buckets.
  const struct {
    int members, hashSize;
  } sizes[] = {{1, 2}, {1023, 1024}, {1024, 2048}, {3000, 2048}};
  for (const auto &c : sizes) {
    Pk3Members members;
    for (int i = 0; i < c.members; i++) members.push_back({"f/" + std::to_string(i) + ".txt", ""});
    std::string path = box.Root() + "/n" + std::to_string(c.members) + ".pk3";
    WritePk3(path, members, true);
    pack_t *pak = FS_OpenPak("n", path.c_str());
    ASSERT_NE(pak, nullptr);
    EXPECT_EQ(pak->numfiles, c.members);
    EXPECT_EQ(pak->hashSize, c.hashSize) << c.members;
    // Members are stored as f/N.txt, so this lookup succeeds only if it ignores case and treats a
    // backslash as a slash.
    EXPECT_NE(FS_FindInPak(pak, ("F\\" + std::to_string(c.members - 1) + ".TXT").c_str()), nullptr);
    FS_FreePak(pak);
  }

  // h = sum of lower-cased characters times (index + 119), up to the first '.'.
  uint32_t h = 'a' * 119 + '/' * 120 + 'b' * 121;
  // The sum is 11543 + 5640 + 11858 = 29041; folding in 29041 >> 10 = 28 gives 29037, and the low
  // ten bits select bucket 365. Size minus one works as a mask only while the size is a power of
  // two.
  h = h ^ (h >> 10) ^ (h >> 20);
  EXPECT_EQ(FS_PathHash("a/b.bsp", 1024), (int)(h & 1023));
  EXPECT_EQ(FS_PathHash("A\\B.x", 1024), (int)(h & 1023));

  // A later member of the same name is found first; names are stored lower case.
  std::string dup = box.Root() + "/dup.pk3";
  WritePk3(dup, {{"Same.TXT", "first"}, {"same.txt", "second"}});
  pack_t *pak = FS_OpenPak("dup", dup.c_str());
  ASSERT_NE(pak, nullptr);
  fileInPack_t *e = FS_FindInPak(pak, "same.txt");
  ASSERT_NE(e, nullptr);
  // buildBuffer keeps archive order, so index 1 is the member written second.
  EXPECT_EQ(e, &pak->buildBuffer[1]);
  EXPECT_STREQ(pak->buildBuffer[0].name, "same.txt");
  FS_FreePak(pak);
}

// Offset of the end-of-central-directory record.
size_t FindEocd(const std::string &zip) { return zip.rfind(std::string("PK\x05\x06", 4)); }

TEST_F(PakTest, RefusedArchives) {
  std::string good = box.Root() + "/good.pk3";
  WritePk3(good, {{"a.txt", "aaaa"}}, true);
  const std::string bytes = ReadBytes(good);

  std::vector<std::pair<std::string, std::string>> bad;
  bad.push_back({"not a zip", "this is plain text, not an archive at all......................."});
  // The end record sits at the tail of a zip, so cutting off the second half removes it.
  bad.push_back({"truncated", bytes.substr(0, bytes.size() / 2)});
  {
    // A member claiming 2^31 bytes: the central header's uncompressed size.
    std::string b = bytes;
    // In a central directory header the uncompressed size is at offset 24, stored as 00 00 00 80
    // here. 2^31 is one more than a signed 32-bit size can hold.
    size_t cd = b.find(std::string("PK\x01\x02", 4));
    uint32_t big = 0x80000000u;
    for (int i = 0; i < 4; i++) b[cd + 24 + i] = (char)(big >> (8 * i));
    bad.push_back({"huge member", b});
  }
  {
    // A well-formed zip64 end record and locator in front of the classic record.
    std::string b = bytes;
    size_t eocd = FindEocd(b);
    uint32_t cdSize = 0, cdOffset = 0;
    for (int i = 0; i < 4; i++) {
      // Without the unsigned char step a byte of 0x80 or more would sign-extend and set all the
      // higher bits.
      cdSize |= (uint32_t)(unsigned char)b[eocd + 12 + i] << (8 * i);
      cdOffset |= (uint32_t)(unsigned char)b[eocd + 16 + i] << (8 * i);
    }
    std::string rec("PK\x06\x06", 4), loc("PK\x06\x07", 4);
    auto put64 = [](std::string &s, uint64_t v) {
      for (int i = 0; i < 8; i++) s += (char)(v >> (8 * i));
    };
    // The size field leaves out the signature and itself: the record is 56 bytes, and 56 - 12 =
    // 44.
    put64(rec, 44);
    PutLE32(rec, 0x002d002d);  // versions made by and needed
    PutLE32(rec, 0);
    PutLE32(rec, 0);
    // Entries on this disk and entries in total, both 1 because the archive has a single member.
    put64(rec, 1);
    put64(rec, 1);
    put64(rec, cdSize);
    put64(rec, cdOffset);
    PutLE32(loc, 0);
    // The locator points at the zip64 record, which is inserted exactly where the classic record
    // used to start.
    put64(loc, eocd);
    PutLE32(loc, 1);
    bad.push_back({"zip64", b.substr(0, eocd) + rec + loc + b.substr(eocd)});
  }
  for (const auto &c : bad) {
    std::string path = box.Root() + "/bad.pk3";
    WriteBytes(path, c.second);
    pack_t *pak = FS_OpenPak("bad", path.c_str());
    // EXPECT rather than ASSERT lets the loop go on to the next archive and still frees one that
    // was wrongly opened. With a refusal, FS_FreePak receives null.
    EXPECT_EQ(pak, nullptr) << c.first;
    FS_FreePak(pak);
  }
  pack_t *pak = FS_OpenPak("good", good.c_str());
  EXPECT_NE(pak, nullptr);
  FS_FreePak(pak);

  // An invalid archive in a game folder is skipped; the others still load.
  WriteBytes(box.Base("main/broken.pk3"), "garbage");
  WritePk3(box.Base("main/fine.pk3"), {{"fine.txt", "ok"}});
  box.Start();
  EXPECT_EQ(FsSandbox::Read("fine.txt"), "ok");
  EXPECT_STREQ(FS_LoadedPakNames(), "main/fine");
}

TEST_F(PakTest, PurePaksMoveFirstAndAnEmptyListRestoresTheOrder) {
  for (const char *name : {"a", "b", "c"}) WritePk3(box.Base(std::string("main/") + name + ".pk3"), {{name, name}});
  box.Start();
  EXPECT_STREQ(FS_LoadedPakNames(), "main/c main/b main/a");
  std::vector<int> sums = Words(FS_LoadedPakChecksums());  // c, b, a
  ASSERT_EQ(sums.size(), 3u);

  // a first, then b; an unknown checksum changes nothing; c keeps its place behind.
  std::string list = std::to_string(sums[2]) + " 424242 " + std::to_string(sums[1]) + " " + std::to_string(sums[2]);
  FS_PureServerSetLoadedPaks(list.c_str(), "main/a x/y main/b main/a");
  FS_Restart(0);
  EXPECT_STREQ(FS_LoadedPakNames(), "main/a main/b main/c");

  // No FS_Restart follows, so this call itself has to put the order back.
  FS_PureServerSetLoadedPaks("", "");
  EXPECT_STREQ(FS_LoadedPakNames(), "main/c main/b main/a");

  // The error path clears the list the same way.
  FS_PureServerSetLoadedPaks(std::to_string(sums[2]).c_str(), "main/a");
  // Only a is listed, so it moves to the front while c and b keep their order to each other.
  FS_Restart(0);
  EXPECT_STREQ(FS_LoadedPakNames(), "main/a main/c main/b");
  CatchError([] { Com_Error(ERR_DROP, "drop"); });
  EXPECT_STREQ(FS_LoadedPakNames(), "main/c main/b main/a");
}

TEST_F(PakTest, ReferencedPaksAndThePureReport) {
  WritePk3(box.Base("main/cg.pk3"), {{"vm/cgame.zvm", "cg"}, {"scripts/x.shader", "s"}});
  WritePk3(box.Base("main/gen.pk3"), {{"maps/m.bsp", "map"}});
  WritePk3(box.Base("main/quiet.pk3"), {{"q.cfg", "q"}, {"ui/assets/x.png", "i"}});
  WritePk3(box.Base("mod/modpak.pk3"), {{"m.txt", "m"}});
  box.Start({{"fs_game", "mod"}});
  // The feed 99 enters the pure checksums and the check value, so both have to be read after this
  // restart.
  FS_Restart(99);
  // Search order: mod, then main's quiet, gen, cg.
  EXPECT_STREQ(FS_LoadedPakNames(), "mod/modpak main/quiet main/gen main/cg");
  std::vector<int> pure = Words(FS_LoadedPakPureChecksums());
  ASSERT_EQ(pure.size(), 4u);

  // Nothing read yet: only the archive outside "main" counts as referenced.
  EXPECT_STREQ(FS_ReferencedPakNames(), "mod/modpak");
  EXPECT_EQ(FS_ReferencedPakPureChecksums(), "@ " + std::to_string(99 ^ 0) + " ");

  // Reading q.cfg and ui/assets/x.png does not mark their archive, which is why main/quiet is
  // absent below.
  for (const char *f : {"vm/cgame.zvm", "maps/m.bsp", "q.cfg", "ui/assets/x.png", "scripts/x.shader"})
    FsSandbox::Read(f);
  EXPECT_STREQ(FS_ReferencedPakNames(), "mod/modpak main/gen main/cg");
  // cgame archive, no ui archive, "@", the general ones (a module image counts as
  // general too), then the check value: feed ^ each one ^ their number.
  int check = 99 ^ pure[2] ^ pure[3];
  EXPECT_EQ(FS_ReferencedPakPureChecksums(), std::to_string(pure[3]) + " @ " + std::to_string(pure[2]) + " " +
                                                 std::to_string(pure[3]) + " " + std::to_string(check ^ 2) + " ");

  // cg.pk3 carries two marks, one from the module and one general; clearing the first leaves it
  // listed. Passing 0 below clears every mark.
  FS_ClearPakReferences(FS_CGAME_REF);
  EXPECT_STREQ(FS_ReferencedPakNames(), "mod/modpak main/gen main/cg");  // cg's general mark stays
  FS_ClearPakReferences(0);
  EXPECT_STREQ(FS_ReferencedPakNames(), "mod/modpak");
}

TEST_F(PakTest, ComparePaksListsOnlyWellFormedMissingNames) {
  WritePk3(box.Base("main/have.pk3"), {{"h", "h"}});
  box.Start();
  std::string have = std::to_string(Words(FS_LoadedPakChecksums()).at(0));
  char buf[1024];
  EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), true));  // no referenced list

  // Checksums and names pair up by position, so main/local goes with 16, which shows up as
  // 00000010 in its download name.
  FS_PureServerSetReferencedPaks((have + " 11 12 13 14 15 16").c_str(),
                                 "main/have main/missing ../evil main/../x a/b/c .hidden/x main/local");
  // Written after box.Start(), so the file exists on disk without being loaded. That makes the
  // report pick a second name instead of overwriting it.
  WritePk3(box.Home("main/local.pk3"), {{"old", "old"}});
  ASSERT_TRUE(FS_ComparePaks(buf, sizeof(buf), true));
  EXPECT_STREQ(buf, "@main/missing.pk3@main/missing.pk3@main/local.pk3@main/local.00000010.pk3");
  ASSERT_TRUE(FS_ComparePaks(buf, sizeof(buf), false));
  EXPECT_STREQ(buf, "main/missing.pk3\nmain/local.pk3 (local file exists with wrong checksum)\n");
  EXPECT_TRUE(fs::exists(box.Home("main/local.pk3")));

  // Too small a buffer takes whole entries only.
  ASSERT_TRUE(FS_ComparePaks(buf, 40, true));
  // The first entry takes 34 characters and the next would need 39 more, which does not fit in 40.
  EXPECT_STREQ(buf, "@main/missing.pk3@main/missing.pk3");

  // A valid name has exactly one slash with text on both sides, and no part that starts with a
  // dot. Blanks, semicolons and backslashes are refused too.
  const struct {
    const char *name;
    bool valid;
  } names[] = {{"main/data-0.16", true}, {"mod_x/a.b", true}, {"main", false},   {"/x", false},
               {"a/b/c", false},         {"a/../b", false},  {"a/.b", false},   {"a/b c", false},
               {"a\\b", false},          {"a/b;c", false},   {"main/", false}};
  for (const auto &n : names) EXPECT_EQ(FS_IsValidPakName(n.name), n.valid) << n.name;
}

TEST_F(PakTest, FileIsInPakAndIsPakLoaded) {
  WritePk3(box.Base("main/p.pk3"), {{"in/pak.txt", "x"}});
  WriteText(box.Base("main/loose.txt"), "y");
  box.Start();
  int pure = 0;
  EXPECT_EQ(FS_FileIsInPak("in/pak.txt", &pure), 1);
  EXPECT_EQ(pure, Words(FS_LoadedPakPureChecksums())[0]);
  EXPECT_EQ(FS_FileIsInPak("loose.txt", &pure), -1);
  // A path with ".." is refused even though it would resolve to a member that exists.
  EXPECT_EQ(FS_FileIsInPak("in/../in/pak.txt", &pure), -1);
  EXPECT_EQ(CatchError([] { FS_FileIsInPak(nullptr, nullptr); }).text,
            "FS_FOpenFileRead: NULL 'filename' parameter passed");
  // Case is ignored, but the .pk3 extension is required.
  EXPECT_TRUE(FS_IsPakLoaded("MAIN/P.pk3"));
  EXPECT_FALSE(FS_IsPakLoaded("main/p"));
}

}  // namespace
