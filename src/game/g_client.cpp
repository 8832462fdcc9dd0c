// The client entry points the engine drives through vmMain. Until players can
// spawn, the game turns connections away: a player accepted now would enter a
// level with no spawn point, no team and no player entity.
#include "g_local.h"

const char *ClientConnect(int clientNum, bool firstTime) { return "The game is not ready for players"; }

void ClientBegin(int clientNum) {}

const char *ClientUserinfoChanged(int clientNum, bool forceName) { return nullptr; }

void ClientDisconnect(int clientNum) {}

void ClientCommand(int clientNum) {}

void ClientThink(int clientNum) {}
