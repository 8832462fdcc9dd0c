/*
 * Checks the server console: which words the game accepts, how replies are sent and buffered, and
 * what the server commands do to the level. ConsoleCommand runs one line and returns whether the
 * game took it. The effects are then read from the fake engine's printed text, server commands,
 * client drops and cvars, or from the level state. The dedicated cvar decides much of the outcome,
 * as some words belong to the game only on a dedicated server. Where a test compares complete
 * output, earlier output is cleared first.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "admin_fixture.h"

namespace {

class ConsoleCommandTest : public GameTest {};

TEST_F(ConsoleCommandTest, GameMemoryIsTheGamesOnEveryServer) {
  for (const char *dedicated : {"0", "1"}) {
    SetCvar("dedicated", dedicated);
    engine.printed.clear();
    EXPECT_TRUE(ConsoleCommand("game_memory")) << dedicated;
    // The pool holds 2 * 1024 * 1024 bytes, and nothing has been allocated from it yet in this
    // fixture.
    EXPECT_NE(engine.printed.find("0 out of 2097152 bytes allocated\n"), std::string::npos) << engine.printed;
  }
}

TEST_F(ConsoleCommandTest, UnknownWordsAreReportedOnlyOnADedicatedServer) {
  EXPECT_FALSE(ConsoleCommand("Frobnicate now"));
  EXPECT_EQ(engine.printed, "");
  SetCvar("dedicated", "1");
  // The result stays false on a dedicated server, and only the message is added. It names the
  // first word without its arguments.
  EXPECT_FALSE(ConsoleCommand("Frobnicate now"));
  EXPECT_EQ(engine.printed, "unknown command: Frobnicate\n");

  // A word the administration takes is the game's, and not unknown.
  g_services.admin_runcommand = [](gentity_t *ent) { return ent ? 0 : 1; };
  engine.printed.clear();
  // The replaced handler returns 1 only for a null entity, so success also shows that console
  // commands reach the administration without a player.
  EXPECT_TRUE(ConsoleCommand("setlevel 3 5"));
  EXPECT_EQ(engine.printed, "");
}

TEST_F(ConsoleCommandTest, DedicatedOnlyRowsBelongToTheListenServersHost) {
  // On a listen server the word is refused without a reply, leaving it free for the host's own
  // client.
  EXPECT_FALSE(ConsoleCommand("listrotation"));
  EXPECT_TRUE(engine.serverCommands.empty());

  // The value 2 counts as dedicated just like 1.
  SetCvar("dedicated", "2");
  EXPECT_TRUE(ConsoleCommand("listrotation"));
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT),
            std::vector<std::string>{"print_tr \"^3listrotation: ^7there is no active map rotation on this server\n\""});
}

TEST_F(ConsoleCommandTest, EveryRegisteredNameDispatchesInAnyCase) {
  // The console table's rows and the 48 admin keywords ("listrotation" is both, and so is
  // "listmaps" on a dedicated server).
  G_RegisterConsoleCommands();
  // The two sets of names don't overlap on a listen server, giving 68 commands.
  EXPECT_EQ(engine.commands.size(), 20u + 48u);
  EXPECT_TRUE(engine.commands.count("game_memory") && engine.commands.count("setlevel"));
  G_RemoveConsoleCommands();
  EXPECT_TRUE(engine.commands.empty());

  SetCvar("dedicated", "1");
  G_RegisterConsoleCommands();
  // A dedicated server adds ten rows, two of which share their name with an admin keyword. A
  // shared name is registered once: 30 + 48 - 2 = 76.
  EXPECT_EQ(engine.commands.size(), 30u + 48u - 2u);
  // The name is copied because it is turned to upper case below. Running every name would expose a
  // table row that is out of order, as the sorted search would miss it.
  for (std::string name : engine.commands) {
    for (char &c : name) c = (char)toupper((unsigned char)c);
    engine.printed.clear();
    EXPECT_TRUE(ConsoleCommand(name)) << name;  // the table is found sorted
    EXPECT_EQ(engine.printed.find("unknown command"), std::string::npos) << name;
  }
}

class AdministrationTest : public AdminTest {
 protected:
  // Fills in only a name and the in-use flag instead of connecting. No connect messages are sent,
  // so tests can compare the full list of commands to the player.
  gentity_t *Player(int n, const char *name) {
    Zu_strncpyz(g_clients[n].pers.netname, name, MAX_NETNAME);
    g_entities[n].inuse = true;
    return &g_entities[n];
  }
};

TEST_F(AdministrationTest, RepliesGoToThePlayerOrTheConsole) {
  gentity_t *bob = Player(3, "Bob");
  // The text keeps its $1$ marks and the value follows as a separate argument, so the message can
  // be translated before the value is put in.
  admin_tell(bob, QQ("^3mute: ^7$1$ is muted\n") " Bob");
  admin_tell(nullptr, QQ("done\n"));
  // The plural form sends the count ahead of the text, outside the quotes.
  admin_tellplural(bob, QQ("$1$ ban$1$\n"), 2);
  EXPECT_EQ(engine.CommandsTo(3), (std::vector<std::string>{"print_tr \"^3mute: ^7$1$ is muted\n\" Bob",
                                                             "print_tr_p 2 \"$1$ ban$1$\n\""}));
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT), std::vector<std::string>{"print_tr \"done\n\""});
}

TEST_F(AdministrationTest, TheOutputBufferSendsBeforeItWouldPass1008Characters) {
  gentity_t *bob = Player(5, "Bob");
  std::string line(400, 'x');
  // The buffer lasts between calls and clearing it takes no player, so leftovers have to be
  // removed before the sizes are counted.
  admin_bufclear();
  admin_bufappend(bob, line.c_str());
  admin_bufappend(bob, line.c_str());
  EXPECT_TRUE(engine.serverCommands.empty());
  // The check comes before the append, so a text is never split: the first 800 characters go out
  // together and the new 400 start the next message.
  admin_bufappend(bob, line.c_str());  // 1200 would pass the limit: the first 800 go
  admin_bufappend(bob, nullptr);       // a null text only flushes
  admin_bufflush(bob);                 // nothing left to send
  // Text without spaces goes out unquoted. The console message below has a space and a newline and
  // gets quotes.
  EXPECT_EQ(engine.CommandsTo(5), (std::vector<std::string>{"print " + std::string(800, 'x'),
                                                             "print " + std::string(400, 'x')}));
  admin_bufappend(nullptr, "one two\n");
  admin_bufflush(nullptr);
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT), std::vector<std::string>{"print \"one two\n\""});
}

TEST_F(AdministrationTest, WithoutRotationsNothingIsQueuedAndMapsAreLookedUpByFile) {
  G_StepMapRotation(0);
  EXPECT_TRUE(engine.commandText.empty());
  engine.WriteFile("maps/plaza.bsp", "IBSP");
  EXPECT_TRUE(G_MapFileExists("plaza"));
  EXPECT_FALSE(G_MapFileExists("tworooms"));
  G_ListRotation(Player(2, "Ann"));
  // The listing answers even when no rotation exists, and the reply goes to the player who asked.
  EXPECT_EQ(engine.CommandsTo(2).size(), 1u);
}

class ServerConsoleTest : public AdminTest {
 protected:
  // Sets up a building by hand with 100 health, so the tests can tell from its health whether a
  // command destroyed it. The x position keeps the two buildings apart.
  gentity_t *Building(int team, const char *classname, float x) {
    gentity_t *ent = G_Spawn();
    ent->classname = classname;
    ent->s.eType = ENT_BUILDABLE;
    ent->buildableTeam = team;
    ent->health = 100;
    ent->takedamage = true;
    ent->s.origin[0] = x;
    return ent;
  }
};

TEST_F(ServerConsoleTest, RowsAndWordsReachTheirHandlers) {
  EXPECT_TRUE(ConsoleCommand("SETLEVEL 3 1"));  // the admin command, in any case
  EXPECT_EQ(engine.printed.find("unknown command"), std::string::npos);
  engine.serverCommands.clear();
  // This stays in force for the usage table below, so those rows are answered on a listen server
  // too.
  SetCvar("dedicated", "0");
  for (const char *listenHosts : {"cp hello", "say_team a hi", "listrotation", "say hi", "m 1 hi"})
    EXPECT_FALSE(ConsoleCommand(listenHosts)) << listenHosts;
  EXPECT_TRUE(engine.serverCommands.empty());

  // The printed text must match completely, so a faulty call gives its one message and nothing
  // more. For pr, 64 is the first number past the last client slot.
  const struct {
    const char *line, *printed;
  } usages[] = {
      {"entityFire", "usage: entityFire <entityNum> [<action>]\n"},
      {"entityFire 12", "invalid entityId 12\n"},
      {"entityFire 900", "invalid entityId 900\n"},
      {"entityShow 3", "entityId 3 is out of range\n"},
      {"forceTeam 1", "usage: forceteam <player> <team>\n"},
      {"admitDefeat", "admitdefeat: must provide a team\n"},
      {"admitDefeat spectators", "admitdefeat: invalid team\n"},
      {"layoutSave", "usage: layoutsave <name>\n"},
      {"layoutSave !!!", "layoutsave: invalid name \"!!!\"\n"},
      {"layoutLoad", "usage: layoutload <name> …\n"},
      {"eject", "usage: eject <player|-1> <reason>\n"},
      {"dumpuser", "usage: dumpuser <player>\n"},
      {"pr 64 hi", "invalid clientnum 64\n"},
      {"pr 1", "usage: <clientnum|-1> <message>\n"},
  };
  for (const auto &u : usages) {
    engine.printed.clear();
    EXPECT_TRUE(ConsoleCommand(u.line)) << u.line;
    EXPECT_EQ(engine.printed, u.printed) << u.line;
  }
}

TEST_F(ServerConsoleTest, EntitiesAreListedAndShown) {
  gentity_t *door = G_Spawn();
  door->classname = "func_door";
  door->s.eType = ENT_MOVER;
  door->names[0] = "gate";
  // A second name isn't printed in the list; an ellipsis after the first one stands for it.
  door->names[1] = "exit";
  door->enabled = true;
  VectorSet(door->s.origin, 10, 20, 30);
  gentity_t *light = G_Spawn();
  light->classname = "fx_light";
  // The light aims at the door through this shared name. The door is then expected under "Aims at"
  // with the origin set above.
  light->targets[0] = "gate";
  engine.printed.clear();
  // The pattern limits the rows to the door, while the total still counts all entities in use.
  ConsoleCommand("entityList func_*");
  EXPECT_EQ(engine.printed, va("%3i: %15s/^5%-24s^7%s%s\n", door->s.number, "MOVER", "func_door", "gate", " …") +
                                std::string("A total of 3 entities are currently in use.\n"));  // and the fixture's intermission point
  engine.printed.clear();
  ConsoleCommand(va("entityShow %d", light->s.number));
  std::string rule;
  // Appended as a string each time, because the character takes several bytes in UTF-8 and a fill
  // with a single char couldn't hold it.
  for (int i = 0; i < 50; i++) rule += "⎼";
  EXPECT_EQ(engine.printed, rule + "\n" + va("^5#%3i^7: %16s", light->s.number, "GENERAL") + "\n" + rule +
                                "\nClassname: ^5fx_light^7\nCapabilities:\n\nState: enabled\n\nAims at\n • " +
                                G_EntityDebugName(door) + " (10 20 30)\n\n\n");
  // Type 19 still has its own name, 20 is already an event, and a negative number has no name.
  EXPECT_STREQ(G_EntityTypeName(19), "LEV2_ZAP_CHAIN");
  EXPECT_STREQ(G_EntityTypeName(20), "EVENT");
  EXPECT_EQ(G_EntityTypeName(-1), nullptr);
}

TEST_F(ServerConsoleTest, TheMatchEndsAsTold) {
  gentity_t *reactor = Building(TEAM_HUMANS, "team_human_reactor", 0);
  gentity_t *overmind = Building(TEAM_ALIENS, "team_alien_overmind", 100);
  // Only the other side's main building falls. The overmind has to survive this command to be
  // there for the next one.
  ConsoleCommand("alienWin");
  EXPECT_LE(reactor->health, 0);
  EXPECT_GT(overmind->health, 0);
  ConsoleCommand("humanWin");
  EXPECT_LE(overmind->health, 0);

  // The reactor was destroyed above, so its health is raised again to show that the surrender
  // destroys it by itself. The single letter h is enough to name the team.
  reactor->health = 100;
  ConsoleCommand("admitDefeat h");
  EXPECT_EQ(level.surrenderTeam, TEAM_HUMANS);
  EXPECT_LE(reactor->health, 0);
  // The whole list of broadcasts is compared, so the two win commands before must not have
  // announced anything.
  EXPECT_EQ(engine.CommandsTo(-1), std::vector<std::string>{"print_tr \"Human team has admitted defeat\n\""});

  engine.serverCommands.clear();
  // Given a winner first, so that TEAM_NONE below can only come from the evacuation.
  level.lastWin = TEAM_ALIENS;
  ConsoleCommand("evacuation");
  EXPECT_EQ(level.lastWin, TEAM_NONE);
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_GAME_END_TEXT], "Evacuation");
  EXPECT_EQ(engine.CommandsTo(-1), std::vector<std::string>{"print_tr \"Evacuation ordered\n\""});

  // Times are in milliseconds and sudden death is counted from the start of the level: 61000 -
  // 1000 = 60000 for now, and 30 seconds more makes 90000.
  level.startTime = 1000;
  level.levelTime = 61000;
  ConsoleCommand("suddendeath");
  EXPECT_EQ(level.suddenDeathBeginTime, 60000);
  ConsoleCommand("suddendeath 30");
  EXPECT_EQ(level.suddenDeathBeginTime, 90000);
  EXPECT_EQ(engine.CommandsTo(-1).back(), "cp \"Sudden Death will begin in 30s\"");
}

TEST_F(ServerConsoleTest, EjectKeepsTheHost) {
  // The number padded to 32 digits gives each player a different GUID of full length.
  for (int i = 0; i < 3; i++) Connect(i, va("P%d", i), va("%032d", i));
  g_clients[0].pers.localClient = true;
  ConsoleCommand("eject -1 go away");
  // Of the three players the local host is spared, which leaves clients 1 and 2. The test stops
  // here on a wrong count, because the lines below index the list.
  ASSERT_EQ(engine.drops.size(), 2u);
  EXPECT_EQ(engine.drops[0].client, 1);
  // All words after the player number form the reason.
  EXPECT_EQ(engine.drops[1].reason, "go away");
  engine.printed.clear();
  ConsoleCommand("eject 0");
  EXPECT_EQ(engine.printed, "eject: cannot eject local clients\n");
  ConsoleCommand("pr -1 hello there");
  EXPECT_EQ(engine.CommandsTo(-1).back(), "print \"hello there\"\\\n");

  // Chat from the console, in the game log.
  SetCvar("dedicated", "1");
  engine.printed.clear();
  ConsoleCommand("say hello all");
  ConsoleCommand("chat raw line");
  ConsoleCommand("asay from the admin");
  ConsoleCommand("say_team h hold");
  // The console is logged as client -1. Only say and asay put a colour before the text, ^2 and ^6,
  // and a ^7 after the name; chat and team chat are logged plain.
  EXPECT_NE(engine.printed.find("Say: -1 \"console^7\": ^2hello all\n"), std::string::npos) << engine.printed;
  EXPECT_NE(engine.printed.find("Chat: -1 \"console\": raw line\n"), std::string::npos) << engine.printed;
  EXPECT_NE(engine.printed.find("Say: -1 \"console^7\": ^6from the admin\n"), std::string::npos) << engine.printed;
  EXPECT_NE(engine.printed.find("SayTeam: -1 \"console\": hold\n"), std::string::npos) << engine.printed;

  // The names are joined with a space into the cvar at once, while the restart is only queued, so
  // the layouts are in place before it runs.
  ConsoleCommand("layoutLoad base other");
  EXPECT_EQ(engine.CvarString("g_layouts"), "base other");
  EXPECT_TRUE(level.restarted);
  EXPECT_EQ(engine.commandText.back().text, "map_restart\n");
}

}  // namespace
