/*
 * Checks the map rotation code from reading the rotation file to queueing the next map. Tests
 * write a rotation file into the fake engine, start a level so the game reads it, then step the
 * rotation and compare the queued console commands with the expected ones. Progress lives in
 * cvars: the current rotation, one index per rotation for the entry to take next, and a stack of
 * rotations to return to. Tests set these cvars directly to begin at a chosen entry and read them
 * back after a step. Queued commands and printed text pile up in the engine, so they are drained
 * or cleared between checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "admin/g_maprotation.h"
#include "admin_fixture.h"

namespace {

class MapRotationTest : public AdminTest {
 protected:
  MapRotationTest() {
    // Each map name in a rotation needs a file in maps/, or the parser rejects the rotation. Only
    // a to d exist here, which makes zz in the error cases unknown.
    for (const char *map : {"a", "b", "c", "d"}) engine.WriteFile(std::string("maps/") + map + ".bsp", "IBSP");
    SetCvar("mapname", "a");
  }

  // Frees the rotations of the previous case first. Otherwise a name left over from it would count
  // as already taken, or would still be found by Known.
  bool Parse(const std::string &text) {
    G_FreeMapRotations();
    engine.WriteFile("rot.cfg", text);
    engine.printed.clear();
    return G_ParseMapRotationFile("rot.cfg");
  }
  // Asks by starting the rotation: the result is true when a rotation of that name was kept and
  // false when it was dropped.
  bool Known(const char *name) { return G_StartMapRotation(name, false, false, false, 0); }

  // A server on map "a" with the rotation file.
  void Serve(const std::string &file) {
    // The file has to be there before the level starts, because it is read during the start. The
    // final Queued throws away what the start itself queued, so a test sees only its own commands.
    engine.WriteFile(MAPROTATION_FILE, file);
    StartLevel();
    Queued();
  }
  // The level ends and the next one starts, the cvars kept.
  void ChangeMap() {
    vmMain(GAME_SHUTDOWN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    StartLevel();
  }
  // Returns the queued commands and empties the queue, so two calls in a row never report the same
  // command twice.
  std::vector<std::string> Queued() {
    std::vector<std::string> out;
    for (const FakeEngine::CommandText &c : engine.commandText) out.push_back(c.text);
    engine.commandText.clear();
    return out;
  }
  std::string Cvar(const char *name) { return engine.CvarString(name); }
  // Searches everything printed since the last clear, so a message from an earlier step of the
  // same test also counts.
  bool Printed(const std::string &text) { return engine.printed.find(text) != std::string::npos; }
};

using Lines = std::vector<std::string>;

TEST_F(MapRotationTest, ParseErrorsStopTheFileAndKeepWhatCameBefore) {
  // The rotation text takes 8 characters and the spaces fill it up to 19998, the longest file
  // accepted. The next case adds one space and must fail.
  std::string fits = "r1 { a }" + std::string(19998 - 8, ' ');
  std::string rotations64, rotations65;
  // r0 to r63 go into the first string and r64 alone into the second. Joined they are one rotation
  // over the limit of 64.
  for (int i = 0; i < 65; i++) (i < 64 ? rotations64 : rotations65) += "r" + std::to_string(i) + " { a } ";
  std::string entries257 = "big {";
  // One entry more than the 256 a rotation may hold.
  for (int i = 0; i < 257; i++) entries257 += " a";
  entries257 += " }";
  // An error ends the parse, but rotations completed before it stay usable, while the one being
  // read is dropped. In the fourth case r1 and r2 are kept, the second r1 is refused and r3 is
  // never reached. A goto may name a rotation further down the file, so r1 with goto r2 is
  // accepted. Labels alone don't make a rotation: without a map it is refused.
  const struct {
    std::string file;
    bool ok;
    const char *message;  // "" for none
    std::vector<const char *> kept, gone;
  } cases[] = {
      {fits, true, "", {"r1"}, {}},
      {fits + " ", false, "^1ERROR: ^7map rotation file rot.cfg is too long\n", {}, {"r1"}},
      {"", false, "^1ERROR: ^7map rotation file rot.cfg is empty\n", {}, {}},
      {"r1 { a } r2 { b } r1 { c } r3 { d }", false, "^1ERROR: ^7a map rotation is already named r1\n", {"r1", "r2"},
       {"r3"}},
      {"r1 { a } r2 { a zz }", false, "^1ERROR: ^7rotation map \"zz\" doesn't exist\n", {"r1"}, {"r2"}},
      {"r1 { a goto nowhere }", false, "^1ERROR: ^7goto destination named \"nowhere\" doesn't exist\n", {}, {"r1"}},
      {"r1 { a if random nowhere }", false, "^1ERROR: ^7goto destination named \"nowhere\" doesn't exist\n", {},
       {"r1"}},
      {"r1 { a goto r2 } r2 { b resume #x } r3 { #x c }", true, "", {"r1", "r2", "r3"}, {}},
      {"r1 { #x goto #x }", false, "^1ERROR: ^7rotation \"r1\" needs at least one map entry\n", {}, {"r1"}},
      {"{ a }", false, "^1ERROR: ^7unnamed map rotation\n", {}, {}},
      {"r1 r2 { a }", false, "^1ERROR: ^7map rotation already named\n", {}, {"r1", "r2"}},
      {rotations64 + rotations65, false, "^1ERROR: ^7maximum number of map rotations (64) reached\n", {"r0", "r63"},
       {"r64"}},
      {entries257, false, "^1ERROR: ^7maximum number of maps in one rotation (256) reached\n", {}, {"big"}},
      {"r1 { a", false, "^1ERROR: ^7rot.cfg: failed to parse map rotation r1\n", {}, {"r1"}},
      {"r1 { { set x 1 } a }", false, "^1ERROR: ^7map command section with no associated map\n", {}, {"r1"}},
      {"r1 { a { set x 1 ", false, "^1ERROR: ^7failed to parse map command section\n", {}, {"r1"}},
      {"r1 { if players > 3 a }", false, "^1ERROR: ^7invalid left hand side in expression: players\n", {}, {}},
      {"r1 { if numClients ! 3 a }", false, "^1ERROR: ^7invalid operator in expression: !\n", {}, {}},
      {"r1 { if lastWin spectators a }", false, "^1ERROR: ^7invalid right hand side in expression: spectators\n",
       {}, {}},
      {"r1 { a goto", false, "^1ERROR: ^7goto or resume without label\n", {}, {}},
  };
  for (const auto &c : cases) {
    // Some of these files run to thousands of characters, so a failure shows only the first 40.
    std::string shown = c.file.substr(0, 40);
    EXPECT_EQ(Parse(c.file), c.ok) << shown;
    if (c.message[0]) EXPECT_TRUE(Printed(c.message)) << shown << "\n" << engine.printed;
    for (const char *name : c.kept) EXPECT_TRUE(Known(name)) << shown << " " << name;
    for (const char *name : c.gone) EXPECT_FALSE(Known(name)) << shown << " " << name;
  }
}

TEST_F(MapRotationTest, MapRotationQueuesTheFirstMapAndEachLevelEndTheNext) {
  Serve("rotation1 { a b c }");
  EXPECT_TRUE(ConsoleCommand("mapRotation rotation1"));
  EXPECT_EQ(Queued(), Lines{"map a\n"});
  // Each round passes through a level shutdown and start before the step, so the position has to
  // survive in the cvars. After c the rotation wraps around to a.
  for (const char *next : {"b", "c", "a"}) {
    ChangeMap();
    G_StepMapRotation(0);
    EXPECT_EQ(Queued(), Lines{std::string("map ") + next + "\n"});
  }
  // The command moves on just as the level end does: a was queued last, so b follows.
  EXPECT_TRUE(ConsoleCommand("advanceMapRotation"));
  EXPECT_EQ(Queued(), Lines{"map b\n"});

  ConsoleCommand("mapRotation nothing");
  EXPECT_TRUE(Printed("maprotation: invalid map rotation \"nothing\"\n"));
  ConsoleCommand("mapRotation");
  EXPECT_TRUE(Printed("usage: maprotation <name>\n"));
}

TEST_F(MapRotationTest, JumpsBetweenRotationsUseTheStack) {
  // By position in the file R1 is 0, R2 is 1 and R3 is 2. These are the numbers found in the
  // current rotation cvar and on the stack.
  Serve("R1 { a resume R2 b }\nR2 { c return d }\nR3 { goto R2 d }");
  ConsoleCommand("mapRotation R1");
  EXPECT_EQ(Queued(), Lines{"map a\n"});
  G_StepMapRotation(0);  // into R2 where it stood, R1 pushed
  EXPECT_EQ(Queued(), Lines{"map c\n"});
  EXPECT_EQ(Cvar("g_mapRotationStack"), "0 ");
  G_StepMapRotation(0);  // back to R1, after the resume
  EXPECT_EQ(Queued(), Lines{"map b\n"});
  EXPECT_EQ(Cvar("g_currentMapRotation"), "0");
  EXPECT_EQ(Cvar("g_mapRotationStack"), "");

  // A goto starts the other rotation from its first entry; a return with an
  // empty stack goes on to the next entry.
  SetCvar("g_mapRotationNodes", "0 1 0 ");
  ConsoleCommand("mapRotation R3");
  EXPECT_EQ(Queued(), Lines{"map c\n"});
  EXPECT_EQ(Cvar("g_mapRotationStack"), "2 ");
  G_ClearRotationStack();
  G_StepMapRotation(0);
  EXPECT_EQ(Queued(), Lines{"map d\n"});
}

TEST_F(MapRotationTest, GotoTargetsAreRotationsThenLabelsThenMaps) {
  // The path is a, over goto #x to c, over goto d to the map entry d, over goto b back to b, then
  // past the label to c. No rotation or label is called d or b, so those jumps land on map
  // entries.
  Serve("r { a goto #x b #x c goto d d goto b }");
  ConsoleCommand("mapRotation r");
  const char *expected[] = {"a", "c", "d", "b", "c"};
  EXPECT_EQ(Queued(), Lines{"map a\n"});
  for (int i = 1; i < 5; i++) {
    G_StepMapRotation(0);
    EXPECT_EQ(Queued(), Lines{std::string("map ") + expected[i] + "\n"}) << i;
  }
}

TEST_F(MapRotationTest, NextMapIsPlayedAndTheRotationStillMovesOn) {
  Serve("rotation1 { a b c }");
  ConsoleCommand("mapRotation rotation1");
  Queued();
  // The rotation stands before b at this point. The step uses up b without queueing it, which is
  // why c and not b comes once the cvar is empty again.
  SetCvar("g_nextMap", "d");
  G_StepMapRotation(0);
  EXPECT_EQ(Queued(), Lines{});  // the level end queues d itself
  G_ListRotation(nullptr);
  EXPECT_NE(engine.CommandsTo(SERVER_CONSOLE_CLIENT).back().find("The next map has been set to d"), std::string::npos);
  SetCvar("g_nextMap", "");
  G_StepMapRotation(0);
  EXPECT_EQ(Queued(), Lines{"map c\n"});
}

TEST_F(MapRotationTest, AMapsLayoutsAndCommandsFollowIt) {
  Serve("r { a { layouts base1 base2\n set g_x 1\n kick all } { echo hi } }");
  ConsoleCommand("mapRotation r");
  // The layouts line becomes the quoted second argument of map, with a space after each name.
  // Other commands of one section are joined by semicolons, and each section ends with a newline.
  EXPECT_EQ(Queued(), (Lines{"map a \"base1 base2 \"\n", "set g_x 1;kick all\necho hi\n"}));
  SetCvar("g_layouts", "mine");
  // With g_layouts set the map command carries no layouts of its own, but the map's other commands
  // are still queued.
  ConsoleCommand("mapRotation r");
  EXPECT_EQ(Queued(), (Lines{"map a\n", "set g_x 1;kick all\necho hi\n"}));
}

TEST_F(MapRotationTest, TheInitialRotationStartsOnlyWhenNoneRuns) {
  SetCvar("g_initialMapRotation", "second");
  Serve("first { a } second { b c }");
  EXPECT_TRUE(G_MapRotationRunning());  // a fresh server runs the first
  EXPECT_EQ(Cvar("g_currentMapRotation"), "0");
  EXPECT_EQ(Cvar("g_initialMapRotation"), "second");

  EXPECT_TRUE(ConsoleCommand("stopMapRotation"));
  EXPECT_FALSE(G_MapRotationRunning());
  // No rotation runs now, so the level start takes the one named in the cvar, index 1, and empties
  // the cvar.
  ChangeMap();
  EXPECT_EQ(Cvar("g_currentMapRotation"), "1");
  EXPECT_EQ(Cvar("g_initialMapRotation"), "");
  EXPECT_EQ(Queued(), Lines{});  // started, not advanced
  ConsoleCommand("stopMapRotation");
  // The cvar was used up by the start before, so this time nothing is started and the index stays
  // at -1.
  ChangeMap();
  EXPECT_EQ(Cvar("g_currentMapRotation"), "-1");
}

TEST_F(MapRotationTest, LoopsWithoutMapsAreStopped) {
  // After the warning the steps go on through the rotation: 40 more labels keep
  // them from reaching its map.
  std::string file = "r { a #l goto #l";
  for (int i = 0; i < 40; i++) file += " #" + std::to_string(i);
  Serve(file + " }\ns { b c }");
  // Index 1 is the label after the map. Starting at 0 would queue a and end the step before the
  // loop is entered.
  SetCvar("g_mapRotationNodes", "1 ");
  G_StepMapRotation(0);
  EXPECT_TRUE(Printed("^3Warning: ^7possible infinite loop in map rotation r\n"));
  EXPECT_TRUE(Printed("^1ERROR: ^7infinite loop protection stopped at map rotation r\n"));
  EXPECT_EQ(Queued(), Lines{});

  // Maps removed during the level are skipped, and count toward the limit.
  std::filesystem::remove(engine.root + "/maps/b.bsp");
  std::filesystem::remove(engine.root + "/maps/c.bsp");
  SetCvar("g_currentMapRotation", "1");
  engine.printed.clear();
  G_StepMapRotation(0);
  EXPECT_TRUE(Printed("^3Warning: ^7skipped missing map c in rotation s\n"));
  EXPECT_TRUE(Printed("^1ERROR: ^7infinite loop protection stopped at map rotation s\n"));
  EXPECT_EQ(Queued(), Lines{});
}

TEST_F(MapRotationTest, ManyRotationsKeepTheirIndexesAcrossMapChanges) {
  // 40 rotations of 140 maps, each standing past node 100: 160 characters of indexes.
  std::string file, nodes;
  for (int r = 0; r < 40; r++) {
    file += "r" + std::to_string(r) + " {";
    // Only entry 139 is b. The last rotation stands there, so queueing b proves that its index
    // came through the map change unharmed.
    for (int i = 0; i < 140; i++) file += i == 139 ? " b" : " a";
    file += " }\n";
    nodes += std::to_string(100 + r) + " ";
  }
  Serve(file);
  SetCvar("g_mapRotationNodes", nodes.c_str());
  SetCvar("g_currentMapRotation", "39");
  ChangeMap();
  G_StepMapRotation(0);
  EXPECT_EQ(Queued(), Lines{"map b\n"});
  // Entry 139 was the last of its rotation, so its index wraps to 0. Cutting four characters
  // removes "139 ", and the other 39 indexes must be unchanged.
  std::string after = nodes.substr(0, nodes.size() - 4) + "0 ";
  EXPECT_EQ(Cvar("g_mapRotationNodes"), after);

  // A stored index past the rotation's end restarts it.
  SetCvar("g_mapRotationNodes", "500 ");
  SetCvar("g_currentMapRotation", "0");
  G_StepMapRotation(0);
  EXPECT_TRUE(Printed("^3Warning: ^7index incorrect for map rotation r0, trying 0\n"));
  EXPECT_EQ(Queued(), Lines{"map a\n"});
}

TEST_F(MapRotationTest, TheStackDropsWholeOldEntries) {
  std::string file;
  // Each rotation plays its map and then goes to the next one, so every step pushes one entry.
  // After 200 steps the current rotation is 200 % 12 = 8, and the top of the stack is 7.
  for (int r = 0; r < 12; r++) file += "r" + std::to_string(r) + " { a goto r" + std::to_string((r + 1) % 12) + " }\n";
  Serve(file);
  ConsoleCommand("mapRotation r0");
  for (int i = 0; i < 200; i++) G_StepMapRotation(0);
  std::string stack = Cvar("g_mapRotationStack");
  EXPECT_LE(stack.size(), 255u);
  // The lower bound shows that no more old entries are dropped than needed to fit 255 characters.
  EXPECT_GT(stack.size(), 240u);
  // Most recent first: the rotations before the current one, in turn.
  std::istringstream in(stack);
  // Adding 11 modulo 12 steps back by one. An entry cut in half, such as 10 shortened to 1, would
  // break the countdown.
  int expected = (atoi(Cvar("g_currentMapRotation").c_str()) + 11) % 12, value, count = 0;
  while (in >> value) {
    EXPECT_EQ(value, expected) << count;
    expected = (expected + 11) % 12;
    count++;
  }
  EXPECT_GT(count, 90);
}

TEST_F(MapRotationTest, ConditionsOnPlayersWinnersAndChance) {
  // A bare name after a condition is a goto target, not a map entry. The chained conditions are
  // entry 0, a is 1, the numClients < 1 test is 2, the random one is 3, and the maps a to d are 4
  // to 7.
  Serve("r { if numClients > 2 if lastWin humans b a if numClients < 1 c if random d a b c d }");
  ConsoleCommand("mapRotation r");
  EXPECT_EQ(Queued(), Lines{"map a\n"});  // numClients 0: the chain fails, b is its action
  level.numConnectedClients = 0;
  G_StepMapRotation(0);
  EXPECT_EQ(Queued(), Lines{"map c\n"});  // the condition's goto to c: the map after it

  SetCvar("g_mapRotationNodes", "0 ");
  level.numConnectedClients = 3;
  level.lastWin = TEAM_HUMANS;
  G_StepMapRotation(0);
  EXPECT_EQ(Queued(), Lines{"map b\n"});

  // The random condition holds about half of the time.
  int d = 0;
  for (int i = 0; i < 400; i++) {
    // Index 3 is the random condition. When it fails, the step falls through to the a after it.
    SetCvar("g_mapRotationNodes", "3 ");
    G_StepMapRotation(0);
    d += Queued() == Lines{"map d\n"};
  }
  // With an even chance d comes 200 times on average with a standard deviation of 10, so the
  // bounds lie five deviations away and a false failure is very rare.
  EXPECT_GT(d, 150);
  EXPECT_LT(d, 250);
}

TEST_F(MapRotationTest, TheListingMarksTheCurrentEntryAndMissingMaps) {
  // zz is there when the file is read, and gone when the rotation is listed.
  engine.WriteFile("maps/zz.bsp", "IBSP");
  Serve("r { a #x goto #x if random zz zz }");
  std::filesystem::remove(engine.root + "/maps/zz.bsp");
  // The stored index is the entry to take next, so 1 means that the entry before it, listed as
  // number 1, is being played.
  SetCvar("g_mapRotationNodes", "1 ");
  SetCvar("mapname", "c");
  engine.serverCommands.clear();
  G_ListRotation(nullptr);
  // The current entry is yellow and has the real map in brackets, because mapname says c and not
  // a. The map whose file was removed is red.
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT),
            Lines{"print \"r:\n ^3  1 a (c)\n ^7  2 label: #x\n ^7  3 goto: #x\n ^7  4 \n ^1  5 zz\n\""});

  ConsoleCommand("stopMapRotation");
  engine.serverCommands.clear();
  G_ListRotation(nullptr);
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT),
            Lines{"print_tr \"^3listrotation: ^7there is no active map rotation on this server\n\""});
}

TEST_F(MapRotationTest, TheDumpShowsEveryNode) {
  // Set before the level starts, because the dump is printed while the file is loaded.
  SetCvar("g_debugMapRotation", "1");
  engine.WriteFile(MAPROTATION_FILE, "r { a { set x 1 } if random if lastWin aliens goto r return }");
  StartLevel();
  // The indentation shows the nesting: the second condition is the action of the first, and the
  // goto is the action of the second. The memory figure after the last words is left unchecked.
  EXPECT_TRUE(Printed("Map rotations as parsed:\n\nrotation: r\n{\n  a\n    command: set x 1\n  condition\n"
                      "    condition\n      goto: r\n  return\n}\nTotal memory used: "))
      << engine.printed;
}

}  // namespace
