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
    EXPECT_NE(engine.printed.find("0 out of 2097152 bytes allocated\n"), std::string::npos) << engine.printed;
  }
}

TEST_F(ConsoleCommandTest, UnknownWordsAreReportedOnlyOnADedicatedServer) {
  EXPECT_FALSE(ConsoleCommand("Frobnicate now"));
  EXPECT_EQ(engine.printed, "");
  SetCvar("dedicated", "1");
  EXPECT_FALSE(ConsoleCommand("Frobnicate now"));
  EXPECT_EQ(engine.printed, "unknown command: Frobnicate\n");

  // A word the administration takes is the game's, and not unknown.
  g_services.admin_runcommand = [](gentity_t *ent) { return ent ? 0 : 1; };
  engine.printed.clear();
  EXPECT_TRUE(ConsoleCommand("setlevel 3 5"));
  EXPECT_EQ(engine.printed, "");
}

TEST_F(ConsoleCommandTest, DedicatedOnlyRowsBelongToTheListenServersHost) {
  EXPECT_FALSE(ConsoleCommand("listrotation"));
  EXPECT_TRUE(engine.serverCommands.empty());

  SetCvar("dedicated", "2");
  EXPECT_TRUE(ConsoleCommand("listrotation"));
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT),
            std::vector<std::string>{"print_tr \"^3listrotation: ^7there is no active map rotation on this server\n\""});
}

TEST_F(ConsoleCommandTest, EveryRegisteredNameDispatchesInAnyCase) {
  // The console table's rows and the 48 admin keywords ("listrotation" is both).
  G_RegisterConsoleCommands();
  EXPECT_EQ(engine.commands.size(), 19u + 48u);
  EXPECT_TRUE(engine.commands.count("game_memory") && engine.commands.count("setlevel"));
  G_RemoveConsoleCommands();
  EXPECT_TRUE(engine.commands.empty());

  SetCvar("dedicated", "1");
  G_RegisterConsoleCommands();
  EXPECT_EQ(engine.commands.size(), 22u + 48u - 1u);
  for (std::string name : engine.commands) {
    for (char &c : name) c = (char)toupper((unsigned char)c);
    engine.printed.clear();
    EXPECT_TRUE(ConsoleCommand(name)) << name;  // the table is found sorted
    EXPECT_EQ(engine.printed.find("unknown command"), std::string::npos) << name;
  }
}

class AdministrationTest : public AdminTest {
 protected:
  gentity_t *Player(int n, const char *name) {
    Zu_strncpyz(g_clients[n].pers.netname, name, MAX_NETNAME);
    g_entities[n].inuse = true;
    return &g_entities[n];
  }
};

TEST_F(AdministrationTest, RepliesGoToThePlayerOrTheConsole) {
  gentity_t *bob = Player(3, "Bob");
  admin_tell(bob, QQ("^3mute: ^7$1$ is muted\n") " Bob");
  admin_tell(nullptr, QQ("done\n"));
  admin_tellplural(bob, QQ("$1$ ban$1$\n"), 2);
  EXPECT_EQ(engine.CommandsTo(3), (std::vector<std::string>{"print_tr \"^3mute: ^7$1$ is muted\n\" Bob",
                                                             "print_tr_p 2 \"$1$ ban$1$\n\""}));
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT), std::vector<std::string>{"print_tr \"done\n\""});
}

TEST_F(AdministrationTest, TheOutputBufferSendsBeforeItWouldPass1008Characters) {
  gentity_t *bob = Player(5, "Bob");
  std::string line(400, 'x');
  admin_bufclear();
  admin_bufappend(bob, line.c_str());
  admin_bufappend(bob, line.c_str());
  EXPECT_TRUE(engine.serverCommands.empty());
  admin_bufappend(bob, line.c_str());  // 1200 would pass the limit: the first 800 go
  admin_bufappend(bob, nullptr);       // a null text only flushes
  admin_bufflush(bob);                 // nothing left to send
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
  EXPECT_EQ(engine.CommandsTo(2).size(), 1u);
}

}  // namespace
