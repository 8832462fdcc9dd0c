// Humans' trade at the armoury, and the room check every change of body needs
// (putting on or taking off the battlesuit, an alien's evolution).
#ifndef GAME_G_BUY_H
#define GAME_G_BUY_H

// The server menus of refused trades.
typedef enum {
  MN_H_UNKNOWNITEM = 42,
  MN_H_NOSLOTS,
  MN_H_NOFUNDS,
  MN_H_ITEMHELD,
  MN_H_NOARMOURYHERE,
  MN_H_NOENERGYAMMOHERE,  // energy ammunition away from every reactor and repeater
  MN_H_NOROOMBSUITON,
  MN_H_NOROOMBSUITOFF,
  MN_H_ARMOURYBUILDTIMER  // the construction kit is kept while its build timer runs
} buyMenu_t;

#define ARMOURY_REACH 100.0f  // half the cube around a player in which an armoury serves it

// "buy": each argument is bought, or sold when it starts with '-'.
void Cmd_Buy_f(gentity_t *ent);
// "sell": each argument is sold.
void Cmd_Sell_f(gentity_t *ent);
// The weapon or upgrade by its name; true when it was bought.
bool G_BuyItem(gentity_t *ent, const char *name);
// The weapon or upgrade by its name ("weapon..." is the main weapon; "weapons",
// "upgrades" and "all" sell everything of a kind); true when an upgrade was sold.
bool G_SellItem(gentity_t *ent, const char *name);
// Every weapon but a construction kit with a running build timer; true when
// anything was refunded.
bool G_SellWeapons(gentity_t *ent);
bool G_SellUpgrades(gentity_t *ent);

// True when the player's body can become the class's here. newOrigin gets where the
// new body stands: its bottom where the old one's was, lifted a little when the wider
// box would touch a wall beside it.
bool G_RoomForClassChange(gentity_t *ent, int newClass, vec3_t newOrigin);

#endif
