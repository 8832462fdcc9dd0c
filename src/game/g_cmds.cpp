// The player command table and its dispatcher, the "cmds" list, and what the
// commands share with the rest of the game: stripped copies, name comparison,
// joined arguments, flood protection and player lookups.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "g_local.h"
#include "g_class.h"
#include "admin/g_admin.h"
#include "g_buildcmds.h"

// Runs what players type: ClientCommand looks the first word up by bisection in clientCommands,
// tests the row's flags against the game and client state, then calls its handler. Words without a
// row go to the admin commands. The rest serves the handlers and other game code: text copies,
// joined arguments, the flood counter and player lookups. Lookups reduce both the typed text and
// each name with G_NormalizeName before comparing, and G_MatchOnePlayer words the reply for a list
// that G_ClientNumbersFromString filled. The flood counter lives in each client's pers, while
// joined arguments share one static buffer.
static int ClientNumber(const gentity_t *ent) { return (int)(ent - g_entities); }

// ---- The command table ----

// Sorted by name without regard to case: the lookup is a bisection. Rows without a
// handler belong to commands still to come; they pass their checks and do nothing.
const clientCmdRow_t clientCommands[] = {
    {"a", CMDF_CHAT | CMDF_INTERMISSION, Cmd_AdminMessage_f},
    {"asay", CMDF_CHAT | CMDF_INTERMISSION, Cmd_Say_f},
    {"build", CMDF_ON_TEAM | CMDF_ALIVE, Cmd_Build_f},
    {"buy", CMDF_HUMANS | CMDF_ALIVE, Cmd_Buy_f},
    {"callteamvote", CMDF_CHAT | CMDF_ON_TEAM, Cmd_CallVote_f},
    {"callvote", CMDF_CHAT, Cmd_CallVote_f},
    {"class", CMDF_ON_TEAM, Cmd_Class_f},
    {"damage", CMDF_CHEATS | CMDF_ALIVE, Cmd_Damage_f},
    {"deconstruct", CMDF_ON_TEAM | CMDF_ALIVE, Cmd_Destroy_f},
    {"destroy", CMDF_CHEATS | CMDF_ON_TEAM | CMDF_ALIVE, Cmd_Destroy_f},
    {"follow", CMDF_SPECTATING, Cmd_Follow_f},
    {"follownext", CMDF_SPECTATING, Cmd_FollowCycle_f},
    {"followprev", CMDF_SPECTATING, Cmd_FollowCycle_f},
    {"give", CMDF_CHEATS | CMDF_ON_TEAM, Cmd_Give_f},
    {"god", CMDF_CHEATS, Cmd_God_f},
    {"ignore", 0, Cmd_Ignore_f},
    {"itemact", CMDF_HUMANS | CMDF_ALIVE, Cmd_ActivateItem_f},
    {"itemdeact", CMDF_HUMANS | CMDF_ALIVE, Cmd_DeactivateItem_f},
    {"itemtoggle", CMDF_HUMANS | CMDF_ALIVE, Cmd_ToggleItem_f},
    {"kill", CMDF_ON_TEAM | CMDF_ALIVE, Cmd_Kill_f},
    {"listmaps", CMDF_CHAT | CMDF_INTERMISSION, Cmd_ListMaps_f},
    {"listrotation", CMDF_CHAT | CMDF_INTERMISSION, G_ListRotation},
    {"m", CMDF_CHAT | CMDF_INTERMISSION, Cmd_PrivateMessage_f},
    {"maplog", CMDF_CHAT | CMDF_INTERMISSION, Cmd_MapLog_f},
    {"mt", CMDF_CHAT | CMDF_INTERMISSION, Cmd_PrivateMessage_f},
    {"noclip", CMDF_CHEATS_ON_TEAM, Cmd_Noclip_f},
    {"notarget", CMDF_CHEATS | CMDF_ON_TEAM | CMDF_ALIVE, Cmd_Notarget_f},
    {"pubkey_identify", CMDF_INTERMISSION, Cmd_PubkeyIdentify_f},
    {"reload", CMDF_HUMANS | CMDF_ALIVE, Cmd_Reload_f},
    {"say", CMDF_CHAT | CMDF_INTERMISSION, Cmd_Say_f},
    {"say_area", CMDF_CHAT | CMDF_ON_TEAM | CMDF_ALIVE, Cmd_SayArea_f},
    {"say_area_team", CMDF_CHAT | CMDF_ON_TEAM | CMDF_ALIVE, Cmd_SayAreaTeam_f},
    {"say_team", CMDF_CHAT | CMDF_INTERMISSION, Cmd_Say_f},
    {"score", CMDF_INTERMISSION, Cmd_Score_f},
    {"sell", CMDF_HUMANS | CMDF_ALIVE, Cmd_Sell_f},
    {"setviewpos", CMDF_CHEATS_ON_TEAM, Cmd_SetViewpos_f},
    {"team", 0, Cmd_Team_f},
    {"teamvote", CMDF_ON_TEAM | CMDF_INTERMISSION, Cmd_Vote_f},
    {"test", CMDF_CHEATS, nullptr},
    {"unignore", 0, Cmd_Ignore_f},
    {"vote", CMDF_INTERMISSION, Cmd_Vote_f},
    {"vsay", CMDF_CHAT | CMDF_INTERMISSION, Cmd_VSay_f},
    {"vsay_local", CMDF_CHAT | CMDF_INTERMISSION, Cmd_VSay_f},
    {"vsay_team", CMDF_CHAT | CMDF_INTERMISSION, Cmd_VSay_f},
    {"where", 0, Cmd_Where_f},
};
const int numClientCommands = (int)(sizeof(clientCommands) / sizeof(clientCommands[0]));

static bool Spectating(const gclient_t *client) { return client->sess.spectatorState != SPECTATOR_NOT; }

// The mute is kept on the name-log entry, not on the client; a client without an entry counts as
// not muted.
static bool Muted(const gclient_t *client) { return client->pers.namelog && client->pers.namelog->muted; }

// The menu that refuses the row to the player, or 0 when it may run.
static int RefusalMenu(const clientCmdRow_t *row, const gclient_t *client) {
  // The first failing test picks the menu, so the order matters: a player without a team who tries
  // "build" fails both the team and the alive test, and is told about the team.
  int team = client->pers.team;
  int flags = row->flags;
  if ((flags & CMDF_ON_TEAM) && team == TEAM_NONE) return MN_CMD_TEAM;
  // This looks at the team, not the spectator state: a team player waiting to spawn needs cheats
  // too.
  if ((flags & CMDF_CHEATS_ON_TEAM) && !g_cheats.integer && team != TEAM_NONE) return MN_CMD_CHEAT_TEAM;
  if ((flags & CMDF_SPECTATING) && !Spectating(client)) return MN_CMD_SPEC;
  if ((flags & CMDF_ALIENS) && team != TEAM_ALIENS) return MN_CMD_ALIEN;
  if ((flags & CMDF_HUMANS) && team != TEAM_HUMANS) return MN_CMD_HUMAN;
  // Health alone is not enough, since a spectating client can have health above 0.
  if ((flags & CMDF_ALIVE) && (client->ps.stats[STAT_HEALTH] <= 0 || Spectating(client))) return MN_CMD_ALIVE;
  return 0;
}

void ClientCommand(int clientNum) {
  if (clientNum < 0 || clientNum >= MAX_CLIENTS) return;
  gentity_t *ent = &g_entities[clientNum];
  gclient_t *client = ent->client;
  // Stricter than the player lookups, which also accept clients still connecting.
  if (!client || client->pers.connected != CON_CONNECTED) return;

  char word[MAX_STRING_CHARS];
  trap_Argv(0, word, sizeof(word));
  const clientCmdRow_t *row = (const clientCmdRow_t *)bsearch(word, clientCommands, (size_t)numClientCommands,
                                                               sizeof(clientCommands[0]), G_CompareCommandName);
  // The admin commands get only words the table lacks, so a row hides an admin command of the same
  // name, even a row with a null handler.
  if (!row) {
    if (!admin_runcommand(ent))
      trap_SendServerCommand(clientNum, va("print_tr %s %s", QQ("Unknown command $1$\n"), G_QuoteString(word)));
    return;
  }

  // Refused without a reply, and before the flood check, so it costs no demerits.
  if (!(row->flags & CMDF_INTERMISSION) && (level.intermissionTime || level.pausedTime)) return;
  if ((row->flags & CMDF_CHEATS) && !g_cheats.integer) {
    G_SendServerMenu(clientNum, MN_CMD_CHEAT);
    return;
  }
  // A muted player's message goes nowhere and costs it no flood demerits.
  if ((row->flags & CMDF_CHAT) && (Muted(client) || G_CheckFlood(ent))) return;
  // Team and alive tests come after the flood check: "say_area" from a dead player is refused here
  // but has already been counted as a message.
  int menu = RefusalMenu(row, client);
  if (menu) {
    G_SendServerMenu(clientNum, menu);
    return;
  }
  if (row->handler) row->handler(ent);
}

void G_ListCommands(gentity_t *ent) {
  char list[CMDS_LIST_CHARS] = "";
  size_t length = 0;
  for (int i = 0; i < numClientCommands; i++) {
    size_t name = strlen(clientCommands[i].name);
    // The 1 is the space before the name. At most 1022 characters gather, leaving the last byte
    // for the NUL; a name that would pass that starts the next "cmds" line.
    if (length + 1 + name > CMDS_LIST_CHARS - 1) {
      trap_SendServerCommand(ClientNumber(ent), va("cmds%s\n", list));
      length = 0;
    }
    // Each name brings its own leading space, which is why the "cmds%s" format has none.
    list[length++] = ' ';
    // The NUL is copied along, so the list is terminated whenever the test above sends it.
    memcpy(list + length, clientCommands[i].name, name + 1);
    length += name;
  }
  list[length] = '\0';
  trap_SendServerCommand(ClientNumber(ent), va("cmds%s\n", list));
  admin_sendallowedcmds(ent);
}

// ---- Shared routines ----

#define STRIP_COLORS_ON 15
// Both marks are below 32, so G_StripControlChars removes them: a text that relies on them must go
// through G_StripColorCodes first.
#define STRIP_COLORS_OFF 14

// The write position never passes the read position, so in and out may be the same buffer.
void G_StripColorCodes(const char *in, char *out, int size) {
  if (size <= 0) return;
  bool stripping = true;
  int n = 0;
  for (const char *p = in; *p && n < size - 1; p++) {
    if (*p == STRIP_COLORS_ON || *p == STRIP_COLORS_OFF) {
      stripping = *p == STRIP_COLORS_ON;
    } else if (stripping && Zu_IsColorCode(p)) {
      // A colour code is two bytes: this skips the first and the loop's own step the second.
      p++;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
}

void G_StripControlChars(const char *in, char *out, int size) {
  if (size <= 0) return;
  int n = 0;
  // Read as unsigned so that the bytes of UTF-8 sequences, 128 and above, pass the test; as signed
  // chars they would be negative and dropped.
  for (const unsigned char *p = (const unsigned char *)in; *p && n < size - 1; p++)
    if (*p >= ' ' || *p == '\n') out[n++] = (char)*p;
  out[n] = '\0';
}

const char *G_NextNameLetter(const char *text, int *letter) {
  while (*text) {
    if (Zu_IsColorCode(text)) {
      text += 2;
      continue;
    }
    int c = Zu_UTF8DecodeChar(text);
    // Advances before the test, so a rejected character is passed over too and the loop always
    // moves on.
    text += Zu_UTF8SequenceLength(text);
    if (Zu_UnicodeIsAlnum(c)) {
      *letter = Zu_UnicodeToLower(c);
      return text;
    }
  }
  *letter = 0;
  return text;
}

// "^1Foo-Bar 2" becomes "foobar2". A name without letters or digits becomes empty, which callers
// must check, since an empty pattern is found in every name.
void G_NormalizeName(const char *in, char *out, int size) {
  if (size <= 0) return;
  int n = 0, c;
  for (const char *p = G_NextNameLetter(in, &c); c; p = G_NextNameLetter(p, &c)) {
    const char *bytes = Zu_UTF8EncodeChar(c);
    int length = (int)strlen(bytes);
    // Stops at a whole character, so a full buffer never ends in half a UTF-8 sequence.
    if (n + length > size - 1) break;
    memcpy(out + n, bytes, (size_t)length);
    n += length;
  }
  out[n] = '\0';
}

// Both wrappers return this same buffer, so the next call to either overwrites the text; copy it
// to keep it. A start past the last argument gives an empty string.
static const char *ConcatArgs(int start, bool quoted) {
  static char line[CONCAT_ARGS_CHARS];
  int count = trap_Argc();
  int length = 0;
  line[0] = '\0';
  for (int i = start; i < count; i++) {
    char arg[MAX_STRING_CHARS];
    trap_Argv(i, arg, sizeof(arg));
    const char *word = quoted ? G_QuoteString(arg) : arg;
    int wordLength = (int)strlen(word);
    // The 2 keeps room for the separating space and the NUL: 1022 characters of text, a space at
    // index 1022, the NUL at 1023. Stopping early leaves that space at the end.
    if (length + wordLength > CONCAT_ARGS_CHARS - 2) break;
    memcpy(line + length, word, (size_t)wordLength);
    length += wordLength;
    if (i < count - 1) line[length++] = ' ';
  }
  line[length] = '\0';
  return line;
}

const char *G_ConcatArgs(int start) { return ConcatArgs(start, false); }
const char *G_ConcatQuotedArgs(int start) { return ConcatArgs(start, true); }

int G_CheckFlood(gentity_t *ent) {
  if (!ent || !ent->client || g_floodMinTime.integer <= 0) return 0;
  if (admin_allowed(ent, "NOCENSORFLOOD")) return 0;
  clientPersistent_t *pers = &ent->client->pers;
  // Each message adds the minimum time less the time since the last one. With a minimum of 2000, a
  // message after 500 ms adds 1500 and one after 5000 ms takes off 3000.
  pers->floodDemerits += g_floodMinTime.integer - (level.levelTime - pers->floodTime);
  // Without the floor, a long silence would save up credit for a later burst.
  if (pers->floodDemerits < 0) pers->floodDemerits = 0;
  // Also set when the message is then refused, so retrying too soon keeps raising the demerits.
  pers->floodTime = level.levelTime;
  int excess = pers->floodDemerits - g_floodMaxDemerits.integer;
  if (excess <= 0) return 0;
  // The wait is rounded up to whole seconds: an excess of 1 ms says 1, 1500 ms says 2.
  trap_SendServerCommand((int)(ent - g_entities),
                         va("print_tr %s %d", QQ("You are flooding: please wait $1$s before trying again\n"),
                            (excess + 999) / 1000));
  return excess;
}

// ---- Player lookups ----

static bool Present(const gclient_t *client) { return client->pers.connected != CON_DISCONNECTED; }

// A slot number from a text of digits: -1 when the text is not all digits; any
// number not below the client slots, however many digits, gives MAX_CLIENTS.
static int SlotNumber(const char *text) {
  if (!*text) return -1;
  int n = 0;
  // Reads to the end even once the number is too large, so that digits followed by a letter still
  // count as a name. The value stops growing at MAX_CLIENTS, which keeps long input from
  // overflowing.
  for (const char *p = text; *p; p++) {
    if (!isdigit((unsigned char)*p)) return -1;
    if (n < MAX_CLIENTS) n = n * 10 + (*p - '0');
  }
  return n < MAX_CLIENTS ? n : MAX_CLIENTS;
}

// The bound is tested first so the array is not read past its clients; this also turns away
// SlotNumber's MAX_CLIENTS. Callers must rule out -1 themselves.
static bool SlotInUse(int slot) { return slot < level.maxclients && Present(&level.clients[slot]); }

static void SetError(char *err, int errSize, const char *text) {
  if (err && errSize > 0) Zu_strncpyz(err, text, errSize);
}

int G_ClientNumberFromString(const char *text, char *err, int errSize) {
  if (!text[0]) {
    SetError(err, errSize, "no player name or slot # provided\n");
    return -1;
  }
  int slot = SlotNumber(text);
  // Digits are final: if the slot is empty no name is tried, so a player called "12" cannot be
  // found by that name.
  if (slot >= 0) {
    if (SlotInUse(slot)) return slot;
    SetError(err, errSize, "no player connected in that slot #\n");
    return -1;
  }
  char pattern[MAX_NETNAME];
  G_NormalizeName(text, pattern, sizeof(pattern));
  if (!pattern[0]) {
    SetError(err, errSize, "no player name provided\n");
    return -1;
  }
  // Written before the search so that matches can be appended to it. It stays in err even when a
  // player is found, so err means something only with a result of -1.
  SetError(err, errSize, "more than one player name matches. be more specific or use the slot #:\n");
  int matches = 0, found = -1;
  for (int i = 0; i < level.maxclients; i++) {
    const gclient_t *client = &level.clients[i];
    if (!Present(client)) continue;
    char name[MAX_NETNAME];
    G_NormalizeName(client->pers.netname, name, sizeof(name));
    // A full match wins at once over partial ones: "ann" finds Ann even if Anna holds a lower
    // slot. Among equal names the lowest slot wins.
    if (!strcmp(name, pattern)) return i;
    if (!strstr(name, pattern)) continue;
    matches++;
    found = i;
    if (err && errSize > 0) {
      const char *line = va("%-2d — %s^7\n", i, client->pers.netname);
      // A line that does not fit is left out but still counted as a match.
      if (strlen(err) + strlen(line) < (size_t)errSize) Zu_strcat(err, errSize, line);
    }
  }
  if (matches == 1) return found;
  if (!matches) SetError(err, errSize, "no connected player by that name or slot #\n");
  return -1;
}

// Unlike the single lookup, a full match gets no preference: "ann" lists both Ann and Anna.
int G_ClientNumbersFromString(const char *text, int *list, int max) {
  if (!text[0] || max <= 0) return 0;
  int slot = SlotNumber(text);
  if (slot >= 0) {
    if (!SlotInUse(slot)) return 0;
    list[0] = slot;
    return 1;
  }
  char pattern[MAX_NETNAME];
  G_NormalizeName(text, pattern, sizeof(pattern));
  if (!pattern[0]) return 0;
  int count = 0;
  for (int i = 0; i < level.maxclients && count < max; i++) {
    const gclient_t *client = &level.clients[i];
    if (!Present(client)) continue;
    char name[MAX_NETNAME];
    G_NormalizeName(client->pers.netname, name, sizeof(name));
    if (strstr(name, pattern)) list[count++] = i;
  }
  return count;
}

int G_MatchOnePlayer(const int *list, int count, char *err, int errSize) {
  // With no buffer there is no header length to return, so several matches give -1, the same as
  // none.
  if (!err || errSize <= 0) return count == 1 ? 0 : -1;
  err[0] = '\0';
  if (count == 0) {
    Zu_strncpyz(err, "no connected player by that name or slot #", errSize);
    return -1;
  }
  if (count == 1) return 0;
  Zu_strncpyz(err, "more than one player name matches. be more specific or use the slot #: ", errSize);
  int header = (int)strlen(err);
  for (int i = 0; i < count; i++) {
    const gclient_t *client = &level.clients[list[i]];
    // Clients still connecting are part of count but get no line, so the list can be shorter than
    // count.
    if (client->pers.connected != CON_CONNECTED) continue;
    const char *line = va("%2i — %s^7\n", list[i], client->pers.netname);
    if (strlen(err) + strlen(line) >= (size_t)errSize) break;
    Zu_strcat(err, errSize, line);
  }
  // Measured after the copy, so it is right for a header cut short by a small buffer; the caller
  // can split err here into header and matches.
  return header;
}
