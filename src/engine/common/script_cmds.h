// Script commands: the control flow of the console language. Running script files
// with arguments (exec), the text of a cvar (vstr), aliases, waits and delayed
// commands, conditions on numbers, strings and held modifier keys (if, modcase),
// arithmetic on cvars (calc, math), concatenation and random values.
//
// Most of them finally put text at the front of the command buffer, so it runs
// before anything that was already queued.
#ifndef COMMON_SCRIPT_CMDS_H
#define COMMON_SCRIPT_CMDS_H

#include "zu_shared.h"
#include "common/cmd.h"

// Limits.
#define EXEC_NAME_CHARS 64         // a script name given to exec, with its NUL
#define MAX_DELAYED_COMMANDS 64    // pending delayed commands
#define DELAY_NAME_CHARS 1024      // a delayed command's name, with its NUL
#define DELAY_COMMAND_CHARS 1024   // a delayed command's text, with its NUL
#define CONCAT_MAX_CHARS 255       // the joined value of concat

// Flags of the arg_* cvars that exec sets: read only for the user, not archived.
#define ARG_CVAR_FLAGS (CVAR_ROM | CVAR_USER_CREATED | CVAR_TEMP)

// One alias. Newest first; each has a registered command of the same name whose
// handler is Cmd_RunAlias_f.
typedef struct alias_t {
  struct alias_t *next;
  char *name;     // small zone
  char *command;  // small zone
} alias_t;

// When a delayed command fires.
typedef enum {
  DELAY_MSEC = 0,   // fire value is a Sys_Milliseconds time
  DELAY_FRAMES = 1  // fire value counts client frames down
} delayKind_t;

// One slot of the delayed-command table; free while fire is 0.
typedef struct {
  char name[DELAY_NAME_CHARS];
  char command[DELAY_COMMAND_CHARS];
  int fire;
  int kind;  // delayKind_t
} delayedCmd_t;

// Modifier bits of "if" and "modcase".
#define MODIFIER_SHIFT 0x01
#define MODIFIER_CTRL 0x02
#define MODIFIER_ALT 0x04
#define MODIFIER_COMMAND 0x08
#define MODIFIER_MODE 0x10
#define MODIFIER_SUPER 0x20
#define MODIFIER_BITS 6

// Client key codes of the modifier keys.
#define KEYCODE_COMMAND 128
#define KEYCODE_ALT 136
#define KEYCODE_CTRL 137
#define KEYCODE_SHIFT 138
#define KEYCODE_SUPER 329
#define KEYCODE_MODE 331

// A parsed modifier list such as "shift,!alt". count is the number of bits set in
// both masks together; 0 means the text was empty or invalid.
typedef struct {
  int down;  // keys that must be held
  int up;    // keys that must not be held
  int count;
} modifierSet_t;

// Registers the script commands (Cmd_Init calls it) after dropping any aliases
// and delayed commands left from before.
void Cmd_InitScriptCommands(void);

// Reads a script (home root, then base root, then the search path; only paths the
// file system calls safe), strips its comments and inserts it at the front of the
// command buffer. 1 when found and queued, else 0.
int Cmd_ExecFile(const char *name);
// Sets arg_all, arg_count and arg_1.. from the current arguments starting at first.
void Cmd_SetArgCvars(int first);

modifierSet_t Cmd_ParseModifiers(const char *text);
bool Cmd_ModifiersHeld(modifierSet_t mods);

// One client frame of the delayed commands: fires those that are due.
void Cmd_DelayFrame(void);
// Every alias name, or the name of every pending delayed command (completion).
void Cmd_ForEachAlias(nameCallback_t callback);
void Cmd_ForEachDelay(nameCallback_t callback);

// Command handlers.
void Cmd_Exec_f(void);  // exec and execq
void Cmd_Vstr_f(void);
void Cmd_Echo_f(void);
void Cmd_Wait_f(void);
void Cmd_ModCase_f(void);
void Cmd_If_f(void);
void Cmd_Calc_f(void);
void Cmd_Math_f(void);
void Cmd_Concat_f(void);
void Cmd_Alias_f(void);
void Cmd_RunAlias_f(void);
void Cmd_UnAlias_f(void);
void Cmd_AliasList_f(void);
void Cmd_ClearAliases_f(void);
void Cmd_Delay_f(void);
void Cmd_Undelay_f(void);
void Cmd_UndelayAll_f(void);
void Cmd_Random_f(void);

#endif
