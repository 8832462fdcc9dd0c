// Building, deconstruction and the equipment commands. Which players may use each
// is the command table's business; these act on what the checks let through.
#include "g_local.h"
#include "g_buildcmds.h"
#include "admin/g_admin.h"

// Turns the builders' and equipment commands into changes of the player's state or of the
// structure looked at. Building only records a choice: the refusals come first, then a placement
// test, and the structure's number goes into STAT_BUILDABLE, with a valid bit when the blueprint
// may be placed. Deconstruction traces from the eye to one of the team's structures and then
// unmarks, marks or removes it, depending on g_markDeconstruct, sudden death and the build delay
// in STAT_MISC. The equipment commands look a name up among upgrades and weapons, and weapon
// switches go through SwitchIfAllowed.
static int ClientNumber(const gentity_t *ent) { return (int)(ent - g_entities); }

// An admin can take a player's building rights away: menu 33 then.
static bool BuildingDenied(gentity_t *ent) {
  const namelogEntry_t *namelog = ent->client->pers.namelog;
  // A client without a namelog entry keeps its building rights.
  if (!namelog || !namelog->denyBuild) return false;
  G_SendServerMenu(ClientNumber(ent), MN_B_REVOKED);
  return true;
}

// ---- build ----

// What a placement refusal shows the builder.
typedef enum {
  SHOW_VALID,    // the blueprint may be placed
  SHOW_INVALID,  // an invalid blueprint and nothing more
  SHOW_MENU      // the menu, unless the client turned blueprint errors off
} refusalShow_t;

// Indexed directly by the code G_TestBuildPlacement returns, so the rows must stay in the order of
// the BR_ values; a row put in between shifts the meaning of those after it. The menu is read for
// SHOW_MENU rows only, which is why the others hold 0.
static const struct {
  int show;  // refusalShow_t
  int menu;
} refusalShows[BR_LAST_SPAWN + 1] = {
    {SHOW_VALID, 0},                      // BR_OK
    {SHOW_INVALID, 0},                    // BR_NO_OVERMIND
    {SHOW_MENU, MN_B_OVERMIND_EXISTS},    // BR_OVERMIND_EXISTS
    {SHOW_MENU, MN_B_ALIEN_NO_BP},        // BR_ALIEN_NO_BP
    {SHOW_VALID, 0},                      // 4
    {SHOW_INVALID, 0},                    // BR_NO_CREEP
    {SHOW_MENU, MN_B_REACTOR_EXISTS},     // BR_REACTOR_EXISTS
    {SHOW_INVALID, 0},                    // BR_NO_POWER
    {SHOW_VALID, 0},                      // 8
    {SHOW_VALID, 0},                      // BR_NO_REACTOR
    {SHOW_VALID, 0},                      // BR_REPEATER_TOO_CLOSE
    {SHOW_MENU, MN_B_HUMAN_NO_BP},        // BR_HUMAN_NO_BP
    {SHOW_MENU, MN_B_NO_DCC},             // BR_NO_DCC
    {SHOW_INVALID, 0},                    // BR_BAD_SURFACE
    {SHOW_INVALID, 0},                    // BR_NO_ROOM
    {SHOW_MENU, MN_B_CANNOT},             // BR_NO_BUILD_ZONE
    {SHOW_MENU, MN_B_LASTSPAWN},          // BR_LAST_SPAWN
};

static int TeamStage(int team) { return team == TEAM_ALIENS ? g_alienStage.integer : g_humanStage.integer; }

// The range test comes before the shift: buildWeapon holds one bit per weapon number, and a number
// outside the enum has no bit there.
static bool BuildWeaponFits(const buildableAttr_t *attr, int weapon) {
  return weapon >= 0 && weapon < WPN_NUM_WEAPONS && (attr->buildWeapon & (1 << weapon));
}

void Cmd_Build_f(gentity_t *ent) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  int clientNum = ClientNumber(ent), team = client->pers.team;

  if (BuildingDenied(ent)) return;
  if (level.surrenderTeam && team == level.surrenderTeam) {
    G_SendServerMenu(clientNum, MN_B_SURRENDER);
    return;
  }

  char name[MAX_TOKEN_CHARS];
  trap_Argv(1, name, sizeof(name));
  const buildableAttr_t *attr = BG_BuildableAttrsByName(name);
  int buildable = attr->number;
  if (G_TimeUntilSuddenDeath() <= 0) {
    G_SendServerMenu(clientNum, MN_B_SUDDENDEATH);
    return;
  }
  // An unknown name arrives as BLD_NONE and stops at the first test, so the later ones see a real
  // structure. All four reasons give the same menu.
  if (buildable == BLD_NONE || !BuildWeaponFits(attr, ps->weapon) || !BG_BuildableEnabled(buildable) ||
      !BG_BuildableStageAllowed(buildable, TeamStage(team))) {
    G_SendServerMenu(clientNum, MN_B_CANNOT);
    return;
  }

  // The class's reach, shortened as the view turns away from the floor it stands on.
  vec3_t forward, up, flat;
  // The factor is the cosine of the angle between the view and the surface underfoot, with the
  // class's own up vector, not the world's. Looking level gives the full buildDistance; looking 60
  // degrees down gives half of it.
  AnglesToVectors(ps->viewangles, forward, nullptr, nullptr);
  BG_ClientUpNormal(ps, up);
  Zu_ProjectPointOnPlane(flat, forward, up);
  NormalizeVectorInPlace(flat);
  float distance = BG_ClassAttrs(ps->stats[STAT_CLASS])->buildDistance * DotProduct(forward, flat);

  // Cleared before the test, so a refusal that ends in a menu leaves no earlier choice behind.
  ps->stats[STAT_BUILDABLE] = BLD_NONE;
  vec3_t origin, normal;
  int groundEntityNum;
  int refusal = G_TestBuildPlacement(ent, buildable, distance, origin, normal, &groundEntityNum);

  // A code the table does not know shows an invalid blueprint.
  int show = refusal >= 0 && refusal <= BR_LAST_SPAWN ? refusalShows[refusal].show : SHOW_INVALID;
  // With blueprint errors turned off, a SHOW_MENU refusal falls through and is shown as an invalid
  // blueprint instead. An out-of-range code became SHOW_INVALID above, so it never indexes the
  // table here.
  if (show == SHOW_MENU && !client->pers.disableBlueprintErrors) {
    G_SendServerMenu(clientNum, refusalShows[refusal].menu);
    return;
  }
  // The number and the valid flag share one stat, so whoever reads it has to separate the bit from
  // the number.
  ps->stats[STAT_BUILDABLE] = buildable | (show == SHOW_VALID ? STAT_BUILDABLE_VALID : 0);
}

// ---- deconstruct and destroy ----

static bool IsBuildTool(int weapon) { return weapon == WPN_ABUILD || weapon == WPN_ABUILDUPG || weapon == WPN_CKIT; }

// The structures MARK_FORCE_CORE marks even when the MARK_ENABLE_BITS are all off.
static bool IsCoreStructure(int buildable) {
  return buildable == BLD_EGGPOD || buildable == BLD_OVERMIND || buildable == BLD_TELENODE || buildable == BLD_REACTOR;
}

// A count of 0 or 1 both make the target the last spawn. Structures other than eggs and telenodes
// never are.
static bool IsLastSpawn(const gentity_t *target, int team) {
  if (target->s.modelindex == BLD_EGGPOD) return team == TEAM_ALIENS && level.numAlienSpawns <= 1;
  if (target->s.modelindex == BLD_TELENODE) return team == TEAM_HUMANS && level.numHumanSpawns <= 1;
  return false;
}

// The time is stamped when a mark is removed as well as when it is set, so undoing a toggle means
// restoring both fields.
static void ToggleMark(gentity_t *target) {
  target->deconstructTime = level.levelTime;
  target->deconstruct = !target->deconstruct;
}

void Cmd_Destroy_f(gentity_t *ent) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  int clientNum = ClientNumber(ent), team = client->pers.team;

  if (BuildingDenied(ent)) return;

  char command[MAX_TOKEN_CHARS], arg[MAX_TOKEN_CHARS];
  trap_Argv(0, command, sizeof(command));
  bool destroy = !Zu_stricmp(command, "destroy");
  bool marked = false;
  // "marked" asks to remove a structure that is already marked. It counts only as the single
  // argument and with MARK_ALLOW_MARKED set; otherwise the command is a plain "deconstruct".
  if (!destroy && trap_Argc() == 2) {
    trap_Argv(1, arg, sizeof(arg));
    marked = !Zu_stricmp(arg, "marked") && (g_markDeconstruct.integer & MARK_ALLOW_MARKED);
  }

  vec3_t eye, forward, end;
  BG_ClientEyeOrigin(ps, eye);
  AnglesToVectors(ps->viewangles, forward, nullptr, nullptr);
  VectorMA(eye, DECONSTRUCT_RANGE, forward, end);
  trace_t tr;
  trap_Trace(&tr, eye, nullptr, nullptr, end, clientNum, MASK_PLAYERSOLID);
  // Nothing in reach, the world itself, and entities that are not the team's own structures end
  // the command without a message.
  if (tr.fraction >= 1.0f || tr.entityNum < 0 || tr.entityNum >= ENTITYNUM_MAX_NORMAL) return;
  gentity_t *target = &g_entities[tr.entityNum];
  if (!target->inuse || target->s.eType != ENT_BUILDABLE || target->buildableTeam != team) return;
  if (!IsBuildTool(ps->weapon)) return;

  // A wreck still standing: its points go back and its attackers are paid.
  if (target->health <= 0) {
    G_QueueReturnedBuildPoints(target);
    G_RewardAttackers(target);
    G_FreeEntity(target);
    return;
  }
  // A plain "deconstruct" on a marked structure takes the mark off. This stands before the sudden
  // death test, so marks can still be removed then.
  if (!destroy && !marked && target->deconstruct) {
    target->deconstruct = false;
    return;
  }

  bool lastSpawn = IsLastSpawn(target, team);
  if (G_TimeUntilSuddenDeath() <= 0) {
    G_SendServerMenu(clientNum, MN_B_SUDDENDEATH);
    return;
  }
  // From here on, marked also implies that the target carries a mark; on an unmarked one the
  // command goes on as a plain "deconstruct".
  if (!target->deconstruct) marked = false;

  // "destroy" ends here, so the marking rules and the build delay below concern "deconstruct"
  // only.
  if (destroy) {
    G_Damage(target, ent, ent, forward, tr.endpos, target->health, 0, MOD_SUICIDE);
    return;
  }

  bool wasMarked = target->deconstruct;
  int wasMarkedTime = target->deconstructTime;
  int mark = g_markDeconstruct.integer;
  bool markingEnabled = (mark & MARK_ENABLE_BITS) != 0;
  bool forced = (mark & MARK_FORCE_CORE) && IsCoreStructure(target->s.modelindex);
  bool protectedSpawn = lastSpawn && !g_cheats.integer;
  // Aliens need no power, so the search runs for human structures only. An unpowered one is
  // neither marked (unless it is the last spawn) nor held back by the build delay: it comes down
  // at once.
  bool alienOrPowered = target->buildableTeam == TEAM_ALIENS || G_SeekPowerSource(target, false);

  bool toggle;
  if (protectedSpawn) {
    toggle = marked || forced || markingEnabled;
    if (!toggle) {
      G_SendServerMenu(clientNum, MN_B_LASTSPAWN);
      return;
    }
  } else {
    // Example: a powered, unmarked reactor with only MARK_FORCE_CORE set gives toggle true, so it
    // is marked and the command ends. With "marked" on a marked one, forced toggles the mark off
    // and the removal goes on below.
    toggle = (forced && alienOrPowered) || (!marked && markingEnabled && alienOrPowered);
  }
  if (toggle) {
    ToggleMark(target);
    if (!marked) return;
  }

  // Only a "marked" request gets this far for a protected spawn; the plain ones returned above,
  // either with a new mark or with this menu.
  if (protectedSpawn) {
    G_SendServerMenu(clientNum, MN_B_LASTSPAWN);
    return;
  }
  // The builder's earlier delay is still running. The mark may have been toggled off just above,
  // so the saved state and time are put back and the structure stays as it was.
  if (ps->stats[STAT_MISC] > 0 && alienOrPowered) {
    target->deconstruct = wasMarked;
    target->deconstructTime = wasMarkedTime;
    G_AddEvent(ent, EV_BUILD_DELAY, clientNum);
    return;
  }
  // Taking down costs a quarter of the build time: a buildTime of 20000 adds 5000. It is added,
  // not assigned, because an unpowered structure can be removed while an older delay still runs.
  if (!g_cheats.integer) ps->stats[STAT_MISC] += BG_BuildableAttrs(target->s.modelindex)->buildTime / 4;
  G_Damage(target, ent, ent, forward, tr.endpos, target->health, 0, MOD_DECONSTRUCT);
  G_FreeEntity(target);
}

// ---- Equipment ----

static void TellNotHeld(gentity_t *ent, const char *name, int upgrade) {
  int clientNum = ClientNumber(ent);
  trap_SendServerCommand(clientNum, va("print_tr %s %s", QQ("You don't have the $1$\n"), G_QuoteString(name)));
  if (upgrade == UPG_MEDKIT) trap_SendServerCommand(clientNum, "vcommand needhealth");
}

// A switch that is not allowed now is dropped without a message.
static void SwitchIfAllowed(gentity_t *ent, int weapon) {
  if (BG_WeaponSwitchAllowed(&ent->client->ps)) G_ForceWeaponSwitch(ent, weapon);
}

void Cmd_ActivateItem_f(gentity_t *ent) {
  playerState_t *ps = &ent->client->ps;
  char name[MAX_TOKEN_CHARS];
  trap_Argv(1, name, sizeof(name));

  // "weapon" puts the blaster away for the main weapon.
  if (!Zu_stricmp(name, "weapon")) {
    if (ps->weapon == WPN_BLASTER) SwitchIfAllowed(ent, WPN_NONE);
    return;
  }
  // Both results are read without a null test, so an unknown name has to come back as a record
  // numbered UPG_NONE or WPN_NONE. The upgrade is tried first.
  int upgrade = BG_UpgradeAttrsByName(name)->number;
  int weapon = BG_WeaponAttrsByName(name)->number;
  if (upgrade != UPG_NONE && BG_HasUpgrade(upgrade, ps->stats)) {
    BG_SetUpgradeActive(upgrade, ps->stats);
    return;
  }
  if (weapon == WPN_NONE || !BG_HasWeapon(weapon, ps->stats)) {
    TellNotHeld(ent, name, upgrade);
    return;
  }
  // Asking for the weapon already in hand does nothing.
  if (weapon != ps->weapon) SwitchIfAllowed(ent, weapon);
}

// Weapons cannot be deactivated: a weapon's name matches no upgrade and gets the "don't have"
// answer.
void Cmd_DeactivateItem_f(gentity_t *ent) {
  playerState_t *ps = &ent->client->ps;
  char name[MAX_TOKEN_CHARS];
  trap_Argv(1, name, sizeof(name));
  int upgrade = BG_UpgradeAttrsByName(name)->number;
  if (upgrade != UPG_NONE && BG_HasUpgrade(upgrade, ps->stats))
    BG_ClearUpgradeActive(upgrade, ps->stats);
  else
    TellNotHeld(ent, name, upgrade);
}

void Cmd_ToggleItem_f(gentity_t *ent) {
  playerState_t *ps = &ent->client->ps;
  char name[MAX_TOKEN_CHARS];
  trap_Argv(1, name, sizeof(name));

  // Any weapon's name swaps the blaster and the main weapon.
  if (BG_WeaponAttrsByName(name)->number != WPN_NONE) {
    SwitchIfAllowed(ent, ps->weapon == WPN_BLASTER ? WPN_NONE : WPN_BLASTER);
    return;
  }
  int upgrade = BG_UpgradeAttrsByName(name)->number;
  if (upgrade == UPG_NONE || !BG_HasUpgrade(upgrade, ps->stats))
    TellNotHeld(ent, name, upgrade);
  else if (BG_IsUpgradeActive(upgrade, ps->stats))
    BG_ClearUpgradeActive(upgrade, ps->stats);
  else
    BG_SetUpgradeActive(upgrade, ps->stats);
}

void Cmd_Reload_f(gentity_t *ent) {
  playerState_t *ps = &ent->client->ps;
  const weaponAttr_t *attr = BG_WeaponAttrs(ps->weapon);
  // Without a spare clip there is nothing to load.
  if (attr->number == WPN_NONE || attr->infiniteAmmo || ps->clips <= 0) return;
  // Worked out in 64 bits so that the product cannot overflow. The battery pack raises an energy
  // weapon's limit by half, rounded down: 200 becomes 300, 25 becomes 37.
  int64_t maxAmmo = attr->maxAmmo;
  if (attr->usesEnergy && BG_HasUpgrade(UPG_BATTPACK, ps->stats)) maxAmmo = maxAmmo * 3 / 2;
  if (ps->ammo >= maxAmmo || ps->weaponstate == WEAPON_RELOADING) return;
  // Only requests the reload; ammo and clips are not touched here.
  ps->pm_flags |= PMF_WEAPON_RELOAD;
}
