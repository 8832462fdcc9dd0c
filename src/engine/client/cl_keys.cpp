// Keys and bindings: key state, the binding commands, "keybindings.cfg" and the
// dispatch of key and character events.
#include "client/cl_keys.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/field.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/translate.h"
#include "common/vm.h"
#include "platform/sys.h"
#include "zu_string.h"

// Tracks which keys are held and keeps one command string per key and team, so that a key event
// can become console command text. The binding commands write the strings through
// Key_SetTeamBinding, and CL_WriteBindings saves them as commands that rebuild the same table.
// CL_KeyEvent updates the held state first, then sends the event to the console, the ui or cgame
// module, or the binding of the current team. A team slot that is null falls back to slot 0, the
// default.
typedef struct {
  int down;     // 1 while held
  int repeats;  // down events since it went down (1 on the first)
  char *binding[MAX_BIND_TEAMS];  // small zone; null when unbound
} keyState_t;

// Pairs a word with a number. Key_ParseTeam uses the same pair for team names, with the team in
// the key field.
typedef struct {
  const char *name;
  int key;
} keyName_t;

// The names of keys that are not printable characters, searched in order: where
// two names share a number, the first is the one shown.
static const keyName_t keyNames[KEY_NAME_ROWS] = {
    {"TAB", 9}, {"ENTER", 13}, {"ESCAPE", 27}, {"SPACE", 32}, {"BACKSPACE", 127}, {"UPARROW", 132},
    {"DOWNARROW", 133}, {"LEFTARROW", 134}, {"RIGHTARROW", 135}, {"BACKSLASH", 92}, {"ALT", 136},
    {"CTRL", 137}, {"SHIFT", 138}, {"COMMAND", 128}, {"CAPSLOCK", 129}, {"F1", 145}, {"F2", 146}, {"F3", 147},
    {"F4", 148}, {"F5", 149}, {"F6", 150}, {"F7", 151}, {"F8", 152}, {"F9", 153}, {"F10", 154}, {"F11", 155},
    {"F12", 156}, {"F13", 157}, {"F14", 158}, {"F15", 159}, {"INS", 139}, {"DEL", 140}, {"PGDN", 141},
    {"PGUP", 142}, {"HOME", 143}, {"END", 144}, {"MOUSE1", 178}, {"MOUSE2", 179}, {"MOUSE3", 180},
    {"MOUSE4", 181}, {"MOUSE5", 182}, {"MWHEELUP", 184}, {"MWHEELDOWN", 183}, {"JOY1", 185}, {"JOY2", 186},
    {"JOY3", 187}, {"JOY4", 188}, {"JOY5", 189}, {"JOY6", 190}, {"JOY7", 191}, {"JOY8", 192}, {"JOY9", 193},
    {"JOY10", 194}, {"JOY11", 195}, {"JOY12", 196}, {"JOY13", 197}, {"JOY14", 198}, {"JOY15", 199},
    {"JOY16", 200}, {"JOY17", 201}, {"JOY18", 202}, {"JOY19", 203}, {"JOY20", 204}, {"JOY21", 205},
    {"JOY22", 206}, {"JOY23", 207}, {"JOY24", 208}, {"JOY25", 209}, {"JOY26", 210}, {"JOY27", 211},
    {"JOY28", 212}, {"JOY29", 213}, {"JOY30", 214}, {"JOY31", 215}, {"JOY32", 216}, {"AUX1", 217},
    {"AUX2", 218}, {"AUX3", 219}, {"AUX4", 220}, {"AUX5", 221}, {"AUX6", 222}, {"AUX7", 223}, {"AUX8", 224},
    {"AUX9", 225}, {"AUX10", 226}, {"AUX11", 227}, {"AUX12", 228}, {"AUX13", 229}, {"AUX14", 230},
    {"AUX15", 231}, {"AUX16", 232}, {"KP_HOME", 160}, {"KP_7", 160}, {"KP_UPARROW", 161}, {"KP_8", 161},
    {"KP_PGUP", 162}, {"KP_9", 162}, {"KP_LEFTARROW", 163}, {"KP_4", 163}, {"KP_5", 164},
    {"KP_RIGHTARROW", 165}, {"KP_6", 165}, {"KP_END", 166}, {"KP_1", 166}, {"KP_DOWNARROW", 167},
    {"KP_2", 167}, {"KP_PGDN", 168}, {"KP_3", 168}, {"KP_ENTER", 169}, {"KP_INS", 170}, {"KP_0", 170},
    {"KP_DEL", 171}, {"KP_PERIOD", 171}, {"KP_SLASH", 172}, {"KP_MINUS", 173}, {"KP_PLUS", 174},
    {"KP_NUMLOCK", 175}, {"KP_STAR", 176}, {"KP_EQUALS", 177}, {"PAUSE", 131}, {"SEMICOLON", 59},
    {"WORLD_0", 233}, {"WORLD_1", 234}, {"WORLD_2", 235}, {"WORLD_3", 236}, {"WORLD_4", 237},
    {"WORLD_5", 238}, {"WORLD_6", 239}, {"WORLD_7", 240}, {"WORLD_8", 241}, {"WORLD_9", 242},
    {"WORLD_10", 243}, {"WORLD_11", 244}, {"WORLD_12", 245}, {"WORLD_13", 246}, {"WORLD_14", 247},
    {"WORLD_15", 248}, {"WORLD_16", 249}, {"WORLD_17", 250}, {"WORLD_18", 251}, {"WORLD_19", 252},
    {"WORLD_20", 253}, {"WORLD_21", 254}, {"WORLD_22", 255}, {"WORLD_23", 256}, {"WORLD_24", 257},
    {"WORLD_25", 258}, {"WORLD_26", 259}, {"WORLD_27", 260}, {"WORLD_28", 261}, {"WORLD_29", 262},
    {"WORLD_30", 263}, {"WORLD_31", 264}, {"WORLD_32", 265}, {"WORLD_33", 266}, {"WORLD_34", 267},
    {"WORLD_35", 268}, {"WORLD_36", 269}, {"WORLD_37", 270}, {"WORLD_38", 271}, {"WORLD_39", 272},
    {"WORLD_40", 273}, {"WORLD_41", 274}, {"WORLD_42", 275}, {"WORLD_43", 276}, {"WORLD_44", 277},
    {"WORLD_45", 278}, {"WORLD_46", 279}, {"WORLD_47", 280}, {"WORLD_48", 281}, {"WORLD_49", 282},
    {"WORLD_50", 283}, {"WORLD_51", 284}, {"WORLD_52", 285}, {"WORLD_53", 286}, {"WORLD_54", 287},
    {"WORLD_55", 288}, {"WORLD_56", 289}, {"WORLD_57", 290}, {"WORLD_58", 291}, {"WORLD_59", 292},
    {"WORLD_60", 293}, {"WORLD_61", 294}, {"WORLD_62", 295}, {"WORLD_63", 296}, {"WORLD_64", 297},
    {"WORLD_65", 298}, {"WORLD_66", 299}, {"WORLD_67", 300}, {"WORLD_68", 301}, {"WORLD_69", 302},
    {"WORLD_70", 303}, {"WORLD_71", 304}, {"WORLD_72", 305}, {"WORLD_73", 306}, {"WORLD_74", 307},
    {"WORLD_75", 308}, {"WORLD_76", 309}, {"WORLD_77", 310}, {"WORLD_78", 311}, {"WORLD_79", 312},
    {"WORLD_80", 313}, {"WORLD_81", 314}, {"WORLD_82", 315}, {"WORLD_83", 316}, {"WORLD_84", 317},
    {"WORLD_85", 318}, {"WORLD_86", 319}, {"WORLD_87", 320}, {"WORLD_88", 321}, {"WORLD_89", 322},
    {"WORLD_90", 323}, {"WORLD_91", 324}, {"WORLD_92", 325}, {"WORLD_93", 326}, {"WORLD_94", 327},
    {"WORLD_95", 328}, {"WINDOWS", 329}, {"COMPOSE", 330}, {"MODE", 331}, {"HELP", 332}, {"PRINT", 333},
    {"SYSREQ", 334}, {"SCROLLOCK", 335}, {"BREAK", 336}, {"MENU", 337}, {"POWER", 130}, {"EURO", 338},
    {"UNDO", 339}, {"XBOX360_A", 340}, {"XBOX360_B", 341}, {"XBOX360_X", 342}, {"XBOX360_Y", 343},
    {"XBOX360_LB", 344}, {"XBOX360_RB", 345}, {"XBOX360_START", 346}, {"XBOX360_GUIDE", 347},
    {"XBOX360_LS", 348}, {"XBOX360_RS", 349}, {"XBOX360_BACK", 350}, {"XBOX360_LT", 351}, {"XBOX360_RT", 352},
    {"XBOX360_DPAD_UP", 353}, {"XBOX360_DPAD_RIGHT", 354}, {"XBOX360_DPAD_DOWN", 355},
    {"XBOX360_DPAD_LEFT", 356}, {"XBOX360_DPAD_RIGHTUP", 357}, {"XBOX360_DPAD_RIGHTDOWN", 358},
    {"XBOX360_DPAD_LEFTUP", 359}, {"XBOX360_DPAD_LEFTDOWN", 360},
};
static_assert(sizeof(keyNames) / sizeof(keyNames[0]) == KEY_NAME_ROWS, "the key-name table has 250 rows");

// Indexed by team number; used for messages and for the line that "editbind" builds.
static const char *const bindTeamNames[MAX_BIND_TEAMS] = {"default", "aliens", "humans", "others"};

static keyState_t keys[MAX_KEYS];
static int anyKeyDown;  // keys held, never below 0
// Key_SetBindTeam keeps it within the table, so Key_ActiveBinding can index with it unchecked.
static int bindTeam;    // the team whose bindings presses run
static bool keyOverstrike;

// Raised whenever a binding is stored or all are removed, even if the text stays the same.
bool cl_bindingsModified;

// Number 0 passes here, so it can hold a binding, although CL_KeyEvent refuses it as an event.
static bool Key_Valid(int key) { return key >= 0 && key < MAX_KEYS; }

// Pulls a number to the nearest team: -5 gives 0 and 9 gives 3.
static int Key_ClampTeam(int team) { return team < 0 ? 0 : team >= MAX_BIND_TEAMS ? MAX_BIND_TEAMS - 1 : team; }

// ---------------------------------------------------------------------------
// Names

int Key_ParseName(const char *name) {
  if (!name || !name[0]) {
    return -1;
  }
  // A single character is its own key number, with capitals folded to small letters: "A" and "a"
  // both give 97. Digits go this way too, so "1" is key 49.
  if (!name[1]) {
    int c = (unsigned char)name[0];
    if (c == '\n') {
      return -1;
    }
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  }
  // Four characters may be the hexadecimal form Key_NumToName writes, such as "0x22" for 34. Names
  // such as "HOME" have four characters as well, so a negative result goes on to the table.
  if (strlen(name) == 4) {
    int n = Com_HexToInt(name);
    if (n >= 0) {
      return n;
    }
  }
  for (const keyName_t &row : keyNames) {
    if (!Zu_stricmp(name, row.name)) {
      return row.key;
    }
  }
  return -1;
}

// Tries the printable character first, then the table, then a hexadecimal form: 97 gives "a", 32
// gives "SPACE" and 34, which has no row, gives "0x22". Characters and hexadecimal forms share one
// static buffer, so a caller that needs such a name beyond the next call must copy it.
const char *Key_NumToName(int key) {
  if (key == -1) {
    return "<KEY NOT FOUND>";
  }
  if (!Key_Valid(key)) {
    return "<OUT OF RANGE>";
  }
  static char name[KEY_NAME_CHARS];
  // The double quote, the semicolon and the backslash would not read back as one
  // argument of a binding line.
  if (key > 32 && key < 127 && key != '"' && key != ';' && key != '\\') {
    name[0] = (char)key;
    name[1] = '\0';
    return name;
  }
  // The first match wins, so 160 reads "KP_HOME" and not "KP_7". The semicolon and the backslash,
  // kept out of the branch above, find their names here.
  for (const keyName_t &row : keyNames) {
    if (row.key == key) {
      return row.name;
    }
  }
  // The high digit runs on past 'f' for the numbers from 256.
  const int high = key >> 4, low = key & 15;
  name[0] = '0';
  name[1] = 'x';
  name[2] = (char)(high > 9 ? 'a' + high - 10 : '0' + high);
  name[3] = (char)(low > 9 ? 'a' + low - 10 : '0' + low);
  name[4] = '\0';
  return name;
}

// Passes on second names too, so a key such as 160 is reported as both "KP_HOME" and "KP_7".
void CL_ForEachKeyName(void (*callback)(const char *name)) {
  for (const keyName_t &row : keyNames) {
    callback(row.name);
  }
}

const char *Key_TeamName(int team) { return bindTeamNames[Key_ClampTeam(team)]; }

// Takes a number or the beginning of a team name and returns the team, or -1 after printing a
// message that starts with the calling command's name. Text made up entirely of digits is judged
// as a number and is not tried as a name.
int Key_ParseTeam(const char *text, const char *command) {
  if (!text) {
    text = "";
  }
  bool digits = text[0] != '\0';
  for (const char *p = text; *p; p++) {
    if (!isdigit((unsigned char)*p)) {
      digits = false;
    }
  }
  if (digits) {
    // Nine digits always fit an int; anything longer is no team either.
    int team = strlen(text) > 9 ? -1 : atoi(text);
    if (team >= 0 && team < MAX_BIND_TEAMS) {
      return team;
    }
    Com_TPrintf("^3%s:^7 %d is not a valid team number\n", command, team);
    return -1;
  }
  static const keyName_t teams[] = {{"spectators", 0}, {"default", 0}, {"aliens", 1}, {"humans", 2}};
  // Comparing just the typed length lets a short form do: "al" gives 1 and "hum" gives 2.
  // "spectators" and "default" both mean slot 0.
  const int len = (int)strlen(text);
  for (const keyName_t &row : teams) {
    if (!Zu_strnicmp(text, row.name, len)) {
      return row.key;
    }
  }
  Com_TPrintf("^3%s:^7 '%s^7' is not a valid team name\n", command, text);
  return -1;
}

// ---------------------------------------------------------------------------
// Bindings

static void Key_SetTeamBinding(int key, int team, const char *text) {
  // The reference lets the free and the copy below act on the table itself. Key and team must
  // already be in range. The old string is freed before the new one is copied, so text must not
  // point at the slot's own string.
  char *&slot = keys[key].binding[team];
  if (slot) {
    Z_Free(slot);
    slot = nullptr;
  }
  // Empty text leaves the slot null, so a slot that is not null holds a real command and an
  // emptied team slot falls back to the default.
  if (text && text[0]) {
    slot = Z_CopyString(text);
  }
}

// Stores a copy of text for one team; null or empty text unbinds. Team -1 stands for the key as a
// whole: the slots of teams 3 to 1 are emptied and the text becomes the default. This is how
// "bind" and "unbind" without a team override earlier team bindings.
void Key_StoreBinding(int key, int team, const char *text) {
  if (!Key_Valid(key)) {
    return;
  }
  if (team == -1) {
    for (int t = MAX_BIND_TEAMS - 1; t > 0; t--) {
      Key_SetTeamBinding(key, t, nullptr);
    }
    team = 0;
  }
  Key_SetTeamBinding(key, Key_ClampTeam(team), text);
  cl_bindingsModified = true;
}

// A positive team gives its own binding or, if it has none, the default. Zero or a negative team
// reads one slot without that fallback: 2 may return the default binding, while -2 returns what
// slot 2 holds, or null. The string belongs to the table and lasts until that slot is next
// changed.
const char *Key_LookupBinding(int key, int team) {
  if (!Key_Valid(key)) {
    return nullptr;
  }
  if (team <= 0) {
    return keys[key].binding[Key_ClampTeam(-team)];
  }
  const char *own = keys[key].binding[Key_ClampTeam(team)];
  return own ? own : keys[key].binding[0];
}

int Key_FindBoundKey(const char *text, int team) {
  if (!text || team < 0 || team >= MAX_BIND_TEAMS) {
    return -1;
  }
  // The whole keyboard is searched for the team before the defaults are, so a key bound for the
  // team wins over a lower-numbered key that has the command as its default. Within one pass the
  // lowest key number wins, and case is ignored.
  for (int t : {team, 0}) {
    for (int key = 0; key < MAX_KEYS; key++) {
      const char *b = keys[key].binding[t];
      if (b && !Zu_stricmp(b, text)) {
        return key;
      }
    }
  }
  return -1;
}

// Chooses the slot that later presses and releases read. A number outside the table selects the
// default team.
void Key_SetBindTeam(int team) {
  if (team < 0 || team >= MAX_BIND_TEAMS) {
    team = 0;
  }
  if (team != bindTeam) {
    Com_DPrintf("^2Setting binding team index to %d\n", team);
    bindTeam = team;
  }
}

int Key_GetBindTeam(void) { return bindTeam; }

void CL_GetKeyName(int key, char *buffer, int size) { Zu_strncpyz(buffer, Key_NumToName(key), size); }

// An unbound key gives an empty string. The team follows the rules of Key_LookupBinding, including
// the negative form that skips the default.
void CL_GetKeyBinding(int key, int team, char *buffer, int size) {
  const char *b = Key_LookupBinding(key, team);
  Zu_strncpyz(buffer, b ? b : "", size);
}

// The binding a press or release of the key runs for the current team.
static const char *Key_ActiveBinding(int key) {
  // The key must be valid, because it is used as an index unchecked.
  const char *b = keys[key].binding[bindTeam];
  return b ? b : keys[key].binding[0];
}

// Writes the table as commands that rebuild it when run. The names come from Key_NumToName and the
// commands are quoted, so each reads back as one argument.
void CL_WriteBindings(fileHandle_t f) {
  // Clears what is bound when the file is run, so keys without a line below end up unbound.
  FS_Printf(f, "unbindall\n");
  for (int key = 0; key < MAX_KEYS; key++) {
    // The default has to come before the key's team lines: "bind" empties the other team slots, so
    // in the opposite order it would wipe the "teambind" lines just read.
    const char *def = keys[key].binding[0];
    if (def && def[0]) {
      FS_Printf(f, "bind       %s %s\n", Key_NumToName(key), Cmd_QuoteString(def));
    }
    for (int t = 1; t < MAX_BIND_TEAMS; t++) {
      // The team is written as its number, which Key_ParseTeam accepts for all four slots.
      const char *b = keys[key].binding[t];
      if (b && b[0]) {
        FS_Printf(f, "teambind %d %s %s\n", t, Key_NumToName(key), Cmd_QuoteString(b));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Binding commands

// The key named by an argument, or -1 after saying it is not one.
static int Key_ArgumentKey(int arg) {
  int key = Key_ParseName(Cmd_Argv(arg));
  if (key < 0) {
    Com_TPrintf("\"%s\" isn't a valid key\n", Cmd_Argv(arg));
  }
  return key;
}

static void Key_PrintTeamBinding(int key, int team) {
  const char *b = keys[key].binding[team];
  if (b) {
    Com_Printf("\"%s\"[%s] = %s\n", Key_NumToName(key), bindTeamNames[team], Cmd_QuoteString(b));
  } else {
    Com_TPrintf("\"%s\"[%s] is not bound\n", Key_NumToName(key), bindTeamNames[team]);
  }
}

// "bind <key> [<command>]" and "teambind <team> <key> [<command>]".
static void Key_Bind(bool teambind) {
  // The shift that the team argument causes: the key is argument 1 for "bind" and argument 2 for
  // "teambind".
  const int t = teambind ? 1 : 0;
  const int argc = Cmd_Argc();
  if (argc < t + 2) {
    Cmd_PrintUsage(teambind ? Trans_Translate("<team> <key> [<command>]") : Trans_Translate("<key> [<command>]"),
                   Trans_Translate("attach a command to a key"));
    return;
  }
  // Plain "bind" keeps -1, which makes Key_StoreBinding replace the bindings of all teams and not
  // just the default.
  int team = -1;
  if (teambind && (team = Key_ParseTeam(Cmd_Argv(1), "teambind")) < 0) {
    return;
  }
  const int key = Key_ArgumentKey(t + 1);
  if (key < 0) {
    return;
  }
  // With a command present the key is bound; without one its binding is shown. "bind x say hi" has
  // four arguments against t + 2 = 2, so the text is taken from argument 2 on, "say" and "hi"
  // together.
  if (argc > t + 2) {
    // One argument is bound as it stands; several are quoted back into one line.
    Key_StoreBinding(key, team, argc == t + 3 ? Cmd_Argv(t + 2) : Cmd_QuotedArgsFrom(t + 2));
    return;
  }
  if (teambind) {
    Key_PrintTeamBinding(key, team);
    return;
  }
  // "bind" with just a key lists each slot that is filled, and a single message covers the case
  // where none is.
  bool any = false;
  for (int i = 0; i < MAX_BIND_TEAMS; i++) {
    if (keys[key].binding[i]) {
      Key_PrintTeamBinding(key, i);
      any = true;
    }
  }
  if (!any) {
    Com_TPrintf("\"%s\" is not bound\n", Key_NumToName(key));
  }
}

static void Key_Bind_f(void) { Key_Bind(false); }
static void Key_TeamBind_f(void) { Key_Bind(true); }

// "[<team>] <key>": the team (-1 without one) and the key; false after a message.
static bool Key_TeamAndKey(const char *command, int *team, int *key) {
  // The key is the last argument in both forms, hence argc - 1 below. The outputs are meant to be
  // used just when the result is true.
  const int argc = Cmd_Argc();
  if (argc != 2 && argc != 3) {
    Cmd_PrintUsage(Trans_Translate("[<team>] <key>"),
                   !strcmp(command, "unbind") ? Trans_Translate("remove commands from a key") : nullptr);
    return false;
  }
  *team = -1;
  if (argc == 3 && (*team = Key_ParseTeam(Cmd_Argv(1), command)) < 0) {
    return false;
  }
  *key = Key_ArgumentKey(argc - 1);
  return *key >= 0;
}

static void Key_Unbind_f(void) {
  int team, key;
  if (Key_TeamAndKey("unbind", &team, &key)) {
    // Without a team this passes -1, so the default and the team bindings all go.
    Key_StoreBinding(key, team, nullptr);
  }
}

// Empties the slots directly and raises the modified flag once at the end.
static void Key_Unbindall_f(void) {
  for (int key = 0; key < MAX_KEYS; key++) {
    for (int t = 0; t < MAX_BIND_TEAMS; t++) {
      Key_SetTeamBinding(key, t, nullptr);
    }
  }
  cl_bindingsModified = true;
}

static void Key_BindList_f(void) {
  for (int key = 0; key < MAX_KEYS; key++) {
    char **b = keys[key].binding;
    // Team names are shown as soon as one team has a binding of its own; a key with just a default
    // gets the shorter line.
    if (b[1] || b[2] || b[3]) {
      for (int t = 0; t < MAX_BIND_TEAMS; t++) {
        if (b[t]) {
          Com_Printf("%s[%s] = %s\n", Key_NumToName(key), bindTeamNames[t], b[t]);
        }
      }
    } else if (b[0]) {
      Com_Printf("%s = %s\n", Key_NumToName(key), b[0]);
    }
  }
}

// Puts a ready "/bind" or "/teambind" line for the key into the console. Without a
// team the line sets the default binding, so the default binding is what it shows.
static void Key_EditBind_f(void) {
  int team, key;
  if (!Key_TeamAndKey("editbind", &team, &key)) {
    return;
  }
  const char *b = keys[key].binding[team < 0 ? 0 : team];
  const char *quoted = b ? Cmd_QuoteString(b) : "";
  // Key_NumToName may return its static buffer, so the name is copied before the line is put
  // together.
  char keyName[KEY_NAME_CHARS];
  Zu_strncpyz(keyName, Key_NumToName(key), sizeof(keyName));
  const char *line = team < 0 ? va("/bind %s %s", keyName, quoted)
                              : va("/teambind %s %s %s", bindTeamNames[team], keyName, quoted);
  Con_Open();
  Field_Set(&g_consoleField, line);
}

// ---------------------------------------------------------------------------
// Completion

// The text of argument argNum when it has been started, else null.
static const char *Key_StartedArgument(char *args, int argNum) {
  const char *start = Com_SkipFields(args, argNum - 1, " ");
  // A start still at args means no field was skipped, so the argument has not been reached.
  return start != args && *start ? start : nullptr;
}

// From argument argNum on, the arguments are a command line of their own.
static void Key_CompleteCommandFrom(char *args, int argNum) {
  const char *start = Com_SkipFields(args, argNum - 1, " ");
  if (start != args) {
    Field_CompleteCommand(start, true, true);
  }
}

static void Key_CompleteUnbind(char *args, int argNum) {
  if ((argNum == 2 || argNum == 3) && Key_StartedArgument(args, argNum)) {
    Field_CompleteKeyName(argNum == 2 ? 7 : 0);
  }
}

static void Key_CompleteBind(char *args, int argNum) {
  if (argNum == 2) {
    if (Key_StartedArgument(args, argNum)) {
      Field_CompleteKeyName(0);
    }
  } else if (argNum >= 3) {
    // The start stays at argument 3 however far the cursor is. In "bind x say h" the nested
    // completion gets "say h" and can complete the bound command's own arguments.
    Key_CompleteCommandFrom(args, 3);
  }
}

static void Key_CompleteTeambind(char *args, int argNum) {
  if (argNum == 2) {
    Field_CompleteTeamName(6);
  } else if (argNum == 3) {
    if (Key_StartedArgument(args, argNum)) {
      Field_CompleteKeyName(0);
    }
  } else if (argNum >= 4) {
    // As for "bind", but the team moves the command to argument 4.
    Key_CompleteCommandFrom(args, 4);
  }
}

void CL_InitKeyCommands(void) {
  Cmd_AddCommand("bind", Key_Bind_f);
  Cmd_SetCompletion("bind", Key_CompleteBind);
  Cmd_AddCommand("teambind", Key_TeamBind_f);
  Cmd_SetCompletion("teambind", Key_CompleteTeambind);
  Cmd_AddCommand("unbind", Key_Unbind_f);
  Cmd_SetCompletion("unbind", Key_CompleteUnbind);
  Cmd_AddCommand("unbindall", Key_Unbindall_f);
  Cmd_AddCommand("bindlist", Key_BindList_f);
  Cmd_AddCommand("editbind", Key_EditBind_f);
  // "editbind" takes the same optional team and key as "unbind", so it shares that completion.
  Cmd_SetCompletion("editbind", Key_CompleteUnbind);
}

// ---------------------------------------------------------------------------
// State

int Key_DownState(int key) { return Key_Valid(key) ? keys[key].down : 0; }

bool CL_KeyIsDown(int key) { return Key_DownState(key) != 0; }

int Key_AnyDownCount(void) { return anyKeyDown; }

bool Key_GetOverstrike(void) { return keyOverstrike; }

void Key_SetOverstrike(bool on) { keyOverstrike = on; }

void CL_SetPureChangedFlag(void) { cls.pureSettingChanged = true; }

// ---------------------------------------------------------------------------
// Events

// The keypad keys that type digits while Num Lock is on: they reach only their
// bindings, never the console or a module, which get the digit as a character.
static bool Key_IsTextKeypad(int key) {
  // The range test relies on the nine keys having consecutive numbers, 160 to 168 in keyNames.
  return (key >= K_KP_HOME && key <= K_KP_PGDN) || key == K_KP_INS || key == K_KP_DEL || key == K_KP_EQUALS;
}

static void Key_UpdateState(int key, bool down) {
  keyState_t &k = keys[key];
  k.down = down ? 1 : 0;
  if (down) {
    // A held key may send further down events; counting just the first keeps anyKeyDown a count of
    // keys and not of events.
    if (++k.repeats == 1) {
      anyKeyDown++;
    }
  } else {
    // Key_ReleaseAll zeroes the count before it marks keys up, and a release may still arrive for
    // a key it has already let go, so the count must stop at 0.
    if (anyKeyDown > 0) {
      anyKeyDown--;
    }
    k.repeats = 0;
  }
}

// Alt-Tab hands the window back to the desktop; true when it did.
static bool Key_AltTab(int key) {
  if (key != K_TAB || !keys[K_ALT].down || !cl_altTab || !cl_altTab->integer) {
    return false;
  }
  // The keys are let go before the window is minimized, so that no button command stays on while
  // the game is in the background.
  Key_ReleaseAll();
  Cvar_Set("r_minimize", "1");
  return true;
}

// Shift is read from the table, so Key_UpdateState must have run for earlier events.
static bool Key_IsConsoleToggle(int key) { return key == K_CONSOLE || (key == K_ESCAPE && keys[K_SHIFT].down); }

// A release: the minus command of a button binding, then the catching module.
static void Key_Release(int key, int time, bool textKey) {
  const char *b = Key_ActiveBinding(key);
  // "+attack" on key 178 at time 5000 becomes "-attack 178 5000". This happens whoever catches the
  // keys, so a button held while the console or a menu opens still stops. Other bindings do
  // nothing on release.
  if (b && b[0] == '+') {
    Cbuf_AddText(va("-%s %i %i\n", b + 1, key, time));
  }
  // The matching press was not sent to a module, so its release is not either.
  if (textKey) {
    return;
  }
  if ((cls.keyCatchers & KEYCATCH_UI) && uivm) {
    VM_Call(uivm, UI_KEY_EVENT, key, 0);
  } else if ((cls.keyCatchers & KEYCATCH_CGAME) && cgvm) {
    VM_Call(cgvm, CG_KEY_EVENT, key, 0);
  }
}

// Handles a press of Escape, which does not run a binding. A ui that catches keys gets it first.
// In a live game it closes the console or, if that is not open, brings up the in-game menu.
// Otherwise, as during a demo or while connecting, it disconnects, silences the sounds and shows
// the main menu.
static void Key_Escape(void) {
  if ((cls.keyCatchers & KEYCATCH_UI) && uivm) {
    VM_Call(uivm, UI_KEY_EVENT, K_ESCAPE, 1);
  } else if (cls.state == CONN_ACTIVE && !clc.demo.playing) {
    if (cls.keyCatchers & KEYCATCH_CONSOLE) {
      Con_ToggleConsole_f();
    } else if (uivm) {
      VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_INGAME);
    }
  } else {
    CL_Disconnect_f();
    S_StopAllSounds();
    if (uivm) {
      VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
    }
  }
}

// A press the console or a module did not take runs the key's binding.
static void Key_Press(int key, int time, bool textKey) {
  // The order decides who gets the key: console, then ui, then cgame. While disconnected the
  // console takes what is left, so bindings do not run then. A keypad key that types a digit skips
  // all of this and goes straight to its binding.
  if (!textKey) {
    if (cls.keyCatchers & KEYCATCH_CONSOLE) {
      Console_Key(key);
      return;
    }
    if ((cls.keyCatchers & KEYCATCH_UI) && uivm) {
      VM_Call(uivm, UI_KEY_EVENT, key, 1);
      return;
    }
    if ((cls.keyCatchers & KEYCATCH_CGAME) && cgvm) {
      VM_Call(cgvm, CG_KEY_EVENT, key, 1);
      return;
    }
    if (cls.state == CONN_DISCONNECTED) {
      Console_Key(key);
      return;
    }
  }
  const char *b = Key_ActiveBinding(key);
  if (!b) {
    return;
  }
  // A button command carries its key and time, matching the arguments of its later minus command.
  // Other bindings are added as they stand, and the newline ends the command.
  if (b[0] == '+') {
    Cbuf_AddText(va("%s %i %i\n", b, key, time));
  } else {
    Cbuf_AddText(b);
    Cbuf_AddText("\n");
  }
}

void CL_KeyEvent(int key, int down, int time) {
  if (key < 1 || key >= MAX_KEYS) {
    return;  // 0 is no key; anything else from a journal or a module is none either
  }
  const bool textKey = Key_IsTextKeypad(key) && Sys_IsNumLockOn();
  // This must come before the tests below, because they look up Alt and Shift in the table and
  // Key_ReleaseAll skips keys not marked down.
  Key_UpdateState(key, down != 0);

  // Alt-Enter switches full screen and the press goes no further.
  if (key == K_ENTER && down && keys[K_ALT].down) {
    Cvar_Set("r_fullscreen", Cvar_VariableIntegerValue("r_fullscreen") ? "0" : "1");
    return;
  }
  if (Key_AltTab(key)) {
    return;
  }
  // Both press and release are swallowed, so the toggle key's own binding does not run. The
  // release of all keys after the toggle ends buttons that were held when the console opened or
  // closed.
  if (Key_IsConsoleToggle(key)) {
    if (down) {
      Con_ToggleConsole_f();
      Key_ReleaseAll();
    }
    return;
  }
  if (!down) {
    Key_Release(key, time, textKey);
  } else if (key == K_ESCAPE) {
    Key_Escape();
  } else {
    Key_Press(key, time, textKey);
  }
}

// Acts as if each held key had been let go, so the minus commands run and the catching module
// hears of the releases. These releases carry time 0.
void Key_ReleaseAll(void) {
  anyKeyDown = 0;
  for (int key = 1; key < MAX_KEYS; key++) {
    // Each key is marked up before its release runs, so a release that releases
    // everything again (Alt-Tab) never comes back to it.
    if (!keys[key].down) {
      continue;
    }
    const bool textKey = Key_IsTextKeypad(key) && Sys_IsNumLockOn();
    Key_UpdateState(key, false);
    // Such keys are marked up like the others but, as in CL_KeyEvent, run no release.
    if (Key_AltTab(key) || Key_IsConsoleToggle(key)) {
      continue;
    }
    Key_Release(key, 0, textKey);
  }
  // Covers what the loop above left, including key 0, so that repeat counts start afresh.
  for (keyState_t &k : keys) {
    k.down = 0;
    k.repeats = 0;
  }
}

// Takes typed text, as opposed to key numbers. The console comes first, then the ui, and while
// disconnected the console field again; in other states the character is dropped.
void CL_CharEvent(const char *text) {
  if (!text) {
    return;
  }
  if (cls.keyCatchers & KEYCATCH_CONSOLE) {
    Field_HandleChar(&g_consoleField, text);
  } else if ((cls.keyCatchers & KEYCATCH_UI) && uivm) {
    // The ui tells characters from keys by bit 10.
    const int packed = Zu_UTF8PackToInt(text);
    // Setting bit 10 in the first argument hides whether the character had it already, so the
    // second argument carries the original bit: 0xB00 >> 8 gives 11 without it, and 0xF00 >> 8
    // gives 15 with it. A packed value of 97 is sent as 1121 and 11.
    VM_Call(uivm, UI_KEY_EVENT, packed | 1024, (0xB00 | (packed & 1024)) >> 8);
  } else if (cls.state == CONN_DISCONNECTED) {
    Field_HandleChar(&g_consoleField, text);
  }
}
