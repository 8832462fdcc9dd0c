// Trajectories against their closed forms, event names and the predictable-event
// ring, the player's entity state, number packing, and the wall-walking geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "support/game_setup.h"

namespace {

// The tests drive the shared BG_ functions on hand-filled structs and compare whole results. Where
// a function loads files, prints, traces or raises a game error, the fixture's engine stands in
// for the real one: a test writes config files or installs a trace callback before the call, and
// reads engine.printed or the text from CatchGameError after it. A playerState_t is often carried
// from one check to the next within a test, so the order of the steps matters.
class SharedMiscTest : public GameTest {};

// Passing a tolerance of 0 turns the comparison into an exact one, which the snapping and copying
// checks use. The default of 1e-3 absorbs float rounding in the sine, gravity and rotation
// results.
void ExpectVector(const vec3_t got, float x, float y, float z, float tolerance = 1e-3f) {
  EXPECT_NEAR(got[0], x, tolerance);
  EXPECT_NEAR(got[1], y, tolerance);
  EXPECT_NEAR(got[2], z, tolerance);
}

// Each row gives a position and a velocity at time t in milliseconds, while trDelta is in units
// per second. For the linear row, (1500 - 1000) / 1000 = 0.5 s at 100 units per second moves x
// from 10 to 60.
TEST_F(SharedMiscTest, TrajectoriesAgainstClosedForms) {
  const float twoPi = 6.2831853f;
  // The clamped rows fix which side the borders belong to: at exactly trTime and at trTime +
  // duration the velocity is still the full delta, and it is zero only outside them. The sine rows
  // with a duration of 0 or less expect the base and no velocity, so the period must not be
  // divided by. The thrown row is 400 * 0.5 - 400 * 0.25 = 100 high after half a second, with its
  // upward speed of 400 just used up at 800 per second squared.
  struct Case {
    const char *what;
    int type, trTime, duration;
    float base[3], delta[3];
    int t;
    float pos[3], vel[3];
  } cases[] = {
      {"static", TR_STATIC, 0, 0, {1, 2, 3}, {9, 9, 9}, 5000, {1, 2, 3}, {0, 0, 0}},
      {"interpolated", TR_INTERPOLATED, 0, 0, {1, 2, 3}, {9, 9, 9}, 5000, {1, 2, 3}, {0, 0, 0}},
      {"linear", TR_LINEAR, 1000, 0, {10, 0, 0}, {100, -20, 0}, 1500, {60, -10, 0}, {100, -20, 0}},
      {"linear before its start", TR_LINEAR, 1000, 0, {10, 0, 0}, {100, 0, 0}, 500, {-40, 0, 0}, {100, 0, 0}},
      {"clamped before", TR_LINEAR_CLAMPED, 1000, 1000, {0, 0, 0}, {100, 0, 0}, 500, {0, 0, 0}, {0, 0, 0}},
      {"clamped at its start", TR_LINEAR_CLAMPED, 1000, 1000, {0, 0, 0}, {100, 0, 0}, 1000, {0, 0, 0}, {100, 0, 0}},
      {"clamped inside", TR_LINEAR_CLAMPED, 1000, 1000, {0, 0, 0}, {100, 0, 0}, 1500, {50, 0, 0}, {100, 0, 0}},
      {"clamped at its end", TR_LINEAR_CLAMPED, 1000, 1000, {0, 0, 0}, {100, 0, 0}, 2000, {100, 0, 0}, {100, 0, 0}},
      {"clamped after", TR_LINEAR_CLAMPED, 1000, 1000, {0, 0, 0}, {100, 0, 0}, 3000, {100, 0, 0}, {0, 0, 0}},
      {"sine at a quarter", TR_SINE, 0, 1000, {0, 0, 5}, {0, 0, 10}, 250, {0, 0, 15}, {0, 0, 0}},
      {"sine at a half", TR_SINE, 0, 1000, {0, 0, 5}, {0, 0, 10}, 500, {0, 0, 5}, {0, 0, -10 * twoPi}},
      {"sine after a period", TR_SINE, 0, 1000, {0, 0, 5}, {0, 0, 10}, 1000, {0, 0, 5}, {0, 0, 10 * twoPi}},
      {"sine after three periods", TR_SINE, 200, 1000, {0, 0, 5}, {0, 0, 10}, 3200, {0, 0, 5}, {0, 0, 10 * twoPi}},
      {"sine of a 2 s period", TR_SINE, 0, 2000, {0, 0, 0}, {4, 0, 0}, 500, {4, 0, 0}, {0, 0, 0}},
      {"sine without a duration", TR_SINE, 0, 0, {1, 2, 3}, {0, 0, 10}, 250, {1, 2, 3}, {0, 0, 0}},
      {"sine with a negative duration", TR_SINE, 0, -40, {1, 2, 3}, {0, 0, 10}, 250, {1, 2, 3}, {0, 0, 0}},
      {"gravity at 1 s", TR_GRAVITY, 0, 0, {0, 0, 1000}, {0, 0, 0}, 1000, {0, 0, 600}, {0, 0, -800}},
      {"gravity thrown", TR_GRAVITY, 2000, 0, {0, 0, 0}, {10, 0, 400}, 2500, {5, 0, 100}, {10, 0, 0}},
      {"buoyant at 1 s", TR_BUOYANT, 0, 0, {0, 0, 0}, {0, 0, 0}, 1000, {0, 0, 400}, {0, 0, 800}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    trajectory_t tr = {};
    tr.trType = c.type;
    tr.trTime = c.trTime;
    tr.trDuration = c.duration;
    VectorCopy(c.base, tr.trBase);
    VectorCopy(c.delta, tr.trDelta);
    vec3_t pos, vel;
    BG_EvaluateTrajectory(&tr, c.t, pos);
    BG_EvaluateTrajectoryDelta(&tr, c.t, vel);
    ExpectVector(pos, c.pos[0], c.pos[1], c.pos[2]);
    ExpectVector(vel, c.vel[0], c.vel[1], c.vel[2]);
  }

  // Type 7 belongs to no trajectory, and both evaluators must stop with a game error naming
  // themselves and the number, rather than return with the output vector unset.
  trajectory_t unknown = {};
  unknown.trType = 7;
  vec3_t out;
  EXPECT_EQ(CatchGameError([&] { BG_EvaluateTrajectory(&unknown, 0, out); }).text,
            "BG_EvaluateTrajectory: unknown trType: 7");
  EXPECT_EQ(CatchGameError([&] { BG_EvaluateTrajectoryDelta(&unknown, 0, out); }).text,
            "BG_EvaluateTrajectoryDelta: unknown trType: 7");
}

// The numbering has a gap: 29 is unknown although 30 has a name. A lookup by event number
// therefore has to tell holes inside the range from numbers past either end, 75 and -1, and
// answers "UNKNOWN" for them all.
TEST_F(SharedMiscTest, EventNames) {
  struct Case {
    int event;
    const char *name;
  } cases[] = {{0, "EV_NONE"},           {29, "UNKNOWN"},   {30, "EV_PLAYER_RESPAWN"}, {59, "EV_HUMAN_BUILDABLE_EXPLOSION"},
               {74, "EV_LEV2_ZAP"},       {75, "UNKNOWN"},   {-1, "UNKNOWN"}};
  for (const Case &c : cases) EXPECT_STREQ(BG_EventName(c.event), c.name) << c.event;
}

TEST_F(SharedMiscTest, PredictableEventsArePublishedOneACall) {
  playerState_t ps = {};
  entityState_t es = {};
  // Event i is stored at sequence i - 1, in slot (i - 1) & 3 of a ring of four. The fifth event
  // has sequence 4, so it lands in slot 0 and overwrites the first.
  for (int i = 1; i <= 5; i++) BG_AddPredictableEvent(EV_STEP_4 + i, 100 + i, &ps);
  EXPECT_EQ(ps.eventSequence, 5);

  // The first of five no longer fits the ring: the last four come out in order.
  for (int i = 2; i <= 5; i++) {
    BG_EntityStateFromPlayerState(&ps, &es, false);
    // The slot number sits in bits 8 and 9 above the event number. For i = 2 the slot is 1, so 256
    // is added. Two equal events in a row thus still give different values in es.event.
    int slot = (i - 1) & 3;
    EXPECT_EQ(es.event, (slot << 8) | (EV_STEP_4 + i)) << i;
    EXPECT_EQ(es.eventParm, 100 + i);
  }
  // The published count has caught up with eventSequence. It also moved past the overwritten
  // event, although only four calls were made for five events.
  EXPECT_EQ(ps.entityEventSequence, 5);
  BG_EntityStateFromPlayerState(&ps, &es, false);
  EXPECT_EQ(es.event, (0 << 8) | (EV_STEP_4 + 5)) << "nothing pending: the event stays";

  // The server's own event goes first and leaves the ring where it was.
  BG_AddPredictableEvent(EV_JUMP, 0, &ps);
  // A predictable jump is now pending as well. The external event is published without slot bits,
  // and entityEventSequence staying at 5 means the jump is still there for a later call.
  ps.externalEvent = EV_PAIN;
  ps.externalEventParm = 42;
  BG_EntityStateFromPlayerState(&ps, &es, false);
  EXPECT_EQ(es.event, EV_PAIN);
  EXPECT_EQ(es.eventParm, 42);
  EXPECT_EQ(ps.entityEventSequence, 5);
}

TEST_F(SharedMiscTest, EntityStateFromPlayerState) {
  playerState_t ps = {};
  ps.clientNum = 7;
  VectorSet(ps.origin, 1.7f, -1.7f, 2.2f);
  VectorSet(ps.velocity, 10, 20, 30);
  VectorSet(ps.viewangles, -45.5f, 90.9f, 0);
  VectorSet(ps.grapplePoint, 0, 0, 1);
  ps.movementDir = 3;
  ps.weapon = WPN_RIFLE;
  ps.legsAnim = 11;
  ps.torsoAnim = 12;
  ps.weaponAnim = 13;
  ps.groundEntityNum = ENTITYNUM_WORLD;
  ps.loopSound = 4;
  ps.otherEntityNum = 99;
  ps.eFlags = EF_DEAD | EF_FIRING;
  ps.stats[STAT_HEALTH] = 50;
  ps.stats[STAT_CLASS] = CLS_HUMAN_BSUIT;
  ps.stats[STAT_TEAM] = TEAM_HUMANS;
  ps.stats[STAT_STATE] = SS_BLOBLOCKED;
  // Upgrade numbers run from 1 to 8, so bits 0, 9 and 30 stand for no upgrade. They are set here
  // to show that modelindex is built from known upgrades and is not a plain copy of the stat.
  ps.stats[STAT_ITEMS] = 1 << 0 | 1 << UPG_HELMET | 1 << UPG_JETPACK | 1 << 9 | 1 << 30;
  // The medkit is marked active without being held, and bit 12 is no upgrade. Neither may reach
  // modelindex2, which leaves the jetpack, the one upgrade here that is both held and active.
  ps.stats[STAT_ACTIVEITEMS] = 1 << UPG_JETPACK | 1 << UPG_MEDKIT | 1 << 12;
  ps.generic1 = 3;

  entityState_t es = {};
  // The last argument asks for snapped vectors. Truncation drops the fraction on both sides of
  // zero, so -1.7 becomes -1 where rounding down would give -2.
  BG_EntityStateFromPlayerState(&ps, &es, true);
  EXPECT_EQ(es.eType, ENT_PLAYER);
  EXPECT_EQ(es.number, 7);
  EXPECT_EQ(es.clientNum, 7);
  EXPECT_EQ(es.pos.trType, TR_INTERPOLATED);
  ExpectVector(es.pos.trBase, 1, -1, 2, 0);  // truncated toward zero
  ExpectVector(es.pos.trDelta, 10, 20, 30, 0);
  EXPECT_EQ(es.apos.trType, TR_INTERPOLATED);
  ExpectVector(es.apos.trBase, -45, 90, 0, 0);
  EXPECT_EQ(es.time2, 3);
  EXPECT_EQ(es.weapon, WPN_RIFLE);
  EXPECT_EQ(es.legsAnim + es.torsoAnim + es.weaponAnim, 11 + 12 + 13);
  EXPECT_EQ(es.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_EQ(es.loopSound, 4);
  EXPECT_EQ(es.otherEntityNum, 99);
  ExpectVector(es.angles2, 0, 0, 1, 0);
  EXPECT_EQ(es.eFlags, EF_FIRING | EF_BLOBLOCKED) << "alive: the dead bit cleared; blob-locked";
  EXPECT_EQ(es.modelindex, 1 << UPG_HELMET | 1 << UPG_JETPACK);
  EXPECT_EQ(es.modelindex2, 1 << UPG_JETPACK);
  // The class goes above the low eight bits and the team into them. With the battlesuit class at
  // 12 the upper part is 12 << 8 = 3072.
  EXPECT_EQ(es.misc, CLS_HUMAN_BSUIT << 8 | TEAM_HUMANS);
  EXPECT_EQ(es.generic1, 3);

  // Without snapping, origin and view angles must come through bit for bit, hence the tolerance of
  // 0 on fractional values.
  BG_EntityStateFromPlayerState(&ps, &es, false);
  ExpectVector(es.pos.trBase, 1.7f, -1.7f, 2.2f, 0);
  ExpectVector(es.apos.trBase, -45.5f, 90.9f, 0, 0);

  // This is the reverse of the flags checked above: EF_DEAD follows from zero health and a stale
  // EF_BLOBLOCKED goes away because the state stat no longer holds SS_BLOBLOCKED. Both bits are
  // derived from the stats on each call, whatever ps.eFlags says.
  ps.stats[STAT_HEALTH] = 0;
  ps.stats[STAT_STATE] = 0;
  ps.eFlags = EF_BLOBLOCKED;
  BG_EntityStateFromPlayerState(&ps, &es, false);
  EXPECT_EQ(es.eFlags, EF_DEAD);

  // The entity type depends on the movement mode and on the spectator state. A following spectator
  // is hidden even in PM_NORMAL, while a dead player stays visible. Health is still 0 from the
  // step before, and the PM_NORMAL row shows that it does not hide the player.
  struct Hidden {
    int pmType, specState, eType;
  } types[] = {
      {PM_NORMAL, SPECTATOR_NOT, ENT_PLAYER},    {PM_DEAD, SPECTATOR_NOT, ENT_PLAYER},
      {PM_SPECTATOR, SPECTATOR_NOT, ENT_INVISIBLE}, {PM_FREEZE, SPECTATOR_NOT, ENT_INVISIBLE},
      {PM_INTERMISSION, SPECTATOR_NOT, ENT_INVISIBLE}, {PM_NORMAL, SPECTATOR_FOLLOW, ENT_INVISIBLE},
  };
  for (const Hidden &h : types) {
    ps.pm_type = h.pmType;
    ps.persistant[PERS_SPECSTATE] = h.specState;
    BG_EntityStateFromPlayerState(&ps, &es, false);
    EXPECT_EQ(es.eType, h.eType) << h.pmType << " " << h.specState;
  }

  // Values outside the accepted range are published as 1, on both sides: 0 and -2 below it, 5
  // above it. The 4 is the highest value here that passes unchanged.
  for (auto [generic1, published] : {std::pair{0, 1}, {1, 1}, {4, 4}, {5, 1}, {-2, 1}}) {
    ps.generic1 = generic1;
    BG_EntityStateFromPlayerState(&ps, &es, false);
    EXPECT_EQ(es.generic1, published) << generic1;
  }

  // The extrapolated form lets clients carry the motion on for 50 ms, no further.
  ps.pm_type = PM_NORMAL;
  VectorSet(ps.origin, 0, 0, 0);
  VectorSet(ps.velocity, 100, 0, 0);
  // The time argument becomes the start of a clamped linear path. At 100 units per second, 25 ms
  // give 2.5 units. At 4000 the path has long ended and holds its last point, 100 * 0.05 = 5.
  BG_EntityStateFromPlayerStateExtrapolated(&ps, &es, 3000, false);
  EXPECT_EQ(es.pos.trType, TR_LINEAR_CLAMPED);
  EXPECT_EQ(es.pos.trTime, 3000);
  EXPECT_EQ(es.pos.trDuration, 50);
  vec3_t at;
  BG_EvaluateTrajectory(&es.pos, 3025, at);
  ExpectVector(at, 2.5f, 0, 0);
  BG_EvaluateTrajectory(&es.pos, 4000, at);
  ExpectVector(at, 5, 0, 0);
}

TEST_F(SharedMiscTest, EntityNumberPacking) {
  const int none = ENTITYNUM_NONE;
  // Each number takes 10 bits, so three fill 30 bits of an int. For example, 6 and 7 give 6 | 7 <<
  // 10 = 7174 in the lower 20 bits, with the filler for the third above them.
  auto Pack = [](int a, int b, int c) { return a | b << 10 | c << 20; };
  // The first number goes alone into misc, and the next nine go in threes into time, time2 and
  // constantLight, which makes ten at most. Places without a number hold ENTITYNUM_NONE, not 0,
  // since 0 is a valid entity number. An eleventh number is dropped with a warning and the first
  // ten are still packed.
  struct Case {
    std::vector<int> numbers;
    int misc, time, time2, constantLight;
    const char *report;
  } cases[] = {
      {{5, 6, 7}, 5, Pack(6, 7, none), Pack(none, none, none), Pack(none, none, none), ""},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 1023}, 0, Pack(1, 2, 3), Pack(4, 5, 6), Pack(7, 8, 1023), ""},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, Pack(1, 2, 3), Pack(4, 5, 6), Pack(7, 8, 9),
       "^3Warning: ^7A maximum of 10 entity numbers can be packed, but BG_PackEntityNumbers was passed 11 "
       "entities\n"},
      {{}, none, Pack(none, none, none), Pack(none, none, none), Pack(none, none, none), ""},
  };
  for (const Case &c : cases) {
    entityState_t es = {};
    // With all bits set beforehand, a function that merely ORs its numbers into the fields would
    // leave -1 behind. The fields have to be cleared or assigned first.
    es.time = es.misc = -1;
    engine.printed.clear();
    BG_PackEntityNumbers(&es, c.numbers.data(), (int)c.numbers.size());
    EXPECT_EQ(es.misc, c.misc);
    EXPECT_EQ(es.time, c.time);
    EXPECT_EQ(es.time2, c.time2);
    EXPECT_EQ(es.constantLight, c.constantLight);
    EXPECT_EQ(engine.printed, c.report);
  }

  entityState_t es = {};
  // 1024 is the first value that needs an eleventh bit, and -1 has all bits set. Either one would
  // spill into the neighbouring numbers of the same field, so both end in a game error. The bad
  // number comes second, after a valid one.
  for (int bad : {1024, -1}) {
    int numbers[] = {1, bad};
    EXPECT_EQ(CatchGameError([&] { BG_PackEntityNumbers(&es, numbers, 2); }).text,
              "BG_PackEntityNumbers passed an entity number (" + std::to_string(bad) + ") which exceeds 10 bits");
  }
}

// The same ps is changed step by step: no flags, the ceiling flag alone, ceiling flag with
// climbing state, then climbing state alone. Only in the last case does the normal come from
// grapplePoint.
TEST_F(SharedMiscTest, UpNormalAndEyeOrigin) {
  playerState_t ps = {};
  VectorSet(ps.origin, 10, 20, 30);
  ps.viewheight = 8;
  VectorSet(ps.grapplePoint, 1, 0, 0);
  vec3_t n, eye;
  BG_ClientUpNormal(&ps, n);
  ExpectVector(n, 0, 0, 1, 0);
  ps.eFlags = EF_WALLCLIMBCEILING;
  BG_ClientUpNormal(&ps, n);
  ExpectVector(n, 0, 0, 1, 0);  // not climbing: the ceiling flag alone does nothing
  ps.stats[STAT_STATE] = SS_WALLCLIMBING;
  BG_ClientUpNormal(&ps, n);
  ExpectVector(n, 0, 0, -1, 0);
  ps.eFlags = 0;
  BG_ClientUpNormal(&ps, n);
  ExpectVector(n, 1, 0, 0, 0);
  // The eye lies viewheight units from the origin along the up normal, not along z. Still climbing
  // the wall that faces +x, x becomes 10 + 8 = 18 and the height stays 30.
  BG_ClientEyeOrigin(&ps, eye);
  ExpectVector(eye, 18, 20, 30, 0);
}

TEST_F(SharedMiscTest, PlacementFromTheView) {
  // The file has to exist before BG_LoadAllConfigs reads it. All expected distances below come
  // from this 100.
  engine.WriteFile("configs/classes/builder.attr.cfg", "buildDistance 100");
  BG_LoadAllConfigs();
  const vec3_t mins = {-15, -15, -10}, maxs = {15, 15, 20};
  // The reach is 100 times the cosine of the pitch: 100 when level, 50 at 60 degrees and 0
  // straight down. The expected height is 10 in each row, because the box reaches 10 below its
  // origin and rests on the floor at 0.
  struct Case {
    const char *what;
    float pitch, yaw;
    float origin[3], angles[3];
  } cases[] = {
      {"level", 0, 90, {0, 100, 10}, {0, 90, 0}},
      {"half down", 60, 0, {50, 0, 10}, {0, 0, 0}},  // the distance shrinks with the view's slope
      {"straight down", 90, 0, {0, 0, 10}, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    playerState_t ps = {};
    ps.clientNum = 5;
    ps.stats[STAT_CLASS] = CLS_BUILDER;
    VectorSet(ps.origin, 0, 0, 24);
    VectorSet(ps.viewangles, c.pitch, c.yaw, 0);
    // The floor at height 0, recording the sweep.
    vec3_t start, end;
    int pass = -1, mask = 0;
    // The callback holds references to this iteration's locals, so it is installed anew for each
    // case and must be called only while they live.
    engine.trace = [&](trace_t *tr, const float *from, const float *boxMins, const float *, const float *to,
                       int passEntity, int contentMask) {
      VectorCopy(from, start);
      VectorCopy(to, end);
      pass = passEntity;
      mask = contentMask;
      memset(tr, 0, sizeof(*tr));
      // The fraction is where the bottom of the box meets height 0. It starts at 24 + 32 = 56 and
      // ends at 24 - 128 = -104, so the bottom has 56 - 10 = 46 of 160 units to fall.
      tr->fraction = (from[2] + boxMins[2]) / (from[2] - to[2]);
      VectorSet(tr->endpos, from[0], from[1], -boxMins[2]);
      VectorSet(tr->plane.normal, 0, 0, 1);
    };
    vec3_t origin, angles;
    trace_t tr;
    BG_PlaceBuildableFromView(&ps, mins, maxs, trap_Trace, origin, angles, &tr);
    ExpectVector(origin, c.origin[0], c.origin[1], c.origin[2], 0.01f);
    EXPECT_NEAR(angles[PITCH], 0.0f, 1e-3f);
    EXPECT_NEAR(angles[ROLL], 0.0f, 1e-3f);
    // Looking straight down leaves no horizontal direction to take a heading from, so yaw is not
    // compared in that case.
    if (strcmp(c.what, "straight down")) EXPECT_NEAR(angles[YAW], c.angles[YAW], 1e-3f);
    EXPECT_FLOAT_EQ(tr.fraction, 46.0f / 160.0f) << "the trace result is handed out";
    // The box swept from 32 above the point to 128 below it, past the builder itself.
    ExpectVector(start, c.origin[0], c.origin[1], 24 + 32, 0.01f);
    ExpectVector(end, c.origin[0], c.origin[1], 24 - 128, 0.01f);
    EXPECT_EQ(pass, 5);
    EXPECT_EQ(mask, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
  }
}

// Without the ceiling flag, the up vector is turned onto the surface normal, or onto its opposite
// when inverse is set. With the flag, the normal serves as the axis of a half turn: about y, z
// ends at -z.
TEST_F(SharedMiscTest, RotateAxisOntoSurfaces) {
  const vec3_t upright[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct Case {
    const char *what;
    float normal[3];
    bool ceiling, inverse, turned;
    float up[3];  // where the axis's up vector lands
  } cases[] = {
      {"wall facing +x", {1, 0, 0}, false, false, true, {1, 0, 0}},
      {"wall facing -y", {0, -1, 0}, false, false, true, {0, -1, 0}},
      {"wall, inverse", {1, 0, 0}, false, true, true, {-1, 0, 0}},
      {"slope", {0.6f, 0, 0.8f}, false, false, true, {0.6f, 0, 0.8f}},
      {"ceiling about y", {0, 1, 0}, true, false, true, {0, 0, -1}},
      {"floor", {0, 0, 1}, false, false, false, {0, 0, 1}},
      // One rounding step too long: without the clamp acos gives NaN.
      {"normal of length 1 + 1e-7", {1e-4f, 0, 1.0000001f}, false, false, true, {0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The nines make sure an output that was never written cannot pass.
    vec3_t out[3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    EXPECT_EQ(BG_RotateAxis(c.normal, upright, out, c.inverse, c.ceiling), c.turned);
    // A false result means no turn was needed, as on a level floor. The test then makes no demand
    // on what is in out.
    if (!c.turned) continue;
    ExpectVector(out[2], c.up[0], c.up[1], c.up[2]);
    // A rotation keeps the three vectors at length 1 and at right angles. Checking this catches a
    // wrong forward or right vector, which the comparison of the up vector alone would miss.
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(VectorMagnitude(out[i]), 1.0f, 1e-4f) << i;
      for (int j = i + 1; j < 3; j++) EXPECT_NEAR(DotProduct(out[i], out[j]), 0.0f, 1e-4f) << i << j;
    }
  }
}

}  // namespace
