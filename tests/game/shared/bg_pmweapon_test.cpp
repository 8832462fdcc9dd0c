// The weapon step of movement on the course: switching, reloading, empty and
// infinite weapons, the lcannon's charge, upgrade use, the level3 pounce and level4
// trample charges, recoil, the one-piece attack animations and gestures. The
// tests' own weapons have round rates; commands are single 8 ms steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "shared/bg_local.h"
#include "support/move_setup.h"

namespace {

const float kRunway = 128, kOpen = 2816;
// Must match the resting height on the course floor, or Player would start its weapon tests in the
// air.
const float kStand = 24.125f;

// The name becomes the config's file name; the keys are appended to the lines common to all the
// test weapons.
struct TestWeapon {
  const char *name;
  const char *keys;
};

// Small numbers keep the tests short: a rifle magazine of 3 is empty after three shots. Rates such
// as 100 are no multiple of 8, so rounding up to whole steps shows in the expected times.
const TestWeapon kWeapons[] = {
    {"blaster", "infiniteAmmo\nprimaryAttackRate 100\n"},
    {"rifle", "maxAmmo 3\nmaxClips 2\nreloadTime 2000\nprimaryAttackRate 100\n"},
    {"lcannon", "maxAmmo 80\nusesEnergy\nprimaryAttackRate 500\nsecondaryAttackRate 900\nhasAltMode\n"},
    {"chaingun", "maxAmmo 300\nprimaryAttackRate 50\n"},
    {"level3", "infiniteAmmo\nprimaryAttackRate 700\nsecondaryAttackRate 900\nhasAltMode\n"},
    {"level4", "infiniteAmmo\nprimaryAttackRate 750\n"},
    {"ckit", "infiniteAmmo\nprimaryAttackRate 1000\n"},
};

// Only writes the file. The attributes change once LoadWeapons has run again, as the recoil test
// does after replacing the chaingun.
void WriteWeapon(FakeEngine &engine, const char *name, const std::string &keys) {
  engine.WriteFile(std::string("configs/weapon/") + name + ".attr.cfg",
                   "humanName \"Test\"\ndescription null\nstage 1\nprice 0\nteam humans\n" + keys);
}

// The time is the command time after the command that added the event, so an event of the first 8
// ms command lies 8 past the start.
struct Timed {
  int time, event;
};

// A weapon busy for ms is free again at the first 8 ms step that reaches it: the
// busy time does not carry below 0 into the next step.
int Steps(int ms) { return (ms + 7) / 8 * 8; }

// Gives each test the weapons above, already loaded, together with helpers that put one in hand
// and record events by time.
class WeaponStepTest : public MoveTest {
 protected:
  WeaponStepTest() {
    for (const TestWeapon &w : kWeapons) WriteWeapon(engine, w.name, w.keys);
    LoadWeapons();
  }

  void LoadWeapons() {
    BG_LoadWeaponAttrs();
    engine.printed.clear();  // the weapons without files of their own
  }

  // A player of the class resting on the floor with the weapon in hand.
  void Player(int pclass, int weapon, int ammo = 0, int clips = 0, float x = 256, float y = kRunway) {
    Spawn(pclass, x, y, kStand);
    // Settles the player before the weapon is put in hand, so that this command cannot start
    // anything with it.
    Run(MoveCmd());
    // The stat holds the weapon owned, ps.weapon the one in hand. They are set alike here; the
    // switch test then makes them differ.
    ps.stats[STAT_WEAPON] = weapon;
    ps.weapon = weapon;
    ps.ammo = ammo;
    ps.clips = clips;
  }

  // 8 ms commands for ms; every event with the command time it was added at.
  std::vector<Timed> RunFor(const MoveCmd &cmd, int ms) {
    std::vector<Timed> out;
    // Runs whole commands, so a time that is no multiple of 8 is rounded up: 100 ms plays 13
    // commands, 104 ms. The masked bits only tell repeated events apart and would spoil
    // comparisons by number.
    for (int t = 0; t < ms; t += 8)
      for (int e : Run(cmd)) out.push_back({ps.commandTime, e & ~EV_EVENT_BITS});
    return out;
  }
};

// Times come back relative to from, in the order the events were added; an empty result means that
// the event never occurred.
std::vector<int> TimesOf(const std::vector<Timed> &events, int event, int from = 0) {
  std::vector<int> times;
  for (const Timed &t : events)
    if (t.event == event) times.push_back(t.time - from);
  return times;
}

// The weapon byte is read together with BUTTON_ATTACK3: a weapon number asks for a switch, 32 plus
// an upgrade number uses that upgrade.
MoveCmd Press(int buttons, int weaponByte = 0) {
  MoveCmd cmd;
  cmd.buttons = buttons;
  cmd.weapon = weaponByte;
  return cmd;
}

TEST_F(WeaponStepTest, ASwitchLowersForTwoHundredAndRaisesForTwoHundredFifty) {
  Player(CLS_HUMAN_BASE, WPN_RIFLE, 3, 2);
  // The rifle is owned but the blaster is in hand, which leaves a switch to make.
  ps.weapon = WPN_BLASTER;
  int start = ps.commandTime;
  std::vector<Timed> events = RunFor(Press(BUTTON_ATTACK3, WPN_RIFLE), 8);
  EXPECT_EQ(ps.weaponstate, WEAPON_DROPPING);
  EXPECT_EQ(ps.weaponTime, 200);
  EXPECT_EQ(ps.persistant[PERS_NEWWEAPON], WPN_RIFLE);
  std::vector<Timed> more = RunFor(Press(BUTTON_ATTACK3, WPN_RIFLE), 200);  // held: no second switch
  events.insert(events.end(), more.begin(), more.end());
  // The first command starts the lowering at 8 with the full 200 to go; 25 more commands use it
  // up, so the weapon changes at 208.
  EXPECT_EQ(TimesOf(events, EV_CHANGE_WEAPON, start), std::vector<int>{208});
  EXPECT_EQ(ps.weapon, WPN_RIFLE);
  EXPECT_EQ(ps.weaponstate, WEAPON_RAISING);
  // After 248 of the 250 ms, 2 are left and the weapon is still rising; the next command finishes
  // it.
  RunFor(MoveCmd(), 248);
  EXPECT_EQ(ps.weaponstate, WEAPON_RAISING);
  RunFor(MoveCmd(), 8);
  EXPECT_EQ(ps.weaponstate, WEAPON_READY);
}

TEST_F(WeaponStepTest, AnEmptyMagazineReloadsAndFiresOnceTheReloadAndRaiseArePast) {
  Player(CLS_HUMAN_BASE, WPN_RIFLE, 0, 2);
  // The time of the first command, at which the reload begins, so that the expected times count
  // from 0.
  int start = ps.commandTime + 8;
  std::vector<Timed> events = RunFor(Press(BUTTON_ATTACK), 2700);
  // 2000 reloading, 250 raising, one step to be ready; three rounds 100 ms apart,
  // then the next clip.
  int first = Steps(2000) + Steps(250) + 8, rate = Steps(100);
  // first is 2000 + 256 + 8 = 2264 and rate is 104, which puts the shots at 2264, 2368 and 2472
  // and the second reload at 2576.
  EXPECT_EQ(TimesOf(events, EV_FIRE_WEAPON, start), (std::vector<int>{first, first + rate, first + 2 * rate}));
  EXPECT_EQ(TimesOf(events, EV_WEAPON_RELOAD, start), (std::vector<int>{0, first + 3 * rate}));
  // eventSequence counts every event added, so the newest lies one before it; the mask wraps that
  // into the ring of stored events.
  EXPECT_EQ(ps.eventParms[(ps.eventSequence - 1) & (MAX_PS_EVENTS - 1)], WPN_RIFLE) << "the reload names the weapon";
  EXPECT_EQ(ps.weaponstate, WEAPON_RELOADING);
  // The first reload took one of the two clips. The second is still running, so its clip has not
  // been taken and the magazine is empty.
  EXPECT_EQ(ps.clips, 1);
  EXPECT_EQ(ps.ammo, 0);
}

TEST_F(WeaponStepTest, EmptyAndInfiniteWeaponsUnderAHeldTrigger) {
  struct Case {
    const char *what;
    int weapon, ammo, clips;
    int fires, noAmmo, reloads, ammoAfter;
  } cases[] = {
      {"infinite ammunition: never reloads, never spends", WPN_BLASTER, 0, 0, 10, 0, 0, 0},
      {"nothing left: no ammo every 500 ms", WPN_RIFLE, 0, 0, 0, 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Player(CLS_HUMAN_BASE, c.weapon, c.ammo, c.clips);
    std::vector<Timed> events = RunFor(Press(BUTTON_ATTACK), 1000);
    // Shots come every 104 ms from 8 on: the tenth at 944, while an eleventh at 1048 would be past
    // the 1000 ms.
    EXPECT_EQ(TimesOf(events, EV_FIRE_WEAPON).size(), (size_t)c.fires);
    std::vector<int> noAmmo = TimesOf(events, EV_NOAMMO);
    EXPECT_EQ(noAmmo.size(), (size_t)c.noAmmo);
    // The pause of 500 rounds up to 504, giving 8 and 512. Checking the size first keeps a wrong
    // count from reading beyond the vector.
    if (noAmmo.size() == 2) EXPECT_EQ(noAmmo[1] - noAmmo[0], Steps(500));
    EXPECT_EQ(TimesOf(events, EV_WEAPON_RELOAD).size(), (size_t)c.reloads);
    EXPECT_EQ(ps.ammo, c.ammoAfter);
  }
}

// The server's fire spends the lcannon's charge; the tests do it for the server.
void SpendCharge(playerState_t &ps, const std::vector<Timed> &events) {
  for (const Timed &t : events)
    if (t.event == EV_FIRE_WEAPON || t.event == EV_FIRE_WEAPON2) ps.stats[STAT_MISC] = 0;
}

TEST_F(WeaponStepTest, AHeldLcannonFiresOnceAtFullChargeUntilReleased) {
  Player(CLS_HUMAN_BASE, WPN_LCANNON, 80);
  int start = ps.commandTime;
  std::vector<Timed> all;
  bool warned = false;
  // Plays one command at a time, because the charge must be spent right after the shot, before the
  // next command sees it.
  for (int t = 0; t < 5000; t += 8) {
    std::vector<Timed> events = RunFor(Press(BUTTON_ATTACK), 8);
    warned |= (ps.eFlags & EF_WARN_CHARGE) != 0;
    // The warning starts above 2000, not at it. Charge grows by 8 a step, so step 250 lands
    // exactly on that limit.
    if (ps.stats[STAT_MISC] == 2000) EXPECT_FALSE(ps.eFlags & EF_WARN_CHARGE);
    SpendCharge(ps, events);
    all.insert(all.end(), events.begin(), events.end());
  }
  EXPECT_TRUE(warned);
  EXPECT_EQ(TimesOf(all, EV_FIRE_WEAPON, start), std::vector<int>{3000});
  EXPECT_EQ(ps.ammo, 70) << "a full charge spends (3000 * 10 + 2999) / 3000";
  // Holding on after the shot does not start a new charge; the weapon waits in this state until
  // the button is let go.
  EXPECT_EQ(ps.weaponstate, WEAPON_CHARGE_HELD);
  std::vector<Timed> released = RunFor(MoveCmd(), 100);
  EXPECT_TRUE(TimesOf(released, EV_FIRE_WEAPON).empty());
  EXPECT_EQ(ps.weaponstate, WEAPON_READY);

  // Five units of ammunition hold a charge of 1500 at most; the release fires it.
  Player(CLS_HUMAN_BASE, WPN_LCANNON, 5);
  RunFor(Press(BUTTON_ATTACK), 3000);
  // Ten units pay for 3000, so five pay for 1500. The charge stops there and does not fire by
  // itself, however long the button is held.
  EXPECT_EQ(ps.stats[STAT_MISC], 1500);
  EXPECT_EQ(TimesOf(RunFor(MoveCmd(), 8), EV_FIRE_WEAPON).size(), 1u);
  // The cost rounds up: (1500 * 10 + 2999) / 3000 = 5 in whole numbers, which is all the
  // ammunition there was.
  EXPECT_EQ(ps.ammo, 0);
}

TEST_F(WeaponStepTest, AReleasedLcannonChargeFiresAboveATap) {
  struct Case {
    int charge;
    int buttons;
    int event;  // 0: nothing fires
    // Follows the same rounding: a charge of 101 costs (1010 + 2999) / 3000 = 1, so the smallest
    // shot is not free.
    int spent;
  } cases[] = {
      {1, 0, 0, 0},
      {100, 0, 0, 0},
      {101, 0, EV_FIRE_WEAPON, 1},
      {1500, 0, EV_FIRE_WEAPON, 5},
      {3000, 0, EV_FIRE_WEAPON, 10},
      {1500, BUTTON_ATTACK2, EV_FIRE_WEAPON, 5},  // the second button waits for the charge
      {0, BUTTON_ATTACK2, EV_FIRE_WEAPON2, 1},
      {0, BUTTON_ATTACK3, 0, 0},  // no third mode to refuse: ignored
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.charge);
    Player(CLS_HUMAN_BASE, WPN_LCANNON, 80);
    // Sets the charge directly instead of holding the button for it; a single command without
    // BUTTON_ATTACK then acts as the release.
    ps.stats[STAT_MISC] = c.charge;
    std::vector<Timed> events = RunFor(Press(c.buttons), 8);
    int fired = 0;
    // Relies on the three fire events being numbered in a row, so a shot in the wrong mode is
    // caught as well.
    for (const Timed &t : events)
      if (t.event >= EV_FIRE_WEAPON && t.event <= EV_FIRE_WEAPON3) fired = t.event;
    EXPECT_EQ(fired, c.event);
    EXPECT_EQ(ps.ammo, 80 - c.spent);
    if (!c.event) EXPECT_EQ(ps.stats[STAT_MISC], 0) << "a tap is dropped";
  }
}

TEST_F(WeaponStepTest, UseTogglesAnOwnedUpgradeOncePerPress) {
  Player(CLS_HUMAN_BASE, WPN_BLASTER);
  // Use works on upgrades the player owns, so the medkit has to be given first.
  BG_GiveUpgrade(UPG_MEDKIT, ps.stats);
  MoveCmd use = Press(BUTTON_ATTACK3, 32 + UPG_MEDKIT);
  RunFor(use, 40);
  EXPECT_TRUE(BG_IsUpgradeActive(UPG_MEDKIT, ps.stats));
  // The release ends the first press. Without it the second use would count as the same press held
  // on and toggle nothing.
  RunFor(MoveCmd(), 8);
  RunFor(use, 40);
  EXPECT_FALSE(BG_IsUpgradeActive(UPG_MEDKIT, ps.stats));

  // Bytes beyond the upgrades name nothing: no upgrade, no switch.
  for (int byte : {32 + UPG_NUM_UPGRADES, 255}) {
    SCOPED_TRACE(byte);
    RunFor(MoveCmd(), 8);
    // Both bit sets are saved: an odd byte must neither give or take an upgrade nor switch one on
    // or off.
    int32_t items = ps.stats[STAT_ITEMS], active = ps.stats[STAT_ACTIVEITEMS];
    RunFor(Press(BUTTON_ATTACK3, byte), 40);
    EXPECT_EQ(ps.stats[STAT_ITEMS], items);
    EXPECT_EQ(ps.stats[STAT_ACTIVEITEMS], active);
    EXPECT_EQ(ps.weaponstate, WEAPON_READY);
    EXPECT_EQ(ps.weapon, WPN_BLASTER);
  }
}

TEST_F(WeaponStepTest, APounceNeedsTwoHundredAndLaunchesByItsCharge) {
  // 152 ms of charge: released, it only drains.
  Player(CLS_LEVEL3, WPN_LEVEL3, 0, 0, 2048, kOpen);
  // 19 commands of 8 ms, below the 200 needed. The release then takes off 8, leaving 144, and
  // there is no leap.
  RunFor(Press(BUTTON_ATTACK2), 152);
  EXPECT_EQ(ps.stats[STAT_MISC], 152);
  std::vector<Timed> events = RunFor(MoveCmd(), 8);
  EXPECT_TRUE(TimesOf(events, EV_JUMP).empty());
  EXPECT_EQ(ps.stats[STAT_MISC], 144);
  EXPECT_EQ(ps.velocity[0], 0.0f);

  // A charge held past 800 stays there; looking 45 degrees up it launches at 750.
  Player(CLS_LEVEL3, WPN_LEVEL3, 0, 0, 2048, kOpen);
  MoveCmd charge = Press(BUTTON_ATTACK2);
  charge.pitch = -45;
  RunFor(charge, 1000);
  EXPECT_EQ(ps.stats[STAT_MISC], 800);
  MoveCmd release;
  release.pitch = -45;
  events = RunFor(release, 8);
  EXPECT_EQ(TimesOf(events, EV_JUMP).size(), 1u);
  // A negative pitch looks up, so at 45 degrees the launch speed of 750 splits evenly: about 530
  // forward and as much upward.
  EXPECT_NEAR(ps.velocity[0], 750 * cosf((float)M_PI / 4), 0.01f);
  // The charge itself is cleared by the leap, so its strength is kept here.
  EXPECT_EQ(pmext.pouncePayload, 800);
  EXPECT_EQ(ps.stats[STAT_MISC], 0);
  EXPECT_TRUE(ps.pm_flags & PMF_CHARGE);

  // Back on the ground the claws rest 400 ms more (less the step's own 8).
  int before = 0;
  // The flag lasts as long as the leap and drops on landing. before ends up with the weapon time
  // just ahead of the landing command, and the 3000 ms limit stops a leap that never lands.
  for (int t = 0; t < 3000 && (ps.pm_flags & PMF_CHARGE); t += 8) {
    before = ps.weaponTime;
    RunFor(MoveCmd(), 8);
  }
  EXPECT_FALSE(ps.pm_flags & PMF_CHARGE);
  EXPECT_TRUE(OnGround());
  EXPECT_EQ(ps.weaponTime, before + 400 - 8);
}

TEST_F(WeaponStepTest, ATrampleNeedsAReleaseOfThreeHundredSeventySix) {
  struct Case {
    int hold;
    int chargeAfterRelease;
    bool tramples;
  } cases[] = {{296, 288, false}, {600, 1800, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hold);
    Player(CLS_LEVEL4, WPN_LEVEL4);
    MoveCmd run;
    run.forward = 127;
    // The charge builds fully only while running along the view, so the player gets up to speed
    // before the second button is pressed.
    RunFor(run, 800);  // up to full speed straight along the view
    float speed = HorizontalSpeed();
    MoveCmd build = run;
    build.buttons = BUTTON_ATTACK2;
    RunFor(build, c.hold);
    EXPECT_EQ(ps.stats[STAT_MISC], c.hold) << "built by the full step while running along the view";
    std::vector<Timed> events = RunFor(run, 8);
    // A hold of 296 is too short and just drains by 8 to 288. A hold of 600 is turned into 1800 on
    // release, with no drain in that same command.
    EXPECT_EQ(ps.stats[STAT_MISC], c.chargeAfterRelease);
    EXPECT_EQ((ps.stats[STAT_STATE] & SS_CHARGING) != 0, c.tramples);
    EXPECT_EQ(TimesOf(events, EV_LEV4_TRAMPLE_START).size(), c.tramples ? 1u : 0u);
    if (!c.tramples) continue;
    // The charge drains by the step and speeds the run up by 1 + charge / 3000.
    RunFor(run, 120);
    EXPECT_EQ(ps.stats[STAT_MISC], 1800 - 120);
    // The factor falls from 1 + 1800 / 3000 = 1.6 to 1.56 over these 120 ms; the lower bound of
    // 1.4 leaves the run time to speed up.
    EXPECT_GT(HorizontalSpeed(), speed * 1.4f);
    EXPECT_LE(HorizontalSpeed(), speed * 1.6f);
    // Stopping the forward move ends it.
    RunFor(MoveCmd(), 8);
    EXPECT_EQ(ps.stats[STAT_MISC], 0);
    EXPECT_FALSE(ps.stats[STAT_STATE] & SS_CHARGING);
  }
}

TEST_F(WeaponStepTest, ChaingunRecoilKicksByRateAndStanceAndReplaysAlike) {
  struct Case {
    const char *what;
    int rate;
    bool crouched;
    // At a rate of 50, k is 0.6, so a standing shot kicks the pitch by -1.2 to 3.6 degrees.
    // Crouching divides each bound by 16: 6 becomes 0.375.
    float pitchLow, pitchHigh, yawLow, yawHigh;  // kick per shot in degrees, over k = 30 / rate
  } cases[] = {
      {"standing", 50, false, -2.0f, 6.0f, -4.0f, 4.0f},
      {"crouched", 50, true, -0.125f, 0.375f, -0.25f, 0.25f},
      {"no rate: no recoil", 0, false, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the chaingun's file for this case; the new rate takes effect only with the
    // LoadWeapons that follows.
    WriteWeapon(engine, "chaingun", "maxAmmo 300\nprimaryAttackRate " + std::to_string(c.rate) + "\n");
    LoadWeapons();
    Player(CLS_HUMAN_BASE, WPN_CHAINGUN, 300);
    MoveCmd fire = Press(BUTTON_ATTACK);
    if (c.crouched) fire.up = -127;
    // Kept for the replay below. It includes the command time, so the second run repeats the same
    // times as well as the same buttons.
    playerState_t start = ps;
    float k = c.rate ? 30.0f / c.rate : 0.0f;
    int shots = 0;
    for (int i = 0; i < 40; i++) {
      // Read before each command, so the difference is the kick of that command alone. A command
      // without a shot gives 0, which lies inside all the ranges.
      int pitch = ps.delta_angles[PITCH], yaw = ps.delta_angles[YAW];
      shots += (int)TimesOf(RunFor(fire, 8), EV_FIRE_WEAPON).size();
      // The kick is subtracted; compare in 16-bit units with a unit of slack.
      float kickPitch = SHORT2ANGLE((int16_t)(pitch - ps.delta_angles[PITCH]));
      // The cast to 16 bits takes the short way round when an angle wraps past the end of its
      // range. One unit is 360 / 65536, about 0.0055 degrees.
      float kickYaw = SHORT2ANGLE((int16_t)(yaw - ps.delta_angles[YAW]));
      EXPECT_GE(kickPitch, k * c.pitchLow - 0.011f);
      EXPECT_LE(kickPitch, k * c.pitchHigh + 0.011f);
      EXPECT_GE(kickYaw, k * c.yawLow - 0.011f);
      EXPECT_LE(kickYaw, k * c.yawHigh + 0.011f);
    }
    EXPECT_GT(shots, 0);
    if (!c.rate) EXPECT_EQ(ps.delta_angles[PITCH], start.delta_angles[PITCH]);

    playerState_t once = ps;
    ps = start;
    for (int i = 0; i < 40; i++) RunFor(fire, 8);
    // Recoil must come out of the player state and the commands alone, or client prediction and
    // server would end up with different views.
    EXPECT_EQ(memcmp(&once, &ps, sizeof(ps)), 0) << "the same commands from the same state";
  }
}

TEST_F(WeaponStepTest, OnePieceAttackAnimationsDrawFromTheirRanges) {
  Player(CLS_LEVEL4, WPN_LEVEL4);
  ps.persistant[PERS_STATE] |= PS_NONSEGMODEL;
  std::set<int> legs, weapon;
  for (int i = 0; i < 300; i++) {
    // Clearing the wait lets every command fire; at the weapon's rate of 750 the 300 shots would
    // take far longer.
    ps.weaponTime = 0;
    ps.weaponstate = WEAPON_READY;
    // Stops at a missing shot, since the animations read below would then be left over from the
    // one before.
    ASSERT_EQ(TimesOf(RunFor(Press(BUTTON_ATTACK), 8), EV_FIRE_WEAPON).size(), 1u);
    legs.insert(ps.legsAnim & ~ANIM_TOGGLEBIT);
    weapon.insert(ps.weaponAnim & ~ANIM_TOGGLEBIT);
    EXPECT_EQ(ps.torsoTimer, 500);
  }
  // Equality of the sets checks both ways: nothing outside the range is drawn, and 300 draws reach
  // every value in it.
  EXPECT_EQ(legs, (std::set<int>{16, 17, 18}));
  EXPECT_EQ(weapon, (std::set<int>{5, 6, 7, 8, 9, 10}));
}

TEST_F(WeaponStepTest, GesturesAnimateAndTauntOnceEvery2294) {
  struct Case {
    const char *what;
    int weapon;
    bool onePiece;
    int button;
    // Segmented models gesture with the torso, one-piece models with the legs. The torso's number
    // follows the weapon, WPN_BLASTER - 3 here, up to a shared 16 for weapons without their own.
    int torso, legs;  // -1: not this one
  } cases[] = {
      {"blaster", WPN_BLASTER, false, BUTTON_GESTURE, WPN_BLASTER - 3, -1},
      {"a weapon past the gestures", WPN_CKIT, false, BUTTON_GESTURE, 16, -1},
      {"the second gesture", WPN_BLASTER, false, BUTTON_GESTURE2, 17, -1},
      {"one-piece model", WPN_BLASTER, true, BUTTON_GESTURE, -1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Player(CLS_HUMAN_BASE, c.weapon);
    if (c.onePiece) ps.persistant[PERS_STATE] |= PS_NONSEGMODEL;
    int start = ps.commandTime;
    std::vector<Timed> events = RunFor(Press(c.button), 8);
    if (c.torso >= 0) EXPECT_EQ(ps.torsoAnim & ~ANIM_TOGGLEBIT, c.torso);
    if (c.legs >= 0) EXPECT_EQ(ps.legsAnim & ~ANIM_TOGGLEBIT, c.legs);
    // Both timers still hold their full value after the first command; the countdown starts with
    // the next.
    EXPECT_EQ(ps.tauntTimer, 2294);
    EXPECT_EQ(ps.torsoTimer, 2294);
    std::vector<Timed> more = RunFor(Press(c.button), 2400);
    events.insert(events.end(), more.begin(), more.end());
    // The button stays held, but a new taunt waits for the timer: 2294 rounds up to 2296, so the
    // second comes at 2304 and a third would lie past the 2408 ms played.
    EXPECT_EQ(TimesOf(events, EV_TAUNT, start), (std::vector<int>{8, 8 + 2296}));
  }
}

}  // namespace
