// Script commands: exec, vstr, echo, wait, modcase, if, calc, math, concat,
// aliases, delayed commands and random.
#include "common/script_cmds.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/field.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/translate.h"
#include "platform/sys.h"
#include "zu_string.h"

// Runs the console's scripting commands. Handlers read their arguments through Cmd_Argv and either
// write cvars or put command text at the front of the command buffer, where it waits for the next
// execution; only Cmd_DelayFrame executes the buffer itself. The modifier parser and Cmd_RunChoice
// serve both if and modcase. Two pieces of state outlive a call: the alias list, whose entries are
// each registered as a command run by Cmd_RunAlias_f, and the fixed table of delays.
// Cmd_InitScriptCommands empties both before registering the commands, and frame delays count
// calls of Cmd_DelayFrame.
static alias_t *cmd_aliases;
// A slot is free exactly when its fire is 0, so code that queues a delay must store a nonzero
// fire. Delays due in the same pass run in slot order, not by due time.
static delayedCmd_t cmd_delayed[MAX_DELAYED_COMMANDS];

// ---------------------------------------------------------------------------
// Helpers

// Runs the command text chosen by if or modcase. A leading '/' or '\' runs the
// rest as a command; a bare word names a cvar whose value is run. The name is
// quoted so that it always stays the one argument of vstr.
static void Cmd_RunChoice(const char *text) {
  if (!text || !text[0]) {
    return;
  }
  if (text[0] == '/' || text[0] == '\\') {
    Cbuf_InsertText(text + 1);
    return;
  }
  // The 8 extra bytes cover "vstr " (5) and the terminating NUL.
  char line[CMD_QUOTE_CHARS + 8];
  Com_sprintf(line, sizeof(line), "vstr %s", Cmd_QuoteString(text));
  Cbuf_InsertText(line);
}

// Aliases have no modified flag of their own; they raise the one of archived cvars.
static void Cmd_MarkAliasesChanged(void) { cvar_modifiedFlags |= CVAR_ARCHIVE; }

// The command text of alias and delay. One argument is the whole text, as in
// alias jump "+moveup; wait; -moveup": quoting it again would make the entire text
// the name of one command. Several arguments are joined quoted, keeping each one.
static const char *Cmd_CommandTextFrom(int first) {
  if (Cmd_Argc() == first + 1) {
    return Cmd_Argv(first);
  }
  return Cmd_QuotedArgsFrom(first);
}

// ---------------------------------------------------------------------------
// exec, vstr, echo, wait

void Cmd_SetArgCvars(int first) {
  int count = Cmd_Argc() - first;
  if (count < 0) {
    count = 0;
  }
  // Cvar_Get comes before each set so that the cvar exists with ARG_CVAR_FLAGS by the time it gets
  // its value.
  Cvar_Get("arg_all", "", ARG_CVAR_FLAGS);
  Cvar_Set("arg_all", Cmd_QuotedArgsFrom(first));

  char text[16];
  Com_sprintf(text, sizeof(text), "%i", count);
  Cvar_Get("arg_count", "", ARG_CVAR_FLAGS);
  Cvar_Set("arg_count", text);

  for (int i = count; i >= 1; i--) {
    char name[16];
    Com_sprintf(name, sizeof(name), "arg_%i", i);
    Cvar_Get(name, "", ARG_CVAR_FLAGS);
    Cvar_Set(name, Cmd_Argv(first + i - 1));
  }
}

// Queues a script's text and returns 1, or returns 0 when the name is refused or no file is found.
// Nothing has run yet on return: the text sits at the front of the command buffer. The roots
// behind FS_SV_FOpenFileRead are tried first, then the search path.
int Cmd_ExecFile(const char *name) {
  if (!name) {
    return 0;
  }
  // The search path drops one leading slash; the roots must see the same name,
  // and both only take what the file system's path check lets through.
  if (name[0] == '/' || name[0] == '\\') {
    name++;
  }
  if (!FS_IsSafePath(name)) {
    return 0;
  }

  char *text = nullptr;
  bool fromRoot = false;
  fileHandle_t f = 0;
  int len = FS_SV_FOpenFileRead(name, &f);
  // The handle, not the length, tells whether the file was opened, so an empty file still counts
  // as found.
  if (f) {
    text = static_cast<char *>(Hunk_AllocateTempMemory(len + 1));
    int got = FS_Read(text, len, f);
    FS_FCloseFile(f);
    // A failed read gives an empty script, and a short one ends after the bytes that arrived
    // rather than in unset memory.
    text[got > 0 ? got : 0] = '\0';
    fromRoot = true;
  } else {
    void *buffer = nullptr;
    if (FS_ReadFile(name, &buffer) < 0 || !buffer) {
      return 0;
    }
    text = static_cast<char *>(buffer);
  }

  Com_StripComments(text);
  Cbuf_InsertText(text);

  // The two branches above allocate differently, so each text must go back to its own allocator.
  if (fromRoot) {
    Hunk_FreeTempMemory(text);
  } else {
    FS_FreeFile(text);
  }
  return 1;
}

void Cmd_Exec_f(void) {
  const bool shortcut = !Zu_stricmp(Cmd_Argv(0), "execq");
  bool quiet = shortcut;
  bool failureMessage = true;

  if (Cmd_Argc() < 2) {
    if (shortcut) {
      Cmd_PrintUsage(Trans_Translate("<filename> [<arguments>…]"),
                     Trans_Translate("execute a script file without notification, a shortcut for exec -q"));
    } else {
      Cmd_PrintUsage(Trans_Translate("[-q|-f|-s] <filename> [<arguments>…]"),
                     Trans_Translate("execute a script file."));
    }
    return;
  }

  char filename[EXEC_NAME_CHARS];
  int first = 2;
  Cmd_ArgvBuffer(1, filename, sizeof(filename));
  // An option needs a file name after it: with only one argument, a name that starts with '-' is
  // taken as the file. Only the letter after the dash counts, and an unknown letter is skipped
  // without effect.
  if (filename[0] == '-' && Cmd_Argc() >= 3) {
    switch (filename[1]) {
      case 'q':
        quiet = true;
        break;
      case 'f':
        failureMessage = false;
        break;
      case 's':
        quiet = true;
        failureMessage = false;
        break;
      default:
        break;
    }
    Cmd_ArgvBuffer(2, filename, sizeof(filename));
    first = 3;
  }
  Com_AppendDefaultExtension(filename, sizeof(filename), ".cfg");
  // Set before the script is queued, so its first command already sees the arguments. They are set
  // even if the file then turns out to be missing.
  Cmd_SetArgCvars(first);

  if (Cmd_ExecFile(filename)) {
    if (!quiet) {
      Com_TPrintf("execing %s\n", filename);
    }
  } else if (failureMessage) {
    Com_TPrintf("couldn't exec %s\n", filename);
  }
}

void Cmd_Vstr_f(void) {
  if (Cmd_Argc() != 2) {
    Cmd_PrintUsage(Trans_Translate("<variablename>"), Trans_Translate("execute a variable command"));
    return;
  }
  Cbuf_InsertText(Cvar_VariableString(Cmd_Argv(1)));
}

// The text is an argument of "%s", never the format, so percent signs in it print as typed.
void Cmd_Echo_f(void) { Com_Printf("%s\n", Cmd_UnquoteString(Cmd_Args())); }

void Cmd_Wait_f(void) {
  if (Cmd_Argc() == 2) {
    int frames = atoi(Cmd_Argv(1));
    // A negative count becomes 1, while 0, which atoi also gives for a word, is passed on
    // unchanged.
    Cbuf_Wait(frames < 0 ? 1 : frames);
  } else {
    Cbuf_Wait(1);
  }
}

// ---------------------------------------------------------------------------
// Modifier keys

typedef struct {
  const char *name;
  // Mask bit in the down and up sets; command and cmd share one bit.
  int bit;
  // Key code that Cmd_ModifiersHeld asks the client about.
  int key;
} modifierKey_t;

// Searched in order: "command" must come before its short form "cmd".
static const modifierKey_t cmd_modifierKeys[] = {
    {"shift", MODIFIER_SHIFT, KEYCODE_SHIFT},     {"ctrl", MODIFIER_CTRL, KEYCODE_CTRL},
    {"alt", MODIFIER_ALT, KEYCODE_ALT},           {"command", MODIFIER_COMMAND, KEYCODE_COMMAND},
    {"cmd", MODIFIER_COMMAND, KEYCODE_COMMAND},   {"mode", MODIFIER_MODE, KEYCODE_MODE},
    {"super", MODIFIER_SUPER, KEYCODE_SUPER},
};

static const char *Cmd_SkipSpaces(const char *p) {
  while (*p == ' ') {
    p++;
  }
  return p;
}

// Looks only at the lowest MODIFIER_BITS bits. A modifier with a higher bit would not be counted,
// and a set holding just that one would pass for invalid.
static int Cmd_CountBits(int mask) {
  int count = 0;
  for (int i = 0; i < MODIFIER_BITS; i++) {
    if (mask & (1 << i)) {
      count++;
    }
  }
  return count;
}

// Turns a list such as "shift,!alt" into two masks: down gets the shift bit, up the alt bit, and
// count is 2. A count of 0 is the only sign of failure, so callers must test it before using the
// set. Naming a key twice counts once, because the masks are built with OR.
modifierSet_t Cmd_ParseModifiers(const char *text) {
  modifierSet_t mods = {0, 0, 0};
  const modifierSet_t invalid = {0, 0, 0};
  if (!text) {
    return invalid;
  }
  const char *p = Cmd_SkipSpaces(text);
  if (!*p) {
    return invalid;
  }

  while (*p) {
    bool negated = false;
    if (*p == '!') {
      negated = true;
      p++;
    }
    const modifierKey_t *found = nullptr;
    int len = 0;
    for (const modifierKey_t &row : cmd_modifierKeys) {
      len = (int)strlen(row.name);
      // The character after the name must end the word, so "shifty" is not taken for shift. It is
      // read only once the whole name has matched, which keeps the access inside the text.
      if (!Zu_strnicmp(p, row.name, len) && (p[len] == ' ' || p[len] == ',' || p[len] == '\0')) {
        found = &row;
        break;
      }
    }
    if (!found) {
      Com_TPrintf("unknown modifier key name in \"%s\"\n", text);
      return invalid;
    }
    if (negated) {
      mods.up |= found->bit;
    } else {
      mods.down |= found->bit;
    }
    // Catches "ctrl,!ctrl", and also "command,!cmd" since those two share a bit.
    if (mods.up & mods.down & found->bit) {
      Com_TPrintf("can't have %s both pressed and not pressed\n", found->name);
      return invalid;
    }
    // len still holds the length of the matched row, because the search stopped there.
    p = Cmd_SkipSpaces(p + len);
    // The comma is optional, so "shift alt" equals "shift,alt", and one at the end is accepted. A
    // second comma in a row is read as an unknown name.
    if (*p == ',') {
      p = Cmd_SkipSpaces(p + 1);
    }
  }

  mods.count = Cmd_CountBits(mods.down) + Cmd_CountBits(mods.up);
  return mods;
}

// Keys the set does not name are ignored: "shift" also holds while ctrl is down. An empty set
// holds too, which is why callers reject a count of 0 first.
bool Cmd_ModifiersHeld(modifierSet_t mods) {
  for (const modifierKey_t &row : cmd_modifierKeys) {
    bool down = CL_KeyIsDown(row.key);
    if ((mods.down & row.bit) && !down) {
      return false;
    }
    if ((mods.up & row.bit) && down) {
      return false;
    }
  }
  return true;
}

// Runs the command of the most specific modifier set that holds. With "modcase shift a shift,ctrl
// b c" and both keys down, the scores are 1 and 2, so b is chosen; with neither down, c runs.
void Cmd_ModCase_f(void) {
  int argc = Cmd_Argc();
  if (argc < 3) {
    Cmd_PrintUsage(Trans_Translate("<modifiers> <command> [<modifiers> <command>] … [<command>]"), nullptr);
    return;
  }
  // The arguments after the command name form pairs, and an odd one left over is the default: 5
  // arguments make 2 pairs and a default.
  int pairs = (argc - 1) / 2;
  bool hasDefault = ((argc - 1) & 1) != 0;

  int best = -1;
  int bestScore = 0;
  for (int i = 0; i < pairs; i++) {
    modifierSet_t mods = Cmd_ParseModifiers(Cmd_Argv(1 + 2 * i));
    if (!mods.count) {
      // One malformed set cancels the whole command, even if an earlier pair already matched,
      // since nothing runs before the loop ends.
      return;
    }
    int score = Cmd_ModifiersHeld(mods) ? mods.count : 0;
    // Strictly greater, so of two equally specific sets the first wins, and a set that is not held
    // (score 0) is never chosen.
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  }
  if (best >= 0) {
    Cmd_RunChoice(Cmd_Argv(2 + 2 * best));
  } else if (hasDefault) {
    Cmd_RunChoice(Cmd_Argv(argc - 1));
  }
}

// ---------------------------------------------------------------------------
// if

typedef enum {
  REL_EQ,
  REL_NE,
  REL_LT,
  REL_LE,
  REL_GT,
  REL_GE,
  REL_STR_EQ,
  REL_STR_NE,
  REL_IN,
  REL_NOT_IN
} relation_t;

typedef struct {
  // Compared exactly, so "EQ" is not an operator, although eq itself ignores case in its operands.
  const char *text;
  relation_t relation;
} relationName_t;

static const relationName_t cmd_relations[] = {
    {"=", REL_EQ},     {"!=", REL_NE},     {"\xe2\x89\xa0", REL_NE},  // ≠
    {"<", REL_LT},     {"<=", REL_LE},     {"\xe2\x89\xa4", REL_LE},  // ≤
    {">", REL_GT},     {">=", REL_GE},     {"\xe2\x89\xa5", REL_GE},  // ≥
    {"eq", REL_STR_EQ}, {"ne", REL_STR_NE}, {"in", REL_IN},           {"!in", REL_NOT_IN},
};

// The argument count alone picks the form: 3 or 4 words test modifiers, 5 or 6 compare two values,
// and other counts print the usage. A false condition without an else command does nothing.
void Cmd_If_f(void) {
  int argc = Cmd_Argc();

  if (argc == 3 || argc == 4) {
    modifierSet_t mods = Cmd_ParseModifiers(Cmd_Argv(1));
    if (!mods.count) {
      return;
    }
    if (Cmd_ModifiersHeld(mods)) {
      Cmd_RunChoice(Cmd_Argv(2));
    } else if (argc == 4) {
      Cmd_RunChoice(Cmd_Argv(3));
    }
    return;
  }

  if (argc == 5 || argc == 6) {
    const char *a = Cmd_Argv(1);
    const char *op = Cmd_Argv(2);
    const char *b = Cmd_Argv(3);
    const relationName_t *rel = nullptr;
    for (const relationName_t &row : cmd_relations) {
      if (!strcmp(op, row.text)) {
        rel = &row;
        break;
      }
    }
    if (!rel) {
      // Printed through "%s" because the translation comes straight from Trans_Translate, without
      // the conversion check that Com_TPrintf applies to its format.
      Com_Printf("%s", Trans_Translate("invalid relation operator in if command. valid relation operators "
                                       "are = != \xe2\x89\xa0 < > \xe2\x89\xa5 >= \xe2\x89\xa4 <= eq ne in !in\n"));
      return;
    }
    // The numeric relations compare whole numbers: atoi cuts 3.7 to 3 and reads a word as 0. The
    // operands are used as typed; they are not looked up as cvars.
    int na = atoi(a);
    int nb = atoi(b);
    bool result = false;
    switch (rel->relation) {
      case REL_EQ: result = na == nb; break;
      case REL_NE: result = na != nb; break;
      case REL_LT: result = na < nb; break;
      case REL_LE: result = na <= nb; break;
      case REL_GT: result = na > nb; break;
      case REL_GE: result = na >= nb; break;
      case REL_STR_EQ: result = !Zu_stricmp(a, b); break;
      case REL_STR_NE: result = Zu_stricmp(a, b) != 0; break;
      // The first operand is searched for inside the second: "if ell in hello" is true.
      case REL_IN: result = Zu_stristr(b, a) != nullptr; break;
      case REL_NOT_IN: result = Zu_stristr(b, a) == nullptr; break;
    }
    if (result) {
      Cmd_RunChoice(Cmd_Argv(4));
    } else if (argc == 6) {
      Cmd_RunChoice(Cmd_Argv(5));
    }
    return;
  }

  Com_TPrintf(
      "if <number|string> <relation> <number|string> <cmdthen> (<cmdelse>) : compares two numbers or two "
      "strings and executes <cmdthen> if true, <cmdelse> if false\n"
      "if <modifiers> <cmdthen> (<cmdelse>) : check if modifiers are (not) pressed\n"
      "-- modifiers are %s\n"
      "-- commands are cvar names unless prefixed with / or \\\n",
      Trans_Translate("shift, ctrl, alt, command/cmd, mode, super; ! negates; e.g. shift,!alt"));
}

// ---------------------------------------------------------------------------
// calc and math

static void Cmd_LogDivideByZero(void) { Com_Log(LOG_ERROR, Trans_Translate("Cannot divide by 0!")); }

// Prints the result without storing it, echoing the operands as typed: "calc 1 / 4" shows "1 ÷ 4 =
// 0.250000". An operator that matches none of the groups falls through to the usage text.
void Cmd_Calc_f(void) {
  if (Cmd_Argc() >= 3) {
    const char *a = Cmd_Argv(1);
    const char *op = Cmd_Argv(2);
    const char *b = Cmd_Argv(3);
    double x = atof(a);
    double y = atof(b);

    if (!strcmp(op, "+") || !strcmp(op, "-")) {
      Com_Printf("%s %s %s = %f\n", a, op, b, op[0] == '+' ? x + y : x - y);
      return;
    }
    if (!strcmp(op, "/") || !strcmp(op, "\xc3\xb7")) {  // ÷
      // Tested before dividing, since a floating-point division by zero would print an infinity or
      // a NaN instead of an error.
      if (y == 0) {
        Cmd_LogDivideByZero();
        return;
      }
      Com_Printf("%s \xc3\xb7 %s = %f\n", a, b, x / y);
      return;
    }
    if (!strcmp(op, "*") || !strcmp(op, "x") || !strcmp(op, "\xc3\x97")) {  // ×
      Com_Printf("%s \xc3\x97 %s = %f\n", a, b, x * y);
      return;
    }
  }
  Cmd_PrintUsage(Trans_Translate("<number> <operator> <number>"),
                 Trans_Translate("Calculator.\nAccepted operators: +, -, /, */x\n"));
}

static void Cmd_MathUsage(void) {
  static const char *const forms[] = {
      "<variableToSet> = <number> <operator> <number>",
      "<variableToSet> <operator> <number>",
      "<variableToSet> (++|--)",
  };
  const char *usage = Trans_Translate("usage");
  // Each form is translated on its own, and Cmd_Argv(0) puts the command's name as typed in front
  // of it.
  for (const char *form : forms) {
    Com_Printf("%s: %s %s\n", usage, Cmd_Argv(0), Trans_Translate(form));
  }
  Com_Printf("%s", Trans_Translate("valid operators: + - \xc3\x97 * \xc3\xb7 /\n"));
}

typedef enum { MATH_OK, MATH_BAD_OPERATOR, MATH_DIVIDE_BY_ZERO } mathResult_t;

// Writes *out only when it returns MATH_OK. A zero divisor is reported only for the division
// operators, so an unknown operator followed by 0 is still MATH_BAD_OPERATOR.
static mathResult_t Cmd_Apply(double a, const char *op, double b, double *out) {
  if (!strcmp(op, "+")) {
    *out = a + b;
  } else if (!strcmp(op, "-")) {
    *out = a - b;
  } else if (!strcmp(op, "*") || !strcmp(op, "x") || !strcmp(op, "\xc3\x97")) {
    *out = a * b;
  } else if (!strcmp(op, "/") || !strcmp(op, "\xc3\xb7")) {
    if (b == 0) {
      return MATH_DIVIDE_BY_ZERO;
    }
    *out = a / b;
  } else {
    return MATH_BAD_OPERATOR;
  }
  return MATH_OK;
}

void Cmd_Math_f(void) {
  const char *name = Cmd_Argv(1);
  double result = 0;
  // Starting from failure means that a wrong argument count, or a three-word form other than ++
  // and --, ends in the usage text.
  mathResult_t status = MATH_BAD_OPERATOR;

  switch (Cmd_Argc()) {
    case 3:
      if (!strcmp(Cmd_Argv(2), "++")) {
        result = (double)Cvar_GetValue(name) + 1;
        status = MATH_OK;
      } else if (!strcmp(Cmd_Argv(2), "--")) {
        result = (double)Cvar_GetValue(name) - 1;
        status = MATH_OK;
      }
      break;
    case 4:
      // The cvar is both left operand and target: with x at 5, "math x / 2" stores 2.5.
      status = Cmd_Apply(Cvar_GetValue(name), Cmd_Argv(2), atof(Cmd_Argv(3)), &result);
      break;
    case 6:
      status = Cmd_Apply(atof(Cmd_Argv(3)), Cmd_Argv(4), atof(Cmd_Argv(5)), &result);
      break;
    default:
      break;
  }

  switch (status) {
    case MATH_OK:
      // The only place the cvar is written, so after an error it keeps its old value. The
      // calculation is in double, but the stored value is a float.
      Cvar_UserSetValue(name, (float)result);
      break;
    case MATH_DIVIDE_BY_ZERO:
      Cmd_LogDivideByZero();
      break;
    case MATH_BAD_OPERATOR:
      Cmd_MathUsage();
      break;
  }
}

// ---------------------------------------------------------------------------
// concat and random

void Cmd_Concat_f(void) {
  if (Cmd_Argc() < 3) {
    Cmd_PrintUsage(Trans_Translate("<variableToSet> <variable1> … <variableN>"),
                   Trans_Translate("concatenates variable1 to variableN and sets the result to variableToSet"));
    return;
  }
  // Collected here and set only after all sources are read, so the target may be one of them, as
  // in "concat a a b".
  char joined[CONCAT_MAX_CHARS + 1];
  joined[0] = '\0';
  for (int i = 2; i < Cmd_Argc(); i++) {
    Zu_strcat(joined, sizeof(joined), Cvar_VariableString(Cmd_Argv(i)));
  }
  Cvar_SetEx(Cmd_Argv(1), joined, false);
}

// 15 bits, as the formula below expects: the C library's own range is wider here.
static int Cmd_Random15(void) { return (rand() >> 16) & 0x7fff; }

// Scales a 15-bit number r onto the range, both ends included: r = 0 gives min and r = 32767 gives
// max. For 1 to 6 and r = 16384 the sum is about 3.5, which the cast cuts to 3. A range holds at
// most 32768 different results.
void Cmd_Random_f(void) {
  if (Cmd_Argc() != 4) {
    Cmd_PrintUsage("<variableToSet> <minNumber> <maxNumber>",
                   "sets a variable to a random integer between minNumber and maxNumber");
    return;
  }
  double min = atoi(Cmd_Argv(2));
  double max = atoi(Cmd_Argv(3));
  // In double precision, so that a range wider than an int cannot overflow.
  int value = (int)(min + (Cmd_Random15() / 32767.0) * (max - min));
  // The user-level set of Cvar_UserSetValue, formatted here: a float would round
  // values beyond 2^24, even past max.
  char text[16];
  Com_sprintf(text, sizeof(text), "%i", value);
  Cvar_SetEx(Cmd_Argv(1), text, false);
}

// ---------------------------------------------------------------------------
// Aliases

static alias_t *Cmd_FindAlias(const char *name) {
  for (alias_t *a = cmd_aliases; a; a = a->next) {
    if (!Zu_stricmp(a->name, name)) {
      return a;
    }
  }
  return nullptr;
}

// The alias must already be off the list, and its command removed, because both steps still need
// the entry.
static void Cmd_FreeAlias(alias_t *alias) {
  Z_Free(alias->name);
  Z_Free(alias->command);
  Z_Free(alias);
}

// Shows an alias when given only a name, otherwise creates it or replaces its text.
void Cmd_Alias_f(void) {
  if (Cmd_Argc() <= 1) {
    Cmd_PrintUsage(Trans_Translate("<name>"), Trans_Translate("show an alias"));
    Cmd_PrintUsage(Trans_Translate("<name> <exec>"), Trans_Translate("create an alias"));
    return;
  }
  const char *name = Cmd_Argv(1);
  alias_t *alias = Cmd_FindAlias(name);

  if (Cmd_Argc() > 2) {
    // Such an alias would queue itself again each time it ran.
    if (!Zu_stricmp(Cmd_Argv(2), name)) {
      Com_Printf("%s", Trans_Translate("Can't make an alias to itself\n"));
      return;
    }
    // A command without a handler belongs to a module or is a button: neither may
    // be replaced, or unalias would later remove it.
    if (Cmd_IsRegistered(name) && Cmd_FindHandler(name) != Cmd_RunAlias_f) {
      Com_Printf("%s", Trans_Translate("Can't override a builtin function with an alias\n"));
      return;
    }
    const char *text = Cmd_CommandTextFrom(2);
    // An existing alias keeps its list entry and its registered command; only the text is swapped,
    // as Cmd_RunAlias_f looks it up on every run.
    if (alias) {
      Z_Free(alias->command);
      alias->command = Z_CopyString(text);
    } else {
      alias = static_cast<alias_t *>(Z_SmallMalloc((int)sizeof(alias_t)));
      alias->name = Z_CopyString(name);
      alias->command = Z_CopyString(text);
      alias->next = cmd_aliases;
      cmd_aliases = alias;
      // Registered last, when the entry is complete and can be found in the list.
      Cmd_AddCommand(alias->name, Cmd_RunAlias_f);
    }
  }

  if (!alias) {
    Com_TPrintf("Alias %s does not exist\n", name);
  } else if (Cmd_Argc() == 2) {
    Com_Printf("%s \xe2\x87\x92 %s\n", alias->name, alias->command);  // ⇒
  }
  Cmd_MarkAliasesChanged();
}

// Shared handler of all aliases: the name it was called by selects the text. The caller's
// arguments go after the whole text, so with several commands separated by ';' they reach the last
// one.
void Cmd_RunAlias_f(void) {
  const char *name = Cmd_Argv(0);
  alias_t *alias = Cmd_FindAlias(name);
  if (!alias) {
    // Com_Error does not return, so alias is not null below.
    Com_Error(ERR_FATAL, "Alias: Alias %s doesn't exist", name);
  }
  static char line[2 * CMD_MAX_LINE_CHARS];
  Com_sprintf(line, sizeof(line), "%s %s", alias->command, Cmd_QuotedArgsFrom(1));
  Cbuf_InsertText(line);
}

void Cmd_UnAlias_f(void) {
  if (Cmd_Argc() < 2) {
    Cmd_PrintUsage(Trans_Translate("<name>"), Trans_Translate("delete an alias"));
    return;
  }
  const char *name = Cmd_Argv(1);
  // back points at the link that leads to the current entry, so the head of the list is unlinked
  // in the same way as any other. An unknown name changes nothing and prints nothing.
  for (alias_t **back = &cmd_aliases; *back; back = &(*back)->next) {
    alias_t *alias = *back;
    if (!Zu_stricmp(alias->name, name)) {
      *back = alias->next;
      // Must come before Cmd_FreeAlias, which releases the name passed here.
      Cmd_RemoveCommand(alias->name);
      Cmd_FreeAlias(alias);
      Cmd_MarkAliasesChanged();
      return;
    }
  }
}

void Cmd_AliasList_f(void) {
  const char *filter = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
  int count = 0;
  for (alias_t *a = cmd_aliases; a; a = a->next) {
    if (filter && !Com_WildcardMatch(filter, a->name, false)) {
      continue;
    }
    Com_Printf("%s \xe2\x87\x92 %s\n", a->name, a->command);
    count++;
  }
  // Counts the aliases shown, not those the filter left out.
  Com_TPrintf("%i aliases\n", count);
}

static void Cmd_DropAliases(bool removeCommands) {
  while (cmd_aliases) {
    alias_t *alias = cmd_aliases;
    // The head moves on before the entry is freed, since its next pointer is gone afterwards.
    cmd_aliases = alias->next;
    if (removeCommands) {
      Cmd_RemoveCommand(alias->name);
    }
    Cmd_FreeAlias(alias);
  }
}

void Cmd_ClearAliases_f(void) {
  Cmd_DropAliases(true);
  Cmd_MarkAliasesChanged();
}

void Cmd_ForEachAlias(nameCallback_t callback) {
  // The next link is read after the callback returns, so the callback must not remove the alias it
  // is given.
  for (alias_t *a = cmd_aliases; a; a = a->next) {
    callback(a->name);
  }
}

// ---------------------------------------------------------------------------
// Delayed commands

void Cmd_Delay_f(void) {
  int argc = Cmd_Argc();
  if (argc != 3 && argc != 4) {
    Com_Printf("%s", Trans_Translate("delay (name) <delay in milliseconds> <command>\n"
                                     "delay <delay in frames>f <command>\n"
                                     "executes <command> after the delay\n"));
    return;
  }

  const char *name = "";
  const char *delayText = Cmd_Argv(1);
  int first = 2;
  // A first argument that does not start with a digit is the delay's name, so names cannot begin
  // with one.
  if (!isdigit((unsigned char)delayText[0])) {
    name = Cmd_Argv(1);
    delayText = Cmd_Argv(2);
    first = 3;
  }
  int delay = atoi(delayText);
  // Also turns away a delay that is not a number, which atoi reads as 0. Past this point delayText
  // starts a positive number, so its last character exists.
  if (delay <= 0) {
    Com_Printf("%s", Trans_Translate("delay: the delay must be a positive integer\n"));
    return;
  }

  delayedCmd_t *slot = nullptr;
  for (delayedCmd_t &d : cmd_delayed) {
    if (!d.fire) {
      slot = &d;
      break;
    }
  }
  if (!slot) {
    Com_Log(LOG_WARN, Trans_Translate("Maximum amount of delayed commands reached."));
    return;
  }

  size_t len = strlen(delayText);
  if (delayText[len - 1] == 'f') {
    slot->kind = DELAY_FRAMES;
    // One more than asked, because Cmd_DelayFrame counts down first and fires at 1: "3f" is stored
    // as 4, goes to 3, then 2, and runs on the third call. A pending count thus never reaches 0,
    // the mark of a free slot.
    slot->fire = delay < INT_MAX ? delay + 1 : INT_MAX;
  } else {
    int now = Sys_Milliseconds();
    slot->kind = DELAY_MSEC;
    // Clamped: an overflow would wrap to a time already past, or to 0 (a free slot).
    slot->fire = delay < INT_MAX - now ? now + delay : INT_MAX;
  }
  Zu_strncpyz(slot->name, name, sizeof(slot->name));
  Zu_strncpyz(slot->command, Cmd_CommandTextFrom(first), sizeof(slot->command));
}

void Cmd_DelayFrame(void) {
  // Read once per pass, so a millisecond delay queued by a command run below is not yet due in
  // this pass.
  int now = Sys_Milliseconds();
  for (delayedCmd_t &d : cmd_delayed) {
    if (!d.fire) {
      continue;
    }
    bool due;
    if (d.kind == DELAY_FRAMES) {
      d.fire--;
      due = d.fire <= 1;
    } else {
      // Strictly less: the command runs in the first pass after its time, not at the exact
      // millisecond.
      due = d.fire < now;
    }
    if (!due) {
      continue;
    }
    // Freed first: the command may queue new delays or clear this one. It runs at
    // once, through the front of the buffer so that ';' separates its commands.
    char command[DELAY_COMMAND_CHARS];
    Zu_strncpyz(command, d.command, sizeof(command));
    // Freeing it here also matters when the command raises an error: Com_Error can jump out of
    // Cbuf_Execute, and a slot still set would fire again in the next pass.
    d.fire = 0;
    if (command[0]) {
      Cbuf_InsertText(command);
    }
    Cbuf_Execute();
  }
}

void Cmd_Undelay_f(void) {
  const char *namePattern = Cmd_Argc() > 1 ? Cmd_Argv(1) : "";
  const char *commandPattern = Cmd_Argc() > 2 ? Cmd_Argv(2) : "";
  for (delayedCmd_t &d : cmd_delayed) {
    // Both patterns are case-sensitive substrings, so "undelay foo" also cancels a delay named
    // foobar.
    if (d.fire && strstr(d.name, namePattern) && strstr(d.command, commandPattern)) {
      d.fire = 0;
    }
  }
}

void Cmd_UndelayAll_f(void) {
  for (delayedCmd_t &d : cmd_delayed) {
    // Clearing fire is enough: the old name and command stay in the slot but are not read until it
    // is filled again.
    d.fire = 0;
  }
}

void Cmd_ForEachDelay(nameCallback_t callback) {
  for (const delayedCmd_t &d : cmd_delayed) {
    // Delays without a name are left out, and a name used by several pending delays is reported
    // once for each.
    if (d.fire && d.name[0]) {
      callback(d.name);
    }
  }
}

// ---------------------------------------------------------------------------
// Registration

void Cmd_InitScriptCommands(void) {
  // Commands of aliases left from before may already be gone (Cmd_Shutdown).
  Cmd_DropAliases(true);
  Cmd_UndelayAll_f();

  static const struct {
    // exec and execq share one handler, which tells them apart by the name it was called with, so
    // renaming execq here would lose its quiet mode.
    const char *name;
    xcommand_t function;
    // Null when the command offers no argument completion.
    completionFunc_t complete;
  } commands[] = {
      {"exec", Cmd_Exec_f, Cmd_CompleteCfgName},
      {"execq", Cmd_Exec_f, Cmd_CompleteCfgName},
      {"vstr", Cmd_Vstr_f, Cvar_CompleteCvarName},
      {"echo", Cmd_Echo_f, nullptr},
      {"wait", Cmd_Wait_f, nullptr},
      {"modcase", Cmd_ModCase_f, nullptr},
      {"if", Cmd_If_f, Cmd_CompleteIf},
      {"calc", Cmd_Calc_f, nullptr},
      {"math", Cmd_Math_f, Cvar_CompleteCvarName},
      {"concat", Cmd_Concat_f, Cmd_CompleteConcat},
      {"alias", Cmd_Alias_f, Cmd_CompleteAliasName},
      {"unalias", Cmd_UnAlias_f, Cmd_CompleteAliasName},
      {"aliaslist", Cmd_AliasList_f, nullptr},
      {"clearaliases", Cmd_ClearAliases_f, nullptr},
      {"delay", Cmd_Delay_f, Cmd_CompleteDelay},
      {"undelay", Cmd_Undelay_f, Cmd_CompleteDelayName},
      {"undelayAll", Cmd_UndelayAll_f, nullptr},
      {"random", Cmd_Random_f, nullptr},
  };
  for (const auto &c : commands) {
    Cmd_AddCommand(c.name, c.function);
    if (c.complete) {
      Cmd_SetCompletion(c.name, c.complete);
    }
  }
}
