// Buying and selling, and the room a new body needs.
#include <cmath>

#include "g_local.h"

// Trades weapons and upgrades for credits and moves a player between the human bodies when a
// battlesuit is put on or taken off. A purchase looks the name up, checks what stands nearby,
// passes the shared refusals in MayBuy and only then changes stats, ammunition and credits; a sale
// runs the other way and pays the full price back. Steps that can fail, such as finding room for
// the new body, come before anything is given, taken or charged. The two commands handle their
// arguments in turn and publish the player's changed look once at the end.
bool G_RoomForClassChange(gentity_t *ent, int newClass, vec3_t newOrigin) {
  gclient_t *client = ent->client;
  vec3_t fromMins, fromMaxs, toMins, toMaxs;
  BG_ClassBounds(client->ps.stats[STAT_CLASS], fromMins, fromMaxs, nullptr, nullptr, nullptr);
  BG_ClassBounds(newClass, toMins, toMaxs, nullptr, nullptr, nullptr);

  // A wider body may start against a wall: it is tried a little higher, by twice
  // the most it grows sideways, and let down again onto what is below.
  float nudge = 0.0f;
  // Takes the largest growth on any of the four sides. A body going from 15 to 20 units either
  // side grows by 5, so it is tried 10 higher; one that is no wider gives 0 and the traces below
  // have no length.
  for (int axis = 0; axis < 2; axis++) {
    nudge = fmaxf(nudge, toMaxs[axis] - fromMaxs[axis]);
    nudge = fmaxf(nudge, fromMins[axis] - toMins[axis]);
  }
  nudge = nudge > 0.0f ? nudge * 2.0f : 0.0f;

  // The result is written from here on, even when the answer is false, so a caller should pass a
  // separate vector and copy it only on success.
  VectorCopy(client->ps.origin, newOrigin);
  // Keeps the feet at the same height: if the lower bound goes from -24 to -30, the origin rises
  // by 6.
  newOrigin[2] -= toMins[2] - fromMins[2];
  // A player flying through walls needs no room.
  if (client->noclip) return true;

  vec3_t up, down;
  VectorCopy(newOrigin, up);
  up[2] += nudge;
  trace_t tr;
  // The first trace stops early under a low ceiling, and the second starts from where it stopped.
  // The third has no length: it only asks whether the body fits at the place reached. The player's
  // own entity is left out of all three.
  trap_Trace(&tr, newOrigin, toMins, toMaxs, up, ent->s.number, MASK_PLAYERSOLID);
  VectorCopy(tr.endpos, down);
  trap_Trace(&tr, down, toMins, toMaxs, newOrigin, ent->s.number, MASK_PLAYERSOLID);
  VectorCopy(tr.endpos, newOrigin);
  trap_Trace(&tr, newOrigin, toMins, toMaxs, newOrigin, ent->s.number, MASK_PLAYERSOLID);
  return !tr.startsolid && tr.fraction >= 1.0f;
}

// ---- Buying ----

static int ClientNumber(const gentity_t *ent) { return (int)(ent - g_entities); }

// The same reach serves for armouries, reactors and repeaters.
static bool Near(const gentity_t *ent, int buildable) {
  return G_BuildableTypeNearby(ent->client->ps.origin, ARMOURY_REACH, buildable);
}

// Puts the player into the class's body where it has room; false (and the menu)
// when it has none.
static bool ChangeBody(gentity_t *ent, int newClass, int noRoomMenu) {
  // The origin is tried in a local vector, so a failed test leaves the player where it was.
  gclient_t *client = ent->client;
  vec3_t origin;
  if (!G_RoomForClassChange(ent, newClass, origin)) {
    G_SendServerMenu(ClientNumber(ent), noRoomMenu);
    return false;
  }
  VectorCopy(origin, client->ps.origin);
  client->ps.stats[STAT_CLASS] = client->pers.classSelection = newClass;
  // The body jumps: clients must not blend the two positions.
  client->ps.eFlags ^= EF_TELEPORT_BIT;
  return true;
}

// The refusals weapons and upgrades share, in their order; true when none applies.
static bool MayBuy(gentity_t *ent, const char *name, bool held, int team, bool offered, int price, int slots) {
  // One chain, so the player is told only the first reason that applies.
  gclient_t *client = ent->client;
  int clientNum = ClientNumber(ent);
  if (held) {
    G_SendServerMenu(clientNum, MN_H_ITEMHELD);
  } else if (team != TEAM_HUMANS) {
    trap_SendServerCommand(clientNum, "print_tr " QQ("You can't buy alien items\n"));
  } else if (!offered) {
    trap_SendServerCommand(clientNum,
                           va("print_tr %s %s", QQ("You can't buy this item ($1$)\n"), G_QuoteString(name)));
  } else if (client->pers.credit < price) {
    G_SendServerMenu(clientNum, MN_H_NOFUNDS);
  } else if (slots & BG_OccupiedSlots(client->ps.stats)) {
    G_SendServerMenu(clientNum, MN_H_NOSLOTS);
  } else {
    return true;
  }
  return false;
}

static bool BuyWeapon(gentity_t *ent, int weapon, const char *name) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  const weaponAttr_t *attr = BG_WeaponAttrs(weapon);
  bool offered = attr->isPurchasable && BG_WeaponStageAllowed(weapon, g_humanStage.integer) && BG_WeaponEnabled(weapon);
  if (!MayBuy(ent, name, BG_HasWeapon(weapon, ps->stats), attr->team, offered, attr->price, attr->usedSlots))
    return false;
  // Tested before anything is changed or charged; the purchase then ends without a message.
  if (!BG_WeaponSwitchAllowed(ps)) return false;

  ps->stats[STAT_WEAPON] = weapon;
  ps->ammo = attr->maxAmmo;
  // A pack already worn fills an energy weapon to one and a half times its maximum: 200 becomes
  // 300.
  if (attr->usesEnergy && BG_HasUpgrade(UPG_BATTPACK, ps->stats)) ps->ammo = ps->ammo * 3 / 2;
  ps->clips = attr->maxClips;
  G_ForceWeaponSwitch(ent, weapon);
  // Drops any build delay left from an earlier construction kit. SellWeapon relies on this being
  // the case when it refuses to take a kit whose delay still runs.
  ps->stats[STAT_MISC] = 0;
  // The cast narrows the amount, so prices have to fit a short.
  G_AddCredits(client, (short)-attr->price, false);
  return true;
}

static bool BuyUpgrade(gentity_t *ent, int upgrade, const char *name, bool energyOnly) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  const upgradeAttr_t *attr = BG_UpgradeAttrs(upgrade);
  bool offered =
      attr->isPurchasable && BG_UpgradeStageAllowed(upgrade, g_humanStage.integer) && BG_UpgradeEnabled(upgrade);
  if (!MayBuy(ent, name, BG_HasUpgrade(upgrade, ps->stats), attr->team, offered, attr->price, attr->usedSlots))
    return false;

  // Ammunition is a refill, free of charge.
  if (upgrade == UPG_AMMO) {
    G_RefillAmmo(ent, energyOnly);
    return true;
  }
  // The body must change first: without room the suit is neither given nor charged.
  if (upgrade == UPG_BSUIT && !ChangeBody(ent, CLS_HUMAN_BSUIT, MN_H_NOROOMBSUITON)) return false;
  BG_GiveUpgrade(upgrade, ps->stats);
  // Follows BG_GiveUpgrade so that the pack is already held when the refill runs.
  if (upgrade == UPG_BATTPACK) G_RefillAmmo(ent, true);
  G_AddCredits(client, (short)-attr->price, false);
  return true;
}

bool G_BuyItem(gentity_t *ent, const char *name) {
  playerState_t *ps = &ent->client->ps;
  int weapon = BG_WeaponAttrsByName(name)->number;
  int upgrade = BG_UpgradeAttrsByName(name)->number;

  // Away from an armoury a reactor or repeater still recharges energy weapons.
  bool armoury = Near(ent, BLD_ARM);
  // All three must hold away from an armoury: the item is ammunition, the main weapon uses energy,
  // and a reactor or repeater is in reach. The refill is then limited to energy weapons through
  // the last argument of BuyUpgrade.
  if (!armoury) {
    bool energyMain = BG_WeaponAttrs(BG_MainWeapon(ps->stats))->usesEnergy;
    bool power = Near(ent, BLD_REACTOR) || Near(ent, BLD_REPEATER);
    if (upgrade != UPG_AMMO || !energyMain || !power) {
      G_SendServerMenu(ClientNumber(ent),
                       BG_WeaponAttrs(ps->weapon)->usesEnergy ? MN_H_NOENERGYAMMOHERE : MN_H_NOARMOURYHERE);
      return false;
    }
  }
  // A name known as a weapon is never tried as an upgrade.
  if (weapon != WPN_NONE) return BuyWeapon(ent, weapon, name);
  if (upgrade == UPG_NONE) {
    G_SendServerMenu(ClientNumber(ent), MN_H_UNKNOWNITEM);
    return false;
  }
  return BuyUpgrade(ent, upgrade, name, !armoury);
}

// ---- Selling ----

// Only the weapon in the main weapon stat is sold: the blaster every human holds
// is no stock of the armoury's.
static bool SellWeapon(gentity_t *ent, int weapon) {
  playerState_t *ps = &ent->client->ps;
  bool sold = false;
  if (ps->stats[STAT_WEAPON] == weapon) {
    // Buying a weapon zeroes STAT_MISC, so selling a kit and buying it back would otherwise wipe
    // out the delay.
    if (weapon == WPN_CKIT && ps->stats[STAT_MISC] > 0) {
      G_SendServerMenu(ClientNumber(ent), MN_H_ARMOURYBUILDTIMER);
      return false;
    }
    ps->stats[STAT_WEAPON] = WPN_NONE;
    // A chosen structure must not outlast the tool that would place it.
    ps->stats[STAT_BUILDABLE] = BLD_NONE;
    G_AddCredits(ent->client, (short)BG_WeaponAttrs(weapon)->price, false);
    sold = true;
  }
  // Runs after the main weapon stat is cleared, so the sold weapon is no longer held when the
  // switch is made.
  if (weapon == ps->weapon) G_ForceWeaponSwitch(ent, WPN_NONE);
  return sold;
}

static bool SellUpgrade(gentity_t *ent, int upgrade) {
  playerState_t *ps = &ent->client->ps;
  if (!BG_HasUpgrade(upgrade, ps->stats)) return false;
  // Without room for the bare body the sale stops here, with the suit kept and nothing paid.
  if (upgrade == UPG_BSUIT && !ChangeBody(ent, CLS_HUMAN_BASE, MN_H_NOROOMBSUITOFF)) return false;
  // Must come before the refill below, which has to see the player without the pack.
  BG_TakeUpgrade(upgrade, ps->stats);
  // Energy weapons lose what the pack held above their own maximum.
  if (upgrade == UPG_BATTPACK) G_RefillAmmo(ent, true);
  G_AddCredits(ent->client, (short)BG_UpgradeAttrs(upgrade)->price, false);
  return true;
}

bool G_SellWeapons(gentity_t *ent) {
  // Asked once for the whole round, so either every weapon is considered or none.
  if (!BG_WeaponSwitchAllowed(&ent->client->ps)) return false;
  bool sold = false;
  for (int weapon = WPN_NONE + 1; weapon < WPN_NUM_WEAPONS; weapon++)
    if (BG_WeaponAttrs(weapon)->isPurchasable && BG_HasWeapon(weapon, ent->client->ps.stats))
      sold |= SellWeapon(ent, weapon);
  return sold;
}

bool G_SellUpgrades(gentity_t *ent) {
  bool sold = false;
  // SellUpgrade passes over what is not held, and one refusal, such as a suit with no room to take
  // it off, does not stop the rest.
  for (int upgrade = UPG_NONE + 1; upgrade < UPG_NUM_UPGRADES; upgrade++)
    if (BG_UpgradeAttrs(upgrade)->isPurchasable) sold |= SellUpgrade(ent, upgrade);
  return sold;
}

bool G_SellItem(gentity_t *ent, const char *name) {
  playerState_t *ps = &ent->client->ps;
  int clientNum = ClientNumber(ent);
  if (!Near(ent, BLD_ARM)) {
    G_SendServerMenu(clientNum, MN_H_NOARMOURYHERE);
    return false;
  }

  // A name beginning with "weapon" stands for whatever main weapon is carried. With none carried
  // this gives WPN_NONE and the name is tried against the words below.
  int weapon = !Zu_strnicmp(name, "weapon", 6) ? ps->stats[STAT_WEAPON] : BG_WeaponAttrsByName(name)->number;
  if (weapon != WPN_NONE) {
    if (!BG_WeaponSwitchAllowed(ps)) return false;
    if (!BG_WeaponAttrs(weapon)->isPurchasable) {
      trap_SendServerCommand(clientNum, "print_tr " QQ("You can't sell this weapon\n"));
      return false;
    }
    // A known weapon that is not the main one sells nothing and gives no message.
    SellWeapon(ent, weapon);
    return false;
  }

  // What the answer reports is whether an upgrade went: only that changes what
  // others see of the player.
  if (!Zu_stricmp(name, "weapons")) {
    G_SellWeapons(ent);
    return false;
  }
  if (!Zu_stricmp(name, "upgrades")) return G_SellUpgrades(ent);
  if (!Zu_stricmp(name, "all")) {
    // The upgrades go first and their result is kept; a weapon switch that is not allowed now
    // stops only the weapons.
    bool upgrades = G_SellUpgrades(ent);
    G_SellWeapons(ent);
    return upgrades;
  }
  int upgrade = BG_UpgradeAttrsByName(name)->number;
  if (upgrade == UPG_NONE) {
    G_SendServerMenu(clientNum, MN_H_UNKNOWNITEM);
    return false;
  }
  if (!BG_UpgradeAttrs(upgrade)->isPurchasable) {
    trap_SendServerCommand(clientNum, "print_tr " QQ("You can't sell this item\n"));
    return false;
  }
  return SellUpgrade(ent, upgrade);
}

// ---- The commands ----

// The player's configstring shows what it carries.
static void Republish(gentity_t *ent) {
  ClientUserinfoChanged(ClientNumber(ent), false);
  ent->client->pers.infoChangeTime = level.levelTime;
}

// Arguments run from left to right, and a leading '-' sells, so "buy -a b" frees the slots and
// credits of a before b is tried. A refused item does not stop those after it, and the
// configstring is updated once however many succeed.
void Cmd_Buy_f(gentity_t *ent) {
  bool changed = false;
  char arg[MAX_TOKEN_CHARS];
  for (int i = 1; i < trap_Argc(); i++) {
    trap_Argv(i, arg, sizeof(arg));
    changed |= arg[0] == '-' ? G_SellItem(ent, arg + 1) : G_BuyItem(ent, arg);
  }
  if (changed) Republish(ent);
}

void Cmd_Sell_f(gentity_t *ent) {
  bool changed = false;
  char arg[MAX_TOKEN_CHARS];
  for (int i = 1; i < trap_Argc(); i++) {
    trap_Argv(i, arg, sizeof(arg));
    changed |= G_SellItem(ent, arg);
  }
  if (changed) Republish(ent);
}
