// Command buffer, tokeniser, quoting and the command registry.
#include "common/cmd.h"

#include <cstring>

#include "client/client.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/script_cmds.h"
#include "common/translate.h"
#include "server/server.h"
#include "zu_string.h"

// ---------------------------------------------------------------------------
// Command buffer

// The queued text has no terminating NUL: every scan is bounded by cbuf_size.
static char cbuf_data[CBUF_MAX_SIZE];
// Bytes in use at the front of cbuf_data. Executed lines are taken from the front and the rest
// moves down, so the oldest text sits at offset 0.
static int cbuf_size;
// Calls of Cbuf_Execute still to be cut short. It is counted down only while text is queued,
// because an empty buffer never enters the loop.
static int cbuf_wait;

void Cbuf_Init(void) {
  cbuf_size = 0;
  cbuf_wait = 0;
}

int Cbuf_Size(void) { return cbuf_size; }

// When a command run from the buffer sets this, the Cbuf_Execute call already running uses up the
// first count. With 1, that call stops and the next one goes on with the rest. Negative counts
// become 0.
void Cbuf_Wait(int frames) { cbuf_wait = frames > 0 ? frames : 0; }

void Cbuf_AddText(const char *text) {
  if (!text) {
    return;
  }
  size_t len = strlen(text);
  // The text goes in whole or not at all, and at least one byte stays free: with 131000 bytes
  // queued, 71 more fit and 72 are refused.
  if ((size_t)cbuf_size + len >= (size_t)CBUF_MAX_SIZE) {
    Com_Printf("%s", Trans_Translate("Cbuf_AddText: overflow\n"));
    return;
  }
  memcpy(cbuf_data + cbuf_size, text, len);
  cbuf_size += (int)len;
}

void Cbuf_InsertText(const char *text) {
  if (!text) {
    return;
  }
  size_t len = strlen(text);
  // The extra byte is for the newline that keeps the inserted text apart from the line behind it.
  // Here the buffer may be filled to its last byte.
  if ((size_t)cbuf_size + len + 1 > (size_t)CBUF_MAX_SIZE) {
    Com_Printf("%s", Trans_Translate("Cbuf_InsertText overflowed\n"));
    return;
  }
  // The queued text must move before the copy, and by memmove, since the old and new places
  // overlap.
  memmove(cbuf_data + len + 1, cbuf_data, (size_t)cbuf_size);
  memcpy(cbuf_data, text, len);
  cbuf_data[len] = '\n';
  cbuf_size += (int)len + 1;
}

// Takes one line at a time off the front and runs it. The size and the wait are read again on each
// pass, because the command just run may have queued text or asked for a wait.
void Cbuf_Execute(void) {
  // A copy on the stack, so the line survives when its command changes the buffer or calls
  // Cbuf_Execute again.
  char line[CBUF_MAX_LINE];

  while (cbuf_size > 0) {
    if (cbuf_wait > 0) {
      // The rest of the buffer waits for a later frame.
      cbuf_wait--;
      break;
    }

    // If only blanks are left, start reaches cbuf_size and an empty line is run, which does
    // nothing but empties the buffer.
    int start = 0;
    while (start < cbuf_size &&
           (cbuf_data[start] == ' ' || cbuf_data[start] == '\t' || cbuf_data[start] == '\n')) {
      start++;
    }

    int end = start;
    bool quotes = false;
    // A semicolon ends the line only outside quotes, while a newline or carriage return ends it
    // even inside them, so an unclosed quote cannot swallow the next line. For example, say
    // "a;b";quit gives say "a;b" and then quit.
    for (; end < cbuf_size; end++) {
      char c = cbuf_data[end];
      if (c == '\\' && end + 1 < cbuf_size && cbuf_data[end + 1] != '\0') {
        end++;  // an escaped byte never ends the line
        continue;
      }
      if (c == '"') {
        quotes = !quotes;
      }
      if ((!quotes && c == ';') || c == '\n' || c == '\r') {
        break;
      }
    }

    // A longer line is cut; the byte at the cut is consumed as if it ended the line.
    if (end - start >= CBUF_MAX_LINE - 1) {
      end = start + CBUF_MAX_LINE - 1;
    }

    int len = end - start;
    memcpy(line, cbuf_data + start, (size_t)len);
    line[len] = '\0';

    // Remove the line before running it: the command may insert text in front of
    // what remains.
    int consumed = end < cbuf_size ? end + 1 : end;
    cbuf_size -= consumed;
    memmove(cbuf_data, cbuf_data + consumed, (size_t)cbuf_size);

    Cmd_ExecuteString(line);
  }
}

void Cbuf_ExecuteText(int exec_when, const char *text) {
  switch (exec_when) {
    case EXEC_NOW:
      // Text given here runs as a single command: semicolons and newlines are split only by
      // Cbuf_Execute, so in this path they do not start a second one. Null or empty text runs the
      // queued buffer instead.
      if (text && text[0]) {
        Com_DPrintf("^3EXEC_NOW %s\n", text);
        Cmd_ExecuteString(text);
      } else {
        Com_DPrintf("^3EXEC_NOW %.*s\n", cbuf_size, cbuf_data);
        Cbuf_Execute();
      }
      break;
    case EXEC_INSERT:
      Cbuf_InsertText(text);
      break;
    case EXEC_APPEND:
      Cbuf_AddText(text);
      break;
    default:
      Com_Error(ERR_FATAL, "Cbuf_ExecuteText: bad exec_when");
  }
}

// ---------------------------------------------------------------------------
// Tokenised command

// Arguments are kept as offsets into tokenized so that the whole record can be
// copied to the backup and back.
typedef struct {
  // Number of valid entries in argOffset. Cmd_Argv checks against it, so setting it to 0 is enough
  // to drop all arguments.
  int argc;
  int argOffset[CMD_MAX_ARGS];
  // Large enough for any line: each input byte yields at most one output byte, and each argument
  // adds one NUL, so 8191 + 256 = 8447 bytes, plus the final NUL.
  char tokenized[CMD_MAX_TOKEN_CHARS];
  char line[CMD_MAX_LINE_CHARS];
} cmdContext_t;

static cmdContext_t cmd_ctx;
static cmdContext_t cmd_savedCtx;

// There is a single backup, so saves do not nest: a second save before the restore overwrites the
// first.
void Cmd_SaveCmdContext(void) { memcpy(&cmd_savedCtx, &cmd_ctx, sizeof(cmd_ctx)); }

void Cmd_RestoreCmdContext(void) { memcpy(&cmd_ctx, &cmd_savedCtx, sizeof(cmd_ctx)); }

// Bytes are compared as signed, so bytes of 0x80 and above are never blank.
static inline bool Cmd_IsBlank(signed char c) { return c > 0 && c <= ' '; }
// Unlike Cmd_IsBlank this accepts the NUL, so a token stops at the end of the text, whereas
// skipping blanks never runs past it.
static inline bool Cmd_EndsToken(signed char c) { return c >= 0 && c <= ' '; }
// Space is left out, so a backslash before a space keeps the space in the token.
static inline bool Cmd_IsControl(signed char c) { return c >= 0 && c < ' '; }

// With storeArgs the offsets recorded in cmd_ctx are positions in output, so they mean something
// to Cmd_Argv only when output is cmd_ctx.tokenized. Without it cmd_ctx is left alone.
void Cmd_TokenizeCore(const char *text, char *output, int outSize, bool storeArgs) {
  if (!output || outSize < 1) {
    return;
  }
  int out = 0;
  bool lastWasSeparator = false;
  // Everything is bounded by outSize - 1 so the final NUL always fits.
  auto emit = [&](char c) {
    if (out >= outSize - 1) {
      return false;
    }
    output[out++] = c;
    return true;
  };

  if (storeArgs) {
    cmd_ctx.argc = 0;
  }
  const signed char *p = reinterpret_cast<const signed char *>(text ? text : "");

  for (;;) {
    // Arguments beyond CMD_MAX_ARGS are dropped without a message.
    if (storeArgs && cmd_ctx.argc == CMD_MAX_ARGS) {
      break;
    }
    while (Cmd_IsBlank(*p)) {
      p++;
    }
    if (!*p) {
      break;
    }
    // Comment starts are looked for only where a token would begin, so a//b stays one argument. A
    // block comment that is never closed drops the rest of the text.
    if (p[0] == '/' && p[1] == '/') {
      break;  // the rest of the line is a comment
    }
    if (p[0] == '/' && p[1] == '*') {
      const char *close = strstr(reinterpret_cast<const char *>(p + 2), "*/");
      if (!close) {
        break;
      }
      p = reinterpret_cast<const signed char *>(close + 2);
      continue;
    }

    if (storeArgs) {
      // Recorded before any character is read, so an empty pair of quotes still counts as an
      // argument of length zero.
      cmd_ctx.argOffset[cmd_ctx.argc++] = out;
    }
    lastWasSeparator = false;

    while (!Cmd_EndsToken(*p)) {
      // Quotes may open and close inside a token without ending it: a"b c"d becomes the single
      // argument ab cd. A missing closing quote extends the token to the end of the text.
      if (*p == '"') {
        p++;
        for (;;) {
          signed char c = *p;
          if (c == '"') {
            p++;
            break;
          }
          if (!c) {
            break;
          }
          if (c == '\\') {
            signed char n = p[1];
            if (Cmd_IsControl(n)) {
              // An escaped control byte closes the quoted part; it is skipped
              // unless it is the end of the text.
              p++;
              if (n) {
                p++;
              }
              break;
            }
            emit((char)n);
            p += 2;
            continue;
          }
          emit((char)c);
          p++;
        }
        continue;
      }
      if (*p == '\\') {
        if (Cmd_IsControl(p[1])) {
          p++;  // an escaped control byte ends the token
          break;
        }
        emit((char)p[1]);
        p += 2;
        continue;
      }
      emit((char)*p);
      p++;
    }

    lastWasSeparator = emit(storeArgs ? '\0' : ' ');
    if (!*p) {
      break;
    }
  }

  if (lastWasSeparator && out > 0) {
    out--;  // the final separator becomes the terminator
  }
  output[out] = '\0';
}

// Keeps the line in cmd_ctx.line, substituted if asked, and splits that copy into arguments. The
// text must not point into cmd_ctx.line, whose first byte is cleared before the text is read.
void Cmd_TokenizeStringEx(const char *text, bool substitute) {
  cmd_ctx.argc = 0;
  cmd_ctx.line[0] = '\0';
  if (!text) {
    return;
  }

  const int limit = CMD_MAX_LINE_CHARS - 1;
  char *line = cmd_ctx.line;
  int out = 0;

  if (!substitute) {
    size_t len = strnlen(text, (size_t)limit);
    memcpy(line, text, len);
    out = (int)len;
  } else {
    static char name[CMD_MAX_LINE_CHARS];
    const char *p = text;
    while (*p && out < limit) {
      if (*p == '\\') {
        // An escaped byte, '$' included, reaches the tokeniser unchanged.
        line[out++] = *p++;
        if (*p && out < limit) {
          line[out++] = *p++;
        }
        continue;
      }
      if (*p == '$') {
        // A '$' without a partner is copied as an ordinary character.
        const char *close = strchr(p + 1, '$');
        if (!close) {
          line[out++] = *p++;
          continue;
        }
        size_t nameLen = (size_t)(close - (p + 1));
        p = close + 1;
        if (nameLen >= sizeof(name)) {
          continue;  // longer than any line: no cvar has such a name
        }
        // p has already moved past the closing '$', so the start of the name is found by counting
        // back from close.
        memcpy(name, close - nameLen, nameLen);
        name[nameLen] = '\0';
        // An unknown name leaves nothing behind: the whole reference, both '$' included, vanishes
        // from the line.
        if (!Cvar_FindVar(name)) {
          continue;
        }
        char value[CMD_SUBST_VALUE_CHARS];
        Cvar_GetStringBuffer(name, value, sizeof(value));
        // Escaped so that quotes, '$', ';' and comment starts in the value stay
        // plain characters of the argument.
        const char *escaped = Cmd_QuoteStringEx(value, false);
        // Blanks in the value are not escaped, so a value of a b becomes two arguments, unless the
        // reference itself stands inside quotes.
        size_t len = strlen(escaped);
        if (len > (size_t)(limit - out)) {
          len = (size_t)(limit - out);
        }
        memcpy(line + out, escaped, len);
        out += (int)len;
        continue;
      }
      line[out++] = *p++;
    }
  }
  line[out] = '\0';

  Cmd_TokenizeCore(line, cmd_ctx.tokenized, (int)sizeof(cmd_ctx.tokenized), true);
}

void Cmd_TokenizeString(const char *text) { Cmd_TokenizeStringEx(text, false); }

int Cmd_Argc(void) { return cmd_ctx.argc; }

// The pointer leads into cmd_ctx.tokenized, so its text changes when another line is tokenised or
// the saved context is restored. Code that needs it longer must copy it.
const char *Cmd_Argv(int n) {
  if (n < 0 || n >= cmd_ctx.argc) {
    return "";
  }
  return cmd_ctx.tokenized + cmd_ctx.argOffset[n];
}

void Cmd_ArgvBuffer(int n, char *buffer, int size) { Zu_strncpyz(buffer, Cmd_Argv(n), size); }

// Quotes each argument again so that its bounds survive joining: the arguments a b and c give "a
// b" c. The result is a static buffer, shared with Cmd_Args and overwritten by the next call; text
// that does not fit is cut.
const char *Cmd_QuotedArgsFrom(int n) {
  static char joined[CMD_MAX_LINE_CHARS];
  joined[0] = '\0';
  if (n < 0) {
    n = 0;
  }
  size_t used = 0;
  for (int i = n; i < cmd_ctx.argc; i++) {
    const char *q = Cmd_QuoteString(Cmd_Argv(i));
    if (i > n && used < sizeof(joined) - 1) {
      joined[used++] = ' ';
    }
    size_t len = strlen(q);
    if (len > sizeof(joined) - 1 - used) {
      len = sizeof(joined) - 1 - used;
    }
    memcpy(joined + used, q, len);
    used += len;
  }
  joined[used] = '\0';
  return joined;
}

const char *Cmd_Args(void) { return Cmd_QuotedArgsFrom(1); }

void Cmd_ArgsBuffer(char *buffer, int size) { Zu_strncpyz(buffer, Cmd_Args(), size); }

// Walks the unsplit line, counting runs of spaces outside quotes, and returns the rest from
// argument n on with its quotes and spacing kept. For say "a  b" c and n = 1 that is "a  b" c.
// Past the last argument it returns the empty end of the line.
const char *Cmd_RawArgsFrom(int n) {
  const char *p = cmd_ctx.line;
  while (*p == ' ') {
    p++;
  }
  if (n <= 0) {
    return cmd_ctx.line;
  }
  int arg = 0;
  bool quotes = false;
  bool afterSeparator = false;
  while (*p) {
    char c = *p;
    if (!quotes && c == ' ') {
      afterSeparator = true;
      p++;
      continue;
    }
    if (afterSeparator) {
      afterSeparator = false;
      if (++arg == n) {
        return p;
      }
    }
    // The escaped byte is stepped over, so an escaped quote does not toggle the state and an
    // escaped space does not separate.
    if (c == '\\') {
      p++;
      if (*p) {
        p++;
      }
      continue;
    }
    if (c == '"') {
      quotes = !quotes;
    }
    p++;
  }
  return p;
}

const char *Cmd_Line(void) { return cmd_ctx.line; }

void Cmd_LineBuffer(char *buffer, int size) { Zu_strncpyz(buffer, cmd_ctx.line, size); }

// ---------------------------------------------------------------------------
// Quoting

static char cmd_quoteBuffers[CMD_QUOTE_BUFFERS][CMD_QUOTE_CHARS];
static int cmd_quoteIndex;

// The fifth call hands out the first buffer again, so a caller can hold at most four results. Each
// cvar substituted by Cmd_TokenizeStringEx uses one up too.
static char *Cmd_NextQuoteBuffer(void) {
  char *buf = cmd_quoteBuffers[cmd_quoteIndex];
  cmd_quoteIndex = (cmd_quoteIndex + 1) % CMD_QUOTE_BUFFERS;
  return buf;
}

// Writes the opening quote first and decides at the end whether it was needed: a b becomes "a b",
// while ab comes back bare.
const char *Cmd_QuoteStringEx(const char *text, bool quote) {
  char *buf = Cmd_NextQuoteBuffer();
  // Room for the closing quote and the NUL stays free. An escape sequence that
  // does not fit whole is dropped whole, so a cut result never ends in a lone
  // backslash that would escape what follows.
  const int limit = quote ? CMD_QUOTE_CHARS - 2 : CMD_QUOTE_CHARS - 1;
  int out = 0;
  bool forced = false;
  if (!text) {
    text = "";
  }

  if (quote) {
    buf[out++] = '"';
  }
  for (const char *p = text; *p; p++) {
    char piece[4];
    int n = 0;
    signed char c = (signed char)*p;
    if (c == '"' || c == '$' || c == '\\') {
      piece[n++] = '\\';
      piece[n++] = (char)c;
    } else if (c == '/' && (p[1] == '/' || p[1] == '*')) {
      // Both bytes get a backslash, so the pair no longer looks like a comment start once the text
      // is tokenised.
      piece[n++] = '\\';
      piece[n++] = '/';
      piece[n++] = '\\';
      piece[n++] = p[1];
    } else if (c == ';') {
      // Cbuf_Execute ignores a semicolon inside quotes, so asking for the quotes is enough.
      // Without them it needs a backslash to avoid ending the line.
      if (quote) {
        forced = true;
      } else {
        piece[n++] = '\\';
      }
      piece[n++] = ';';
    } else {
      if (c >= 0 && c <= ' ') {
        forced = true;
      }
      piece[n++] = (char)c;
    }
    if (out + n > limit) {
      break;
    }
    memcpy(buf + out, piece, (size_t)n);
    out += n;
    // Only the comment start yields four bytes; the other cases yield one or two.
    if (n == 4) {
      p++;  // both bytes of the comment start are done
    }
  }

  if (quote) {
    // With out at 1 only the opening quote was written. Empty text therefore becomes a pair of
    // quotes, which the tokeniser still counts as an argument.
    if (forced || out == 1) {
      buf[out++] = '"';
    } else {
      memmove(buf, buf + 1, (size_t)(out - 1));
      out--;
    }
  }
  buf[out] = '\0';
  return buf;
}

const char *Cmd_QuoteString(const char *text) { return Cmd_QuoteStringEx(text, true); }

void Cmd_QuoteStringBuffer(const char *text, char *buffer, int size) {
  Zu_strncpyz(buffer, Cmd_QuoteString(text), size);
}

// Runs the tokeniser without storing arguments, so a handler can call it and keep its own. Blanks
// inside quotes stay, and runs between tokens shrink to one space.
const char *Cmd_UnquoteString(const char *text) {
  char *buf = Cmd_NextQuoteBuffer();
  Cmd_TokenizeCore(text, buf, CMD_QUOTE_CHARS, false);
  return buf;
}

// ---------------------------------------------------------------------------
// Registry

// Newest or most recently executed first.
static cmd_t *cmd_functions;

// Case matters here, unlike in Cmd_ExecuteString. Names differing only in case can both be
// registered, and the one nearer the front of the list is run.
static cmd_t *Cmd_FindExact(const char *name) {
  for (cmd_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (!strcmp(cmd->name, name)) {
      return cmd;
    }
  }
  return nullptr;
}

// Zeroing leaves every handler null, which marks a module's command until the caller fills one in.
// The name is copied, as Cmd_AddButtonCommand passes a local buffer.
static cmd_t *Cmd_NewCommand(const char *name) {
  cmd_t *cmd = static_cast<cmd_t *>(Z_SmallMalloc((int)sizeof(cmd_t)));
  memset(cmd, 0, sizeof(*cmd));
  cmd->name = Z_CopyString(name);
  cmd->next = cmd_functions;
  cmd_functions = cmd;
  return cmd;
}

void Cmd_AddCommand(const char *name, xcommand_t function) {
  if (!name) {
    return;
  }
  if (Cmd_FindExact(name)) {
    // A module re-registering its own (handler-less) command is not worth a word.
    if (function) {
      Com_Printf("Cmd_AddCommand: %s already defined\n", name);
    }
    return;
  }
  Cmd_NewCommand(name)->function = function;
}

int Cmd_AddButtonCommand(const char *name, int button) {
  char down[MAX_STRING_CHARS];
  char up[MAX_STRING_CHARS];
  if (!name) {
    return 0;
  }
  Com_sprintf(down, sizeof(down), "+%s", name);
  Com_sprintf(up, sizeof(up), "-%s", name);
  // Both names are checked before either is created, so a clash never leaves half a pair
  // registered.
  if (Cmd_FindExact(down) || Cmd_FindExact(up)) {
    Com_Printf("Cmd_AddButtonCommand: +/-%s already defined\n", name);
    return 0;
  }
  cmd_t *cmd = Cmd_NewCommand(down);
  cmd->buttonFunction = CL_ButtonDown_f;
  // This flag, not the value of userData, selects buttonFunction in Cmd_ExecuteString, so button 0
  // works like the others.
  cmd->hasUserData = 1;
  cmd->userData = button;
  cmd = Cmd_NewCommand(up);
  cmd->buttonFunction = CL_ButtonUp_f;
  cmd->hasUserData = 1;
  cmd->userData = button;
  return 1;
}

void Cmd_RemoveCommand(const char *name) {
  if (!name) {
    return;
  }
  // Walking the links rather than the records lets the head be removed like any other entry.
  for (cmd_t **back = &cmd_functions; *back; back = &(*back)->next) {
    cmd_t *cmd = *back;
    if (!strcmp(cmd->name, name)) {
      *back = cmd->next;
      Z_Free(cmd->name);
      Z_Free(cmd);
      return;
    }
  }
}

void Cmd_RemoveModuleCommand(const char *name) {
  if (!name) {
    return;
  }
  for (cmd_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (!strcmp(cmd->name, name)) {
      if (!cmd->function && !cmd->buttonFunction && !cmd->hasUserData) {
        Cmd_RemoveCommand(name);
      }
      return;
    }
  }
}

void Cmd_SetCompletion(const char *name, completionFunc_t complete) {
  if (!name) {
    return;
  }
  for (cmd_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (!Zu_stricmp(cmd->name, name)) {
      cmd->complete = complete;
    }
  }
}

bool Cmd_IsRegistered(const char *name) {
  if (!name) {
    return false;
  }
  for (cmd_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (!Zu_stricmp(cmd->name, name)) {
      return true;
    }
  }
  return false;
}

// Null does not prove the name is unknown: button and module commands have no such handler either.
// Cmd_IsRegistered tells the cases apart.
xcommand_t Cmd_FindHandler(const char *name) {
  if (!name) {
    return nullptr;
  }
  for (cmd_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (!Zu_stricmp(cmd->name, name)) {
      return cmd->function;
    }
  }
  return nullptr;
}

// The next link is read after the callback returns, so the callback must not remove the command it
// was given, nor run commands, which reorders the list.
void Cmd_ForEachCommand(nameCallback_t callback) {
  for (cmd_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
    callback(cmd->name);
  }
}

void Cmd_RunCompletion(const char *name, char *text, int argNum) {
  if (!name) {
    return;
  }
  for (cmd_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (cmd->complete && !Zu_stricmp(cmd->name, name)) {
      cmd->complete(text, argNum);
    }
  }
}

void Cmd_PrintUsage(const char *syntax, const char *description) {
  const char *usage = Trans_Translate("usage");
  if (description) {
    Com_Printf("%s: %s %s — %s\n", usage, Cmd_Argv(0), syntax, description);
  } else {
    Com_Printf("%s: %s %s\n", usage, Cmd_Argv(0), syntax);
  }
}

void Cmd_ExecuteString(const char *text) {
  Cmd_TokenizeStringEx(text, true);
  if (!Cmd_Argc()) {
    return;
  }

  // Points into the tokenised command, so it is used only for the search, before a handler can
  // tokenise something else.
  const char *name = Cmd_Argv(0);
  for (cmd_t **back = &cmd_functions; *back; back = &(*back)->next) {
    cmd_t *cmd = *back;
    if (Zu_stricmp(cmd->name, name)) {
      continue;
    }
    // Frequently used commands are found sooner next time.
    *back = cmd->next;
    cmd->next = cmd_functions;
    cmd_functions = cmd;

    // The list is relinked before the handler runs and cmd is not touched afterwards, so a handler
    // may remove its own command or run others. Running C in the list A, B, C leaves C, A, B.
    if (cmd->hasUserData) {
      cmd->buttonFunction(cmd->userData);
      return;
    }
    if (cmd->function) {
      cmd->function();
      return;
    }
    break;  // a module's command: the module gets it below
  }

  // From here on each stage returns true when it has taken the command, and the first to do so
  // ends the chain. The modules are asked only while their side is running.
  if (Cvar_Command()) {
    return;
  }
  if (Cvar_GetInteger("cl_running") && CL_CGameCommand()) {
    return;
  }
  if (Cvar_GetInteger("sv_running") && SV_GameCommand()) {
    return;
  }
  if (Cvar_GetInteger("cl_running") && CL_UICommand()) {
    return;
  }
  // The server gets the line after substitution, so it sees cvar values in place of their names.
  CL_ForwardCommandToServer(Cmd_Line());
}

void Cmd_CmdList_f(void) {
  const char *filter = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
  int count = 0;
  for (cmd_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (filter && !Com_WildcardMatch(filter, cmd->name, false)) {
      continue;
    }
    Com_Printf("%s\n", cmd->name);
    count++;
  }
  Com_Printf("%i commands\n", count);
}

void Cmd_Init(void) {
  Cmd_AddCommand("cmdlist", Cmd_CmdList_f);
  Cmd_InitScriptCommands();
}

void Cmd_Shutdown(void) {
  while (cmd_functions) {
    cmd_t *cmd = cmd_functions;
    // The head moves on before the record is freed, since its next link cannot be read afterwards.
    cmd_functions = cmd->next;
    Z_Free(cmd->name);
    Z_Free(cmd);
  }
  cbuf_size = 0;
  cbuf_wait = 0;
  cmd_ctx.argc = 0;
  cmd_ctx.line[0] = '\0';
}
