/*
 * Checks how the game's cvar table follows the engine's values: defaults at registration,
 * announcements of changes, and the return of values a map has overridden. A change is made in the
 * engine first, and G_UpdateCvars then copies it into the game's variables and tells the players
 * where the row asks for it. While level.spawning is set, a change also keeps the value it
 * replaces for G_RestoreCvars.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

class CvarTableTest : public GameTest {};

// No call registers anything here: the fixture's setup has already done it.
TEST_F(CvarTableTest, RegistrationCreatesEveryRowWithItsDefaultAndFlags) {
  struct Row {
    const char *name, *value;
    int flags;
  } rows[] = {
      {"gamename", "base", CVAR_SERVERINFO | CVAR_ROM},
      {"sv_maxclients", "8", CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_LATCH},
      {"g_unnamedNamePrefix", "UnnamedPlayer#", CVAR_ARCHIVE},
      {"g_combatCooldown", "15", CVAR_ARCHIVE},
  };
  for (const Row &row : rows) {
    const FakeEngine::Cvar *cv = engine.FindCvar(row.name);
    ASSERT_NE(cv, nullptr) << row.name;
    EXPECT_EQ(cv->value, row.value) << row.name;
    EXPECT_EQ(cv->flags, row.flags) << row.name;
  }
  // The game's own copies are filled as well, each read through a different member: integer, value
  // and string.
  EXPECT_EQ(g_unnamedNumbering.integer, -1);
  EXPECT_FLOAT_EQ(g_shove.value, 0.0f);
  EXPECT_STREQ(g_tag.string, "cdm");
}

TEST_F(CvarTableTest, ChangesWithinOneFrameGiveOneAnnouncementOfTheFinalValue) {
  // These calls change the engine's value without updating the game, so the single update below
  // sees just the last one.
  engine.SetCvar("timelimit", "20");
  engine.SetCvar("timelimit", "25");
  engine.SetCvar("timelimit", "30");
  G_UpdateCvars();
  EXPECT_EQ(engine.CommandsTo(-1),
            std::vector<std::string>{"print_tr \"Server: $1$ changed to $2$\n\" timelimit 30"});
  EXPECT_EQ(g_timelimit.integer, 30);

  // A value with a space travels quoted.
  engine.serverCommands.clear();
  // The fixture's SetCvar also updates the game: the announcement is there without a
  // G_UpdateCvars.
  SetCvar("g_nextMap", "map two");
  EXPECT_EQ(engine.CommandsTo(-1),
            std::vector<std::string>{"print_tr \"Server: $1$ changed to $2$\n\" g_nextMap \"map two\""});

  // Nothing changed, nothing told.
  engine.serverCommands.clear();
  G_UpdateCvars();
  EXPECT_TRUE(engine.serverCommands.empty());
}

TEST_F(CvarTableTest, RowsWithoutAnnouncementChangeSilently) {
  SetCvar("g_logFile", "other.log");
  EXPECT_STREQ(g_logFile.string, "other.log");
  EXPECT_TRUE(engine.serverCommands.empty());
}

TEST_F(CvarTableTest, MapOverridesWhileSpawningAreUndoneAtShutdown) {
  SetCvar("g_gravity", "700");          // the operator's value
  SetCvar("g_alienBuildPoints", "300");

  level.spawning = true;                // the map sets its own
  SetCvar("g_gravity", "400");
  SetCvar("g_alienBuildPoints", "50");
  level.spawning = false;
  EXPECT_EQ(g_gravity.integer, 400);

  // Drops the kept 300, so the restore leaves 200 in place.
  SetCvar("g_alienBuildPoints", "200");  // a change during play is the operator's again

  // The restore writes to the engine; the update then brings the game's copies into line.
  G_RestoreCvars();
  G_UpdateCvars();
  EXPECT_EQ(engine.CvarString("g_gravity"), "700");
  EXPECT_EQ(engine.CvarString("g_alienBuildPoints"), "200");
  // Rows without a kept value are not touched.
  EXPECT_EQ(engine.CallsTo(G_CVAR_SET).size(), 6u);
}

}  // namespace
