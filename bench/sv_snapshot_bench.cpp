// The server's snapshot work per frame on the default map: 1, 16 and 64 clients
// in the courtyard with 100 or 1000 entities in view, none, a tenth or all of
// them moving between frames, every client acknowledging each snapshot (the
// steady state of deltas). The frame is split into building (visibility and the
// entity ring), delta coding (writing the message) and sending (the channel into
// the loopback ring), shown as counters in milliseconds per frame; the time is
// their sum. Beside each, the floor: writing the same entity deltas (those of the
// entities that moved) and nothing else. Then linking a player box and an area
// query among 1000 entities.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/net_chan.h"
#include "mapwriter.h"
#include "server/server.h"
#include "test_game/test_paths.h"

namespace {

const int kMaxClients = 64;
const int kFrameMsec = 25;  // sv_fps 40

sharedEntity_t entities[MAX_GENTITIES];
playerState_t players[MAX_CLIENTS];
bool worldReady;

// The default map in the collision model and an empty world over it, once.
bool EnsureWorld(benchmark::State &state) {
  if (worldReady) return true;
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  Cvar_Get("dedicated", "1", 0);
  Cvar_Get("com_hunkMegs", "256", 0);
  Com_InitHunkMemory();
  SV_Init();
  mwScene scene;
  MW_ScenePlaza(&scene);
  mwMap map;
  std::string why;
  if (!MW_Build(scene, &map, &why)) {
    state.SkipWithError(why.c_str());
    return false;
  }
  CM_LoadMapFromMemory("maps/plaza.bsp", map.bytes.data(), (int)map.bytes.size(), false, nullptr);

  memset(&sv, 0, sizeof(sv));
  sv.state = SS_GAME;
  sv.gentities = entities;
  sv.gentitySize = sizeof(sharedEntity_t);
  sv.num_entities = MAX_GENTITIES;
  sv.gameClients = players;
  sv.gameClientSize = sizeof(playerState_t);
  SV_ClearWorld();

  svs.clientCount = kMaxClients;
  svs.clients = (client_t *)calloc(kMaxClients, sizeof(client_t));
  svs.numSnapshotEntities = kMaxClients * SNAPSHOT_RING_PER_CLIENT;
  svs.snapshotEntityKeys =
      (snapshotEntityKey_t *)calloc((size_t)svs.numSnapshotEntities, sizeof(snapshotEntityKey_t));
  svs.numSnapshotStates = SV_SnapshotStatesFor(svs.numSnapshotEntities);
  svs.snapshotStates = (entityState_t *)calloc((size_t)svs.numSnapshotStates, sizeof(entityState_t));
  svs.time = 1000;
  worldReady = true;
  return true;
}

void PlaceEntity(int n, int frame, bool moving) {
  sharedEntity_t *ent = &entities[n];
  float origin[3];
  TestPathOrigin(n, 0, origin);
  if (moving && (frame & 1)) origin[1] += 2;
  if (ent->r.linked && !memcmp(origin, ent->s.origin, sizeof(origin))) return;
  memcpy(ent->s.origin, origin, sizeof(origin));
  memcpy(ent->r.currentOrigin, origin, sizeof(origin));
  SV_LinkEntity(ent);
}

// Entities 0..count-1 on the courtyard grid, the first `clients` of them players
// looking from the courtyard's middle; every client starts afresh.
void Populate(int clients, int count) {
  for (int n = 0; n < MAX_GENTITIES; n++) {
    if (entities[n].r.linked) SV_UnlinkEntity(&entities[n]);
  }
  memset(entities, 0, sizeof(entities));
  memset(players, 0, sizeof(players));
  for (int n = 0; n < count; n++) {
    entities[n].s.number = n;
    entities[n].s.modelindex = 1 + n % 7;
    VectorSet(entities[n].r.mins, -TEST_PATHS_BOX, -TEST_PATHS_BOX, -TEST_PATHS_BOX);
    VectorSet(entities[n].r.maxs, TEST_PATHS_BOX, TEST_PATHS_BOX, TEST_PATHS_BOX);
    PlaceEntity(n, 0, false);
  }
  netadr_t loopback;
  memset(&loopback, 0, sizeof(loopback));
  loopback.type = NETADR_LOOPBACK;
  for (int i = 0; i < kMaxClients; i++) {
    client_t *cl = &svs.clients[i];
    SV_FreeClient(cl);
    memset(cl, 0, sizeof(*cl));
    cl->netchan_end_queue = &cl->netchan_start_queue;
    if (i >= clients) continue;
    Netchan_SetupChannel(NS_SERVER, &cl->netchan, loopback, i);
    cl->state = CS_ACTIVE;
    cl->rate = 90000;
    cl->snapshotMsec = 50;
    cl->deltaMessage = -1;
    cl->gentity = &entities[i];
    entities[i].s.number = i;
    players[i].clientNum = i;
    VectorSet(players[i].origin, 0, 0, TEST_PATHS_HEIGHT);
  }
  svs.nextSnapshotEntities = 0;
  svs.nextSnapshotStates = 0;
}

// One game frame: the moving share of the entities steps.
void MoveEntities(int count, int movingPercent, int frame) {
  for (int n = 0; n < count; n++) PlaceEntity(n, frame, n % 100 < movingPercent);
  svs.time += kFrameMsec;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Every client gets its snapshot, as the acknowledged delta of the last one.
void BM_SnapshotFrame(benchmark::State &state) {
  if (!EnsureWorld(state)) return;
  const int clients = (int)state.range(0), count = (int)state.range(1), moving = (int)state.range(2);
  Populate(clients, count);
  static byte buffer[MAX_MSGLEN];
  double build = 0, delta = 0, send = 0;
  int64_t bytes = 0;
  int frame = 0;
  auto runFrame = [&](bool timed) {
    MoveEntities(count, moving, ++frame);
    auto refresh = std::chrono::steady_clock::now();
    SV_RefreshEntityStates();
    if (timed) build += Seconds(refresh, std::chrono::steady_clock::now());
    for (int i = 0; i < clients; i++) {
      client_t *cl = &svs.clients[i];
      auto t0 = std::chrono::steady_clock::now();
      SV_BuildClientSnapshot(cl);
      auto t1 = std::chrono::steady_clock::now();
      msg_t msg;
      MSG_Init(&msg, buffer, sizeof(buffer));
      MSG_WriteLong(&msg, cl->lastClientCommand);
      SV_WritePendingServerCommands(cl, &msg);
      SV_WriteClientSnapshot(cl, &msg);
      auto t2 = std::chrono::steady_clock::now();
      int sequence = cl->netchan.outgoingSequence;
      SV_SendMessageToClient(&msg, cl);
      while (cl->netchan.unsentFragments) SV_TransmitQueuedMessage(cl);
      auto t3 = std::chrono::steady_clock::now();
      // The client has it and says so before the next frame.
      cl->messageAcknowledge = cl->deltaMessage = sequence;
      if (timed) {
        build += Seconds(t0, t1);
        delta += Seconds(t1, t2);
        send += Seconds(t2, t3);
        bytes += msg.curSize;
      }
    }
  };
  runFrame(false);  // the full first snapshots
  for (auto _ : state) {
    double before = build + delta + send;
    runFrame(true);
    state.SetIterationTime(build + delta + send - before);
  }
  double frames = (double)state.iterations();
  state.counters["build_ms"] = 1000 * build / frames;
  state.counters["delta_ms"] = 1000 * delta / frames;
  state.counters["send_ms"] = 1000 * send / frames;
  state.counters["bytes/client"] = (double)bytes / frames / clients;
  NET_ClearLoopback();
}

// Only the entity deltas the same frame writes, for every client: the moved
// entities' old and new states straight from an array, no visibility, no ring,
// no message around them.
void BM_SnapshotFloor(benchmark::State &state) {
  const int clients = (int)state.range(0), count = (int)state.range(1), moving = (int)state.range(2);
  std::vector<entityState_t> before, after;
  for (int n = 0; n < count; n++) {
    if (n % 100 >= moving) continue;
    entityState_t e;
    memset(&e, 0, sizeof(e));
    e.number = n;
    e.modelindex = 1 + n % 7;
    TestPathOrigin(n, 0, e.origin);
    before.push_back(e);
    e.origin[1] += 2;
    after.push_back(e);
  }
  static byte buffer[MAX_MSGLEN];
  for (auto _ : state) {
    for (int i = 0; i < clients; i++) {
      msg_t msg;
      MSG_Init(&msg, buffer, sizeof(buffer));
      for (size_t k = 0; k < before.size(); k++) {
        if (before[k].number != i) MSG_WriteDeltaEntity(&msg, &before[k], &after[k], false);
      }
      benchmark::DoNotOptimize(msg.curSize);
    }
  }
}

void SnapshotArgs(benchmark::internal::Benchmark *b) {
  for (int clients : {1, 16, 64})
    for (int count : {100, 1000})
      for (int moving : {0, 10, 100}) b->Args({clients, count, moving});
  b->ArgNames({"clients", "entities", "moving%"});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SnapshotFrame)->Apply(SnapshotArgs)->UseManualTime();
BENCHMARK(BM_SnapshotFloor)->Apply(SnapshotArgs);

// A player box linked again at one of 1000 places in the courtyard.
void BM_LinkPlayerBox(benchmark::State &state) {
  if (!EnsureWorld(state)) return;
  Populate(0, 0);
  sharedEntity_t *player = &entities[0];
  player->s.number = 0;
  player->r.contents = CONTENTS_BODY;
  VectorSet(player->r.mins, -15, -15, -24);
  VectorSet(player->r.maxs, 15, 15, 32);
  int i = 0;
  for (auto _ : state) {
    TestPathOrigin(i++ % 1000, 0, player->r.currentOrigin);
    SV_LinkEntity(player);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinkPlayerBox);

// A box 128 units across at one of 1000 places, among 1000 linked entities.
void BM_AreaEntities(benchmark::State &state) {
  if (!EnsureWorld(state)) return;
  Populate(0, 1000);
  int list[MAX_GENTITIES];
  int i = 0, found = 0;
  for (auto _ : state) {
    vec3_t centre, mins, maxs;
    TestPathOrigin(i++ % 1000, 0, centre);
    for (int k = 0; k < 3; k++) {
      mins[k] = centre[k] - 64;
      maxs[k] = centre[k] + 64;
    }
    found += SV_AreaEntities(mins, maxs, list, MAX_GENTITIES);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["found"] = (double)found / (double)state.iterations();
}
BENCHMARK(BM_AreaEntities);

}  // namespace

BENCHMARK_MAIN();
