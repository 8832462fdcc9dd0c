// Damage: every harm in the game goes through G_Damage. The means of death are the
// shared definitions' (meansOfDeath_t).
#ifndef GAME_G_COMBAT_H
#define GAME_G_COMBAT_H

// Damage flags.
#define DAMAGE_RADIUS 0x00000001
#define DAMAGE_NO_KNOCKBACK 0x00000004
#define DAMAGE_NO_PROTECTION 0x00000008  // ignores the protections between team mates
#define DAMAGE_NO_LOCDAMAGE 0x00000010

#define KILL_DAMAGE 100000  // more than any health: telefrags, crushes, suicides

// Harms the target: nothing for an entity that takes no damage, is dead, or is a
// noclipping player. A missing inflictor or attacker is the world. Ends in the
// target's pain, or its die (and, for others than players, its "onDie" calls).
// Knockback, protection between team mates, body regions and armour are not
// applied yet.
void G_Damage(gentity_t *targ, gentity_t *inflictor, gentity_t *attacker, const vec3_t dir, const vec3_t point,
              int damage, int dflags, int mod);

#endif
