// Damage, death and their rewards: every harm in the game goes through G_Damage,
// with knockback, the protections between team mates, the body regions and armour
// of players, poison from boosted aliens and the bookkeeping of kill rewards. The
// means of death are the shared definitions' (meansOfDeath_t).
#ifndef GAME_G_COMBAT_H
#define GAME_G_COMBAT_H

// Damage flags.
#define DAMAGE_RADIUS 0x00000001
#define DAMAGE_NO_ARMOR 0x00000002  // passed by environmental harm; nothing reads it
#define DAMAGE_NO_KNOCKBACK 0x00000004
#define DAMAGE_NO_PROTECTION 0x00000008  // ignores the protections between team mates
#define DAMAGE_NO_LOCDAMAGE 0x00000010   // no point of impact: the body-area average applies

#define KILL_DAMAGE 100000  // more than any health: telefrags, crushes, suicides
#define MAX_KNOCKBACK 200
#define MAX_FALLING_KNOCKBACK 50
#define HEALTH_FLOOR (-999)
#define REGEN_DELAY 2000  // ms after damage before health regenerates
#define RESPAWN_DELAY 1700  // ms a dead player lies before it may respawn
#define DCC_ATTACK_ALERT_PERIOD 10000  // ms between the human base's alarms
#define TEAMKILL_COST_ALIENS 350  // credits and score a team kill or suicide costs
#define TEAMKILL_COST_HUMANS 150

// ---- Damage ----
// Harms the target: nothing for an entity that takes no damage or is dead, while
// the level's exit is queued, or for a noclipping player. A missing inflictor or
// attacker is the world. A direction gives knockback; a point places the hit on the
// body. Ends in the target's pain, or its die (and for others than players its
// "onDie" calls).
void G_Damage(gentity_t *targ, gentity_t *inflictor, gentity_t *attacker, const vec3_t dir, const vec3_t point,
              int damage, int dflags, int mod);
// Splash: everything that can take damage within radius of the origin and in its
// line of fire, falling off linearly to 0 at the radius; true when anything was hit.
bool G_RadiusDamage(const vec3_t origin, gentity_t *attacker, float damage, float radius, gentity_t *ignore,
                    int mod);
// The same for players of other teams than the team only (and no untargetable ones).
bool G_SelectiveRadiusDamage(const vec3_t origin, gentity_t *attacker, float damage, float radius,
                             gentity_t *ignore, int mod, int team);
// Nothing solid lies between the origin and the target's middle, or around it.
bool G_CanDamage(gentity_t *targ, const vec3_t origin);

// ---- Death and rewards ----
// The die callback of players.
void player_die(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod);
// Pays the victim's attackers by the damage each dealt; the total damage recorded.
float G_RewardAttackers(gentity_t *self);
// Players only: score in points of 50 (aliens' halved first), then the ranks.
void G_AddScore(gentity_t *ent, int score);
// The build log entry and the log line of a buildable removed by someone.
void G_LogDestruction(gentity_t *self, gentity_t *actor, int mod);
// The name of a means of death, or its number.
const char *G_MeansOfDeathName(int mod);

// ---- Body regions and armour (locdamage.cfg and .armour files) ----
#define MAX_DAMAGE_REGIONS 16
#define MAX_DAMAGE_REGION_NAME 32   // with its NUL
#define MAX_DAMAGE_REGION_TEXT 8192  // a region file must be smaller than this

// One block of a region file. Heights are fractions of the body from its feet,
// angles whole degrees clockwise from its front; a span with minAngle above
// maxAngle runs through 0.
typedef struct {
  char name[MAX_DAMAGE_REGION_NAME];
  float area;  // of the body's surface the region covers, in turns times heights
  float modifier;
  float minHeight, maxHeight;
  int minAngle, maxAngle;
  bool crouch;  // applies to the crouched body instead of the standing one
} damageRegion_t;

typedef struct {
  damageRegion_t regions[MAX_DAMAGE_REGIONS];
  int count;
} damageRegionTable_t;

extern damageRegionTable_t g_classRegions[CLS_NUM_CLASSES];
extern damageRegionTable_t g_armourRegions[UPG_NUM_UPGRADES];

// Reads every class's and armour's regions at the level start.
void G_InitDamageLocations(void);
// One file into the table; a missing file is reported only when required. Parse
// problems are reported and leave the regions read before them.
void G_ReadDamageRegions(const char *path, damageRegionTable_t *table, bool required);
// The modifier of a hit at the point: 1 without a point, the body-area average
// with DAMAGE_NO_LOCDAMAGE, else the regions the point falls in, times the armour's.
float G_CalcDamageModifier(const vec3_t point, gentity_t *targ, int pclass, int dflags);
// The modifiers of the regions the angle and height fall in, multiplied.
float GetDamageRegionModifier(gentity_t *targ, const damageRegion_t *regions, int count, int angle,
                              float height);
// The average over the body's regions, with the armour held over them.
float GetRegionDamageModifier(gentity_t *targ, int pclass);

#endif
