// The weapon step of player movement: switching, reloading, firing and its modes,
// the charges of the level3 pounce, the level4 trample and the lcannon, recoil,
// upgrade use, the torso's animation and the gestures. It only marks decisions in
// the player state (a fire event, the mode, the busy time, ammunition); the server
// turns fire events into attacks.
//
// Random draws come from a generator seeded by the player state, so the step stays
// a function of its record: the server and a predicting client agree.
#include <cmath>

#include "g_local.h"
#include "shared/bg_local.h"

#define POUNCE_MAX_CHARGE 800
#define TRAMPLE_MAX_CHARGE 3000
#define TRAMPLE_MIN_RELEASE 376    // a released charge at least this long tramples
#define TRAMPLE_RELEASE_CAP 1000   // what of a released charge counts, before tripling
#define TRAMPLE_END_CHARGE 374     // a running trample at or below this ends
#define TRAMPLE_MIN_SPEED 64.0f    // slower than this, a trample drains twice as fast
#define LCANNON_MAX_CHARGE 3000
#define LCANNON_WARN_CHARGE 2000
#define LCANNON_TAP_CHARGE 100     // a released charge this small is dropped
// Ten units carry a full charge (10 * 300 = 3000), the same ratio PM_Fire uses to price a shot.
// Change one without the other and a charge could cost more ammunition than is left.
#define LCANNON_CHARGE_PER_AMMO 300  // charge ms that one unit of ammunition allows

#define NOAMMO_TIME 500
#define SWITCH_LOWER_TIME 200
#define SWITCH_RAISE_TIME 250
#define RELOAD_RAISE_TIME 250
#define NO_BARBS_TIME 200
#define ONE_PIECE_FIRE_TIME 500  // the torso timer of a one-piece model's attack
#define GESTURE_TIME 2294

// Weapon modes (ps.generic1).
#define MODE_PRIMARY 1
#define MODE_SECONDARY 2
#define MODE_TERTIARY 3
#define MODE_NONE 4

// Torso animations of segmented models.
#define TORSO_GESTURE 16
#define TORSO_GESTURE2 17
#define TORSO_ATTACK_BLASTER 18
#define TORSO_ATTACK_PSAW 19
#define TORSO_ATTACK 20
#define TORSO_DROP 21
#define TORSO_RAISE 22
#define TORSO_STAND 23
#define TORSO_STAND_BLASTER 24
#define TORSO_GESTURE_LAST 18  // gestures by weapon end here; later weapons use TORSO_GESTURE

// Weapon animations.
#define WANIM_IDLE 1
#define WANIM_DROP 2
#define WANIM_RELOAD 3
#define WANIM_RAISE 4
// The attack numbers must stay consecutive: PM_FireAnimation adds a random 0..5 to this one.
#define WANIM_ATTACK1 5
#define WANIM_ATTACK2 6
#define WANIM_ATTACK3 7
#define WANIM_ATTACK7 11

// Legs animations of one-piece models.
#define NSPA_GESTURE 1
// Consecutive as well: the level4 adds a random 0..2 to reach any of the three.
#define NSPA_ATTACK1 16
#define NSPA_ATTACK2 17
#define NSPA_ATTACK3 18

// ---------------------------------------------------------------------------
// Small helpers

static int PM_Class(void) { return pm->ps->stats[STAT_CLASS]; }

static bool PM_Held(int buttons) { return (pm->cmd.buttons & buttons) != 0; }

// The step's random numbers: the shared seeded generator over a seed the player
// state gives, fresh for every step.
static int PM_RandomSeed(void) { return pm->ps->commandTime * 4099 + pm->ps->eventSequence; }

// Scales a draw to 0..32767. Dividing that by 5462 gives 0..5 and by 10923 gives 0..2, nearly
// evenly.
static int PM_Random15(int *seed) { return (int)(Com_SeededRandom(seed) * (BG_RAND_MAX + 1)); }

static float PM_HorizontalSpeed(void) {
  const float *v = pm->ps->velocity;
  return sqrtf(v[0] * v[0] + v[1] * v[1]);
}

static int PM_StandAnim(void) { return pm->ps->weapon == WPN_BLASTER ? TORSO_STAND_BLASTER : TORSO_STAND; }

// ---------------------------------------------------------------------------
// Charges

static void PM_PounceCharge(void) {
  // Counts milliseconds of holding the second attack button, and drains at the same rate once it
  // is released. STAT_MISC is shared with the other charges and the build timer, so its meaning
  // depends on class and weapon.
  int32_t *charge = &pm->ps->stats[STAT_MISC];
  *charge += PM_Held(BUTTON_ATTACK2) ? pml.msec : -pml.msec;
  if (*charge < 0) *charge = 0;
  if (*charge > POUNCE_MAX_CHARGE) *charge = POUNCE_MAX_CHARGE;
}

// Three phases share one counter. Holding the button builds it, releasing it either drains a short
// charge or turns a long one into a run, and SS_CHARGING marks the run, during which the counter
// is the time left.
static void PM_TrampleCharge(void) {
  playerState_t *ps = pm->ps;
  int32_t *charge = &ps->stats[STAT_MISC];
  if (ps->stats[STAT_STATE] & SS_CHARGING) {
    // A full run of 3000 drains by one per millisecond down to 374, about 2.6 seconds, and the
    // rest is then dropped at once.
    if (*charge > TRAMPLE_END_CHARGE)
      *charge -= pml.msec;
    else
      *charge = 0;
    // The second drain also applies while strafing. It can push the counter below zero, which the
    // test at the end of the function catches.
    if (PM_HorizontalSpeed() < TRAMPLE_MIN_SPEED || pm->cmd.rightmove) *charge -= pml.msec;
  } else if (PM_Held(BUTTON_ATTACK2)) {
    if (*charge < TRAMPLE_MAX_CHARGE) {
      // Only what the run puts forward along the view builds the charge.
      vec3_t forward, moving;
      // The vertical part is left out so that looking up or down does not slow the charge. Moving
      // at 60 degrees to the view builds it at half speed, and moving against the view reduces it.
      VectorSet(forward, pml.forward[0], pml.forward[1], 0.0f);
      VectorSet(moving, ps->velocity[0], ps->velocity[1], 0.0f);
      NormalizeVectorInPlace(forward);
      NormalizeVectorInPlace(moving);
      *charge += (int)(pml.msec * DotProduct(forward, moving));
    }
    if (pm->cmd.forwardmove <= 0) *charge = 0;
  } else if (*charge > 0 && *charge < TRAMPLE_MIN_RELEASE) {
    *charge -= pml.msec;
  } else if (*charge >= TRAMPLE_MIN_RELEASE) {
    // A release at 376 gives a run of 1128, and one at 1000 or more gives the full 3000. Shorter
    // charges never get here; they drain in the branch above.
    if (*charge > TRAMPLE_RELEASE_CAP) *charge = TRAMPLE_RELEASE_CAP;
    *charge *= 3;
    if (*charge > TRAMPLE_MAX_CHARGE) *charge = TRAMPLE_MAX_CHARGE;
    ps->stats[STAT_STATE] |= SS_CHARGING;
    PM_AddEvent(EV_LEV4_TRAMPLE_START);
  }
  // Applies to all phases: without forward input the charge is lost and a run stops. Counter and
  // flag are cleared together, because PM_Weapon blocks switching and attacks for as long as the
  // flag is set.
  if (*charge < 1 || pm->cmd.forwardmove <= 0) {
    *charge = 0;
    ps->stats[STAT_STATE] &= ~SS_CHARGING;
  }
}

static void PM_LcannonCharge(void) {
  playerState_t *ps = pm->ps;
  int32_t *charge = &ps->stats[STAT_MISC];
  // WEAPON_CHARGE_HELD keeps a new charge from building after a full shot until the button has
  // been released.
  if (ps->weaponTime <= 0 && ps->weaponstate != WEAPON_CHARGE_HELD && PM_Held(BUTTON_ATTACK)) {
    *charge += pml.msec;
    // Limits the charge to what the ammunition can pay for: 4 units stop it at 1200. Below 10
    // units it never reaches the maximum, so such a shot leaves only on release. The product is 64
    // bits wide so that a large count cannot overflow.
    int64_t allowed = (int64_t)ps->ammo * LCANNON_CHARGE_PER_AMMO;
    if (*charge > LCANNON_MAX_CHARGE) *charge = LCANNON_MAX_CHARGE;
    if (*charge > allowed) *charge = (int32_t)(allowed < 0 ? 0 : allowed);
  }
  if (*charge > LCANNON_WARN_CHARGE) ps->eFlags |= EF_WARN_CHARGE;
}

// ---------------------------------------------------------------------------
// Switching

static void PM_BeginWeaponChange(int weapon) {
  playerState_t *ps = pm->ps;
  if (weapon <= WPN_NONE || weapon >= WPN_NUM_WEAPONS || !BG_HasWeapon(weapon, ps->stats)) return;
  // A second request during the drop is ignored; the first target stays.
  if (ps->weaponstate == WEAPON_DROPPING) return;
  ps->pm_flags &= ~PMF_WEAPON_RELOAD;
  // Drops the rest of the reload time so that the switch need not wait for it. No clip is lost,
  // since one is taken only when a reload completes.
  if (ps->weaponstate == WEAPON_RELOADING) ps->weaponTime = 0;
  if (ps->weapon == WPN_LCANNON) ps->stats[STAT_MISC] = 0;
  ps->weaponstate = WEAPON_DROPPING;
  // Added to the time still running: with 300 ms left from a shot, the drop ends after 500 ms.
  ps->weaponTime += SWITCH_LOWER_TIME;
  ps->persistant[PERS_NEWWEAPON] = weapon;
  ps->stats[STAT_BUILDABLE] = 0;
  if (!PM_OnePieceModel()) {
    PM_StartTorsoAnim(TORSO_DROP);
    PM_StartWeaponAnim(WANIM_DROP);
  }
}

static void PM_FinishWeaponChange(void) {
  playerState_t *ps = pm->ps;
  PM_AddEvent(EV_CHANGE_WEAPON);
  int weapon = ps->persistant[PERS_NEWWEAPON];
  // Ownership is checked again because the inventory may have changed while the old weapon was
  // lowered. A weapon no longer owned leaves the hands empty.
  if (weapon < WPN_NONE || weapon >= WPN_NUM_WEAPONS || !BG_HasWeapon(weapon, ps->stats)) weapon = WPN_NONE;
  ps->weapon = weapon;
  ps->weaponstate = WEAPON_RAISING;
  ps->weaponTime += SWITCH_RAISE_TIME;
  if (!PM_OnePieceModel()) {
    PM_StartTorsoAnim(TORSO_RAISE);
    PM_StartWeaponAnim(WANIM_RAISE);
  }
}

// The use button: a weapon byte selects a weapon, an upgrade byte toggles an owned
// upgrade; once per press.
static void PM_UseItem(void) {
  playerState_t *ps = pm->ps;
  if (!PM_Held(BUTTON_ATTACK3)) {
    ps->pm_flags &= ~PMF_USE_ITEM_HELD;
  } else if (!(ps->pm_flags & PMF_USE_ITEM_HELD)) {
    // Values below 32 are weapons, the rest are upgrades offset by 32: 37 is UPG_JETPACK (5).
    int item = pm->cmd.weapon;
    if (item < 32) {
      if (item != ps->weapon) PM_BeginWeaponChange(item);
    } else if (BG_HasUpgrade(item - 32, ps->stats)) {
      if (BG_IsUpgradeActive(item - 32, ps->stats))
        BG_ClearUpgradeActive(item - 32, ps->stats);
      else
        BG_SetUpgradeActive(item - 32, ps->stats);
    }
    ps->pm_flags |= PMF_USE_ITEM_HELD;
  }

  if (ps->pm_flags & PMF_WEAPON_SWITCH) {
    // Cleared before acting, so an order is tried once even if PM_BeginWeaponChange refuses it.
    ps->pm_flags &= ~PMF_WEAPON_SWITCH;
    // Empty hands have nothing to lower, so the drop is skipped.
    if (ps->weapon == WPN_NONE)
      PM_FinishWeaponChange();
    else
      PM_BeginWeaponChange(ps->persistant[PERS_NEWWEAPON]);
  }
}

// ---------------------------------------------------------------------------
// Firing

// The weapon is idle: nothing fires this step.
static void PM_NotFiring(void) {
  pm->ps->weaponTime = 0;
  // PM_TorsoAnimation returns to the standing pose only in this state, and the flamer's next shot
  // counts as the start of a new burst.
  pm->ps->weaponstate = WEAPON_READY;
}

// The mode the buttons ask for, or 0 when the step ends without firing.
static int PM_ChooseMode(const weaponAttr_t *attr) {
  playerState_t *ps = pm->ps;
  bool attack1 = PM_Held(BUTTON_ATTACK), attack2 = PM_Held(BUTTON_ATTACK2), attack3 = PM_Held(BUTTON_ATTACK3);
  switch (ps->weapon) {
    case WPN_LEVEL0:
      return 0;  // the bite is the server's to judge
    case WPN_LEVEL3:
    case WPN_LEVEL3UPG:
      if (!attack1 && !attack2 && !attack3) return 0;
      break;
    case WPN_MDRIVER:
      if (attack1) return MODE_PRIMARY;
      PM_NotFiring();
      return 0;
    case WPN_LCANNON: {
      int charge = ps->stats[STAT_MISC];
      if (ps->weaponstate == WEAPON_CHARGE_HELD) {
        // The full shot has already left; nothing more happens until the button is let go.
        if (attack1) return 0;
        ps->weaponstate = WEAPON_READY;
      } else if (attack1) {
        ps->weaponTime = 0;
        // While the button is down the charge only builds. At the maximum it fires by itself,
        // without waiting for the release.
        if (charge < LCANNON_MAX_CHARGE) {
          ps->weaponstate = WEAPON_READY;
          return 0;
        }
        // Set before firing, because PM_Fire keeps this state instead of replacing it with
        // WEAPON_FIRING.
        ps->weaponstate = WEAPON_CHARGE_HELD;
        return MODE_PRIMARY;
      }
      // The button is up: a charge of 101 fires, one of 100 is discarded. The secondary mode is
      // reached only with no charge at all.
      if (charge > LCANNON_TAP_CHARGE) return MODE_PRIMARY;
      if (charge > 0) {
        ps->stats[STAT_MISC] = 0;
        PM_NotFiring();
        return 0;
      }
      if (attack2) return MODE_SECONDARY;
      PM_NotFiring();
      return 0;
    }
    default:
      break;
  }
  if (!attack1 && !attack2) {
    if (attack3) return MODE_TERTIARY;
    PM_NotFiring();
    return 0;
  }
  // The highest mode pressed wins, and there is no fallback: holding both attack buttons on a
  // weapon without a second mode makes PM_RefuseMode reject the shot instead of firing the
  // primary.
  if (attack3) return MODE_TERTIARY;
  if (attack2) return MODE_SECONDARY;
  return MODE_PRIMARY;
}

// A mode the weapon does not have: idle, with the mode marked as none.
static bool PM_RefuseMode(int mode, const weaponAttr_t *attr) {
  bool has = mode == MODE_PRIMARY || (mode == MODE_SECONDARY && attr->hasAltMode) ||
             (mode == MODE_TERTIARY && attr->hasThirdMode);
  if (has) return false;
  PM_NotFiring();
  pm->ps->generic1 = MODE_NONE;
  return true;
}

static void PM_FireAnimation(int mode, weaponstate_t before) {
  playerState_t *ps = pm->ps;
  int weapon = ps->weapon;
  if (!PM_OnePieceModel()) {
    int torso = TORSO_ATTACK;
    if (weapon == WPN_BLASTER)
      torso = TORSO_ATTACK_BLASTER;
    else if (weapon == WPN_PSAW)
      torso = TORSO_ATTACK_PSAW;
    // Flamer shots that follow one another let the torso animation run on; other weapons restart
    // it with every shot.
    if (weapon != WPN_FLAMER || before == WEAPON_READY) PM_StartTorsoAnim(torso);
    if (mode == MODE_PRIMARY) PM_StartWeaponAnim(WANIM_ATTACK1);
    if (mode == MODE_SECONDARY) PM_StartWeaponAnim(WANIM_ATTACK2);
    return;
  }

  int seed = PM_RandomSeed();
  // A value of -1 means that this weapon and mode have no animation, and legs, weapon and torso
  // timer are left alone.
  int legs = -1, weaponAnim = -1;
  switch (weapon) {
    case WPN_LEVEL2UPG:
      if (mode == MODE_SECONDARY) {
        legs = NSPA_ATTACK2;
        weaponAnim = WANIM_ATTACK7;
        break;
      }
      // The primary attack shares the random claw animations below; a third mode would get none.
      [[fallthrough]];
    case WPN_LEVEL1:
    case WPN_LEVEL1UPG:
    case WPN_LEVEL2:
      if (mode == MODE_PRIMARY) {
        legs = NSPA_ATTACK1;
        // Picks one of the weapon animations 5..10, so the secondary attack's own number, 11, is
        // never drawn here.
        weaponAnim = WANIM_ATTACK1 + PM_Random15(&seed) / 5462;
      }
      break;
    case WPN_LEVEL4:
      legs = NSPA_ATTACK1 + PM_Random15(&seed) / 10923;
      weaponAnim = WANIM_ATTACK1 + PM_Random15(&seed) / 5462;
      break;
    default:
      legs = mode == MODE_PRIMARY ? NSPA_ATTACK1 : mode == MODE_SECONDARY ? NSPA_ATTACK2 : NSPA_ATTACK3;
      weaponAnim = mode == MODE_PRIMARY ? WANIM_ATTACK1 : mode == MODE_SECONDARY ? WANIM_ATTACK2 : WANIM_ATTACK3;
      break;
  }
  if (legs < 0) return;
  PM_ForceLegsAnim(legs);
  PM_StartWeaponAnim(weaponAnim);
  ps->torsoTimer = ONE_PIECE_FIRE_TIME;
}

static void PM_Recoil(int rate) {
  playerState_t *ps = pm->ps;
  if (rate <= 0) return;
  // The kick per shot shrinks as the time between shots grows, and the guard above avoids a
  // division by zero. At a rate of 60 ms k is 0.5: standing, pitch gets -1..3 degrees and yaw
  // -2..2.
  float k = 30.0f / rate;
  // The XOR separates these draws from those PM_FireAnimation takes from the same seed.
  int seed = PM_RandomSeed() ^ 0x5A5A;
  float pitch, yaw;
  // Crouching or wearing the battlesuit cuts the kick to a sixteenth (a spread of 0.5 instead of
  // 8).
  if ((ps->pm_flags & PMF_DUCKED) || BG_HasUpgrade(UPG_BSUIT, ps->stats)) {
    pitch = k * (Com_SeededRandom(&seed) * 0.5f - 0.125f);
    yaw = k * (Com_SeededRandom(&seed) * 0.5f - 0.25f);
  } else {
    pitch = k * (Com_SeededRandom(&seed) * 8.0f - 2.0f);
    yaw = k * (Com_SeededRandom(&seed) * 8.0f - 4.0f);
  }
  // Negative pitch looks up, and the draw is positive on average, so sustained fire lifts the view
  // while yaw wanders evenly to both sides.
  PM_AddDeltaAngle(PITCH, -ANGLE2SHORT(pitch));
  PM_AddDeltaAngle(YAW, -ANGLE2SHORT(yaw));
}

static void PM_Fire(int mode, const weaponAttr_t *attr) {
  playerState_t *ps = pm->ps;
  // Indexed by mode, with slot 0 as padding. The mode must be 1..3; MODE_NONE would read past the
  // end.
  static const int events[] = {0, EV_FIRE_WEAPON, EV_FIRE_WEAPON2, EV_FIRE_WEAPON3};
  int rates[] = {0, attr->primaryAttackRate, attr->secondaryAttackRate, attr->tertiaryAttackRate};
  ps->generic1 = mode;
  PM_AddEvent(events[mode]);

  // Saved before the state changes below, so that the animation can tell a first shot from a
  // continued one.
  weaponstate_t before = (weaponstate_t)ps->weaponstate;
  PM_FireAnimation(mode, before);
  if (ps->weaponstate != WEAPON_CHARGE_HELD) ps->weaponstate = WEAPON_FIRING;

  // The level3 upgrade's third mode uses up ammunition even if the weapon is marked infinite.
  if (!attr->infiniteAmmo || (ps->weapon == WPN_LEVEL3UPG && mode == MODE_TERTIARY)) {
    int spent = 1;
    // One unit per started 300 of charge: 101 costs 1, 1500 costs 5, 1501 costs 6 and 3000 costs
    // 10.
    if (ps->weapon == WPN_LCANNON && mode == MODE_PRIMARY)
      spent = (ps->stats[STAT_MISC] * 10 + LCANNON_MAX_CHARGE - 1) / LCANNON_MAX_CHARGE;
    ps->ammo -= spent;
    if (ps->ammo < 0) ps->ammo = 0;
  }

  if (ps->weapon == WPN_CHAINGUN) PM_Recoil(rates[mode]);
  ps->weaponTime += rates[mode];
}

// ---------------------------------------------------------------------------
// The step

void PM_Weapon(void) {
  playerState_t *ps = pm->ps;
  if (ps->persistant[PERS_SPECSTATE] != SPECTATOR_NOT) return;
  if (ps->stats[STAT_HEALTH] < 1) {
    ps->weapon = WPN_NONE;
    return;
  }

  int pclass = PM_Class();
  bool pouncer = pclass == CLS_LEVEL3 || pclass == CLS_LEVEL3UPG;
  // Charges are updated ahead of the early returns below, so they go on changing while the weapon
  // is busy.
  if (pouncer) PM_PounceCharge();
  if (pclass == CLS_LEVEL4) PM_TrampleCharge();
  // Must come before PM_LcannonCharge, which raises the flag again in each step that the charge is
  // high.
  ps->eFlags &= ~EF_WARN_CHARGE;
  if (ps->weapon == WPN_LCANNON) PM_LcannonCharge();

  if (ps->pm_flags & PMF_RESPAWNED) return;
  if (pouncer && PM_Held(BUTTON_ATTACK) && (ps->pm_flags & PMF_CHARGE)) return;

  ps->weaponTime -= pml.msec;
  // Time beyond the end is not credited: with 10 ms left, a 50 ms step gives 0, and the next shot
  // waits its full rate.
  if (ps->weaponTime < 0) ps->weaponTime = 0;
  if (ps->stats[STAT_STATE] & SS_CHARGING) return;

  // Runs before the busy test, so a switch can be requested while the last shot's time is still
  // counting down.
  if (BG_WeaponSwitchAllowed(ps)) PM_UseItem();
  if (ps->weaponTime > 0) return;

  if (ps->weaponstate == WEAPON_DROPPING) {
    PM_FinishWeaponChange();
    return;
  }
  if (ps->weaponstate == WEAPON_RAISING) {
    ps->weaponstate = WEAPON_READY;
    if (!PM_OnePieceModel()) PM_StartTorsoAnim(PM_StandAnim());
    PM_StartWeaponAnim(WANIM_IDLE);
    return;
  }

  const weaponAttr_t *attr = BG_WeaponAttrs(ps->weapon);
  // Infinite weapons pass this test even at zero ammunition, which is why the level3 upgrade's
  // third mode has its own check further down.
  if (!ps->ammo && !ps->clips && !attr->infiniteAmmo) {
    // Only a button whose mode the weapon has gives the empty click, and the added time limits it
    // to one every 500 ms while held.
    if (PM_Held(BUTTON_ATTACK) || (PM_Held(BUTTON_ATTACK2) && attr->hasAltMode) ||
        (PM_Held(BUTTON_ATTACK3) && attr->hasThirdMode)) {
      PM_AddEvent(EV_NOAMMO);
      ps->weaponTime += NOAMMO_TIME;
    }
    if (ps->weaponstate == WEAPON_FIRING) ps->weaponstate = WEAPON_READY;
    return;
  }

  if (ps->weaponstate == WEAPON_RELOADING) {
    // The reload time has passed.
    ps->clips--;
    // The new load replaces the old, so rounds left in the weapon are lost. With the battery pack
    // a load of 25 becomes 37, rounded down.
    ps->ammo = attr->maxAmmo;
    if (attr->usesEnergy && BG_HasUpgrade(UPG_BATTPACK, ps->stats)) ps->ammo = (int)(ps->ammo * 1.5f);
    ps->weaponstate = WEAPON_RAISING;
    PM_StartTorsoAnim(TORSO_RAISE);
    ps->weaponTime += RELOAD_RAISE_TIME;
    return;
  }
  // An empty weapon reloads by itself; a partly used one needs the flag. Both need a spare clip.
  if (!attr->infiniteAmmo && (ps->ammo < 1 || (ps->pm_flags & PMF_WEAPON_RELOAD)) && ps->clips > 0) {
    ps->pm_flags &= ~PMF_WEAPON_RELOAD;
    ps->weaponstate = WEAPON_RELOADING;
    PM_StartTorsoAnim(TORSO_DROP);
    PM_StartWeaponAnim(WANIM_RELOAD);
    BG_AddPredictableEvent(EV_WEAPON_RELOAD, ps->weapon, ps);
    ps->weaponTime += attr->reloadTime;
    return;
  }

  int mode;
  bool autoHit = ps->weapon >= 0 && ps->weapon < 32 && pm->autoWeaponHit[ps->weapon];
  // A seen hit attacks without any button. For level0 this is the only way to fire, as
  // PM_ChooseMode answers 0 for it.
  if (autoHit && ps->weapon == WPN_LEVEL0) {
    mode = MODE_PRIMARY;
  } else if (autoHit && (ps->weapon == WPN_LEVEL3 || ps->weapon == WPN_LEVEL3UPG)) {
    mode = MODE_SECONDARY;
  } else {
    mode = PM_ChooseMode(attr);
    if (!mode || PM_RefuseMode(mode, attr)) return;
    if (mode == MODE_TERTIARY && ps->weapon == WPN_LEVEL3UPG && ps->ammo <= 0) {
      ps->weaponTime += NO_BARBS_TIME;
      return;
    }
  }
  PM_Fire(mode, attr);
}

void PM_TorsoAnimation(void) {
  // Leaves the animations of raising, lowering, reloading and firing undisturbed.
  if (pm->ps->weaponstate != WEAPON_READY) return;
  if (!PM_OnePieceModel()) PM_ContinueTorsoAnim(PM_StandAnim());
  PM_ContinueWeaponAnim(WANIM_IDLE);
}

// Gestures: an animation, a taunt event, and no other for a while.
void PM_Animate(void) {
  playerState_t *ps = pm->ps;
  if (PM_AnimationsFrozen()) return;
  static const int buttons[] = {BUTTON_GESTURE, BUTTON_GESTURE2};
  for (int button : buttons) {
    // The timer set by the first gesture also stops the second button in the same pass, so
    // pressing both gives one taunt.
    if (!PM_Held(button) || ps->tauntTimer > 0) continue;
    // A busy torso, as during an attack on a one-piece model, skips the animation, but the taunt
    // event is still sent and both timers restart.
    if (ps->torsoTimer <= 0) {
      if (PM_OnePieceModel()) {
        PM_StartLegsAnim(NSPA_GESTURE);
      } else if (button == BUTTON_GESTURE) {
        // The rifle (10) plays gesture 7. The construction kit (26) would give 23, past the last
        // one, and plays TORSO_GESTURE instead.
        int anim = ps->weapon - 3;
        PM_StartTorsoAnim(anim > TORSO_GESTURE_LAST ? TORSO_GESTURE : anim);
      } else {
        PM_StartTorsoAnim(TORSO_GESTURE2);
      }
    }
    ps->torsoTimer = GESTURE_TIME;
    ps->tauntTimer = GESTURE_TIME;
    PM_AddEvent(EV_TAUNT);
  }
}
