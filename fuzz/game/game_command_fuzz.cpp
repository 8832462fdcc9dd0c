// Arbitrary bytes as a censor file and the commands of four players: the text up
// to the first NUL is the censor list, every line after it one client command,
// its first byte choosing the player (an alien, a human and two spectators) and
// whether cheats are on. Every run ends without a fault; every game-log line is one
// line (no control byte but its newline), every server command fits the protocol,
// the players' credits, origins and steering lock stay within their bounds, and no
// vote's command holds a control byte. The level has a spawn and an intermission
// point, so that team changes run whole.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "game_fuzz_support.h"

#define FUZZ_PLAYERS 4
#define FUZZ_CENSOR_FILE "censors"
#define FUZZ_CENSOR_HANDLE 1
#define FUZZ_LOG_HANDLE 2

static std::string censorText;
static size_t censorRead;
static std::vector<std::string> args;

static intptr_t FuzzSystemCall(intptr_t number, ...) {
  va_list ap;
  va_start(ap, number);
  intptr_t result = 0;
  if (GameFuzz_CommandCall(number, ap, args, &result)) {
    va_end(ap);
    return result;
  }
  switch (number) {
    case G_ERROR:
      va_end(ap);
      GameFuzz_Error();
    case G_FS_FOPEN_FILE: {
      bool censors = !strcmp(va_arg(ap, const char *), FUZZ_CENSOR_FILE);
      fileHandle_t *f = va_arg(ap, fileHandle_t *);
      if (f) *f = censors ? FUZZ_CENSOR_HANDLE : 0;
      censorRead = 0;
      result = censors ? (intptr_t)censorText.size() : -1;
      break;
    }
    case G_FS_READ: {
      char *buffer = va_arg(ap, char *);
      size_t n = std::min((size_t)va_arg(ap, int), censorText.size() - censorRead);
      memcpy(buffer, censorText.data() + censorRead, n);
      censorRead += n;
      result = (intptr_t)n;
      break;
    }
    case G_FS_WRITE: {
      const char *text = va_arg(ap, const char *);
      int length = va_arg(ap, int);
      if (va_arg(ap, int) != FUZZ_LOG_HANDLE) break;
      // One game-log line: player text must not start lines of its own. Bytes 14
      // and 15 are the rename line's own brackets around the new name.
      if (length < 1 || text[length - 1] != '\n') abort();
      for (int i = 0; i < length - 1; i++)
        if ((unsigned char)text[i] < ' ' && text[i] != 14 && text[i] != 15) abort();
      break;
    }
    case G_GET_USERINFO: {
      // The userinfo the player connected with: its name, so a republished
      // configstring keeps it.
      int n = va_arg(ap, int);
      char *buffer = va_arg(ap, char *);
      int size = va_arg(ap, int);
      const char *name = n >= 0 && n < MAX_CLIENTS ? g_clients[n].pers.netname : "";
      Zu_strncpyz(buffer, va("\\name\\%s", name), size);
      break;
    }
    case G_ENTITIES_IN_BOX: {
      va_arg(ap, const float *);
      va_arg(ap, const float *);
      int *list = va_arg(ap, int *);
      int max = va_arg(ap, int);
      for (int i = 0; i < FUZZ_PLAYERS && i < max; i++) list[result++] = i;
      break;
    }
    default:
      break;
  }
  va_end(ap);
  return result;
}

static voiceTrack_t calm = {(char *)"calm", 0, -1, -1, -1, nullptr};
static voiceTrack_t eager = {(char *)"eager", 1, 1 << TEAM_ALIENS, -1, -1, &calm};
static voiceCommand_t hello = {"hello", &eager, nullptr};
static voice_t voice = {"default", &hello, nullptr};

static void SetUpLevel(void) {
  BG_InitMemoryPool();
  memset(&level, 0, sizeof(level));
  level.maxclients = MAX_CLIENTS;
  level.levelTime = level.startTime = 10000;
  level.logFile = FUZZ_LOG_HANDLE;
  level.voices = &voice;
  G_InitEntityArrays();
  static const int teams[FUZZ_PLAYERS] = {TEAM_ALIENS, TEAM_HUMANS, TEAM_NONE, TEAM_NONE};
  for (int i = 0; i < FUZZ_PLAYERS; i++) {
    gentity_t *ent = &g_entities[i];
    G_InitGentity(ent);
    gclient_t *client = ent->client;
    client->pers.connected = CON_CONNECTED;
    client->pers.team = client->ps.stats[STAT_TEAM] = teams[i];
    client->sess.spectatorState = teams[i] == TEAM_NONE ? SPECTATOR_FREE : SPECTATOR_NOT;
    ent->health = client->ps.stats[STAT_HEALTH] = client->ps.stats[STAT_MAX_HEALTH] = 100;
    ent->takedamage = teams[i] != TEAM_NONE;
    Zu_strncpyz(client->pers.netname, i == 1 ? "Ann" : i == 2 ? "^1Sam" : "Bob", MAX_NETNAME);
  }
  // Where a team change puts a player: without them it stops half way.
  for (const char *classname : {"pos_player_spawn", "pos_player_intermission"}) {
    gentity_t *point = G_Spawn();
    point->classname = classname;
    G_SetOrigin(point, vec3_origin);
  }
  // The cvars the commands read, as a server's defaults would have them.
  g_voiceChats.integer = g_specChat.integer = g_privateMessages.integer = g_publicAdminMessages.integer = 1;
  g_sayAreaRange.value = 1000.0f;
  Zu_strncpyz(g_censorship.string, FUZZ_CENSOR_FILE, sizeof(g_censorship.string));
  // Votes on, every row at a threshold it can pass.
  g_allowVote.integer = 1;
  for (vmCvar_t *percent : {&g_kickVotesPercent, &g_denyVotesPercent, &g_suddenDeathVotePercent, &g_extendVotesPercent,
                            &g_admitDefeatVotesPercent, &g_drawVotesPercent, &g_mapVotesPercent, &g_nextMapVotesPercent,
                            &g_pollVotesPercent})
    percent->integer = 51;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  GameFuzz_Start(FuzzSystemCall);
  SetUpLevel();
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t end = input.find('\0');
  censorText = input.substr(0, end);
  G_LoadCensors();

  size_t at = end == std::string::npos ? input.size() : end + 1;
  while (at < input.size()) {
    size_t next = input.find('\n', at);
    if (next == std::string::npos) next = input.size();
    if (next > at) {
      int choice = (unsigned char)input[at];
      g_cheats.integer = choice & 0x4;
      GameFuzz_Tokenize(input.substr(at + 1, next - at - 1), &args);
      GameFuzz_Catch([choice] { ClientCommand(choice % FUZZ_PLAYERS); });
    }
    at = next + 1;
  }

  // A vote's command is one line of the server's command buffer.
  for (const char *vote : level.voteString)
    for (const char *p = vote; *p; p++)
      if ((unsigned char)*p < ' ') abort();
  for (int i = 0; i < FUZZ_PLAYERS; i++) {
    const gclient_t *client = &g_clients[i];
    // A spectator's credits are worth what they were on the team they were earned on.
    int team = client->pers.team != TEAM_NONE ? client->pers.team : client->pers.creditTeam;
    int purse = team == TEAM_ALIENS ? ALIEN_MAX_CREDITS : HUMAN_MAX_CREDITS;
    if (client->pers.credit < 0 || client->pers.credit > purse) abort();
    if (client->ps.pm_time < 0 || client->ps.pm_time > TELEPORT_LOCK_MSEC) abort();
    for (int j = 0; j < 3; j++)
      if (!std::isfinite(client->ps.origin[j]) || !std::isfinite(client->ps.viewangles[j])) abort();
  }
  return 0;
}
