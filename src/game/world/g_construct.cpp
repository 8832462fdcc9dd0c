// Placing a buildable: whether it may stand where the builder looks (the surface,
// the room, power or creep, build points, no-build zones, uniqueness), which
// buildings marked for deconstruction give way and in what order, and the
// construction of the new entity with its log lines. Also the room spawn
// buildings need in front of them, and the penalty of players who take it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "g_local.h"

// G_BuildIfValid runs the placement test and constructs only when it returns BR_OK. The test takes
// all buildables out of the world for its traces and calls G_SufficientBuildPoints, which sorts
// candidates into level.markedBuildables; the first level.numBuildablesForRemoval of them give
// way. G_ConstructBuildable then removes exactly these, so the list must not change between test
// and construction. A refusal sets the count to zero. SpawnPointBlocker is part of the test, while
// G_SpawnBlockPunish acts on those who stand in a spawn's way.
#define SQRT3 1.7320508f
#define SETTLE_SPEED 50.0f       // a placed buildable without support moves onto its surface this fast
#define TURRET_START_PITCH 30.0f
#define SPAWN_BLOCK_PUSH_TIME 5000   // ms of blocking before the blocker is pushed
#define SPAWN_BLOCK_KILL_TIME 10000  // and before it is killed
#define SPAWN_BLOCK_PUSH 100.0f
#define SPAWN_BLOCK_LIFT 75.0f
#define SPAWN_BLOCK_DAMAGE 10000

// Deconstruction marking: the mode, and whether marked structures may be replaced
// at all (a mode, or forced marking of the core structures).
#define MARK_MODE(value) ((value) & MARK_ENABLE_BITS)
#define MARK_ANY(value) ((value) & (MARK_ENABLE_BITS | MARK_FORCE_CORE))
// The first mode refuses a spot that overlaps any buildable, the second one that overlaps a
// buildable of another type, marked or not. In the remaining modes a marked building in the way
// may be replaced.
enum { MARK_COLLIDING_REFUSED = 1, MARK_COLLIDING_OTHER_TYPE_REFUSED = 2 };

// The buildable being placed, for the order of removal.
static int removalType;
// The comparison takes just two entities, so G_SufficientBuildPoints leaves the rest of what it
// needs in these statics before it sorts. A call from elsewhere would judge by the last placement
// tested with marking on.
static vec3_t removalOrigin;
static gentity_t *removalSource;  // the power source of its origin

static bool IsBuildable(const gentity_t *ent) { return ent->inuse && ent->s.eType == ENT_BUILDABLE; }
static int BuildPoints(const gentity_t *ent) { return BG_BuildableAttrs(ent->s.modelindex)->buildPoints; }

// Works from types and positions rather than entities, so a buildable that does not exist yet can
// be tested against those that stand.
bool G_BuildablesIntersect(int a, const vec3_t originA, int b, const vec3_t originB) {
  vec3_t minsA, maxsA, minsB, maxsB;
  BG_BuildableBounds(a, minsA, maxsA);
  BG_BuildableBounds(b, minsB, maxsB);
  VectorAdd(minsA, originA, minsA);
  VectorAdd(maxsA, originA, maxsA);
  VectorAdd(minsB, originB, minsB);
  VectorAdd(maxsB, originB, maxsB);
  return Zu_BoundsIntersect(minsA, maxsA, minsB, maxsB);
}

// Returns the match with the lowest entity number, or null. A marked building is returned as well;
// the caller has to look at deconstruct itself.
gentity_t *G_FindBuildable(int buildable) {
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *ent = &g_entities[i];
    if (IsBuildable(ent) && ent->s.modelindex == buildable && !(ent->s.eFlags & EF_DEAD)) return ent;
  }
  return nullptr;
}

// ---- The order of removal ----

// Lower positions give way first.
static const int removalPriority[BLD_NUM_BUILDABLES] = {
    0,   // none
    6,   // eggpod
    7,   // overmind
    1,   // barricade
    2,   // acid tube
    3,   // trapper
    5,   // booster
    4,   // hive
    13,  // telenode
    8,   // mgturret
    9,   // tesla
    12,  // armoury
    10,  // dcc
    11,  // medistat
    15,  // reactor
    14,  // repeater
};

// The team's only spawn, which a new spawn should replace last.
static bool LoneSpawn(const gentity_t *ent) {
  return (ent->s.modelindex == BLD_EGGPOD && level.numAlienSpawns == 1) ||
         (ent->s.modelindex == BLD_TELENODE && level.numHumanSpawns == 1);
}

// -1 when only a has the property, 1 when only b has it, else 0.
static int First(bool a, bool b) { return a == b ? 0 : a ? -1 : 1; }

// A negative result means that a gives way first. The rules apply in turn, each deciding only when
// those before it tie: overlap with the new buildable, the lone spawn, equal type, then power
// source and age of the mark, or the table. For a barricade and a hive that tie up to there, the
// table gives 1 - 4 = -3, so the barricade goes first.
int G_CompareBuildablesForRemoval(const gentity_t *a, const gentity_t *b) {
  int typeA = a->s.modelindex, typeB = b->s.modelindex;
  int order = First(G_BuildablesIntersect(removalType, removalOrigin, typeA, a->r.currentOrigin),
                    G_BuildablesIntersect(removalType, removalOrigin, typeB, b->r.currentOrigin));
  if (order) return order;
  if (removalType == BLD_EGGPOD || removalType == BLD_TELENODE) {
    // The sign is turned round, so the lone spawn sorts behind the others instead of in front.
    order = -First(LoneSpawn(a), LoneSpawn(b));
    if (order) return order;
  }
  order = First(typeA == removalType, typeB == removalType);
  if (order) return order;
  if (typeA == typeB) {
    // For aliens removalSource is null, so this ties and the older mark decides.
    order = First(a == removalSource, b == removalSource);
    if (order) return order;
    return a->deconstructTime < b->deconstructTime ? -1 : a->deconstructTime > b->deconstructTime ? 1 : 0;
  }
  return removalPriority[typeA] - removalPriority[typeB];
}

// ---- Build points and what gives way ----

int G_SufficientBuildPoints(int buildable, const vec3_t origin) {
  const buildableAttr_t *attr = BG_BuildableAttrs(buildable);
  int team = attr->team, cost = attr->buildPoints;
  int available, refusal, core, spawnType, spawnCount;
  // The early returns below thus leave nothing to remove. Those after the count is set to
  // mandatory can leave it above zero, and TestBuildPlacement clears it then.
  level.numBuildablesForRemoval = 0;
  if (team == TEAM_ALIENS) {
    available = G_AvailableBuildPoints(origin, TEAM_ALIENS);
    refusal = BR_ALIEN_NO_BP;
    core = BLD_OVERMIND;
    spawnType = BLD_EGGPOD;
    spawnCount = level.numAlienSpawns;
  } else if (team == TEAM_HUMANS) {
    // Power sources draw on the main pool wherever they stand.
    available = buildable == BLD_REACTOR || buildable == BLD_REPEATER ? level.humanBuildPoints
                                                                        : G_AvailableBuildPoints(origin, TEAM_HUMANS);
    refusal = BR_HUMAN_NO_BP;
    core = BLD_REACTOR;
    spawnType = BLD_TELENODE;
    spawnCount = level.numHumanSpawns;
  } else {
    G_Error("team is %d", team);
  }

  int mark = g_markDeconstruct.integer;
  // Without marking nothing can give way, so the points must cover the whole cost and an overlap
  // with any buildable, of either team, refuses the spot.
  if (!MARK_ANY(mark)) {
    if (available - cost < 0) return refusal;
    for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
      const gentity_t *ent = &g_entities[i];
      if (IsBuildable(ent) && G_BuildablesIntersect(buildable, origin, ent->s.modelindex, ent->r.currentOrigin))
        return BR_NO_ROOM;
    }
    return BR_OK;
  }

  removalType = buildable;
  VectorCopy(origin, removalOrigin);
  removalSource = team == TEAM_HUMANS ? G_PowerEntityForPoint(origin) : nullptr;
  bool powerSourceType = buildable == BLD_REACTOR || buildable == BLD_REPEATER;
  // need is what the pool lacks: a cost of 10 with 4 available needs 6, and zero or less means
  // that nothing has to be freed. collisions and nearRepeaters end up counting only the obstacles
  // that cannot be removed.
  int need = cost - available, freed = 0, collisions = 0, nearRepeaters = 0, count = 0, mandatory = 0;
  gentity_t **list = level.markedBuildables;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *ent = &g_entities[i];
    if (!IsBuildable(ent)) continue;
    bool collides = G_BuildablesIntersect(buildable, origin, ent->s.modelindex, ent->r.currentOrigin);
    if (collides) {
      if (MARK_MODE(mark) == MARK_COLLIDING_REFUSED) return BR_NO_ROOM;
      if (MARK_MODE(mark) == MARK_COLLIDING_OTHER_TYPE_REFUSED && ent->s.modelindex != buildable) return BR_NO_ROOM;
      collisions++;
    }
    // The distance is cut to a whole number, so a repeater less than one unit beyond
    // REPEATER_BASESIZE still counts as too near.
    bool nearRepeater = buildable == BLD_REPEATER && ent->s.modelindex == BLD_REPEATER &&
                        G_TruncateToInt(PointDistance(origin, ent->r.currentOrigin)) <= REPEATER_BASESIZE;
    if (nearRepeater) nearRepeaters++;

    // An unpowered building frees no points, so it is a candidate only when it is in the way. The
    // core structure gives way to nothing but a new one of its own type.
    bool candidate = ent->health > 0 && ent->buildableTeam == team && ent->deconstruct &&
                     (collides || ent->powered) && (ent->s.modelindex != core || buildable == core);
    // Points come from the pool of the source that powers the spot, so buildings on another source
    // do not help. The source itself is ruled out next, since the new building would lose its
    // power with it.
    if (team == TEAM_HUMANS && !powerSourceType) candidate = candidate && ent->powerSource == removalSource;
    if (team == TEAM_HUMANS && ent == removalSource && !powerSourceType) candidate = false;
    if (!candidate) continue;

    list[count++] = ent;
    // An obstacle that can be removed is no obstacle, so it is taken out of the count again.
    if (collides) collisions--;
    if (nearRepeater) nearRepeaters--;
    // These have to go even when the points already suffice.
    if (collides || nearRepeater || (attr->unique && ent->s.modelindex == buildable)) {
      mandatory++;
      if (ent->powered) freed += BuildPoints(ent);
    }
  }
  level.numBuildablesForRemoval = mandatory;

  // The order of these returns decides what the builder is told: missing points with no candidate
  // at all come before lack of room.
  if (need >= 1 && !count) return refusal;
  if (collisions > 0) return BR_NO_ROOM;
  if (nearRepeaters > 0) return BR_REPEATER_TOO_CLOSE;

  // The sort is stable, so buildings that compare equal keep the order of their entity numbers.
  std::stable_sort(list, list + count,
                   [](const gentity_t *a, const gentity_t *b) { return G_CompareBuildablesForRemoval(a, b) < 0; });
  // Take what it needs in order, then give back the first optional ones that the
  // rest of the taken still cover.
  for (int i = mandatory; i < count && freed < need; i++) {
    if (list[i]->powered) freed += BuildPoints(list[i]);
    level.numBuildablesForRemoval++;
  }
  // Suppose 10 points are needed and the optional buildings are worth 3, 4 and 8. All three are
  // taken for 15; the 3 is given back, leaving 12, but without the 4 only 8 would remain, so 4 and
  // 8 go. The last building left is never given back.
  while (level.numBuildablesForRemoval > 1 && level.numBuildablesForRemoval > mandatory) {
    int points = list[mandatory]->powered ? BuildPoints(list[mandatory]) : 0;
    if (freed - points < need) break;
    freed -= points;
    // Closing the gap keeps the buildings to remove at the front of the list, where
    // G_FreeMarkedBuildables and the spawn test expect them.
    memmove(&list[mandatory], &list[mandatory + 1], (size_t)(count - mandatory - 1) * sizeof(list[0]));
    count--;
    level.numBuildablesForRemoval--;
  }

  int spawnsTaken = 0;
  for (int i = 0; i < level.numBuildablesForRemoval; i++)
    if (list[i]->s.modelindex == spawnType) spawnsTaken++;
  // The spawn being placed does not count: with one spawn left, taking it is refused even for a
  // new spawn. Cheats lift this rule.
  if (!g_cheats.integer && spawnCount > 0 && spawnCount - spawnsTaken < 1) return BR_LAST_SPAWN;
  return freed >= need ? BR_OK : refusal;
}

// ---- The placement test ----

// Buildables leave the world for the traces of a test and come back as they were.
typedef struct {
  gentity_t *ents[MAX_GENTITIES];
  int count;
} unlinked_t;

// Entities that were not linked are skipped, so Relink does not put into the world what was not
// there before.
static void Unlink(unlinked_t *unlinked, gentity_t *ent) {
  if (!ent->r.linked) return;
  trap_UnlinkEntity(ent);
  unlinked->ents[unlinked->count++] = ent;
}

static void Relink(unlinked_t *unlinked) {
  for (int i = 0; i < unlinked->count; i++) trap_LinkEntity(unlinked->ents[i]);
  unlinked->count = 0;
}

// The checks do not return at once; each later one overwrites the result, so their order decides
// which reason the builder sees. A bad surface without enough points is reported as missing
// points, and a no-build zone overrides both. The origin, normal and ground entity are written
// even on refusal.
static int TestBuildPlacement(gentity_t *builder, int buildable, float distance, vec3_t origin, vec3_t normal,
                              int *groundEntityNum) {
  static unlinked_t unlinked;  // too large for the stack of a module
  const buildableAttr_t *attr = BG_BuildableAttrs(buildable);
  const playerState_t *ps = &builder->client->ps;
  int result = BR_OK;

  unlinked.count = 0;
  // With the buildables gone the traces meet only the map, players and other entities. Overlap
  // with buildables is judged by their boxes in G_SufficientBuildPoints, which knows which of them
  // may give way.
  for (int i = MAX_CLIENTS; i < level.num_entities; i++)
    if (IsBuildable(&g_entities[i])) Unlink(&unlinked, &g_entities[i]);

  vec3_t mins, maxs, angles, entityOrigin;
  BG_BuildableBounds(buildable, mins, maxs);
  trace_t placement, inPlace, fromBuilder;
  BG_PlaceBuildableFromView(ps, mins, maxs, trap_Trace, entityOrigin, angles, &placement);
  // A trace that goes nowhere tells whether the box is already inside something solid. The next
  // one looks for an obstacle between the builder and the spot. Both results wait until the end.
  trap_Trace(&inPlace, entityOrigin, mins, maxs, entityOrigin, ENTITYNUM_NONE, MASK_PLAYERSOLID);
  trap_Trace(&fromBuilder, ps->origin, nullptr, nullptr, entityOrigin, ps->clientNum, MASK_PLAYERSOLID);

  VectorCopy(entityOrigin, origin);
  VectorCopy(placement.plane.normal, normal);
  *groundEntityNum = placement.entityNum;

  // With a minNormal of 0.7, a floor needs a normal z of at least 0.7, and a ceiling, where
  // allowed, one of -0.7 or less. A wall with 0 fails both ways.
  bool ceiling = attr->allowInvertNormal && normal[2] <= -attr->minNormal;
  if (normal[2] < attr->minNormal && !ceiling) result = BR_BAD_SURFACE;
  if (placement.entityNum != ENTITYNUM_WORLD) result = BR_BAD_SURFACE;
  int contents = trap_PointContents(entityOrigin, -1);
  int surface = placement.surfaceFlags;

  // This also fills the list of buildings to remove, which the spawn test below and the
  // construction rely on.
  int points = G_SufficientBuildPoints(buildable, entityOrigin);
  if (points) result = points;

  int team = ps->stats[STAT_TEAM];
  if (team == TEAM_ALIENS) {
    if (buildable != BLD_OVERMIND && !G_ActiveOvermind()) result = BR_NO_OVERMIND;
    if (attr->needsCreep) {
      static gentity_t probe;  // a point on the ground, with no creep source of its own
      memset(&probe, 0, sizeof(probe));
      probe.s.number = ENTITYNUM_NONE;
      VectorCopy(entityOrigin, probe.s.origin);
      VectorCopy(entityOrigin, probe.r.currentOrigin);
      if (!G_CreepCheck(&probe)) result = BR_NO_CREEP;
    }
    if ((surface & SURF_NOALIENBUILD) || (contents & CONTENTS_NOALIENBUILD)) result = BR_NO_BUILD_ZONE;
  } else if (team == TEAM_HUMANS) {
    // The reactor and repeaters are exempt, as they bring power to places that have none.
    if (buildable != BLD_REACTOR && buildable != BLD_REPEATER && !G_PowerTypeForPoint(entityOrigin))
      result = BR_NO_POWER;
    if (attr->dccTest && !G_DccAvailable()) result = BR_NO_DCC;
    // Without a marking mode, any power at the spot means that another source is too near. With
    // one, only the reactor's does; repeaters nearby were judged in G_SufficientBuildPoints, where
    // marked ones can be replaced.
    if (buildable == BLD_REPEATER) {
      int source = G_PowerTypeForPoint(entityOrigin);
      if (!G_ActiveReactor())
        result = BR_NO_REACTOR;
      else if (MARK_MODE(g_markDeconstruct.integer) ? source == BLD_REACTOR : source != BLD_NONE)
        result = BR_REPEATER_TOO_CLOSE;
    }
    if ((surface & SURF_NOHUMANBUILD) || (contents & CONTENTS_NOHUMANBUILD)) result = BR_NO_BUILD_ZONE;
  }
  if ((surface & SURF_NOBUILD) || (contents & CONTENTS_NOBUILD)) result = BR_NO_BUILD_ZONE;

  if (attr->unique) {
    const gentity_t *existing = G_FindBuildable(buildable);
    // A marked one does not refuse the spot here, since it can be replaced by the new one.
    if (existing && !existing->deconstruct) {
      if (buildable == BLD_OVERMIND)
        result = BR_OVERMIND_EXISTS;
      else if (buildable == BLD_REACTOR)
        result = BR_REACTOR_EXISTS;
      else
        G_Error("No reason for denying build of %d", buildable);
    }
  }
  // The buildings that stay must be back before the spawn test, or it would miss those that block
  // the spawn point.
  Relink(&unlinked);

  if (result == BR_OK) {
    // The spawn point as it will be once the replaced buildings are gone.
    for (int i = 0; i < level.numBuildablesForRemoval; i++) Unlink(&unlinked, level.markedBuildables[i]);
    if (G_SpawnPointBlocker(ENTITYNUM_NONE, origin, normal, buildable, nullptr)) result = BR_BAD_SURFACE;
    Relink(&unlinked);
    // Lack of room is checked last and replaces a blocked spawn point as the reason.
    if (inPlace.fraction < 1.0f || fromBuilder.fraction < 1.0f) result = BR_NO_ROOM;
  }
  if (result) level.numBuildablesForRemoval = 0;
  return result;
}

// ---- Building ----

// The menu that tells the builder why, by refusal code; 0 for none.
static const int refusalMenus[] = {
    0,   // BR_OK
    38,  // BR_NO_OVERMIND
    35,  // BR_OVERMIND_EXISTS
    36,  // BR_ALIEN_NO_BP
    0,   // (not given)
    37,  // BR_NO_CREEP
    57,  // BR_REACTOR_EXISTS
    53,  // BR_NO_POWER
    0,   // (not given)
    0,   // BR_NO_REACTOR: nothing is said
    58,  // BR_REPEATER_TOO_CLOSE
    54,  // BR_HUMAN_NO_BP
    56,  // BR_NO_DCC
    29,  // BR_BAD_SURFACE
    28,  // BR_NO_ROOM
    29,  // BR_NO_BUILD_ZONE
    31,  // BR_LAST_SPAWN
};

bool G_BuildIfValid(gentity_t *builder, int buildable) {
  vec3_t origin, normal;
  int groundEntityNum;
  // The placement test finds its own distance from the view.
  int refusal = G_TestBuildPlacement(builder, buildable, 0.0f, origin, normal, &groundEntityNum);
  if (refusal == BR_OK) {
    G_ConstructBuildable(builder->client->ps.viewangles, builder, buildable, origin, normal, groundEntityNum);
    return true;
  }
  // The table is indexed by the refusal code, so its order must follow the BR_ values. A code
  // outside it, or one with menu 0, refuses without a message.
  if (refusal > 0 && refusal < (int)(sizeof(refusalMenus) / sizeof(refusalMenus[0])) && refusalMenus[refusal])
    G_SendServerMenu(builder->client->ps.clientNum, refusalMenus[refusal]);
  return false;
}

// Appends within the buffer's size; what does not fit is left out.
static void Append(char *buffer, int size, const char *text) {
  // The buffer must already hold a terminated string; an uninitialised one would be read past its
  // end.
  int length = (int)strlen(buffer);
  Zu_strncpyz(buffer + length, text, size - length);
}

// Both texts are emptied before anything else, so callers can use them even when marking is off
// and nothing is removed.
void G_FreeMarkedBuildables(gentity_t *builder, char *summary, int summarySize, char *numbers, int numbersSize) {
  summary[0] = numbers[0] = '\0';
  if (!MARK_ANY(g_markDeconstruct.integer)) return;

  int removed[BLD_NUM_BUILDABLES] = {0}, types = 0;
  for (int i = 0; i < level.numBuildablesForRemoval; i++) {
    gentity_t *ent = level.markedBuildables[i];
    // The count is raised after the test, so types grows only at the first building of each type.
    if (!removed[ent->s.modelindex]++) types++;
    // Damage equal to the remaining health destroys the building in the builder's name before its
    // entity is freed. The number has to be read before that.
    G_Damage(ent, nullptr, builder, nullptr, nullptr, ent->health, 0, MOD_REPLACE);
    Append(numbers, numbersSize, va(" %ld", (long)ent->s.number));
    G_FreeEntity(ent);
  }

  // "A", "A and B", "A, B, and C (2x)".
  int listed = 0;
  for (int type = BLD_NONE + 1; type < BLD_NUM_BUILDABLES; type++) {
    if (!removed[type]) continue;
    // With three types, the last is reached at listed == 2 and gets ", and "; with two it gets "
    // and " without the comma.
    if (listed && listed == types - 1)
      Append(summary, summarySize, va("%s and ", types > 2 ? "," : ""));
    else if (listed)
      Append(summary, summarySize, ", ");
    Append(summary, summarySize, BG_BuildableAttrs(type)->humanName);
    if (removed[type] > 1) Append(summary, summarySize, va(" (%dx)", removed[type]));
    listed++;
  }
}

gentity_t *G_ConstructBuildable(const vec3_t angles, gentity_t *builder, int buildable, const vec3_t origin,
                                const vec3_t normal, int groundEntityNum) {
  const buildableAttr_t *attr = BG_BuildableAttrs(buildable);
  gclient_t *player = builder->client;
  // The entry is taken before the replaced buildings go, so any entry logged during their removal
  // has a higher id. A revert, newest first, handles those before it removes this building.
  buildLogEntry_t *log = player ? G_NewBuildLogEntry(builder, FATE_BUILT) : nullptr;
  char summary[SUMMARY_CHARS], numbers[SUMMARY_CHARS];
  G_FreeMarkedBuildables(builder, summary, sizeof(summary), numbers, sizeof(numbers));

  gentity_t *ent = G_Spawn();
  ent->s.eType = ENT_BUILDABLE;
  ent->r.svFlags = SVF_CLIENTSINRANGE;
  ent->r.clientRadius = BUILDABLE_CULL_RADIUS;
  ent->killedBy = ENTITYNUM_NONE;
  ent->classname = attr->entityName;
  ent->s.modelindex = buildable;
  ent->s.modelindex2 = attr->team;
  ent->buildableTeam = attr->team;
  BG_BuildableBounds(buildable, ent->r.mins, ent->r.maxs);
  ent->health = 1;
  ent->splashDamage = attr->splashDamage;
  ent->splashRadius = attr->splashRadius;
  ent->splashMethodOfDeath = attr->meansOfDeath;
  ent->nextthink = attr->thinkPeriod;  // a level time gone by: the first think comes next frame
  ent->takedamage = true;
  ent->enabled = false;
  ent->spawned = false;
  ent->buildTime = level.levelTime;
  // Under cheats the building starts with full health and a build time already gone by. s.time is
  // copied from buildTime afterwards, so both agree.
  if (player && g_cheats.integer) {
    ent->health = attr->health;
    ent->buildTime -= attr->buildTime;
  }
  ent->s.time = ent->buildTime;
  G_SetBuildableCallbacks(ent, buildable);

  ent->r.contents = CONTENTS_BODY;
  ent->clipmask = MASK_PLAYERSOLID;
  ent->enemy = nullptr;
  ent->s.weapon = attr->attackType;
  // A builder without a client passes on its own builtBy, so the name of the original player can
  // survive.
  ent->builtBy = player ? player->pers.namelog : builder->builtBy;

  G_SetOrigin(ent, origin);
  // Pitch and yaw are overwritten below, so only the third angle of the builder's remains.
  VectorCopy(builder->s.angles2, ent->s.angles2);
  VectorSet(ent->s.angles, 0.0f, angles[YAW], angles[ROLL]);
  ent->s.angles2[PITCH] = TURRET_START_PITCH;
  ent->s.angles2[YAW] = angles[YAW];
  ent->physicsBounce = attr->bounce;

  ent->s.groundEntityNum = groundEntityNum;
  if (groundEntityNum == ENTITYNUM_NONE) {
    // Nothing holds it yet: it moves onto its surface.
    ent->s.pos.trType = (trType_t)attr->trajectoryType;
    ent->s.pos.trTime = level.levelTime;
    // On a flat floor with normal (0, 0, 1) this gives a velocity of (0, 0, -50), straight down
    // onto it.
    VectorScale(normal, -SETTLE_SPEED, ent->s.pos.trDelta);
  }
  ent->s.generic1 = ent->health > 0 ? ent->health : 0;

  if (ent->buildableTeam == TEAM_ALIENS) ent->powered = true;
  else ent->powered = G_SeekPowerSource(ent, false);
  if (ent->powered) ent->s.eFlags |= EF_B_POWERED;
  ent->s.eFlags &= ~EF_B_SPAWNED;

  // The surface normal is kept in origin2, which the build log copies and a revert restores.
  VectorCopy(normal, ent->s.origin2);
  G_AddEvent(ent, EV_BUILD_CONSTRUCT, 0);
  ent->s.torsoAnim = attr->idleAnimation;
  if (ent->builtBy) G_PlayBuildableAnimation(ent, BANIM_CONSTRUCT, true);
  // Linking comes after the origin, bounds and contents are set, since the world places the entity
  // by them.
  trap_LinkEntity(ent);

  if (player) {
    const char *name = player->pers.netname;
    const char *text = summary[0] ? "\"$1$ ^2built^7 by $2$^7, ^3replacing^7 $3$\n\"" : "\"$1$ ^2built^7 by $2$$3$\n\"";
    G_SendTeamCommand(ent->buildableTeam, va("print_tr %s %s %s %s", text, G_QuoteString(attr->humanName),
                                             G_QuoteString(name), G_QuoteString(summary)));
    G_LogPrintf("Construct: %d %d %s%s: %s^7 is building %s%s%s\n", builder->s.number, ent->s.number, attr->name,
                numbers, name, attr->humanName, summary[0] ? ", replacing " : "", summary);
  }
  // The entry is filled only now because it needs the final position, angles and power source. It
  // is null when no player built this.
  G_FillBuildLogEntry(log, ent);
  return ent;
}

// ---- Spawn points ----

static gentity_t *SpawnPointBlocker(int passEntityNum, const vec3_t origin, const vec3_t normal, int buildable,
                                    vec3_t spawnOrigin) {
  // Returns what stands in the way of the spawn point. Null means that it is free, or that the
  // type is no spawn, in which case spawnOrigin is left untouched.
  vec3_t mins, maxs, spawnPoint, buildableMins, buildableMaxs;
  BG_BuildableBounds(buildable, buildableMins, buildableMaxs);
  if (buildable == BLD_EGGPOD) {
    VectorSet(mins, -EGGPOD_SPAWN_HALF_SIZE, -EGGPOD_SPAWN_HALF_SIZE, -EGGPOD_SPAWN_HALF_SIZE);
    VectorSet(maxs, EGGPOD_SPAWN_HALF_SIZE, EGGPOD_SPAWN_HALF_SIZE, EGGPOD_SPAWN_HALF_SIZE);
    // A cube's corner lies at its half size times the root of 3 from its centre, so this distance
    // keeps the spawn box clear of the egg at any tilt. With a height of 20 and a half size of 15
    // it is 35 * 1.732 + 1, about 61.6.
    VectorMA(origin, (buildableMaxs[2] + EGGPOD_SPAWN_HALF_SIZE) * SQRT3 + 1.0f, normal, spawnPoint);
  } else if (buildable == BLD_TELENODE) {
    BG_ClassBounds(CLS_HUMAN_BASE, mins, maxs, nullptr, nullptr, nullptr);
    VectorCopy(origin, spawnPoint);
    // The player stands straight above, whatever the surface normal: feet 24 below the centre and
    // a top at 20 give 45, which leaves a gap of one unit.
    spawnPoint[2] += fabsf(mins[2]) + buildableMaxs[2] + 1.0f;
  } else {
    return nullptr;
  }

  trace_t tr;
  // The line finds what lies between the spawn and its point, and the box trace after it what
  // fills the room there. The map counts as a blocker too, so the result can be the world's
  // entity.
  trap_Trace(&tr, origin, nullptr, nullptr, spawnPoint, passEntityNum, MASK_SHOT);
  if (tr.entityNum != ENTITYNUM_NONE) return &g_entities[tr.entityNum];
  // passEntityNum is not skipped here, so the spawn itself would be reported if the box reached
  // into it.
  trap_Trace(&tr, spawnPoint, mins, maxs, spawnPoint, ENTITYNUM_NONE, MASK_PLAYERSOLID);
  if (tr.entityNum != ENTITYNUM_NONE) return &g_entities[tr.entityNum];
  if (spawnOrigin) VectorCopy(spawnPoint, spawnOrigin);
  return nullptr;
}

// The first call only starts the clock. Calls from 5000 to 10000 ms later push a player; one at
// 10001 ms kills the blocker and clears the clock, so the next block is timed afresh. A blocker
// without a client is not pushed, but takes the damage in the end.
void G_SpawnBlockPunish(gentity_t *blocker, gentity_t *spawn) {
  if (!spawn->spawnBlockTime) {
    spawn->spawnBlockTime = level.levelTime;
    return;
  }
  int blocked = level.levelTime - spawn->spawnBlockTime;
  if (blocked > SPAWN_BLOCK_KILL_TIME) {
    G_Damage(blocker, nullptr, nullptr, nullptr, nullptr, SPAWN_BLOCK_DAMAGE, 0, MOD_TRIGGER_HURT);
    spawn->spawnBlockTime = 0;
  } else if (blocked >= SPAWN_BLOCK_PUSH_TIME && blocker->client) {
    float *velocity = blocker->client->ps.velocity;
    // Each sideways push is random between -100 and 100, while the lift is a fixed 75 per call, so
    // repeated calls add up.
    velocity[0] += SPAWN_BLOCK_PUSH * (2.0f * (float)BG_Rand() / BG_RAND_MAX - 1.0f);
    velocity[1] += SPAWN_BLOCK_PUSH * (2.0f * (float)BG_Rand() / BG_RAND_MAX - 1.0f);
    velocity[2] += SPAWN_BLOCK_LIFT;
    trap_SendServerCommand(blocker->s.number, "cp \"Don't spawn block!\"");
  }
}

// Both functions are static, so code elsewhere reaches them through these pointers.
void G_PlacementServices(gameServices_t *s) {
  s->G_TestBuildPlacement = TestBuildPlacement;
  s->G_SpawnPointBlocker = SpawnPointBlocker;
}
