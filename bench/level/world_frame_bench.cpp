// The game frame with two full bases: 150 buildables a team (the humans' with ten
// repeaters), 16 builders whose placement preview runs every frame and 50 missiles
// kept in flight, on a map-writer hall in the engine's collision model, driven
// through the tests' fake engine with the shipped game data. The time is that of
// one G_RunFrame plus the previews; the counters split it into buildable upkeep,
// thinks, missiles and previews (milliseconds per frame), and give apart the
// fake engine's own share within them: its world queries (traces, point
// contents, entities in a box), which a server answers from its own world.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "g_local.h"
#include "support/collision_world.h"
#include "support/fake_engine.h"

namespace fs = std::filesystem;

namespace {

#define FRAME_MSEC 25
#define BUILDABLES_PER_TEAM 150
#define REPEATERS 10
#define BUILDERS 16
#define MISSILES 50

using Clock = std::chrono::steady_clock;

double upkeepSeconds, thinkSeconds, missileSeconds;
void (*realUpkeep)(gentity_t *, int);
void (*realAdvance)(gentity_t *);
void (*realThinks[MAX_GENTITIES])(gentity_t *);

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Every think of a buildable is timed; whatever it installs next is timed too.
void TimedThink(gentity_t *ent) {
  int n = ent->s.number;
  auto start = Clock::now();
  realThinks[n](ent);
  thinkSeconds += Since(start);
  if (ent->inuse && ent->think != TimedThink) {
    realThinks[n] = ent->think;
    if (ent->think) ent->think = TimedThink;
  }
}

void TimedUpkeep(gentity_t *ent, int msec) {
  if (ent->think && ent->think != TimedThink) {
    realThinks[ent->s.number] = ent->think;
    ent->think = TimedThink;
  }
  double inThinks = thinkSeconds;
  auto start = Clock::now();
  realUpkeep(ent, msec);
  upkeepSeconds += Since(start) - (thinkSeconds - inThinks);
}

void TimedAdvance(gentity_t *ent) {
  auto start = Clock::now();
  realAdvance(ent);
  missileSeconds += Since(start);
}

class Bases {
 public:
  Bases() : world_(engine_) {
    fs::copy(fs::path(CDM_SOURCE_DIR) / "main" / "configs", fs::path(engine_.root) / "configs",
             fs::copy_options::recursive);
    mwScene scene;
    int wall = MW_AddShader(&scene, "textures/bench/wall", 0, MW_CONTENTS_SOLID);
    MW_AddRoom(&scene, {-4096, -4096, 0}, {4096, 4096, 1024}, 16, wall);
    MW_AddEntity(&scene, {{"classname", "worldspawn"}});
    std::string why;
    if (!world_.Load(scene, "bases", &why)) throw std::runtime_error(why);
    engine_.SetCvar("g_humanBuildPoints", "100000");
    engine_.SetCvar("g_alienBuildPoints", "100000");
    engine_.SetEntityText(scene.entities);
    vmMain(GAME_INIT, levelTime_, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

    BuildBase(TEAM_HUMANS, -2000.0f);
    BuildBase(TEAM_ALIENS, 2000.0f);
    for (int i = 0; i < BUILDERS; i++) AddBuilder(i);
    realUpkeep = g_services.G_BuildableUpkeep;
    realAdvance = g_services.G_AdvanceMissile;
    g_services.G_BuildableUpkeep = TimedUpkeep;
    g_services.G_AdvanceMissile = TimedAdvance;
    for (int i = 0; i < 40; i++) Frame();  // construction done, power and zones settled
    engine_.recordCalls = false;  // nothing here reads the record
    engine_.timeWorldQueries = true;
  }
  ~Bases() { vmMain(GAME_SHUTDOWN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
  double WorldQuerySeconds() const { return engine_.worldQuerySeconds; }

  // One frame; the previews' time.
  double Frame() {
    engine_.printed.clear();
    engine_.serverCommands.clear();
    KeepMissiles();
    levelTime_ += FRAME_MSEC;
    vmMain(GAME_RUN_FRAME, levelTime_, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    auto start = Clock::now();
    for (int i = 0; i < BUILDERS; i++) {
      gentity_t *builder = &g_entities[i];
      int buildable = builder->client->ps.stats[STAT_BUILDABLE] & ~STAT_BUILDABLE_VALID;
      vec3_t origin, normal;
      int ground;
      float distance = BG_ClassAttrs(builder->client->ps.stats[STAT_CLASS])->buildDistance;
      G_TestBuildPlacement(builder, buildable, distance, origin, normal, &ground);
    }
    return Since(start);
  }

 private:
  // A grid of buildings 120 apart around the team's core.
  void BuildBase(int team, float x0) {
    static const int human[] = {BLD_TELENODE, BLD_MGTURRET, BLD_TESLA, BLD_ARM, BLD_DCC, BLD_MEDISTAT};
    static const int alien[] = {BLD_EGGPOD, BLD_BARRICADE, BLD_ACID_TUBE, BLD_TRAPPER, BLD_BOOSTER, BLD_HIVE};
    bool humans = team == TEAM_HUMANS;
    Build(humans ? BLD_REACTOR : BLD_OVERMIND, x0, 0);
    int placed = 1, k = 0;
    for (int row = 0; placed < BUILDABLES_PER_TEAM; row++) {
      for (int col = 0; col < 13 && placed < BUILDABLES_PER_TEAM; col++, k++) {
        float x = x0 + (col - 6) * 120.0f, y = (row - 6) * 120.0f;
        if (fabsf(x - x0) < 100 && fabsf(y) < 100) continue;  // the core
        int buildable = humans && placed <= REPEATERS && col % 4 == 0 ? BLD_REPEATER
                                                                     : (humans ? human : alien)[k % 6];
        if (Build(buildable, x, y)) placed++;
      }
    }
  }

  gentity_t *Build(int buildable, float x, float y) {
    gentity_t *placeholder = G_Spawn();
    VectorSet(placeholder->s.pos.trBase, x, y, 60);
    placeholder->s.modelindex = buildable;
    gentity_t *built = G_FinishSpawningBuildable(placeholder, false);
    G_FreeEntity(placeholder);
    return built;
  }

  void AddBuilder(int n) {
    gentity_t *ent = &g_entities[n];
    G_InitGentity(ent);
    ent->client = &g_clients[n];
    gclient_t *client = ent->client;
    bool humans = n % 2 == 0;
    client->pers.connected = CON_CONNECTED;
    client->pers.team = humans ? TEAM_HUMANS : TEAM_ALIENS;
    playerState_t *ps = &client->ps;
    ps->clientNum = n;
    ps->stats[STAT_TEAM] = client->pers.team;
    ps->stats[STAT_CLASS] = humans ? CLS_HUMAN_BASE : CLS_BUILDER;
    ps->stats[STAT_BUILDABLE] = humans ? BLD_MGTURRET : BLD_ACID_TUBE;
    ps->weapon = humans ? WPN_CKIT : WPN_ABUILD;
    ps->viewheight = 26;
    VectorSet(ps->origin, (humans ? -2000.0f : 2000.0f) + 900.0f, (n - 8) * 100.0f, 40);
    VectorSet(ps->viewangles, 20, humans ? 180 : 0, 0);
    ps->groundEntityNum = ENTITYNUM_WORLD;
    BG_ClassBounds(ps->stats[STAT_CLASS], ent->r.mins, ent->r.maxs, nullptr, nullptr, nullptr);
    ent->r.contents = CONTENTS_BODY;
    ent->takedamage = true;
    ent->health = 100;
    G_SetOrigin(ent, ps->origin);
    trap_LinkEntity(ent);
  }

  // Blaster bolts across the open middle of the hall, replaced as they end.
  void KeepMissiles() {
    int flying = 0;
    for (int i = MAX_CLIENTS; i < level.num_entities; i++)
      if (g_entities[i].inuse && g_entities[i].s.eType == ENT_MISSILE) flying++;
    for (; flying < MISSILES; flying++, launched_++) {
      float angle = (float)launched_ * 2.39996f;
      vec3_t start = {0, 0, 300}, dir = {cosf(angle), sinf(angle), 0.05f};
      G_SpawnBlasterBolt(&g_entities[launched_ % BUILDERS], start, dir);
    }
  }

  FakeEngine engine_;
  CollisionWorld world_;
  int levelTime_ = 1000;
  int launched_ = 0;
};

void BM_WorldFrame(benchmark::State &state) {
  Bases bases;
  upkeepSeconds = thinkSeconds = missileSeconds = 0;
  double previewSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    previewSeconds += bases.Frame();
    state.SetIterationTime(Since(start));
  }
  double frames = (double)state.iterations();
  int buildables = 0, missiles = 0;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    buildables += g_entities[i].inuse && g_entities[i].s.eType == ENT_BUILDABLE;
    missiles += g_entities[i].inuse && g_entities[i].s.eType == ENT_MISSILE;
  }
  state.counters["buildables"] = buildables;
  state.counters["missiles"] = missiles;
  state.counters["upkeep_ms"] = upkeepSeconds * 1000.0 / frames;
  state.counters["thinks_ms"] = thinkSeconds * 1000.0 / frames;
  state.counters["missiles_ms"] = missileSeconds * 1000.0 / frames;
  state.counters["previews_ms"] = previewSeconds * 1000.0 / frames;
  state.counters["harness_ms"] = bases.WorldQuerySeconds() * 1000.0 / frames;
}
BENCHMARK(BM_WorldFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
