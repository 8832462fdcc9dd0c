#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin_fixture.h"

namespace {

const char *const GUID_P = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const char *const GUID_ADMIN = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

class DispatchTest : public AdminTest {
 protected:
  // The default levels and one admin of level 1 who may re-read the file.
  DispatchTest() {
    ReadAdminFile(
        "[admin]\nname = Boss\nguid = BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\nlevel = 1\nflags = readconfig\n"
        "[command]\ncommand = kick\nexec = say kicked $arg_1$\nflag = ALLFLAGS\n"
        "[command]\ncommand = hush\nexec = say hush\nflag = hush\n");
    engine.serverCommands.clear();
    engine.printed.clear();
  }
};

TEST_F(DispatchTest, ARefusedCommandIsToldAndLoggedWithItsArguments) {
  gentity_t *p = Connect(0, "P", GUID_P);
  // A custom command of the same name comes first: not allowed at level 0.
  g_admin_commands = g_admin_commands->next;
  EXPECT_EQ(Run(p, "KICK 1 x"), 1);
  EXPECT_EQ(engine.CommandsTo(0), std::vector<std::string>{"print_tr \"^3$1$: ^7permission denied\n\" kick"});
  EXPECT_EQ(LogLines("AdminExec:"),
            std::vector<std::string>{"AdminExec: fail: 0 \"P^7\" \"P^7\" [0] (AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA): kick: 1 x"});

  engine.printed.clear();
  EXPECT_EQ(Run(p, "foo bar"), 0);  // no admin command: the player command's reply
  EXPECT_EQ(Run(p, "listmaps"), 1);  // allowed, no handler: nothing to log
  EXPECT_EQ(Run(p, "showbans 2"), 1);  // a silent command still logs its refusal
  EXPECT_EQ(LogLines("AdminExec:"), std::vector<std::string>{
                                        "AdminExec: fail: 0 \"P^7\" \"P^7\" [0] (AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA): "
                                        "showbans: 2"});
}

TEST_F(DispatchTest, CustomCommandsComeFirstAndSetTheirArgumentsOnlyWhenAllowed) {
  EXPECT_EQ(Run(nullptr, "kick 1 \"two words\" 3"), 1);
  EXPECT_EQ(engine.commandText.size(), 1u);
  EXPECT_EQ(engine.commandText[0].text, "say kicked $arg_1$\n");
  EXPECT_EQ(engine.CvarString("arg_all"), "1 two words 3");
  EXPECT_EQ(engine.CvarString("arg_count"), "3");
  EXPECT_EQ(engine.CvarString("arg_client"), "console");
  EXPECT_EQ(engine.CvarString("arg_2"), "two words");
  EXPECT_EQ(LogLines("AdminExec:"),
            std::vector<std::string>{"AdminExec: ok: -1 \"console^7\" \"console^7\" [0] (): kick: 1 \"two words\" 3"});

  gentity_t *p = Connect(2, "P", GUID_P);
  EXPECT_EQ(Run(p, "hush now"), 1);  // refused: the arguments stay those of the permitted call
  EXPECT_EQ(engine.CvarString("arg_1"), "1");
  EXPECT_EQ(engine.CvarString("arg_count"), "3");
  EXPECT_EQ(engine.commandText.size(), 1u);

  Run(nullptr, "kick solo");  // arguments above the count are emptied
  EXPECT_EQ(engine.CvarString("arg_1"), "solo");
  EXPECT_EQ(engine.CvarString("arg_2"), "");
  EXPECT_EQ(engine.CvarString("arg_3"), "");
}

TEST_F(DispatchTest, AFloodingPlayersCommandIsDroppedWithoutALine) {
  gentity_t *boss = Connect(1, "Boss", GUID_ADMIN);
  Authenticate(boss);
  level.levelTime = 10000;
  // Each command at the same level time owes 2000 ms; past 5000 the player floods.
  for (int i = 0; i < 4; i++) EXPECT_EQ(Run(boss, "readconfig"), 1);
  EXPECT_EQ(LogLines("AdminExec:").size(), 3u);
  EXPECT_EQ(engine.CommandsTo(1).back(), "print_tr \"You are flooding: please wait $1$s before trying again\n\" 1");
}

struct FlagCase {
  const char *levelFlags, *ownFlags, *word;
  bool allowed;
};

TEST_F(DispatchTest, FlagWords) {
  const FlagCase cases[] = {
      {"kick ban", "-kick", "kick", false},           // own words first
      {"kick", "", "kick", true},
      {"ALLFLAGS -ban", "", "ban", false},            // an explicit word beats ALLFLAGS
      {"-ban ALLFLAGS", "", "ban", false},
      {"ALLFLAGS", "", "ban", true},
      {"ALLFLAGS", "-ALLFLAGS", "ban", false},
      {"+kick", "", "kick", true},
      {"kickban", "", "kick", false},                 // whole words only
      {"Kick", "", "kick", false},                    // and in their case
      {"ALLFLAGS", "", "", true},                     // the console's rows
      {"kick", "", "", false},
  };
  for (const FlagCase &c : cases) {
    SCOPED_TRACE(std::string(c.levelFlags) + " / " + c.ownFlags + " / " + c.word);
    Zu_strncpyz(admin_findlevel(1)->flags, c.levelFlags, ADMIN_FLAGS_CHARS);
    Zu_strncpyz(g_admin_admins->flags, c.ownFlags, ADMIN_FLAGS_CHARS);
    gentity_t *boss = Connect(1, "Boss", GUID_ADMIN);
    Authenticate(boss);
    EXPECT_EQ(admin_allowed(boss, c.word), c.allowed);
  }
  EXPECT_TRUE(admin_allowed(nullptr, ""));
  EXPECT_FALSE(admin_allowed(Connect(3, "P", GUID_P), ""));  // level 0 lacks ALLFLAGS
}

TEST_F(DispatchTest, TheMapRestartNoticeIsTheConsolesAndAllFlags) {
  gentity_t *p = Connect(0, "P", GUID_P);
  EXPECT_EQ(Run(p, "maprestarted"), 1);
  EXPECT_EQ(engine.CommandsTo(0), std::vector<std::string>{"print_tr \"^3$1$: ^7permission denied\n\" maprestarted"});
  EXPECT_EQ(Run(nullptr, "maprestarted"), 1);
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT).size(), 0u);
}

TEST_F(DispatchTest, RankBetweenAdmins) {
  const struct {
    int targetLevel;
    const char *targetOwn, *targetLevelFlags;
    int actorLevel;
    bool higher;
  } cases[] = {
      {3, "", "", 3, true},
      {3, "", "", 2, false},
      {5, "-IMMUTABLE", "", 0, true},                   // own "-IMMUTABLE" can be acted on by anyone
      {5, "IMMUTABLE", "ALLFLAGS -IMMUTABLE", 9, false},  // own flags decide first
      {5, "ALLFLAGS", "", 9, false},                    // an own ALLFLAGS counts
      {5, "", "IMMUTABLE", 5, true},                    // the level's flags do not
  };
  for (const auto &c : cases) {
    adminRecord_t target = {}, actor = {};
    target.level = c.targetLevel;
    Zu_strncpyz(target.flags, c.targetOwn, sizeof(target.flags));
    Zu_strncpyz(admin_findlevel(5)->flags, c.targetLevelFlags, ADMIN_FLAGS_CHARS);
    actor.level = c.actorLevel;
    EXPECT_EQ(admin_higher(&target, &actor), c.higher) << c.targetOwn << " " << c.actorLevel;
  }
  EXPECT_TRUE(admin_higher(nullptr, nullptr));

  // An impostor presenting the admin's public key holds the record without having
  // answered its challenge: it gets no shield from the rank.
  gentity_t *impostor = Connect(4, "Boss", GUID_ADMIN);
  ASSERT_EQ(impostor->client->pers.admin, g_admin_admins);
  adminRecord_t nobody = {};
  EXPECT_TRUE(admin_higher(impostor->client->pers.admin, &nobody));
  EXPECT_TRUE(admin_higher_guid(GUID_ADMIN, GUID_P));
  Authenticate(impostor);
  EXPECT_FALSE(admin_higher(impostor->client->pers.admin, &nobody));
  EXPECT_FALSE(admin_higher_guid(GUID_ADMIN, GUID_P));
}

TEST_F(DispatchTest, TheCommandListHoldsWhatTheClientMayRun) {
  gentity_t *boss = Connect(1, "Boss", GUID_ADMIN);
  Authenticate(boss);
  Zu_strncpyz(g_admin_admins->flags, "ALLFLAGS", ADMIN_FLAGS_CHARS);
  admin_sendallowedcmds(boss);
  std::vector<std::string> sent = engine.CommandsTo(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 4 + 409 + 1u);
  EXPECT_EQ(sent[0].compare(0, 15, "cmds adjustban "), 0);

  // Not yet authenticated: only the rows without a flag, and a centre print for
  // each refused one.
  boss->client->pers.pubkey_authenticated = false;
  engine.serverCommands.clear();
  admin_sendallowedcmds(boss);
  sent = engine.CommandsTo(1);
  EXPECT_EQ(sent.back(), "cmds gametimelimit listmaps listrotation\n");
  EXPECT_EQ(sent.size(), 46u);
  EXPECT_EQ(sent[0], "cp \"^1You are not pubkey authenticated\"\n");
}

TEST_F(DispatchTest, AuditLinesCannotStartLinesOfTheirOwn) {
  gentity_t *p = Connect(0, "P\nAdminExec: ok: forged", GUID_P);
  Run(p, "kick \"1\nAdminAuth: forged\"");
  std::vector<std::string> lines = LogLines("AdminExec:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].compare(0, 43, "AdminExec: fail: 0 \"P AdminExec: ok: forged"), 0) << lines[0];
  EXPECT_TRUE(LogLines("AdminAuth:").empty());
}

// ---- Public-key authentication ----

class AuthenticationTest : public AdminTest {
 protected:
  AuthenticationTest() {
    ReadAdminFile(
        "[level]\nlevel = 4\nname = Senior\nflags = kick ban\n"
        "[admin]\nname = Boss\nguid = BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\nlevel = 4\npubkey = 00ff\ncounter = -1\n");
    engine.printed.clear();
  }
  void Frame() { admin_renewchallenge(); }
};

TEST_F(AuthenticationTest, AnAdminAnswersItsChallengeOnce) {
  Frame();  // the first frame makes the challenge and saves it
  ASSERT_STREQ(g_admin_admins->msg, "c1");
  EXPECT_STREQ(g_admin_admins->msg2, "e1");
  EXPECT_EQ(g_admin_admins->counter, ADMIN_CHALLENGE_READY);
  EXPECT_NE(AdminFile().find("msg2    = e1\n"), std::string::npos);

  gentity_t *boss = Connect(1, "Boss", GUID_ADMIN);
  EXPECT_EQ(g_admin_admins->lastseen.tm_mday, 2);
  admin_challengeclient(boss);
  EXPECT_EQ(engine.CommandsTo(1), std::vector<std::string>{"pubkey_decrypt e1"});

  // Until it answers, every right is refused with the centre print.
  engine.serverCommands.clear();
  EXPECT_FALSE(admin_allowed(boss, "kick"));
  EXPECT_EQ(engine.CommandsTo(1), std::vector<std::string>{"cp \"^1You are not pubkey authenticated\"\n"});

  const struct {
    const char *line;
    bool accepted;
  } answers[] = {{"pubkey_identify c2", false}, {"pubkey_identify c", false}, {"pubkey_identify", false},
                 {"pubkey_identify c1 c1", false}, {"pubkey_identify c1", true}};
  for (const auto &a : answers) {
    engine.serverCommands.clear();
    engine.SetCommand(a.line);
    Cmd_PubkeyIdentify_f(boss);
    EXPECT_EQ(boss->client->pers.pubkey_authenticated, a.accepted) << a.line;
    EXPECT_EQ(engine.CommandsTo(1).empty(), !a.accepted) << a.line;
  }
  std::vector<std::string> sent = engine.CommandsTo(1);
  EXPECT_EQ(sent.front().compare(0, 15, "cmds adjustban "), 0);  // flags of level 4 allow it
  EXPECT_EQ(sent.back(), "cp \"^2Pubkey authenticated\"\n");
  EXPECT_EQ(LogLines("AdminAuth:"),
            std::vector<std::string>{"AdminAuth: 1 \"Boss^7\" \"Boss^7\" [4] (BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB):  kick ban"});
  EXPECT_TRUE(admin_allowed(boss, "kick"));

  // The answer crossed the network: the next frame makes a new challenge, and a
  // later connection cannot replay the old answer.
  EXPECT_EQ(g_admin_admins->counter, ADMIN_CHALLENGE_NEEDED);
  Frame();
  EXPECT_STREQ(g_admin_admins->msg, "c2");
  G_NamelogDetach(boss->client);
  gentity_t *replay = Connect(1, "Boss", GUID_ADMIN);
  engine.SetCommand("pubkey_identify c1");
  Cmd_PubkeyIdentify_f(replay);
  EXPECT_FALSE(replay->client->pers.pubkey_authenticated);
}

TEST_F(AuthenticationTest, APlayerWhoEntersBeforeTheChallengeGetsItOnceMade) {
  // Entering as the level starts: no challenge yet, so none is sent empty.
  gentity_t *boss = Connect(1, "Boss", GUID_ADMIN);
  gentity_t *other = Connect(2, "Boss", GUID_ADMIN);
  Authenticate(other);
  admin_challengeclient(boss);
  EXPECT_TRUE(engine.CommandsTo(1).empty());

  Frame();  // made: the waiting player gets it, the authenticated one does not
  EXPECT_EQ(engine.CommandsTo(1), std::vector<std::string>{"pubkey_decrypt e1"});
  EXPECT_TRUE(engine.CommandsTo(2).empty());
  engine.SetCommand("pubkey_identify c1");
  Cmd_PubkeyIdentify_f(boss);
  EXPECT_TRUE(boss->client->pers.pubkey_authenticated);
}

TEST_F(AuthenticationTest, ChallengesAreRenewedOneAFrameByPriority) {
  ReadAdminFile(
      "[admin]\nname = a\nguid = A\nlevel = 1\npubkey = 0a\ncounter = 3\nmsg2 = x\n"
      "[admin]\nname = b\nguid = B\nlevel = 1\npubkey = 0b\ncounter = 7\nmsg2 = x\n"
      "[admin]\nname = c\nguid = C\nlevel = 1\npubkey = 0c\ncounter = 0\n"
      "[admin]\nname = d\nguid = D\nlevel = 1\ncounter = -1\n"
      "[admin]\nname = e\nguid = E\nlevel = 1\npubkey = not hex\ncounter = 5\nmsg2 = x\n");
  auto Counters = [] {
    std::string out;
    for (adminRecord_t *a = g_admin_admins; a; a = a->next) out += std::to_string(a->counter) + " ";
    return out;
  };
  Frame();  // b has the highest counter; c, ready without a challenge, is marked
  EXPECT_EQ(Counters(), "3 0 -1 -1 5 ");
  Frame();  // c was marked: it goes before any priority
  EXPECT_EQ(Counters(), "3 0 0 -1 5 ");
  Frame();  // e's key is refused: key and challenge are forgotten
  EXPECT_EQ(Counters(), "3 0 0 -1 -1 ");
  EXPECT_STREQ(g_admin_admins->next->next->next->next->pubkey, "");
  EXPECT_STREQ(g_admin_admins->next->next->next->next->msg2, "");
  Frame();
  EXPECT_EQ(Counters(), "0 0 0 -1 -1 ");
  Frame();  // nothing left to renew: nothing is written
  engine.WriteFile("admin.dat", "untouched");
  Frame();
  EXPECT_EQ(AdminFile(), "untouched");
}

// ---- Shared machinery: targets, names, pages ----

class MachineryTest : public AdminTest {
 protected:
  MachineryTest() {
    ReadAdminFile(
        "[admin]\nname = Alpha\nguid = A1\nlevel = 2\nlastseen = 1130502\n"
        "[admin]\nname = Alphonse\nguid = A2\nlevel = 1\n"
        "[admin]\nname = Zed\nguid = Z1\nlevel = 0\n");
    Connect(3, "Zed^1ed", "Z1");
    Connect(5, "Bob", "B1");
    engine.serverCommands.clear();
  }
};

TEST_F(MachineryTest, FindTarget) {
  const struct {
    const char *text;
    int result;
    const char *admin;   // the admin record found, or ""
    int client;          // the client found, or -1
    const char *reply;   // to the console, or ""
  } cases[] = {
      {"", -1, "", -1, ""},
      {"5", 5, "", 5, ""},
      {"3", 3, "Zed", 3, ""},
      {"4", -1, "", -1, "print_tr \"^3$1$: ^7no player connected in slot $2$\n\" setlevel 4"},
      {"64", 64, "Alpha", -1, ""},
      {"66", 66, "Zed", 3, ""},
      {"67", -1, "", -1, "print_tr \"^3$1$: ^7$2$ not in range 0–$3$ or $4$–$5$\n\" setlevel 67 7 64 66"},
      {"99999999999", -1, "", -1,
       "print_tr \"^3$1$: ^7$2$ not in range 0–$3$ or $4$–$5$\n\" setlevel 99999999999 7 64 66"},
      {"bob", 5, "", 5, ""},
      {"^2ZE", 66, "Zed", 3, ""},  // the admin and its connected client count once
      {"phon", 65, "Alphonse", -1, ""},
      {"nobody", -1, "", -1,
       "print_tr \"^3$1$:^7 no match, use listplayers or listadmins to find an appropriate number to use instead of "
       "name.\n\" setlevel"},
      {"alph", -1, "", -1, "print_tr \"^3$1$:^7 more than one match, use the admin number instead:\n\" setlevel"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    engine.serverCommands.clear();
    adminRecord_t *admin;
    gentity_t *client;
    EXPECT_EQ(admin_findtarget(&admin, "setlevel", nullptr, c.text, &client), c.result);
    EXPECT_STREQ(admin ? admin->name : "", c.admin);
    EXPECT_EQ(client ? (int)(client - g_entities) : -1, c.client);
    std::vector<std::string> replies = engine.CommandsTo(SERVER_CONSOLE_CLIENT);
    EXPECT_EQ(replies.empty() ? "" : replies[0], c.reply);
  }
  // Two matches list the admins that match.
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT).back(),
            "print \"^764  2         ^6Team Manager^7 2013-06-02 Alpha\n"
            "^765  1       ^5Server Regular^7            Alphonse\n"
            "^3listadmins: ^7showing 2 of 2 admins 64-65 matching alph.\n\"");
}

TEST_F(MachineryTest, ValidateName) {
  gentity_t *bob = &g_entities[5];
  const struct {
    gentity_t *ent;
    const char *name;
    const char *refusal;  // "" when accepted
  } cases[] = {
      {bob, "^1Unnamed^7Player", ""},
      {bob, "Con^2sole", "This name is not allowed:"},
      {bob, "1st", "Names cannot begin with numbers:"},
      {bob, "^11st", "Names cannot begin with numbers:"},
      {bob, "!!!", "Names must contain letters:"},
      {bob, "", "Names must contain letters:"},
      {bob, "Élan", ""},
      {bob, "zEDed", "This name is already in use:"},
      {bob, "Bob", ""},  // its own name
      {bob, "alpha", "Please use another name. This name belongs to an admin:"},
      {bob, "Zed", ""},  // level 0 protects nothing
      {nullptr, "alphonse", "Please use another name. This name belongs to an admin:"},
  };
  for (const auto &c : cases) {
    char error[128] = "";
    EXPECT_EQ(admin_validatename(c.ent, c.name, error, sizeof(error)), !c.refusal[0]) << c.name;
    EXPECT_STREQ(error, c.refusal) << c.name;
  }
  g_clients[5].pers.admin = g_admin_admins;  // an admin may use its own name
  EXPECT_TRUE(admin_validatename(bob, "Alpha", nullptr, 0));
}

// A list of numbered records for the pages.
struct Item {
  Item *next;
  int id;  // 0: numbered by position
  char name[16];
};

bool MatchItem(const void *record, const void *pattern) {
  return strstr(((const Item *)record)->name, (const char *)pattern) != nullptr;
}

int ItemLine(const void *record, char *out, int size) {
  const Item *item = (const Item *)record;
  if (out) Zu_strncpyz(out, item->name, size);
  return item->id;
}

TEST_F(MachineryTest, ListPages) {
  Item items[5] = {};
  for (int i = 0; i < 5; i++) {
    items[i].next = i < 4 ? &items[i + 1] : nullptr;
    snprintf(items[i].name, sizeof(items[i].name), "%s%d", i % 2 ? "odd" : "even", i);
  }
  const struct {
    const char *pattern;
    int start, base, pageSize;
    int result;
    const char *page;
  } cases[] = {
      {"", 64, 64, 2, 66,
       "print \"^764  even0\n^765  odd1\n^3things: ^7showing 2 of 5 things 64-65.  use 'things 66' to see more\n\""},
      {"", -2, 64, 2, 64, "print \"^767  odd3\n^768  even4\n^3things: ^7showing 2 of 5 things 67-68.\n\""},
      {"odd", 64, 64, 20, 64, "print \"^765  odd1\n^767  odd3\n^3things: ^7showing 2 of 2 things 64-67 matching odd.\n\""},
      {"even", 65, 64, 1, 68,
       "print \"^766  even2\n^3things: ^7showing 1 of 3 things 65-66 matching even.  use 'things even 68' to see "
       "more\n\""},
      {"", 500, 64, 0, 64,
       "print \"^764  even0\n^765  odd1\n^766  even2\n^767  odd3\n^768  even4\n\n\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.page);
    engine.serverCommands.clear();
    EXPECT_EQ(admin_listpage("things", "things", nullptr, MatchItem, ItemLine, items, c.pattern, c.pattern, c.start,
                             c.base, c.pageSize),
              c.result);
    EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT), std::vector<std::string>{c.page});
  }

  // Records with numbers of their own: the list is as long as the highest, and a
  // negative start counts back from there.
  for (int i = 0; i < 5; i++) items[i].id = 70 + i;
  engine.serverCommands.clear();
  admin_listpage("things", "things", nullptr, MatchItem, ItemLine, items, "", "", -1, 64, 20);
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT),
            std::vector<std::string>{"print \"^774  even4\n^3things: ^7showing 1 of 5 things 74-74.\n\""});
}

}  // namespace
