// Script lexer: C-like tokens (strings, literals, names, numbers with their values,
// longest-first punctuation) from a file of the virtual file system or a text in
// memory, with line tracking for messages. The precompiler is its only user.
#ifndef COMMON_SCRIPT_LEXER_H
#define COMMON_SCRIPT_LEXER_H

#include "zu_script.h"
#include "zu_shared.h"

#define MAX_SCRIPT_NAME 1024     // file name kept with a script
#define MAX_SCRIPT_MESSAGE 1024  // one formatted error or warning

// Strings, joined parts included, end before this many characters (quotes counted).
#define MAX_SCRIPT_STRING (MAX_TOKEN_CHARS - 2)

typedef struct scriptPunctuation_s {
  const char *text;
  int id;  // punctuationId_t
  struct scriptPunctuation_s *next;  // next in its first character's chain
} scriptPunctuation_t;

// One token. The text comes last so that the precompiler's token lists can store
// only the part of it that is used.
typedef struct scriptToken_s {
  int type;           // TOKEN_*
  int subtype;        // number bits, punctuation id, or text length
  uint32_t intValue;  // value of a number
  double floatValue;
  const char *whiteSpaceStart;  // white space and comments before the token
  const char *whiteSpaceEnd;
  int line;          // line on which the token starts
  int linesCrossed;  // lines passed since the previous token
  int expansionDepth;  // define expansions that produced this token (0: from a text)
  struct scriptToken_s *next;
  char text[MAX_TOKEN_CHARS];  // as written; strings keep their quotes
} scriptToken_t;

// One text being read. The text itself follows the record, NUL-terminated.
typedef struct scriptFile_s {
  char fileName[MAX_SCRIPT_NAME];
  char *buffer;      // start of the text
  char *scriptP;     // next character to read
  char *endP;        // one past the last character
  char *lastScriptP; // position before the last token
  const char *whiteSpaceP;     // white space before the last token
  const char *endWhiteSpaceP;
  int length;
  int line;
  int lastLine;
  const scriptPunctuation_t *punctuations;
  scriptPunctuation_t *const *punctuationTable;  // 256 chains, longest first
  struct scriptFile_s *next;  // the script this one interrupts (#include)
} scriptFile_t;

// Where Script_LoadFile gets whole files. The default reads through the virtual
// file system; tests and fuzzers install readers over memory. read returns the
// length and a NUL-terminated buffer, or -1 with a null buffer when the file is
// missing; release gives the buffer back.
typedef struct {
  int (*read)(const char *path, void **buffer);
  void (*release)(void *buffer);
} scriptFileReader_t;

// Installs a reader; null restores the virtual file system.
void Script_SetFileReader(const scriptFileReader_t *reader);

// A copy of a file or a text, or null when the file does not exist. Script_Free
// releases it.
scriptFile_t *Script_LoadFile(const char *path);
scriptFile_t *Script_LoadMemory(const char *text, int length, const char *name);
void Script_Free(scriptFile_t *script);

// 1 with the next token, 0 at the end of the text or on an error (printed).
int Script_ReadToken(scriptFile_t *script, scriptToken_t *token);

// Goes back to where the last token began, so that it is read again.
void Script_UnreadLastToken(scriptFile_t *script);

// True once reading has reached the end of the text (not merely stopped on an error).
bool Script_EndOfScript(const scriptFile_t *script);

// Removes a leading and a trailing double quote in place.
void Script_StripDoubleQuotes(char *text);

// "file %s, line %d: %s\n" with the script's name and current line.
void Script_Error(const scriptFile_t *script, const char *fmt, ...) ZU_PRINTF(2, 3);
void Script_Warning(const scriptFile_t *script, const char *fmt, ...) ZU_PRINTF(2, 3);

// The text of a punctuation id, or null for an id outside the table.
const char *Script_PunctuationText(int id);

#endif
