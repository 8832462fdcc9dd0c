// Client think: the command's time and step, timers and what they do (stamina,
// medkit, regeneration, inactivity), what the move leads to (falls, shoves, events,
// use), and the end of the frame (drowning and burning, pain, lag, followers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/player_setup.h"

namespace {

// Players on a flat floor at height 0, at level time 10000. Tests drive a player in one of two
// ways: Command() runs a whole client think, while direct calls to functions such as
// G_ClientTimerActions or ClientEndFrame check one stage by itself. A command has an effect on a
// living player only if its time is later than ps.commandTime, so tests first set commandTime a
// little behind the level time.
class ThinkTest : public PlayerTest {
 protected:
  ThinkTest() {
    scene.AddFloor(0.0f);
    level.levelTime = 10000;
    // Bodies without regions or armour: every hit counts as it is.
    for (auto &table : g_classRegions) table.count = 0;
    for (auto &table : g_armourRegions) table.count = 0;
    // Where the players a test moves to the spectators go.
    gentity_t *point = G_Spawn();
    point->classname = "pos_player_intermission";
    vec3_t above = {0, 0, 200};
    G_SetOrigin(point, above);
  }

  // The player's next command, run as the engine's client think would.
  void Command(gentity_t *ent, int serverTime, int forward = 0, int right = 0, int buttons = 0) {
    // The command is built from zero each time, so a button or movement not passed in counts as
    // released. Movement is cast to a signed byte, in which 127 is full speed.
    usercmd_t *cmd = &ent->client->pers.cmd;
    memset(cmd, 0, sizeof(*cmd));
    cmd->serverTime = serverTime;
    cmd->forwardmove = (int8_t)forward;
    cmd->rightmove = (int8_t)right;
    cmd->buttons = buttons;
    ClientThinkCommand(ent);
  }

  // The events the player's state gained since the sequence.
  static std::vector<int> EventsSince(const gentity_t *ent, int sequence) {
    std::vector<int> out;
    const playerState_t *ps = &ent->client->ps;
    // The events sit in a ring whose size is a power of two, so the mask turns a sequence number
    // into its slot. If more events than the ring holds were added since the sequence, the oldest
    // ones read here are already overwritten.
    for (int i = sequence; i < ps->eventSequence; i++) out.push_back(ps->events[i & (MAX_PS_EVENTS - 1)]);
    return out;
  }
  static bool Has(const std::vector<int> &events, int event) {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
};

// A command's time is held between 1000 ms before and 200 ms after the level time: at 10000, a
// time of 15000 runs to 10200 and 2000 runs to 9000. A command that is not later than the state
// does nothing. With fixed steps the time is raised to a multiple of 8, so 1001 becomes 1008.
TEST_F(ThinkTest, TheCommandTimeIsClampedAndFixedStepsRoundItUp) {
  struct Case {
    const char *what;
    int commandTime, serverTime;
    const char *fixed;
    int ranTo;
  } cases[] = {
      {"in range", 9900, 10016, "0", 10016},
      {"5 s ahead", 9900, 15000, "0", 10200},
      {"long behind", 7000, 2000, "0", 9000},
      {"stale", 9950, 9950, "0", 9950},
      {"older than the state", 9950, 9940, "0", 9950},
      {"fixed steps", 1000, 1001, "1", 1008},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The fixed step row uses small times, and the level time has to be near them or the clamp
    // would change the command's time first.
    level.levelTime = c.fixed[0] == '1' ? 1000 : 10000;
    SetCvar("pmove_fixed", c.fixed);
    gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
    ent->client->ps.commandTime = c.commandTime;
    playerState_t before = ent->client->ps;
    Command(ent, c.serverTime);
    EXPECT_EQ(ent->client->ps.commandTime, c.ranTo);
    // A stale command must leave every byte of the player state as it was, not just the time.
    if (c.ranTo == c.commandTime) EXPECT_EQ(memcmp(&before, &ent->client->ps, sizeof(before)), 0);
  }

  // A client still connecting sends commands that change nothing.
  SetCvar("pmove_fixed", "0");
  gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  ent->client->pers.connected = CON_CONNECTING;
  ent->client->ps.commandTime = 9900;
  Command(ent, 10000, 127);
  EXPECT_EQ(ent->client->ps.commandTime, 9900);
}

// Normally a command runs as soon as it arrives. With synchronous clients ClientThink only records
// that the client was heard from, and G_RunClient does the move later, up to the level time 10008
// and not the 9990 the command carried.
TEST_F(ThinkTest, CommandsRunOnArrivalOrWithSynchronousClientsInTheFrame) {
  gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  ent->client->ps.commandTime = 9900;
  engine.usercmds[1].serverTime = 9950;
  vmMain(GAME_CLIENT_THINK, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(ent->client->lastCmdTime, 10000);
  EXPECT_EQ(ent->client->ps.commandTime, 9950);

  SetCvar("g_synchronousClients", "1");
  engine.usercmds[1].serverTime = 9990;
  level.levelTime = 10008;
  ClientThink(1);
  EXPECT_EQ(ent->client->lastCmdTime, 10008);
  EXPECT_EQ(ent->client->ps.commandTime, 9950) << "it waits for the frame";
  G_RunClient(ent);
  EXPECT_EQ(ent->client->ps.commandTime, 10008) << "and runs up to the level time";
  ClientThink(-1);  // no such client: nothing
  ClientThink(MAX_CLIENTS);
}

// The cvar is corrected to the range 8 to 33, and the same command must already use the corrected
// value, because rounding to a step of 0 would divide by zero. From 1001 the next multiples are
// 126 × 8 = 1008, 31 × 33 = 1023 and 51 × 20 = 1020.
TEST_F(ThinkTest, AnOutOfRangeStepLengthIsMendedAndUsedAtOnce) {
  struct Case {
    const char *msec, *mended;
    int ranTo;  // 1001 raised to the next multiple of the mended length
  } cases[] = {{"0", "8", 1008}, {"100", "33", 1023}, {"20", "20", 1020}};
  level.levelTime = 1000;
  SetCvar("pmove_fixed", "1");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.msec);
    SetCvar("pmove_msec", c.msec);
    gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
    ent->client->ps.commandTime = 990;
    Command(ent, 1001);
    EXPECT_EQ(engine.CvarString("pmove_msec"), c.mended);
    EXPECT_EQ(ent->client->ps.commandTime, c.ranTo);
  }
}

// Time left over after full periods is carried to the next command: 150 + 150 + 150 + 50 + 30 + 70
// = 600 ms gives six periods, though the single steps hold only three between them. A command of
// 1000 ms is counted as 200, so it gives two.
TEST_F(ThinkTest, TimersKeepTheirRemaindersAndCountAtMost200MsOfACommand) {
  struct Case {
    const char *what;
    std::vector<int> steps;  // command lengths in ms
    int periods;             // of 100 ms
  } cases[] = {
      {"ten of 100", {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 10},
      {"five of 200", {200, 200, 200, 200, 200}, 10},
      {"uneven", {150, 150, 150, 50, 30, 70}, 6},
      {"one long", {1000}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    level.levelTime = 10000;
    gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
    ent->client->ps.stats[STAT_STAMINA] = 0;
    ent->client->ps.commandTime = level.levelTime;
    for (int msec : c.steps) {
      level.levelTime += msec;
      Command(ent, level.levelTime);
    }
    // Stamina shows the number of 100 ms periods, as standing still gives 30 in each. The seconds
    // alive are the same time in whole seconds, so six periods give 0.
    EXPECT_EQ(ent->client->ps.stats[STAT_STAMINA], 30 * c.periods) << "standing still";
    EXPECT_EQ(ent->client->pers.secondsAlive, c.periods / 10);
  }
}

// Per 100 ms, standing gives 30, walking or crouching 15, running nothing, and sprinting costs 6.
// Crouching overrides the sprint, and the walk button cancels its cost without giving anything
// back. The result is held within ±2000: 1990 + 30 stops at 2000 and -1998 - 6 at -2000.
TEST_F(ThinkTest, StaminaFollowsTheGaitWithinItsBounds) {
  struct Case {
    const char *what;
    int forward, right, state, buttons, pmFlags, upmove, stamina, after;
  } cases[] = {
      {"standing", 0, 0, 0, 0, 0, 0, 100, 130},
      {"sprinting", 127, 0, SS_SPEEDBOOST, 0, 0, 0, 100, 94},
      {"sprinting while walking", 127, 0, SS_SPEEDBOOST, BUTTON_WALKING, 0, 0, 100, 100},
      {"sprinting crouched", 127, 0, SS_SPEEDBOOST, 0, PMF_DUCKED, 0, 100, 115},
      {"walking", 64, -64, 0, 0, 0, 0, 100, 115},
      {"running", 127, 0, 0, 0, 0, 0, 100, 100},
      {"full", 0, 0, 0, 0, 0, 0, 1990, 2000},
      {"spent", 127, 0, SS_SPEEDBOOST, 0, 0, 0, -1998, -2000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
    gclient_t *client = ent->client;
    client->pers.cmd.forwardmove = (int8_t)c.forward;
    client->pers.cmd.rightmove = (int8_t)c.right;
    client->pers.cmd.upmove = (int8_t)c.upmove;
    // No command is run here, so the buttons and movement that a client think would have stored
    // are set by hand.
    client->buttons = c.buttons;
    client->ps.pm_flags = c.pmFlags;
    client->ps.stats[STAT_STATE] = c.state;
    client->ps.stats[STAT_STAMINA] = c.stamina;
    G_ClientTimerActions(ent, 100);
    EXPECT_EQ(client->ps.stats[STAT_STAMINA], c.after);
  }
}

TEST_F(ThinkTest, AMedkitAtFullHealthIsOnlySwitchedOffElseItHealsSlowlyThenFast) {
  gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  gclient_t *client = ent->client;
  int32_t *stats = client->ps.stats;
  BG_GiveUpgrade(UPG_MEDKIT, stats);
  BG_SetUpgradeActive(UPG_MEDKIT, stats);
  // Leaves 8 ms for the command to run; with equal times it would be dropped as stale and the
  // medkit never looked at.
  client->ps.commandTime = level.levelTime - 8;
  Command(ent, level.levelTime);
  EXPECT_TRUE(BG_HasUpgrade(UPG_MEDKIT, stats));
  EXPECT_FALSE(BG_IsUpgradeActive(UPG_MEDKIT, stats));
  EXPECT_FALSE(stats[STAT_STATE] & SS_HEALING_2X);

  // Both copies of the health are lowered, the entity's and the one in the player state. At 40 of
  // 100 the medkit has 60 points to restore, and using it also ends the poison and gives 2000 ms
  // of immunity.
  ent->health = stats[STAT_HEALTH] = 40;
  stats[STAT_STATE] |= SS_POISONED;
  client->lastPoisonTime = level.levelTime;
  BG_SetUpgradeActive(UPG_MEDKIT, stats);
  int sequence = client->ps.eventSequence;
  level.levelTime += 8;
  Command(ent, level.levelTime);
  int start = level.levelTime;
  EXPECT_FALSE(BG_HasUpgrade(UPG_MEDKIT, stats));
  EXPECT_TRUE(stats[STAT_STATE] & SS_HEALING_2X);
  EXPECT_FALSE(stats[STAT_STATE] & SS_POISONED);
  EXPECT_EQ(client->poisonImmunityTime, start + 2000);
  EXPECT_EQ(client->medKitHealthToRestore, 60);
  EXPECT_TRUE(Has(EventsSince(ent, sequence), EV_MEDKIT_USED));

  // The start-up: the first point at 800 ms, each later one a fifth of what is left.
  std::vector<int> healedAt;
  int health = ent->health;
  for (level.levelTime = start; level.levelTime < start + 4000; level.levelTime += 100) {
    G_ClientTimerActions(ent, 100);
    // Notes the time of the call in which the health changed, not the time the point was due, so
    // all recorded times are multiples of 100.
    if (ent->health != health) healedAt.push_back(level.levelTime - start);
    health = ent->health;
  }
  // The start-up lasts 4000 ms, and a point is given in the first call strictly after it is due. A
  // fifth of 4000 is 800, seen at 900. Then 3100 / 5 = 620 makes 1520, seen at 1600, and so on.
  // From 2500 the next falls due at exactly 2800, which is why it appears at 2900.
  EXPECT_EQ(healedAt, (std::vector<int>{900, 1600, 2100, 2500, 2900, 3200, 3400, 3600, 3700, 3800, 3900}));
  // Then one point each 100 ms until full.
  level.levelTime = start + 4100;
  G_ClientTimerActions(ent, 200);
  EXPECT_EQ(ent->health, health + 2);
  // The limit of 200 ms belongs to running a command. Called directly with 1000 ms, the timers
  // count all ten periods.
  G_ClientTimerActions(ent, 1000);
  EXPECT_EQ(ent->health, health + 2 + 10);
  // The count bounds the loop in case healing stops. From 63 health, at two points a call, 19
  // calls are enough.
  for (int i = 0; i < 20 && ent->health < 100; i++) G_ClientTimerActions(ent, 200);
  EXPECT_EQ(ent->health, 100);
  // One more call at full health, after which the healing flag must be gone.
  G_ClientTimerActions(ent, 100);
  EXPECT_FALSE(stats[STAT_STATE] & SS_HEALING_2X);
}

// The players standing off creep. OnCreep answers yes for everyone else, so a test names only the
// exceptions, and it can stand in as the service's creep check.
std::vector<gentity_t *> creepless;
bool OnCreep(gentity_t *ent) { return std::find(creepless.begin(), creepless.end(), ent) == creepless.end(); }

// The basic interval for these classes is 100 ms. A level1 nearby halves it to 50, a booster or
// level1upg cuts it to a third, 33, and being off creep without a helper makes it 300. A helper
// outweighs missing creep, as the first two rows show, and a level1 does not speed up its own
// healing.
TEST_F(ThinkTest, RegenerationRunsFasterNearBoostersAndLevel1sAndSlowerOffCreep) {
  struct Case {
    const char *what;
    int helper;  // a booster, a level1 or nothing nearby; negative: the player's own class
    bool creep;
    int interval, bits;
  } cases[] = {
      {"beside a booster", BLD_BOOSTER, false, 33, SS_HEALING_ACTIVE | SS_HEALING_3X},
      {"beside a level1", CLS_LEVEL1, false, 50, SS_HEALING_ACTIVE | SS_HEALING_2X},
      {"beside a level1upg", CLS_LEVEL1UPG, true, 33, SS_HEALING_ACTIVE | SS_HEALING_3X},
      {"on creep", 0, true, 100, SS_HEALING_ACTIVE},
      {"off creep", 0, false, 300, 0},
      {"a level1 itself", -CLS_LEVEL1, true, 100, SS_HEALING_ACTIVE},
  };
  g_services.G_CreepCheck = OnCreep;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Frees what earlier rows spawned outside the client slots, since a booster left standing
    // would speed up the rows after it.
    for (int n = MAX_CLIENTS; n < level.num_entities; n++)
      if (g_entities[n].inuse) G_FreeEntity(&g_entities[n]);
    gentity_t *ent = Player(1, TEAM_ALIENS, c.helper < 0 ? -c.helper : CLS_LEVEL0);
    // Lists the player once if the row is off creep and leaves the list empty otherwise.
    creepless.assign(c.creep ? 0 : 1, ent);
    gentity_t *helper = nullptr;
    if (c.helper == BLD_BOOSTER) {
      helper = G_Spawn();
      helper->s.eType = ENT_BUILDABLE;
      helper->s.modelindex = BLD_BOOSTER;
      helper->spawned = helper->powered = true;
      helper->health = 100;
      VectorSet(helper->r.mins, -10, -10, -10);
      VectorSet(helper->r.maxs, 10, 10, 10);
      vec3_t at = {150, 0, 24};
      G_SetOrigin(helper, at);
      trap_LinkEntity(helper);
    } else if (c.helper > 0) {
      helper = Player(2, TEAM_ALIENS, c.helper, 0, 150);
    }
    ent->health = 50;
    // Overdue by 1 ms, so exactly one point is healed. The next time is counted from when the
    // point was due and not from now, so no time is lost between frames.
    ent->nextRegenTime = level.levelTime - 1;
    ent->client->ps.commandTime = level.levelTime - 8;
    Command(ent, level.levelTime);
    EXPECT_EQ(ent->health, 51);
    EXPECT_EQ(ent->nextRegenTime, level.levelTime - 1 + c.interval);
    EXPECT_EQ(ent->client->ps.stats[STAT_STATE] & (SS_HEALING_ACTIVE | SS_HEALING_2X | SS_HEALING_3X), c.bits);
    // The helper is credited with the healing and the healed player is not.
    if (helper && helper->client) EXPECT_TRUE(helper->client->pers.hasHealed);
    EXPECT_FALSE(ent->client->pers.hasHealed);
    // A linked helper could still be found by the search for nearby entities in the next row.
    if (helper && helper->client) trap_UnlinkEntity(helper);
  }
}

TEST_F(ThinkTest, RegenerationCatchesUpStopsAtFullAndNeverDividesByZero) {
  g_services.G_CreepCheck = [](gentity_t *) { return true; };
  // The class table is read-only to its users, so the const is cast away to try regeneration rates
  // that no class needs to have.
  classAttr_t *attrs = const_cast<classAttr_t *>(BG_ClassAttrs(CLS_LEVEL0));
  struct Case {
    const char *what;
    float regen;
    int health, late;  // ms the regeneration is overdue
    // At 10 points a second the interval is 100 ms. Overdue by 1000 ms, points are due at -1000,
    // -900 and so on up to 0, eleven in all, so 50 becomes 61. At 5000 a second the interval would
    // be 0 ms and is raised to 1, giving points at -1 and 0. Rates of zero or less heal nothing.
    int healed, next;  // health after, next time after (relative to now)
  } cases[] = {
      {"a second late", 10, 50, 1000, 61, 100},
      {"to the full only", 10, 95, 1000, 100, 100},
      {"a huge regen", 5000, 50, 1, 52, 1},
      {"no regen", 0, 50, 1, 50, -1},
      {"negative regen", -4, 50, 1, 50, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    attrs->regen = c.regen;
    gentity_t *ent = Player(1, TEAM_ALIENS, CLS_LEVEL0);
    ent->health = c.health;
    ent->credits[3] = 40;
    ent->nextRegenTime = level.levelTime - c.late;
    ent->client->ps.commandTime = level.levelTime - 8;
    Command(ent, level.levelTime);
    EXPECT_EQ(ent->health, c.healed);
    // A negative entry stands for the absolute time -1, not for a time relative to now.
    EXPECT_EQ(ent->nextRegenTime, c.next < 0 ? -1 : level.levelTime + c.next);
    EXPECT_EQ(ent->credits[3], c.healed == 100 ? 0 : 40) << "a full heal forgets who hurt it";
  }
}

// The trailing s in the setting selects moving to the spectators; the plain number drops the
// client. The last movement at 10000 plus 120 s sets the limit to 130000, and the warning comes
// ten seconds earlier. Both act only strictly after their time: 120000 and 130000 do nothing,
// 120008 and 130008 do.
TEST_F(ThinkTest, AnIdlePlayerIsWarnedThenMovedToTheSpectatorsOrDropped) {
  struct Case {
    const char *setting, *warning;
    bool dropped;
  } cases[] = {
      {"120s", "cp \"Ten seconds until inactivity spectate!\n\"", false},
      {"120", "cp \"Ten seconds until inactivity drop!\n\"", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    SetCvar("g_inactivity", c.setting);
    engine.serverCommands.clear();
    engine.drops.clear();
    level.levelTime = 10000;
    gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
    ent->client->ps.commandTime = level.levelTime - 8;
    Command(ent, level.levelTime, 127);  // moving: active until 130000
    // Sends a command with no movement or buttons, which does not push the limit back. A player
    // who sends commands is still idle if they are empty.
    auto idleAt = [&](int time) {
      level.levelTime = time;
      Command(ent, time);
    };
    idleAt(120000);
    EXPECT_TRUE(engine.CommandsTo(1).empty());
    idleAt(120008);
    EXPECT_EQ(engine.CommandsTo(1), std::vector<std::string>{c.warning});
    idleAt(130000);
    EXPECT_EQ(ent->client->pers.team, TEAM_HUMANS);
    idleAt(130008);
    if (c.dropped) {
      ASSERT_EQ(engine.drops.size(), 1u);
      EXPECT_EQ(engine.drops[0].reason, "Dropped due to inactivity");
    } else {
      EXPECT_TRUE(engine.drops.empty());
      EXPECT_EQ(ent->client->pers.team, TEAM_NONE);
      std::vector<std::string> told = engine.CommandsTo(-1);
      // Only the presence of this line is checked, because a team change may announce other things
      // to everyone as well.
      EXPECT_NE(std::find(told.begin(), told.end(),
                          "print_tr \"$1$^7 moved from $2$ to spectators due to inactivity\n\" Player1 human"),
                told.end());
    }
  }
}

TEST_F(ThinkTest, NoInactivityForAdminsWithTheFlagLocalClientsOrWhenItIsOff) {
  struct Case {
    const char *what, *setting;
    bool admin, local;
  } cases[] = {{"off", "0", false, false}, {"admin", "120", true, false}, {"local", "120", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetCvar("g_inactivity", c.setting);
    // Static because the lambda below captures nothing and so could not read an ordinary local
    // variable. It is assigned on every row, as an initialiser would run only once.
    static bool admin;
    admin = c.admin;
    g_services.admin_allowed = [](gentity_t *, const char *flag) { return admin && !strcmp(flag, "ACTIVITY"); };
    engine.serverCommands.clear();
    engine.drops.clear();
    level.levelTime = 10000;
    gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
    ent->client->pers.localClient = c.local;
    ent->client->ps.commandTime = level.levelTime - 8;
    Command(ent, level.levelTime, 127);
    // This is 490 s after the last movement, far beyond the 120 s setting, so only the exemption
    // can keep the player in the game.
    level.levelTime = 500000;
    Command(ent, level.levelTime);
    EXPECT_TRUE(engine.drops.empty());
    EXPECT_TRUE(engine.CommandsTo(1).empty());
    EXPECT_EQ(ent->client->pers.team, TEAM_HUMANS);
  }
}

// The damage rises in a straight line and ends at half of the 100 health: 25 more over the 45
// units from 75 to 120, and the same slope taken back to 40 gives 5.6, cut to 5. From 120 on it
// stays at 50, however long the fall.
TEST_F(ThinkTest, AFallHurtsByItsHeightAndTheClassesShare) {
  struct Case {
    int fallDist, damage;  // health 100, fall damage 0.5
  } cases[] = {{40, 5}, {75, 25}, {120, 50}, {400, 50}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fallDist);
    gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
    playerState_t *ps = &ent->client->ps;
    ps->stats[STAT_FALLDIST] = c.fallDist;
    // Taken before the event is added, as G_ClientEvents acts on events from this sequence number
    // up to the current one.
    int sequence = ps->eventSequence;
    BG_AddPredictableEvent(EV_FALL_FAR, 0, ps);
    G_ClientEvents(ent, sequence);
    EXPECT_EQ(ent->health, 100 - c.damage);
    EXPECT_EQ(ent->pain_debounce_time, level.levelTime + 200);
    EXPECT_GT(ps->velocity[2], 0.0f) << "a fall pushes up";
  }
}

// Counters at file level, which lets the hooks below count without capturing anything.
struct FireCount {
  static int primary, secondary, third;
};
int FireCount::primary, FireCount::secondary, FireCount::third;

TEST_F(ThinkTest, FireEventsFireTheirModesOnceEachFromTheRing) {
  g_services.G_FirePrimaryMode = [](gentity_t *) { FireCount::primary++; };
  g_services.G_FireSecondaryMode = [](gentity_t *) { FireCount::secondary++; };
  g_services.G_FireThirdMode = [](gentity_t *) { FireCount::third++; };
  gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  playerState_t *ps = &ent->client->ps;
  int sequence = ps->eventSequence;
  // Only the second to last four survive in the ring: one secondary shot, a third mode shot, a
  // jump and another third mode shot. Both primary shots are overwritten, and the jump fires
  // nothing.
  for (int event : {EV_FIRE_WEAPON, EV_FIRE_WEAPON, EV_FIRE_WEAPON2, EV_FIRE_WEAPON3, EV_JUMP, EV_FIRE_WEAPON3})
    BG_AddPredictableEvent(event, 0, ps);
  G_ClientEvents(ent, sequence);
  // Six events, but the ring holds the last four.
  EXPECT_EQ(FireCount::primary, 0);
  EXPECT_EQ(FireCount::secondary, 1);
  EXPECT_EQ(FireCount::third, 2);
}

// The push is g_shove times the pusher's mass over the other's, at most 150. A level4 has four
// times the mass of a level0, so 10 gives 40 and 100 would give 400 but stops at 150; turned
// round, 1 gives 0.25. An enemy is moved only while it stands on the pusher, and a pusher that
// does not move shoves nobody.
TEST_F(ThinkTest, ShovesFollowTheMassRule) {
  struct Case {
    const char *what;
    int pusherTeam, pusherClass, pushedTeam, pushedClass;
    const char *shove;
    bool standsOnPusher;
    int forward;
    float push;
    // The knockback time in ms is twice the push, held between 50 and 200: 4 gives 50, 40 gives
    // 80, 60 gives 120 and 150 gives 200. No push leaves it at 0.
    int pmTime;
  } cases[] = {
      {"level4 shoves a level0", TEAM_ALIENS, CLS_LEVEL4, TEAM_ALIENS, CLS_LEVEL0, "1", false, 127, 4, 50},
      {"harder", TEAM_ALIENS, CLS_LEVEL4, TEAM_ALIENS, CLS_LEVEL0, "10", false, 127, 40, 80},
      {"at most 150", TEAM_ALIENS, CLS_LEVEL4, TEAM_ALIENS, CLS_LEVEL0, "100", false, 127, 150, 200},
      {"a battle suit weighs 200", TEAM_HUMANS, CLS_HUMAN_BSUIT, TEAM_HUMANS, CLS_HUMAN_BASE, "30", false, 127,
       60, 120},
      {"a light one barely", TEAM_ALIENS, CLS_LEVEL0, TEAM_ALIENS, CLS_LEVEL4, "1", false, 127, 0.25f, 50},
      {"an enemy standing on it", TEAM_HUMANS, CLS_HUMAN_BASE, TEAM_ALIENS, CLS_LEVEL0, "10", true, 127, 10, 50},
      {"an enemy beside it", TEAM_HUMANS, CLS_HUMAN_BASE, TEAM_ALIENS, CLS_LEVEL0, "10", false, 127, 0, 0},
      {"not moving", TEAM_ALIENS, CLS_LEVEL4, TEAM_ALIENS, CLS_LEVEL0, "10", false, 0, 0, 0},
      {"no shoving", TEAM_ALIENS, CLS_LEVEL4, TEAM_ALIENS, CLS_LEVEL0, "0", false, 127, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetCvar("g_shove", c.shove);
    gentity_t *pusher = Player(1, c.pusherTeam, c.pusherClass);
    // Placed at (30, 40) from the pusher, 50 units away, so the push splits into 0.6 and 0.8 of
    // its size along x and y.
    gentity_t *pushed = Player(2, c.pushedTeam, c.pushedClass, 30, 40);
    if (c.pusherClass == CLS_HUMAN_BSUIT) BG_GiveUpgrade(UPG_BSUIT, pusher->client->ps.stats);
    if (c.standsOnPusher) pushed->client->ps.groundEntityNum = 1;
    pusher->client->pers.cmd.forwardmove = (int8_t)c.forward;
    // G_ClientImpacts is given a zeroed move with one touched entity, number 2, so no real
    // collision has to be arranged.
    pmove_t pm;
    memset(&pm, 0, sizeof(pm));
    pm.numtouch = 1;
    pm.touchents[0] = 2;
    G_ClientImpacts(pusher, &pm);
    const float *v = pushed->client->ps.velocity;
    EXPECT_NEAR(v[0], c.push * 0.6f, 1e-3f);
    EXPECT_NEAR(v[1], c.push * 0.8f, 1e-3f);
    EXPECT_EQ(pushed->client->ps.pm_time, c.pmTime);
    EXPECT_EQ(!!(pushed->client->ps.pm_flags & PMF_TIME_KNOCKBACK), c.pmTime != 0);
  }
}

TEST_F(ThinkTest, DrowningGrowsByTwoUpToFifteenAndLavaAndSlimeBurnByDepth) {
  // A class with 400 health, because the bites add up to 84 and the worst burn takes 90; the
  // player has to live through them.
  gentity_t *ent = Player(1, TEAM_ALIENS, CLS_LEVEL4);
  ent->watertype = CONTENTS_WATER;
  G_ClientWorldEffects(ent);  // a breath: air for 12 s
  ent->waterlevel = 3;
  std::vector<int> bites;
  // Each step is one second. The air runs out after twelve, and the bite comes only strictly after
  // that, so steps 13 to 20 give the eight bites. Each is 2 more than the last, from 4 to 14, and
  // then 15 is the most.
  for (int i = 0; i < 12 + 8; i++) {
    level.levelTime += 1000;
    int health = ent->health;
    G_ClientWorldEffects(ent);
    if (ent->health != health) bites.push_back(health - ent->health);
  }
  EXPECT_EQ(bites, (std::vector<int>{4, 6, 8, 10, 12, 14, 15, 15}));
  ent->waterlevel = 1;
  G_ClientWorldEffects(ent);
  EXPECT_EQ(ent->damage, 2) << "a breath resets it";

  struct Case {
    int contents, level, damage;
  } cases[] = {{CONTENTS_LAVA, 1, 30},
               {CONTENTS_LAVA, 3, 90},
               {CONTENTS_SLIME, 2, 20},
               {CONTENTS_LAVA | CONTENTS_SLIME, 1, 40},
               {CONTENTS_LAVA, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.damage);
    ent = Player(1, TEAM_ALIENS, CLS_LEVEL4);
    ent->waterlevel = c.level;
    ent->watertype = c.contents;
    // Gives the player air, so that at depth 3 drowning cannot add to the burn.
    ent->client->airOutTime = level.levelTime + 5000;
    G_ClientWorldEffects(ent);
    EXPECT_EQ(400 - ent->health, c.damage);
  }
}

TEST_F(ThinkTest, PainShowsAtMostEvery700MsAndLagAfterASecondWithoutCommands) {
  gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  gclient_t *client = ent->client;
  std::vector<int> painAt;
  for (int t = 0; t <= 1500; t += 100) {
    level.levelTime = 10000 + t;
    // Keeps the client from counting as lagging while the pain is tested.
    client->lastCmdTime = level.levelTime;
    client->damage_blood = 3;
    VectorSet(client->damage_from, 0, 1, 0);
    int sequence = client->ps.eventSequence;
    ClientEndFrame(ent);
    if (Has(EventsSince(ent, sequence), EV_PAIN)) painAt.push_back(t);
    EXPECT_EQ(client->ps.damageCount, 3);
    // The damage gathered in a frame is passed to the player state and then cleared, even in
    // frames too early for another pain event. If it stayed, the next frame would show it again.
    EXPECT_EQ(client->damage_blood, 0);
  }
  // More than 700 ms must pass, so 700 itself is too early and 800 is the first call that
  // qualifies.
  EXPECT_EQ(painAt, (std::vector<int>{0, 800}));
  // The direction is sent as a byte, with 256 steps to a full turn; (0, 1, 0) is 90 degrees, and
  // 90 / 360 × 256 = 64.
  EXPECT_EQ(client->ps.damageYaw, 64) << "a quarter turn";

  struct Case {
    int sinceCommand;
    bool lagging;
  } lag[] = {{0, false}, {1000, false}, {1001, true}};
  for (const Case &c : lag) {
    client->lastCmdTime = level.levelTime - c.sinceCommand;
    ClientEndFrame(ent);
    // The flag has to be cleared again as well as set, and reach both the player state and the
    // entity state. Exactly 1000 ms is not yet lag.
    EXPECT_EQ(!!(client->ps.eFlags & EF_CONNECTION), c.lagging) << c.sinceCommand;
    EXPECT_EQ(!!(ent->s.eFlags & EF_CONNECTION), c.lagging);
  }
}

// ClientEndFrame copies the target's player state over the follower's, so whatever belongs to the
// follower must be put back afterwards. Score and ping are given different values on both sides to
// show whose remain. The queue flag is dropped and the follow flag set.
TEST_F(ThinkTest, AFollowerCopiesItsTargetButKeepsItsScoreAndPing) {
  gentity_t *target = Player(2, TEAM_ALIENS, CLS_LEVEL3, 100, 200, 24);
  target->client->ps.persistant[PERS_SCORE] = 77;
  target->client->ps.ping = 250;
  target->client->ps.stats[STAT_HEALTH] = 150;
  gentity_t *ent = Player(1, TEAM_NONE, CLS_SPECTATOR);
  gclient_t *client = ent->client;
  client->sess.spectatorState = SPECTATOR_FOLLOW;
  client->sess.spectatorClient = 2;
  client->ps.persistant[PERS_SCORE] = 5;
  client->ps.ping = 40;
  client->ps.pm_flags = PMF_QUEUED;
  ClientEndFrame(ent);
  EXPECT_EQ(client->ps.origin[1], 200.0f);
  EXPECT_EQ(client->ps.stats[STAT_HEALTH], 150);
  EXPECT_EQ(client->ps.persistant[PERS_SCORE], 5);
  EXPECT_EQ(client->ps.ping, 40);
  EXPECT_EQ(client->ps.pm_flags & (PMF_FOLLOW | PMF_QUEUED), PMF_FOLLOW);

  // Its commands run even when their time stands still.
  client->ps.commandTime = level.levelTime;
  Command(ent, level.levelTime, 0, 0, BUTTON_WALKING);
  EXPECT_EQ(client->buttons, BUTTON_WALKING);
}

int lastMenuClient = -1;

// The menu opens when attack is newly pressed, and which one depends on the player's team. The
// spectator flies at its own flySpeed, loses the weapon it was given, and must not be linked, so
// it does not get in the way of other players.
TEST_F(ThinkTest, ASpectatorsAttackOpensItsTeamsMenuAndItFliesUnlinked) {
  struct Case {
    int team;
    const char *menu;
  } cases[] = {{TEAM_NONE, "servermenu 1"}, {TEAM_ALIENS, "servermenu 15"}, {TEAM_HUMANS, "servermenu 39"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.menu);
    engine.serverCommands.clear();
    gentity_t *ent = Player(1, c.team, CLS_SPECTATOR);
    gclient_t *client = ent->client;
    client->sess.spectatorState = SPECTATOR_FREE;
    client->pers.flySpeed = 800;
    client->ps.weapon = WPN_BLASTER;
    // Gives the move 100 ms, long enough for the origin to change visibly.
    client->ps.commandTime = level.levelTime - 100;
    Command(ent, level.levelTime, 127, 0, BUTTON_ATTACK);
    EXPECT_EQ(engine.CommandsTo(1), std::vector<std::string>{c.menu});
    EXPECT_EQ(client->ps.pm_type, PM_SPECTATOR);
    EXPECT_EQ(client->ps.speed, 800);
    EXPECT_EQ(client->ps.weapon, WPN_NONE);
    EXPECT_GT(client->ps.origin[0], 0.0f);
    EXPECT_FALSE(ent->r.linked);
    // Holding the button opens nothing more.
    level.levelTime += 100;
    Command(ent, level.levelTime, 127, 0, BUTTON_ATTACK);
    EXPECT_EQ(engine.CommandsTo(1).size(), 1u);
  }
}

TEST_F(ThinkTest, ADueSuicideKillsAndTheDeadOnlyMove) {
  gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  // Due at 10050: the command at 10000 must leave the player alive and the one at 10100 kills it.
  // The time is then reset to 0, so the suicide cannot happen twice.
  ent->suicideTime = level.levelTime + 50;
  ent->client->ps.commandTime = level.levelTime - 8;
  Command(ent, level.levelTime);
  EXPECT_GT(ent->health, 0) << "not yet";
  level.levelTime += 100;
  Command(ent, level.levelTime);
  EXPECT_LE(ent->health, 0);
  EXPECT_EQ(ent->client->ps.stats[STAT_HEALTH], 0);
  EXPECT_EQ(ent->suicideTime, 0);
  EXPECT_EQ(ent->client->respawnTime, level.levelTime + 1700);
  EXPECT_EQ(ent->client->ps.persistant[PERS_SCORE], -3);

  // Dead: its buttons and timers stand still.
  int stamina = ent->client->ps.stats[STAT_STAMINA];
  level.levelTime += 500;
  // The command carries a button and half a second of time. Were the dead treated like the living,
  // the button would be stored and stamina would rise.
  Command(ent, level.levelTime, 0, 0, BUTTON_ACTIVATE);
  EXPECT_EQ(ent->client->ps.pm_type, PM_DEAD);
  EXPECT_EQ(ent->client->buttons, 0);
  EXPECT_EQ(ent->client->ps.stats[STAT_STAMINA], stamina);
}

TEST_F(ThinkTest, TheDeadRespawnOnlyOnceTheirTimeHasComeAndLeaveACorpse) {
  gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE, 40, 0, 24);
  gclient_t *client = ent->client;
  client->lastCmdTime = level.levelTime;
  ent->health = 0;
  // The respawn is due when the level time reaches this value, not later: the first frame at 10000
  // is too early, and the one at exactly 10100 respawns.
  client->respawnTime = level.levelTime + 100;
  ClientEndFrame(ent);
  EXPECT_EQ(client->ps.stats[STAT_HEALTH], 0);
  EXPECT_TRUE(ent->s.eFlags & EF_DEAD);
  // The corpse is an entity of its own outside the client slots, so the search starts after them.
  auto corpses = [] {
    std::vector<gentity_t *> out;
    for (int n = MAX_CLIENTS; n < level.num_entities; n++)
      if (g_entities[n].inuse && g_entities[n].s.eType == ENT_CORPSE) out.push_back(&g_entities[n]);
    return out;
  };
  EXPECT_TRUE(corpses().empty()) << "not yet";

  level.levelTime += 100;
  client->pers.classSelection = CLS_HUMAN_BASE;
  ClientEndFrame(ent);
  std::vector<gentity_t *> bodies = corpses();
  ASSERT_EQ(bodies.size(), 1u);
  // The body stays where the player died, at x = 40, while the player itself goes back to choosing
  // a class. The earlier choice is cleared, or it could spawn again at once.
  EXPECT_EQ(bodies[0]->r.currentOrigin[0], 40.0f);
  EXPECT_EQ(client->pers.classSelection, CLS_SPECTATOR);
  EXPECT_EQ(client->ps.stats[STAT_CLASS], CLS_SPECTATOR) << "it waits to spawn again";
}

std::vector<int> used;
// Notes the number of the entity used, so a test can check both what was used and in what order.
void RecordUse(gentity_t *self, gentity_t *, gentity_t *) { used.push_back(self->s.number); }

// The targets are taken away one by one to reach each fallback. The player looks along +x at the
// first; with that gone, its own team's thing at its side is used. The humans' thing behind is
// equally near but never used, so the last press tries to evolve and fails for lack of credits.
TEST_F(ThinkTest, UseReachesWhatThePlayerFacesElseSomethingNearElseTheEvolveMenu) {
  gentity_t *ent = Player(1, TEAM_ALIENS, CLS_LEVEL0);
  auto thing = [&](float x, float y, int team) {
    gentity_t *e = G_Spawn();
    e->use = RecordUse;
    e->buildableTeam = team;
    e->r.contents = CONTENTS_SOLID;
    VectorSet(e->r.mins, -8, -8, -8);
    VectorSet(e->r.maxs, 8, 8, 8);
    vec3_t at = {x, y, 24};
    G_SetOrigin(e, at);
    trap_LinkEntity(e);
    return e;
  };
  gentity_t *faced = thing(40, 0, TEAM_NONE);
  gentity_t *beside = thing(0, -40, TEAM_ALIENS);
  thing(-40, 0, TEAM_HUMANS);
  // Saved now, because the entities are freed before their numbers are compared.
  int facedNum = faced->s.number, besideNum = beside->s.number;
  // A press followed by a release, as only a newly pressed button counts. Level time advances with
  // both commands so that neither is stale.
  auto press = [&] {
    int sequence = ent->client->ps.eventSequence;
    level.levelTime += 100;
    Command(ent, level.levelTime, 0, 0, BUTTON_ACTIVATE);
    level.levelTime += 100;
    Command(ent, level.levelTime);  // released
    return EventsSince(ent, sequence);
  };
  ent->client->ps.commandTime = level.levelTime;
  press();
  EXPECT_EQ(used, (std::vector<int>{facedNum}));
  G_FreeEntity(faced);
  press();
  EXPECT_EQ(used, (std::vector<int>{facedNum, besideNum}));
  G_FreeEntity(beside);
  engine.serverCommands.clear();
  ent->client->pers.credit = 0;
  EXPECT_TRUE(Has(press(), EV_ALIEN_EVOLVE_FAILED));
  EXPECT_EQ(used.size(), 2u) << "another team's buildable is not used";
}

TEST_F(ThinkTest, APredictedEventGoesToEveryoneButThePlayer) {
  gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  playerState_t *ps = &ent->client->ps;
  // Equal counters mean that nothing is waiting to be sent. Starting at 6 puts the new events in
  // slots 6 & 3 = 2 and 7 & 3 = 3, and those two bits are also sent above the event number, so a
  // repeat of the same event can be told from the first.
  ps->eventSequence = ps->entityEventSequence = 6;
  BG_AddPredictableEvent(EV_JUMP, 0, ps);         // slot 2
  BG_AddPredictableEvent(EV_FALL_SHORT, 7, ps);  // slot 3
  ent->client->lastCmdTime = level.levelTime;
  ClientEndFrame(ent);
  // The player's own state carries the first, a carrier the second.
  EXPECT_EQ(ent->s.event, EV_JUMP | 2 << 8);
  EXPECT_EQ(ps->entityEventSequence, 8);
  gentity_t *carrier = nullptr;
  // Finds the temporary entity by its mark to be freed after its event; it lies outside the client
  // slots.
  for (int n = MAX_CLIENTS; n < level.num_entities; n++)
    if (g_entities[n].inuse && g_entities[n].freeAfterEvent) carrier = &g_entities[n];
  ASSERT_NE(carrier, nullptr);
  EXPECT_EQ(carrier->s.event, EV_FALL_SHORT | 3 << 8);
  EXPECT_EQ(carrier->s.eventParm, 7);
  EXPECT_EQ(carrier->s.eType, ENT_EVENTS + (EV_FALL_SHORT | 3 << 8));
  EXPECT_EQ(carrier->s.number, (int)(carrier - g_entities));
  EXPECT_TRUE(carrier->s.eFlags & EF_PLAYER_EVENT);
  // Sent to everyone except client 1, whose own prediction has already played the event. Sending
  // it there too would play it twice.
  EXPECT_TRUE(carrier->r.svFlags & SVF_NOTSINGLECLIENT);
  EXPECT_EQ(carrier->r.singleClient, 1);
  EXPECT_EQ(carrier->s.otherEntityNum, 1);
}

// A button must have changed for the client to become ready. Holding attack from before does not
// count, but adding the gesture button while attack is held does, and activate alone never does.
TEST_F(ThinkTest, DuringIntermissionAFreshAttackMeansReadyToExit) {
  struct Case {
    int before, now;
    bool ready;
  } cases[] = {{0, BUTTON_ATTACK, true},
               {0, BUTTON_ATTACK3, true},
               {BUTTON_ATTACK, BUTTON_ATTACK | BUTTON_GESTURE, true},
               {BUTTON_ATTACK, BUTTON_ATTACK, false},
               {0, BUTTON_ACTIVATE, false}};
  level.intermissionTime = level.levelTime;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.now);
    gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
    ent->client->buttons = c.before;
    ent->client->ps.eFlags = EF_FIRING | EF_FIRING2 | EF_FIRING3;
    ent->client->ps.commandTime = level.levelTime - 8;
    Command(ent, level.levelTime, 127, 0, c.now);
    EXPECT_EQ(ent->client->readyToExit, c.ready);
    EXPECT_EQ(ent->client->ps.eFlags, EF_FIRING3);
    // The command ends before any movement, so the state's time stays where it was in spite of the
    // full forward speed.
    EXPECT_EQ(ent->client->ps.commandTime, level.levelTime - 8) << "nobody moves";
  }
}

// What the touch and door hooks were called with, in order; the test empties the first between its
// steps.
std::vector<int> touched, doorsPassed;
void RecordTouch(gentity_t *self, gentity_t *, trace_t *) { touched.push_back(self->s.number); }

TEST_F(ThinkTest, TriggersAreTouchedByTheRealBoxAndSpectatorsOnlyPassDoors) {
  g_services.G_SpectatorTriggerDoor = [](gentity_t *trigger, gentity_t *) {
    doorsPassed.push_back(trigger->s.number);
  };
  auto trigger = [&](float x, bool enabled, int type) {
    gentity_t *e = G_Spawn();
    e->touch = RecordTouch;
    e->enabled = enabled;
    e->s.eType = type;
    e->r.contents = CONTENTS_TRIGGER;
    VectorSet(e->r.mins, -4, -4, -4);
    VectorSet(e->r.maxs, 4, 4, 4);
    vec3_t at = {x, 0, 24};
    G_SetOrigin(e, at);
    trap_LinkEntity(e);
    return e->s.number;
  };
  // The disabled trigger lies well inside the player's box, so only its enabled field can keep it
  // out of the lists. The one at 27 covers x from 23 to 31.
  int inside = trigger(0, true, ENT_GENERAL);
  int off = trigger(10, false, ENT_GENERAL);
  int near = trigger(27, true, ENT_GENERAL);  // in the widened box, not the real one
  int teleporter = trigger(5, true, ENT_TELEPORTER);
  (void)off;

  gentity_t *ent = Player(1, TEAM_HUMANS, CLS_HUMAN_BASE);
  G_TouchTriggers(ent);
  EXPECT_EQ(touched, (std::vector<int>{inside, teleporter}));
  EXPECT_TRUE(doorsPassed.empty());

  touched.clear();
  ent->client->sess.spectatorState = SPECTATOR_FREE;
  G_TouchTriggers(ent);
  // A free spectator still goes through teleporters. Other triggers are passed to the door hook
  // instead of being touched, and there the widened box is enough, so the trigger at 27 is in the
  // list.
  EXPECT_EQ(touched, (std::vector<int>{teleporter}));
  EXPECT_EQ(doorsPassed, (std::vector<int>{inside, near}));

  touched.clear();
  ent->client->sess.spectatorState = SPECTATOR_NOT;
  ent->client->ps.stats[STAT_HEALTH] = 0;
  G_TouchTriggers(ent);
  EXPECT_TRUE(touched.empty()) << "the dead touch nothing";
}

}  // namespace
