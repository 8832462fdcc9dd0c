// Client think: commands per second of 64 humans running, strafing and jumping
// about in the courtyard of the default map, each command one ClientThinkCommand
// of 8 ms. Traces are answered as the server answers them: the world model, then
// the box of every linked entity they may reach. The level frame between rounds
// of commands (which frees the commands' event carriers) is not timed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "collision/cm_public.h"
#include "g_local.h"
#include "support/collision/cm_shim.h"
#include "support/collision_world.h"
#include "support/fake_engine.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPlayers = 64;
constexpr int kFrameMsec = 8;

FakeEngine *engine;

// The server's clip: the world, then each linked entity whose box meets the sweep.
void ServerTrace(trace_t *tr, const float *start, const float *mins, const float *maxs, const float *end,
                 int passEntity, int mask) {
  if (!mins) mins = vec3_origin;
  if (!maxs) maxs = vec3_origin;
  CMShim_Trace(tr, start, mins, maxs, end, passEntity, mask);
  vec3_t sweepMins, sweepMaxs;
  for (int k = 0; k < 3; k++) {
    sweepMins[k] = (start[k] < end[k] ? start[k] : end[k]) + mins[k] - 1.0f;
    sweepMaxs[k] = (start[k] > end[k] ? start[k] : end[k]) + maxs[k] + 1.0f;
  }
  for (const auto &entry : engine->linked) {
    const sharedEntity_t *ent = entry.second;
    if (tr->allsolid) return;
    if (entry.first == passEntity || !(ent->r.contents & mask)) continue;
    if (!Zu_BoundsIntersect(sweepMins, sweepMaxs, ent->r.absmin, ent->r.absmax)) continue;
    clipHandle_t box = CM_TempBoxModel(ent->r.mins, ent->r.maxs, false);
    trace_t clip;
    CM_TransformedBoxTrace(&clip, start, end, mins, maxs, box, mask, ent->r.currentOrigin, vec3_origin,
                           CM_TRACE_BOX);
    if (clip.allsolid || clip.startsolid) {
      tr->allsolid |= clip.allsolid;
      tr->startsolid = true;
      tr->entityNum = entry.first;
    }
    if (clip.fraction < tr->fraction) {
      bool startsolid = tr->startsolid;
      *tr = clip;
      tr->startsolid |= startsolid;
      tr->entityNum = entry.first;
    }
  }
}

// The level on the plaza with 64 humans in four rows along the courtyard's north
// wall, clear of the pillars and the mound.
bool StartPlaza(benchmark::State &state, CollisionWorld **world) {
  engine = new FakeEngine;
  fs::copy(fs::path(CDM_SOURCE_DIR) / "main" / "configs", fs::path(engine->root) / "configs",
           fs::copy_options::recursive);
  *world = new CollisionWorld(*engine);
  engine->trace = ServerTrace;
  mwScene scene;
  MW_ScenePlaza(&scene);
  std::string why;
  if (!(*world)->Load(scene, "plaza", &why)) {
    state.SkipWithError(why.c_str());
    return false;
  }
  engine->SetEntityText(scene.entities);
  GameError e = CatchGameError([] { vmMain(GAME_INIT, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); });
  if (e.raised) {
    state.SkipWithError(e.text.c_str());
    return false;
  }

  for (int n = 0; n < kPlayers; n++) {
    gentity_t *ent = &g_entities[n];
    gclient_t *client = &g_clients[n];
    G_InitGentity(ent);
    ent->client = client;
    ent->s.eType = ENT_PLAYER;
    ent->classname = "player";
    ent->takedamage = true;
    ent->die = player_die;
    ent->r.contents = CONTENTS_BODY;
    ent->clipmask = MASK_PLAYERSOLID;
    client->pers.connected = CON_CONNECTED;
    client->pers.team = TEAM_HUMANS;
    client->sess.spectatorClient = -1;
    playerState_t *ps = &client->ps;
    ps->clientNum = n;
    ps->commandTime = level.levelTime;
    ps->stats[STAT_TEAM] = TEAM_HUMANS;
    ps->stats[STAT_CLASS] = CLS_HUMAN_BASE;
    ps->stats[STAT_MAX_HEALTH] = ps->stats[STAT_HEALTH] = ent->health = BG_ClassAttrs(CLS_HUMAN_BASE)->health;
    ps->stats[STAT_STAMINA] = 2000;
    ps->viewheight = BG_ClassModel(CLS_HUMAN_BASE)->viewheight;
    ps->groundEntityNum = ENTITYNUM_NONE;
    VectorSet(ps->grapplePoint, 0, 0, 1);
    ps->delta_angles[YAW] = ANGLE2SHORT(n * 47.0f);  // each its own way
    BG_ClassBounds(CLS_HUMAN_BASE, ent->r.mins, ent->r.maxs, nullptr, nullptr, nullptr);
    vec3_t origin = {-480.0f + 64.0f * (n % 16), 352.0f + 40.0f * (n / 16), 26.125f};
    VectorCopy(origin, ps->origin);
    G_SetOrigin(ent, origin);
    trap_LinkEntity(ent);
  }
  return true;
}

void BM_ClientThinkCommand(benchmark::State &state) {
  CollisionWorld *world = nullptr;
  if (!StartPlaza(state, &world)) return;
  int64_t commands = 0;
  int traces = cm_stats.traces;
  int n = 0;
  for (auto _ : state) {
    gentity_t *ent = &g_entities[n];
    usercmd_t *cmd = &ent->client->pers.cmd;
    memset(cmd, 0, sizeof(*cmd));
    cmd->serverTime = level.levelTime;
    // Runs forward, turning its strafe and jumps over every second or so.
    int phase = (level.levelTime / 1024 + n) & 3;
    cmd->forwardmove = 127;
    cmd->rightmove = (int8_t)(phase == 1 ? 127 : phase == 3 ? -127 : 0);
    cmd->upmove = (int8_t)(phase == 2 && (level.levelTime & 256) ? 127 : 0);
    ClientThinkCommand(ent);
    commands++;
    if (++n == kPlayers) {
      n = 0;
      state.PauseTiming();
      engine->calls.clear();
      engine->printed.clear();
      engine->serverCommands.clear();
      vmMain(GAME_RUN_FRAME, level.levelTime + kFrameMsec, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(commands);
  state.counters["traces/command"] = (double)(cm_stats.traces - traces) / (double)commands;
  // The level ends as the engine ends it: the next run starts a fresh one.
  vmMain(GAME_SHUTDOWN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  delete world;
  delete engine;
  engine = nullptr;
}
BENCHMARK(BM_ClientThinkCommand);

}  // namespace

BENCHMARK_MAIN();
