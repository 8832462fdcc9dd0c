/*
 * Writes config files for the classes, weapons and upgrades into the fake engine, loads them
 * through the game's own config loader, and builds players directly in the entity and client
 * arrays without a client connecting. Player depends on the loading done by the constructor,
 * because health and bounds come from the class tables.
 */
#include "support/player_setup.h"

#include <cstdio>
#include <cstring>

namespace {

struct TestClass {
  int pclass;
  int health;
  float regen, knockbackScale, fallDamage;
};

// What differs from the shared numbers (player_setup.h).
const TestClass kClasses[] = {
    {CLS_SPECTATOR, 100, 0, 1, 0},       {CLS_BUILDER, 100, 0, 1, 0.5f},
    {CLS_BUILDERUPG, 100, 0, 1, 0.5f},   {CLS_LEVEL0, 100, 10, 1, 0.5f},
    {CLS_LEVEL1, 100, 10, 1, 0.5f},      {CLS_LEVEL1UPG, 100, 10, 1, 0.5f},
    {CLS_LEVEL2, 100, 10, 1, 0.5f},      {CLS_LEVEL2UPG, 100, 10, 1, 0.5f},
    {CLS_LEVEL3, 200, 10, 0.5f, 0.5f},   {CLS_LEVEL3UPG, 200, 10, 0.5f, 0.5f},
    {CLS_LEVEL4, 400, 10, 0.25f, 0.5f},  {CLS_HUMAN_BASE, 100, 0, 1, 0.5f},
    {CLS_HUMAN_BSUIT, 100, 0, 1, 0.5f},
};

// These all get the same file with infinite ammo. The rifle is left out because the constructor
// writes it a file of its own, with clips and a reload time.
const char *const kWeapons[] = {"level0", "level1", "level1upg", "level2",  "level2upg", "level3", "level3upg",
                                "level4", "blaster", "psaw",     "shotgun", "lgun",      "mdriver", "chaingun",
                                "flamer", "prifle",  "lcannon",  "grenade", "lockblob",  "hive",    "teslagen",
                                "mgturret", "abuild", "abuildupg", "ckit"};

const char *const kUpgrades[] = {"larmour", "helmet", "medkit", "battpack", "jetpack", "bsuit", "gren", "ammo"};

}  // namespace

PlayerTest::PlayerTest() : scene(engine) {
  char text[1024];
  for (const TestClass &c : kClasses) {
    // Read before any file is loaded, so the name must already be in the game's class table; it
    // becomes both the file name and the model name.
    const char *name = BG_ClassAttrs(c.pclass)->name;
    snprintf(text, sizeof(text),
             "description \"A test class\"\nfovCvar null\nstage 1\nhealth %d\nfallDamage %g\nregen %g\nfov 90\n"
             "bob 0.002\nbobCycle 1.0\nstepTime 200\nspeed %s\nacceleration 10\nairAcceleration 1\nfriction 6\n"
             "stopSpeed 100\njumpMagnitude 270\nknockbackScale %g\ncost 1\nvalue 100\nradarFadeOut 0\n",
             c.health, c.fallDamage, c.regen, c.pclass == CLS_SPECTATOR ? "600" : "1.0", c.knockbackScale);
    engine.WriteFile(std::string("configs/classes/") + name + ".attr.cfg", text);
    snprintf(text, sizeof(text),
             "model %s\nskin default\nhud none\nmodelScale 1\nshadowScale 1\nmins -15 -15 -24\nmaxs 15 15 32\n"
             "crouchMaxs 15 15 16\ndeadMins -15 -15 -24\ndeadMaxs 15 15 -8\nviewheight 26\ncrouchViewheight 12\n"
             "zOffset 0\nname \"Tester\"\nshoulderOffsets 0 0 0\n",
             name);
    engine.WriteFile(std::string("configs/classes/") + name + ".model.cfg", text);
  }
  const char *weaponKeys = "humanName \"Test\"\ndescription null\nstage 1\nteam humans\nprimaryAttackRate 100\n";
  for (const char *name : kWeapons)
    engine.WriteFile(std::string("configs/weapon/") + name + ".attr.cfg",
                     std::string(weaponKeys) + "price 0\ninfiniteAmmo\nknockback 1\n");
  engine.WriteFile("configs/weapon/rifle.attr.cfg",
                   std::string(weaponKeys) + "price 100\nmaxAmmo 30\nmaxClips 3\nreloadTime 2000\nknockback 2\n");
  for (const char *name : kUpgrades)
    engine.WriteFile(std::string("configs/upgrades/") + name + ".attr.cfg",
                     "humanName \"Test\"\ndescription null\nstage 1\nprice 50\nicon null\nteam humans\n");
  BG_LoadAllConfigs();
  // Any print that names one of these folders fails the test and is shown in full.
  for (const char *folder : {"configs/classes/", "configs/weapon/", "configs/upgrades/"})
    EXPECT_EQ(engine.printed.find(folder), std::string::npos) << engine.printed;
  engine.printed.clear();  // the buildables have no files here
  // The base class cleared the calls before this constructor ran, so those made while loading have
  // to be dropped here.
  engine.calls.clear();
}

gentity_t *PlayerTest::Player(int n, int team, int pclass, float x, float y, float z) {
  gentity_t *ent = &g_entities[n];
  gclient_t *client = &g_clients[n];
  // Must come before the memset, which wipes r.linked: a slot used twice would otherwise stay in
  // the engine's list with no flag to tell.
  if (ent->r.linked) trap_UnlinkEntity(ent);
  memset(ent, 0, sizeof(*ent));
  memset(client, 0, sizeof(*client));
  // Has to follow the memset, which would undo it, and precede the fields set below, so that the
  // player's values are the ones that stay.
  G_InitGentity(ent);
  ent->client = client;
  ent->s.eType = ENT_PLAYER;
  ent->classname = "player";
  client->pers.connected = CON_CONNECTED;
  client->pers.team = team;
  snprintf(client->pers.netname, MAX_NETNAME, "Player%d", n);
  // The cleared value 0 would be a valid client number, that of slot 0.
  client->sess.spectatorClient = -1;
  client->ps.clientNum = n;
  client->ps.stats[STAT_TEAM] = team;
  client->ps.stats[STAT_CLASS] = pclass;
  client->ps.stats[STAT_MAX_HEALTH] = BG_ClassAttrs(pclass)->health;
  // Health is held twice, in the entity and in the player state, and both must start out equal.
  client->ps.stats[STAT_HEALTH] = ent->health = BG_ClassAttrs(pclass)->health;
  client->ps.stats[STAT_STAMINA] = 2000;
  client->ps.groundEntityNum = ENTITYNUM_WORLD;
  VectorSet(client->ps.grapplePoint, 0, 0, 1);
  ent->takedamage = true;
  ent->die = player_die;
  ent->r.contents = CONTENTS_BODY;
  ent->clipmask = MASK_PLAYERSOLID;
  BG_ClassBounds(pclass, ent->r.mins, ent->r.maxs, nullptr, nullptr, nullptr);
  vec3_t origin = {x, y, z};
  // The position is also held twice: the player state has its own copy, while the traces of
  // TraceScene place the box by the entity's r.currentOrigin, which G_SetOrigin sets.
  VectorCopy(origin, client->ps.origin);
  G_SetOrigin(ent, origin);
  // Linked last, when box, contents and origin are in place. With the default z of 24 and mins z
  // of -24 the feet are at height 0.
  trap_LinkEntity(ent);
  return ent;
}
