// Entity slots, events, searches, the wiring of map entities and their debug names.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g_local.h"

// Warnings about map entities are silenced by g_debugEntities -1; calls are traced
// above 1, frees above 2.
static bool EntityWarnings(void) { return g_debugEntities.integer >= 0; }

// An index 0..count-1 from the game's 15-bit random value.
static int RandomIndex(int count) { return BG_Rand() / (BG_RAND_MAX / count + 1); }

// Uniform in [-1, 1].
static float RandomSigned(void) { return 2.0f * (float)BG_Rand() / (float)BG_RAND_MAX - 1.0f; }

// The array entry set aside for "no entity". A finished call leaves it in callIn as caller and
// activator, so code that follows those pointers there never meets null.
static gentity_t *NoEntity(void) { return &g_entities[ENTITYNUM_NONE]; }

// ---- Slots ----

void G_InitGentity(gentity_t *ent) {
  // Only these fields are set; the rest must already be zero, which for a reused slot is the work
  // of the memset in G_FreeEntity.
  ent->inuse = true;
  ent->enabled = true;
  ent->classname = "noclass";
  ent->s.number = (int)(ent - g_entities);
  // A zero left here would name entity 0, a player's slot, as the owner.
  ent->r.ownerNum = ENTITYNUM_NONE;
  ent->creationTime = level.levelTime;
}

// Slots freed during the level's first seconds are taken at once: no client has
// seen their entities yet. Later a slot rests for a second, so that clients do not
// take a new entity for the old one.
static bool SlotRested(const gentity_t *ent) {
  // With a level start at 0, a slot freed at 1500 can be taken at once, while one freed at 5000
  // has to wait until 6000.
  return ent->freetime < level.startTime + ENTITY_START_REUSE_TIME ||
         level.levelTime - ent->freetime >= ENTITY_FREE_DELAY;
}

// Takes the lowest matching slot. The search starts at MAX_CLIENTS because the slots below belong
// to the players, whether or not one is connected.
static gentity_t *FreeSlot(bool rested) {
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *ent = &g_entities[i];
    if (!ent->inuse && (!rested || SlotRested(ent))) return ent;
  }
  return nullptr;
}

// Tries three sources in order: a rested slot, a new slot at the end of the array, and last a slot
// freed only a moment ago. Growing comes before reusing an unrested slot so that clients do not
// confuse two entities while there is still room.
gentity_t *G_Spawn(void) {
  gentity_t *ent = FreeSlot(true);
  if (!ent && level.num_entities < ENTITYNUM_MAX_NORMAL) {
    ent = &g_entities[level.num_entities++];
    // The engine keeps its own count of the entities, so it has to hear of every growth before the
    // new slot is linked or sent.
    trap_LocateGameData(level.gentities, level.num_entities, sizeof(gentity_t), level.clients, sizeof(gclient_t));
  }
  if (!ent) ent = FreeSlot(false);
  if (!ent) {
    // The list of classnames shows what filled the array. G_Error does not come back; the code
    // below it relies on a slot having been found.
    for (int i = 0; i < MAX_GENTITIES; i++)
      G_Printf("%4i: %s\n", i, g_entities[i].classname ? g_entities[i].classname : "");
    G_Error("G_Spawn: no free entities");
  }
  G_InitGentity(ent);
  return ent;
}

// Unlinking comes first and also happens to a neverFree entity, which then keeps its slot, its
// fields and its inuse flag but is out of the world until it is linked again.
void G_FreeEntity(gentity_t *ent) {
  trap_UnlinkEntity(ent);
  if (ent->neverFree) return;
  // The name has to be built before the memset, which wipes the names, classname and number it is
  // made of.
  if (g_debugEntities.integer > 2) G_Printf("Debug: Freeing Entity %s\n", G_EntityDebugName(ent));
  if (ent->eclass && ent->eclass->instances > 0) ent->eclass->instances--;
  memset(ent, 0, sizeof(*ent));
  ent->classname = "freent";
  // Set after the memset, or it would be lost. SlotRested measures the slot's rest from this time.
  ent->freetime = level.levelTime;
  ent->inuse = false;
}

gentity_t *G_SpawnTempEntity(const vec3_t origin, int event) {
  gentity_t *ent = G_Spawn();
  // The event travels in the entity type itself, as an offset from ENT_EVENTS, and not in s.event.
  ent->s.eType = ENT_EVENTS + event;
  ent->classname = "tempEntity";
  ent->eventTime = level.levelTime;
  ent->freeAfterEvent = true;
  // Truncation goes towards zero: 10.7 becomes 10 and -10.7 becomes -10.
  vec3_t snapped = {truncf(origin[0]), truncf(origin[1]), truncf(origin[2])};
  G_SetOrigin(ent, snapped);
  trap_LinkEntity(ent);
  return ent;
}

// ---- Events ----

void G_AddEvent(gentity_t *ent, int event, int eventParm) {
  // Zero in the event field means that there is no event, so it cannot be sent as one.
  if (!event) {
    G_Printf("G_AddEvent: zero event added for entity %i\n", ent->s.number);
    return;
  }
  // The wire keeps 8 bits of the parameter; the event still goes out.
  if (eventParm >= 256)
    G_Printf("^3Warning: ^7G_AddEvent( %s ) has eventParm %d, which will overflow\n", BG_EventName(event),
             eventParm);
  if (ent->client) {
    BG_AddPredictableEvent(event, eventParm, &ent->client->ps);
  } else {
    // The toggle bits step on and wrap round within EV_EVENT_BITS. An entity that repeats the same
    // event therefore still changes s.event, and clients can tell the second from the first.
    int bits = ((ent->s.event & EV_EVENT_BITS) + EV_EVENT_BIT1) & EV_EVENT_BITS;
    ent->s.event = event | bits;
    ent->s.eventParm = eventParm;
  }
  ent->eventTime = level.levelTime;
}

// Does nothing for an entity without a client, and unlike G_AddEvent it neither checks the event
// nor sets eventTime.
void G_AddPredictableEvent(gentity_t *ent, int event, int eventParm) {
  if (ent->client) BG_AddPredictableEvent(event, eventParm, &ent->client->ps);
}

void G_BroadcastEvent(int event, int eventParm) {
  // The place does not matter, because SVF_BROADCAST sends the entity to clients wherever they
  // are.
  gentity_t *ent = G_SpawnTempEntity(vec3_origin, event);
  ent->s.eventParm = eventParm;
  ent->r.svFlags |= SVF_BROADCAST;
}

void G_PlaySoundAtEntity(gentity_t *ent, int soundIndex) {
  // The sound gets an entity of its own, so an event already waiting on ent is not replaced.
  gentity_t *te = G_SpawnTempEntity(ent->r.currentOrigin, EV_GENERAL_SOUND);
  te->s.eventParm = soundIndex;
}

// ---- Placement ----

void G_SetOrigin(gentity_t *ent, const vec3_t origin) {
  // The trajectory, the current origin and the state's origin must agree: G_EntityVisible reads
  // the first and G_PlaySoundAtEntity the second. The entity is not relinked here; callers do that
  // after the move, as G_SpawnTempEntity does.
  VectorCopy(origin, ent->s.pos.trBase);
  ent->s.pos.trType = TR_STATIC;
  ent->s.pos.trTime = 0;
  ent->s.pos.trDuration = 0;
  VectorClear(ent->s.pos.trDelta);
  VectorCopy(origin, ent->r.currentOrigin);
  VectorCopy(origin, ent->s.origin);
}

void G_SetMovedir(vec3_t angles, vec3_t movedir) {
  static const vec3_t up = {0, -1, 0}, down = {0, -2, 0};
  if (VectorCompare(angles, up))
    VectorSet(movedir, 0, 0, 1);
  else if (VectorCompare(angles, down))
    VectorSet(movedir, 0, 0, -1);
  else
    AnglesToVectors(angles, movedir, nullptr, nullptr);
  // The angles are used up by the conversion. A second call with the same vector would give the
  // direction of zero angles, so movedir has to be kept.
  VectorClear(angles);
}

bool G_EntityVisible(const gentity_t *from, const gentity_t *to, int contentMask) {
  trace_t tr;
  // Null bounds make the trace a line without width, and passing from's number keeps it from
  // stopping at the entity it starts in.
  trap_Trace(&tr, from->s.pos.trBase, nullptr, nullptr, to->s.pos.trBase, from->s.number, contentMask);
  return tr.fraction >= 1.0f || tr.entityNum == to->s.number;
}

// ---- Searches ----

static const char *TextField(const gentity_t *ent, size_t offset) {
  // The offset must be that of a text pointer inside gentity_t; the bytes found there are taken as
  // a pointer without any check.
  return *reinterpret_cast<const char *const *>(reinterpret_cast<const char *>(ent) + offset);
}

// The walk keeps no state except the entity passed in, so after must be a pointer into g_entities.
// The end of the array is read anew at each step, so entities spawned during a walk in higher
// slots are still found.
gentity_t *G_IterateEntities(gentity_t *after, const char *classname, bool onlyEnabled, size_t fieldOffset,
                             const char *value) {
  for (gentity_t *ent = after ? after + 1 : g_entities; ent < &g_entities[level.num_entities]; ent++) {
    if (!ent->inuse || (onlyEnabled && !ent->enabled)) continue;
    if (classname && Zu_stricmp(ent->classname, classname)) continue;
    // Offset 0 stands for "no field", so the first member of gentity_t cannot be searched. A null
    // value switches the test off as well.
    if (fieldOffset && value) {
      const char *text = TextField(ent, fieldOffset);
      if (!text || Zu_stricmp(text, value)) continue;
    }
    return ent;
  }
  return nullptr;
}

gentity_t *G_IterateEntitiesOfClass(gentity_t *after, const char *classname) {
  return G_IterateEntities(after, classname, true, 0, nullptr);
}

gentity_t *G_PickRandomEntity(const char *classname, size_t fieldOffset, const char *value) {
  gentity_t *candidates[MAX_RANDOM_ENTITIES];
  int count = 0;
  // The count is tested before the next search, so a full array ends the walk without a write past
  // its end.
  for (gentity_t *ent = nullptr; count < MAX_RANDOM_ENTITIES &&
                                 (ent = G_IterateEntities(ent, classname, true, fieldOffset, value));)
    candidates[count++] = ent;
  if (!count) {
    if (EntityWarnings())
      G_Printf("^3Warning: ^7Could not find any entity matching \"^5%s%s%s^7\"\n", classname ? classname : "",
               classname && value ? "^7 and ^5" : "", value ? value : "");
    return nullptr;
  }
  // The count cannot be zero here, which RandomIndex needs for its division. With three candidates
  // its divisor is 10923, so the largest 15-bit value, 32767, gives index 2.
  return candidates[RandomIndex(count)];
}

gentity_t *G_PickRandomEntityOfClass(const char *classname) { return G_PickRandomEntity(classname, 0, nullptr); }

// Entities keep pointers to others that may since have been freed; those count as no entity.
static gentity_t *InUse(gentity_t *ent) { return ent && ent->inuse ? ent : nullptr; }

// Whether the entity is enabled is not looked at; IterateNamed adds that test for targets and
// leaves it out for calls.
gentity_t *G_ResolveEntityKeyword(gentity_t *ent, const char *keyword) {
  if (!Zu_stricmp(keyword, "$activator")) return InUse(ent->activator);
  if (!Zu_stricmp(keyword, "$self")) return InUse(ent);
  if (!Zu_stricmp(keyword, "$parent")) return InUse(ent->parent);
  if (!Zu_stricmp(keyword, "$target")) return InUse(ent->target);
  if (!Zu_stricmp(keyword, "$tracker")) return InUse(ent->tracker);
  return nullptr;
}

// Empty places among the names are skipped, whereas a list of targets ends at its first empty
// place.
static bool AnswersTo(const gentity_t *ent, const char *name) {
  for (int i = 0; i < MAX_ENTITY_ALIASES; i++)
    if (ent->names[i] && !Zu_stricmp(ent->names[i], name)) return true;
  return false;
}

// The walk of both iterators. Names are searched from slot 64: players are never
// reached by name, only through keywords.
static gentity_t *IterateNamed(gentity_t *after, int *index, gentity_t *self, bool calls) {
  // The position lies in after and *index together, so callers must hand both back unchanged.
  // Suppose the names are "door" and "$self", and slots 70 and 75 answer to "door": the calls
  // return 70, then 75, then self, then null. An entity that answers to two of the names is
  // returned twice.
  if (!after) *index = 0;
  int limit = calls ? MAX_ENTITY_CALLTARGETS : MAX_ENTITY_TARGETS;
  // Clearing after makes the next name search from slot 64 again; otherwise entities below the
  // last answer would be missed.
  for (; *index < limit; ++*index, after = nullptr) {
    const char *name = calls ? self->calltargets[*index].name : self->targets[*index];
    if (!name) break;
    if (name[0] == '$') {
      if (after) continue;  // the keyword's entity was the last answer
      gentity_t *found = G_ResolveEntityKeyword(self, name);
      return found && (calls || found->enabled) ? found : nullptr;
    }
    for (gentity_t *ent = after ? after + 1 : &g_entities[MAX_CLIENTS]; ent < &g_entities[level.num_entities];
         ent++) {
      if (ent->inuse && (calls || ent->enabled) && AnswersTo(ent, name)) return ent;
    }
  }
  return nullptr;
}

gentity_t *G_IterateTargets(gentity_t *after, int *targetIndex, gentity_t *ent) {
  return IterateNamed(after, targetIndex, ent, false);
}

// When an entity is returned, *callIndex is the place in calltargets that led to it, and callers
// use it to find the call's definition.
gentity_t *G_IterateCallTargets(gentity_t *after, int *callIndex, gentity_t *ent) {
  return IterateNamed(after, callIndex, ent, true);
}

// An entity reached through two target names is entered twice and is twice as likely to be picked.
// Disabled entities are left out by the iterator.
gentity_t *G_PickRandomTarget(gentity_t *ent) {
  gentity_t *candidates[MAX_RANDOM_TARGETS];
  int count = 0, index = 0;
  for (gentity_t *target = nullptr; count < MAX_RANDOM_TARGETS && (target = G_IterateTargets(target, &index, ent));)
    candidates[count++] = target;
  if (!count) {
    if (EntityWarnings()) {
      G_Printf("^3Warning: ^7none of the following targets could be resolved for Entity %s:",
               G_EntityDebugName(ent));
      G_PrintEntityNames(ent);
    }
    return nullptr;
  }
  return candidates[RandomIndex(count)];
}

// ---- Calls ----

typedef struct {
  const char *name;
  int value;
} callName_t;

// Both sorted without regard to case, for bisection.
static const callName_t callEvents[] = {
    {"onAct", ON_ACT},         {"onDie", ON_DIE},       {"onDisable", ON_DISABLE}, {"onEnable", ON_ENABLE},
    {"onFree", ON_FREE},       {"onReach", ON_REACH},   {"onReset", ON_RESET},     {"onSpawn", ON_SPAWN},
    {"onTouch", ON_TOUCH},     {"onUse", ON_USE},       {"target", ON_DEFAULT},
};

static const callName_t callActions[] = {
    {"act", ECA_ACT},         {"disable", ECA_DISABLE}, {"enable", ECA_ENABLE}, {"free", ECA_FREE},
    {"nop", ECA_NOP},         {"propagate", ECA_PROPAGATE}, {"reset", ECA_RESET}, {"toggle", ECA_TOGGLE},
    {"use", ECA_USE},
};

// The search passes the name first and the table row second. The comparison has to ignore case
// just as the order of the tables does, or the bisection would turn the wrong way.
static int CompareCallName(const void *key, const void *row) {
  return Zu_stricmp(static_cast<const char *>(key), static_cast<const callName_t *>(row)->name);
}

static int LookUpCallName(const char *name, const callName_t *rows, size_t count, int missing) {
  const void *row = bsearch(name, rows, count, sizeof(*rows), CompareCallName);
  return row ? static_cast<const callName_t *>(row)->value : missing;
}

int G_CallEventTypeForName(const char *key) {
  if (!key) return ON_DEFAULT;
  return LookUpCallName(key, callEvents, sizeof(callEvents) / sizeof(callEvents[0]), ON_CUSTOM);
}

int G_CallActionTypeForName(const char *name) {
  if (!name) return ECA_DEFAULT;
  return LookUpCallName(name, callActions, sizeof(callActions) / sizeof(callActions[0]), ECA_UNKNOWN);
}

void G_FireEntityEvent(gentity_t *ent, gentity_t *activator, int event) {
  int index = 0;
  for (gentity_t *target = nullptr; (target = G_IterateCallTargets(target, &index, ent));) {
    const gentityCallDefinition_t *definition = &ent->calltargets[index];
    // ON_DEFAULT lets every call through. A call made with the key "target" has the type
    // ON_DEFAULT itself, so a particular event such as ON_USE passes it by.
    if (event != ON_DEFAULT && definition->eventType != event) continue;
    // The call lives on the stack for this one target; G_CallEntity copies it into the target's
    // callIn.
    gentityCall_t call = {definition, ent, activator};
    G_CallEntity(target, &call);
    // A call may free ent, for example through "$self" with the action "free". Its call targets
    // are then wiped, and the walk cannot go on.
    if (!ent->inuse) {
      if (EntityWarnings()) G_Printf("^3Warning: ^7entity was removed while using targets\n");
      return;
    }
  }
}

void G_FireEntity(gentity_t *ent, gentity_t *activator) { G_FireEntityEvent(ent, activator, ON_DEFAULT); }

static void SetEnabled(gentity_t *target, gentity_t *activator, bool enabled) {
  // The flag changes before the calls go out, so an entity that answers by calling enable or
  // disable back finds the new state and is not set off again.
  target->enabled = enabled;
  G_FireEntityEvent(target, activator, enabled ? ON_ENABLE : ON_DISABLE);
}

// The standard actions. A call without a definition acts as one without an action.
static void PerformAction(gentity_t *target, gentityCall_t *call, int action) {
  switch (action) {
    case ECA_NOP:
      break;
    case ECA_UNKNOWN:
      // The definition cannot be null here: without one G_CallEntity passes ECA_DEFAULT.
      if (EntityWarnings())
        G_Printf("^3Warning: ^7Unknown action \"%s\" for %s\n", call->definition->actionName,
                 G_EntityDebugName(target));
      break;
    case ECA_FREE:
      G_FreeEntity(target);
      break;
    case ECA_PROPAGATE:
      // The target becomes the caller of its own calls, while the activator stays the one who
      // began the chain.
      G_FireEntity(target, call->activator);
      break;
    case ECA_ACT:
      G_HandleActCall(target, call);
      break;
    case ECA_USE:
      // A use function runs only with a client as activator, so it can count on activator->client.
      if (!target->use) {
        if (EntityWarnings())
          G_Printf("^3Warning: ^7calling :use on %s, which has no use function!\n", G_EntityDebugName(target));
      } else if (!call->activator || !call->activator->client) {
        if (EntityWarnings())
          G_Printf("^3Warning: ^7calling %s:use, without a client as activator.\n", G_EntityDebugName(target));
      } else {
        target->use(target, call->caller, call->activator);
      }
      break;
    case ECA_RESET:
      if (target->reset) target->reset(target);
      // The reset event goes out even when the entity has no reset function.
      G_FireEntityEvent(target, call->activator, ON_RESET);
      break;
    case ECA_ENABLE:
      // An entity that is already enabled sends no event; only a real change does. Calls also
      // reach disabled entities, or nothing could enable them again.
      if (!target->enabled) SetEnabled(target, call->activator, true);
      break;
    case ECA_DISABLE:
      if (target->enabled) SetEnabled(target, call->activator, false);
      break;
    case ECA_TOGGLE:
      SetEnabled(target, call->activator, !target->enabled);
      break;
    default:
      // The default runs act at once, without the delay that ECA_ACT honours through
      // G_HandleActCall.
      if (target->act) target->act(target, call->caller, call->activator);
      break;
  }
}

void G_CallEntity(gentity_t *target, gentityCall_t *call) {
  const gentityCallDefinition_t *definition = call->definition;
  // Relays that call each other without a delay would recurse until the stack
  // overflows.
  if (level.entityCallDepth >= MAX_ENTITY_CALL_DEPTH) {
    if (EntityWarnings())
      G_Printf("^3Warning: ^7calls nested more than %d deep; dropping the call of %s\n", MAX_ENTITY_CALL_DEPTH,
               G_EntityDebugName(target));
    return;
  }
  // Relays that call several of each other multiply their calls at every depth: a
  // chain of calls from one outermost call is bounded as a whole.
  if (!level.entityCallDepth) level.entityCallChain = 0;
  // Call number 4096 still runs and 4097 is the first to be dropped. Only that one prints the
  // warning, so a runaway chain does not flood the console.
  if (++level.entityCallChain > MAX_ENTITY_CALL_CHAIN) {
    if (level.entityCallChain == MAX_ENTITY_CALL_CHAIN + 1 && EntityWarnings())
      G_Printf("^3Warning: ^7more than %d calls in one chain; dropping the rest from %s\n", MAX_ENTITY_CALL_CHAIN,
               G_EntityDebugName(target));
    return;
  }
  // This line uses four debug names at once, exactly as many as G_EntityDebugName has buffers; a
  // fifth would overwrite the first.
  if (g_debugEntities.integer > 1)
    G_Printf("Debug: [%s] %s calling %s %s:%s\n", G_EntityDebugName(call->activator),
             G_EntityDebugName(call->caller),
             definition && definition->eventKey ? definition->eventKey : "onUnknown", G_EntityDebugName(target),
             definition && definition->actionName ? definition->actionName : "default");

  // Read before anything runs, because the definition lies in the caller's call targets and is
  // wiped if the call frees the caller.
  int action = definition ? definition->actionType : ECA_DEFAULT;
  target->callIn = *call;
  level.entityCallDepth++;
  // A handler that returns true has dealt with the call, and the standard action is left out. The
  // depth is raised around both, since either may call further entities.
  bool handled = target->handleCall && target->handleCall(target, call);
  if (!handled) PerformAction(target, call, action);
  level.entityCallDepth--;
  // Returning here keeps the lines below from calling through a wiped entity or writing to it.
  if (!handled && action == ECA_FREE) return;  // the slot is gone

  if (target->notifyHandler) target->notifyHandler(target, call);
  // The definition and the caller may not outlive this call, so no pointers to them are left
  // behind.
  target->callIn = {nullptr, NoEntity(), NoEntity()};
}

void G_CallRandomTarget(gentity_t *ent, gentity_t *activator) {
  // The definition is stored beside the target because the index moves on during the walk and
  // would no longer fit the one picked.
  struct {
    gentity_t *target;
    const gentityCallDefinition_t *definition;
  } candidates[MAX_RANDOM_TARGETS];
  int count = 0, index = 0;
  for (gentity_t *target = nullptr;
       count < MAX_RANDOM_TARGETS && (target = G_IterateCallTargets(target, &index, ent));)
    candidates[count++] = {target, &ent->calltargets[index]};
  if (!count) return;
  int pick = RandomIndex(count);
  gentityCall_t call = {candidates[pick].definition, ent, activator};
  G_CallEntity(candidates[pick].target, &call);
}

// A level time the given number of seconds from now, kept within the int range
// whatever a map's keys say.
static int LevelTimeAfter(double seconds) {
  double ms = seconds * 1000.0;
  // Worked out in double, so neither this nor the product above can overflow an int. At level time
  // 5000, 1.5 seconds give 6500.
  double latest = (double)INT_MAX - level.levelTime;
  // The comparisons are written negated so that a NaN, which fails every comparison, ends here as
  // the latest time and never reaches the cast.
  if (!(ms < latest)) return INT_MAX;
  if (!(ms > 0.0)) return level.levelTime;
  return level.levelTime + (int)ms;
}

void G_HandleActCall(gentity_t *target, gentityCall_t *call) {
  static const variatingTime_t none = {0.0f, 0.0f};
  variatingTime_t delay;
  G_SetTimeVariance(&delay, target->delay, target->eclass ? target->eclass->delay : none, none);
  // A delay of 2 with a variance of 0.5 sets a time between 1.5 and 2.5 seconds from now; if the
  // variance takes it below zero, the time is now. Only the time is kept, not the call, and a
  // further call before then sets it anew.
  if (delay.time > 0.0f)
    target->nextAct = LevelTimeAfter((double)delay.time + (double)delay.variance * RandomSigned());
  else
    G_ExecuteAct(target, call);
}

void G_ExecuteAct(gentity_t *ent, gentityCall_t *call) {
  // Cleared before act runs, so that act may set the next time itself.
  ent->nextAct = 0;
  if (!ent->act) return;
  // The activator stored in the caller goes first, then the entity's own. The call itself must not
  // be null, but its caller may be.
  gentity_t *activator = call->caller && call->caller->activator ? call->caller->activator : ent->activator;
  ent->acting = true;
  ent->act(ent, call->caller, activator);
  ent->acting = false;
}

// ---- Names and small helpers ----

static const char *FirstName(const gentity_t *ent) {
  for (int i = 0; i < MAX_ENTITY_ALIASES; i++)
    if (ent->names[i]) return ent->names[i];
  return nullptr;
}

// A returned name stays valid until the fourth call after it. An entity 70 named "door1" of class
// "func_door" gives "door1 ^7(^5func_door^7|^5#70^7)"; without a name the text begins at the first
// colour code.
const char *G_EntityDebugName(const gentity_t *ent) {
  static char buffers[4][ENTITY_DEBUG_NAME_CHARS];
  static int next;
  if (!ent) return "<NULL>";
  char *out = buffers[next++ & 3];
  const char *name = FirstName(ent);
  snprintf(out, ENTITY_DEBUG_NAME_CHARS, "%s%s^7(^5%s^7|^5#%i^7)", name ? name : "", name ? " " : "",
           ent->classname ? ent->classname : "", ent->s.number);
  return out;
}

void G_PrintEntityNames(const gentity_t *ent) {
  if (!ent) {
    G_Printf("<NULL>\n");
    return;
  }
  char text[G_PRINT_CHARS] = "";
  for (int i = 0; i < MAX_ENTITY_ALIASES; i++) {
    if (!ent->names[i]) continue;
    if (text[0]) Zu_strcat(text, sizeof(text), ", ");
    Zu_strcat(text, sizeof(text), ent->names[i]);
  }
  // An entity without names prints nothing at all, not even the line's end.
  if (text[0]) G_Printf("{ %s }\n", text);
}

// Whole units of a coordinate, within the int range.
static int WholeUnits(float f) {
  // Also catches NaN, which is not below zero and so becomes 0. A conversion of a value outside
  // the int range would be undefined.
  if (!(f > (float)INT_MIN)) return f < 0.0f ? INT_MIN : 0;
  // As a float INT_MAX rounds up to 2 to the 31st, so whatever lies below it fits an int after
  // truncation.
  if (!(f < (float)INT_MAX)) return INT_MAX;
  return (int)f;
}

const char *G_VectorToString(const vec3_t v) {
  static char buffers[8][32];
  static int next;
  // Eight buffers let one print show up to eight vectors; the ninth call reuses the first.
  char *out = buffers[next++ & 7];
  snprintf(out, sizeof(buffers[0]), "(%i %i %i)", WholeUnits(v[0]), WholeUnits(v[1]), WholeUnits(v[2]));
  return out;
}

char *G_CopyString(const char *text) {
  // The text must not be null. The extra byte carries the terminator along.
  size_t length = strlen(text);
  char *copy = static_cast<char *>(BG_Alloc(length + 1));
  memcpy(copy, text, length + 1);
  return copy;
}

bool G_ClientIsLagging(const gclient_t *client) { return client && client->ps.ping >= 999; }
