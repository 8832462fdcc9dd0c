// The admin commands that act on players (discipline, teams, names) and on the
// admin records (levels, name protection, flags, the admin listings).
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "admin/g_admin.h"
#include "g_client.h"

// Carries out the commands by one pattern: find the target from the arguments, check the caller's
// rank, then log, announce and make the change. A null ent is the server console, which the limits
// on players do not bind. The lasting state is in three places: marks on name-log entries, the
// g_admin_speclocks list and the g_admin_admins records, each record linked from its player's
// client. Changes to records are saved with admin_writeconfig, while register, unregister, l0 and
// l1 change nothing themselves and queue a setlevel instead. Commands return 0 when they refuse.
static int ClientNumber(const gentity_t *ent) { return (int)(ent - g_entities); }

// Null for the console and also for a player without an admin record, so a caller that must tell
// them apart tests ent itself.
static adminRecord_t *ActorRecord(gentity_t *ent) { return ent && ent->client ? ent->client->pers.admin : nullptr; }

// A player acting on a target must rank at least as high; the console always does.
static bool MayActOn(gentity_t *ent, adminRecord_t *target, const char *command) {
  // The target may be null, for a player who has no record, and is handed on as it is. The refusal
  // is told here, so callers just return 0.
  if (!ent || admin_higher(target, ActorRecord(ent))) return true;
  admin_tell(ent, va("\"^3$1$: ^7sorry, but your intended victim has a higher admin level than you\n\" %s", command));
  return false;
}

// The connected player named by argument 1; when there is none the caller is told
// the template with the keyword, the lookup's error and (for a third place) the
// target text.
static gentity_t *FindPlayer(gentity_t *ent, const char *command, const char *format = "\"^3$1$: ^7$2t$\"") {
  char text[MAX_NETNAME], error[MAX_STRING_CHARS];
  trap_Argv(1, text, sizeof(text));
  int slot = G_ClientNumberFromString(text, error, sizeof(error));
  if (slot < 0) {
    // The number of quoted arguments has to fit the template, so the third is passed only when the
    // template has a place for it.
    admin_tell(ent, va("%s %s %s", format, command,
                       strstr(format, "$3$") ? admin_quoteargs({error, text}) : admin_quoteargs({error})));
    return nullptr;
  }
  return &g_entities[slot];
}

// Reads the name at the time of the call, so it has to run before a command renames the player.
static void LogTarget(const gentity_t *target) {
  const gclient_t *client = target->client;
  admin_logappend(va("%d (%s) \"%s^7\"", ClientNumber(target), client->pers.guid, client->pers.netname));
}

static void Broadcast(const char *text) { trap_SendServerCommand(-1, va("print_tr %s", text)); }

// The result lies in a static buffer that the next call overwrites. It is in lower case, so a
// command typed as MUTE still equals its keyword under strcmp.
static const char *Keyword(void) {
  static char word[ADMIN_KEYWORD_CHARS];
  trap_Argv(0, word, sizeof(word));
  for (char *p = word; *p; p++) *p = (char)tolower((unsigned char)*p);
  return word;
}

// ---- Player discipline ----

int admin_kick(gentity_t *ent) {
  // Counts the command word itself: with UNACCOUNTABLE the name is enough, without it a reason is
  // required as well.
  int needed = admin_allowed(ent, "UNACCOUNTABLE") ? 2 : 3;
  if (trap_Argc() < needed) {
    admin_tell(ent, "\"^3kick: ^7usage: kick [name] [reason]\n\"");
    return 0;
  }
  gentity_t *vic = FindPlayer(ent, "kick");
  if (!vic || !MayActOn(ent, vic->client->pers.admin, "kick")) return 0;
  gclient_t *client = vic->client;
  // admin_addban drops the player without asking this, so it has to be settled here.
  if (client->pers.localClient) {
    admin_tell(ent, "\"^3kick: ^7disconnecting the host would end the game\n\"");
    return 0;
  }
  char reason[ADMIN_BAN_REASON_CHARS];
  admin_cleantext(G_ConcatArgs(2), reason, sizeof(reason));
  // Logged before the ban, because admin_addban drops the player and these client fields describe
  // someone still connected.
  admin_logappend(va("%d (%s) \"%s^7\": \"%s^7\"", ClientNumber(vic), client->pers.guid, client->pers.netname, reason));
  // A kick is a short ban, and making the ban is what drops the player. An unreadable setting (-1)
  // or a 0 becomes one second, since a length of 0 would ban permanently.
  int length = admin_parseduration(g_adminTempBan.string);
  if (!admin_addban(client->pers.netname, client->pers.guid, ent, &client->pers.ip, length > 1 ? length : 1,
                    reason[0] ? reason : "kicked by admin")) {
    admin_tell(ent, "\"^3kick: ^7there is no room for another ban\n\"");
    return 0;
  }
  admin_writeconfig();
  return 1;
}

int admin_warn(gentity_t *ent) {
  if (trap_Argc() < 3) {
    admin_tell(ent, "\"^3warn: ^7usage: warn [name|slot#] [reason]\n\"");
    return 0;
  }
  char text[MAX_NETNAME];
  trap_Argv(1, text, sizeof(text));
  int list[MAX_CLIENTS];
  int count = G_ClientNumbersFromString(text, list, MAX_CLIENTS);
  // No match and several matches are both refused, so that a warning cannot reach the wrong
  // player.
  if (count != 1) {
    char error[MAX_STRING_CHARS];
    int header = G_MatchOnePlayer(list, count, error, sizeof(error));
    // With a positive header length the message is sent as a first line and a rest, in separate
    // arguments. Otherwise the whole text goes into the first and the others stay empty.
    const char *rest = header > 0 ? error + header : "";
    admin_tell(
        ent,
        va("\"^3$1$: ^7$2t$\n $3$$4$\" warn %s",
           admin_quoteargs({header > 0 ? BG_SliceString(error, 0, header + 1) : error, rest, rest[0] ? "\n" : ""})));
    return 0;
  }
  gentity_t *vic = &g_entities[list[0]];
  if (!MayActOn(ent, vic->client->pers.admin, "warn")) return 0;
  // These buffers limit a warning to 63 bytes. Colour codes are taken out first, then control
  // characters are blanked.
  char stripped[64], reason[64];
  G_StripColorCodes(G_ConcatArgs(2), stripped, sizeof(stripped));
  admin_cleantext(stripped, reason, sizeof(reason));
  LogTarget(vic);
  admin_logappend(va("\"%s^7\"", reason));
  // The warned player gets a centre print of their own, then everyone gets the announcement below.
  trap_SendServerCommand(list[0],
                         va("cp \"^1You have been warned by an administrator:\n^3\"%s", G_QuoteString(reason)));
  Broadcast(va("\"^3warn: ^7$1$^7 has been warned: '$2$' by $3$\n\" %s",
               admin_quoteargs({vic->client->pers.netname, reason, admin_name(ent)})));
  return 1;
}

// mute and unmute, denybuild and allowbuild: one mark of a name-log entry each, so
// they reach players who left.
typedef struct {
  const char *on, *off;  // the keywords
  // Points to the field of the entry that the two keywords switch, which lets SetEntryMark serve
  // both pairs of commands with the same code.
  int namelogEntry_t::*mark;
  const char *alreadyOn, *alreadyOff;
  const char *tellOn, *tellOff;  // centre prints to a connected player
  const char *broadcastOn, *broadcastOff;
} entryMark_t;

// Filled by position, so the strings must keep the order of the fields in entryMark_t.
static const entryMark_t muteMark = {
    "mute",
    "unmute",
    &namelogEntry_t::muted,
    "\"^3mute: ^7player is already muted\n\"",
    "\"^3unmute: ^7player is not currently muted\n\"",
    "cp \"^1You've been muted\"",
    "cp \"^1You have been unmuted\"",
    "\"^3mute: ^7$1$^7 has been muted by $2$\n\"",
    "\"^3unmute: ^7$1$^7 has been unmuted by $2$\n\"",
};

// SetEntryMark also compares against the address of this object to know that it is dealing with
// building rights.
static const entryMark_t buildMark = {
    "denybuild",
    "allowbuild",
    &namelogEntry_t::denyBuild,
    "\"^3denybuild: ^7player already has no building rights\n\"",
    "\"^3allowbuild: ^7player already has building rights\n\"",
    "cp \"^1You've lost your building rights\"",
    "cp \"^1You've regained your building rights\"",
    "\"^3denybuild: ^7building rights for ^7$1$^7 revoked by $2$\n\"",
    "\"^3allowbuild: ^7building rights for ^7$1$^7 restored by $2$\n\"",
};

// Serves four commands. The keyword typed picks the direction: the on keyword sets the mark and
// anything else clears it.
static int SetEntryMark(gentity_t *ent, const entryMark_t *m) {
  bool on = !strcmp(Keyword(), m->on);
  const char *command = on ? m->on : m->off;
  if (trap_Argc() < 2) {
    admin_tell(ent, va("\"^3$1$: ^7usage: $2$ [name|slot#]\n\" %s %s", command, command));
    return 0;
  }
  char text[MAX_NETNAME];
  trap_Argv(1, text, sizeof(text));
  namelogEntry_t *entry = admin_findnamelog(ent, text);
  if (!entry) {
    admin_tell(ent, va("\"^3$1$: ^7no match\n\" %s", command));
    return 0;
  }
  // The rank is looked up through the guid, since the entry's player may have left and have no
  // client.
  if (!MayActOn(ent, admin_findbyguid(entry->guid), command)) return 0;
  // The negations reduce both sides to true or false, so a mark holding any nonzero number counts
  // as set. Equal sides mean there is nothing to change.
  if (!(entry->*m->mark) == !on) {
    admin_tell(ent, on ? m->alreadyOn : m->alreadyOff);
    return 0;
  }
  entry->*m->mark = on;
  // With a slot of -1 the player has left; the mark is set all the same, but there is nobody to
  // tell.
  if (entry->slot > -1) {
    // The building the player has selected is cleared together with the right to build.
    if (on && m == &buildMark) g_clients[entry->slot].ps.stats[STAT_BUILDABLE] = BLD_NONE;
    trap_SendServerCommand(entry->slot, on ? m->tellOn : m->tellOff);
  }
  const char *name = entry->name[entry->nameOffset];
  Broadcast(va("%s %s", on ? m->broadcastOn : m->broadcastOff, admin_quoteargs({name, admin_name(ent)})));
  admin_logappend(va("%d (%s) \"%s^7\"", entry->slot, entry->guid, name));
  return 1;
}

int admin_mute(gentity_t *ent) { return SetEntryMark(ent, &muteMark); }
int admin_denybuild(gentity_t *ent) { return SetEntryMark(ent, &buildMark); }

int admin_putteam(gentity_t *ent) {
  if (trap_Argc() < 3) {
    admin_tell(ent, "\"^3putteam: ^7usage: putteam [name] [h|a|s]\n\"");
    return 0;
  }
  char word[11];
  trap_Argv(2, word, sizeof(word));
  gentity_t *vic = FindPlayer(ent, "putteam", "\"^3$1$:^7 $2t$\"");
  if (!vic || !MayActOn(ent, vic->client->pers.admin, "putteam")) return 0;
  int team = G_TeamFromString(word);
  if (team == TEAM_UNKNOWN) {
    admin_tell(ent, va("\"^3putteam: ^7unknown team $1$\n\" %s", G_QuoteString(word)));
    return 0;
  }
  // Already on that team: refused without a message, and nothing is logged.
  if (vic->client->pers.team == team) return 0;
  // Logged before the change; an unknown team or a refused target never gets this far.
  LogTarget(vic);
  ChangeTeam(vic, team);
  Broadcast(va("\"^3putteam: ^7$1$^7 put $2$^7 on to the $3$ team\n\" %s",
               admin_quoteargs({admin_name(ent), vic->client->pers.netname, BG_TeamLabel(team)})));
  return 1;
}

// Finds the lock by guid, so it still applies after a reconnect. The console and the hosting
// player get null. The lock returned may be over or lifted, so callers have to look at its
// expires.
static adminSpecLock_t *FindSpecLock(gentity_t *ent) {
  if (!ent || !ent->client || ent->client->pers.localClient) return nullptr;
  for (adminSpecLock_t *lock = g_admin_speclocks; lock; lock = lock->next)
    if (!Zu_stricmp(lock->guid, ent->client->pers.guid)) return lock;
  return nullptr;
}

int admin_speclock(gentity_t *ent) {
  if (trap_Argc() < 3) {
    admin_tell(ent, "\"^3speclock: ^7usage: speclock [name] [duration]\n\"");
    return 0;
  }
  gentity_t *vic = FindPlayer(ent, "speclock");
  if (!vic || !MayActOn(ent, vic->client->pers.admin, "speclock")) return 0;
  gclient_t *client = vic->client;
  char text[MAX_TOKEN_CHARS];
  trap_Argv(2, text, sizeof(text));
  int length = admin_parseduration(text);
  // Three sources in turn: the typed length, then g_adminTempBan, then 120 seconds. Only a
  // negative result moves on to the next, so a typed 0 is kept and means the whole game.
  if (length < 0) length = admin_parseduration(g_adminTempBan.string);
  if (length < 0) length = 120;
  if (length > ADMIN_SPECLOCK_MAX) length = ADMIN_SPECLOCK_MAX;

  // An earlier lock for the guid is used again, even a lifted one, and simply gets a new end time.
  adminSpecLock_t *lock = FindSpecLock(vic);
  if (!lock) {
    lock = (adminSpecLock_t *)admin_alloc(sizeof(adminSpecLock_t));
    if (!lock) {
      admin_tell(ent, "\"^3speclock: ^7there is no room for another lock\n\"");
      return 0;
    }
    // Just the guid and the link are set here; expires is filled in below for new and reused locks
    // alike.
    Zu_strncpyz(lock->guid, client->pers.guid, sizeof(lock->guid));
    lock->next = g_admin_speclocks;
    g_admin_speclocks = lock;
  }
  // These texts stand when the length is 0; otherwise admin_duration overwrites both.
  char number[ADMIN_DURATION_CHARS] = "", unit[ADMIN_DURATION_CHARS] = "this game";
  if (length) {
    // expires holds the end time in seconds, -1 for a lock without end and 0 for a lifted one.
    lock->expires = trap_RealTime(nullptr) + length;
    admin_duration(length, number, sizeof(number), unit, sizeof(unit));
  } else {
    lock->expires = -1;
  }
  LogTarget(vic);
  admin_logappend(va("SPECTATE %s%s", number, unit));
  const char *args = admin_quoteargs({admin_name(ent), client->pers.netname, number, unit});
  // A player who is already a spectator is not moved, and the announcement then mentions the lock
  // alone.
  if (client->pers.team != TEAM_NONE) {
    ChangeTeam(vic, TEAM_NONE);
    Broadcast(va("\"^3speclock: ^7$1$^7 put $2$^7 on to the spectators team and blocked team-change for $3$$4t$\n\" %s",
                 args));
  } else {
    Broadcast(va("\"^3speclock: ^7$1$^7 blocked team-change for $2$^7 for $3$$4t$\n\" %s", args));
  }
  return 1;
}

int admin_specunlock(gentity_t *ent) {
  if (trap_Argc() < 2) {
    admin_tell(ent, "\"^3specunlock: ^7usage: specunlock [name]\n\"");
    return 0;
  }
  gentity_t *vic = FindPlayer(ent, "specunlock");
  if (!vic || !MayActOn(ent, vic->client->pers.admin, "specunlock")) return 0;
  adminSpecLock_t *lock = FindSpecLock(vic);
  // With no lock, or one already lifted, there is nothing to do: this counts as success but is
  // neither logged nor announced.
  if (!lock || !lock->expires) return 1;
  // Lifting keeps the record in the list, where a later speclock finds and reuses it.
  lock->expires = 0;
  LogTarget(vic);
  admin_logappend("SPECTATE -");
  Broadcast(va("\"^3specunlock: ^7$1$^7 unblocked team-change for $2$\n\" %s",
               admin_quoteargs({admin_name(ent), vic->client->pers.netname})));
  return 1;
}

// What a userinfo value may not hold: the name would be refused there, or would
// change what the userinfo says.
static bool FitsUserinfo(const char *name) {
  // A backslash separates keys and values in a userinfo, so the name x\rate\1 would read as name x
  // followed by a further pair. The unsigned cast lets UTF-8 letters through.
  for (const char *p = name; *p; p++)
    if (*p == '\\' || *p == ';' || *p == '"' || (unsigned char)*p < ' ') return false;
  return true;
}

int admin_rename(gentity_t *ent) {
  if (trap_Argc() < 3) {
    admin_tell(ent, "\"^3rename: ^7usage: rename [name] [newname]\n\"");
    return 0;
  }
  char newName[ADMIN_NAME_CHARS];
  // Takes everything from the second argument on, so a new name may hold blanks without being
  // quoted.
  Zu_strncpyz(newName, G_ConcatArgs(2), sizeof(newName));
  gentity_t *vic = FindPlayer(ent, "rename", "\"^3$1$: $2t$ $3$\n\"");
  if (!vic || !MayActOn(ent, vic->client->pers.admin, "rename")) return 0;
  char error[MAX_STRING_CHARS] = "";
  // The characters are tested first, and admin_validatename sees only names that pass. Either test
  // refuses by leaving text in error.
  if (!FitsUserinfo(newName))
    Zu_strncpyz(error, "Names cannot hold \\, ; or \" characters, nor control characters:", sizeof(error));
  else
    admin_validatename(vic, newName, error, sizeof(error));
  if (error[0]) {
    admin_tell(ent, va("\"^3$1$: ^7$2t$ $3$\" rename %s", admin_quoteargs({error, newName})));
    return 0;
  }
  gclient_t *client = vic->client;
  if (client->pers.connected != CON_CONNECTED) {
    admin_tell(ent, "\"^3rename: ^7sorry, but your intended victim is still connecting\n\"");
    return 0;
  }
  // The log entry and the announcement both need the old name, so they come before the userinfo
  // changes.
  LogTarget(vic);
  admin_logappend(va("\"%s^7\"", newName));
  Broadcast(va("\"^3rename: ^7$1$^7 has been renamed to $2$^7 by $3$\n\" %s",
               admin_quoteargs({client->pers.netname, newName, admin_name(ent)})));
  int slot = ClientNumber(vic);
  char userinfo[MAX_INFO_STRING];
  // The name has its source in the userinfo: it is read, given the new value and stored again, and
  // ClientUserinfoChanged then takes it over. Setting netname alone would be undone by the next
  // userinfo change.
  trap_GetUserinfo(slot, userinfo, sizeof(userinfo));
  Info_SetValueForKey(userinfo, "name", newName, false);
  trap_SetUserinfo(slot, userinfo);
  ClientUserinfoChanged(slot, true);
  return 1;
}

// Moves each fully connected player on a team whose ping is exactly 999. There is no rank check,
// and finding nobody still counts as success.
int admin_spec999(gentity_t *ent) {
  for (int i = 0; i < level.maxclients; i++) {
    gclient_t *client = &g_clients[i];
    if (client->pers.connected != CON_CONNECTED || client->pers.team == TEAM_NONE || client->ps.ping != 999) continue;
    ChangeTeam(&g_entities[i], TEAM_NONE);
    Broadcast(va("\"^3spec999: ^7$1$^7 moved $2$^7 to spectators\n\" %s",
                 admin_quoteargs({admin_name(ent), client->pers.netname})));
  }
  return 1;
}

// ---- Admin management ----

static int OwnLevel(gentity_t *ent) {
  // Without a record the level is 0, and that includes the console, so callers test ent before
  // they compare levels.
  const adminRecord_t *admin = ActorRecord(ent);
  return admin ? admin->level : 0;
}

// Accepts null, for an admin who is not in the game. A player who is still connecting counts as
// connected.
static bool Connected(const gentity_t *target) {
  return target && target->client && target->client->pers.connected != CON_DISCONNECTED;
}

// admin_findtarget can give a player, a record or both. A player without a record gets a new one;
// a record without a player is an absent admin, for whom just the level changes.
int admin_setlevel(gentity_t *ent) {
  if (trap_Argc() < 3) {
    admin_tell(ent, "\"^3setlevel: ^7usage: setlevel [name|slot#] [level]\n\"");
    return 0;
  }
  char text[ADMIN_NAME_CHARS], number[12];
  trap_Argv(1, text, sizeof(text));
  trap_Argv(2, number, sizeof(number));
  int newLevel = atoi(number);
  if (!admin_findlevel(newLevel)) {
    admin_tell(ent, "\"^3setlevel: ^7level is not defined\n\"");
    return 0;
  }
  // A player can hand out levels up to their own; the console has no such limit.
  if (ent && newLevel > OwnLevel(ent)) {
    admin_tell(ent, "\"^3setlevel: ^7you may not use setlevel to set a level higher than your current level\n\"");
    return 0;
  }
  adminRecord_t *a;
  gentity_t *vic;
  if (admin_findtarget(&a, "setlevel", ent, text, &vic) < 0) return 0;
  // The player's current name is stored in the record below, and the default name is no use as a
  // protected one. Level 0 is exempt, so rights can still be taken away.
  if (newLevel && Connected(vic) && G_IsUnnamed(vic->client->pers.netname)) {
    admin_tell(ent, "\"^3setlevel: ^7your intended victim has the default name\n\"");
    return 0;
  }
  if (!MayActOn(ent, a, "setlevel")) return 0;
  if (vic && !a) {
    a = (adminRecord_t *)admin_alloc(sizeof(adminRecord_t));
    if (!a) {
      admin_tell(ent, "\"^3setlevel: ^7the admin list is full\n\"");
      return 0;
    }
    // Appended at the tail, so the records already in the list keep their places.
    adminRecord_t **tail = &g_admin_admins;
    while (*tail) tail = &(*tail)->next;
    *tail = a;
    // The guid ties the record to the player. Setting pers.admin as well makes the record count in
    // this session without a reconnect.
    Zu_strncpyz(a->guid, vic->client->pers.guid, sizeof(a->guid));
    trap_RealTime(&a->lastseen);
    vic->client->pers.admin = a;
  }
  a->level = newLevel;
  if (vic) {
    Zu_strncpyz(a->name, vic->client->pers.netname, sizeof(a->name));
    // A key already stored is kept; it is fetched only when the record has none.
    if (!a->pubkey[0]) trap_GetPlayerPubkey(ClientNumber(vic), a->pubkey, sizeof(a->pubkey));
    vic->client->pers.pubkey_authenticated = true;
  }
  admin_logappend(va("%d (%s) \"%s^7\"", newLevel, a->guid, a->name));
  Broadcast(va("\"^3setlevel: ^7$1$^7 was given level $2$ admin rights by $3$\n\" %s",
               admin_quoteargs({a->name, va("%d", newLevel), admin_name(ent)})));
  admin_writeconfig();
  // Comes last, so that the player's rights and list of commands are worked out from the level
  // just set. An absent admin has nothing to refresh.
  if (vic) {
    admin_authlog(vic);
    admin_sendallowedcmds(vic);
  }
  return 1;
}

// The change runs later as a console command, from the command buffer.
static void QueueSetLevel(int number, int level) {
  // The level is still the old one when this returns. As setlevel then runs for the console, its
  // limits on players do not apply, so callers make their own checks first. The semicolon
  // separates it from whatever is appended next.
  trap_ExecuteCommandText(EXEC_APPEND, va("setlevel %d %d;", number, level));
}

int admin_register(gentity_t *ent) {
  // The console has no name to protect.
  if (!ent) return 0;
  if (G_IsUnnamed(ent->client->pers.netname)) {
    admin_tell(ent, "\"^3register: ^7you must first change your name\n\"");
    return 0;
  }
  int own = OwnLevel(ent);
  // An admin keeps the level they have: level 5 stays 5, while level 0 or no record becomes 1.
  QueueSetLevel(ClientNumber(ent), own > 0 ? own : 1);
  Broadcast(va("\"^3register: ^7$1$^7 is now a protected name\n\" %s", admin_quoteargs({ent->client->pers.netname})));
  return 1;
}

int admin_unregister(gentity_t *ent) {
  if (!ent) return 0;
  const adminRecord_t *admin = ActorRecord(ent);
  if (!admin || !admin->level) {
    admin_tell(ent, "\"^3unregister: ^7you do not have a protected name\n\"");
    return 0;
  }
  // Goes to level 0 from any level, so an admin of level 5 gives up those rights along with the
  // name.
  QueueSetLevel(ClientNumber(ent), 0);
  Broadcast(va("\"^3unregister: ^7$1$^7 is now an unprotected name\n\" %s", admin_quoteargs({admin->name})));
  return 1;
}

int admin_l0(gentity_t *ent) {
  if (trap_Argc() < 2) {
    admin_tell(ent, "\"^3l0: ^7usage: l0 [name|slot#|admin#]\n\"");
    return 0;
  }
  char text[ADMIN_NAME_CHARS];
  trap_Argv(1, text, sizeof(text));
  adminRecord_t *a;
  gentity_t *vic;
  int number = admin_findtarget(&a, "l0", ent, text, &vic);
  if (number < 0) return 0;
  // Exactly level 1, so this command cannot demote a higher admin. A player without a record is
  // refused as well.
  if (!a || a->level != 1) {
    admin_tell(ent, "\"^3l0: ^7your intended victim is not level 1\n\"");
    return 0;
  }
  QueueSetLevel(number, 0);
  // vic is null for an absent admin, so the name from the record is passed along with it.
  trap_SendServerCommand(-1, va("print_tr \"^3l0: ^7name protection for $1$^7 removed by $2$\n\" %s %s",
                                admin_targetname(vic, a->name), admin_quoteargs({admin_name(ent)})));
  return 1;
}

int admin_l1(gentity_t *ent) {
  if (trap_Argc() < 2) {
    admin_tell(ent, "\"^3l1: ^7usage: l1 [name|slot#|admin#]\n\"");
    return 0;
  }
  char text[ADMIN_NAME_CHARS];
  trap_Argv(1, text, sizeof(text));
  adminRecord_t *a;
  gentity_t *vic;
  int number = admin_findtarget(&a, "l1", ent, text, &vic);
  if (number < 0) return 0;
  // A player without a record counts as level 0 and may be raised.
  if (a && a->level) {
    admin_tell(ent, "\"^3l1: ^7your intended victim is not level 0\n\"");
    return 0;
  }
  // setlevel would refuse this too, but it runs later, after the announcement below has already
  // gone out.
  if (Connected(vic) && G_IsUnnamed(vic->client->pers.netname)) {
    admin_tell(ent, "\"^3l1: ^7your intended victim has the default name\n\"");
    return 0;
  }
  QueueSetLevel(number, 1);
  // a may be null here, unlike in admin_l0, hence the empty name.
  trap_SendServerCommand(-1, va("print_tr \"^3l1: ^7name protection for $1$^7 enabled by $2$\n\" %s %s",
                                admin_targetname(vic, a ? a->name : ""), admin_quoteargs({admin_name(ent)})));
  return 1;
}

// ---- Flags ----

static int CompareFlags(const void *a, const void *b) {
  // The sign is skipped on both sides, so the words sort by flag name: "-kick" comes after "+ban",
  // although '+' sorts before '-'.
  const char *x = (const char *)a, *y = (const char *)b;
  return strcmp(x + (*x == '+' || *x == '-'), y + (*y == '+' || *y == '-'));
}

// Takes the flag text apart, leaves out the named flag, adds it with its new sign if asked, and
// joins the words sorted. Adding kick with '+' to "+ban -kick" gives "+ban +kick". Returns null on
// success or else an error text, in which case flags is untouched, since it is written at the very
// end.
const char *admin_setflag(char *flags, int size, const char *flag, bool add, char sign) {
  if (!flag[0]) return "invalid admin flag";
  // One row more than may be kept, because a word is copied before the count is found to be too
  // high.
  char words[ADMIN_MAX_FLAG_WORDS + 1][ADMIN_FLAG_WORD_CHARS];
  int count = 0;
  bool dropped = false;
  const char *p = flags;
  for (;;) {
    while (*p == ' ') p++;
    if (!*p) break;
    const char *start = p;
    while (*p && *p != ' ') p++;
    char *word = words[count];
    // The size passed includes the terminator, so it is the word's length plus one, held to the
    // size of a row.
    Zu_strncpyz(word, start,
                (int)(p - start) + 1 < ADMIN_FLAG_WORD_CHARS ? (int)(p - start) + 1 : ADMIN_FLAG_WORD_CHARS);
    const char *name = word + (*word == '+' || *word == '-');
    // Compared without its sign, so a denied flag is found and replaced just like an allowed one.
    if (!strcmp(name, flag)) {
      dropped = true;
      // count stays as it is, so the next word overwrites this row.
      continue;
    }
    // More words than are kept: writing them back would lose the rest.
    if (++count > ADMIN_MAX_FLAG_WORDS) return "too many admin flags, flag not set";
  }
  if (add) {
    // The old entry has already been left out by now, so changing the sign of a flag works even in
    // a full list.
    if (count == ADMIN_MAX_FLAG_WORDS) return "too many admin flags, flag not set";
    Com_sprintf(words[count++], ADMIN_FLAG_WORD_CHARS, "%c%s", sign, flag);
  } else if (!dropped) {
    // Clearing a flag that is not there is reported rather than passed over.
    return "flag was not present";
  }
  qsort(words, (size_t)count, sizeof(words[0]), CompareFlags);
  // Twice the usual size, so that a result too long for flags shows up in the length test below
  // instead of being cut on the way.
  char joined[ADMIN_FLAGS_CHARS * 2] = "";
  for (int i = 0; i < count; i++) {
    if (i) Zu_strcat(joined, sizeof(joined), " ");
    Zu_strcat(joined, sizeof(joined), words[i]);
  }
  if ((int)strlen(joined) >= size) return "too many admin flags, flag not set";
  Zu_strncpyz(flags, joined, size);
  return nullptr;
}

// Letters and digits only: a blank would split the flag into two words when the text is read back,
// and a leading sign would be taken for the flag's own.
static bool GoodFlagName(const char *name) {
  if (!*name) return false;
  for (const char *p = name; *p; p++)
    if (!isalnum((unsigned char)*p)) return false;
  return true;
}

int admin_flag(gentity_t *ent) {
  bool clear = !strcmp(Keyword(), "unflag");
  const char *command = clear ? "unflag" : "flag";
  int argc = trap_Argc();
  if (argc < 2) {
    admin_tell(ent,
               va("\"^3$1$: ^7usage: $1$ [^3name|slot#|admin#|*level#^7] (^5+^7|^5-^7)[^3flag^7]\n\" %s", command));
    return 0;
  }
  char text[ADMIN_NAME_CHARS], name[ADMIN_NAME_CHARS];
  trap_Argv(1, text, sizeof(text));
  adminRecord_t *a = nullptr;
  adminLevel_t *l;
  gentity_t *vic = nullptr;
  // With a star the target is a level: a and vic stay null, and the code below tells the two cases
  // apart by a.
  if (text[0] == '*') {
    if (ent) {
      admin_tell(ent, va("\"^3$1$: only console can change admin level flags\n\" %s", command));
      return 0;
    }
    int id = atoi(text + 1);
    l = admin_findlevel(id);
    if (!l) {
      admin_tell(ent, va("\"^3$1$: admin level $2$ does not exist\n\" %s %d", command, id));
      return 0;
    }
    Com_sprintf(name, sizeof(name), "admin level %d", l->level);
  } else {
    if (admin_findtarget(&a, command, ent, text, &vic) < 0) return 0;
    // A record at level 0 is merely what is left of a removed admin or an unprotected name.
    if (!a || !a->level) {
      admin_tell(ent, va("\"^3$1$:^7 your intended victim is not an admin\n\" %s", command));
      return 0;
    }
    if (ent && !admin_higher(a, ActorRecord(ent))) {
      admin_tell(ent, va("\"^3$1$:^7 your intended victim has a higher admin level than you\n\" %s", command));
      return 0;
    }
    // May be null when the admin's level is not defined; the listing below tests for that.
    l = admin_findlevel(a->level);
    Zu_strncpyz(name, a->name, sizeof(name));
  }

  // Without a flag the command just shows: for an admin their own flags and those of their level,
  // for a star target the level's alone.
  if (argc < 3) {
    if (a)
      admin_tell(ent,
                 va("\"^3$1$:^7 flags for $2$^7 are '^3$3$^7'\n\" %s %s", command, admin_quoteargs({name, a->flags})));
    if (l)
      admin_tell(ent, va("\"^3$1$:^7 admin level $2$ flags are '$3$'\n\" %s %d %s", command, l->level,
                         admin_quoteargs({l->flags})));
    return 1;
  }

  char flag[ADMIN_FLAG_WORD_CHARS];
  trap_Argv(2, flag, sizeof(flag));
  // The sign is optional: none means '+' when setting. unflag ignores it, so "unflag x -kick"
  // removes kick whichever sign it is stored with.
  char sign = flag[0] == '+' || flag[0] == '-' ? flag[0] : 0;
  const char *word = sign ? flag + 1 : flag;
  if (!GoodFlagName(word)) {
    admin_tell(ent, va("\"^3$1$:^7 bad flag name '$2$^7'\n\" %s %s", command, admin_quoteargs({flag})));
    return 0;
  }
  // A player may neither change their own record nor hand out or take away a flag they lack
  // themselves.
  if (ent) {
    if (a == ActorRecord(ent)) {
      admin_tell(ent, va("\"^3$1$:^7 you may not change your own flags (use rcon)\n\" %s", command));
      return 0;
    }
    if (!admin_allowed(ent, word)) {
      admin_tell(ent, va("\"^3$1$:^7 you may only change flags that you also have\n\" %s", command));
      return 0;
    }
  }
  // l is not null here when a is: the star case has returned already if the level was not found.
  char *flags = a ? a->flags : l->flags;
  const char *error = admin_setflag(flags, ADMIN_FLAGS_CHARS, word, !clear, sign == '-' ? '-' : '+');
  if (error) {
    admin_tell(ent, va(clear ? "\"^3$1$: ^7an error occurred when clearing flag '^3$2$^7' for $3$^7, $4t$\n\" %s %s"
                             : "\"^3$1$: ^7an error occurred when setting flag '^3$2$^7' for $3$^7, $4t$\n\" %s %s",
                       command, admin_quoteargs({flag, name, error})));
    return 0;
  }
  const char *what = clear ? "cleared" : sign == '-' ? "denied" : "allowed";
  // A caller without ADMINCHAT is answered directly; the notice to G_AdminMessage goes out in
  // either case.
  if (!admin_allowed(ent, "ADMINCHAT"))
    admin_tell(ent, va("\"^3$1$: ^7flag '$2$' %s for $3$\n\" %s %s", what, command, admin_quoteargs({word, name})));
  G_AdminMessage(ent, va("admin flag '%s' %s for %s", word, what, name));
  admin_logappend(va("\"%s^7\": %s", name, flag));
  admin_writeconfig();
  // vic is null for a level and for an absent admin, and Connected then answers false.
  if (Connected(vic)) admin_authlog(vic);
  return 1;
}

// ---- Admin listings ----

int admin_listadmins(gentity_t *ent) {
  char first[MAX_NETNAME];
  int start = admin_listargs(first, sizeof(first), ADMIN_NUMBER_BASE);
  char pattern[MAX_NETNAME];
  // The pattern is normalized like the names it is compared with, so colours and case do not
  // matter.
  G_NormalizeName(first, pattern, sizeof(pattern));
  admin_listadminpage(ent, pattern, start);
  return 1;
}

// One number that sorts by date: year 100, month 2, day 5 gives 1000205. Months and days stay
// below 100, so the parts cannot run into each other. The offsets in tm_year and tm_mon do no
// harm, as both sides of the comparison carry them.
static int LastSeenDate(const qtime_t *t) { return t->tm_year * 10000 + t->tm_mon * 100 + t->tm_mday; }

// Strictly earlier: an admin last seen on the limit day itself is not listed.
static bool MatchInactive(const void *record, const void *date) {
  return LastSeenDate(&((const adminRecord_t *)record)->lastseen) < *(const int *)date;
}

int admin_listinactive(gentity_t *ent) {
  int argc = trap_Argc();
  if (argc > 3) {
    admin_tell(ent, "\"^3listinactive: ^7usage: listinactive [^5months^7] (^5start admin#^7)\n\"");
    return 0;
  }
  char text[16];
  int months = 1, start = ADMIN_NUMBER_BASE;
  if (argc > 1) {
    trap_Argv(1, text, sizeof(text));
    months = atoi(text);
    // Zero, a negative number and text that is no number all count as one month.
    if (months < 1) months = 1;
  }
  if (argc > 2) {
    trap_Argv(2, text, sizeof(text));
    start = atoi(text);
  }
  qtime_t t;
  trap_RealTime(&t);
  // Months back from this one, borrowing years; nothing before year 0.
  int64_t month = (int64_t)t.tm_year * 12 + t.tm_mon - months;
  qtime_t since = t;
  // Counted in months throughout: year 100, month 1, three months back is 1200 + 1 - 3 = 1198,
  // which gives year 99, month 10. The day is kept even if that month is shorter, which does no
  // harm because the dates are only compared as numbers.
  since.tm_year = month < 0 ? 0 : (int)(month / 12);
  since.tm_mon = month < 0 ? 0 : (int)(month % 12);
  int date = LastSeenDate(&since);
  admin_listpage("listinactive", "admins", ent, MatchInactive, admin_adminline, g_admin_admins, &date, va("%d", months),
                 start, ADMIN_NUMBER_BASE, 20);
  return 1;
}

// Lets the rest of the game look up a player's lock, for instance when a team change is asked for;
// it has to judge expires by itself.
void G_AdminCmdServices(gameServices_t *s) { s->admin_findspeclock = FindSpecLock; }
