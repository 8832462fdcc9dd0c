/*
 * Checks the log of building events and the revert that undoes it. Events get rising ids and are
 * stored in a ring, and G_RevertBuildLog takes back everything from a given id onwards. Removals
 * happen within the call, while lost buildings return some frames later, so tests run on before
 * looking for them. Buildings placed with Built leave no entry, which lets a test decide exactly
 * which ids exist.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

class BuildLogTest : public WorldTest {
 protected:
  BuildLogTest() {
    SetCvar("dedicated", "1");  // game-log lines reach the console
    StartOnBuildsite();
    builder = Player(3, TEAM_HUMANS, CLS_HUMAN_BASE, -1000, -1000, 40);
  }

  // A building the player builds: logged as built.
  gentity_t *BuildByPlayer(int buildable, float x, float y) {
    vec3_t mins, maxs, origin = {x, y, 0}, angles = {0, 90, 0}, up = {0, 0, 1};
    BG_BuildableBounds(buildable, mins, maxs);
    // Lifts the origin so that the bottom of the box ends 0.125 above the floor at height 0.
    origin[2] = -mins[2] + 0.125f;
    return G_ConstructBuildable(angles, builder, buildable, origin, up, ENTITYNUM_WORLD);
  }
  // A building lost by the fate: logged, then gone.
  void Lose(gentity_t *ent, int fate) {
    // Logged first, since the entry is made from the entity, which G_FreeEntity then gives up.
    G_LogBuildEvent(builder, ent, fate);
    G_FreeEntity(ent);
  }
  std::vector<gentity_t *> Of(int buildable) {
    std::vector<gentity_t *> out;
    for (gentity_t *ent : Buildables())
      if (ent->s.modelindex == buildable) out.push_back(ent);
    return out;
  }
  std::vector<std::string> Log(const char *tag) {
    std::vector<std::string> out;
    std::string text = engine.printed;
    // Collects every occurrence of the tag up to the end of its line, in printed order.
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
      out.push_back(text.substr(at, text.find('\n', at) - at));
    return out;
  }

  gentity_t *builder;
};

// The 1025 events have ids 0 to 1024, and the last lands in slot 1024 & 1023 = 0. It alone has no
// actor, which shows that it replaced the first, while slot 1 still names the builder.
TEST_F(BuildLogTest, TheRingKeepsTheLast1024Events) {
  gentity_t *reactor = Built(BLD_REACTOR, 0, 0);
  for (int i = 0; i < 1025; i++) {
    level.levelTime = LEVEL_START + i;
    G_LogBuildEvent(i == 1024 ? nullptr : builder, reactor, FATE_REMOVED);
  }
  EXPECT_EQ(level.buildId, 1025);
  EXPECT_EQ(level.numBuildLogs, 1024);
  const buildLogEntry_t &first = level.buildLog[0];
  EXPECT_EQ(first.time, LEVEL_START + 1024);  // the 1025th took the first's slot
  EXPECT_EQ(first.actor, nullptr);
  EXPECT_EQ(first.buildable, BLD_REACTOR);
  EXPECT_EQ(first.value, BG_BuildableAttrs(BLD_REACTOR)->buildPoints);
  EXPECT_EQ(level.buildLog[1].actor, builder->client->pers.namelog);
}

// The reactor is human, so the same turret death is a team kill for the human actor and a
// destruction for the alien. With MOD_NOCREEP it is the presence of an actor that decides.
TEST_F(BuildLogTest, TheFateComesFromTheMeansOfDeathAndTheActor) {
  gentity_t *reactor = Built(BLD_REACTOR, 0, 0);
  gentity_t *alien = Player(6, TEAM_ALIENS, CLS_BUILDER, 1000, 1000, 40);
  const struct {
    gentity_t *actor;
    int mod, fate;
  } cases[] = {
      {builder, MOD_DECONSTRUCT, FATE_DECONSTRUCTED}, {builder, MOD_REPLACE, FATE_REPLACED},
      {builder, MOD_NOCREEP, FATE_UNPOWERED},         {nullptr, MOD_NOCREEP, FATE_REMOVED},
      {builder, MOD_MGTURRET, FATE_TEAMKILLED},       {alien, MOD_MGTURRET, FATE_DESTROYED},
      {nullptr, MOD_SUICIDE, FATE_REMOVED},
  };
  for (const auto &c : cases) {
    G_LogDestruction(reactor, c.actor, c.mod);
    // buildId is the id the next event will get, so the latest entry is one before it, wrapped
    // into the ring by the mask.
    const buildLogEntry_t &log = level.buildLog[(level.buildId - 1) & (MAX_BUILDLOG - 1)];
    EXPECT_EQ(log.fate, c.fate) << c.mod;
    EXPECT_EQ(log.buildable, BLD_REACTOR);
  }
}

TEST_F(BuildLogTest, ARevertUndoesExactlyTheEntriesFromTheId) {
  gentity_t *reactor = Built(BLD_REACTOR, 0, 0);
  gentity_t *telenode = BuildByPlayer(BLD_TELENODE, 300, 0);  // id 0, built
  ASSERT_EQ(level.buildId, 1);
  EXPECT_EQ(level.buildLog[0].fate, FATE_BUILT);
  EXPECT_EQ(level.buildLog[0].powerSource, BLD_REACTOR);
  vec3_t reactorOrigin;
  // Copied now, because the entity is freed before the comparison.
  VectorCopy(reactor->s.pos.trBase, reactorOrigin);
  Lose(reactor, FATE_DESTROYED);  // id 1

  // Undoes only the loss of the reactor; the telenode, logged under id 0, must stay until the
  // second revert.
  G_RevertBuildLog(1);
  EXPECT_EQ(level.buildId, 1);
  EXPECT_EQ(level.numBuildLogs, 1);
  RunUntil(level.levelTime + 150);
  std::vector<gentity_t *> reactors = Of(BLD_REACTOR);
  ASSERT_EQ(reactors.size(), 1u);
  EXPECT_TRUE(VectorCompare(reactors[0]->s.pos.trBase, reactorOrigin));
  EXPECT_EQ(reactors[0]->health, BG_BuildableAttrs(BLD_REACTOR)->health);
  // The reactor returns finished, with full health and no construction to go through.
  EXPECT_EQ(reactors[0]->buildTime, 0);
  EXPECT_EQ(Log("revert:"), std::vector<std::string>{va("revert: restore %d reactor", reactors[0]->s.number)});
  EXPECT_EQ(Of(BLD_TELENODE).size(), 1u);

  engine.printed.clear();
  int telenodeNumber = telenode->s.number;
  G_RevertBuildLog(0);
  EXPECT_TRUE(Of(BLD_TELENODE).empty());
  EXPECT_EQ(Log("revert:"), std::vector<std::string>{va("revert: remove %d telenode", telenodeNumber)});
  EXPECT_EQ(level.numBuildLogs, 0);
  EXPECT_EQ(Of(BLD_REACTOR).size(), 1u);
}

// Undoing the loss alone would bring the telenode back, but undoing its building as well cancels
// that. No entity may be left waiting to restore it either.
TEST_F(BuildLogTest, ABuildingBuiltAfterTheIdDoesNotComeBack) {
  Built(BLD_REACTOR, 0, 0);
  gentity_t *telenode = BuildByPlayer(BLD_TELENODE, 300, 0);
  Lose(telenode, FATE_DECONSTRUCTED);
  G_RevertBuildLog(0);
  RunUntil(level.levelTime + 300);
  EXPECT_TRUE(Of(BLD_TELENODE).empty());
  for (int i = MAX_CLIENTS; i < level.num_entities; i++)
    EXPECT_FALSE(g_entities[i].inuse && g_entities[i].think == G_RevertRestoreThink) << i;
}

TEST_F(BuildLogTest, DestroyedBuildingsTakeBackOnlyWhatIsStillQueued) {
  Built(BLD_REACTOR, 0, 0);
  const struct {
    int buildable, fate, queued, expected;
  } cases[] = {
      {BLD_EGGPOD, FATE_DESTROYED, 150, 150 - 100},
      {BLD_EGGPOD, FATE_TEAMKILLED, 40, 0},    // partly back already: never below 0
      {BLD_EGGPOD, FATE_DECONSTRUCTED, 150, 150},  // its points were never queued
      {BLD_TELENODE, FATE_DESTROYED, 150, 150 - 100},
  };
  for (const auto &c : cases) {
    gentity_t *ent = Built(c.buildable, 300, 300);
    ASSERT_NE(ent, nullptr);
    Lose(ent, c.fate);
    // A fixed value keeps the sums independent of the real build point costs: 150 queued leaves
    // 50, and 40 stops at 0.
    level.buildLog[(level.buildId - 1) & (MAX_BUILDLOG - 1)].value = 100;
    int *queue = c.buildable == BLD_EGGPOD ? &level.alienBuildPointQueue : &level.humanBuildPointQueue;
    *queue = c.queued;
    G_RevertBuildLog(level.buildId - 1);
    EXPECT_EQ(*queue, c.expected) << c.buildable << " " << c.fate;
    RunUntil(level.levelTime + 150);
    // Clears the site, as the next row builds on the same spot.
    for (gentity_t *back : Of(c.buildable)) G_FreeEntity(back);
  }
}

TEST_F(BuildLogTest, APlayerInTheWayIsPushedThirtyTimesThenKilled) {
  gentity_t *eggpod = Built(BLD_EGGPOD, 300, 300);
  Lose(eggpod, FATE_DESTROYED);
  gentity_t *player = Player(5, TEAM_HUMANS, CLS_HUMAN_BASE, 300, 300, 40);
  player->die = player_die;  // lies dead a while before it respawns
  int start = level.levelTime;
  G_RevertBuildLog(0);
  int pushes = 0;
  float last = player->client->ps.velocity[2];
  for (int t = start + FRAME_MSEC; t <= start + 3000; t += FRAME_MSEC) {
    RunFrame(t);
    // A push shows as a change of the upward velocity. Thirty in 3000 ms means one every 100 ms,
    // and the player is still alive after the last of them.
    if (player->client->ps.velocity[2] != last) pushes++;
    last = player->client->ps.velocity[2];
  }
  EXPECT_EQ(pushes, 30);
  EXPECT_TRUE(Of(BLD_EGGPOD).empty());
  EXPECT_GT(player->health, 0);
  RunUntil(start + 3200);
  EXPECT_EQ(Of(BLD_EGGPOD).size(), 1u);
  EXPECT_LE(player->health, 0);
}

// The telenode has id 0 and the loop adds 1 to 1100, so the next id is 1101 and the ring holds 77
// to 1100. 76 is just too old and 1101 not yet given out; both must change nothing.
TEST_F(BuildLogTest, IdsOutsideTheRingUndoNothing) {
  Built(BLD_REACTOR, 0, 0);
  gentity_t *telenode = BuildByPlayer(BLD_TELENODE, 300, 0);
  for (int i = 0; i < 1100; i++) G_LogBuildEvent(builder, telenode, FATE_BUILT);
  for (int id : {-1, 0, 1100 + 1 - 1024 - 1, 1101, 5000}) {
    G_RevertBuildLog(id);
    EXPECT_EQ(level.buildId, 1101) << id;
    EXPECT_EQ(level.numBuildLogs, 1024) << id;
  }
  // Reverting from 77 undoes all 1024 entries that are kept and leaves the log empty.
  G_RevertBuildLog(1101 - 1024);  // the oldest kept
  EXPECT_EQ(level.buildId, 1101 - 1024);
  EXPECT_EQ(level.numBuildLogs, 0);
}

}  // namespace
