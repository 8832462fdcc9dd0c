// Arbitrary commands of four clients through the client think on a small room, with
// the ends of their frames between: an alien and a human of any class, state bits,
// upgrades and health, a free spectator and one following the human. The settings
// the think reads come from the input too. Whatever the input, no fault, and every
// player's state stays within what it may hold: finite vectors, stamina within
// its bounds, speed and gravity within their 16 bits, the command time no later
// than the level's allowance (and one fixed step), health no lower than the floor.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "collision/cm_public.h"
#include "game_fuzz_support.h"
#include "pm_host.h"
#include "support/collision/cm_shim.h"

namespace {

// Slots 0 to 3 hold the alien, the human, the free spectator and the follower, in that order. The
// follower's target is slot 1, so changing the order means changing that too.
#define FUZZ_PLAYERS 4
#define MAX_STEPS 48

// The inside spans 0 to 512 in x and y and 0 to 256 in z. SetUpPlayer draws its origins from
// within that span, so moving the walls means changing its ranges as well. A player may still
// start in the ramp, the water or the lava.
void SmallRoom(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/fuzz/wall", 0, MW_CONTENTS_SOLID);
  int water = MW_AddShader(scene, "textures/fuzz/water", 0, MW_CONTENTS_WATER);
  int lava = MW_AddShader(scene, "textures/fuzz/lava", 0, MW_CONTENTS_LAVA);
  MW_AddRoom(scene, {0, 0, 0}, {512, 512, 256}, 16, wall);
  MW_AddRamp(scene, {192, 64, 0}, {320, 192, 100}, 0, +1, wall);
  MW_AddBox(scene, {352, 320, 0}, {496, 496, 96}, water);
  MW_AddBox(scene, {32, 352, 0}, {160, 480, 24}, lava);
}

// Pads the box by one unit on each side: an origin of 100 with mins -15 and maxs 15 gives 84 to
// 116. The box query tests these padded bounds, while the contact query works out the exact ones.
void AbsoluteBounds(sharedEntity_t *ent) {
  for (int k = 0; k < 3; k++) {
    ent->r.absmin[k] = ent->r.currentOrigin[k] + ent->r.mins[k] - 1.0f;
    ent->r.absmax[k] = ent->r.currentOrigin[k] + ent->r.maxs[k] + 1.0f;
  }
}

// The world, then the linked boxes the sweep meets, as the server clips.
void Trace(trace_t *tr, const float *start, const float *mins, const float *maxs, const float *end, int pass,
           int mask) {
  // A null box means a point trace. Both pointers are replaced before the world trace and the
  // entity sweep use them.
  if (!mins) mins = vec3_origin;
  if (!maxs) maxs = vec3_origin;
  CMShim_Trace(tr, start, mins, maxs, end, pass, mask);
  for (int n = 0; n < level.num_entities && !tr->allsolid; n++) {
    gentity_t *ent = &g_entities[n];
    // Spectators are set up with contents 0 and never linked there, so they do not block a sweep.
    // The pass entity is left out so that a mover does not hit itself.
    if (!ent->r.linked || n == pass || !(ent->r.contents & mask)) continue;
    clipHandle_t box = CM_TempBoxModel(ent->r.mins, ent->r.maxs, false);
    trace_t clip;
    CM_TransformedBoxTrace(&clip, start, end, mins, maxs, box, mask, ent->r.currentOrigin, vec3_origin,
                           CM_TRACE_BOX);
    // Starting inside an entity is recorded even when its fraction is no smaller than the best so
    // far. Once allsolid is set, the loop ends.
    if (clip.startsolid) {
      tr->startsolid = true;
      tr->allsolid |= clip.allsolid;
      tr->entityNum = n;
    }
    if (clip.fraction < tr->fraction) {
      // Copying clip would lose a startsolid found earlier, so it is kept and merged back. If the
      // world gave startsolid at 0.8 and an entity is hit at 0.5, the result is 0.5 with
      // startsolid still set. The strict comparison leaves a tie with the earlier hit.
      bool startsolid = tr->startsolid;
      *tr = clip;
      tr->startsolid |= startsolid;
      tr->entityNum = n;
    }
  }
}

// Arguments must be pulled in the order and with the types the game passes them, including those
// that are not needed. A call without a case of its own returns 0.
intptr_t FuzzSystemCall(intptr_t number, ...) {
  va_list ap;
  va_start(ap, number);
  intptr_t result = 0;
  switch (number) {
    case G_ERROR:
      // The list is closed first because control must not come back from GameFuzz_Error: the case
      // has no break and would run on into the next one.
      va_end(ap);
      GameFuzz_Error();
    case G_SEND_SERVER_COMMAND: {
      va_arg(ap, int);
      if (strlen(va_arg(ap, const char *)) > MAX_SERVER_COMMAND_CHARS) abort();
      break;
    }
    case G_GET_CONFIGSTRING: {
      va_arg(ap, int);
      char *buffer = va_arg(ap, char *);
      if (va_arg(ap, int) > 0) buffer[0] = '\0';
      break;
    }
    case G_DROP_CLIENT: {
      int n = va_arg(ap, int);
      // Dropping only marks the client. The check after each step then passes over it.
      if (n >= 0 && n < FUZZ_PLAYERS) g_clients[n].pers.connected = CON_DISCONNECTED;
      break;
    }
    case G_LINKENTITY: {
      sharedEntity_t *ent = va_arg(ap, sharedEntity_t *);
      // Linking is just this flag and fresh bounds. An entity that moves without being linked
      // again is still found by the box query at its old place.
      ent->r.linked = 1;
      AbsoluteBounds(ent);
      break;
    }
    case G_UNLINKENTITY:
      va_arg(ap, sharedEntity_t *)->r.linked = 0;
      break;
    case G_ENTITIES_IN_BOX: {
      const float *mins = va_arg(ap, const float *), *maxs = va_arg(ap, const float *);
      int *list = va_arg(ap, int *);
      int max = va_arg(ap, int);
      // The result is both the count returned and the next free index, so the list never gets more
      // than max entries.
      for (int n = 0; n < level.num_entities && result < max; n++) {
        const gentity_t *ent = &g_entities[n];
        if (ent->r.linked && Zu_BoundsIntersect(mins, maxs, ent->r.absmin, ent->r.absmax)) list[result++] = n;
      }
      break;
    }
    case G_ENTITY_CONTACT: {
      const float *mins = va_arg(ap, const float *), *maxs = va_arg(ap, const float *);
      const sharedEntity_t *ent = va_arg(ap, const sharedEntity_t *);
      vec3_t a, b;
      VectorAdd(ent->r.currentOrigin, ent->r.mins, a);
      VectorAdd(ent->r.currentOrigin, ent->r.maxs, b);
      result = Zu_BoundsIntersect(mins, maxs, a, b);
      break;
    }
    case G_TRACE:
    case G_TRACECAPSULE: {
      // Each va_arg has its own declarator because those are evaluated in order, while function
      // arguments are not. Only the last one may be read inside the call to Trace. Capsules are
      // traced as boxes.
      trace_t *tr = va_arg(ap, trace_t *);
      const float *start = va_arg(ap, const float *), *mins = va_arg(ap, const float *);
      const float *maxs = va_arg(ap, const float *), *end = va_arg(ap, const float *);
      int pass = va_arg(ap, int);
      Trace(tr, start, mins, maxs, end, pass, va_arg(ap, int));
      break;
    }
    case G_POINT_CONTENTS:
      result = CMShim_PointContents(va_arg(ap, const float *), 0);
      break;
    default:
      break;
  }
  va_end(ap);
  return result;
}

// Reads the input a byte at a time; zeros once it runs out.
struct Reader {
  const uint8_t *data;
  size_t size, at = 0;
  int Byte() { return at < size ? data[at++] : 0; }
  int Signed() { return (int8_t)Byte(); }
  int Short() { return Byte() | Byte() << 8; }
  float Unit() { return Byte() / 255.0f; }
};

// Needs level.levelTime and the entity arrays set up beforehand, since the player's times are
// offsets from the level time. Spectators skip the team block and so use up fewer input bytes.
gentity_t *SetUpPlayer(int n, int team, int pclass, Reader *in) {
  gentity_t *ent = &g_entities[n];
  G_InitGentity(ent);
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  // Gives 32 to 480 in x and y and 26 to 226 in z. A braced list is evaluated left to right, so
  // the bytes always map to x, y, z.
  vec3_t origin = {32 + in->Unit() * 448, 32 + in->Unit() * 448, 26 + in->Unit() * 200};
  PmHost_InitPlayer(ps, pclass, origin, in->Unit() * 360);
  ps->clientNum = n;
  ps->commandTime = level.levelTime - in->Byte();
  ent->s.eType = ENT_PLAYER;
  ent->classname = "player";
  ent->takedamage = team != TEAM_NONE;
  ent->die = player_die;
  ent->health = ps->stats[STAT_HEALTH];
  ent->r.contents = team != TEAM_NONE ? CONTENTS_BODY : 0;
  BG_ClassBounds(pclass, ent->r.mins, ent->r.maxs, nullptr, nullptr, nullptr);
  G_SetOrigin(ent, origin);
  client->pers.connected = CON_CONNECTED;
  client->pers.team = ps->stats[STAT_TEAM] = team;
  client->pers.flySpeed = (float)in->Short();
  client->pers.useUnlagged = in->Byte() & 1;
  client->sess.spectatorClient = -1;
  client->sess.spectatorState = team == TEAM_NONE ? SPECTATOR_FREE : SPECTATOR_NOT;
  if (team != TEAM_NONE) {
    ps->stats[STAT_STATE] = in->Short();
    ps->stats[STAT_ITEMS] = in->Short();
    ps->stats[STAT_ACTIVEITEMS] = in->Short();
    ps->weapon = in->Byte() % WPN_NUM_WEAPONS;
    ps->ammo = in->Byte();
    // An odd byte starts the player dead, with the entity's health and the player state's health
    // both 0. Otherwise both keep the class's health.
    ent->health = ps->stats[STAT_HEALTH] = in->Byte() & 1 ? 0 : ent->health;
    ent->suicideTime = in->Byte() & 1 ? level.levelTime + in->Byte() * 10 : 0;
    ent->nextRegenTime = level.levelTime - in->Byte() * 100;
    client->boostedTime = level.levelTime - in->Short();
    client->medKitStartTime = level.levelTime - in->Short() % 8000;
    client->medKitHealthToRestore = in->Byte();
    // Comes last because the absolute bounds are computed from the origin and box set above.
    trap_LinkEntity(ent);
  }
  return ent;
}

bool InBounds(const gentity_t *ent) {
  const playerState_t *ps = &ent->client->ps;
  for (int k = 0; k < 3; k++)
    if (!std::isfinite(ps->origin[k]) || !std::isfinite(ps->velocity[k]) || !std::isfinite(ps->viewangles[k]) ||
        !std::isfinite(ent->r.currentOrigin[k]))
      return false;
  return ps->stats[STAT_STAMINA] >= -STAMINA_MAX && ps->stats[STAT_STAMINA] <= STAMINA_MAX && ps->speed >= 0 &&
         ps->speed <= 65535 && ps->gravity >= 0 && ps->gravity <= 65535 &&
         ps->commandTime <= level.levelTime + MAX_COMMAND_AHEAD + MAX_PMOVE_MSEC && ent->health >= HEALTH_FLOOR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The room and the host's files are loaded once per process. What an input changes is set again
  // below for each run.
  static bool ready;
  if (!ready) {
    std::string why;
    mwScene scene;
    SmallRoom(&scene);
    if (!PmHost_Start(CDM_SOURCE_DIR "/main", &why) || !PmHost_LoadScene(scene, &why)) {
      fprintf(stderr, "game_think_fuzz: %s\n", why.c_str());
      abort();
    }
    dllEntry(FuzzSystemCall);  // the movement host read the files; this one serves the level
    ready = true;
  }
  Reader in = {data, size};

  memset(&level, 0, sizeof(level));
  level.maxclients = MAX_CLIENTS;
  // Large enough that the times set back from it stay positive: the furthest, 65535 ms, still
  // leaves 34465.
  level.levelTime = level.startTime = 100000;
  G_InitEntityArrays();
  for (auto &table : g_classRegions) table.count = 0;
  for (auto &table : g_armourRegions) table.count = 0;
  // The settings, from their defaults to anything a server operator could type.
  pmove_msec.integer = in.Byte() % 40;
  pmove_fixed.integer = in.Byte() & 1;
  pmove_accurate.integer = in.Byte() & 1;
  g_smoothClients.integer = in.Byte() & 1;
  g_unlagged.integer = in.Byte() & 1;
  // Runs from -16384 to 49151, and gravity below from -65536 to 196604. Both reach outside what
  // InBounds accepts for the player state, so the think has to bring them into range.
  g_speed.value = (float)(in.Short() - 16384);
  g_gravity.value = (float)(in.Short() * 4 - 65536);
  g_knockback.value = (float)in.Short();
  g_shove.value = in.Unit() * 20;
  g_friendlyFire.integer = in.Byte() & 1;
  g_freeFundPeriod.integer = in.Byte() % 4;
  g_inactivity.integer = in.Byte() % 4;
  Zu_strncpyz(g_inactivity.string, va("%d%s", g_inactivity.integer, in.Byte() & 1 ? "s" : ""),
              sizeof(g_inactivity.string));
  level.surrenderTeam = in.Byte() % 3;

  gentity_t *players[FUZZ_PLAYERS];
  players[0] = SetUpPlayer(0, TEAM_ALIENS, CLS_BUILDER + in.Byte() % (CLS_LEVEL4 - CLS_BUILDER + 1), &in);
  players[1] = SetUpPlayer(1, TEAM_HUMANS, in.Byte() & 1 ? CLS_HUMAN_BSUIT : CLS_HUMAN_BASE, &in);
  players[2] = SetUpPlayer(2, TEAM_NONE, CLS_SPECTATOR, &in);
  players[3] = SetUpPlayer(3, TEAM_NONE, CLS_SPECTATOR, &in);
  // Must follow SetUpPlayer, which makes every teamless client a free spectator with no target.
  g_clients[3].sess.spectatorState = SPECTATOR_FOLLOW;
  g_clients[3].sess.spectatorClient = 1;

  // Commands a step at a time: the byte chooses the player, or ends a frame.
  for (int step = 0; step < MAX_STEPS && in.at < in.size; step++) {
    int choice = in.Byte();
    if (choice >= 0xF0) {
      level.previousTime = level.levelTime;
      // Frames last from 8 to 758 ms; 0xF3, for example, gives 8 + 3 * 50 = 158.
      level.levelTime += 8 + (choice & 0xF) * 50;
      // A game error ends only this call, and the steps go on with whatever state it left.
      GameFuzz_Catch([] {
        for (int n = 0; n < FUZZ_PLAYERS; n++)
          if (g_entities[n].inuse) ClientEndFrame(&g_entities[n]);
        G_UnlaggedStore();
      });
    } else {
      gentity_t *ent = players[choice % FUZZ_PLAYERS];
      usercmd_t *cmd = &ent->client->pers.cmd;
      int ahead = in.Byte();
      // Bytes below 250 put the command from 125 ms behind the level time to 124 ms ahead. The
      // last six jump ahead by 3000 to 18000 ms, to test the limit on command time.
      cmd->serverTime = ahead < 250 ? level.levelTime + ahead - 125 : level.levelTime + (ahead - 249) * 3000;
      cmd->angles[PITCH] = in.Short();
      cmd->angles[YAW] = in.Short();
      cmd->forwardmove = (int8_t)in.Signed();
      cmd->rightmove = (int8_t)in.Signed();
      cmd->upmove = (int8_t)in.Signed();
      cmd->buttons = (uint16_t)in.Short();
      cmd->weapon = (uint8_t)in.Byte();
      // Set for choices 0x80 to 0xEF, as higher ones end a frame. The choice 0x86 is 134, so it
      // picks player 134 % 4 = 2 and forces the gesture.
      if (choice & 0x80) ent->flags |= FL_FORCE_GESTURE;
      GameFuzz_Catch([ent] { ClientThinkCommand(ent); });
    }
    // All the players are checked, not just the one that acted, since one client's think may
    // change another's state.
    for (gentity_t *ent : players)
      if (ent->client->pers.connected == CON_CONNECTED && !InBounds(ent)) abort();
  }
  return 0;
}
