// Keys and bindings: the state of every key, the command each key runs for each
// binding team, and the dispatch of key and character events to the console, the
// ui, the cgame or the bindings.
#ifndef CLIENT_CL_KEYS_H
#define CLIENT_CL_KEYS_H

#include "zu_shared.h"

// Key numbers. Printable characters are their ASCII codes, letters lower case; the
// modules, the bindings and "keybindings.cfg" use these numbers and names.
#define MAX_KEYS 362
#define KEY_NAME_ROWS 250        // the key-name table
#define MAX_BIND_TEAMS 4         // default, aliens, humans, others
#define KEY_NAME_CHARS 32        // Key_NumToName's result, with its NUL

typedef enum {
  K_NONE = 0,
  K_TAB = 9,
  K_ENTER = 13,
  K_ESCAPE = 27,
  K_SPACE = 32,
  K_SEMICOLON = 59,
  K_BACKSLASH = 92,
  K_BACKSPACE = 127,
  K_COMMAND = 128,
  K_CAPSLOCK = 129,
  K_POWER = 130,
  K_PAUSE = 131,
  K_UPARROW = 132,
  K_DOWNARROW = 133,
  K_LEFTARROW = 134,
  K_RIGHTARROW = 135,
  K_ALT = 136,
  K_CTRL = 137,
  K_SHIFT = 138,
  K_INS = 139,
  K_DEL = 140,
  K_PGDN = 141,
  K_PGUP = 142,
  K_HOME = 143,
  K_END = 144,
  K_F1 = 145,  // F1..F15 are 145..159
  K_KP_HOME = 160,
  K_KP_UPARROW = 161,
  K_KP_PGUP = 162,
  K_KP_LEFTARROW = 163,
  K_KP_5 = 164,
  K_KP_RIGHTARROW = 165,
  K_KP_END = 166,
  K_KP_DOWNARROW = 167,
  K_KP_PGDN = 168,
  K_KP_ENTER = 169,
  K_KP_INS = 170,
  K_KP_DEL = 171,
  K_KP_SLASH = 172,
  K_KP_MINUS = 173,
  K_KP_PLUS = 174,
  K_KP_NUMLOCK = 175,
  K_KP_STAR = 176,
  K_KP_EQUALS = 177,
  K_MOUSE1 = 178,  // MOUSE1..MOUSE5 are 178..182
  K_MOUSE2 = 179,
  K_MOUSE3 = 180,
  K_MOUSE4 = 181,
  K_MOUSE5 = 182,
  K_MWHEELDOWN = 183,
  K_MWHEELUP = 184,
  K_JOY1 = 185,   // JOY1..JOY32 are 185..216
  K_JOY16 = 200,  // the first key of the axes beyond the first two
  K_AUX1 = 217,   // AUX1..AUX16 are 217..232
  K_WORLD_0 = 233,  // WORLD_0..WORLD_95 are 233..328
  K_SUPER = 329,    // "WINDOWS"
  K_COMPOSE = 330,
  K_MODE = 331,
  K_HELP = 332,
  K_PRINT = 333,
  K_SYSREQ = 334,
  K_SCROLLOCK = 335,
  K_BREAK = 336,
  K_MENU = 337,
  K_EURO = 338,
  K_UNDO = 339,
  K_XBOX360_A = 340,  // the pad's buttons 0..15 are 340..355
  K_XBOX360_B = 341,
  K_XBOX360_X = 342,
  K_XBOX360_Y = 343,
  K_XBOX360_LB = 344,
  K_XBOX360_RB = 345,
  K_XBOX360_START = 346,
  K_XBOX360_GUIDE = 347,
  K_XBOX360_LS = 348,
  K_XBOX360_RS = 349,
  K_XBOX360_BACK = 350,
  K_XBOX360_LT = 351,
  K_XBOX360_RT = 352,
  K_XBOX360_DPAD_UP = 353,
  K_XBOX360_DPAD_RIGHT = 354,
  K_XBOX360_DPAD_DOWN = 355,
  K_XBOX360_DPAD_LEFT = 356,
  K_XBOX360_DPAD_RIGHTUP = 357,
  K_XBOX360_DPAD_RIGHTDOWN = 358,
  K_XBOX360_DPAD_LEFTUP = 359,
  K_XBOX360_DPAD_LEFTDOWN = 360,
  K_CONSOLE = 361  // no name: the keys listed in cl_consoleKeys
} keyNum_t;

// Binding teams: 0 default, 1 aliens, 2 humans, 3 others.
typedef enum { BIND_TEAM_DEFAULT = 0, BIND_TEAM_ALIENS = 1, BIND_TEAM_HUMANS = 2, BIND_TEAM_OTHERS = 3 } bindTeam_t;

// ---- Names ----
// A key number or -1. One character names its byte (letters lowered), four are
// tried as "0x" and two hex digits, anything else is looked up in the table.
int Key_ParseName(const char *name);
// A static name: the character, the table's first name, or "0x" and two digits;
// "<KEY NOT FOUND>" for -1 and "<OUT OF RANGE>" for other numbers outside 0..361.
const char *Key_NumToName(int key);
// A team argument: digits 0..3, or a prefix of "spectators", "default", "aliens"
// or "humans"; -1 after printing why not, the message naming the command.
int Key_ParseTeam(const char *text, const char *command);
const char *Key_TeamName(int team);  // "default", "aliens", "humans", "others"

// ---- Bindings ----
// Team -1 binds the default and clears the three team bindings; other teams are
// clamped to 0..3. An empty or null text unbinds. Keys outside 0..361 are ignored.
void Key_StoreBinding(int key, int team, const char *text);
// Team <= 0: exactly the binding of team -team; team > 0: that team's binding or
// the default. Null when none or for a key outside 0..361.
const char *Key_LookupBinding(int key, int team);
// The first key bound to the text (ignoring case) for the team, else for the
// default; -1 when none, for a null text or a team outside 0..3.
int Key_FindBoundKey(const char *text, int team);
void Key_SetBindTeam(int team);  // the player's team; outside 0..3 means 0
int Key_GetBindTeam(void);
// The modules' copies of a key's name and binding ("" when unbound).
void CL_GetKeyName(int key, char *buffer, int size);
void CL_GetKeyBinding(int key, int team, char *buffer, int size);

// ---- State ----
int Key_DownState(int key);  // 1 while held; 0 for a key outside 0..361
int Key_AnyDownCount(void);  // keys held now
// Releases every held key through the key-up handling (button bindings get their
// minus command, the catching module its release) with time 0.
void Key_ReleaseAll(void);
// The edit fields' overstrike mode, shared by the console and the modules.
bool Key_GetOverstrike(void);
void Key_SetOverstrike(bool on);

// A server's sv_pure switched between zero and non-zero before the connection
// was established: the next full shutdown tells the renderer.
void CL_SetPureChangedFlag(void);

#endif
