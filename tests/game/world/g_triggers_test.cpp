// Sensors, controls and effects on the map writer's "triggers" scene in the
// engine's collision model: player sensors by team, class and equipment, rearming,
// stage sensors, relays and their delays, limited relays, timers, support
// sensors; hurt, heal and ammo volumes, funds, prints and the aim of a push.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "world/world_fixture.h"

namespace {

// Tests that bring their own entities begin the string with this block, because the engine's
// entity parser expects the worldspawn first.
const std::string kWorld = EntityBlock({{"classname", "worldspawn"}});

// What an entity's act was called with; its own act is put aside.
struct ActLog {
  struct Act {
    int time;
    gentity_t *caller, *activator;
  };
  static std::vector<Act> acts;
  // An act is a plain function pointer with no object behind it, so the log has to be static. It
  // is shared by all tests and must be emptied between measurements.
  static void Record(gentity_t *self, gentity_t *caller, gentity_t *activator) {
    acts.push_back({level.levelTime, caller, activator});
  }
};
std::vector<ActLog::Act> ActLog::acts;

// Tests start a level, put a recorder on the entity that should be called, then fire the source by
// hand or run frames, and check who was called and when. Entities belong to the level just
// started, so pointers and recorders have to be set up again after every Start.
class TriggerTest : public WorldTest {
 protected:
  // Without entities the scene's own are used, as the timer, support and push tests do; a string
  // replaces them. The log is cleared last, which drops anything recorded before or during the
  // level start.
  void Start(const std::string &entities = "") {
    mwScene scene;
    MW_SceneTriggers(&scene);
    StartOn(scene, entities);
    ActLog::acts.clear();
  }
  // Only the first name of an entity is compared, and where two share it the first found is
  // returned. A missing one fails the test but still comes back as null.
  gentity_t *Named(const char *name) {
    gentity_t *ent = G_IterateEntities(nullptr, nullptr, false, FOFS(names[0]), name);
    EXPECT_NE(ent, nullptr) << name;
    return ent;
  }
  gentity_t *Model(int n) {
    // Brush entities are found by their submodel key, so 3 looks for "*3", the same string the
    // entity blocks use.
    std::string name = "*" + std::to_string(n);
    return G_IterateEntities(nullptr, nullptr, false, FOFS(model), name.c_str());
  }
  // Its acts go to the log instead.
  gentity_t *Logged(const char *name) {
    gentity_t *ent = Named(name);
    // The entity's own behaviour is lost until the next Start, so use this on a target and not on
    // a link in the chain under test.
    ent->act = ActLog::Record;
    return ent;
  }
  gentity_t *Someone(int clientNum, int team, int playerClass) {
    gentity_t *ent = Player(clientNum, team, playerClass, 0, 0, 24);
    // The player state gets the same health as the entity, and a maximum of 100, which is the
    // ceiling in the heal test. Where he stands is of no account in tests that call touch
    // directly.
    ent->client->ps.stats[STAT_HEALTH] = ent->health;
    ent->client->ps.stats[STAT_MAX_HEALTH] = 100;
    return ent;
  }
  int CommandsTo(int client) { return (int)engine.CommandsTo(client).size(); }
};

// ---- Sensors ----

TEST_F(TriggerTest, PlayerSensorsFireByTeamClassAndEquipment) {
  // The order matters: values up to ALIEN2 are turned into the alien team below, so a new human
  // kind belongs after it.
  enum { ALIEN0, ALIEN2, HUMAN_RIFLE, HUMAN_ARMOUR, HUMAN_BARE };
  // Team "0" accepts both sides, "1" aliens and "2" humans. Negation reverses the list, not the
  // team: with "level0, level1" negated for team 1, a level2 fires the sensor but a human still
  // does not. With no list at all, negation shuts out a player who would otherwise match.
  struct Case {
    const char *team, *classes, *equipment;
    bool negated;
    int who;
    bool fires;
  } cases[] = {
      {"0", "", "", false, ALIEN0, true},
      {"0", "", "", false, HUMAN_BARE, true},
      {"0", "", "", true, HUMAN_BARE, false},
      {"2", "", "", false, ALIEN0, false},
      {"1", "level0, level1", "", false, ALIEN0, true},
      {"1", "level0, level1", "", false, ALIEN2, false},
      {"1", "level0, level1", "", false, HUMAN_BARE, false},
      {"1", "level0, level1", "", true, ALIEN2, true},
      {"1", "level0, level1", "", true, ALIEN0, false},
      {"1", "level0, level1", "", true, HUMAN_BARE, false},
      // Lists of the other team's kind: the sensor does not ask, negated or not.
      {"0", "level0", "", false, HUMAN_BARE, false},
      {"0", "level0", "", true, HUMAN_BARE, false},
      {"0", "", "rifle", true, ALIEN0, false},
      {"2", "", "rifle, larmour", false, HUMAN_RIFLE, true},
      {"2", "", "rifle, larmour", false, HUMAN_ARMOUR, true},
      {"2", "", "rifle, larmour", false, HUMAN_BARE, false},
      {"2", "", "rifle, larmour", true, HUMAN_BARE, true},
      {"0", "", "rifle", false, ALIEN0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("team ") + c.team + " classes '" + c.classes + "' equipment '" + c.equipment + "' " +
                 (c.negated ? "negated " : "") + std::to_string(c.who));
    // Each case gets a fresh level, so a sensor still waiting to rearm from the previous case
    // cannot hide a result.
    Start(kWorld +
          EntityBlock({{"classname", "sensor_player"},
                       {"model", "*3"},
                       {"team", c.team},
                       {"classes", c.classes},
                       {"equipment", c.equipment},
                       {"spawnflags", c.negated ? "2" : "0"},
                       {"target", "seen"}}) +
          EntityBlock({{"classname", "pos_target"}, {"name", "seen"}}));
    Logged("seen");
    int team = c.who <= ALIEN2 ? TEAM_ALIENS : TEAM_HUMANS;
    int playerClass = c.who == ALIEN0 ? CLS_LEVEL0 : c.who == ALIEN2 ? CLS_LEVEL2 : CLS_HUMAN_BASE;
    gentity_t *player = Someone(0, team, playerClass);
    // A weapon and an upgrade are stored in different places, yet one equipment list must match
    // either. HUMAN_BARE gets neither.
    if (c.who == HUMAN_RIFLE) player->client->ps.stats[STAT_WEAPON] = WPN_RIFLE;
    if (c.who == HUMAN_ARMOUR) BG_GiveUpgrade(UPG_LARMOUR, player->client->ps.stats);
    gentity_t *sensor = Model(3);
    sensor->touch(sensor, player, nullptr);
    EXPECT_EQ(ActLog::acts.size(), c.fires ? 1u : 0u);
    if (c.fires) EXPECT_EQ(ActLog::acts[0].activator, player);
  }
}

TEST_F(TriggerTest, TouchSensorsRearmAfterTheirWaitOrGoWhenTheyHaveNone) {
  Start(kWorld + EntityBlock({{"classname", "sensor_player"}, {"model", "*3"}, {"target", "seen"}}) +
        EntityBlock({{"classname", "sensor_player"}, {"model", "*4"}, {"wait", "-1"}, {"target", "seen"}}) +
        EntityBlock({{"classname", "pos_target"}, {"name", "seen"}}));
  Logged("seen");
  gentity_t *rearming = Model(3), *once = Model(4);
  gentity_t *player = Someone(0, TEAM_HUMANS, CLS_HUMAN_BASE);
  for (int t = 1000; t <= 1600; t += FRAME_MSEC) {
    // The level already stands at 1000 after the start, so the first touch happens without running
    // a frame.
    if (t > 1000) RunFrame(t);
    rearming->touch(rearming, player, nullptr);
    // The sensor without a wait may lose its touch before it is freed, so both are checked before
    // the call.
    if (once->inuse && once->touch) once->touch(once, player, nullptr);
  }
  std::vector<int> times;
  for (const auto &act : ActLog::acts) times.push_back(act.time);
  // Both sensors fire at 1000, the rearming one again at 1500. Its next turn would be 2000, after
  // the loop ends.
  EXPECT_EQ(times, (std::vector<int>{1000, 1000, 1500})) << "the default wait of 0.5 s";
  EXPECT_FALSE(once->inuse);
  // The spent sensor is freed 100 ms after it fired, not inside its own touch.
  EXPECT_EQ(once->freetime, 1100);
}

TEST_F(TriggerTest, StageSensorsFireOnRisesOnly) {
  // The first sensor wants team 1 reaching stage 2; the second names neither team nor stage and
  // hears every rise. So team 1 going from 1 to 2 fires both, team 2 doing the same fires one, and
  // a fall or an unchanged stage fires none.
  Start(kWorld + EntityBlock({{"classname", "sensor_stage"}, {"stage", "2"}, {"team", "1"}, {"target", "seen"}}) +
        EntityBlock({{"classname", "sensor_stage"}, {"target", "seen"}, {"name", "any"}}) +
        EntityBlock({{"classname", "pos_target"}, {"name", "seen"}}));
  Logged("seen");
  struct Case {
    int team, from, to;
    size_t fired;  // by both sensors
  } cases[] = {{1, 1, 2, 2}, {1, 2, 1, 0}, {2, 1, 2, 1}, {1, 0, 1, 1}, {1, 2, 2, 0}};
  for (const Case &c : cases) {
    ActLog::acts.clear();
    G_NotifyStageChange(c.team, c.from, c.to);
    EXPECT_EQ(ActLog::acts.size(), c.fired) << c.team << " " << c.from << " -> " << c.to;
  }
  // Acting on a sensor_stage toggles it: disabled, it hears nothing.
  gentity_t *any = Named("any");
  any->act(any, any, nullptr);
  ActLog::acts.clear();
  G_NotifyStageChange(2, 0, 1);
  EXPECT_TRUE(ActLog::acts.empty());
}

TEST_F(TriggerTest, RelaysDelayAndANewActReplacesAPendingOne) {
  struct Case {
    const char *classname, *wait, *delay;
    // Rows with empty keys state the defaults: no delay for the two relays and 1000 ms for
    // target_delay. Keys are in seconds, so "0.5" gives 500.
    int firesAfter;  // ms after the act
  } cases[] = {
      {"ctrl_relay", "", "", 0},        {"ctrl_relay", "1", "", 1000}, {"target_delay", "", "", 1000},
      {"target_delay", "", "0.5", 500}, {"target_relay", "", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.classname);
    // The ctrl_ classes name their target under "onAct" and the target_ classes under "target";
    // the first letter of the class name decides.
    std::vector<std::pair<std::string, std::string>> relay = {
        {"classname", c.classname}, {"name", "r"}, {c.classname[0] == 'c' ? "onAct" : "target", "seen"}};
    // An empty value is left out altogether, so the entity falls back to its own default instead
    // of reading an empty key.
    if (c.wait[0]) relay.push_back({"wait", c.wait});
    if (c.delay[0]) relay.push_back({"delay", c.delay});
    Start(kWorld + EntityBlock(relay) + EntityBlock({{"classname", "pos_target"}, {"name", "seen"}}));
    Logged("seen");
    gentity_t *r = G_IterateEntities(nullptr, nullptr, false, FOFS(names[0]), "r");
    RunUntil(1100);
    r->act(r, r, nullptr);
    // The extra 500 ms would show a late or second call.
    RunUntil(1100 + c.firesAfter + 500);
    ASSERT_EQ(ActLog::acts.size(), 1u);
    EXPECT_EQ(ActLog::acts[0].time, 1100 + c.firesAfter);
  }

  Start(kWorld + EntityBlock({{"classname", "ctrl_relay"}, {"name", "r"}, {"wait", "1"}, {"onAct", "seen"}}) +
        EntityBlock({{"classname", "pos_target"}, {"name", "seen"}}));
  Logged("seen");
  gentity_t *r = Named("r");
  // Acted on at 1000, the relay would fire at 2000. The second act at 1500 restarts the one-second
  // wait, which leaves a single call at 2500 and none at 2000.
  r->act(r, r, nullptr);
  RunUntil(1500);
  r->act(r, r, nullptr);
  RunUntil(3000);
  ASSERT_EQ(ActLog::acts.size(), 1u);
  EXPECT_EQ(ActLog::acts[0].time, 2500);
}

TEST_F(TriggerTest, CallsBetweenRelaysStopAtTheDepthAndAtTheChainsLength) {
  struct Case {
    const char *what, *entities, *warning;
  } cases[] = {
      {"two relays calling each other",
       R"({ "classname" "ctrl_relay" "name" "a" "onAct" "b" } { "classname" "ctrl_relay" "name" "b" "onAct" "a" })",
       "calls nested more than 64 deep"},
      // Each call reaches both: 2^64 calls deep, unless the chain is bounded.
      {"two relays of one name calling it",
       R"({ "classname" "ctrl_relay" "name" "a" "onAct" "a" } { "classname" "ctrl_relay" "name" "a" "onAct" "a" })",
       "more than 4096 calls in one chain"},
      {"two timers of one name calling it",
       R"({ "classname" "sensor_timer" "name" "a" "target" "a" } )"
       R"({ "classname" "sensor_timer" "name" "a" "target" "a" })",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start(kWorld + c.entities + "\n");
    gentity_t *a = Named("a");
    // Reaching a limit must end in a printed warning and a return from the outer call, not in a
    // game error that stops the level.
    GameError e = CatchGameError([&] { a->act(a, a, nullptr); });
    EXPECT_FALSE(e.raised) << e.text;
    EXPECT_NE(engine.printed.find(c.warning), std::string::npos);
    // The depth counter has to unwind fully; a remainder would bring every later chain closer to
    // the limit.
    EXPECT_EQ(level.entityCallDepth, 0);
    // Later frames must also survive the loop, since timers act again on their own.
    RunUntil(3000);
  }
}

TEST_F(TriggerTest, TheTimerChainFiresThreeTimesThroughTheLimitedRelay) {
  Start();
  gentity_t *limited = Named("limited"), *horn = Named("horn");
  // The scene sets the limit at 3, which is why the list of sounds below has three entries.
  EXPECT_EQ(limited->count, 3);
  std::vector<int> sounds;
  int lastEvent = horn->s.event;
  for (int t = 1025; t <= 9000; t += FRAME_MSEC) {
    RunFrame(t);
    // The whole event value is compared first, event bits included, so the same sound played twice
    // still counts as two. The bits are masked only to tell what kind of event it is.
    if (horn->s.event != lastEvent && (horn->s.event & ~EV_EVENT_BITS) == EV_GENERAL_SOUND) sounds.push_back(t);
    lastEvent = horn->s.event;
  }
  // The timer fires 100 ms after the start and then every 2 s; the relay waits 0.5 s.
  EXPECT_EQ(sounds, (std::vector<int>{1600, 3600, 5600}));
  EXPECT_FALSE(limited->inuse);
}

TEST_F(TriggerTest, SupportSensorsFireEvery100MsWithTheSupplierAsActivator) {
  Start();
  Logged("supplied");
  gentity_t *power = OfClass("sensor_power")[0], *creep = OfClass("sensor_creep")[0];
  RunUntil(2000);  // the map's buildables stand 200 ms after the start
  gentity_t *reactor = G_FindBuildable(BLD_REACTOR), *overmind = G_FindBuildable(BLD_OVERMIND);
  ASSERT_TRUE(reactor && overmind);
  EXPECT_NE(G_FindBuildable(BLD_TELENODE), nullptr) << "at the bottom of the pool";
  // Acts from before 2000 are dropped, leaving a window of 500 ms: five calls from each sensor at
  // one per 100 ms.
  ActLog::acts.clear();
  RunUntil(2500);
  int byPower = 0, byCreep = 0;
  for (const auto &act : ActLog::acts) {
    if (act.caller == power && act.activator == reactor) byPower++;
    if (act.caller == creep && act.activator == overmind) byCreep++;
  }
  EXPECT_EQ(byPower, 5);
  EXPECT_EQ(byCreep, 5);
  // The sum equals the whole log, so no call came with another caller or activator.
  EXPECT_EQ(byPower + byCreep, (int)ActLog::acts.size());

  // A support sensor without a team says so and goes.
  Start(kWorld + EntityBlock({{"classname", "sensor_support"}, {"origin", "0 0 32"}, {"target", "x"}}));
  gentity_t *support = OfClass("sensor_support")[0];
  RunUntil(1100);
  EXPECT_FALSE(support->inuse);
  EXPECT_NE(engine.printed.find("^1ERROR: ^7missing team field for"), std::string::npos);
}

// ---- Effects ----

TEST_F(TriggerTest, HurtVolumesKeepTheirOwnPacesAndHealStopsAtTheMaximum) {
  Start(kWorld + EntityBlock({{"classname", "env_afx_hurt"}, {"model", "*3"}, {"dmg", "5"}}) +
        EntityBlock({{"classname", "env_afx_hurt"}, {"model", "*4"}, {"dmg", "7"}, {"spawnflags", "16"}}) +
        EntityBlock({{"classname", "env_afx_heal"}, {"model", "*5"}}));
  gentity_t *fast = Model(3), *slow = Model(4), *heal = Model(5);
  gentity_t *player = Someone(0, TEAM_HUMANS, CLS_HUMAN_BASE);
  // Far more health than usual keeps the player alive through all the damage, so the total can be
  // read off at the end.
  player->health = 1000;
  for (int t = 1000; t < 2000; t += FRAME_MSEC) {
    if (t > 1000) RunFrame(t);
    // Both volumes are touched every frame and have to hold themselves back.
    fast->touch(fast, player, nullptr);
    slow->touch(slow, player, nullptr);
  }
  // Within the second the plain volume hits ten times for 5 and the one with spawnflag 16 once for
  // 7, leaving 943.
  EXPECT_EQ(player->health, 1000 - 10 * 5 - 7);

  // Healing adds 5 every 100 ms: 88 becomes 93, then 98, and the third step stops at 100 instead
  // of 103.
  player->health = 88;
  std::vector<int> healths;
  for (int t = 2000; t <= 2400; t += FRAME_MSEC) {
    RunFrame(t);
    heal->touch(heal, player, nullptr);
    if (t % 100 == 0) healths.push_back(player->client->ps.stats[STAT_HEALTH]);
  }
  EXPECT_EQ(healths, (std::vector<int>{93, 98, 100, 100, 100}));
}

TEST_F(TriggerTest, AmmoVolumesFillTheMainWeaponAClipAtATime) {
  Start();  // the level start reads the weapons
  const weaponAttr_t *rifle = BG_WeaponAttrs(WPN_RIFLE);
  int max = rifle->maxAmmo, clips = rifle->maxClips;
  // The rifle must have spare clips, or the case that turns a full magazine into one would mean
  // nothing.
  ASSERT_GT(clips, 0);
  // With a full magazine and room for a clip, the magazine becomes the clip and the added unit
  // starts a new one: max and 0 turn into 1 and 1. Spawnflag 4 leaves out the rifle, which does
  // not use energy, while 2 leaves out energy weapons and still serves it.
  struct Case {
    const char *what;
    int team, weapon, weaponstate, spawnflags, ammo, clips;
    int ammoAfter, clipsAfter;
  } cases[] = {
      {"one unit", TEAM_HUMANS, WPN_RIFLE, WEAPON_READY, 0, 5, 0, 6, 0},
      {"full: a clip", TEAM_HUMANS, WPN_RIFLE, WEAPON_READY, 0, max, 0, 1, 1},
      {"full with every clip", TEAM_HUMANS, WPN_RIFLE, WEAPON_READY, 0, max, clips, max, clips},
      {"not ready", TEAM_HUMANS, WPN_RIFLE, WEAPON_RELOADING, 0, 5, 0, 5, 0},
      {"an alien", TEAM_ALIENS, WPN_RIFLE, WEAPON_READY, 0, 5, 0, 5, 0},
      {"energy only", TEAM_HUMANS, WPN_RIFLE, WEAPON_READY, 4, 5, 0, 5, 0},
      {"no energy", TEAM_HUMANS, WPN_RIFLE, WEAPON_READY, 2, 5, 0, 6, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start(kWorld +
          EntityBlock({{"classname", "env_afx_ammo"}, {"model", "*6"}, {"spawnflags", std::to_string(c.spawnflags)}}));
    gentity_t *volume = Model(6);
    gentity_t *player = Someone(0, c.team, c.team == TEAM_HUMANS ? CLS_HUMAN_BASE : CLS_LEVEL0);
    playerState_t *ps = &player->client->ps;
    // The alien is given the rifle as well, so his team is what denies him the ammo.
    ps->stats[STAT_WEAPON] = c.weapon;
    ps->weaponstate = c.weaponstate;
    ps->ammo = c.ammo;
    ps->clips = c.clips;
    volume->touch(volume, player, nullptr);
    volume->touch(volume, player, nullptr);  // the same frame: nothing more
    EXPECT_EQ(ps->ammo, c.ammoAfter);
    EXPECT_EQ(ps->clips, c.clipsAfter);
  }
}

TEST_F(TriggerTest, FundsAreA16BitAmountAndNeverTakeBelowZero) {
  // The amount wraps to a signed 16-bit value before it is added. 40000 becomes 40000 - 65536 =
  // -25536, which takes 1000 credits to 0; 70000 becomes 4464, and the sum of 5464 is cut to
  // HUMAN_MAX_CREDITS.
  struct Case {
    const char *amount;
    int credit, after;
  } cases[] = {
      {"-500", 300, 0}, {"-500", 800, 300}, {"40000", 1000, 0}, {"70000", 1000, HUMAN_MAX_CREDITS}, {"250", 100, 350}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.amount);
    Start(kWorld + EntityBlock({{"classname", "game_funds"}, {"name", "f"}, {"amount", c.amount}}));
    gentity_t *funds = Named("f"), *player = Someone(0, TEAM_HUMANS, CLS_HUMAN_BASE);
    player->client->pers.credit = c.credit;
    // The money goes to the activator, the third argument, and not to the caller.
    funds->act(funds, funds, player);
    EXPECT_EQ(player->client->pers.credit, c.after);
  }
}

TEST_F(TriggerTest, PrintsReachWhomTheirSpawnflagsSay) {
  // Flag 1 reaches the humans, 2 the aliens and 3 both, one command per client. With 4 the message
  // goes to the activator, here the alien. The spectator is reached only by the broadcast of 0.
  struct Case {
    int spawnflags;
    std::vector<int> recipients;  // -1: every client at once
  } cases[] = {{0, {-1}}, {1, {0}}, {2, {1}}, {3, {0, 1}}, {4, {1}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spawnflags);
    Start(kWorld + EntityBlock({{"classname", "target_print"},
                                {"name", "p"},
                                {"spawnflags", std::to_string(c.spawnflags)},
                                {"message", "first\\nsecond"}}));
    gentity_t *print = Named("p");
    Someone(0, TEAM_HUMANS, CLS_HUMAN_BASE);
    gentity_t *alien = Someone(1, TEAM_ALIENS, CLS_LEVEL0);
    Someone(2, TEAM_NONE, CLS_SPECTATOR);
    print->act(print, print, alien);
    std::vector<int> recipients;
    for (const auto &command : engine.serverCommands) {
      // The map text holds a backslash and an n; the command must carry a real line break.
      EXPECT_EQ(command.text, "cp \"first\nsecond\"");
      recipients.push_back(command.client);
    }
    EXPECT_EQ(recipients, c.recipients);
  }
}

TEST_F(TriggerTest, APushVolumesLaunchLandsOnItsTarget) {
  Start();
  gentity_t *push = Model(9), *target = Named("pushDest");
  RunUntil(1100);
  ASSERT_TRUE(push->inuse);
  // The launch velocity is kept in origin2, and 800 is the gravity the aim must have been worked
  // out with.
  double g = 800, vx = push->s.origin2[0], vy = push->s.origin2[1], vz = push->s.origin2[2];
  double x = (push->r.absmin[0] + push->r.absmax[0]) / 2.0, y = (push->r.absmin[1] + push->r.absmax[1]) / 2.0;
  double z = (push->r.absmin[2] + push->r.absmax[2]) / 2.0;
  // Horizontal speed does not change in flight, so distance over speed gives the time: 400 units
  // at 200 per second take 2 s.
  double flight = hypot(target->s.origin[0] - x, target->s.origin[1] - y) / hypot(vx, vy);
  EXPECT_NEAR(x + vx * flight, target->s.origin[0], 0.05);
  EXPECT_NEAR(y + vy * flight, target->s.origin[1], 0.05);
  // Over that time the rise is reduced by half of g times the time squared, 1600 units for 2 s,
  // and the result must meet the target's height.
  EXPECT_NEAR(z + vz * flight - g * flight * flight / 2, target->s.origin[2], 0.05);
  // Clients have to receive the volume, so it must not be flagged as hidden from them.
  EXPECT_FALSE(push->r.svFlags & SVF_NOCLIENT);

  // Without gravity, or with the target below, there is no flight: the volume goes.
  for (const char *gravity : {"0", "-800"}) {
    SCOPED_TRACE(gravity);
    // Gravity is set before the start because the aim is worked out in the first frames of the
    // level.
    SetCvar("g_gravity", gravity);
    Start();
    push = Model(9);
    RunUntil(1100);
    EXPECT_FALSE(push->inuse);
  }
  // Normal gravity comes back first, so the low target is the one reason left for the volume to
  // go.
  SetCvar("g_gravity", "800");
  Start(kWorld + EntityBlock({{"classname", "env_afx_push"}, {"model", "*9"}, {"target", "low"}}) +
        EntityBlock({{"classname", "pos_target"}, {"name", "low"}, {"origin", "600 0 -64"}}));
  push = Model(9);
  RunUntil(1100);
  EXPECT_FALSE(push->inuse);
}

}  // namespace
