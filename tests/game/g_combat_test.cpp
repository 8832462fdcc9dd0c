// Damage and death: knockback, the protections, body regions and armour with their
// files, deaths with their scoring, events and rewards, splash damage and its line
// of fire, the log of removed buildables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/player_setup.h"
#include "g_think.h"

namespace {

// The push direction of the hits below, so knockback shows in velocity[0].
const vec3_t kForward = {1, 0, 0};

// Fixture for hits and deaths. Its helpers write a region file into the test engine and load it
// with the game's own reader, so a test states its regions as text and the parser is used on the
// way.
class CombatTest : public PlayerTest {
 protected:
  // A region file for a class's model, read as the level start reads them all.
  void Regions(int pclass, const std::string &text) {
    std::string path = std::string("models/players/") + BG_ClassModel(pclass)->model + "/locdamage.cfg";
    engine.WriteFile(path, text);
    G_ReadDamageRegions(path.c_str(), &g_classRegions[pclass], true);
  }
  void Armour(int upgrade, const std::string &text) {
    // Armour files are named after the upgrade and fill a table apart from the classes' one; at a
    // hit the two are combined.
    std::string path = std::string("armour/") + BG_UpgradeAttrs(upgrade)->name + ".armour";
    engine.WriteFile(path, text);
    G_ReadDamageRegions(path.c_str(), &g_armourRegions[upgrade], false);
  }
  void SetUp() override {
    // The region tables are globals and outlive a test, so regions left by an earlier one would
    // scale this one's damage.
    for (auto &table : g_classRegions) table.count = 0;
    for (auto &table : g_armourRegions) table.count = 0;
    SetCvar("dedicated", "1");  // the game log's lines show on the console
    engine.printed.clear();
  }
};

// At namespace scope so that the captureless hook in the last test can fill it.
std::vector<int> fatesLogged;

TEST_F(CombatTest, KnockbackScalesByWeaponAndClassAndIsCapped) {
  struct Case {
    const char *what;
    int damage, mod, weapon, pclass;
    int knockback;
  } cases[] = {
      {"the damage itself", 30, MOD_SHOTGUN, WPN_NONE, CLS_HUMAN_BASE, 30},
      {"at most 200", 300, MOD_SHOTGUN, WPN_NONE, CLS_HUMAN_BASE, 200},
      {"a fall at most 50", 300, MOD_FALLING, WPN_NONE, CLS_HUMAN_BASE, 50},
      {"the weapon's scale", 60, MOD_MACHINEGUN, WPN_RIFLE, CLS_HUMAN_BASE, 120},
      {"and the class's", 60, MOD_MACHINEGUN, WPN_RIFLE, CLS_LEVEL4, 30},
      {"a short push lasts 50 ms", 10, MOD_SHOTGUN, WPN_NONE, CLS_HUMAN_BASE, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity_t *victim = Player(1, TEAM_ALIENS, c.pclass);
    gentity_t *attacker = Player(2, TEAM_HUMANS, CLS_HUMAN_BASE);
    attacker->s.weapon = c.weapon;
    // The push time, the velocity and the frame's knockback sum are cleared so that a row measures
    // its own hit alone.
    victim->client->ps.pm_time = 0;
    VectorClear(victim->client->ps.velocity);
    victim->client->damage_knockback = 0;
    G_Damage(victim, attacker, attacker, kForward, nullptr, c.damage, 0, c.mod);
    EXPECT_EQ(victim->client->damage_knockback, c.knockback);
    // Knockback 30 gives 1000 * 30 / 200 = 150 units per second.
    EXPECT_FLOAT_EQ(victim->client->ps.velocity[0], 1000.0f * c.knockback / 200);
    // Twice the knockback in milliseconds, held to 50..200: 10 gives 20 and becomes 50, 30 gives
    // 60, 120 gives 240 and becomes 200.
    int time = c.knockback * 2;
    EXPECT_EQ(victim->client->ps.pm_time, time < 50 ? 50 : time > 200 ? 200 : time);
    EXPECT_TRUE(victim->client->ps.pm_flags & PMF_TIME_KNOCKBACK);
  }
}

TEST_F(CombatTest, ProtectionsPushWithoutHarm) {
  // 30 damage pushes at 150 whether or not it hurts; only noclip stops the push as well. The
  // punted dretch gets 300 along x, twice the usual, and 64 upward.
  struct Case {
    const char *what;
    int victimTeam, victimClass;
    bool friendlyFire, god, noclip, withDir;
    int healthLost;
    float velocityX, velocityZ;
  } cases[] = {
      {"a team mate without friendly fire", TEAM_HUMANS, CLS_HUMAN_BASE, false, false, false, true, 0, 150, 0},
      {"a team mate with friendly fire", TEAM_HUMANS, CLS_HUMAN_BASE, true, false, false, true, 30, 150, 0},
      {"an enemy in god mode", TEAM_ALIENS, CLS_LEVEL1, false, true, false, true, 0, 150, 0},
      {"an enemy in noclip", TEAM_ALIENS, CLS_LEVEL1, false, false, true, true, 0, 0, 0},
      {"a dretch punted by a team mate", TEAM_HUMANS, CLS_LEVEL0, true, false, false, false, 0, 300, 64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetCvar("g_friendlyFire", c.friendlyFire ? "1" : "0");
    gentity_t *victim = Player(1, c.victimTeam, c.victimClass);
    // The attacker stands behind the victim on the x axis. The punt row passes no direction, so
    // its push has to follow from where the two stand.
    gentity_t *attacker = Player(2, TEAM_HUMANS, CLS_HUMAN_BASE, -100, 0, 24);
    VectorClear(victim->client->ps.velocity);
    victim->client->ps.pm_time = 0;
    victim->flags = c.god ? FL_GODMODE : 0;
    victim->client->noclip = c.noclip;
    G_Damage(victim, attacker, attacker, c.withDir ? kForward : nullptr, nullptr, 30, 0, MOD_SHOTGUN);
    EXPECT_EQ(victim->health, 100 - c.healthLost);
    EXPECT_EQ(victim->client->ps.stats[STAT_HEALTH], 100 - c.healthLost);
    EXPECT_FLOAT_EQ(victim->client->ps.velocity[0], c.velocityX);
    EXPECT_FLOAT_EQ(victim->client->ps.velocity[2], c.velocityZ);
  }
}

TEST_F(CombatTest, DamageAfterModifiersCostsAtLeastOneAndHealthStopsAtMinus999) {
  // One region without limits covers the whole body, so a hit at a point on it is scaled by 0.1.
  Regions(CLS_HUMAN_BASE, "{ modifier 0.1 }");
  gentity_t *victim = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  gentity_t *attacker = Player(2, TEAM_ALIENS, CLS_LEVEL1);
  vec3_t point = {20, 0, 30};
  G_Damage(victim, attacker, attacker, kForward, point, 3, 0, MOD_LEVEL1_CLAW);  // 0.3, rounded to 0
  EXPECT_EQ(victim->health, 99);
  // The victim's credits are indexed by the attacker's slot and count the damage taken, here the 1
  // point that was charged and not the 3 dealt.
  EXPECT_EQ(victim->credits[2], 1);

  // This class has no regions loaded, so the 5100 arrives unscaled and takes health far below the
  // floor of -999.
  gentity_t *doomed = Player(3, TEAM_HUMANS, CLS_HUMAN_BSUIT);
  G_Damage(doomed, attacker, attacker, kForward, point, 5100, 0, MOD_LEVEL1_CLAW);
  EXPECT_EQ(doomed->health, -999);
  EXPECT_TRUE(doomed->flags & FL_NO_KNOCKBACK);
  EXPECT_EQ(doomed->client->ps.pm_type, PM_DEAD);
}

// A frame's hits are summed at the int range, however large, and so is the pain
// they show at the frame's end.
TEST_F(CombatTest, AFramesDamageSumsHoldAtTheIntRange) {
  gentity_t *victim = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  victim->health = INT32_MAX;
  // The starting health lets the victim outlive the hit of 5, so the second hit is added to a sum
  // that is not zero. 5 + INT32_MAX would overflow an int; the sum has to stop at INT32_MAX.
  for (int damage : {5, INT32_MAX}) G_Damage(victim, nullptr, nullptr, kForward, nullptr, damage, 0, MOD_TRIGGER_HURT);
  EXPECT_EQ(victim->client->damage_blood, INT32_MAX);
  EXPECT_LE(victim->health, 0);

  gentity_t *hurt = Player(2, TEAM_HUMANS, CLS_HUMAN_BASE);
  // Blood and armour are added for the display, so two full values test that sum as well. The pain
  // shown is capped at 255, and the frame's blood count is emptied for the next frame.
  hurt->client->damage_blood = hurt->client->damage_armor = INT32_MAX;
  G_ClientDamageFeedback(hurt);
  EXPECT_EQ(hurt->client->ps.damageCount, 255);
  EXPECT_EQ(hurt->client->damage_blood, 0);
}

TEST_F(CombatTest, RegionsMatchByAngleAndHeightAndArmourMultipliesIn) {
  // Front 300..60 doubles; the helmet over the head halves.
  Regions(CLS_HUMAN_BASE, "{ name front minAngle 300 maxAngle 60 modifier 2 }\n{ name crouched modifier 3 crouch }");
  // Heights are fractions of the body: a hit at 54 of 56 is at 0.96, inside the helmet's region,
  // and one at 30 is at 0.54, below it.
  Armour(UPG_HELMET, "{ name helmet minHeight 0.9 modifier 0.5 }");
  gentity_t *victim = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);  // feet at 0, top at 56, facing +x
  struct Case {
    float x, y, z;
    bool helmet, crouched;
    float modifier;
  } cases[] = {
      {100, 0, 30, false, false, 2},      // straight ahead: 0
      {100, 100, 30, false, false, 2},    // ahead to the left: 315
      {100, -100, 30, false, false, 2},   // ahead to the right: 45
      {0, 100, 30, false, false, 1},      // left: 270
      {0, -100, 30, false, false, 1},     // right: 90
      {-100, 0, 30, false, false, 1},     // behind
      {100, 0, 54, false, false, 2},      // the head, bare
      {100, 0, 54, true, false, 1},       // with the helmet
      {-100, 0, 54, true, false, 0.5f},   // behind, helmet only
      {-100, 0, 30, false, true, 3},      // crouched: the crouching regions only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z << " " << c.helmet << c.crouched);
    // Worn items are bits in one stat, so this sets the helmet or takes all armour off.
    victim->client->ps.stats[STAT_ITEMS] = c.helmet ? 1 << UPG_HELMET : 0;
    victim->client->ps.pm_flags = c.crouched ? PMF_DUCKED : 0;
    vec3_t point = {c.x, c.y, c.z};
    EXPECT_FLOAT_EQ(G_CalcDamageModifier(point, victim, CLS_HUMAN_BASE, 0), c.modifier);
  }
  vec3_t point = {100, 0, 30};
  EXPECT_FLOAT_EQ(G_CalcDamageModifier(nullptr, victim, CLS_HUMAN_BASE, 0), 1.0f) << "no point: no region";
  // The class argument chooses the table, not the victim's own class: the victim is still human
  // here, and CLS_LEVEL1 has no regions loaded.
  EXPECT_FLOAT_EQ(G_CalcDamageModifier(point, victim, CLS_LEVEL1, 0), 1.0f) << "a class without regions";
}

TEST_F(CombatTest, TheBodyAreaAverageWeighsRegionsAndArmour) {
  // Head 0.8..1 doubles, the body below counts once; the helmet covers the front
  // half of the head at 0.5. By hand: the head's area 0.2, of which 0.1 is under the
  // helmet: sum = (0.2 + 0.1 * 0.5 - 0.1) * 2 + 0.8 = 1.1, total = 0.2 * 2 + 0.8 =
  // 1.2, over an area of 1: 1 + (1.1 / 1.2 - 1) * 1.
  Regions(CLS_HUMAN_BASE, "{ minHeight 0.8 modifier 2 }\n{ maxHeight 0.8 }");
  Armour(UPG_HELMET, "{ minHeight 0.8 minAngle 270 maxAngle 90 modifier 0.5 }");
  gentity_t *victim = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  EXPECT_FLOAT_EQ(GetRegionDamageModifier(victim, CLS_HUMAN_BASE), 1.0f) << "bare, the average is the whole";
  victim->client->ps.stats[STAT_ITEMS] = 1 << UPG_HELMET;
  EXPECT_NEAR(GetRegionDamageModifier(victim, CLS_HUMAN_BASE), 1.0f + (1.1f / 1.2f - 1.0f), 1e-6);
  vec3_t point = {100, 0, 30};
  // The flag asks for the average even though a point is given. By its height of 0.54 the point
  // alone would hit the plain lower body and give 1.
  EXPECT_NEAR(G_CalcDamageModifier(point, victim, CLS_HUMAN_BASE, DAMAGE_NO_LOCDAMAGE), 1.1f / 1.2f, 1e-6);

  // A body region through 0 and an armour region across it overlap by 60 degrees.
  Regions(CLS_HUMAN_BASE, "{ minAngle 330 maxAngle 30 modifier 2 }");
  // The helmet is still worn. The body region spans 60 degrees, and the armour covers the 30 of
  // them from 0 to 30, which is 1/12 of the circle. The ratio (1/6) / (1/3) is 0.5, and its loss
  // counts only for the region's 1/6 of the body, giving about 0.917.
  Armour(UPG_HELMET, "{ minAngle 0 maxAngle 90 modifier 0 }");
  // Body area 1/6; armour over it 1/12 at 0: sum = (1/6 - 1/12) * 2, total 1/3.
  EXPECT_NEAR(GetRegionDamageModifier(victim, CLS_HUMAN_BASE), 1.0f + (0.5f - 1.0f) / 6.0f, 1e-6);
}

TEST_F(CombatTest, RegionFilesReadByTheirGrammarAndLimits) {
  std::string seventeen;
  for (int i = 0; i < 17; i++) seventeen += "{ name r" + std::to_string(i) + " }\n";
  // Exactly 8192 bytes, one valid block and then spaces. Cut by one byte it is the longest file
  // accepted.
  std::string large = "{ }" + std::string(8192 - 3, ' ');
  struct Case {
    const char *what;
    std::string text;
    int count;
    const char *report;  // "" for none
  } cases[] = {
      {"17 regions keep 16", seventeen, 16, "line 16: Max damage regions exceeded"},
      {"8191 bytes are read", large.substr(0, 8191), 1, ""},
      {"8192 bytes are refused", large, 0, "^1file too large: models/players/human_base/locdamage.cfg is 8192, "
                                           "max allowed is 8192\n"},
      {"no brace", "name x", 0, "^1ERROR: ^7models/players/human_base/locdamage.cfg, line 0: Missing {\n"},
      {"the end inside a block", "{ }\n{ name a", 1, "line 1: Unexpected end of file"},
      {"an unknown key", "{ shiny }", 1, "^3Warning: ^7models/players/human_base/locdamage.cfg, line 0: "
                                          "Unknown token \"shiny\"\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    engine.printed.clear();
    Regions(CLS_HUMAN_BASE, c.text);
    // All rows load into the same class's table, so the count must start again with each load: the
    // refused file gives 0, not the 1 of the row before.
    EXPECT_EQ(g_classRegions[CLS_HUMAN_BASE].count, c.count);
    if (c.report[0])
      EXPECT_NE(engine.printed.find(c.report), std::string::npos) << engine.printed;
    else
      EXPECT_EQ(engine.printed, "");
  }

  // Values missing on their line take their fallbacks; names are cut to 31.
  Regions(CLS_HUMAN_BASE, "{\nname " + std::string(40, 'n') +
                              "\nminHeight\nmaxHeight\nmodifier\nminAngle\nmaxAngle\n}\n"
                              "{ minHeight 0.5 minAngle 300 maxAngle 60 crouch }\n{ maxHeight 0 }");
  // The fallback for maxHeight is 100, but the area still comes out as 1, so heights above the
  // body's top add nothing to it.
  const damageRegion_t *r = g_classRegions[CLS_HUMAN_BASE].regions;
  EXPECT_EQ(std::string(r[0].name), std::string(31, 'n'));
  EXPECT_EQ(r[0].minHeight, 0.0f);
  EXPECT_EQ(r[0].maxHeight, 100.0f);
  EXPECT_EQ(r[0].modifier, 1.0f);
  EXPECT_EQ(r[0].minAngle, 0);
  EXPECT_EQ(r[0].maxAngle, 360);
  EXPECT_FLOAT_EQ(r[0].area, 1.0f);
  EXPECT_TRUE(r[1].crouch);
  // The upper half of the body times the 120 degrees from 300 through 0 to 60: 0.5 * 120 / 360,
  // about 0.167.
  EXPECT_FLOAT_EQ(r[1].area, 0.5f * 120 / 360);
  EXPECT_FLOAT_EQ(r[2].area, 0.00001f) << "no region is without area";

  // At the level start a class without its file is reported, an armour is not.
  engine.printed.clear();
  // Only the human class had a file written, so the load reports level0's as not found. No armour
  // file exists either, but that gives no message.
  G_InitDamageLocations();
  EXPECT_NE(engine.printed.find("^1file not found: models/players/level0/locdamage.cfg\n"), std::string::npos);
  EXPECT_EQ(engine.printed.find("armour/"), std::string::npos);
}

// ---- Deaths ----

TEST_F(CombatTest, SuicidesAndDeathsByTheWorldCostScoreAndCredits) {
  // The alien's 350 is halved to 175, and at 50 credits a point that is -3.5, rounded up to -3.
  // The human's 150 gives -3 exactly. A death by the world costs the same score but leaves the
  // credits alone.
  struct Case {
    const char *what;
    int team, pclass;
    bool byWorld;
    int credits, score;
  } cases[] = {
      {"an alien's suicide", TEAM_ALIENS, CLS_LEVEL1, false, 1000 - 350, -3},  // -350 halved, -3.5 rounds up
      {"a human's suicide", TEAM_HUMANS, CLS_HUMAN_BASE, false, 1000 - 150, -3},
      {"a human killed by the world", TEAM_HUMANS, CLS_HUMAN_BASE, true, 1000, -3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity_t *self = Player(1, c.team, c.pclass);
    // Starting with 1000 leaves room for the penalty, so the credits cannot run into zero and hide
    // its size.
    G_AddCredits(self->client, 1000, false);
    if (c.byWorld)
      G_Damage(self, nullptr, nullptr, nullptr, nullptr, 500, 0, MOD_FALLING);
    else
      player_die(self, self, self, 100000, MOD_SUICIDE);
    EXPECT_EQ(self->client->pers.credit, c.credits);
    // The credits are held in the persistent client data and again in the player state, and the
    // two must agree.
    EXPECT_EQ(self->client->ps.persistant[PERS_CREDIT], c.credits);
    EXPECT_EQ(self->client->ps.persistant[PERS_SCORE], c.score);
  }
}

TEST_F(CombatTest, ABuildablesRewardScalesByItsHealthAndPaysScoreOnly) {
  // The reward of 100 and the health of 400 used in the sums below come from this file, which has
  // to be loaded before the pod pays out.
  engine.WriteFile("configs/buildables/eggpod.attr.cfg",
                   "humanName \"Pod\"\ndescription null\nbuildPoints 10\nstage 1\nhealth 400\nmeansOfDeath alienBuildable\n"
                   "team aliens\nbuildWeapon allAlien\nbuildTime 10000\nreward 100\nradarFadeOut 0\nminNormal 0.7\n");
  BG_LoadBuildableAttrs();
  gentity_t *pod = G_Spawn();
  pod->s.eType = ENT_BUILDABLE;
  pod->s.modelindex = BLD_EGGPOD;
  pod->buildableTeam = TEAM_ALIENS;
  pod->spawned = true;
  gentity_t *a = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE), *b = Player(2, TEAM_HUMANS, CLS_HUMAN_BASE);
  gentity_t *mate = Player(3, TEAM_ALIENS, CLS_LEVEL1);
  pod->credits[1] = 60;
  pod->credits[2] = 40;
  pod->credits[3] = 25;  // a team mate's damage pays nothing
  // The return value is all the damage recorded, 60 + 40 + 25. The team mate's part gets no pay
  // but still makes the enemies' shares smaller.
  EXPECT_EQ(G_RewardAttackers(pod), 125.0f);
  // Shares 60 * 100 / 125 = 48 and 32, times 125 / 400: 15 and 10, under 25 points
  // each, so no whole point; 48 and 32 would have given 1 each.
  EXPECT_EQ(a->client->ps.persistant[PERS_SCORE], 0);
  EXPECT_EQ(b->client->ps.persistant[PERS_SCORE], 0);
  EXPECT_EQ(a->client->pers.credit, 0) << "buildables pay no credits";
  EXPECT_EQ(engine.CvarString("g_humanCredits"), "0");
  // The records are emptied after payment, so the same damage cannot be paid twice.
  for (int i = 1; i <= 3; i++) EXPECT_EQ(pod->credits[i], 0);
  (void)mate;

  // A player victim pays credits as well, and the team's total grows.
  gentity_t *victim = Player(4, TEAM_ALIENS, CLS_LEVEL1);  // worth 100, health 100
  // 400 damage on a victim worth 100 still pays 100 in all, shared by damage: 100 / 400 gives 25
  // and 300 / 400 gives 75. The team's total rises by the same 100.
  victim->credits[1] = 100;
  victim->credits[2] = 300;
  G_RewardAttackers(victim);
  EXPECT_EQ(a->client->pers.credit, 25);
  EXPECT_EQ(b->client->pers.credit, 75);
  EXPECT_EQ(b->client->ps.persistant[PERS_SCORE], 2);  // 75 / 50 = 1.5 rounds up
  EXPECT_EQ(engine.CvarString("g_humanCredits"), "100");
}

TEST_F(CombatTest, ADeathBroadcastsItsObituaryCyclesItsDeathEventsAndWaitsToRespawn) {
  gentity_t *killer = Player(2, TEAM_ALIENS, CLS_LEVEL1);
  std::vector<int> deaths;
  for (int i = 0; i < 4; i++) {
    level.levelTime = 5000 + i;
    gentity_t *victim = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
    // The event number before the death gives the place where the death event will be written.
    int before = victim->client->ps.eventSequence;
    G_Damage(victim, killer, killer, kForward, nullptr, 500, 0, MOD_LEVEL1_CLAW);
    EXPECT_EQ(victim->client->ps.pm_type, PM_DEAD);
    EXPECT_EQ(victim->client->respawnTime, 5000 + i + 1700);
    EXPECT_FALSE(victim->takedamage);
    // The body no longer takes damage and becomes a corpse with a lowered box, its top at -8 from
    // the origin.
    EXPECT_EQ(victim->r.contents, CONTENTS_CORPSE);
    EXPECT_EQ(victim->r.maxs[2], -8.0f);
    EXPECT_EQ(victim->client->ps.stats[STAT_VIEWLOCK], 2);
    EXPECT_EQ(victim->client->ps.persistant[PERS_KILLED], 1);
    ASSERT_EQ(victim->client->ps.eventSequence, before + 1);
    // Events sit in a ring, so the running number is masked to find the slot. EV_EVENT_BITS is
    // cleared to leave the plain event number for the comparison at the end.
    int event = victim->client->ps.events[before & (MAX_PS_EVENTS - 1)] & ~EV_EVENT_BITS;
    deaths.push_back(event);
    EXPECT_EQ(victim->client->ps.eventParms[before & (MAX_PS_EVENTS - 1)], 2) << "the killer";

    // The obituary: a broadcast carrier of the means of death, victim and killer.
    gentity_t *obituary = nullptr;
    // The first MAX_CLIENTS entities belong to players, so the search starts after them. An event
    // carrier has the event number added to ENT_EVENTS as its type.
    for (int e = MAX_CLIENTS; e < level.num_entities; e++)
      if (g_entities[e].inuse && g_entities[e].s.eType == ENT_EVENTS + EV_OBITUARY) obituary = &g_entities[e];
    ASSERT_NE(obituary, nullptr);
    EXPECT_EQ(obituary->s.eventParm, MOD_LEVEL1_CLAW);
    EXPECT_EQ(obituary->s.otherEntityNum, 1);
    EXPECT_EQ(obituary->s.otherEntityNum2, 2);
    EXPECT_TRUE(obituary->r.svFlags & SVF_BROADCAST);
    // Freed so that the next round cannot find this obituary in place of its own.
    G_FreeEntity(obituary);

    // Dying again does nothing.
    player_die(victim, killer, killer, 10, MOD_LEVEL1_CLAW);
    // An unchanged event number shows that the second call added no event to a player already
    // dead.
    EXPECT_EQ(victim->client->ps.eventSequence, before + 1);
  }
  // The counter is shared by everyone and ran on before: the four follow it round.
  for (size_t i = 1; i < deaths.size(); i++)
    EXPECT_EQ(deaths[i], EV_DEATH1 + (deaths[i - 1] - EV_DEATH1 + 1) % 3);
}

TEST_F(CombatTest, KillsAreLoggedAndTheKillersHealthToldWhenAsked) {
  SetCvar("g_showKillerHP", "1");
  gentity_t *killer = Player(2, TEAM_ALIENS, CLS_LEVEL1);
  // An unusual value, so the number in the message can only be the killer's own health.
  killer->health = 42;
  gentity_t *victim = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  G_Damage(victim, killer, killer, kForward, nullptr, 500, 0, MOD_LEVEL1_CLAW);
  std::vector<std::string> told = engine.CommandsTo(1);
  // The victim gets two messages in this order: the killer's health, then the scores. The second
  // is checked by its start only.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], "print_tr \"Your killer, $1$^7, had $2$ HP.\n\" Player2  42");
  EXPECT_EQ(told[1].rfind("scores 0 0", 0), 0u) << told[1];  // the victim's scoreboard
  EXPECT_NE(engine.printed.find("Die: 2 1 MOD_LEVEL1_CLAW: Player2^7 killed Player1\n"), std::string::npos)
      << engine.printed;
}

// ---- Splash damage ----

TEST_F(CombatTest, SplashFallsOffToTheBoxsNearestPoint) {
  scene.AddFloor(0);
  struct Case {
    float x;  // the victim's origin; its box reaches 15 toward the blast
    int damage;
  } cases[] = {{15, 100}, {65, 50}, {90, 25}, {115, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    // 400 health lets the victim survive the full 100, so the health left shows the exact damage
    // in every row.
    gentity_t *victim = Player(1, TEAM_HUMANS, CLS_LEVEL4);  // health 400
    vec3_t at = {c.x, 0, 24};
    G_SetOrigin(victim, at);
    // The entity has to be linked again after the move, so that searches of the world find it at
    // its new place.
    trap_LinkEntity(victim);
    vec3_t origin = {0, 0, 24};
    bool hit = G_RadiusDamage(origin, nullptr, 100, 100, nullptr, MOD_GRENADE);
    EXPECT_EQ(hit, c.damage > 0);
    // The distance runs to the box and not to the origin: at x = 65 it is 65 - 15 = 50, and 100 *
    // (1 - 50 / 100) leaves 50. At 115 the distance equals the radius, so nothing is dealt and the
    // call returns false.
    EXPECT_EQ(victim->health, c.damage ? 400 - c.damage : 400);
  }
}

TEST_F(CombatTest, TheLineOfFireSeesRoundAPillarByItsProbes) {
  scene.AddFloor(0);
  gentity_t *victim = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE, 100, 0, 24);
  vec3_t origin = {0, 0, 30};
  EXPECT_TRUE(G_CanDamage(victim, origin));
  // A pillar 10 wide just before the victim hides its middle; the lines to 15 on
  // either side of it pass.
  vec3_t narrowMins = {70, -5, 0}, narrowMaxs = {80, 5, 100};
  scene.AddBox(narrowMins, narrowMaxs);
  EXPECT_TRUE(G_CanDamage(victim, origin));
  // 40 wide hides them too.
  vec3_t wideMins = {70, -20, 0}, wideMaxs = {80, 20, 100};
  scene.AddBox(wideMins, wideMaxs);
  EXPECT_FALSE(G_CanDamage(victim, origin));
  // The victim is well inside the radius of 200, so only the blocked line of fire can spare it.
  EXPECT_FALSE(G_RadiusDamage(origin, nullptr, 100, 200, nullptr, MOD_GRENADE));
  EXPECT_EQ(victim->health, 100);
}

// ---- Removed buildables ----

TEST_F(CombatTest, RemovedBuildablesAreLoggedByFate) {
  // The hook replaces the build log and keeps only the fate, so the test sees how each removal was
  // classed.
  g_services.G_LogBuildEvent = [](gentity_t *, gentity_t *, int fate) { fatesLogged.push_back(fate); };
  // The means of death is looked at before the team: MOD_NOCREEP gives FATE_UNPOWERED even when a
  // team mate is the actor. Only a mate's deconstruction or destruction is told to the team, and a
  // replacement is neither logged nor told. Without an actor the log names entity 1022 and
  // <world>.
  struct Case {
    const char *what;
    int mod;
    int actorTeam;  // -1: no actor
    int fate;
    const char *logged;  // "" for nothing
    const char *told;    // to the buildable's team, "" for nothing
  } cases[] = {
      {"deconstructed by a mate", MOD_DECONSTRUCT, TEAM_HUMANS, FATE_DECONSTRUCTED,
       "Deconstruct: 1 8 telenode MOD_DECONSTRUCT: Telenode deconstructed by Player1\n",
       "print_tr \"$1$ ^3DECONSTRUCTED^7 by $2$\n\" Telenode Player1"},
      {"destroyed by a mate", MOD_SHOTGUN, TEAM_HUMANS, FATE_TEAMKILLED,
       "Deconstruct: 1 8 telenode MOD_SHOTGUN: Telenode destroyed by Player1\n",
       "print_tr \"$1$ ^3DESTROYED^7 by $2$\n\" Telenode Player1"},
      {"destroyed by an enemy", MOD_LEVEL1_CLAW, TEAM_ALIENS, FATE_DESTROYED,
       "Deconstruct: 1 8 telenode MOD_LEVEL1_CLAW: Telenode destroyed by Player1\n", ""},
      {"removed by the world", MOD_UNKNOWN, -1, FATE_REMOVED,
       "Deconstruct: 1022 8 telenode MOD_UNKNOWN: Telenode destroyed by <world>\n", ""},
      {"replaced", MOD_REPLACE, TEAM_HUMANS, FATE_REPLACED, "", ""},
      {"unpowered by a human", MOD_NOCREEP, TEAM_HUMANS, FATE_UNPOWERED,
       "Deconstruct: 1 8 telenode MOD_NOCREEP: Telenode destroyed by Player1\n", ""},
  };
  // Supplies the name "Telenode" that the log lines and team messages contain.
  engine.WriteFile("configs/buildables/telenode.attr.cfg",
                   "humanName \"Telenode\"\ndescription null\nbuildPoints 10\nstage 1\nhealth 250\nmeansOfDeath humanBuildable\n"
                   "team humans\nbuildWeapon human\nbuildTime 10000\nreward 100\nradarFadeOut 0\nminNormal 0.7\n");
  BG_LoadBuildableAttrs();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    engine.printed.clear();
    engine.serverCommands.clear();
    gentity_t *node = G_Spawn();
    node->s.eType = ENT_BUILDABLE;
    node->s.modelindex = BLD_TELENODE;
    node->buildableTeam = TEAM_HUMANS;
    gentity_t *actor = c.actorTeam < 0 ? nullptr : Player(1, c.actorTeam, CLS_HUMAN_BASE);
    Player(3, TEAM_HUMANS, CLS_HUMAN_BASE);  // hears its team's news
    fatesLogged.clear();
    G_LogDestruction(node, actor, c.mod);
    // One build event for each removal, the replaced one included, although that one leaves no log
    // line.
    EXPECT_EQ(fatesLogged, std::vector<int>{c.fate});
    if (c.logged[0])
      EXPECT_NE(engine.printed.find(c.logged), std::string::npos) << engine.printed;
    else
      EXPECT_EQ(engine.printed.find("Deconstruct"), std::string::npos);
    std::vector<std::string> told = engine.CommandsTo(3);
    // An empty expected text means that the team mate in slot 3 was sent nothing at all, or else
    // an empty command.
    EXPECT_EQ(told.empty() ? std::string() : told[0], c.told);
    G_FreeEntity(node);
  }
}

}  // namespace
