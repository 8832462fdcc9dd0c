// Command buffer, tokenised command line and the registry of console commands.
//
// Console text from scripts, the command line, the consoles, key bindings, modules and
// the network is queued in one buffer, cut into lines, tokenised (with $cvar$
// substitution) and run through the execution chain: registered commands, cvars, the
// cgame, game and ui modules, and finally the server as a forwarded client command.
#ifndef COMMON_CMD_H
#define COMMON_CMD_H

#include "zu_shared.h"
#include "zu_services.h"

// Limits.
#define CBUF_MAX_SIZE 131072          // bytes of queued command text
#define CBUF_MAX_LINE 1024            // one line taken out of the buffer, with its NUL
#define CMD_MAX_ARGS 256              // arguments of one tokenised command
#define CMD_MAX_TOKEN_CHARS 8448      // token text of one command, NULs included
#define CMD_MAX_LINE_CHARS 8192       // one command line after substitution, with its NUL
#define CMD_QUOTE_BUFFERS 4           // rotating results of the quoting functions
#define CMD_QUOTE_CHARS 8192          // one quoting result, with its NUL
#define CMD_SUBST_VALUE_CHARS 256     // a cvar value read for $name$ substitution

// When Cbuf_ExecuteText runs its text: cbufExec_t in zu_services.h.

typedef void (*xcommand_t)(void);
typedef void (*xbuttoncommand_t)(int button);
// Completes the command line text for argument number argNum (1 = the command name).
typedef void (*completionFunc_t)(char *args, int argNum);
// Receives one name from Cmd_ForEachCommand (and Cvar_ForEachCvar).
typedef void (*nameCallback_t)(const char *name);

// One registered command. A null handler (and no user data) means the command belongs
// to a module: the execution chain passes it on.
typedef struct cmd_t {
  struct cmd_t *next;
  char *name;                       // small zone, owned by the record
  xcommand_t function;              // handler without arguments
  xbuttoncommand_t buttonFunction;  // handler of a button command
  int hasUserData;                  // 1 for button commands
  int userData;                     // the button number
  completionFunc_t complete;        // argument completion, or null
} cmd_t;

// ---- Command buffer ----
void Cbuf_Init(void);
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);  // text and a newline at the front
void Cbuf_Execute(void);                  // until empty or a wait is pending
void Cbuf_ExecuteText(int exec_when, const char *text);
// Stops buffer execution for the next `frames` calls of Cbuf_Execute (the wait command).
void Cbuf_Wait(int frames);
// Bytes currently queued (the text itself is not NUL-terminated).
int Cbuf_Size(void);

// ---- Tokenising and arguments ----
void Cmd_TokenizeString(const char *text);
void Cmd_TokenizeStringEx(const char *text, bool substitute);
// The tokeniser. With storeArgs the tokens, NUL-separated, become the current
// arguments; without, output receives the text with comments, quotes and escapes
// removed and tokens joined by single spaces. Never writes more than outSize bytes.
void Cmd_TokenizeCore(const char *text, char *output, int outSize, bool storeArgs);

int Cmd_Argc(void);
const char *Cmd_Argv(int n);  // "" when n is not below the count
void Cmd_ArgvBuffer(int n, char *buffer, int size);
const char *Cmd_Args(void);  // arguments 1.. quoted and joined
void Cmd_ArgsBuffer(char *buffer, int size);
const char *Cmd_QuotedArgsFrom(int n);
const char *Cmd_RawArgsFrom(int n);  // points into the line, as written
const char *Cmd_Line(void);          // the line as tokenised, after substitution
void Cmd_LineBuffer(char *buffer, int size);

// One saved copy of the tokenised command, for code that must tokenise other text
// while a command runs.
void Cmd_SaveCmdContext(void);
void Cmd_RestoreCmdContext(void);

// ---- Quoting ----
// Results rotate through CMD_QUOTE_BUFFERS buffers shared with Cmd_UnquoteString.
const char *Cmd_QuoteStringEx(const char *text, bool quote);
const char *Cmd_QuoteString(const char *text);
void Cmd_QuoteStringBuffer(const char *text, char *buffer, int size);
const char *Cmd_UnquoteString(const char *text);

// ---- Registry ----
void Cmd_AddCommand(const char *name, xcommand_t function);
int Cmd_AddButtonCommand(const char *name, int button);  // 1 when registered
void Cmd_RemoveCommand(const char *name);
// Removes the command only when it has no handler of its own (a module's).
void Cmd_RemoveModuleCommand(const char *name);
void Cmd_SetCompletion(const char *name, completionFunc_t complete);
bool Cmd_IsRegistered(const char *name);
void Cmd_ForEachCommand(nameCallback_t callback);
void Cmd_RunCompletion(const char *name, char *text, int argNum);
// The handler of the first command named `name` (case-insensitive), or null.
xcommand_t Cmd_FindHandler(const char *name);

void Cmd_PrintUsage(const char *syntax, const char *description);
void Cmd_ExecuteString(const char *text);

void Cmd_Init(void);
// Frees every registered command and empties the buffer and the tokenised command.
void Cmd_Shutdown(void);
void Cmd_CmdList_f(void);

#endif
