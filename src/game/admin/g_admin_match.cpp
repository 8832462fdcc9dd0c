// The admin commands of information and match control: the time, levels and
// players, help and flags, who built what and the build log with its revert,
// layouts, map changes and restarts, pause, team locks, votes, readiness and the
// time limit.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "admin/g_admin.h"

// This is both the most entries one buildlog call prints and how many matches the default start
// counts back, so the default page ends at the newest match.
#define BUILDLOG_PAGE 20
#define BUILDER_RANGE 1000.0f
#define BUILDER_MASK 0x2010001  // solid, bodies and the hit boxes of buildables
// The narrowest column of the adminhelp table. With 13 characters plus one separator, a
// 78-character line holds 78 / 14 = 5 columns, and a longer keyword widens all the columns.
#define ADMINHELP_MIN_WIDTH 13
#define ADMINHELP_LINE 78
#define TIME_LIMIT_MAX 360  // minutes
#define PAUSE_MIN_MSEC 1000  // an unpause this soon after the pause is taken for a slip

// Messages are a quoted template with places $1$, $2$ and so on, followed by their arguments. Text
// that may hold spaces goes through here so that it fills a single place and later arguments don't
// shift.
static const char *Q(const char *text) { return G_QuoteString(text); }

// Takes a finished message, the quoted template with its arguments behind it, and sends it to all
// clients. It is passed through %s, so a percent sign in a player's name is not read as a format.
static void Broadcast(const char *message) { trap_SendServerCommand(-1, va("print_tr %s", message)); }

// A flag among the admin's own words, then its level's.
static bool HasFlag(const adminRecord_t *admin, const char *flag) {
  // admin_searchflag tells whether the flag is mentioned at all, and sign whether the mention
  // grants or denies it. Both are needed, since a denial is also a find.
  int sign;
  // A mention in the admin's own flags settles the matter either way, so a personal denial beats a
  // grant by the level.
  if (admin_searchflag(admin->flags, flag, &sign)) return sign;
  const adminLevel_t *l = admin_findlevel(admin->level);
  // An admin whose level has no record gets nothing from this step.
  return l && admin_searchflag(l->flags, flag, &sign) && sign;
}

static const char *NamelogName(const namelogEntry_t *n) { return n->name[n->nameOffset]; }

// ---- Information ----

int admin_time(gentity_t *ent) {
  // Tells the local time, how long the game has run and, if one lies ahead, the time left to
  // Sudden Death or else to the time limit.
  qtime_t t;
  trap_RealTime(&t);
  int played = level.levelTime - level.startTime;
  // suddenDeathBeginTime counts from the start of the game, so this is the milliseconds left: a
  // start at 10000, a begin time of 1200000 and a level time of 610000 leave 600000, ten minutes.
  // A negative begin time is ruled out below.
  int suddenDeath = level.startTime + level.suddenDeathBeginTime - level.levelTime;
  bool suddenDeathAhead = (g_suddenDeathTime.integer || level.suddenDeathBeginTime) &&
                          level.suddenDeathBeginTime >= 0 && suddenDeath > 0;
  // The limit is in minutes and the rest in milliseconds. With no limit set this goes negative,
  // which is why level.timeLimit is tested again before the value is used.
  int timeLimit = level.timeLimit * 60000 - played;
  // Five numbers parted by spaces, so that this one string fills the places $1$ to $5$ in each of
  // the templates below.
  const char *clock = va("%02i %02i %02i %02i %02i", t.tm_hour, t.tm_min, t.tm_sec, played / 60000,
                         played / 1000 % 60);
  if (suddenDeathAhead || (level.timeLimit && timeLimit > 0)) {
    // Sudden Death takes precedence: the time limit is named when no Sudden Death lies ahead.
    int left = suddenDeathAhead ? suddenDeath : timeLimit;
    admin_tell(ent, va("%s %s %i %i",
                       suddenDeathAhead ? QQ("^3time: ^7local time is ^d$1$:$2$:$3$^7 - game runs for ^d$4$:$5$^7 "
                                             "with Sudden Death in ^d$6$:$7$^7\n")
                                        : QQ("^3time: ^7local time is ^d$1$:$2$:$3$^7 - game runs for ^d$4$:$5$^7 "
                                             "hitting Timelimit in ^d$6$:$7$^7\n"),
                       clock, left / 60000, left / 1000 % 60 + 1));
  } else {
    admin_tell(ent, va(QQ("^3time: ^7local time is ^d$1$:$2$:$3$^7 - game time is ^d$4$:$5$^7\n") " %s", clock));
  }
  return 1;
}

int admin_admintest(gentity_t *ent) {
  if (!ent) {
    admin_tell(nullptr, QQ("^3admintest: ^7you are on the console.\n"));
    return 1;
  }
  const adminRecord_t *admin = ent->client->pers.admin;
  // A player without an admin record counts as level 0. That level may be missing from the file
  // too, so the lookup can still give null.
  const adminLevel_t *l = admin_findlevel(admin ? admin->level : 0);
  // Without a level record the brackets and the name are sent as empty quoted arguments, which
  // keeps the five places of the template filled in order.
  Broadcast(va(QQ("^3admintest: ^7$1$^7 is a level $2$ admin $3$$4$^7$5$\n") " %s %d %s %s %s",
               Q(ent->client->pers.netname), l ? l->level : 0, Q(l ? "(" : ""), Q(l ? l->name : ""),
               Q(l ? ")" : "")));
  return 1;
}

int admin_listplayers(gentity_t *ent) {
  int connected = 0;
  // Adds one for every slot that is not disconnected, so clients still connecting are counted,
  // just as they are listed below.
  for (int i = 0; i < level.maxclients; i++) connected += level.clients[i].pers.connected != CON_DISCONNECTED;
  admin_tell(ent, va(QQ("^3listplayers: ^7$1$ players connected:\n") " %d", connected));

  bool setlevel = admin_allowed(ent, "setlevel");
  adminRecord_t *own = ent ? ent->client->pers.admin : nullptr;
  admin_bufclear();
  for (int i = 0; i < level.maxclients; i++) {
    const gclient_t *client = &level.clients[i];
    if (client->pers.connected == CON_DISCONNECTED) continue;
    // A client still connecting keeps this yellow C, and its team is not looked at. For the others
    // the letter is the first one of the team's label.
    char colour = '3', letter = 'C';
    if (client->pers.connected != CON_CONNECTING) {
      int team = client->pers.team;
      colour = team == TEAM_HUMANS ? '5' : team == TEAM_ALIENS ? '1' : '7';
      letter = (char)toupper((unsigned char)BG_TeamLabel(team)[0]);
    }
    adminRecord_t *admin = client->pers.admin;
    bool mayAct = !admin || !ent || admin_higher(admin, own);
    // Decides whether the real level is shown. An INCOGNITO admin appears as level 0 without an
    // a.k.a. part, unless the viewer has setlevel and mayAct holds for this player.
    bool ownLevel = admin && ((mayAct && setlevel) || !HasFlag(admin, "INCOGNITO"));
    const adminLevel_t *shown = admin_findlevel(ownLevel ? admin->level : 0);
    const char *levelName = shown ? shown->name : "";
    // The %*s below pads by bytes, but colour codes take bytes and no room on screen, so they are
    // added to the width. With admin_level_maxname at 15, "^2Junior Admin" has 14 bytes and 12
    // visible characters: a pad of 17 adds 3 spaces and the column is 15 wide.
    int pad = admin_level_maxname + (int)strlen(levelName) - Zu_PrintableLength(levelName);

    const char *akaOpen = "", *akaName = "", *akaClose = "";
    // ownLevel implies that admin is set, so its name can be read here without another check.
    if (ownLevel) {
      char name[MAX_NETNAME], adminName[MAX_NETNAME];
      G_NormalizeName(client->pers.netname, name, sizeof(name));
      G_NormalizeName(admin->name, adminName, sizeof(adminName));
      // The names are compared in normalized form, so the recorded name appears just for
      // differences that survive G_NormalizeName. The text printed is the name as recorded.
      if (strcmp(name, adminName)) {
        akaOpen = "(a.k.a. ";
        akaName = admin->name;
        akaClose = "^7)";
      }
    }
    const namelogEntry_t *n = client->pers.namelog;
    // The star marks players whose level the viewer may set, M a muted player and B one denied
    // building. NOT AUTHED needs an admin record: a client without one is not expected to
    // authenticate.
    admin_bufappend(ent, va("%2i ^%c%c^7 %-2i^2%c^7 %*s^7 ^1%c%c^7 %s^7 %s%s%s %s\n", i, colour, letter,
                            shown ? shown->level : 0, setlevel && mayAct ? '*' : ' ', pad, levelName,
                            n && n->muted ? 'M' : ' ', n && n->denyBuild ? 'B' : ' ', client->pers.netname, akaOpen,
                            akaName, akaClose, admin && !client->pers.pubkey_authenticated ? "^1NOT AUTHED" : ""));
  }
  admin_bufflush(ent);
  return 1;
}

int admin_adminhelp(gentity_t *ent) {
  // Without an argument this prints a table of the commands the caller may use; with one it
  // describes that command.
  if (trap_Argc() < 2) {
    int width = ADMINHELP_MIN_WIDTH;
    for (int i = 0; i < adminNumCmds; i++) {
      const adminCmdRow_t *row = &g_admin_cmds[i];
      // Rows without a keyword are no commands: they carry a flag with a help text, which
      // admin_flaglist prints. They are left out of the width and of the table.
      if (row->keyword && admin_allowed(ent, row->flag) && (int)strlen(row->keyword) > width)
        width = (int)strlen(row->keyword);
    }
    // perLine is the divisor for the line breaks below, so it must stay at least 1: a keyword has
    // to be shorter than ADMINHELP_LINE.
    int perLine = ADMINHELP_LINE / (width + 1), count = 0;
    admin_bufclear();
    for (int i = 0; i < adminNumCmds; i++) {
      const adminCmdRow_t *row = &g_admin_cmds[i];
      if (!row->keyword || !admin_allowed(ent, row->flag)) continue;
      count++;
      // The count is raised first, so each perLine-th entry ends its line. With five columns,
      // entries 5, 10 and 15 are followed by a line break and the others by a space.
      admin_bufappend(ent, va("^3%-*s%c", width, row->keyword, count % perLine ? ' ' : '\n'));
    }
    // The commands from the admin file follow in red and go on with the same count, so they
    // continue the last line of the built-in ones.
    for (const adminCommand_t *c = g_admin_commands; c; c = c->next) {
      if (!admin_allowed(ent, c->flag)) continue;
      count++;
      admin_bufappend(ent, va("^1%-*s%c", width, c->command, count % perLine ? ' ' : '\n'));
    }
    // A full last line has already ended itself; only a partly filled one needs the break.
    if (count % perLine) admin_bufappend(ent, "\n");
    admin_bufflush(ent);
    admin_tell(ent, va(QQ("^3adminhelp: ^7$1$ available commands\n"
                          "run adminhelp [^3command^7] for adminhelp with a specific command.\n") " %d",
                       count));
    return 1;
  }

  const char *word = G_Argv(1);
  bool denied = false;
  // Commands from the admin file are looked at before the built-in ones, so help for a name that
  // both use comes from the file if its flag allows it.
  for (const adminCommand_t *c = g_admin_commands; c; c = c->next) {
    if (Zu_stricmp(c->command, word)) continue;
    // A refused entry doesn't end the search: a later command of the same name, or the built-in
    // one, may still be open to the caller. The refusal is remembered for the message at the end.
    if (!admin_allowed(ent, c->flag)) {
      denied = true;
      continue;
    }
    admin_tell(ent, va(QQ("^3adminhelp: ^7help for '$1$':\n") " %s", Q(c->command)));
    admin_tell(ent, va(QQ(" ^3Description: ^7$1t$\n") " %s", Q(c->desc)));
    admin_tell(ent, va(QQ(" ^3Syntax: ^7$1$\n") " %s", Q(c->command)));
    admin_tell(ent, va(QQ(" ^3Flag: ^7'$1$'\n") " %s", Q(c->flag)));
    return 1;
  }
  const adminCmdRow_t *row = admin_findcommand(word);
  if (row && admin_allowed(ent, row->flag)) {
    admin_tell(ent, va(QQ("^3adminhelp: ^7help for '$1$':\n") " %s", Q(row->keyword)));
    if (row->help) admin_tell(ent, va(QQ(" ^3Description: ^7$1t$\n") " %s", Q(row->help)));
    admin_tell(ent, va(QQ(" ^3Syntax: ^7$1$ $2t$\n") " %s %s", Q(row->keyword), Q(row->syntax ? row->syntax : "")));
    if (row->flag) admin_tell(ent, va(QQ(" ^3Flag: ^7'$1$'\n") " %s", Q(row->flag)));
    return 1;
  }
  // Tells a command that exists but is closed to the caller from a word that matches nothing.
  if (row || denied)
    admin_tell(ent, va(QQ("^3adminhelp: ^7you do not have permission to use '$1$'\n") " %s", Q(word)));
  else
    admin_tell(ent, va(QQ("^3adminhelp: ^7no help found for '$1$'\n") " %s", Q(word)));
  return 0;
}

int admin_flaglist(gentity_t *ent) {
  admin_tell(ent, QQ("^3Ability flags:\n"));
  admin_bufclear();
  for (int i = 0; i < adminNumFlags; i++)
    admin_bufappend(ent, va("  ^5%-20s ^7%s\n", g_admin_flags[i][0], g_admin_flags[i][1]));
  admin_bufflush(ent);
  admin_tell(ent, QQ("^3Command flags:\n"));
  int flags = 0;
  for (int i = 0; i < adminNumCmds; i++) {
    const char *flag = g_admin_cmds[i].flag;
    if (!flag || !flag[0]) continue;
    bool seen = false;
    // Looks for the flag in the rows before this one, so a flag shared by several commands is
    // listed at its first row. If rows 3, 5 and 9 share it, row 3 prints all of them and rows 5
    // and 9 are skipped.
    for (int k = 0; k < i && !seen; k++) seen = g_admin_cmds[k].flag && !strcmp(g_admin_cmds[k].flag, flag);
    if (seen) continue;
    flags++;
    admin_bufappend(ent, va("  ^5%-20s^7", flag));
    // Starting at i is enough, since the search above found no earlier row with this flag.
    for (int k = i; k < adminNumCmds; k++)
      if (g_admin_cmds[k].keyword && g_admin_cmds[k].flag && !strcmp(g_admin_cmds[k].flag, flag))
        admin_bufappend(ent, va(" %s", g_admin_cmds[k].keyword));
    admin_bufappend(ent, "^2");
    // The second pass adds, in green, the help texts of rows without a keyword. Their flag is
    // compared without a null check, so a row must have a flag if it has no keyword.
    for (int k = i; k < adminNumCmds; k++)
      if (!g_admin_cmds[k].keyword && !strcmp(g_admin_cmds[k].flag, flag))
        admin_bufappend(ent, va(" %s", g_admin_cmds[k].help));
    admin_bufappend(ent, "\n");
  }
  admin_bufflush(ent);
  admin_tell(ent, va(QQ("^3flaglist: ^7listed $1$ ability and $2$ command flags\n") " %d %d", adminNumFlags, flags));
  return 1;
}

// ---- Buildings ----

static const char *BuildableName(int buildable) {
  // Gives a printable name in every case, as the callers put it straight into a %s. An unknown
  // number, BLD_NONE and a building without a name share the fallback text.
  const buildableAttr_t *attr = BG_BuildableAttrs(buildable);
  return attr && attr->number != BLD_NONE && attr->humanName ? attr->humanName : "[unknown building]";
}

// Traces a line from the caller's view to a building and names who built it, with the log number
// if the caller may read the build log.
int admin_builder(gentity_t *ent) {
  if (!ent) {
    admin_tell(nullptr, QQ("^3builder: ^7console can't aim.\n"));
    return 0;
  }
  const playerState_t *ps = &ent->client->ps;
  vec3_t start, end, axis[3];
  // A living player aims from the eyes. For a spectator the origin is itself the point of view, so
  // no eye height is added.
  if (ent->client->pers.team != TEAM_NONE && ent->client->sess.spectatorState == SPECTATOR_NOT)
    BG_ClientEyeOrigin(ps, start);
  else
    VectorCopy(ps->origin, start);
  Zu_AnglesToAxis(ps->viewangles, axis);
  VectorMA(start, BUILDER_RANGE, axis[0], end);
  trace_t tr;
  // No box is given, so this is a thin line, and passing the caller's own number keeps it from
  // hitting the caller's body.
  trap_Trace(&tr, start, nullptr, nullptr, end, ent->s.number, BUILDER_MASK);
  // Numbers from ENTITYNUM_MAX_NORMAL up stand for the world or for no hit, not for an entity that
  // could be a building.
  gentity_t *hit = tr.entityNum < ENTITYNUM_MAX_NORMAL ? &g_entities[tr.entityNum] : nullptr;
  if (tr.fraction >= 1.0f || !hit || hit->s.eType != ENT_BUILDABLE) {
    admin_tell(ent, QQ("^3builder: ^7no structure found under crosshair\n"));
    return 1;
  }
  // This one permission does two things: it opens the buildings of other teams to the caller and
  // adds the log number to the answer.
  bool logReader = admin_allowed(ent, "buildlog");
  if (!logReader && ent->client->pers.team != hit->buildableTeam) {
    admin_tell(ent, QQ("^3builder: ^7structure not owned by your team\n"));
    return 0;
  }
  const char *name = Q(BuildableName(hit->s.modelindex));
  if (!hit->builtBy) {
    admin_tell(ent, va(QQ("^3builder: ^7$1$ appears to be a layout item\n") " %s", name));
    return 1;
  }
  const char *builder = Q(NamelogName(hit->builtBy));
  // Goes from the newest entry back, so where the same building stood on a spot more than once,
  // the latest construction is found.
  for (int i = 0; logReader && i < level.numBuildLogs; i++) {
    int id = level.buildId - 1 - i;
    // Ids go on rising while the log is a ring; the mask turns an id into its slot, which needs
    // MAX_BUILDLOG to be a power of two.
    const buildLogEntry_t *log = &level.buildLog[id & (MAX_BUILDLOG - 1)];
    if (log->fate != FATE_BUILT || log->buildable != hit->s.modelindex) continue;
    // The distance is squared, so 4 means less than 2 units apart: enough for small differences
    // between the logged and the present position.
    if (PointDistanceSquared(log->origin, hit->s.pos.trBase) >= 4.0f) continue;
    // Players see ids with ADMIN_NUMBER_BASE added; admin_buildlog and admin_revert take it off
    // again, so all three must use the same base.
    admin_tell(ent, va(QQ("^3builder: ^7$1$ built by $2$^7, buildlog #$3$\n") " %s %s %d", name, builder,
                       id + ADMIN_NUMBER_BASE));
    return 1;
  }
  // Reached when the caller may not read the log or the entry has been pushed out of it: the
  // builder is still known from the building itself.
  admin_tell(ent, va(QQ("^3builder: ^7$1$ built by $2$^7\n") " %s %s", name, builder));
  return 1;
}

// Indexed directly by an entry's fate, so the texts must keep the order of the fate values, and a
// new fate needs a text here.
static const char *const fateTexts[] = {"^2built^7",      "^3deconstructed^7", "^7replaced^7", "^5destroyed^7",
                                        "^1TEAMKILLED^7", "^7unpowered^7",     "removed"};

// What revert accepts: an action of a player itself, not what followed from one.
static bool DirectAction(const buildLogEntry_t *log) {
  return log->actor && log->fate != FATE_REPLACED && log->fate != FATE_UNPOWERED;
}

static bool IsNumber(const char *text) {
  // One leading minus is allowed, but a minus alone or an empty text is no number: "-12" passes,
  // "-" and "+5" don't. The size is not checked, so callers limit the length to 9 characters
  // before they convert, which fits an int.
  if (*text == '-') text++;
  if (!*text) return false;
  for (; *text; text++)
    if (!isdigit((unsigned char)*text)) return false;
  return true;
}

// The entry passes the player filters (a slot, a name pattern) and the team
// restriction (-1 for none).
static bool BuildLogMatches(const buildLogEntry_t *log, int slot, const char *pattern, int team) {
  // The slot is compared by its namelog record rather than by name, so entries made under an
  // earlier name of that record match too. Entries without an actor fail a player filter.
  if (slot >= 0 && (!log->actor || log->actor != level.clients[slot].pers.namelog)) return false;
  if (pattern[0]) {
    bool found = false;
    // Tries every name kept for the actor, so a player can be found by an old name. The pattern
    // was normalized by the caller and may match any part of a name.
    for (int k = 0; log->actor && k < NAMELOG_NAMES && !found; k++) {
      char name[MAX_NETNAME];
      G_NormalizeName(log->actor->name[k], name, sizeof(name));
      found = log->actor->name[k][0] && strstr(name, pattern);
    }
    if (!found) return false;
  }
  // The team is that of the building, not the team the actor is on now.
  return team < 0 || BG_BuildableAttrs(log->buildable)->team == team;
}

int admin_buildlog(gentity_t *ent) {
  // The console counts as TEAM_NONE, but it is not restricted, so the spectator refusal below
  // doesn't touch it.
  int team = ent ? ent->client->pers.team : TEAM_NONE;
  // Without buildlog_admin a player sees just the buildings of the own team; the filter gets the
  // team in that case and -1 otherwise.
  bool restricted = ent && !admin_allowed(ent, "buildlog_admin");
  if (restricted && team == TEAM_NONE) {
    admin_tell(ent, QQ("^3buildlog: ^7spectators have no buildings\n"));
    return 0;
  }
  if (!level.buildId) {
    admin_tell(ent, QQ("^3buildlog: ^7log is empty\n"));
    return 1;
  }
  // buildId is the id the next entry will get. With buildId 50 and 30 entries kept, the ids run
  // from 20 to 49.
  int newest = level.buildId - 1, oldest = level.buildId - level.numBuildLogs;
  int argc = trap_Argc();
  char filter[MAX_STRING_CHARS] = "";
  const char *startText = nullptr;
  if (argc == 2) {
    const char *arg = G_Argv(1);
    // A lone argument can mean three things: a number from 0 to MAX_CLIENTS - 1 is a client slot,
    // any other number a start id, and anything else a name. Numbers of 10 characters or more skip
    // the conversion and are refused later as a start.
    long n = IsNumber(arg) && strlen(arg) < 10 ? strtol(arg, nullptr, 10) : 0;
    if (IsNumber(arg) && (n < 0 || n >= MAX_CLIENTS || strlen(arg) >= 10))
      startText = arg;
    else
      Zu_strncpyz(filter, arg, sizeof(filter));
  } else if (argc > 2) {
    Zu_strncpyz(filter, G_Argv(1), sizeof(filter));
    startText = G_Argv(2);
  }

  int slot = -1;
  char pattern[MAX_NETNAME] = "";
  if (filter[0] && IsNumber(filter)) {
    // Slots have at most two digits here; a longer number becomes -1 and is refused with the
    // negative ones before it can index the clients.
    slot = strlen(filter) < 3 ? atoi(filter) : -1;
    if (slot < 0 || slot >= level.maxclients || level.clients[slot].pers.connected == CON_DISCONNECTED) {
      admin_tell(ent, QQ("^3buildlog: ^7invalid client id\n"));
      return 0;
    }
  } else if (filter[0]) {
    G_NormalizeName(filter, pattern, sizeof(pattern));
  }

  // Without a start, the page ends with the newest entry shown.
  int start = newest + 1;
  // Steps back until a page of matches is counted or the oldest entry is reached. With ids 0 to 99
  // and no filter it stops at 80, so the loop below prints 80 to 99.
  for (int matched = 0; start > oldest && matched < BUILDLOG_PAGE;)
    matched += BuildLogMatches(&level.buildLog[--start & (MAX_BUILDLOG - 1)], slot, pattern, restricted ? team : -1);
  if (startText) {
    // INT32_MIN marks a text that is no usable number; nine characters can't produce it.
    long n = IsNumber(startText) && strlen(startText) < 10 ? strtol(startText, nullptr, 10) : (long)INT32_MIN;
    // A negative start counts from the end: with newest at 49, -1 gives 49 and -5 gives 45. Others
    // are shown ids, and the base comes off.
    start = n < 0 ? (int)(newest + 1 + n) : (int)(n - ADMIN_NUMBER_BASE);
    if (n == (long)INT32_MIN || start < oldest || start > newest) {
      admin_tell(ent, QQ("^3buildlog: ^7invalid build ID\n"));
      return 0;
    }
  }

  // Only a player on a team is announced, so that the others know of the look into the log. The
  // console and spectators read it unannounced.
  if (team != TEAM_NONE) {
    if (restricted)
      Broadcast(va(QQ("^3buildlog: ^7$1$^7 requested a log of recent $2$ building activity\n") " %s %s",
                   admin_actorname(ent), Q(BG_TeamLabel(team))));
    else
      Broadcast(va(QQ("^3buildlog: ^7$1$^7 requested a log of recent building activity\n") " %s",
                   admin_actorname(ent)));
  }

  admin_bufclear();
  // last begins at start so that a page without matches still reports a valid range, and id lives
  // outside the loop because its value after the break is where the next page begins.
  int printed = 0, last = start, id;
  bool more = false;
  for (id = start; id <= newest; id++) {
    const buildLogEntry_t *log = &level.buildLog[id & (MAX_BUILDLOG - 1)];
    if (!BuildLogMatches(log, slot, pattern, restricted ? team : -1)) continue;
    // This is the first match beyond a full page. It is not printed; it proves that there is more,
    // and its id goes into the hint below.
    if (printed == BUILDLOG_PAGE) {
      more = true;
      break;
    }
    last = id;
    printed++;
    int seconds = (log->time - level.startTime) / 1000;
    // A replaced or unpowered building with an actor follows from another action, so it gets a
    // branch mark in place of its time and no star for revert.
    bool follows = log->actor && !DirectAction(log);
    bool builder = log->builder && log->fate != FATE_BUILT;
    admin_bufappend(ent, va("^2%c^7%-3d %s ^7%s^7%s%s%s %s%s%s\n", DirectAction(log) ? '*' : ' ',
                            id + ADMIN_NUMBER_BASE, follows ? "    \\_" : va("%3d:%02d", seconds / 60, seconds % 60),
                            BuildableName(log->buildable), builder ? " (built by " : "",
                            builder ? NamelogName(log->builder) : "", builder ? "^7)" : "", fateTexts[log->fate],
                            log->actor ? " by " : "", log->actor ? NamelogName(log->actor) : ""));
  }
  admin_bufflush(ent);
  // Repeats the filter so that the next page shows the same selection. Without one the shown id is
  // the lone argument, and it is taken for a start rather than a slot as long as it is MAX_CLIENTS
  // or more.
  const char *next = more ? va("run 'buildlog %s%s%d' to see more", filter, filter[0] ? " " : "",
                               id + ADMIN_NUMBER_BASE)
                          : "";
  admin_tell(ent, va(QQ("^3buildlog: ^7showing $1$ build logs $2$–$3$ of $4$–$5$.  $6$\n") " %d %d %d %d %d %s",
                     printed, start + ADMIN_NUMBER_BASE, last + ADMIN_NUMBER_BASE, oldest + ADMIN_NUMBER_BASE,
                     newest + ADMIN_NUMBER_BASE, Q(next)));
  return 1;
}

int admin_revert(gentity_t *ent) {
  if (trap_Argc() != 2) {
    admin_tell(ent, QQ("^3revert: ^7usage: revert [id]\n"));
    return 0;
  }
  const char *text = G_Argv(1);
  // Malformed, overlong and negative numbers all end up below zero and are refused. Unlike in
  // admin_buildlog, counting from the end is not offered.
  long n = IsNumber(text) && strlen(text) < 10 ? strtol(text, nullptr, 10) : -1;
  int id = (int)(n - ADMIN_NUMBER_BASE);
  // The id must still be in the ring. An older one would be masked to the slot of a newer entry,
  // and the wrong action would be reverted.
  if (n < 0 || id < level.buildId - level.numBuildLogs || id >= level.buildId) {
    admin_tell(ent, QQ("^3revert: ^7invalid id\n"));
    return 0;
  }
  const buildLogEntry_t *log = &level.buildLog[id & (MAX_BUILDLOG - 1)];
  if (!DirectAction(log)) {
    admin_tell(ent, QQ("^3revert: ^7you can only revert direct player actions, indicated by ^2* ^7in buildlog\n"));
    return 0;
  }
  admin_logappend(text);
  // Counts the chosen entry and all later ones: with buildId 50, id 45 gives 5 changes, 45 to 49.
  int changes = level.buildId - id;
  char number[ADMIN_DURATION_CHARS], unit[ADMIN_DURATION_CHARS];
  admin_duration((level.levelTime - log->time) / 1000, number, sizeof(number), unit, sizeof(unit));
  // Announced before the revert, while the log entry and buildId still describe the state that is
  // being undone.
  Broadcast(va("%s %s %d %s %s",
               changes == 1 ? QQ("^3revert: ^7$1$^7 reverted $2$ change over the past $3$ $4t$\n")
                            : QQ("^3revert: ^7$1$^7 reverted $2$ changes over the past $3$ $4t$\n"),
               admin_actorname(ent), changes, Q(number), Q(unit)));
  G_RevertBuildLog(id);
  return 1;
}

int admin_listlayouts(gentity_t *ent) {
  char map[MAX_QPATH], list[MAX_CVAR_VALUE_STRING];
  // Only exactly one argument names a map; otherwise the current map is used.
  if (trap_Argc() == 2)
    Zu_strncpyz(map, G_Argv(1), sizeof(map));
  else
    trap_GetCvarString("mapname", map, sizeof(map));
  int count = G_BuildLayoutList(map, list, sizeof(list));
  admin_tell(ent, va(QQ("^3listlayouts:^7 $1$ layouts found for '$2$':\n") " %d %s", count, Q(map)));
  admin_bufclear();
  const char *p = list;
  // The list is one string of names that the parser splits; an empty token is its end. Names are
  // cut to 62 characters so that each keeps to its line.
  for (const char *token = COM_ParseSimple(&p); token[0]; token = COM_ParseSimple(&p))
    admin_bufappend(ent, va(" %.62s\n", token));
  admin_bufflush(ent);
  return 1;
}

// ---- Match control ----

static bool BuiltinLayout(const char *name) { return !Zu_stricmp(name, BUILTIN_LAYOUT); }

int admin_changemap(gentity_t *ent) {
  if (trap_Argc() < 2) {
    admin_tell(ent, QQ("^3changemap: ^7usage: changemap [map] (layout)\n"));
    return 0;
  }
  char map[MAX_QPATH], layout[MAX_LAYOUT_NAME] = "";
  Zu_strncpyz(map, G_Argv(1), sizeof(map));
  // The copy is checked, not the argument, so a name cut at MAX_QPATH is tested in the same form
  // in which it is started.
  if (!G_MapFileExists(map)) {
    admin_tell(ent, va(QQ("^3changemap: ^7invalid map name '$1$'\n") " %s", Q(map)));
    return 0;
  }
  if (trap_Argc() > 2) {
    const char *given = G_Argv(2);
    // The built-in layout has no file to look for, so it is accepted by name.
    if (!BuiltinLayout(given) && !G_LayoutExists(map, given)) {
      admin_tell(ent, va(QQ("^3changemap: ^7invalid layout name '$1$'\n") " %s", Q(given)));
      return 0;
    }
    Zu_strncpyz(layout, given, sizeof(layout));
  }
  admin_logappend(map);
  admin_logappend(layout);
  // The command is queued rather than run at once, so the result is still logged and the
  // announcement sent before the map changes. The quotes keep an empty layout in place as an
  // argument.
  trap_ExecuteCommandText(EXEC_APPEND, va("map %s %s\n", Q(map), Q(layout)));
  level.restarted = true;
  G_LogMapResult('M');
  Broadcast(va(QQ("^3changemap: ^7map '$1$' started by $2$^7 $3t$$4$$5$\n") " %s %s %s %s %s", Q(map),
               admin_actorname(ent), layout[0] ? QQ("(forcing layout '") : QQ(""), Q(layout),
               layout[0] ? QQ("')") : QQ("")));
  return 1;
}

// The order carries meaning: TeamOption returns the index, and admin_restart takes 0 to 3 as
// keeping the teams and 4 to 7 as switching them. A new word must go into the right half.
static const char *const teamOptions[] = {"keepteams", "kt", "keepteamslock", "ktl",
                                          "switchteams", "st", "switchteamslock", "stl"};

static int TeamOption(const char *word) {
  for (int i = 0; i < (int)(sizeof(teamOptions) / sizeof(teamOptions[0])); i++)
    if (!Zu_stricmp(word, teamOptions[i])) return i;
  return -1;
}

int admin_restart(gentity_t *ent) {
  char layout[MAX_CVAR_VALUE_STRING], option[MAX_STRING_CHARS];
  Zu_strncpyz(layout, G_Argv(1), sizeof(layout));
  Zu_strncpyz(option, G_Argv(2), sizeof(option));
  // A single argument may be a team option instead of a layout, so "restart kt" moves the word
  // over and leaves the layout empty. With two arguments the first is taken as the layout.
  if (trap_Argc() == 2 && TeamOption(layout) >= 0) {
    Zu_strncpyz(option, layout, sizeof(option));
    layout[0] = '\0';
  }
  char map[MAX_QPATH];
  trap_GetCvarString("mapname", map, sizeof(map));
  // A layout is tested for the map now running, since a restart stays on it.
  if (layout[0] && !BuiltinLayout(layout) && !G_LayoutExists(map, layout)) {
    admin_tell(ent, va(QQ("^3restart: ^7layout '$1$' does not exist\n") " %s", Q(layout)));
    return 0;
  }
  admin_logappend(layout);
  admin_logappend(option);
  trap_SetCvar("g_layouts", layout[0] ? layout : BUILTIN_LAYOUT);
  trap_SetCvar("g_mapRestarted", "y");

  int kind = TeamOption(option);
  if (kind >= 0 && kind < 4) {
    for (int i = 0; i < level.maxclients; i++) {
      gclient_t *client = &level.clients[i];
      // Spectators are passed over, so what their session holds as restart team stays as it was.
      if (client->pers.connected == CON_CONNECTED && client->pers.team != TEAM_NONE)
        client->sess.restartTeam = client->pers.team;
    }
    trap_SetCvar("g_mapRestarted", "yk");
  } else if (kind >= 4) {
    for (int i = 0; i < level.maxclients; i++) {
      gclient_t *client = &level.clients[i];
      if (client->pers.connected != CON_CONNECTED) continue;
      // The else matters: each client is judged by its present team and gets the opposite one
      // once. A client on neither team is left alone.
      if (client->pers.team == TEAM_ALIENS) client->sess.restartTeam = TEAM_HUMANS;
      else if (client->pers.team == TEAM_HUMANS) client->sess.restartTeam = TEAM_ALIENS;
    }
    trap_SetCvar("g_mapRestarted", "yks");
  } else if (option[0]) {
    admin_tell(ent, va(QQ("^3restart: ^7unrecognised option '$1$'\n") " %s", Q(option)));
    return 0;
  } else {
    trap_SetCvar("g_teamsKept", "");
  }
  if (kind >= 0 && kind % 2) trap_SetCvar("g_lockTeamsAtStart", "1");

  // Queued like the map command, so the restart comes after the log entry and the announcement
  // below.
  trap_ExecuteCommandText(EXEC_APPEND, "map_restart\n");
  G_LogMapResult('R');
  Broadcast(va(QQ("^3restart: ^7map restarted by $1$ $2$$3t$$4$$5$$6t$$7$\n") " %s %s %s %s %s %s %s",
               admin_actorname(ent), layout[0] ? QQ("^7(forcing layout '") : QQ(""), Q(layout),
               layout[0] ? QQ("^7') ") : QQ(""), option[0] ? QQ("^7(with teams option: '") : QQ(""), Q(option),
               option[0] ? QQ("^7')") : QQ("")));
  return 1;
}

int admin_nextmap(gentity_t *ent) {
  Broadcast(va(QQ("^3nextmap: ^7$1$^7 decided to load the next map\n") " %s", admin_actorname(ent)));
  // The game ends without a winner: both the last win and the notice of the end are given
  // TEAM_NONE.
  level.lastWin = TEAM_NONE;
  trap_SetConfigstring(CONFIGSTRING_GAME_END_TEXT, "Evacuation");
  G_NotifyGameEnd(TEAM_NONE);
  const adminRecord_t *admin = ent ? ent->client->pers.admin : nullptr;
  // An admin is named by the recorded name rather than the one worn at the moment; a caller
  // without a record by the current name.
  G_LogExit(va("nextmap was run by %s", !ent ? "console" : admin ? admin->name : ent->client->pers.netname));
  G_LogMapResult('N');
  return 1;
}

int admin_pause(gentity_t *ent) {
  // pausedTime is both the state and the clock: zero means running, anything else the milliseconds
  // paused so far. A pause of 5200 is reported as 5 seconds.
  if (level.pausedTime) {
    if (level.pausedTime < PAUSE_MIN_MSEC) {
      admin_tell(ent, QQ("^3pause: ^7Unpausing so soon assumed accidental and ignored.\n"));
      return 0;
    }
    Broadcast(va(QQ("^3pause: ^7$1$^7 unpaused the game (paused for $2$ sec)\n") " %s %d", admin_actorname(ent),
                 level.pausedTime / 1000));
    trap_SendServerCommand(-1, "cp \"The game has been unpaused!\"");
    level.pausedTime = 0;
    return 1;
  }
  Broadcast(va(QQ("^3pause: ^7$1$^7 paused the game.\n") " %s", admin_actorname(ent)));
  // Starts at 1 and not 0, because zero would mean that the game is not paused.
  level.pausedTime = 1;
  trap_SendServerCommand(-1, "cp \"The game has been paused. Please wait.\"");
  return 1;
}

int admin_lock(gentity_t *ent) {
  char command[ADMIN_KEYWORD_CHARS];
  // One function serves two commands and tells them apart by the word typed. It is lowered first
  // so that "LOCK" is not taken for unlocking, and the messages use the same word.
  trap_Argv(0, command, sizeof(command));
  for (char *p = command; *p; p++) *p = (char)tolower((unsigned char)*p);
  bool lock = !strcmp(command, "lock");
  if (trap_Argc() < 2) {
    admin_tell(ent, va(QQ("^3$1$: ^7usage: $1$ [a|h]\n") " %s", command));
    return 0;
  }
  const char *word = G_Argv(1);
  int team = G_TeamFromString(word);
  // Points at the lock of the chosen team, so the test and the change below are written once.
  // Anything but the two playing teams gives null and is refused.
  bool *locked = team == TEAM_ALIENS ? &level.alienTeamLocked : team == TEAM_HUMANS ? &level.humanTeamLocked
                                                                                      : nullptr;
  if (!locked) {
    admin_tell(ent, va(QQ("^3$1$: ^7invalid team: '$2$'\n") " %s %s", command, Q(word)));
    return 0;
  }
  const char *label = Q(BG_TeamLabel(team));
  // Equal means that the team already is in the wanted state; nothing is changed, logged or
  // announced then.
  if (*locked == lock) {
    admin_tell(ent, va("%s %s %s",
                       lock ? QQ("^3$1$: ^7the $2$ team is already locked\n")
                            : QQ("^3$1$: ^7the $2$ team is not currently locked\n"),
                       command, label));
    return 0;
  }
  *locked = lock;
  admin_logappend(BG_TeamLabel(team));
  Broadcast(va("%s %s %s %s",
               lock ? QQ("^3$1$: ^7the $2$ team has been locked by $3$\n")
                    : QQ("^3$1$: ^7the $2$ team has been unlocked by $3$\n"),
               command, label, admin_actorname(ent)));
  return 1;
}

int admin_endvote(gentity_t *ent) {
  char command[ADMIN_KEYWORD_CHARS], which[11];
  trap_Argv(0, command, sizeof(command));
  for (char *p = command; *p; p++) *p = (char)tolower((unsigned char)*p);
  // The command word chooses the outcome: cancelvote makes the vote fail, and any other name this
  // is run under makes it pass.
  bool cancel = !strcmp(command, "cancelvote");
  trap_Argv(1, which, sizeof(which));
  // Without an argument "s" stands in for the team. An unknown team must be refused before the
  // arrays below are indexed with it.
  int team = G_TeamFromString(which[0] ? which : "s");
  if (team == TEAM_UNKNOWN) {
    admin_tell(ent, va(QQ("^3$1$: ^7invalid team '$2$'\n") " %s %s", command, Q(which)));
    return 0;
  }
  if (!level.voteTime[team]) {
    admin_tell(ent, va(QQ("^3$1$: ^7no vote in progress\n") " %s", command));
    return 0;
  }
  admin_logappend(BG_TeamLabel(team));
  // Makes the result unanimous: with 8 voters, a cancel leaves 8 No and 0 Yes, and a pass the
  // reverse. This has to come before EndVote, so that the vote ends on these counts.
  level.voteNo[team] = cancel ? level.numVotingClients[team] : 0;
  level.voteYes[team] = cancel ? 0 : level.numVotingClients[team];
  // Read before EndVote, while the text of this vote is sure to be there. An ended vote to extend
  // is taken off the count again, which is kept from going below zero.
  bool extend = !strncmp(level.voteDisplayString[team], "Extend", 6);
  EndVote(team);
  if (extend && level.extendVoteCount > 0) level.extendVoteCount--;
  const char *message =
      va("print_tr %s %s %s",
         cancel ? QQ("^3$1$: ^7$2$^7 decided that everyone voted No\n")
                : QQ("^3$1$: ^7$2$^7 decided that everyone voted Yes\n"),
         command, admin_actorname(ent));
  // TEAM_NONE stands for the vote of everyone, so all are told; the outcome of a team's vote goes
  // to that team alone.
  if (team == TEAM_NONE)
    trap_SendServerCommand(-1, message);
  else
    G_SendTeamCommand(team, message);
  return 1;
}

int admin_allready(gentity_t *ent) {
  if (!level.intermissionTime) {
    admin_tell(ent, QQ("^3allready: ^7this command is only valid during intermission\n"));
    return 0;
  }
  for (int i = 0; i < level.maxclients; i++) {
    gclient_t *client = &level.clients[i];
    // Just marks the players as ready; nothing here ends the intermission itself. Spectators are
    // not marked.
    if (client->pers.connected == CON_CONNECTED && client->pers.team != TEAM_NONE) client->readyToExit = true;
  }
  Broadcast(va(QQ("^3allready:^7 $1$^7 says everyone is READY now\n") " %s", admin_actorname(ent)));
  return 1;
}

int admin_gametimelimit(gentity_t *ent) {
  int argc = trap_Argc();
  // Asking for the limit needs no further permission; the gametimelimit flag is tested only once a
  // change is asked for.
  if (argc < 2) {
    admin_tell(ent, va(QQ("^3gametimelimit: ^7time limit for this game is $1$m\n") " %d", level.timeLimit));
    return 1;
  }
  if (!admin_allowed(ent, "gametimelimit")) {
    admin_tell(ent, QQ("^3$1$: ^7permission denied\n") " gametimelimit");
    return 0;
  }
  const char *text = G_Argv(1);
  // Testing the first character refuses signs and words, while "30m" passes and is read as 30.
  // Zero is accepted too, and admin_time treats it as no limit.
  if (argc > 2 || !isdigit((unsigned char)text[0])) {
    admin_tell(ent, QQ("^3gametimelimit: ^7usage: gametimelimit [minutes]\n"));
    return 0;
  }
  long minutes = strtol(text, nullptr, 10);  // saturates on overflow
  // Anything above six hours is cut down to 360, including the largest long that an overflow
  // gives, so the cast to int below can't lose anything.
  if (minutes > TIME_LIMIT_MAX) minutes = TIME_LIMIT_MAX;
  if (minutes == level.timeLimit) {
    admin_tell(ent, QQ("^3gametimelimit: ^7time limit is unchanged\n"));
    return 1;
  }
  // Sent before the assignment, because the message also names the old limit.
  Broadcast(va(QQ("^3gametimelimit: ^7time limit set to $1$m from $2$m by $3$\n") " %ld %d %s", minutes,
               level.timeLimit, admin_actorname(ent)));
  level.timeLimit = (int)minutes;
  return 1;
}

int admin_maprestarted(gentity_t *ent) {
  // Clears the mark that admin_restart sets. Only the console can do so; from a player the command
  // changes nothing, yet still counts as done.
  if (!ent) trap_SetCvar("g_mapRestarted", "");
  return 1;
}
