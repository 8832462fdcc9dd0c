// The client entry points the engine drives through vmMain. Until players can
// spawn, the game turns connections away: a player accepted now would enter a
// level with no spawn point, no team and no player entity.
#include "g_local.h"

const char *ClientConnect(int clientNum, bool firstTime) { return "The game is not ready for players"; }

void ClientBegin(int clientNum) {}

const char *ClientUserinfoChanged(int clientNum, bool forceName) { return nullptr; }

void ClientDisconnect(int clientNum) {}

void G_AddCredits(gclient_t *client, short credits, bool cap) {
  int capAmount = client->pers.team == TEAM_ALIENS ? ALIEN_MAX_CREDITS : HUMAN_MAX_CREDITS;
  if (!cap || credits <= 0) {
    client->pers.credit += credits;
  } else if (client->pers.credit < capAmount) {
    client->pers.credit += credits;
    if (client->pers.credit > capAmount) client->pers.credit = capAmount;
  }
  if (client->pers.credit < 0) client->pers.credit = 0;
  client->ps.persistant[PERS_CREDIT] = client->pers.credit;
}
