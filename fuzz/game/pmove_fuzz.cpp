// Arbitrary start states and usercmd sequences through player movement on a small
// room with a riser, a ramp, a slick tile, a pool, a ladder and a panel nothing
// climbs. The classes are the shipped ones. Whatever the input, no fault, and every
// float of the state stays finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pm_host.h"

namespace {

#define MAX_COMMANDS 24

void SmallRoom(mwScene *scene) {
  *scene = mwScene();
  int wall = MW_AddShader(scene, "textures/fuzz/wall", 0, MW_CONTENTS_SOLID);
  int slick = MW_AddShader(scene, "textures/fuzz/ice", MW_SURF_SLICK, MW_CONTENTS_SOLID);
  int ladder = MW_AddShader(scene, "textures/fuzz/ladder", MW_SURF_LADDER, MW_CONTENTS_SOLID);
  int noclimb = MW_AddShader(scene, "textures/fuzz/noclimb", MW_SURF_SKY, MW_CONTENTS_SOLID);
  int water = MW_AddShader(scene, "textures/fuzz/water", 0, MW_CONTENTS_WATER);
  MW_AddRoom(scene, {0, 0, 0}, {512, 512, 256}, 16, wall);
  MW_AddBox(scene, {64, 64, 0}, {128, 448, 12}, wall);
  MW_AddRamp(scene, {192, 64, 0}, {320, 192, 100}, 0, +1, wall);
  MW_AddBox(scene, {192, 256, 0}, {320, 320, 1}, slick);
  MW_AddBox(scene, {352, 320, 0}, {496, 496, 48}, water);
  MW_AddBox(scene, {496, 64, 0}, {512, 192, 256}, ladder);
  MW_AddBox(scene, {0, 496, 0}, {128, 512, 256}, noclimb);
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

bool Finite(const float *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready;
  if (!ready) {
    std::string why;
    mwScene scene;
    SmallRoom(&scene);
    if (!PmHost_Start(CDM_SOURCE_DIR "/main", &why) || !PmHost_LoadScene(scene, &why)) {
      fprintf(stderr, "pmove_fuzz: %s\n", why.c_str());
      abort();
    }
    ready = true;
  }
  Reader in = {data, size};

  playerState_t ps;
  pmoveExt_t pmext = {};
  vec3_t origin = {16 + in.Unit() * 480, 16 + in.Unit() * 480, 24 + in.Unit() * 200};
  PmHost_InitPlayer(&ps, in.Byte() % CLS_NUM_CLASSES, origin, in.Unit() * 360);
  ps.pm_type = in.Byte() % (PM_INTERMISSION + 1);
  for (int i = 0; i < 3; i++) ps.velocity[i] = (in.Unit() - 0.5f) * 4000;
  ps.pm_flags = in.Short() | (in.Byte() & 1) << 16;
  ps.pm_time = in.Short() % 3000;
  ps.eFlags = in.Short();
  ps.stats[STAT_STATE] = in.Short();
  ps.stats[STAT_STAMINA] = in.Short() % 4001 - 2000;
  ps.stats[STAT_MISC] = in.Short() % 3001;
  ps.stats[STAT_ITEMS] = in.Short();
  ps.stats[STAT_VIEWLOCK] = in.Byte();
  if (in.Byte() & 1) ps.stats[STAT_HEALTH] = 0;
  ps.persistant[PERS_STATE] = in.Byte() & 0xF;
  ps.groundEntityNum = in.Byte() & 1 ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
  for (int i = 0; i < 3; i++) ps.delta_angles[i] = in.Short();
  // A surface normal of any direction.
  vec3_t normal = {in.Unit() - 0.5f, in.Unit() - 0.5f, in.Unit() - 0.5f};
  if (NormalizeVectorInPlace(normal) > 0.0f) VectorCopy(normal, ps.grapplePoint);
  // The weapon step's part: any weapon held or bought, in any state, with a little
  // ammunition.
  ps.weapon = in.Byte() % WPN_NUM_WEAPONS;
  ps.stats[STAT_WEAPON] = in.Byte() % WPN_NUM_WEAPONS;
  ps.weaponstate = in.Byte() % (WEAPON_CHARGE_HELD + 1);
  ps.weaponTime = in.Short() % 3000;
  ps.ammo = in.Byte();
  ps.clips = in.Byte() % 4;
  ps.persistant[PERS_NEWWEAPON] = in.Byte() % WPN_NUM_WEAPONS;

  pmove_t pm;
  int accurate = in.Byte(), fixed = in.Byte(), msec = 8 + in.Byte() % 26;
  // Commands of up to 117 ms, now and then one of a few seconds (only its last
  // one runs) or one from the past; a bounded number, so that inputs stay quick.
  for (int n = 0; n < MAX_COMMANDS && in.at < in.size; n++) {
    PmHost_InitMove(&pm, &ps, &pmext);
    pm.pmove_accurate = accurate & 1;
    pm.pmove_fixed = fixed & 1;
    pm.pmove_msec = msec;
    int ahead = in.Byte();
    pm.cmd.serverTime = ps.commandTime + (ahead < 250 ? ahead / 2 - 8 : (ahead - 249) * 600);
    pm.cmd.angles[PITCH] = in.Short();
    pm.cmd.angles[YAW] = in.Short();
    pm.cmd.forwardmove = (int8_t)in.Signed();
    pm.cmd.rightmove = (int8_t)in.Signed();
    pm.cmd.upmove = (int8_t)in.Signed();
    pm.cmd.buttons = (uint16_t)in.Short();
    pm.cmd.doubleTap = (uint8_t)(in.Byte() % 8);
    pm.cmd.weapon = (uint8_t)in.Byte();
    BG_PlayerMove(&pm);
    if (!Finite(ps.origin) || !Finite(ps.velocity) || !Finite(ps.viewangles) || !Finite(ps.grapplePoint) ||
        !std::isfinite(pm.xyspeed) || !std::isfinite(pmext.fallVelocity))
      abort();
  }
  return 0;
}
