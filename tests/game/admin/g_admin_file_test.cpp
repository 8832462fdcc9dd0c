/*
 * Checks how the admin file is read into the lists of levels, admins, bans and commands, and how
 * these are written back. Most tests hand a text to ReadAdminFile, look at the lists and the
 * printed messages, then call admin_writeconfig and compare the file. The lists are the state that
 * both sides share: what the reader fills in or leaves out decides what the writer puts on disk.
 * Failed writes and reads that didn't fit in memory must leave the existing file as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "admin_fixture.h"

namespace {

class AdminFileTest : public AdminTest {};

// This has to be exactly what the writer produces: keys padded to seven characters, a space after
// the equals sign even without a value, and the highest level first. A change to the writer's
// layout must be made here too.
const char *const canonicalFile =
    "[level]\n"
    "level   = 5\n"
    "name    = ^1Server Operator\n"
    "flags   = ALLFLAGS -IMMUTABLE -INCOGNITO\n"
    "\n"
    "[level]\n"
    "level   = 0\n"
    "name    = ^4Unknown Player\n"
    "flags   = \n"
    "\n"
    "[admin]\n"
    "name    = Big Bob\n"
    "guid    = 0123456789ABCDEF0123456789ABCDEF\n"
    "level   = 5\n"
    "flags   = \n"
    "pubkey  = \n"
    "msg     = \n"
    "msg2    = \n"
    "counter = 0\n"
    "lastseen = 1130502\n"
    "\n"
    "[ban]\n"
    "name    = Pest\n"
    "guid    = FEDCBA9876543210FEDCBA9876543210\n"
    "ip      = 10.1.0.0/16\n"
    "reason  = spamming chat\n"
    "made    = 2013-06-01 12:00:00\n"
    "expires = 0\n"
    "banner  = Big Bob\n"
    "\n"
    "[command]\n"
    "command = hello\n"
    "exec    = say hello\n"
    "desc    = greets everyone\n"
    "flag    = hello\n"
    "\n";

TEST_F(AdminFileTest, WhatIsReadIsWrittenBackByteForByte) {
  EXPECT_EQ(ReadAdminFile(canonicalFile), 1);
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT),
            std::vector<std::string>{
                "print_tr \"^3readconfig: ^7loaded $1$ levels, $2$ admins, $3$ bans, $4$ commands\n\" 2 1 1 1"});
  ASSERT_NE(g_admin_admins, nullptr);
  // 1130502 is read as 113 years since 1900, month 05 counted from 0, and day 02, which is 2 June
  // 2013.
  EXPECT_EQ(g_admin_admins->lastseen.tm_year, 113);
  EXPECT_EQ(g_admin_admins->lastseen.tm_mon, 5);
  EXPECT_EQ(g_admin_admins->lastseen.tm_mday, 2);
  EXPECT_EQ(g_admin_bans->id, 1);
  EXPECT_EQ(g_admin_bans->ip.mask, 16);
  // The longest level name without its colour code: "Server Operator" has 15 characters, "Unknown
  // Player" 14.
  EXPECT_EQ(admin_level_maxname, 15);
  // Emptied first, so that the comparison can't succeed on the text that was read in.
  engine.WriteFile("admin.dat", "");
  admin_writeconfig();
  EXPECT_EQ(AdminFile(), canonicalFile);
}

// The check is a std::function because one of the cases captures the long name from the test.
struct ReadCase {
  const char *what;
  std::string file;
  std::function<void()> check;
  const char *printed;  // a part of what the reader printed, or ""
};

TEST_F(AdminFileTest, ReadingRules) {
  std::string longName;
  // Twelve words of 9 letters, one of 10 and 12 spaces make 130 characters.
  for (int i = 0; i < 13; i++) longName += (i ? " " : "") + std::string(i == 12 ? 10 : 9, (char)('a' + i));
  ASSERT_EQ(longName.size(), 130u);
  const ReadCase cases[] = {
      {"a value without its equals sign", "[level]\nlevel = 1\nname Foo Bar\n",
       [] { EXPECT_STREQ(g_admin_levels->name, "Foo Bar"); },
       "^3Warning: ^7admin.dat, line 2: expected '=' before \"Foo\"\n"},
      {"runs of spaces", "[level]\nname = a   b\n", [] { EXPECT_STREQ(g_admin_levels->name, "a b"); }, ""},
      {"keys in any case and order, the last winning", "[ADMIN]\nLEVEL = 2\nGuid = aa\nlevel = 3\n",
       [] {
         EXPECT_EQ(g_admin_admins->level, 3);
         EXPECT_STREQ(g_admin_admins->guid, "aa");
       },
       ""},
      {"a word before any section", "stray\n[level]\nname = x\n", [] { EXPECT_STREQ(g_admin_levels->name, "x"); },
       "^1ERROR: ^7admin.dat, line 0: unexpected token \"stray\"\n"},
      {"a key the section does not know", "[ban]\n\nwhat = 1\nname = Pest\n",
       [] { EXPECT_STREQ(g_admin_bans->name, "Pest"); },
       "^1ERROR: ^7admin.dat, line 2: [ban] unrecognized token \"what\"\n"},
      {"a 130-character name", "[level]\nname = " + longName + "\nflags = kick\n",
       [&] {
         // The name is cut to 119 characters, but the rest of its line is still consumed, so the
         // flags after it are read as usual.
         EXPECT_EQ(std::string(g_admin_levels->name), longName.substr(0, 119));
         EXPECT_STREQ(g_admin_levels->flags, "kick");
       },
       ""},
      {"bans numbered in file order", "[ban]\nname = a\n[ban]\nname = b\n",
       [] {
         EXPECT_EQ(g_admin_bans->id, 1);
         EXPECT_EQ(g_admin_bans->next->id, 2);
       },
       ""},
      {"equal levels keep their file order",
       "[level]\nlevel = 1\nname = first\n[level]\nlevel = 3\nname = top\n[level]\nlevel = 1\nname = second\n"
       "[admin]\nname = one\nlevel = 1\n[admin]\nname = three\nlevel = 3\n[admin]\nname = uno\nlevel = 1\n",
       [] {
         EXPECT_STREQ(g_admin_levels->name, "top");
         EXPECT_STREQ(g_admin_levels->next->name, "first");
         EXPECT_STREQ(g_admin_levels->next->next->name, "second");
         // With two levels of the same number, the search finds the one that came first in the
         // file.
         EXPECT_STREQ(admin_findlevel(1)->name, "first");
         EXPECT_STREQ(g_admin_admins->name, "three");
         EXPECT_STREQ(g_admin_admins->next->name, "one");
         EXPECT_STREQ(g_admin_admins->next->next->name, "uno");
       },
       ""},
      {"levels at both ends of the int range sort highest first",
       "[level]\nlevel = -2147483648\nname = bottom\n[level]\nlevel = 2147483647\nname = top\n"
       "[level]\nlevel = 0\nname = zero\n",
       [] {
         // The distance between these two levels doesn't fit in an int, so sorting by subtraction
         // would overflow and could put them in the wrong order.
         EXPECT_STREQ(g_admin_levels->name, "top");
         EXPECT_STREQ(g_admin_levels->next->name, "zero");
         EXPECT_STREQ(g_admin_levels->next->next->name, "bottom");
       },
       ""},
      {"no level: the six defaults, admins in file order",
       "[admin]\nname = low\nlevel = 1\n[admin]\nname = high\nlevel = 4\n",
       [] {
         // Admins are left unsorted when the file has no level: "low" with level 1 stays before
         // "high" with level 4.
         int count = 0;
         for (adminLevel_t *l = g_admin_levels; l; l = l->next) count++;
         EXPECT_EQ(count, 6);
         EXPECT_STREQ(admin_findlevel(5)->flags, "ALLFLAGS -IMMUTABLE -INCOGNITO");
         EXPECT_EQ(admin_level_maxname, 15);
         EXPECT_STREQ(g_admin_admins->name, "low");
       },
       ""},
      {"an empty file", "", [] { EXPECT_NE(admin_findlevel(0), nullptr); }, ""},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The messages of one case must not satisfy the next.
    engine.printed.clear();
    ReadAdminFile(c.file);
    c.check();
    EXPECT_NE(engine.printed.find(c.printed), std::string::npos) << engine.printed;
  }
}

TEST_F(AdminFileTest, WithoutTheFileOrItsNameThereIsNothingToRead) {
  // A missing file gives 0 but still sets up the default levels, as the search for level 5 shows.
  EXPECT_EQ(admin_readconfig(nullptr), 0);
  EXPECT_EQ(engine.printed, "^3readconfig: ^7could not open admin config file admin.dat\n");
  EXPECT_NE(admin_findlevel(5), nullptr);
  admin_writeconfig();  // the defaults reach the file
  EXPECT_NE(AdminFile().find("name    = ^1Server Operator\n"), std::string::npos);

  SetCvar("g_admin", "");
  EXPECT_EQ(admin_readconfig(nullptr), 0);
  // Without a file name there are not even default levels, so the list is empty.
  EXPECT_EQ(g_admin_levels, nullptr);
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT).back(),
            "print_tr \"^3readconfig: g_admin is not set, not loading configuration from a file\n\"");
  engine.printed.clear();
  admin_writeconfig();
  EXPECT_EQ(engine.printed, "^3Warning: ^7g_admin is not set.  configuration will not be saved to a file.\n");
}

TEST_F(AdminFileTest, TheWriterLeavesOutLevelZeroAndBansPastTheirRetention) {
  // An admin of level 0 is dropped on writing. Of the bans, only the one with expires 0, which
  // never ends, is kept; the others ended an hour and a day ago.
  ReadAdminFile(
      "[admin]\nname = gone\nguid = A\nlevel = 0\n[admin]\nname = kept\nguid = B\nlevel = 1\n"
      "[ban]\nname = forever\nexpires = 0\n"
      "[ban]\nname = yesterday\nexpires = " + std::to_string(TEST_NOW - 3600) + "\n"
      "[ban]\nname = longago\nexpires = " + std::to_string(TEST_NOW - 86400) + "\n");
  admin_writeconfig();
  std::string file = AdminFile();
  EXPECT_EQ(file.find("gone"), std::string::npos);
  EXPECT_NE(file.find("name    = kept"), std::string::npos);
  EXPECT_NE(file.find("forever"), std::string::npos);
  EXPECT_EQ(file.find("yesterday"), std::string::npos);

  // With retention at 1, the ban that ended 3600 seconds ago is kept, while the one that ended
  // 86400 seconds ago is already too old.
  SetCvar("g_adminRetainExpiredBans", "1");
  ReadAdminFile(
      "[ban]\nname = yesterday\nexpires = " + std::to_string(TEST_NOW - 3600) + "\n"
      "[ban]\nname = longago\nexpires = " + std::to_string(TEST_NOW - 86400) + "\n");
  admin_writeconfig();
  file = AdminFile();
  EXPECT_NE(file.find("yesterday"), std::string::npos);
  EXPECT_EQ(file.find("longago"), std::string::npos);
}

TEST_F(AdminFileTest, PlayerTextCannotAddOrSwallowRecords) {
  // The writer turns line breaks into spaces and double quotes into single ones, and drops a slash
  // where two slashes or a slash and a star would open a comment. So "a //rest b" comes back as "a
  // /rest b", and the break and tab at the start of the last text vanish on reading.
  const struct {
    const char *text;
    const char *readBack;
  } hostile[] = {
      {"x\n[admin]\nguid = 0123456789ABCDEF0123456789ABCDEF\nlevel = 5\npubkey = k\nmsg = m\nmsg2 = x",
       "x [admin] guid = 0123456789ABCDEF0123456789ABCDEF level = 5 pubkey = k msg = m msg2 = x"},
      {"say \"hi\" \"", "say 'hi' '"},
      {"/* open", "* open"},
      {"a //rest b", "a /rest b"},
      {"\r\t//x", "/x"},
  };
  for (const auto &h : hostile) {
    SCOPED_TRACE(h.text);
    ReadAdminFile(canonicalFile);
    // The texts are put straight into the records, so that the writer alone has to make them
    // harmless.
    Zu_strncpyz(g_admin_bans->reason, h.text, sizeof(g_admin_bans->reason));
    Zu_strncpyz(g_admin_admins->name, h.text, sizeof(g_admin_admins->name));
    Zu_strncpyz(g_admin_commands->desc, h.text, sizeof(g_admin_commands->desc));
    admin_writeconfig();
    engine.printed.clear();
    ReadAdminFile(AdminFile());
    EXPECT_EQ(engine.printed.find("ERROR"), std::string::npos) << engine.printed;
    // The counts are those of the canonical file: no text has become a record of its own, and none
    // has hidden a record after it.
    EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT).back(),
              "print_tr \"^3readconfig: ^7loaded $1$ levels, $2$ admins, $3$ bans, $4$ commands\n\" 2 1 1 1");
    EXPECT_STREQ(g_admin_bans->reason, std::string(h.readBack).substr(0, 99).c_str());
    EXPECT_STREQ(g_admin_admins->name, h.readBack);
    // The guid and level come after the name in the file, and the banner after the reason. An open
    // quote or comment would have taken them along.
    EXPECT_STREQ(g_admin_admins->guid, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(g_admin_admins->level, 5);
    EXPECT_STREQ(g_admin_bans->banner, "Big Bob");
    EXPECT_STREQ(g_admin_commands->exec, "say hello");
  }
}

TEST_F(AdminFileTest, AFailedWriteLeavesTheOldFile) {
  namespace fs = std::filesystem;
  ReadAdminFile(canonicalFile);
  Zu_strncpyz(g_admin_admins->name, "Changed", sizeof(g_admin_admins->name));
  // The writer fills this file first and replaces the real one only when that has worked.
  const fs::path tmp = fs::path(engine.root) / "admin.dat.tmp";

  // A directory of the same name makes opening fail. The link further down can be opened and fails
  // only on writing, so both error paths are covered.
  fs::create_directory(tmp);  // the temporary file cannot be opened
  admin_writeconfig();
  EXPECT_EQ(AdminFile(), canonicalFile);
  EXPECT_EQ(engine.printed, "admin_writeconfig: could not open g_admin file \"admin.dat\"\n");
  fs::remove(tmp);

  fs::create_symlink("/dev/full", tmp);  // every write fails with ENOSPC
  engine.printed.clear();
  admin_writeconfig();
  EXPECT_EQ(AdminFile(), canonicalFile);
  EXPECT_EQ(engine.printed, "admin_writeconfig: could not write g_admin file \"admin.dat\"\n");
  fs::remove(tmp);

  admin_writeconfig();
  EXPECT_NE(AdminFile().find("name    = Changed\n"), std::string::npos);
  // The temporary file is gone after a successful write.
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(AdminFileTest, AFileTooLargeForThePoolIsNeitherReadWholeNorRewritten) {
  std::string admins;
  // One file has too many records, the other too much text: its spaces alone take up the pool down
  // to the reserve.
  for (int i = 0; i < 700; i++) admins += "[admin]\nname = a" + std::to_string(i) + "\nguid = G\nlevel = 1\n";
  const std::string huge = std::string(BG_MEMORY_POOL_SIZE - ADMIN_POOL_RESERVE, ' ') + "[level]\n";
  for (const std::string &file : {admins, huge}) {
    engine.printed.clear();
    EXPECT_EQ(ReadAdminFile(file), 0);
    EXPECT_NE(engine.printed.find("^1readconfig: ^7admin file admin.dat does not fit in memory\n"), std::string::npos);
    EXPECT_GE(BG_MemoryFree(), ADMIN_POOL_RESERVE);
    EXPECT_NE(admin_findlevel(0), nullptr);  // players keep level 0's rights
    admin_writeconfig();
    // The lists hold only part of this file, or nothing of it, so writing them out would lose the
    // rest. The writer therefore leaves the file alone until a read has succeeded.
    EXPECT_EQ(AdminFile(), file);
  }
  ReadAdminFile(canonicalFile);
  Zu_strncpyz(g_admin_admins->name, "Changed", sizeof(g_admin_admins->name));
  admin_writeconfig();  // a whole read may write again
  EXPECT_NE(AdminFile().find("Changed"), std::string::npos);
}

}  // namespace
