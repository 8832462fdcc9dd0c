// Script lexer.
#include "common/script_lexer.h"

#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "common/files.h"
#include "common/memory.h"

// Rows in numbered order; the chain links are filled once, on first use.
static scriptPunctuation_t script_punctuations[NUM_PUNCTUATIONS + 1] = {
    {">>=", P_RSHIFT_ASSIGN, nullptr}, {"<<=", P_LSHIFT_ASSIGN, nullptr},
    {"...", P_PARMS, nullptr},         {"##", P_PRECOMPMERGE, nullptr},
    {"&&", P_LOGIC_AND, nullptr},      {"||", P_LOGIC_OR, nullptr},
    {">=", P_LOGIC_GEQ, nullptr},      {"<=", P_LOGIC_LEQ, nullptr},
    {"==", P_LOGIC_EQ, nullptr},       {"!=", P_LOGIC_UNEQ, nullptr},
    {"*=", P_MUL_ASSIGN, nullptr},     {"/=", P_DIV_ASSIGN, nullptr},
    {"%=", P_MOD_ASSIGN, nullptr},     {"+=", P_ADD_ASSIGN, nullptr},
    {"-=", P_SUB_ASSIGN, nullptr},     {"++", P_INC, nullptr},
    {"--", P_DEC, nullptr},            {"&=", P_BIN_AND_ASSIGN, nullptr},
    {"|=", P_BIN_OR_ASSIGN, nullptr},  {"^=", P_BIN_XOR_ASSIGN, nullptr},
    {">>", P_RSHIFT, nullptr},         {"<<", P_LSHIFT, nullptr},
    {"->", P_POINTERREF, nullptr},     {"::", P_CPP1, nullptr},
    {".*", P_CPP2, nullptr},           {"*", P_MUL, nullptr},
    {"/", P_DIV, nullptr},             {"%", P_MOD, nullptr},
    {"+", P_ADD, nullptr},             {"-", P_SUB, nullptr},
    {"=", P_ASSIGN, nullptr},          {"&", P_BIN_AND, nullptr},
    {"|", P_BIN_OR, nullptr},          {"^", P_BIN_XOR, nullptr},
    {"~", P_BIN_NOT, nullptr},         {"!", P_LOGIC_NOT, nullptr},
    {">", P_LOGIC_GREATER, nullptr},   {"<", P_LOGIC_LESS, nullptr},
    {".", P_REF, nullptr},             {",", P_COMMA, nullptr},
    {";", P_SEMICOLON, nullptr},       {":", P_COLON, nullptr},
    {"?", P_QUESTIONMARK, nullptr},    {"(", P_PARENTHESESOPEN, nullptr},
    {")", P_PARENTHESESCLOSE, nullptr}, {"{", P_BRACEOPEN, nullptr},
    {"}", P_BRACECLOSE, nullptr},      {"[", P_SQBRACKETOPEN, nullptr},
    {"]", P_SQBRACKETCLOSE, nullptr},  {"\\", P_BACKSLASH, nullptr},
    {"#", P_PRECOMP, nullptr},         {"$", P_DOLLAR, nullptr},
    {nullptr, 0, nullptr}};

static_assert(sizeof(script_punctuations) / sizeof(script_punctuations[0]) == NUM_PUNCTUATIONS + 1,
              "one row per punctuation id");

// One slot for each possible first byte of a token; a null slot means that no punctuation starts
// with that byte, and Script_ReadPunctuation then reports an error.
static scriptPunctuation_t *script_punctuationIndex[256];
static bool script_punctuationIndexBuilt;

static int Script_DefaultRead(const char *path, void **buffer) { return FS_ReadFile(path, buffer); }
static void Script_DefaultRelease(void *buffer) { FS_FreeFile(buffer); }

static const scriptFileReader_t script_defaultReader = {Script_DefaultRead, Script_DefaultRelease};
static scriptFileReader_t script_reader = script_defaultReader;

void Script_SetFileReader(const scriptFileReader_t *reader) {
  // The record is kept by value, so the caller's own copy need not outlive this call.
  script_reader = reader ? *reader : script_defaultReader;
}

const char *Script_PunctuationText(int id) {
  // Ids count from 1 in row order, so id 1 reads row 0, which is ">>=". The upper bound also keeps
  // the terminating row out of reach.
  if (id < 1 || id > NUM_PUNCTUATIONS) {
    return nullptr;
  }
  return script_punctuations[id - 1].text;
}

// Every chain runs longest first; rows of equal length keep table order. The table
// never changes, so all scripts share one index.
static void Script_BuildPunctuationIndex(void) {
  if (script_punctuationIndexBuilt) {
    return;
  }
  memset(script_punctuationIndex, 0, sizeof(script_punctuationIndex));
  for (int i = 0; script_punctuations[i].text; i++) {
    scriptPunctuation_t *p = &script_punctuations[i];
    size_t len = strlen(p->text);
    scriptPunctuation_t **link = &script_punctuationIndex[(byte)p->text[0]];
    // Stepping over entries of at least the same length puts a new row behind its equals and ahead
    // of shorter ones. The rows starting with '>' end up as ">>=", ">=", ">>", ">", so a short
    // operator cannot hide a longer one that begins with it.
    while (*link && strlen((*link)->text) >= len) {
      link = &(*link)->next;
    }
    p->next = *link;
    *link = p;
  }
  script_punctuationIndexBuilt = true;
}

static void Script_Message(const scriptFile_t *script, const char *fmt, va_list args) ZU_PRINTF(2, 0);
// Text beyond MAX_SCRIPT_MESSAGE - 1 characters is cut. The line printed is the one the reading
// position has reached, which can lie behind the start of the token in question.
static void Script_Message(const scriptFile_t *script, const char *fmt, va_list args) {
  char text[MAX_SCRIPT_MESSAGE];
  vsnprintf(text, sizeof(text), fmt, args);
  Com_Printf("file %s, line %d: %s\n", script->fileName, script->line, text);
}

// Only prints: the caller must still return its own failure value. Warnings come out in the same
// form, so the two differ only in what the caller does next.
void Script_Error(const scriptFile_t *script, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Script_Message(script, fmt, args);
  va_end(args);
}

void Script_Warning(const scriptFile_t *script, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Script_Message(script, fmt, args);
  va_end(args);
}

// Plain range tests do not depend on the locale and accept negative values from signed characters,
// which the <ctype.h> functions do not allow.
static bool Script_IsDigit(int c) { return c >= '0' && c <= '9'; }
static bool Script_IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool Script_IsNameChar(int c) { return Script_IsLetter(c) || Script_IsDigit(c) || c == '_'; }

// Value of a hexadecimal digit, or -1.
static int Script_HexDigit(int c) {
  if (Script_IsDigit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Skips blanks and comments. False at the end of the text (an unterminated
// comment included).
static bool Script_ReadWhiteSpace(scriptFile_t *script) {
  // A reference to the script's own position, so that each return below leaves the script where
  // reading stopped with nothing to write back.
  char *&p = script->scriptP;
  for (;;) {
    // Control bytes and bytes 128-255 (negative as signed chars) are all blanks.
    while ((signed char)*p <= ' ') {
      // The terminating NUL also passes the blank test above, so it has to be caught before the
      // step forward.
      if (!*p) {
        return false;
      }
      if (*p == '\n') {
        script->line++;
      }
      p++;
    }
    if (p[0] == '/' && p[1] == '/') {
      p += 2;
      // The newline that ends the comment is consumed below, outside the blank loop, and so has to
      // be counted there as well.
      while (*p != '\n') {
        if (!*p) {
          return false;
        }
        p++;
      }
      script->line++;
      p++;
      continue;
    }
    if (p[0] == '/' && p[1] == '*') {
      p += 2;
      while (!(p[0] == '*' && p[1] == '/')) {
        if (!*p) {
          return false;
        }
        if (*p == '\n') {
          script->line++;
        }
        p++;
      }
      p += 2;
      continue;
    }
    return true;
  }
}

// The character an escape sequence stands for; the position is on the backslash.
static int Script_ReadEscapeCharacter(scriptFile_t *script) {
  char *&p = script->scriptP;
  p++;
  int c;
  switch (*p) {
    case 'n': c = '\n'; break;
    case 'r': c = '\r'; break;
    case 't': c = '\t'; break;
    case 'v': c = '\v'; break;
    case 'b': c = '\b'; break;
    case 'f': c = '\f'; break;
    case 'a': c = '\a'; break;
    case '\\': c = '\\'; break;
    case '\'': c = '\''; break;
    case '"': c = '"'; break;
    case '?': c = '?'; break;
    case 'x': {
      p++;
      int value = 0;
      // The loop takes each hexadecimal digit that follows, even after the value is too large, so
      // that surplus digits do not turn into string text. "\x1FF" runs through 1, 31 and 511, and
      // is then clamped to 255 with a warning.
      for (int d; (d = Script_HexDigit(*p)) >= 0; p++) {
        if (value <= 255) {  // past 255 the value is clamped anyway
          value = value * 16 + d;
        }
      }
      if (value > 255) {
        Script_Warning(script, "too large value in escape character");
        value = 255;
      }
      return value;
    }
    default: {
      if (!Script_IsDigit(*p)) {
        // The character itself is read again as ordinary text.
        Script_Error(script, "unknown escape char");
        return 0;
      }
      // Digits without an 'x' are decimal, not octal as in C: "\101" gives 101, not 65.
      int value = 0;
      for (; Script_IsDigit(*p); p++) {
        if (value <= 255) {
          value = value * 10 + (*p - '0');
        }
      }
      if (value > 255) {
        Script_Warning(script, "too large value in escape character");
        value = 255;
      }
      return value;
    }
  }
  // Only the one-letter escapes get here. The numeric ones return earlier, because their loops
  // already stand behind the last digit.
  p++;
  return c;
}

// Reads a quoted text and the parts that follow it in the same kind of quote, so "a" "b" becomes
// the single token "ab". A newline inside a part is an error, but the parts may stand on different
// lines. The subtype counts both outer quotes: 4 for "ab".
static int Script_ReadString(scriptFile_t *script, scriptToken_t *token, int quote) {
  char *&p = script->scriptP;
  int len = 0;
  token->type = quote == '"' ? TOKEN_STRING : TOKEN_LITERAL;
  token->text[len++] = *p++;
  for (;;) {
    // The limit covers every joined part, so the closing quote always fits.
    if (len >= MAX_SCRIPT_STRING) {
      Script_Error(script, "string longer than MAX_TOKEN_CHARS = %d", MAX_TOKEN_CHARS);
      return 0;
    }
    // Tested before the quote, so that an escaped quote stays inside the text instead of ending
    // it.
    if (*p == '\\') {
      token->text[len++] = (char)Script_ReadEscapeCharacter(script);
    } else if (*p == quote) {
      p++;
      // Whether another part follows is known only after the white space has been read. If none
      // does, position and line go back, so that the next token still gets its own white space and
      // its count of crossed lines.
      char *after = p;
      int line = script->line;
      if (Script_ReadWhiteSpace(script) && *p == quote) {
        p++;  // the next part continues this token
        continue;
      }
      p = after;
      script->line = line;
      break;
    } else if (!*p) {
      Script_Error(script, "missing trailing quote");
      return 0;
    } else if (*p == '\n') {
      // Terminated early because the message prints what has been collected so far.
      token->text[len] = '\0';
      Script_Error(script, "newline inside string %s", token->text);
      return 0;
    } else {
      token->text[len++] = *p++;
    }
  }
  token->text[len++] = (char)quote;
  token->text[len] = '\0';
  token->subtype = len;
  return 1;
}

// The first character is taken unchecked, since Script_ReadToken has already seen a letter or an
// underscore. The length test keeps one place free for the terminator.
static int Script_ReadName(scriptFile_t *script, scriptToken_t *token) {
  char *&p = script->scriptP;
  int len = 0;
  token->type = TOKEN_NAME;
  do {
    if (len >= MAX_TOKEN_CHARS - 1) {
      Script_Error(script, "name longer than MAX_TOKEN_CHARS = %d", MAX_TOKEN_CHARS);
      return 0;
    }
    token->text[len++] = *p++;
  } while (Script_IsNameChar(*p));
  token->text[len] = '\0';
  token->subtype = len;
  return 1;
}

// Adds a digit to an integer value, stopping at the largest 32-bit unsigned value.
static uint32_t Script_AccumulateDigit(uint32_t value, uint32_t base, uint32_t digit) {
  // Testing before the multiplication keeps both the product and the sum from wrapping. With base
  // 10 and digit 5 the limit is 429496729, which still gives 4294967295; 429496730 is clamped. A
  // clamped value stays clamped through further digits.
  if (value > (UINT32_MAX - digit) / base) {
    return UINT32_MAX;
  }
  return value * base + digit;
}

// A double as a 32-bit unsigned value, truncated and clamped to the range.
static uint32_t Script_FloatToUnsigned(double f) {
  if (!(f > 0.0)) {  // NaN too
    return 0;
  }
  // Converting a double outside the target's range is undefined in C++, so the clamp has to come
  // before the cast.
  if (f >= 4294967295.0) {
    return UINT32_MAX;
  }
  return (uint32_t)f;
}

// Works from the finished token text, so the text must be terminated and the subtype's base and
// float bits set before the call. Suffix letters are not part of that text.
static void Script_NumberValue(scriptToken_t *token) {
  const char *c = token->text;
  token->intValue = 0;
  token->floatValue = 0;
  // Must come before the octal test, because "0.5" starts with a zero and carries both bits. For
  // "1.25" the sum goes 1, 1.2, 1.25, and the integer value becomes 1.
  if (token->subtype & NUMBER_FLOAT) {
    double f = 0;
    for (; Script_IsDigit(*c); c++) {
      f = f * 10.0 + (*c - '0');
    }
    if (*c == '.') {
      c++;
      double scale = 0.1;
      for (; Script_IsDigit(*c); c++) {
        f += (*c - '0') * scale;
        scale *= 0.1;
      }
    }
    token->floatValue = f;
    if (*c == '.') {
      return;  // a second point: the integer value stays 0
    }
    token->intValue = Script_FloatToUnsigned(f);
    return;
  }
  uint32_t value = 0;
  // "0x1F" skips its prefix and runs 1, 31; "017" skips the zero and runs 1, 15.
  if (token->subtype & NUMBER_HEX) {
    for (c += 2; *c; c++) {
      value = Script_AccumulateDigit(value, 16, (uint32_t)Script_HexDigit(*c));
    }
  } else if (token->subtype & NUMBER_OCTAL) {
    for (c += 1; *c; c++) {
      value = Script_AccumulateDigit(value, 8, (uint32_t)(*c - '0'));
    }
  } else {
    for (; *c; c++) {
      value = Script_AccumulateDigit(value, 10, (uint32_t)(*c - '0'));
    }
  }
  token->intValue = value;
  token->floatValue = (double)value;
}

// Entered on a digit, or on a point with a digit behind it. A sign is not part of the number; it
// arrives as a separate punctuation token.
static int Script_ReadNumber(scriptFile_t *script, scriptToken_t *token) {
  char *&p = script->scriptP;
  int len = 0;
  token->type = TOKEN_NUMBER;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    token->text[len++] = *p++;
    token->text[len++] = *p++;
    while (Script_HexDigit(*p) >= 0) {
      if (len >= MAX_TOKEN_CHARS - 1) {
        Script_Error(script, "hexadecimal number longer than MAX_TOKEN_CHARS = %d", MAX_TOKEN_CHARS);
        return 0;
      }
      token->text[len++] = *p++;
    }
    token->subtype = NUMBER_HEX;
  } else {
    // A leading zero suggests octal until an 8 or a 9 turns up, so "019" is the decimal 19 while
    // "017" is 15.
    bool octal = *p == '0';
    bool point = false;
    while (Script_IsDigit(*p) || *p == '.') {
      if (len >= MAX_TOKEN_CHARS - 2) {
        Script_Error(script, "number longer than MAX_TOKEN_CHARS = %d", MAX_TOKEN_CHARS);
        return 0;
      }
      if (*p == '.') {
        point = true;
      } else if (*p == '8' || *p == '9') {
        octal = false;
      }
      token->text[len++] = *p++;
    }
    token->subtype = octal ? NUMBER_OCTAL : NUMBER_DECIMAL;
    if (point) {
      token->subtype |= NUMBER_FLOAT;
    }
  }
  token->text[len] = '\0';
  // At most one 'l' and one 'u', in either order, so "10ul" and "10LU" are both complete. In
  // "10ll" the second letter is left to be read as a name, and so is the 'u' of "1.5u". Suffixes
  // show up in the subtype only.
  for (int i = 0; i < 2; i++) {
    if ((*p == 'l' || *p == 'L') && !(token->subtype & NUMBER_LONG)) {
      token->subtype |= NUMBER_LONG;
    } else if ((*p == 'u' || *p == 'U') && !(token->subtype & (NUMBER_UNSIGNED | NUMBER_FLOAT))) {
      token->subtype |= NUMBER_UNSIGNED;
    } else {
      break;
    }
    p++;
  }
  Script_NumberValue(token);
  if (!(token->subtype & NUMBER_FLOAT)) {
    token->subtype |= NUMBER_INTEGER;
  }
  return 1;
}

// The chain runs longest first, so the first match is the longest one and "<<=" is not split into
// "<<" and "=". On failure the position does not move, which lets Script_EndOfScript tell an error
// from the end of the text.
static int Script_ReadPunctuation(scriptFile_t *script, scriptToken_t *token) {
  for (const scriptPunctuation_t *punc = script->punctuationTable[(byte)*script->scriptP]; punc;
       punc = punc->next) {
    size_t len = strlen(punc->text);
    if (script->scriptP + len <= script->endP && !strncmp(script->scriptP, punc->text, len)) {
      memcpy(token->text, punc->text, len + 1);
      script->scriptP += len;
      token->type = TOKEN_PUNCTUATION;
      token->subtype = punc->id;
      return 1;
    }
  }
  Script_Error(script, "can't read token");
  return 0;
}

int Script_ReadToken(scriptFile_t *script, scriptToken_t *token) {
  // Saved before the white space is skipped, so that a token read again gets the same white space
  // and crossed lines.
  script->lastScriptP = script->scriptP;
  script->lastLine = script->line;
  // The text is cleared only as far as a reader may look.
  memset(token, 0, offsetof(scriptToken_t, text));
  token->text[0] = '\0';
  script->whiteSpaceP = script->scriptP;
  token->whiteSpaceStart = script->scriptP;
  if (!Script_ReadWhiteSpace(script)) {
    return 0;
  }
  script->endWhiteSpaceP = script->scriptP;
  token->whiteSpaceEnd = script->scriptP;
  token->line = script->line;
  // Newlines inside skipped comments count too. The precompiler finds the end of a directive by
  // this number: 0 means the token is still on the line of the previous one.
  token->linesCrossed = script->line - script->lastLine;

  int c = *script->scriptP;
  if (c == '"' || c == '\'') {
    return Script_ReadString(script, token, c);
  }
  // Looking one character ahead stays inside the text because of its terminator. A point without a
  // digit behind it goes on to the punctuation.
  if (Script_IsDigit(c) || (c == '.' && Script_IsDigit(script->scriptP[1]))) {
    return Script_ReadNumber(script, token);
  }
  if (Script_IsLetter(c) || c == '_') {
    return Script_ReadName(script, token);
  }
  return Script_ReadPunctuation(script, token);
}

// Goes back one token only, since a single position is saved; a second call in a row changes
// nothing.
void Script_UnreadLastToken(scriptFile_t *script) {
  script->scriptP = script->lastScriptP;
  script->line = script->lastLine;
}

bool Script_EndOfScript(const scriptFile_t *script) {
  // A NUL inside the text stops the reader as well, so it counts as the end even when endP lies
  // further on.
  return script->scriptP >= script->endP || !*script->scriptP;
}

void Script_StripDoubleQuotes(char *text) {
  if (*text == '"') {
    // The count of strlen(text) bytes, taken one further on, includes the terminator. The length
    // is then measured again, and its zero test covers a text that was a single quote.
    memmove(text, text + 1, strlen(text));
  }
  size_t len = strlen(text);
  if (len && text[len - 1] == '"') {
    text[len - 1] = '\0';
  }
}

scriptFile_t *Script_LoadMemory(const char *text, int length, const char *name) {
  // The sum of record, text and terminator is passed to Z_Malloc as an int, so a length that would
  // overflow it is refused.
  if (length < 0 || length > INT32_MAX - (int)sizeof(scriptFile_t) - 1) {
    return nullptr;
  }
  Script_BuildPunctuationIndex();
  // Z_Malloc clears the block, which also terminates the text.
  scriptFile_t *script = (scriptFile_t *)Z_Malloc((int)sizeof(scriptFile_t) + length + 1);
  snprintf(script->fileName, sizeof(script->fileName), "%s", name ? name : "");
  script->buffer = (char *)(script + 1);
  // With length 0 the text pointer is not touched and may be null.
  if (length) {
    memcpy(script->buffer, text, (size_t)length);
  }
  script->buffer[length] = '\0';
  script->scriptP = script->buffer;
  script->lastScriptP = script->buffer;
  script->endP = script->buffer + length;
  script->whiteSpaceP = script->buffer;
  script->endWhiteSpaceP = script->buffer;
  script->length = length;
  script->line = 1;
  script->lastLine = 1;
  script->punctuations = script_punctuations;
  script->punctuationTable = script_punctuationIndex;
  return script;
}

scriptFile_t *Script_LoadFile(const char *path) {
  // The file system treats an empty name as fatal; for a script it is only missing.
  if (!path || !*path) {
    return nullptr;
  }
  void *buffer = nullptr;
  int length = script_reader.read(path, &buffer);
  if (length < 0 || !buffer) {
    return nullptr;
  }
  // The script holds its own copy, so the reader's buffer goes back at once, even when no script
  // could be made from it.
  scriptFile_t *script = Script_LoadMemory((const char *)buffer, length, path);
  script_reader.release(buffer);
  return script;
}

void Script_Free(scriptFile_t *script) {
  if (script) {
    Z_Free(script);
  }
}
