// The builders' and the equipment commands: "build" chooses the structure to place
// and tells whether it may stand where the builder looks; "deconstruct" and
// "destroy" mark or remove the team's structures; "itemact", "itemdeact",
// "itemtoggle" and "reload" switch and use what a human carries. They only set the
// state that movement and the weapon code act on; the build rules are the world's.
#ifndef GAME_G_BUILDCMDS_H
#define GAME_G_BUILDCMDS_H

struct gentity_t;

// The server menus of refused building and deconstruction.
typedef enum {
  MN_B_CANNOT = 30,     // that structure cannot be built, or not now
  MN_B_LASTSPAWN = 31,  // the team's last spawn cannot go
  MN_B_SUDDENDEATH = 32,
  MN_B_REVOKED = 33,    // building rights taken away
  MN_B_SURRENDER = 34,  // the team admitted defeat
  MN_B_OVERMIND_EXISTS = 35,
  MN_B_ALIEN_NO_BP = 36,
  MN_B_HUMAN_NO_BP = 54,
  MN_B_NO_DCC = 56,
  MN_B_REACTOR_EXISTS = 57
} buildMenu_t;

#define DECONSTRUCT_RANGE 100.0f  // how far from the eye a structure may be taken down

void Cmd_Build_f(gentity_t *ent);
// "deconstruct" and "destroy": which one is argument 0.
void Cmd_Destroy_f(gentity_t *ent);
void Cmd_ActivateItem_f(gentity_t *ent);
void Cmd_DeactivateItem_f(gentity_t *ent);
void Cmd_ToggleItem_f(gentity_t *ent);
void Cmd_Reload_f(gentity_t *ent);

#endif
