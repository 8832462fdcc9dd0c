// Server administration as the game logic sees it: the name-log record, the
// server console commands, and the built-in implementations of the administration
// services (g_services.h).
#ifndef GAME_ADMIN_G_ADMIN_H
#define GAME_ADMIN_G_ADMIN_H

#include "g_local.h"

#define ADMIN_BUFFER_CHARS 32000  // the paged output buffer
#define ADMIN_BUFFER_FLUSH 1008   // appending past this sends the buffer first

#define NAMELOG_NAMES 5
#define NAMELOG_GUID_CHARS 33

// What the game remembers of one player during a level.
typedef struct namelogEntry_t {
  struct namelogEntry_t *next;
  char name[NAMELOG_NAMES][MAX_NETNAME];  // the last names, as typed
  char guid[NAMELOG_GUID_CHARS];
  int slot;            // client number while connected, -1 after
  int banned;          // banned by the ban command since the player last connected
  int nameOffset;      // the current name in the ring
  int nameChangeTime;  // level time of the last name change
  int nameChanges;     // name changes this level
  int voteCount;       // votes called this level
  int unnamedNumber;   // the number of the player's automatic name
  int muted;
  int denyBuild;
  int score;           // saved across a reconnect within the level
  int credits;
  int team;
  int id;              // the number admins use for the entry
} namelogEntry_t;

// ---- Server console commands (g_svcmds.cpp) ----
typedef struct {
  const char *name;
  bool dedicatedOnly;  // a listen server's host has its own command of that name
  void (*handler)(void);
} consoleCmdRow_t;

// Registers the game's console commands with the engine (the dedicated-only ones
// only on a dedicated server).
void G_RegisterConsoleCommands(void);
void G_RemoveConsoleCommands(void);
// Runs the console command being executed when it is the game's; true then.
bool G_DispatchConsoleCommand(void);

// ---- The built-in services, each filling its rows of the table ----
void G_AdminServices(gameServices_t *services);
void G_NamelogServices(gameServices_t *services);
void G_MapRotationServices(gameServices_t *services);

#endif
