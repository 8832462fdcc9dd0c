// The module's two exports and its system-call wrappers.
#include <cstdlib>
#include <cstring>

#include "g_local.h"

// Turns typed C++ calls into the engine's single numbered entry point, which is how the game
// module reaches cvars, files, collision and clients. dllEntry stores that entry in engineCall and
// then installs the services; no wrapper may run earlier, because each of them calls through that
// pointer. Most wrappers only widen their arguments and narrow the answer, while trap_Error and
// trap_SendServerCommand add rules of their own. GAME_EXPORT gives a function an unmangled name
// and default visibility, so the engine can look it up in the loaded library.
#define GAME_EXPORT extern "C" __attribute__((visibility("default")))

// Set once by dllEntry, before any other call.
static vmSyscall_t engineCall;

// The entry takes a variable number of arguments, so the compiler converts nothing to intptr_t by
// itself. An int passed bare could leave the upper half of a 64-bit argument undefined, so every
// argument needs this cast.
#define ARG(x) ((intptr_t)(x))
#define REFUSED_COMMAND_SHOWN_CHARS 950  // bytes of a refused server command the game log shows

// The first call of all: the engine hands over its entry, and the built-in services
// are put in place before anything can ask for them.
GAME_EXPORT void dllEntry(vmSyscall_t entry) {
  // Stored first, so that anything G_InstallServices sets up can already make system calls.
  engineCall = entry;
  G_InstallServices();
}

int trap_CheckSyscallABI(int major, int minor) {
  return (int)engineCall(TRAP_CHECK_SYSCALL_ABI, ARG(major), ARG(minor));
}

void trap_Print(const char *text) { engineCall(G_PRINT, ARG(text)); }

// The exit below keeps the header's no-return promise: the compiler may drop code after a call to
// this function, so returning would be undefined behaviour.
void trap_Error(const char *text) {
  engineCall(G_ERROR, ARG(text));
  // The engine never comes back from an error; a caller must not go on if it did.
  exit(1);
}

int trap_Milliseconds(void) { return (int)engineCall(G_MILLISECONDS); }

void trap_RegisterCvar(vmCvar_t *cvar, const char *name, const char *defaultValue, int flags) {
  engineCall(G_CVAR_REGISTER, ARG(cvar), ARG(name), ARG(defaultValue), ARG(flags));
}

// A vmCvar_t is the module's own copy, so a value set with trap_SetCvar shows in it only after
// this refresh.
void trap_UpdateCvar(vmCvar_t *cvar) { engineCall(G_CVAR_UPDATE, ARG(cvar)); }

void trap_SetCvar(const char *name, const char *value) {
  engineCall(G_CVAR_SET, ARG(name), ARG(value));
}

int trap_GetCvarInteger(const char *name) { return (int)engineCall(G_CVAR_VARIABLE_INTEGER_VALUE, ARG(name)); }

// The size is that of the whole buffer, its closing zero included; callers pass sizeof.
void trap_GetCvarString(const char *name, char *buffer, int size) {
  engineCall(G_CVAR_VARIABLE_STRING_BUFFER, ARG(name), ARG(buffer), ARG(size));
}

int trap_Argc(void) { return (int)engineCall(G_ARGC); }

void trap_Argv(int n, char *buffer, int size) { engineCall(G_ARGV, ARG(n), ARG(buffer), ARG(size)); }

void trap_ExecuteCommandText(int when, const char *text) {
  engineCall(G_SEND_CONSOLE_COMMAND, ARG(when), ARG(text));
}

// The handle comes back through f, and the return value is a separate answer. An opened handle
// stays in use until trap_CloseFile.
int trap_OpenFile(const char *path, fileHandle_t *f, int mode) {
  return (int)engineCall(G_FS_FOPEN_FILE, ARG(path), ARG(f), ARG(mode));
}

int trap_ReadFile(void *buffer, int length, fileHandle_t f) {
  return (int)engineCall(G_FS_READ, ARG(buffer), ARG(length), ARG(f));
}

int trap_WriteFile(const void *buffer, int length, fileHandle_t f) {
  return (int)engineCall(G_FS_WRITE, ARG(buffer), ARG(length), ARG(f));
}

int trap_RenameFile(const char *from, const char *to) {
  return (int)engineCall(G_FS_RENAME, ARG(from), ARG(to));
}

void trap_CloseFile(fileHandle_t f) { engineCall(G_FS_FCLOSE_FILE, ARG(f)); }

int trap_ListFiles(const char *path, const char *extension, char *buffer, int size) {
  return (int)engineCall(G_FS_GETFILELIST, ARG(path), ARG(extension), ARG(buffer), ARG(size));
}

// The engine walks both arrays by the strides given here, since the module's structs are larger
// than the parts it knows. The entity count goes by value, so a grown count reaches the engine
// only through another call.
void trap_LocateGameData(gentity_t *entities, int numEntities, int entitySize, gclient_t *clients,
                         int clientSize) {
  engineCall(G_LOCATE_GAME_DATA, ARG(entities), ARG(numEntities), ARG(entitySize), ARG(clients),
          ARG(clientSize));
}

void trap_DropClient(int clientNum, const char *reason) {
  engineCall(G_DROP_CLIENT, ARG(clientNum), ARG(reason));
}

// A clientNum of -1 sends to everyone. A text of exactly MAX_SERVER_COMMAND_CHARS bytes still goes
// out; one byte more and nothing is sent, only logged.
void trap_SendServerCommand(int clientNum, const char *text) {
  if (strlen(text) > MAX_SERVER_COMMAND_CHARS) {
    // Clients cannot take it whole and a cut command could mean something else.
    G_LogPrintf("%s: trap_SendServerCommand( %d, ... ) length exceeds %d.\n", GAME_NAME, clientNum,
                MAX_SERVER_COMMAND_CHARS);
    // The text comes from players: its line breaks must not start lines of their own.
    char shown[REFUSED_COMMAND_SHOWN_CHARS + 1];
    // Cuts by bytes but with UTF-8 in mind, and the limit leaves room in shown for the closing
    // zero.
    int length = G_UTF8CutLength(text, REFUSED_COMMAND_SHOWN_CHARS);
    // The unsigned cast matters: where char is signed, the bytes of a multi-byte character are
    // negative and would all turn into spaces.
    for (int i = 0; i < length; i++) shown[i] = (unsigned char)text[i] < ' ' ? ' ' : text[i];
    shown[length] = '\0';
    G_LogPrintf("%s: text [%s]... truncated\n", GAME_NAME, shown);
    return;
  }
  engineCall(G_SEND_SERVER_COMMAND, ARG(clientNum), ARG(text));
}

// The engine finds entities by the place they were last linked at, so one that has moved must be
// linked again before traces and box queries see it there.
void trap_LinkEntity(gentity_t *ent) { engineCall(G_LINKENTITY, ARG(ent)); }

void trap_UnlinkEntity(gentity_t *ent) { engineCall(G_UNLINKENTITY, ARG(ent)); }

// maxCount counts the ints that list can hold, not bytes. The list receives entity numbers and the
// return value says how many.
int trap_EntitiesInBox(const vec3_t mins, const vec3_t maxs, int *list, int maxCount) {
  return (int)engineCall(G_ENTITIES_IN_BOX, ARG(mins), ARG(maxs), ARG(list), ARG(maxCount));
}

int trap_EntityContact(const vec3_t mins, const vec3_t maxs, const gentity_t *ent) {
  return (int)engineCall(G_ENTITY_CONTACT, ARG(mins), ARG(maxs), ARG(ent));
}

void trap_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                const vec3_t end, int passEntityNum, int contentMask) {
  engineCall(G_TRACE, ARG(results), ARG(start), ARG(mins), ARG(maxs), ARG(end), ARG(passEntityNum),
          ARG(contentMask));
}

int trap_PointContents(const vec3_t point, int passEntityNum) {
  return (int)engineCall(G_POINT_CONTENTS, ARG(point), ARG(passEntityNum));
}

void trap_SetBrushModel(gentity_t *ent, const char *name) {
  engineCall(G_SET_BRUSH_MODEL, ARG(ent), ARG(name));
}

int trap_InPVS(const vec3_t p1, const vec3_t p2) { return (int)engineCall(G_IN_PVS, ARG(p1), ARG(p2)); }

void trap_SetConfigstring(int num, const char *text) {
  engineCall(G_SET_CONFIGSTRING, ARG(num), ARG(text));
}

void trap_GetConfigstring(int num, char *buffer, int size) {
  engineCall(G_GET_CONFIGSTRING, ARG(num), ARG(buffer), ARG(size));
}

// The clients listed are those the string is withheld from, not those who may see it; an empty
// list withholds it from nobody.
void trap_SetConfigstringRestrictions(int num, const clientList_t *clients) {
  engineCall(G_SET_CONFIGSTRING_RESTRICTIONS, ARG(num), ARG(clients));
}

void trap_SetUserinfo(int clientNum, const char *text) {
  engineCall(G_SET_USERINFO, ARG(clientNum), ARG(text));
}

void trap_GetUserinfo(int clientNum, char *buffer, int size) {
  engineCall(G_GET_USERINFO, ARG(clientNum), ARG(buffer), ARG(size));
}

void trap_GetServerinfo(char *buffer, int size) { engineCall(G_GET_SERVERINFO, ARG(buffer), ARG(size)); }

void trap_AdjustAreaPortalState(gentity_t *ent, int open) {
  engineCall(G_ADJUST_AREA_PORTAL_STATE, ARG(ent), ARG(open));
}

void trap_GetUsercmd(int clientNum, usercmd_t *cmd) { engineCall(G_GET_USERCMD, ARG(clientNum), ARG(cmd)); }

// Each call moves on through the level's entity text, so the tokens must be read in order and by
// one reader.
int trap_GetEntityToken(char *buffer, int size) {
  return (int)engineCall(G_GET_ENTITY_TOKEN, ARG(buffer), ARG(size));
}

int trap_RealTime(qtime_t *qtime) { return (int)engineCall(G_REAL_TIME, ARG(qtime)); }

void trap_SendGameStat(const char *data) { engineCall(G_SEND_GAMESTAT, ARG(data)); }

void trap_AddCommand(const char *name) { engineCall(G_ADDCOMMAND, ARG(name)); }

void trap_RemoveCommand(const char *name) { engineCall(G_REMOVECOMMAND, ARG(name)); }

// A handle from here is for trap_ReadScriptToken and trap_GetScriptSourceLine, and is given back
// with trap_FreeScriptSource.
int trap_LoadScriptSource(const char *filename) {
  return (int)engineCall(G_PARSE_LOAD_SOURCE, ARG(filename));
}

int trap_FreeScriptSource(int handle) { return (int)engineCall(G_PARSE_FREE_SOURCE, ARG(handle)); }

int trap_ReadScriptToken(int handle, sourceToken_t *token) {
  return (int)engineCall(G_PARSE_READ_TOKEN, ARG(handle), ARG(token));
}

// No size goes along with filename, so the caller must bring a buffer as large as the engine may
// fill.
int trap_GetScriptSourceLine(int handle, char *filename, int *line) {
  return (int)engineCall(G_PARSE_SOURCE_FILE_AND_LINE, ARG(handle), ARG(filename), ARG(line));
}

// As above, neither output has a size argument: both buffers must have the full length the engine
// writes.
int trap_GenerateRSAChallenge(const char *pubkey, char *cleartext, char *encrypted) {
  return (int)engineCall(G_RSA_GENMSG, ARG(pubkey), ARG(cleartext), ARG(encrypted));
}

void trap_QuoteString(const char *text, char *buffer, int size) {
  engineCall(G_QUOTESTRING, ARG(text), ARG(buffer), ARG(size));
}

void trap_GenerateFingerprint(const char *data, int length, char *buffer, int size) {
  engineCall(G_GENFINGERPRINT, ARG(data), ARG(length), ARG(buffer), ARG(size));
}

void trap_GetPlayerPubkey(int clientNum, char *buffer, int size) {
  engineCall(G_GETPLAYERPUBKEY, ARG(clientNum), ARG(buffer), ARG(size));
}

void trap_FormatTime(char *buffer, int size, const char *format, const qtime_t *tm) {
  engineCall(G_GETTIMESTRING, ARG(buffer), ARG(size), ARG(format), ARG(tm));
}
