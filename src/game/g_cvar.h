// The game's settings: one static table of engine cvars, registered at every level
// start and mirrored into vmCvar_t records that the game reads directly. A setting
// changes only through trap_SetCvar; its mirror follows at the next frame.
#ifndef GAME_G_CVAR_H
#define GAME_G_CVAR_H

#include "zu_cvar.h"

#define GAME_CVAR_COUNT 120  // rows of the table

// Registers every row, refreshes the mirrors' modification counts and the kept values.
void G_RegisterCvars(void);
// Once per unpaused frame: refreshes the mirrors, announces changes of the announced
// rows to every player, and keeps the values set outside map spawning.
void G_UpdateCvars(void);
// Sets back the kept values, undoing what the map set while it spawned.
void G_RestoreCvars(void);

extern vmCvar_t g_cheats;
extern vmCvar_t g_lockTeamsAtStart;
extern vmCvar_t g_mapRestarted;
extern vmCvar_t g_maxclients;
extern vmCvar_t g_maxGameClients;
extern vmCvar_t g_timelimit;
extern vmCvar_t g_suddenDeathTime;
extern vmCvar_t g_synchronousClients;
extern vmCvar_t g_friendlyFire;
extern vmCvar_t g_friendlyBuildableFire;
extern vmCvar_t g_dretchPunt;
extern vmCvar_t g_teamForceBalance;
extern vmCvar_t g_warmup;
extern vmCvar_t g_doWarmup;
extern vmCvar_t g_logFile;
extern vmCvar_t g_logFileSync;
extern vmCvar_t g_password;
extern vmCvar_t g_needpass;
extern vmCvar_t g_dedicated;
extern vmCvar_t g_speed;
extern vmCvar_t g_gravity;
extern vmCvar_t g_knockback;
extern vmCvar_t g_inactivity;
extern vmCvar_t g_debugMove;
extern vmCvar_t g_debugDamage;
extern vmCvar_t g_motd;
extern vmCvar_t g_allowVote;
extern vmCvar_t g_voteLimit;
extern vmCvar_t g_suddenDeathVotePercent;
extern vmCvar_t g_suddenDeathVoteDelay;
extern vmCvar_t g_extendVotesPercent;
extern vmCvar_t g_extendVotesTime;
extern vmCvar_t g_extendVotesCount;
extern vmCvar_t g_kickVotesPercent;
extern vmCvar_t g_denyVotesPercent;
extern vmCvar_t g_mapVotesPercent;
extern vmCvar_t g_mapVotesBefore;
extern vmCvar_t g_nextMapVotesPercent;
extern vmCvar_t g_drawVotesPercent;
extern vmCvar_t g_drawVotesAfter;
extern vmCvar_t g_drawVoteReasonRequired;
extern vmCvar_t g_admitDefeatVotesPercent;
extern vmCvar_t g_pollVotesPercent;
extern vmCvar_t g_minNameChangePeriod;
extern vmCvar_t g_maxNameChanges;
extern vmCvar_t g_smoothClients;
extern vmCvar_t pmove_fixed;
extern vmCvar_t pmove_msec;
extern vmCvar_t pmove_accurate;
extern vmCvar_t g_alienBuildPoints;
extern vmCvar_t g_alienBuildQueueTime;
extern vmCvar_t g_humanBuildPoints;
extern vmCvar_t g_humanBuildQueueTime;
extern vmCvar_t g_humanRepeaterBuildPoints;
extern vmCvar_t g_humanRepeaterMaxZones;
extern vmCvar_t g_humanRepeaterBuildQueueTime;
extern vmCvar_t g_humanStage;
extern vmCvar_t g_humanCredits;
extern vmCvar_t g_humanMaxStage;
extern vmCvar_t g_humanStage2Threshold;
extern vmCvar_t g_humanStage3Threshold;
extern vmCvar_t g_alienStage;
extern vmCvar_t g_alienCredits;
extern vmCvar_t g_alienMaxStage;
extern vmCvar_t g_alienStage2Threshold;
extern vmCvar_t g_alienStage3Threshold;
extern vmCvar_t g_teamImbalanceWarnings;
extern vmCvar_t g_freeFundPeriod;
extern vmCvar_t g_luciHalfLifeTime;
extern vmCvar_t g_luciFullPowerTime;
extern vmCvar_t g_pulseHalfLifeTime;
extern vmCvar_t g_pulseFullPowerTime;
extern vmCvar_t g_flameFadeout;
extern vmCvar_t g_unlagged;
extern vmCvar_t g_disabledEquipment;
extern vmCvar_t g_disabledClasses;
extern vmCvar_t g_disabledBuildables;
extern vmCvar_t g_sayAreaRange;
extern vmCvar_t g_floodMaxDemerits;
extern vmCvar_t g_floodMinTime;
extern vmCvar_t g_markDeconstruct;
// Its bits: the marking mode (0 off), "deconstruct marked" allowed, and marking
// forced for the core structures.
#define MARK_ENABLE_BITS 0x0f
#define MARK_ALLOW_MARKED 0x10
#define MARK_FORCE_CORE 0x20
extern vmCvar_t g_debugMapRotation;
extern vmCvar_t g_currentMapRotation;
extern vmCvar_t g_mapRotationNodes;
extern vmCvar_t g_mapRotationStack;
extern vmCvar_t g_nextMap;
extern vmCvar_t g_nextMapLayouts;
extern vmCvar_t g_initialMapRotation;
extern vmCvar_t g_mapLog;
extern vmCvar_t g_mapStartupMessageDelay;
extern vmCvar_t g_debugVoices;
extern vmCvar_t g_voiceChats;
extern vmCvar_t g_shove;
extern vmCvar_t g_antiSpawnBlock;
extern vmCvar_t g_mapConfigs;
extern vmCvar_t g_defaultLayouts;
extern vmCvar_t g_layouts;
extern vmCvar_t g_layoutAuto;
extern vmCvar_t g_debugEntities;
extern vmCvar_t g_emoticonsAllowedInNames;
extern vmCvar_t g_unnamedNumbering;
extern vmCvar_t g_unnamedNamePrefix;
extern vmCvar_t g_admin;
extern vmCvar_t g_adminTempBan;
extern vmCvar_t g_adminMaxBan;
extern vmCvar_t g_adminRetainExpiredBans;
extern vmCvar_t g_privateMessages;
extern vmCvar_t g_specChat;
extern vmCvar_t g_publicAdminMessages;
extern vmCvar_t g_allowTeamOverlay;
extern vmCvar_t g_censorship;
extern vmCvar_t g_tag;
extern vmCvar_t g_showKillerHP;
extern vmCvar_t g_combatCooldown;

#endif
