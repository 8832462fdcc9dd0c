/*
 * Runs entity physics, and the two calls that kill whatever is in an entity's way, against a
 * collision scene built in code instead of a map. PhysicsTest places a cube, gives it a trajectory
 * and moves the level clock by hand, so a Frame covers a known slice of time and the outcome is
 * read from the trajectory, ground entity and origin. ClearingTest adds killable entities whose
 * die callback writes to a shared list, which the tests compare as a whole to catch both missing
 * and extra deaths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/game_setup.h"
#include "support/trace_scene.h"

namespace {

class PhysicsTest : public GameTest {
 protected:
  // Both times start equal, so a trajectory begun now has run for no time until the first Frame.
  PhysicsTest() : scene(engine) { level.levelTime = level.previousTime = 1000; }

  // A 16-unit cube that moves as a physics object.
  gentity_t *Cube(float x, float y, float z) {
    gentity_t *ent = G_Spawn();
    ent->classname = "cube";
    // The box reaches 8 units below the origin, so over a floor at 0 the cube touches when its
    // origin is at 8.
    VectorSet(ent->r.mins, -8, -8, -8);
    VectorSet(ent->r.maxs, 8, 8, 8);
    ent->clipmask = CONTENTS_SOLID;
    ent->physicsObject = true;
    ent->physicsBounce = 0.6f;
    vec3_t at = {x, y, z};
    G_SetOrigin(ent, at);
    return ent;
  }
  // Falling from where it is.
  void Throw(gentity_t *ent, float vz) {
    // Only the speed and start time are set here; the start point is the one G_SetOrigin stored,
    // so Cube has to come first.
    ent->s.groundEntityNum = ENTITYNUM_NONE;
    ent->s.pos.trType = TR_GRAVITY;
    ent->s.pos.trTime = level.levelTime;
    VectorSet(ent->s.pos.trDelta, 0, 0, vz);
  }
  void Frame(gentity_t *ent, int ms = 50) {
    // The old time is saved before the clock moves, which makes the step exactly ms long.
    level.previousTime = level.levelTime;
    level.levelTime += ms;
    G_RunEntityPhysics(ent);
  }

  TraceScene scene;
};

TEST_F(PhysicsTest, ARestingEntityFallsWithin200msOfLosingItsSupport) {
  scene.AddFloor(0);
  gentity_t *cube = Cube(0, 0, 8.5f);
  cube->s.groundEntityNum = ENTITYNUM_WORLD;
  VectorSet(cube->s.origin2, 0, 0, 1);
  // A full second at rest, with the cube's underside half a unit above the floor: the gap must not
  // count as lost support.
  for (int i = 0; i < 20; i++) Frame(cube);
  EXPECT_EQ(cube->s.pos.trType, TR_STATIC);
  EXPECT_EQ(cube->s.groundEntityNum, ENTITYNUM_WORLD);

  scene.Clear();
  // The loop below gives up after 1000 ms, so an entity that never notices fails the check instead
  // of hanging the test.
  int lost = level.levelTime;
  while (cube->s.groundEntityNum != ENTITYNUM_NONE && level.levelTime - lost < 1000) Frame(cube);
  EXPECT_LE(level.levelTime - lost, ENTITY_PHYSICS_PERIOD);
  // Losing the ground entity is just the start; two more frames give the fall time to show in the
  // trajectory and the origin.
  Frame(cube);
  Frame(cube);
  EXPECT_EQ(cube->s.pos.trType, TR_GRAVITY);
  EXPECT_LT(cube->r.currentOrigin[2], 8.5f);
  EXPECT_TRUE(cube->r.linked);
}

TEST_F(PhysicsTest, ABounceKeepsPhysicsBounceOffAFloorAndLittleOffAnythingElse) {
  // A buildable's attributes choose its floors: the trapper here needs a flat one,
  // or a flat ceiling.
  engine.WriteFile("configs/buildables/trapper.attr.cfg", "minNormal 0.9\nallowInvertNormal\n");
  BG_LoadBuildableAttrs();
  // The upward part of the normal is the cosine of the slope. 30 degrees gives 0.866, enough for a
  // plain entity but under the trapper's 0.9; 50 degrees gives 0.643, too steep for a plain entity
  // as well. 180 degrees gives -1, which the trapper accepts through allowInvertNormal.
  struct Case {
    const char *what;
    float slope;  // degrees
    int hit;      // the entity hit
    int buildable;
    float kept;
  } cases[] = {
      {"floor", 0.0f, ENTITYNUM_WORLD, BLD_NONE, 0.6f},
      {"gentle slope", 30.0f, ENTITYNUM_WORLD, BLD_NONE, 0.6f},
      {"steep slope", 50.0f, ENTITYNUM_WORLD, BLD_NONE, 0.3f},
      {"an entity's top", 0.0f, 100, BLD_NONE, 0.3f},
      {"a buildable on a gentle slope", 30.0f, ENTITYNUM_WORLD, BLD_TRAPPER, 0.3f},
      {"a buildable on the ceiling", 180.0f, ENTITYNUM_WORLD, BLD_TRAPPER, 0.6f},
      {"another buildable on the ceiling", 180.0f, ENTITYNUM_WORLD, BLD_EGGPOD, 0.3f},
  };
  for (const Case &c : cases) {
    gentity_t *cube = Cube(0, 0, 20);
    if (c.buildable) {
      cube->s.eType = ENT_BUILDABLE;
      cube->s.modelindex = c.buildable;
    }
    // On a linear path the speed is trDelta at every moment, so the time of impact within the
    // frame does not affect the expected bounce.
    cube->s.pos.trType = TR_LINEAR;
    cube->s.pos.trTime = level.previousTime = 1000;
    level.levelTime = 1050;
    VectorSet(cube->s.pos.trDelta, 0, 0, -500);
    trace_t tr = {};
    float a = c.slope * M_PI_F / 180.0f;
    VectorSet(tr.plane.normal, sinf(a), 0, cosf(a));
    VectorSet(tr.endpos, 0, 0, 9);
    VectorCopy(tr.endpos, cube->r.currentOrigin);
    tr.fraction = 0.5f;
    tr.entityNum = c.hit;
    G_BounceEntity(cube, &tr);

    vec3_t expected = {0, 0, -500};
    // Mirrors the velocity in the surface: v - 2(v.n)n. At 30 degrees n is (0.5, 0, 0.866) and v.n
    // is -433, so (0, 0, -500) becomes (433, 0, 250), and keeping 0.6 of it leaves (260, 0, 150).
    VectorMA(expected, -2.0f * DotProduct(expected, tr.plane.normal), tr.plane.normal, expected);
    VectorScale(expected, c.kept, expected);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(cube->s.pos.trDelta[i], expected[i], 0.01f) << c.what << " " << i;
    // Off again from where it hit, its origin a unit clear of the surface.
    EXPECT_EQ(cube->s.pos.trTime, 1050) << c.what;
    EXPECT_TRUE(VectorCompare(cube->s.pos.trBase, tr.endpos)) << c.what;
    vec3_t lifted;
    VectorAdd(tr.endpos, tr.plane.normal, lifted);
    EXPECT_TRUE(VectorCompare(cube->r.currentOrigin, lifted)) << c.what;
  }
}

TEST_F(PhysicsTest, AFallBouncesOffTheFloorItHits) {
  scene.AddFloor(0);
  gentity_t *cube = Cube(0, 0, 20);
  // At 500 units a second the cube would drop at least 25 units in 50 ms, but its underside is
  // only 12 above the floor, so the hit falls inside the single frame.
  Throw(cube, -500);
  Frame(cube);
  EXPECT_EQ(cube->s.pos.trType, TR_GRAVITY);
  EXPECT_GT(cube->s.pos.trDelta[2], 0.0f);  // on its way up again
  EXPECT_NEAR(cube->s.pos.trBase[2], 8.0f + TraceScene::kSurfaceEpsilon, 0.001f);
  EXPECT_TRUE(cube->r.linked);
}

TEST_F(PhysicsTest, ASlowBounceComesToRestHalfAUnitOffTheSurface) {
  scene.AddFloor(0);
  gentity_t *cube = Cube(0, 0, 8.5f);
  cube->physicsBounce = 0.3f;
  Throw(cube, -15);  // under 10 after the bounce
  Frame(cube);
  EXPECT_EQ(cube->s.pos.trType, TR_STATIC);
  EXPECT_FLOAT_EQ(cube->r.currentOrigin[2], 8.0f + TraceScene::kSurfaceEpsilon + 0.5f);
  EXPECT_TRUE(VectorCompare(cube->s.origin, cube->r.currentOrigin));
  EXPECT_TRUE(VectorCompare(cube->s.pos.trDelta, vec3_origin));
  EXPECT_EQ(cube->s.groundEntityNum, ENTITYNUM_WORLD);
  vec3_t up = {0, 0, 1};
  EXPECT_TRUE(VectorCompare(cube->s.origin2, up));

  for (int i = 0; i < 10; i++) Frame(cube);  // and stays: its support is there
  EXPECT_EQ(cube->s.groundEntityNum, ENTITYNUM_WORLD);
}

TEST_F(PhysicsTest, LandingInNoDropContentsFreesTheEntity) {
  // The run without the box is the control: the same landing must leave the entity in use.
  for (bool noDrop : {false, true}) {
    scene.Clear();
    scene.AddFloor(0);
    if (noDrop) {
      vec3_t mins = {-100, -100, -50}, maxs = {100, 100, 50};
      scene.AddBox(mins, maxs, (int)CONTENTS_NODROP);
    }
    gentity_t *cube = Cube(0, 0, 20);
    Throw(cube, -500);
    Frame(cube);
    EXPECT_EQ(cube->inuse, !noDrop);
  }
}

// Who died of what, by entity number.
std::vector<std::string> deaths;

// A die callback is a plain function pointer and cannot hold state, hence the global list, which
// the ClearingTest constructor empties for each test.
void RecordDeath(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod) {
  deaths.push_back(std::to_string(self->s.number) + " mod " + std::to_string(mod) + " by " +
                   std::to_string(inflictor->s.number) + "/" + std::to_string(attacker->s.number));
}

class ClearingTest : public PhysicsTest {
 protected:
  gentity_t *Victim(gentity_t *ent, float x) {
    // Player slots are taken straight from g_entities without G_Spawn, so they have to be
    // initialised here.
    if (!ent->inuse) G_InitGentity(ent);
    VectorSet(ent->r.mins, -16, -16, -24);
    VectorSet(ent->r.maxs, 16, 16, 32);
    vec3_t at = {x, 0, 0};
    G_SetOrigin(ent, at);
    ent->takedamage = true;
    ent->health = 100;
    ent->clipmask = CONTENTS_SOLID;
    ent->die = RecordDeath;
    trap_LinkEntity(ent);
    return ent;
  }
  ClearingTest() { deaths.clear(); }
};

TEST_F(ClearingTest, AKillBoxKillsOnlyThePlayersItTouches) {
  gentity_t *arrival = Victim(&g_entities[2], 0);  // a player arriving here
  Victim(&g_entities[0], 20);                       // touching
  Victim(&g_entities[1], 500);                      // far off
  Victim(G_Spawn(), 10);                            // touching, but no player
  G_KillBox(arrival);
  // The arrival is both inflictor and attacker, and is not among the dead although it lies inside
  // its own box.
  EXPECT_EQ(deaths, (std::vector<std::string>{"0 mod 18 by 2/2"}));
  EXPECT_EQ(g_entities[0].health, -999);
}

TEST_F(ClearingTest, ACrusherKillsOnlyWhatIsStuckInsideIt) {
  gentity_t *crusher = G_Spawn();
  VectorSet(crusher->r.mins, -32, -32, -32);
  VectorSet(crusher->r.maxs, 32, 32, 32);
  crusher->r.contents = CONTENTS_SOLID;
  trap_LinkEntity(crusher);
  gentity_t *activator = G_Spawn();

  Victim(G_Spawn(), 0);                           // stuck: crushed
  // From here on each victim differs from the crushed one in a single respect that must spare it.
  Victim(G_Spawn(), 0)->takedamage = false;
  gentity_t *unlinked = Victim(G_Spawn(), 0);
  trap_UnlinkEntity(unlinked);
  Victim(G_Spawn(), 0)->clipmask = 0;
  Victim(&g_entities[3], 0)->client->noclip = true;
  Victim(G_Spawn(), 0)->clipmask = CONTENTS_WATER;  // the crusher does not hold it
  Victim(G_Spawn(), 200);                          // not touching
  G_CrushEntitiesInside(crusher, activator);
  // Relies on G_Spawn handing out consecutive numbers: the crushed victim was spawned right after
  // the activator.
  std::string expected = std::to_string(activator->s.number + 1) + " mod 17 by " +
                         std::to_string(crusher->s.number) + "/" + std::to_string(activator->s.number);
  EXPECT_EQ(deaths, (std::vector<std::string>{expected}));
}

}  // namespace
