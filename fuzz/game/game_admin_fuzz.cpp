// Arbitrary bytes as admin commands, one a line: the first byte of a line chooses
// who runs it (the console, an authenticated operator with every flag, a junior
// admin, or one of two players without a record), the rest is the command line.
// The players carry IPv4 and IPv6 addresses and are in the name log, so bans,
// masks, lookups, flags and levels all meet player text. Every run ends without a
// fault; every game-log line is one line, every server command fits the protocol,
// and no ban's reason holds a control byte.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "admin/g_admin.h"
#include "game_fuzz_support.h"

#define FUZZ_PLAYERS 4
#define FUZZ_LOG_HANDLE 2
#define FUZZ_NOW 1370174400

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
    case G_REAL_TIME: {
      qtime_t *t = va_arg(ap, qtime_t *);
      if (t) {
        memset(t, 0, sizeof(*t));
        t->tm_year = 113;
        t->tm_mon = 5;
        t->tm_mday = 2;
        t->tm_hour = 12;
      }
      result = FUZZ_NOW;
      break;
    }
    case G_GET_USERINFO: {
      va_arg(ap, int);
      char *buffer = va_arg(ap, char *);
      Zu_strncpyz(buffer, "\\name\\Someone", va_arg(ap, int));
      break;
    }
    case G_FS_WRITE: {
      const char *text = va_arg(ap, const char *);
      int length = va_arg(ap, int);
      if (va_arg(ap, int) != FUZZ_LOG_HANDLE) break;
      if (length < 1 || text[length - 1] != '\n') abort();
      for (int i = 0; i < length - 1; i++)
        if ((unsigned char)text[i] < ' ') abort();
      break;
    }
    default:
      break;
  }
  va_end(ap);
  return result;
}

static void SetUpLevel(void) {
  BG_InitMemoryPool();
  memset(&level, 0, sizeof(level));
  level.maxclients = MAX_CLIENTS;
  g_maxclients.integer = FUZZ_PLAYERS + 2;
  level.levelTime = level.startTime = 10000;
  level.logFile = FUZZ_LOG_HANDLE;
  G_InitEntityArrays();
  g_admin_levels = nullptr;
  g_admin_admins = nullptr;
  g_admin_bans = nullptr;
  g_admin_speclocks = nullptr;
  g_admin_commands = nullptr;
  g_namelog = nullptr;
  admin_defaultlevels();
  g_admin.string[0] = '\0';  // nothing reaches a file
  Zu_strncpyz(g_adminTempBan.string, "2m", sizeof(g_adminTempBan.string));
  Zu_strncpyz(g_adminMaxBan.string, "2w", sizeof(g_adminMaxBan.string));

  static const struct {
    const char *name, *guid, *ip;
    int level;
  } players[FUZZ_PLAYERS] = {
      {"Op", "55555555555555555555555555555555", "192.0.2.5", 5},
      {"^2Junior", "33333333333333333333333333333333", "2001:db8::3", 3},
      {"Ann", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "192.0.2.77", 0},
      {"UnnamedPlayer", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "198.51.100.1", 0},
  };
  for (int i = 0; i < FUZZ_PLAYERS; i++) {
    gentity_t *ent = &g_entities[i];
    G_InitGentity(ent);
    gclient_t *client = ent->client;
    client->pers.connected = CON_CONNECTED;
    Zu_strncpyz(client->pers.netname, players[i].name, MAX_NETNAME);
    Zu_strncpyz(client->pers.guid, players[i].guid, sizeof(client->pers.guid));
    G_ParseAddressMask(players[i].ip, &client->pers.ip);
    if (players[i].level) {
      adminRecord_t *a = (adminRecord_t *)admin_alloc(sizeof(adminRecord_t));
      a->level = players[i].level;
      Zu_strncpyz(a->name, players[i].name, sizeof(a->name));
      Zu_strncpyz(a->guid, players[i].guid, sizeof(a->guid));
      a->next = g_admin_admins;
      g_admin_admins = a;
    }
    admin_bindclient(client);
    client->pers.pubkey_authenticated = true;
    G_NamelogAttach(client);
    G_NamelogAddName(client);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  GameFuzz_Start(FuzzSystemCall);
  SetUpLevel();
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t at = 0;
  while (at < input.size()) {
    size_t next = input.find('\n', at);
    if (next == std::string::npos) next = input.size();
    if (next > at) {
      int choice = (unsigned char)input[at] % (FUZZ_PLAYERS + 1);
      GameFuzz_Tokenize(input.substr(at + 1, next - at - 1), &args);
      GameFuzz_Catch([choice] { admin_runcommand(choice ? &g_entities[choice - 1] : nullptr); });
    }
    at = next + 1;
  }
  // Reasons are broadcast and stored: no line breaks of their own.
  for (const adminBan_t *b = g_admin_bans; b; b = b->next)
    for (const char *p = b->reason; *p; p++)
      if ((unsigned char)*p < ' ') abort();
  return 0;
}
