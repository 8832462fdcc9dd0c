// Console edit fields, Tab completion and the console history.
//
// Both consoles (the system console and the client's) edit a line in a field_t,
// complete command names, cvar names and arguments with the Tab key, and keep the
// entered lines in a history that survives restarts in "conhistory".
#ifndef COMMON_FIELD_H
#define COMMON_FIELD_H

#include "zu_shared.h"

// Limits.
#define MAX_EDIT_LINE 256              // one field's buffer, with its NUL
#define COMPLETION_MATCH_CHARS 1024    // the common prefix of the matches, with its NUL
#define COMMAND_HISTORY 64             // lines kept in the history ring
#define HISTORY_FILE "conhistory"      // in the home path's root
#define HISTORY_FILE_MAX_BYTES 16384   // read of the history file at start-up

// An edit line. cursor and scroll count UTF-8 characters from the start.
typedef struct {
  int cursor;
  int scroll;
  int widthInChars;
  char buffer[MAX_EDIT_LINE];
} field_t;

// ---- Fields ----
void Field_Clear(field_t *edit);
// The text (cut to the buffer at a character boundary), the cursor at its end and
// the scroll so that the cursor is inside the width.
void Field_Set(field_t *edit, const char *text);
int Field_CursorToOffset(const field_t *edit);  // byte offset of the cursor
int Field_ScrollToOffset(const field_t *edit);  // byte offset of the scroll position
int Field_OffsetToCursor(const field_t *edit, int offset);  // characters starting before offset

// ---- Completion ----
// Completes the field's text as a command line (command and cvar names, then the
// command's own arguments). Several matches are listed after "prompt" and the
// field's text.
void Field_AutoComplete(field_t *edit, const char *prompt);
// The completion core, also run by the argument completers on the rest of a line.
void Field_CompleteCommand(const char *text, bool doCommands, bool doCvars);
// Client binding commands: key names, team names first when flags has bit 1.
// Team names: "spectators" with bit 2, "default" with bit 4, then "humans", "aliens".
void Field_CompleteKeyName(int flags);
void Field_CompleteTeamName(int flags);
// An argument of a cgame command, completed by the cgame module.
void Field_CompleteCGame(int argNum);
// File names of a folder with an extension ("cfg"), optionally without it.
void Field_CompleteFilename(const char *folder, const char *extension, bool stripExtension);

// Argument completers of the cvar and script commands (Cmd_SetCompletion):
void Cvar_CompleteCvarName(char *args, int argNum);  // argument 2: cvar names
void Cmd_CompleteCfgName(char *args, int argNum);    // exec, execq: argument 2, ".cfg" files
void Cmd_CompleteAliasName(char *args, int argNum);  // alias, unalias: argument 2
void Cmd_CompleteDelayName(char *args, int argNum);  // undelay: argument 2
void Cmd_CompleteConcat(char *args, int argNum);     // concat: every argument, cvar names
void Cmd_CompleteIf(char *args, int argNum);         // if: arguments 5 and 6, cvar names
void Cmd_CompleteDelay(char *args, int argNum);      // delay: arguments 3 and 4, commands and cvars

// ---- History ----
// Loads "conhistory" (start-up); a missing file leaves the history empty.
void Com_LoadConsoleHistory(void);
// Writes "conhistory", oldest line first, readable by its owner only (it holds
// lines such as "rcon <password> ...").
void Com_SaveConsoleHistory(void);
// Stores an entered line (not empty, "/" or "\\", nor a repeat of the newest line)
// and saves the file; browsing starts again from the newest line.
void Com_HistoryAdd(const char *line);
// Browsing: the previous line (the oldest stays), and the next one or null past
// the newest.
const char *Com_HistoryPrev(void);
const char *Com_HistoryNext(void);
// Forgets every line (tests).
void Com_HistoryClear(void);

#endif
