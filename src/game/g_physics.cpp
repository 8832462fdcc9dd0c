// Free entities under gravity (corpses and physics objects): falling, bouncing,
// resting, and clearing the space other entities need.
#include "g_local.h"

#define FLOOR_MIN_NORMAL 0.707f  // a surface at most 45 degrees steep is a floor
#define WALL_BOUNCE 0.3f         // speed kept by a bounce off anything but a floor
#define REST_OFFSET 0.5f         // a resting entity stays this far off its surface
#define SUPPORT_PROBE 2.0f       // how far below a resting entity its support must be

// A buildable's attributes say how it falls and what it may stand on.
static const buildableAttr_t *BuildableOf(const gentity_t *ent) {
  return ent->s.eType == ENT_BUILDABLE ? BG_BuildableAttrs(ent->s.modelindex) : nullptr;
}

void G_RunEntityPhysics(gentity_t *ent) {
  // Nothing holds it: it falls from where it is, keeping its velocity.
  const buildableAttr_t *buildable = BuildableOf(ent);
  int falling = buildable ? buildable->trajectoryType : TR_GRAVITY;
  if (ent->s.groundEntityNum == ENTITYNUM_NONE && ent->s.pos.trType != falling) {
    ent->s.pos.trType = falling;
    ent->s.pos.trTime = level.levelTime;
    VectorCopy(ent->r.currentOrigin, ent->s.pos.trBase);
  }

  if (ent->s.pos.trType == TR_STATIC) {
    G_RunThink(ent);
    if (!ent->inuse || level.levelTime < ent->nextPhysicsTime) return;
    ent->nextPhysicsTime = level.levelTime + ENTITY_PHYSICS_PERIOD;
    vec3_t below;
    VectorMA(ent->r.currentOrigin, -SUPPORT_PROBE, ent->s.origin2, below);
    trace_t tr;
    trap_Trace(&tr, ent->r.currentOrigin, ent->r.mins, ent->r.maxs, below, ent->s.number, ent->clipmask);
    if (tr.fraction >= 1.0f && !tr.startsolid) ent->s.groundEntityNum = ENTITYNUM_NONE;
    return;
  }

  vec3_t origin;
  BG_EvaluateTrajectory(&ent->s.pos, level.levelTime, origin);
  trace_t tr;
  trap_Trace(&tr, ent->r.currentOrigin, ent->r.mins, ent->r.maxs, origin, ent->s.number, ent->clipmask);
  VectorCopy(tr.endpos, ent->r.currentOrigin);
  if (tr.startsolid) tr.fraction = 0.0f;
  trap_LinkEntity(ent);
  G_RunThink(ent);
  if (tr.fraction >= 1.0f || !ent->inuse) return;
  if (trap_PointContents(ent->r.currentOrigin, ent->s.number) & CONTENTS_NODROP) {
    G_FreeEntity(ent);
    return;
  }
  G_BounceEntity(ent, &tr);
}

void G_BounceEntity(gentity_t *ent, const trace_t *trace) {
  const float *normal = trace->plane.normal;
  int hitTime = level.previousTime + (int)((float)(level.levelTime - level.previousTime) * trace->fraction);
  vec3_t velocity;
  BG_EvaluateTrajectoryDelta(&ent->s.pos, hitTime, velocity);
  VectorMA(velocity, -2.0f * DotProduct(velocity, normal), normal, velocity);

  const buildableAttr_t *buildable = BuildableOf(ent);
  float minNormal = buildable ? buildable->minNormal : FLOOR_MIN_NORMAL;
  bool invertible = buildable && buildable->allowInvertNormal;
  bool floor = (normal[2] >= minNormal || (invertible && normal[2] <= -minNormal)) &&
               trace->entityNum == ENTITYNUM_WORLD;
  VectorScale(velocity, floor ? ent->physicsBounce : WALL_BOUNCE, velocity);

  if (VectorMagnitude(velocity) < ENTITY_REST_SPEED) {
    vec3_t rest;
    VectorMA(trace->endpos, REST_OFFSET, normal, rest);
    G_SetOrigin(ent, rest);
    ent->s.groundEntityNum = trace->entityNum;
    VectorCopy(normal, ent->s.origin2);
    return;
  }
  // Off again, one unit clear of the surface.
  VectorCopy(ent->r.currentOrigin, ent->s.pos.trBase);
  VectorAdd(ent->r.currentOrigin, normal, ent->r.currentOrigin);
  VectorCopy(velocity, ent->s.pos.trDelta);
  ent->s.pos.trTime = level.levelTime;
}

void G_KillBox(gentity_t *ent) {
  vec3_t mins, maxs;
  VectorAdd(ent->r.currentOrigin, ent->r.mins, mins);
  VectorAdd(ent->r.currentOrigin, ent->r.maxs, maxs);
  int touched[MAX_GENTITIES];
  int count = trap_EntitiesInBox(mins, maxs, touched, MAX_GENTITIES);
  for (int i = 0; i < count; i++) {
    gentity_t *hit = &g_entities[touched[i]];
    if (!hit->client || hit == ent) continue;
    G_Damage(hit, ent, ent, nullptr, nullptr, KILL_DAMAGE, DAMAGE_NO_PROTECTION, MOD_TELEFRAG);
  }
}

void G_CrushEntitiesInside(gentity_t *ent, gentity_t *activator) {
  for (int i = 0; i < level.num_entities; i++) {
    gentity_t *other = &g_entities[i];
    if (other == ent || !other->inuse || !other->takedamage || !other->r.linked || !other->clipmask) continue;
    if (other->client && other->client->noclip) continue;
    vec3_t mins, maxs;
    VectorAdd(other->r.currentOrigin, other->r.mins, mins);
    VectorAdd(other->r.currentOrigin, other->r.maxs, maxs);
    if (!trap_EntityContact(mins, maxs, ent)) continue;
    // Only what cannot stay where it stands is crushed.
    trace_t tr;
    trap_Trace(&tr, other->r.currentOrigin, other->r.mins, other->r.maxs, other->r.currentOrigin, other->s.number,
               other->clipmask);
    if (!tr.startsolid && tr.fraction >= 1.0f) continue;
    G_Damage(other, ent, activator, nullptr, nullptr, KILL_DAMAGE, DAMAGE_NO_PROTECTION, MOD_CRUSH);
  }
}
