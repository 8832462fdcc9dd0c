/*
 * Drives the ban code by direct calls, by command lines through the dispatcher and by a client
 * connect through vmMain. BanTest starts each of its tests with a level-4 admin, a level-5
 * operator and no bans, so ban ids count from 1 and tests can name them by number. Results are
 * read from the ban list, the commands sent to each client, the console text, the drops and the
 * admin file. Output piles up during a test, so Clear comes before steps whose output is compared
 * as a whole. Expiry is tested by adding seconds to engine.realTime.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin_fixture.h"

namespace {

// P and Q have no admin record; the other two guids are the ones BanTest writes into the admin
// file.
const char *const GUID_P = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const char *const GUID_Q = "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";
const char *const GUID_SENIOR = "44444444444444444444444444444444";
const char *const GUID_OP = "55555555555555555555555555555555";

// 1d12h is 86400 + 43200 = 129600 and 1h30m15s is 3600 + 1800 + 15 = 5415; a bare number counts as
// seconds. -1 marks text that is no duration, such as an unknown unit, a unit before its number or
// two units in a row. A value too large for an int stops at 2147483647 instead of wrapping.
TEST(DurationTest, ParsingAndFormatting) {
  const struct {
    const char *text;
    int seconds;
  } parses[] = {
      {"1d12h", 129600}, {"90", 90},         {"1x", -1}, {"", -1},    {"0", 0},
      {"2w", 1209600},   {"1h30m15s", 5415}, {"m5", -1}, {"5mm", -1}, {"99999999999999w", 2147483647},
  };
  for (const auto &c : parses) EXPECT_EQ(admin_parseduration(c.text), c.seconds) << c.text;

  // The number keeps its trailing space so that number and unit can be joined as they are. 7776000
  // / 604800 is 12.857, shown as 12.9 weeks, while two weeks still read as 14.0 days. 1576800001
  // is one second more than fifty years of 365 days and already counts as permanent, as a negative
  // value does.
  const struct {
    int seconds;
    const char *number, *unit;
  } formats[] = {
      {604800, "7.0 ", "days"},    {59, "59 ", "seconds "},     {1209600, "14.0 ", "days"},
      {7776000, "12.9 ", "weeks"}, {31536000, "1.0 ", "years"}, {-1, "", "PERMANENT"},
      {5400, "1.5 ", "hours"},     {90, "1.5 ", "minutes"},     {1576800001, "", "PERMANENT"},
  };
  for (const auto &c : formats) {
    char number[ADMIN_DURATION_CHARS], unit[ADMIN_DURATION_CHARS];
    admin_duration(c.seconds, number, sizeof(number), unit, sizeof(unit));
    EXPECT_STREQ(number, c.number) << c.seconds;
    EXPECT_STREQ(unit, c.unit) << c.seconds;
  }
}

// The default levels, a level-4 admin (ban, showbans, no CANPERMBAN) and the
// operator at level 5.
class BanTest : public AdminTest {
 protected:
  // The records must be read before a player connects, because Connect binds the client to its
  // admin record.
  BanTest() {
    ReadAdminFile(std::string("[admin]\nname = Senior\nguid = ") + GUID_SENIOR +
                  "\nlevel = 4\n\n[admin]\nname = Op\nguid = " + GUID_OP + "\nlevel = 5\n");
    // The clock stands still between commands, so a minimum time between them would get in the way
    // of tests that send several in a row.
    SetCvar("g_floodMinTime", "0");
    Clear();
  }
  // Empties the recorded output only; bans, players and the clock stay as they are.
  void Clear() {
    engine.serverCommands.clear();
    engine.printed.clear();
    engine.drops.clear();
  }
  // Slot 10 is where the tests look for Senior's replies, and the default address lies outside the
  // 192.0.2.x ranges they ban. Senior is authenticated at once, since the flags of an
  // unauthenticated record do not count.
  gentity_t *Senior(int slot = 10, const char *ip = "198.51.100.4") {
    gentity_t *ent = Connect(slot, "Senior", GUID_SENIOR, ip);
    Authenticate(ent);
    return ent;
  }
  // Connects as the lifecycle does and asks the ban check; the refusal or "".
  std::string Check(int slot, const char *name, const char *guid, const char *ip) {
    gentity_t *ent = Connect(slot, name, guid, ip);
    char refusal[MAX_STRING_CHARS] = "";
    bool banned = admin_isbanned(ent, refusal, sizeof(refusal));
    // Leaves the slot free for the next Check. The notices sent and the hit counted on the ban
    // remain, which the test of repeated attempts relies on.
    Disconnect(ent);
    // The refusal text and the result must agree, so that callers can take an empty string to mean
    // the player was let in.
    EXPECT_EQ(banned, refusal[0] != '\0');
    return refusal;
  }
  // Finds a ban by id, not by position, because pruning and removal shift positions but not ids.
  // Look a ban up again after a step that can delete or reload bans instead of keeping the
  // pointer.
  adminBan_t *Ban(int id) {
    for (adminBan_t *b = g_admin_bans; b; b = b->next)
      if (b->id == id) return b;
    return nullptr;
  }
  int CountBans() {
    int n = 0;
    for (adminBan_t *b = g_admin_bans; b; b = b->next) n++;
    return n;
  }
  // Calling back() on an empty vector is undefined, so a client that was told nothing yields an
  // empty string and the comparison fails cleanly.
  std::string LastTold(int client) {
    std::vector<std::string> told = engine.CommandsTo(client);
    return told.empty() ? "" : told.back();
  }
  // With no admin passed, the ban is recorded as made by console. A duration of 0 makes it
  // permanent; other values are seconds from the current clock.
  adminBan_t *AddBan(const char *guid, const char *ip, int duration, const char *reason = "r") {
    addrMask_t mask;
    G_ParseAddressMask(ip, &mask);
    return admin_addban("Banned", guid, nullptr, &mask, duration, reason);
  }
};

// No ban names GUID_SENIOR, so its rows depend on the address alone. 2001:db8:1:2:ffff::1 shares
// its first 64 bits with the banned range, while 2001:db8:1:3::1 differs in the fourth group,
// which is still within those bits.
TEST_F(BanTest, TheConnectCheckMatchesGuidsAndAddressRanges) {
  AddBan(GUID_P, "192.0.2.0/24", 0);
  AddBan("", "2001:db8:1:2::/64", 3600);
  AddBan(GUID_Q, "203.0.113.9", 10);  // expires in ten seconds
  const struct {
    const char *guid, *ip;
    bool banned;
  } cases[] = {
      {GUID_P, "10.1.1.1", true},          // by guid, anywhere
      {GUID_SENIOR, "192.0.2.77", true},   // inside the /24
      {GUID_SENIOR, "192.0.3.77", false},  // the next /24
      {GUID_SENIOR, "2001:db8:1:2:ffff::1", true},
      {GUID_SENIOR, "2001:db8:1:3::1", false},    // past the 64 bits
      {GUID_SENIOR, "::ffff:192.0.2.77", false},  // families never match
      {GUID_SENIOR, "203.0.113.9", true},
  };
  for (const auto &c : cases) EXPECT_EQ(!Check(3, "X", c.guid, c.ip).empty(), c.banned) << c.ip;

  // A ban is over at the very second it expires: made at TEST_NOW for 10 seconds, it no longer
  // holds at TEST_NOW + 10.
  engine.realTime += 10;  // the ten seconds are over
  EXPECT_EQ(Check(3, "X", GUID_Q, "203.0.113.9"), "");
  EXPECT_EQ(Check(3, "X", GUID_P, "10.1.1.1"), "You have been banned by console^7 duration: PERMANENT reason: r");

  // The host's own player is never banned.
  gentity_t *host = Connect(0, "Host", GUID_P, "localhost");
  // Set after Connect, which clears it. GUID_P is under a permanent ban, so this flag is what lets
  // the host through.
  host->client->pers.localClient = true;
  char refusal[MAX_STRING_CHARS] = "";
  EXPECT_FALSE(admin_isbanned(host, refusal, sizeof(refusal)));
}

TEST_F(BanTest, ImmunityAtConnectComesOnlyFromLevelZero) {
  AddBan(GUID_Q, "192.0.2.0/24", 0);
  // The list keeps the file's order, and Senior's record comes first there.
  Zu_strcat(g_admin_admins->flags, ADMIN_FLAGS_CHARS, " IMMUNITY");  // Senior's own flag
  // Not authenticated at connect: the record's flags do not count, and it is told.
  EXPECT_NE(Check(4, "Senior", GUID_SENIOR, "192.0.2.5"), "");
  EXPECT_EQ(engine.CommandsTo(4).front(), "cp \"^1You are not pubkey authenticated\"\n");

  // On level 0 the flag reaches players without an admin record too. It lifts the address match
  // for P, but Q is still refused from an address outside the range because the ban holds its
  // guid.
  Zu_strcat(admin_findlevel(0)->flags, ADMIN_FLAGS_CHARS, " IMMUNITY");
  EXPECT_EQ(Check(3, "P", GUID_P, "192.0.2.5"), "");     // the address no longer holds
  EXPECT_NE(Check(3, "Q", GUID_Q, "198.51.100.1"), "");  // the guid still does
}

// Ten attempts against one ban: 1 to 5 are told to admins by chat, 6 to 9 appear only on the
// console, the ninth with the remark that it is the last, and 10 is silent. The refusal shown to
// the player stays the same throughout, and hits goes on counting after the notices stop.
TEST_F(BanTest, RefusedAttemptsAreToldToAdminsThenTheConsoleThenNobody) {
  adminBan_t *ban = AddBan(GUID_Q, "192.0.2.1", 3600, "spamming");
  // An admin has to be connected for the chat notices to reach someone; they are read at slot 10.
  gentity_t *senior = Senior();
  int chats = 0;
  for (int attempt = 1; attempt <= 10; attempt++) {
    SCOPED_TRACE(attempt);
    engine.printed.clear();
    // The console text is cleared for each attempt but the client commands are not, so a new chat
    // shows only as a higher count.
    size_t before = engine.CommandsTo(10).size();
    EXPECT_EQ(Check(3, "Q^1x", GUID_Q, "192.0.2.1"),
              "You have been banned by console^7 duration: 1.0 hours reason: spamming");
    bool chat = engine.CommandsTo(10).size() > before;
    chats += chat;
    // A name may carry its own color code, here ^1, so the notice sets ^3 again after it.
    const std::string notice = "^3Banned player Q^1x^3 tried to connect from 192.0.2.1 (ban #1)";
    if (attempt <= 5) {
      EXPECT_EQ(engine.CommandsTo(10).back(), "chat -1 6 \"" + notice + "\"");
    } else if (attempt <= 9) {
      EXPECT_FALSE(chat);
      std::string line = notice + (attempt == 9 ? "^7 — future messages for this ban will be suppressed" : "") + "\n";
      EXPECT_NE(engine.printed.find(line), std::string::npos) << engine.printed;
    } else {
      EXPECT_FALSE(chat);
      EXPECT_EQ(engine.printed.find("Banned player"), std::string::npos);
    }
  }
  EXPECT_EQ(chats, 5);
  EXPECT_EQ(ban->hits, 10);
  (void)senior;
}

TEST_F(BanTest, TheNoticeNamesAPlayerBeforeItsNameIsTaken) {
  AddBan(GUID_Q, "192.0.2.1", 0);
  Senior();
  gentity_t *q = Connect(3, "", GUID_Q, "192.0.2.1");
  // The client's netname is still blank, so the notice has to take the name from the userinfo. The
  // line break in it becomes a space, which keeps the notice on one line.
  engine.userinfo[3] = "\\name\\Q\nforged\\ip\\192.0.2.1";
  char refusal[MAX_STRING_CHARS];
  EXPECT_TRUE(admin_isbanned(q, refusal, sizeof(refusal)));
  EXPECT_EQ(engine.CommandsTo(10).back(),
            "chat -1 6 \"^3Banned player Q forged^3 tried to connect from 192.0.2.1 (ban #1)\"");
}

TEST_F(BanTest, NewBansPruneExpiredOnesAndDropThePlayersTheyHit) {
  // Ids follow the last ban before the pruning, even when the last is pruned.
  AddBan(GUID_Q, "203.0.113.1", 100);
  AddBan(GUID_Q, "203.0.113.2", 5);
  engine.realTime += 50;
  // Ban 1 has 50 seconds left and ban 2 ended 45 seconds ago. The new ban first takes id 2 + 1 =
  // 3, then ban 2 is pruned, leaving 1 and 3.
  adminBan_t *ban = AddBan(GUID_Q, "203.0.113.3", 100);
  EXPECT_EQ(ban->id, 3);
  EXPECT_EQ(CountBans(), 2);
  EXPECT_STREQ(ban->made, "2013-06-02 12:00:50");

  // With retention, 63 expired bans stay: the oldest go first.
  SetCvar("g_adminRetainExpiredBans", "1");
  // These take ids 4 to 73. The clock stands still in the loop, so none of them expires before all
  // 70 exist.
  for (int i = 0; i < 70; i++) AddBan(GUID_Q, "203.0.113.4", 1);
  engine.realTime += 10;
  AddBan(GUID_Q, "203.0.113.5", 100);
  // Bans 1 and 3 are still running, 63 expired ones are kept and ban 74 is new. Of the 70 expired
  // bans the oldest seven, 4 to 10, are gone, so the third entry in the list is 3 + 70 - 63 + 1 =
  // 11.
  EXPECT_EQ(CountBans(), 2 + 63 + 1);
  EXPECT_EQ(g_admin_bans->next->next->id, 3 + 70 - 63 + 1);

  // Every connected player it hits is told and dropped; IMMUNITY spares addresses only.
  gentity_t *p = Connect(1, "P", GUID_P, "192.0.2.7");
  Connect(2, "Q", GUID_Q, "10.0.0.2");
  Connect(3, "R", GUID_SENIOR, "192.0.2.8");
  Authenticate(&g_entities[3]);
  Zu_strcat(g_admin_admins->flags, ADMIN_FLAGS_CHARS, " IMMUNITY");
  Clear();
  gentity_t *senior = &g_entities[3];
  // One ban hits two players in different ways: slot 1 by its address and slot 2 by its guid.
  admin_addban("P", GUID_Q, senior, &p->client->pers.ip, 0, "");
  // The last ban made before this one was 74, so this one is 3 + 70 + 2 = 75.
  ban = Ban(g_admin_bans ? 3 + 70 + 2 : 0);
  ASSERT_NE(ban, nullptr);
  EXPECT_STREQ(ban->banner, "Senior");
  EXPECT_STREQ(ban->reason, "banned by admin");
  EXPECT_EQ(ban->expires, 0);
  ASSERT_EQ(engine.drops.size(), 2u);
  EXPECT_EQ(engine.drops[0].client, 1);
  EXPECT_EQ(engine.drops[0].reason, "has been kicked by Senior^7. reason: banned by admin");
  EXPECT_EQ(engine.drops[1].client, 2);
  EXPECT_EQ(engine.CommandsTo(1),
            std::vector<std::string>{
                "disconnect \"You have been banned by Senior^7 duration: PERMANENT reason: banned by admin\""});
}

TEST_F(BanTest, TheBanCommand) {
  gentity_t *senior = Senior();
  Connect(2, "Victim", GUID_P, "192.0.2.50");
  Connect(3, "Other", GUID_Q, "192.0.2.60");
  // Other leaves the game but stays in the name log, where the ban by name further down finds it.
  Disconnect(&g_entities[3]);
  Clear();
  const struct {
    bool console;
    const char *line, *told;
  } refusals[] = {
      {false, "ban", "print_tr \"^3ban: ^7usage: ban [name|slot|address(/mask)] [duration] [reason]\n\""},
      {false, "ban 2 1h", "print_tr \"^3ban: ^7you must specify a reason\n\""},
      {false, "ban nobody 1h x", "print_tr \"^3ban: ^7no match\n\""},
      {false, "ban 192.0.2.0/8 1h x", "print_tr \"^3ban: ^7invalid netmask ($1$ is not one of $2$–$3$)\n\" 8 16 32"},
      {false, "ban 2001:db8::1 1h x", "print_tr \"^3ban: ^7invalid netmask ($1$ is not one of $2$–$3$)\n\" 128 32 64"},
      {true, "ban 2001:db8::1 1h x", "print_tr \"^3ban: ^7invalid netmask ($1$ is not one of $2$–$3$)\n\" 128 1 64"},
      {false, "ban 203.0.113.0/24 1h x", "print_tr \"^3ban: ^7no player found by that IP address\n\""},
      {false, "ban Senior 1h x", ""},  // equal rank passes: Senior bans itself below
  };
  for (const auto &c : refusals) {
    // A row without an expected reply is skipped, so seven of the eight rows run; that is the
    // number of failures the log must show afterwards.
    if (!c.told[0]) continue;
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.console ? nullptr : senior, c.line), 1);
    EXPECT_EQ(LastTold(c.console ? SERVER_CONSOLE_CLIENT : 10), c.told);
    EXPECT_EQ(CountBans(), 0);
  }
  EXPECT_EQ(engine.drops.size(), 0u);
  EXPECT_EQ(LogLines("AdminExec: fail").size(), 7u);

  // No duration: permanent, which a level-4 admin may not give; it gets the max ban.
  Clear();
  // "spamming" does not parse as a duration, so it becomes the start of the reason. The limit
  // Senior gets instead is 1209600 seconds, or 14 days; the warning goes to Senior alone and the
  // announcement to everyone.
  EXPECT_EQ(Run(senior, "ban 2 spamming"), 1);
  std::vector<std::string> told = engine.CommandsTo(10);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "print_tr \"^3ban: ^7you may not issue permanent bans\n\"");
  EXPECT_EQ(engine.CommandsTo(-1),
            std::vector<std::string>{"print_tr \"^3ban:^7 $1$^7 has been banned by $2$^7; duration: $3$$4t$, reason: "
                                     "$5t$\n\" Victim Senior \"14.0 \" days spamming"});
  EXPECT_EQ(engine.CommandsTo(2).front(),
            "disconnect \"You have been banned by Senior^7 duration: 14.0 days reason: spamming\"");
  // The log line carries the duration actually given, 1209600, not the permanent one that was
  // asked for.
  EXPECT_EQ(LogLines("AdminExec: ok"),
            std::vector<std::string>{"AdminExec: ok: 10 \"Senior^7\" \"Senior^7\" [4] (" + std::string(GUID_SENIOR) +
                                     "): ban: 1209600 (" + GUID_P + ") \"Victim^7\": \"spamming^7\": [192.0.2.50]"});
  ASSERT_EQ(CountBans(), 1);
  EXPECT_EQ(g_admin_bans->expires, TEST_NOW + 1209600);
  EXPECT_NE(AdminFile().find("reason  = spamming\n"), std::string::npos);
  // Banned once: the entry cannot be banned again until it reconnects.
  EXPECT_EQ(Run(senior, "ban 2 1h again"), 1);
  EXPECT_EQ(LastTold(10), "print_tr \"^3ban: ^7no match\n\"");

  // "0" is no duration: permanent from the console, with the 0 in the reason; a
  // player who left is banned by its last name, and a reason loses its line breaks.
  Clear();
  engine.SetCommand("ban Other 0 line\nbreak");
  EXPECT_EQ(admin_runcommand(nullptr), 1);
  ASSERT_EQ(CountBans(), 2);
  // New bans go to the end of the list, so this is the second ban, and the /8 ban below is the
  // third.
  adminBan_t *ban = g_admin_bans->next;
  EXPECT_EQ(ban->expires, 0);
  EXPECT_STREQ(ban->reason, "0 line break");
  EXPECT_STREQ(ban->name, "Other");
  EXPECT_STREQ(ban->banner, "console");

  // The console may cover a /8.
  Connect(4, "Wide", "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD", "10.9.9.9");
  EXPECT_EQ(Run(nullptr, "ban 10.0.0.0/8 1d wide"), 1);
  EXPECT_STREQ(g_admin_bans->next->next->ip.text, "10.0.0.0/8");
  EXPECT_STREQ(g_admin_bans->next->next->guid, "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD");
}

TEST_F(BanTest, AnAdminsAddressAndTheHostAreOutOfAPlayersReach) {
  gentity_t *senior = Senior();
  gentity_t *op = Connect(5, "Op", GUID_OP, "198.51.100.9");
  Authenticate(op);
  // Near has no admin record and could be banned alone. It shares the /24 with Op, whose level 5
  // is above Senior's 4, and that is enough to refuse the whole range.
  Connect(6, "Near", GUID_P, "198.51.100.200");
  gentity_t *host = Connect(0, "Host", GUID_Q, "192.0.2.1");
  host->client->pers.localClient = true;
  Clear();
  // The range holds the operator as well as a player nobody protects, in either order.
  for (const char *line : {"ban 198.51.100.0/24 1h x", "ban Op 1h x"}) {
    EXPECT_EQ(Run(senior, line), 1);
    EXPECT_EQ(LastTold(10),
              "print_tr \"^3$1$: ^7sorry, but your intended victim has a higher admin level than you\n\" ban");
  }
  // The console is not held back by admin levels, yet the host stays out of its reach too.
  EXPECT_EQ(Run(nullptr, "ban Host 1h x"), 1);
  EXPECT_EQ(LastTold(SERVER_CONSOLE_CLIENT), "print_tr \"^3ban: ^7disconnecting the host would end the game\n\"");
  EXPECT_EQ(CountBans(), 0);
  // The console may: the first unbanned entry in the range is the one named.
  EXPECT_EQ(Run(nullptr, "ban 198.51.100.0/24 1h x"), 1);
  EXPECT_STREQ(g_admin_bans->name, "Senior");
}

TEST_F(BanTest, ABanByNameCoversEveryAddressTheLogHolds) {
  gentity_t *senior = Senior();
  // The same name and guid return from three addresses, so the log gathers them under one player
  // and a single ban command finds all three.
  for (const char *ip : {"192.0.2.1", "192.0.2.2", "2001:db8::3"}) Disconnect(Connect(2, "Roamer", GUID_P, ip));
  EXPECT_EQ(Run(senior, "ban Roamer 1h roaming"), 1);
  ASSERT_EQ(CountBans(), 3);
  // One ban is made for each address, with ids in the order the addresses were first used.
  int id = 1;
  for (const char *ip : {"192.0.2.1", "192.0.2.2", "2001:db8::3"}) {
    adminBan_t *ban = Ban(id++);
    ASSERT_NE(ban, nullptr);
    EXPECT_STREQ(ban->ip.text, ip);
    // An address without a suffix stands for that one host: 128 bits for IPv6, told by its colon,
    // and 32 for IPv4.
    EXPECT_EQ(ban->ip.mask, strchr(ip, ':') ? 128 : 32);
  }
  std::vector<std::string> lines = LogLines("AdminExec: ok");
  // One command writes one log line, however many bans it makes.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(": [192.0.2.1]: [192.0.2.2]: [2001:db8::3]"), std::string::npos) << lines[0];
}

TEST_F(BanTest, UnbanExpiresOrDeletes) {
  gentity_t *senior = Senior();
  for (int i = 0; i < 3; i++) AddBan(GUID_Q, "192.0.2.1", 3600);
  AddBan(GUID_Q, "192.0.2.1", 0);  // 4, permanent
  // Ban 2 is moved one second into the past, so that unbanning it later meets a ban that has
  // already run out.
  Ban(2)->expires = TEST_NOW - 1;
  Clear();
  const struct {
    const char *line, *told;
  } refusals[] = {
      {"unban", "print_tr \"^3unban: ^7usage: unban [ban#]\n\""},
      {"unban 9", "print_tr \"^3unban: ^7invalid ban#\n\""},
      {"unban 10001", "print_tr \"^3unban: ^7invalid ban#\n\""},  // read as 1000
      {"unban 4", "print_tr \"^3unban: ^7you cannot remove permanent bans\n\""},
  };
  for (const auto &c : refusals) {
    EXPECT_EQ(Run(senior, c.line), 1);
    EXPECT_EQ(LastTold(10), c.told) << c.line;
  }

  SetCvar("g_adminRetainExpiredBans", "1");
  EXPECT_EQ(Run(senior, "unban 2"), 1);
  EXPECT_EQ(LastTold(10), "print_tr \"^3unban: ^7ban #$1$ has already expired\n\" 2");
  Clear();
  // A positive number ends a running ban by setting its expiry to the current time, and the entry
  // stays in the list. A minus sign, as in "unban -3" below, deletes the entry, even one that was
  // expired before.
  EXPECT_EQ(Run(senior, "unban 3"), 1);
  EXPECT_EQ(engine.CommandsTo(-1),
            std::vector<std::string>{"print_tr \"^3unban: ^7ban #$1$ for $2$^7 has been expired by "
                                     "$3$\n\" 3 Banned Senior"});
  EXPECT_EQ(Ban(3)->expires, TEST_NOW);
  EXPECT_NE(AdminFile().find("expires = 1370174400\n"), std::string::npos);  // kept a day in the file
  // The substr cuts off the part that names the admin. The clock has not moved since ban 3 was
  // made, so 3600 is both its full length and the time it had left.
  EXPECT_EQ(LogLines("AdminExec: ok").back().substr(LogLines("AdminExec: ok").back().find("unban")),
            std::string("unban: 3600 (") + GUID_Q + ") \"Banned^7\": \"r^7\": [192.0.2.1]");
  EXPECT_EQ(Run(nullptr, "unban -3"), 1);
  EXPECT_EQ(Ban(3), nullptr);
  EXPECT_EQ(engine.CommandsTo(-1).back(),
            "print_tr \"^3unban: ^7ban #$1$ for $2$^7 has been removed by $3$\n\" 3 Banned console");
  EXPECT_EQ(Run(nullptr, "unban 4"), 1);  // the console may lift a permanent ban
  EXPECT_EQ(Ban(4)->expires, TEST_NOW);
}

TEST_F(BanTest, AdjustbanChangesMaskLengthAndReason) {
  gentity_t *senior = Senior();
  AddBan(GUID_Q, "192.0.2.9", 3600);
  AddBan(GUID_Q, "2001:db8::9", 3600);
  AddBan(GUID_Q, "192.0.2.1", 60);
  AddBan(GUID_Q, "192.0.2.4", 0);  // 4, permanent
  Clear();
  // Ban 3 has 60 seconds left, so taking an hour off would put its end in the past. Ban 4 is
  // permanent and has no end to add a day to, so even the console must give it a duration without
  // a sign.
  const struct {
    bool console;
    const char *line, *told;
  } refusals[] = {
      {false, "adjustban 1", "print_tr \"^3adjustban: ^7usage: adjustban [ban#] [/mask] [duration] [reason]\n\""},
      {false, "adjustban 7 1h", "print_tr \"^3adjustban: ^7invalid ban#\n\""},
      {false, "adjustban 4 1h", "print_tr \"^3adjustban: ^7you cannot modify permanent bans\n\""},
      {false, "adjustban 1 /8", "print_tr \"^3adjustban: ^7invalid netmask ($1$ is not one of $2$–$3$)\n\" 8 16 32"},
      {false, "adjustban 2 /128",
       "print_tr \"^3adjustban: ^7invalid netmask ($1$ is not one of $2$–$3$)\n\" 128 32 64"},
      {false, "adjustban 3 -1h", "print_tr \"^3adjustban: ^7ban duration must be positive\n\""},
      {true, "adjustban 4 +1d", "print_tr \"^3adjustban: ^7new duration must be explicit\n\""},
  };
  for (const auto &c : refusals) {
    EXPECT_EQ(Run(c.console ? nullptr : senior, c.line), 1);
    EXPECT_EQ(LastTold(c.console ? SERVER_CONSOLE_CLIENT : 10), c.told) << c.line;
  }
  // A refused command must leave the ban as it was, both mask and expiry.
  EXPECT_EQ(Ban(1)->ip.mask, 32);
  EXPECT_EQ(Ban(3)->expires, TEST_NOW + 60);

  Clear();
  // A duration without a sign counts from now, so the permanent ban now ends in 604800 seconds.
  // Mask, duration and reason are changed by one command.
  EXPECT_EQ(Run(nullptr, "adjustban 4 /24 1w cheating"), 1);
  adminBan_t *ban = Ban(4);
  EXPECT_EQ(ban->ip.mask, 24);
  EXPECT_STREQ(ban->ip.text, "192.0.2.4/24");
  EXPECT_EQ(ban->expires, TEST_NOW + 604800);
  EXPECT_STREQ(ban->reason, "cheating");
  // The announcement names only what changed. The labels and the commas between the parts are
  // passed as arguments, so the same text also works when a part is left out.
  EXPECT_EQ(engine.CommandsTo(-1),
            std::vector<std::string>{"print_tr \"^3adjustban: ^7ban #$1$ for $2$^7 has been updated by $3$^7 "
                                     "$4t$$5$$6$$7t$$8$$9t$$10$\n\" 4 Banned console \"netmask: /24, \" "
                                     "\"duration: \" \"7.0 \" days \", \" \"reason: \" cheating"});
  EXPECT_NE(AdminFile().find("ip      = 192.0.2.4/24\n"), std::string::npos);

  // A sign extends or shortens; a player's change makes it the banner; /32 drops the suffix.
  EXPECT_EQ(Run(senior, "adjustban 4 /32 +1d"), 1);
  // The day is added to the week that was left: 604800 + 86400 = 691200 seconds, below Senior's
  // limit of 1209600. Ban 4 is no longer permanent, so Senior may now change it.
  EXPECT_EQ(ban->expires, TEST_NOW + 604800 + 86400);
  EXPECT_STREQ(ban->ip.text, "192.0.2.4");
  EXPECT_STREQ(ban->banner, "Senior");
  // 30 seconds come off the 60 that were left.
  EXPECT_EQ(Run(senior, "adjustban 3 -30 shorter"), 1);
  EXPECT_EQ(Ban(3)->expires, TEST_NOW + 30);
  EXPECT_STREQ(Ban(3)->reason, "shorter");
  EXPECT_EQ(Run(senior, "adjustban 3 3w"), 1);  // past the max ban for a level-4 admin
  EXPECT_EQ(LastTold(10), "print_tr \"^3adjustban: ^7you may not issue permanent bans\n\"");
  // Three weeks are 1814400 seconds. The command still takes effect, but with the limit of 1209600
  // in place of the requested length.
  EXPECT_EQ(Ban(3)->expires, TEST_NOW + 1209600);

  // An IPv6 ban at /64 keeps its suffix, so the file reads back the same range.
  EXPECT_EQ(Run(nullptr, "adjustban 2 /64 because"), 1);
  EXPECT_STREQ(Ban(2)->ip.text, "2001:db8::9/64");
  EXPECT_EQ(Ban(2)->expires, TEST_NOW + 3600);
  // Reading the file back rebuilds the bans, so ban 2 is looked up anew here and the pointer taken
  // earlier for ban 4 is not used again.
  ASSERT_EQ(admin_readconfig(nullptr), 1);
  EXPECT_EQ(Ban(2)->ip.mask, 64);
  EXPECT_STREQ(Ban(2)->reason, "because");
}

TEST_F(BanTest, ShowbansPagesAndFilters) {
  for (int i = 0; i < 12; i++) {
    addrMask_t ip;
    G_ParseAddressMask(va("192.0.2.%d", i), &ip);
    admin_addban(va("Name%d", i), GUID_Q, nullptr, &ip, i ? 3600 : 0, va("reason %d", i));
  }
  // Gives the last page two special rows: ban 12 covers a /16 and ban 11 ran out five seconds ago.
  G_ParseAddressMask("192.0.0.0/16", &Ban(12)->ip);
  Ban(11)->expires = TEST_NOW - 5;
  engine.serverCommands.clear();
  // Joins the replies to one command into a single string, so a search does not depend on how the
  // listing is split. The earlier replies are cleared first, or they would be found as well.
  auto Page = [&](const char *line) {
    engine.serverCommands.clear();
    EXPECT_EQ(Run(nullptr, line), 1);
    std::string all;
    for (const std::string &c : engine.CommandsTo(SERVER_CONSOLE_CLIENT)) all += c;
    return all;
  };
  std::string first = Page("showbans");
  EXPECT_NE(first.find("showing 10 of 12 bans 1-10.  use 'showbans 11' to see more"), std::string::npos) << first;
  // The name column is filled up to 127 characters, of which Name0 takes 5. In the expected row
  // "^7" is a color code, so "^71" is ban number 1 and "^72013" starts the date.
  std::string pad(127 - 5, ' ');
  EXPECT_NE(first.find("^71   Name0" + pad +
                       " ^7192.0.2.0       ^72013-06-02 console\n"
                       "          \\\\__ ^7PERMANENT    ^7reason 0"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("\\__ ^71.0 hours        ^7reason 1"), std::string::npos);

  // A negative start counts from the end: -2 of 12 bans begins at ban 11.
  std::string last = Page("showbans -2");
  EXPECT_NE(last.find("showing 2 of 12 bans 11-12."), std::string::npos) << last;
  EXPECT_NE(last.find("\\__ ^5expired      ^7reason 10"), std::string::npos) << last;
  EXPECT_NE(last.find("^1192.0.0.0/16"), std::string::npos);
  // An address filter matches both ways: bans inside it and bans that hold it.
  std::string range = Page("showbans 192.0.2.3/32");
  EXPECT_NE(range.find("showing 2 of 2 bans 1-12 matching 192.0.2.3/32."), std::string::npos) << range;
  // The name filter ignores case and matches parts of names: Name1, Name10 and Name11 are bans 2,
  // 11 and 12. Starting at 11 leaves two of these three to show.
  std::string named = Page("showbans NAME1 11");
  EXPECT_NE(named.find("showing 2 of 3 bans 11-12 matching NAME1."), std::string::npos) << named;
}

TEST_F(BanTest, ClientConnectRefusesABannedPlayerUntilTheBanIsOver) {
  // The file has to be in place before StartLevel, which loads the bans that the connect is
  // checked against.
  engine.WriteFile("admin.dat", "[ban]\nname = Q\nguid = \nip = 192.0.2.0/24\nreason = r\nmade = \nexpires = " +
                                    std::to_string(TEST_NOW + 60) + "\nbanner = Op\n");
  StartLevel();
  auto connect = [&] {
    engine.userinfo[3] = "\\name\\Q\\ip\\192.0.2.9";
    engine.pubkeys[3] = std::string(512, 'a');
    // vmMain returns a number that holds the address of the refusal text, hence the cast; null
    // means the player is let in.
    return (const char *)vmMain(GAME_CLIENT_CONNECT, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  };
  EXPECT_STREQ(connect(), "You have been banned by Op^7 duration: 1.0 minutes reason: r");
  EXPECT_EQ(g_clients[3].pers.connected, CON_DISCONNECTED);
  EXPECT_NE(engine.printed.find("Banned player Q^3 tried to connect from 192.0.2.9 (ban #1)"), std::string::npos);
  // The clock now equals the ban's expiry, which is enough to end it, so the same userinfo gets
  // in.
  engine.realTime += 60;
  EXPECT_EQ(connect(), nullptr);
  EXPECT_EQ(g_clients[3].pers.connected, CON_CONNECTING);
}

}  // namespace
