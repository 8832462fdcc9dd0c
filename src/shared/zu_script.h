// Script tokens as modules receive them from the engine's precompiler: the token
// record of the script system calls, and the meaning of its type and subtype.
// Engine and game share this layout, so its offsets are pinned.
#ifndef ZU_SCRIPT_H
#define ZU_SCRIPT_H

#include <cstddef>
#include <cstdint>

#include "zu_shared.h"

// Token types.
#define TOKEN_STRING 1       // double-quoted text (quotes removed for modules)
#define TOKEN_LITERAL 2      // single-quoted text
#define TOKEN_NUMBER 3
#define TOKEN_NAME 4
#define TOKEN_PUNCTUATION 5

// Subtype bits of a number: one base, then either float or integer, then suffixes.
#define NUMBER_DECIMAL 0x0008
#define NUMBER_HEX 0x0100
#define NUMBER_OCTAL 0x0200
#define NUMBER_FLOAT 0x0800
#define NUMBER_INTEGER 0x1000
#define NUMBER_LONG 0x2000
#define NUMBER_UNSIGNED 0x4000

// Subtypes of punctuation: the row number in the lexer's punctuation table.
typedef enum {
  P_RSHIFT_ASSIGN = 1,  // >>=
  P_LSHIFT_ASSIGN,      // <<=
  P_PARMS,              // ...
  P_PRECOMPMERGE,       // ##
  P_LOGIC_AND,          // &&
  P_LOGIC_OR,           // ||
  P_LOGIC_GEQ,          // >=
  P_LOGIC_LEQ,          // <=
  P_LOGIC_EQ,           // ==
  P_LOGIC_UNEQ,         // !=
  P_MUL_ASSIGN,         // *=
  P_DIV_ASSIGN,         // /=
  P_MOD_ASSIGN,         // %=
  P_ADD_ASSIGN,         // +=
  P_SUB_ASSIGN,         // -=
  P_INC,                // ++
  P_DEC,                // --
  P_BIN_AND_ASSIGN,     // &=
  P_BIN_OR_ASSIGN,      // |=
  P_BIN_XOR_ASSIGN,     // ^=
  P_RSHIFT,             // >>
  P_LSHIFT,             // <<
  P_POINTERREF,         // ->
  P_CPP1,               // ::
  P_CPP2,               // .*
  P_MUL,                // *
  P_DIV,                // /
  P_MOD,                // %
  P_ADD,                // +
  P_SUB,                // -
  P_ASSIGN,             // =
  P_BIN_AND,            // &
  P_BIN_OR,             // |
  P_BIN_XOR,            // ^
  P_BIN_NOT,            // ~
  P_LOGIC_NOT,          // !
  P_LOGIC_GREATER,      // >
  P_LOGIC_LESS,         // <
  P_REF,                // .
  P_COMMA,              // ,
  P_SEMICOLON,          // ;
  P_COLON,              // :
  P_QUESTIONMARK,       // ?
  P_PARENTHESESOPEN,    // (
  P_PARENTHESESCLOSE,   // )
  P_BRACEOPEN,          // {
  P_BRACECLOSE,         // }
  P_SQBRACKETOPEN,      // [
  P_SQBRACKETCLOSE,     // ]
  P_BACKSLASH,          // a single backslash
  P_PRECOMP,            // #
  P_DOLLAR              // $
} punctuationId_t;

#define NUM_PUNCTUATIONS 52

// One token handed to a module.
typedef struct {
  int32_t type;         // TOKEN_*
  int32_t subtype;      // number bits, punctuation id, or text length
  int32_t intvalue;
  float floatvalue;
  char string[MAX_TOKEN_CHARS];
} sourceToken_t;

static_assert(sizeof(sourceToken_t) == 16 + MAX_TOKEN_CHARS, "sourceToken_t layout");
static_assert(offsetof(sourceToken_t, floatvalue) == 12, "sourceToken_t layout");
static_assert(offsetof(sourceToken_t, string) == 16, "sourceToken_t layout");

#endif
