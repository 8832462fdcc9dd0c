/*
 * Registers the game's cvars from one table, mirrors their values into globals, announces changes
 * and puts back what a map overrode. G_RegisterCvars fills the mirrors at level start and records
 * the modification count of each. G_UpdateCvars compares those counts on later frames, so that a
 * change is handled once, and copies the new value into the row's buffer, if it has one, unless
 * level.spawning is set. G_RestoreCvars writes the buffers back to the engine, so it has to run
 * after registration has filled them. The three passes share their state through the table's rows.
 */
#include "g_cvar.h"

#include <cstring>

#include "g_local.h"

// One row of the table. The first four members describe the cvar to the engine and stay fixed;
// modificationCount and the text behind explicitValue change as the game runs. A row that has an
// explicitValue also needs a vmCvar, because the kept text is copied from the mirror: without one
// the row would be neither kept nor restored.
typedef struct {
  vmCvar_t *vmCvar;      // null: the game only creates the cvar and reads it by name
  // The name the engine knows the cvar by, which trap_SetCvar needs and which players see in the
  // change message. It may differ from the name of the mirror.
  const char *cvarName;
  // Text, even for numbers, since cvars are stored as strings. It applies when the cvar has no
  // value yet; a value that the operator has already set wins over it.
  const char *defaultString;
  // Engine flags joined with |. For example CVAR_SERVERINFO | CVAR_ROM on gamename publishes the
  // value in the server info and keeps it from being changed at the console, while 0 leaves a
  // plain cvar that is not saved to the config.
  int cvarFlags;
  int modificationCount;  // the mirror's count as last seen
  bool announceChange;    // tell every player when it changes
  char *explicitValue;    // null, or the value as set outside map spawning
} cvarTable_t;

// The mirrors. They are read directly, but assigning to one does not change the cvar behind it,
// and the next refresh may overwrite it. To set a value, pass the cvar's own name to trap_SetCvar:
// g_cheats mirrors sv_cheats, g_maxclients mirrors sv_maxclients, g_timelimit mirrors timelimit
// and g_dedicated mirrors dedicated.
vmCvar_t g_cheats;
vmCvar_t g_lockTeamsAtStart;
vmCvar_t g_mapRestarted;
vmCvar_t g_maxclients;
vmCvar_t g_maxGameClients;
vmCvar_t g_timelimit;
vmCvar_t g_suddenDeathTime;
vmCvar_t g_synchronousClients;
vmCvar_t g_friendlyFire;
vmCvar_t g_friendlyBuildableFire;
vmCvar_t g_dretchPunt;
vmCvar_t g_teamForceBalance;
vmCvar_t g_warmup;
vmCvar_t g_doWarmup;
vmCvar_t g_logFile;
vmCvar_t g_logFileSync;
vmCvar_t g_password;
vmCvar_t g_needpass;
vmCvar_t g_dedicated;
vmCvar_t g_speed;
// The one mirror whose row is both announced and kept. A change seen while the map spawns is
// therefore still told to the players, although its value does not reach the buffer.
vmCvar_t g_gravity;
vmCvar_t g_knockback;
vmCvar_t g_inactivity;
vmCvar_t g_debugMove;
// A level, not just a switch, for the damage region code: any nonzero value prints the modifier of
// a located hit, 2 adds the averaged modifier, and 3 adds each body and armour region that went
// into the average.
vmCvar_t g_debugDamage;
vmCvar_t g_motd;
vmCvar_t g_allowVote;
vmCvar_t g_voteLimit;
vmCvar_t g_suddenDeathVotePercent;
vmCvar_t g_suddenDeathVoteDelay;
vmCvar_t g_extendVotesPercent;
vmCvar_t g_extendVotesTime;
vmCvar_t g_extendVotesCount;
vmCvar_t g_kickVotesPercent;
vmCvar_t g_denyVotesPercent;
vmCvar_t g_mapVotesPercent;
vmCvar_t g_mapVotesBefore;
vmCvar_t g_nextMapVotesPercent;
vmCvar_t g_drawVotesPercent;
vmCvar_t g_drawVotesAfter;
vmCvar_t g_drawVoteReasonRequired;
vmCvar_t g_admitDefeatVotesPercent;
vmCvar_t g_pollVotesPercent;
vmCvar_t g_minNameChangePeriod;
vmCvar_t g_maxNameChanges;
vmCvar_t g_smoothClients;
vmCvar_t pmove_fixed;
vmCvar_t pmove_msec;
vmCvar_t pmove_accurate;
vmCvar_t g_alienBuildPoints;
vmCvar_t g_alienBuildQueueTime;
vmCvar_t g_humanBuildPoints;
vmCvar_t g_humanBuildQueueTime;
vmCvar_t g_humanRepeaterBuildPoints;
vmCvar_t g_humanRepeaterMaxZones;
vmCvar_t g_humanRepeaterBuildQueueTime;
vmCvar_t g_humanStage;
vmCvar_t g_humanCredits;
vmCvar_t g_humanMaxStage;
vmCvar_t g_humanStage2Threshold;
vmCvar_t g_humanStage3Threshold;
vmCvar_t g_alienStage;
vmCvar_t g_alienCredits;
vmCvar_t g_alienMaxStage;
vmCvar_t g_alienStage2Threshold;
vmCvar_t g_alienStage3Threshold;
vmCvar_t g_teamImbalanceWarnings;
vmCvar_t g_freeFundPeriod;
vmCvar_t g_luciHalfLifeTime;
vmCvar_t g_luciFullPowerTime;
vmCvar_t g_pulseHalfLifeTime;
vmCvar_t g_pulseFullPowerTime;
vmCvar_t g_flameFadeout;
// Read for each located hit on a client: when it is nonzero and the client's unlagged position is
// in use, the hit is measured against that position instead of the current one.
vmCvar_t g_unlagged;
vmCvar_t g_disabledEquipment;
vmCvar_t g_disabledClasses;
vmCvar_t g_disabledBuildables;
vmCvar_t g_sayAreaRange;
vmCvar_t g_floodMaxDemerits;
vmCvar_t g_floodMinTime;
// A bit field, split by the MARK_ masks in the header. The default 3 gives 3 & MARK_ENABLE_BITS =
// 3, so mode 3, with neither MARK_ALLOW_MARKED (16) nor MARK_FORCE_CORE (32) set. The value 3 + 16
// + 32 = 51 keeps mode 3 and sets both.
vmCvar_t g_markDeconstruct;
vmCvar_t g_debugMapRotation;
vmCvar_t g_currentMapRotation;
vmCvar_t g_mapRotationNodes;
vmCvar_t g_mapRotationStack;
vmCvar_t g_nextMap;
vmCvar_t g_nextMapLayouts;
vmCvar_t g_initialMapRotation;
vmCvar_t g_mapLog;
vmCvar_t g_mapStartupMessageDelay;
vmCvar_t g_debugVoices;
vmCvar_t g_voiceChats;
vmCvar_t g_shove;
vmCvar_t g_antiSpawnBlock;
vmCvar_t g_mapConfigs;
vmCvar_t g_defaultLayouts;
vmCvar_t g_layouts;
vmCvar_t g_layoutAuto;
vmCvar_t g_debugEntities;
vmCvar_t g_emoticonsAllowedInNames;
vmCvar_t g_unnamedNumbering;
vmCvar_t g_unnamedNamePrefix;
vmCvar_t g_admin;
vmCvar_t g_adminTempBan;
vmCvar_t g_adminMaxBan;
vmCvar_t g_adminRetainExpiredBans;
vmCvar_t g_privateMessages;
vmCvar_t g_specChat;
vmCvar_t g_publicAdminMessages;
vmCvar_t g_allowTeamOverlay;
vmCvar_t g_censorship;
vmCvar_t g_tag;
vmCvar_t g_showKillerHP;
vmCvar_t g_combatCooldown;

// The map may override these while it spawns; the operator's values come back at shutdown.
static char keep_g_gravity[MAX_CVAR_VALUE_STRING];
static char keep_g_alienBuildPoints[MAX_CVAR_VALUE_STRING];
static char keep_g_humanBuildPoints[MAX_CVAR_VALUE_STRING];
// The one kept row that is also CVAR_ARCHIVE: a map's override that was not undone could be saved
// to the config as if the operator had chosen it.
static char keep_g_humanRepeaterBuildPoints[MAX_CVAR_VALUE_STRING];
static char keep_g_humanMaxStage[MAX_CVAR_VALUE_STRING];
static char keep_g_alienMaxStage[MAX_CVAR_VALUE_STRING];

// The columns follow cvarTable_t: mirror, name, default, flags, count, announce, kept value. The
// count is 0 here only as a placeholder until registration. Announcing sends the value itself to
// everyone, so the flag must stay false on rows such as g_password. A new setting needs its mirror
// defined above, an extern in the header, a row here and a higher GAME_CVAR_COUNT. A setting that
// maps may override also needs a buffer of its own, since two rows sharing one would overwrite
// each other's value.
static cvarTable_t gameCvarTable[] = {
    {&g_cheats, "sv_cheats", "", 0, 0, false, nullptr},
    {nullptr, "gamename", GAME_NAME, CVAR_SERVERINFO | CVAR_ROM, 0, false, nullptr},
    {nullptr, "gamedate", GAME_DATE, CVAR_ROM, 0, false, nullptr},
    {&g_lockTeamsAtStart, "g_lockTeamsAtStart", "0", CVAR_ROM, 0, false, nullptr},
    {&g_mapRestarted, "g_mapRestarted", "0", CVAR_ROM, 0, false, nullptr},
    {nullptr, "sv_mapname", "", CVAR_SERVERINFO | CVAR_ROM, 0, false, nullptr},
    {nullptr, "P", "", CVAR_SERVERINFO | CVAR_ROM, 0, false, nullptr},
    {&g_maxclients, "sv_maxclients", "8", CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_LATCH, 0, false, nullptr},
    {nullptr, "g_mapStartupMessage", "", 0, 0, false, nullptr},
    {&g_maxGameClients, "g_maxGameClients", "0", CVAR_ARCHIVE | CVAR_SERVERINFO, 0, false, nullptr},
    {&g_timelimit, "timelimit", "0", CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_NORESTART, 0, true, nullptr},
    {&g_suddenDeathTime, "g_suddenDeathTime", "0", CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_NORESTART, 0, true, nullptr},
    {&g_synchronousClients, "g_synchronousClients", "0", CVAR_SYSTEMINFO, 0, false, nullptr},
    {&g_friendlyFire, "g_friendlyFire", "0", CVAR_ARCHIVE | CVAR_SERVERINFO, 0, true, nullptr},
    {&g_friendlyBuildableFire, "g_friendlyBuildableFire", "0", CVAR_ARCHIVE | CVAR_SERVERINFO, 0, true, nullptr},
    {&g_dretchPunt, "g_dretchPunt", "1", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_teamForceBalance, "g_teamForceBalance", "0", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_warmup, "g_warmup", "10", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_doWarmup, "g_doWarmup", "0", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_logFile, "g_logFile", "games.log", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_logFileSync, "g_logFileSync", "0", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_password, "g_password", "", 0, 0, false, nullptr},
    {&g_needpass, "g_needpass", "0", CVAR_SERVERINFO | CVAR_ROM, 0, false, nullptr},
    {&g_dedicated, "dedicated", "0", 0, 0, false, nullptr},
    {&g_speed, "g_speed", "320", 0, 0, true, nullptr},
    {&g_gravity, "g_gravity", "800", 0, 0, true, keep_g_gravity},
    {&g_knockback, "g_knockback", "1000", 0, 0, true, nullptr},
    {&g_inactivity, "g_inactivity", "0", 0, 0, true, nullptr},
    {&g_debugMove, "g_debugMove", "0", 0, 0, false, nullptr},
    {&g_debugDamage, "g_debugDamage", "0", 0, 0, false, nullptr},
    {&g_motd, "g_motd", "", 0, 0, false, nullptr},
    {&g_allowVote, "g_allowVote", "1", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_voteLimit, "g_voteLimit", "5", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_suddenDeathVotePercent, "g_suddenDeathVotePercent", "74", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_suddenDeathVoteDelay, "g_suddenDeathVoteDelay", "180", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_extendVotesPercent, "g_extendVotesPercent", "74", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_extendVotesTime, "g_extendVotesTime", "10", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_extendVotesCount, "g_extendVotesCount", "2", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_kickVotesPercent, "g_kickVotesPercent", "51", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_denyVotesPercent, "g_denyVotesPercent", "51", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_mapVotesPercent, "g_mapVotesPercent", "51", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_mapVotesBefore, "g_mapVotesBefore", "0", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_nextMapVotesPercent, "g_nextMapVotesPercent", "51", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_drawVotesPercent, "g_drawVotesPercent", "51", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_drawVotesAfter, "g_drawVotesAfter", "0", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_drawVoteReasonRequired, "g_drawVoteReasonRequired", "0", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_admitDefeatVotesPercent, "g_admitDefeatVotesPercent", "74", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_pollVotesPercent, "g_pollVotesPercent", "0", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_minNameChangePeriod, "g_minNameChangePeriod", "5", 0, 0, false, nullptr},
    {&g_maxNameChanges, "g_maxNameChanges", "5", 0, 0, false, nullptr},
    {&g_smoothClients, "g_smoothClients", "1", 0, 0, false, nullptr},
    {&pmove_fixed, "pmove_fixed", "0", CVAR_SYSTEMINFO, 0, false, nullptr},
    {&pmove_msec, "pmove_msec", "8", CVAR_SYSTEMINFO, 0, false, nullptr},
    {&pmove_accurate, "pmove_accurate", "0", CVAR_SYSTEMINFO, 0, false, nullptr},
    {&g_alienBuildPoints, "g_alienBuildPoints", "150", 0, 0, false, keep_g_alienBuildPoints},
    {&g_alienBuildQueueTime, "g_alienBuildQueueTime", "12000", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_humanBuildPoints, "g_humanBuildPoints", "100", 0, 0, false, keep_g_humanBuildPoints},
    {&g_humanBuildQueueTime, "g_humanBuildQueueTime", "8000", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_humanRepeaterBuildPoints, "g_humanRepeaterBuildPoints", "20", CVAR_ARCHIVE, 0, false, keep_g_humanRepeaterBuildPoints},
    {&g_humanRepeaterMaxZones, "g_humanRepeaterMaxZones", "500", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_humanRepeaterBuildQueueTime, "g_humanRepeaterBuildQueueTime", "2000", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_humanStage, "g_humanStage", "0", 0, 0, false, nullptr},
    {&g_humanCredits, "g_humanCredits", "0", 0, 0, false, nullptr},
    {&g_humanMaxStage, "g_humanMaxStage", "2", 0, 0, false, keep_g_humanMaxStage},
    {&g_humanStage2Threshold, "g_humanStage2Threshold", "6000", 0, 0, false, nullptr},
    {&g_humanStage3Threshold, "g_humanStage3Threshold", "12000", 0, 0, false, nullptr},
    {&g_alienStage, "g_alienStage", "0", 0, 0, false, nullptr},
    {&g_alienCredits, "g_alienCredits", "0", 0, 0, false, nullptr},
    {&g_alienMaxStage, "g_alienMaxStage", "2", 0, 0, false, keep_g_alienMaxStage},
    {&g_alienStage2Threshold, "g_alienStage2Threshold", "12000", 0, 0, false, nullptr},
    {&g_alienStage3Threshold, "g_alienStage3Threshold", "24000", 0, 0, false, nullptr},
    {&g_teamImbalanceWarnings, "g_teamImbalanceWarnings", "30", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_freeFundPeriod, "g_freeFundPeriod", "120", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_luciHalfLifeTime, "g_luciHalfLifeTime", "512", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_luciFullPowerTime, "g_luciFullPowerTime", "0", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_pulseHalfLifeTime, "g_pulseHalfLifeTime", "768", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_pulseFullPowerTime, "g_pulseFullPowerTime", "0", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_flameFadeout, "g_flameFadeout", "1", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_unlagged, "g_unlagged", "1", CVAR_ARCHIVE | CVAR_SERVERINFO, 0, true, nullptr},
    {&g_disabledEquipment, "g_disabledEquipment", "", CVAR_SYSTEMINFO | CVAR_ROM, 0, false, nullptr},
    {&g_disabledClasses, "g_disabledClasses", "", CVAR_SYSTEMINFO | CVAR_ROM, 0, false, nullptr},
    {&g_disabledBuildables, "g_disabledBuildables", "", CVAR_SYSTEMINFO | CVAR_ROM, 0, false, nullptr},
    {&g_sayAreaRange, "g_sayAreaRange", "1000", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_floodMaxDemerits, "g_floodMaxDemerits", "5000", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_floodMinTime, "g_floodMinTime", "2000", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_markDeconstruct, "g_markDeconstruct", "3", CVAR_ARCHIVE | CVAR_SERVERINFO, 0, true, nullptr},
    {&g_debugMapRotation, "g_debugMapRotation", "0", 0, 0, false, nullptr},
    {&g_currentMapRotation, "g_currentMapRotation", "0", 0, 0, false, nullptr},
    {&g_mapRotationNodes, "g_mapRotationNodes", "", CVAR_ROM, 0, false, nullptr},
    {&g_mapRotationStack, "g_mapRotationStack", "", CVAR_ROM, 0, false, nullptr},
    {&g_nextMap, "g_nextMap", "", 0, 0, true, nullptr},
    {&g_nextMapLayouts, "g_nextMapLayouts", "", 0, 0, true, nullptr},
    {&g_initialMapRotation, "g_initialMapRotation", "rotation1", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_mapLog, "g_mapLog", "", CVAR_ROM, 0, false, nullptr},
    {&g_mapStartupMessageDelay, "g_mapStartupMessageDelay", "5000", CVAR_ARCHIVE | CVAR_LATCH, 0, false, nullptr},
    {&g_debugVoices, "g_debugVoices", "0", 0, 0, false, nullptr},
    {&g_voiceChats, "g_voiceChats", "1", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_shove, "g_shove", "0.0", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_antiSpawnBlock, "g_antiSpawnBlock", "0", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_mapConfigs, "g_mapConfigs", "", CVAR_ARCHIVE, 0, false, nullptr},
    {nullptr, "g_mapConfigsLoaded", "0", CVAR_ROM, 0, false, nullptr},
    {&g_defaultLayouts, "g_defaultLayouts", "", CVAR_ARCHIVE | CVAR_LATCH, 0, false, nullptr},
    {&g_layouts, "g_layouts", "", CVAR_LATCH, 0, false, nullptr},
    {&g_layoutAuto, "g_layoutAuto", "0", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_debugEntities, "g_debugEntities", "0", 0, 0, false, nullptr},
    {&g_emoticonsAllowedInNames, "g_emoticonsAllowedInNames", "1", CVAR_ARCHIVE | CVAR_LATCH, 0, false, nullptr},
    {&g_unnamedNumbering, "g_unnamedNumbering", "-1", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_unnamedNamePrefix, "g_unnamedNamePrefix", "UnnamedPlayer#", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_admin, "g_admin", "admin.dat", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_adminTempBan, "g_adminTempBan", "2m", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_adminMaxBan, "g_adminMaxBan", "2w", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_adminRetainExpiredBans, "g_adminRetainExpiredBans", "0", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_privateMessages, "g_privateMessages", "1", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_specChat, "g_specChat", "1", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_publicAdminMessages, "g_publicAdminMessages", "1", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_allowTeamOverlay, "g_allowTeamOverlay", "1", CVAR_ARCHIVE, 0, true, nullptr},
    {&g_censorship, "g_censorship", "", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_tag, "g_tag", "cdm", CVAR_INIT, 0, false, nullptr},
    {&g_showKillerHP, "g_showKillerHP", "0", CVAR_ARCHIVE, 0, false, nullptr},
    {&g_combatCooldown, "g_combatCooldown", "15", CVAR_ARCHIVE, 0, false, nullptr},
};

// Stops the build when a row is added or removed without changing GAME_CVAR_COUNT in the header.
// It compares only the number of rows, so a duplicated row or a mirror paired with the wrong name
// still compiles.
static_assert(sizeof(gameCvarTable) / sizeof(gameCvarTable[0]) == GAME_CVAR_COUNT, "one row per game cvar");

// Takes a copy rather than a pointer, because the mirror's string is overwritten by the next
// refresh, and that may bring in the map's value. Callers must have checked that both vmCvar and
// explicitValue are set, and must have refreshed the mirror first.
static void KeepValue(cvarTable_t *cv) {
  // The buffer arrives as a bare pointer, so its size cannot be taken with sizeof; the limit has
  // to match the size the keep_ arrays are declared with.
  Zu_strncpyz(cv->explicitValue, cv->vmCvar->string, MAX_CVAR_VALUE_STRING);
}

// Runs before the map sets its overrides, so that the values kept here are the operator's. On a
// later level start it overwrites the counts and buffers left from the level before.
void G_RegisterCvars(void) {
  for (cvarTable_t &cv : gameCvarTable) {
    // Comes before the test for a mirror, because rows without one must still exist in the engine;
    // for them a null pointer is passed.
    trap_RegisterCvar(cv.vmCvar, cv.cvarName, cv.defaultString, cv.cvarFlags);
    if (!cv.vmCvar) continue;
    // Starting from the count that registration left in the mirror keeps the first G_UpdateCvars
    // from taking the initial values for changes and announcing them.
    cv.modificationCount = cv.vmCvar->modificationCount;
    // Fills the buffer even if the setting never changes. Otherwise G_RestoreCvars would write
    // back an empty string, or a value from an earlier level.
    if (cv.explicitValue) KeepValue(&cv);
  }
}

// Each row is refreshed, compared and then handled, in that order. A cvar set several times
// between two calls counts as one change, and only its latest value is announced and kept.
void G_UpdateCvars(void) {
  for (cvarTable_t &cv : gameCvarTable) {
    // Such a row has no count to compare and no string to announce or keep.
    if (!cv.vmCvar) continue;
    trap_UpdateCvar(cv.vmCvar);
    // Tests for a difference, not for a larger number, so the order of the counts does not matter.
    if (cv.vmCvar->modificationCount == cv.modificationCount) continue;
    // Stored before the spawning test below. A change first seen while the map spawns is thereby
    // used up, and a later call does not mistake it for a new value from the operator.
    cv.modificationCount = cv.vmCvar->modificationCount;
    // In the message $1$ stands for the cvar's name and $2$ for its new value, so setting
    // timelimit to 30 reads "Server: timelimit changed to 30". The client number -1 addresses
    // everyone.
    if (cv.announceChange)
      trap_SendServerCommand(-1, va("print_tr %s %s %s", QQ("Server: $1$ changed to $2$\n"),
                                    G_QuoteString(cv.cvarName), G_QuoteString(cv.vmCvar->string)));
    // Say 800 is kept for g_gravity and a change to 400 is seen during spawning: the mirror then
    // reads 400, the buffer still holds 800, and G_RestoreCvars sets 800 again. If the operator
    // sets 600 after spawning, the buffer becomes 600 and that is what comes back.
    if (!level.spawning && cv.explicitValue) KeepValue(&cv);
  }
}

// Writes each kept value whether or not the map changed it. Calling this before G_RegisterCvars
// has run would set these cvars to empty strings, since the static buffers start out empty. The
// mirrors are not touched here; they follow when they are next refreshed or registered.
void G_RestoreCvars(void) {
  for (const cvarTable_t &cv : gameCvarTable)
    if (cv.vmCvar && cv.explicitValue) trap_SetCvar(cv.cvarName, cv.explicitValue);
}
