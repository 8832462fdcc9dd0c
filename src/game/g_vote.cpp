// Votes: the vote table, calling and casting votes, and deciding and running them
// from the level frame.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g_local.h"
#include "admin/g_admin.h"

// The entity must be an element of g_entities; a client's index there is also its index in
// level.clients.
static int ClientNumber(const gentity_t *ent) { return (int)(ent - g_entities); }

// ---- The vote table ----

const voteRow_t voteTable[NUM_VOTE_ROWS] = {
    {"kick", false, VOTE_ANY_SLOT, VOTE_TARGET_PLAYER, true, VOTE_REASON_REQUIRED, &g_kickVotesPercent,
     VOTE_SPECIAL_NONE, nullptr, nullptr},
    {"spectate", false, VOTE_ANY_SLOT, VOTE_TARGET_PLAYER, true, VOTE_REASON_REQUIRED, &g_kickVotesPercent,
     VOTE_SPECIAL_NONE, nullptr, nullptr},
    {"mute", true, VOTE_GLOBAL_ONLY, VOTE_TARGET_PLAYER, true, VOTE_REASON_REQUIRED, &g_denyVotesPercent,
     VOTE_SPECIAL_NONE, nullptr, nullptr},
    {"unmute", true, VOTE_GLOBAL_ONLY, VOTE_TARGET_PLAYER, false, VOTE_REASON_NONE, &g_denyVotesPercent,
     VOTE_SPECIAL_NONE, nullptr, nullptr},
    {"denybuild", true, VOTE_TEAM_ONLY, VOTE_TARGET_PLAYER, true, VOTE_REASON_REQUIRED, &g_denyVotesPercent,
     VOTE_SPECIAL_SUDDEN_DEATH, nullptr, nullptr},
    {"allowbuild", true, VOTE_TEAM_ONLY, VOTE_TARGET_PLAYER, false, VOTE_REASON_NONE, &g_denyVotesPercent,
     VOTE_SPECIAL_SUDDEN_DEATH, nullptr, nullptr},
    {"sudden_death", true, VOTE_GLOBAL_ONLY, VOTE_TARGET_TEXT, false, VOTE_REASON_NONE, &g_suddenDeathVotePercent,
     VOTE_SPECIAL_SUDDEN_DEATH, nullptr, nullptr},
    {"extend", true, VOTE_GLOBAL_ONLY, VOTE_TARGET_TEXT, false, VOTE_REASON_NONE, &g_extendVotesPercent,
     VOTE_SPECIAL_NEAR_LIMIT, &g_extendVotesTime, nullptr},
    {"admitdefeat", true, VOTE_TEAM_ONLY, VOTE_TARGET_NONE, false, VOTE_REASON_NONE, &g_admitDefeatVotesPercent,
     VOTE_SPECIAL_NONE, nullptr, nullptr},
    {"draw", true, VOTE_GLOBAL_ONLY, VOTE_TARGET_NONE, true, VOTE_REASON_REQUIRED, &g_drawVotesPercent,
     VOTE_SPECIAL_AFTER, &g_drawVotesAfter, &g_drawVoteReasonRequired},
    {"map_restart", true, VOTE_GLOBAL_ONLY, VOTE_TARGET_NONE, false, VOTE_REASON_NONE, &g_mapVotesPercent,
     VOTE_SPECIAL_NONE, nullptr, nullptr},
    {"map", true, VOTE_GLOBAL_ONLY, VOTE_TARGET_TEXT, false, VOTE_REASON_OPTIONAL, &g_mapVotesPercent,
     VOTE_SPECIAL_BEFORE, &g_mapVotesBefore, nullptr},
    {"layout", true, VOTE_GLOBAL_ONLY, VOTE_TARGET_TEXT, false, VOTE_REASON_NONE, &g_mapVotesPercent,
     VOTE_SPECIAL_BEFORE, &g_mapVotesBefore, nullptr},
    {"nextmap", false, VOTE_GLOBAL_ONLY, VOTE_TARGET_TEXT, false, VOTE_REASON_OPTIONAL, &g_nextMapVotesPercent,
     VOTE_SPECIAL_NONE, nullptr, nullptr},
    {"poll", false, VOTE_ANY_SLOT, VOTE_TARGET_NONE, false, VOTE_REASON_REQUIRED, &g_pollVotesPercent,
     VOTE_SPECIAL_POLL, nullptr, nullptr},
};

// TEAM_NONE is the slot of the global vote and the other slots belong to teams. Rows marked
// VOTE_ANY_SLOT pass both tests.
static bool RowUsable(const voteRow_t *row, int slot) {
  return slot == TEAM_NONE ? row->scope != VOTE_TEAM_ONLY : row->scope != VOTE_GLOBAL_ONLY;
}

// The share of yes votes needed. A row without a cvar needs 50; a result of 0 or less means the
// vote is turned off, which both the list and the call check.
static int RowPercentage(const voteRow_t *row) { return row->percentage ? row->percentage->integer : 50; }

// ---- Calling a vote ----

// What a call has gathered by the time its strings are built.
typedef struct {
  gentity_t *caller;
  // TEAM_NONE or the caller's team; indexes the vote arrays in level and is added to the vote
  // configstrings.
  int slot;
  // Also the index into voteTable, so the table's order has to match the voteKind_t values.
  int kind;                        // voteKind_t
  const char *command;             // "callvote" or "callteamvote"
  char arg[MAX_STRING_CHARS];      // the target or text argument
  // Set by FindTarget, and null for rows that take no player.
  gclient_t *target;               // a player target
  char targetName[MAX_NETNAME];    // its name without colour codes
  // Filled by RowAllows, which therefore has to run before BuildVoteStrings.
  int number;                      // the seconds of sudden_death, the new limit of extend
  // For the map and nextmap votes this holds a layout name instead of a reason.
  char reason[CONCAT_ARGS_CHARS];
} voteCall_t;

// "print_tr" with the template and the command word.
static void Tell(gentity_t *ent, const char *text, const char *command) {
  // The template arrives already quoted, so it stays one argument; the command word fills its $1$.
  trap_SendServerCommand(ClientNumber(ent), va("print_tr %s %s", text, command));
}

static bool HasControlBytes(void) {
  for (int i = 1; i < trap_Argc(); i++) {
    char arg[MAX_STRING_CHARS];
    trap_Argv(i, arg, sizeof(arg));
    // Read as unsigned, or the bytes of UTF-8 characters, from 0x80 up, would be negative where
    // char is signed and be taken for control bytes.
    for (const unsigned char *p = (const unsigned char *)arg; *p; p++)
      if (*p < ' ') return true;
  }
  return false;
}

static void ListValidVotes(gentity_t *ent, int slot) {
  int client = ClientNumber(ent);
  trap_SendServerCommand(client, "print_tr \"Invalid vote string\n\"");
  trap_SendServerCommand(client, slot == TEAM_NONE ? "print_tr \"Valid vote commands are: \""
                                                   : "print_tr \"Valid team-vote commands are: \"");
  char list[MAX_STRING_CHARS] = "";
  for (const voteRow_t &row : voteTable) {
    // Lists just what this slot can call now: rows of the wrong scope and rows whose percentage
    // turns them off are left out.
    if (!RowUsable(&row, slot) || RowPercentage(&row) <= 0) continue;
    Zu_strcat(list, sizeof(list), va("%s%s", list[0] ? ", " : "", row.name));
  }
  Zu_strcat(list, sizeof(list), "\n");
  trap_SendServerCommand(client, va("print %s", G_QuoteString(list)));
}

static bool SuddenDeathScheduled(void) {
  // A negative begin time counts as not scheduled, whatever the cvar says.
  return (g_suddenDeathTime.integer || level.suddenDeathBeginTime) && level.suddenDeathBeginTime >= 0;
}

// The row's special rule; false when it may not be called now (the caller is told).
static bool SpecialRuleAllows(const voteCall_t *call) {
  const voteRow_t *row = &voteTable[call->kind];
  int client = ClientNumber(call->caller);
  int n = row->specialCvar ? row->specialCvar->integer : 0;
  // Worked out in 64 bits like the limits below, because a cvar of 35792 minutes or more, times
  // 60000, no longer fits an int.
  int64_t played = (int64_t)level.levelTime - level.startTime;
  const char *refusal = nullptr;
  // The number shown in the refusal; the near-limit rule replaces it with the value it really
  // uses.
  int minutes = n;
  switch (row->special) {
    case VOTE_SPECIAL_BEFORE:
      // 0 sets no limit: these votes are turned off by their percentage instead.
      if (n > 0 && played >= (int64_t)n * 60000)
        refusal = QQ("'$1$' votes are not allowed once $2$ minutes have passed\n");
      break;
    case VOTE_SPECIAL_AFTER:
      if (played < (int64_t)n * 60000) refusal = QQ("'$1$' votes are not allowed until $2$ minutes have passed\n");
      break;
    case VOTE_SPECIAL_NEAR_LIMIT:
      // The vote opens when half of the extension's length is left. With an extension of 30 and a
      // time limit of 45, minutes is 15 and the vote may be called from minute 30 on. Without a
      // time limit there is nothing to extend, so it is refused.
      minutes = n / 2;
      if (!level.timeLimit || played < ((int64_t)level.timeLimit - minutes) * 60000)
        refusal = QQ("'$1$' votes are only allowed with less than $2$ minutes remaining\n");
      break;
    case VOTE_SPECIAL_SUDDEN_DEATH:
      if (G_TimeUntilSuddenDeath() <= 0) {
        trap_SendServerCommand(client, "print_tr \"Sudden Death has already begun\n\"");
        return false;
      }
      // Just a warning: the call goes on, though sudden death will arrive within the delay that
      // such a vote would set.
      if (SuddenDeathScheduled() && G_TimeUntilSuddenDeath() <= (int64_t)g_suddenDeathVoteDelay.integer * 1000)
        trap_SendServerCommand(client, "print_tr \"Sudden Death is imminent — this vote may have no effect\n\"");
      break;
  }
  if (!refusal) return true;
  trap_SendServerCommand(client, va("print_tr %s %s %d", refusal, row->name, minutes));
  return false;
}

// The player target of the row; false after telling the caller why not.
static bool FindTarget(voteCall_t *call) {
  // Finds the one player meant by the argument and then tests immunity before team, so a team vote
  // against an immune admin of the other team is answered as immune. The call's reason must
  // already be filled in, because the notice to the admins quotes it.
  const voteRow_t *row = &voteTable[call->kind];
  if (!call->arg[0]) {
    Tell(call->caller, QQ("$1$: no target\n"), call->command);
    return false;
  }
  char err[MAX_STRING_CHARS];
  int number = G_ClientNumberFromString(call->arg, err, sizeof(err));
  // A negative number means the text didn't lead to a client; err then says why and is passed on
  // to the caller.
  if (number < 0) {
    admin_tell(call->caller, va("%s %s %s", QQ("$1$: $2t$\n"), call->command, G_QuoteString(err)));
    return false;
  }
  gentity_t *target = &g_entities[number];
  call->target = target->client;
  G_StripColorCodes(call->target->pers.netname, call->targetName, sizeof(call->targetName));
  // Immunity counts just for rows that act against the player. unmute and allowbuild have the flag
  // off, so an immune admin can still be helped by a vote.
  if (row->adminImmune && admin_allowed(target, "IMMUNITY")) {
    Tell(call->caller, QQ("$1$: admin is immune\n"), call->command);
    G_AdminMessage(nullptr, va("^7%s^3 attempted %s %s on immune admin ^7%s ^3for: %s",
                               call->caller->client->pers.netname, call->command, row->name,
                               call->target->pers.netname, call->reason[0] ? call->reason : "no reason"));
    return false;
  }
  // A local client is refused with the same words as an immune admin, but the admins get no notice
  // of the attempt.
  if (row->adminImmune && call->target->pers.localClient) {
    Tell(call->caller, QQ("$1$: admin is immune\n"), call->command);
    return false;
  }
  // The global slot reaches players of either team; a team's slot reaches just its own members.
  if (call->slot != TEAM_NONE && call->target->pers.team != call->slot) {
    Tell(call->caller, QQ("$1$: player is not on your team\n"), call->command);
    return false;
  }
  return true;
}

static bool ReasonMayBeMissing(const voteCall_t *call) {
  const voteRow_t *row = &voteTable[call->kind];
  // This permission works just on rows with adminImmune set. The draw row has no target, so there
  // the flag has this one effect.
  if (row->adminImmune && admin_allowed(call->caller, "UNACCOUNTABLE")) return true;
  return row->reasonFlag && row->reasonFlag->integer;
}

// Stands in an empty entry when the target has none, so callers can read the flags without a null
// test. Such a player reads as neither muted nor denied building, which makes unmute and
// allowbuild refuse it.
static const namelogEntry_t *TargetLog(const voteCall_t *call) {
  static const namelogEntry_t none = {};
  return call->target->pers.namelog ? call->target->pers.namelog : &none;
}

// The rows that set or clear a flag of the target's name-log entry refuse a
// target whose flag is already so.
static const struct {
  // The row's voteKind_t, compared with the call's kind.
  int kind;
  bool building;  // denyBuild, else muted
  bool set;       // the flag the vote would give
  // Already quoted by QQ, ready for Tell.
  const char *refusal;
} flagRows[] = {
    {VOTE_MUTE, false, true, QQ("$1$: player is already muted\n")},
    {VOTE_UNMUTE, false, false, QQ("$1$: player is not currently muted\n")},
    {VOTE_DENYBUILD, true, true, QQ("$1$: player already lost building rights\n")},
    {VOTE_ALLOWBUILD, true, false, QQ("$1$: player already has building rights\n")},
};

// The refusals of each row before its strings are built; what the strings need
// besides is put into the call.
static bool RowAllows(voteCall_t *call) {
  int client = ClientNumber(call->caller);
  for (const auto &row : flagRows) {
    if (row.kind != call->kind) continue;
    const namelogEntry_t *log = TargetLog(call);
    // The flag is reduced to true or false before the comparison, since the entry may hold another
    // non-zero value. A muted player matches the mute row (true == true) and is refused there, but
    // doesn't match the unmute row.
    if (((row.building ? log->denyBuild : log->muted) != 0) == row.set) {
      Tell(call->caller, row.refusal, call->command);
      return false;
    }
  }
  switch (call->kind) {
    case VOTE_SUDDEN_DEATH: {
      long delay = strtol(call->arg, nullptr, 10);
      // Text that isn't a number reads as 0 and takes the default delay, as do 0 and negatives;
      // "120" gives 120. The upper clamp matters where long is wider than int.
      call->number = delay < 1 ? g_suddenDeathVoteDelay.integer : delay > INT_MAX ? INT_MAX : (int)delay;
      break;
    }
    case VOTE_EXTEND:
      // A count of 0 sets no limit. extendVoteCount is raised by calls that were accepted, whether
      // or not they passed.
      if (g_extendVotesCount.integer && level.extendVoteCount >= g_extendVotesCount.integer) {
        trap_SendServerCommand(client, va("print_tr %s %d",
                                          QQ("callvote: Maximum number of $1$ extend votes has been reached\n"),
                                          g_extendVotesCount.integer));
        return false;
      }
      // The new limit is absolute, not an addition: 45 minutes extended by 30 gives 75, so the
      // command means the same whenever it runs.
      call->number = level.timeLimit + g_extendVotesTime.integer;
      break;
    case VOTE_MAP:
      if (!G_MapFileExists(call->arg)) {
        trap_SendServerCommand(client, va("print_tr %s %s %s",
                                          QQ("$1$: 'maps/$2$.bsp' could not be found on the server\n"),
                                          call->command, G_QuoteString(call->arg)));
        return false;
      }
      break;
    case VOTE_LAYOUT: {
      char map[MAX_QPATH];
      trap_GetCvarString("mapname", map, sizeof(map));
      // Zu_stricmp is non-zero when the names differ, so the built-in layout skips the search for
      // a stored one.
      if (Zu_stricmp(call->arg, BUILTIN_LAYOUT) && !G_LayoutExists(map, call->arg)) {
        trap_SendServerCommand(client, va("print_tr %s %s", QQ("callvote: layout '$1$' could not be found on the server\n"),
                                          G_QuoteString(call->arg)));
        return false;
      }
      break;
    }
    case VOTE_NEXTMAP:
      // A next map that exists can't be replaced by a vote; the vote opens again once g_nextMap
      // names no map that can be found.
      if (G_MapFileExists(g_nextMap.string)) {
        trap_SendServerCommand(client, va("print_tr %s %s %s", QQ("$1$: the next map is already set to '$2$'\n"),
                                          call->command, G_QuoteString(g_nextMap.string)));
        return false;
      }
      if (!G_MapFileExists(call->arg)) {
        trap_SendServerCommand(client, va("print_tr %s %s %s",
                                          QQ("$1$: 'maps/$2$.bsp' could not be found on the server\n"),
                                          call->command, G_QuoteString(call->arg)));
        return false;
      }
      break;
  }
  return true;
}

// snprintf into a vote string; false when the text did not fit whole.
static bool Format(char *out, const char *fmt, ...) ZU_PRINTF(2, 3);
static bool Format(char *out, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // vsnprintf returns the length the whole text would have had, so a result of MAX_VOTE_STRING or
  // more means it was cut. The buffer passed in must hold MAX_VOTE_STRING bytes.
  int n = vsnprintf(out, MAX_VOTE_STRING, fmt, args);
  va_end(args);
  return n >= 0 && n < MAX_VOTE_STRING;
}

// The slot's vote and display strings with the call's reason; false when either
// would not fit whole.
static bool BuildVoteStrings(const voteCall_t *call) {
  // Writes straight into the slot's strings in level. That is allowed while the slot has neither a
  // running vote nor a passed one waiting, which Cmd_CallVote_f makes sure of first. It can be
  // called again with a shorter reason, since each call builds both strings anew.
  char *vote = level.voteString[call->slot], *display = level.voteDisplayString[call->slot];
  const char *reason = call->reason, *name = call->targetName;
  const char *tempBan = G_QuoteString(g_adminTempBan.string);
  bool fits = true;
  switch (call->kind) {
    case VOTE_KICK:
      // The command names the target's address as it was when the vote was called, so it doesn't
      // depend on the player still holding its slot when the vote passes.
      fits = Format(vote, "ban %s 1s%s %s ^7called vote kick (%s^7)", G_QuoteString(call->target->pers.ip.text),
                    tempBan, G_QuoteString(call->caller->client->pers.netname), G_QuoteString(reason)) &&
             Format(display, "Kick player '%s'", name);
      break;
    case VOTE_SPECTATE:
      fits = Format(vote, "speclock %d 1s%s", (int)(call->target - level.clients), tempBan) &&
             Format(display, "Move player '%s' to spectators", name);
      break;
    case VOTE_MUTE:
      // Names the entry of the name log by its id rather than the client by its slot; the flags
      // tested in RowAllows are kept in that entry.
      fits = Format(vote, "mute %d", TargetLog(call)->id) && Format(display, "Mute player '%s'", name);
      break;
    case VOTE_UNMUTE:
      fits = Format(vote, "unmute %d", TargetLog(call)->id) && Format(display, "Unmute player '%s'", name);
      break;
    case VOTE_DENYBUILD:
      fits = Format(vote, "denybuild %d", TargetLog(call)->id) &&
             Format(display, "Take away building rights from '%s'", name);
      break;
    case VOTE_ALLOWBUILD:
      fits = Format(vote, "allowbuild %d", TargetLog(call)->id) && Format(display, "Allow '%s' to build", name);
      break;
    case VOTE_SUDDEN_DEATH:
      fits = Format(vote, "suddendeath %d", call->number) &&
             Format(display, "Begin sudden death in %d seconds", call->number);
      break;
    case VOTE_EXTEND:
      fits = Format(vote, "gametimelimit %i", call->number) &&
             Format(display, "Extend the timelimit by %d minutes", g_extendVotesTime.integer);
      break;
    case VOTE_ADMITDEFEAT:
      fits = Format(vote, "admitdefeat %d", call->slot) && Format(display, "Admit Defeat");
      break;
    case VOTE_DRAW:
      fits = Format(vote, "evacuation") && Format(display, "End match in a draw");
      break;
    case VOTE_MAP_RESTART:
      fits = Format(vote, "map_restart") && Format(display, "Restart current map");
      break;
    case VOTE_MAP:
      if (reason[0])
        fits = Format(vote, "map %s %s", G_QuoteString(call->arg), G_QuoteString(reason)) &&
               Format(display, "Change to map '%s' layout '%s'", call->arg, reason);
      else
        fits = Format(vote, "map %s", G_QuoteString(call->arg)) && Format(display, "Change to map '%s'", call->arg);
      // The reason was used up as the layout; emptied here so that it isn't added to the display
      // string a second time below.
      reason = "";
      break;
    case VOTE_LAYOUT:
      fits = Format(vote, "restart %s", G_QuoteString(call->arg)) &&
             Format(display, "Change to map layout '%s'", call->arg);
      break;
    case VOTE_NEXTMAP:
      if (reason[0])
        fits = Format(vote, "set g_nextMap %s; set g_nextMapLayouts %s", G_QuoteString(call->arg),
                      G_QuoteString(reason)) &&
               Format(display, "Set the next map to '%s' layout '%s'", call->arg, reason);
      else
        fits = Format(vote, "set g_nextMap %s; set g_nextMapLayouts \"\"", G_QuoteString(call->arg)) &&
               Format(display, "Set the next map to '%s'", call->arg);
      reason = "";
      break;
    case VOTE_POLL:
      // A poll has no command, and G_ExecuteVote skips an empty one.
      vote[0] = '\0';
      fits = Format(display, "(poll) %s", reason);
      reason = "";
      break;
  }
  // Adds the reason to the display string, as in "Mute player 'x' for 'spam'". The copy in base is
  // needed because vsnprintf must not read from the buffer it writes to.
  if (fits && reason[0]) {
    char base[MAX_VOTE_STRING];
    Zu_strncpyz(base, display, sizeof(base));
    fits = Format(display, "%s for '%s'", base, reason);
  }
  return fits;
}

// Reads the slot's display string from level, so BuildVoteStrings has to have filled it for this
// call.
static const char *CallAnnouncement(int slot, const char *caller) {
  return va("print_tr %s %s %s", slot == TEAM_NONE ? QQ("$1$^7 called a vote: $2$\n")
                                                   : QQ("$1$^7 called a team vote: $2t$\n"),
            G_QuoteString(caller), G_QuoteString(level.voteDisplayString[slot]));
}

// What the admins outside the team read of a team vote.
static const char *TeamVoteNotice(int slot, const char *caller) {
  // The name and the display string come already quoted, so the two bare quotes in the format open
  // and close the fixed text between them.
  return va("chat -1 %d ^3%s\"^3 called a team vote (%ss): \"%s", SAY_ADMINS, G_QuoteString(caller),
            BG_TeamLabel(slot), G_QuoteString(level.voteDisplayString[slot]));
}

// Measures the same texts that Announce sends later. For a team vote both forms have to fit, since
// teammates and outside admins read different ones.
static bool AnnouncementsFit(int slot, const char *caller) {
  if (strlen(CallAnnouncement(slot, caller)) > MAX_SERVER_COMMAND_CHARS) return false;
  return slot == TEAM_NONE || strlen(TeamVoteNotice(slot, caller)) <= MAX_SERVER_COMMAND_CHARS;
}

// Drops the reason's last character, all of its UTF-8 bytes.
static void DropLastCharacter(char *text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are stepped over before the
  // lead byte goes too. An "a" followed by a three-byte dash has length 4, goes to 2 in the loop,
  // and is cut to 1, leaving "a". An empty text stays empty.
  size_t n = strlen(text);
  while (n > 0 && ((unsigned char)text[n - 1] & 0xC0) == 0x80) n--;
  if (n > 0) n--;
  text[n] = '\0';
}

static void Announce(int slot, gentity_t *caller) {
  const char *name = caller->client->pers.netname;
  if (slot == TEAM_NONE) {
    trap_SendServerCommand(-1, CallAnnouncement(slot, name));
    return;
  }
  // Teammates get the full announcement, and so do players without a team who have SPECALLCHAT.
  // Others with ADMINCHAT get the notice, and the rest hear nothing of the vote.
  for (int i = 0; i < level.maxclients; i++) {
    gclient_t *client = &level.clients[i];
    if (client->pers.connected != CON_CONNECTED) continue;
    if (client->pers.team == slot || (client->pers.team == TEAM_NONE && admin_allowed(&g_entities[i], "SPECALLCHAT")))
      trap_SendServerCommand(i, CallAnnouncement(slot, name));
    else if (admin_allowed(&g_entities[i], "ADMINCHAT"))
      trap_SendServerCommand(i, TeamVoteNotice(slot, name));
  }
}

// Works through the refusals from cheap to costly, builds the strings, then opens the slot. Until
// voteTime is set near the end no vote is running, so any return before that leaves the slot free
// for the next call.
void Cmd_CallVote_f(gentity_t *ent) {
  gclient_t *client = ent->client;
  char word[MAX_TOKEN_CHARS];
  trap_Argv(0, word, sizeof(word));
  voteCall_t call = {};
  call.caller = ent;
  // Zu_stricmp is 0 on a match, so any word but callteamvote makes a global vote. A player without
  // a team who uses callteamvote also ends up in the global slot, and the command word below is
  // chosen from the slot to agree with that.
  call.slot = Zu_stricmp(word, "callteamvote") ? TEAM_NONE : client->pers.team;
  call.command = call.slot == TEAM_NONE ? "callvote" : "callteamvote";
  int slot = call.slot;

  if (!g_allowVote.integer) {
    Tell(ent, QQ("$1$: voting not allowed here\n"), call.command);
    return;
  }
  // Each slot has its own vote, so a global vote and one for each team can run side by side.
  if (level.voteTime[slot]) {
    Tell(ent, QQ("$1$: a vote is already in progress\n"), call.command);
    return;
  }
  // A newline would end the vote's line in the command buffer and run the rest
  // as a command of its own once the vote passes.
  if (HasControlBytes()) {
    trap_SendServerCommand(ClientNumber(ent), "print_tr \"Invalid vote string\n\"");
    return;
  }
  // A vote that passed may still be waiting out its delay with its command in voteString. It is
  // run now, because the new call is about to overwrite that string.
  if (level.voteExecuteTime[slot]) G_ExecuteVote(slot);

  char name[MAX_STRING_CHARS];
  trap_Argv(1, name, sizeof(name));
  // Stays -1 when no row matches. The search skips rows of the wrong scope, so denybuild in a
  // global call is answered with the list of valid votes.
  call.kind = -1;
  for (int i = 0; i < NUM_VOTE_ROWS; i++)
    if (RowUsable(&voteTable[i], slot) && !Zu_stricmp(name, voteTable[i].name)) call.kind = i;
  if (call.kind < 0) {
    ListValidVotes(ent, slot);
    return;
  }
  const voteRow_t *row = &voteTable[call.kind];
  namelogEntry_t *log = client->pers.namelog;
  // The count is kept in the name-log entry rather than the client; a player without an entry
  // counts as having called none.
  int called = log ? log->voteCount : 0;
  if (g_voteLimit.integer > 0 && called >= g_voteLimit.integer && !admin_allowed(ent, "NOVOTELIMIT")) {
    trap_SendServerCommand(ClientNumber(ent),
                           va("print_tr %s %s %d", QQ("$1$: you have already called the maximum number of votes ($2$)\n"),
                              call.command, g_voteLimit.integer));
    return;
  }

  // Type, delay and threshold are written before the last refusals. If one follows they are left
  // over, but go unread, since their readers first look at voteTime.
  level.voteType[slot] = call.kind;
  level.voteDelay[slot] = 0;
  level.voteThreshold[slot] = RowPercentage(row);
  if (level.voteThreshold[slot] <= 0) {
    trap_SendServerCommand(ClientNumber(ent), va("print_tr %s %s", QQ("'$1$' votes have been disabled\n"), row->name));
    return;
  }
  if (level.voteThreshold[slot] > 100) level.voteThreshold[slot] = 100;
  if (!SpecialRuleAllows(&call)) return;

  // Word 1 is the vote and word 2 the target or text, so a reason starts at word 3, or at word 2
  // for rows without a target.
  if (row->target != VOTE_TARGET_NONE) trap_Argv(2, call.arg, sizeof(call.arg));
  if (row->reasonNeeded != VOTE_REASON_NONE)
    G_StripColorCodes(G_ConcatArgs(row->target != VOTE_TARGET_NONE ? 3 : 2), call.reason, sizeof(call.reason));
  // Comes after the reason has been read and before it is required, so a bad target is reported
  // first.
  if (row->target == VOTE_TARGET_PLAYER && !FindTarget(&call)) return;
  if (row->reasonNeeded == VOTE_REASON_REQUIRED && !call.reason[0] && !ReasonMayBeMissing(&call)) {
    Tell(ent, QQ("$1$: You must provide a reason\n"), call.command);
    return;
  }
  if (!RowAllows(&call)) return;
  // These three wait VOTE_COMMAND_DELAY after passing, which leaves time to read the result; the
  // others run in the next frame or so.
  if (call.kind == VOTE_ADMITDEFEAT || call.kind == VOTE_DRAW || call.kind == VOTE_MAP)
    level.voteDelay[slot] = VOTE_COMMAND_DELAY;

  // The reason is cut, a whole character at a time, rather than the strings: a
  // command line cut inside a quoted part would end in a backslash that joins
  // the next buffered command onto it.
  bool fits;
  // Each turn rebuilds both strings and measures the announcements again. It ends when everything
  // fits or the reason is empty.
  while (!(fits = BuildVoteStrings(&call) && AnnouncementsFit(slot, client->pers.netname)) && call.reason[0])
    DropLastCharacter(call.reason);
  // Still too long without a reason, for instance because of a very long map argument, so the call
  // is refused rather than cut.
  if (!fits) {
    trap_SendServerCommand(ClientNumber(ent), "print_tr \"Invalid vote string\n\"");
    return;
  }
  // Counted here, past the last refusal, so that refused calls don't use up the limit.
  if (call.kind == VOTE_EXTEND) level.extendVoteCount++;

  G_LogPrintf("%s: %d \"%s^7\": %s\n", slot == TEAM_NONE ? "CallVote" : "CallTeamVote", ClientNumber(ent),
              client->pers.netname, level.voteString[slot]);
  Announce(slot, ent);

  // Opens the vote: from now on players can cast votes and EndVote will decide it.
  level.voteTime[slot] = level.levelTime;
  char caller[MAX_NETNAME];
  G_StripColorCodes(client->pers.netname, caller, sizeof(caller));
  trap_SetConfigstring(CONFIGSTRING_VOTE_TIME + slot, va("%d", level.voteTime[slot]));
  trap_SetConfigstring(CONFIGSTRING_VOTE_STRING + slot, level.voteDisplayString[slot]);
  trap_SetConfigstring(CONFIGSTRING_VOTE_CALLER + slot, caller);

  // Calling a poll casts no vote for the caller and doesn't count towards its limit of called
  // votes.
  if (row->special == VOTE_SPECIAL_POLL) return;
  if (log) log->voteCount++;
  // Has to be set before G_Vote, which reads it to choose the side; G_Vote in turn needs voteTime
  // set, or it returns at once.
  client->pers.votedYes |= 1 << slot;
  G_Vote(ent, slot, true);
}

// ---- Casting and counting ----

void Cmd_Vote_f(gentity_t *ent) {
  gclient_t *client = ent->client;
  char word[MAX_TOKEN_CHARS];
  trap_Argv(0, word, sizeof(word));
  int slot = Zu_stricmp(word, "teamvote") ? TEAM_NONE : client->pers.team;
  const char *command = slot == TEAM_NONE ? "vote" : "teamvote";
  int bit = 1 << slot;
  if (!level.voteTime[slot]) {
    Tell(ent, QQ("$1$: no vote in progress\n"), command);
    return;
  }
  // The bit stays set until EndVote clears it, so an answer can't be changed once given.
  if (client->pers.voted & bit) {
    Tell(ent, QQ("$1$: vote already cast\n"), command);
    return;
  }
  Tell(ent, QQ("$1$: vote cast\n"), command);
  char answer[MAX_TOKEN_CHARS];
  trap_Argv(1, answer, sizeof(answer));
  // Only a lower-case 'y' is yes.
  if (answer[0] == 'y')
    client->pers.votedYes |= bit;
  else
    client->pers.votedYes &= ~bit;
  // Called after the answer is stored in votedYes, which decides the counter that is raised.
  G_Vote(ent, slot, true);
}

// Casts the client's vote, or takes it back when voting is false, and publishes the changed
// counter. The side comes from votedYes, which a withdrawal leaves alone, so the vote is taken
// from the counter it was added to.
void G_Vote(gentity_t *ent, int slot, bool voting) {
  if (slot < 0 || slot >= NUM_VOTE_SLOTS || !level.voteTime[slot]) return;
  gclient_t *client = ent->client;
  int bit = 1 << slot;
  // Nothing changes when the client is already in the wanted state, so a repeated call can't count
  // a vote twice or push a counter below its true value.
  if (voting == ((client->pers.voted & bit) != 0)) return;
  // Taking a vote back clears its bit too, so that it is never taken back twice.
  if (voting)
    client->pers.voted |= bit;
  else
    client->pers.voted &= ~bit;
  int step = voting ? 1 : -1;
  if (client->pers.votedYes & bit) {
    level.voteYes[slot] += step;
    trap_SetConfigstring(CONFIGSTRING_VOTE_YES + slot, va("%d", level.voteYes[slot]));
  } else {
    level.voteNo[slot] += step;
    trap_SetConfigstring(CONFIGSTRING_VOTE_NO + slot, va("%d", level.voteNo[slot]));
  }
}

// ---- Deciding and running ----

static void AnnounceResult(int slot, bool passed, double threshold) {
  // Must run before the counters are reset. A failed vote also shows the share it needed: a
  // threshold of 0.5 prints as 50.
  const char *text;
  if (passed)
    text = va("print_tr %s %d %d", slot == TEAM_NONE ? QQ("Vote passed ($1$ — $2$)\n") : QQ("Team vote passed ($1$ — $2$)\n"),
              level.voteYes[slot], level.voteNo[slot]);
  else
    text = va("print_tr %s %d %d %.0f",
              slot == TEAM_NONE ? QQ("Vote failed ($1$ — $2$; $3$% needed)\n")
                                : QQ("Team vote failed ($1$ — $2$; $3$% needed)\n"),
              level.voteYes[slot], level.voteNo[slot], threshold * 100);
  if (slot == TEAM_NONE)
    trap_SendServerCommand(-1, text);
  else
    G_SendTeamCommand(slot, text);
}

// Called again and again while a vote runs: it first runs a passed vote whose delay is over, then
// decides the current one if it can. After a decision the slot is free at once, even while the
// passed command is still waiting.
void EndVote(int slot) {
  // Strictly less, so even with no delay the command runs in a later frame than the decision.
  if (level.voteExecuteTime[slot] && level.voteExecuteTime[slot] < level.levelTime) G_ExecuteVote(slot);
  if (!level.voteTime[slot]) return;

  double t = level.voteThreshold[slot] / 100.0;
  int yes = level.voteYes[slot], no = level.voteNo[slot], voters = level.numVotingClients[slot];
  bool passed;
  if (level.levelTime - level.voteTime[slot] >= VOTE_DURATION || yes + no == voters) {
    // When time is up or everybody has voted, just the votes cast count. With a threshold of 50, 3
    // to 2 is 0.6 and passes, while 2 to 2 is 0.5 and fails. The test for yes > 0 comes first so
    // that a vote nobody answered fails without dividing 0 by 0.
    passed = yes > 0 && (double)yes / (yes + no) > t;
  } else if (yes > voters * t) {
    // Decided early: with 10 voters at 50 percent, 6 yes votes exceed 5, and the voters left
    // couldn't change the outcome even if they all said no.
    passed = true;
  } else if (no > voters * (1 - t)) {
    // The mirror case: 6 no votes of 10 leave at most 4 for yes, which is below the 5 that would
    // have to be exceeded.
    passed = false;
  } else {
    // Still open; the next call looks again.
    return;
  }
  if (passed) level.voteExecuteTime[slot] = level.levelTime + level.voteDelay[slot];

  G_LogPrintf("EndVote: %s %s %d %d %d\n", slot == TEAM_NONE ? "global" : BG_TeamLabel(slot), passed ? "pass" : "fail",
              yes, no, voters);
  AnnounceResult(slot, passed, t);

  // Frees the slot, but leaves voteString alone, since a passed vote still needs it.
  level.voteTime[slot] = 0;
  level.voteYes[slot] = level.voteNo[slot] = 0;
  // Lets everybody vote again next time. votedYes needs no reset, because it is set again before
  // each vote is cast.
  for (int i = 0; i < level.maxclients; i++) level.clients[i].pers.voted &= ~(1 << slot);
  trap_SetConfigstring(CONFIGSTRING_VOTE_TIME + slot, "");
  trap_SetConfigstring(CONFIGSTRING_VOTE_STRING + slot, "");
  trap_SetConfigstring(CONFIGSTRING_VOTE_YES + slot, "0");
  trap_SetConfigstring(CONFIGSTRING_VOTE_NO + slot, "0");
}

void G_ExecuteVote(int slot) {
  // Cleared first, so that a passed vote runs once, whether EndVote or a new call gets here.
  level.voteExecuteTime[slot] = 0;
  const char *vote = level.voteString[slot];
  // Appended to the command buffer, not run here; the newline ends the command, so the next one in
  // the buffer stays separate.
  if (vote[0]) trap_ExecuteCommandText(EXEC_APPEND, va("%s\n", vote));
  // The exact comparison has to come first, because map_restart also begins with "map". Layout
  // votes run "restart" and nextmap votes run "set", so neither branch is taken for them.
  if (!strcmp(vote, "map_restart")) {
    G_LogMapResult('r');
    level.restarted = true;
  } else if (!strncmp(vote, "map", 3)) {
    G_LogMapResult('m');
    level.restarted = true;
  }
}

bool G_VoteStopsOnIntermission(int slot) {
  // voteType is meaningful just while a vote is running, so voteTime is tested before the table is
  // indexed.
  return level.voteTime[slot] && voteTable[level.voteType[slot]].stopOnIntermission;
}
