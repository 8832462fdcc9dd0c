// Server administration: admin levels, registered admins, bans, custom commands
// and team-change locks (kept in the game pool, four of them in the admin file),
// the rights and the dispatcher every admin command passes through, public-key
// authentication of admins, the name log, and the server console commands.
#ifndef GAME_ADMIN_G_ADMIN_H
#define GAME_ADMIN_G_ADMIN_H

#include <initializer_list>

#include "g_local.h"

// ---- Limits ----
#define ADMIN_BUFFER_CHARS 32000  // the paged output buffer
#define ADMIN_BUFFER_FLUSH 1008   // appending past this sends the buffer first
#define ADMIN_LOG_CHARS 1024      // the pending AdminExec text
#define ADMIN_NAME_CHARS 128
#define ADMIN_FLAGS_CHARS 1024
#define ADMIN_GUID_CHARS 33       // 32 hexadecimal digits
#define ADMIN_KEY_CHARS 513       // a public key, a challenge and its encryption, as text
#define ADMIN_BAN_REASON_CHARS 100
#define ADMIN_BAN_MADE_CHARS 20   // "%04i-%02i-%02i %02i:%02i:%02i"
#define ADMIN_BAN_IP_CHARS 44     // the address text as read from the file
#define ADMIN_CMD_CHARS 20        // a custom command's keyword and flag
#define ADMIN_EXEC_CHARS 64
#define ADMIN_DESC_CHARS 50
#define ADMIN_KEYWORD_CHARS 20    // argument 0 as the dispatcher reads it
#define ADMIN_CMDS_CHARS 1023     // one "cmds" line's list
#define ADMIN_DEFAULT_MAXNAME 15  // the widest default level name
#define ADMIN_NUMBER_BASE 64      // admin and name-log numbers start here
// Admin records and name-log entries come from the game pool, and any player can
// add them. Below this much free pool none is made, so the rest of the level keeps
// room to allocate.
#define ADMIN_POOL_RESERVE (256 * 1024)

#define ADMIN_RETAINED_BANS 63   // expired bans kept in memory within the retention day
#define ADMIN_DURATION_CHARS 13  // each text of admin_duration
#define ADMIN_SPECLOCK_MAX 86400 // the longest team-change lock, in seconds
#define ADMIN_MAX_FLAG_WORDS 128
#define ADMIN_FLAG_WORD_CHARS 20

#define NAMELOG_NAMES 5
#define NAMELOG_ADDRESSES 5

// ---- Records ----
typedef struct adminLevel_t {
  struct adminLevel_t *next;
  int level;
  char name[ADMIN_NAME_CHARS];
  char flags[ADMIN_FLAGS_CHARS];
} adminLevel_t;

typedef struct adminRecord_t {
  struct adminRecord_t *next;
  int level;
  char guid[ADMIN_GUID_CHARS];
  char name[ADMIN_NAME_CHARS];   // the protected name
  char flags[ADMIN_FLAGS_CHARS];  // own flag words, asked before the level's
  char pubkey[ADMIN_KEY_CHARS];   // empty while none is known
  char msg[ADMIN_KEY_CHARS];      // the current challenge
  char msg2[ADMIN_KEY_CHARS];     // the challenge encrypted for pubkey
  qtime_t lastseen;               // only day, month and year reach the file
  int counter;                    // ADMIN_CHALLENGE_*, or a renewal priority
} adminRecord_t;

#define ADMIN_CHALLENGE_NEEDED (-1)  // a challenge must be made
#define ADMIN_CHALLENGE_READY 0

typedef struct adminBan_t {
  struct adminBan_t *next;
  int id;  // renumbered 1, 2, ... each time the file is read
  char name[ADMIN_NAME_CHARS];
  char guid[ADMIN_GUID_CHARS];
  addrMask_t ip;
  char reason[ADMIN_BAN_REASON_CHARS];
  char made[ADMIN_BAN_MADE_CHARS];  // local time
  int expires;                      // seconds since the epoch; 0 never
  char banner[ADMIN_NAME_CHARS];
  int hits;  // refused connections this level; never stored
} adminBan_t;

typedef struct adminCommand_t {
  struct adminCommand_t *next;
  char command[ADMIN_CMD_CHARS];
  char exec[ADMIN_EXEC_CHARS];  // appended to the server's command buffer
  char desc[ADMIN_DESC_CHARS];
  char flag[ADMIN_CMD_CHARS];
} adminCommand_t;

typedef struct adminSpecLock_t {
  struct adminSpecLock_t *next;
  char guid[ADMIN_GUID_CHARS];
  int expires;  // real time in seconds; -1 until shutdown; 0 lifted
} adminSpecLock_t;

// What the game remembers of one player during a level.
typedef struct namelogEntry_t {
  struct namelogEntry_t *next;
  char name[NAMELOG_NAMES][MAX_NETNAME];  // the last names, as typed
  addrMask_t ip[NAMELOG_ADDRESSES];       // distinct addresses; empty text: unused
  char guid[ADMIN_GUID_CHARS];
  int slot;            // client number while connected, -1 after
  int banned;          // banned by the ban command since the player last connected
  int nameOffset;      // the current name in the ring
  int nameChangeTime;  // level time of the last name change
  int nameChanges;     // name changes this level
  int voteCount;       // votes called this level
  int unnamedNumber;   // the number of the player's automatic name
  int muted;
  int denyBuild;
  int score;           // saved across a reconnect within the level
  int credits;
  int creditTeam;      // the team the credits were earned on
  int team;
  int id;              // the number admins use: 64 for the first entry
} namelogEntry_t;

// One row of the built-in command array.
typedef struct {
  const char *keyword;           // null in the flag-only rows
  int (*handler)(gentity_t *ent);  // null: help and listing only; non-zero: success
  int silent;                    // no AdminExec line for a permitted run
  const char *flag;              // null: anyone; "": the console and ALLFLAGS only
  const char *help;              // flag-only rows: the command that tests the flag
  const char *syntax;
} adminCmdRow_t;

// The services the rest of the game calls (admin_readconfig, admin_allowed,
// admin_runcommand, the output buffer, the name log's entry points, ...) are in
// g_services.h; what follows is what the admin commands share besides.

// ---- The database (g_admin_file.cpp) ----
extern adminLevel_t *g_admin_levels;
extern adminRecord_t *g_admin_admins;
extern adminBan_t *g_admin_bans;
extern adminSpecLock_t *g_admin_speclocks;
extern adminCommand_t *g_admin_commands;
// The widest printable level name; listings pad level names to it.
extern int admin_level_maxname;

// Zeroed pool memory, or null while it would leave less than ADMIN_POOL_RESERVE.
void *admin_alloc(size_t size);
void admin_defaultlevels(void);
adminLevel_t *admin_findlevel(int level);

// ---- Rights, dispatch and output (g_admin.cpp) ----
extern const adminCmdRow_t g_admin_cmds[];
extern const int adminNumCmds;
// The ability flags: {name, description} in their listing order.
extern const char *const g_admin_flags[][2];
extern const int adminNumFlags;

// Whether the wanted word is in the flags (exactly, or through ALLFLAGS), and its
// sign: 1 granted, 0 denied ("-").
bool admin_searchflag(const char *flags, const char *word, int *sign);
// Whether an actor of the second record may act on a target of the first.
bool admin_higher(adminRecord_t *target, adminRecord_t *actor);
bool admin_higher_guid(const char *targetGuid, const char *actorGuid);
const adminCmdRow_t *admin_findcommand(const char *word);
const char *admin_targetname(gentity_t *target, const char *adminName);
// The pending AdminExec text: begun by the dispatcher, added to by handlers (only
// while it is not empty), written as one game-log line.
void admin_beginlog(gentity_t *ent, const char *command);
void admin_logappend(const char *text);
void admin_execlog(bool ok);
// The target of setlevel, flag, unflag, l0 and l1: a slot, an admin number (64
// and up) or a unique name; -1 after telling the caller why not.
int admin_findtarget(adminRecord_t **admin, const char *command, gentity_t *ent, const char *text,
                     gentity_t **target);

// One page of a filtered list into the output buffer, sent to the caller. The line
// function writes a record's line into out (when given) and returns the record's
// own number, or 0 when it has none.
typedef bool (*adminMatch_t)(const void *record, const void *pattern);
typedef int (*adminLine_t)(const void *record, char *out, int size);
int admin_listpage(const char *command, const char *noun, gentity_t *ent, adminMatch_t match, adminLine_t line,
                   const void *head, const void *pattern, const char *shownPattern, int start, int base,
                   int pageSize);
// The list record after record: lists of admin records, bans and name-log entries
// all lead with their next pointer.
const void *admin_listnext(const void *record);

// The listadmins page of admins whose normalised names contain the pattern.
int admin_listadminpage(gentity_t *ent, const char *pattern, int start);
// The listing's match (a normalised name pattern) and line of admin records.
bool admin_matchadminname(const void *record, const void *pattern);
int admin_adminline(const void *record, char *out, int size);

// The actor's name unquoted: its admin record's, else its player name; "console".
const char *admin_name(const gentity_t *ent);
// The texts, each quoted for a command line, joined by spaces in one static
// buffer: the arguments of a "print_tr" template.
const char *admin_quoteargs(std::initializer_list<const char *> texts);

// Decimal digits only; with an optional leading "-".
bool admin_alldigits(const char *text);
bool admin_isnumber(const char *text);
// The arguments of a listing: a lone number is where the page starts, else the
// first argument is a filter (into first) and the second the start.
int admin_listargs(char *first, int size, int start);
// A copy with every control byte a space: player text that is broadcast, logged
// and stored must not start lines of its own.
void admin_cleantext(const char *in, char *out, int size);

// ---- Bans (g_admin_ban.cpp) ----
// Seconds of a text of digit groups with the units w, d, h, m, s ("1d12h"; bare
// digits are seconds); -1 for any other text. Lengths past the int range saturate.
int admin_parseduration(const char *text);
// A length as a number text and a unit ("14.0 " "days"); negative ones and
// those past fifty years are "" "PERMANENT".
void admin_duration(int seconds, char *number, int numberSize, char *unit, int unitSize);
// The longest ban an admin without CANPERMBAN may give: g_adminMaxBan, at least 1.
int admin_maxban(void);
// Prunes expired bans, appends a new one (duration 0: permanent) and drops every
// connected player it hits; null, and nothing changed, when the pool has no room.
// The caller writes the admin file.
adminBan_t *admin_addban(const char *name, const char *guid, gentity_t *actor, const addrMask_t *ip, int duration,
                         const char *reason);
int admin_ban(gentity_t *ent);
int admin_unban(gentity_t *ent);
int admin_adjustban(gentity_t *ent);
int admin_showbans(gentity_t *ent);

// ---- Commands on players and admins (g_admin_cmds.cpp) ----
int admin_kick(gentity_t *ent);
int admin_warn(gentity_t *ent);
int admin_mute(gentity_t *ent);        // also unmute
int admin_denybuild(gentity_t *ent);   // also allowbuild
int admin_putteam(gentity_t *ent);
int admin_speclock(gentity_t *ent);
int admin_specunlock(gentity_t *ent);
int admin_rename(gentity_t *ent);
int admin_spec999(gentity_t *ent);
int admin_setlevel(gentity_t *ent);
int admin_register(gentity_t *ent);
int admin_unregister(gentity_t *ent);
int admin_l0(gentity_t *ent);
int admin_l1(gentity_t *ent);
int admin_flag(gentity_t *ent);        // also unflag
int admin_listadmins(gentity_t *ent);
int admin_listinactive(gentity_t *ent);
// Adds (with its sign) or removes a word of a flags text, kept sorted by name;
// null on success, else why not.
const char *admin_setflag(char *flags, int size, const char *flag, bool add, char sign);

// ---- Information and match control (g_admin_match.cpp) ----
int admin_time(gentity_t *ent);
int admin_admintest(gentity_t *ent);
int admin_listplayers(gentity_t *ent);
int admin_adminhelp(gentity_t *ent);
int admin_flaglist(gentity_t *ent);
int admin_builder(gentity_t *ent);
int admin_buildlog(gentity_t *ent);
int admin_revert(gentity_t *ent);
int admin_listlayouts(gentity_t *ent);
int admin_changemap(gentity_t *ent);
int admin_restart(gentity_t *ent);
int admin_nextmap(gentity_t *ent);
int admin_pause(gentity_t *ent);
// lock and unlock, by the keyword.
int admin_lock(gentity_t *ent);
// cancelvote and passvote, by the keyword.
int admin_endvote(gentity_t *ent);
int admin_allready(gentity_t *ent);
int admin_gametimelimit(gentity_t *ent);
int admin_maprestarted(gentity_t *ent);

// ---- Public-key authentication, from the client lifecycle ----
// At connect, once the client's guid is known: binds its admin record, clears its
// authentication and stamps the record's lastseen.
void admin_bindclient(gclient_t *client);
// At begin: an admin not yet authenticated is sent its challenge.
void admin_challengeclient(gentity_t *ent);
// The player command "pubkey_identify".
void Cmd_PubkeyIdentify_f(gentity_t *ent);

// ---- Name log (g_namelog.cpp) ----
extern namelogEntry_t *g_namelog;
namelogEntry_t *admin_findnamelog(gentity_t *ent, const char *text);
int admin_namelog(gentity_t *ent);

// ---- Server console commands (g_svcmds.cpp) ----
typedef struct {
  const char *name;
  bool dedicatedOnly;  // a listen server's host has its own command of that name
  void (*handler)(void);
} consoleCmdRow_t;

// Registers the game's console commands with the engine (the dedicated-only ones
// only on a dedicated server) and every admin keyword.
void G_RegisterConsoleCommands(void);
void G_RemoveConsoleCommands(void);
// Runs the console command being executed when it is the game's; true then.
bool G_DispatchConsoleCommand(void);
// Argument n of the command being run, in one of four rotating buffers.
const char *G_Argv(int n);
// The upper-case name of an entity type ("EVENT" for event carriers); null below 0.
const char *G_EntityTypeName(int type);

// ---- The built-in services, each filling its rows of the table ----
void G_AdminServices(gameServices_t *services);
void G_NamelogServices(gameServices_t *services);
void G_MapRotationServices(gameServices_t *services);

#endif
