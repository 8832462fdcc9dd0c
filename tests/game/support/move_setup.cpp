/*
 * Writes an attribute file and a model file for each test class into the fake engine, has the
 * game's loaders read them, and loads the movement course into the collision world. Tests then
 * drive one player through BG_PlayerMove. Spawn comes before the first Run, since it sets the
 * health, speed, gravity and clock a command works from. The player state and pmext carry over
 * from one Run to the next, while pm is built afresh each time.
 */
#include "support/move_setup.h"

#include <cmath>
#include <cstring>

#include "support/collision/cm_shim.h"
#include "mapwriter.h"

namespace {

const char kAttributes[] =
    "description \"A test class\"\nfovCvar null\nstage 1\nhealth 100\nfallDamage 0.3\nregen 0\nfov 90\nbob 0.002\n"
    "bobCycle 1.0\nstepTime 200\nspeed 1.0\nacceleration 10\nairAcceleration 1\nfriction 6\nstopSpeed 100\n"
    "jumpMagnitude 400\nknockbackScale 1\ncost 0\nvalue 100\nradarFadeOut 0\n";

const char kModel[] =
    "model tester\nskin default\nhud none\nmodelScale 1\nshadowScale 1\nmins -15 -15 -24\nmaxs 15 15 32\n"
    "deadMins -15 -15 -24\ndeadMaxs 15 15 -8\nviewheight 26\nzOffset 0\nname \"Tester\"\nshoulderOffsets 0 0 0\n";

// Both texts are appended to the shared ones: abilities to kAttributes, crouch to kModel. Each
// must therefore hold whole lines that end in a newline, or be empty.
struct TestClass {
  const char *name;
  const char *abilities;
  const char *crouch;  // crouchMaxs and crouchViewheight
};

const TestClass kClasses[] = {
    {"human_base", "takesFallDamage\ncanUseLadders\n", "crouchMaxs 15 15 12\ncrouchViewheight 4\n"},
    {"level1", "wallClimber\n", "crouchMaxs 15 15 32\ncrouchViewheight 26\n"},
    {"level2", "wallJumper\n", "crouchMaxs 15 15 32\ncrouchViewheight 26\n"},
    {"level3", "", "crouchMaxs 15 15 32\ncrouchViewheight 26\n"},  // pounces
    {"level4", "", "crouchMaxs 15 15 32\ncrouchViewheight 26\n"},  // tramples
    {"spectator", "", "crouchMaxs 15 15 32\ncrouchViewheight 26\n"},
};

}  // namespace

MoveTest::MoveTest() : world(engine) {
  for (const TestClass &c : kClasses) {
    std::string base = std::string("configs/classes/") + c.name;
    engine.WriteFile(base + ".attr.cfg", std::string(kAttributes) + c.abilities);
    engine.WriteFile(base + ".model.cfg", std::string(kModel) + c.crouch);
  }
  BG_LoadClassAttrs();
  BG_LoadClassModels();
  // The slash and the dot pin the name down: "/level1." does not match a report on level1upg, a
  // class that has no file here and may be complained about.
  for (const TestClass &c : kClasses)
    EXPECT_EQ(engine.printed.find(std::string("/") + c.name + "."), std::string::npos) << engine.printed;
  engine.printed.clear();  // what the classes without files of their own reported

  mwScene course;
  MW_SceneCourse(&course);
  std::string why;
  EXPECT_TRUE(world.Load(course, "course", &why)) << why;
  memset(&ps, 0, sizeof(ps));
  memset(&pm, 0, sizeof(pm));
}

void MoveTest::Spawn(int pclass, float x, float y, float z, float yaw) {
  memset(&ps, 0, sizeof(ps));
  memset(&pmext, 0, sizeof(pmext));
  VectorSet(ps.origin, x, y, z);
  ps.viewangles[YAW] = yaw;
  // The movement code adds delta_angles to the command's angles, so a command with yaw 0 looks
  // along the spawn's facing. A yaw of 90 is stored as 16384, a quarter of the 65536 steps.
  ps.delta_angles[YAW] = ANGLE2SHORT(yaw);
  ps.stats[STAT_CLASS] = pclass;
  // Relies on the class numbering: from CLS_HUMAN_BASE up all are humans, and what is left besides
  // the spectator is alien.
  ps.stats[STAT_TEAM] = pclass >= CLS_HUMAN_BASE ? TEAM_HUMANS : pclass == CLS_SPECTATOR ? TEAM_NONE : TEAM_ALIENS;
  ps.stats[STAT_HEALTH] = ps.stats[STAT_MAX_HEALTH] = 100;
  ps.stats[STAT_STAMINA] = 2000;
  ps.pm_type = pclass == CLS_SPECTATOR ? PM_SPECTATOR : PM_NORMAL;
  ps.speed = 320;
  ps.gravity = 800;
  ps.viewheight = 26;
  ps.groundEntityNum = ENTITYNUM_NONE;
  ps.commandTime = 1000;
  VectorSet(ps.grapplePoint, 0.0f, 0.0f, 1.0f);
}

usercmd_t MoveTest::Usercmd(const MoveCmd &cmd, int serverTime) const {
  usercmd_t u = {};
  u.serverTime = serverTime;
  u.angles[PITCH] = ANGLE2SHORT(cmd.pitch);
  u.angles[YAW] = ANGLE2SHORT(cmd.yaw);
  u.forwardmove = (int8_t)cmd.forward;
  u.rightmove = (int8_t)cmd.right;
  u.upmove = (int8_t)cmd.up;
  u.buttons = (uint16_t)cmd.buttons;
  u.doubleTap = (uint8_t)cmd.doubleTap;
  u.weapon = (uint8_t)cmd.weapon;
  return u;
}

std::vector<int> MoveTest::Run(const MoveCmd &cmd, int msec) {
  memset(&pm, 0, sizeof(pm));
  pm.ps = &ps;
  pm.pmext = &pmext;
  // The time counts from the player's own clock, so the command lasts msec: after Spawn
  // (commandTime 1000) a first command of 8 ms is stamped 1008.
  pm.cmd = Usercmd(cmd, ps.commandTime + msec);
  pm.tracemask = ps.stats[STAT_HEALTH] > 0 ? MASK_PLAYERSOLID : MASK_DEADSOLID;
  pm.pmove_fixed = fixed;
  pm.pmove_msec = 8;
  pm.pmove_accurate = accurate;
  pm.trace = CMShim_Trace;
  pm.pointcontents = CMShim_PointContents;
  pmext.fallVelocity = 0.0f;

  int sequence = ps.eventSequence;
  BG_PlayerMove(&pm);
  // eventSequence keeps counting while the array holds only the last MAX_PS_EVENTS events, so a
  // command that adds more has overwritten its first ones. The mask below picks the slot and needs
  // that size to be a power of two.
  EXPECT_LE(ps.eventSequence - sequence, MAX_PS_EVENTS) << "events lost from the ring";
  std::vector<int> events;
  for (int i = sequence; i < ps.eventSequence; i++) events.push_back(ps.events[i & (MAX_PS_EVENTS - 1)]);
  return events;
}

// Events are collected after every command, so the list may grow longer than the ring.
std::vector<int> MoveTest::Repeat(const MoveCmd &cmd, int n, int msec) {
  std::vector<int> events;
  for (int i = 0; i < n; i++) {
    std::vector<int> more = Run(cmd, msec);
    events.insert(events.end(), more.begin(), more.end());
  }
  return events;
}

float MoveTest::HorizontalSpeed() const { return sqrtf(ps.velocity[0] * ps.velocity[0] + ps.velocity[1] * ps.velocity[1]); }

// Both ends count, and order and duplicates are kept: 3, 5, 5, 9 between 5 and 8 gives 5, 5.
std::vector<int> EventsBetween(const std::vector<int> &events, int first, int last) {
  std::vector<int> out;
  for (int e : events)
    if (e >= first && e <= last) out.push_back(e);
  return out;
}
