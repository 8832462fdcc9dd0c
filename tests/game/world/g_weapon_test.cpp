/*
 * Drives the weapon code directly on a small level and reads back what a shot leaves behind:
 * health lost, missile entities, temporary events and player state fields. A typical test starts a
 * level, places a shooter with Armed and targets with Built, calls one firing function and
 * compares. The zap tests share a scene builder and read the live chain through G_ZapChainTargets.
 * Positions matter throughout, since hits come from real traces against the loaded map. Loops that
 * need untouched targets start the level afresh for each row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "firing_fixture.h"

namespace {

using WeaponTest = FiringTest;

TEST(SnapVectorTowardsTest, EachComponentMovesOneUnitByItsSignAndIsTruncated) {
  // A tie counts as the target lying below: 5 toward 5 stays 5, while -5 toward -5 goes on to -6.
  // Zero behaves like a positive value, so 0 toward -1 stays 0.
  struct Row {
    float v, to, snapped;
  } rows[] = {
      {10.5f, 20, 11},  {10.5f, 5, 10},   {-10.5f, -20, -11}, {-10.5f, 0, -10},
      {5, 5, 5},        {-5, -5, -6},     {0, 1, 1},          {0, -1, 0},
  };
  for (const Row &row : rows) {
    vec3_t v = {row.v, row.v, row.v}, to = {row.to, row.to, row.to};
    G_SnapVectorTowards(v, to);
    EXPECT_EQ(v[0], row.snapped) << row.v << " toward " << row.to;
  }
}

TEST_F(WeaponTest, TheLuciferCannonFiresByItsCharge) {
  // Damage grows with the charge: 1500 of 3000 gives 132.5, cut to 132. A secondary shot with a
  // full charge equals the primary one; with no charge it is a fixed bolt of 30 damage, faster and
  // with half the radius.
  struct Row {
    bool secondary;
    int charge, damage, radius, speed, size;
  } rows[] = {
      {false, 3000, 265, 150, 700, 226},  // (265 - 30) / 265 x 255
      {true, 3000, 265, 150, 700, 226},
      {false, 1500, 132, 150, 700, 98},  // (132 - 30) / 265 x 255 in floats
      {true, 0, 30, 75, 1400, 0},
  };
  StartOnBuildsite();
  gentity_t *human = Armed(0, TEAM_HUMANS, CLS_HUMAN_BASE, WPN_LCANNON, 0, 0, 40);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.charge);
    // The charge is set again for each row because firing resets it to 0, as checked below.
    human->client->ps.stats[STAT_MISC] = row.charge;
    if (row.secondary)
      G_FireSecondaryMode(human);
    else
      G_FirePrimaryMode(human);
    std::vector<gentity_t *> bolts = OfClass("lcannon");
    ASSERT_FALSE(bolts.empty());
    gentity_t *bolt = bolts.back();
    EXPECT_EQ(bolt->damage, row.damage);
    // Integer division: 265 gives a splash of 132, 132 gives 66 and 30 gives 15.
    EXPECT_EQ(bolt->splashDamage, row.damage / 2);
    EXPECT_EQ(bolt->splashRadius, row.radius);
    // The shooter looks along +x, so the whole speed lies in the first component.
    EXPECT_EQ(bolt->s.pos.trDelta[0], row.speed);
    EXPECT_EQ(bolt->s.torsoAnim, row.size);
    EXPECT_EQ(bolt->nextthink, level.levelTime + 10000);
    EXPECT_EQ(human->client->ps.stats[STAT_MISC], 0);
    // Freed so that the last "lcannon" entity in the next row is that row's own bolt.
    G_FreeEntity(bolt);
  }
}

class ZapTest : public WeaponTest {
 protected:
  // A level-2 upgrade at the origin looking along +x at a DCC 140 away, with DCCs
  // around that one at the distances given (all on the floor, so at one height).
  void Scene(const std::vector<float> &distances) {
    StartOnBuildsite();
    alien = Armed(0, TEAM_ALIENS, CLS_LEVEL2UPG, WPN_LEVEL2UPG, 0, 0, 0);
    // Built before the alien's height is set, because the DCC settles on the floor and its final
    // height is known only afterwards.
    first = Built(BLD_DCC, 140, 0);
    alien->client->ps.origin[2] = first->r.currentOrigin[2] - 26;  // the muzzle at the DCC's middle
    // The player state, the entity's origin and its link in the collision world have to agree, or
    // traces would meet the alien where it stood before.
    G_SetOrigin(alien, alien->client->ps.origin);
    trap_LinkEntity(alien);
    // Spread around the first, away from the alien.
    static const float angles[] = {-1.8f, -0.9f, 0.0f, 0.9f, 1.8f};
    for (float d : distances) {
      // The number built so far picks the angle, so a scene takes at most five distances. The
      // third one, at angle 0, stands straight behind the first: distance 120 puts it at (260, 0).
      float angle = angles[others.size()];
      others.push_back(Built(BLD_DCC, 140 + d * cosf(angle), d * sinf(angle)));
      // Built returns null when the spot is blocked, so this proves the scene before a test relies
      // on it.
      EXPECT_TRUE(others.back());
    }
  }
  gentity_t *alien = nullptr, *first = nullptr;
  std::vector<gentity_t *> others;
};

TEST_F(ZapTest, AZapHurtsTheFirstTargetAndAtMostFourMoreByTheirDistance) {
  Scene({150, 100, 120, 130, 145});
  G_FireSecondaryMode(alien);
  // The target that is aimed at loses a flat 60; the distance formula applies to the others.
  EXPECT_EQ(first->health, 500 - 60);
  std::vector<int> lost;
  // For 120 units: (120 / 150)^8 is about 0.168, so the loss is 0.832 x 60 + 1 = 50.9, cut to 50.
  // The one at 145 loses nothing while the one at 150 is hit, so the four are not chosen by
  // nearness.
  for (gentity_t *other : others) lost.push_back(500 - other->health);
  // 1 at 150, (1 - (d / 150)^8) x 60 + 1 nearer; the fifth is left out.
  std::vector<int> expected = {1, 58, 50, 41, 0};
  EXPECT_EQ(lost, expected);
  gentity_t *targets[5], *effect = nullptr;
  // The count includes the first target: one plus four chained, which fills the array.
  ASSERT_EQ(G_ZapChainTargets(alien, targets, &effect), 5);
  EXPECT_EQ(targets[0], first);
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->s.eType, ENT_LEV2_ZAP_CHAIN);
  EXPECT_STREQ(effect->classname, "lev2zapchain");
}

TEST_F(ZapTest, ATargetAtTheFirstOnesPlaceTakes61) {
  Scene({});
  // The human stands on the DCC's own origin, so whichever of the two is not hit first lies at
  // distance 0 and loses (1 - 0) x 60 + 1 = 61.
  gentity_t *human = Player(3, TEAM_HUMANS, CLS_HUMAN_BASE, 140, 0, first->r.currentOrigin[2]);
  G_FireSecondaryMode(alien);
  std::vector<int> lost = {500 - first->health, 100 - human->health};
  // Sorted because the test does not fix which of the two the trace meets first.
  std::sort(lost.begin(), lost.end());
  EXPECT_EQ(lost, (std::vector<int>{60, 61}));
}

TEST_F(ZapTest, ChainsAgeWithTheFrameAndEndWithTheirCreatorOrFirstTarget) {
  Scene({50, 60});
  G_FireSecondaryMode(alien);
  gentity_t *targets[5], *effect = nullptr;
  ASSERT_EQ(G_ZapChainTargets(alien, targets, &effect), 3);
  // The number is kept because the entity is looked up again after the chain has ended.
  int effectNumber = effect->s.number;

  // A chain target leaving the game is dropped from it; the last moves into its place.
  G_DropFromZapChains(targets[1]);
  // Saved first, as the next call writes over the array.
  gentity_t *kept = targets[2];
  ASSERT_EQ(G_ZapChainTargets(alien, targets, nullptr), 2);
  EXPECT_EQ(targets[1], kept);

  int fired = level.levelTime;
  // One 25 ms frame short of the chain's end: at 975 both targets and the effect entity are still
  // there, at 1000 both are gone.
  RunUntil(fired + 975);
  EXPECT_EQ(G_ZapChainTargets(alien, targets, nullptr), 2);
  EXPECT_TRUE(g_entities[effectNumber].inuse);
  RunUntil(fired + 1000);
  EXPECT_EQ(G_ZapChainTargets(alien, targets, nullptr), 0);
  EXPECT_FALSE(g_entities[effectNumber].inuse);

  G_FireSecondaryMode(alien);
  // Being dropped from a chain does not protect a target from the next zap, so all three are back.
  ASSERT_EQ(G_ZapChainTargets(alien, targets, nullptr), 3);
  // Dropping the first target ends the whole chain, whereas dropping a later one merely shortened
  // it.
  G_DropFromZapChains(first);
  EXPECT_EQ(G_ZapChainTargets(alien, targets, nullptr), 0);
}

TEST_F(WeaponTest, APounceDealsItsPayloadScaledTo75At800) {
  // The loss is payload x 75 / 800 cut to a whole number: 400 gives 37.5, so 37. An empty payload
  // makes the check report no hit.
  struct Row {
    int payload, lost;
    bool hit;
  } rows[] = {{800, 75, true}, {400, 37, true}, {0, 0, false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.payload);
    // A new level per row, so the DCC starts from its full 500.
    StartOnBuildsite();
    gentity_t *alien = Armed(0, TEAM_ALIENS, CLS_LEVEL3, WPN_LEVEL3, 0, 0, 0);
    gentity_t *dcc = Built(BLD_DCC, 60, 0);
    alien->client->ps.origin[2] = dcc->r.currentOrigin[2] - 26;
    G_SetOrigin(alien, alien->client->ps.origin);
    trap_LinkEntity(alien);
    alien->client->pmext.pouncePayload = row.payload;
    EXPECT_EQ(G_Level3PounceCheck(alien), row.hit);
    EXPECT_EQ(500 - dcc->health, row.lost);
    // The payload is used up by the check, so one pounce cannot deal its damage twice.
    EXPECT_EQ(alien->client->pmext.pouncePayload, 0);
  }
}

TEST_F(WeaponTest, RepairMendsAHumanBuildingInStepsUpToFull) {
  // A step mends 18: 470 becomes 488, while 490 would become 508 and is held at 500. Reaching full
  // health raises a different event from a step that falls short.
  struct Row {
    int below, weaponTime, health, event;
  } rows[] = {
      {10, 0, 500, EV_BUILD_REPAIRED},
      {30, 0, 488, EV_BUILD_REPAIR},
      {30, 50, 470, 0},  // the weapon is not ready
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.below);
    StartOnBuildsite();
    Built(BLD_REACTOR, 0, 400);
    gentity_t *human = Armed(0, TEAM_HUMANS, CLS_HUMAN_BASE, WPN_CKIT, 0, 0, 0);
    gentity_t *dcc = Built(BLD_DCC, 60, 0);
    human->client->ps.origin[2] = dcc->r.currentOrigin[2] - 26;
    human->client->ps.weaponTime = row.weaponTime;
    dcc->health = 500 - row.below;
    // Cleared so that an event left from placing the building is not taken for one of the repair.
    dcc->s.event = 0;
    G_TryBuildableRepair(human);
    EXPECT_EQ(dcc->health, row.health);
    EXPECT_EQ(EventOf(dcc), row.event);
    int rate = BG_WeaponAttrs(WPN_CKIT)->primaryAttackRate;
    // A repair that happened makes the weapon wait its primary attack rate; a refused one leaves
    // the remaining wait untouched.
    EXPECT_EQ(human->client->ps.weaponTime, row.event ? rate : row.weaponTime);
  }
}

TEST_F(WeaponTest, AMeleeSweepDoesNotReachABodyBehindAWall) {
  // Both rows keep the same 110 units between alien and DCC and differ in y alone. At 400 the pair
  // stands clear of the wall, which shows that the distance is within reach.
  struct Row {
    float y;
    int lost;
  } rows[] = {{0, 0}, {400, 100}};  // the thin wall spans y -64..64
  for (const Row &row : rows) {
    SCOPED_TRACE(row.y);
    StartOnBuildsite();
    gentity_t *dcc = Built(BLD_DCC, -800, row.y);
    // Yaw 180 turns the alien along -x, toward the DCC.
    gentity_t *alien = Armed(0, TEAM_ALIENS, CLS_LEVEL4, WPN_LEVEL4, -690, row.y, 0, 180);
    alien->client->ps.origin[2] = dcc->r.currentOrigin[2] - 26;
    G_SetOrigin(alien, alien->client->ps.origin);
    trap_LinkEntity(alien);
    G_FirePrimaryMode(alien);
    EXPECT_EQ(500 - dcc->health, row.lost);
    EXPECT_EQ(TempEvents(EV_MISSILE_HIT).size(), row.lost ? 1u : 0u);
  }
}

TEST_F(WeaponTest, ABulletIntoTheSkyLeavesNoEvent) {
  StartInSkyRoom();
  gentity_t *human = Armed(0, TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE, 0, 0, 40);
  G_FirePrimaryMode(human);
  EXPECT_TRUE(TempEvents(EV_BULLET_HIT_WALL).empty());
  EXPECT_TRUE(TempEvents(EV_BULLET_HIT_FLESH).empty());
  // The first shot left no wall event, so the single one counted below belongs to this shot.
  human->client->ps.viewangles[YAW] = 180;  // the other wall takes impacts
  G_FirePrimaryMode(human);
  EXPECT_EQ(TempEvents(EV_BULLET_HIT_WALL).size(), 1u);
}

TEST_F(WeaponTest, TheShotgunsPelletsGoWhereTheEventsSeedSays) {
  StartOnBuildsite();
  // Yaw 30 gives the shot both an x and a y part, so the rebuilt right and up vectors are tested
  // off the axes.
  gentity_t *human = Armed(0, TEAM_HUMANS, CLS_HUMAN_BASE, WPN_SHOTGUN, 0, 0, 40, 30);
  struct Line {
    float start[3], end[3];
  };
  std::vector<Line> lines;
  // The original hook is kept so that the wrapper can pass calls on, and is put back before the
  // checks. The wrapper refers to locals of this test and must not outlive them.
  auto trace = engine.trace;
  engine.trace = [&](trace_t *tr, const float *start, const float *mins, const float *maxs, const float *end,
                     int pass, int mask) {
    // Pellet traces are told from others by having no box and using MASK_SHOT.
    if ((!mins || VectorCompare(mins, vec3_origin)) && mask == MASK_SHOT) lines.push_back({{start[0], start[1], start[2]}, {end[0], end[1], end[2]}});
    trace(tr, start, mins, maxs, end, pass, mask);
  };
  G_FirePrimaryMode(human);
  engine.trace = trace;
  std::vector<gentity_t *> events = TempEvents(EV_SHOTGUN);
  ASSERT_EQ(events.size(), 1u);
  const entityState_t &es = events[0]->s;
  EXPECT_EQ(es.otherEntityNum, 0);
  ASSERT_EQ(lines.size(), 11u);

  // The client's copy of the pattern.
  uint32_t seed = (uint32_t)es.eventParm;
  // The seed steps before its low 16 bits are read, giving a value from 0 up to but not including
  // 1. Unsigned arithmetic lets the product wrap.
  auto next = [&seed]() {
    seed = seed * 69069u + 1u;
    return (float)(seed & 0xFFFFu) / 65536.0f;
  };
  vec3_t forward, right, up;
  NormalizeVectorTo(es.origin2, forward);
  PerpendicularVector(right, forward);
  CrossProduct(forward, right, up);
  for (const Line &line : lines) {
    // Two draws per pellet, the angle first and then the distance from the centre line. Another
    // order would use up the same seed but give another pattern.
    float r = (next() - 0.5f) * 2.0f * (float)M_PI;
    float u = next() * 790.0f * 16.0f;
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(line.start[i], es.pos.trBase[i]);
      float end = es.pos.trBase[i] + forward[i] * 98304.0f + right[i] * cosf(r) * u + up[i] * sinf(r) * u;
      // Near 98304 neighbouring floats lie about 0.008 apart, so the tolerance allows a few
      // rounding steps.
      EXPECT_NEAR(line.end[i], end, 0.05f);
    }
  }
}

TEST_F(WeaponTest, AForcedSwitchAndARefillActOnThePlayerState) {
  StartOnBuildsite();
  struct Row {
    const char *name;
    int weapon, state, switchTo;
    bool battery, energyOnly;
    int ammo;  // after a refill from empty; -1: no refill asked
  } rows[] = {
      {"switch while reloading", WPN_RIFLE, WEAPON_RELOADING, WPN_RIFLE, false, false, -1},
      {"switch to none: the main weapon", WPN_RIFLE, WEAPON_READY, WPN_NONE, false, false, -1},
      {"refill", WPN_RIFLE, WEAPON_READY, 0, false, false, 0},
      {"energy only skips a rifle", WPN_RIFLE, WEAPON_READY, 0, false, true, 0},
      {"energy weapon with a battery pack", WPN_LGUN, WEAPON_READY, 0, true, true, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    gentity_t *human = Armed(0, TEAM_HUMANS, CLS_HUMAN_BASE, row.weapon, 0, 0, 40);
    playerState_t *ps = &human->client->ps;
    // The same slot serves all rows on one level, so what a former row changed is set back by
    // hand.
    ps->stats[STAT_WEAPON] = row.weapon;
    ps->stats[STAT_ITEMS] = 0;
    if (row.battery) BG_GiveUpgrade(UPG_BATTPACK, ps->stats);
    ps->weaponstate = row.state;
    ps->torsoAnim = 0;
    ps->weaponTime = 0;
    ps->pm_flags = 0;
    ps->ammo = ps->clips = 0;
    ps->persistant[PERS_NEWWEAPON] = 0;
    human->s.event = 0;
    const weaponAttr_t *attr = BG_WeaponAttrs(row.weapon);
    // Just the sign of ammo is used: below 0 the row tests a switch, otherwise a refill.
    if (row.ammo < 0) {
      G_ForceWeaponSwitch(human, row.switchTo);
      bool reloading = row.state == WEAPON_RELOADING;
      // Breaking off a reload starts an animation and a wait of 250. From the ready state neither
      // changes.
      EXPECT_EQ(ps->torsoAnim, reloading ? (22 | ANIM_TOGGLEBIT) : 0);
      EXPECT_EQ(ps->weaponTime, reloading ? 250 : 0);
      EXPECT_EQ(ps->weaponstate, WEAPON_READY);
      EXPECT_EQ(ps->persistant[PERS_NEWWEAPON], row.switchTo ? row.switchTo : BG_MainWeapon(ps->stats));
      EXPECT_TRUE(ps->pm_flags & PMF_WEAPON_SWITCH);
      EXPECT_EQ(ps->generic1, 4);
      continue;
    }
    G_RefillAmmo(human, row.energyOnly);
    // With energyOnly set, a weapon that uses no energy is skipped entirely: ammo and clips stay 0
    // and no switch is asked for.
    bool refills = !row.energyOnly || attr->usesEnergy;
    // The battery pack adds half again to an energy weapon's ammo, cut to a whole number.
    int full = row.battery && attr->usesEnergy ? (int)(attr->maxAmmo * 1.5f) : attr->maxAmmo;
    EXPECT_EQ(ps->ammo, refills ? full : 0);
    EXPECT_EQ(ps->clips, refills ? attr->maxClips : 0);
    EXPECT_EQ((ps->pm_flags & PMF_WEAPON_SWITCH) != 0, refills);
    EXPECT_EQ(ps->persistant[PERS_NEWWEAPON], refills ? row.weapon : 0);
    bool sound = false;
    // The stored event carries extra bits that have to be masked off before comparing.
    for (int e : ps->events) sound |= (e & ~EV_EVENT_BITS) == EV_RPTUSE_SOUND;
    EXPECT_EQ(sound, row.battery);
  }
}

TEST_F(WeaponTest, TheHighestRandomValueKeepsEveryPickInRange) {
  StartOnBuildsite();
  // Scaling a random number to a count can reach the count itself at the top value, one past the
  // last choice, so the picks below run with that value.
  g_worldRandom = []() { return 32767; };
  gentity_t *human = Armed(0, TEAM_HUMANS, CLS_HUMAN_BASE, WPN_SHOTGUN, 0, 0, 40);
  G_FirePrimaryMode(human);
  std::vector<gentity_t *> events = TempEvents(EV_SHOTGUN);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->s.eventParm, 255);

  // A turret and a hive pick their start among the entities around them, a trapper
  // among the client slots.
  Built(BLD_REACTOR, -400, 0);
  gentity_t *turret = Built(BLD_MGTURRET, 300, 300);
  gentity_t *alien = Armed(5, TEAM_ALIENS, CLS_LEVEL0, WPN_LEVEL0, 300, 420, 40);
  G_TurretFindEnemy(turret);
  EXPECT_EQ(turret->enemy, alien);
  Built(BLD_OVERMIND, -400, 600);
  gentity_t *hive = Built(BLD_HIVE, -300, 300);
  Armed(6, TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE, -300, 420, 40);
  // Set by hand, as this test runs no frames.
  hive->powered = true;
  G_HiveThink(hive);
  EXPECT_TRUE(hive->active);
  gentity_t *trapper = Built(BLD_TRAPPER, 600, -300);
  // The other two humans stand well over 300 units from the trapper, so slot 63 is the one it can
  // find.
  Armed(63, TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE, 600, -300, 200);
  G_TrapperFindEnemy(trapper, 300);
  EXPECT_EQ(trapper->enemy, &g_entities[63]);
}

}  // namespace
