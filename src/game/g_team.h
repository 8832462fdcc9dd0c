// Teams: reading a team from text, commands to a team, moving players between
// teams, the configstrings each team keeps to itself, locations and the team
// overlay, imbalance warnings and the admin chat; and the session data that keeps a
// client's spectating and ignore list across map changes.
#ifndef GAME_G_TEAM_H
#define GAME_G_TEAM_H

#define TEAM_UNKNOWN NUM_TEAMS  // what G_TeamFromString gives for a word of no team

#define TEAM_STATUS_PERIOD 500  // ms between location and overlay refreshes
#define MAX_TEAM_IMBALANCE_WARNINGS 3
// The overlay text, cut where its server command ("tinfo" and the text) still fits.
#define TEAM_OVERLAY_CHARS (MAX_SERVER_COMMAND_CHARS - 5)
// Locations farther than this (squared distance) do not name where a player is.
#define MAX_LOCATION_DISTANCE_SQUARED 201326592.0f

// ---- Teams (g_team.cpp) ----
// By the first character, in any case: '0' or 's' none, '1' or 'a' aliens, '2' or
// 'h' humans; TEAM_UNKNOWN otherwise.
int G_TeamFromString(const char *text);
// Both are players of the same chosen team.
bool OnSameTeam(const gentity_t *a, const gentity_t *b);
// To the fully connected players of the team, and to spectators allowed to read
// every team's chat.
void G_SendTeamCommand(int team, const char *text);
// The entities within g_sayAreaRange of the entity on each axis, into a list of
// MAX_GENTITIES; their count.
int G_EntitiesInSayArea(const gentity_t *ent, int *list);
// To the entity's team mates within g_sayAreaRange of it on each axis.
void G_AreaTeamCommand(gentity_t *ent, const char *text);
// The fully connected players in the world whose team stat is the team.
clientList_t G_TeamClientMask(int team);
// Keeps each team's vote and stage configstrings from the other team's players.
void G_UpdateTeamRestrictions(void);
// What leaving a team undoes: queues, followers, votes, poison, missiles.
void G_LeaveTeam(gentity_t *ent);
// Moves the player to the team, with its credits rescaled; nothing when it is on it.
void ChangeTeam(gentity_t *ent, int team);
// The nearest location in the entity's potentially visible set, or null.
gentity_t *G_FindLocation(const gentity_t *ent);
// The team mates that changed since the viewer's last overlay, as "tinfo".
void G_SendTeamOverlay(gentity_t *viewer);
// Per frame: locations, overlays and imbalance warnings.
void G_CheckTeamStatus(void);
// The admin chat, from a player or the console (null).
void G_AdminMessage(gentity_t *ent, const char *text);

// ---- Sessions (g_session.cpp) ----
// A fresh session: free spectating from now, nobody followed, nothing ignored.
void G_InitSessionData(gclient_t *client, const char *userinfo);
// The client's session as the last level left it; a missing or malformed one reads
// as zeros and an empty ignore list.
void G_ReadSessionData(gclient_t *client);
void G_WriteClientSessionData(gclient_t *client);
// Every fully connected client's session, at the end of a level.
void G_WriteSessionData(void);

#endif
