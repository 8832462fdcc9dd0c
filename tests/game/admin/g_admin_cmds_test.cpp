/*
 * Drives the admin commands as a player or the console would type them and checks the outcome from
 * outside. A command goes in through Run, and the test then looks at the texts sent to one client
 * or to everyone, the drops, the command buffer, the audit line in the log, the admin file and the
 * records in memory. A shared set of players and admins is built before each test, and Clear
 * separates one step's messages from the next, while mutes, bans, locks and records carry over
 * within a test. Most tests start with a table of refusals and then go through the cases that
 * succeed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin_fixture.h"

namespace {

// GUID_P and GUID_Q belong to players without an admin record; the other four are matched to
// records by the admin file that the constructor reads.
const char *const GUID_P = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const char *const GUID_Q = "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";
const char *const GUID_REG = "11111111111111111111111111111111";
const char *const GUID_JUNIOR = "33333333333333333333333333333333";
const char *const GUID_SENIOR = "44444444444444444444444444444444";
const char *const GUID_OP = "55555555555555555555555555555555";

// The default levels; admins of levels 1, 3, 4 and 5, the last three connected
// and authenticated in slots 5, 6 and 7; players P (slot 2) and Q (slot 3).
class CommandTest : public AdminTest {
 protected:
  // The admin file is read before the admins connect and authenticate, because they need their
  // records by then. Clear comes last, so a test doesn't see the messages caused by this setup.
  CommandTest() {
    // The file has no [level] section, which makes the reader supply its default levels. Senior
    // gets rename and setlevel as flags of his own, so the tests can run both commands from level
    // 4, one below Op.
    ReadAdminFile(std::string("[admin]\nname = Reg\nguid = ") + GUID_REG +
                  "\nlevel = 1\n\n[admin]\nname = Junior\nguid = " + GUID_JUNIOR +
                  "\nlevel = 3\n\n[admin]\nname = Senior\nguid = " + GUID_SENIOR +
                  "\nlevel = 4\nflags = rename setlevel\n\n[admin]\nname = Op\nguid = " + GUID_OP + "\nlevel = 5\n");
    SetCvar("g_floodMinTime", "0");
    junior = Admin(5, "Junior", GUID_JUNIOR);
    senior = Admin(6, "Senior", GUID_SENIOR);
    op = Admin(7, "Op", GUID_OP);
    p = Connect(2, "P", GUID_P, "192.0.2.2");
    q = Connect(3, "Q", GUID_Q, "192.0.2.3");
    Clear();
  }
  // The address is made from the slot, so slot 5 gets 198.51.100.5. No two admins share one, and
  // none matches P or Q, which matters where a kick records a ban by address.
  gentity_t *Admin(int slot, const char *name, const char *guid) {
    gentity_t *ent = Connect(slot, name, guid, va("198.51.100.%d", slot));
    Authenticate(ent);
    return ent;
  }
  // Forgets only what the engine recorded. Game state stays as it is, so a later step in the same
  // test can rely on an earlier mute, lock or record.
  void Clear() {
    engine.serverCommands.clear();
    engine.printed.clear();
    engine.drops.clear();
    engine.commandText.clear();
  }
  // A null entity stands for the console. For a player the slot is the entity's offset in
  // g_entities, so the pointer must point into that array.
  std::vector<std::string> Told(gentity_t *ent) {
    return engine.CommandsTo(ent ? (int)(ent - g_entities) : SERVER_CONSOLE_CLIENT);
  }
  // An empty list gives an empty string, since back() on an empty vector is undefined. A missing
  // reply then shows up as a failed comparison instead of a crash.
  std::string LastTold(gentity_t *ent) {
    std::vector<std::string> told = Told(ent);
    return told.empty() ? "" : told.back();
  }
  std::vector<std::string> Broadcasts() { return engine.CommandsTo(-1); }
  // The AdminExec line's text after the command word.
  std::string Detail() {
    std::vector<std::string> lines = LogLines("AdminExec:");
    if (lines.empty()) return "<none>";
    // The first "): " ends the admin's own guid, so what follows is the command and its target.
    // Both "AdminExec: fail" and "AdminExec: ok: " are 15 characters long, and the kept start
    // joins up as "AdminExec: ok: kick: 2 (...". After a failure the colon is lost, which is why
    // failures are compared by those 15 characters only.
    size_t at = lines.back().find("): ");
    return lines.back().substr(0, 15) + lines.back().substr(at + 3);
  }
  // The actor is the address of a fixture member, read when the case runs; &console leads to a
  // null entity, the console. The two texts are borrowed pointers. The tables pass c_str() of
  // temporary strings, which live until the end of the full expression, so the table must be
  // written inside the call to ExpectRefusals and not stored in a variable first.
  struct Refusal {
    gentity_t **actor;
    const char *line, *told;
  };
  // Each line is refused with the text and changes nothing anyone is sent.
  void ExpectRefusals(const std::vector<Refusal> &cases) {
    for (const Refusal &c : cases) {
      SCOPED_TRACE(c.line);
      // Clearing for each case keeps a reply or log line of the previous case from passing as this
      // one's.
      Clear();
      gentity_t *actor = c.actor ? *c.actor : nullptr;
      // A refused command still returns 1, so the return value doesn't tell success from failure;
      // the text and the audit line do.
      EXPECT_EQ(Run(actor, c.line), 1);
      EXPECT_EQ(LastTold(actor), c.told);
      EXPECT_EQ(Broadcasts().size(), 0u);
      EXPECT_EQ(engine.drops.size(), 0u);
      EXPECT_EQ(Detail().substr(0, 15), "AdminExec: fail");
    }
  }

  gentity_t *junior, *senior, *op, *p, *q;
  gentity_t *console = nullptr;
};

// Ends in a space so that a test can append the command's name, which fills $1$ in the message.
const char *const RANK = "print_tr \"^3$1$: ^7sorry, but your intended victim has a higher admin level than you\n\" ";

// An admin command of 1000 characters: its audit line, with the admin's names and
// guid in front, is cut by whole characters and keeps its line end, so every entry
// of the game log stays one line.
TEST_F(CommandTest, ALongCommandKeepsTheGameLogOneEntryALine) {
  // The file is created empty and then opened for appending as the level's log, so that what the
  // game logs can be read back from disk.
  engine.WriteFile("games.log", "");
  trap_OpenFile("games.log", &level.logFile, FS_APPEND);
  std::string name;
  // The first round adds 5 bytes and the other 249 add 6, as the euro sign takes three bytes. That
  // makes 1499 bytes in 999 characters, more than a log line holds.
  for (int i = 0; i < 250; i++) name += i ? " x\xe2\x82\xacx" : "x\xe2\x82\xacx";  // x and the euro sign
  Run(op, "mute " + name);

  std::string log = engine.ReadFile("games.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n');
  std::string audit;
  size_t start = 0;
  // Splits the log at its line ends. If a cut entry lost its line end, the next entry would run on
  // in the same line and the checks on the time prefix and the length would no longer describe
  // single entries.
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = log.substr(start, end - start);
    EXPECT_EQ(line.rfind("  0:00 ", 0), 0u) << line;
    EXPECT_LT(line.size(), (size_t)LOG_LINE_CHARS);
    if (line.find("AdminExec: ") != std::string::npos) audit = line;
  }
  // The command fails because nobody has that name, but the audit line is still written with slot
  // 7, both names, level 5 and the guid in front of the command.
  const std::string head = std::string("  0:00 AdminExec: fail: 7 \"Op\" \"Op\" [5] (") + GUID_OP + "): mute: ";
  ASSERT_EQ(audit.rfind(head, 0), 0u) << audit;
  std::string logged = audit.substr(head.size());
  // A lower bound, so that a log that cut the command far too early would not pass the prefix
  // check below.
  EXPECT_GT(logged.size(), 800u);
  EXPECT_EQ(name.compare(0, logged.size(), logged), 0);
  // In UTF-8 the bytes after a character's first have the form 10xxxxxx. The euro sign is E2 82
  // AC: a cut after E2 would leave 82 as the next byte, and 0x82 & 0xC0 is 0x80. Any other value
  // means that a new character, or the end of the name, follows the cut.
  EXPECT_NE((unsigned char)name[logged.size()] & 0xC0, 0x80) << "cut inside a character";
}

TEST_F(CommandTest, Kick) {
  // The host sits in slot 0 and is marked as the local client by hand. The last refusal shows that
  // even the console, which no rank check stops here, can't kick him.
  gentity_t *host = Connect(0, "Host", "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD", "localhost");
  host->client->pers.localClient = true;
  ExpectRefusals({
      {&junior, "kick 2", "print_tr \"^3kick: ^7usage: kick [name] [reason]\n\""},
      {&junior, "kick nobody spam", "print_tr \"^3$1$: ^7$2t$\" kick \"no connected player by that name or slot #\n\""},
      {&junior, "kick Senior spam", std::string(RANK).append("kick").c_str()},
      {&console, "kick 0 spam", "print_tr \"^3kick: ^7disconnecting the host would end the game\n\""},
  });

  Clear();
  // The line break in the reason has to become a space before it is used. The same text goes into
  // the drop message, the log and the admin file, where a raw line break would start a new line.
  EXPECT_EQ(Run(junior, "kick P spam\nforged"), 1);
  ASSERT_EQ(engine.drops.size(), 1u);
  EXPECT_EQ(engine.drops[0].client, 2);
  EXPECT_EQ(engine.drops[0].reason, "has been kicked by Junior^7. reason: spam forged");
  // A kick also leaves a ban, here for 120 seconds and with the player's address, so that he can't
  // come straight back.
  EXPECT_EQ(g_admin_bans->expires, TEST_NOW + 120);
  EXPECT_STREQ(g_admin_bans->ip.text, "192.0.2.2");
  EXPECT_EQ(Detail(), std::string("AdminExec: ok: kick: 2 (") + GUID_P + ") \"P^7\": \"spam forged^7\"");
  EXPECT_NE(AdminFile().find("reason  = spam forged\n"), std::string::npos);

  // Without UNACCOUNTABLE a reason is needed; with it none, and a bad g_adminTempBan gives a second.
  SetCvar("g_adminTempBan", "xyz");
  EXPECT_EQ(Run(console, "kick Q"), 1);
  // The second ban is appended, so P's stays at the head of the list and Q's is the next one.
  EXPECT_EQ(g_admin_bans->next->expires, TEST_NOW + 1);
  EXPECT_STREQ(g_admin_bans->next->reason, "kicked by admin");
}

TEST_F(CommandTest, Warn) {
  // Pam makes the search less clear still: "p" is looked for anywhere in a name and in either
  // case, so P, Pam and Op all match and the reply lists their slots. The successful warning below
  // therefore names slot 2.
  Connect(4, "Pam", "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE");
  ExpectRefusals({
      {&junior, "warn P", "print_tr \"^3warn: ^7usage: warn [name|slot#] [reason]\n\""},
      {&junior, "warn zz x",
       "print_tr \"^3$1$: ^7$2t$\n $3$$4$\" warn \"no connected player by that name or slot #\" \"\" \"\""},
      {&junior, "warn p x",
       "print_tr \"^3$1$: ^7$2t$\n $3$$4$\" warn \"more than one player name matches. be more specific or use the slot "
       "#: \" "
       "\" 2 — P^7\n 4 — Pam^7\n 7 — Op^7\n\" \"\n\""},
      {&junior, "warn 6 x", std::string(RANK).append("warn").c_str()},
  });
  Clear();
  std::string longReason(80, 'x');
  EXPECT_EQ(Run(junior, "warn 2 ^1stop " + longReason), 1);
  // The colour code is removed and doesn't count towards the limit of 63 characters: "stop " takes
  // 5, which leaves room for 58 of the 80 x's.
  std::string reason = "stop " + longReason.substr(0, 63 - 5);
  // The warned player gets a message in the centre of the screen, apart from the line that goes to
  // everyone.
  EXPECT_EQ(Told(p),
            std::vector<std::string>{"cp \"^1You have been warned by an administrator:\n^3\"\"" + reason + "\""});
  EXPECT_EQ(Broadcasts(), std::vector<std::string>{"print_tr \"^3warn: ^7$1$^7 has been warned: '$2$' by $3$\n\" P \"" +
                                                   reason + "\" Junior"});
}

TEST_F(CommandTest, MuteAndDenybuildReachPlayersWhoLeft) {
  // With Q gone, the commands can find him only through the entry kept of players who were here.
  Disconnect(q);
  ExpectRefusals({
      {&junior, "unmute", "print_tr \"^3$1$: ^7usage: $2$ [name|slot#]\n\" unmute unmute"},
      {&junior, "mute nobody", "print_tr \"^3$1$: ^7no match\n\" mute"},
      {&junior, "mute Senior", std::string(RANK).append("mute").c_str()},
      {&junior, "unmute Q", "print_tr \"^3unmute: ^7player is not currently muted\n\""},
      {&console, "allowbuild P", "print_tr \"^3allowbuild: ^7player already has building rights\n\""},
  });

  Clear();
  EXPECT_EQ(Run(junior, "mute Q"), 1);  // gone: nobody to tell but everyone
  EXPECT_EQ(Broadcasts(), std::vector<std::string>{"print_tr \"^3mute: ^7$1$^7 has been muted by $2$\n\" Q Junior"});
  // The audit line gives slot -1 for a player who has left; the guid still tells who was meant.
  EXPECT_EQ(Detail(), std::string("AdminExec: ok: mute: -1 (") + GUID_Q + ") \"Q^7\"");
  EXPECT_EQ(Run(junior, "mute Q"), 1);
  EXPECT_EQ(LastTold(junior), "print_tr \"^3mute: ^7player is already muted\n\"");
  q = Connect(3, "Q", GUID_Q, "192.0.2.3");  // the mark is the entry's: it comes back
  EXPECT_TRUE(q->client->pers.namelog->muted);
  Clear();
  // The command word is accepted in capitals, and 3 is Q's slot now that he is connected again, so
  // this time he is told directly as well.
  EXPECT_EQ(Run(console, "UNMUTE 3"), 1);
  EXPECT_EQ(Told(q), std::vector<std::string>{"cp \"^1You have been unmuted\""});
  EXPECT_EQ(Broadcasts(),
            std::vector<std::string>{"print_tr \"^3unmute: ^7$1$^7 has been unmuted by $2$\n\" Q console"});

  Clear();
  // P holds a telenode ready to place. Taking away the right must also clear this, or he could
  // still put down the building he had already chosen.
  p->client->ps.stats[STAT_BUILDABLE] = BLD_TELENODE | STAT_BUILDABLE_VALID;
  EXPECT_EQ(Run(console, "denybuild P"), 1);
  EXPECT_EQ(p->client->ps.stats[STAT_BUILDABLE], BLD_NONE);
  EXPECT_EQ(Told(p), std::vector<std::string>{"cp \"^1You've lost your building rights\""});
  EXPECT_EQ(Broadcasts(), std::vector<std::string>{
                              "print_tr \"^3denybuild: ^7building rights for ^7$1$^7 revoked by $2$\n\" P console"});
  EXPECT_EQ(Run(console, "denybuild P"), 1);
  EXPECT_EQ(LastTold(console), "print_tr \"^3denybuild: ^7player already has no building rights\n\"");
  EXPECT_EQ(Run(console, "allowbuild P"), 1);
  // Nothing was cleared since the denial, so P has two messages by now and only the last one is
  // about the regained right.
  EXPECT_EQ(Told(p).back(), "cp \"^1You've regained your building rights\"");
  EXPECT_FALSE(p->client->pers.namelog->denyBuild);
}

TEST_F(CommandTest, PutteamAndSpec999) {
  ExpectRefusals({
      {&junior, "putteam P", "print_tr \"^3putteam: ^7usage: putteam [name] [h|a|s]\n\""},
      {&junior, "putteam zz h", "print_tr \"^3$1$:^7 $2t$\" putteam \"no connected player by that name or slot #\n\""},
      {&junior, "putteam Op h", std::string(RANK).append("putteam").c_str()},
      {&junior, "putteam P x", "print_tr \"^3putteam: ^7unknown team $1$\n\" x"},
  });
  Clear();
  // The team may be given by its letter or, as in the next call, by its name.
  EXPECT_EQ(Run(junior, "putteam P h"), 1);
  EXPECT_EQ(p->client->pers.team, TEAM_HUMANS);
  EXPECT_EQ(Broadcasts(),
            std::vector<std::string>{"print_tr \"^3putteam: ^7$1$^7 put $2$^7 on to the $3$ team\n\" Junior P human"});
  EXPECT_EQ(Detail(), std::string("AdminExec: ok: putteam: 2 (") + GUID_P + ") \"P^7\"");
  Clear();
  EXPECT_EQ(Run(junior, "putteam P humans"), 1);  // already there: fails without a word
  EXPECT_EQ(Told(junior).size(), 0u);
  EXPECT_EQ(Detail().substr(0, 15), "AdminExec: fail");

  // Sets up three cases: Q is on a team with ping 999, P has 999 but no team, and Junior is on a
  // team with 998. Only Q meets both conditions, so only he is moved and named in the one
  // broadcast.
  ChangeTeam(q, TEAM_ALIENS);
  p->client->ps.ping = q->client->ps.ping = 999;
  ChangeTeam(p, TEAM_NONE);
  p->client->ps.ping = q->client->ps.ping = 999;  // the team change's spawn leaves the ping alone
  junior->client->ps.ping = 998;
  ChangeTeam(junior, TEAM_HUMANS);
  Clear();
  EXPECT_EQ(Run(junior, "spec999"), 1);
  EXPECT_EQ(q->client->pers.team, TEAM_NONE);
  EXPECT_EQ(junior->client->pers.team, TEAM_HUMANS);
  EXPECT_EQ(Broadcasts(),
            std::vector<std::string>{"print_tr \"^3spec999: ^7$1$^7 moved $2$^7 to spectators\n\" Junior Q"});
}

TEST_F(CommandTest, SpeclockAndSpecunlock) {
  ExpectRefusals({
      {&junior, "speclock P", "print_tr \"^3speclock: ^7usage: speclock [name] [duration]\n\""},
      {&junior, "speclock Senior 1h", std::string(RANK).append("speclock").c_str()},
      {&senior, "specunlock", "print_tr \"^3specunlock: ^7usage: specunlock [name]\n\""},
  });
  // "2d" is cut to one day, 86400 seconds. "0" is stored as -1 and lasts for this game. "xyz" is
  // no duration and falls back to 120 seconds. "90" without a unit counts as seconds and is shown
  // as 1.5 minutes.
  const struct {
    const char *length;
    int expires;
    const char *shown;
  } cases[] = {
      {"2d", TEST_NOW + 86400, "\"1.0 \" days"},
      {"0", -1, "\"\" \"this game\""},
      {"xyz", TEST_NOW + 120, "\"2.0 \" minutes"},
      {"90", TEST_NOW + 90, "\"1.5 \" minutes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    // The lock of the previous round left P a spectator. He is put back on a team each time,
    // because the message differs for someone who doesn't have to be moved.
    ChangeTeam(p, TEAM_ALIENS);
    Clear();
    EXPECT_EQ(Run(junior, std::string("speclock P ") + c.length), 1);
    adminSpecLock_t *lock = admin_findspeclock(p);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock, g_admin_speclocks);  // one record, reused
    EXPECT_EQ(lock->next, nullptr);
    EXPECT_EQ(lock->expires, c.expires);
    EXPECT_EQ(p->client->pers.team, TEAM_NONE);
    EXPECT_EQ(Broadcasts(),
              std::vector<std::string>{"print_tr \"^3speclock: ^7$1$^7 put $2$^7 on to the spectators team "
                                       "and blocked team-change for $3$$4t$\n\" Junior P " +
                                       std::string(c.shown)});
  }
  Clear();
  EXPECT_EQ(Run(junior, "speclock P 1h"), 1);  // a spectator already
  EXPECT_EQ(
      Broadcasts(),
      std::vector<std::string>{
          "print_tr \"^3speclock: ^7$1$^7 blocked team-change for $2$^7 for $3$$4t$\n\" Junior P \"1.0 \" hours"});
  // The log spells out the duration as the broadcast does, after the word SPECTATE.
  EXPECT_EQ(Detail(), std::string("AdminExec: ok: speclock: 2 (") + GUID_P + ") \"P^7\": SPECTATE 1.0 hours");

  Clear();
  EXPECT_EQ(Run(senior, "specunlock P"), 1);
  // Lifting a lock keeps the record and sets its end to 0. A caller must therefore look at expires
  // as well: -1 is for this game, 0 is lifted, and above 0 is the time it ends.
  EXPECT_EQ(admin_findspeclock(p)->expires, 0);
  EXPECT_EQ(Broadcasts(),
            std::vector<std::string>{"print_tr \"^3specunlock: ^7$1$^7 unblocked team-change for $2$\n\" Senior P"});
  Clear();
  EXPECT_EQ(Run(senior, "specunlock P"), 1);  // nothing to lift
  EXPECT_EQ(Broadcasts().size(), 0u);
  // Q was never locked, so there is no record at all, unlike P with his lifted one.
  EXPECT_EQ(admin_findspeclock(q), nullptr);
}

TEST_F(CommandTest, RenameRefusesWhatTheNameRulesOrTheUserinfoWould) {
  // Userinfo is a single string of keys and values separated by backslashes. A name with a
  // backslash in it would be read as further keys, which is why such names are refused. The reply
  // for a\b shows the backslash doubled, so that the client reads it as one character.
  engine.userinfo[2] = "\\name\\P\\ip\\192.0.2.2";
  ExpectRefusals({
      {&op, "rename P", "print_tr \"^3rename: ^7usage: rename [name] [newname]\n\""},
      {&op, "rename zz New",
       "print_tr \"^3$1$: $2t$ $3$\n\" rename \"no connected player by that name or slot #\n\" zz"},
      {&senior, "rename Op New", std::string(RANK).append("rename").c_str()},
      {&op, "rename P 9lives", "print_tr \"^3$1$: ^7$2t$ $3$\" rename \"Names cannot begin with numbers:\" 9lives"},
      {&op, "rename P Senior", "print_tr \"^3$1$: ^7$2t$ $3$\" rename \"This name is already in use:\" Senior"},
      {&op, "rename P a;b",
       "print_tr \"^3$1$: ^7$2t$ $3$\" rename \"Names cannot hold \\\\, ; or \\\" characters, nor "
       "control characters:\" \"a;b\""},
      {&op, "rename P a\\b",
       "print_tr \"^3$1$: ^7$2t$ $3$\" rename \"Names cannot hold \\\\, ; or \\\" characters, nor "
       "control characters:\" a\\\\b"},
  });
  // None of the refusals may have touched the userinfo.
  EXPECT_EQ(engine.userinfo[2], "\\name\\P\\ip\\192.0.2.2");

  // A player who is still connecting can be found by name but not renamed.
  q->client->pers.connected = CON_CONNECTING;
  ExpectRefusals(
      {{&op, "rename Q Quill", "print_tr \"^3rename: ^7sorry, but your intended victim is still connecting\n\""}});
  Clear();
  // The new name is the whole rest of the line, so it needs no quotes to hold spaces.
  EXPECT_EQ(Run(op, "rename P Pat the Brave"), 1);
  EXPECT_EQ(Broadcasts(),
            std::vector<std::string>{
                "print_tr \"^3rename: ^7$1$^7 has been renamed to $2$^7 by $3$\n\" P \"Pat the Brave\" Op"});
  // Setting a key removes the old pair and adds the new one at the end, so name now comes after
  // ip.
  EXPECT_EQ(engine.userinfo[2], "\\ip\\192.0.2.2\\name\\Pat the Brave");
  EXPECT_EQ(Detail(), std::string("AdminExec: ok: rename: 2 (") + GUID_P + ") \"P^7\": \"Pat the Brave^7\"");
}

TEST_F(CommandTest, Escalation) {
  // A player with the default name can't be given a level, not even by the console.
  gentity_t *unnamed = Connect(4, "UnnamedPlayer", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  ExpectRefusals({
      {&senior, "setlevel P", "print_tr \"^3setlevel: ^7usage: setlevel [name|slot#] [level]\n\""},
      {&senior, "setlevel P 9", "print_tr \"^3setlevel: ^7level is not defined\n\""},
      {&senior, "setlevel P 5",
       "print_tr \"^3setlevel: ^7you may not use setlevel to set a level higher than your "
       "current level\n\""},
      {&senior, "setlevel Op 3", std::string(RANK).append("setlevel").c_str()},
      {&console, "setlevel 4 1", "print_tr \"^3setlevel: ^7your intended victim has the default name\n\""},
  });
  EXPECT_EQ(unnamed->client->pers.admin, nullptr);

  // A connected player without a record gets one, with its key, authenticated, on file.
  engine.pubkeys[2] = std::string(512, 'b');
  Clear();
  // Senior is level 4 and may hand out level 3; above, level 5 was refused because it is higher
  // than his own.
  EXPECT_EQ(Run(senior, "setlevel 2 3"), 1);
  adminRecord_t *a = p->client->pers.admin;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->level, 3);
  EXPECT_STREQ(a->guid, GUID_P);
  EXPECT_STREQ(a->name, "P");
  EXPECT_EQ(std::string(a->pubkey), std::string(512, 'b'));
  EXPECT_TRUE(p->client->pers.pubkey_authenticated);
  EXPECT_NE(AdminFile().find(std::string("guid    = ") + GUID_P + "\nlevel   = 3\n"), std::string::npos);
  EXPECT_EQ(Broadcasts(), std::vector<std::string>{
                              "print_tr \"^3setlevel: ^7$1$^7 was given level $2$ admin rights by $3$\n\" P 3 Senior"});
  // The number here is the new level, 3, and not the slot as for kick or mute; P is in slot 2.
  EXPECT_EQ(Detail(), std::string("AdminExec: ok: setlevel: 3 (") + GUID_P + ") \"P^7\"");
  EXPECT_EQ(LogLines("AdminAuth:").size(), 1u);
  // The last thing P gets is a cmds message, sent after his rights have changed.
  EXPECT_EQ(Told(p).back().compare(0, 4, "cmds"), 0);

  // None is made once the pool is down to its reserve.
  while (BG_MemoryFree() >= ADMIN_POOL_RESERVE + (int)sizeof(adminRecord_t) + 64) BG_Alloc(16 * 1024);
  while (BG_MemoryFree() >= ADMIN_POOL_RESERVE + (int)sizeof(adminRecord_t)) BG_Alloc(32);
  // A new record would eat into the reserve, so the command is refused and Q stays without one.
  // Changing a level needs no memory only if the player already has a record.
  ExpectRefusals({{&console, "setlevel Q 1", "print_tr \"^3setlevel: ^7the admin list is full\n\""}});
  EXPECT_EQ(q->client->pers.admin, nullptr);
}

TEST_F(CommandTest, RegisterAndNameProtectionGoThroughTheCommandBuffer) {
  gentity_t *unnamed = Connect(4, "UnnamedPlayer", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  engine.pubkeys[2] = std::string(512, 'c');
  ExpectRefusals({
      {&unnamed, "register", "print_tr \"^3register: ^7you must first change your name\n\""},
      {&p, "unregister", "print_tr \"^3$1$: ^7permission denied\n\" unregister"},
      {&junior, "l0 Senior", "print_tr \"^3l0: ^7your intended victim is not level 1\n\""},
      {&junior, "l0", "print_tr \"^3l0: ^7usage: l0 [name|slot#|admin#]\n\""},
      {&junior, "l1 Senior", "print_tr \"^3l1: ^7your intended victim is not level 0\n\""},
      {&junior, "l1 4", "print_tr \"^3l1: ^7your intended victim has the default name\n\""},
  });

  Clear();
  // The command doesn't change the level itself. It puts a setlevel line with slot and level into
  // the command buffer and announces the protected name at once, before that line has run.
  EXPECT_EQ(Run(p, "register"), 1);
  ASSERT_EQ(engine.commandText.size(), 1u);
  EXPECT_EQ(engine.commandText[0].text, "setlevel 2 1;");
  EXPECT_EQ(Broadcasts(), std::vector<std::string>{"print_tr \"^3register: ^7$1$^7 is now a protected name\n\" P"});
  // What the buffer runs later, as the console.
  EXPECT_EQ(Run(console, "setlevel 2 1"), 1);
  ASSERT_NE(p->client->pers.admin, nullptr);
  EXPECT_EQ(p->client->pers.admin->level, 1);
  EXPECT_EQ(std::string(p->client->pers.admin->pubkey), std::string(512, 'c'));

  Clear();
  EXPECT_EQ(Run(junior, "register"), 1);  // a level-3 admin keeps its level
  EXPECT_EQ(engine.commandText[0].text, "setlevel 5 3;");
  Clear();
  // This was denied above while P had no record; at level 1 he may use it.
  EXPECT_EQ(Run(p, "unregister"), 1);
  EXPECT_EQ(engine.commandText[0].text, "setlevel 2 0;");
  EXPECT_EQ(Broadcasts(),
            std::vector<std::string>{"print_tr \"^3unregister: ^7$1$^7 is now an unprotected name\n\" P"});

  // l0 takes a level-1 record, by slot or by admin number; l1 a player without one.
  Clear();
  // Admin numbers start at 64, above the player slots used here, and follow the order of the list.
  // Reg is the first record in the file and so is 64.
  EXPECT_EQ(Run(junior, "l0 64"), 1);  // Reg, not connected
  EXPECT_EQ(engine.commandText[0].text, "setlevel 64 0;");
  EXPECT_EQ(Broadcasts(),
            std::vector<std::string>{"print_tr \"^3l0: ^7name protection for $1$^7 removed by $2$\n\" Reg Junior"});
  Clear();
  // Q has no record, which counts as level 0, the level that l1 asks for.
  EXPECT_EQ(Run(junior, "l1 Q"), 1);
  EXPECT_EQ(engine.commandText[0].text, "setlevel 3 1;");
  EXPECT_EQ(Broadcasts(),
            std::vector<std::string>{"print_tr \"^3l1: ^7name protection for $1$^7 enabled by $2$\n\" Q Junior"});
  Clear();
  EXPECT_EQ(Run(console, "register"), 1);  // players only
  EXPECT_EQ(engine.commandText.size(), 0u);
  EXPECT_EQ(Detail().substr(0, 15), "AdminExec: fail");
}

TEST_F(CommandTest, Flags) {
  adminRecord_t *juniorRecord = junior->client->pers.admin;
  // Op can't hand out IMMUTABLE because the default flags of level 5 are ALLFLAGS without
  // IMMUTABLE and INCOGNITO. Flags of a whole level, written with a star, are left to the console.
  ExpectRefusals({
      {&op, "flag", "print_tr \"^3$1$: ^7usage: $1$ [^3name|slot#|admin#|*level#^7] (^5+^7|^5-^7)[^3flag^7]\n\" flag"},
      {&op, "flag *3 ban", "print_tr \"^3$1$: only console can change admin level flags\n\" flag"},
      {&console, "flag *7 ban", "print_tr \"^3$1$: admin level $2$ does not exist\n\" flag 7"},
      {&op, "flag 2 ban", "print_tr \"^3$1$:^7 your intended victim is not an admin\n\" flag"},
      {&op, "flag Op ban", "print_tr \"^3$1$:^7 you may not change your own flags (use rcon)\n\" flag"},
      {&op, "flag Junior +ba-d", "print_tr \"^3$1$:^7 bad flag name '$2$^7'\n\" flag +ba-d"},
      {&op, "flag Junior -", "print_tr \"^3$1$:^7 bad flag name '$2$^7'\n\" flag -"},
      {&op, "flag Junior IMMUTABLE", "print_tr \"^3$1$:^7 you may only change flags that you also have\n\" flag"},
      {&op, "unflag Junior ban",
       "print_tr \"^3$1$: ^7an error occurred when clearing flag '^3$2$^7' for $3$^7, $4t$\n\" unflag ban Junior "
       "\"flag "
       "was not present\""},
  });

  Clear();
  EXPECT_EQ(Run(console, "flag *3 ban"), 1);
  // The words are kept sorted by name without regard to the sign, so +ban stands between admintest
  // and buildlog.
  EXPECT_STREQ(admin_findlevel(3)->flags,
               "ADMINCHAT adminhelp admintest +ban buildlog kick l0 l1 listplayers mute putteam register spec999 "
               "time unregister warn");
  EXPECT_NE(AdminFile().find("+ban buildlog"), std::string::npos);
  Clear();
  EXPECT_EQ(Run(op, "flag Junior -kick"), 1);  // Op has ADMINCHAT: no private line
  EXPECT_STREQ(juniorRecord->flags, "-kick");
  EXPECT_EQ(Told(op), std::vector<std::string>{"chat 7 6 \"admin flag 'kick' denied for Junior\""});
  EXPECT_EQ(LogLines("AdminAuth:").size(), 1u);
  Clear();
  EXPECT_EQ(Run(console, "flag *2 ban"), 1);  // so does the console
  EXPECT_EQ(Told(console).size(), 0u);
  // Level 3 includes kick, but the admin's own -kick is stronger than the flags of his level.
  EXPECT_FALSE(admin_allowed(junior, "kick"));
  Clear();
  // Removes the word along with its sign; 5 is Junior's slot.
  EXPECT_EQ(Run(console, "unflag 5 kick"), 1);
  EXPECT_STREQ(juniorRecord->flags, "");
  Clear();
  // Without a flag the command only lists: first the admin's own flags, now empty, then those of
  // his level.
  EXPECT_EQ(Run(op, "flag Junior"), 1);
  EXPECT_EQ(Told(op),
            (std::vector<std::string>{"print_tr \"^3$1$:^7 flags for $2$^7 are '^3$3$^7'\n\" flag Junior \"\"",
                                      "print_tr \"^3$1$:^7 admin level $2$ flags are '$3$'\n\" flag 3 \"" +
                                          std::string(admin_findlevel(3)->flags) + "\""}));

  // admin_setflag keeps 128 words and no more.
  std::string many;
  // Makes w000 to w127, 128 words of four letters with 127 spaces between them, 639 characters in
  // all.
  for (int i = 0; i < 128; i++) many += va("%sw%03d", i ? " " : "", i);
  char flags[ADMIN_FLAGS_CHARS];
  Zu_strncpyz(flags, many.c_str(), sizeof(flags));
  // A null result means that the flag was changed; otherwise the result is the text of the error.
  // The fourth argument chooses between setting the word and removing it.
  EXPECT_STREQ(admin_setflag(flags, sizeof(flags), "x", true, '+'), "too many admin flags, flag not set");
  EXPECT_EQ(admin_setflag(flags, sizeof(flags), "w005", true, '-'), nullptr);  // replaced, not added
  EXPECT_NE(strstr(flags, "w004 -w005 w006"), nullptr);
  Zu_strcat(flags, sizeof(flags), " w200");  // a 129th word: writing back would lose one
  EXPECT_STREQ(admin_setflag(flags, sizeof(flags), "zzz", false, '+'), "too many admin flags, flag not set");
  EXPECT_EQ(admin_setflag(flags, sizeof(flags), "w001", false, '+'), nullptr);  // 128 are left
  EXPECT_STREQ(admin_setflag(flags, sizeof(flags), "", true, '+'), "invalid admin flag");
}

TEST_F(CommandTest, AdminListings) {
  // Replaces the records from the constructor. Lastseen packs the years since 1900, the month
  // counted from 0 and the day: 1110502 is 111, 05, 02, or 2 June 2011. No level 7 is defined, so
  // Orphan's level has no name.
  ReadAdminFile(
      "[level]\nlevel = 0\nname = ^1Zero\nflags = \n\n[level]\nlevel = 2\nname = Two\nflags = \n\n"
      "[admin]\nname = Old\nguid = 1\nlevel = 2\nlastseen = 1110502\n\n"
      "[admin]\nname = Orphan\nguid = 2\nlevel = 7\nlastseen = 1120415\n\n"
      "[admin]\nname = Recent\nguid = 3\nlevel = 2\nlastseen = 1130501\n");
  auto Page = [&](const char *line) {
    Clear();
    EXPECT_EQ(Run(console, line), 1);
    return LastTold(console);
  };
  // Sorted by level as read; level names padded to the widest, "Zero".
  const std::string orphan = "^764  7      (null)^7 2012-05-15 Orphan\n", old = "^765  2       Two^7 2011-06-02 Old\n",
                    recent = "^766  2       Two^7 2013-06-01 Recent\n";
  // The highest level comes first, and Old stays before Recent because both are level 2 and keep
  // their file order.
  EXPECT_EQ(Page("listadmins"),
            "print \"" + orphan + old + recent + "^3listadmins: ^7showing 3 of 3 admins 64-66.\n\"");
  EXPECT_EQ(Page("listadmins 65"), "print \"" + old + recent + "^3listadmins: ^7showing 2 of 3 admins 65-66.\n\"");
  // The colour code is dropped and the search ignores case: o is found in Orphan and Old, but not
  // in Recent.
  EXPECT_EQ(Page("listadmins ^2O"),
            "print \"" + orphan + old + "^3listadmins: ^7showing 2 of 2 admins 64-65 matching o.\n\"");
  // June 2013 less 13 months is May 2012: Orphan was seen after its start, Old long before.
  EXPECT_EQ(Page("listinactive 13"),
            "print \"" + old + "^3listinactive: ^7showing 1 of 1 admins 64-65 matching 13.\n\"");
  // Twelve months back from June 2013 is June 2012, so Orphan, last seen on 15 May 2012, now
  // counts as inactive. The second argument is the admin number to start from.
  EXPECT_EQ(Page("listinactive 12 64"),
            "print \"" + orphan + old + "^3listinactive: ^7showing 2 of 2 admins 64-65 matching 12.\n\"");
  // Zero months is raised to 1 before the page is made, as even the "matching" text is the same.
  EXPECT_EQ(Page("listinactive 0"), Page("listinactive 1"));
  // A span that reaches back thousands of years must give an empty list and not a wrapped date.
  EXPECT_NE(Page("listinactive 99999").find("showing 0 of 0"), std::string::npos);
  EXPECT_EQ(Page("listinactive 1 2 3"),
            "print_tr \"^3listinactive: ^7usage: listinactive [^5months^7] (^5start admin#^7)\n\"");
}

}  // namespace
