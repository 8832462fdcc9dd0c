/*
 * Runs the cheat commands and the delayed kill as a player and checks the fields they change on
 * the entity, its client and its player state, along with the replies. The fixture loads the
 * shipped configs and turns sv_cheats on, and a test that needs the ordinary rules turns it off
 * again. Loops over cases call Player anew for slot 1 where they need a fresh player, and
 * otherwise one entity carries its state from step to step. Teleporting is tested by calling
 * G_TeleportPlayer directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_setup.h"

namespace {

class CheatTest : public CommandTest {
 protected:
  // Expected ammunition is taken from the weapon attributes, so the configs are loaded first.
  // Output up to this point is dropped because a test compares the whole of engine.printed.
  CheatTest() {
    LoadShippedConfigs();
    SetCvar("sv_cheats", "1");
    engine.printed.clear();
  }
};

TEST_F(CheatTest, GivingFundsAddsCreditsWithinTheTeamsPurse) {
  // Aliens are given evolution points at 400 credits each, so 3 become 1200, and taking one from
  // 200 stops at 0. Numbers too large for an integer end at the purse's limit or at 0 and do not
  // wrap round. Without an amount the purse is filled.
  struct Case {
    int team, credits;
    const char *line;
    int expected;
  } cases[] = {
      {TEAM_ALIENS, 0, "give funds 3", 1200},  // evolution points for aliens
      {TEAM_ALIENS, 3000, "give funds 3", ALIEN_MAX_CREDITS},
      {TEAM_HUMANS, 100, "give funds 3", 103},
      {TEAM_HUMANS, 500, "give FUNDS -50000", 0},  // at most everything is taken
      {TEAM_ALIENS, 200, "give funds -1", 0},
      {TEAM_ALIENS, 0, "give funds 99999999999999999999", ALIEN_MAX_CREDITS},
      {TEAM_ALIENS, 0, "give funds -99999999999999999999", 0},
      {TEAM_HUMANS, 7, "give funds", HUMAN_MAX_CREDITS},
      {TEAM_HUMANS, 7, "give all", HUMAN_MAX_CREDITS},
      {TEAM_HUMANS, 2100, "give all", 2100},  // above the purse already: kept
  };
  for (const Case &c : cases) {
    gentity_t *ent = Player(1, c.team);
    ent->client->pers.credit = c.credits;
    Run(ent, c.line);
    EXPECT_EQ(ent->client->pers.credit, c.expected) << c.line << " from " << c.credits;
    // The client keeps its credits in two places, and the copy in the player state has to follow
    // each change.
    EXPECT_EQ(ent->client->ps.persistant[PERS_CREDIT], c.expected);
  }
}

TEST_F(CheatTest, GivingHealthStaminaPoisonGasAndAmmo) {
  gentity_t *ent = Player(1, TEAM_HUMANS);
  playerState_t *ps = &ent->client->ps;
  level.levelTime = 12345;
  // Health is held by both the entity and the player state, so both start low and both must be
  // restored. The stamina set next shows that give health leaves it alone.
  ent->health = ps->stats[STAT_HEALTH] = 3;
  ps->stats[STAT_STAMINA] = -500;
  Run(ent, "give health");
  EXPECT_EQ(ent->health, 100);
  EXPECT_EQ(ps->stats[STAT_HEALTH], 100);
  EXPECT_TRUE(BG_HasUpgrade(UPG_MEDKIT, ps->stats));
  EXPECT_EQ(ps->stats[STAT_STAMINA], -500);
  Run(ent, "give stamina");
  EXPECT_EQ(ps->stats[STAT_STAMINA], 2000);

  Run(ent, "give poison");
  EXPECT_TRUE(ps->stats[STAT_STATE] & SS_POISONED);
  EXPECT_EQ(ent->client->lastPoisonTime, 12345);
  // The player is recorded as the source of their own poison. The same command boosts an alien
  // instead.
  EXPECT_EQ(ent->client->lastPoisonClient, ent);
  gentity_t *alien = Player(2, TEAM_ALIENS);
  Run(alien, "give poison");
  EXPECT_TRUE(alien->client->ps.stats[STAT_STATE] & SS_BOOSTED);
  EXPECT_FALSE(alien->client->ps.stats[STAT_STATE] & SS_POISONED);
  EXPECT_EQ(alien->client->boostedTime, 12345);

  Run(ent, "give gas");
  EXPECT_TRUE(ps->eFlags & EF_POISONCLOUDED);
  EXPECT_EQ(ent->client->lastPoisonCloudedTime, 12345);
  // The only command slot 1 has been sent so far is this one, so the earlier gifts were silent.
  EXPECT_EQ(engine.CommandsTo(1), std::vector<std::string>{"poisoncloud"});

  // Ammunition of the weapon in hand; an energy weapon holds half again with a
  // battery pack; infinite ammunition stays as it is, but for the advanced level3.
  struct Case {
    int weapon;
    // The pack matters only to weapons that use energy: the rifle gets the same ammunition with
    // and without it. For the energy weapon the multiplication comes before the integer division,
    // so any fraction is dropped last.
    bool battpack;
    int ammo, clips;
  } cases[] = {
      {WPN_RIFLE, false, BG_WeaponAttrs(WPN_RIFLE)->maxAmmo, BG_WeaponAttrs(WPN_RIFLE)->maxClips},
      {WPN_RIFLE, true, BG_WeaponAttrs(WPN_RIFLE)->maxAmmo, BG_WeaponAttrs(WPN_RIFLE)->maxClips},
      {WPN_LGUN, true, BG_WeaponAttrs(WPN_LGUN)->maxAmmo * 3 / 2, BG_WeaponAttrs(WPN_LGUN)->maxClips},
      {WPN_BLASTER, false, 0, 0},
      {WPN_LEVEL3UPG, false, BG_WeaponAttrs(WPN_LEVEL3UPG)->maxAmmo, BG_WeaponAttrs(WPN_LEVEL3UPG)->maxClips},
  };
  // These check what the table takes for granted about the configs. If the blaster had finite
  // ammunition, for example, its expected 0 would be wrong for a reason unrelated to the command.
  ASSERT_TRUE(BG_WeaponAttrs(WPN_BLASTER)->infiniteAmmo);
  ASSERT_TRUE(BG_WeaponAttrs(WPN_LGUN)->usesEnergy);
  ASSERT_GT(BG_WeaponAttrs(WPN_LEVEL3UPG)->maxAmmo, 0);
  for (const Case &c : cases) {
    ps->weapon = ps->stats[STAT_WEAPON] = c.weapon;
    // The same player is used for all rows, so the items are cleared to keep a battery pack from
    // reaching the next row. Ammunition starts at 0 so that a weapon left untouched is told from
    // one that was filled.
    ps->stats[STAT_ITEMS] = 0;
    if (c.battpack) BG_GiveUpgrade(UPG_BATTPACK, ps->stats);
    ps->ammo = ps->clips = 0;
    Run(ent, "give ammo");
    EXPECT_EQ(ps->ammo, c.ammo) << c.weapon;
    EXPECT_EQ(ps->clips, c.clips) << c.weapon;
  }
}

TEST_F(CheatTest, TheDeadGetOnlyCredits) {
  const char *lines[] = {"give all", "give funds 1", "give health", "give stamina", "give ammo", "give poison",
                         "give gas"};
  for (const char *line : lines) {
    // Player sets the slot up again for each line. Credits left from "give all" would otherwise
    // make the later checks for no credits fail.
    gentity_t *ent = Player(1, TEAM_HUMANS);
    ent->health = ent->client->ps.stats[STAT_HEALTH] = 0;
    engine.serverCommands.clear();
    Run(ent, line);
    // True for "give all" and "give funds 1" and false for the other five lines.
    bool credits = std::string(line).find("health") == std::string::npos &&
                   (std::string(line) == "give all" || std::string(line).find("funds") != std::string::npos);
    EXPECT_EQ(ent->client->pers.credit > 0, credits) << line;
    EXPECT_EQ(ent->health, 0) << line;
    EXPECT_EQ(ent->client->ps.stats[STAT_STAMINA], 0) << line;
    EXPECT_EQ(ent->client->ps.stats[STAT_STATE], 0) << line;
    const std::vector<Words> menu = {{"servermenu", "14"}};
    // A dead player's refused line is answered with a menu. "give all" still succeeds through its
    // credits, so it brings no menu, though health, stamina and state stay at 0.
    EXPECT_EQ(Replies(1), credits ? std::vector<Words>() : menu) << line;
  }
  engine.serverCommands.clear();
  Run(Player(1, TEAM_HUMANS), "give");
  EXPECT_EQ(Replies(1), (std::vector<Words>{
                            {"print_tr", "usage: give [what]\n"},
                            {"print_tr", "usage: valid choices are: all, health, funds [amount], stamina, poison, gas, "
                                         "ammo\n"}}));
}

TEST_F(CheatTest, GodNotargetAndNoclipToggle) {
  gentity_t *ent = Player(1, TEAM_HUMANS);
  Place(ent, 0.0f);
  // god and notarget run twice and must end where they began, while noclip runs once so that its
  // effects can be examined while it is on.
  const char *lines[] = {"god", "god", "notarget", "notarget", "noclip"};
  for (const char *line : lines) Run(ent, line);
  EXPECT_EQ(ent->flags & (FL_GODMODE | FL_NOTARGET), 0);
  EXPECT_TRUE(ent->client->noclip);
  EXPECT_EQ(ent->r.contents, 0);
  // Noclip sets the entity's contents to 0 and keeps the old value in cliprcontents. Without that
  // copy, turning it off could not restore CONTENTS_BODY.
  EXPECT_EQ(ent->client->cliprcontents, CONTENTS_BODY);
  Run(ent, "noclip");
  EXPECT_FALSE(ent->client->noclip);
  EXPECT_EQ(ent->r.contents, CONTENTS_BODY);
  EXPECT_EQ(Replies(1), (std::vector<Words>{{"print_tr", "godmode ON\n"},
                                            {"print_tr", "godmode OFF\n"},
                                            {"print_tr", "notarget ON\n"},
                                            {"print_tr", "notarget OFF\n"},
                                            {"print_tr", "noclip ON\n"},
                                            {"print_tr", "noclip OFF\n"}}));
}

TEST_F(CheatTest, KillIsDelayedAndCancelledWithoutCheats) {
  SetCvar("sv_cheats", "0");
  gentity_t *ent = Player(1, TEAM_ALIENS);
  level.levelTime = 30000;
  Run(ent, "kill");
  // Without cheats kill sets a time 20 seconds ahead: 30000 + 20000 = 50000. A second kill at
  // 49999 is still before that time and cancels it by setting 0. The third starts afresh from
  // 49999 and gives 69999.
  EXPECT_EQ(ent->suicideTime, 50000);
  level.levelTime = 49999;
  Run(ent, "kill");
  EXPECT_EQ(ent->suicideTime, 0);
  Run(ent, "kill");
  EXPECT_EQ(ent->suicideTime, 69999);
  EXPECT_EQ(Replies(1), (std::vector<Words>{{"print_tr", "You will suicide in 20 seconds\n"},
                                            {"print_tr", "Suicide cancelled\n"},
                                            {"print_tr", "You will suicide in 20 seconds\n"}}));
  engine.serverCommands.clear();
  // At exactly the set time the command neither cancels nor starts again, so a player cannot
  // escape by typing kill at the last moment.
  level.levelTime = 69999;  // due: the client think carries it out
  Run(ent, "kill");
  EXPECT_EQ(ent->suicideTime, 69999);
  EXPECT_TRUE(engine.serverCommands.empty());

  SetCvar("sv_cheats", "1");
  // With cheats on, death is immediate, even with a suicide still pending.
  Run(ent, "kill");
  EXPECT_EQ(ent->health, 0);
  EXPECT_EQ(ent->client->ps.stats[STAT_HEALTH], 0);
}

TEST_F(CheatTest, WhereTellsTheOrigin) {
  gentity_t *ent = Player(1, TEAM_HUMANS);
  Place(ent, 1.5f, -2.0f, 30.0f);
  Run(ent, "where");
  EXPECT_EQ(Replies(1), (std::vector<Words>{{"print_tr", "origin: $1$ $2$ $3$\n", "1.500000", "-2.000000", "30.000000"}}));
}

TEST_F(CheatTest, SetViewposTakesAPlaceOrAnEntity) {
  gentity_t *ent = Player(1, TEAM_HUMANS);
  Place(ent, 0.0f);
  ent->client->ps.viewheight = 26;
  ent->client->ps.viewangles[PITCH] = 10.0f;
  ent->client->ps.viewangles[YAW] = 20.0f;
  const Words usage = {"print_tr", "usage: setviewpos (<x> <y> <z> [<yaw> [<pitch>]] | <entitynum>)\n"};
  // A command is refused as a whole if any number in it is unusable: nan, inf, trailing text, or
  // 1e39, which is beyond the largest float of about 3.4e38. Two numbers are neither a place nor
  // an entity. The origin checked afterwards shows that nothing was applied in part.
  for (const char *bad : {"setviewpos", "setviewpos 1 2", "setviewpos nan 2 3", "setviewpos 1 2 3 inf",
                          "setviewpos 1 2 3 4 x", "setviewpos 1 2 1e39"}) {
    engine.serverCommands.clear();
    Run(ent, bad);
    EXPECT_EQ(Replies(1), std::vector<Words>{usage}) << bad;
  }
  EXPECT_FLOAT_EQ(ent->client->ps.origin[0], 0.0f);

  Run(ent, "setviewpos 100 200 300");
  EXPECT_FLOAT_EQ(ent->client->ps.origin[0], 100.0f);
  // The given height is meant for the eyes, so the view height is taken off the origin: 300 - 26 =
  // 274.
  EXPECT_FLOAT_EQ(ent->client->ps.origin[2], 274.0f);  // the eyes go there
  EXPECT_FLOAT_EQ(ent->client->ps.viewangles[PITCH], 10.0f);
  EXPECT_FLOAT_EQ(ent->client->ps.viewangles[YAW], 20.0f);
  // Angles that are left out keep their values: yaw alone changes here and pitch stays at 10 until
  // it is given too.
  Run(ent, "setviewpos 1 2 3 90");
  EXPECT_FLOAT_EQ(ent->client->ps.viewangles[YAW], 90.0f);
  EXPECT_FLOAT_EQ(ent->client->ps.viewangles[PITCH], 10.0f);
  Run(ent, "setviewpos 1 2 3 90 -45");
  EXPECT_FLOAT_EQ(ent->client->ps.viewangles[PITCH], -45.0f);
  EXPECT_FLOAT_EQ(ent->client->ps.viewangles[ROLL], 0.0f);

  // An entity number: only map entities in use; what is wrong goes to the console.
  gentity_t *target = G_Spawn();
  vec3_t there = {-50.0f, 60.0f, 70.0f};
  G_SetOrigin(target, there);
  target->s.angles[YAW] = 135.0f;
  // Spawned while the target is still in use, so the two have different slots, and freeing this
  // one leaves a number within range that belongs to no entity.
  gentity_t *freed = G_Spawn();
  G_FreeEntity(freed);
  engine.serverCommands.clear();
  engine.printed.clear();
  for (const char *line : {"setviewpos 10", "setviewpos 63", "setviewpos 1023", "setviewpos -5"})
    Run(ent, line);
  // Worked out from the position in the array, since the entity has already been freed.
  int freedNumber = (int)(freed - g_entities);
  Run(ent, "setviewpos " + std::to_string(freedNumber));
  EXPECT_TRUE(engine.serverCommands.empty());
  EXPECT_EQ(engine.printed,
            "entityId 10 is out of range\nentityId 63 is out of range\nentityId 1023 is out of range\n"
            "entityId -5 is out of range\nentity slot " + std::to_string(freedNumber) + " is not in use\n");
  // Going to an entity takes its yaw as well as its place.
  Run(ent, "setviewpos " + std::to_string(target->s.number));
  EXPECT_FLOAT_EQ(ent->client->ps.origin[1], 60.0f);
  EXPECT_FLOAT_EQ(ent->client->ps.viewangles[YAW], 135.0f);
}

TEST_F(CheatTest, DamageHurtsTheCommandsSender) {
  struct Case {
    const char *line;
    // From 200 health, no amount means 100 points and 30 leaves 170. The three further numbers do
    // not change the loss, and a nan among them does not cancel the damage.
    int health;
  } cases[] = {{"damage", 100}, {"damage 30", 170}, {"damage 30 0 0 10", 170}, {"damage 30 nan 0 10", 170}};
  for (const Case &c : cases) {
    gentity_t *ent = Player(1, TEAM_HUMANS);
    ent->health = 200;
    Place(ent, 0.0f);
    Run(ent, c.line);
    EXPECT_EQ(ent->health, c.health) << c.line;
  }
}

TEST_F(CheatTest, TeleportingLocksSteeringFlipsTheBitAndTelefrags) {
  gentity_t *ent = Player(1, TEAM_HUMANS);
  gentity_t *victim = Player(2, TEAM_ALIENS);
  Place(ent, 0.0f);
  Place(victim, 500.0f);
  playerState_t *ps = &ent->client->ps;
  ps->groundEntityNum = 0;
  ps->stats[STAT_STATE] = SS_GRABBED;
  // A yaw of 90 points along y, so the speed of 500 given to the teleport must appear in
  // velocity[1], with velocity[0] zero apart from rounding.
  vec3_t destination = {500.0f, 0.0f, 0.0f}, angles = {0.0f, 90.0f, 0.0f};
  G_TeleportPlayer(ent, destination, angles, 500.0f);
  EXPECT_EQ(ps->pm_time, TELEPORT_LOCK_MSEC);  // 500 * 0.4 = 200, capped
  EXPECT_TRUE(ps->pm_flags & PMF_TIME_KNOCKBACK);
  EXPECT_NEAR(ps->velocity[1], 500.0f, 0.01f);
  EXPECT_NEAR(ps->velocity[0], 0.0f, 0.01f);
  EXPECT_EQ(ps->eFlags & EF_TELEPORT_BIT, EF_TELEPORT_BIT);
  EXPECT_EQ(ps->groundEntityNum, ENTITYNUM_NONE);
  // Arriving breaks a grab and leaves the ground, so the state and the ground entity set above
  // must not survive the move.
  EXPECT_EQ(ps->stats[STAT_STATE], 0);
  EXPECT_FLOAT_EQ(ent->r.currentOrigin[0], 500.0f);
  EXPECT_TRUE(ent->r.linked);
  EXPECT_LE(victim->health, 0);

  // Slowly, and as a spectator: no lock, nobody killed, not linked.
  gentity_t *bystander = Player(3, TEAM_ALIENS);
  Place(bystander, 0.0f, 800.0f);
  ent->client->sess.spectatorState = SPECTATOR_FREE;
  // The first teleport left the knockback flag set, so it is cleared to show that the slow one
  // does not set it again. At speed 2 the product is 2 * 0.4 = 0.8, and pm_time is expected to be
  // 0, replacing the earlier lock.
  ps->pm_flags = 0;
  vec3_t there = {0.0f, 800.0f, 0.0f};
  G_TeleportPlayer(ent, there, angles, 2.0f);
  EXPECT_EQ(ps->pm_time, 0);
  EXPECT_FALSE(ps->pm_flags & PMF_TIME_KNOCKBACK);
  // The bit is flipped and not set, so a second teleport clears it. Each teleport thus changes the
  // flag, even when two follow one another.
  EXPECT_EQ(ps->eFlags & EF_TELEPORT_BIT, 0);
  EXPECT_FALSE(ent->r.linked);
  EXPECT_EQ(bystander->health, 100);
}

}  // namespace
