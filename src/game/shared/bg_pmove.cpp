// Player movement: the driver, the per-step order, the moves of every movement
// type, ground tracing and wall-walking, jumps, dodges and landing, water level,
// footsteps and the legs' animations. The slide and step moves are in
// bg_slidemove.cpp, the weapon step in bg_pmweapon.cpp.
#include <cmath>
#include <cstring>

#include "g_local.h"
#include "shared/bg_local.h"

// Simulates a player over the time of one command. BG_PlayerMove cuts that time into steps and
// BG_PlayerMoveSingle runs each: it senses water, box, ladder and ground, picks one move from the
// movement type and what was sensed, then senses again before the weapon, animations, footsteps
// and water events. The helpers take few arguments and share pm, the caller's move, and pml, the
// scratch data of the step. Both are globals set at the start of a step, so the helpers work only
// inside one, and steps can't be nested or run side by side.
pmove_t *pm;
// Cleared at the start of each step, so nothing in it survives to the next. What has to last, such
// as groundEntityNum or the timers, is kept in the player state.
pml_t pml;
// Counts steps; it is printed in front of the debug messages to tell them apart.
int c_pmove;

// ---------------------------------------------------------------------------
// Fixed numbers of the moves

#define FIXED_STEP_MSEC 66   // the step without pmove_fixed
#define MAX_COMMAND_MSEC 1000  // what one command may simulate at most
#define MIN_STEP_MSEC 1
// Holds the time that is simulated, not the clock: commandTime still moves to the end of a longer
// step.
#define MAX_STEP_MSEC 200

// The wish speed of a ducked player is held at this part of the player's speed.
#define CROUCH_SCALE 0.25f
// Top wish speed in water and on ladders as a part of the player's speed; PM_WalkMove also uses it
// to slow a wading player.
#define SWIM_SCALE 0.5f
// Multiplied by the water level, so deeper water brakes harder.
#define WATER_FRICTION 1.125f
#define JETPACK_FRICTION 6.0f
#define SPECTATOR_FRICTION 5.0f
#define NOCLIP_FRICTION 9.0f
#define NOCLIP_CONTROL 100.0f
#define MEDIUM_ACCELERATE 4.0f  // water, jetpack and spectator flight
#define LADDER_ACCELERATE 10.0f
#define NOCLIP_ACCELERATE 10.0f

#define SPRINT_MODIFIER 1.2f
#define BACKWARD_MODIFIER 0.8f
#define SIDE_MODIFIER 0.9f
#define SLOWED_ARMOURED 0.75f
#define SLOWED 0.5f
#define BLOB_SLOW 0.5f
#define POUNCE_CHARGING_MODIFIER 0.85f
// A charge of 1500 makes the player 1.5 times as fast, one of 3000 twice as fast.
#define LEVEL4_CHARGE_SCALE 3000.0f

#define JETPACK_LIFT 128.0f
#define JETPACK_DIVE 192.0f
#define DEAD_SLIDE 20.0f
// About 87.9 degrees, since 65536 units make a full turn. The view stops just short of straight up
// or down.
#define PITCH_LIMIT 16000  // 16-bit angle units

#define STAMINA_NO_JUMP (-750)
#define STAMINA_SLOWED (-999)  // below this a human slows down with its stamina
#define STAMINA_JUMP_COST 250
#define STAMINA_DODGE_MIN (-250)
#define STAMINA_DODGE_COST 750
// PM_CheckJump refuses while pm_time is above this. A landed dodge sets it to 2500, so jumping is
// blocked for the first 500 ms.
#define MAX_JUMP_PM_TIME 2000

#define WALLJUMP_TIME 200
#define WALLJUMP_PUSH 1.5f
#define WALLJUMP_MAX_SPEED 1000.0f
#define POUNCE_MIN_CHARGE 200
// The charge that gives a pounce its full speed; a charge of 400 gives half of it.
#define POUNCE_CHARGE_SCALE 800
#define POUNCE_SPEED_LEVEL3 750
#define POUNCE_SPEED_LEVEL3UPG 850
#define POUNCE_RECOVERY 400  // weapon time after a pounce lands, or after entering water with one
#define DODGE_SPEED 2.9f
#define DODGE_SPEED_SLOWED 0.9f
#define DODGE_LIFT 0.5f
#define DODGE_LAND_TIME 2500
#define WATERJUMP_SPEED 200.0f
#define WATERJUMP_LIFT 350.0f
#define WATERJUMP_TIME 2000

#define FALLING_THRESHOLD (-900.0f)
#define JUMP_CLEARANCE 64.0f  // a player lifting off this high plays the jump animation
#define LAND_TIME 130
#define MINS_Z (-24)          // the feet, for the water level
#define DEAD_MAXS_Z (-8)
#define DEAD_VIEWHEIGHT_OFFSET 4
#define KICKOFF_SPEED 10.0f
#define CLIMB_CORNER 16.0f    // how far around an outside corner a wall-walker reaches
#define NORMAL_EPSILON 1e-6f
// Surfaces nothing climbs or wall-jumps from: slick ones and 0x4.
#define SURF_NOCLIMB (SURF_SLICK | SURF_SKY)

#define RAD2DEG(a) ((a) * (180.0f / M_PI_F))

static const vec3_t worldUp = {0.0f, 0.0f, 1.0f};
static const vec3_t ceilingNormal = {0.0f, 0.0f, -1.0f};

// ---------------------------------------------------------------------------
// Legs animations: one number for segmented models, and for one-piece models one
// for a forward move (or no right move), one for strafing right only and one for
// strafing left only.

typedef enum {
  // The order is that of the rows in legsAnims, which are matched by position: a value added here
  // needs its row at the same place.
  LEGS_IDLE,
  LEGS_IDLECR,
  LEGS_RUN,
  LEGS_BACK,
  LEGS_WALK,
  LEGS_BACKWALK,
  LEGS_WALKCR,
  LEGS_BACKCR,
  LEGS_CHARGE,
  LEGS_SWIM,
  LEGS_JUMP,
  LEGS_JUMPB,
  LEGS_LAND,  // also the jetpack's flight
  LEGS_LANDB,
  NUM_LEGS_ANIMS
} legsAnim_t;

// Running is 27 on a segmented model. On a one-piece model it is 3 forward, 8 when strafing right
// and 6 when strafing left.
static const struct {
  int segmented;
  int oneMoving[3];
} legsAnims[NUM_LEGS_ANIMS] = {
    {34, {0, 0, 0}},    {35, {0, 0, 0}},    {27, {3, 8, 6}},    {28, {4, 8, 6}},    {26, {2, 9, 7}},
    {45, {28, 9, 7}},   {25, {2, 9, 7}},    {44, {28, 9, 7}},   {5, {5, 5, 5}},     {29, {10, 10, 10}},
    {30, {11, 11, 11}}, {32, {13, 13, 13}}, {31, {12, 12, 12}}, {33, {14, 14, 14}},
};

bool PM_OnePieceModel(void) { return (pm->ps->persistant[PERS_STATE] & PS_NONSEGMODEL) != 0; }

bool PM_AnimationsFrozen(void) {
  int type = pm->ps->pm_type;
  return type == PM_DEAD || type == PM_FREEZE || type == PM_INTERMISSION;
}

// The animation of the situation for the player's model.
static int PM_Legs(legsAnim_t situation) {
  if (!PM_OnePieceModel()) return legsAnims[situation].segmented;
  const usercmd_t *cmd = &pm->cmd;
  // A forward or backward move wins over a sideways one, so a diagonal run uses the first number.
  int variant = cmd->forwardmove || !cmd->rightmove ? 0 : cmd->rightmove > 0 ? 1 : 2;
  return legsAnims[situation].oneMoving[variant];
}

// One-piece models time their legs with the torso timer.
static int32_t *PM_LegsTimer(void) { return PM_OnePieceModel() ? &pm->ps->torsoTimer : &pm->ps->legsTimer; }

// While the legs' timer runs the request is dropped, so a landing or another timed animation plays
// to its end.
void PM_StartLegsAnim(int anim) {
  if (PM_AnimationsFrozen() || *PM_LegsTimer() > 0) return;
  playerState_t *ps = pm->ps;
  // The toggle bit flips at every start. That makes a restart of the same animation a different
  // value, which would otherwise look like no change.
  ps->legsAnim = ((ps->legsAnim & ANIM_TOGGLEBIT) ^ ANIM_TOGGLEBIT) | anim;
}

void PM_ContinueLegsAnim(int anim) {
  // The toggle bit is masked off before comparing, so an animation already playing isn't started
  // afresh in every step.
  if ((pm->ps->legsAnim & ~ANIM_TOGGLEBIT) == anim) return;
  PM_StartLegsAnim(anim);
}

// The timer has to be cleared first, or PM_StartLegsAnim would refuse. On a one-piece model this
// clears the torso's timer, which the legs share.
void PM_ForceLegsAnim(int anim) {
  *PM_LegsTimer() = 0;
  PM_StartLegsAnim(anim);
}

// Unlike the legs' version this doesn't look at the torso timer; PM_ContinueTorsoAnim does that.
void PM_StartTorsoAnim(int anim) {
  if (PM_AnimationsFrozen()) return;
  playerState_t *ps = pm->ps;
  ps->torsoAnim = ((ps->torsoAnim & ANIM_TOGGLEBIT) ^ ANIM_TOGGLEBIT) | anim;
}

void PM_ContinueTorsoAnim(int anim) {
  if ((pm->ps->torsoAnim & ~ANIM_TOGGLEBIT) == anim || pm->ps->torsoTimer > 0) return;
  PM_StartTorsoAnim(anim);
}

void PM_StartWeaponAnim(int anim) {
  if (PM_AnimationsFrozen()) return;
  playerState_t *ps = pm->ps;
  ps->weaponAnim = ((ps->weaponAnim & ANIM_TOGGLEBIT) ^ ANIM_TOGGLEBIT) | anim;
}

void PM_ContinueWeaponAnim(int anim) {
  if ((pm->ps->weaponAnim & ~ANIM_TOGGLEBIT) == anim) return;
  PM_StartWeaponAnim(anim);
}

// The jump animation, backwards for a backward move.
static void PM_JumpAnimation(bool force) {
  playerState_t *ps = pm->ps;
  legsAnim_t anim = LEGS_JUMP;
  if (pm->cmd.forwardmove < 0) {
    anim = LEGS_JUMPB;
    // Remembered until the landing, where PM_CrashLand uses it to choose between the two landing
    // animations.
    ps->pm_flags |= PMF_BACKWARDS_JUMP;
  } else {
    ps->pm_flags &= ~PMF_BACKWARDS_JUMP;
  }
  // A real jump cuts off what is playing; leaving a ledge or being thrown up waits for the timer.
  if (force)
    PM_ForceLegsAnim(PM_Legs(anim));
  else
    PM_StartLegsAnim(PM_Legs(anim));
}

// ---------------------------------------------------------------------------
// Small helpers

void PM_AddEvent(int event) { BG_AddPredictableEvent(event, 0, pm->ps); }

// The world, repeated entities and whatever comes after the list is full are dropped. The list
// starts empty in each step.
void PM_AddTouchEnt(int entityNum) {
  if (entityNum == ENTITYNUM_WORLD || pm->numtouch >= MAXTOUCH) return;
  for (int i = 0; i < pm->numtouch; i++)
    if (pm->touchents[i] == entityNum) return;
  pm->touchents[pm->numtouch++] = entityNum;
}

// Sweeps the player's present box, so PM_CheckDuck must have set it for this step. The player's
// own entity is passed along so that it is skipped.
void PM_Trace(trace_t *tr, const vec3_t start, const vec3_t end, int mask) {
  pm->trace(tr, start, pm->mins, pm->maxs, end, pm->ps->clientNum, mask);
}

// The delta angles cross the network as 16 bits: every change keeps them there.
void PM_AddDeltaAngle(int axis, int units) {
  pm->ps->delta_angles[axis] = (pm->ps->delta_angles[axis] + units) & 0xFFFF;
}

// Reads the low 16 bits as a signed number: 40000 becomes -25536.
static int PM_SignedShort(int units) {
  units &= 0xFFFF;
  return units >= 0x8000 ? units - 0x10000 : units;
}

// 270 becomes -90. Both 180 and -180 stay as they are.
static float PM_Angle180(float angle) {
  angle = fmodf(angle, 360.0f);
  if (angle > 180.0f) angle -= 360.0f;
  if (angle < -180.0f) angle += 360.0f;
  return angle;
}

// Expects unit vectors and gives 0 to 180. Rounding can bring the product slightly above 1, for
// which acosf would return NaN, hence the clamp.
static float PM_AngleBetween(const vec3_t a, const vec3_t b) {
  return RAD2DEG(acosf(ClampFloat(-1.0f, 1.0f, DotProduct(a, b))));
}

static bool PM_SameNormal(const vec3_t a, const vec3_t b) {
  for (int i = 0; i < 3; i++)
    if (fabsf(a[i] - b[i]) > NORMAL_EPSILON) return false;
  return true;
}

static float PM_VectorYaw(const vec3_t v) {
  vec3_t angles;
  Zu_VectorToAngles(v, angles);
  return angles[YAW];
}

static void PM_FlatUnit(const vec3_t in, vec3_t out) {
  VectorSet(out, in[0], in[1], 0.0f);
  NormalizeVectorInPlace(out);
}

static bool PM_IsHuman(void) { return pm->ps->stats[STAT_TEAM] == TEAM_HUMANS; }

static int PM_Class(void) { return pm->ps->stats[STAT_CLASS]; }

static const classAttr_t *PM_ClassAttrs(void) { return BG_ClassAttrs(PM_Class()); }

static bool PM_IsPouncer(void) { return PM_Class() == CLS_LEVEL3 || PM_Class() == CLS_LEVEL3UPG; }

static bool PM_Slick(void) { return (pml.groundTrace.surfaceFlags & SURF_SLICK) != 0; }

static bool PM_Knockback(void) { return (pm->ps->pm_flags & PMF_TIME_KNOCKBACK) != 0; }

// The three values belong together: the pml fields steer the rest of this step, and
// groundEntityNum tells the next step that the player was in the air.
static void PM_LeaveGround(void) {
  pml.walking = false;
  pml.groundPlane = false;
  pm->ps->groundEntityNum = ENTITYNUM_NONE;
}

// The event of a foot meeting the ground under the feet, or 0.
static int PM_FootstepEvent(void) {
  if (pm->noFootsteps) return 0;
  // Asked before the surface flags, so creep squelches even on a surface marked for no footsteps.
  if (pm->ps->stats[STAT_STATE] & SS_CREEPSLOWED) return EV_FOOTSTEP_SQUELCH;
  int flags = pml.groundTrace.surfaceFlags;
  if (flags & SURF_NOSTEPS) return 0;
  return flags & SURF_METALSTEPS ? EV_FOOTSTEP_METAL : EV_FOOTSTEP;
}

// ---------------------------------------------------------------------------
// Friction, acceleration and command scaling

static void PM_Friction(void) {
  playerState_t *ps = pm->ps;
  vec3_t vel;
  VectorCopy(ps->velocity, vel);
  // On a floor the vertical speed doesn't count toward the speed that friction measures. A
  // wall-walker's motion may be vertical, so there it does.
  if (pml.walking && !(ps->stats[STAT_STATE] & SS_WALLCLIMBING)) vel[2] = 0.0f;
  float speed = VectorMagnitude(vel);
  // Also keeps the division by speed at the end away from zero.
  if (speed < 0.1f) return;

  float drop = 0.0f;
  if (pm->waterlevel <= 1 && (pml.walking || pml.ladder) && !PM_Slick() && !PM_Knockback()) {
    const classAttr_t *attr = PM_ClassAttrs();
    // Below stopSpeed friction works as if the player moved at stopSpeed, which brings a slow
    // player to rest instead of fading out forever. With stopSpeed 100, friction 6 and 0.05 s, a
    // speed of 50 loses 30 and becomes 20.
    float control = speed < attr->stopSpeed ? attr->stopSpeed : speed;
    drop += control * attr->friction * pml.frametime;
  }
  if (pm->waterlevel) drop += speed * WATER_FRICTION * pm->waterlevel * pml.frametime;
  if (ps->pm_type == PM_JETPACK) drop += speed * JETPACK_FRICTION * pml.frametime;
  if (ps->pm_type == PM_SPECTATOR) drop += speed * SPECTATOR_FRICTION * pml.frametime;

  // Friction may stop the player but not turn the motion round.
  float newspeed = speed - drop;
  if (newspeed < 0.0f) newspeed = 0.0f;
  VectorScale(ps->velocity, newspeed / speed, ps->velocity);
}

// Limits the speed along wishdir and not the whole speed. With wishspeed 300, 290 already along
// wishdir, accel 10 and 0.05 s, the gain of 150 is cut to 10. Motion already faster than the wish
// isn't slowed here.
static void PM_Accelerate(const vec3_t wishdir, float wishspeed, float accel) {
  float addspeed = wishspeed - DotProduct(pm->ps->velocity, wishdir);
  if (addspeed <= 0.0f) return;
  float accelspeed = accel * pml.frametime * wishspeed;
  if (accelspeed > addspeed) accelspeed = addspeed;
  VectorMA(pm->ps->velocity, accelspeed, wishdir, pm->ps->velocity);
}

// The direction of forward × forward move + right × right move + up move, and its
// length times scale: the wish of every move but the jetpack's.
static float PM_Wish(const vec3_t forward, const vec3_t right, const usercmd_t *cmd, int upmove, float scale,
                     vec3_t wishdir) {
  vec3_t wish;
  for (int i = 0; i < 3; i++) wish[i] = forward[i] * cmd->forwardmove + right[i] * cmd->rightmove;
  wish[2] += upmove;
  return NormalizeVectorTo(wish, wishdir) * scale;
}

// Creep and poison each multiply by this, so without either upgrade both together leave a quarter
// of the speed.
static float PM_SlowedModifier(void) {
  const int32_t *stats = pm->ps->stats;
  return BG_HasUpgrade(UPG_LARMOUR, stats) || BG_HasUpgrade(UPG_BSUIT, stats) ? SLOWED_ARMOURED : SLOWED;
}

// The scale that turns the command's moves into a wish speed; the up move counts
// only for moves through the air.
static float PM_CmdScale(usercmd_t *cmd, bool withUp) {
  // More than a calculation: it updates the sprint state and may clear the command's up move. The
  // moves pass a copy of pm->cmd for that reason and call it once a step.
  playerState_t *ps = pm->ps;
  float modifier = 1.0f;

  if (PM_IsHuman() && ps->pm_type == PM_NORMAL) {
    bool sprinting = (ps->stats[STAT_STATE] & SS_SPEEDBOOST) != 0;
    bool pressed = (cmd->buttons & BUTTON_SPRINT) != 0;
    // Without the toggle setting, sprinting simply follows the button. With it, one press flips
    // the state, and PMF_SPRINTHELD keeps a held button from flipping it again in the next step.
    if (!(ps->persistant[PERS_STATE] & PS_SPRINTTOGGLE)) {
      sprinting = pressed;
    } else if (!pressed) {
      ps->pm_flags &= ~PMF_SPRINTHELD;
    } else if (!(ps->pm_flags & PMF_SPRINTHELD)) {
      sprinting = !sprinting;
      ps->pm_flags |= PMF_SPRINTHELD;
    }
    if (sprinting) {
      ps->stats[STAT_STATE] |= SS_SPEEDBOOST;
      // The walk button withholds the extra speed but leaves the sprint state on.
      if (!(cmd->buttons & BUTTON_WALKING)) modifier *= SPRINT_MODIFIER;
    } else {
      ps->stats[STAT_STATE] &= ~SS_SPEEDBOOST;
    }

    // Moving back and sideways together is slowed by the backward factor alone.
    if (cmd->forwardmove < 0)
      modifier *= BACKWARD_MODIFIER;
    else if (cmd->rightmove)
      modifier *= SIDE_MODIFIER;

    int stamina = ps->stats[STAT_STAMINA];
    if (!withUp && stamina < STAMINA_NO_JUMP) cmd->upmove = 0;
    // The factor starts near 1 and falls evenly: 1 at a stamina of -1000, 0.5 at -1500.
    if (stamina < STAMINA_SLOWED) modifier *= (float)(stamina + 2000) / 1000.0f;

    if (ps->stats[STAT_STATE] & SS_CREEPSLOWED) modifier *= PM_SlowedModifier();
    if (ps->eFlags & EF_POISONCLOUDED) modifier *= PM_SlowedModifier();
  }

  if (PM_Class() == CLS_LEVEL4 && (ps->pm_flags & PMF_CHARGE))
    modifier *= 1.0f + ps->stats[STAT_MISC] / LEVEL4_CHARGE_SCALE;
  if (PM_IsPouncer() && (cmd->buttons & BUTTON_ATTACK2)) modifier *= POUNCE_CHARGING_MODIFIER;

  int forward = abs(cmd->forwardmove), right = abs(cmd->rightmove), up = abs(cmd->upmove);
  int max = forward > right ? forward : right;
  if (withUp && up > max) max = up;
  // No move pressed; leaving here also avoids dividing by a total of zero.
  if (!max) return 0.0f;
  float total = sqrtf((float)(forward * forward + right * right + (withUp ? up * up : 0)));

  float factor = modifier;
  if (ps->pm_type == PM_GRABBED)
    factor = 0.0f;
  else if (ps->stats[STAT_STATE] & SS_SLOWLOCKED)
    factor = modifier * BLOB_SLOW;
  // Makes a diagonal no faster than a straight run. With 127 forward and 127 right, max is 127 and
  // total about 179.6; PM_Wish multiplies this scale by that same length, and the result is
  // ps->speed. A forward move of 64 gives 64/127 of it.
  return (float)ps->speed * max / (127.0f * total) * factor;
}

// Forward with left gives row 2, column 0, which is 1. Without a move the last direction stays,
// except that straight left (2) and straight right (6) go over to the forward diagonals beside
// them.
static void PM_SetMovementDir(void) {
  int forward = pm->cmd.forwardmove, right = pm->cmd.rightmove;
  int32_t *dir = &pm->ps->movementDir;
  if (forward || right) {
    // Indexed by the signs: forward 0, forward-left 1, left 2, ... forward-right 7.
    static const int dirs[3][3] = {{3, 4, 5}, {2, 0, 6}, {1, 0, 7}};
    *dir = dirs[(forward > 0) - (forward < 0) + 1][(right > 0) - (right < 0) + 1];
  } else if (*dir == 2) {
    *dir = 1;
  } else if (*dir == 6) {
    *dir = 7;
  }
}

// ---------------------------------------------------------------------------
// Jumps, charges and dodges

static bool PM_CheckJump(void) {
  // On true the player has left the ground, and PM_WalkMove must finish the step as an air or
  // water move.
  playerState_t *ps = pm->ps;
  const classAttr_t *attr = PM_ClassAttrs();
  // A class with no jump strength can't jump at all.
  if (ps->groundEntityNum == ENTITYNUM_NONE || attr->jumpMagnitude == 0.0f) return false;
  // A stored charge blocks jumping; a pounce or trample has to use it up first.
  if ((PM_IsPouncer() || PM_Class() == CLS_LEVEL4) && ps->stats[STAT_MISC] > 0) return false;
  if (PM_IsHuman() && ps->stats[STAT_STAMINA] < STAMINA_NO_JUMP) return false;
  if (ps->pm_time > MAX_JUMP_PM_TIME) return false;
  // PMF_JUMP_HELD is cleared when the up move falls below 10, so a key kept down gives one jump
  // from the ground.
  if ((ps->pm_flags & (PMF_RESPAWNED | PMF_JUMP_HELD)) || pm->cmd.upmove < 10) return false;
  if (ps->pm_type == PM_GRABBED) return false;

  // The air move that follows in this same step looks for a wall jump. The timer makes it wait 200
  // ms, so one key press doesn't give both jumps at once.
  if (BG_ClassAbilityTest(PM_Class(), SCA_WALLJUMPER)) {
    ps->pm_flags |= PMF_TIME_WALLJUMP;
    ps->pm_time = WALLJUMP_TIME;
  }
  PM_LeaveGround();
  ps->pm_flags |= PMF_JUMP_HELD;
  if (PM_IsHuman()) ps->stats[STAT_STAMINA] -= STAMINA_JUMP_COST;

  // Downward speed is removed first so that it doesn't eat into the jump.
  if (ps->velocity[2] < 0.0f) ps->velocity[2] = 0.0f;
  vec3_t up;
  BG_ClientUpNormal(ps, up);
  // Along the up normal, which for a player on a wall points away from that wall.
  VectorMA(ps->velocity, attr->jumpMagnitude, up, ps->velocity);

  PM_AddEvent(EV_JUMP);
  PM_JumpAnimation(true);
  return true;
}

static void PM_CheckWallJump(void) {
  playerState_t *ps = pm->ps;
  if (!BG_ClassAbilityTest(PM_Class(), SCA_WALLJUMPER)) return;

  vec3_t dir, end;
  // A sideways move decides where the wall is looked for; otherwise it is ahead, or behind on a
  // backward move.
  if (pm->cmd.rightmove) {
    VectorScale(pml.right, pm->cmd.rightmove > 0 ? 1.0f : -1.0f, dir);
  } else {
    PM_FlatUnit(pml.forward, dir);
    if (pm->cmd.forwardmove < 0) VectorNegate(dir, dir);
  }
  trace_t trace;
  VectorMA(ps->origin, GROUND_PROBE, dir, end);
  PM_Trace(&trace, ps->origin, end, pm->tracemask);
  // Needs a climbable surface too steep to walk on within reach.
  if (trace.fraction == 1.0f || (trace.surfaceFlags & SURF_NOCLIMB) || trace.plane.normal[2] >= MIN_WALK_NORMAL)
    return;
  // Stored for a wall in reach whether or not the jump follows.
  VectorCopy(trace.plane.normal, ps->grapplePoint);

  // PMF_JUMP_HELD isn't asked here, so with the key held the next wall jump can come as soon as
  // the timer has run out.
  if ((ps->pm_flags & (PMF_RESPAWNED | PMF_TIME_WALLJUMP)) || pm->cmd.upmove < 10) return;
  ps->pm_flags |= PMF_TIME_WALLJUMP | PMF_JUMP_HELD;
  ps->pm_time = WALLJUMP_TIME;
  PM_LeaveGround();

  const vec3_t &normal = trace.plane.normal;
  vec3_t push, along;
  // From an upright wall without other moves the parts are 1.5 out and 1.5 up, a push at 45
  // degrees. The view's direction along the wall bends it toward where the player is heading.
  VectorScale(normal, WALLJUMP_PUSH, push);
  if (pm->cmd.forwardmove) {
    Zu_ProjectPointOnPlane(along, pml.forward, normal);
    VectorMA(push, pm->cmd.forwardmove > 0 ? 1.0f : -1.0f, along, push);
  }
  if (pm->cmd.rightmove) {
    Zu_ProjectPointOnPlane(along, pml.right, normal);
    VectorMA(push, pm->cmd.rightmove > 0 ? 1.0f : -1.0f, along, push);
  }
  push[2] += WALLJUMP_PUSH;
  NormalizeVectorInPlace(push);
  VectorMA(ps->velocity, PM_ClassAttrs()->jumpMagnitude, push, ps->velocity);
  float speed = VectorMagnitude(ps->velocity);
  // Repeated wall jumps add up, so the total speed is capped.
  if (speed > WALLJUMP_MAX_SPEED) VectorScale(ps->velocity, WALLJUMP_MAX_SPEED / speed, ps->velocity);

  PM_AddEvent(EV_JUMP);
  PM_JumpAnimation(true);
}

// For these classes PMF_CHARGE means that a pounce is in the air. Holding the button blocks the
// leap, and releasing it on the ground with enough charge starts it.
static bool PM_CheckPounce(void) {
  playerState_t *ps = pm->ps;
  if (!PM_IsPouncer()) return false;
  if (ps->groundEntityNum != ENTITYNUM_NONE && (ps->pm_flags & PMF_CHARGE)) {
    // A pounce has just landed.
    ps->pm_flags &= ~PMF_CHARGE;
    ps->weaponTime += POUNCE_RECOVERY;
    return false;
  }
  // Still charging, so there is no leap in this step.
  if (pm->cmd.buttons & BUTTON_ATTACK2) {
    ps->pm_flags &= ~PMF_CHARGE;
    return false;
  }
  int charge = ps->stats[STAT_MISC];
  if (ps->groundEntityNum == ENTITYNUM_NONE || charge < POUNCE_MIN_CHARGE || (ps->pm_flags & PMF_CHARGE))
    return false;

  PM_LeaveGround();
  ps->pm_flags |= PMF_CHARGE;
  int speed = PM_Class() == CLS_LEVEL3 ? POUNCE_SPEED_LEVEL3 : POUNCE_SPEED_LEVEL3UPG;
  // Whole-number arithmetic: a charge of 400 gives a level3 400 * 750 / 800 = 375. The speed is
  // added along the view, so looking up pounces upward.
  VectorMA(ps->velocity, (float)(charge * speed / POUNCE_CHARGE_SCALE), pml.forward, ps->velocity);
  PM_AddEvent(EV_JUMP);
  PM_JumpAnimation(true);
  // The charge is handed over before it is cleared; PM_CheckJump refuses jumps while it is above
  // zero.
  pm->pmext->pouncePayload = charge;
  ps->stats[STAT_MISC] = 0;
  return true;
}

// The level4's trample: the movement side of the charge the weapon step builds.
static void PM_CheckCharge(void) {
  // Here PMF_CHARGE means that the trample is running. PM_CmdScale speeds the player up by it and
  // PM_Footsteps picks the charging legs, so PM_WalkMove calls this before both.
  playerState_t *ps = pm->ps;
  if ((pm->cmd.buttons & BUTTON_ATTACK2) && !(ps->stats[STAT_STATE] & SS_CHARGING)) {
    ps->pm_flags &= ~PMF_CHARGE;
    return;
  }
  if (ps->stats[STAT_MISC] > 0)
    ps->pm_flags |= PMF_CHARGE;
  else
    ps->pm_flags &= ~PMF_CHARGE;
}

// For humans PMF_CHARGE means that a dodge is in the air. The landing swaps it for a timed
// PMF_TIME_LAND, and either flag blocks another dodge.
static void PM_CheckDodge(void) {
  playerState_t *ps = pm->ps;
  if (!PM_IsHuman()) return;
  if ((ps->pm_flags & PMF_CHARGE) && ps->groundEntityNum != ENTITYNUM_NONE) {
    // The dodge has landed: a pause before the next.
    ps->pm_flags = (ps->pm_flags & ~PMF_CHARGE) | PMF_TIME_LAND;
    ps->pm_time = DODGE_LAND_TIME;
  }
  // A dodge goes sideways, back or diagonally back; a forward move rules it out.
  if (ps->pm_type != PM_NORMAL || ps->stats[STAT_STAMINA] < STAMINA_DODGE_MIN || (ps->pm_flags & PMF_DUCKED) ||
      pm->cmd.forwardmove > 0)
    return;

  int forward = pm->cmd.forwardmove, right = pm->cmd.rightmove;
  if (pm->cmd.doubleTap == DT_MOVELEFT)
    right = -1;
  else if (pm->cmd.doubleTap == DT_MOVERIGHT)
    right = 1;
  else if (pm->cmd.doubleTap == DT_BACK)
    forward = -1;

  // The landing pause, the air, a jump or crouch in the same command and a missing direction each
  // prevent the dodge.
  if ((ps->pm_flags & (PMF_CHARGE | PMF_TIME_LAND)) || ps->groundEntityNum == ENTITYNUM_NONE ||
      !(pm->cmd.buttons & BUTTON_DODGE) || (!forward && !right) || pm->cmd.upmove)
    return;

  float speed = PM_ClassAttrs()->jumpMagnitude;
  // 1/√2: the two unit directions added below are about 1.414 long together, so a diagonal dodge
  // covers the ground no faster than a straight one.
  if (forward && right) speed *= 0.70710677f;
  bool slowed = (ps->stats[STAT_STATE] & (SS_SLOWLOCKED | SS_CREEPSLOWED)) || (ps->eFlags & EF_POISONCLOUDED);
  vec3_t push = {0.0f, 0.0f, 0.0f}, flat;
  if (right) {
    PM_FlatUnit(pml.right, flat);
    VectorMA(push, right > 0 ? 1.0f : -1.0f, flat, push);
  }
  if (forward < 0) {
    PM_FlatUnit(pml.forward, flat);
    VectorMA(push, -1.0f, flat, push);
  }
  VectorScale(push, speed * (slowed ? DODGE_SPEED_SLOWED : DODGE_SPEED), push);
  push[2] = speed * DODGE_LIFT;
  // The push is a minimum for each axis and not an addition. With a push of 300, a speed of 200
  // becomes 300, 400 stays and -100 becomes 300.
  for (int i = 0; i < 3; i++) {
    if ((push[i] > 0.0f && push[i] > ps->velocity[i]) || (push[i] < 0.0f && push[i] < ps->velocity[i]))
      ps->velocity[i] = push[i];
  }

  // Clears pml.walking, so BG_PlayerMoveSingle goes on with the air move in this very step.
  PM_LeaveGround();
  ps->pm_flags |= PMF_CHARGE;
  ps->stats[STAT_STAMINA] -= STAMINA_DODGE_COST;
  PM_StartLegsAnim(PM_Legs(LEGS_JUMP));
  PM_AddEvent(EV_JUMP);
}

// Looks for a ledge to leave the water by: 30 units ahead there must be something solid at 4 above
// the origin and nothing, not even water, at 20 above.
static bool PM_CheckWaterJump(void) {
  playerState_t *ps = pm->ps;
  // pm_time is shared by the timed states, so a jump must not overwrite one that is still running.
  if (ps->pm_time || pm->waterlevel != 2) return false;

  vec3_t flat, spot;
  PM_FlatUnit(pml.forward, flat);
  VectorMA(ps->origin, 30.0f, flat, spot);
  spot[2] += 4.0f;
  if (!(pm->pointcontents(spot, ps->clientNum) & CONTENTS_SOLID)) return false;
  spot[2] += 16.0f;
  if (pm->pointcontents(spot, ps->clientNum)) return false;

  VectorScale(pml.forward, WATERJUMP_SPEED, ps->velocity);
  ps->velocity[2] = WATERJUMP_LIFT;
  // The flag makes later steps choose PM_WaterJumpMove until the player falls, lands or the time
  // is over.
  ps->pm_flags |= PMF_TIME_WATERJUMP;
  ps->pm_time = WATERJUMP_TIME;
  return true;
}

// Called before groundEntityNum is set. The landing animation plays for any speed; the events
// after it depend on how hard the landing is and how deep the water.
static void PM_CrashLand(void) {
  playerState_t *ps = pm->ps;
  PM_ForceLegsAnim(PM_Legs(ps->pm_flags & PMF_BACKWARDS_JUMP ? LEGS_LANDB : LEGS_LAND));
  *PM_LegsTimer() = LAND_TIME;

  // The speed at impact of a fall from the step's start: v² = w² - 2 g d, with d
  // the (negative) height fallen during the step.
  float w = pml.previous_velocity[2];
  float d = ps->origin[2] - pml.previous_origin[2];
  // With w = -800, gravity 800 and d = -10 the squared speed is 640000 + 16000, which gives 65.6
  // and so a medium fall.
  float delta = (w * w - 2.0f * ps->gravity * d) * 0.0001f;
  if (delta < 0.0f) return;

  // Deep water takes the whole impact; shallower water leaves a quarter or a half of it.
  if (pm->waterlevel == 3) return;
  if (pm->waterlevel == 2) delta *= 0.25f;
  if (pm->waterlevel == 1) delta *= 0.5f;
  if (delta < 1.0f) return;

  if (!(pml.groundTrace.surfaceFlags & SURF_NODAMAGE)) {
    ps->stats[STAT_FALLDIST] = (int)delta;
    // In other movement types, such as a dead player's, a hard fall gives no more than the short
    // event.
    bool hurts = ps->pm_type == PM_NORMAL || ps->pm_type == PM_JETPACK || ps->pm_type == PM_GRABBED;
    if (delta > 75.0f && hurts) {
      PM_AddEvent(EV_FALL_FAR);
    } else if (delta > 30.0f && hurts) {
      PM_AddEvent(EV_FALL_MEDIUM);
    } else if (delta > 7.0f) {
      PM_AddEvent(EV_FALL_SHORT);
    } else {
      int event = PM_FootstepEvent();
      if (event) PM_AddEvent(event);
    }
  }
  ps->bobCycle = 0;
}

// ---------------------------------------------------------------------------
// Ground tracing and wall-walking

static bool PM_CorrectAllSolid(trace_t *trace) {
  // Looks for a free place within one unit in each direction, 27 in all. The origin isn't moved: a
  // free place only allows the ground trace to be taken again from where the player is. Without
  // one the player counts as being in the air.
  playerState_t *ps = pm->ps;
  if (pm->debugLevel) G_Printf("%i:allsolid\n", c_pmove);
  for (int i = -1; i <= 1; i++) {
    for (int j = -1; j <= 1; j++) {
      for (int k = -1; k <= 1; k++) {
        vec3_t point = {ps->origin[0] + i, ps->origin[1] + j, ps->origin[2] + k};
        PM_Trace(trace, point, point, pm->tracemask);
        if (trace->allsolid) continue;
        VectorSet(point, ps->origin[0], ps->origin[1], ps->origin[2] - GROUND_PROBE);
        PM_Trace(trace, ps->origin, point, pm->tracemask);
        pml.groundTrace = *trace;
        return true;
      }
    }
  }
  PM_LeaveGround();
  return false;
}

static void PM_GroundTraceMissed(void) {
  playerState_t *ps = pm->ps;
  // True just in the step that loses the ground, since PM_LeaveGround below clears it.
  if (ps->groundEntityNum != ENTITYNUM_NONE) {
    if (pm->debugLevel) G_Printf("%i:lift\n", c_pmove);
    // Off a ledge high enough to fall from: the jump animation.
    vec3_t point = {ps->origin[0], ps->origin[1], ps->origin[2] - JUMP_CLEARANCE};
    trace_t trace;
    // A single line and not the player's box, so a narrow ledge beside the player doesn't hide the
    // drop.
    pm->trace(&trace, ps->origin, vec3_origin, vec3_origin, point, ps->clientNum, pm->tracemask);
    if (trace.fraction == 1.0f) PM_JumpAnimation(false);
  }
  // Reported once per fall, in the step whose start was slower than the threshold and whose end is
  // faster.
  if (BG_ClassAbilityTest(PM_Class(), SCA_TAKESFALLDAMAGE) && ps->velocity[2] < FALLING_THRESHOLD &&
      pml.previous_velocity[2] >= FALLING_THRESHOLD)
    PM_AddEvent(EV_FALLING);
  PM_LeaveGround();
}

// On a ceiling, or a surface facing down.
static bool PM_OnDownwardSurface(void) {
  const playerState_t *ps = pm->ps;
  return (ps->eFlags & EF_WALLCLIMBCEILING) || ((ps->eFlags & EF_WALLCLIMB) && ps->grapplePoint[2] < 0.0f);
}

// Letting go of a ceiling or a downward surface: the view's forward turns half
// round the surface's axis, and the yaw follows it.
static void PM_DropOffTurn(void) {
  // grapplePoint holds the rotation axis on a ceiling and the surface normal elsewhere, hence the
  // two ways to get the axis. The flags and grapplePoint must not be reset before this call.
  playerState_t *ps = pm->ps;
  vec3_t axis, turned;
  if (ps->eFlags & EF_WALLCLIMBCEILING)
    VectorCopy(ps->grapplePoint, axis);
  else
    CrossProduct(ps->grapplePoint, worldUp, axis);
  if (NormalizeVectorInPlace(axis) < NORMAL_EPSILON) return;
  Zu_RotatePointAroundVector(turned, axis, pml.forward, 180.0f);
  PM_AddDeltaAngle(YAW, -ANGLE2SHORT(PM_VectorYaw(turned) - ps->viewangles[YAW]));
}

// The view stays where it was when the up normal turns from u to n: the yaw for
// surfaces that are neither floor nor ceiling, the pitch by the part of the turn
// that lies along the view.
static void PM_FollowSurfaceTurn(const vec3_t n, const vec3_t u, const vec3_t viewForward) {
  // n is the new normal and u the old one. The corrections go into the delta angles, so they show
  // at the next PM_UpdateViewAngles. grapplePoint must still hold its old value here, as the last
  // lines read the ceiling's axis from it.
  playerState_t *ps = pm->ps;
  vec3_t axis;
  CrossProduct(n, u, axis);
  if (NormalizeVectorInPlace(axis) < NORMAL_EPSILON) return;  // turned half round: no axis
  float turn = PM_AngleBetween(n, u);
  bool nLevel = PM_SameNormal(n, worldUp) || PM_SameNormal(n, ceilingNormal);
  bool uLevel = PM_SameNormal(u, worldUp) || PM_SameNormal(u, ceilingNormal);

  // Each surface has its own reference direction, the x axis tilted onto it. The old one, c, is
  // carried along by the turn to b; its angle to the new one, a, is what the yaw has to make up
  // for.
  if (!nLevel && !uLevel) {
    const vec3_t xAxis = {1.0f, 0.0f, 0.0f};
    vec3_t tilt, a, b, c;
    CrossProduct(n, worldUp, tilt);
    NormalizeVectorInPlace(tilt);
    Zu_RotatePointAroundVector(a, tilt, xAxis, -PM_AngleBetween(n, worldUp));
    CrossProduct(u, worldUp, tilt);
    NormalizeVectorInPlace(tilt);
    Zu_RotatePointAroundVector(c, tilt, xAxis, -PM_AngleBetween(u, worldUp));
    Zu_RotatePointAroundVector(b, axis, c, -turn);
    int units = ANGLE2SHORT(PM_AngleBetween(a, b));
    if (units > 32768) units -= 32768;
    CrossProduct(a, b, c);
    if (DotProduct(c, n) > 0.0f) units = -units;
    PM_AddDeltaAngle(YAW, -units);
  }

  vec3_t side;
  CrossProduct(axis, u, side);
  NormalizeVectorInPlace(side);
  // Looking toward one side or the other of the edge decides whether the pitch goes up or down.
  if (DotProduct(viewForward, side) > 0.0f) turn = -turn;
  // Facing the edge squarely gives 0 here and the full pitch change, 90 degrees from a floor to an
  // upright wall. Looking along the edge gives 1 and no change.
  float along = fabsf(DotProduct(axis, viewForward));
  if (!(ps->persistant[PERS_STATE] & PS_WALLCLIMBINGFOLLOW))
    PM_AddDeltaAngle(PITCH, -ANGLE2SHORT((1.0f - along) * turn));

  if (PM_SameNormal(n, ceilingNormal)) {
    // On a ceiling the up normal is known; what is kept is the axis it was reached by.
    CrossProduct(u, n, ps->grapplePoint);
    NormalizeVectorInPlace(ps->grapplePoint);
    ps->eFlags |= EF_WALLCLIMBCEILING;
  }
  // On the way off a ceiling the yaw is put right from the stored axis and the direction of the
  // new surface.
  if (PM_SameNormal(u, ceilingNormal))
    PM_AddDeltaAngle(YAW, -ANGLE2SHORT(2.0f * (PM_VectorYaw(ps->grapplePoint) - PM_VectorYaw(n)) - 180.0f));
}

// Wall-walking: the surface under the feet may be any climbable one, found ahead,
// below along the up normal, a step below, around an outside corner, or straight down.
static void PM_GroundClimbTrace(void) {
  // Tries up to five traces and stops at the first usable surface. Its normal becomes the new up
  // normal; when none is found the player drops off and the climbing flags go.
  playerState_t *ps = pm->ps;
  vec3_t up, viewForward, moveDir, end;
  BG_ClientUpNormal(ps, up);
  Zu_ProjectPointOnPlane(viewForward, pml.forward, up);
  NormalizeVectorInPlace(viewForward);
  VectorCopy(viewForward, moveDir);
  if (pm->cmd.forwardmove < 0) VectorNegate(moveDir, moveDir);
  // A sideways move replaces the forward direction, so a strafing player climbs the walls beside
  // him.
  if (pm->cmd.rightmove) VectorScale(pml.right, pm->cmd.rightmove > 0 ? 1.0f : -1.0f, moveDir);

  int predicted = -1;  // whether a step move would step, asked once
  // Asked lazily, so no prediction is made when no probe needs it, and at most once per trace.
  auto steps = [&predicted] {
    if (predicted < 0) predicted = PM_PredictStepMove();
    return predicted == 1;
  };

  trace_t trace = {};
  bool found = false;
  for (int probe = 0; probe < 5 && !found; probe++) {
    int mask = pm->tracemask;
    switch (probe) {
      // Skipped where a step move would get over the obstacle, so stairs are walked up and not
      // climbed as walls.
      case 0:  // a wall ahead
        if (steps()) continue;
        VectorMA(ps->origin, GROUND_PROBE, moveDir, end);
        break;
      case 1:  // the surface now under the feet
        VectorMA(ps->origin, -GROUND_PROBE, up, end);
        // Bodies are left out, so another player underfoot isn't taken for the surface.
        mask &= ~CONTENTS_BODY;
        break;
      case 2:  // a step down
        // pml is cleared at the start of the step, so groundPlane is set only for the trace after
        // the move. A jump clears it again, which keeps this probe and the next from pulling the
        // jumper back.
        if (!pml.groundPlane || !steps()) continue;
        VectorMA(ps->origin, -STEPSIZE, up, end);
        break;
      case 3:  // around an outside corner
        if (!pml.groundPlane) continue;
        VectorMA(ps->origin, -CLIMB_CORNER, up, end);
        // Ends 16 units below the surface and 16 back from the direction of travel, which reaches
        // the face under an edge the player has just crossed.
        VectorMA(end, -CLIMB_CORNER, moveDir, end);
        break;
      default:  // straight down
        VectorSet(end, ps->origin[0], ps->origin[1], ps->origin[2] - GROUND_PROBE);
        break;
    }
    PM_Trace(&trace, ps->origin, end, mask);
    // The first four probes accept the world alone; standing on an entity is possible through the
    // one straight down.
    if (trace.fraction < 1.0f && !(trace.surfaceFlags & SURF_NOCLIMB) &&
        (trace.entityNum == ENTITYNUM_WORLD || probe == 4)) {
      if (probe == 2) PM_StepEvent(ps->origin, trace.endpos, up);
      // These two reach beyond normal contact, so the player has to be moved onto the surface they
      // found.
      if (probe == 2 || probe == 3) VectorCopy(trace.endpos, ps->origin);
      found = true;
    } else if (trace.allsolid && !PM_CorrectAllSolid(&trace)) {
      return;
    }
  }

  if (!found) {
    // Asked before the flags change, because the answer is read from them.
    bool downward = PM_OnDownwardSurface();
    PM_GroundTraceMissed();
    if (downward) PM_DropOffTurn();
    ps->eFlags &= ~(EF_WALLCLIMB | EF_WALLCLIMBCEILING);
    VectorCopy(worldUp, ps->grapplePoint);
    return;
  }

  vec3_t normal;
  VectorCopy(trace.plane.normal, normal);
  // Must come before grapplePoint is overwritten below, as it may need the axis kept from the
  // ceiling.
  if (!PM_SameNormal(normal, up)) PM_FollowSurfaceTurn(normal, up, viewForward);

  pml.groundTrace = trace;
  ps->eFlags |= EF_WALLCLIMB;
  // On a ceiling grapplePoint keeps the axis that PM_FollowSurfaceTurn stored; the normal itself
  // is known there.
  if (!PM_SameNormal(normal, ceilingNormal)) {
    VectorCopy(normal, ps->grapplePoint);
    ps->eFlags &= ~EF_WALLCLIMBCEILING;
  }
  pml.groundPlane = true;
  pml.walking = true;
  if (ps->pm_flags & PMF_TIME_WATERJUMP) {
    ps->pm_flags &= ~PMF_TIME_WATERJUMP;
    ps->pm_time = 0;
  }
  ps->groundEntityNum = trace.entityNum;
  PM_AddTouchEnt(trace.entityNum);
}

// Runs before the move, to choose it, and again after it, for the new place. Classes that can
// climb settle first whether they are climbing; the rest of the function handles ordinary ground.
static void PM_GroundTrace(void) {
  playerState_t *ps = pm->ps;
  if (BG_ClassAbilityTest(PM_Class(), SCA_WALLCLIMBER)) {
    int32_t *state = &ps->stats[STAT_STATE];
    bool crouching = pm->cmd.upmove < 0;
    if (!(ps->persistant[PERS_STATE] & PS_WALLCLIMBINGTOGGLE)) {
      *state = crouching ? *state | SS_WALLCLIMBING : *state & ~SS_WALLCLIMBING;
    } else if (!crouching) {
      // PMF_CROUCH_HELD allows one flip per press. The function runs twice a step, so without it a
      // held key would switch climbing on and straight off again.
      ps->pm_flags &= ~PMF_CROUCH_HELD;
    } else if (!(ps->pm_flags & PMF_CROUCH_HELD)) {
      *state ^= SS_WALLCLIMBING;
      ps->pm_flags |= PMF_CROUCH_HELD;
    }
    if (ps->pm_type == PM_DEAD) *state &= ~SS_WALLCLIMBING;
    if (*state & SS_WALLCLIMBING) {
      PM_GroundClimbTrace();
      return;
    }
    // Climbing has just been switched off on a ceiling: the view is turned while the flags and the
    // axis are still there.
    if (PM_OnDownwardSurface()) PM_DropOffTurn();
  }

  ps->stats[STAT_STATE] &= ~SS_WALLCLIMBING;
  ps->eFlags &= ~(EF_WALLCLIMB | EF_WALLCLIMBCEILING);

  trace_t trace;
  vec3_t point = {ps->origin[0], ps->origin[1], ps->origin[2] - GROUND_PROBE};
  PM_Trace(&trace, ps->origin, point, pm->tracemask);
  pml.groundTrace = trace;
  if (trace.allsolid && !PM_CorrectAllSolid(&trace)) return;

  // On ordinary ground up is up, whatever surface was held before.
  VectorCopy(worldUp, ps->grapplePoint);

  if (trace.fraction == 1.0f) {
    // Walking off a ledge no higher than a step goes down it without leaving the ground.
    bool snapped = false;
    // Needs ground from before: a player who was already in the air isn't pulled down onto a step.
    if (ps->groundEntityNum != ENTITYNUM_NONE && PM_PredictStepMove()) {
      point[2] = ps->origin[2] - STEPSIZE;
      PM_Trace(&trace, ps->origin, point, pm->tracemask);
      if (trace.fraction < 1.0f) {
        PM_StepEvent(ps->origin, trace.endpos, worldUp);
        VectorCopy(trace.endpos, ps->origin);
        pml.groundTrace = trace;
        snapped = true;
      }
    }
    if (!snapped) {
      PM_GroundTraceMissed();
      return;
    }
  }

  // Moving up and away from the surface faster than this means being thrown off it. Treating that
  // as ground would hold the player down.
  if (ps->velocity[2] > 0.0f && DotProduct(ps->velocity, trace.plane.normal) > KICKOFF_SPEED) {
    if (pm->debugLevel) G_Printf("%i:kickoff\n", c_pmove);
    PM_JumpAnimation(false);
    PM_LeaveGround();
    return;
  }

  if (trace.plane.normal[2] < MIN_WALK_NORMAL) {
    if (pm->debugLevel) G_Printf("%i:steep\n", c_pmove);
    // Neither standing nor free: walking is off, so the air move runs, and groundPlane tells it to
    // slide along the slope.
    ps->groundEntityNum = ENTITYNUM_NONE;
    pml.groundPlane = true;
    pml.walking = false;
    return;
  }

  pml.groundPlane = true;
  pml.walking = true;
  if (ps->pm_flags & PMF_TIME_WATERJUMP) {
    ps->pm_flags &= ~PMF_TIME_WATERJUMP;
    ps->pm_time = 0;
  }
  // groundEntityNum still has its old value here, which is how a landing differs from standing.
  if (ps->groundEntityNum == ENTITYNUM_NONE) {
    if (pm->debugLevel) G_Printf("%i:Land\n", c_pmove);
    pm->pmext->fallVelocity = pml.previous_velocity[2];
    if (BG_ClassAbilityTest(PM_Class(), SCA_TAKESFALLDAMAGE)) PM_CrashLand();
  }
  ps->groundEntityNum = trace.entityNum;
  PM_AddTouchEnt(trace.entityNum);
}

// Looks one unit ahead along the flat view, so looking up or down a ladder doesn't lose it.
static void PM_CheckLadder(void) {
  pml.ladder = false;
  if (!BG_ClassAbilityTest(PM_Class(), SCA_CANUSELADDERS)) return;
  vec3_t flat, end;
  PM_FlatUnit(pml.forward, flat);
  VectorAdd(pm->ps->origin, flat, end);
  trace_t trace;
  PM_Trace(&trace, pm->ps->origin, end, MASK_PLAYERSOLID);
  if (trace.fraction < 1.0f && (trace.surfaceFlags & SURF_LADDER)) pml.ladder = true;
}

// ---------------------------------------------------------------------------
// Water level, ducking and view angles

static void PM_SetWaterLevel(void) {
  // 0 is dry, 1 reaches the feet, 2 the middle and 3 the eye; a higher point is tested only when
  // the one below is in water. With an eye height of 26 the middle lies at -24 + 50 * 0.5 = 1
  // above the origin. Before the move, the eye height is still that of the last step.
  playerState_t *ps = pm->ps;
  pm->waterlevel = 0;
  pm->watertype = 0;
  vec3_t point = {ps->origin[0], ps->origin[1], ps->origin[2] + MINS_Z + 1};
  int contents = pm->pointcontents(point, ps->clientNum);
  if (!(contents & MASK_WATER)) return;
  pm->watertype = contents;
  pm->waterlevel = 1;
  // Half way between the feet and the eye, then the eye.
  point[2] = ps->origin[2] + MINS_Z + (ps->viewheight - MINS_Z) * 0.5f;
  if (!(pm->pointcontents(point, ps->clientNum) & MASK_WATER)) return;
  pm->waterlevel = 2;
  point[2] = ps->origin[2] + ps->viewheight;
  if (pm->pointcontents(point, ps->clientNum) & MASK_WATER) pm->waterlevel = 3;
}

// Sets the box and eye height for this step, so it has to run before the traces that use them. The
// box starts as the standing one and is lowered afterwards.
static void PM_CheckDuck(void) {
  playerState_t *ps = pm->ps;
  const classModel_t *model = BG_ClassModel(PM_Class());
  vec3_t crouchMaxs;
  BG_ClassBounds(PM_Class(), pm->mins, pm->maxs, crouchMaxs, nullptr, nullptr);

  if (ps->pm_type == PM_DEAD) {
    pm->maxs[2] = DEAD_MAXS_Z;
    ps->viewheight = (int)pm->mins[2] + DEAD_VIEWHEIGHT_OFFSET;
    return;
  }

  // A class whose crouching box equals its standing box has nothing to duck to.
  if (pm->cmd.upmove < 0 && !VectorCompare(crouchMaxs, pm->maxs) && ps->pm_type != PM_JETPACK) {
    ps->pm_flags |= PMF_DUCKED;
  } else if (ps->pm_flags & PMF_DUCKED) {
    // Stand up when the standing box is free.
    trace_t trace;
    // pm->maxs is still the standing height here, so a low ceiling makes the trace solid and keeps
    // the player ducked.
    PM_Trace(&trace, ps->origin, ps->origin, pm->tracemask);
    if (!trace.allsolid) ps->pm_flags &= ~PMF_DUCKED;
  }

  if (ps->pm_flags & PMF_DUCKED) {
    pm->maxs[2] = crouchMaxs[2];
    ps->viewheight = model->crouchViewheight;
  } else {
    ps->viewheight = model->viewheight;
  }
}

static bool PM_Spectating(void) {
  return pm->ps->pm_type == PM_SPECTATOR || pm->ps->persistant[PERS_SPECSTATE] != SPECTATOR_NOT;
}

// A grabbed player's view is pulled toward where its grabber holds it.
static void PM_PullGrabbedView(void) {
  // At an offset of 100 degrees the view first comes back by 10 to the limit of 90, then by 5
  // percent of that, 4.5 degrees more. It changes the delta angles, so the pull shows when the
  // angles are next computed.
  playerState_t *ps = pm->ps;
  vec3_t dir, target;
  Zu_ByteToDirection(ps->stats[STAT_VIEWLOCK], dir);
  Zu_VectorToAngles(dir, target);
  for (int i = PITCH; i <= YAW; i++) {
    float offset = Zu_AngleSubtract(ps->viewangles[i], target[i]);
    if (offset > 90.0f) {
      PM_AddDeltaAngle(i, -ANGLE2SHORT(offset - 90.0f));
      offset = 90.0f;
    } else if (offset < -90.0f) {
      PM_AddDeltaAngle(i, ANGLE2SHORT(-offset - 90.0f));
      offset = -90.0f;
    }
    PM_AddDeltaAngle(i, -ANGLE2SHORT(offset * 0.05f));
  }
}

// Adds the command's angles to the delta angles as 16-bit values. The dead keep their last view
// unless they are spectating.
static void PM_UpdateViewAngles(void) {
  playerState_t *ps = pm->ps;
  const usercmd_t *cmd = &pm->cmd;
  if (ps->pm_type == PM_INTERMISSION) return;
  if (ps->stats[STAT_HEALTH] <= 0 && !PM_Spectating()) return;

  int pitch = PM_SignedShort(cmd->angles[PITCH] + ps->delta_angles[PITCH]);
  if (pitch > PITCH_LIMIT || pitch < -PITCH_LIMIT) {
    pitch = pitch > 0 ? PITCH_LIMIT : -PITCH_LIMIT;
    // The offset is rewritten along with the angle. Otherwise the excess would pile up, and the
    // player would have to turn back through it before the view moved.
    ps->delta_angles[PITCH] = (pitch - cmd->angles[PITCH]) & 0xFFFF;
  }
  vec3_t angles = {SHORT2ANGLE(pitch), SHORT2ANGLE(PM_SignedShort(cmd->angles[YAW] + ps->delta_angles[YAW])),
                   SHORT2ANGLE(PM_SignedShort(ps->delta_angles[ROLL]))};

  if (ps->stats[STAT_STATE] & SS_WALLCLIMBING) {
    // The view is held in the surface's frame.
    vec3_t axis[3], turned[3];
    Zu_AnglesToAxis(angles, axis);
    // When no rotation is made, the plain angles stand.
    if (BG_RotateAxis(ps->grapplePoint, axis, turned, false, (ps->eFlags & EF_WALLCLIMBCEILING) != 0))
      Zu_AxisToAngles(turned, angles);
  }
  for (int i = 0; i < 3; i++) ps->viewangles[i] = PM_Angle180(angles[i]);

  if (ps->pm_type == PM_GRABBED && !BG_HasUpgrade(UPG_BSUIT, ps->stats)) PM_PullGrabbedView();
}

// ---------------------------------------------------------------------------
// The moves

static void PM_WaterJumpMove(void) {
  // Carries on the leap that PM_CheckWaterJump began, without steering. Once the player starts to
  // fall the timer is dropped and normal moves take over.
  PM_StepSlideMove(true, false);
  // The slide move has taken gravity off already, timer or not.
  if (pm->ps->velocity[2] < 0.0f) {
    pm->ps->pm_flags &= ~PMF_ALL_TIMES;
    pm->ps->pm_time = 0;
  }
}

// Water and ladders: the view's whole forward counts, and the up move.
static void PM_SwimMove(float accelerate) {
  // The command is copied because PM_CmdScale may change it. After acceleration a motion into the
  // ground is turned along it.
  playerState_t *ps = pm->ps;
  PM_Friction();
  usercmd_t cmd = pm->cmd;
  float scale = PM_CmdScale(&cmd, true);
  vec3_t wishdir;
  float wishspeed = PM_Wish(pml.forward, pml.right, &cmd, cmd.upmove, scale, wishdir);
  if (wishspeed > ps->speed * SWIM_SCALE) wishspeed = ps->speed * SWIM_SCALE;
  PM_Accelerate(wishdir, wishspeed, accelerate);

  // Along the ground, not into it, at the same speed.
  if (pml.groundPlane && DotProduct(ps->velocity, pml.groundTrace.plane.normal) < 0.0f) {
    float speed = VectorMagnitude(ps->velocity);
    PM_ClipVelocity(ps->velocity, pml.groundTrace.plane.normal, ps->velocity);
    NormalizeVectorInPlace(ps->velocity);
    VectorScale(ps->velocity, speed, ps->velocity);
  }
  PM_SlideMove(false);
}

static void PM_WaterMove(void) {
  playerState_t *ps = pm->ps;
  // Water ends a pounce as a landing does, with the same weapon delay.
  if (PM_IsPouncer() && (ps->pm_flags & PMF_CHARGE)) {
    ps->pm_flags &= ~PMF_CHARGE;
    ps->weaponTime += POUNCE_RECOVERY;
  }
  if (PM_CheckWaterJump()) {
    PM_WaterJumpMove();
    return;
  }
  PM_SwimMove(MEDIUM_ACCELERATE);
}

static void PM_LadderMove(void) { PM_SwimMove(LADDER_ACCELERATE); }

// The sideways wish comes from the keys and the player's speed, but up and down are fixed speeds
// of 128 and 192 that no scale touches.
static void PM_JetpackMove(void) {
  PM_Friction();
  usercmd_t cmd = pm->cmd;
  float scale = PM_CmdScale(&cmd, false);
  vec3_t wishvel, wishdir;
  // The view isn't flattened first, so looking steeply up or down weakens the forward push.
  for (int i = 0; i < 2; i++) wishvel[i] = scale * (pml.forward[i] * cmd.forwardmove + pml.right[i] * cmd.rightmove);
  wishvel[2] = cmd.upmove > 0 ? JETPACK_LIFT : cmd.upmove < 0 ? -JETPACK_DIVE : 0.0f;
  float wishspeed = NormalizeVectorTo(wishvel, wishdir);
  PM_Accelerate(wishdir, wishspeed, MEDIUM_ACCELERATE);
  PM_StepSlideMove(false, false);
  if (*PM_LegsTimer() <= 0) PM_ContinueLegsAnim(PM_Legs(LEGS_LAND));
}

// Spectator flight along the view, with collisions and without gravity. Friction still works when
// no key is pressed, so the flight comes to rest.
static void PM_FlyMove(void) {
  PM_Friction();
  usercmd_t cmd = pm->cmd;
  float scale = PM_CmdScale(&cmd, true);
  if (scale > 0.0f) {
    vec3_t wishdir;
    float wishspeed = PM_Wish(pml.forward, pml.right, &cmd, cmd.upmove, scale, wishdir);
    PM_Accelerate(wishdir, wishspeed, MEDIUM_ACCELERATE);
  }
  PM_StepSlideMove(false, false);
}

static void PM_AirMove(void) {
  playerState_t *ps = pm->ps;
  // Comes first, so that the rest of the step already moves with the new speed.
  PM_CheckWallJump();
  PM_Friction();
  usercmd_t cmd = pm->cmd;
  float scale = PM_CmdScale(&cmd, false);
  PM_SetMovementDir();

  vec3_t forward, right, wishdir;
  PM_FlatUnit(pml.forward, forward);
  PM_FlatUnit(pml.right, right);
  float wishspeed = PM_Wish(forward, right, &cmd, 0, scale, wishdir);
  PM_Accelerate(wishdir, wishspeed, PM_ClassAttrs()->airAcceleration);

  // On a slope too steep to stand on the player slides along it.
  if (pml.groundPlane) PM_ClipVelocity(ps->velocity, pml.groundTrace.plane.normal, ps->velocity);
  PM_StepSlideMove(true, false);
}

// Walking, and for wall-walkers climbing: the wish lies in the plane under the feet.
static void PM_WalkMove(bool climbing) {
  playerState_t *ps = pm->ps;
  const vec3_t &normal = pml.groundTrace.plane.normal;
  if (!climbing && PM_Class() == CLS_LEVEL4) PM_CheckCharge();

  // Under water and looking away from the ground, the player swims off instead of walking.
  if (pm->waterlevel > 2 && DotProduct(pml.forward, normal) > 0.0f) {
    PM_WaterMove();
    return;
  }
  // Either one has taken the player off the ground, so the step goes on as a move without ground.
  if (PM_CheckJump() || PM_CheckPounce()) {
    if (pm->waterlevel > 1)
      PM_WaterMove();
    else
      PM_AirMove();
    return;
  }

  PM_Friction();
  usercmd_t cmd = pm->cmd;
  float scale = PM_CmdScale(&cmd, false);
  PM_SetMovementDir();

  vec3_t forward, right, wishdir;
  VectorCopy(pml.forward, forward);
  VectorCopy(pml.right, right);
  if (!climbing) forward[2] = right[2] = 0.0f;
  // Both directions are laid into the ground plane and made unit length again, so running up a
  // slope isn't slower than on the flat.
  PM_ClipVelocity(forward, normal, forward);
  PM_ClipVelocity(right, normal, right);
  NormalizeVectorInPlace(forward);
  NormalizeVectorInPlace(right);
  float wishspeed = PM_Wish(forward, right, &cmd, 0, scale, wishdir);
  if ((ps->pm_flags & PMF_DUCKED) && wishspeed > ps->speed * CROUCH_SCALE) wishspeed = ps->speed * CROUCH_SCALE;
  if (pm->waterlevel) {
    // Level 1 allows about 0.83 of the speed, level 2 about 0.67 and level 3 half, the same as
    // swimming.
    float waterScale = 1.0f - pm->waterlevel / 3.0f * (1.0f - SWIM_SCALE);
    if (wishspeed > ps->speed * waterScale) wishspeed = ps->speed * waterScale;
  }

  const classAttr_t *attr = PM_ClassAttrs();
  // On ice or just after a knock the player steers as weakly as in the air, and gravity is added
  // by hand so that a slope pulls him down.
  bool sliding = PM_Slick() || PM_Knockback();
  PM_Accelerate(wishdir, wishspeed, sliding ? attr->airAcceleration : attr->acceleration);
  if (sliding) ps->velocity[2] -= ps->gravity * pml.frametime;

  if (climbing) {
    float speed = VectorMagnitude(ps->velocity);
    PM_ClipVelocity(ps->velocity, normal, ps->velocity);
    // Clipping into the plane shortens the speed; the old length is put back so that climbers
    // don't slow at each bend of the surface.
    NormalizeVectorInPlace(ps->velocity);
    VectorScale(ps->velocity, speed, ps->velocity);
    if (VectorMagnitude(ps->velocity) == 0.0f) return;
  } else {
    PM_ClipVelocity(ps->velocity, normal, ps->velocity);
    // Without sideways motion there is nothing to slide, and an upright component left by the clip
    // isn't followed.
    if (ps->velocity[0] == 0.0f && ps->velocity[1] == 0.0f) return;
  }
  PM_StepSlideMove(false, false);
}

// Takes a fixed 20 off the speed in each step, however long the step is. Grabbed players are
// braked by it as well.
static void PM_DeadMove(void) {
  if (!pml.walking) return;
  playerState_t *ps = pm->ps;
  float speed = VectorMagnitude(ps->velocity) - DEAD_SLIDE;
  if (speed <= 0.0f) {
    VectorClear(ps->velocity);
  } else {
    NormalizeVectorInPlace(ps->velocity);
    VectorScale(ps->velocity, speed, ps->velocity);
  }
}

// Moves the origin directly, without traces, so walls and gravity don't matter.
static void PM_NoclipMove(void) {
  playerState_t *ps = pm->ps;
  float speed = VectorMagnitude(ps->velocity);
  if (speed < 1.0f) {
    VectorClear(ps->velocity);
  } else {
    // As in PM_Friction, a slow flight is braked as if it went at 100: a speed of 50 loses 45 in
    // 0.05 s.
    float control = speed < NOCLIP_CONTROL ? NOCLIP_CONTROL : speed;
    float newspeed = speed - pml.frametime * control * NOCLIP_FRICTION;
    if (newspeed < 0.0f) newspeed = 0.0f;
    VectorScale(ps->velocity, newspeed / speed, ps->velocity);
  }

  usercmd_t cmd = pm->cmd;
  float scale = PM_CmdScale(&cmd, true);
  vec3_t wishdir;
  float wishspeed = PM_Wish(pml.forward, pml.right, &cmd, cmd.upmove, scale, wishdir);
  PM_Accelerate(wishdir, wishspeed, NOCLIP_ACCELERATE);
  VectorMA(ps->origin, pml.frametime, ps->velocity, ps->origin);
}

// ---------------------------------------------------------------------------
// Timers, footsteps and water events

static void PM_DropTimers(void) {
  // The timed flags share the one pm_time, so they all end together. This runs before the moves,
  // so a time set by a move isn't shortened in the same step.
  playerState_t *ps = pm->ps;
  if (ps->pm_time) {
    if (pml.msec >= ps->pm_time) {
      ps->pm_flags &= ~PMF_ALL_TIMES;
      ps->pm_time = 0;
    } else {
      ps->pm_time -= pml.msec;
    }
  }
  int32_t *timers[] = {&ps->legsTimer, &ps->torsoTimer, &ps->tauntTimer};
  for (int32_t *timer : timers) {
    *timer -= pml.msec;
    if (*timer < 0) *timer = 0;
  }
}

// Works out the speed shown by the legs, picks their animation and advances the bob cycle, which
// also times the footstep sounds.
static void PM_Footsteps(void) {
  playerState_t *ps = pm->ps;
  const usercmd_t *cmd = &pm->cmd;
  const classAttr_t *attr = PM_ClassAttrs();

  // For a climber the vertical part is real running speed, not falling.
  if (BG_ClassAbilityTest(PM_Class(), SCA_WALLCLIMBER) && pml.groundPlane)
    pm->xyspeed = VectorMagnitude(ps->velocity);
  else
    pm->xyspeed = sqrtf(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);

  if (ps->groundEntityNum == ENTITYNUM_NONE) {
    if (pm->waterlevel > 1) PM_ContinueLegsAnim(PM_Legs(LEGS_SWIM));
    return;
  }

  if (!cmd->forwardmove && !cmd->rightmove) {
    // While still sliding faster than this with no key pressed, the player keeps the last
    // animation and bob position.
    if (pm->xyspeed < 5.0f) {
      ps->bobCycle = 0;
      PM_ContinueLegsAnim(PM_Legs(ps->pm_flags & PMF_DUCKED ? LEGS_IDLECR : LEGS_IDLE));
    }
    return;
  }

  bool backwards = (ps->pm_flags & PMF_BACKWARDS_RUN) != 0;
  bool running = false;
  float bobmove;
  if (ps->pm_flags & PMF_DUCKED) {
    bobmove = 0.5f;
    PM_ContinueLegsAnim(PM_Legs(backwards ? LEGS_BACKCR : LEGS_WALKCR));
  } else if (cmd->buttons & BUTTON_WALKING) {
    bobmove = 0.3f;
    PM_ContinueLegsAnim(PM_Legs(backwards ? LEGS_BACKWALK : LEGS_WALK));
  } else {
    bobmove = 0.4f;
    running = true;
    if (PM_Class() == CLS_LEVEL4 && (ps->pm_flags & PMF_CHARGE))
      PM_ContinueLegsAnim(PM_Legs(LEGS_CHARGE));
    else
      PM_ContinueLegsAnim(PM_Legs(backwards ? LEGS_BACK : LEGS_RUN));
  }

  float cycle = attr->bobCycle * bobmove * pml.msec;
  if (ps->stats[STAT_STATE] & SS_SPEEDBOOST) cycle *= SPRINT_MODIFIER;
  int old = ps->bobCycle;
  // The cycle wraps at 256. Adding 64 moves the points where bit 128 changes to 64 and 192: going
  // from 60 to 70 compares 124 with 134, the bit differs and a foot comes down.
  ps->bobCycle = (old + (int)cycle) & 255;

  // Twice a cycle, where a foot meets the ground.
  if (!(((old + 64) ^ (ps->bobCycle + 64)) & 128)) return;
  int event = 0;
  // On dry ground only running is heard; under water, at level 3, no step sounds.
  if (pm->waterlevel == 0)
    event = running ? PM_FootstepEvent() : 0;
  else if (pm->waterlevel == 1)
    event = EV_FOOTSPLASH;
  else if (pm->waterlevel == 2)
    event = EV_SWIM;
  if (event) PM_AddEvent(event);
}

// Compares the levels at the start and the end of this step. A jump from dry to fully under gives
// both the touch and the under event.
static void PM_WaterEvents(void) {
  int before = pml.previous_waterlevel, now = pm->waterlevel;
  if (!before && now) PM_AddEvent(EV_WATER_TOUCH);
  if (before && !now) PM_AddEvent(EV_WATER_LEAVE);
  if (before != 3 && now == 3) PM_AddEvent(EV_WATER_UNDER);
  if (before == 3 && now != 3) PM_AddEvent(EV_WATER_CLEAR);
}

// ---------------------------------------------------------------------------
// The step and the driver

static void PM_SetFiringFlags(void) {
  // Sets or clears each fire flag in every step, so a flag doesn't outlast its button, the
  // ammunition or a respawn.
  playerState_t *ps = pm->ps;
  const weaponAttr_t *weapon = BG_WeaponAttrs(ps->weapon);
  bool empty = !ps->ammo && !ps->clips && !weapon->infiniteAmmo;
  bool mayFire = !(ps->pm_flags & PMF_RESPAWNED) && ps->pm_type != PM_INTERMISSION && !empty;
  static const struct {
    int button, flag;
  } modes[] = {{BUTTON_ATTACK, EF_FIRING}, {BUTTON_ATTACK2, EF_FIRING2}, {BUTTON_ATTACK3, EF_FIRING3}};
  for (const auto &mode : modes) {
    if (mayFire && (pm->cmd.buttons & mode.button))
      ps->eFlags |= mode.flag;
    else
      ps->eFlags &= ~mode.flag;
  }
}

// Runs one step up to cmd.serverTime. It changes the command and the trace mask in the caller's
// pmove, so they can't be reused unchanged afterwards.
void BG_PlayerMoveSingle(pmove_t *pmove) {
  c_pmove++;
  pm = pmove;
  playerState_t *ps = pm->ps;
  usercmd_t *cmd = &pm->cmd;
  pm->numtouch = 0;
  pm->watertype = 0;
  pm->waterlevel = 0;

  // A dead player no longer collides with bodies.
  if (ps->stats[STAT_HEALTH] <= 0) pm->tracemask &= ~CONTENTS_BODY;
  // Walking holds for gentle moves only; a move above 64 in either direction is a run.
  if (abs(cmd->forwardmove) > 64 || abs(cmd->rightmove) > 64) cmd->buttons &= ~BUTTON_WALKING;
  PM_SetFiringFlags();

  if (cmd->doubleTap == DT_JETPACK && BG_HasUpgrade(UPG_JETPACK, ps->stats)) {
    if (BG_IsUpgradeActive(UPG_JETPACK, ps->stats))
      BG_ClearUpgradeActive(UPG_JETPACK, ps->stats);
    else
      BG_SetUpgradeActive(UPG_JETPACK, ps->stats);
  }
  // The fire button that brought the player back must be let go before it fires, since this flag
  // blocks firing and jumping until then.
  if (ps->stats[STAT_HEALTH] > 0 && !(cmd->buttons & (BUTTON_ATTACK | BUTTON_ATTACK3)))
    ps->pm_flags &= ~PMF_RESPAWNED;
  if (cmd->buttons & BUTTON_TALK) {
    cmd->buttons = BUTTON_TALK;
    cmd->forwardmove = 0;
    cmd->rightmove = 0;
    // A downward move is kept, so a crouched player stays down while typing.
    if (cmd->upmove > 0) cmd->upmove = 0;
  }

  memset(&pml, 0, sizeof(pml));
  int msec = cmd->serverTime - ps->commandTime;
  pml.msec = msec < MIN_STEP_MSEC ? MIN_STEP_MSEC : msec > MAX_STEP_MSEC ? MAX_STEP_MSEC : msec;
  ps->commandTime = cmd->serverTime;
  // The state before the move is what the landing, the fall event and later checks compare
  // against.
  VectorCopy(ps->origin, pml.previous_origin);
  VectorCopy(ps->velocity, pml.previous_velocity);
  pml.frametime = pml.msec * 0.001f;

  // Taken from the view at the end of the last step. PM_UpdateViewAngles changes the angles later
  // in the step but not these vectors.
  AnglesToVectors(ps->viewangles, pml.forward, pml.right, pml.up);

  if (cmd->upmove < 10) ps->pm_flags &= ~PMF_JUMP_HELD;
  // With no key pressed the flag keeps its last value.
  if (cmd->forwardmove < 0)
    ps->pm_flags |= PMF_BACKWARDS_RUN;
  else if (cmd->forwardmove > 0 || cmd->rightmove)
    ps->pm_flags &= ~PMF_BACKWARDS_RUN;

  if (ps->pm_type == PM_DEAD || ps->pm_type == PM_FREEZE || ps->pm_type == PM_INTERMISSION) {
    cmd->forwardmove = 0;
    cmd->rightmove = 0;
    cmd->upmove = 0;
  }

  switch (ps->pm_type) {
    case PM_NOCLIP:
      PM_UpdateViewAngles();
      PM_NoclipMove();
      BG_ClassBounds(PM_Class(), pm->mins, pm->maxs, nullptr, nullptr, nullptr);
      ps->viewheight = BG_ClassModel(PM_Class())->viewheight;
      PM_Weapon();
      PM_DropTimers();
      return;
    case PM_SPECTATOR:
      PM_UpdateViewAngles();
      PM_CheckDuck();
      PM_FlyMove();
      PM_DropTimers();
      return;
    // Nothing moves and no timer runs, but commandTime has already advanced, so the driver's loop
    // still ends.
    case PM_FREEZE:
    case PM_INTERMISSION:
      return;
    default:
      break;
  }

  // The order counts: the box from PM_CheckDuck is used by the ladder and ground traces, and the
  // view angles need the surface the ground trace found.
  PM_SetWaterLevel();
  pml.previous_waterlevel = pm->waterlevel;
  PM_CheckDuck();
  PM_CheckLadder();
  PM_GroundTrace();
  PM_UpdateViewAngles();

  if (ps->pm_type == PM_DEAD || ps->pm_type == PM_GRABBED) PM_DeadMove();
  PM_DropTimers();
  // After the ground trace, which tells whether a dodge has landed, and before the choice of move,
  // which a new dodge turns into an air move.
  PM_CheckDodge();

  // The first match wins: the jetpack overrides water and ladders, and walking is what remains
  // when nothing else applies.
  if (ps->pm_type == PM_JETPACK)
    PM_JetpackMove();
  else if (ps->pm_flags & PMF_TIME_WATERJUMP)
    PM_WaterJumpMove();
  else if (pm->waterlevel > 1)
    PM_WaterMove();
  else if (pml.ladder)
    PM_LadderMove();
  else if (!pml.walking)
    PM_AirMove();
  else
    PM_WalkMove(BG_ClassAbilityTest(PM_Class(), SCA_WALLCLIMBER) && (ps->stats[STAT_STATE] & SS_WALLCLIMBING));

  PM_Animate();
  // The move has changed the place, so ground, view and water are taken again for the weapon, the
  // footsteps and the next step.
  PM_GroundTrace();
  PM_UpdateViewAngles();
  PM_SetWaterLevel();

  PM_Weapon();
  PM_TorsoAnimation();
  PM_Footsteps();
  PM_WaterEvents();

  if (!pm->pmove_accurate) {
    // Whole units, as the state crosses the network.
    for (int i = 0; i < 3; i++) ps->velocity[i] = roundf(ps->velocity[i]);
  }
}

// 150 ms with the standard step run as 66, 66 and 18. The step length must be above zero, or the
// clock wouldn't advance and the loop wouldn't end.
void BG_PlayerMove(pmove_t *pmove) {
  playerState_t *ps = pmove->ps;
  int finalTime = pmove->cmd.serverTime;
  // A command older than the state has been simulated already and is ignored.
  if (finalTime < ps->commandTime) return;
  // After a gap of 3000 ms the first 2000 are skipped and the last 1000 are simulated.
  if (finalTime > ps->commandTime + MAX_COMMAND_MSEC) ps->commandTime = finalTime - MAX_COMMAND_MSEC;
  ps->movementFrame = (ps->movementFrame + 1) & 63;

  int step = pmove->pmove_fixed ? pmove->pmove_msec : FIXED_STEP_MSEC;
  while (ps->commandTime != finalTime) {
    int msec = finalTime - ps->commandTime;
    pmove->cmd.serverTime = ps->commandTime + (msec < step ? msec : step);
    BG_PlayerMoveSingle(pmove);
    // The jetpack tap belongs to the command, not to each of its steps: an even
    // number of steps would toggle it back.
    if (pmove->cmd.doubleTap == DT_JETPACK) pmove->cmd.doubleTap = 0;
  }
}
