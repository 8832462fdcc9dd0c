// Script precompiler.
#include "common/script_pc.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "common/memory.h"
#include "common/script_eval.h"
#include "zu_string.h"

// Slot 0 is not used, so that Source_OpenHandle can return 0 for failure.
static scriptSource_t *source_handles[MAX_SOURCE_HANDLES];
// Linked through next. Source_LoadSource copies the list into each new source, so a later change
// does not reach sources that are already open.
static scriptDefine_t *source_globalDefines;

// ---------------------------------------------------------------------------
// Messages

static void Source_Message(const scriptSource_t *source, const char *fmt, va_list args) ZU_PRINTF(2, 0);
static void Source_Message(const scriptSource_t *source, const char *fmt, va_list args) {
  char text[MAX_SCRIPT_MESSAGE];
  vsnprintf(text, sizeof(text), fmt, args);
  // The top of the stack is the file being read, so a message from inside an included file names
  // that file and its line.
  const scriptFile_t *script = source->scriptStack;
  Com_Printf("file %s, line %d: %s\n", script ? script->fileName : source->fileName,
             script ? script->line : 0, text);
}

void Source_Error(const scriptSource_t *source, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Source_Message(source, fmt, args);
  va_end(args);
}

void Source_Warning(const scriptSource_t *source, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Source_Message(source, fmt, args);
  va_end(args);
}

// ---------------------------------------------------------------------------
// Tokens in lists keep only the used part of their text.

static scriptToken_t *Source_AllocToken(const scriptToken_t *token, const char *text) {
  size_t len = strlen(text);
  // Only as much text is allocated as the token uses. A list token is therefore shorter than
  // scriptToken_t and must not be copied by plain assignment; Source_TokenOut copies it into a
  // full record.
  scriptToken_t *copy = (scriptToken_t *)Z_Malloc((int)(offsetof(scriptToken_t, text) + len + 1));
  memcpy(copy, token, offsetof(scriptToken_t, text));
  memcpy(copy->text, text, len + 1);
  copy->next = nullptr;
  return copy;
}

// A list token into a full record.
static void Source_TokenOut(scriptToken_t *out, const scriptToken_t *token) {
  memcpy(out, token, offsetof(scriptToken_t, text));
  strcpy(out->text, token->text);
  out->next = nullptr;
}

static bool Source_IsPunct(const scriptToken_t *token, int id) {
  return token->type == TOKEN_PUNCTUATION && token->subtype == id;
}

// A counted copy, or null (with the error) once the source holds too many.
static scriptToken_t *Source_NewToken(scriptSource_t *source, const scriptToken_t *token,
                                      const char *text) {
  // numTokens counts tokens held at this moment, in the pending list as well as in arguments and
  // expansions being built. Source_FreeTokens lowers it again.
  if (source->numTokens >= MAX_SOURCE_TOKENS) {
    Source_Error(source, "define expansion exceeds %d tokens", MAX_SOURCE_TOKENS);
    return nullptr;
  }
  source->numTokens++;
  return Source_AllocToken(token, text);
}

scriptToken_t *Source_CopyToken(scriptSource_t *source, const scriptToken_t *token) {
  return Source_NewToken(source, token, token->text);
}

// For counted lists only. The tokens owned by a define were never counted and go through
// Source_FreeDefineTokens; freeing them here would make numTokens too low.
void Source_FreeTokens(scriptSource_t *source, scriptToken_t *list) {
  while (list) {
    scriptToken_t *next = list->next;
    Z_Free(list);
    source->numTokens--;
    list = next;
  }
}

static void Source_FreeDefineTokens(scriptToken_t *list) {
  while (list) {
    scriptToken_t *next = list->next;
    Z_Free(list);
    list = next;
  }
}

// ---------------------------------------------------------------------------
// Reading below the directives

void Source_UnreadSourceToken(scriptSource_t *source, const scriptToken_t *token) {
  // Never refused: a token given back was just read, so the lists stay bounded.
  scriptToken_t *copy = Source_AllocToken(token, token->text);
  // Counted although the limit is not checked, because the read or the free that later removes the
  // token lowers the count.
  source->numTokens++;
  // The list works as a stack: what is given back last is read first. Two tokens must therefore be
  // given back in reverse order, as Source_UnreadNumber does with a number and its sign.
  copy->next = source->tokens;
  source->tokens = copy;
}

static void Source_PushIndent(scriptSource_t *source, int type, int skip) {
  sourceIndent_t *indent = (sourceIndent_t *)Z_Malloc(sizeof(sourceIndent_t));
  indent->type = type;
  indent->skip = skip;
  // Remembered so that an #else or #endif in an included file cannot act on a block of the file
  // that includes it.
  indent->script = source->scriptStack;
  indent->next = source->indentStack;
  source->indentStack = indent;
  // Counts the open blocks that skip, not just the innermost. If an outer block skips and an inner
  // condition is true, the count stays 1 and the inner text is still skipped.
  source->skip += skip != 0;
}

// Pops the innermost block, but only one opened in the current script. False when none.
static bool Source_PopIndent(scriptSource_t *source, int *type, int *skip) {
  sourceIndent_t *indent = source->indentStack;
  // With nothing to pop, the type is set to 0, which #elif and #else test in place of the return
  // value.
  if (!indent || indent->script != source->scriptStack) {
    *type = 0;
    *skip = 0;
    return false;
  }
  *type = indent->type;
  *skip = indent->skip;
  source->indentStack = indent->next;
  // Mirrors the count made in Source_PushIndent; the two must treat the skip value alike or the
  // skipping never balances.
  source->skip -= indent->skip != 0;
  Z_Free(indent);
  return true;
}

// Blocks left open by a script that has ended. They go even when it stopped on an
// error, so that no block outlives the script it names.
static void Source_CloseScriptIndents(scriptSource_t *source, bool report) {
  int type, skip;
  while (source->indentStack && source->indentStack->script == source->scriptStack) {
    if (report) {
      Source_Error(source, "missing #endif");
    }
    Source_PopIndent(source, &type, &skip);
  }
}

// Takes pending tokens first and only then reads from the script on top of the stack, moving back
// to the including script when an included one ends. Directives and defines are not looked at
// here.
int Source_ReadSourceToken(scriptSource_t *source, scriptToken_t *token) {
  if (source->tokens) {
    scriptToken_t *first = source->tokens;
    source->tokens = first->next;
    // The token keeps its linesCrossed, so one that was given back because it starts a new line is
    // recognised as such when it is read again.
    Source_TokenOut(token, first);
    Z_Free(first);
    source->numTokens--;
    return 1;
  }
  for (;;) {
    scriptFile_t *script = source->scriptStack;
    if (!script) {
      return 0;
    }
    if (Script_ReadToken(script, token)) {
      // Lines of included files that ended since the last token are added here. A script's line
      // number is at least 1, so the first token behind an included file has a count above 0, even
      // if nothing else separates them.
      token->linesCrossed += source->finishedLines;
      source->finishedLines = 0;
      return 1;
    }
    // "missing #endif" is reported only when the text really ran out, not when the lexer stopped
    // on an error it has already printed.
    Source_CloseScriptIndents(source, Script_EndOfScript(script));
    // The outermost script stays on the stack after its end, so that later messages still have a
    // file and line and another read simply returns 0 again.
    if (!script->next) {
      return 0;
    }
    // The including script goes on; its next token never joins the last line read.
    source->finishedLines += script->line;
    source->scriptStack = script->next;
    Script_Free(script);
  }
}

// Reads one token if it still belongs to the current line. A backslash is swallowed and lets the
// next token lie one line further on. In "1 \" followed by a line with "2", the 1 and the 2 are
// both delivered; a blank line after the backslash would end the line.
int Source_ReadLine(scriptSource_t *source, scriptToken_t *token) {
  int allowed = 0;
  do {
    if (!Source_ReadSourceToken(source, token)) {
      return 0;
    }
    if (token->linesCrossed > allowed) {
      // Given back with its line count unchanged, so that calling again at the end of a line keeps
      // returning 0 until somebody reads past it with Source_ReadSourceToken.
      Source_UnreadSourceToken(source, token);
      return 0;
    }
    allowed = 1;
  } while (Source_IsPunct(token, P_BACKSLASH));
  return 1;
}

// Drops the rest of the current line.
static void Source_SkipRestOfLine(scriptSource_t *source) {
  scriptToken_t token;
  while (Source_ReadLine(source, &token)) {
  }
}

// ---------------------------------------------------------------------------
// Defines

static int Source_NameHash(const char *name) {
  int hash = 0;
  for (int i = 0; name[i]; i++) {
    // Weighting by position separates names made of the same letters: "ab" sums to 23303 and "ba"
    // to 23302. The cast gives the same sum whether plain char is signed or not.
    hash += (i + 119) * (signed char)name[i];
  }
  // The shifts fold higher bits into the part that is kept. The mask gives a valid index even for
  // a negative sum, but reaches each bucket only while DEFINE_HASH_SIZE is a power of two.
  return (hash ^ (hash >> 10) ^ (hash >> 20)) & (DEFINE_HASH_SIZE - 1);
}

scriptDefine_t *Source_FindDefine(const scriptSource_t *source, const char *name) {
  for (scriptDefine_t *d = source->defineHash[Source_NameHash(name)]; d; d = d->hashNext) {
    if (!strcmp(d->name, name)) {
      return d;
    }
  }
  return nullptr;
}

// New entries go to the front of the bucket and no check for an equal name is made.
// Source_ParseDefine unlinks the old define first, which keeps names unique within a source.
static void Source_AddDefineToHash(scriptSource_t *source, scriptDefine_t *define) {
  int hash = Source_NameHash(define->name);
  define->hashNext = source->defineHash[hash];
  source->defineHash[hash] = define;
}

// Takes the define out of the hash without freeing it.
static scriptDefine_t *Source_UnlinkDefine(scriptSource_t *source, const char *name) {
  // The loop holds the address of the pointer that leads to the entry, so the first entry of a
  // bucket needs no special case. The define returned belongs to the caller.
  for (scriptDefine_t **link = &source->defineHash[Source_NameHash(name)]; *link;
       link = &(*link)->hashNext) {
    if (!strcmp((*link)->name, name)) {
      scriptDefine_t *define = *link;
      *link = define->hashNext;
      define->hashNext = nullptr;
      return define;
    }
  }
  return nullptr;
}

// The name sits in the same block, right behind the record, and so goes away with it. The
// remaining fields start as zero, which means no parameters and an empty body.
static scriptDefine_t *Source_NewDefine(const char *name) {
  size_t len = strlen(name);
  scriptDefine_t *define = (scriptDefine_t *)Z_Malloc((int)(sizeof(scriptDefine_t) + len + 1));
  define->name = (char *)(define + 1);
  memcpy(define->name, name, len + 1);
  return define;
}

// The define must already be out of its hash bucket or global list, because neither is touched
// here.
void Source_FreeDefine(scriptDefine_t *define) {
  if (!define) {
    return;
  }
  Source_FreeDefineTokens(define->parms);
  Source_FreeDefineTokens(define->tokens);
  Z_Free(define);
}

static scriptToken_t *Source_CopyDefineTokens(const scriptToken_t *list) {
  // tail is the address of the pointer to fill next, so the copies keep their order and an empty
  // list gives null.
  scriptToken_t *first = nullptr, **tail = &first;
  for (; list; list = list->next) {
    *tail = Source_AllocToken(list, list->text);
    tail = &(*tail)->next;
  }
  return first;
}

// Neither next nor hashNext is copied, so the copy belongs to no list yet and can be entered into
// a source's hash.
static scriptDefine_t *Source_CopyDefine(const scriptDefine_t *define) {
  scriptDefine_t *copy = Source_NewDefine(define->name);
  copy->numParms = define->numParms;
  copy->parms = Source_CopyDefineTokens(define->parms);
  copy->tokens = Source_CopyDefineTokens(define->tokens);
  return copy;
}

// The position returned is also the index of the matching argument list in Source_ExpandDefine, so
// parameters must stay in the order in which they were written.
static int Source_FindDefineParm(const scriptDefine_t *define, const char *name) {
  int i = 0;
  for (const scriptToken_t *p = define->parms; p; p = p->next, i++) {
    if (!strcmp(p->text, name)) {
      return i;
    }
  }
  return -1;
}

// "#define" after its keyword. The new define is entered before its body is read,
// so a failure leaves it defined up to that point; *made receives it.
static int Source_ParseDefine(scriptSource_t *source, scriptDefine_t **made) {
  scriptToken_t token;
  if (made) {
    *made = nullptr;
  }
  if (!Source_ReadLine(source, &token)) {
    Source_Error(source, "#define without name");
    return 0;
  }
  if (token.type != TOKEN_NAME) {
    Source_UnreadSourceToken(source, &token);
    Source_Error(source, "expected name after #define, found %s", token.text);
    return 0;
  }
  // The old define goes before the new one is entered, so a body that mentions the name does not
  // pick up the earlier meaning.
  scriptDefine_t *old = Source_UnlinkDefine(source, token.text);
  if (old) {
    Source_Warning(source, "redefinition of %s", token.text);
    Source_FreeDefine(old);
  }
  scriptDefine_t *define = Source_NewDefine(token.text);
  Source_AddDefineToHash(source, define);
  if (made) {
    *made = define;
  }
  if (!Source_ReadLine(source, &token)) {
    return 1;
  }
  // Parameters only when the parenthesis touches the name.
  if (Source_IsPunct(&token, P_PARENTHESESOPEN) && token.whiteSpaceStart == token.whiteSpaceEnd) {
    if (!Source_ReadLine(source, &token)) {
      Source_Error(source, "expected define parameter");
      return 0;
    }
    if (!Source_IsPunct(&token, P_PARENTHESESCLOSE)) {
      // Given back so that the loop below can treat the first parameter like the others.
      Source_UnreadSourceToken(source, &token);
      scriptToken_t **tail = &define->parms;
      for (;;) {
        if (!Source_ReadLine(source, &token)) {
          Source_Error(source, "expected define parameter");
          return 0;
        }
        if (token.type != TOKEN_NAME) {
          Source_Error(source, "invalid define parameter");
          return 0;
        }
        // Refused because Source_FindDefineParm stops at the first match, so the argument of a
        // second parameter of that name could not be reached.
        if (Source_FindDefineParm(define, token.text) >= 0) {
          Source_Error(source, "two the same define parameters");
          return 0;
        }
        *tail = Source_AllocToken(&token, token.text);
        tail = &(*tail)->next;
        define->numParms++;
        if (!Source_ReadLine(source, &token)) {
          Source_Error(source, "define parameters not terminated");
          return 0;
        }
        if (Source_IsPunct(&token, P_PARENTHESESCLOSE)) {
          break;
        }
        if (!Source_IsPunct(&token, P_COMMA)) {
          Source_Error(source, "define not terminated");
          return 0;
        }
      }
    }
    // A parameter list with nothing behind it is a valid define with an empty body.
    if (!Source_ReadLine(source, &token)) {
      return 1;
    }
  }
  scriptToken_t **tail = &define->tokens;
  scriptToken_t *last = nullptr;
  do {
    // Catches only the define's own name. A loop through another define, A to B to A, is stopped
    // during expansion by MAX_DEFINE_DEPTH. The continue jumps to the loop condition, which reads
    // the next token.
    if (token.type == TOKEN_NAME && !strcmp(token.text, define->name)) {
      Source_Warning(source, "recursive define (removed recursion)");
      continue;
    }
    // The white space pointers lead into the script's text, which may be freed before the define
    // is, so they are cleared. A line count of 0 keeps the body from looking like the start of a
    // new line.
    token.line = 0;
    token.linesCrossed = 0;
    token.whiteSpaceStart = nullptr;
    token.whiteSpaceEnd = nullptr;
    token.expansionDepth = 0;
    last = *tail = Source_AllocToken(&token, token.text);
    tail = &last->next;
  } while (Source_ReadLine(source, &token));
  // "##" pastes its two neighbours, so it can stand neither first nor last.
  if ((define->tokens && Source_IsPunct(define->tokens, P_PRECOMPMERGE)) ||
      (last && Source_IsPunct(last, P_PRECOMPMERGE))) {
    Source_Error(source, "define with misplaced ##");
    return 0;
  }
  return 1;
}

// Runs "#define" over a text of its own, into this source.
static int Source_DefineText(scriptSource_t *source, const char *text) {
  // The text is what would follow "#define", such as "B 5". Source_ReadEnum uses this to enter
  // each of its values.
  scriptFile_t *script = Script_LoadMemory(text, (int)strlen(text), "*extern");
  scriptFile_t *savedStack = source->scriptStack;
  scriptToken_t *savedTokens = source->tokens;
  int savedLines = source->finishedLines;
  source->scriptStack = script;
  // Pending tokens are read before any script, so they have to be set aside or the define would be
  // made from them instead of the text.
  source->tokens = nullptr;
  source->finishedLines = 0;
  int result = Source_ParseDefine(source, nullptr);
  // Releases what the parse gave back, so that the counted tokens of the borrowed list do not stay
  // in numTokens.
  Source_FreeTokens(source, source->tokens);
  // The temporary script is still on the stack here, because Source_ReadSourceToken does not
  // remove a script that has none below it.
  Script_Free(source->scriptStack);
  source->scriptStack = savedStack;
  source->tokens = savedTokens;
  source->finishedLines = savedLines;
  return result;
}

// ---------------------------------------------------------------------------
// Expansion

// Arguments and expansions also count against the source's lifetime budget, which
// ends defines that grow exponentially without holding many tokens at once.
static bool Source_AppendCopy(scriptSource_t *source, scriptToken_t ***tail,
                              const scriptToken_t *token, const char *text) {
  // expandedTokens is not lowered when tokens are freed, unlike numTokens, so it limits the work
  // done over the source's whole life.
  if (source->expandedTokens >= MAX_EXPANDED_TOKENS) {
    Source_Error(source, "defines expanded to more than %d tokens", MAX_EXPANDED_TOKENS);
    return false;
  }
  source->expandedTokens++;
  // tail is the caller's own append position and moves on with each copy. If no copy can be made
  // it stays put, and the list so far is still properly ended and can be freed.
  scriptToken_t *copy = Source_NewToken(source, token, text);
  if (!copy) {
    return false;
  }
  **tail = copy;
  *tail = &copy->next;
  return true;
}

// Reads the arguments of a define with parameters, after its name.
static int Source_ReadDefineParms(scriptSource_t *source, const scriptDefine_t *define,
                                  scriptToken_t **parms) {
  // Arguments are read below the define level, so a define used inside one is expanded only later,
  // when the finished expansion is read again. They may also run over several lines.
  scriptToken_t token;
  if (!Source_ReadSourceToken(source, &token)) {
    Source_Error(source, "define %s missing parms", define->name);
    return 0;
  }
  if (!Source_IsPunct(&token, P_PARENTHESESOPEN)) {
    Source_UnreadSourceToken(source, &token);
    Source_Error(source, "define %s missing parms", define->name);
    return 0;
  }
  // Both the array of tails and the caller's array of lists have MAX_DEFINE_PARMS entries, so this
  // check must come before either is indexed.
  if (define->numParms > MAX_DEFINE_PARMS) {
    Source_Error(source, "define with more than %d parameters", MAX_DEFINE_PARMS);
    return 0;
  }
  scriptToken_t **tails[MAX_DEFINE_PARMS];
  for (int i = 0; i < define->numParms; i++) {
    tails[i] = &parms[i];
  }
  int arg = 0;
  int depth = 0;
  bool lastComma = false;
  for (;;) {
    if (!Source_ReadSourceToken(source, &token)) {
      Source_Error(source, "define %s incomplete", define->name);
      return 0;
    }
    // Only commas outside inner parentheses separate arguments. In "F((a,b),c)" the first argument
    // is "(a,b)", because its comma is met at depth 1, and the second is "c".
    if (depth == 0 && Source_IsPunct(&token, P_COMMA)) {
      if (lastComma) {
        Source_Warning(source, "too many comma's");
      }
      lastComma = true;
      // Checked while counting up, so that arg always names an existing list when a token is
      // appended below.
      if (++arg >= define->numParms) {
        Source_Error(source, "define %s has too many parms", define->name);
        return 0;
      }
      continue;
    }
    lastComma = false;
    if (Source_IsPunct(&token, P_PARENTHESESOPEN)) {
      depth++;
    } else if (Source_IsPunct(&token, P_PARENTHESESCLOSE)) {
      // The parenthesis that matches the opening one ends the reading and is not stored; inner
      // ones belong to the argument.
      if (depth == 0) {
        break;
      }
      depth--;
    }
    // On failure the arguments collected so far stay in parms, and Source_ExpandDefine frees them.
    if (!Source_AppendCopy(source, &tails[arg], &token, token.text)) {
      return 0;
    }
  }
  // This index needs at least one parameter, which the caller makes sure of. An argument that was
  // left empty is a null list.
  if (!parms[define->numParms - 1]) {
    Source_Warning(source, "too few define parms");
  }
  return 1;
}

// Appends text to a name or string, cut so the result stays below MAX_TOKEN_CHARS.
static void Source_AppendText(char *dest, const char *text) {
  // dest must be a full buffer of MAX_TOKEN_CHARS, not the shortened text of a list token.
  size_t len = strlen(dest);
  snprintf(dest + len, MAX_TOKEN_CHARS - len, "%s", text);
}

// Joins two quoted texts, the first's closing and the second's opening quote
// dropped. False when the result would reach MAX_TOKEN_CHARS - 1 characters.
static bool Source_JoinStrings(char *dest, const char *second, bool cut) {
  // The second text's closing quote becomes that of the result: "ab" and "cd" give 3 characters
  // kept plus cd and a quote, which is "abcd". With cut set, a result that is too long is
  // shortened; otherwise dest is left unchanged.
  size_t len = strlen(dest);
  if (len && dest[len - 1] == '"') {
    len--;
  }
  if (*second == '"') {
    second++;
  }
  size_t add = strlen(second);
  if (len + add >= MAX_TOKEN_CHARS - 1) {
    if (!cut) {
      return false;
    }
    // Fills the buffer up to its last place, which takes the terminator. The last character copied
    // then gives way to the closing quote.
    add = MAX_TOKEN_CHARS - 1 - len;
    memcpy(dest + len, second, add);
    dest[len + add] = '\0';
    if (add) {
      dest[len + add - 1] = '"';  // keep it a quoted text
    }
    return true;
  }
  memcpy(dest + len, second, add + 1);
  return true;
}

// Joins the argument's texts into one quoted string token.
static bool Source_Stringize(scriptSource_t *source, scriptToken_t ***tail,
                             const scriptToken_t *arg, const scriptToken_t *where) {
  scriptToken_t token;
  // The "#" token supplies the remaining fields; only type, subtype and text are replaced.
  memcpy(&token, where, offsetof(scriptToken_t, text));
  token.type = TOKEN_STRING;
  token.text[0] = '"';
  token.text[1] = '\0';
  // The texts are joined without white space, so the argument "a + b" becomes "a+b" in quotes. An
  // empty argument gives an empty quoted string.
  for (; arg; arg = arg->next) {
    Source_AppendText(token.text, arg->text);
  }
  size_t len = strlen(token.text);
  // Source_AppendText can fill the buffer to MAX_TOKEN_CHARS - 1 characters. Stepping back by one
  // gives up the last of them, and the quote and the terminator both fit.
  if (len >= MAX_TOKEN_CHARS - 1) {
    len = MAX_TOKEN_CHARS - 2;  // room for the closing quote
  }
  token.text[len++] = '"';
  token.text[len] = '\0';
  token.subtype = (int)len;
  return Source_AppendCopy(source, tail, &token, token.text);
}

// Pastes every "a ## b" of the list into one token.
static bool Source_MergeTokens(scriptSource_t *source, scriptToken_t **list) {
  scriptToken_t **link = list;
  while (*link) {
    scriptToken_t *a = *link;
    scriptToken_t *op = a->next;
    // Only a "##" with a token on both sides is pasted. After a paste the link stays where it is,
    // so "a ## b ## c" first becomes "ab ## c" and then "abc".
    if (!op || !Source_IsPunct(op, P_PRECOMPMERGE) || !op->next) {
      link = &a->next;
      continue;
    }
    scriptToken_t *b = op->next;
    scriptToken_t merged;
    // The pasted text needs a full record, since a list token has room only for its own text.
    Source_TokenOut(&merged, a);
    // A name with a number behind it stays a name: "x" and "1" give "x1", which can itself be a
    // define when it is read again. A number in front is refused.
    if (a->type == TOKEN_NAME && (b->type == TOKEN_NAME || b->type == TOKEN_NUMBER)) {
      Source_AppendText(merged.text, b->text);
    } else if (a->type == TOKEN_STRING && b->type == TOKEN_STRING) {
      Source_JoinStrings(merged.text, b->text, true);
    } else {
      Source_Error(source, "can't merge %s with %s", a->text, b->text);
      return false;
    }
    merged.subtype = (int)strlen(merged.text);
    // The new token replaces three, so the count only falls.
    scriptToken_t *result = Source_AllocToken(&merged, merged.text);
    // b's successor has to be linked in before b is freed below.
    result->next = b->next;
    *link = result;
    Z_Free(a);
    Z_Free(op);
    Z_Free(b);
    source->numTokens -= 2;
  }
  return true;
}

static int Source_ExpandDefine(scriptSource_t *source, const scriptToken_t *defToken,
                               scriptDefine_t *define, scriptToken_t **expansion) {
  *expansion = nullptr;
  // Each expansion marks its tokens one level deeper than the name that caused it, so defines that
  // lead back to one another reach this limit instead of looping.
  if (defToken->expansionDepth >= MAX_DEFINE_DEPTH) {
    Source_Error(source, "define %s nested deeper than %d levels", define->name, MAX_DEFINE_DEPTH);
    return 0;
  }
  // Cleared so that the cleanup at the end can free the lists whichever step failed, including
  // before a single argument was read.
  scriptToken_t *parms[MAX_DEFINE_PARMS] = {};
  int numParms = define->numParms < MAX_DEFINE_PARMS ? define->numParms : MAX_DEFINE_PARMS;
  int result = 0;
  scriptToken_t *first = nullptr, **tail = &first;
  if (define->numParms > 0 && !Source_ReadDefineParms(source, define, parms)) {
    goto done;
  }
  for (const scriptToken_t *t = define->tokens; t; t = t->next) {
    if (Source_IsPunct(t, P_PRECOMP)) {
      int parm = t->next && t->next->type == TOKEN_NAME ? Source_FindDefineParm(define, t->next->text) : -1;
      if (parm < 0) {
        Source_Warning(source, "stringizing operator without define parameter");
        continue;  // the "#" is dropped
      }
      // The argument goes into the string as it was written, before any define in it has been
      // expanded.
      if (!Source_Stringize(source, &tail, parms[parm], t)) {
        goto done;
      }
      // Passes over the parameter's name, which the string has already replaced.
      t = t->next;
      continue;
    }
    int parm = t->type == TOKEN_NAME ? Source_FindDefineParm(define, t->text) : -1;
    if (parm >= 0) {
      // The argument is copied for each use, so a parameter may appear more than once: "x*x" with
      // the argument 3 gives 3*3. The original list is freed at the end.
      for (const scriptToken_t *a = parms[parm]; a; a = a->next) {
        if (!Source_AppendCopy(source, &tail, a, a->text)) {
          goto done;
        }
      }
    } else if (!Source_AppendCopy(source, &tail, t, t->text)) {
      goto done;
    }
  }
  // Pasting waits until the arguments are in place, so that "##" also works on what a parameter
  // stands for.
  if (!Source_MergeTokens(source, &first)) {
    goto done;
  }
  // Every token of the expansion stands where the name stood, one level deeper.
  for (scriptToken_t *t = first; t; t = t->next) {
    t->line = defToken->line;
    t->linesCrossed = 0;
    t->whiteSpaceStart = nullptr;
    t->whiteSpaceEnd = nullptr;
    t->expansionDepth = defToken->expansionDepth + 1;
  }
  *expansion = first;
  // The list now belongs to the caller, and clearing this pointer keeps the cleanup below from
  // freeing it.
  first = nullptr;
  result = 1;
done:
  Source_FreeTokens(source, first);
  for (int i = 0; i < numParms; i++) {
    Source_FreeTokens(source, parms[i]);
  }
  return result;
}

int Source_ExpandDefineIntoSource(scriptSource_t *source, const scriptToken_t *defToken,
                                  scriptDefine_t *define) {
  scriptToken_t *expansion;
  if (!Source_ExpandDefine(source, defToken, define, &expansion) || !expansion) {
    return 0;
  }
  scriptToken_t *last = expansion;
  while (last->next) {
    last = last->next;
  }
  // The expansion goes in front of the pending tokens and is read next, so names inside it are
  // looked up again in turn. Its tokens were counted when they were copied and are not counted
  // again here.
  last->next = source->tokens;
  source->tokens = expansion;
  return 1;
}

// ---------------------------------------------------------------------------
// Directives

static int Source_Directive_if_def(scriptSource_t *source, int type, const char *directive) {
  scriptToken_t token;
  if (!Source_ReadLine(source, &token)) {
    Source_Error(source, "%s without name", directive);
    return 0;
  }
  if (token.type != TOKEN_NAME) {
    Source_UnreadSourceToken(source, &token);
    Source_Error(source, "expected name after %s, found %s", directive, token.text);
    return 0;
  }
  bool defined = Source_FindDefine(source, token.text) != nullptr;
  // The block is opened even inside a skipped one, so that each #endif still finds its partner.
  // The skip value is true when the text is not to be read.
  Source_PushIndent(source, type, type == INDENT_IFDEF ? !defined : defined);
  return 1;
}

static int Source_Directive_ifdef(scriptSource_t *source) {
  return Source_Directive_if_def(source, INDENT_IFDEF, "#ifdef");
}

static int Source_Directive_ifndef(scriptSource_t *source) {
  return Source_Directive_if_def(source, INDENT_IFNDEF, "#ifndef");
}

static int Source_Directive_if(scriptSource_t *source) {
  int value;
  double floatValue;
  if (!Source_Evaluate(source, &value, &floatValue, true)) {
    return 0;
  }
  // A failed evaluation returns before this and opens no block.
  Source_PushIndent(source, INDENT_IF, value == 0);
  return 1;
}

static int Source_Directive_elif(scriptSource_t *source) {
  int type, skip;
  Source_PopIndent(source, &type, &skip);
  // Type 0 means there is no open block in this file; a block opened by the including file does
  // not count. After #else no further branch is accepted.
  if (!type || type == INDENT_ELSE) {
    Source_Error(source, "misplaced #elif");
    return 0;
  }
  int value;
  double floatValue;
  if (!Source_Evaluate(source, &value, &floatValue, true)) {
    return 0;
  }
  Source_PushIndent(source, INDENT_ELIF, value == 0);
  return 1;
}

static int Source_Directive_else(scriptSource_t *source) {
  int type, skip;
  Source_PopIndent(source, &type, &skip);
  if (!type) {
    Source_Error(source, "misplaced #else");
    return 0;
  }
  if (type == INDENT_ELSE) {
    Source_Error(source, "#else after #else");
    return 0;
  }
  Source_PushIndent(source, INDENT_ELSE, !skip);
  return 1;
}

static int Source_Directive_endif(scriptSource_t *source) {
  int type, skip;
  if (!Source_PopIndent(source, &type, &skip)) {
    Source_Error(source, "misplaced #endif");
    return 0;
  }
  return 1;
}

// Runs of slashes and backslashes become one '/', which every host accepts.
static void Source_ConvertPath(char *path) {
  // Works in place, which is possible because the output never gets ahead of the input. A path
  // like "maps\\x//y" becomes "maps/x/y", and a single slash at the start is kept.
  char *out = path;
  for (const char *in = path; *in; in++) {
    if (*in == '/' || *in == '\\') {
      if (out > path && out[-1] == '/') {
        continue;
      }
      *out++ = '/';
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

// Script names compare ignoring case, with either slash.
static bool Source_SameScriptName(const char *a, const char *b) {
  for (;; a++, b++) {
    int ca = *a == '\\' ? '/' : (*a >= 'A' && *a <= 'Z' ? *a - 'A' + 'a' : *a);
    int cb = *b == '\\' ? '/' : (*b >= 'A' && *b <= 'Z' ? *b - 'A' + 'a' : *b);
    if (ca != cb) {
      return false;
    }
    if (!ca) {
      return true;
    }
  }
}

static int Source_Directive_include(scriptSource_t *source) {
  // A skipped #include must not open its file. Its line is dropped here because the rest would
  // otherwise be read as ordinary tokens.
  if (source->skip > 0) {
    Source_SkipRestOfLine(source);
    return 1;
  }
  scriptToken_t token;
  char path[MAX_SOURCE_NAME];
  scriptFile_t *script = nullptr;
  if (!Source_ReadSourceToken(source, &token)) {
    Source_Error(source, "#include without file name");
    return 0;
  }
  if (token.linesCrossed > 0) {
    Source_UnreadSourceToken(source, &token);
    Source_Error(source, "#include without file name");
    return 0;
  }
  if (token.type == TOKEN_STRING) {
    Script_StripDoubleQuotes(token.text);
    Zu_strncpyz(path, token.text, sizeof(path));
    Source_ConvertPath(path);
    script = Script_LoadFile(path);
    // A quoted name is first tried as written and then behind the include path. path is
    // overwritten with the second attempt, so "not found" reports the last name tried.
    if (!script && source->includePath[0]) {
      char full[MAX_SOURCE_NAME];
      Com_sprintf(full, sizeof(full), "%s%s", source->includePath, token.text);
      Source_ConvertPath(full);
      Zu_strncpyz(path, full, sizeof(path));
      script = Script_LoadFile(path);
    }
  } else if (Source_IsPunct(&token, P_LOGIC_LESS)) {
    // The form in angle brackets uses only the include path. The lexer has split the name into
    // tokens, which are joined again below without the white space between them.
    Zu_strncpyz(path, source->includePath, sizeof(path));
    bool closed = false;
    // Read straight from the current script: ending it here would drop it from
    // the stack, and a file could then include itself for ever.
    for (;;) {
      scriptFile_t *current = source->scriptStack;
      // Settled before the read, because reading may take the last pending token, and a token
      // given back has to return to where it came from.
      bool fromScript = !source->tokens;
      if (fromScript ? !Script_ReadToken(current, &token) : !Source_ReadSourceToken(source, &token)) {
        break;
      }
      if (token.linesCrossed > 0) {
        // Given back to its script, not pushed: pushed tokens would come out
        // before the file about to be included.
        if (fromScript) {
          Script_UnreadLastToken(current);
        } else {
          Source_UnreadSourceToken(source, &token);
        }
        break;
      }
      if (Source_IsPunct(&token, P_LOGIC_GREATER)) {
        closed = true;
        break;
      }
      Zu_strcat(path, sizeof(path), token.text);
    }
    if (!closed) {
      Source_Warning(source, "#include missing trailing >");
    }
    if (!path[0]) {
      Source_Error(source, "#include without file name between < >");
      return 0;
    }
    Source_ConvertPath(path);
    script = Script_LoadFile(path);
  } else {
    Source_Error(source, "#include without file name");
    return 0;
  }
  if (!script) {
    Source_Error(source, "file %s not found", path);
    return 0;
  }
  // Counts the open scripts while their names are compared, so depth is the number of files on the
  // stack once the loop is done.
  int depth = 0;
  for (const scriptFile_t *s = source->scriptStack; s; s = s->next, depth++) {
    if (Source_SameScriptName(s->fileName, script->fileName)) {
      // Only the nested copy is dropped: returning 1 lets reading go on behind the directive.
      // Nesting too deep, below, returns 0 instead.
      Source_Error(source, "%s recursively included", script->fileName);
      Script_Free(script);
      return 1;
    }
  }
  // Names that differ but lead to the same file ("a", "./a") would nest for ever.
  if (depth >= MAX_INCLUDE_DEPTH) {
    Source_Error(source, "#include nested deeper than %d files", MAX_INCLUDE_DEPTH);
    Script_Free(script);
    return 0;
  }
  // The stack now owns the script. It is read before the rest of the including file, which goes on
  // behind the directive when this one ends.
  script->next = source->scriptStack;
  source->scriptStack = script;
  return 1;
}

static int Source_Directive_define(scriptSource_t *source) {
  if (source->skip > 0) {
    // A skipped body may hold "#" (stringizing), which must not start a directive.
    Source_SkipRestOfLine(source);
    return 1;
  }
  return Source_ParseDefine(source, nullptr);
}

static int Source_Directive_undef(scriptSource_t *source) {
  if (source->skip > 0) {
    Source_SkipRestOfLine(source);
    return 1;
  }
  scriptToken_t token;
  if (!Source_ReadLine(source, &token)) {
    Source_Error(source, "undef without name");
    return 0;
  }
  if (token.type != TOKEN_NAME) {
    Source_UnreadSourceToken(source, &token);
    Source_Error(source, "expected name, found %s", token.text);
    return 0;
  }
  // Undefining a name that is not defined does nothing, because Source_FreeDefine accepts the null
  // that comes back.
  Source_FreeDefine(Source_UnlinkDefine(source, token.text));
  return 1;
}

static int Source_Directive_line(scriptSource_t *source) {
  Source_Error(source, "#line directive not supported");
  return 0;
}

static int Source_Directive_error(scriptSource_t *source) {
  scriptToken_t token;
  if (!Source_ReadLine(source, &token)) {
    // Source_ReadLine may have left the first token of the next line in the record, so the text is
    // emptied before it is printed.
    token.text[0] = '\0';
  }
  Source_Error(source, "#error directive: %s", token.text);
  return 0;
}

static int Source_Directive_pragma(scriptSource_t *source) {
  Source_Warning(source, "#pragma directive not supported");
  Source_SkipRestOfLine(source);
  return 1;
}

// Gives an evaluation result back as a number, with a "-" in front when negative.
static void Source_UnreadNumber(scriptSource_t *source, int value, double floatValue, bool integer) {
  scriptToken_t token;
  memset(&token, 0, offsetof(scriptToken_t, text));
  const scriptFile_t *script = source->scriptStack;
  // Equal pointers mean no white space in front, and linesCrossed stays 0, so the result counts as
  // part of the current line.
  token.whiteSpaceStart = token.whiteSpaceEnd = script ? script->scriptP : nullptr;
  token.line = script ? script->line : 0;
  token.type = TOKEN_NUMBER;
  bool negative;
  if (integer) {
    negative = value < 0;
    // The text holds the magnitude, while intValue and floatValue keep the sign. Negating as
    // unsigned also works for the smallest integer: -2147483648 gives the text 2147483648 without
    // overflow.
    snprintf(token.text, sizeof(token.text), "%u", negative ? 0u - (unsigned)value : (unsigned)value);
    token.subtype = NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG;
    token.intValue = (uint32_t)value;
    token.floatValue = value;
  } else {
    negative = floatValue < 0;
    snprintf(token.text, sizeof(token.text), "%1.2f", fabs(floatValue));
    token.subtype = NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG;
    token.floatValue = floatValue;
    double t = std::trunc(floatValue);
    // NaN becomes 0 and values outside the 32-bit range are clamped, since casting them directly
    // would be undefined. For 2.75 the text is "2.75" and the integer value 2.
    int32_t i = !(t == t) ? 0 : t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : (int32_t)t;
    token.intValue = (uint32_t)i;
  }
  Source_UnreadSourceToken(source, &token);
  // Given back after the number and therefore read before it: -5 comes out as "-" followed by "5",
  // just as the lexer would split it.
  if (negative) {
    token.type = TOKEN_PUNCTUATION;
    token.subtype = P_SUB;
    strcpy(token.text, "-");
    token.intValue = 0;
    token.floatValue = 0;
    Source_UnreadSourceToken(source, &token);
  }
}

static int Source_Directive_eval(scriptSource_t *source) {
  int value;
  double floatValue;
  if (!Source_Evaluate(source, &value, &floatValue, true)) {
    return 0;
  }
  Source_UnreadNumber(source, value, floatValue, true);
  return 1;
}

static int Source_Directive_evalfloat(scriptSource_t *source) {
  int value;
  double floatValue;
  if (!Source_Evaluate(source, &value, &floatValue, false)) {
    return 0;
  }
  Source_UnreadNumber(source, value, floatValue, false);
  return 1;
}

typedef struct {
  const char *name;
  // Returns 1 to go on reading, or 0 to make the read that met the directive fail.
  int (*handler)(scriptSource_t *source);
} sourceDirective_t;

static const sourceDirective_t source_directives[] = {
    {"if", Source_Directive_if},         {"ifdef", Source_Directive_ifdef},
    {"ifndef", Source_Directive_ifndef}, {"elif", Source_Directive_elif},
    {"else", Source_Directive_else},     {"endif", Source_Directive_endif},
    {"include", Source_Directive_include}, {"define", Source_Directive_define},
    {"undef", Source_Directive_undef},   {"line", Source_Directive_line},
    {"error", Source_Directive_error},   {"pragma", Source_Directive_pragma},
    {"eval", Source_Directive_eval},     {"evalfloat", Source_Directive_evalfloat},
};

static int Source_ReadDirective(scriptSource_t *source) {
  scriptToken_t token;
  if (!Source_ReadSourceToken(source, &token)) {
    Source_Error(source, "found # without name");
    return 0;
  }
  if (token.linesCrossed > 0) {
    Source_UnreadSourceToken(source, &token);
    Source_Error(source, "found # at end of line");
    return 0;
  }
  if (token.type == TOKEN_NAME) {
    // Handlers are called inside skipped blocks too, because the conditionals must keep track of
    // nesting there. A handler that changes the source has to check the skip count itself, as
    // those for #include, #define and #undef do.
    for (const sourceDirective_t &d : source_directives) {
      if (!strcmp(d.name, token.text)) {
        return d.handler(source);
      }
    }
  }
  Source_Error(source, "unknown precompiler directive %s", token.text);
  return 0;
}

static int Source_ReadDollarDirective(scriptSource_t *source) {
  scriptToken_t token;
  if (!Source_ReadSourceToken(source, &token)) {
    Source_Error(source, "found $ without name");
    return 0;
  }
  if (token.linesCrossed > 0) {
    Source_UnreadSourceToken(source, &token);
    Source_Error(source, "found $ at end of line");
    return 0;
  }
  int value;
  double floatValue;
  // Unlike the "#" directives, this takes a parenthesised expression and can stand in the middle
  // of a line. The result is given back as a token and so takes the place of the whole
  // "$evalint(...)".
  if (token.type == TOKEN_NAME && !strcmp(token.text, "evalint")) {
    if (!Source_DollarEvaluate(source, &value, &floatValue, true)) {
      return 0;
    }
    Source_UnreadNumber(source, value, floatValue, true);
    return 1;
  }
  if (token.type == TOKEN_NAME && !strcmp(token.text, "evalfloat")) {
    if (!Source_DollarEvaluate(source, &value, &floatValue, false)) {
      return 0;
    }
    Source_UnreadNumber(source, value, floatValue, false);
    return 1;
  }
  Source_UnreadSourceToken(source, &token);
  Source_Error(source, "unknown precompiler directive %s", token.text);
  return 0;
}

// "enum { A, B = 5, C }": every entry becomes a numbered define.
static int Source_ReadEnum(scriptSource_t *source) {
  scriptToken_t token;
  if (!Source_ReadSourceToken(source, &token)) {
    Source_Error(source, "Found %s when expecting {", "end of file");
    return 0;
  }
  if (!Source_IsPunct(&token, P_BRACEOPEN)) {
    Source_Error(source, "Found %s when expecting {", token.text);
    return 0;
  }
  uint32_t value = 0;  // unsigned, so that counting past INT_MAX wraps
  for (;;) {
    if (!Source_ReadSourceToken(source, &token)) {
      Source_Error(source, "Found %s when expecting identifier", "end of file");
      return 0;
    }
    // Checked at the start of each entry, so both an empty list and a comma before the closing
    // brace are accepted.
    if (Source_IsPunct(&token, P_BRACECLOSE)) {
      break;
    }
    if (token.type != TOKEN_NAME) {
      Source_Error(source, "Found %s when expecting identifier", token.text);
      return 0;
    }
    char name[MAX_TOKEN_CHARS];
    // Saved because the same token record is needed for what follows the name.
    Zu_strncpyz(name, token.text, sizeof(name));
    if (!Source_ReadSourceToken(source, &token)) {
      Source_Error(source, "Found %s when expecting , or = or }", "end of file");
      return 0;
    }
    if (Source_IsPunct(&token, P_ASSIGN)) {
      bool negative = false;
      if (!Source_ReadSourceToken(source, &token)) {
        Source_Error(source, "Found %s when expecting integer", "end of file");
        return 0;
      }
      if (Source_IsPunct(&token, P_SUB)) {
        negative = true;
        if (!Source_ReadSourceToken(source, &token)) {
          Source_Error(source, "Found %s when expecting integer", "end of file");
          return 0;
        }
      }
      if (token.type != TOKEN_NUMBER || !(token.subtype & NUMBER_INTEGER)) {
        Source_Error(source, "Found %s when expecting integer", token.text);
        return 0;
      }
      if (negative && (token.subtype & NUMBER_UNSIGNED)) {
        Source_Warning(source, "Value in enumeration is negative and unsigned");
      }
      // For "= -5" this is 4294967291, which the casts below turn back into -5. Only a plain
      // integer with an optional minus is accepted here, not an expression.
      value = negative ? 0u - token.intValue : token.intValue;
      if (!Source_ReadSourceToken(source, &token)) {
        Source_Error(source, "Found %s when expecting , or }", "end of file");
        return 0;
      }
    }
    // The extra 32 characters hold the space, the sign and digits of an int, the newline and the
    // terminator.
    char text[MAX_TOKEN_CHARS + 32];
    snprintf(text, sizeof(text), "%s %d\n", name, (int)value);
    if (!Source_DefineText(source, text)) {
      Source_Error(source, "Couldn't add define to source: %s = %d", name, (int)value);
      return 0;
    }
    // The next entry goes on from here unless it sets its own value: "A, B = 5, C" defines A as 0,
    // B as 5 and C as 6.
    value++;
    if (Source_IsPunct(&token, P_COMMA)) {
      continue;
    }
    if (Source_IsPunct(&token, P_BRACECLOSE)) {
      break;
    }
    if (token.type == TOKEN_PUNCTUATION) {
      Source_Error(source, "Found %s when expecting , or }", token.text);
    } else {
      Source_Error(source, "Found %s when expecting , or = or }", token.text);
    }
    return 0;
  }
  // A semicolon after the closing brace is swallowed but not required; another token is given back
  // to be read normally.
  if (Source_ReadSourceToken(source, &token) && !Source_IsPunct(&token, P_SEMICOLON)) {
    Source_UnreadSourceToken(source, &token);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The token loop

// One token after directives, skipped blocks and define expansion; no joining.
static int Source_ReadExpandedToken(scriptSource_t *source, scriptToken_t *token) {
  for (;;) {
    if (!Source_ReadSourceToken(source, token)) {
      return 0;
    }
    // Directives come before the test for skipping, since an #else or #endif inside a skipped
    // block has to be seen for the block to end.
    if (token->type == TOKEN_PUNCTUATION && token->text[0] == '#') {
      if (!Source_ReadDirective(source)) {
        return 0;
      }
      continue;
    }
    if (token->type == TOKEN_PUNCTUATION && token->text[0] == '$') {
      if (!Source_ReadDollarDirective(source)) {
        return 0;
      }
      continue;
    }
    if (token->type == TOKEN_NAME && !Zu_stricmp(token->text, "enum")) {
      if (!Source_ReadEnum(source)) {
        return 0;
      }
      continue;
    }
    if (source->skip > 0) {
      continue;
    }
    if (token->type == TOKEN_NAME) {
      scriptDefine_t *define = Source_FindDefine(source, token->text);
      if (define) {
        // The expansion is now pending and the loop reads it from the start, so defines within
        // defines unfold one step at a time and directives in a body are obeyed.
        if (!Source_ExpandDefineIntoSource(source, token, define)) {
          return 0;
        }
        continue;
      }
    }
    return 1;
  }
}

int Source_ReadToken(scriptSource_t *source, scriptToken_t *token) {
  if (!Source_ReadExpandedToken(source, token)) {
    return 0;
  }
  // Strings that follow each other join into one. Skipped blocks are already
  // gone, so a skipped string never joins one that is read.
  if (token->type == TOKEN_STRING) {
    scriptToken_t next;
    // The lexer joins only strings that touch in the text. Here strings that come from defines, or
    // that were separated by directives, are joined as well.
    while (Source_ReadExpandedToken(source, &next)) {
      if (next.type != TOKEN_STRING) {
        // This token has already been through expansion, but it passes the same tests when it is
        // read again. Its line count is kept.
        Source_UnreadSourceToken(source, &next);
        break;
      }
      if (!Source_JoinStrings(token->text, next.text, false)) {
        Source_Error(source, "string longer than MAX_TOKEN_CHARS %d", MAX_TOKEN_CHARS);
        return 0;
      }
      token->subtype = (int)strlen(token->text);
    }
  }
  // The source keeps a copy of the last token delivered, with the joined text.
  Source_TokenOut(&source->token, token);
  return 1;
}

// ---------------------------------------------------------------------------
// Sources

static scriptSource_t *Source_Create(scriptFile_t *script, const char *name) {
  // Z_Malloc clears the block, so lists, counters and the skip count start empty. The script now
  // belongs to the source and is freed with it.
  scriptSource_t *source = (scriptSource_t *)Z_Malloc(sizeof(scriptSource_t));
  Zu_strncpyz(source->fileName, name, sizeof(source->fileName));
  source->scriptStack = script;
  source->defineHash = (scriptDefine_t **)Z_Malloc(DEFINE_HASH_SIZE * sizeof(scriptDefine_t *));
  return source;
}

scriptSource_t *Source_LoadSource(const char *path) {
  scriptFile_t *script = Script_LoadFile(path);
  if (!script) {
    return nullptr;
  }
  scriptSource_t *source = Source_Create(script, path);
  for (const scriptDefine_t *d = source_globalDefines; d; d = d->next) {
    // Each source gets its own copies, so an #undef or a redefinition in one file leaves the
    // global list and other sources alone.
    Source_AddDefineToHash(source, Source_CopyDefine(d));
  }
  return source;
}

void Source_FreeSource(scriptSource_t *source) {
  if (!source) {
    return;
  }
  while (source->scriptStack) {
    scriptFile_t *script = source->scriptStack;
    source->scriptStack = script->next;
    Script_Free(script);
  }
  Source_FreeTokens(source, source->tokens);
  for (int i = 0; i < DEFINE_HASH_SIZE; i++) {
    while (source->defineHash[i]) {
      scriptDefine_t *define = source->defineHash[i];
      source->defineHash[i] = define->hashNext;
      Source_FreeDefine(define);
    }
  }
  // Freed directly, because Source_PopIndent refuses blocks whose script is not the current one,
  // and the script stack is already empty here.
  while (source->indentStack) {
    sourceIndent_t *indent = source->indentStack;
    source->indentStack = indent->next;
    Z_Free(indent);
  }
  Z_Free(source->defineHash);
  Z_Free(source);
}

// Takes the text that would follow "#define" and parses it in a temporary source. The define
// returned belongs to the caller.
scriptDefine_t *Source_DefineFromString(const char *text) {
  scriptFile_t *script = Script_LoadMemory(text, (int)strlen(text), "*extern");
  scriptSource_t *source = Source_Create(script, "*extern");
  scriptDefine_t *define = nullptr;
  if (Source_ParseDefine(source, &define) && define) {
    // Taken out of the temporary source's hash, or Source_FreeSource below would free the define
    // that is about to be returned.
    Source_UnlinkDefine(source, define->name);
  } else {
    // After a failed parse a partial define may still be in the hash, where it is freed with the
    // source; the pointer must not be returned.
    define = nullptr;
  }
  Source_FreeSource(source);
  return define;
}

int Source_AddGlobalDefine(const char *text) {
  scriptDefine_t *define = Source_DefineFromString(text);
  if (!define) {
    return 0;
  }
  for (scriptDefine_t **link = &source_globalDefines; *link; link = &(*link)->next) {
    if (!strcmp((*link)->name, define->name)) {
      scriptDefine_t *old = *link;
      // A define of the same name is replaced in its place in the list, so a name occurs only once
      // and the source copies contain no duplicates.
      define->next = old->next;
      *link = define;
      Source_FreeDefine(old);
      return 1;
    }
  }
  define->next = source_globalDefines;
  source_globalDefines = define;
  return 1;
}

// Open sources are not affected, since they work on their own copies.
void Source_RemoveAllGlobalDefines(void) {
  while (source_globalDefines) {
    scriptDefine_t *define = source_globalDefines;
    source_globalDefines = define->next;
    Source_FreeDefine(define);
  }
}

// ---------------------------------------------------------------------------
// Module handles

static scriptSource_t *Source_FromHandle(int handle) {
  // Valid handles run from 1 to MAX_SOURCE_HANDLES - 1. A closed handle gives null as well, so
  // callers need a single test for both cases.
  if (handle < 1 || handle >= MAX_SOURCE_HANDLES) {
    return nullptr;
  }
  return source_handles[handle];
}

int Source_OpenHandle(const char *path) {
  int handle;
  // The lowest free slot is taken, so the number of a closed handle is given out again.
  for (handle = 1; handle < MAX_SOURCE_HANDLES; handle++) {
    if (!source_handles[handle]) {
      break;
    }
  }
  if (handle >= MAX_SOURCE_HANDLES) {
    return 0;
  }
  scriptSource_t *source = Source_LoadSource(path);
  if (!source) {
    return 0;
  }
  source_handles[handle] = source;
  return handle;
}

int Source_CloseHandle(int handle) {
  scriptSource_t *source = Source_FromHandle(handle);
  if (!source) {
    return 0;
  }
  Source_FreeSource(source);
  // Marks the slot as free and makes further calls with this handle return 0 instead of reaching
  // the freed source.
  source_handles[handle] = nullptr;
  return 1;
}

int Source_HandleReadToken(int handle, sourceToken_t *out) {
  scriptSource_t *source = Source_FromHandle(handle);
  if (!source) {
    return 0;
  }
  scriptToken_t token;
  int result = Source_ReadToken(source, &token);
  // Cleared before the result is checked, so after a failed read the caller finds an empty record
  // rather than the previous token.
  memset(out, 0, sizeof(*out));
  if (!result) {
    return 0;
  }
  Zu_strncpyz(out->string, token.text, sizeof(out->string));
  out->type = token.type;
  out->subtype = token.subtype;
  // The bits are kept, so values above 2147483647 come out negative: 4294967295 becomes -1.
  out->intvalue = (int32_t)token.intValue;
  // Values beyond a float's range become infinities rather than undefined casts.
  double f = token.floatValue;
  out->floatvalue = f > FLT_MAX ? INFINITY : f < -FLT_MAX ? -INFINITY : (float)f;
  // Only double-quoted strings lose their quotes; literals in single quotes keep theirs. The
  // subtype still counts them, so "ab" arrives as two characters with subtype 4.
  if (out->type == TOKEN_STRING) {
    Script_StripDoubleQuotes(out->string);
  }
  return 1;
}

int Source_HandleFileAndLine(int handle, char *name, int nameSize, int *line) {
  scriptSource_t *source = Source_FromHandle(handle);
  if (!source) {
    return 0;
  }
  // Either output may be left out by passing null.
  if (name && nameSize > 0) {
    Zu_strncpyz(name, source->fileName, nameSize);
  }
  if (line) {
    *line = source->scriptStack ? source->scriptStack->line : 0;
  }
  return 1;
}
