// Console variables.
#include "common/cvar.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/translate.h"
#include "zu_info.h"
#include "zu_string.h"

// Keeps the console variables in a fixed array whose indexes serve as module handles, with a list
// for walks and a name hash for lookups. A set passes from Cvar_SetEx, which finds or creates the
// record, to Cvar_SetCore, which cleans and clamps the value and then applies protection and
// latching. A latched value waits in its record until a later Cvar_Get of that name applies it.
// Changes add the record's flags to cvar_modifiedFlags and raise its modificationCount, which
// Cvar_Update compares to refresh a module's mirror. Cvar_Shutdown frees the strings and empties
// the table.
static cvar_t cvar_indexes[MAX_CVARS];
static int cvar_numIndexes;  // only grows: cleared records leave holes
static cvar_t *cvar_vars;    // newest first
static cvar_t *cvar_hashTable[CVAR_HASH_SIZE];
static cvar_t *sv_cheats;

int cvar_modifiedFlags;

// ---------------------------------------------------------------------------
// Names

static inline char Cvar_Lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 'a' - 'A') : c; }

// Folds case the way Zu_stricmp does, so names that compare equal share a chain.
static unsigned generateHashValue(const char *name) {
  if (!name) {
    Com_Error(ERR_DROP, "null name in generateHashValue");
  }
  // The position weights each character. For "ab" the sum is 97 * 119 + 98 * 120 = 23303, and
  // 23303 & 511 gives chain 263; "AB" gives the same. The final mask acts as a remainder only
  // while CVAR_HASH_SIZE is a power of two.
  unsigned sum = 0;
  for (unsigned i = 0; name[i]; i++) {
    sum = (sum + (unsigned)(unsigned char)Cvar_Lower(name[i]) * (i + 119)) & 0xFFFF;
  }
  return sum & (CVAR_HASH_SIZE - 1);
}

// Null fails, but an empty string passes.
static bool Cvar_ValidateName(const char *name) {
  return name && !strpbrk(name, "\\\";");
}

// Names that could break out of a command line or an info string are replaced.
static const char *Cvar_CheckName(const char *name) {
  if (!Cvar_ValidateName(name)) {
    Com_Printf("invalid cvar name string: %s\n", name ? name : "(null)");
    return "BADNAME";
  }
  return name;
}

// The name is not checked here, so the backslash markers made by Cvar_SetIFlag can be found too. A
// null name raises an error in the hash function.
cvar_t *Cvar_FindVar(const char *name) {
  for (cvar_t *var = cvar_hashTable[generateHashValue(name)]; var; var = var->hashNext) {
    if (!Zu_stricmp(name, var->name)) {
      return var;
    }
  }
  return nullptr;
}

// The name must already be set, because it selects the chain. Inserting at the head is what keeps
// both lists newest first.
static void Cvar_Link(cvar_t *var) {
  unsigned hash = generateHashValue(var->name);
  var->next = cvar_vars;
  cvar_vars = var;
  var->hashNext = cvar_hashTable[hash];
  cvar_hashTable[hash] = var;
}

// Call this while var->name is still valid, since the hash is computed from it. Walking the
// address of each link means that the head needs no special case.
static void Cvar_Unlink(cvar_t *var) {
  for (cvar_t **back = &cvar_vars; *back; back = &(*back)->next) {
    if (*back == var) {
      *back = var->next;
      break;
    }
  }
  for (cvar_t **back = &cvar_hashTable[generateHashValue(var->name)]; *back;
       back = &(*back)->hashNext) {
    if (*back == var) {
      *back = var->hashNext;
      break;
    }
  }
}

// The pointers are left dangling, so callers must zero the record afterwards. A live record has
// its first three strings set; only the latched one may be null.
static void Cvar_FreeStrings(cvar_t *var) {
  Z_Free(var->name);
  Z_Free(var->string);
  Z_Free(var->resetString);
  if (var->latchedString) {
    Z_Free(var->latchedString);
  }
}

static void Cvar_ReplaceString(char **slot, const char *text) {
  char *copy = Z_CopyString(text);  // copy first: text may be the old value
  if (*slot) {
    Z_Free(*slot);
  }
  *slot = copy;
}

static void Cvar_DropLatched(cvar_t *var) {
  if (var->latchedString) {
    Z_Free(var->latchedString);
    var->latchedString = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Lookup

float Cvar_GetValue(const char *name) {
  const cvar_t *var = Cvar_FindVar(name);
  return var ? var->value : 0.0f;
}

int Cvar_GetInteger(const char *name) {
  const cvar_t *var = Cvar_FindVar(name);
  return var ? var->integer : 0;
}

// The result points into the record itself and dies when a later set replaces the string. Copy it
// if it has to outlive that.
const char *Cvar_GetString(const char *name) {
  const cvar_t *var = Cvar_FindVar(name);
  return var ? var->string : "";
}

void Cvar_GetStringBuffer(const char *name, char *buffer, int size) {
  Zu_strncpyz(buffer, Cvar_GetString(name), size);
}

// Prefers the pending value, so the caller sees what the cvar will hold once the latch is applied.
void Cvar_GetLatchedStringBuffer(const char *name, char *buffer, int size) {
  const cvar_t *var = Cvar_FindVar(name);
  const char *s = "";
  if (var) {
    s = var->latchedString ? var->latchedString : var->string;
  }
  Zu_strncpyz(buffer, s, size);
}

// Counts from the highest index used, so holes left by cvar_restart do not show up as free here.
int Cvar_SlotsLeft(void) { return MAX_CVARS - cvar_numIndexes; }

// The -1 for a missing cvar has every bit set, so compare with it before testing a single flag.
int Cvar_GetFlags(const char *name) {
  const cvar_t *var = Cvar_FindVar(name);
  return var ? var->flags : -1;
}

float Cvar_VariableValue(const char *name) { return Cvar_GetValue(name); }
int Cvar_VariableIntegerValue(const char *name) { return Cvar_GetInteger(name); }
const char *Cvar_VariableString(const char *name) { return Cvar_GetString(name); }

// ---------------------------------------------------------------------------
// Creation and setting

// Whether the shared UTF-8 cleaning would change the text; `cleaned` receives a
// zone copy of the cleaned text when it does.
static bool Cvar_NeedsCleaning(const char *text, char **cleaned) {
  const char *c = Zu_CleanUTF8(text);
  if (!strcmp(c, text)) {
    return false;
  }
  if (cleaned) {
    *cleaned = Z_CopyString(c);
  }
  return true;
}

// Registers a cvar for code. An existing record keeps its current value unless a latched one is
// waiting, and only gains flags; a missing one is created with the default as its value.
cvar_t *Cvar_Get(const char *name, const char *defaultValue, int flags) {
  if (!name || !defaultValue) {
    Com_Error(ERR_FATAL, "Cvar_Get: NULL parameter");
  }
  name = Cvar_CheckName(name);

  cvar_t *var = Cvar_FindVar(name);
  if (var) {
    // Code claims a cvar that a set created: its default is the code's from now on.
    if ((var->flags & CVAR_USER_CREATED) && !(flags & CVAR_USER_CREATED) && defaultValue[0]) {
      // The user's value stays while the default changes: after "set foo 5", Cvar_Get("foo", "1",
      // 0) leaves the string at "5", and a reset now gives "1". Dropping the flag also keeps
      // Cvar_Restart from deleting the cvar.
      var->flags &= ~CVAR_USER_CREATED;
      Cvar_ReplaceString(&var->resetString, defaultValue);
      if (flags & CVAR_ROM) {
        // Read-only cvars take the code's value, through the latch below.
        Cvar_ReplaceString(&var->latchedString, defaultValue);
      }
      cvar_modifiedFlags |= flags;
    }
    var->flags |= flags;

    // An empty default counts as not given yet, so the next caller may fill it in. Once it is
    // filled, a different default is only reported and the earlier one stays.
    if (!var->resetString[0]) {
      Cvar_ReplaceString(&var->resetString, defaultValue);
    } else if (defaultValue[0] && strcmp(var->resetString, defaultValue)) {
      Com_DPrintf("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", var->name,
                  var->resetString, defaultValue);
    }

    // The pointer is detached before the set because a forced set frees any latchedString it
    // finds; left in place, this string would be freed twice. Force is needed since CVAR_LATCH
    // would otherwise latch the value again.
    if (var->latchedString) {
      char *latched = var->latchedString;
      var->latchedString = nullptr;
      Cvar_SetEx(var->name, latched, true);
      Z_Free(latched);
    }

    // The value may have been stored before the cvar became userinfo. CVAR_USERINFO was merged
    // into the record above, so setting the same text again now runs it through the cleaning in
    // Cvar_SetCore.
    if ((flags & CVAR_USERINFO) && Cvar_NeedsCleaning(var->string, nullptr)) {
      char *value = Z_CopyString(var->string);
      Cvar_SetEx(var->name, value, false);
      Z_Free(value);
    }
    return var;
  }

  // New records always take the index after the highest one used; holes are not searched for here.
  if (cvar_numIndexes >= MAX_CVARS) {
    Com_Error(ERR_FATAL, "MAX_CVARS (%d) hit: too many cvars!", MAX_CVARS);
  }
  var = &cvar_indexes[cvar_numIndexes++];
  memset(var, 0, sizeof(*var));
  var->name = Z_CopyString(name);
  var->string = Z_CopyString(defaultValue);
  var->resetString = Z_CopyString(defaultValue);
  var->modified = true;
  var->modificationCount = 0;
  var->value = (float)atof(var->string);
  var->integer = atoi(var->string);
  var->flags = flags;
  // Nobody has chosen this value explicitly, so the archive writer skips it until a set clears the
  // mark.
  var->transient = true;
  cvar_modifiedFlags |= flags;
  Cvar_Link(var);
  return var;
}

static void Cvar_FormatNumber(char *buffer, int size, float value) {
  // Whole numbers print without decimals: 5.0 gives "5", 0.5 gives "0.500000". The strict bound
  // keeps the cast inside the int range, so -2147483648 itself, like infinities and NaN, takes the
  // "%f" branch.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 2147483648.0f) {
    Com_sprintf(buffer, size, "%i", (int)value);
  } else {
    Com_sprintf(buffer, size, "%f", value);
  }
}

// A ranged cvar takes only numbers in its range; others are brought into it. Returns
// a zone copy when the value had to change, else null.
static char *Cvar_ClampToRange(const cvar_t *var, const char *value) {
  // The whole text must parse as a finite number; "", "12abc" and "inf" fall back to the minimum.
  // Truncation comes before the bounds, so it cannot leave the result below the minimum. With an
  // integral range of 0 to 10, "3.7" becomes "3", "42" becomes "10" and "abc" becomes "0".
  char *end = nullptr;
  double d = strtod(value, &end);
  bool number = end != value && *end == '\0' && std::isfinite(d);
  double clamped = number ? d : var->min;
  if (var->integral) {
    clamped = std::trunc(clamped);
  }
  if (clamped < var->min) {
    clamped = var->min;
  }
  if (clamped > var->max) {
    clamped = var->max;
  }
  // Null tells the caller to keep its own text, so an acceptable "1.50" stays as typed and no
  // warning is printed.
  if (number && clamped == d) {
    return nullptr;
  }
  char fixed[64], lo[64], hi[64];
  Cvar_FormatNumber(fixed, sizeof(fixed), (float)clamped);
  Cvar_FormatNumber(lo, sizeof(lo), var->min);
  Cvar_FormatNumber(hi, sizeof(hi), var->max);
  Com_Printf("^3Warning: ^7%s must be between %s and %s, using %s\n", var->name, lo, hi, fixed);
  return Z_CopyString(fixed);
}

// The set rules once the record and its (owned) value are known.
static void Cvar_SetCore(cvar_t *var, char *value, bool force) {
  // This function owns value: each path out either frees it or stores it in the record. Cleaning
  // and clamping come first so that the comparisons below see the text that would really be
  // stored.
  if (var->flags & CVAR_USERINFO) {
    char *cleaned = nullptr;
    if (Cvar_NeedsCleaning(value, &cleaned)) {
      Com_Printf("%s", Trans_Translate("Only printable ASCII characters are allowed in userinfo variables.\n"));
      Com_Printf("Using %s instead of %s\n", cleaned, value);
      Z_Free(value);
      value = cleaned;
    }
  }
  if (var->validate) {
    char *clamped = Cvar_ClampToRange(var, value);
    if (clamped) {
      Z_Free(value);
      value = clamped;
    }
  }

  // Nothing to do when the value is already current, unless a different one is latched. With
  // string "1" and "2" pending, setting "1" must go on so that the pending change is dropped.
  if (!strcmp(value, var->string) &&
      !((var->flags & CVAR_LATCH) && var->latchedString && strcmp(var->latchedString, value))) {
    Z_Free(value);
    return;
  }

  // Refused sets still count: their flags reach the accumulator.
  cvar_modifiedFlags |= var->flags;

  // Force skips the protection checks and the latch. The pending value goes too, or the next
  // Cvar_Get would overwrite the forced one with it.
  if (force) {
    Cvar_DropLatched(var);
  } else {
    if ((var->flags & CVAR_UNSAFE) && Cvar_GetInteger("com_crashed")) {
      Com_Printf("%s is unsafe. Check com_crashed.\n", var->name);
      Z_Free(value);
      return;
    }
    if (var->flags & CVAR_ROM) {
      Com_Printf("%s is read only.\n", var->name);
      Z_Free(value);
      return;
    }
    if (var->flags & CVAR_INIT) {
      Com_Printf("%s is write protected.\n", var->name);
      Z_Free(value);
      return;
    }
    // Before Cvar_Init has cached the record, the lookup by name gives 0 for a missing sv_cheats,
    // which refuses the change.
    if ((var->flags & CVAR_CHEAT) && !(sv_cheats ? sv_cheats->integer : Cvar_GetInteger("sv_cheats"))) {
      Com_Printf("%s is cheat protected.\n", var->name);
      Z_Free(value);
      return;
    }
    // This does not refuse the set: the request for a recompile is raised and the value carries on
    // to the latch or the store below. The nested set cannot move var, because records stay in a
    // fixed array.
    if (var->flags & CVAR_SHADER) {
      Com_Printf("%s will be changed upon recompiling shaders.\n", var->name);
      Cvar_Set("r_recompileShaders", "1");
    }
    // With string "1", setting "2" stores "2" as pending and leaves string, value and integer
    // alone. Setting "3" then replaces the pending "2", and setting "1" clears it.
    if (var->flags & CVAR_LATCH) {
      if (var->latchedString) {
        if (!strcmp(value, var->latchedString)) {
          Z_Free(value);
          return;
        }
        Cvar_DropLatched(var);
      }
      // Back to the current value: the pending change is cancelled, nothing waits.
      if (!strcmp(value, var->string)) {
        Z_Free(value);
        return;
      }
      Com_Printf("%s will be changed upon restarting.\n", var->name);
      // Ownership of value moves to the record here, so it must not be freed on this path.
      var->latchedString = value;
      var->modificationCount++;
      var->modified = true;
      return;
    }
  }

  // Reached with an equal value when a forced set had only a pending latch to drop. The current
  // value did not change, so the modification count stays put.
  if (!strcmp(value, var->string)) {
    Z_Free(value);
    return;
  }
  var->modificationCount++;
  var->modified = true;
  // Any pointer that a caller got from Cvar_GetString for this cvar is invalid from here on. The
  // two numbers must be derived again with each new string; "1.9" gives value 1.9 and integer 1.
  Z_Free(var->string);
  var->string = value;
  var->value = (float)atof(var->string);
  var->integer = atoi(var->string);
}

cvar_t *Cvar_SetEx(const char *name, const char *value, bool force) {
  name = Cvar_CheckName(name);
  cvar_t *var = Cvar_FindVar(name);
  if (!var) {
    if (!value) {
      return nullptr;
    }
    // An unforced creation is marked as the user's, so that a later Cvar_Get can bring its own
    // default. A forced one is not marked, and the value given here stays its default. Protection
    // does not matter yet, as a new record carries no such flags.
    var = Cvar_Get(name, value, force ? 0 : CVAR_USER_CREATED);
    var->modificationCount++;
    var->transient = false;
    return var;
  }

  // Cleared even when the value turns out equal or is refused, so "seta" with the default value
  // still marks the cvar as explicitly set.
  var->transient = false;
  if (!value) {
    value = var->resetString;
    // The bit is raised here because Cvar_SetCore returns without touching the accumulator when
    // the value already equals the default, although the archive line has to go.
    if (var->flags & CVAR_ARCHIVE) {
      // Back at its default: "autogen.cfg" no longer needs the line.
      var->transient = true;
      cvar_modifiedFlags |= CVAR_ARCHIVE;
    }
  }
  // Our own copy: the value may be one of this record's strings.
  Cvar_SetCore(var, Z_CopyString(value), force);
  return var;
}

cvar_t *Cvar_Set(const char *name, const char *value) { return Cvar_SetEx(name, value, true); }

void Cvar_SetValue(const char *name, float value) {
  // The longest finite float prints as a sign, 39 digits, a point and six decimals: 47 characters,
  // which fits.
  char text[64];
  Cvar_FormatNumber(text, sizeof(text), value);
  Cvar_SetEx(name, text, true);
}

void Cvar_UserSetValue(const char *name, float value) {
  char text[64];
  Cvar_FormatNumber(text, sizeof(text), value);
  Cvar_SetEx(name, text, false);
}

void Cvar_Reset(const char *name) { Cvar_SetEx(name, nullptr, false); }

// Builds its record by hand because Cvar_CheckName turns a name with a backslash into "BADNAME",
// so Cvar_Get and Cvar_SetEx cannot create such a marker or change it by name. CVAR_INIT also
// makes Cvar_Restart pass over it.
void Cvar_SetIFlag(const char *name) {
  if (!name) {
    Com_Error(ERR_FATAL, "Cvar_SetIFlag: NULL parameter");
  }
  if (name[0] != '\\') {
    Com_Error(ERR_FATAL, "Cvar_SetIFlag: var_name must begin with a '\\'");
  }
  if (strpbrk(name + 1, "\\\";")) {
    Com_Printf("invalid cvar name string: %s\n", name);
    name = "BADNAME";
  }
  // A marker set again (the client starts more than once) keeps its record.
  if (Cvar_FindVar(name)) {
    return;
  }

  // Takes the first free record, which may be a hole left by Cvar_Restart, unlike Cvar_Get.
  int index = 0;
  while (index < MAX_CVARS && cvar_indexes[index].name) {
    index++;
  }
  if (index == MAX_CVARS) {
    // While an error is already being handled, the marker is given up quietly instead of raising a
    // second error.
    if (Com_ErrorInProgress()) {
      return;
    }
    Com_Error(ERR_FATAL, "Error: Too many cvars, cannot create a new one!");
  }

  cvar_t *var = &cvar_indexes[index];
  memset(var, 0, sizeof(*var));
  var->name = Z_CopyString(name);
  var->string = Z_CopyString("1");
  var->resetString = Z_CopyString("1");
  var->flags = CVAR_INIT;
  var->modified = true;
  var->modificationCount = 1;
  var->value = 1.0f;
  var->integer = 1;
  cvar_modifiedFlags |= CVAR_INIT;
  // A reused hole lies below the mark, and only a record added at the end moves it.
  if (index >= cvar_numIndexes) {
    cvar_numIndexes = index + 1;
  }
  Cvar_Link(var);
}

// The sets are forced because an unforced one would be refused once cheats are off. Passing the
// record's own default is fine, as Cvar_SetEx copies it first.
void Cvar_ResetCheats(void) {
  for (cvar_t *var = cvar_vars; var; var = var->next) {
    if ((var->flags & CVAR_CHEAT) && strcmp(var->string, var->resetString)) {
      Cvar_SetEx(var->name, var->resetString, true);
    }
  }
}

// The limits must be stored before the final set, which pushes the current value through them: a
// cvar at "50" given the range 0 to 10 becomes "10" at once.
void Cvar_SetRange(cvar_t *var, float min, float max, bool integral) {
  if (!var) {
    return;
  }
  var->validate = true;
  var->min = min;
  var->max = max;
  var->integral = integral;
  Cvar_SetEx(var->name, var->string, true);
}

// ---------------------------------------------------------------------------
// Modules

int Cvar_ModuleFlags(const char *name, int flags) {
  // For a cvar that the engine made, the mask keeps the non-info bits and those info bits the cvar
  // already has. If it carries only CVAR_SERVERINFO and the module asks for userinfo, serverinfo
  // and archive, the result is serverinfo and archive. Missing and user-created cvars pass
  // unchanged.
  const int infoFlags = CVAR_USERINFO | CVAR_SERVERINFO | CVAR_SYSTEMINFO | CVAR_SERVERINFO_NOUPDATE;
  const cvar_t *existing = Cvar_FindVar(name);
  if (existing && !(existing->flags & CVAR_USER_CREATED)) flags &= ~infoFlags | existing->flags;
  return flags;
}

void Cvar_Register(vmCvar_t *vmCvar, const char *name, const char *defaultValue, int flags) {
  cvar_t *var = Cvar_Get(name, defaultValue, flags);
  if (!vmCvar) {
    return;
  }
  // The handle is the record's index in the table. A count of -1 differs from a new record's 0, so
  // the update below fills the mirror the first time.
  vmCvar->handle = (int32_t)(var - cvar_indexes);
  vmCvar->modificationCount = -1;
  Cvar_Update(vmCvar);
}

void Cvar_Update(vmCvar_t *vmCvar) {
  // Negative handles come from module memory too.
  if (vmCvar->handle < 0 || vmCvar->handle >= cvar_numIndexes) {
    Com_Error(ERR_DROP, "Cvar_Update: handle %d out of range", vmCvar->handle);
  }
  const cvar_t *var = &cvar_indexes[vmCvar->handle];
  // A cleared record has a null name; the mirror then keeps the last values it received.
  if (var->modificationCount == vmCvar->modificationCount || !var->name) {
    return;
  }
  // Stored before the length check, so an overlong value raises its error once and not on each
  // later update until it changes again.
  vmCvar->modificationCount = var->modificationCount;
  size_t len = strlen(var->string);
  if (len + 1 > MAX_CVAR_VALUE_STRING) {
    Com_Error(ERR_DROP, "Cvar_Update: src %s length %lu exceeds MAX_CVAR_VALUE_STRING(%lu)",
              var->string, (unsigned long)len, (unsigned long)MAX_CVAR_VALUE_STRING);
  }
  Zu_strncpyz(vmCvar->string, var->string, MAX_CVAR_VALUE_STRING);
  vmCvar->value = var->value;
  vmCvar->integer = var->integer;
}

// ---------------------------------------------------------------------------
// Info strings

const char *Cvar_InfoString(int mask, bool big) {
  static char info[BIG_INFO_STRING];
  // The buffer is static and must be emptied first, or keys of the previous call would remain. A
  // second call overwrites the first result.
  info[0] = '\0';
  for (const cvar_t *var = cvar_vars; var; var = var->next) {
    if (var->name && (var->flags & mask)) {
      Info_SetValueForKey(info, var->name, var->string, big);
    }
  }
  return info;
}

void Cvar_InfoStringBuffer(int mask, char *buffer, int size) {
  Zu_strncpyz(buffer, Cvar_InfoString(mask, false), size);
}

// ---------------------------------------------------------------------------
// Console

bool Cvar_Command(void) {
  cvar_t *var = Cvar_FindVar(Cmd_Argv(0));
  if (!var) {
    return false;
  }
  if (Cmd_Argc() == 1) {
    Com_Printf("\"%s\" is \"%s^7\" default: \"%s^7\"\n", var->name, var->string, var->resetString);
    if (var->latchedString) {
      Com_Printf("latched: \"%s\"\n", var->latchedString);
    }
    return true;
  }
  // Unforced, so a value typed at the console meets the protection flags and the latch.
  Cvar_SetEx(var->name, Cmd_UnquoteString(Cmd_Args()), false);
  return true;
}

void Cvar_Toggle_f(void) {
  int argc = Cmd_Argc();
  if (argc < 2) {
    Cmd_PrintUsage(Trans_Translate("<variable> [<value> …]"), nullptr);
    return;
  }
  const char *name = Cmd_Argv(1);
  // Without a list, a nonzero value becomes "0" and zero becomes "1". A missing cvar reads as 0,
  // so it is created with "1".
  if (argc == 2) {
    Cvar_SetEx(name, Cvar_GetValue(name) == 0.0f ? "1" : "0", false);
    return;
  }
  const char *current = Cvar_GetString(name);
  // "toggle x a b c" goes from a to b and from b to c. The last value has no successor, so c
  // leaves the loop and wraps to a, as does a value not in the list. The comparison is on text:
  // "1.0" does not match "1".
  for (int i = 2; i + 1 < argc; i++) {
    if (!strcmp(current, Cmd_Argv(i))) {
      Cvar_SetEx(name, Cmd_Argv(i + 1), false);
      return;
    }
  }
  Cvar_SetEx(name, Cmd_Argv(2), false);
}

void Cvar_Cycle_f(void) {
  int argc = Cmd_Argc();
  if (argc < 4 || argc > 5) {
    Cmd_PrintUsage(Trans_Translate("<variable> <start> <end> [<step>]"), nullptr);
    return;
  }
  // Wide enough that no user-given bound can overflow the steps below.
  long long start = atoi(Cmd_Argv(2));
  long long end = atoi(Cmd_Argv(3));
  // The sign is dropped because the direction comes from the bounds alone.
  long long step = argc == 5 ? std::llabs((long long)atoi(Cmd_Argv(4))) : 1;
  if (step == 0) {
    step = 1;
  }
  if (std::llabs(end - start) < step) {
    step = 1;
  }
  // Truncated like every float-to-int conversion of the engine: values outside the
  // int range (and NaN) give INT_MIN.
  float f = Cvar_GetValue(Cmd_Argv(1));
  long long v = (std::isfinite(f) && std::fabs(f) < 2147483648.0f) ? (long long)f : INT_MIN;
  long long next;
  // Overshoot carries over to the other end. From 1 to 5 by 2, a value of 4 gives 6, then 1 + 4 +
  // 2 - 5 - 1 = 1, and 5 gives 2. Downwards from 5 to 1 by 2, a value of 2 gives 0, then 5 + 2 - 2
  // - 1 + 1 = 5.
  if (end < start) {
    next = v - step;
    if (next < end) {
      next = start + v - step - end + 1;
    }
  } else {
    next = v + step;
    if (next > end) {
      next = start + v + step - end - 1;
    }
  }
  char text[32];
  Com_sprintf(text, sizeof(text), "%lld", next);
  Cvar_SetEx(Cmd_Argv(1), text, false);
}

// set, sets, setu and seta: a user-level set, then addFlag on the cvar.
static void Cvar_SetCommand(int addFlag) {
  int argc = Cmd_Argc();
  if (argc < 3) {
    Cmd_PrintUsage(Trans_Translate("<variable> <value> [unsafe]"), nullptr);
    return;
  }
  char raw[CMD_MAX_LINE_CHARS];
  Zu_strncpyz(raw, Cmd_RawArgsFrom(2), sizeof(raw));

  // At least four arguments are required, so "set x unsafe" stores the word as the value. As a
  // suffix it only blocks the set while com_crashed is on; it adds no flag to the cvar.
  if (argc >= 4 && !strcmp(Cmd_Argv(argc - 1), "unsafe")) {
    if (Cvar_GetInteger("com_crashed")) {
      Com_Printf("%s is unsafe. Check com_crashed.\n", Cmd_Argv(1));
      return;
    }
    // Cut the word off the raw text, with the spaces in front of it.
    size_t cut = (size_t)(Cmd_RawArgsFrom(argc - 1) - Cmd_RawArgsFrom(2));
    if (cut < sizeof(raw)) {
      raw[cut] = '\0';
    }
    // For "set x 5 unsafe" the raw text is "5 unsafe" and the cut falls at 2, leaving "5 "; this
    // loop then removes the space.
    for (size_t len = strlen(raw); len > 0 && raw[len - 1] == ' '; len--) {
      raw[len - 1] = '\0';
    }
  }

  // Copied: Cvar_SetEx may create the cvar, and the arguments must outlive that.
  char name[CMD_MAX_LINE_CHARS];
  Zu_strncpyz(name, Cmd_Argv(1), sizeof(name));
  Cvar_SetEx(name, Cmd_UnquoteString(raw), false);

  if (addFlag) {
    // Looks up the name as typed. If Cvar_SetEx stored the value under "BADNAME" and no record has
    // the typed name, no flag is added.
    cvar_t *var = Cvar_FindVar(name);
    if (var) {
      // A newly added flag changes what its info string or file holds, even when
      // the value itself did not change (or the cvar was only just created).
      if (!(var->flags & addFlag)) {
        cvar_modifiedFlags |= addFlag;
      }
      var->flags |= addFlag;
    }
  }
}

void Cvar_Set_f(void) { Cvar_SetCommand(0); }
void Cvar_SetS_f(void) { Cvar_SetCommand(CVAR_SERVERINFO); }
void Cvar_SetU_f(void) { Cvar_SetCommand(CVAR_USERINFO); }
void Cvar_SetA_f(void) { Cvar_SetCommand(CVAR_ARCHIVE); }

void Cvar_Reset_f(void) {
  if (Cmd_Argc() != 2) {
    Cmd_PrintUsage(Trans_Translate("<variable>"), nullptr);
    return;
  }
  Cvar_Reset(Cmd_Argv(1));
}

void Cvar_List_f(void) {
  bool raw = false;
  const char *filter = nullptr;
  if (Cmd_Argc() > 1 && !strcmp(Cmd_Argv(1), "-raw")) {
    raw = true;
    if (Cmd_Argc() > 2) {
      filter = Cmd_Argv(2);
    }
  } else if (Cmd_Argc() > 1) {
    filter = Cmd_Argv(1);
  }

  int total = 0;
  for (const cvar_t *var = cvar_vars; var; var = var->next) {
    // Counted before the filter, so the total covers the whole list even when few lines are
    // printed.
    total++;
    if (filter && !Com_WildcardMatch(filter, var->name, false)) {
      continue;
    }
    const int f = var->flags;
    char columns[11];
    columns[0] = (f & CVAR_SERVERINFO) ? 'S' : ' ';
    columns[1] = (f & CVAR_SYSTEMINFO) ? 's' : ' ';
    columns[2] = (f & CVAR_USERINFO) ? 'U' : ' ';
    columns[3] = (f & CVAR_ROM) ? 'R' : ' ';
    columns[4] = (f & CVAR_INIT) ? 'I' : ' ';
    columns[5] = (f & CVAR_ARCHIVE) ? 'A' : ' ';
    columns[6] = (f & CVAR_LATCH) ? 'L' : ' ';
    columns[7] = (f & CVAR_CHEAT) ? 'C' : ' ';
    columns[8] = (f & CVAR_USER_CREATED) ? '?' : ' ';
    columns[9] = var->transient ? 'T' : ' ';
    columns[10] = '\0';

    if (!raw) {
      Com_Printf("%s %s \"%s\"\n", columns, var->name, var->string);
      continue;
    }
    // Each piece ends just after a caret, so no colour code spans two prints and
    // the carets show as typed.
    Com_Printf("%s %s \"", columns, var->name);
    // "a^1b" is printed as "a^" and then "1b".
    for (const char *p = var->string; *p;) {
      const char *caret = strchr(p, '^');
      int len = caret ? (int)(caret - p) + 1 : (int)strlen(p);
      Com_Printf("%.*s", len, p);
      p += len;
    }
    Com_Printf("\"\n");
  }
  // The index count exceeds the total by the number of holes in the table.
  Com_Printf("\n%i total cvars\n", total);
  Com_Printf("%i cvar indexes\n", cvar_numIndexes);
}

// cvar_restart and cvar_clean.
static void Cvar_Restart(bool clean) {
  cvar_t *next;
  for (cvar_t *var = cvar_vars; var; var = next) {
    // Saved first because the record, links included, may be zeroed below.
    next = var->next;
    // Skipping CVAR_ROM also keeps the record behind the cached sv_cheats pointer alive.
    if (var->flags & (CVAR_ROM | CVAR_INIT | CVAR_NORESTART)) {
      continue;
    }
    // cvar_clean spares archived cvars that differ from their default; cvar_restart resets those
    // as well.
    if (clean && (var->flags & CVAR_ARCHIVE) && strcmp(var->string, var->resetString)) {
      continue;
    }
    if (var->flags & CVAR_USER_CREATED) {
      // The index stays used: module handles must never move to another cvar.
      Cvar_Unlink(var);
      Cvar_FreeStrings(var);
      memset(var, 0, sizeof(*var));
      continue;
    }
    // Forced, so cheat protection and latching do not hold up the reset, and a pending value is
    // dropped with it.
    Cvar_SetEx(var->name, nullptr, true);
  }
}

void Cvar_Restart_f(void) { Cvar_Restart(false); }
void Cvar_Clean_f(void) { Cvar_Restart(true); }

void Cvar_ForEachCvar(nameCallback_t callback) {
  // The next link is read after the callback returns, so a callback must not delete the cvar it is
  // given.
  for (const cvar_t *var = cvar_vars; var; var = var->next) {
    if (var->name) {
      callback(var->name);
    }
  }
}

// ---------------------------------------------------------------------------
// Archive writer

void Cvar_WriteArchivedLines(cvarLineSink_t sink, void *context) {
  char line[CVAR_ARCHIVE_LINE];
  char name[CVAR_ARCHIVE_LINE];
  for (const cvar_t *var = cvar_vars; var; var = var->next) {
    if (!var->name || !(var->flags & CVAR_ARCHIVE) || var->transient) {
      continue;
    }
    // A pending value is what the user last asked for, so it is written in place of the current
    // one and survives the restart it waits for.
    const char *text = var->latchedString ? var->latchedString : var->string;
    // The command language has no way to write a line break inside a value: such a
    // value would be read back as two commands.
    if (strpbrk(text, "\n\r")) {
      Com_Printf("^3Warning: ^7%s holds a line break and cannot be archived\n", var->name);
      continue;
    }
    // Quoted like the value, so that a name with spaces reads back as one name (a
    // plain name stays as it is).
    Zu_strncpyz(name, Cmd_QuoteString(var->name), sizeof(name));
    const char *value = Cmd_QuoteString(text);
    // Cvar_SetCommand recognises this word when the file is read back and skips the line while
    // com_crashed is set.
    const char *suffix = (var->flags & CVAR_UNSAFE) ? " unsafe" : "";
    // A cut line would lose its newline and swallow the next one when read back,
    // and no line longer than the buffer's can be read back whole.
    size_t need = strlen("seta ") + strlen(name) + 1 + strlen(value) + strlen(suffix) + 1;
    // The sum counts the newline but not the terminator, hence ">=". A five-letter name with a
    // ten-character value needs 5 + 5 + 1 + 10 + 1 = 22.
    if (need >= sizeof(line)) {
      Com_Printf("^3Warning: ^7%s is too long to be archived\n", var->name);
      continue;
    }
    Com_sprintf(line, sizeof(line), "seta %s %s%s\n", name, value, suffix);
    sink(context, line);
  }
}

static void Cvar_FileSink(void *context, const char *line) {
  // The line goes through "%s" so that percent signs in a value are not taken as format codes.
  FS_Printf(*static_cast<fileHandle_t *>(context), "%s", line);
}

void Cvar_WriteArchived(fileHandle_t f) { Cvar_WriteArchivedLines(Cvar_FileSink, &f); }

// ---------------------------------------------------------------------------
// Start and end

void Cvar_Init(void) {
  // The pointer is kept for the cheat check in Cvar_SetCore, which runs on unforced sets of cheat
  // cvars.
  sv_cheats = Cvar_Get("sv_cheats", "1", CVAR_ROM | CVAR_SYSTEMINFO);

  static const struct {
    const char *name;
    xcommand_t handler;
    bool completeCvar;
  } commands[] = {
      {"toggle", Cvar_Toggle_f, true},     {"cycle", Cvar_Cycle_f, true},
      {"set", Cvar_Set_f, true},           {"sets", Cvar_SetS_f, true},
      {"setu", Cvar_SetU_f, true},         {"seta", Cvar_SetA_f, true},
      {"reset", Cvar_Reset_f, true},       {"cvarlist", Cvar_List_f, false},
      {"cvar_clean", Cvar_Clean_f, false}, {"cvar_restart", Cvar_Restart_f, false},
  };
  for (const auto &c : commands) {
    Cmd_AddCommand(c.name, c.handler);
    if (c.completeCvar) {
      Cmd_SetCompletion(c.name, Cvar_CompleteCvarName);
    }
  }
}

void Cvar_Shutdown(void) {
  // Walks the array instead of the list; holes have a null name and own no strings.
  for (int i = 0; i < cvar_numIndexes; i++) {
    if (cvar_indexes[i].name) {
      Cvar_FreeStrings(&cvar_indexes[i]);
    }
  }
  memset(cvar_indexes, 0, sizeof(cvar_indexes));
  memset(cvar_hashTable, 0, sizeof(cvar_hashTable));
  // With the count back at 0, any handle a module still holds is out of range and Cvar_Update
  // raises an error for it.
  cvar_numIndexes = 0;
  cvar_vars = nullptr;
  sv_cheats = nullptr;
  cvar_modifiedFlags = 0;
}
