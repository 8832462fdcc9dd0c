// Edit fields, Tab completion and the console history.
#include "common/field.h"

#include <cctype>
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/script_cmds.h"
#include "common/translate.h"
#include "zu_string.h"

// Copies src into dest (size bytes) and cuts at a character boundary, so a cut
// never leaves half a UTF-8 sequence at the end.
static void Field_CopyWhole(char *dest, const char *src, int size) {
  if (size <= 0) {
    return;
  }
  int len = (int)strlen(src);
  if (len >= size) {
    len = size - 1;
    while (len > 0 && ((unsigned char)src[len] & 0xc0) == 0x80) {
      len--;
    }
  }
  memmove(dest, src, (size_t)len);
  dest[len] = '\0';
}

// ---------------------------------------------------------------------------
// Fields

void Field_Clear(field_t *edit) {
  memset(edit->buffer, 0, sizeof(edit->buffer));
  edit->cursor = 0;
  edit->scroll = 0;
}

void Field_Set(field_t *edit, const char *text) {
  Field_CopyWhole(edit->buffer, text ? text : "", sizeof(edit->buffer));
  edit->cursor = Zu_UTF8CharCount(edit->buffer);
  edit->scroll = edit->cursor < edit->widthInChars ? 0 : edit->cursor - edit->widthInChars + 1;
}

// The byte offset of the first chars characters.
static int Field_CharsToOffset(const field_t *edit, int chars) {
  int offset = 0;
  for (int i = 0; i < chars && edit->buffer[offset]; i++) {
    offset += Zu_UTF8SequenceLength(edit->buffer + offset);
  }
  return offset;
}

int Field_CursorToOffset(const field_t *edit) { return Field_CharsToOffset(edit, edit->cursor); }

int Field_ScrollToOffset(const field_t *edit) { return Field_CharsToOffset(edit, edit->scroll); }

int Field_OffsetToCursor(const field_t *edit, int offset) {
  int chars = 0;
  for (int i = 0; i < offset && i < (int)sizeof(edit->buffer) && edit->buffer[i];
       i += Zu_UTF8SequenceLength(edit->buffer + i)) {
    chars++;
  }
  return chars;
}

// ---------------------------------------------------------------------------
// Completion state: one completion at a time

static field_t *completionField;
static const char *completionPrompt = "";
static char completionString[MAX_STRING_CHARS];  // the partial word
static int matchCount;
static char shortestMatch[COMPLETION_MATCH_CHARS];

static void Field_ResetMatches(void) {
  matchCount = 0;
  shortestMatch[0] = '\0';
}

static bool Field_Matches(const char *s) {
  return s && !Zu_strnicmp(s, completionString, (int)strlen(completionString));
}

static void Field_FindMatch(const char *s) {
  if (!Field_Matches(s)) {
    return;
  }
  if (!matchCount) {
    Zu_strncpyz(shortestMatch, s, sizeof(shortestMatch));
  } else {
    // Cut the common prefix where the two differ (ignoring case) or s ends.
    for (int i = 0; shortestMatch[i]; i++) {
      if (tolower((unsigned char)shortestMatch[i]) != tolower((unsigned char)s[i])) {
        shortestMatch[i] = '\0';
        break;
      }
    }
  }
  matchCount++;
}

static void Field_PrintMatch(const char *s) {
  if (Field_Matches(s)) {
    Com_Printf("    %s\n", s);
  }
}

static void Field_PrintCvarMatch(const char *s) {
  if (Field_Matches(s)) {
    Com_Printf(" %s = \"%s\"\n", s, Cvar_VariableString(s));
  }
}

// Puts the matches' common prefix in place of the partial word. True when the
// completion is over (no match, or one, which also gets a trailing space); false
// when several matched, after printing the prompt and the field so the caller's
// listing follows them.
static bool Field_CompleteResult(void) {
  if (!matchCount || !completionField) {
    return true;
  }
  char *buffer = completionField->buffer;
  int offset = (int)strlen(buffer) - (int)strlen(completionString);
  if (offset < 0) {
    offset = 0;
  }
  Field_CopyWhole(buffer + offset, shortestMatch, (int)sizeof(completionField->buffer) - offset);
  completionField->cursor = Zu_UTF8CharCount(buffer);

  if (matchCount == 1) {
    Zu_strcat(buffer, sizeof(completionField->buffer), " ");
    completionField->cursor = Zu_UTF8CharCount(buffer);
    return true;
  }
  Com_Printf("%s^7%s\n", completionPrompt, buffer);
  return false;
}

// The first ';' that ends a command: outside double quotes and not escaped.
static const char *Field_FindUnquotedSemicolon(const char *s) {
  bool quoted = false;
  for (const char *p = s; *p; p++) {
    if (*p == '\\' && p[1]) {
      p++;
    } else if (*p == '"') {
      quoted = !quoted;
    } else if (*p == ';' && !quoted) {
      return p;
    }
  }
  return nullptr;
}

// Argument completers run the core again on the rest of their line; a line the
// tokeniser reads differently from its spaces must not make that endless.
#define COMPLETION_MAX_DEPTH 8
static int completionDepth;

static void Field_CompleteLine(const char *text, bool doCommands, bool doCvars) {
  // A command line after a ';' is completed in its own right: loop, not recurse,
  // so a line of many commands costs no stack.
  char rest[MAX_STRING_CHARS];
  for (;;) {
    char line[MAX_STRING_CHARS];
    Zu_strncpyz(line, Com_SkipDelimiters(text ? text : "", " \""), sizeof(line));
    Cmd_TokenizeString(line);
    int argc = Cmd_Argc();
    size_t len = strlen(line);
    int completionArgument;
    if (len && line[len - 1] == ' ') {
      completionString[0] = '\0';
      completionArgument = argc + 1;
    } else {
      Zu_strncpyz(completionString, Cmd_Argv(argc - 1), sizeof(completionString));
      completionArgument = argc;
    }

    // Completed lines read as commands: "\name ...".
    if (completionField) {
      char *buffer = completionField->buffer;
      if (buffer[0] == '/') {
        buffer[0] = '\\';
      } else if (buffer[0] && buffer[0] != '\\') {
        size_t n = strlen(buffer);
        if (n + 1 > sizeof(completionField->buffer) - 1) {
          return;
        }
        memmove(buffer + 1, buffer, n + 1);
        buffer[0] = '\\';
        completionField->cursor++;
      }
    }

    if (completionArgument > 1) {
      char base[MAX_STRING_CHARS];
      const char *name = Cmd_Argv(0);
      if (name[0] == '\\' || name[0] == '/') {
        name++;
      }
      Zu_strncpyz(base, name, sizeof(base));
      const char *semicolon = Field_FindUnquotedSemicolon(line);
      if (semicolon) {
        Zu_strncpyz(rest, semicolon + 1, sizeof(rest));
        text = rest;
        doCommands = doCvars = true;
        continue;
      }
      Cmd_RunCompletion(base, line, completionArgument);
      return;
    }

    const char *partial = completionString;
    if (partial[0] == '\\' || partial[0] == '/') {
      memmove(completionString, completionString + 1, strlen(completionString));
    }
    if (!completionString[0]) {
      return;
    }
    Field_ResetMatches();
    if (doCommands) Cmd_ForEachCommand(Field_FindMatch);
    if (doCvars) Cvar_ForEachCvar(Field_FindMatch);
    if (!Field_CompleteResult()) {
      if (doCommands) Cmd_ForEachCommand(Field_PrintMatch);
      if (doCvars) Cvar_ForEachCvar(Field_PrintCvarMatch);
    }
    return;
  }
}

void Field_CompleteCommand(const char *text, bool doCommands, bool doCvars) {
  if (completionDepth >= COMPLETION_MAX_DEPTH) {
    return;
  }
  completionDepth++;
  Field_CompleteLine(text, doCommands, doCvars);
  completionDepth--;
}

void Field_AutoComplete(field_t *edit, const char *prompt) {
  completionField = edit;
  completionPrompt = prompt ? prompt : "";
  Field_CompleteCommand(edit->buffer, true, true);
  completionField = nullptr;
}

// ---------------------------------------------------------------------------
// Name completers

static void Field_OfferTeamNames(int flags, void (*callback)(const char *)) {
  if (flags & 2) callback("spectators");
  if (flags & 4) callback("default");
  callback("humans");
  callback("aliens");
}

static void Field_OfferKeyNames(int flags, void (*callback)(const char *)) {
  if (flags & 1) {
    Field_OfferTeamNames(flags, callback);
  }
  CL_ForEachKeyName(callback);
}

void Field_CompleteKeyName(int flags) {
  Field_ResetMatches();
  Field_OfferKeyNames(flags, Field_FindMatch);
  if (!Field_CompleteResult()) {
    Field_OfferKeyNames(flags, Field_PrintMatch);
  }
}

void Field_CompleteTeamName(int flags) {
  Field_ResetMatches();
  Field_OfferTeamNames(flags, Field_FindMatch);
  if (!Field_CompleteResult()) {
    Field_OfferTeamNames(flags, Field_PrintMatch);
  }
}

void Field_CompleteCGame(int argNum) {
  Field_ResetMatches();
  CL_CompleteCGameCommand(Field_FindMatch, argNum);
  if (!Field_CompleteResult()) {
    CL_CompleteCGameCommand(Field_PrintMatch, argNum);
  }
}

void Field_CompleteFilename(const char *folder, const char *extension, bool stripExtension) {
  if (!FS_Initialized()) {
    return;
  }
  Field_ResetMatches();
  FS_CompleteFileNames(folder, extension, stripExtension, Field_FindMatch);
  if (!Field_CompleteResult()) {
    FS_CompleteFileNames(folder, extension, stripExtension, Field_PrintMatch);
  }
}

// Completes argument argNum as the start of a command line of the given kinds.
static void Field_CompleteFrom(char *args, int argNum, bool doCommands, bool doCvars) {
  const char *start = Com_SkipFields(args, argNum - 1, " ");
  if (start != args) {  // fewer fields than arguments: nothing to complete
    Field_CompleteCommand(start, doCommands, doCvars);
  }
}

void Cvar_CompleteCvarName(char *args, int argNum) {
  if (argNum == 2) {
    Field_CompleteFrom(args, argNum, false, true);
  }
}

void Cmd_CompleteCfgName(char *args, int argNum) {
  if (argNum == 2) {
    Field_CompleteFilename("", "cfg", false);
  }
}

void Cmd_CompleteAliasName(char *args, int argNum) {
  if (argNum == 2) {
    Field_ResetMatches();
    Cmd_ForEachAlias(Field_FindMatch);
    if (!Field_CompleteResult()) {
      Cmd_ForEachAlias(Field_PrintMatch);
    }
  }
}

void Cmd_CompleteDelayName(char *args, int argNum) {
  if (argNum == 2) {
    Field_ResetMatches();
    Cmd_ForEachDelay(Field_FindMatch);
    if (!Field_CompleteResult()) {
      Cmd_ForEachDelay(Field_PrintMatch);
    }
  }
}

void Cmd_CompleteConcat(char *args, int argNum) {
  if (argNum >= 2) {
    Field_CompleteFrom(args, argNum, false, true);
  }
}

void Cmd_CompleteIf(char *args, int argNum) {
  if (argNum == 5 || argNum == 6) {
    Field_CompleteFrom(args, argNum, false, true);
  }
}

void Cmd_CompleteDelay(char *args, int argNum) {
  if (argNum == 3 || argNum == 4) {
    Field_CompleteFrom(args, argNum, true, true);
  }
}

// ---------------------------------------------------------------------------
// History: a ring of COMMAND_HISTORY lines. historyHead counts the lines ever
// stored (the next goes to slot head mod COMMAND_HISTORY); historyBrowse is the
// line being shown, head when none is.

static char historyLines[COMMAND_HISTORY][MAX_EDIT_LINE];
static int historyHead;
static int historyBrowse;

static char *Field_HistorySlot(int counter) {
  return historyLines[((counter % COMMAND_HISTORY) + COMMAND_HISTORY) % COMMAND_HISTORY];
}

void Com_HistoryClear(void) {
  memset(historyLines, 0, sizeof(historyLines));
  historyHead = historyBrowse = 0;
}

void Com_LoadConsoleHistory(void) {
  Com_HistoryClear();
  if (!FS_Initialized()) {
    return;
  }
  fileHandle_t f = 0;
  int length = FS_SV_FOpenFileRead(HISTORY_FILE, &f);
  if (!f) {
    Com_Printf(Trans_Translate("Couldn't read %s.\n"), HISTORY_FILE);
    return;
  }
  static char text[HISTORY_FILE_MAX_BYTES + 1];
  int want = length < HISTORY_FILE_MAX_BYTES ? length : HISTORY_FILE_MAX_BYTES;
  int got = want > 0 ? FS_Read(text, want, f) : 0;
  FS_FCloseFile(f);
  if (got < 0) {
    got = 0;
  }
  text[got] = '\0';

  int lines = 0;
  const char *p = text;
  do {
    const char *end = strchr(p, '\n');
    int len = end ? (int)(end - p) : (int)strlen(p);
    if (len && p[len - 1] == '\r') {
      len--;
    }
    char line[HISTORY_FILE_MAX_BYTES + 1];
    memcpy(line, p, (size_t)len);
    line[len] = '\0';
    // Lines longer than a field are cut to it, as if they had been typed.
    Field_CopyWhole(historyLines[lines], line, MAX_EDIT_LINE);
    lines++;
    p = end ? end + 1 : p + len;
  } while (lines < COMMAND_HISTORY && *p);
  historyHead = historyBrowse = lines;
}

void Com_SaveConsoleHistory(void) {
  if (!FS_Initialized()) {
    return;  // before the file system the history lives in memory only
  }
  fileHandle_t f = FS_SV_FOpenFileWrite(HISTORY_FILE);
  if (!f) {
    Com_Printf(Trans_Translate("Couldn't write %s.\n"), HISTORY_FILE);
    return;
  }
  // Before any line is written: the file holds passwords typed with rcon.
  FS_RestrictPermissions(va("%s/%s", Cvar_VariableString("fs_homepath"), HISTORY_FILE));
  for (int i = 1; i < COMMAND_HISTORY; i++) {
    const char *line = Field_HistorySlot(historyHead + i);
    if (line[0]) {
      FS_Write(line, (int)strlen(line), f);
      FS_Write("\n", 1, f);
    }
  }
  FS_FCloseFile(f);
}

// Lines equal but for a leading '/' where the other has '\'.
static bool Field_SameCommand(const char *a, const char *b) {
  if ((a[0] == '/' || a[0] == '\\') && (b[0] == '/' || b[0] == '\\')) {
    a++;
    b++;
  }
  return !strcmp(a, b);
}

void Com_HistoryAdd(const char *text) {
  char line[MAX_EDIT_LINE];
  Field_CopyWhole(line, text ? text : "", sizeof(line));  // as it would be stored
  if (line[0] && strcmp(line, "/") && strcmp(line, "\\") &&
      !(historyHead > 0 && Field_SameCommand(line, Field_HistorySlot(historyHead - 1)))) {
    memcpy(Field_HistorySlot(historyHead), line, sizeof(line));
    historyHead++;
    Com_SaveConsoleHistory();
  }
  historyBrowse = historyHead;
}

const char *Com_HistoryPrev(void) {
  int previous = historyBrowse - 1;
  if (previous >= 0 && previous % COMMAND_HISTORY != historyHead % COMMAND_HISTORY &&
      Field_HistorySlot(previous)[0]) {
    historyBrowse = previous;
  }
  return Field_HistorySlot(historyBrowse);
}

const char *Com_HistoryNext(void) {
  if (historyBrowse != historyHead) {
    historyBrowse++;
  }
  return historyBrowse == historyHead ? nullptr : Field_HistorySlot(historyBrowse);
}
