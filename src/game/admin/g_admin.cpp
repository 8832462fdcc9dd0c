// Rights and the admin command dispatcher: flag words of levels and admins, the
// rank between admins, the audit lines of the game log, public-key authentication,
// player names, target lookups, paged listings and the output every admin
// command prints through.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "admin/g_admin.h"

// Admin rights come from a record bound to a player by guid, and count only once that player has
// answered a public-key challenge; a null entity stands for the console, which passes the rights
// check. RunCommand takes the typed word, opens an audit line, tries the custom commands and then
// the built-in table, asks for the right, runs the command and closes the line. Replies gather in
// one static buffer and the audit text in another, so commands must run one at a time, each
// beginning and finishing its own text. Other code reaches the static functions here through the
// pointers that G_AdminServices fills in.
static int ClientNumber(const gentity_t *ent) { return ent ? (int)(ent - g_entities) : SERVER_CONSOLE_CLIENT; }

// ---- The command array ----

// The flag-only rows lead; the keyword rows follow sorted by keyword.
#define ADMIN_FLAG_ROWS 4

// Keep the keyword rows in order when adding one: admin_findcommand searches them by halves and
// would miss a misplaced row. A flag-only row has no keyword or handler, and adding one means
// raising ADMIN_FLAG_ROWS too. A null flag opens a command to everybody, while the empty flag of
// maprestarted is met by ALLFLAGS or the console. A keyword row with a null handler, such as
// listmaps, is accepted by RunCommand but does nothing there.
const adminCmdRow_t g_admin_cmds[] = {
    {nullptr, nullptr, 0, "buildlog", "builder", nullptr},
    {nullptr, nullptr, 0, "buildlog_admin", "buildlog", nullptr},
    {nullptr, nullptr, 0, "gametimelimit", "gametimelimit", nullptr},
    {nullptr, nullptr, 0, "setlevel", "listplayers", nullptr},
    {"adjustban", admin_adjustban, 0, "ban", "change the IP address mask, duration or reason of a ban.  mask is prefixed with '/'.  duration is specified as numbers followed by units 'w' (weeks), 'd' (days), 'h' (hours) or 'm' (minutes), or seconds if no units are specified.  if the duration is preceded by a + or -, the ban duration will be extended or shortened by the specified amount", "[^3ban#^7] (^5/mask^7) (^5duration^7) (^5reason^7)"},
    {"adminhelp", admin_adminhelp, 1, "adminhelp", "display admin commands available to you or help on a specific command", "(^5command^7)"},
    {"admintest", admin_admintest, 0, "admintest", "display your current admin level", ""},
    {"allowbuild", admin_denybuild, 0, "denybuild", "restore a player's ability to build", "[^3name|slot#^7]"},
    {"allready", admin_allready, 0, "allready", "makes everyone ready in intermission", ""},
    {"ban", admin_ban, 0, "ban", "ban a player by IP address and GUID with an optional expiration time and reason. duration is specified as numbers followed by units 'w' (weeks), 'd' (days), 'h' (hours) or 'm' (minutes), or seconds if no units are specified", "[^3name|slot#|IP(/mask)^7] (^5duration^7) (^5reason^7)"},
    {"builder", admin_builder, 1, "builder", "show who built a structure", ""},
    {"buildlog", admin_buildlog, 0, "buildlog", "show buildable log", "(^5name|slot#^7) (^5id^7)"},
    {"cancelvote", admin_endvote, 0, "cancelvote", "cancel a vote taking place", "(^5a|h^7)"},
    {"changemap", admin_changemap, 0, "changemap", "load a map (and optionally force layout)", "[^3mapname^7] (^5layout^7)"},
    {"denybuild", admin_denybuild, 0, "denybuild", "take away a player's ability to build", "[^3name|slot#^7]"},
    {"flag", admin_flag, 0, "flag", "add an admin flag to a player, prefix flag with '-' to disallow the flag. console can use this command on admin levels by prefacing a '*' to the admin level value.", "[^3name|slot#|admin#|*level#^7] (^5+^7|^5-^7)[^3flag^7]"},
    {"flaglist", admin_flaglist, 0, "flag", "list the flags understood by this server", ""},
    {"gametimelimit", admin_gametimelimit, 0, nullptr, "change the time limit for the current game", "[^3minutes^7]"},
    {"kick", admin_kick, 0, "kick", "kick a player with an optional reason", "[^3name|slot#^7] (^5reason^7)"},
    {"l0", admin_l0, 0, "l0", "remove name protection from a player by setting them to admin level 0", "[^3name|slot#|admin#^7]"},
    {"l1", admin_l1, 0, "l1", "give a player name protection by setting them to admin level 1", "[^3name|slot#^7]"},
    {"listadmins", admin_listadmins, 1, "listadmins", "display a list of all server admins and their levels", "(^5name^7) (^5start admin#^7)"},
    {"listinactive", admin_listinactive, 1, "listadmins", "display a list of inactive server admins and their levels", "[^5months^7] (^5start admin#^7)"},
    {"listlayouts", admin_listlayouts, 1, "listlayouts", "display a list of all available layouts for a map", "(^5mapname^7)"},
    {"listmaps", nullptr, 1, nullptr, "display a list of available maps on the server", "(^5mapname^7)"},
    {"listplayers", admin_listplayers, 1, "listplayers", "display a list of players, their client numbers and their levels", ""},
    {"listrotation", nullptr, 1, nullptr, "display the active map rotation", ""},
    {"lock", admin_lock, 0, "lock", "lock a team to prevent anyone from joining it", "[^3a|h^7]"},
    {"maprestarted", admin_maprestarted, 0, "", nullptr, nullptr},
    {"mute", admin_mute, 0, "mute", "mute a player", "[^3name|slot#^7]"},
    {"namelog", admin_namelog, 1, "namelog", "display a list of names used by recently connected players", "(^5name|IP(/mask)^7) (start namelog#)"},
    {"nextmap", admin_nextmap, 0, "nextmap", "go to the next map in the cycle", ""},
    {"passvote", admin_endvote, 0, "passvote", "pass a vote currently taking place", "(^5a|h^7)"},
    {"pause", admin_pause, 0, "pause", "Pause (or unpause) the game.", ""},
    {"putteam", admin_putteam, 0, "putteam", "move a player to a specified team", "[^3name|slot#^7] [^3h|a|s^7]"},
    {"readconfig", admin_readconfig, 0, "readconfig", "reloads the admin config file and refreshes permission flags", ""},
    {"register", admin_register, 0, "register", "register your name to protect it from being used by other players.", ""},
    {"rename", admin_rename, 0, "rename", "rename a player", "[^3name|slot#^7] [^3new name^7]"},
    {"restart", admin_restart, 0, "restart", "restart the current map (optionally using named layout or keeping/switching teams)", "(^5layout^7) (^5keepteams|switchteams|keepteamslock|switchteamslock^7)"},
    {"revert", admin_revert, 0, "revert", "revert buildables to a given time", "[^3id^7]"},
    {"setlevel", admin_setlevel, 0, "setlevel", "sets the admin level of a player", "[^3name|slot#|admin#^7] [^3level^7]"},
    {"showbans", admin_showbans, 1, "showbans", "display a (partial) list of active bans", "(^5name|IP(/mask)^7) (^5start at ban#^7)"},
    {"spec999", admin_spec999, 0, "spec999", "move 999 pingers to the spectator team", ""},
    {"speclock", admin_speclock, 0, "kick", "move a player to spectators and prevent from joining a team duration is specified as numbers followed by units 'h' (hours) or 'm' (minutes), or seconds if no units are specified. End-of-game automatically revokes this", "[^3name|slot#^7] [^3duration^7]"},
    {"specunlock", admin_specunlock, 0, "ban", "allow a player to join any team again", "[^3name|slot#^7]"},
    {"time", admin_time, 1, "time", "show the current local server time", ""},
    {"unban", admin_unban, 0, "ban", "unbans a player specified by the slot as seen in showbans", "[^3ban#^7]"},
    {"unflag", admin_flag, 0, "flag", "clears an admin flag from a player. console can use this command on admin levels by prefacing a '*' to the admin level value.", "[^3name|slot#|admin#|*level#^7] (^5+^7|^5-^7)[^3flag^7]"},
    {"unlock", admin_lock, 0, "lock", "unlock a locked team", "[^3a|h^7]"},
    {"unmute", admin_mute, 0, "mute", "unmute a muted player", "[^3name|slot#^7]"},
    {"unregister", admin_unregister, 0, "unregister", "unregister your name so that it can be used by other players.", ""},
    {"warn", admin_warn, 0, "warn", "warn a player about his behaviour", "[^3name|slot#^7] [^3reason^7]"},
};
// Counts the flag-only rows as well, so a walk over real commands starts at ADMIN_FLAG_ROWS and a
// search takes that many off.
const int adminNumCmds = (int)(sizeof(g_admin_cmds) / sizeof(g_admin_cmds[0]));

// Pairs of flag name and description. The rights check compares words in the flag strings and does
// not consult this list, so a new name here has no effect until some code asks for it.
const char *const g_admin_flags[][2] = {
    {"ACTIVITY", "inactivity rules do not apply"},
    {"ADMINCHAT", "can see and use admin chat"},
    {"ALLFLAGS", "can use any command"},
    {"CANPERMBAN", "can permanently ban players"},
    {"FORCETEAMCHANGE", "team balance rules do not apply"},
    {"INCOGNITO", "does not show as admin in !listplayers"},
    {"IMMUNITY", "cannot be vote kicked, vote muted, or banned"},
    {"IMMUTABLE", "admin commands cannot be used on them"},
    {"NOCENSORFLOOD", "no flood protection"},
    {"NOVOTELIMIT", "vote limitations do not apply"},
    {"SPECALLCHAT", "can see team chat as spectator"},
    {"UNACCOUNTABLE", "does not need to specify reason for kick/ban"},
};
const int adminNumFlags = (int)(sizeof(g_admin_flags) / sizeof(g_admin_flags[0]));

// The key handed to the comparison is the bare word, not a row, so G_CompareCommandName gets a
// string first and a row second. The search starts after the flag-only rows because their keywords
// are null. An unknown word gives null.
const adminCmdRow_t *admin_findcommand(const char *word) {
  return (const adminCmdRow_t *)bsearch(word, g_admin_cmds + ADMIN_FLAG_ROWS, adminNumCmds - ADMIN_FLAG_ROWS,
                                        sizeof(adminCmdRow_t), G_CompareCommandName);
}

// ---- Flags and rights ----

bool admin_searchflag(const char *flags, const char *word, int *sign) {
  // An exact word decides at once wherever it stands, while ALLFLAGS is only remembered and used
  // if the whole string lacks the word. With "ALLFLAGS -ban", a search for ban gives sign 0 and a
  // search for kick gives sign 1.
  bool allFlags = false;
  int allSign = 0;
  const char *p = flags;
  for (;;) {
    while (*p && isspace((unsigned char)*p)) p++;
    if (!*p) break;
    int wordSign = 1;
    // The sign is stepped over so that it is not part of the compared word: "+ban" gives 1, "-ban"
    // gives 0, and plain "ban" keeps the 1 set above.
    if (*p == '+' || *p == '-') wordSign = *p++ == '+';
    const char *start = p;
    while (*p && !isspace((unsigned char)*p)) p++;
    size_t length = (size_t)(p - start);
    // Comparing lengths first keeps a flag from matching a longer one that begins with it, as
    // "ban" and "banner" would. Case matters.
    if (length == strlen(word) && !strncmp(start, word, length)) {
      *sign = wordSign;
      return true;
    }
    if (length == 8 && !strncmp(start, "ALLFLAGS", 8)) {
      allFlags = true;
      allSign = wordSign;
    }
  }
  // When neither the word nor ALLFLAGS is found, sign is left unset, so callers must look at the
  // result before reading it.
  if (allFlags) *sign = allSign;
  return allFlags;
}

static bool Allowed(gentity_t *ent, const char *flag) {
  // A command without a flag is free to all, and this comes before the authentication test, so an
  // admin who has not yet answered the challenge can still use such commands.
  if (!flag || !ent || !ent->client) return true;
  const adminRecord_t *admin = ent->client->pers.admin;
  // Until the challenge is answered, a player bound to a record is refused every flag, even those
  // that level 0 would give to a stranger.
  if (admin && !ent->client->pers.pubkey_authenticated) {
    trap_SendServerCommand(ClientNumber(ent), "cp \"^1You are not pubkey authenticated\"\n");
    return false;
  }
  int sign;
  // A flag found on the record itself overrides the level in both directions: "-ban" on the record
  // denies ban although the level grants it.
  if (admin && admin_searchflag(admin->flags, flag, &sign)) return sign;
  // Players without a record get the rights of level 0. If the level does not exist, the answer is
  // no.
  const adminLevel_t *l = admin_findlevel(admin ? admin->level : 0);
  return l && admin_searchflag(l->flags, flag, &sign) && sign;
}

// A record held by a connected client that has not answered its challenge counts
// for nothing: presenting an admin's public key binds the record, and must not
// lend its rank.
static bool ClaimedOnly(const adminRecord_t *record) {
  for (int i = 0; i < MAX_CLIENTS; i++) {
    const gclient_t *client = &g_clients[i];
    // A slot whose player has left may still point at the record, so the connection state is
    // tested as well.
    if (client->pers.connected != CON_DISCONNECTED && client->pers.admin == record &&
        !client->pers.pubkey_authenticated)
      return true;
  }
  return false;
}

// Tells whether the actor may act on the target. Equal rank is enough: level 3 may act on level 3
// but not on level 4. A target with no record can be acted on by anyone.
bool admin_higher(adminRecord_t *target, adminRecord_t *actor) {
  if (!target || ClaimedOnly(target)) return true;
  int sign;
  // This settles the matter before levels are compared. Only the flags on the record are searched
  // here, not those of its level.
  if (admin_searchflag(target->flags, "IMMUTABLE", &sign)) return !sign;
  // An actor without a record ranks as level 0.
  return (actor ? actor->level : 0) >= target->level;
}

bool admin_higher_guid(const char *targetGuid, const char *actorGuid) {
  return admin_higher(admin_findbyguid(targetGuid), admin_findbyguid(actorGuid));
}

// ---- Names ----

static const char *PlayerName(const gentity_t *ent) { return ent->client->pers.netname; }

// Gives the name in quoted form, ready to be an argument of a server command; "console" is a
// single word and needs no quotes. admin_name gives the same choice of name without quotes.
static const char *ActorName(gentity_t *ent) {
  if (!ent || !ent->client) return "console";
  const adminRecord_t *admin = ent->client->pers.admin;
  return G_QuoteString(admin ? admin->name : PlayerName(ent));
}

const char *admin_targetname(gentity_t *target, const char *adminName) {
  // A connected player is shown under the name in use now; adminName serves when the target is
  // absent or has left.
  if (target && target->client && target->client->pers.connected != CON_DISCONNECTED)
    return G_QuoteString(PlayerName(target));
  return G_QuoteString(adminName);
}

// ---- Output ----

static void Tell(gentity_t *ent, const char *message) {
  // The message is pasted in as it is, so callers pass a format that is already quoted, followed
  // by its arguments, as DenyCommand does.
  trap_SendServerCommand(ClientNumber(ent), va("print_tr %s", message));
}

static void TellPlural(gentity_t *ent, const char *message, int count) {
  // The count goes ahead of the message so that the receiver can pick the singular or plural form.
  trap_SendServerCommand(ClientNumber(ent), va("print_tr_p %d %s", count, message));
}

// Shared by all commands and not tied to a player: whoever is named at the flush gets the text. A
// listing therefore clears, appends and flushes for one entity before another begins.
static char admin_outbuf[ADMIN_BUFFER_CHARS];

static void BufClear(void) { admin_outbuf[0] = '\0'; }

static void BufFlush(gentity_t *ent) {
  if (!admin_outbuf[0]) return;
  trap_SendServerCommand(ClientNumber(ent), va("print %s", G_QuoteString(admin_outbuf)));
  admin_outbuf[0] = '\0';
}

static void BufAppend(gentity_t *ent, const char *text) {
  // Null text is a request to send what has gathered, the same as a direct flush.
  if (!text) {
    BufFlush(ent);
    return;
  }
  // The flush comes before the new text is added, so a line goes out whole in one command and is
  // not split between two.
  if (strlen(text) + strlen(admin_outbuf) > ADMIN_BUFFER_FLUSH) BufFlush(ent);
  Zu_strcat(admin_outbuf, sizeof(admin_outbuf), text);
}

// ---- Audit lines ----

static char admin_logtext[ADMIN_LOG_CHARS];

// Log lines end at the first line break: player text (names, reasons, arguments)
// must not start a line of its own.
static const char *LogSafe(const char *text) {
  // Static, so the result lasts only until the next call. The extra room is for the two flag
  // strings, the record's and the level's, that AuthLog puts on its line.
  static char safe[ADMIN_LOG_CHARS + ADMIN_FLAGS_CHARS * 2];
  Zu_strncpyz(safe, text, sizeof(safe));
  // Tabs and other control bytes become spaces as well as line breaks. The cast matters: where
  // char is signed, UTF-8 bytes are negative and would be blanked too.
  for (char *p = safe; *p; p++)
    if ((unsigned char)*p < ' ') *p = ' ';
  return safe;
}

// Only prepares the line, replacing any text left from an earlier command; admin_execlog writes
// it. The fields are slot, player name, admin name, level and guid, then the command, as in 3
// "ann^7" "ann^7" [0] (guid): kick.
void admin_beginlog(gentity_t *ent, const char *command) {
  if (!ent || !ent->client) {
    Com_sprintf(admin_logtext, sizeof(admin_logtext), "-1 \"console^7\" \"console^7\" [0] (): %s", command);
    return;
  }
  const adminRecord_t *admin = ent->client->pers.admin;
  Com_sprintf(admin_logtext, sizeof(admin_logtext), "%d \"%s^7\" \"%s^7\" [%d] (%s): %s", ClientNumber(ent),
              PlayerName(ent), admin ? admin->name : PlayerName(ent), admin ? admin->level : 0,
              ent->client->pers.guid, command);
}

void admin_logappend(const char *text) {
  // Empty text means that no line is open or that the command is a silent one, so handlers can
  // append without asking which.
  if (!admin_logtext[0]) return;
  Zu_strcat(admin_logtext, sizeof(admin_logtext), ": ");
  Zu_strcat(admin_logtext, sizeof(admin_logtext), text);
}

void admin_execlog(bool ok) {
  if (admin_logtext[0]) G_LogPrintf("AdminExec: %s: %s\n", ok ? "ok" : "fail", LogSafe(admin_logtext));
  // Emptied after writing, so later appends do not reach a line that is already out and a second
  // call writes nothing.
  admin_logtext[0] = '\0';
}

static void AuthLog(gentity_t *ent) {
  const adminRecord_t *admin = ent->client->pers.admin;
  // A player without a record has nothing to report. The guid and the flags below are taken from
  // the record, not from the client.
  if (!admin) return;
  const adminLevel_t *l = admin_findlevel(admin->level);
  const char *line = va("%d \"%s^7\" \"%s^7\" [%d] (%s): %s %s", ClientNumber(ent), PlayerName(ent), admin->name,
                        admin->level, admin->guid, admin->flags, l ? l->flags : "");
  G_LogPrintf("AdminAuth: %s\n", LogSafe(line));
}

// ---- The "cmds" list ----

static void SendAllowedCommands(gentity_t *ent) {
  char list[ADMIN_CMDS_CHARS] = "";
  for (int i = ADMIN_FLAG_ROWS; i < adminNumCmds; i++) {
    const adminCmdRow_t *row = &g_admin_cmds[i];
    // Uses the rights check that RunCommand makes, and rows with a null flag are listed for
    // everyone.
    if (row->flag && !admin_allowed(ent, row->flag)) continue;
    // The 1 is the space before the keyword, and the equal case is refused to leave room for the
    // terminator. With a 16-byte list holding 10 characters, " kick" makes 15 and fits, while "
    // pause" makes 16 and sends the list first.
    if (strlen(list) + 1 + strlen(row->keyword) >= sizeof(list)) {
      trap_SendServerCommand(ClientNumber(ent), va("cmds%s\n", list));
      list[0] = '\0';
    }
    Zu_strcat(list, sizeof(list), va(" %s", row->keyword));
  }
  // Sends the remainder, and is reached even when no command is allowed, so the client gets at
  // least one cmds message.
  trap_SendServerCommand(ClientNumber(ent), va("cmds%s\n", list));
}

// ---- Public-key authentication ----

void admin_bindclient(gclient_t *client) {
  // The guid alone binds the record. The flag below must be cleared with it, or the slot would
  // keep the authentication of whoever was bound before.
  client->pers.admin = admin_findbyguid(client->pers.guid);
  client->pers.pubkey_authenticated = false;
  if (client->pers.admin) trap_RealTime(&client->pers.admin->lastseen);
}

// A challenge goes out only once it is made: one sent empty (a player entering
// before the first frame made it) could never be answered.
static bool ChallengeReady(const adminRecord_t *admin) {
  return admin->counter == ADMIN_CHALLENGE_READY && admin->msg2[0];
}

void admin_challengeclient(gentity_t *ent) {
  const adminRecord_t *admin = ent->client->pers.admin;
  // Nothing is sent if the challenge is not ready yet; RenewChallenge then sends it to the waiting
  // player once it has made one.
  if (!admin || !admin->pubkey[0] || ent->client->pers.pubkey_authenticated || !ChallengeReady(admin)) return;
  trap_SendServerCommand(ClientNumber(ent), va("pubkey_decrypt %s", admin->msg2));
  admin_writeconfig();
}

// Equal texts, in a time that does not tell how much of a guess was right.
static bool SameAnswer(const char *a, const char *b, int size) {
  unsigned char difference = 0;
  bool ended = false;
  for (int i = 0; i < size; i++) {
    // Differences are gathered instead of returned at once. A shorter text is caught in the same
    // pass, because its terminator differs from the other's character: "ab" against "abc" differs
    // at the third step, and the loop ends there.
    difference |= (unsigned char)(a[i] ^ b[i]);
    ended = ended || !a[i] || !b[i];
    if (ended) break;
  }
  return !difference;
}

void Cmd_PubkeyIdentify_f(gentity_t *ent) {
  gclient_t *client = ent->client;
  adminRecord_t *admin = client->pers.admin;
  // The last condition refuses an answer to a challenge that has already been used, until a new
  // one has been made.
  if (trap_Argc() != 2 || client->pers.pubkey_authenticated || !admin || !admin->pubkey[0] ||
      admin->counter == ADMIN_CHALLENGE_NEEDED)
    return;
  char answer[MAX_STRING_CHARS];
  trap_Argv(1, answer, sizeof(answer));
  char expected[MAX_STRING_CHARS] = "";
  Zu_strncpyz(expected, admin->msg, sizeof(expected));
  if (!SameAnswer(answer, expected, sizeof(answer))) return;
  // Must be set before the command list is sent below, since Allowed refuses flagged commands to a
  // bound player who is not authenticated.
  client->pers.pubkey_authenticated = true;
  // The answer has crossed the network: the next frame makes a new challenge.
  admin->counter = ADMIN_CHALLENGE_NEEDED;
  admin_authlog(ent);
  admin_sendallowedcmds(ent);
  trap_SendServerCommand(ClientNumber(ent), "cp \"^2Pubkey authenticated\"\n");
}

// Makes at most one challenge per call. The first record marked as needing one wins outright;
// otherwise, of the records that are not ready, the one with the highest counter is taken, the
// earlier one on a tie.
static void RenewChallenge(void) {
  adminRecord_t *chosen = nullptr;
  for (adminRecord_t *a = g_admin_admins; a; a = a->next) {
    if (!a->pubkey[0]) continue;
    if (a->counter == ADMIN_CHALLENGE_NEEDED) {
      chosen = a;
      break;
    }
    if (a->counter == ADMIN_CHALLENGE_READY) {
      // A ready record without a challenge text is only marked here; the walk has moved past it,
      // so it is picked up on a later call.
      if (!a->msg2[0]) a->counter = ADMIN_CHALLENGE_NEEDED;
    } else if (!chosen || a->counter > chosen->counter) {
      chosen = a;
    }
  }
  // Nothing is chosen when every record with a key is ready, and the config is then not written.
  if (!chosen) return;
  // Fills msg with the answer that Cmd_PubkeyIdentify_f expects and msg2 with the text sent to the
  // client.
  if (trap_GenerateRSAChallenge(chosen->pubkey, chosen->msg, chosen->msg2)) {
    chosen->counter = ADMIN_CHALLENGE_READY;
    // Players of this record still waiting answer the new challenge: one that
    // entered before it existed got none, and an older one is answered in vain.
    for (int i = 0; i < MAX_CLIENTS; i++) {
      gclient_t *client = &g_clients[i];
      if (client->pers.connected == CON_CONNECTED && client->pers.admin == chosen && !client->pers.pubkey_authenticated)
        trap_SendServerCommand(i, va("pubkey_decrypt %s", chosen->msg2));
    }
  } else {
    // A key that yields no challenge is erased. The walk above skips records without a key, so
    // this one is not tried again on later calls.
    chosen->pubkey[0] = chosen->msg[0] = chosen->msg2[0] = '\0';
    chosen->counter = ADMIN_CHALLENGE_NEEDED;
  }
  admin_writeconfig();
}

// ---- The dispatcher ----

const char *admin_name(const gentity_t *ent) {
  if (!ent || !ent->client) return "console";
  return ent->client->pers.admin ? ent->client->pers.admin->name : PlayerName(ent);
}

const char *admin_quoteargs(std::initializer_list<const char *> texts) {
  // Static, so the result must be used or copied before the next call.
  static char joined[MAX_STRING_CHARS];
  joined[0] = '\0';
  for (const char *text : texts) {
    if (joined[0]) Zu_strcat(joined, sizeof(joined), " ");
    // Each text is quoted by itself, so a name with spaces stays one argument: the texts a b and c
    // become "a b" "c".
    Zu_strcat(joined, sizeof(joined), G_QuoteString(text));
  }
  return joined;
}

// The arguments of a custom command for its exec text. Arguments above the count
// are emptied, so no earlier call's arguments stay behind for this one.
static void SetCommandArgs(gentity_t *ent) {
  static const int flags = CVAR_ROM | CVAR_USER_CREATED | CVAR_TEMP;
  // Argument 0 is the command word and is not counted.
  int count = trap_Argc() - 1;
  trap_RegisterCvar(nullptr, "arg_all", "", flags);
  trap_SetCvar("arg_all", G_ConcatArgs(1));
  trap_RegisterCvar(nullptr, "arg_count", "", flags);
  trap_SetCvar("arg_count", va("%i", count));
  trap_RegisterCvar(nullptr, "arg_client", "", flags);
  trap_SetCvar("arg_client", admin_name(ent));
  for (int i = count; i >= 1; i--) {
    char arg[256];
    trap_Argv(i, arg, sizeof(arg));
    const char *name = va("arg_%i", i);
    trap_RegisterCvar(nullptr, name, "", flags);
    trap_SetCvar(name, arg);
  }
  for (int i = count + 1;; i++) {
    char old[2];
    const char *name = va("arg_%i", i);
    trap_GetCvarString(name, old, sizeof(old));
    if (!old[0]) break;
    trap_SetCvar(name, "");
  }
}

static void DenyCommand(gentity_t *ent, const char *keyword) {
  admin_tell(ent, va("\"^3$1$: ^7permission denied\n\" %s", keyword));
}

// Returns 1 when the word is an admin command, even if it was refused, failed or stopped by flood
// control, and 0 when the caller should try it as something else.
static int RunCommand(gentity_t *ent) {
  char word[ADMIN_KEYWORD_CHARS];
  trap_Argv(0, word, sizeof(word));
  if (!word[0]) return 0;
  // The table's keywords are lower case, so the typed word is brought to the same form before the
  // search.
  for (char *p = word; *p; p++) *p = (char)tolower((unsigned char)*p);
  admin_beginlog(ent, word);

  // Custom commands are tried first, so one that has the same name as a built-in command replaces
  // it.
  for (const adminCommand_t *c = g_admin_commands; c; c = c->next) {
    if (Zu_stricmp(c->command, word)) continue;
    admin_logappend(G_ConcatQuotedArgs(1));
    bool allowed = admin_allowed(ent, c->flag);
    if (allowed) {
      // A flooding player's command is dropped here and counts as handled, without an audit line.
      if (G_CheckFlood(ent)) return 1;
      // The cvars must be filled before the text is queued, because the text runs later and reads
      // them then.
      SetCommandArgs(ent);
      // A line of its own: text queued after it must not run on into it.
      trap_ExecuteCommandText(EXEC_APPEND, va("%s\n", c->exec));
    } else {
      DenyCommand(ent, c->command);
    }
    admin_execlog(allowed);
    return 1;
  }

  const adminCmdRow_t *row = admin_findcommand(word);
  if (!row) return 0;
  if (admin_allowed(ent, row->flag)) {
    if (G_CheckFlood(ent)) return 1;
    // Clearing the text makes the later log calls do nothing, so a silent command leaves no line
    // whether it works or fails. A refused one never gets here and is still logged.
    if (row->silent) admin_logtext[0] = '\0';
    if (!row->handler) return 1;
    // On success the handler's own appended details make up the line. On failure control falls
    // through, and the typed arguments are logged instead, as they are for a refusal.
    if (row->handler(ent)) {
      admin_execlog(true);
      return 1;
    }
  } else {
    DenyCommand(ent, row->keyword);
  }
  admin_logappend(G_ConcatQuotedArgs(1));
  admin_execlog(false);
  return 1;
}

// ---- Player names ----

static bool RefuseName(const char *message, char *error, int size) {
  // The error buffer is optional; a caller that wants only the verdict passes null.
  if (error) Zu_strncpyz(error, message, size);
  return false;
}

// Two forms of the name are used: the normalized one to compare with other names, and the one
// without colour codes to judge its characters.
static bool ValidateName(gentity_t *ent, const char *name, char *error, int size) {
  char normal[MAX_NETNAME], stripped[MAX_NETNAME];
  G_NormalizeName(name, normal, sizeof(normal));
  // The default name passes before the search for duplicates, so several players can bear it at
  // once.
  if (!Zu_stricmp(normal, "UnnamedPlayer")) return true;
  if (!strcmp(normal, "console")) return RefuseName("This name is not allowed:", error, size);
  G_StripColorCodes(name, stripped, sizeof(stripped));
  // Colour codes are gone by now, so "^11abc" is seen as "1abc" and refused.
  if (isdigit((unsigned char)stripped[0])) return RefuseName("Names cannot begin with numbers:", error, size);
  bool letter = false;
  // Steps over whole UTF-8 sequences, so that a letter of several bytes is decoded from its first
  // byte.
  for (const char *p = stripped; *p && !letter; p += Zu_UTF8SequenceLength(p))
    letter = Zu_UnicodeIsLetter(Zu_UTF8DecodeChar(p));
  if (!letter) return RefuseName("Names must contain letters:", error, size);

  for (int i = 0; i < MAX_CLIENTS; i++) {
    const gentity_t *other = &g_entities[i];
    // The player's own slot is skipped, or keeping one's present name would be refused as taken.
    if (other == ent || g_clients[i].pers.connected == CON_DISCONNECTED) continue;
    char otherName[MAX_NETNAME];
    G_NormalizeName(g_clients[i].pers.netname, otherName, sizeof(otherName));
    if (!strcmp(otherName, normal)) return RefuseName("This name is already in use:", error, size);
  }
  const adminRecord_t *own = ent && ent->client ? ent->client->pers.admin : nullptr;
  for (const adminRecord_t *a = g_admin_admins; a; a = a->next) {
    // Records below level 1 do not protect their names, and a player may use the name on their own
    // record.
    if (a->level < 1 || a == own) continue;
    char adminName[MAX_NETNAME];
    G_NormalizeName(a->name, adminName, sizeof(adminName));
    if (!strcmp(adminName, normal))
      return RefuseName("Please use another name. This name belongs to an admin:", error, size);
  }
  return true;
}

// ---- Lookups and listings ----

bool admin_alldigits(const char *text) {
  // Empty text is not a number; without this test the loop would pass it.
  if (!*text) return false;
  for (const char *p = text; *p; p++)
    if (!isdigit((unsigned char)*p)) return false;
  return true;
}

// One leading minus is allowed, so "-20" is a number but "-" alone is not, as nothing follows it.
bool admin_isnumber(const char *text) { return admin_alldigits(text[0] == '-' ? text + 1 : text); }

// Sorts out the optional pattern and start of a listing. A single number is the start: "40" gives
// no pattern and start 40. With two arguments the first is a pattern even if it is a number: "12
// 40" gives pattern 12 and start 40. Otherwise the caller's start is returned.
int admin_listargs(char *first, int size, int start) {
  char second[16] = "";
  int argc = trap_Argc();
  first[0] = '\0';
  if (argc > 1) trap_Argv(1, first, size);
  if (argc > 2) trap_Argv(2, second, sizeof(second));
  if (argc == 2 && admin_isnumber(first)) {
    start = atoi(first);
    first[0] = '\0';
  } else if (argc > 2) {
    start = atoi(second);
  }
  return start;
}

// Reads the first pointer in the record as the link to the next, so every record type listed this
// way must have its next pointer as its first member.
const void *admin_listnext(const void *record) { return *(const void *const *)record; }

// Finds the pattern anywhere in the name. The pattern must already be normalized, as only the name
// is normalized here; an empty one matches every record.
bool admin_matchadminname(const void *record, const void *pattern) {
  char name[MAX_NETNAME];
  G_NormalizeName(((const adminRecord_t *)record)->name, name, sizeof(name));
  return strstr(name, (const char *)pattern) != nullptr;
}

int admin_adminline(const void *record, char *out, int size) {
  // With no buffer, the caller is asking for the record's own number. Admins have none, and 0
  // makes admin_listpage number them by position.
  if (!out) return 0;
  const adminRecord_t *a = (const adminRecord_t *)record;
  const adminLevel_t *l = admin_findlevel(a->level);
  const char *levelName = l ? l->name : "(null)";
  // The field width counts bytes, so the bytes of colour codes are added back. For "^1Admin", 7
  // bytes of which 5 show, and a longest name of 10, the width is 12: 5 spaces and 5 letters fill
  // 10 columns.
  int pad = admin_level_maxname + (int)strlen(levelName) - Zu_PrintableLength(levelName);
  char date[16] = "          ";
  // Days of the month start at 1, so a 0 means that no date is stored; the ten blanks above then
  // keep the column.
  if (a->lastseen.tm_mday) trap_FormatTime(date, sizeof(date), "%Y-%m-%d", &a->lastseen);
  Com_sprintf(out, size, "%-6d %*s^7 %s %s", a->level, pad, levelName, date, a->name);
  return 0;
}

int admin_listadminpage(gentity_t *ent, const char *pattern, int start) {
  return admin_listpage("listadmins", "admins", ent, admin_matchadminname, admin_adminline, g_admin_admins, pattern, pattern,
                        start, ADMIN_NUMBER_BASE, 20);
}

// Returns a slot, an admin number from ADMIN_NUMBER_BASE up, or -1 with both pointers null. On
// success either pointer may still be null: a player need not have a record, and an admin need not
// be connected. Failures are told to the player, except for empty text.
int admin_findtarget(adminRecord_t **admin, const char *command, gentity_t *ent, const char *text,
                     gentity_t **target) {
  if (!command) command = "match";
  *admin = nullptr;
  *target = nullptr;
  if (!text[0]) return -1;

  int numAdmins = 0;
  for (const adminRecord_t *a = g_admin_admins; a; a = a->next) numAdmins++;
  if (admin_alldigits(text)) {
    // Past nine digits the text is no number any slot or admin has.
    int n = strlen(text) > 9 ? -1 : atoi(text);
    // Slots are tried before admin numbers, and a number in the slot range is never taken for an
    // admin, even if the slot is empty.
    if (n >= 0 && n < g_maxclients.integer) {
      if (g_clients[n].pers.connected == CON_DISCONNECTED) {
        admin_tell(ent, va("\"^3$1$: ^7no player connected in slot $2$\n\" %s %d", command, n));
        return -1;
      }
      *target = &g_entities[n];
      *admin = g_clients[n].pers.admin;
      return n;
    }
    if (n >= ADMIN_NUMBER_BASE && n - ADMIN_NUMBER_BASE < numAdmins) {
      adminRecord_t *a = g_admin_admins;
      for (int i = ADMIN_NUMBER_BASE; i < n; i++) a = a->next;
      *admin = a;
      for (int i = 0; i < MAX_CLIENTS; i++)
        if (g_clients[i].pers.connected != CON_DISCONNECTED && g_clients[i].pers.admin == a) *target = &g_entities[i];
      return n;
    }
    admin_tell(ent, va("\"^3$1$: ^7$2$ not in range 0–$3$ or $4$–$5$\n\" %s %s %d %d %d", command,
                       G_QuoteString(text), g_maxclients.integer - 1, ADMIN_NUMBER_BASE,
                       ADMIN_NUMBER_BASE - 1 + numAdmins));
    return -1;
  }

  char pattern[MAX_NETNAME];
  G_NormalizeName(text, pattern, sizeof(pattern));
  int matches = 0, result = -1;
  int position = ADMIN_NUMBER_BASE;
  // Two matches already make the text ambiguous, so both searches stop there. The position runs
  // along with the list to give the number the admin is listed under.
  for (adminRecord_t *a = g_admin_admins; a && matches < 2; a = a->next, position++) {
    if (!admin_matchadminname(a, pattern)) continue;
    matches++;
    result = position;
    *admin = a;
  }
  for (int i = 0; i < MAX_CLIENTS && matches < 2; i++) {
    gclient_t *client = &g_clients[i];
    if (client->pers.connected == CON_DISCONNECTED) continue;
    // The connected player of the admin just found is the same person, so it fills in the target
    // and is not counted as a second match. The test on result limits this to an admin found by
    // name in the loop above.
    if (client->pers.admin && client->pers.admin == *admin && result >= ADMIN_NUMBER_BASE) {
      *target = &g_entities[i];
      continue;
    }
    char name[MAX_NETNAME];
    G_NormalizeName(client->pers.netname, name, sizeof(name));
    if (!strstr(name, pattern)) continue;
    matches++;
    result = i;
    *target = &g_entities[i];
    *admin = client->pers.admin;
  }
  if (matches == 1) return result;
  *admin = nullptr;
  *target = nullptr;
  if (!matches) {
    admin_tell(ent, va("\"^3$1$:^7 no match, use listplayers or listadmins to find an appropriate number to use "
                       "instead of name.\n\" %s",
                       command));
  } else {
    admin_tell(ent, va("\"^3$1$:^7 more than one match, use the admin number instead:\n\" %s", command));
    // The start of 0 lies below the first number and is turned by admin_listpage into the
    // beginning of the list.
    admin_listadminpage(ent, pattern, 0);
  }
  return -1;
}

int admin_listpage(const char *command, const char *noun, gentity_t *ent, adminMatch_t match, adminLine_t line,
                   const void *head, const void *pattern, const char *shownPattern, int start, int base,
                   int pageSize) {
  // Records that carry their own numbers size the list by the highest of them.
  int highest = 0, count = 0;
  // A first pass without output learns the numbers and the count, which are needed before a start
  // counted from the end can be resolved.
  for (const void *r = head; r; r = admin_listnext(r)) {
    int own = line(r, nullptr, 0);
    if (own > highest) highest = own;
    count++;
  }
  // Own numbers can have gaps: with base 1 and records 2, 5 and 7 the size is 7, not 3.
  int size = highest ? highest - base + 1 : count;
  // A negative start counts from the end, so -20 in a list of 50 begins at index 30. Others are
  // numbers as shown to players: with base 1, start 25 is index 24.
  int first = start < 0 ? start + size : start - base;
  if (first < 0 || first > size) first = 0;

  char text[MAX_STRING_CHARS];
  // Starting last at first gives the footer a sensible range even if no record is printed.
  int index = 0, printed = 0, matches = 0, last = first, notFit = -1;
  admin_bufclear();
  for (const void *r = head; r; r = admin_listnext(r), index++) {
    int own = line(r, nullptr, 0);
    // The record's own number replaces the running position, so the number shown is the one that
    // other commands take.
    if (own) index = own - base;
    if (!match(r, pattern)) continue;
    // Counted before the start of the page is tested, so the total in the footer includes matches
    // on earlier pages.
    matches++;
    if (index < first) continue;
    // A page size below 1 means no limit, and the footer is then left out.
    if (pageSize < 1 || printed < pageSize) {
      line(r, text, sizeof(text));
      admin_bufappend(ent, va("^7%-3d %s\n", base + index, text));
      printed++;
      last = index;
    } else if (notFit < 0) {
      // Remembers only the first match that did not fit, which is where the next page begins.
      notFit = index;
    }
  }
  if (pageSize > 0) {
    bool shown = shownPattern && shownPattern[0];
    admin_bufappend(ent, va("^3%s: ^7showing %d of %d %s %d-%d%s%s.", command, printed, matches, noun, base + first,
                            base + last, shown ? " matching " : "", shown ? shownPattern : ""));
    if (notFit >= 0)
      admin_bufappend(ent, va("  use '%s%s%s %d' to see more", command, shown ? " " : "", shown ? shownPattern : "",
                              base + notFit));
  }
  admin_bufappend(ent, "\n");
  admin_bufflush(ent);
  // Gives the number to start the next page from, or base when nothing is left over, so a caller
  // that keeps it goes round to the beginning.
  return notFit >= 0 ? base + notFit : base;
}

// The services of rights, dispatch and output; the file and the name log fill
// their own rows.
void G_AdminFileServices(gameServices_t *s);
void G_AdminBanServices(gameServices_t *s);
void G_AdminCmdServices(gameServices_t *s);

void G_AdminServices(gameServices_t *s) {
  // The other parts fill their entries first, so an entry set both there and below ends up with
  // the function given here.
  G_AdminFileServices(s);
  G_AdminBanServices(s);
  G_AdminCmdServices(s);
  s->admin_renewchallenge = RenewChallenge;
  s->admin_validatename = ValidateName;
  s->admin_allowed = Allowed;
  s->admin_runcommand = RunCommand;
  s->admin_sendallowedcmds = SendAllowedCommands;
  s->admin_authlog = AuthLog;
  s->admin_tell = Tell;
  s->admin_tellplural = TellPlural;
  s->admin_actorname = ActorName;
  s->admin_bufclear = BufClear;
  s->admin_bufappend = BufAppend;
  s->admin_bufflush = BufFlush;
}
