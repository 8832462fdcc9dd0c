// Effects and targets: volumes that act on whoever touches them (push, teleport,
// hurt, gravity, heal, ammo), entities that act on their activator when called
// (print, push, teleport, hurt, score, funds, kill, game end, speaker, rumble), and
// entities only the clients draw (particle systems, flares, portals, animated
// models, shader remaps).
#include <cmath>
#include <cstring>

#include "g_local.h"

// Targets are looked up in a think after spawning, not in the spawn function, because the target
// may come later in the map and not exist yet.
#define AIM_DELAY 100     // ms after spawning before a push finds its target
#define TOUCH_PERIOD 100  // ms between the acts of a touched volume
#define SLOW_TOUCH_PERIOD 1000
#define RUMBLE_PERIOD 100
#define RUMBLE_SIDEWAYS 150.0f
#define KILL_DAMAGE 100000
#define FLARE_PROBE 8.0f

static const char *Text(const char *text) { return text ? text : ""; }

// slowFlag is the spawnflag bit that means slow for the calling volume, and it differs between
// them: 16 for hurt, 2 for heal, 1 for ammo.
static int TouchPeriod(const gentity_t *ent, int slowFlag) {
  return (ent->spawnflags & slowFlag) ? SLOW_TOUCH_PERIOD : TOUCH_PERIOD;
}

// The link state itself is the switch: an unlinked entity is out of the world's collision lists,
// so players no longer touch it. No separate flag has to be kept in step.
void Act_ToggleTrigger(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  if (ent->r.linked)
    trap_UnlinkEntity(ent);
  else
    trap_LinkEntity(ent);
}

// For a teleport volume this is more than looks, since Touch_Teleport refuses to act while the
// flag is set.
void Act_ToggleNoDraw(gentity_t *ent, gentity_t *caller, gentity_t *activator) { ent->s.eFlags ^= EF_NODRAW; }

static void NoTouch(gentity_t *self, gentity_t *other, trace_t *trace) {}

// ---- Aiming a jump ----

void Think_AimAtTarget(gentity_t *ent) {
  gentity_t *target = G_PickRandomTarget(ent);
  if (!target) {
    G_FreeEntity(ent);
    return;
  }
  // The jump is reckoned from the middle of the bounds, wherever in the volume a player stands. A
  // point entity must therefore set absmin and absmax itself, as SP_target_push does.
  vec3_t middle;
  VectorAdd(ent->r.absmin, ent->r.absmax, middle);
  VectorScale(middle, 0.5f, middle);
  float height = target->s.origin[2] - middle[2];
  float gravity = g_gravity.value;
  // The target is made the highest point of the flight, so the time is that of a fall from its
  // height. With gravity 800 and a target 100 up, time is sqrt(100 / 400) = 0.5 s. The upward
  // speed is then 0.5 * 800 = 400, and a target 200 away across the ground needs 200 / 0.5 = 400
  // sideways.
  float time = sqrtf(height / (0.5f * gravity));
  // No flight reaches a target below the middle, or any without gravity.
  if (!std::isfinite(time) || time <= 0.0f) {
    G_FreeEntity(ent);
    return;
  }
  vec3_t direction;
  VectorSubtract(target->s.origin, middle, direction);
  // Height is dropped here because the vertical speed comes from gravity alone; what remains is
  // the distance across the ground.
  direction[2] = 0.0f;
  float distance = NormalizeVectorInPlace(direction);
  // s.origin2 carries the finished launch velocity, as part of the entity state sent to clients.
  VectorScale(direction, distance / time, ent->s.origin2);
  ent->s.origin2[2] = time * gravity;
}

// ---- Volumes ----

void SP_env_afx_push(gentity_t *ent) {
  G_InitTrigger(ent, true);
  ent->s.eType = ENT_PUSHER;
  ent->touch = NoTouch;
  ent->think = Think_AimAtTarget;
  ent->nextthink = level.levelTime + AIM_DELAY;
  // Cleared after G_InitTrigger so that this call has the last word: clients must receive the
  // entity to know its launch velocity.
  ent->r.svFlags &= ~SVF_NOCLIENT;
}

static void Touch_Teleport(gentity_t *ent, gentity_t *other, trace_t *trace) {
  // A hidden teleporter is also switched off, so the one flag serves both the look and the
  // function.
  if (ent->s.eFlags & EF_NODRAW) return;
  if (!other->client || other->client->ps.pm_type == PM_DEAD) return;
  // Flag 1 keeps the volume for spectators; players who are in the game pass through it.
  if ((ent->spawnflags & 1) && other->client->sess.spectatorState == SPECTATOR_NOT) return;
  // Picked anew on each touch, so a volume with several targets spreads its users over them.
  gentity_t *destination = G_PickRandomTarget(ent);
  if (destination) G_TeleportPlayer(other, destination->s.origin, destination->s.angles, ent->speed);
}

void SP_env_afx_teleport(gentity_t *ent) {
  if (ent->speed == 0.0f) ent->speed = 400;
  // Flag 2 starts the teleporter off; the first call of its act turns it on.
  if (ent->spawnflags & 2) ent->s.eFlags |= EF_NODRAW;
  ent->s.eType = ENT_TELEPORTER;
  ent->touch = Touch_Teleport;
  ent->act = Act_ToggleNoDraw;
  G_InitTrigger(ent, true);
  // A spectator teleporter is left out of this, so clear the bit only for the ones players are
  // meant to see. It has to follow G_InitTrigger for the same reason as in the push volume.
  if (!(ent->spawnflags & 1)) ent->r.svFlags &= ~SVF_NOCLIENT;
}

static void Touch_Hurt(gentity_t *ent, gentity_t *other, trace_t *trace) {
  if (!other->takedamage || level.levelTime < ent->timestamp) return;
  // The delay belongs to the volume, not to the victim: after a hit at 5000 it acts again on a
  // touch at 5100, or at 6000 with flag 16, whoever is touching it then.
  ent->timestamp = level.levelTime + TouchPeriod(ent, 16);
  if (!(ent->spawnflags & 4)) G_PlaySoundAtEntity(other, ent->noise);
  // Flag 4 silences the volume, flag 8 makes the damage ignore protection. The volume is both
  // inflictor and attacker.
  G_Damage(other, ent, ent, nullptr, nullptr, ent->damage, (ent->spawnflags & 8) ? DAMAGE_NO_PROTECTION : 0,
           MOD_TRIGGER_HURT);
}

void SP_env_afx_hurt(gentity_t *ent) {
  ent->noise = G_SoundIndex("sound/misc/electro.wav");
  ent->touch = Touch_Hurt;
  // The values handed over are the damage configured on the entity, that of its class (0 when it
  // has no class) and 5 as the default.
  G_ResetIntField(&ent->damage, true, ent->configDamage, ent->eclass ? ent->eclass->damage : 0, 5);
  ent->act = Act_ToggleTrigger;
  G_InitTrigger(ent, !(ent->spawnflags & 1));
}

static void Touch_Gravity(gentity_t *ent, gentity_t *other, trace_t *trace) {
  // This writes the player's own gravity, not the world's, so others are not affected.
  if (other->client) other->client->ps.gravity = ent->resolvedAmount;
}

// Runs as the reset function, not at spawn, so Touch_Gravity depends on a reset having filled
// resolvedAmount. The default is 800.
static void Reset_Gravity(gentity_t *ent) {
  G_ResetIntField(&ent->resolvedAmount, false, ent->amount, ent->eclass ? ent->eclass->amount : 0, 800);
}

void SP_env_afx_gravity(gentity_t *ent) {
  // The "gravity" key is only a fallback: an amount that is already set wins, and zero counts as
  // unset.
  if (!ent->amount) G_SpawnInt("gravity", "0", &ent->amount);
  ent->touch = Touch_Gravity;
  ent->act = Act_ToggleTrigger;
  ent->reset = Reset_Gravity;
  G_InitTrigger(ent, true);
}

static void Touch_Heal(gentity_t *ent, gentity_t *other, trace_t *trace) {
  if (!other->client || level.levelTime < ent->timestamp) return;
  ent->timestamp = level.levelTime + TouchPeriod(ent, 2);
  int max = other->client->ps.stats[STAT_MAX_HEALTH];
  // With heal 5 and a maximum of 100, a player at 98 goes to 103 and is cut back to 100.
  other->health += ent->damage;
  if (other->health > max) other->health = max;
  // Health is held twice, in the entity and in the player state, and both have to agree after the
  // change.
  other->client->ps.stats[STAT_HEALTH] = other->health;
}

void SP_env_afx_heal(gentity_t *ent) {
  G_SpawnInt("heal", "5", &ent->damage);
  // Zero and negative values become 1, so the volume can't drain health through the addition in
  // Touch_Heal.
  if (ent->damage < 1) {
    ent->damage = 1;
    G_Printf("^3Warning: ^7trigger_heal with negative damage key\n");
  }
  ent->touch = Touch_Heal;
  ent->act = Act_ToggleTrigger;
  G_InitTrigger(ent, !(ent->spawnflags & 1));
}

static void Touch_Ammo(gentity_t *ent, gentity_t *other, trace_t *trace) {
  gclient_t *client = other->client;
  // A weapon that is firing, reloading or being switched is left alone; its ammo changes only
  // while it is ready.
  if (!client || client->ps.stats[STAT_TEAM] != TEAM_HUMANS || client->ps.weaponstate != WEAPON_READY) return;
  if (level.levelTime < ent->timestamp) return;
  int weapon = BG_MainWeapon(client->ps.stats);
  const weaponAttr_t *attr = BG_WeaponAttrs(weapon);
  // Flag 2 shuts out energy weapons and flag 4 the others; with both set no weapon is served.
  // These tests come before the timestamp is moved, so a refused player doesn't use up the
  // volume's turn.
  if ((ent->spawnflags & 2) && attr->usesEnergy) return;
  if ((ent->spawnflags & 4) && !attr->usesEnergy) return;
  ent->timestamp = level.levelTime + TouchPeriod(ent, 1);
  playerState_t *ps = &client->ps;
  // An overfull magazine turns into a spare clip. With a maximum of 30, an amount of 5 and 28
  // rounds loaded, 33 is too many: the player gains a clip and starts the new magazine at 1. Once
  // the clips are full too, the magazine is just topped up to 30.
  if (ps->ammo + ent->amount > attr->maxAmmo) {
    if (ps->clips < attr->maxClips) {
      ps->clips++;
      ps->ammo = 1;
    } else {
      ps->ammo = attr->maxAmmo;
    }
  } else {
    ps->ammo += ent->amount;
  }
}

void SP_env_afx_ammo(gentity_t *ent) {
  G_SpawnInt("ammo", "1", &ent->amount);
  // Kept at 1 or more, so a touch can't take rounds away.
  if (ent->amount < 1) {
    ent->amount = 1;
    G_Printf("^3Warning: ^7%s with negative or unset ammo amount key\n", G_EntityDebugName(ent));
  }
  ent->touch = Touch_Ammo;
  G_InitTrigger(ent, true);
}

// ---- Called entities ----

static void Act_Print(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  // The text is quoted so that it reaches the client as a single argument, spaces and all. A
  // missing message prints as an empty one.
  const char *command = va("cp %s", G_QuoteString(Text(ent->message)));
  // Flag 4 wins over the team flags: only the activator sees the text, and with no player as
  // activator nobody does.
  if (ent->spawnflags & 4) {
    if (activator && activator->client) trap_SendServerCommand(activator->s.number, command);
    return;
  }
  // Client number -1 addresses everyone. This is the case with neither team flag; with both flags
  // set, the two teams get their own sends below.
  if (!(ent->spawnflags & 3)) {
    trap_SendServerCommand(-1, command);
    return;
  }
  if (ent->spawnflags & 1) G_SendTeamCommand(TEAM_HUMANS, command);
  if (ent->spawnflags & 2) G_SendTeamCommand(TEAM_ALIENS, command);
}

void SP_target_print(gentity_t *ent) { ent->act = Act_Print; }

static void Act_TargetPush(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  // The old velocity is replaced, not added to, so the jump is the same however fast the player
  // was moving. Other movement types, such as the dead, are left alone.
  if (activator && activator->client && activator->client->ps.pm_type == PM_NORMAL)
    VectorCopy(ent->s.origin2, activator->client->ps.velocity);
}

void SP_target_push(gentity_t *ent) {
  if (ent->speed == 0.0f) ent->speed = 1000;
  G_SetMovedir(ent->s.angles, ent->movedir);
  // A first velocity from the angles and speed, used by calls that come before the aiming think
  // has computed its own.
  VectorScale(ent->movedir, ent->speed, ent->s.origin2);
  // The entity is a point and is not linked here, so its bounds are set by hand; Think_AimAtTarget
  // takes their middle, which is then the origin.
  VectorCopy(ent->s.origin, ent->r.absmin);
  VectorCopy(ent->s.origin, ent->r.absmax);
  ent->think = Think_AimAtTarget;
  ent->nextthink = level.levelTime + AIM_DELAY;
  ent->act = Act_TargetPush;
}

static void Act_TargetTeleport(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  if (!activator || !activator->client) return;
  gentity_t *destination = G_PickRandomTarget(ent);
  if (destination) G_TeleportPlayer(activator, destination->s.origin, destination->s.angles, ent->speed);
}

void SP_target_teleporter(gentity_t *ent) {
  ent->act = Act_TargetTeleport;
  if (ent->speed == 0.0f) ent->speed = 400;
}

static void Act_TargetHurt(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  // Unlike the hurt volume there is no delay: one call does the damage once, and how often is up
  // to the caller.
  if (activator && activator->takedamage)
    G_Damage(activator, ent, ent, nullptr, nullptr, ent->damage, 0, MOD_TRIGGER_HURT);
}

void SP_target_hurt(gentity_t *ent) {
  G_ResetIntField(&ent->damage, true, ent->configDamage, ent->eclass ? ent->eclass->damage : 0, 5);
  ent->act = Act_TargetHurt;
}

// The amount from the deprecated "count" when "amount" is not given, else the default.
static void AmountOrCount(gentity_t *ent, int fallback) {
  // Zero can't be told from a missing key, so an amount of 0 in the map also ends in the fallback.
  // A "count" that is present is taken as it is, even 0.
  if (ent->amount) return;
  if (G_SpawnInt("count", "0", &ent->amount))
    G_WarnDeprecatedField(ent, "amount", "count", VERSION_DEPRECATED);
  else
    ent->amount = fallback;
}

static void Act_Score(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  if (activator) G_AddScore(activator, ent->amount);
}

void SP_game_score(gentity_t *ent) {
  AmountOrCount(ent, 1);
  ent->act = Act_Score;
}

static void Act_GameEnd(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  // The first call decides the match; once a team is set, later calls for the other one change
  // nothing.
  if (!level.unconditionalWin) level.unconditionalWin = ent->team;
}

void SP_game_end(gentity_t *ent) {
  // These two class names imply their winner and override any team on the entity. Other names keep
  // the team already set.
  if (!strcmp(ent->classname, "target_human_win")) ent->team = TEAM_HUMANS;
  if (!strcmp(ent->classname, "target_alien_win")) ent->team = TEAM_ALIENS;
  ent->act = Act_GameEnd;
}

static void Act_Funds(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  // The amount passes through a short, so it stays unchanged only within -32768 to 32767.
  if (activator && activator->client) G_AddCredits(activator->client, (short)ent->resolvedAmount, true);
}

// Act_Funds reads resolvedAmount, which is filled on reset and not at spawn. With no amount on the
// entity or its class the default is 0.
static void Reset_Funds(gentity_t *ent) {
  G_ResetIntField(&ent->resolvedAmount, false, ent->amount, ent->eclass ? ent->eclass->amount : 0, 0);
}

void SP_game_funds(gentity_t *ent) {
  ent->act = Act_Funds;
  ent->reset = Reset_Funds;
}

static void Act_Kill(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  // Neither an inflictor nor an attacker is named, so the death is credited to nobody. The damage
  // is far above normal health and ignores protection.
  if (activator)
    G_Damage(activator, nullptr, nullptr, nullptr, nullptr, KILL_DAMAGE, DAMAGE_NO_PROTECTION, MOD_TELEFRAG);
}

void SP_game_kill(gentity_t *ent) { ent->act = Act_Kill; }

static void Act_Speaker(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  if (ent->spawnflags & 3) {
    // A looping speaker switches between its sound and silence; the other flags aren't looked at
    // in this case.
    ent->s.loopSound = ent->s.loopSound ? 0 : ent->noise;
  } else if ((ent->spawnflags & 8) && activator) {
    // Played on the activator, so the sound comes from the player. Without an activator it falls
    // through to the speaker itself.
    G_AddEvent(activator, EV_GENERAL_SOUND, ent->noise);
  } else {
    G_AddEvent(ent, (ent->spawnflags & 4) ? EV_GLOBAL_SOUND : EV_GENERAL_SOUND, ent->noise);
  }
}

// Times go to the clients as whole tenths of a second, with the rest cut off: 1.25 s becomes 12.
static int TenthsOf(float seconds) { return G_TruncateToInt(seconds * 10.0); }

void SP_sfx_speaker(gentity_t *ent) {
  const char *noise;
  if (!G_SpawnString("noise", "NOSOUND", &noise)) G_Error("speaker %s without a noise key", G_EntityDebugName(ent));
  // A name starting with '*' is a sound that differs by player model, so it needs a player to play
  // on, which flag 8 provides.
  if (noise[0] == '*') ent->spawnflags |= 8;
  ent->noise = G_SoundIndex(noise);
  ent->s.eType = ENT_SPEAKER;
  ent->s.eventParm = ent->noise;
  ent->s.frame = TenthsOf(ent->wait.time);
  ent->s.clientNum = TenthsOf(ent->wait.variance);
  // Flags 1 and 2 both make a looping speaker; flag 1 starts it playing, flag 2 leaves it silent
  // until called.
  if (ent->spawnflags & 1) ent->s.loopSound = ent->noise;
  ent->act = Act_Speaker;
  // A global sound must reach clients who can't see the speaker, so the entity is sent to all of
  // them.
  if (ent->spawnflags & 4) ent->r.svFlags |= SVF_BROADCAST;
  VectorCopy(ent->s.origin, ent->s.pos.trBase);
  trap_LinkEntity(ent);
}

// Even over -150 to 150: the lowest random value gives -150, the middle 0 and the highest 150.
static float RandomSideways(void) { return ((float)BG_Rand() / (float)BG_RAND_MAX * 2.0f - 1.0f) * RUMBLE_SIDEWAYS; }

static void Think_Rumble(gentity_t *ent) {
  for (int i = 0; i < level.maxclients; i++) {
    gentity_t *player = &g_entities[i];
    if (!player->inuse || !player->client) continue;
    playerState_t *ps = &player->client->ps;
    // Players in the air are skipped, so one thrown up isn't thrown again before landing.
    if (ps->groundEntityNum == ENTITYNUM_NONE) continue;
    // The player has to be off the ground, or the movement code would treat the throw as walking
    // and ground it again.
    ps->groundEntityNum = ENTITYNUM_NONE;
    ps->velocity[0] += RandomSideways();
    ps->velocity[1] += RandomSideways();
    // The upward speed is set rather than added, while the sideways push comes on top of the
    // player's own motion.
    ps->velocity[2] = ent->speed;
  }
  // The rumble ends by not asking for another think once the end time is reached.
  if (level.levelTime < ent->timestamp) ent->nextthink = level.levelTime + RUMBLE_PERIOD;
}

static void Act_Rumble(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  // The sum is done in 64 bits because a large amount would overflow an int; the result is held at
  // INT32_MAX. An amount of 10 called at 5000 ends at 6000, with throws at 5100, 5200 and so on up
  // to 6000. Another call sets a new end from its own time.
  int64_t end = (int64_t)level.levelTime + (int64_t)ent->amount * RUMBLE_PERIOD;
  ent->timestamp = end > INT32_MAX ? INT32_MAX : (int)end;
  ent->nextthink = level.levelTime + RUMBLE_PERIOD;
  ent->activator = activator;
}

void SP_fx_rumble(gentity_t *ent) {
  AmountOrCount(ent, 10);
  if (ent->speed == 0.0f) ent->speed = 100;
  ent->think = Think_Rumble;
  ent->act = Act_Rumble;
}

// ---- For the clients to draw ----

static void Think_ParticleToggle(gentity_t *ent) {
  ent->s.eFlags ^= EF_NODRAW;
  ent->nextthink = 0;
}

static void Act_ParticleSystem(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  ent->s.eFlags ^= EF_NODRAW;
  // Drops a switch back still pending from an earlier call, so that it can't fire after this one.
  ent->nextthink = 0;
  if (ent->wait.time > 0.0f) {
    ent->think = Think_ParticleToggle;
    // Reckoned in double, as a float holds whole milliseconds exactly only up to 16777216, under
    // five hours of play. A wait of 2.5 at 10000 gives 12500.
    ent->nextthink = G_TruncateToInt(level.levelTime + (double)ent->wait.time * 1000.0);
  }
}

void SP_gfx_particle_system(gentity_t *ent) {
  G_SetOrigin(ent, ent->s.origin);
  VectorCopy(ent->s.angles, ent->s.apos.trBase);
  const char *name;
  G_SpawnString("psName", "", &name);
  ent->s.modelindex = G_ParticleSystemIndex(name);
  if (ent->spawnflags & 1) ent->s.eFlags |= EF_NODRAW;
  ent->act = Act_ParticleSystem;
  ent->s.eType = ENT_PARTICLE_SYSTEM;
  trap_LinkEntity(ent);
}

// A point FLARE_PROBE units from the origin toward the open side around it.
static void FindFlareOpening(const vec3_t origin, vec3_t out) {
  vec3_t sum = {0, 0, 0};
  for (int i = -1; i <= 1; i++)
    for (int j = -1; j <= 1; j++)
      for (int k = -1; k <= 1; k++) {
        vec3_t offset = {i * FLARE_PROBE, j * FLARE_PROBE, k * FLARE_PROBE}, point;
        VectorAdd(origin, offset, point);
        trace_t tr;
        // A trace from a point to itself only asks whether the point lies in solid; such probes
        // say nothing about the open side.
        trap_Trace(&tr, point, nullptr, nullptr, point, ENTITYNUM_NONE, CONTENTS_SOLID);
        if (tr.allsolid) continue;
        trap_Trace(&tr, point, nullptr, nullptr, origin, ENTITYNUM_NONE, CONTENTS_SOLID);
        // A probe counts by how far its line gets toward the origin: 1 when clear, less when
        // something is between. Probes on opposite sides cancel out. Just above a floor, the lower
        // nine are solid and the middle layer cancels, so the upper nine add up to (0, 0, 72) and
        // the result is 8 units straight up.
        VectorMA(sum, tr.fraction, offset, sum);
      }
  NormalizeVectorInPlace(sum);
  VectorMA(origin, FLARE_PROBE, sum, out);
}

void SP_gfx_light_flare(gentity_t *ent) {
  ent->s.eType = ENT_LIGHTFLARE;
  ent->s.modelindex = G_ShaderIndex(ent->shader);
  // The flare has no fields of its own in the entity state, so size, opening, speed and minimum
  // distance travel in borrowed ones, which the client must read the same way.
  VectorCopy(ent->radius, ent->s.origin2);
  FindFlareOpening(ent->s.origin, ent->s.angles2);
  ent->act = Act_ToggleNoDraw;
  if (ent->speed == 0.0f) ent->speed = 200;
  ent->s.time = G_TruncateToInt(ent->speed);
  G_SpawnInt("mindist", "0", &ent->s.generic1);
  if (ent->spawnflags & 1) ent->s.eFlags |= EF_NODRAW;
  trap_LinkEntity(ent);
}

static void Think_LocateCamera(gentity_t *ent) {
  gentity_t *camera = G_PickRandomTarget(ent);
  // A portal that names a target but finds none is removed; one with no target at all never gets
  // here and is a mirror.
  if (!camera) {
    G_FreeEntity(ent);
    return;
  }
  ent->r.ownerNum = camera->s.number;
  if (camera->spawnflags & 1) ent->s.frame = 25;
  // Tested second, so a camera with both flags gets 75.
  if (camera->spawnflags & 2) ent->s.frame = 75;
  ent->s.misc = (camera->spawnflags & 4) ? 0 : 1;
  ent->s.clientNum = camera->s.clientNum;
  // The view point of the portal. For a mirror it is the surface's own origin, set at spawn.
  VectorCopy(camera->s.origin, ent->s.origin2);
  vec3_t direction;
  gentity_t *aim = camera->targets[0] ? G_PickRandomTarget(camera) : nullptr;
  if (aim) {
    VectorSubtract(aim->s.origin, camera->s.origin, direction);
  } else {
    vec3_t angles;
    // Works on a copy, so that the camera's own angles are out of reach of G_SetMovedir.
    VectorCopy(camera->s.angles, angles);
    G_SetMovedir(angles, direction);
  }
  NormalizeVectorInPlace(direction);
  // The direction is squeezed into one byte, so the client sees the nearest direction in the
  // shared table, not the exact one.
  ent->s.eventParm = Zu_DirectionToByte(direction);
}

void SP_gfx_portal_surface(gentity_t *ent) {
  VectorClear(ent->r.mins);
  VectorClear(ent->r.maxs);
  trap_LinkEntity(ent);
  // Assigned, not or-ed in: this drops other server flags. SVF_PORTAL makes the server also send
  // what is visible from s.origin2.
  ent->r.svFlags = SVF_PORTAL;
  ent->s.eType = ENT_PORTAL;
  if (!ent->targets[0]) {
    VectorCopy(ent->s.origin, ent->s.origin2);  // a mirror
    return;
  }
  ent->think = Think_LocateCamera;
  ent->nextthink = level.levelTime + AIM_DELAY;
}

void SP_gfx_portal_camera(gentity_t *ent) {
  VectorClear(ent->r.mins);
  VectorClear(ent->r.maxs);
  trap_LinkEntity(ent);
  float roll;
  G_SpawnFloat("roll", "0", &roll);
  // A full turn is 256 steps, so a roll of 90 becomes 64. The camera only stores it;
  // Think_LocateCamera copies it to the portal surface.
  ent->s.clientNum = G_TruncateToInt(roll / 360.0 * 256.0);
}

static void Act_AnimatedModel(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  // With flag 1 a call hides or shows the model; without it, the model stays visible and its
  // animation stops or runs.
  ent->s.eFlags ^= (ent->spawnflags & 1) ? EF_NODRAW : EF_MOVER_STOP;
}

void SP_gfx_animated_model(gentity_t *ent) {
  ent->s.angles2[0] = ent->radius[0];
  // The four animation numbers travel in fields that belong to players and weapons elsewhere, each
  // cut to a whole number.
  ent->s.misc = G_TruncateToInt(ent->animation[0]);
  ent->s.weapon = G_TruncateToInt(ent->animation[1]);
  ent->s.torsoAnim = G_TruncateToInt(ent->animation[2]);
  ent->s.legsAnim = G_TruncateToInt(ent->animation[3]);
  ent->s.modelindex = G_ModelIndex(ent->model);
  ent->act = Act_AnimatedModel;
  ent->s.eType = ENT_ANIMMAPOBJ;
  if (ent->spawnflags & 2) ent->s.eFlags |= EF_MOVER_STOP;
  trap_LinkEntity(ent);
}

static void RemapShader(const char *from, const char *to) {
  G_AddShaderRemap(from, to, level.levelTime * 0.001f);
  // Clients learn of remaps through this config string, which holds the whole list, so a player
  // who joins later gets the earlier ones too.
  trap_SetConfigstring(CONFIGSTRING_SHADER_STATE, G_BuildShaderRemapString());
}

static void Act_ShaderMod(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  if (!ent->enabled || !ent->shader || !ent->replacement) return;
  RemapShader(ent->shader, ent->replacement);
  ent->remapActive = true;
}

static void Reset_ShaderMod(gentity_t *ent) {
  if (!ent->shader || !ent->replacement || !ent->remapActive) return;
  // Mapping a shader to itself undoes the remap. remapActive limits this to remaps made by this
  // entity's act, so a reset before the first call sends nothing.
  RemapShader(ent->shader, ent->shader);
  ent->remapActive = false;
}

void SP_gfx_shader_mod(gentity_t *ent) {
  ent->act = Act_ShaderMod;
  ent->reset = Reset_ShaderMod;
}
