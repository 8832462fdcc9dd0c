// The services the game logic asks of the administration (and, later, of the game
// world), reached through one table of function pointers. G_InstallServices fills
// it with the built-in implementations; a unit test replaces any row with answers
// of its own, so a case can be tested without the real administration or world.
//
// Callers use the functions below the table, which keep the services' own names.
#ifndef GAME_G_SERVICES_H
#define GAME_G_SERVICES_H

struct gentity_t;
struct gclient_t;
struct adminRecord_t;
struct adminSpecLock_t;

typedef struct {
  // ---- Administration: admin records, rights and output ----
  int (*admin_readconfig)(gentity_t *caller);  // null: the console
  void (*admin_writeconfig)(void);
  void (*admin_freeall)(void);
  void (*admin_renewchallenge)(void);
  adminRecord_t *(*admin_findbyguid)(const char *guid);
  bool (*admin_isbanned)(gentity_t *ent, char *reason, int size);
  bool (*admin_validatename)(gentity_t *ent, const char *name, char *error, int size);
  bool (*admin_allowed)(gentity_t *ent, const char *flag);
  int (*admin_runcommand)(gentity_t *ent);
  void (*admin_sendallowedcmds)(gentity_t *ent);
  void (*admin_authlog)(gentity_t *ent);
  void (*admin_tell)(gentity_t *ent, const char *message);
  void (*admin_tellplural)(gentity_t *ent, const char *message, int count);
  const char *(*admin_actorname)(gentity_t *ent);
  adminSpecLock_t *(*admin_findspeclock)(gentity_t *ent);
  void (*admin_bufclear)(void);
  void (*admin_bufappend)(gentity_t *ent, const char *text);
  void (*admin_bufflush)(gentity_t *ent);

  // ---- Administration: name log ----
  bool (*G_NamelogAttach)(gclient_t *client);
  void (*G_NamelogDetach)(gclient_t *client);
  void (*G_NamelogRestore)(gclient_t *client);
  void (*G_NamelogAddName)(gclient_t *client);
  void (*G_NamelogSave)(gclient_t *client);
  void (*G_FreeNamelog)(void);

  // ---- Administration: map rotation ----
  void (*G_LoadMapRotations)(void);
  void (*G_DumpMapRotations)(void);
  void (*G_FreeMapRotations)(void);
  bool (*G_MapRotationRunning)(void);
  void (*G_StepMapRotation)(int stepCount);
  bool (*G_MapFileExists)(const char *map);
  void (*G_ListRotation)(gentity_t *ent);  // null: the console
} gameServices_t;

extern gameServices_t g_services;

// Puts the built-in implementation in every row.
void G_InstallServices(void);

// ---- Administration ----
// The console (a null entity) may do everything; a player's rights come from its
// admin record.
// Frees every record and reads the admin file; 1 when it was read.
inline int admin_readconfig(gentity_t *caller) { return g_services.admin_readconfig(caller); }
inline void admin_writeconfig(void) { g_services.admin_writeconfig(); }
// Frees every admin record and defragments the pool.
inline void admin_freeall(void) { g_services.admin_freeall(); }
// Per frame: refreshes at most one admin's public-key challenge.
inline void admin_renewchallenge(void) { g_services.admin_renewchallenge(); }
inline adminRecord_t *admin_findbyguid(const char *guid) { return g_services.admin_findbyguid(guid); }
// True, with the refusal text, for a banned player.
inline bool admin_isbanned(gentity_t *ent, char *reason, int size) {
  return g_services.admin_isbanned(ent, reason, size);
}
// False, with the refusal text, for a name the player may not use.
inline bool admin_validatename(gentity_t *ent, const char *name, char *error, int size) {
  return g_services.admin_validatename(ent, name, error, size);
}
inline bool admin_allowed(gentity_t *ent, const char *flag) { return g_services.admin_allowed(ent, flag); }
// Non-zero when argument 0 of the current command was an admin command (run,
// refused or held back); 0 when it is none.
inline int admin_runcommand(gentity_t *ent) { return g_services.admin_runcommand(ent); }
inline void admin_sendallowedcmds(gentity_t *ent) { g_services.admin_sendallowedcmds(ent); }
inline void admin_authlog(gentity_t *ent) { g_services.admin_authlog(ent); }
// "print_tr %s" with the message (a quoted template and its arguments) to the
// player, or to the server console for null.
inline void admin_tell(gentity_t *ent, const char *message) { g_services.admin_tell(ent, message); }
// "print_tr_p %d %s" the same way.
inline void admin_tellplural(gentity_t *ent, const char *message, int count) {
  g_services.admin_tellplural(ent, message, count);
}
// Whoever runs a command, quoted for a command line: "console" for null.
inline const char *admin_actorname(gentity_t *ent) { return g_services.admin_actorname(ent); }
inline adminSpecLock_t *admin_findspeclock(gentity_t *ent) { return g_services.admin_findspeclock(ent); }
// Paged "print" output to one player or the console.
inline void admin_bufclear(void) { g_services.admin_bufclear(); }
inline void admin_bufappend(gentity_t *ent, const char *text) { g_services.admin_bufappend(ent, text); }
inline void admin_bufflush(gentity_t *ent) { g_services.admin_bufflush(ent); }

// ---- Name log ----
// Finds or makes the client's entry; false when a new one would not fit (the
// connection is then refused).
inline bool G_NamelogAttach(gclient_t *client) { return g_services.G_NamelogAttach(client); }
inline void G_NamelogDetach(gclient_t *client) { g_services.G_NamelogDetach(client); }
inline void G_NamelogRestore(gclient_t *client) { g_services.G_NamelogRestore(client); }
inline void G_NamelogAddName(gclient_t *client) { g_services.G_NamelogAddName(client); }
inline void G_NamelogSave(gclient_t *client) { g_services.G_NamelogSave(client); }
inline void G_FreeNamelog(void) { g_services.G_FreeNamelog(); }

// ---- Map rotation ----
inline void G_LoadMapRotations(void) { g_services.G_LoadMapRotations(); }
inline void G_DumpMapRotations(void) { g_services.G_DumpMapRotations(); }
inline void G_FreeMapRotations(void) { g_services.G_FreeMapRotations(); }
inline bool G_MapRotationRunning(void) { return g_services.G_MapRotationRunning(); }
inline void G_StepMapRotation(int stepCount) { g_services.G_StepMapRotation(stepCount); }
// True when "maps/NAME.bsp" exists.
inline bool G_MapFileExists(const char *map) { return g_services.G_MapFileExists(map); }
inline void G_ListRotation(gentity_t *ent) { g_services.G_ListRotation(ent); }

#endif
