// The module's entry from the engine, its print and error entries, and the level's
// start, frame and end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g_local.h"
#include "admin/g_admin.h"

// Routes each engine command through vmMain to its handler and holds the level, entity and client
// storage those handlers share. InitGame must run first: it wipes the level, opens the log, fills
// the arrays, hands them to the engine and spawns the map. After that G_RunFrame moves the clock,
// applies cvar changes, runs the entities in use, then does the team-wide work, while a pause
// diverts it to a frame that leaves the clock alone. ShutdownGame closes the log and releases what
// the level loaded. Printed text passes through one formatter and errors through another that does
// not return.
#define GAME_EXPORT extern "C" __attribute__((visibility("default")))

gameLevel_t level;
// Slots 0 to MAX_CLIENTS - 1 belong to clients, with g_clients[i] serving g_entities[i]; other
// entities start at MAX_CLIENTS. InitGame gives the engine the addresses of both arrays, so they
// have to stay in place.
gentity_t g_entities[MAX_GENTITIES];
gclient_t g_clients[MAX_CLIENTS];

// Arguments arrive as pointer-sized integers and are narrowed to what each handler takes. An
// unknown command ends in G_Error, which does not return, so the default case needs no return
// value.
GAME_EXPORT intptr_t vmMain(int command, intptr_t arg0, intptr_t arg1, intptr_t arg2, intptr_t arg3,
                            intptr_t arg4, intptr_t arg5, intptr_t arg6, intptr_t arg7, intptr_t arg8,
                            intptr_t arg9, intptr_t arg10, intptr_t arg11, intptr_t arg12,
                            intptr_t arg13, intptr_t arg14, intptr_t arg15) {
  switch (command) {
    case GAME_INIT:
      InitGame((int)arg0, (int)arg1, (int)arg2);
      return 0;
    case GAME_SHUTDOWN:
      ShutdownGame((int)arg0);
      return 0;
    case GAME_CLIENT_CONNECT:
      return (intptr_t)ClientConnect((int)arg0, arg1 != 0);
    case GAME_CLIENT_BEGIN:
      ClientBegin((int)arg0);
      return 0;
    case GAME_CLIENT_USERINFO_CHANGED:
      ClientUserinfoChanged((int)arg0, false);
      return 0;
    case GAME_CLIENT_DISCONNECT:
      ClientDisconnect((int)arg0);
      return 0;
    case GAME_CLIENT_COMMAND:
      ClientCommand((int)arg0);
      return 0;
    case GAME_CLIENT_THINK:
      ClientThink((int)arg0);
      return 0;
    case GAME_RUN_FRAME:
      G_RunFrame((int)arg0);
      return 0;
    case GAME_CONSOLE_COMMAND:
      return G_DispatchConsoleCommand();
    case GAME_MESSAGE_RECEIVED:
      return 0;
    default:
      G_Error("vmMain(): unknown game command %i", command);
  }
}

// ---- Prints and errors ----

static void PrintV(const char *fmt, va_list args) ZU_PRINTF(1, 0);

// Text that does not fit in G_PRINT_CHARS, with its terminator, is cut rather than overrunning the
// stack buffer.
static void PrintV(const char *fmt, va_list args) {
  char text[G_PRINT_CHARS];
  vsnprintf(text, sizeof(text), fmt, args);
  trap_Print(text);
}

void G_Printf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  PrintV(fmt, args);
  va_end(args);
}

static ZU_NORETURN void RaiseError(const char *fmt, va_list args) ZU_PRINTF(1, 0);

// Ends in trap_Error and is declared as not returning, so nothing placed after a call to it would
// run.
static void RaiseError(const char *fmt, va_list args) {
  char text[G_PRINT_CHARS];
  vsnprintf(text, sizeof(text), fmt, args);
  trap_Error(text);
}

void G_Error(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  RaiseError(fmt, args);
}

void G_ComError(int level, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  RaiseError(fmt, args);
}

// The shared string, info-string and math routines report through these.
void Com_Error(int code, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  RaiseError(fmt, args);
}

void Com_Printf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  PrintV(fmt, args);
  va_end(args);
}

// Stamps the line with the time since the level started, not the time of day. The text then goes
// to the console of a dedicated server without the stamp, and to the log file, if one is open,
// with the stamp but without color codes.
void G_LogPrintf(const char *fmt, ...) {
  char line[LOG_LINE_CHARS];
  // Past 999 minutes the minutes widen the prefix; the console copy drops all of it.
  int seconds = (level.levelTime - level.startTime) / 1000;
  // The tens and units of the seconds are printed apart to keep the leading zero: 754 seconds
  // gives " 12:34 ", seven characters, and 9 seconds gives "  0:09 ".
  int prefix = snprintf(line, sizeof(line), "%3i:%i%i ", seconds / 60, seconds % 60 / 10, seconds % 10);
  va_list args;
  va_start(args, fmt);
  int length = vsnprintf(line + prefix, sizeof(line) - (size_t)prefix, fmt, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, without its terminator, so a value
  // equal to the space left already means the text was cut.
  if (length >= (int)sizeof(line) - prefix) {
    // Too long: cut by whole characters, keeping room for the line's end so that
    // the next line does not run on from it.
    int kept = prefix + G_UTF8CutLength(line + prefix, (int)sizeof(line) - prefix - 2);
    line[kept] = '\n';
    line[kept + 1] = '\0';
  }

  if (g_dedicated.integer) {
    char clean[LOG_LINE_CHARS];
    G_StripControlChars(line, clean, sizeof(clean));
    // Lines carry player names and chat: printed as data, never as a format.
    G_Printf("%s", clean + prefix);
  }
  if (level.logFile) {
    char plain[LOG_LINE_CHARS];
    G_StripColorCodes(line, plain, sizeof(plain));
    trap_WriteFile(plain, (int)strlen(plain), level.logFile);
  }
}

// ---- The level ----

#define LOG_SEPARATOR "------------------------------------------------------------\n"
#define BUILTIN_SOUND_FRY "sound/misc/fry.wav"

// The last seen modification counts of the cvars the frame reacts to: -1, so that
// the module's first frame applies every reaction.
static int passwordModification = -1;
static int markDeconstructModification = -1;
static int suddenDeathModification = -1;
// Fed and drained by RunPausedFrame, which takes off one PAUSE_MESSAGE_PERIOD per message and
// carries the remainder over to the next frame.
static int pauseMessageTime;  // paused ms not yet told to the players

// Multiplies in 64 bits before clamping, because 40000 minutes is 2400000000 ms, beyond what an
// int can hold.
static int MinutesToMsec(int minutes) { return G_ClampToInt((int64_t)minutes * 60000); }

// Needs level.maxclients already set, since only slots below it get a client pointer. All
// MAX_CLIENTS slots stay reserved even on a smaller server, so num_entities starts there and map
// entities never land in a client slot.
void G_InitEntityArrays(void) {
  memset(g_entities, 0, sizeof(g_entities));
  memset(g_clients, 0, sizeof(g_clients));
  level.gentities = g_entities;
  level.clients = g_clients;
  for (int i = 0; i < MAX_CLIENTS; i++) {
    if (i < level.maxclients) g_entities[i].client = &g_clients[i];
    g_entities[i].classname = "clientslot";
  }
  level.num_entities = MAX_CLIENTS;
}

static void OpenGameLog(void) {
  if (!g_logFile.string[0]) {
    G_Printf("Not logging to disk\n");
    return;
  }
  // A failed open leaves the handle at 0, which G_LogPrintf and ShutdownGame take as having no
  // log; the game goes on without one.
  trap_OpenFile(g_logFile.string, &level.logFile, g_logFileSync.integer ? FS_APPEND_SYNC : FS_APPEND);
  if (!level.logFile) {
    G_Printf("WARNING: Couldn't open logfile: %s\n", g_logFile.string);
    return;
  }
  char serverinfo[MAX_INFO_STRING];
  trap_GetServerinfo(serverinfo, sizeof(serverinfo));
  G_LogPrintf(LOG_SEPARATOR);
  G_LogPrintf("InitGame: %s\n", serverinfo);
  qtime_t t;
  trap_RealTime(&t);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  G_LogPrintf("RealTime: %04i-%02i-%02i %02i:%02i:%02i\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
              t.tm_min, t.tm_sec);
}

// Queues the default config before the map's own, so that the map's settings win where both set
// the same cvar. EXEC_APPEND puts the commands at the end of the engine's buffer: they have not
// run when this returns.
void G_ExecMapConfigs(const char *mapname) {
  if (!g_mapConfigs.string[0] || trap_GetCvarInteger("g_mapConfigsLoaded")) return;
  trap_ExecuteCommandText(EXEC_APPEND, va("exec %s/default.cfg\n", G_QuoteString(g_mapConfigs.string)));
  trap_ExecuteCommandText(EXEC_APPEND,
                          va("exec %s/%s.cfg\n", G_QuoteString(g_mapConfigs.string), G_QuoteString(mapname)));
  trap_SetCvar("g_mapConfigsLoaded", "1");
  trap_ExecuteCommandText(EXEC_APPEND, "maprestarted\n");
}

void InitGame(int levelTime, int randomSeed, int restart) {
  trap_CheckSyscallABI(VM_SYSCALL_ABI_MAJOR, VM_SYSCALL_ABI_MINOR);
  BG_SeedRand((unsigned int)randomSeed);
  G_RegisterCvars();

  G_Printf("------- Game Initialization -------\n");
  G_Printf("gamename: %s\n", GAME_NAME);
  G_Printf("gamedate: %s\n", GAME_DATE);

  BG_InitMemoryPool();
  // Everything kept in level starts from zero here, so nothing stored in it earlier survives. The
  // times must be set before OpenGameLog, because G_LogPrintf works out its stamp from them.
  memset(&level, 0, sizeof(level));
  level.levelTime = levelTime;
  level.startTime = levelTime;
  level.alienStage2Time = level.alienStage3Time = levelTime;
  level.humanStage2Time = level.humanStage3Time = levelTime;
  level.sndFry = G_SoundIndex(BUILTIN_SOUND_FRY);
  OpenGameLog();

  trap_SetCvar("g_mapStartupMessage", "");
  char mapname[MAX_CVAR_VALUE_STRING];
  trap_GetCvarString("mapname", mapname, sizeof(mapname));
  G_ExecMapConfigs(mapname);
  BG_LoadAllConfigs();
  trap_SetCvar("g_mapConfigsLoaded", "0");

  G_RegisterConsoleCommands();
  admin_readconfig(nullptr);
  G_LoadCensors();

  // Held to 0 through MAX_CLIENTS, because loops up to maxclients index g_clients, g_entities and
  // the team string in G_CalculateRanks without a further check.
  level.maxclients = g_maxclients.integer < 0 ? 0 : g_maxclients.integer > MAX_CLIENTS ? MAX_CLIENTS
                                                                                        : g_maxclients.integer;
  G_InitEntityArrays();
  trap_LocateGameData(level.gentities, level.num_entities, sizeof(gentity_t), level.clients, sizeof(gclient_t));
  level.emoticonCount = BG_ScanEmoticons(level.emoticons, MAX_EMOTICONS);
  trap_SetConfigstring(CONFIGSTRING_INTERMISSION, "0");

  G_ChooseLayout();
  // Stays set through the rest of the start-up and is cleared by the first unpaused G_RunFrame,
  // before any entity runs.
  level.spawning = true;
  SpawnEntities();
  G_LoadLayout();
  BG_LoadDisabledLists();
  // Grouping needs the spawned entities with their group names. The reset handlers come after it,
  // so they find the groups already linked.
  G_LinkEntityGroups();
  for (int i = MAX_CLIENTS; i < level.num_entities; i++)
    if (g_entities[i].inuse && g_entities[i].reset) g_entities[i].reset(&g_entities[i]);
  G_InitDamageLocations();
  G_LoadMapRotations();
  G_InitSpawnQueue(&level.alienSpawnQueue);
  G_InitSpawnQueue(&level.humanSpawnQueue);
  if (g_debugMapRotation.integer) G_DumpMapRotations();
  level.voices = BG_LoadVoices();
  BG_DumpVoices(level.voices, g_debugVoices.integer);

  trap_SetCvar("g_alienStage", "0");
  trap_SetCvar("g_humanStage", "0");
  trap_SetCvar("g_alienCredits", nullptr);
  trap_SetCvar("g_humanCredits", nullptr);
  // Set here as well as in G_CheckCvarChanges, so the time is right before the first frame, and
  // also when the cvar has not changed since an earlier level.
  level.suddenDeathBeginTime = MinutesToMsec(g_suddenDeathTime.integer);
  G_Printf("-----------------------------------\n");

  G_CountSpawns();
  G_UpdateTeamRestrictions();
  G_RecordMapStart();
  // Works once: the cvar is cleared after both teams are locked, so the next level does not lock
  // them again unless it is set anew.
  if (g_lockTeamsAtStart.integer) {
    level.alienTeamLocked = level.humanTeamLocked = true;
    trap_SetCvar("g_lockTeamsAtStart", "0");
  }
  G_NotifyMatchStart();
}

// The closing log lines have to be written before the file is closed, and the handle is zeroed so
// that a later G_LogPrintf does not write to it. Session data is saved before the admin, namelog,
// rotation and config data are freed.
void ShutdownGame(int restart) {
  G_ClearVotes(true);
  G_RestoreCvars();
  G_Printf("==== ShutdownGame ====\n");
  if (level.logFile) {
    G_LogPrintf("ShutdownGame:\n");
    G_LogPrintf(LOG_SEPARATOR);
    trap_CloseFile(level.logFile);
    level.logFile = 0;
  }
  G_WriteSessionData();
  admin_freeall();
  G_FreeNamelog();
  G_RemoveConsoleCommands();
  G_FreeMapRotations();
  BG_FreeAllConfigs();
  level.restarted = false;
  level.surrenderTeam = 0;
  trap_SetConfigstring(CONFIGSTRING_GAME_END_TEXT, "");
}

// A nextthink of 0 or less means nothing is scheduled. With levelTime at 1000, a value of 1000 is
// due and 1001 waits for a later frame.
void G_RunThink(gentity_t *ent) {
  if (ent->nextthink <= 0 || ent->nextthink > level.levelTime) return;
  // Cleared before the call so that think can schedule its next run; clearing afterwards would
  // wipe out that time.
  ent->nextthink = 0;
  if (!ent->think) G_Error("NULL ent->think");
  ent->think(ent);
}

// Leaves nextAct as it is, and an entity without an act function is passed over silently, unlike a
// missing think, which is an error.
void G_CheckDelayedAct(gentity_t *ent) {
  if (ent->nextAct > 0 && ent->nextAct <= level.levelTime && ent->act) G_ExecuteAct(ent, &ent->callIn);
}

// Takes differences against the values kept from the last call, per millisecond. Going from rest
// to a velocity of 320 over 50 ms gives an acceleration of 6.4 and, if that was 0 before, a jerk
// of 0.128.
void G_TrackEntityMotion(gentity_t *ent, int frameMsec) {
  // The first frame after the level start carries the start's own time.
  if (frameMsec == 0) return;
  float k = 1.0f / (float)frameMsec;
  const float *velocity = ent->s.pos.trDelta;
  for (int i = 0; i < 3; i++) {
    ent->acceleration[i] = (velocity[i] - ent->previousVelocity[i]) * k;
    ent->previousVelocity[i] = velocity[i];
    ent->jerk[i] = (ent->acceleration[i] - ent->previousAcceleration[i]) * k;
    ent->previousAcceleration[i] = ent->acceleration[i];
  }
}

// Reallocates the repeater zones for the count the cvar asks, keeping what fits.
static void ResizeBuildPointZones(void) {
  int count = g_humanRepeaterMaxZones.integer < 0 ? 0 : g_humanRepeaterMaxZones.integer;
  if (count == level.numBuildPointZones) return;
  // In 64 bits: a huge count fails in the pool instead of wrapping to a small block.
  buildPointZone_t *zones = (buildPointZone_t *)BG_Alloc((size_t)count * sizeof(buildPointZone_t));
  // Only the smaller of the two counts is copied, so shrinking from 5 to 3 keeps the first three
  // zones. The old block is freed only after the copy.
  int kept = count < level.numBuildPointZones ? count : level.numBuildPointZones;
  if (kept > 0) memcpy(zones, level.buildPointZones, (size_t)kept * sizeof(buildPointZone_t));
  BG_Free(level.buildPointZones);
  level.buildPointZones = zones;
  level.numBuildPointZones = count;
}

// Compares each cvar's modification count with the last one seen, so a reaction runs once per
// change and not every frame. It relies on G_UpdateCvars having refreshed the cvars just before.
void G_CheckCvarChanges(void) {
  if (g_password.modificationCount != passwordModification) {
    passwordModification = g_password.modificationCount;
    // The word "none", in any letter case, counts as no password, just like an empty string.
    bool needed = g_password.string[0] && Zu_stricmp(g_password.string, "none");
    trap_SetCvar("g_needpass", needed ? "1" : "0");
  }
  if (g_markDeconstruct.modificationCount != markDeconstructModification) {
    markDeconstructModification = g_markDeconstruct.modificationCount;
    G_ClearDeconstructMarks();
  }
  if (g_suddenDeathTime.modificationCount != suddenDeathModification) {
    suddenDeathModification = g_suddenDeathTime.modificationCount;
    level.suddenDeathBeginTime = MinutesToMsec(g_suddenDeathTime.integer);
  }
  ResizeBuildPointZones();
  level.frameRealTime = trap_Milliseconds();
}

// Puts higher scores first for qsort. Comparing instead of subtracting avoids overflow with
// extreme scores; the order of equal scores is not defined.
int G_SortRanks(const void *a, const void *b) {
  int scoreA = level.clients[*(const int *)a].ps.persistant[PERS_SCORE];
  int scoreB = level.clients[*(const int *)b].ps.persistant[PERS_SCORE];
  return scoreA > scoreB ? -1 : scoreA < scoreB ? 1 : 0;
}

// Rebuilds every count from the client slots. A client still connecting is listed, ranked and
// counted among the general voters, but counts as playing only once fully connected and on a team.
// The live counts also leave out team members who are spectating, such as those waiting to spawn.
void G_CalculateRanks(void) {
  level.numConnectedClients = level.numPlayingClients = level.numNonSpectatorClients = 0;
  for (int &voters : level.numVotingClients) voters = 0;
  level.numAlienClients = level.numHumanClients = 0;
  level.numLiveAlienClients = level.numLiveHumanClients = 0;

  // One character per slot, '-' for an empty one and otherwise the team's number as a digit: slots
  // with team 1, nobody and team 2 give "1-2". It is published in the cvar P.
  char teams[MAX_CLIENTS + 1];
  for (int i = 0; i < level.maxclients; i++) {
    const gclient_t *client = &level.clients[i];
    teams[i] = '-';
    if (client->pers.connected == CON_DISCONNECTED) continue;
    level.sortedClients[level.numConnectedClients++] = i;
    level.numVotingClients[0]++;
    teams[i] = (char)('0' + client->pers.team);
    if (client->pers.connected != CON_CONNECTED || client->pers.team == TEAM_NONE) continue;
    level.numPlayingClients++;
    bool live = client->sess.spectatorState == SPECTATOR_NOT;
    if (client->pers.team == TEAM_ALIENS) {
      level.numAlienClients++;
      if (live) level.numLiveAlienClients++;
    } else if (client->pers.team == TEAM_HUMANS) {
      level.numHumanClients++;
      if (live) level.numLiveHumanClients++;
    }
  }
  teams[level.maxclients] = '\0';
  level.numNonSpectatorClients = level.numLiveAlienClients + level.numLiveHumanClients;
  level.numVotingClients[TEAM_ALIENS] = level.numAlienClients;
  level.numVotingClients[TEAM_HUMANS] = level.numHumanClients;
  trap_SetCvar("P", teams);

  qsort(level.sortedClients, (size_t)level.numConnectedClients, sizeof(level.sortedClients[0]), G_SortRanks);
  G_CheckExitRules();
  if (level.intermissionTime) G_SendScoreboardToAll();
}

// The lowest-numbered entity with a given group name becomes the master, and entities that already
// have a master are skipped. A named entity with no partners still counts as a group of one.
void G_LinkEntityGroups(void) {
  int groups = 0, members = 0;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *master = &g_entities[i];
    if (!master->groupName || master->groupMaster) continue;
    master->groupMaster = master;
    groups++;
    members++;
    for (int j = i + 1; j < level.num_entities; j++) {
      gentity_t *slave = &g_entities[j];
      if (!slave->groupName || slave->groupMaster || strcmp(slave->groupName, master->groupName)) continue;
      // Each member is inserted right behind the master, so the chain runs backwards: with master
      // A, then B and C found in turn, it reads A, C, B.
      slave->groupChain = master->groupChain;
      master->groupChain = slave;
      slave->groupMaster = master;
      slave->flags |= FL_GROUPSLAVE;
      // The group answers to the names of its members.
      for (int k = 0; k < MAX_ENTITY_ALIASES; k++) {
        if (!slave->names[k]) continue;
        // When several members fill the same alias position, the last one found replaces the
        // earlier name.
        master->names[k] = slave->names[k];
        slave->names[k] = nullptr;
      }
      members++;
    }
  }
  G_Printf("%i groups with %i entities\n", groups, members);
}

// A paused frame: the level's clock stands; players are told, and the pause ends
// by itself after MAX_PAUSE_TIME.
static void RunPausedFrame(int levelTime) {
  // level.levelTime stands still during a pause, so this is the whole pause so far; the line below
  // adds only the part that is new since the last paused frame.
  int pausedTime = levelTime - level.levelTime;
  pauseMessageTime += pausedTime - level.pausedTime;
  level.pausedTime = pausedTime;
  while (pauseMessageTime > PAUSE_MESSAGE_PERIOD) {
    pauseMessageTime -= PAUSE_MESSAGE_PERIOD;
    trap_SendServerCommand(-1, "cp \"The game has been paused. Please wait.\"");
    // The upper bound keeps the announced number at 1 or more. The division drops fractions, so
    // 5900 ms left is told as 5 seconds.
    if (level.pausedTime >= PAUSE_COUNTDOWN_TIME && level.pausedTime <= MAX_PAUSE_TIME - 1000)
      trap_SendServerCommand(-1, va("print_tr %s %d", QQ("Server: Game will auto-unpause in $1$ seconds\n"),
                                    (MAX_PAUSE_TIME - level.pausedTime) / 1000));
  }
  // Command times follow the engine's clock, so connected players do not come out of the pause
  // with a time from before it.
  for (int i = 0; i < level.maxclients; i++)
    if (level.clients[i].pers.connected == CON_CONNECTED) level.clients[i].ps.commandTime = levelTime;
  if (level.pausedTime > MAX_PAUSE_TIME) {
    trap_SendServerCommand(-1, "print_tr \"Server: The game has been unpaused automatically (2 minute max)\n\"");
    trap_SendServerCommand(-1, "cp \"The game has been unpaused!\"");
    // Zero is what marks the game as not paused, so the next G_RunFrame takes the normal path.
    level.pausedTime = 0;
  }
}

// One entity's part of the frame.
static void RunEntity(gentity_t *ent, int frameMsec) {
  // Events stay on the entity for EVENT_VALID_MSEC so that clients get to see them. Entities that
  // exist only to carry an event are freed here, and the return matters because the slot is no
  // longer valid to use.
  if (level.levelTime - ent->eventTime > EVENT_VALID_MSEC) {
    ent->s.event = 0;
    if (ent->client) ent->client->ps.externalEvent = 0;
    if (ent->freeAfterEvent) {
      G_FreeEntity(ent);
      return;
    }
    if (ent->unlinkAfterEvent) {
      ent->unlinkAfterEvent = false;
      trap_UnlinkEntity(ent);
    }
  }
  if (ent->freeAfterEvent) return;  // a fresh event carrier
  if (ent->tracksMotion) G_TrackEntityMotion(ent, frameMsec);
  // Unlinked entities marked neverFree sit out the rest of the frame, thinking included; other
  // unlinked entities still run.
  if (!ent->r.linked && ent->neverFree) return;

  // The first match wins, so type and physicsObject are tested before the client slot. Only
  // entities that match none of these get their think and delayed act from here.
  if (ent->s.eType == ENT_MISSILE)
    G_AdvanceMissile(ent);
  else if (ent->s.eType == ENT_BUILDABLE)
    G_BuildableUpkeep(ent, frameMsec);
  else if (ent->s.eType == ENT_CORPSE || ent->physicsObject)
    G_RunEntityPhysics(ent);
  else if (ent->s.eType == ENT_MOVER)
    G_AdvanceMover(ent);
  else if (ent - g_entities < MAX_CLIENTS)
    G_RunClient(ent);
  else {
    G_RunThink(ent);
    G_CheckDelayedAct(ent);
  }
}

// Does nothing once a restart is under way. The clock moves before anything else, since thinks,
// events and cvar reactions compare against level.levelTime.
void G_RunFrame(int levelTime) {
  if (level.restarted) return;
  if (level.pausedTime) {
    RunPausedFrame(levelTime);
    return;
  }

  level.framenum++;
  level.previousTime = level.levelTime;
  level.levelTime = levelTime;
  int frameMsec = level.levelTime - level.previousTime;

  admin_renewchallenge();
  G_UpdateCvars();
  G_CheckCvarChanges();
  level.spawning = false;

  // The bound is read again on each pass, so an entity added at the end during the loop still runs
  // this frame, while one placed in a slot already passed waits for the next.
  for (int i = 0; i < level.num_entities; i++)
    if (g_entities[i].inuse) RunEntity(&g_entities[i], frameMsec);
  // A separate pass, so each client's end of frame sees every entity after it has moved.
  for (int i = 0; i < level.maxclients; i++)
    if (g_entities[i].inuse) ClientEndFrame(&g_entities[i]);

  G_UnlaggedStore();
  // Spawn points are counted after the entities have run and before either team spawns, so
  // buildables lost this frame are already taken into account.
  G_CountSpawns();
  G_CalculateBuildPoints();
  G_UpdateStages();
  G_SpawnClients(TEAM_ALIENS);
  G_SpawnClients(TEAM_HUMANS);
  G_AverageTeamSizes();
  G_RunZapChains(frameMsec);
  G_CheckExitRules();
  G_CheckTeamStatus();
  for (int slot = 0; slot < NUM_VOTE_SLOTS; slot++) EndVote(slot);
  level.frameRealTime = trap_Milliseconds();
}
