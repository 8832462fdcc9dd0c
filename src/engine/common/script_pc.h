// Script precompiler: sources read through the lexer with #include, #define macros
// (parameters, # and ##), conditional blocks, #eval and $eval arithmetic, enum
// declarations and joined strings. Modules reach it through small integer handles;
// global defines added by modules start every source opened afterwards.
#ifndef COMMON_SCRIPT_PC_H
#define COMMON_SCRIPT_PC_H

#include "common/script_lexer.h"
#include "zu_script.h"
#include "zu_shared.h"

#define MAX_SOURCE_HANDLES 64       // handles 1..63; 0 is never a handle
#define MAX_SOURCE_NAME MAX_QPATH   // name kept with a source, and include paths
#define DEFINE_HASH_SIZE 1024
#define MAX_DEFINE_PARMS 128
#define MAX_DEFINE_DEPTH 64         // nested expansions of one token
#define MAX_SOURCE_TOKENS 16384     // tokens a source holds outside its defines
#define MAX_EXPANDED_TOKENS (1 << 20)  // tokens made by expansion over a source's life
#define MAX_INCLUDE_DEPTH 32        // scripts on one source's stack

// Kinds of conditional block.
#define INDENT_IF 1
#define INDENT_ELSE 2
#define INDENT_ELIF 4
#define INDENT_IFDEF 8
#define INDENT_IFNDEF 16

typedef struct scriptDefine_s {
  char *name;  // stored right behind the record
  int numParms;
  scriptToken_t *parms;   // parameter names, in order
  scriptToken_t *tokens;  // body
  struct scriptDefine_s *next;      // next in the global define list
  struct scriptDefine_s *hashNext;  // next in its hash chain
} scriptDefine_t;

typedef struct sourceIndent_s {
  int type;  // INDENT_*
  int skip;  // 1 when the block is skipped
  const scriptFile_t *script;  // where the block was opened
  struct sourceIndent_s *next;
} sourceIndent_t;

typedef struct scriptSource_s {
  char fileName[MAX_SOURCE_NAME];
  char includePath[MAX_SOURCE_NAME];  // tried in front of #include names
  scriptFile_t *scriptStack;  // the script being read; next leads to its includer
  scriptToken_t *tokens;      // to be read again before the scripts
  scriptDefine_t **defineHash;
  sourceIndent_t *indentStack;  // innermost first
  int skip;              // blocks being skipped; tokens are dropped while above 0
  int numTokens;         // tokens held in lists outside the defines
  int expandedTokens;    // tokens made by define expansion so far
  int finishedLines;     // lines of included scripts ended since the last token
  scriptToken_t token;   // the last token returned
} scriptSource_t;

// ---------------------------------------------------------------------------
// Module handles

int Source_OpenHandle(const char *path);  // 1..63, or 0
int Source_CloseHandle(int handle);       // 1, or 0 for a bad handle
int Source_HandleReadToken(int handle, sourceToken_t *token);
// The source's name (cut to nameSize) and the line of the script being read.
int Source_HandleFileAndLine(int handle, char *name, int nameSize, int *line);

// Adds or replaces a global define from the text after "#define"; 1 when added.
int Source_AddGlobalDefine(const char *text);
// Frees every global define; sources already open keep their copies.
void Source_RemoveAllGlobalDefines(void);

// ---------------------------------------------------------------------------
// Sources

// Loads a file as a source with copies of the global defines; null when missing.
scriptSource_t *Source_LoadSource(const char *path);
void Source_FreeSource(scriptSource_t *source);

// 1 with the next fully preprocessed token, 0 at the end or on an error (printed).
int Source_ReadToken(scriptSource_t *source, scriptToken_t *token);

// A define parsed from the text after "#define", not entered anywhere; null on errors.
scriptDefine_t *Source_DefineFromString(const char *text);
void Source_FreeDefine(scriptDefine_t *define);

// "file %s, line %d: %s\n" with the current script's name and line.
void Source_Error(const scriptSource_t *source, const char *fmt, ...) ZU_PRINTF(2, 3);
void Source_Warning(const scriptSource_t *source, const char *fmt, ...) ZU_PRINTF(2, 3);

// ---------------------------------------------------------------------------
// Token reading below the directives, for the expression evaluator

// The next token from the pushed tokens or the scripts, unexpanded.
int Source_ReadSourceToken(scriptSource_t *source, scriptToken_t *token);
void Source_UnreadSourceToken(scriptSource_t *source, const scriptToken_t *token);
// A token only when it is on the current line (a backslash continues the line).
int Source_ReadLine(scriptSource_t *source, scriptToken_t *token);

scriptDefine_t *Source_FindDefine(const scriptSource_t *source, const char *name);
// Expands a define (reading its arguments) in front of the pushed tokens. 0 when
// the expansion failed or came out empty.
int Source_ExpandDefineIntoSource(scriptSource_t *source, const scriptToken_t *defToken,
                                  scriptDefine_t *define);

// Token lists held by a source count against MAX_SOURCE_TOKENS.
scriptToken_t *Source_CopyToken(scriptSource_t *source, const scriptToken_t *token);
void Source_FreeTokens(scriptSource_t *source, scriptToken_t *list);

#endif
