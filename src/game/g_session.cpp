// Session data: what a client keeps across map changes and level restarts, in the
// cvars "session%li" (one per client number) and "session".
#include <cstdio>

#include "g_local.h"

// Packs each client's session into one line of text in a cvar and unpacks it again, so that it
// outlives the level's own memory. G_InitSessionData fills a fresh session and saves it at once,
// G_WriteSessionData saves the connected clients, and G_ReadSessionData rebuilds the struct from
// the text. Writer and reader must keep the same field order: time, state, followed client, team,
// ignore list.
#define SESSION_CHARS 1024

static long ClientNumber(const gclient_t *client) { return (long)(client - level.clients); }

void G_InitSessionData(gclient_t *client, const char *userinfo) {
  clientSession_t *sess = &client->sess;
  sess->restartTeam = TEAM_NONE;
  sess->spectatorState = SPECTATOR_FREE;
  sess->spectatorTime = level.levelTime;
  sess->spectatorClient = -1;
  sess->ignoreList = {0, 0};
  G_WriteClientSessionData(client);
}

void G_ReadSessionData(gclient_t *client) {
  char text[SESSION_CHARS];
  trap_GetCvarString(va("session%li", ClientNumber(client)), text, sizeof(text));
  clientSession_t read = {};
  char ignore[CLIENT_LIST_TEXT_CHARS] = "";
  // Cvar text may be empty or cut short, so the count of converted fields is kept and anything but
  // 5 is rejected below.
  int fields = sscanf(text, "%i %i %i %i %16s", &read.spectatorTime, &read.spectatorState, &read.spectatorClient,
                      &read.restartTeam, ignore);
  // A session out of range would index clients and teams that do not exist.
  bool valid = fields == 5 && read.spectatorClient >= -1 && read.spectatorClient < MAX_CLIENTS &&
               read.spectatorState >= SPECTATOR_NOT && read.spectatorState <= SPECTATOR_FOLLOW &&
               read.restartTeam >= TEAM_NONE && read.restartTeam <= TEAM_HUMANS;
  if (!valid) {
    read = {};
    ignore[0] = '\0';
  }
  // Runs after the check, so a rejected line brings no ignore list with it.
  G_ClientListFromText(&read.ignoreList, ignore);
  client->sess = read;
}

void G_WriteClientSessionData(gclient_t *client) {
  const clientSession_t *sess = &client->sess;
  trap_SetCvar(va("session%li", ClientNumber(client)),
               va("%i %i %i %i %s", sess->spectatorTime, sess->spectatorState, sess->spectatorClient,
                  sess->restartTeam, G_ClientListToText(&sess->ignoreList)));
}

void G_WriteSessionData(void) {
  trap_SetCvar("session", va("%i", 0));
  for (int i = 0; i < level.maxclients; i++)
    if (level.clients[i].pers.connected == CON_CONNECTED) G_WriteClientSessionData(&level.clients[i]);
}
