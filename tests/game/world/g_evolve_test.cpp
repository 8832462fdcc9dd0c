/*
 * Sends an alien's "class" command through ClientCommand and checks the menu that refuses it or
 * the body that results. Alien puts a fresh client on the floor, and Answer runs one line and
 * returns what that player was sent; in these tests an empty answer means the change went through.
 * The cases run one after another on a single level, so each has to take away what it added. One
 * of them swaps an entry of g_services, which G_InstallServices must restore before the next case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

typedef std::vector<std::string> Lines;

// Aliens evolving on the skirmish map: the overmind stands at (1100, 0), the human
// base with its powered telenodes around (-900, 0), the hall's walls at +-1536, and
// the floor between the bases is clear.
class EvolveTest : public WorldTest {
 protected:
  void SetUp() override {
    StartOnSkirmish();
  }

  // A living alien of the class with the credits, its feet on the floor.
  gentity_t *Alien(int slot, int pclass, float x, float y, int credits) {
    // The same slot serves case after case. Wiping it first keeps flags, build timers and boosts
    // of an earlier alien out of the next one, and it must come before Player fills the slot.
    memset(&g_clients[slot], 0, sizeof(g_clients[slot]));
    vec3_t mins;
    BG_ClassBounds(pclass, mins, nullptr, nullptr, nullptr, nullptr);
    // Puts the bottom of the box 0.25 above a floor at 0. A box reaching 24 below its origin would
    // get 24.25, the height used for the humans below.
    gentity_t *ent = Player(slot, TEAM_ALIENS, pclass, x, y, 0.25f - mins[2]);
    gclient_t *client = ent->client;
    client->pers.classSelection = pclass;
    // Credits are kept in two places, and health in the entity and the player state, so both
    // copies are set to agree.
    client->pers.credit = client->ps.persistant[PERS_CREDIT] = credits;
    ent->health = client->ps.stats[STAT_HEALTH] = client->ps.stats[STAT_MAX_HEALTH] = BG_ClassAttrs(pclass)->health;
    return ent;
  }
  // What the line sent the player.
  Lines Answer(gentity_t *ent, const std::string &line) {
    // Emptied first, so that the result holds only replies to this line.
    engine.serverCommands.clear();
    engine.SetCommand(line);
    ClientCommand((int)(ent - g_entities));
    return engine.CommandsTo((int)(ent - g_entities));
  }
};

// A line may name several classes, tried from left to right. If none works, only the last refusal
// is sent; if one does, the rest are ignored, so "class nosuch level1 level2" ends at level1.
TEST_F(EvolveTest, RefusalsComeInTheirOrderAndOnlyTheLastArgumentsIsTold) {
  auto with = [](int menu, int pclass) { return Lines{"servermenu " + std::to_string(menu) + " " + std::to_string(pclass)}; };
  struct Case {
    const char *what;
    int pclass;
    float x, y;
    int credits;
    const char *line;
    std::function<void(gentity_t *)> setUp;
    Lines answer;
  } cases[] = {
      {"unknown", CLS_LEVEL0, 0, 0, 1000, "class nosuch", nullptr, {"servermenu 24"}},
      {"no overmind", CLS_LEVEL0, 0, 0, 1000, "class level1",
       [](gentity_t *) { g_services.G_ActiveOvermind = [] { return (gentity_t *)nullptr; }; }, {"servermenu 20"}},
      {"beside a powered telenode", CLS_LEVEL0, -700, 300, 1000, "class level1", nullptr, {"servermenu 19"}},
      {"beside a telenode without power", CLS_LEVEL0, -700, 300, 1000, "class level1",
       [this](gentity_t *) {
         // Power is taken from telenodes and armouries alike, so neither kind is left powered
         // beside the alien. The place is the same as in the case before.
         for (gentity_t *node : OfClass("team_human_spawn")) node->powered = false;
         for (gentity_t *arm : OfClass("team_human_armoury")) arm->powered = false;
       },
       {}},
      {"a human near", CLS_LEVEL0, 0, 0, 1000, "class level1",
       [this](gentity_t *) { Player(5, TEAM_HUMANS, CLS_HUMAN_BASE, 250, 0, 24.25f); }, {"servermenu 19"}},
      {"a human's corpse near", CLS_LEVEL0, 0, 0, 1000, "class level1",
       [this](gentity_t *) {
         gentity_t *human = Player(5, TEAM_HUMANS, CLS_HUMAN_BASE, 250, 0, 24.25f);
         human->health = human->client->ps.stats[STAT_HEALTH] = 0;
         // The same human at the same 250 units blocks evolving while alive, but not once he is
         // dead and copied to the body queue.
         G_CopyToBodyQue(human);
       },
       {}},
      {"a human farther", CLS_LEVEL0, 0, 0, 1000, "class level1",
       [this](gentity_t *) { Player(5, TEAM_HUMANS, CLS_HUMAN_BASE, 320, 0, 24.25f); }, {}},
      {"on a wall", CLS_LEVEL0, 0, 0, 1000, "class level1",
       [](gentity_t *ent) { ent->client->ps.eFlags |= EF_WALLCLIMB; }, {"servermenu 23"}},
      {"building", CLS_BUILDER, 0, 0, 1000, "class builderupg",
       [](gentity_t *ent) { ent->client->ps.stats[STAT_MISC] = 500; }, {"servermenu 21"}},
      {"no room at the wall", CLS_LEVEL0, 1522, 0, 5000, "class level4", nullptr, {"servermenu 18"}},
      {"too expensive", CLS_LEVEL0, 0, 0, 0, "class level1", nullptr, with(22, CLS_LEVEL1)},
      {"not at this stage", CLS_LEVEL0, 0, 0, 5000, "class level4", nullptr, with(22, CLS_LEVEL4)},
      {"only the last refusal", CLS_LEVEL0, 0, 0, 5000, "class nosuch level4", nullptr, with(22, CLS_LEVEL4)},
      {"the first that works", CLS_LEVEL0, 0, 0, 1000, "class nosuch level1 level2", nullptr, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    G_InstallServices();
    // Stage 0 withholds level4 even at 5000 credits. The case at the wall asks for level4 too and
    // hears about the room instead, so room is judged before the stage.
    SetCvar("g_alienStage", "0");
    gentity_t *ent = Alien(0, c.pclass, c.x, c.y, c.credits);
    if (c.setUp) c.setUp(ent);
    EXPECT_EQ(Answer(ent, c.line), c.answer);
    // Every accepted case ends in level1. A refusal must leave the class as it was.
    EXPECT_EQ(ent->client->pers.classSelection, c.answer.empty() ? CLS_LEVEL1 : c.pclass);
    trap_UnlinkEntity(ent);
    // Takes the human of this case away, or he would stand near the next alien and have it
    // refused.
    if (level.clients[5].pers.connected) {
      trap_UnlinkEntity(&g_entities[5]);
      level.clients[5].pers.connected = CON_DISCONNECTED;
    }
    RunUntil(level.levelTime + 200);  // the telenodes' power comes back
  }
  G_InstallServices();
}

TEST_F(EvolveTest, TheNewBodyKeepsTheShareOfHealthTheSpeedAndABoost) {
  gentity_t *ent = Alien(0, CLS_LEVEL0, 0, 0, 1000);
  engine.userinfo[0] = "\\name\\Evo";
  gclient_t *client = ent->client;
  int cost = BG_ClassCanEvolveFromTo(CLS_LEVEL0, CLS_LEVEL1, 1000, 0, 0);
  // A cost of zero or less would make the credit check below prove nothing.
  ASSERT_GT(cost, 0);
  ent->health = client->ps.stats[STAT_HEALTH] = BG_ClassAttrs(CLS_LEVEL0)->health / 2;
  VectorSet(client->ps.velocity, 120, 0, 0);
  client->ps.stats[STAT_STATE] |= SS_BOOSTED;
  // The boost is already 300 ms old. Its start time must be carried over as it is, since a new one
  // would lengthen the boost.
  client->boostedTime = level.levelTime - 300;
  int boosted = client->boostedTime;
  EXPECT_EQ(Answer(ent, "class level1"), Lines{});
  EXPECT_EQ(client->pers.classSelection, CLS_LEVEL1);
  EXPECT_EQ(client->ps.stats[STAT_CLASS], CLS_LEVEL1);
  EXPECT_EQ(client->pers.credit, 1000 - cost);
  // The share is kept, not the points: half of the old class's health becomes half of the new
  // one's.
  EXPECT_EQ(ent->health, BG_ClassAttrs(CLS_LEVEL1)->health / 2);
  EXPECT_FLOAT_EQ(client->ps.velocity[0], 120.0f);
  EXPECT_TRUE(client->ps.stats[STAT_STATE] & SS_BOOSTED);
  EXPECT_EQ(client->boostedTime, boosted);
  // The new body's bottom is where the old one's was.
  vec3_t oldMins, newMins;
  BG_ClassBounds(CLS_LEVEL0, oldMins, nullptr, nullptr, nullptr, nullptr);
  BG_ClassBounds(CLS_LEVEL1, newMins, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NEAR(client->ps.origin[2] + newMins[2], 0.25f, 0.25f);
  const std::string configstring = engine.configstrings[CONFIGSTRING_PLAYERS];
  EXPECT_NE(configstring.find(BG_ClassModel(CLS_LEVEL1)->model), std::string::npos) << configstring;

  // Without a boost there is none afterwards; a body past its health keeps it whole.
  ent = Alien(1, CLS_LEVEL0, 300, 300, 1000);
  ent->health = ent->client->ps.stats[STAT_HEALTH] = 500;
  EXPECT_EQ(Answer(ent, "class level1"), Lines{});
  EXPECT_FALSE(ent->client->ps.stats[STAT_STATE] & SS_BOOSTED);
  // 500 points would be a share above one. The new body gets its full health and no surplus.
  EXPECT_EQ(ent->health, BG_ClassAttrs(CLS_LEVEL1)->health);
}

}  // namespace
