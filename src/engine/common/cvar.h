// Console variables: the cvar table and its name hash, the set rules (protection,
// latching, userinfo cleaning), module mirrors, info strings, the archive writer for
// "autogen.cfg" and the cvar console commands.
#ifndef COMMON_CVAR_H
#define COMMON_CVAR_H

#include "zu_shared.h"
#include "zu_cvar.h"
#include "common/cmd.h"

// Limits.
#define MAX_CVARS 2048              // records in the table; an index is a module handle
#define CVAR_HASH_SIZE 512          // name hash chains
#define CVAR_ARCHIVE_LINE 1024      // one "seta" line of the archive writer

// One cvar. A null name marks a free record.
typedef struct cvar_t {
  char *name;           // small zone; case-insensitive identity
  char *string;         // current value
  char *resetString;    // default, restored by reset
  char *latchedString;  // value waiting for the next restart, or null
  int flags;
  bool modified;        // set by every change; cleared by whoever polls it
  int modificationCount;
  float value;          // atof of string
  int integer;          // atoi of string
  // Not set explicitly since creation or the last reset: an archived transient cvar
  // is left out of "autogen.cfg".
  bool transient;
  // Range stored by Cvar_SetRange; sets clamp to it when validate is on.
  bool validate;
  bool integral;
  float min;
  float max;
  struct cvar_t *next;      // all cvars, newest first
  struct cvar_t *hashNext;  // same hash chain
} cvar_t;

// The flags of every cvar that changed, ORed together. Other components read and
// clear their bits: CVAR_ARCHIVE asks for "autogen.cfg" to be rewritten,
// CVAR_USERINFO for the userinfo to be sent, CVAR_SERVERINFO / CVAR_SYSTEMINFO for the
// server's configstrings to be rebuilt.
extern int cvar_modifiedFlags;

// ---- Lookup (case-insensitive) ----
cvar_t *Cvar_FindVar(const char *name);  // null when missing
float Cvar_GetValue(const char *name);     // 0 when missing
int Cvar_GetInteger(const char *name);     // 0 when missing
const char *Cvar_GetString(const char *name);  // "" when missing
void Cvar_GetStringBuffer(const char *name, char *buffer, int size);
void Cvar_GetLatchedStringBuffer(const char *name, char *buffer, int size);
int Cvar_GetFlags(const char *name);  // -1 when missing
int Cvar_SlotsLeft(void);  // records the table can still create
// Older names of the lookups above.
float Cvar_VariableValue(const char *name);
int Cvar_VariableIntegerValue(const char *name);
const char *Cvar_VariableString(const char *name);

// ---- Creation and setting ----
cvar_t *Cvar_Get(const char *name, const char *defaultValue, int flags);
// The set core. A null value resets to the default. Without force the protection
// flags apply. Returns the record, or null when it does not exist and value is null.
cvar_t *Cvar_SetEx(const char *name, const char *value, bool force);
cvar_t *Cvar_Set(const char *name, const char *value);  // forced
void Cvar_SetValue(const char *name, float value);      // forced
void Cvar_UserSetValue(const char *name, float value);  // not forced
void Cvar_Reset(const char *name);                      // not forced
// Creates the feature marker `name`, which must begin with a backslash.
void Cvar_SetIFlag(const char *name);
void Cvar_ResetCheats(void);
void Cvar_SetRange(cvar_t *var, float min, float max, bool integral);

// ---- Modules ----
// The flags a module may register a cvar with: it may give its own cvars the info
// flags, but never add them to a cvar the engine made (rconPassword registered as
// userinfo or serverinfo would be sent to others).
int Cvar_ModuleFlags(const char *name, int flags);
void Cvar_Register(vmCvar_t *vmCvar, const char *name, const char *defaultValue, int flags);
void Cvar_Update(vmCvar_t *vmCvar);

// ---- Info strings ----
// Every cvar with a flag of `mask`, newest first, as an info string in a static buffer
// (MAX_INFO_STRING, or BIG_INFO_STRING when big).
const char *Cvar_InfoString(int mask, bool big);
void Cvar_InfoStringBuffer(int mask, char *buffer, int size);

// ---- Console ----
bool Cvar_Command(void);  // the execution chain's cvar step; true when handled
void Cvar_Init(void);
// Frees every cvar and empties the table (process end and tests).
void Cvar_Shutdown(void);
void Cvar_ForEachCvar(nameCallback_t callback);
void Cvar_CompleteCvarName(char *args, int argNum);

// ---- Archive writer ----
// Receives each formatted "seta" line, newline included.
typedef void (*cvarLineSink_t)(void *context, const char *line);
void Cvar_WriteArchivedLines(cvarLineSink_t sink, void *context);
void Cvar_WriteArchived(fileHandle_t f);  // the same lines through FS_Printf

// Command handlers.
void Cvar_Toggle_f(void);
void Cvar_Cycle_f(void);
void Cvar_Set_f(void);
void Cvar_SetS_f(void);
void Cvar_SetU_f(void);
void Cvar_SetA_f(void);
void Cvar_Reset_f(void);
void Cvar_List_f(void);
void Cvar_Clean_f(void);
void Cvar_Restart_f(void);

#endif
