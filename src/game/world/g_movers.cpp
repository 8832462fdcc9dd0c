// Movers: the per-frame group move with pushing and its rollback, the binary movers
// that travel between two end positions (doors, rotating and model doors, plats,
// buttons) with their sensors, and the movers that do not (trains, rotating,
// bobbing and swinging brushes, static and group-driven brushes, brushes that
// appear or break).
#include <cmath>
#include <cstring>

#include "g_local.h"

// Moves brush entities along their trajectories and shoves whatever is in their way. AdvanceMover
// takes a master and its groupChain as one: MoverGroup pushes part after part, undoes the frame if
// one is blocked, and otherwise calls reached on parts whose journey has ended. For binary movers
// moverState and trajectory change together: Use_BinaryMover starts or reverses a journey,
// Reached_BinaryMover ends it, and the master's think sends the group back. Spawn functions set
// the end positions first, because the travel time is computed from them and StartJourney divides
// by it.
#define MOVER_START_DELAY 50    // ms between the use and the start of a journey
#define SENSOR_SETUP_DELAY 100  // ms after spawning before a door's sensor is built
#define DEFAULT_TRIGGER_RANGE 72.0f
#define SPECTATOR_DOOR_MARGIN 60.0f  // a spectator-triggered door's volume, beyond the door
#define SPECTATOR_PASS_DISTANCE 20.0f
#define SPECTATOR_PASS_SPEED 400.0f
#define PLAT_SENSOR_INSET 33.0f
#define PLAT_SENSOR_RISE 8.0f
#define PLAT_STAY 1000  // ms a plat stays up after a touch
#define SINE_CRUSH_DAMAGE 99999
#define TRAIN_CRUSH_DAMAGE 10000

// ---- Times from map values ----

// The level time ms from now, held to the int range.
static int After(double ms) { return G_TruncateToInt((double)level.levelTime + ms); }

// Travel time in ms over the distance at the speed, at least 1.
static int TravelTime(const vec3_t from, const vec3_t to, float speed) {
  vec3_t delta;
  VectorSubtract(to, from, delta);
  // 300 units at speed 400 take 750 ms.
  int duration = G_TruncateToInt((double)VectorMagnitude(delta) * 1000.0 / speed);
  // Zero would make StartJourney divide by zero when both ends are the same point.
  return duration < 1 ? 1 : duration;
}

// An entity without a group is its own master, so loops over groupChain serve single movers and
// groups alike.
static gentity_t *MasterOf(gentity_t *ent) { return ent->groupMaster ? ent->groupMaster : ent; }
static bool IsMasterOrAlone(const gentity_t *ent) { return !ent->groupMaster || ent->groupMaster == ent; }

// A sound index of zero means no sound.
static void AddSoundEvent(gentity_t *ent, int sound) {
  if (sound) G_AddEvent(ent, EV_GENERAL_SOUND, sound);
}

// ---- Pushing ----

typedef struct {
  gentity_t *ent;
  // Position, angles and view offset as they were before the push, all that RestorePushed needs to
  // put the entity back.
  vec3_t origin;
  vec3_t angles;
  float deltayaw;
} pushed_t;

// Shared by all parts of the group being moved: when a later part is blocked, the pushes made by
// earlier parts are undone too.
static pushed_t pushed[MAX_GENTITIES];
// The next free record; everything below it belongs to the current group move.
static pushed_t *pushed_p;

static bool Pushable(const gentity_t *ent) {
  int type = ent->s.eType;
  return type == ENT_PLAYER || type == ENT_ITEM || type == ENT_BUILDABLE || type == ENT_CORPSE || ent->physicsObject;
}

// A player's true position is in the player state, that of other entities in the trajectory base.
static float *OriginOf(gentity_t *ent) { return ent->client ? ent->client->ps.origin : ent->s.pos.trBase; }

// A trace from the origin to itself: returns the entity it is stuck in, or null when it fits. Its
// own number is passed so that it does not find itself.
gentity_t *G_TestEntityPosition(gentity_t *ent) {
  trace_t tr;
  const float *origin = OriginOf(ent);
  trap_Trace(&tr, origin, ent->r.mins, ent->r.maxs, origin, ent->s.number, ent->clipmask);
  return tr.startsolid ? &g_entities[tr.entityNum] : nullptr;
}

// Writes each copy of the position back, but does not link; the rollback in MoverPush does that
// itself.
static void RestorePushed(const pushed_t *p) {
  gentity_t *ent = p->ent;
  VectorCopy(p->origin, ent->s.pos.trBase);
  VectorCopy(p->angles, ent->s.apos.trBase);
  if (ent->client) {
    VectorCopy(p->origin, ent->client->ps.origin);
    ent->client->ps.delta_angles[YAW] = (int)p->deltayaw;
  }
  VectorCopy(p->origin, ent->r.currentOrigin);
}

static bool TryPushingEntity(gentity_t *check, gentity_t *pusher, const vec3_t move, const vec3_t amove) {
  bool riding = check->s.groundEntityNum == pusher->s.number;
  // A mover with this flag carries its riders but is stopped by everything else.
  if ((pusher->s.eFlags & EF_MOVER_STOP) && !riding) return false;
  // A building moves only with the mover it stands on; touched from the side, it blocks.
  if (check->s.eType == ENT_BUILDABLE && !riding) return false;

  if (pushed_p >= &pushed[MAX_GENTITIES]) G_Error("pushed_p > &pushed[MAX_GENTITIES]");
  // Taken before anything is changed. The two refusals above return without a record.
  pushed_t *record = pushed_p++;
  record->ent = check;
  VectorCopy(OriginOf(check), record->origin);
  VectorCopy(check->s.apos.trBase, record->angles);
  record->deltayaw = check->client ? (float)check->client->ps.delta_angles[YAW] : 0.0f;

  // The offset from the pusher turns with it.
  vec3_t axis[3], transposed[3];
  AnglesToVectors(amove, axis[0], axis[1], axis[2]);
  // The second vector points right; turned to the left it makes the three a proper rotation.
  VectorNegate(axis[1], axis[1]);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) transposed[i][j] = axis[j][i];
  vec3_t offset, rotated, displacement;
  VectorSubtract(OriginOf(check), pusher->r.currentOrigin, offset);
  RotateVectorByAxis(offset, transposed, rotated);
  // What the turn adds to the plain move: with a yaw of 90 degrees an offset of (10, 0, 0) becomes
  // (0, 10, 0), so the displacement is (-10, 10, 0).
  VectorSubtract(rotated, offset, displacement);

  VectorAdd(check->s.pos.trBase, move, check->s.pos.trBase);
  VectorAdd(check->s.pos.trBase, displacement, check->s.pos.trBase);
  if (check->client) {
    VectorAdd(check->client->ps.origin, move, check->client->ps.origin);
    VectorAdd(check->client->ps.origin, displacement, check->client->ps.origin);
    // The view turns with the platform. The mask keeps the angle in 16 bits, where 90 degrees are
    // 16384.
    check->client->ps.delta_angles[YAW] = (check->client->ps.delta_angles[YAW] + ANGLE2SHORT(amove[YAW])) & 0xFFFF;
  }
  // Shoved by a mover it does not stand on, the entity may have lost its floor, so its ground is
  // cleared.
  if (!riding) check->s.groundEntityNum = ENTITYNUM_NONE;

  // It fits: the trace position and the link follow, and the record stays in case the group is
  // rolled back.
  if (!G_TestEntityPosition(check)) {
    VectorCopy(OriginOf(check), check->r.currentOrigin);
    trap_LinkEntity(check);
    return true;
  }

  // Stuck at the new place: left behind when it fits where it was.
  RestorePushed(record);
  if (!G_TestEntityPosition(check)) {
    check->s.groundEntityNum = ENTITYNUM_NONE;
    // Nothing was moved in the end, so the record is taken off again, and the mover may go on.
    pushed_p--;
    return true;
  }
  return false;
}

static bool MoverPush(gentity_t *pusher, const vec3_t move, const vec3_t amove, gentity_t **obstacle) {
  vec3_t testMins, testMaxs, queryMins, queryMaxs;
  // A mover that is turned or turning gets a box from its radius, since bounds made for one angle
  // need not hold its shape at another.
  bool turning = !VectorCompare(pusher->r.currentAngles, vec3_origin) || !VectorCompare(amove, vec3_origin);
  if (turning) {
    float radius = BoundsRadius(pusher->r.mins, pusher->r.maxs);
    for (int i = 0; i < 3; i++) {
      testMins[i] = pusher->r.currentOrigin[i] + move[i] - radius;
      testMaxs[i] = pusher->r.currentOrigin[i] + move[i] + radius;
      // Taking the move off again puts the search box around the start, while the test box lies at
      // the destination.
      queryMins[i] = testMins[i] - move[i];
      queryMaxs[i] = testMaxs[i] - move[i];
    }
  } else {
    for (int i = 0; i < 3; i++) {
      testMins[i] = pusher->r.absmin[i] + move[i];
      testMaxs[i] = pusher->r.absmax[i] + move[i];
      // The search box spans start and end. For bounds 0 to 64 and a move of 10 it is 0 to 74,
      // while the test box is 10 to 74.
      queryMins[i] = pusher->r.absmin[i] + (move[i] < 0 ? move[i] : 0);
      queryMaxs[i] = pusher->r.absmax[i] + (move[i] > 0 ? move[i] : 0);
    }
  }

  // Out of the world during the search, so the mover does not list itself. It is linked again at
  // its new place because the position tests below must run into it there.
  trap_UnlinkEntity(pusher);
  int list[MAX_GENTITIES];
  int count = trap_EntitiesInBox(queryMins, queryMaxs, list, MAX_GENTITIES);
  VectorAdd(pusher->r.currentOrigin, move, pusher->r.currentOrigin);
  VectorAdd(pusher->r.currentAngles, amove, pusher->r.currentAngles);
  trap_LinkEntity(pusher);

  for (int e = 0; e < count; e++) {
    gentity_t *check = &g_entities[list[e]];
    if (!Pushable(check)) continue;
    // Riders go along in every case. Others are pushed only when they overlap the destination and
    // are really stuck, as touching boxes alone prove nothing.
    if (check->s.groundEntityNum != pusher->s.number) {
      bool overlaps = true;
      for (int i = 0; i < 3; i++)
        overlaps = overlaps && check->r.absmin[i] < testMaxs[i] && check->r.absmax[i] > testMins[i];
      if (!overlaps || !G_TestEntityPosition(check)) continue;
    }
    if (TryPushingEntity(check, pusher, move, amove)) continue;
    // An oscillating mover is not held up: it crushes what it cannot push and carries on.
    if (pusher->s.pos.trType == TR_SINE || pusher->s.apos.trType == TR_SINE) {
      G_Damage(check, pusher, pusher, nullptr, nullptr, SINE_CRUSH_DAMAGE, 0, MOD_CRUSH);
      continue;
    }
    *obstacle = check;
    // Newest first: an entity pushed by two parts has two records, and the older one, with its
    // position at the start of the frame, has to be written last.
    for (pushed_t *p = pushed_p - 1; p >= pushed; p--) {
      RestorePushed(p);
      trap_LinkEntity(p->ent);
    }
    return false;
  }
  return true;
}

static bool Moving(const gentity_t *ent) { return ent->s.pos.trType != TR_STATIC || ent->s.apos.trType != TR_STATIC; }

static void MoverGroup(gentity_t *master) {
  // Emptied once for the group and not for each part, or a block at the third part could not undo
  // the pushes of the first.
  pushed_p = pushed;
  gentity_t *obstacle = nullptr;
  gentity_t *part;
  for (part = master; part; part = part->groupChain) {
    if (!Moving(part)) continue;
    vec3_t origin, angles, move, amove;
    BG_EvaluateTrajectory(&part->s.pos, level.levelTime, origin);
    BG_EvaluateTrajectory(&part->s.apos, level.levelTime, angles);
    VectorSubtract(origin, part->r.currentOrigin, move);
    VectorSubtract(angles, part->r.currentAngles, amove);
    // Leaving the loop early keeps part non-null, which is the sign of a blocked group below.
    if (!MoverPush(part, move, amove, &obstacle)) break;
  }

  if (part) {
    // Blocked: the whole group holds still for the frame.
    int frame = level.levelTime - level.previousTime;
    for (part = master; part; part = part->groupChain) {
      if (!Moving(part)) continue;
      // Shifting the start by the frame's length stops the clock: started at 1000, seen at 1100
      // and now at 1150, it becomes 1050 and the elapsed time stays 100. Evaluating again also
      // takes back the parts that had already moved, which the push records do not cover.
      part->s.pos.trTime += frame;
      part->s.apos.trTime += frame;
      BG_EvaluateTrajectory(&part->s.pos, level.levelTime, part->r.currentOrigin);
      BG_EvaluateTrajectory(&part->s.apos, level.levelTime, part->r.currentAngles);
      trap_LinkEntity(part);
    }
    // Called on the master whichever part was blocked, so the group reacts as one.
    if (master->blocked) master->blocked(master, obstacle);
    return;
  }

  // A second pass, so no part changes its state before the whole group has moved.
  for (part = master; part; part = part->groupChain) {
    // The sum is made in 64 bits because start and duration together can exceed an int.
    if (part->s.pos.trType == TR_LINEAR_CLAMPED &&
        (int64_t)part->s.pos.trTime + part->s.pos.trDuration <= level.levelTime && part->reached)
      part->reached(part);
    if (part->s.apos.trType == TR_LINEAR_CLAMPED &&
        (int64_t)part->s.apos.trTime + part->s.apos.trDuration <= level.levelTime && part->reached)
      part->reached(part);
  }
}

static void AdvanceMover(gentity_t *ent) {
  // A slave is moved by its master's call; advancing it here as well would move it twice.
  if (ent->flags & FL_GROUPSLAVE) return;
  MoverGroup(ent);
  G_RunThink(ent);
  // Movers are called like any map entity; their delayed acts run here.
  G_CheckDelayedAct(ent);
}

// ---- The binary state machine ----

static void StartJourney(trajectory_t *tr, const vec3_t from, const vec3_t to, int time) {
  tr->trTime = time;
  tr->trType = TR_LINEAR_CLAMPED;
  VectorCopy(from, tr->trBase);
  vec3_t delta;
  VectorSubtract(to, from, delta);
  // Units a second from a duration in ms: 300 units in 750 ms give 400. trDuration must be set
  // before, as it is read here and not written.
  VectorScale(delta, 1000.0f / (float)tr->trDuration, tr->trDelta);
}

// Leaves trDuration alone, so the next journey still finds its length.
static void AtRest(trajectory_t *tr, const vec3_t at, int time) {
  tr->trTime = time;
  tr->trType = TR_STATIC;
  VectorCopy(at, tr->trBase);
  VectorClear(tr->trDelta);
}

// Relies on the rotator states lying side by side in the enumeration.
static bool RotatorState(int state) { return state >= ROTATOR_POS1 && state <= ROTATOR_2TO1; }

// Rotators change their angles through s.apos, the others their place through s.pos. The link
// makes the new place count for traces and box searches.
static void Evaluate(gentity_t *ent) {
  if (RotatorState(ent->moverState))
    BG_EvaluateTrajectory(&ent->s.apos, level.levelTime, ent->r.currentAngles);
  else
    BG_EvaluateTrajectory(&ent->s.pos, level.levelTime, ent->r.currentOrigin);
  trap_LinkEntity(ent);
}

// Reaches the given part and those chained after it, so it has to be called with the master to
// cover the group.
void G_SetMoverState(gentity_t *ent, int state, int time) {
  for (gentity_t *part = ent; part; part = part->groupChain) {
    part->moverState = state;
    part->s.pos.trTime = time;
    part->s.apos.trTime = time;
    switch (state) {
      case MOVER_POS1: AtRest(&part->s.pos, part->pos1, time); break;
      case MOVER_POS2: AtRest(&part->s.pos, part->pos2, time); break;
      case MOVER_1TO2: StartJourney(&part->s.pos, part->pos1, part->pos2, time); break;
      case MOVER_2TO1: StartJourney(&part->s.pos, part->pos2, part->pos1, time); break;
      // For rotators pos1 and pos2 hold angles, not places.
      case ROTATOR_POS1: AtRest(&part->s.apos, part->pos1, time); break;
      case ROTATOR_POS2: AtRest(&part->s.apos, part->pos2, time); break;
      case ROTATOR_1TO2: StartJourney(&part->s.apos, part->pos1, part->pos2, time); break;
      case ROTATOR_2TO1: StartJourney(&part->s.apos, part->pos2, part->pos1, time); break;
      default: break;
    }
    if (state <= ROTATOR_2TO1) Evaluate(part);
  }
}

// The first part found underway decides. Otherwise one part at its first end makes the group
// MOVER_POS1, and MOVER_POS2 is left when none is there. Rotators are reported under the MOVER
// names; model door states are not looked at, so such a door alone reads as MOVER_POS2.
int G_GetMoverGroupState(gentity_t *ent) {
  bool atPos1 = false;
  for (gentity_t *part = MasterOf(ent); part; part = part->groupChain) {
    switch (part->moverState) {
      case MOVER_1TO2:
      case ROTATOR_1TO2: return MOVER_1TO2;
      case MOVER_2TO1:
      case ROTATOR_2TO1: return MOVER_2TO1;
      case MOVER_POS1:
      case ROTATOR_POS1: atPos1 = true; break;
      default: break;
    }
  }
  return atPos1 ? MOVER_POS1 : MOVER_POS2;
}

// Only the master or a lone mover changes the portal, which gives one opening and one closing per
// journey however many parts there are.
static void SetAreaPortal(gentity_t *ent, bool open) {
  if (IsMasterOrAlone(ent)) trap_AdjustAreaPortalState(ent, open);
}

static void ThinkReturnToPos1(gentity_t *ent);

// Leaves an end position: a journey from the given end, 50 ms from now.
static void Depart(gentity_t *part, int state, bool rotator, int sound) {
  trajectory_t *tr = rotator ? &part->s.apos : &part->s.pos;
  int now = level.levelTime;
  part->moverState = state;
  bool outward = state == MOVER_1TO2 || state == ROTATOR_1TO2;
  // The start lies 50 ms ahead, and until then the clamped trajectory stays at its base, the end
  // it is leaving.
  StartJourney(tr, outward ? part->pos1 : part->pos2, outward ? part->pos2 : part->pos1, now + MOVER_START_DELAY);
  part->s.pos.trTime = part->s.apos.trTime = now + MOVER_START_DELAY;
  Evaluate(part);
  AddSoundEvent(part, sound);
  part->s.loopSound = part->noise;
  // The portal opens as the door leaves its closed end, and closes on its return.
  if (outward) SetAreaPortal(part, true);
}

// Turns a journey around from where it is.
static void Reverse(gentity_t *part, int state, bool rotator, int sound) {
  trajectory_t *tr = rotator ? &part->s.apos : &part->s.pos;
  int now = level.levelTime;
  int elapsed = now - tr->trTime;
  // A journey that is already over but not yet handled counts as complete, not as longer than
  // itself.
  if (elapsed > tr->trDuration) elapsed = tr->trDuration;
  part->moverState = state;
  bool outward = state == MOVER_1TO2 || state == ROTATOR_1TO2;
  // Reversed 300 ms into a 1000 ms journey, the new one starts 700 ms in the past. That is 70
  // percent of the way from the other end, the very spot where the mover is.
  StartJourney(tr, outward ? part->pos1 : part->pos2, outward ? part->pos2 : part->pos1,
               now - tr->trDuration + elapsed);
  Evaluate(part);
  AddSoundEvent(part, sound);
}

static void ProlongStay(gentity_t *master, gentity_t *part) {
  master->think = ThinkReturnToPos1;
  int until = After(part->wait.time);
  // The return is only ever put off, so the longest wait among the parts holds for the whole
  // group.
  if (until > master->nextthink) master->nextthink = until;
}

static void ThinkModelDoorOpen(gentity_t *ent);

void Use_BinaryMover(gentity_t *ent, gentity_t *other, gentity_t *activator) {
  for (;;) {
    // A named mover is meant to be worked by others, so a player as the direct caller is turned
    // away. After a step up to the master the same test is made for it.
    if (ent->names[0] && other && other->client) return;
    if (!(ent->flags & FL_GROUPSLAVE)) break;
    // A slave of no group (a func_dynamic alone) has nothing to drive it.
    if (!ent->groupMaster || ent->groupMaster == ent) return;
    ent = ent->groupMaster;
  }
  // Kept for later: it is credited when the targets fire at the far end and when the mover returns
  // by itself.
  ent->activator = activator;
  // Read before the loop, because the first part that departs would already change the answer for
  // those after it.
  int groupState = G_GetMoverGroupState(ent);
  gentity_t *master = MasterOf(ent);

  for (gentity_t *part = master; part; part = part->groupChain) {
    switch (part->moverState) {
      case MOVER_POS1: Depart(part, MOVER_1TO2, false, part->sound1to2); break;
      case ROTATOR_POS1: Depart(part, ROTATOR_1TO2, true, part->sound1to2); break;
      case MOVER_POS2:
      case ROTATOR_POS2:
        // A part waiting at the far end goes back if others are still on their way out, as the
        // group is being turned around, or if the master itself is the caller, as in
        // ThinkReturnToPos1. Anyone else just prolongs the stay.
        if (groupState == MOVER_1TO2 || other == master)
          Depart(part, part->moverState == MOVER_POS2 ? MOVER_2TO1 : ROTATOR_2TO1, part->moverState == ROTATOR_POS2,
                 part->sound2to1);
        else
          ProlongStay(master, part);
        break;
      // From here to the rotators below, a part underway turns around on the spot instead of
      // finishing first.
      case MOVER_2TO1: Reverse(part, MOVER_1TO2, false, part->sound1to2); break;
      case MOVER_1TO2: Reverse(part, MOVER_2TO1, false, part->sound2to1); break;
      case ROTATOR_2TO1: Reverse(part, ROTATOR_1TO2, true, part->sound1to2); break;
      case ROTATOR_1TO2: Reverse(part, ROTATOR_2TO1, true, part->sound2to1); break;
      case MODEL_POS1:
        part->s.legsAnim = 1;
        part->think = ThinkModelDoorOpen;
        // For a model door moverSpeed is the opening time in ms, not a speed.
        part->nextthink = After(part->moverSpeed);
        AddSoundEvent(part, part->sound1to2);
        part->s.loopSound = part->noise;
        SetAreaPortal(part, true);
        part->moverState = MODEL_1TO2;
        break;
      // Using an open model door restarts its wait. While it is opening or closing, a use changes
      // nothing.
      case MODEL_POS2: part->nextthink = After(part->wait.time); break;
      default: break;
    }
  }
}

static void ActBinaryMover(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  Use_BinaryMover(ent, caller, activator);
}

// Comes to rest at one end in the state given.
static void Arrive(gentity_t *ent, int state, const vec3_t at, int sound) {
  bool rotator = RotatorState(state);
  ent->moverState = state;
  AtRest(rotator ? &ent->s.apos : &ent->s.pos, at, level.levelTime);
  // Both clocks are set, although one trajectory is at rest already, to keep the pair in step.
  ent->s.pos.trTime = ent->s.apos.trTime = level.levelTime;
  Evaluate(ent);
  AddSoundEvent(ent, sound);
}

void Reached_BinaryMover(gentity_t *ent) {
  ent->s.loopSound = 0;
  switch (ent->moverState) {
    case MOVER_1TO2:
    case ROTATOR_1TO2:
      Arrive(ent, ent->moverState == ROTATOR_1TO2 ? ROTATOR_POS2 : MOVER_POS2, ent->pos2, ent->soundPos2);
      // Each arriving part renews the wait on the master, so the return is counted from the last
      // arrival.
      ProlongStay(MasterOf(ent), ent);
      // A mover started without an activator credits itself, so the targets get an entity in any
      // case.
      if (!ent->activator) ent->activator = ent;
      G_FireEntity(ent, ent->activator);
      break;
    case MOVER_2TO1:
    case ROTATOR_2TO1:
      Arrive(ent, ent->moverState == ROTATOR_2TO1 ? ROTATOR_POS1 : MOVER_POS1, ent->pos1, ent->soundPos1);
      // Only back at the first end is the doorway shut again, so the portal stays open during the
      // whole return.
      SetAreaPortal(ent, false);
      break;
    default: G_Error("Reached_BinaryMover: bad moverState");
  }
}

static void ThinkReturnToPos1(gentity_t *ent) {
  // Does nothing while a part is underway or back at its first end. Passing ent as the caller is
  // what makes Use_BinaryMover depart rather than prolong the stay.
  if (G_GetMoverGroupState(ent) == MOVER_POS2) Use_BinaryMover(ent, ent, ent->activator);
}

// ---- Shared setup ----

static void ResetSpeed(gentity_t *ent, float defaultSpeed, trajectory_t *tr, const char *name) {
  // A default of zero could leave the speed at zero, by which TravelTime divides.
  if (defaultSpeed == 0.0f)
    G_Error("No default speed was supplied to %s for entity #%i of type %s.\n", name, ent->s.number,
            ent->classname ? ent->classname : "");
  G_ResetFloatField(&ent->moverSpeed, true, ent->speed, ent->eclass ? ent->eclass->speed : 0.0f, defaultSpeed);
  // Both ends must be final by now; moving pos1 or pos2 later calls for another reset.
  tr->trDuration = TravelTime(ent->pos1, ent->pos2, ent->moverSpeed);
}

void reset_moverspeed(gentity_t *ent, float defaultSpeed) {
  ResetSpeed(ent, defaultSpeed, &ent->s.pos, "reset_moverspeed");
}

// The distance here is in degrees, so the speed is in degrees a second.
void reset_rotatorspeed(gentity_t *ent, float defaultSpeed) {
  ResetSpeed(ent, defaultSpeed, &ent->s.apos, "reset_rotatorspeed");
}

static int ClassHealth(const gentity_t *ent) { return ent->eclass ? ent->eclass->health : 0; }
static int ClassDamage(const gentity_t *ent) { return ent->eclass ? ent->eclass->damage : 0; }

static void ResetHealth(gentity_t *ent) {
  G_ResetIntField(&ent->health, true, ent->configHealth, ClassHealth(ent), 0);
  // Zero health means that the mover cannot be damaged, not that it is dead.
  ent->takedamage = ent->health != 0;
}

void G_SetMoverLight(gentity_t *ent) {
  float light;
  vec3_t color;
  bool lightSet = G_SpawnFloat("light", "100", &light);
  bool colorSet = G_SpawnVector("color", "1 1 1", color);
  // The spawn calls fill in defaults but also tell whether the key was present. With neither key
  // the mover gives no light.
  if (!lightSet && !colorSet) return;
  // Held to 0 to 255, so one channel cannot spill into the bits of its neighbour.
  auto channel = [](float value) {
    int v = G_TruncateToInt(value);
    return v > 255 ? 255 : v < 0 ? 0 : v;
  };
  // Red takes the lowest byte, the light the highest. Colour "1 0.5 0" with light 100 packs 255,
  // 127, 0 and 25.
  ent->s.constantLight =
      channel(color[0] * 255) | channel(color[1] * 255) << 8 | channel(color[2] * 255) << 16 | channel(light / 4) << 24;
}

static void InitMoverCommon(gentity_t *ent) {
  if (ent->model2) ent->s.modelindex2 = G_ModelIndex(ent->model2);
  G_SetMoverLight(ent);
  // These two are overwritten here, so a mover with its own act or reached has to set them after
  // the init, as SP_func_train does.
  ent->act = ActBinaryMover;
  ent->reached = Reached_BinaryMover;
  const char *group;
  if (G_SpawnString("group", "", &group)) {
    ent->groupName = G_CopyString(group);
  } else if (G_SpawnString("team", "", &group)) {
    ent->groupName = G_CopyString(group);
    G_WarnDeprecatedField(ent, "group", "team", VERSION_DEPRECATED);
  }
  ent->s.eType = ENT_MOVER;
}

// Takes pos1 as the starting place. SP_func_static and others without ends are put at their origin
// by PlaceAtOrigin afterwards.
void G_InitMover(gentity_t *ent) {
  InitMoverCommon(ent);
  VectorCopy(ent->pos1, ent->r.currentOrigin);
  ent->moverState = MOVER_POS1;
  trap_LinkEntity(ent);
  AtRest(&ent->s.pos, ent->pos1, ent->s.pos.trTime);
}

// The same for angles: pos1 is the starting angle, and s.pos is left to the caller.
void G_InitRotator(gentity_t *ent) {
  InitMoverCommon(ent);
  VectorCopy(ent->pos1, ent->r.currentAngles);
  ent->moverState = ROTATOR_POS1;
  trap_LinkEntity(ent);
  AtRest(&ent->s.apos, ent->pos1, ent->s.apos.trTime);
}

// A sound that is already set is kept.
static void DefaultSound(int *sound, const char *name) {
  if (!*sound) *sound = G_SoundIndex(name);
}

static void DoorSounds(gentity_t *ent) {
  DefaultSound(&ent->sound1to2, "sound/movers/doors/dr1_strt.wav");
  DefaultSound(&ent->sound2to1, "sound/movers/doors/dr1_strt.wav");
  DefaultSound(&ent->soundPos1, "sound/movers/doors/dr1_end.wav");
  DefaultSound(&ent->soundPos2, "sound/movers/doors/dr1_end.wav");
}

// The door's wait in ms (its default in seconds for 0) and its sensor's range.
static void DoorWaitAndRange(gentity_t *ent, bool atOrBelowZero) {
  // Model doors also turn a negative wait into 2 seconds; for the other doors only zero is
  // replaced.
  if (atOrBelowZero ? ent->wait.time <= 0.0f : ent->wait.time == 0.0f) ent->wait.time = 2.0f;
  // From seconds to ms in place, so this must run once per spawn.
  ent->wait.time *= 1000.0f;
  G_SpawnFloat("range", "72", &ent->triggerRange);
  if (ent->triggerRange < 0.0f) ent->triggerRange = DEFAULT_TRIGGER_RANGE;
}

// pos2 along movedir by the brush's extent on it, less the lip.
static void SlideEnd(gentity_t *ent, float lip) {
  vec3_t size;
  VectorSubtract(ent->r.maxs, ent->r.mins, size);
  // Absolute values, because movedir may point backwards. A door 64 wide that slides along x with
  // a lip of 8 travels 56.
  float distance =
      fabsf(ent->movedir[0]) * size[0] + fabsf(ent->movedir[1]) * size[1] + fabsf(ent->movedir[2]) * size[2] - lip;
  VectorMA(ent->pos1, distance, ent->movedir, ent->pos2);
}

// Lets a door begin at the far end: what was the end of its journey becomes its first position.
static void SwapEnds(gentity_t *ent) {
  vec3_t t;
  VectorCopy(ent->pos1, t);
  VectorCopy(ent->pos2, ent->pos1);
  VectorCopy(t, ent->pos2);
}

// ---- Door sensors ----

static void UnionBounds(gentity_t *first, vec3_t mins, vec3_t maxs) {
  // Starts at the entity given and follows the chain from there, so the master is needed for the
  // bounds of a whole group.
  VectorCopy(first->r.absmin, mins);
  VectorCopy(first->r.absmax, maxs);
  for (gentity_t *part = first->groupChain; part; part = part->groupChain) {
    for (int i = 0; i < 3; i++) {
      if (part->r.absmin[i] < mins[i]) mins[i] = part->r.absmin[i];
      if (part->r.absmax[i] > maxs[i]) maxs[i] = part->r.absmax[i];
    }
  }
}

// The thinnest side shows which way one walks through: 128 by 16 by 96 gives axis 1. On a tie the
// lower axis is kept.
static int ThinnestAxis(const vec3_t mins, const vec3_t maxs) {
  int axis = (maxs[1] - mins[1]) < (maxs[0] - mins[0]) ? 1 : 0;
  if ((maxs[2] - mins[2]) < (maxs[axis] - mins[axis])) axis = 2;
  return axis;
}

static void PassThrough(const vec3_t mins, const vec3_t maxs, int axis, gentity_t *player) {
  const float *at = player->client->ps.origin;
  vec3_t destination, facing = {0, 0, 0}, angles;
  for (int i = 0; i < 3; i++) destination[i] = (mins[i] + maxs[i]) * 0.5f;
  // The nearer face is taken as the side the player comes from. With faces at -80 and 80 and the
  // player at -85, he lands at 100, facing forward along the axis; on the other axes he lands in
  // the middle.
  if (fabsf(at[axis] - mins[axis]) <= fabsf(maxs[axis] - at[axis])) {
    destination[axis] = maxs[axis] + SPECTATOR_PASS_DISTANCE;
    facing[axis] = 1.0f;
  } else {
    destination[axis] = mins[axis] - SPECTATOR_PASS_DISTANCE;
    facing[axis] = -1.0f;
  }
  Zu_VectorToAngles(facing, angles);
  G_TeleportPlayer(player, destination, angles, SPECTATOR_PASS_SPEED);
}

// The volume's index is the axis stored by ThinkSpawnDoorSensor, so this fits door sensors and not
// triggers in general.
void G_PassSpectatorThroughDoor(gentity_t *volume, gentity_t *player) {
  PassThrough(volume->r.absmin, volume->r.absmax, volume->index, player);
}

static bool Spectating(const gentity_t *ent) {
  return ent->client && (ent->client->sess.spectatorState != SPECTATOR_NOT || ent->client->ps.pm_type == PM_SPECTATOR);
}

void Touch_DoorSensor(gentity_t *sensor, gentity_t *other, trace_t *trace) {
  gentity_t *door = sensor->parent;
  // The door can be gone while its sensor remains, so the link is tested before use.
  if (other->s.eType == ENT_BUILDABLE || !door || !door->inuse) return;
  int state = G_GetMoverGroupState(door);
  if (!Spectating(other)) {
    // A door on its way out is left alone, since using it would turn it back. One that is open
    // waits longer, and one that is closing opens again.
    if (state != MOVER_1TO2) Use_BinaryMover(door, sensor, other);
  } else if (state != MOVER_POS2 && state != MOVER_1TO2) {
    G_PassSpectatorThroughDoor(sensor, other);
  }
}

static bool ModelState(int state) { return state >= MODEL_POS1; }

static void ThinkSpawnDoorSensor(gentity_t *door) {
  vec3_t mins, maxs;
  UnionBounds(door, mins, maxs);
  int axis = ThinnestAxis(mins, maxs);
  // Widened in both directions along the passage only, so walking past beside the door does not
  // touch the sensor.
  mins[axis] -= door->triggerRange;
  maxs[axis] += door->triggerRange;

  gentity_t *sensor = G_Spawn();
  sensor->classname = "door_sensor";
  // World coordinates serve as the sensor's own bounds because its origin stays at zero.
  VectorCopy(mins, sensor->r.mins);
  VectorCopy(maxs, sensor->r.maxs);
  sensor->parent = door;
  sensor->r.contents = CONTENTS_TRIGGER;
  sensor->touch = Touch_DoorSensor;
  sensor->index = axis;
  trap_LinkEntity(sensor);

  // Puts the whole chain into the master's state at one time. Model doors are left out, as they
  // have no journey to set.
  if (!ModelState(door->moverState) && !(door->flags & FL_GROUPSLAVE))
    G_SetMoverState(door, door->moverState, level.levelTime);
}

// For doors without a sensor: matching the group's state is all that is left to do.
static void ThinkMatchGroup(gentity_t *door) {
  if (!(door->flags & FL_GROUPSLAVE)) G_SetMoverState(door, door->moverState, level.levelTime);
}

static void SpectatorTriggerDoor(gentity_t *sensor, gentity_t *player) {
  // Other sensor kinds are ignored, and so are callers that are not players.
  if (!player->client || !sensor->classname || strcmp(sensor->classname, "sensor_player")) return;
  gentity_t *nearest = nullptr;
  float best = 0.0f;
  int index = 0;
  for (gentity_t *target = nullptr; (target = G_IterateCallTargets(target, &index, sensor));) {
    if (!target->classname || strcmp(target->classname, "func_door")) continue;
    float distance = PointDistanceSquared(target->r.currentOrigin, player->client->ps.origin);
    // Of several doors called by one sensor, the one nearest to the player is passed.
    if (!nearest || distance < best) {
      nearest = target;
      best = distance;
    }
  }
  if (!nearest) return;
  // A door that is open or opening needs no teleport.
  switch (nearest->moverState) {
    case MOVER_1TO2:
    case MOVER_POS2:
    case ROTATOR_1TO2:
    case ROTATOR_POS2:
    case MODEL_1TO2:
    case MODEL_POS2: return;
    default: break;
  }
  vec3_t mins, maxs;
  // The volume is worked out on the spot, from the whole group and with a margin of 60, because a
  // door called by a sensor may have no door sensor of its own.
  UnionBounds(MasterOf(nearest), mins, maxs);
  int axis = ThinnestAxis(mins, maxs);
  mins[axis] -= SPECTATOR_DOOR_MARGIN;
  maxs[axis] += SPECTATOR_DOOR_MARGIN;
  PassThrough(mins, maxs, axis, player);
}

static void NeedsSensor(gentity_t *ent, int health) {
  // Delayed, because the thinks read the bounds and the chain of the other parts, which may spawn
  // after this one.
  ent->nextthink = level.levelTime + SENSOR_SETUP_DELAY;
  // A door with a name or with health is opened by a call or by damage, so it gets no sensor.
  ent->think = !ent->names[0] && !health ? ThinkSpawnDoorSensor : ThinkMatchGroup;
}

// ---- Doors ----

static void Reset_Door(gentity_t *ent) {
  ResetHealth(ent);
  G_ResetIntField(&ent->damage, true, ent->configDamage, ClassDamage(ent), 2);
  // The travel time is set here and not in the spawn function, which has fixed both ends by then.
  reset_moverspeed(ent, 400);
}

static void Use_Door(gentity_t *ent, gentity_t *other, gentity_t *activator) {
  // A second use during the opening is dropped, as it would reverse the door.
  if (G_GetMoverGroupState(ent) != MOVER_1TO2) Use_BinaryMover(ent, other, activator);
}

static void Blocked_Door(gentity_t *mover, gentity_t *blocker) {
  // Whatever is neither player nor building is removed and does not hold the door up.
  if (!blocker->client && blocker->s.eType != ENT_BUILDABLE) {
    G_FreeEntity(blocker);
    return;
  }
  if (mover->damage) G_Damage(blocker, mover, mover, nullptr, nullptr, mover->damage, 0, MOD_CRUSH);
  // With spawnflag 4 the door keeps pressing. Otherwise it turns back, and naming itself as the
  // caller also sends back the parts already waiting at the far end.
  if (!(mover->spawnflags & 4)) Use_BinaryMover(mover, mover, blocker);
}

// Reads the key directly because ent->health is filled later, by the reset function.
static int HealthKey(void) {
  int health;
  G_SpawnInt("health", "0", &health);
  return health;
}

void SP_func_door(gentity_t *ent) {
  DoorSounds(ent);
  ent->blocked = Blocked_Door;
  ent->reset = Reset_Door;
  ent->use = Use_Door;
  DoorWaitAndRange(ent, false);
  float lip;
  G_SpawnFloat("lip", "8", &lip);

  VectorCopy(ent->s.origin, ent->pos1);
  // Gives the entity the brush's bounds, from which SlideEnd measures the way.
  trap_SetBrushModel(ent, ent->model);
  G_SetMovedir(ent->s.angles, ent->movedir);
  SlideEnd(ent, lip);
  // Swapped before G_InitMover, which places the door at pos1.
  if (ent->spawnflags & 1) SwapEnds(ent);
  G_InitMover(ent);
  NeedsSensor(ent, HealthKey());
}

static void Reset_RotatingDoor(gentity_t *ent) {
  ResetHealth(ent);
  reset_rotatorspeed(ent, 120);
}

void SP_func_door_rotating(gentity_t *ent) {
  DoorSounds(ent);
  ent->blocked = Blocked_Door;
  ent->reset = Reset_RotatingDoor;
  ent->use = Use_Door;
  // A negative speed is read as the opposite direction. The speed itself must be positive, or the
  // travel time would fall to its minimum of 1 ms.
  if (ent->speed < 0.0f) {
    ent->spawnflags |= 8;
    ent->speed = -ent->speed;
  }
  DoorWaitAndRange(ent, false);

  VectorClear(ent->movedir);
  VectorClear(ent->s.angles);
  // The index follows the order pitch, yaw, roll, so without either flag the door turns about the
  // upright axis.
  int axis = (ent->spawnflags & 0x20) ? 2 : (ent->spawnflags & 0x40) ? 0 : 1;
  ent->movedir[axis] = (ent->spawnflags & 8) ? -1.0f : 1.0f;
  float turn;
  G_SpawnFloat("rotatorAngle", "0", &turn);
  if (turn == 0.0f) {
    G_Printf("%s at %s with no rotatorAngle set.\n", ent->classname, G_VectorToString(ent->s.origin));
    turn = 90.0f;
  }
  VectorCopy(ent->s.angles, ent->pos1);
  trap_SetBrushModel(ent, ent->model);
  VectorMA(ent->pos1, turn, ent->movedir, ent->pos2);
  if (ent->spawnflags & 1) {
    SwapEnds(ent);
    // Kept in line with the swapped ends, so it still points from pos1 to pos2.
    VectorNegate(ent->movedir, ent->movedir);
  }
  // Set by hand, as G_InitRotator takes care of the angles alone.
  VectorCopy(ent->s.origin, ent->s.pos.trBase);
  VectorCopy(ent->s.origin, ent->r.currentOrigin);
  G_InitRotator(ent);
  NeedsSensor(ent, HealthKey());
}

// ---- Model doors ----

static float ModelDoorOpeningTime(const gentity_t *ent) {
  float speed;
  // The speed key of a model door is read as the time of its opening in ms, 200 by default.
  G_ResetFloatField(&speed, true, ent->speed, ent->eclass ? ent->eclass->speed : 0.0f, 200);
  return speed;
}

static void Reset_ModelDoor(gentity_t *ent) {
  ent->moverSpeed = ModelDoorOpeningTime(ent);
  ResetHealth(ent);
}

static void ThinkModelDoorClose(gentity_t *ent);
static void ThinkModelDoorClosed(gentity_t *ent);

static void ThinkModelDoorOpen(gentity_t *ent) {
  // The way is cleared at the end of the opening animation; until then the invisible brush still
  // blocks.
  trap_UnlinkEntity(ent->clipBrush);
  ent->s.loopSound = 0;
  AddSoundEvent(ent, ent->soundPos2);
  ent->moverState = MODEL_POS2;
  ent->think = ThinkModelDoorClose;
  ent->nextthink = After(ent->wait.time);
  if (!ent->activator) ent->activator = ent;
  G_FireEntity(ent, ent->activator);
}

static void ThinkModelDoorClose(gentity_t *ent) {
  gentity_t *brush = ent->clipBrush;
  int list[MAX_GENTITIES];
  // Searched before the brush is linked, so the list does not contain the brush itself.
  int count = trap_EntitiesInBox(brush->r.absmin, brush->r.absmax, list, MAX_GENTITIES);
  // Linked before the traces, so they can tell whether someone stands in the doorway.
  trap_LinkEntity(brush);
  bool blocked = false;
  for (int i = 0; i < count && !blocked; i++) {
    gentity_t *check = &g_entities[list[i]];
    if (!Pushable(check)) continue;
    trace_t tr;
    const float *origin = OriginOf(check);
    trap_Trace(&tr, origin, check->r.mins, check->r.maxs, origin, check->s.number, check->clipmask);
    blocked = tr.startsolid;
  }
  if (blocked) {
    // Taken out again so nobody is caught inside. The door stays open and tries again after
    // another wait.
    trap_UnlinkEntity(brush);
    ent->nextthink = After(ent->wait.time);
    return;
  }
  ent->s.legsAnim = 0;
  AddSoundEvent(ent, ent->sound2to1);
  ent->moverState = MODEL_2TO1;
  ent->think = ThinkModelDoorClosed;
  ent->nextthink = After(ent->moverSpeed);
}

static void ThinkModelDoorClosed(gentity_t *ent) {
  AddSoundEvent(ent, ent->soundPos1);
  // Closed only after the animation has ended, since one can see through the gap until then.
  SetAreaPortal(ent, false);
  ent->moverState = MODEL_POS1;
}

void SP_func_door_model(gentity_t *ent) {
  DoorSounds(ent);
  ent->reset = Reset_ModelDoor;
  ent->use = Use_Door;
  DoorWaitAndRange(ent, true);

  // The door is two entities: this one shows and animates the model, while an invisible brush does
  // the blocking. Opening and closing link and unlink the brush.
  gentity_t *brush = G_Spawn();
  brush->classname = "func_door_model_clip_brush";
  brush->model = ent->model;
  trap_SetBrushModel(brush, brush->model);
  brush->s.eType = ENT_INVISIBLE;
  trap_LinkEntity(brush);
  ent->clipBrush = brush;
  // The door takes over the bounds of its brush.
  VectorCopy(brush->r.mins, ent->r.mins);
  VectorCopy(brush->r.maxs, ent->r.maxs);
  VectorCopy(brush->r.absmin, ent->r.absmin);
  VectorCopy(brush->r.absmax, ent->r.absmax);

  G_SpawnVector("modelOrigin", "0 0 0", ent->s.origin);
  G_SpawnVector("scale", "1 1 1", ent->s.origin2);
  if (ent->model2)
    ent->s.modelindex = G_ModelIndex(ent->model2);
  else
    G_Printf("^3Warning: ^7func_door_model %d spawned with no model2 key\n", ent->s.number);
  G_SetMoverLight(ent);

  // The door stays put for good; what moves is the animation, driven by legsAnim.
  AtRest(&ent->s.pos, ent->s.origin, 0);
  AtRest(&ent->s.apos, ent->s.angles, 0);
  ent->act = ActBinaryMover;
  ent->moverState = MODEL_POS1;
  ent->s.eType = ENT_MODELDOOR;

  // Worked out here because moverSpeed is not set before the reset.
  float openingTime = ModelDoorOpeningTime(ent);
  ent->s.misc = G_TruncateToInt(ent->animation[0]);
  ent->s.weapon = G_TruncateToInt(fabs(ent->animation[1]));
  if (ent->s.weapon < 1) ent->s.weapon = 1;
  // The rate of play: a count of 10 in 200 ms gives 1000 / 200 * 10 = 50 a second.
  ent->s.torsoAnim = G_TruncateToInt(1000.0 / openingTime * ent->s.weapon);
  trap_LinkEntity(ent);
  if (!ent->names[0] && !HealthKey()) {
    ent->think = ThinkSpawnDoorSensor;
    ent->nextthink = level.levelTime + SENSOR_SETUP_DELAY;
  }
}

// ---- Plats ----

static void Touch_Plat(gentity_t *plat, gentity_t *other, trace_t *trace) {
  if (plat->spawnflags & 1) return;
  if (!other->client || other->client->ps.stats[STAT_HEALTH] <= 0) return;
  // Each touch by a living player sets the return to one second from now, so the plat waits while
  // someone stands on it.
  if (plat->moverState == MOVER_POS2) plat->nextthink = level.levelTime + PLAT_STAY;
}

static void Touch_PlatSensor(gentity_t *sensor, gentity_t *other, trace_t *trace) {
  gentity_t *plat = sensor->parent;
  // Works at the lower end only; while the plat moves, a touch would otherwise reverse it.
  if (other->client && plat && plat->inuse && plat->moverState == MOVER_POS1) Use_BinaryMover(plat, sensor, other);
}

static void SpawnPlatSensor(gentity_t *plat) {
  gentity_t *sensor = G_Spawn();
  sensor->classname = "plat_sensor";
  sensor->touch = Touch_PlatSensor;
  sensor->r.contents = CONTENTS_TRIGGER;
  sensor->parent = plat;
  vec3_t mins, maxs;
  for (int i = 0; i < 2; i++) {
    // A plat 100 wide keeps a strip of 34 in the middle, so one has to step well onto it.
    mins[i] = plat->pos1[i] + plat->r.mins[i] + PLAT_SENSOR_INSET;
    maxs[i] = plat->pos1[i] + plat->r.maxs[i] - PLAT_SENSOR_INSET;
    // At a width of 66 or less the two insets meet, and a strip one unit wide at the centre takes
    // their place.
    if (maxs[i] <= mins[i]) {
      mins[i] = plat->pos1[i] + (plat->r.mins[i] + plat->r.maxs[i]) * 0.5f;
      maxs[i] = mins[i] + 1.0f;
    }
  }
  // Measured from pos1, the lower end, and not from where the plat is now. The rise lets the
  // sensor reach above the surface.
  mins[2] = plat->pos1[2] + plat->r.mins[2];
  maxs[2] = plat->pos1[2] + plat->r.maxs[2] + PLAT_SENSOR_RISE;
  VectorCopy(mins, sensor->r.mins);
  VectorCopy(maxs, sensor->r.maxs);
  trap_LinkEntity(sensor);
}

void SP_func_plat(gentity_t *ent) {
  DefaultSound(&ent->sound1to2, "sound/movers/plats/pt1_strt.wav");
  DefaultSound(&ent->sound2to1, "sound/movers/plats/pt1_strt.wav");
  DefaultSound(&ent->soundPos1, "sound/movers/plats/pt1_end.wav");
  DefaultSound(&ent->soundPos2, "sound/movers/plats/pt1_end.wav");
  VectorClear(ent->s.angles);
  float lip, height;
  G_SpawnFloat("lip", "8", &lip);
  G_ResetIntField(&ent->damage, true, ent->configDamage, ClassDamage(ent), 2);
  if (ent->wait.time == 0.0f) ent->wait.time = 1.0f;
  ent->wait.time *= 1000.0f;

  trap_SetBrushModel(ent, ent->model);
  // Without a height key the way is the plat's own height less the lip.
  if (!G_SpawnFloat("height", "0", &height)) height = ent->r.maxs[2] - ent->r.mins[2] - lip;
  VectorCopy(ent->s.origin, ent->pos2);
  VectorCopy(ent->s.origin, ent->pos1);
  // The map shows the plat raised: its origin becomes pos2 and the start lies below. A plat 128
  // high with lip 8 begins 120 units down.
  ent->pos1[2] -= height;

  G_InitMover(ent);
  // Called here directly, as the plat sets no reset function.
  reset_moverspeed(ent, 200);
  ent->touch = Touch_Plat;
  ent->blocked = Blocked_Door;
  ent->parent = ent;
  if (!ent->names[0]) SpawnPlatSensor(ent);
}

// ---- Buttons ----

static void Reset_Button(gentity_t *ent) {
  ResetHealth(ent);
  reset_moverspeed(ent, 40);
}

static void Touch_Button(gentity_t *button, gentity_t *other, trace_t *trace) {
  // The player is passed as the caller too, so Use_BinaryMover turns the touch away if the button
  // has a name.
  if (other->client && button->moverState == MOVER_POS1) Use_BinaryMover(button, other, other);
}

static void Use_Button(gentity_t *button, gentity_t *other, gentity_t *activator) {
  // A button underway or pressed in ignores further uses, so it is neither reversed nor held.
  if (button->moverState == MOVER_POS1) Use_BinaryMover(button, other, activator);
}

void SP_func_button(gentity_t *ent) {
  DefaultSound(&ent->sound1to2, "sound/movers/switches/button1.wav");
  ent->reset = Reset_Button;
  if (ent->wait.time == 0.0f) ent->wait.time = 1.0f;
  ent->wait.time *= 1000.0f;
  VectorCopy(ent->s.origin, ent->pos1);
  trap_SetBrushModel(ent, ent->model);
  float lip;
  G_SpawnFloat("lip", "4", &lip);
  G_SetMovedir(ent->s.angles, ent->movedir);
  SlideEnd(ent, lip);
  // A button with health answers to damage, so touching it is switched off.
  if (!HealthKey()) ent->touch = Touch_Button;
  ent->use = Use_Button;
  G_InitMover(ent);
}

// ---- Trains ----

#define TRAIN_PAUSED 1
#define TRAIN_BLOCK_STOPS 2

static float CornerSpeed(const gentity_t *corner, const gentity_t *train) {
  float speed;
  G_ResetFloatField(&speed, true, corner->speed, corner->eclass ? corner->eclass->speed : 0.0f, 0);
  // A corner's own speed comes first, then the train's, with 100 as the last resort.
  if (speed == 0.0f) G_ResetFloatField(&speed, true, train->speed, train->eclass ? train->eclass->speed : 0.0f, 100);
  return speed;
}

static void SetSegment(gentity_t *train, int duration) {
  train->moverState = MOVER_1TO2;
  // Must come first, because StartJourney divides by it.
  train->s.pos.trDuration = duration;
  StartJourney(&train->s.pos, train->pos1, train->pos2, level.levelTime);
  train->s.apos.trTime = level.levelTime;
  Evaluate(train);
}

static void ThinkBeginMoving(gentity_t *train) {
  // The clock restarts as the wait ends. Otherwise the waiting time would count as travel and the
  // train would jump ahead.
  train->s.pos.trTime = level.levelTime;
  train->s.pos.trType = TR_LINEAR_CLAMPED;
}

static void Reached_Train(gentity_t *train) {
  // While the train travels, chainNext is the corner ahead; on arrival it is the one just reached.
  gentity_t *corner = train->chainNext;
  if (!corner || !corner->chainNext) return;
  G_FireEntity(corner, nullptr);
  // The corner's calls may have removed the train or the corner.
  if (!train->inuse || !corner->inuse || !corner->chainNext) return;
  gentity_t *next = corner->chainNext;
  train->chainNext = next;
  VectorCopy(corner->s.origin, train->pos1);
  VectorCopy(next->s.origin, train->pos2);
  train->moverSpeed = CornerSpeed(corner, train);

  vec3_t delta;
  VectorSubtract(train->pos2, train->pos1, delta);
  int duration = G_TruncateToInt((double)VectorMagnitude(delta) * 1000.0 / train->moverSpeed);
  // Shown again at each corner, in case the last hop had hidden the train.
  train->r.svFlags &= ~SVF_NOCLIENT;
  if (duration <= 0) {
    // A hop between corners at one point: the clients do not see it.
    duration = 1;
    train->r.svFlags |= SVF_NOCLIENT;
  }
  train->s.loopSound = corner->noise;
  SetSegment(train, duration);

  if (train->spawnflags & TRAIN_PAUSED) {
    // The segment is prepared but frozen, since MoverGroup passes over parts at rest. Act_Train
    // sets it going.
    train->s.pos.trType = TR_STATIC;
  } else if (corner->wait.time != 0.0f) {
    train->think = ThinkBeginMoving;
    train->nextthink = After((double)corner->wait.time * 1000.0);
    train->s.pos.trType = TR_STATIC;
  }
}

static void ThinkSetupTrainTargets(gentity_t *train) {
  int index = 0;
  gentity_t *first = G_IterateTargets(nullptr, &index, train);
  train->chainNext = first;
  if (!first) {
    G_Printf("func_train at %s with an unfound target\n", G_VectorToString(train->r.absmin));
    return;
  }
  // The walk ends at a corner it has linked before: the loop found is the path.
  static bool linked[MAX_GENTITIES];
  // The array is static and keeps the marks of the train set up before, so it is cleared for each
  // one.
  memset(linked, 0, sizeof(linked));
  // Marks are kept by entity number, so a path that loops back to its middle ends the walk as well
  // as one that closes at its first corner.
  for (gentity_t *corner = first; !linked[corner->s.number];) {
    if (!corner->targets[0]) {
      G_Printf("Train corner at %s without a target\n", G_VectorToString(corner->s.origin));
      return;
    }
    gentity_t *next = nullptr;
    int targetIndex = 0;
    for (gentity_t *t = nullptr; (t = G_IterateTargets(t, &targetIndex, corner));) {
      // A corner may also target things to fire; the first path_corner among its targets is the
      // way on.
      if (t->classname && !strcmp(t->classname, "path_corner")) {
        next = t;
        break;
      }
    }
    if (!next) {
      G_Printf("Train corner at %s without a referenced path_corner\n", G_VectorToString(corner->s.origin));
      return;
    }
    corner->chainNext = next;
    linked[corner->s.number] = true;
    corner = next;
  }
  // Set only once the path is complete. After the early returns above it stays off, and Act_Train
  // ignores the train.
  train->active = true;
  // Treated as an arrival at the first corner: it fires that corner, puts the train there and
  // sends it to the second.
  Reached_Train(train);
}

static void StopTrain(gentity_t *train) {
  vec3_t at;
  BG_EvaluateTrajectory(&train->s.pos, level.levelTime, at);
  // The stopping place becomes the new start, so a resumed train covers just the rest of the way.
  VectorCopy(at, train->pos1);
  AtRest(&train->s.pos, at, level.levelTime);
  train->s.apos.trTime = level.levelTime;
  train->moverState = MOVER_POS1;
  Evaluate(train);
  train->spawnflags |= TRAIN_PAUSED;
}

static void ResumeTrain(gentity_t *train) {
  // Timed over the rest: 300 units at speed 100 take 3000 ms, however long the whole segment was.
  SetSegment(train, TravelTime(train->pos1, train->pos2, train->moverSpeed));
  train->spawnflags &= ~TRAIN_PAUSED;
}

static void Act_Train(gentity_t *train, gentity_t *caller, gentity_t *activator) {
  if (!train->active) return;  // no path yet: there is nowhere to go
  if (train->spawnflags & TRAIN_PAUSED)
    ResumeTrain(train);
  else
    StopTrain(train);
}

static void Blocked_Train(gentity_t *train, gentity_t *blocker) {
  // With this flag the train stops and waits for Act_Train instead of crushing.
  if (train->spawnflags & TRAIN_BLOCK_STOPS) {
    StopTrain(train);
    return;
  }
  G_Damage(blocker, train, train, nullptr, nullptr, TRAIN_CRUSH_DAMAGE, 0, MOD_CRUSH);
  if (blocker->client) return;
  if (blocker->s.eType == ENT_BUILDABLE && blocker->spawned) {
    vec3_t up = {0, 0, 1};
    bool alien = blocker->buildableTeam == TEAM_ALIENS;
    gentity_t *explosion =
        G_SpawnTempEntity(blocker->s.origin, alien ? EV_ALIEN_BUILDABLE_EXPLOSION : EV_HUMAN_BUILDABLE_EXPLOSION);
    explosion->s.eventParm = Zu_DirectionToByte(alien ? blocker->s.origin2 : up);
  }
  // The damage may have removed it already, so a second free is avoided. Players are left to the
  // damage alone.
  if (blocker->inuse) G_FreeEntity(blocker);
}

void SP_func_train(gentity_t *ent) {
  VectorClear(ent->s.angles);
  trap_SetBrushModel(ent, ent->model);
  G_InitMover(ent);
  reset_moverspeed(ent, 100);
  // These follow G_InitMover, which would put the binary mover's functions back.
  ent->reached = Reached_Train;
  ent->act = Act_Train;
  ent->blocked = Blocked_Train;
  ent->think = ThinkSetupTrainTargets;
  // Gives the corners time to spawn before the path is searched.
  ent->nextthink = level.levelTime + SENSOR_SETUP_DELAY;
}

// ---- Continuous, oscillating and static movers ----

static void PlaceAtOrigin(gentity_t *ent) {
  // Replaces the place that G_InitMover took from pos1, which these movers do not set.
  VectorCopy(ent->s.origin, ent->s.pos.trBase);
  VectorCopy(ent->s.origin, ent->r.currentOrigin);
  trap_LinkEntity(ent);
}

void SP_func_static(gentity_t *ent) {
  trap_SetBrushModel(ent, ent->model);
  G_InitMover(ent);
  reset_moverspeed(ent, 100);
  PlaceAtOrigin(ent);
  const char *texture;
  if (ent->model && ent->model[0] == '*' && G_SpawnString("gradingTexture", "", &texture)) {
    float distance;
    G_SpawnFloat("gradingDistance", "250", &distance);
    // The text begins with the model number without its star, so "*3" and the default distance
    // give "3 250.000000" and then the texture name.
    G_GradingTextureIndex(va("%s %f %s", ent->model + 1, distance, texture));
  }
}

void SP_func_dynamic(gentity_t *ent) {
  trap_SetBrushModel(ent, ent->model);
  G_InitMover(ent);
  reset_moverspeed(ent, 100);
  // Marked as a slave, it is not advanced on its own and moves only when a group's master carries
  // it.
  ent->flags |= FL_GROUPSLAVE;
  trap_UnlinkEntity(ent);
  trap_LinkEntity(ent);
}

void SP_func_rotating(gentity_t *ent) {
  float speed;
  G_ResetFloatField(&speed, false, ent->speed, ent->eclass ? ent->eclass->speed : 0.0f, 400);
  ent->s.apos.trType = TR_LINEAR;
  int axis = (ent->spawnflags & 4) ? ROLL : (ent->spawnflags & 8) ? PITCH : YAW;
  // Degrees a second about the chosen axis; a linear trajectory has no end, so the brush turns on
  // forever.
  ent->s.apos.trDelta[axis] = speed;
  trap_SetBrushModel(ent, ent->model);
  G_InitMover(ent);
  reset_moverspeed(ent, 400);
  // The call above may have put another value here, so the speed used for the turn is written
  // back. Its travel time plays no part in a linear turn.
  ent->moverSpeed = speed;
  VectorCopy(ent->s.apos.trBase, ent->r.currentAngles);
  PlaceAtOrigin(ent);
}

static void Reset_Bobbing(gentity_t *ent) {
  G_ResetFloatField(&ent->moverSpeed, true, ent->speed, ent->eclass ? ent->eclass->speed : 0.0f, 4);
}

void SP_func_bobbing(gentity_t *ent) {
  ent->reset = Reset_Bobbing;
  float height, phase;
  G_SpawnFloat("height", "32", &height);
  G_SpawnFloat("phase", "0", &phase);
  trap_SetBrushModel(ent, ent->model);
  G_InitMover(ent);
  PlaceAtOrigin(ent);
  Reset_Bobbing(ent);
  // The speed is the length of one cycle in seconds: 4 gives 4000 ms.
  ent->s.pos.trDuration = G_TruncateToInt((double)ent->moverSpeed * 1000.0);
  // The phase is a share of the cycle, so 0.25 shifts this one by 1000 ms.
  ent->s.pos.trTime = G_TruncateToInt((double)ent->s.pos.trDuration * phase);
  ent->s.pos.trType = TR_SINE;
  int axis = (ent->spawnflags & 1) ? 0 : (ent->spawnflags & 2) ? 1 : 2;
  // The height is the swing to either side of the origin. It follows G_InitMover, which clears
  // trDelta.
  ent->s.pos.trDelta[axis] = height;
}

void SP_func_pendulum(gentity_t *ent) {
  float phase;
  G_SpawnFloat("phase", "0", &phase);
  trap_SetBrushModel(ent, ent->model);
  float length = fabsf(ent->r.mins[2]);
  // A floor of 8 keeps the division below from running away for a brush that hardly hangs below
  // its origin.
  if (length < 8.0f) length = 8.0f;
  G_InitMover(ent);
  reset_moverspeed(ent, 30);
  VectorCopy(ent->s.angles, ent->s.apos.trBase);
  VectorCopy(ent->s.angles, ent->r.currentAngles);
  PlaceAtOrigin(ent);
  // A longer pendulum swings more slowly. Gravity 800 and length 100 give about 0.26 swings a
  // second, a cycle of 3847 ms.
  double frequency = sqrt((double)g_gravity.value / (3.0 * length)) / (2.0 * M_PI);
  // Without gravity there is no swing.
  if (!std::isfinite(frequency) || frequency <= 0.0) return;
  ent->s.apos.trDuration = G_TruncateToInt(1000.0 / frequency);
  ent->s.apos.trTime = G_TruncateToInt((double)ent->s.apos.trDuration * phase);
  // For a pendulum the speed key is the widest angle in degrees, not a rate.
  ent->s.apos.trDelta[ROLL] = ent->moverSpeed;
  ent->s.apos.trType = TR_SINE;
}

// ---- Appearing and breaking movers ----

static void SpawnModel(gentity_t *ent) {
  VectorCopy(ent->s.origin, ent->pos1);
  ent->s.eType = ENT_MOVER;
  ent->moverState = MOVER_POS1;
  // A leading star names a brush of the map; other names are model files, which need an index and
  // their angles set by hand.
  if (ent->model && ent->model[0] == '*') {
    trap_SetBrushModel(ent, ent->model);
  } else {
    if (ent->model) ent->s.modelindex = G_ModelIndex(ent->model);
    VectorCopy(ent->s.angles, ent->s.apos.trBase);
  }
}

static void Reset_Spawn(gentity_t *ent) {
  // Spawnflag 1 has the brush present after a reset; otherwise it waits unlinked for its first
  // act.
  if (ent->spawnflags & 1)
    trap_LinkEntity(ent);
  else
    trap_UnlinkEntity(ent);
}

static void Act_Spawn(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  // Each act toggles between present and gone, and the link state itself is the memory.
  if (ent->r.linked) {
    trap_UnlinkEntity(ent);
    return;
  }
  trap_LinkEntity(ent);
  // Things inside the returning brush would be stuck, so they are crushed unless spawnflag 2
  // spares them.
  if (!(ent->spawnflags & 2)) G_CrushEntitiesInside(ent, activator);
}

void SP_func_spawn(gentity_t *ent) {
  SpawnModel(ent);
  ent->reset = Reset_Spawn;
  ent->act = Act_Spawn;
}

static void Reset_Destructable(gentity_t *ent) {
  // Falls back to 100, unlike ResetHealth with its 0, so this brush can always be damaged after a
  // reset.
  G_ResetIntField(&ent->health, true, ent->configHealth, ClassHealth(ent), 100);
  ent->takedamage = true;
}

static void Explode(gentity_t *ent, gentity_t *attacker) {
  // Centred on pos1, which SpawnModel copied from the origin.
  G_RadiusDamage(ent->pos1, attacker, (float)ent->splashDamage, (float)ent->splashRadius, ent, MOD_TRIGGER_HURT);
}

static void Die_Destructable(gentity_t *ent, gentity_t *inflictor, gentity_t *attacker, int damage, int mod) {
  // Cleared before the explosion, so its own blast cannot kill the brush a second time.
  ent->takedamage = false;
  trap_UnlinkEntity(ent);
  Explode(ent, attacker);
}

static void Act_Destructable(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  if (ent->r.linked) {
    ent->takedamage = false;
    trap_UnlinkEntity(ent);
    // Switched off while still whole, it vanishes quietly; it explodes only when its health is
    // used up.
    if (ent->health <= 0) Explode(ent, activator);
    return;
  }
  trap_LinkEntity(ent);
  G_CrushEntitiesInside(ent, activator);
  // A brush that comes back starts with full health and can be broken again.
  Reset_Destructable(ent);
}

void SP_func_destructable(gentity_t *ent) {
  // The "damage" key sets what the brush deals when it explodes, not what it can take.
  G_SpawnInt("damage", "0", &ent->splashDamage);
  G_SpawnInt("radius", "0", &ent->splashRadius);
  SpawnModel(ent);
  ent->reset = Reset_Destructable;
  ent->die = Die_Destructable;
  ent->act = Act_Destructable;
  // Without spawnflags the brush is there from the start; with one it stays away until an act
  // brings it in.
  if (!ent->spawnflags) {
    trap_LinkEntity(ent);
    ent->takedamage = true;
  }
}

// ---- Services ----

void G_MoverServices(gameServices_t *services) {
  services->G_AdvanceMover = AdvanceMover;
  services->G_SpectatorTriggerDoor = SpectatorTriggerDoor;
}
