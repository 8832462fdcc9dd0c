// The game world's service table, and the services still in their least form:
// weapons switch and refill, and what has no world to act on yet (missiles, zap
// chains, fire modes and special attacks, repair) does nothing.
#include "g_local.h"

#define FORCED_SWITCH_TORSO_ANIM 22  // the torso lowers the weapon
#define FORCED_SWITCH_WEAPON_TIME 250
#define FORCED_SWITCH_GENERIC1 4
#define BATTPACK_AMMO_MODIFIER 1.5f

// ---- Weapons ----

static void ForceWeaponSwitch(gentity_t *ent, int weapon) {
  if (!ent->client) return;
  playerState_t *ps = &ent->client->ps;
  if (ps->weaponstate == WEAPON_RELOADING) {
    ps->torsoAnim = ((ps->torsoAnim & ANIM_TOGGLEBIT) ^ ANIM_TOGGLEBIT) | FORCED_SWITCH_TORSO_ANIM;
    ps->weaponTime = FORCED_SWITCH_WEAPON_TIME;
    ps->weaponstate = WEAPON_READY;
  }
  if (weapon == WPN_NONE || !BG_HasWeapon(weapon, ps->stats)) weapon = BG_MainWeapon(ps->stats);
  ps->persistant[PERS_NEWWEAPON] = weapon;
  ps->pm_flags |= PMF_WEAPON_SWITCH;
  ps->generic1 = FORCED_SWITCH_GENERIC1;
}

static void RefillAmmo(gentity_t *ent, bool energyOnly) {
  if (!ent->client) return;
  playerState_t *ps = &ent->client->ps;
  bool refilled = false, boosted = false;
  for (int weapon = WPN_NONE + 1; weapon < WPN_NUM_WEAPONS; weapon++) {
    const weaponAttr_t *attr = BG_WeaponAttrs(weapon);
    if (!BG_HasWeapon(weapon, ps->stats) || attr->infiniteAmmo) continue;
    if (BG_WeaponIsFull(weapon, ps->stats, ps->ammo, ps->clips)) continue;
    if (energyOnly && !attr->usesEnergy) continue;
    ps->ammo = attr->maxAmmo;
    if (attr->usesEnergy && BG_HasUpgrade(UPG_BATTPACK, ps->stats)) {
      ps->ammo = (int)(ps->ammo * BATTPACK_AMMO_MODIFIER);
      boosted = true;
    }
    ps->clips = attr->maxClips;
    refilled = true;
  }
  if (refilled) G_ForceWeaponSwitch(ent, ps->weapon);
  if (boosted) G_AddEvent(ent, EV_RPTUSE_SOUND, 0);
}

// ---- What does nothing yet ----

static void NothingFor(gentity_t *ent) {}
static void NothingEvery(int msec) {}
static bool NoHit(gentity_t *ent) { return false; }
static void NothingBetween(gentity_t *ent, gentity_t *other) {}

void G_WorldServices(gameServices_t *s) {
  G_LayoutServices(s);
  G_SpawnServices(s);
  G_SensorServices(s);
  s->G_AdvanceMissile = NothingFor;
  s->G_RunZapChains = NothingEvery;
  s->G_DropFromZapChains = NothingFor;

  G_PowerServices(s);
  G_BuildableServices(s);
  G_PlacementServices(s);
  s->G_TryBuildableRepair = NothingFor;
  G_BuildLogServices(s);

  s->G_FirePrimaryMode = NothingFor;
  s->G_FireSecondaryMode = NothingFor;
  s->G_FireThirdMode = NothingFor;
  s->G_Level0BiteCheck = NoHit;
  s->G_Level1GrabCheck = NoHit;
  s->G_Level3PounceCheck = NoHit;
  s->G_Level4TrampleHit = NothingBetween;
  s->G_Level4CrushHit = NothingBetween;
  s->G_ForceWeaponSwitch = ForceWeaponSwitch;
  s->G_RefillAmmo = RefillAmmo;
  G_MoverServices(s);
}
