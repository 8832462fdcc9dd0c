/*
 * Tests how building layouts are saved, chosen, loaded and listed on the "plaza" map, with the
 * files written and read through the fake engine. A test sets the layout list, starts a level and
 * runs it until the buildings stand, then compares them and the console output with what the list
 * should give. The choice travels through g_layouts into level.layout, which G_LoadLayout reads,
 * so a level must be ended before the next one starts with another list. Tests of single lines set
 * level.layout themselves and load into the running level.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

class LayoutTest : public WorldTest {
 protected:
  LayoutTest() { engine.SetCvar("mapname", "plaza"); }

  // A level on the default map with the layout list given, run until the
  // buildables placed at its start are built.
  void StartPlaza(const char *layouts) {
    // The list has to be in place before StartLevel, which makes the choice from it and leaves the
    // cvar empty.
    engine.SetCvar("g_layouts", layouts);
    mwScene scene;
    MW_ScenePlaza(&scene);
    std::string why;
    ASSERT_TRUE(world.Load(scene, "plaza", &why)) << why;
    // Cleared between the world's load and the level's start, so that Printed() sees only messages
    // from the start onwards.
    engine.printed.clear();
    StartLevel(LEVEL_START, scene.entities);
    RunUntil(LEVEL_START + 250);
  }
  void EndLevel() { vmMain(GAME_SHUTDOWN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

  // What a layout keeps of each buildable, as the file writes its numbers.
  std::vector<std::string> Saved() {
    std::vector<std::string> out;
    for (gentity_t *ent : Buildables()) {
      const float *o = ent->s.pos.trBase, *a = ent->s.angles, *n = ent->s.origin2, *t = ent->s.angles2;
      // Comparing text with six decimals lets a saved and reloaded position match without asking
      // for equal bits.
      out.push_back(va("%s %f %f %f %f %f %f %f %f %f %f %f %f", BG_BuildableAttrs(ent->s.modelindex)->name, o[0],
                       o[1], o[2], a[0], a[1], a[2], n[0], n[1], n[2], t[0], t[1], t[2]));
      // The line holds no health, so it is checked here: a building must have its full health,
      // whether the map or a layout placed it.
      EXPECT_EQ(ent->health, BG_BuildableAttrs(ent->s.modelindex)->health) << out.back();
    }
    std::sort(out.begin(), out.end());  // the order of the entity slots may differ
    return out;
  }
  bool Printed(const std::string &text) { return engine.printed.find(text) != std::string::npos; }

  // Loads the text as the chosen layout "test" of the level running.
  void Load(const std::string &text) {
    engine.WriteFile("layouts/plaza/test.dat", text);
    // Naming the layout directly skips the choice from the list, so a test sees the warnings of
    // the load alone.
    Zu_strncpyz(level.layout, "test", sizeof(level.layout));
    engine.printed.clear();
    G_LoadLayout();
    RunUntil(level.levelTime + 250);
  }
};

// A name and twelve numbers in the order of Saved(): origin (0, -920, 40), angles 0, origin2 (0,
// 0, 1) and angles2 0.
#define REACTOR_LINE "reactor 0 -920 40 0 0 0 0 0 1 0 0 0\n"

TEST_F(LayoutTest, ASavedLayoutBringsBackEveryBuilding) {
  StartPlaza("");
  std::vector<std::string> before = Saved();
  // Keeps the comparison at the end from passing on two empty levels.
  ASSERT_GE(before.size(), 5u);
  // The space and the exclamation mark are dropped from the name, so "my base!" is saved as
  // mybase.dat.
  EXPECT_TRUE(ConsoleCommand("layoutSave \"my base!\""));
  EXPECT_TRUE(Printed("layoutsave: saving layout to layouts/plaza/mybase.dat\n"));
  std::istringstream file(engine.ReadFile("layouts/plaza/mybase.dat"));
  int lines = 0;
  for (std::string line; std::getline(file, line); lines++) {
    std::istringstream fields(line);
    std::string field;
    int count = 0;
    while (fields >> field) count++;
    // 13 fields are the name and four vectors of three numbers.
    EXPECT_EQ(count, 13) << line;
  }
  EXPECT_EQ(lines, (int)before.size());
  EndLevel();

  StartPlaza("mybase");
  // The list in the message puts a space after each accepted name, hence the one before the
  // bracket.
  EXPECT_TRUE(Printed("using layout \"mybase\" from list (mybase )\n"));
  EXPECT_EQ(engine.CvarString("layout"), "mybase");
  EXPECT_EQ(engine.CvarString("g_layouts"), "");  // used up
  EXPECT_EQ(Saved(), before);
}

TEST_F(LayoutTest, TheChoiceFallsBackToTheMapsOwnBuildings) {
  StartPlaza("");
  size_t own = Buildables().size();
  EndLevel();
  engine.WriteFile("layouts/plaza/empty.dat", "");
  engine.WriteFile("layouts/plaza/one.dat", REACTOR_LINE);
  // A file without content is refused like one that isn't there. A name that can't be found is
  // left out of the printed list, and the map's own buildings return only when no name is left.
  // The one-line layout gives 1 building, which shows that it replaces the map's own instead of
  // adding to them.
  const struct {
    const char *list;
    std::vector<const char *> printed;
    size_t buildables;
  } cases[] = {
      {"nope gone", {"^3Warning: ^7layout \"nope\" does not exist\n", "^3Warning: ^7layout \"gone\" does not exist\n",
                     "^1ERROR: ^7none of the specified layouts could be found, using map default\n"}, own},
      {"empty", {"^3Warning: ^7layout \"empty\" does not exist\n", "^1ERROR: ^7none"}, own},
      {"*builtin* nope", {"using layout \"*builtin*\" from list (*builtin* )\n"}, own},
      {"one", {"using layout \"one\" from list (one )\n"}, 1},
      {"", {}, own},
  };
  for (const auto &c : cases) {
    StartPlaza(c.list);
    for (const char *text : c.printed) EXPECT_TRUE(Printed(text)) << c.list << ": " << text << "\n" << engine.printed;
    EXPECT_EQ(Buildables().size(), c.buildables) << c.list;
    EndLevel();
  }
  // A 64-character name is no layout; none chosen, the default list is the fallback.
  engine.SetCvar("g_defaultLayouts", (std::string(64, 'o') + " one").c_str());
  // g_layouts is empty here, so the default list is used: its first name is refused with a warning
  // and the second, "one", is taken.
  StartPlaza("");
  EXPECT_TRUE(Printed("^3Warning: ^7layout \"" + std::string(64, 'o') + "\" does not exist\n"));
  EXPECT_EQ(level.layout, std::string("one"));
}

TEST_F(LayoutTest, BadLinesAreSkippedOneByOne) {
  StartPlaza("*BUILTIN*");
  // The map's own buildings go first, so that the counts below see only what Load() brings.
  for (gentity_t *ent : Buildables()) G_FreeEntity(ent);
  // The rows sit on the edges of the rules: 12 fields instead of 13, numbers that are not finite,
  // and an empty line. A name of 64 letters makes the line malformed, while one of 63 still fits
  // and fails only as an unknown buildable.
  const struct {
    std::string line;
    const char *warning;
  } cases[] = {
      {"reactor 0 -920 40 0 0 0 0 0 1 0 0", "^3Warning: ^7malformed line 1 in layout test. skipping\n"},
      {"reactor 0 -920 40 nan 0 0 0 0 1 0 0 0", "^3Warning: ^7malformed line 1 in layout test. skipping\n"},
      {"reactor 0 -920 40 0 0 inf 0 0 1 0 0 0", "^3Warning: ^7malformed line 1 in layout test. skipping\n"},
      {std::string(64, 'r') + " 0 -920 40 0 0 0 0 0 1 0 0 0", "^3Warning: ^7malformed line 1 in layout test. skipping\n"},
      {std::string(63, 'r') + " 0 -920 40 0 0 0 0 0 1 0 0 0",
       "^3Warning: ^7bad buildable name (rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr) in layout. skipping\n"},
      {"fountain 0 0 40 0 0 0 0 0 1 0 0 0", "^3Warning: ^7bad buildable name (fountain) in layout. skipping\n"},
      {"none 0 0 40 0 0 0 0 0 1 0 0 0", "^3Warning: ^7bad buildable name (none) in layout. skipping\n"},
      {"", "^3Warning: ^7malformed line 1 in layout test. skipping\n"},
  };
  for (const auto &c : cases) {
    // The good line after the bad one proves that only the bad line is dropped and the load goes
    // on.
    Load(c.line + "\n" + REACTOR_LINE);
    EXPECT_TRUE(Printed(c.warning)) << c.line << "\n" << engine.printed;
    std::vector<gentity_t *> built = Buildables();
    ASSERT_EQ(built.size(), 1u) << c.line;
    EXPECT_EQ(built[0]->s.modelindex, BLD_REACTOR);
    // Without this the next case would find two buildings, or a reactor already standing.
    G_FreeEntity(built[0]);
  }

  // The text after the last newline is no line; an over-long line ends the load.
  Load(REACTOR_LINE "telenode 100 -300 40 0 0 0 0 0 1 0 0 0");
  EXPECT_EQ(Buildables().size(), 1u);
  for (gentity_t *ent : Buildables()) G_FreeEntity(ent);
  // The 1100 spaces make the line too long for the reader without changing its fields.
  std::string overlong = "telenode 100 -300 40" + std::string(1100, ' ') + "0 0 0 0 0 1 0 0 0\n";
  Load(REACTOR_LINE + overlong + "telenode -100 -300 40 0 0 0 0 0 1 0 0 0\n");
  EXPECT_TRUE(Printed("^1ERROR: ^7line overflow in layouts/plaza/test.dat before \"telenode 100 -300 40   "));
  // The reactor read before the long line stays; the telenode after it is never reached.
  EXPECT_EQ(Buildables().size(), 1u);

  // A missing file leaves the level without buildings.
  for (gentity_t *ent : Buildables()) G_FreeEntity(ent);
  Zu_strncpyz(level.layout, "gone", sizeof(level.layout));
  engine.printed.clear();
  G_LoadLayout();
  // The whole output is compared, so the failed load may print nothing else.
  EXPECT_EQ(engine.printed, "ERROR: layout gone could not be opened\n");
}

TEST_F(LayoutTest, TheListStopsAtTheFirstNameThatDoesNotFit) {
  // 30 names of 8 letters: "*BUILTIN* " and 27 of them fill 253 of the 255.
  for (int i = 0; i < 30; i++) engine.WriteFile(va("layouts/plaza/layout%02d.dat", i), REACTOR_LINE);
  engine.WriteFile("layouts/plaza/.dat", REACTOR_LINE);  // no name: not listed
  char list[256];
  engine.printed.clear();
  int count = G_BuildLayoutList("plaza", list, sizeof(list));
  // 28 is the built-in entry and 27 files. One more name with its space would need 253 + 9 = 262
  // characters.
  EXPECT_EQ(count, 28);
  EXPECT_EQ(strlen(list), 10u + 27u * 9u);
  EXPECT_EQ(std::string(list).substr(0, 28), "*BUILTIN* layout00 layout01 ");
  // The message counts 31 files, the nameless ".dat" included, although that one could not be
  // listed.
  EXPECT_EQ(engine.printed,
            "^3Warning: ^7layout list was truncated to 27 layouts, but 31 layout files exist in layouts/plaza/.\n");

  // The automatic list chooses among them when no list is given.
  engine.SetCvar("g_layoutAuto", "1");
  StartPlaza("");
  EXPECT_TRUE(Printed("from list (*BUILTIN* layout00 layout01 "));
}

}  // namespace
