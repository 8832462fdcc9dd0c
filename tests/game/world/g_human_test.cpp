/*
 * Runs turrets, a tesla generator, a medistat, reactors, repeaters and an armoury against players
 * and checks their timing, angles, ranges and side effects. Most tests build a powered scene, let
 * frames pass with RunUntil or RunFrame, and compare state before and after. Where the exact
 * moment matters, they step one frame at a time and note the level time of each change. Targets
 * that must survive get 100000 health, so each hit shows up as a change. The aiming test instead
 * calls G_TurretTrack directly on bare entities, without running frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "admin/g_admin.h"
#include "firing_fixture.h"

namespace {

class HumanTest : public FiringTest {
 protected:
  // Frame times at which the entity took a new event of the kind.
  struct Timeline {
    // Spin-ups and shots come from the turret's events, but hurts are the frames in which the
    // alien's health changed.
    std::vector<int> spinups, shots, hurts;
  };
  Timeline Watch(gentity_t *turret, gentity_t *alien, int until) {
    Timeline out;
    for (int t = level.levelTime + FRAME_MSEC; t <= until; t += FRAME_MSEC) {
      // Remembered before the frame and compared after it. The raw event value also changes when
      // the same event is raised again, so repeated shots are told apart; EventOf then gives the
      // bare event.
      int event = turret->s.event, health = alien->health;
      RunFrame(t);
      if (turret->s.event != event && EventOf(turret) == EV_MGTURRET_SPINUP) out.spinups.push_back(t);
      if (turret->s.event != event && EventOf(turret) == EV_FIRE_WEAPON) out.shots.push_back(t);
      if (alien->health != health) out.hurts.push_back(t);
    }
    return out;
  }
};

TEST_F(HumanTest, ATurretFiresFirst750MsAfterLockingThenEveryAttackSpeedAndSpinsUpAgainAfterLosingIt) {
  StartOnBuildsite();
  Built(BLD_REACTOR, -400, 0);
  gentity_t *turret = Built(BLD_MGTURRET, 0, 0);
  gentity_t *alien = Player(2, TEAM_ALIENS, CLS_LEVEL3, 250, 0, 40);
  alien->health = 100000;
  int speed = BG_BuildableAttrs(BLD_MGTURRET)->attackSpeed;

  Timeline first = Watch(turret, alien, level.levelTime + 3000);
  ASSERT_EQ(first.spinups.size(), 1u);
  ASSERT_GE(first.shots.size(), 3u);
  // The wait is counted from the frame of the spin-up event, not from the moment the alien
  // appeared.
  EXPECT_EQ(first.shots[0], first.spinups[0] + 750);
  for (size_t i = 1; i < first.shots.size(); i++) EXPECT_EQ(first.shots[i] - first.shots[i - 1], speed);
  EXPECT_EQ(first.hurts, first.shots);  // every bullet hits

  // Out of sight, then back: a new spin-up before the next shot.
  alien->flags |= FL_NOTARGET;
  Timeline away = Watch(turret, alien, level.levelTime + 1000);
  EXPECT_TRUE(away.shots.empty());
  EXPECT_FALSE(turret->active);
  alien->flags &= ~FL_NOTARGET;
  Timeline back = Watch(turret, alien, level.levelTime + 2000);
  ASSERT_EQ(back.spinups.size(), 1u);
  ASSERT_FALSE(back.shots.empty());
  EXPECT_EQ(back.shots[0], back.spinups[0] + 750);
}

TEST_F(HumanTest, AnUnpoweredTurretsBarrelSagsFasterAndFasterToPitch30ThenItRests) {
  StartOnBuildsite();
  gentity_t *reactor = Built(BLD_REACTOR, -400, 0);
  gentity_t *turret = Built(BLD_MGTURRET, 0, 0);
  RunUntil(level.levelTime + 1000);  // powered and idle: the barrel comes level
  EXPECT_EQ(turret->s.angles2[PITCH], 0.0f);
  EXPECT_EQ(turret->turretState, TURRET_RAISED);

  // The reactor is freed outright rather than killed, so the loss of power is the only thing that
  // acts on the turret.
  G_FreeEntity(reactor);
  std::vector<float> pitches;
  std::vector<int> thinks;
  int unpowered = level.levelTime;
  for (int t = unpowered + FRAME_MSEC; t <= unpowered + 12000; t += FRAME_MSEC) {
    float pitch = turret->s.angles2[PITCH];
    // A changed nextthink means the turret thought during this frame. The difference to t is the
    // delay it chose until its next think.
    int next = turret->nextthink;
    RunFrame(t);
    if (turret->s.angles2[PITCH] != pitch) pitches.push_back(turret->s.angles2[PITCH]);
    if (turret->nextthink != next) thinks.push_back(turret->nextthink - t);
  }
  ASSERT_GE(pitches.size(), 3u);
  // Each step is 1.25 times the one before: 0.25, then 0.3125, then 0.390625. The pitch thus reads
  // 0.25, 0.5625 and 0.953125.
  EXPECT_FLOAT_EQ(pitches[0], 0.25f);
  EXPECT_FLOAT_EQ(pitches[1], 0.25f + 0.3125f);
  EXPECT_FLOAT_EQ(pitches[2], 0.25f + 0.3125f + 0.390625f);
  // The last step must be cut off so that the barrel stops at exactly 30.
  EXPECT_EQ(pitches.back(), 30.0f);
  // While the barrel sags the turret thinks at its usual period; once at rest it waits 2000 ms.
  EXPECT_EQ(thinks.back(), 2000);
  EXPECT_EQ(thinks.front(), BG_BuildableAttrs(BLD_MGTURRET)->thinkPeriod);
}

TEST_F(HumanTest, FloorAndCeilingTurretsAimAtTheirTargetWithFiniteAngles) {
  StartOnBuildsite();
  struct Row {
    const char *name;
    float normalZ;
    vec3_t offset;
  } rows[] = {
      {"floor", 1, {200, 50, 20}},
      {"ceiling", -1, {200, 50, -20}},
      {"floor, behind", 1, {-150, -100, 10}},
      {"ceiling, behind", -1, {-150, 100, -10}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Bare entities are enough here: tracking is given only a surface normal, a position and an
    // enemy.
    gentity_t *turret = G_Spawn();
    VectorSet(turret->s.origin2, 0, 0, row.normalZ);
    VectorSet(turret->r.currentOrigin, 0, 0, 200);
    gentity_t *target = G_Spawn();
    VectorAdd(turret->r.currentOrigin, row.offset, target->r.currentOrigin);
    turret->enemy = target;
    bool onTarget = false;
    // The barrel turns a step per call, so only the last answer counts. Thirty calls are enough
    // even for the targets behind.
    for (int i = 0; i < 30; i++) onTarget = G_TurretTrack(turret);
    EXPECT_TRUE(onTarget);
    for (int i = 0; i < 3; i++) {
      EXPECT_TRUE(std::isfinite(turret->turretAim[i]));
      EXPECT_TRUE(std::isfinite(turret->s.angles2[i]));
    }
    vec3_t aim, dir;
    AnglesToVectors(turret->turretAim, aim, nullptr, nullptr);
    NormalizeVectorTo(row.offset, dir);
    // The dot product of two unit vectors is the cosine of the angle between them, so this allows
    // about 2.5 degrees.
    EXPECT_GT(DotProduct(aim, dir), 0.999f);
  }

  // A target high above: the barrel stops 30 degrees up, however it gets there.
  for (float start : {30.0f, -20.0f, 340.0f}) {
    SCOPED_TRACE(start);
    gentity_t *turret = G_Spawn();
    VectorSet(turret->s.origin2, 0, 0, 1);
    turret->s.angles2[PITCH] = start;
    gentity_t *target = G_Spawn();
    VectorSet(target->r.currentOrigin, 100, 0, 400);
    turret->enemy = target;
    for (int i = 0; i < 30; i++) G_TurretTrack(turret);
    // Brought into the range around zero first, since 330 and -30 mean the same pitch.
    EXPECT_NEAR(Zu_AngleNormalize180(turret->s.angles2[PITCH]), -30.0f, 0.01f);
    EXPECT_NEAR(Zu_AngleNormalize180(turret->turretAim[PITCH]), -30.0f, 0.01f);
  }
}

TEST_F(HumanTest, ATeslaGeneratorHitsEachAlienInRangeOncePer200Ms) {
  StartOnBuildsite();
  Built(BLD_REACTOR, 0, -600);
  Built(BLD_TESLA, 0, 0);
  RunUntil(level.levelTime + 200);
  // Two aliens stand at 150 and 200 and one at 300, out of reach.
  std::vector<gentity_t *> aliens = {Player(2, TEAM_ALIENS, CLS_LEVEL3, 150, 0, 40),
                                     Player(3, TEAM_ALIENS, CLS_LEVEL3, 0, 200, 40),
                                     Player(4, TEAM_ALIENS, CLS_LEVEL3, -300, 0, 40)};
  std::vector<std::vector<int>> hits(aliens.size());
  for (gentity_t *alien : aliens) alien->health = 100000;
  int start = level.levelTime;
  for (int t = start + FRAME_MSEC; t <= start + 1000; t += FRAME_MSEC) {
    std::vector<int> before;
    for (gentity_t *alien : aliens) before.push_back(alien->health);
    RunFrame(t);
    for (size_t i = 0; i < aliens.size(); i++)
      if (aliens[i]->health != before[i]) hits[i].push_back(t);
  }
  EXPECT_TRUE(hits[2].empty());  // beyond 250
  for (size_t i = 0; i < 2; i++) {
    // The window is 1000 ms long and one hit falls in every 200, hence five.
    ASSERT_EQ(hits[i].size(), 5u) << i;
    for (size_t k = 1; k < hits[i].size(); k++) EXPECT_EQ(hits[i][k] - hits[i][k - 1], 200);
  }
  // Both are hit in the same frames: one discharge reaches every alien in range and does not take
  // turns.
  EXPECT_EQ(hits[0], hits[1]);
}

TEST_F(HumanTest, AMedistatHealsOnePatientCuresEveryoneOnTopAndGivesTheOthersMedkits) {
  StartOnBuildsite();
  Built(BLD_REACTOR, -400, 0);
  gentity_t *medistat = Built(BLD_MEDISTAT, 0, 0);
  RunUntil(level.levelTime + 200);
  float top = medistat->r.currentOrigin[2] + medistat->r.maxs[2];
  std::vector<gentity_t *> humans;
  int healths[] = {50, 60, 100, 100};
  for (int i = 0; i < 4; i++) {
    gentity_t *human = Player(2 + i, TEAM_HUMANS, CLS_HUMAN_BASE, 0, 0, 0);
    // The box's lower edge, origin plus mins, ends up 1 unit above the top of the medistat. All
    // four share one spot, which is possible because they are placed directly and not moved there.
    human->client->ps.origin[2] = top - human->r.mins[2] + 1;
    G_SetOrigin(human, human->client->ps.origin);
    // Linked again after the move, so that searches by area find the human on the medistat.
    trap_LinkEntity(human);
    human->health = healths[i];
    human->client->ps.stats[STAT_MAX_HEALTH] = 100;
    human->client->ps.stats[STAT_STAMINA] = 2000;
    human->client->ps.stats[STAT_STATE] = i == 3 ? SS_POISONED : 0;
    humans.push_back(human);
  }
  int period = BG_BuildableAttrs(BLD_MEDISTAT)->thinkPeriod;
  RunUntil(level.levelTime + period * 5);
  int gained = (humans[0]->health - 50) + (humans[1]->health - 60);
  // The gain is summed over both wounded: about one point per period for the building as a whole,
  // not for each human.
  EXPECT_GE(gained, 4);
  EXPECT_LE(gained, 5);
  EXPECT_TRUE(humans[0]->health == 50 || humans[1]->health == 60);  // one patient at a time
  // Which of the two wounded is chosen is left open; the checks below follow whichever gained
  // health.
  gentity_t *patient = humans[0]->health > 50 ? humans[0] : humans[1];
  EXPECT_EQ(medistat->enemy, patient);
  EXPECT_TRUE(patient->client->ps.stats[STAT_STATE] & SS_HEALING_ACTIVE);
  // The two at full health get a medkit, but the patient under treatment does not.
  EXPECT_FALSE(BG_HasUpgrade(UPG_MEDKIT, patient->client->ps.stats));
  for (int i = 2; i < 4; i++) {
    EXPECT_TRUE(BG_HasUpgrade(UPG_MEDKIT, humans[i]->client->ps.stats)) << i;
    EXPECT_FALSE(humans[i]->client->ps.stats[STAT_STATE] & SS_POISONED) << i;
  }
}

TEST_F(HumanTest, TheReactorZapsAliensWithin150BesideADccElse100) {
  struct Row {
    bool dcc;
    float distance;
    bool zapped;
  } rows[] = {{false, 120, false}, {true, 120, true}, {false, 90, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.dcc) + " " + std::to_string(row.distance));
    StartOnBuildsite();
    gentity_t *reactor = Built(BLD_REACTOR, 0, 0);
    if (row.dcc) Built(BLD_DCC, -400, 0);
    // The reach is measured to the box, so for 120 the origin goes to 135.
    gentity_t *alien = Player(2, TEAM_ALIENS, CLS_LEVEL3, 15 + row.distance, 0, 40);  // its box 15 nearer
    alien->health = 100000;
    RunUntil(level.levelTime + 2100);
    EXPECT_EQ(reactor->dccCount > 0, row.dcc);
    EXPECT_EQ(alien->health < 100000, row.zapped);
    EXPECT_EQ(!TempEvents(EV_TESLATRAIL).empty(), row.zapped);
  }
}

TEST_F(HumanTest, ARepeaterTooCloseToAnotherPowerSourceDiesCreditedToThatSourcesBuilder) {
  StartOnBuildsite();
  // Static, because builtBy holds pointers to these entries and the buildables may outlive this
  // function.
  static namelogEntry_t reactorBuilder, repeaterBuilder;
  Player(5, TEAM_HUMANS, CLS_HUMAN_BASE, 1400, 1400, 40);
  Player(6, TEAM_HUMANS, CLS_HUMAN_BASE, 1400, -1400, 40);
  // The slot leads from a building to the player credited with a kill.
  reactorBuilder.slot = 5;
  repeaterBuilder.slot = 6;
  gentity_t *reactor = Built(BLD_REACTOR, -1200, 0);
  reactor->builtBy = &reactorBuilder;
  gentity_t *standing = Built(BLD_REPEATER, 100, 0);  // 1300 from the reactor
  standing->builtBy = &repeaterBuilder;
  RunUntil(level.levelTime + 100);
  // The standing repeater must have power before the others are added, as it has to count as a
  // power source.
  ASSERT_TRUE(standing->powered);

  // 900 from the reactor, so its death is credited to slot 5.
  gentity_t *nearReactor = Built(BLD_REPEATER, -1200, 900);
  // 400 from the standing repeater, and 1700 from the reactor, so the credit goes to slot 6.
  gentity_t *nearRepeater = Built(BLD_REPEATER, 500, 0);
  // About 671 from the standing repeater. It is only about 361 from the one above, but that one
  // dies and must not take this one with it.
  gentity_t *clear = Built(BLD_REPEATER, 700, 300);
  RunUntil(level.levelTime + 100);
  EXPECT_LE(nearReactor->health, 0);
  EXPECT_EQ(nearReactor->killedBy, 5);
  EXPECT_LE(nearRepeater->health, 0);
  EXPECT_EQ(nearRepeater->killedBy, 6);
  EXPECT_GT(clear->health, 0);
  EXPECT_GT(standing->health, 0);
}

TEST_F(HumanTest, TheArmouryOpensItsMenuToHumansByPower) {
  struct Row {
    bool powered;
    int team;
    const char *command;
  } rows[] = {{true, TEAM_HUMANS, "servermenu 41"}, {false, TEAM_HUMANS, "servermenu 55"}, {true, TEAM_ALIENS, ""}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.command);
    StartOnBuildsite();
    if (row.powered) Built(BLD_REACTOR, -400, 0);
    gentity_t *armoury = Built(BLD_ARM, 0, 0);
    RunUntil(level.levelTime + 100);
    gentity_t *player = Player(2, row.team, row.team == TEAM_HUMANS ? CLS_HUMAN_BASE : CLS_LEVEL0, 100, 0, 40);
    engine.serverCommands.clear();
    // Calls the use handler directly with the player as both other and activator, so no aiming or
    // key press is involved.
    armoury->use(armoury, player, player);
    // Keeps the last command sent to client 2. It stays empty if there was none, which is what the
    // alien's row expects.
    std::string sent;
    for (const auto &command : engine.serverCommands)
      if (command.client == 2) sent = command.text;
    EXPECT_EQ(sent, row.command);
  }
}

}  // namespace
