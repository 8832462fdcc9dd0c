// Slide and step moves: the box pushed along its velocity for the step's time,
// clipped against up to five planes, climbing onto and down from ledges of up to
// STEPSIZE measured along the player's up normal (so the same code serves walls
// and ceilings for wall-walkers).
#include <cmath>

#include "g_local.h"
#include "shared/bg_local.h"

#define MAX_BUMPS 4
#define SAME_PLANE 0.99f  // a plane this close to a stored one is the same plane
#define ENTERING 0.1f     // a velocity this little away from a plane still goes into it
#define STEP_DOWN_MIN 0.01f  // the part of the step probe a resting player never exceeds

void PM_ClipVelocity(const vec3_t in, const vec3_t normal, vec3_t out) {
  float backoff = DotProduct(in, normal);
  for (int i = 0; i < 3; i++) out[i] = in[i] - normal[i] * backoff;
}

bool PM_SlideMove(bool gravity) {
  playerState_t *ps = pm->ps;
  vec3_t planes[MAX_CLIP_PLANES];
  vec3_t primalVelocity, endVelocity, clipVelocity, endClipVelocity, end, dir;
  trace_t trace;

  VectorCopy(ps->velocity, primalVelocity);
  VectorCopy(ps->velocity, endVelocity);
  if (gravity) {
    // The position follows the mean of the step's velocities: exact for a constant pull.
    endVelocity[2] -= ps->gravity * pml.frametime;
    ps->velocity[2] = (ps->velocity[2] + endVelocity[2]) * 0.5f;
    // A running timer keeps the entry speed, but not against gravity.
    primalVelocity[2] = endVelocity[2];
    if (pml.groundPlane) PM_ClipVelocity(ps->velocity, pml.groundTrace.plane.normal, ps->velocity);
  }

  float timeLeft = pml.frametime;
  int numplanes = 0;
  if (pml.groundPlane) VectorCopy(pml.groundTrace.plane.normal, planes[numplanes++]);
  // The move never turns back against itself.
  NormalizeVectorTo(ps->velocity, planes[numplanes++]);

  int bump;
  for (bump = 0; bump < MAX_BUMPS; bump++) {
    VectorMA(ps->origin, timeLeft, ps->velocity, end);
    PM_Trace(&trace, ps->origin, end, pm->tracemask);
    if (trace.allsolid) {
      ps->velocity[2] = 0.0f;  // stuck: do not build up falling damage
      return true;
    }
    if (trace.fraction > 0.0f) VectorCopy(trace.endpos, ps->origin);
    if (trace.fraction == 1.0f) break;

    PM_AddTouchEnt(trace.entityNum);
    timeLeft -= timeLeft * trace.fraction;

    if (numplanes >= MAX_CLIP_PLANES) {
      VectorClear(ps->velocity);
      return true;
    }
    // The same plane again: nudge the velocity off it, away from the epsilon.
    int i;
    for (i = 0; i < numplanes; i++) {
      if (DotProduct(trace.plane.normal, planes[i]) > SAME_PLANE) {
        VectorAdd(trace.plane.normal, ps->velocity, ps->velocity);
        break;
      }
    }
    if (i < numplanes) continue;
    VectorCopy(trace.plane.normal, planes[numplanes++]);

    // Clip against the first plane the velocity enters, then against each other it
    // still enters; two at once leave only their crease, a third stops the move.
    for (i = 0; i < numplanes; i++) {
      float into = DotProduct(ps->velocity, planes[i]);
      if (into >= ENTERING) continue;
      if (-into > pml.impactSpeed) pml.impactSpeed = -into;

      PM_ClipVelocity(ps->velocity, planes[i], clipVelocity);
      PM_ClipVelocity(endVelocity, planes[i], endClipVelocity);
      for (int j = 0; j < numplanes; j++) {
        if (j == i || DotProduct(clipVelocity, planes[j]) >= ENTERING) continue;
        PM_ClipVelocity(clipVelocity, planes[j], clipVelocity);
        PM_ClipVelocity(endClipVelocity, planes[j], endClipVelocity);
        if (DotProduct(clipVelocity, planes[i]) >= 0.0f) continue;

        CrossProduct(planes[i], planes[j], dir);
        NormalizeVectorInPlace(dir);
        VectorScale(dir, DotProduct(dir, ps->velocity), clipVelocity);
        VectorScale(dir, DotProduct(dir, endVelocity), endClipVelocity);
        for (int k = 0; k < numplanes; k++) {
          if (k == i || k == j || DotProduct(clipVelocity, planes[k]) >= ENTERING) continue;
          VectorClear(ps->velocity);
          return true;
        }
      }
      VectorCopy(clipVelocity, ps->velocity);
      VectorCopy(endClipVelocity, endVelocity);
      break;
    }
  }

  if (gravity) VectorCopy(endVelocity, ps->velocity);
  // Knockback and landing timers keep the speed the move started with.
  if (ps->pm_time) VectorCopy(primalVelocity, ps->velocity);
  return bump != 0;
}

bool PM_StepSlideMove(bool gravity, bool predictive) {
  playerState_t *ps = pm->ps;
  vec3_t up, startOrigin, startVelocity, end;
  trace_t trace = {};
  bool stepped = false;

  BG_ClientUpNormal(ps, up);
  VectorCopy(ps->origin, startOrigin);
  VectorCopy(ps->velocity, startVelocity);

  bool blocked = PM_SlideMove(gravity);
  // The probe below the start: only a blocked move or one on ground reads it.
  if (blocked || pml.groundPlane) {
    VectorMA(startOrigin, -STEPSIZE, up, end);
    PM_Trace(&trace, startOrigin, end, pm->tracemask);
  }

  if (blocked) {
    // Never step up while moving away from the ground with nothing walkable below.
    if (DotProduct(ps->velocity, up) > 0.0f &&
        (trace.fraction == 1.0f || DotProduct(trace.plane.normal, up) < MIN_WALK_NORMAL))
      return false;

    VectorMA(startOrigin, STEPSIZE, up, end);
    PM_Trace(&trace, startOrigin, end, pm->tracemask);
    if (trace.allsolid) {
      if (pm->debugLevel) G_Printf("%i:bend can't step\n", c_pmove);
      return false;
    }
    vec3_t climbed;
    VectorSubtract(trace.endpos, startOrigin, climbed);
    float stepSize = DotProduct(climbed, up);
    VectorCopy(trace.endpos, ps->origin);
    VectorCopy(startVelocity, ps->velocity);

    if (!PM_SlideMove(gravity)) {
      stepped = true;
      if (pm->debugLevel) G_Printf("%d: step up\n", c_pmove);
    }

    VectorMA(ps->origin, -stepSize, up, end);
    PM_Trace(&trace, ps->origin, end, pm->tracemask);
    if (!trace.allsolid) VectorCopy(trace.endpos, ps->origin);
    if (trace.fraction < 1.0f) PM_ClipVelocity(ps->velocity, trace.plane.normal, ps->velocity);
  } else if (pml.groundPlane && trace.fraction > STEP_DOWN_MIN && trace.fraction < 1.0f && !trace.allsolid) {
    stepped = true;
    if (pm->debugLevel) G_Printf("%d: step down\n", c_pmove);
  }

  if (stepped && !predictive) PM_StepEvent(startOrigin, ps->origin, up);
  return stepped;
}

bool PM_PredictStepMove(void) {
  playerState_t *ps = pm->ps;
  vec3_t velocity, origin;
  VectorCopy(ps->velocity, velocity);
  VectorCopy(ps->origin, origin);
  float impactSpeed = pml.impactSpeed;
  int numtouch = pm->numtouch;

  bool stepped = PM_StepSlideMove(false, true);

  VectorCopy(velocity, ps->velocity);
  VectorCopy(origin, ps->origin);
  pml.impactSpeed = impactSpeed;
  pm->numtouch = numtouch;  // what the prediction touched was never reached
  return stepped;
}

void PM_StepEvent(const vec3_t from, const vec3_t to, const vec3_t normal) {
  vec3_t delta;
  VectorSubtract(from, to, delta);
  float h = DotProduct(delta, normal);  // positive when the player went down
  float size = fabsf(h);
  if (size <= 2.0f) return;

  int event = size < 7.0f ? 0 : size < 11.0f ? 1 : size < 15.0f ? 2 : 3;
  PM_AddEvent((h > 0.0f ? EV_STEPDN_4 : EV_STEP_4) + event);
  if (pm->debugLevel) G_Printf("%i:stepped\n", c_pmove);
}
