// The game's server console commands: one table sorted by name, searched without
// regard to case, for entity debugging, team and match control, chat from the
// console, layouts and map rotation.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "admin/g_admin.h"
#include "admin/g_maprotation.h"

// Takes the word typed at the server console, finds its row by binary search and runs that row's
// handler, falling back to the admin commands when no row fits. Handlers read their arguments
// through the trap calls, check the count, turn text into an entity, client or team, print a
// refusal if that fails, and then act on the shared level state. Arguments fetched with G_Argv sit
// in four rotating buffers, so a returned pointer holds its text through the next three calls and
// must be copied to last longer.
const char *G_Argv(int n) {
  static char text[4][MAX_STRING_CHARS];
  static int next;
  char *out = text[next++ & 3];
  trap_Argv(n, out, MAX_STRING_CHARS);
  return out;
}

// The names stand in the order of the entity type numbers, so a type inserted in the middle needs
// its name at the same place. Type 3 gives "BUILDABLE", 19 the last name, and 20 or more gives
// "EVENT". A negative type gives null.
const char *G_EntityTypeName(int type) {
  static const char *const names[] = {"GENERAL", "PLAYER", "ITEM", "BUILDABLE", "LOCATION", "MISSILE", "MOVER",
                                      "BEAM", "PORTAL", "SPEAKER", "PUSHER", "TELEPORTER", "INVISIBLE",
                                      "GRAPPLE", "CORPSE", "PARTICLE_SYSTEM", "ANIMMAPOBJ", "MODELDOOR",
                                      "LIGHTFLARE", "LEV2_ZAP_CHAIN"};
  if (type < 0) return nullptr;
  return type < (int)(sizeof(names) / sizeof(names[0])) ? names[type] : "EVENT";
}

// The client record of a player named or numbered by the text; null after printing why not.
static gclient_t *ClientFromString(const char *text) {
  char error[MAX_STRING_CHARS];
  int n = G_ClientNumberFromString(text, error, sizeof(error));
  if (n < 0) {
    G_Printf("%s", error);
    return nullptr;
  }
  return &level.clients[n];
}

// ---- Entity debugging ----

// Client slots are never the entity commands' business. The two commands word
// their refusals apart.
static gentity_t *MapEntity(const char *text, bool show) {
  long value = strtol(text, nullptr, 10);  // saturates: a huge number stays out of range
  // Clamping before the cast matters where long has 64 bits: 4294967396 would otherwise wrap to
  // 100 and pick a real entity slot.
  int n = value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : (int)value;
  // Text without a leading number reads as 0 and is refused here too, as a client slot.
  if (n < MAX_CLIENTS || n >= level.num_entities) {
    G_Printf(show ? "entityId %d is out of range\n" : "invalid entityId %d\n", n);
    return nullptr;
  }
  if (!g_entities[n].inuse) {
    G_Printf(show ? "entity slot %d is unused/free\n" : "entity slot %d is not in use\n", n);
    return nullptr;
  }
  return &g_entities[n];
}

static void ConsoleCmd_EntityFire_f(void) {
  int argc = trap_Argc();
  if (argc < 2 || argc > 3) {
    G_Printf("usage: entityFire <entityNum> [<action>]\n");
    return;
  }
  gentity_t *ent = MapEntity(G_Argv(1), false);
  if (!ent) return;
  char action[MAX_STRING_CHARS] = "";
  // An absent action leaves the buffer empty, and the lines below then choose ECA_DEFAULT with no
  // action name.
  if (argc == 3) Zu_strncpyz(action, G_Argv(2), sizeof(action));
  gentityCallDefinition_t definition = {};
  definition.eventType = ON_DEFAULT;
  definition.name = ent->names[0];
  definition.actionName = action[0] ? action : nullptr;
  definition.actionType = action[0] ? G_CallActionTypeForName(action) : ECA_DEFAULT;
  G_Printf("firing %s:%s\n", G_EntityDebugName(ent), action[0] ? action : "default");
  // The console has no entity of its own, so the ENTITYNUM_NONE entity fills both places in the
  // call.
  gentityCall_t call = {&definition, &g_entities[ENTITYNUM_NONE], &g_entities[ENTITYNUM_NONE]};
  G_CallEntity(ent, &call);
}

#define ENTITY_SEPARATOR                                                                                     \
  "⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼⎼"

static void ConsoleCmd_EntityShow_f(void) {
  if (trap_Argc() != 2) {
    G_Printf("usage: entityShow <entityId>\n");
    return;
  }
  char number[6];
  Zu_strncpyz(number, G_Argv(1), sizeof(number));
  gentity_t *ent = MapEntity(number, true);
  if (!ent) return;

  G_Printf(ENTITY_SEPARATOR "\n");
  G_Printf("^5#%3i^7: %16s", ent->s.number, G_EntityTypeName(ent->s.eType));
  // An entity at the world origin is printed without a position.
  if (!VectorCompare(ent->s.origin, vec3_origin)) G_Printf("%26s", G_VectorToString(ent->s.origin));
  G_Printf("\n" ENTITY_SEPARATOR "\n");
  G_Printf("Classname: ^5%s^7\n", ent->classname ? ent->classname : "");
  G_Printf("Capabilities:%s%s%s%s%s%s%s\n\n", ent->act ? " acts" : "", ent->think ? " thinks" : "",
           ent->pain ? " pains" : "", ent->die ? " dies" : "", ent->reset ? " resets" : "",
           ent->touch ? " touchable" : "", ent->use ? " usable" : "");
  if (ent->names[0]) {
    G_Printf("Names: ");
    G_PrintEntityNames(ent);
  }
  G_Printf("State: %s\n", ent->enabled ? "enabled" : "disabled");
  if (ent->groupName)
    G_Printf("Member of Group: %s%s\n", ent->groupName, ent->groupMaster == ent ? " [master]" : "");
  G_Printf("\n");

  if (ent->targets[0]) {
    G_Printf("Aims at\n");
    int index = 0;
    for (gentity_t *t = G_IterateTargets(nullptr, &index, ent); t; t = G_IterateTargets(t, &index, ent))
      G_Printf(" • %s %s\n", G_EntityDebugName(t), G_VectorToString(t->s.origin));
    G_Printf("\n");
  }
  if (ent->calltargets[0].name) {
    // The iterator moves index to the call definition that the current target belongs to. shown
    // remembers the last one printed, so a definition reaching two entities gives one "Calls" line
    // with two bullets below it; -1 makes the first one print.
    int index = 0, shown = -1;
    for (gentity_t *t = G_IterateCallTargets(nullptr, &index, ent); t; t = G_IterateCallTargets(t, &index, ent)) {
      const gentityCallDefinition_t *call = &ent->calltargets[index];
      if (index != shown) {
        G_Printf("Calls %s \"%s:%s\"\n", call->eventKey ? call->eventKey : "onUnknown", call->name,
                 call->actionName ? call->actionName : "default");
        shown = index;
      }
      G_Printf(" • %s", G_EntityDebugName(t));
      // With more than one name on the target, the name used by the call is printed along with all
      // of them, as it would not be clear which one matched.
      if (t->names[1]) {
        G_Printf(" using \"%s\" ∈ ", call->name);
        G_PrintEntityNames(t);
      } else {
        G_Printf("\n");
      }
    }
  }
  G_Printf("\n");
}

// Wildcards "*" and "?" and bracketed sets ("[a-c]"), without regard to case.
static bool FilterMatches(const char *pattern, const char *text) {
  for (; *pattern; pattern++, text++) {
    // A run of stars counts as one. At the end of the pattern it accepts whatever is left;
    // otherwise the rest of the pattern is tried at each remaining position: "*or" against "door"
    // fails at "door" and "oor", then matches at "or".
    if (*pattern == '*') {
      while (*pattern == '*') pattern++;
      if (!*pattern) return true;
      for (; *text; text++)
        if (FilterMatches(pattern, text)) return true;
      return false;
    }
    if (!*text) return false;
    if (*pattern == '?') continue;
    // A set stands for exactly one character of the text. Its members are all read even after a
    // hit, because the closing bracket has to be found as well.
    if (*pattern == '[') {
      const char *p = pattern + 1;
      bool found = false;
      int c = tolower((unsigned char)*text);
      while (*p && *p != ']') {
        int low = tolower((unsigned char)*p), high = low;
        // A dash makes a range only with a character other than the bracket after it. In "[a-c]"
        // the range runs from a to c; in "[a-]" the dash is an ordinary member.
        if (p[1] == '-' && p[2] && p[2] != ']') {
          high = tolower((unsigned char)p[2]);
          p += 2;
        }
        if (c >= low && c <= high) found = true;
        p++;
      }
      // A set without its closing bracket never matches.
      if (!*p || !found) return false;
      // This leaves the pattern on the closing bracket, and the loop's own step then moves past
      // it.
      pattern = p;
      continue;
    }
    if (tolower((unsigned char)*pattern) != tolower((unsigned char)*text)) return false;
  }
  // The whole text must be used up, so "door" does not match "doors"; that takes "door*".
  return !*text;
}

static void ConsoleCmd_EntityList_f(void) {
  char pattern[MAX_STRING_CHARS] = "";
  if (trap_Argc() > 1) Zu_strncpyz(pattern, G_ConcatArgs(1), sizeof(pattern));
  int inUse = 0;
  for (int i = 0; i < level.num_entities; i++) {
    const gentity_t *ent = &g_entities[i];
    if (!ent->inuse) continue;
    inUse++;
    // An entity is listed when the pattern is empty or fits its class name or one of its aliases.
    // The total at the end counts the entities in use, listed or not.
    bool listed = !pattern[0] || (ent->classname && FilterMatches(pattern, ent->classname));
    for (int k = 0; k < MAX_ENTITY_ALIASES && !listed; k++)
      listed = ent->names[k] && FilterMatches(pattern, ent->names[k]);
    if (!listed) continue;
    G_Printf("%3i: %15s/^5%-24s^7%s%s\n", i, G_EntityTypeName(ent->s.eType), ent->classname ? ent->classname : "",
             ent->names[0] ? ent->names[0] : "", ent->names[1] ? " …" : "");
  }
  G_Printf("A total of %i entities are currently in use.\n", inUse);
}

// ---- Teams and match ----

static void ConsoleCmd_ForceTeam_f(void) {
  if (trap_Argc() != 3) {
    G_Printf("usage: forceteam <player> <team>\n");
    return;
  }
  gclient_t *client = ClientFromString(G_Argv(1));
  if (!client) return;
  const char *word = G_Argv(2);
  int team = G_TeamFromString(word);
  if (team == TEAM_UNKNOWN) {
    G_Printf("forceteam: invalid team \"%s\"\n", word);
    return;
  }
  // Client and entity share one number, so the offset into level.clients also picks the player's
  // entity.
  ChangeTeam(&g_entities[client - level.clients], team);
}

static void ConsoleCmd_AdmitDefeat_f(void) {
  if (trap_Argc() != 2) {
    G_Printf("admitdefeat: must provide a team\n");
    return;
  }
  int team = G_TeamFromString(G_Argv(1));
  if (team == TEAM_ALIENS) {
    G_SendTeamCommand(TEAM_ALIENS, "cp \"Hivemind Link Broken\" 1");
    trap_SendServerCommand(-1, "print_tr \"Alien team has admitted defeat\n\"");
  } else if (team == TEAM_HUMANS) {
    G_SendTeamCommand(TEAM_HUMANS, "cp \"Life Support Terminated\" 1");
    trap_SendServerCommand(-1, "print_tr \"Human team has admitted defeat\n\"");
  } else {
    G_Printf("admitdefeat: invalid team\n");
    return;
  }
  // The surrender is recorded before the base goes, so code run by the destruction already sees
  // it.
  level.surrenderTeam = team;
  G_DestroyTeamBase(team);
}

// alienWin and humanWin: the winners are in the command's own first letter.
static void ConsoleCmd_TeamWin_f(void) {
  int team = G_TeamFromString(G_Argv(0));
  // The winner is brought about by destroying the other side's base: alienWin removes the human
  // one. Nothing in this handler itself ends the match.
  if (team == TEAM_ALIENS) G_DestroyTeamBase(TEAM_HUMANS);
  else if (team == TEAM_HUMANS) G_DestroyTeamBase(TEAM_ALIENS);
}

static void ConsoleCmd_Evacuation_f(void) {
  trap_SendServerCommand(-1, "print_tr \"Evacuation ordered\n\"");
  // An evacuation has no winner. lastWin is set before the end is announced and logged, so a
  // winner from earlier cannot be read there.
  level.lastWin = TEAM_NONE;
  trap_SetConfigstring(CONFIGSTRING_GAME_END_TEXT, "Evacuation");
  G_NotifyGameEnd(TEAM_NONE);
  G_LogExit("Evacuation.");
  G_LogMapResult('d');
}

static void ConsoleCmd_SuddenDeath_f(void) {
  char text[5];
  Zu_strncpyz(text, G_Argv(1), sizeof(text));
  int seconds = atoi(text);
  // The time counts in milliseconds from the start of the level, not from now. Given 60 when
  // 300000 ms have passed, the result is 360000.
  level.suddenDeathBeginTime = level.levelTime - level.startTime + seconds * 1000;
  trap_SendServerCommand(-1, va("cp \"Sudden Death will begin in %ds\"", seconds));
}

// ---- Layouts and map rotation ----

static void ConsoleCmd_LayoutSave_f(void) {
  if (trap_Argc() != 2) {
    G_Printf("usage: layoutsave <name>\n");
    return;
  }
  const char *given = G_Argv(1);
  char name[LAYOUT_SAVE_NAME_CHARS + 1];
  int length = 0;
  // Only letters, digits, '-' and '_' are kept, so the name cannot hold a path separator or a dot:
  // "my base/1" becomes "mybase1". Dropped characters do not count towards the length limit, and a
  // name with nothing left is refused.
  for (const char *p = given; *p && length < LAYOUT_SAVE_NAME_CHARS; p++)
    if (isalnum((unsigned char)*p) || *p == '-' || *p == '_') name[length++] = *p;
  name[length] = '\0';
  if (!name[0]) {
    G_Printf("layoutsave: invalid name \"%s\"\n", given);
    return;
  }
  G_SaveLayout(name);
}

static void ConsoleCmd_LayoutLoad_f(void) {
  if (trap_Argc() < 2) {
    G_Printf("usage: layoutload <name> …\n");
    return;
  }
  char layouts[MAX_CVAR_VALUE_STRING];
  Zu_strncpyz(layouts, G_ConcatArgs(1), sizeof(layouts));
  trap_SetCvar("g_layouts", layouts);
  // The restart is only appended to the command buffer, so the cvar and the restarted flag are
  // both set by the time it runs.
  trap_ExecuteCommandText(EXEC_APPEND, "map_restart\n");
  level.restarted = true;
}

static void ConsoleCmd_MapRotation_f(void) {
  if (trap_Argc() != 2) {
    G_Printf("usage: maprotation <name>\n");
    return;
  }
  const char *name = G_Argv(1);
  // A rotation chosen by hand has nothing to return to, so the stack is emptied and push stays
  // false. Advance and reset together start it at once from its first entry.
  G_ClearRotationStack();
  if (!G_StartMapRotation(name, true, false, true, 0)) G_Printf("maprotation: invalid map rotation \"%s\"\n", name);
}

static void ConsoleCmd_AdvanceMapRotation_f(void) { G_StepMapRotation(0); }

// These three reuse functions that take a player's entity; null stands for the console.
static void ConsoleCmd_ListRotation_f(void) { G_ListRotation(nullptr); }
static void ConsoleCmd_ListMaps_f(void) { Cmd_ListMaps_f(nullptr); }
static void ConsoleCmd_MapLog_f(void) { Cmd_MapLog_f(nullptr); }

// ---- Clients and chat ----

static void ConsoleCmd_Eject_f(void) {
  if (trap_Argc() < 2) {
    G_Printf("usage: eject <player|-1> <reason>\n");
    return;
  }
  char reason[MAX_STRING_CHARS];
  Zu_strncpyz(reason, G_ConcatArgs(2), sizeof(reason));
  const char *who = G_Argv(1);
  // This is tested before the player lookup, since -1 means everyone and names no player. Local
  // clients are passed over silently here, while naming one directly gets a refusal.
  if (!strcmp(who, "-1")) {
    for (int i = 0; i < level.maxclients; i++)
      if (level.clients[i].pers.connected != CON_DISCONNECTED && !level.clients[i].pers.localClient)
        trap_DropClient(i, reason);
    return;
  }
  gclient_t *client = ClientFromString(who);
  if (!client) return;
  if (client->pers.localClient) {
    G_Printf("eject: cannot eject local clients\n");
    return;
  }
  trap_DropClient((int)(client - level.clients), reason);
}

static void ConsoleCmd_DumpUser_f(void) {
  if (trap_Argc() != 2) {
    G_Printf("usage: dumpuser <player>\n");
    return;
  }
  gclient_t *client = ClientFromString(G_Argv(1));
  // A client that is still connecting produces no output; an unknown one has already been reported
  // by the lookup.
  if (!client || client->pers.connected != CON_CONNECTED) return;
  char userinfo[MAX_INFO_STRING];
  trap_GetUserinfo((int)(client - level.clients), userinfo, sizeof(userinfo));
  G_Printf("userinfo\n--------\n");
  const char *p = userinfo;
  char key[MAX_INFO_STRING], value[MAX_INFO_STRING];
  for (;;) {
    // Each call moves p past one key and value, and an empty key marks the end of the string.
    Info_ReadNextPair(&p, key, value);
    if (!key[0]) break;
    G_Printf("%-20s%s\n", key, value);
  }
}

static void ConsoleCmd_Print_f(void) {
  if (trap_Argc() < 3) {
    G_Printf("usage: <clientnum|-1> <message>\n");
    return;
  }
  char number[4];
  Zu_strncpyz(number, G_Argv(1), sizeof(number));
  int client = atoi(number);
  // -1 is let through because it addresses all clients in a server command.
  if (client < -1 || client >= MAX_CLIENTS) {
    G_Printf("invalid clientnum %d\n", client);
    return;
  }
  trap_SendServerCommand(client, va("print %s\\\n", G_QuoteString(G_ConcatArgs(2))));
}

static void ConsoleCmd_CenterPrint_f(void) {
  if (trap_Argc() < 2) {
    G_Printf("usage: cp <message>\n");
    return;
  }
  // Quoting keeps the message together as one argument of the command, spaces included.
  trap_SendServerCommand(-1, va("cp %s", G_QuoteString(G_ConcatArgs(1))));
}

static void ConsoleCmd_SayTeam_f(void) {
  if (trap_Argc() < 3) {
    G_Printf("usage: say_team <team> <message>\n");
    return;
  }
  const char *word = G_Argv(1);
  int team = G_TeamFromString(word);
  if (team == TEAM_UNKNOWN) {
    G_Printf("say_team: invalid team \"%s\"\n", word);
    return;
  }
  char message[MAX_STRING_CHARS];
  // One copy serves both uses below: quoted for the chat command, as typed for the log.
  Zu_strncpyz(message, G_ConcatArgs(2), sizeof(message));
  G_SendTeamCommand(team, va("chat -1 %d %s", 1, G_QuoteString(message)));
  G_LogPrintf("SayTeam: -1 \"console\": %s\n", message);
}

// a, asay, chat, m and say: the word typed decides.
static void ConsoleCmd_Chat_f(void) {
  char word[MAX_TOKEN_CHARS];
  trap_Argv(0, word, sizeof(word));
  if (!Zu_stricmp(word, "a")) {
    Cmd_AdminMessage_f(nullptr);
  } else if (!Zu_stricmp(word, "m")) {
    Cmd_PrivateMessage_f(nullptr);
  } else {
    // The words left here are chat, asay and say, and say is the one that falls through to
    // SAY_ALL. The null speaker is the console.
    int mode = !Zu_stricmp(word, "chat") ? SAY_RAW : !Zu_stricmp(word, "asay") ? SAY_ALL_ADMIN : SAY_ALL;
    G_Say(nullptr, mode, G_ConcatArgs(1));
  }
}

static void ConsoleCmd_LoadCensors_f(void) { G_LoadCensors(); }

static void ConsoleCmd_PrintQueue_f(void) {
  if (trap_Argc() != 2) {
    G_Printf("usage: printqueue <team>\n");
    return;
  }
  int team = G_TeamFromString(G_Argv(1));
  if (team == TEAM_ALIENS) G_PrintSpawnQueue(&level.alienSpawnQueue);
  else if (team == TEAM_HUMANS) G_PrintSpawnQueue(&level.humanSpawnQueue);
  else G_Printf("unknown team\n");
}

// The rows must stay in the order G_CompareCommandName expects, ignoring case, or the binary
// search can miss them: "maplog" stands before "mapRotation" because l precedes r, although a
// plain byte comparison would put the capital R first. A name that begins another comes first, as
// "say" before "say_team". The flag marks rows that exist on a dedicated server only.
static const consoleCmdRow_t consoleCommands[] = {
    {"a", true, ConsoleCmd_Chat_f},
    {"admitDefeat", false, ConsoleCmd_AdmitDefeat_f},
    {"advanceMapRotation", false, ConsoleCmd_AdvanceMapRotation_f},
    {"alienWin", false, ConsoleCmd_TeamWin_f},
    {"asay", true, ConsoleCmd_Chat_f},
    {"chat", true, ConsoleCmd_Chat_f},
    {"cp", true, ConsoleCmd_CenterPrint_f},
    {"dumpuser", false, ConsoleCmd_DumpUser_f},
    {"eject", false, ConsoleCmd_Eject_f},
    {"entityFire", false, ConsoleCmd_EntityFire_f},
    {"entityList", false, ConsoleCmd_EntityList_f},
    {"entityShow", false, ConsoleCmd_EntityShow_f},
    {"evacuation", false, ConsoleCmd_Evacuation_f},
    {"forceTeam", false, ConsoleCmd_ForceTeam_f},
    {"game_memory", false, ConsoleCmd_GameMemory_f},
    {"humanWin", false, ConsoleCmd_TeamWin_f},
    {"layoutLoad", false, ConsoleCmd_LayoutLoad_f},
    {"layoutSave", false, ConsoleCmd_LayoutSave_f},
    {"listmaps", true, ConsoleCmd_ListMaps_f},
    {"listrotation", true, ConsoleCmd_ListRotation_f},
    {"loadcensors", false, ConsoleCmd_LoadCensors_f},
    {"m", true, ConsoleCmd_Chat_f},
    {"maplog", true, ConsoleCmd_MapLog_f},
    {"mapRotation", false, ConsoleCmd_MapRotation_f},
    {"pr", false, ConsoleCmd_Print_f},
    {"printqueue", false, ConsoleCmd_PrintQueue_f},
    {"say", true, ConsoleCmd_Chat_f},
    {"say_team", true, ConsoleCmd_SayTeam_f},
    {"stopMapRotation", false, ConsoleCmd_StopMapRotation_f},
    {"suddendeath", false, ConsoleCmd_SuddenDeath_f},
};

#define NUM_CONSOLE_COMMANDS (int)(sizeof(consoleCommands) / sizeof(consoleCommands[0]))

// Rows that exist on this server.
static bool RowPresent(const consoleCmdRow_t *row) { return !row->dedicatedOnly || g_dedicated.integer; }

// The console table's rows and the admin keywords; custom commands reach the game
// as unknown words.
static void ForEachCommandName(void (*call)(const char *name)) {
  // Registration and removal both pass through here, so they cover the same names as long as the
  // dedicated setting and the admin table stay the same in between.
  for (const consoleCmdRow_t &row : consoleCommands)
    if (RowPresent(&row)) call(row.name);
  for (int i = 0; i < adminNumCmds; i++)
    if (g_admin_cmds[i].keyword) call(g_admin_cmds[i].keyword);
}

void G_RegisterConsoleCommands(void) { ForEachCommandName(trap_AddCommand); }

void G_RemoveConsoleCommands(void) { ForEachCommandName(trap_RemoveCommand); }

// True means that a handler took the word, even if it only printed its usage. A table row goes
// before an admin command of the same name.
bool G_DispatchConsoleCommand(void) {
  char word[MAX_TOKEN_CHARS];
  trap_Argv(0, word, sizeof(word));

  const consoleCmdRow_t *row = (const consoleCmdRow_t *)bsearch(
      word, consoleCommands, NUM_CONSOLE_COMMANDS, sizeof(consoleCommands[0]), G_CompareCommandName);
  if (row) {
    // A row for dedicated servers ends the search on other servers: the word is reported as not
    // handled, and the admin commands are not tried.
    if (!RowPresent(row)) return false;
    row->handler();
    return true;
  }
  // The null entity runs the admin command as the console. A word that is unknown here as well is
  // reported on a dedicated server only.
  if (admin_runcommand(nullptr)) return true;
  if (g_dedicated.integer) G_Printf("unknown command: %s\n", word);
  return false;
}
