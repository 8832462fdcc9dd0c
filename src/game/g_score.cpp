// The scoreboard, the map list and the map log.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "g_local.h"

static int ClientNumber(const gentity_t *ent) { return ent ? (int)(ent - g_entities) : -1; }

// ---- Scoreboard ----

// The one upgrade the scoreboard shows: the first held, most telling first.
static int ShownUpgrade(const gclient_t *client) {
  static const int order[] = {UPG_BSUIT, UPG_JETPACK, UPG_BATTPACK, UPG_HELMET, UPG_LARMOUR};
  for (int upgrade : order)
    if (BG_HasUpgrade(upgrade, client->ps.stats)) return upgrade;
  return UPG_NONE;
}

// Builds one "scores" command with six numbers per connected client, in sortedClients order:
// client number, score, ping, minutes since entering, weapon and upgrade.
void Cmd_Score_f(gentity_t *ent) {
  char text[SCOREBOARD_CHARS + 1] = "";
  int length = 0, viewerTeam = ent->client->pers.team;
  for (int i = 0; i < level.numConnectedClients; i++) {
    int number = level.sortedClients[i];
    const gclient_t *client = &level.clients[number];
    // A client still connecting shows -1, and higher pings are capped at 999.
    int ping = client->pers.connected == CON_CONNECTING ? -1 : client->ps.ping < 999 ? client->ps.ping : 999;
    int weapon = WPN_NONE, upgrade = UPG_NONE;
    // Equipment is withheld for clients in a spectator state and, when the viewer is on a team,
    // for those on other teams. A viewer on TEAM_NONE sees it for both sides.
    bool hidden = client->sess.spectatorState != SPECTATOR_NOT ||
                  (viewerTeam != TEAM_NONE && viewerTeam != client->pers.team);
    if (!hidden) {
      weapon = client->ps.weapon;
      upgrade = ShownUpgrade(client);
    }
    char entry[96];
    int n = Com_sprintf(entry, sizeof(entry), " %d %d %d %d %d %d", number, client->ps.persistant[PERS_SCORE], ping,
                        (level.levelTime - client->pers.enterTime) / 60000, weapon, upgrade);
    // Stops before an entry that would not fit, so the command never ends in half an entry; the
    // clients after it are left out.
    if (length + n > SCOREBOARD_CHARS) break;
    memcpy(text + length, entry, (size_t)n + 1);
    length += n;
  }
  // No space before the last %s, because each entry starts with its own.
  trap_SendServerCommand(ClientNumber(ent), va("scores %i %i%s", 0, 0, text));
}

// ---- Map list ----

static int CompareNames(const void *a, const void *b) {
  // qsort passes pointers to the array's elements, which are themselves char pointers, hence the
  // extra dereference.
  return strcmp(*(const char *const *)a, *(const char *const *)b);
}

// A page number of digits alone; numbers too large for an int are the largest.
static int ReadPage(const char *digits) {
  long long page = 0;
  for (const char *p = digits; *p; p++) {
    // page is at most INT_MAX here, so the multiplication cannot overflow a long long.
    page = page * 10 + (*p - '0');
    if (page > INT_MAX) return INT_MAX;
  }
  return (int)page;
}

static bool AllDigits(const char *text) {
  // Empty text is no number, so a missing argument becomes an empty search, which matches every
  // map.
  if (!*text) return false;
  for (const char *p = text; *p; p++)
    if (!isdigit((unsigned char)*p)) return false;
  return true;
}

// Takes a page, a search text, or a search text followed by a page. The names are filtered, sorted
// and then cut into pages.
void Cmd_ListMaps_f(gentity_t *ent) {
  char first[16], search[16] = "";
  int page = 0;
  trap_Argv(1, first, sizeof(first));
  if (AllDigits(first)) {
    page = ReadPage(first);
  } else {
    Zu_strncpyz(search, first, sizeof(search));
    if (trap_Argc() > 2) {
      char second[16];
      trap_Argv(2, second, sizeof(second));
      if (AllDigits(second)) page = ReadPage(second);
    }
  }

  // The names array points into this buffer, so it must stay untouched until the page is printed.
  static char list[4096];
  int listed = trap_ListFiles("maps", ".bsp", list, sizeof(list));
  char *names[LISTMAPS_MAX_MAPS];
  int count = 0;
  char *p = list;
  for (int i = 0; i < listed && count < LISTMAPS_MAX_MAPS && p < list + sizeof(list); i++) {
    size_t length = strnlen(p, (size_t)(list + sizeof(list) - p));
    if (p + length >= list + sizeof(list)) break;  // an unterminated last name
    char *next = p + length + 1;
    // Needs at least one character before the four of ".bsp", which the next line cuts off in
    // place.
    if (length >= 5) {
      p[length - 4] = '\0';
      if (!search[0] || strstr(p, search)) names[count++] = p;
    }
    p = next;
  }
  qsort(names, (size_t)count, sizeof(names[0]), CompareNames);

  const int perPage = LISTMAPS_ROWS * LISTMAPS_COLUMNS;
  // Rounds up twice, maps to rows and then rows to pages: 28 maps need 10 rows of 3, which take 2
  // pages of 9 rows.
  int pages = ((count + LISTMAPS_COLUMNS - 1) / LISTMAPS_COLUMNS + LISTMAPS_ROWS - 1) / LISTMAPS_ROWS;
  if (pages < 1) pages = 1;
  if (page < 1) page = 1;
  // A page past the end shows the last one; with no maps that is page 1 with no rows.
  if (page > pages) page = pages;
  int start = (page - 1) * perPage, shown = count - start < perPage ? count - start : perPage;
  int rows = (shown + LISTMAPS_COLUMNS - 1) / LISTMAPS_COLUMNS;

  char current[MAX_CVAR_VALUE_STRING];
  trap_GetCvarString("mapname", current, sizeof(current));
  admin_bufclear();
  for (int row = 0; row < rows; row++) {
    for (int column = 0; column < LISTMAPS_COLUMNS; column++) {
      // Names run down the columns. With 7 shown there are 3 rows: row 0 prints names 0, 3 and 6,
      // row 1 prints 1 and 4, and index 7 ends that row.
      int i = column * rows + row;
      if (i >= shown) break;
      const char *name = names[start + i];
      admin_bufappend(ent, va("%s %-20s", strcmp(name, current) ? "^7" : "^3", name));
    }
    admin_bufappend(ent, "\n");
  }
  admin_bufflush(ent);

  char message[MAX_STRING_CHARS];
  // The message is built from quoted templates, each followed by its own arguments; the pieces
  // below append to it in the same form.
  if (search[0])
    Com_sprintf(message, sizeof(message), "%s %d %s",
                count == 1 ? QQ("^3listmaps: ^7found $1$ map matching '$2$^7'")
                           : QQ("^3listmaps: ^7found $1$ maps matching '$2$^7'"),
                count, G_QuoteString(search));
  else
    Com_sprintf(message, sizeof(message), "%s %d %d",
                count == 1 ? QQ("^3listmaps: ^7listing $1$ of $2$ map") : QQ("^3listmaps: ^7listing $1$ of $2$ maps"),
                shown, count);
  if (pages > 1) Zu_strcat(message, sizeof(message), va(" %s %d %d", QQ(", page $1$ of $2$"), page, pages));
  // Without a search, $1$ and $2$ are both empty, so the hint reads 'listmaps 2' with no stray
  // space.
  if (page < pages)
    Zu_strcat(message, sizeof(message),
             va(" %s %s %s %d", QQ(", use 'listmaps $1$$2$$3$' to see more"), G_QuoteString(search),
                search[0] ? QQ(" ") : QQ(""), page + 1));
  Zu_strcat(message, sizeof(message), " " QQ(".\n"));
  admin_tellplural(ent, message, count);
}

// ---- Map log ----

static const struct {
  char letter;
  const char *text;
} mapResults[] = {
    {'t', "^7tie"},
    {'a', "^1Alien win"},
    {'A', "^1Alien win ^7/ Humans admitted defeat"},
    {'h', "^5Human win"},
    {'H', "^5Human win ^7/ Aliens admitted defeat"},
    {'d', "^2draw vote"},
    {'m', "^2map vote"},
    {'r', "^2restart vote"},
    {'M', "^6admin changed map"},
    {'N', "^6admin loaded next map"},
    {'R', "^6admin restarted map"},
};

// Case matters: 'a' is a plain win, 'A' one by surrender.
static const char *MapResultText(char letter) {
  for (const auto &row : mapResults)
    if (row.letter == letter) return row.text;
  return "^1unknown";
}

// Sets g_mapLog, dropping whole oldest entries until it fits the cvar.
static void SetMapLog(char *text) {
  size_t length = strlen(text);
  // A length equal to the limit is also too long, as the terminator needs a byte. Entries run
  // newest first, so cutting at the last space drops the oldest.
  while (length >= MAX_CVAR_VALUE_STRING) {
    char *space = strrchr(text, ' ');
    if (!space) {
      text[0] = '\0';  // one entry too long to keep at all
      break;
    }
    *space = '\0';
    length = (size_t)(space - text);
  }
  trap_SetCvar("g_mapLog", text);
  trap_UpdateCvar(&g_mapLog);
}

// The level time of the result recorded in this level, -1 for none yet.
static int mapResultTime = -1;

// Puts the bare map name in front of the newest MAP_LOG_KEPT entries. Having no result prefix
// marks it as unfinished until G_LogMapResult adds one.
void G_RecordMapStart(void) {
  char map[MAX_CVAR_VALUE_STRING];
  trap_GetCvarString("mapname", map, sizeof(map));
  trap_UpdateCvar(&g_mapLog);
  char kept[MAX_CVAR_VALUE_STRING];
  Zu_strncpyz(kept, g_mapLog.string, sizeof(kept));
  char *end = kept;
  for (int entries = 0; *end && entries < MAP_LOG_KEPT; entries++) {
    char *space = strchr(end, ' ');
    end = space ? space + 1 : end + strlen(end);
  }
  // When older entries were cut off, end sits just past a space, which goes too.
  if (end > kept && end[-1] == ' ') end--;
  *end = '\0';
  // Twice the cvar size, so the text is not cut mid-entry before SetMapLog can drop whole entries.
  char text[2 * MAX_CVAR_VALUE_STRING];
  Com_sprintf(text, sizeof(text), "%s%s%s", map, kept[0] ? " " : "", kept);
  SetMapLog(text);
  mapResultTime = -1;
}

void G_LogMapResult(char result) {
  if (mapResultTime == level.levelTime) return;
  trap_UpdateCvar(&g_mapLog);
  // A ';' as second character means the head entry already has its result, and the first one
  // stands.
  if (g_mapLog.string[0] && g_mapLog.string[1] == ';') return;
  mapResultTime = level.levelTime;
  // A win after the other team's surrender gets the capital letter.
  if (level.surrenderTeam == TEAM_HUMANS && result == 'a') result = 'A';
  if (level.surrenderTeam == TEAM_ALIENS && result == 'h') result = 'H';
  int seconds = (level.levelTime - level.startTime) / 1000;
  char text[2 * MAX_CVAR_VALUE_STRING];
  // Prefixes the head entry, which is the current map: an alien win after 754 seconds turns "name
  // older" into "a;12:34;name older".
  Com_sprintf(text, sizeof(text), "%c;%d:%02d;%s", result, seconds / 60, seconds % 60, g_mapLog.string);
  SetMapLog(text);
}

void Cmd_MapLog_f(gentity_t *ent) {
  trap_UpdateCvar(&g_mapLog);
  char log[MAX_CVAR_VALUE_STRING];
  // strtok writes into the text it splits, so it works on a copy.
  Zu_strncpyz(log, g_mapLog.string, sizeof(log));
  admin_tell(ent, QQ("^3maplog: ^7recent map results, newest first\n"));
  admin_bufclear();
  int index = 0;
  for (char *entry = strtok(log, " "); entry; entry = strtok(nullptr, " "), index++) {
    const char *map = entry, *time = "  -:--", *text = "^7current map";
    char *second = strchr(entry, ';');
    // A finished entry is letter;time;map. Replacing the second ';' with a terminator splits the
    // time from the map name.
    if (entry[0] && entry[1] == ';' && second && strchr(second + 1, ';')) {
      char *third = strchr(second + 1, ';');
      *third = '\0';
      time = second + 1;
      map = third + 1;
      text = MapResultText(entry[0]);
    } else if (index > 0) {
      // An entry without a result is shown only at the head, as the current map; older ones are
      // skipped.
      continue;
    }
    admin_bufappend(ent, va("  ^%s%-20s %6s %s^7\n", index ? "7" : "2", map, time, text));
  }
  admin_bufflush(ent);
}
