// Trajectories, the event names and the predictable-event ring, the player state
// as others see it, entity-number packing, and the up direction, eye point, view
// placement and axis turn of wall-walking players.
#include <cmath>
#include <cstring>

#include "g_local.h"

// ---- Trajectories ----

// Seconds from the trajectory's start; the difference of two level times is taken
// in 64 bits so that no pair of them wraps.
static float ElapsedSeconds(const trajectory_t *tr, int64_t atTime) { return (float)(atTime - tr->trTime) * 0.001f; }

// The sine's phase in turns, in floating point; false for a trajectory without a
// period, which stands still at its base.
static bool SinePhase(const trajectory_t *tr, int atTime, float *turns) {
  // Returning here leaves turns unset, so a caller must test the result first; it also keeps zero
  // out of the division below. With trTime 1000, trDuration 4000 and atTime 2000 the phase is 0.25
  // turns.
  if (tr->trDuration <= 0) return false;
  *turns = (float)((double)((int64_t)atTime - tr->trTime) / tr->trDuration);
  return true;
}

// Where the trajectory is at atTime, a level time in milliseconds. trDelta is a velocity in units
// per second for the linear, gravity and buoyant types, but an amplitude for the sine. Each case
// has its derivative in BG_EvaluateTrajectoryDelta, so the two must change together.
void BG_EvaluateTrajectory(const trajectory_t *tr, int atTime, vec3_t result) {
  float dt, turns;
  switch (tr->trType) {
    case TR_STATIC:
    case TR_INTERPOLATED:
      VectorCopy(tr->trBase, result);
      break;
    case TR_LINEAR:
      VectorMA(tr->trBase, ElapsedSeconds(tr, atTime), tr->trDelta, result);
      break;
    // Time is held between the start and the end, so the point rests at either limit. With trTime
    // 1000, trDuration 50 and a speed of 200, it has moved 5 units at 1025 and stays at 10 units
    // from 1050 on.
    case TR_LINEAR_CLAMPED: {
      int64_t end = (int64_t)tr->trTime + tr->trDuration;
      dt = ElapsedSeconds(tr, atTime > end ? end : atTime);
      VectorMA(tr->trBase, dt < 0.0f ? 0.0f : dt, tr->trDelta, result);
      break;
    }
    case TR_SINE:
      if (!SinePhase(tr, atTime, &turns)) {
        VectorCopy(tr->trBase, result);
        break;
      }
      // A quarter of the period gives base plus trDelta, three quarters give base minus trDelta.
      VectorMA(tr->trBase, sinf(turns * M_PI_F * 2.0f), tr->trDelta, result);
      break;
    case TR_GRAVITY:
    case TR_BUOYANT:
      dt = ElapsedSeconds(tr, atTime);
      VectorMA(tr->trBase, dt, tr->trDelta, result);
      // Half g t squared, on z alone: gravity pulls down and buoyancy mirrors it upwards. dt is
      // not clamped, so a time before trTime runs the same curve backwards.
      result[2] += (tr->trType == TR_GRAVITY ? -0.5f : 0.5f) * DEFAULT_GRAVITY * dt * dt;
      break;
    default:
      G_ComError(ERR_DROP, "BG_EvaluateTrajectory: unknown trType: %i", tr->trType);
  }
}

// The velocity in units per second at atTime: the time derivative of what BG_EvaluateTrajectory
// returns for the same type.
void BG_EvaluateTrajectoryDelta(const trajectory_t *tr, int atTime, vec3_t result) {
  float dt, turns;
  switch (tr->trType) {
    case TR_STATIC:
    case TR_INTERPOLATED:
      VectorClear(result);
      break;
    case TR_LINEAR:
      VectorCopy(tr->trDelta, result);
      break;
    case TR_LINEAR_CLAMPED:
      // Both end times still count as moving: with trTime 1000 and trDuration 50 the velocity is
      // trDelta from 1000 to 1050 and zero at 999 and 1051.
      if (atTime < tr->trTime || (int64_t)atTime > (int64_t)tr->trTime + tr->trDuration)
        VectorClear(result);
      else
        VectorCopy(tr->trDelta, result);
      break;
    case TR_SINE:
      if (!SinePhase(tr, atTime, &turns)) {
        VectorClear(result);
        break;
      }
      // The derivative of the sine brings out a factor of two pi over the period, and the 1000
      // turns milliseconds into seconds. A period of 2000 gives pi times trDelta at phase zero.
      // SinePhase has already refused a period of zero.
      VectorScale(tr->trDelta, cosf(turns * M_PI_F * 2.0f) * (M_PI_F * 2.0f * 1000.0f / tr->trDuration), result);
      break;
    case TR_GRAVITY:
    case TR_BUOYANT:
      dt = ElapsedSeconds(tr, atTime);
      VectorCopy(tr->trDelta, result);
      // The factor is 1 where the position has one half, as the derivative of half g t squared is
      // g t.
      result[2] += (tr->trType == TR_GRAVITY ? -1.0f : 1.0f) * DEFAULT_GRAVITY * dt;
      break;
    default:
      G_ComError(ERR_DROP, "BG_EvaluateTrajectoryDelta: unknown trType: %i", tr->trType);
  }
}

// ---- Events ----

static const char *const eventNames[EV_NUM_EVENTS] = {
    "EV_NONE",
    "EV_FOOTSTEP",
    "EV_FOOTSTEP_METAL",
    "EV_FOOTSTEP_SQUELCH",
    "EV_FOOTSPLASH",
    "EV_FOOTWADE",
    "EV_SWIM",
    "EV_STEP_4",
    "EV_STEP_8",
    "EV_STEP_12",
    "EV_STEP_16",
    "EV_STEPDN_4",
    "EV_STEPDN_8",
    "EV_STEPDN_12",
    "EV_STEPDN_16",
    "EV_FALL_SHORT",
    "EV_FALL_MEDIUM",
    "EV_FALL_FAR",
    "EV_FALLING",
    "EV_JUMP",
    "EV_WATER_TOUCH",
    "EV_WATER_LEAVE",
    "EV_WATER_UNDER",
    "EV_WATER_CLEAR",
    "EV_NOAMMO",
    "EV_CHANGE_WEAPON",
    "EV_FIRE_WEAPON",
    "EV_FIRE_WEAPON2",
    "EV_FIRE_WEAPON3",
    nullptr,  // EV_WEAPON_RELOAD
    "EV_PLAYER_RESPAWN",
    "EV_PLAYER_TELEPORT_IN",
    "EV_PLAYER_TELEPORT_OUT",
    "EV_GRENADE_BOUNCE",
    "EV_GENERAL_SOUND",
    "EV_GLOBAL_SOUND",
    "EV_BULLET_HIT_FLESH",
    "EV_BULLET_HIT_WALL",
    "EV_SHOTGUN",
    "EV_MASS_DRIVER",
    "EV_MISSILE_HIT",
    "EV_MISSILE_MISS",
    "EV_MISSILE_MISS_METAL",
    "EV_TESLATRAIL",
    "EV_BULLET",
    "EV_LEV1_GRAB",
    "EV_LEV4_TRAMPLE_PREPARE",
    "EV_LEV4_TRAMPLE_START",
    "EV_PAIN",
    "EV_DEATH1",
    "EV_DEATH2",
    "EV_DEATH3",
    "EV_OBITUARY",
    "EV_GIB_PLAYER",
    "EV_BUILD_CONSTRUCT",
    "EV_BUILD_DESTROY",
    "EV_BUILD_DELAY",
    "EV_BUILD_REPAIR",
    "EV_BUILD_REPAIRED",
    "EV_HUMAN_BUILDABLE_EXPLOSION",
    "EV_ALIEN_BUILDABLE_EXPLOSION",
    "EV_ALIEN_ACIDTUBE",
    "EV_MEDKIT_USED",
    "EV_ALIEN_EVOLVE",
    "EV_ALIEN_EVOLVE_FAILED",
    "EV_DEBUG_LINE",
    "EV_STOPLOOPINGSOUND",
    "EV_TAUNT",
    "EV_OVERMIND_ATTACK",
    "EV_OVERMIND_DYING",
    "EV_OVERMIND_SPAWNS",
    "EV_DCC_ATTACK",
    "EV_MGTURRET_SPINUP",
    "EV_RPTUSE_SOUND",
    "EV_LEV2_ZAP",
};

// The table is indexed by the event number, so its order must follow the enumeration. The null
// test covers the reload event and would also catch entries missing at the table's end.
const char *BG_EventName(int event) {
  if (event < 0 || event >= EV_NUM_EVENTS || !eventNames[event]) return "UNKNOWN";
  return eventNames[event];
}

// The mask stands in for a remainder, which holds only while MAX_PS_EVENTS is a power of two.
// eventSequence counts upwards and is not reduced to the ring, since the publisher compares it
// with entityEventSequence to learn what is still unsent. A full ring overwrites its oldest entry.
void BG_AddPredictableEvent(int event, int eventParm, playerState_t *ps) {
  int slot = ps->eventSequence & (MAX_PS_EVENTS - 1);
  ps->events[slot] = event;
  ps->eventParms[slot] = eventParm;
  ps->eventSequence++;
}

// ---- The player's entity state ----

static void SnapVector(vec3_t v) {
  // Truncation goes towards zero, not down: 10.7 becomes 10 and -10.7 becomes -10.
  for (int i = 0; i < 3; i++) v[i] = truncf(v[i]);
}

// The player state is not const because a call may use up one queued event: a second call on the
// same state publishes the next one. With snap, the origin and angles lose their fractions, but
// the velocity does not.
void BG_EntityStateFromPlayerState(playerState_t *ps, entityState_t *s, bool snap) {
  // Death does not hide a player: the entity stays ENT_PLAYER and carries EF_DEAD instead.
  bool hidden = ps->pm_type == PM_SPECTATOR || ps->pm_type == PM_FREEZE || ps->pm_type == PM_INTERMISSION ||
                ps->persistant[PERS_SPECSTATE] != SPECTATOR_NOT;
  s->eType = hidden ? ENT_INVISIBLE : ENT_PLAYER;
  s->number = ps->clientNum;

  // This type evaluates to trBase alone. The velocity stored in trDelta has an effect once the
  // extrapolated variant below changes the type.
  s->pos.trType = TR_INTERPOLATED;
  VectorCopy(ps->origin, s->pos.trBase);
  if (snap) SnapVector(s->pos.trBase);
  VectorCopy(ps->velocity, s->pos.trDelta);

  s->apos.trType = TR_INTERPOLATED;
  VectorCopy(ps->viewangles, s->apos.trBase);
  if (snap) SnapVector(s->apos.trBase);

  s->time2 = ps->movementDir;
  s->legsAnim = ps->legsAnim;
  s->torsoAnim = ps->torsoAnim;
  s->weaponAnim = ps->weaponAnim;
  s->clientNum = ps->clientNum;
  s->weapon = ps->weapon;
  s->groundEntityNum = ps->groundEntityNum;
  s->loopSound = ps->loopSound;
  s->otherEntityNum = ps->otherEntityNum;
  // For a wall-walker grapplePoint holds the surface normal that BG_ClientUpNormal reads, so
  // angles2 carries the up direction along.
  VectorCopy(ps->grapplePoint, s->angles2);

  s->eFlags = ps->eFlags;
  // Both flags are set or cleared from the stats, so a stale bit copied from the player's eFlags
  // cannot survive.
  if (ps->stats[STAT_HEALTH] <= 0)
    s->eFlags |= EF_DEAD;
  else
    s->eFlags &= ~EF_DEAD;
  if (ps->stats[STAT_STATE] & SS_BLOBLOCKED)
    s->eFlags |= EF_BLOBLOCKED;
  else
    s->eFlags &= ~EF_BLOBLOCKED;

  // An external event goes first and leaves entityEventSequence alone, so queued events wait for a
  // later call. With neither kind pending, the entity's event field keeps its earlier value.
  if (ps->externalEvent) {
    s->event = ps->externalEvent;
    s->eventParm = ps->externalEventParm;
  } else if (ps->entityEventSequence < ps->eventSequence) {
    // Events older than the ring are gone: publish the oldest still held.
    if (ps->entityEventSequence < ps->eventSequence - MAX_PS_EVENTS)
      ps->entityEventSequence = ps->eventSequence - MAX_PS_EVENTS;
    int slot = ps->entityEventSequence & (MAX_PS_EVENTS - 1);
    // The ring slot goes above the low 8 bits so that the same event twice in a row reads as two
    // different values: event 5 is 5 from slot 0 and 261 from slot 1.
    s->event = ps->events[slot] | (slot << 8);
    s->eventParm = ps->eventParms[slot];
    ps->entityEventSequence++;
  }

  // The mask has one bit per real upgrade, bits 1 to 8, and drops whatever else STAT_ITEMS holds.
  int upgrades = 0;
  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++) upgrades |= 1 << u;
  s->modelindex = ps->stats[STAT_ITEMS] & upgrades;
  // Masking with the held items means an upgrade that is active but no longer held is not shown as
  // active.
  s->modelindex2 = s->modelindex & ps->stats[STAT_ACTIVEITEMS];

  // The team takes the low 8 bits and the class the bits above: class 3 on team 1 gives 769.
  s->misc = ps->stats[STAT_CLASS] << 8 | ps->stats[STAT_TEAM];
  s->generic1 = ps->generic1 <= 0 || ps->generic1 > 4 ? 1 : ps->generic1;
}

// The clamped linear type lets the position run on from the origin at the current velocity, for
// EXTRAPOLATE_MSEC after time at most. It goes through the plain conversion, so it uses up a
// queued event in the same way.
void BG_EntityStateFromPlayerStateExtrapolated(playerState_t *ps, entityState_t *s, int time, bool snap) {
  BG_EntityStateFromPlayerState(ps, s, snap);
  s->pos.trType = TR_LINEAR_CLAMPED;
  s->pos.trTime = time;
  s->pos.trDuration = EXTRAPOLATE_MSEC;
}

// ---- Entity numbers in state fields ----

#define PACKED_NUMBER_MASK ((1 << GENTITYNUM_BITS) - 1)

// The first number goes into misc, the next three into time, three more into time2 and the rest
// into constantLight. Those fields lose their former meaning. Places beyond count are filled with
// ENTITYNUM_NONE, not 0.
void BG_PackEntityNumbers(entityState_t *es, const int *entityNums, int count) {
  if (count > MAX_PACKED_ENTITY_NUMBERS) {
    G_Printf("^3Warning: ^7A maximum of %d entity numbers can be packed, but BG_PackEntityNumbers was passed %d "
             "entities\n",
             MAX_PACKED_ENTITY_NUMBERS, count);
    count = MAX_PACKED_ENTITY_NUMBERS;
  }
  // The loop only ORs bits in, so the fields must start from zero.
  es->misc = es->time = es->time2 = es->constantLight = 0;
  for (int i = 0; i < MAX_PACKED_ENTITY_NUMBERS; i++) {
    int number = i < count ? entityNums[i] : ENTITYNUM_NONE;
    // A negative number's bits would spill into its neighbours just as a large one's.
    if (number & ~PACKED_NUMBER_MASK)
      G_ComError(ERR_DROP, "BG_PackEntityNumbers passed an entity number (%d) which exceeds %d bits", number,
                 GENTITYNUM_BITS);
    // Number 5, for example, lands in time2 shifted by one width, since (5 - 1) % 3 is 1.
    int32_t *field = i == 0 ? &es->misc : i <= 3 ? &es->time : i <= 6 ? &es->time2 : &es->constantLight;
    int shift = i == 0 ? 0 : (i - 1) % 3 * GENTITYNUM_BITS;
    *field |= number << shift;
  }
}

// ---- Wall-walking geometry ----

void BG_ClientUpNormal(const playerState_t *ps, vec3_t normal) {
  // grapplePoint counts as a normal only while wall-climbing off the ceiling; on the ceiling the
  // flag decides and the vector is ignored.
  if (!(ps->stats[STAT_STATE] & SS_WALLCLIMBING))
    VectorSet(normal, 0.0f, 0.0f, 1.0f);
  else if (ps->eFlags & EF_WALLCLIMBCEILING)
    VectorSet(normal, 0.0f, 0.0f, -1.0f);
  else
    VectorCopy(ps->grapplePoint, normal);
}

// The view height is measured along the player's own up, so on a ceiling a height of 36 puts the
// eye 36 units below the origin.
void BG_ClientEyeOrigin(const playerState_t *ps, vec3_t origin) {
  vec3_t normal;
  BG_ClientUpNormal(ps, normal);
  VectorMA(ps->origin, (float)ps->viewheight, normal, origin);
}

#define PLACEMENT_ABOVE 32.0f   // the placement trace starts this far above the point
#define PLACEMENT_BELOW 128.0f  // and ends this far below it

// Finds a spot on the surface the player stands on, so it works on walls and ceilings too. The
// tracer is passed in by the caller, and tr is handed back for judging the hit. outOrigin is the
// trace's end point even if it met nothing.
void BG_PlaceBuildableFromView(const playerState_t *ps, const vec3_t mins, const vec3_t maxs,
                               bgTraceFunction_t trace, vec3_t outOrigin, vec3_t outAngles, trace_t *tr) {
  vec3_t normal, forward, flat, point, start, end;
  BG_ClientUpNormal(ps, normal);
  AnglesToVectors(ps->viewangles, forward, nullptr, nullptr);
  Zu_ProjectPointOnPlane(flat, forward, normal);
  NormalizeVectorInPlace(flat);

  // The dot product is the cosine of the view's tilt from the surface, so looking up or down draws
  // the spot towards the feet: a buildDistance of 100 gives 100 when looking level and 50 at 60
  // degrees.
  float distance = DotProduct(forward, flat) * BG_ClassAttrs(ps->stats[STAT_CLASS])->buildDistance;
  VectorMA(ps->origin, distance, flat, point);
  VectorMA(point, PLACEMENT_ABOVE, normal, start);
  VectorMA(point, -PLACEMENT_BELOW, normal, end);
  trace(tr, start, mins, maxs, end, ps->clientNum, MASK_BUILDABLE_PLACEMENT);
  VectorCopy(tr->endpos, outOrigin);
  Zu_VectorToAngles(flat, outAngles);
}

#define RAD2DEG(a) ((a) * (180.0f / M_PI_F))

// Turns three axes by the angle between the surface and world up; inverse turns them the other
// way. For a ceiling, surfNormal is not a normal but the axis to turn about, and the angle is 180
// degrees. On false, outAxis is not written, so the caller must use its own axes.
bool BG_RotateAxis(const vec3_t surfNormal, const vec3_t inAxis[3], vec3_t outAxis[3], bool inverse, bool ceiling) {
  const vec3_t up = {0.0f, 0.0f, 1.0f};
  vec3_t surface, axis;
  if (ceiling) {
    VectorSet(surface, 0.0f, 0.0f, -1.0f);
    VectorCopy(surfNormal, axis);
  } else {
    VectorCopy(surfNormal, surface);
    CrossProduct(surface, up, axis);
    NormalizeVectorInPlace(axis);
  }
  // A surface facing straight up is parallel to up, so the cross product vanishes and there is no
  // axis to turn about.
  if (VectorMagnitude(axis) == 0.0f) return false;

  // A normal one rounding step longer than 1 would take acos out of its domain.
  float angle = RAD2DEG(acosf(ClampFloat(-1.0f, 1.0f, DotProduct(surface, up))));
  if (inverse) angle = -angle;
  for (int i = 0; i < 3; i++) Zu_RotatePointAroundVector(outAxis[i], axis, inAxis[i], -angle);
  return true;
}
