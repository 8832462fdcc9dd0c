// SDL input: events and joystick polling become engine events; the mouse grab,
// the cursor and the window's focus state.
#include "client/sdl_input.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/cl_keys.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/events.h"
#include "common/memory.h"
#include "common/vm.h"
#include "zu_string.h"

// All but two of these are registered by IN_Init. in_joystickNo and in_joystickUseAnalog stay null
// until IN_InitJoystick has the subsystem running, so read them only after finding stick non-null.
static cvar_t *in_keyboardDebug, *in_mouse, *in_nograb, *in_uigrab, *in_joystick, *in_joystickDebug,
    *in_joystickThreshold, *in_xbox360Controller, *in_xbox360ControllerDebug, *in_joystickNo,
    *in_joystickUseAnalog;
static cvar_t *in_padAvailable;  // in_xbox360ControllerAvailable

static bool in_started;    // IN_Init ran: the cvars exist
// Copied from in_mouse by IN_Init and cleared by IN_Shutdown. While it is false, grabs are refused
// and a release changes nothing but the cursor.
static bool mouseAvailable;
// The engine's view of the grab, not SDL's: with in_nograb set in a window SDL's grab is off while
// this is true. It decides whether motion is taken as relative movement or as a pointer position.
static bool mouseGrabbed;
// Repeat setting last given to SDL, so that IN_SetKeyRepeat calls it only on a change.
static bool keyRepeatOn;

// ---------------------------------------------------------------------------
// The joystick calls

static bool IN_SDLJoystickStarted(void) { return SDL_WasInit(SDL_INIT_JOYSTICK) != 0; }
static int IN_SDLStartJoystick(void) { return SDL_InitSubSystem(SDL_INIT_JOYSTICK); }
static void IN_SDLStopJoystick(void) { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }

// The joystick code below reaches the device through this table, apart from
// SDL_JoystickEventState. Entries are matched by position, so their order must follow the fields
// of inJoystickCalls_t.
inJoystickCalls_t in_joystickCalls = {
    IN_SDLJoystickStarted,  IN_SDLStartJoystick, IN_SDLStopJoystick, SDL_NumJoysticks,
    SDL_JoystickName,       SDL_JoystickOpen,    SDL_JoystickClose,  SDL_JoystickNumAxes,
    SDL_JoystickNumBalls,   SDL_JoystickNumHats, SDL_JoystickNumButtons, SDL_JoystickUpdate,
    SDL_JoystickGetAxis,    SDL_JoystickGetBall, SDL_JoystickGetHat, SDL_JoystickGetButton,
};

static SDL_Joystick *stick;

// What was last reported for the open device; polling compares against it and queues only
// differences for buttons, hats, direction keys and triggers. The two polling paths use axisBits
// differently: two bits per axis in IN_JoystickMove, one bit numbered by the SDL axis for the
// pad's triggers.
static struct {
  bool buttons[IN_MAX_JOY_BUTTONS];
  unsigned axisBits;  // bit 2i: axis i below the threshold, 2i + 1 above; the pad's triggers
  int analog[IN_MAX_JOY_AXES];
  Uint8 hats[IN_MAX_JOY_HATS];
} stickState;

static bool IN_VideoUp(void) { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

static bool IN_Fullscreen(void) { return Cvar_VariableIntegerValue("r_fullscreen") != 0; }

static void IN_QueueKey(int key, bool down) { Com_QueueEvent(0, SE_KEY, key, down ? 1 : 0, 0, nullptr); }

// ---------------------------------------------------------------------------
// Console keys

#define IN_MOD_SHIFT 1
#define IN_MOD_CTRL 2
#define IN_MOD_ALT 4
#define IN_MOD_SUPER 8

typedef struct {
  bool character;  // a typed character rather than a key number
  int value;
} consoleKey_t;

static consoleKey_t consoleKeys[IN_MAX_CONSOLE_KEYS];
static int numConsoleKeys;
// One held bit of consoleRequired is enough, and one held bit of consoleForbidden blocks.
static int consoleRequired, consoleForbidden;  // modifier bits

// Returns 0 for anything that is no modifier, so a bare "+" or "-" is still read as a key by the
// caller.
static int IN_ModifierBit(const char *name) {
  static const struct {
    const char *name;
    int bit;
  } modifiers[] = {{"shift", IN_MOD_SHIFT}, {"ctrl", IN_MOD_CTRL}, {"alt", IN_MOD_ALT}, {"super", IN_MOD_SUPER}};
  for (const auto &m : modifiers) {
    if (!Zu_stricmp(name, m.name)) {
      return m.bit;
    }
  }
  return 0;
}

// Rebuilds the list from the cvar text. "+name" requires a modifier and "-name" forbids it; a
// four-character token with a positive Com_HexToInt result is a character, and one with a negative
// result is looked up as a key name. A value of zero and unknown names add nothing.
static void IN_ParseConsoleKeys(const char *text) {
  numConsoleKeys = 0;
  consoleRequired = consoleForbidden = 0;
  const char *p = text;
  for (;;) {
    const char *token = COM_ParseSimpleExt(&p, true);
    // A full list ends the parse altogether, so modifiers written after the last key that fits are
    // not read.
    if (!token[0] || numConsoleKeys >= IN_MAX_CONSOLE_KEYS) {
      break;
    }
    const int bit = (token[0] == '+' || token[0] == '-') ? IN_ModifierBit(token + 1) : 0;
    if (bit) {
      (token[0] == '+' ? consoleRequired : consoleForbidden) |= bit;
      continue;
    }
    const int hex = strlen(token) == 4 ? Com_HexToInt(token) : -1;
    if (hex > 0) {
      consoleKeys[numConsoleKeys++] = {true, hex};
    } else if (hex < 0) {
      const int key = Key_ParseName(token);
      if (key >= 1) {
        consoleKeys[numConsoleKeys++] = {false, key};
      }
    }
    if (!p) {
      break;
    }
  }
  // A modifier named both ways counts as required: "+shift -shift" gives required 1 and forbidden
  // 1, and forbidden becomes 0 here. Otherwise no key could ever pass both tests.
  consoleForbidden &= ~consoleRequired;
}

// Shift, ctrl and alt as SDL saw them with this event (the engine's key state
// learns of a modifier only when its event is dispatched), super as the engine
// knows it.
static int IN_HeldModifiers(SDLMod mod) {
  int held = 0;
  if ((mod & KMOD_SHIFT) || Key_DownState(K_SHIFT)) held |= IN_MOD_SHIFT;
  if ((mod & KMOD_CTRL) || Key_DownState(K_CTRL)) held |= IN_MOD_CTRL;
  if ((mod & KMOD_ALT) || Key_DownState(K_ALT)) held |= IN_MOD_ALT;
  if (Key_DownState(K_SUPER)) held |= IN_MOD_SUPER;
  return held;
}

// Tells whether a key number or typed character opens the console with the given modifiers held.
// The cvar text is parsed here on demand, when its modified flag is set, and the flag is cleared
// so that the next key uses the stored list.
static bool IN_IsConsoleKey(int key, int character, int held) {
  cvar_t *keysCvar = cl_consoleKeys ? cl_consoleKeys : Cvar_FindVar("cl_consoleKeys");
  if (!keysCvar) {
    return false;
  }
  if (keysCvar->modified) {
    keysCvar->modified = false;
    IN_ParseConsoleKeys(keysCvar->string);
  }
  // Any one required modifier will do: "+shift +ctrl" makes the mask 3, and ctrl alone (2) passes.
  if (consoleRequired && !(held & consoleRequired)) {
    return false;
  }
  if (held & consoleForbidden) {
    return false;
  }
  // A key that types itself is matched by what it typed, so that a layout which
  // moves the character moves the console key with it.
  if (key == character) {
    key = 0;
  }
  // Zero means absent on both sides and matches nothing. With the backquote key typing itself, key
  // and character are both 96 and only a character entry can match; when it types '~' (126)
  // instead, key 96 is kept and both kinds of entry are tried. A release has no character, so only
  // key entries can match it.
  for (int i = 0; i < numConsoleKeys; i++) {
    const consoleKey_t &k = consoleKeys[i];
    if (k.character ? (character && k.value == character) : (key && k.value == key)) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Keys

static int IN_KeyFromSymbol(SDLKey sym) {
  if (sym >= SDLK_SPACE && sym < SDLK_DELETE) {
    return (int)sym;
  }
  if (sym >= SDLK_WORLD_0 && sym <= SDLK_WORLD_95) {
    return (int)sym + (K_WORLD_0 - SDLK_WORLD_0);
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F15) {
    return K_F1 + (sym - SDLK_F1);
  }
  switch (sym) {
    case SDLK_BACKSPACE: return K_BACKSPACE;
    case SDLK_TAB: return K_TAB;
    case SDLK_RETURN: return K_ENTER;
    case SDLK_PAUSE: return K_PAUSE;
    case SDLK_ESCAPE: return K_ESCAPE;
    case SDLK_DELETE: return K_DEL;
    // Keypad keys get their navigation names whatever num lock says; a digit they type arrives
    // separately as a character.
    case SDLK_KP0: return K_KP_INS;
    case SDLK_KP1: return K_KP_END;
    case SDLK_KP2: return K_KP_DOWNARROW;
    case SDLK_KP3: return K_KP_PGDN;
    case SDLK_KP4: return K_KP_LEFTARROW;
    case SDLK_KP5: return K_KP_5;
    case SDLK_KP6: return K_KP_RIGHTARROW;
    case SDLK_KP7: return K_KP_HOME;
    case SDLK_KP8: return K_KP_UPARROW;
    case SDLK_KP9: return K_KP_PGUP;
    case SDLK_KP_PERIOD: return K_KP_DEL;
    case SDLK_KP_DIVIDE: return K_KP_SLASH;
    case SDLK_KP_MULTIPLY: return K_KP_STAR;
    case SDLK_KP_MINUS: return K_KP_MINUS;
    case SDLK_KP_PLUS: return K_KP_PLUS;
    case SDLK_KP_ENTER: return K_KP_ENTER;
    case SDLK_UP: return K_UPARROW;
    case SDLK_DOWN: return K_DOWNARROW;
    case SDLK_RIGHT: return K_RIGHTARROW;
    case SDLK_LEFT: return K_LEFTARROW;
    case SDLK_INSERT: return K_INS;
    case SDLK_HOME: return K_HOME;
    case SDLK_END: return K_END;
    case SDLK_PAGEUP: return K_PGUP;
    case SDLK_PAGEDOWN: return K_PGDN;
    case SDLK_NUMLOCK: return K_KP_NUMLOCK;
    case SDLK_CAPSLOCK: return K_CAPSLOCK;
    case SDLK_SCROLLOCK: return K_SCROLLOCK;
    // Left and right modifiers share one engine key, so a binding cannot tell them apart.
    case SDLK_RSHIFT: case SDLK_LSHIFT: return K_SHIFT;
    case SDLK_RCTRL: case SDLK_LCTRL: return K_CTRL;
    case SDLK_RALT: case SDLK_LALT: return K_ALT;
    case SDLK_RMETA: case SDLK_LMETA: return K_COMMAND;
    case SDLK_LSUPER: case SDLK_RSUPER: return K_SUPER;
    case SDLK_MODE: return K_MODE;
    case SDLK_COMPOSE: return K_COMPOSE;
    case SDLK_HELP: return K_HELP;
    case SDLK_PRINT: return K_PRINT;
    case SDLK_SYSREQ: return K_SYSREQ;
    case SDLK_BREAK: return K_BREAK;
    case SDLK_MENU: return K_MENU;
    case SDLK_POWER: return K_POWER;
    case SDLK_EURO: return K_EURO;
    case SDLK_UNDO: return K_UNDO;
    default: return 0;
  }
}

static void IN_PrintKeyDebug(const SDL_keysym *keysym, int key, bool down) {
  static const struct {
    int bit;
    const char *name;
  } mods[] = {{KMOD_LSHIFT, "KMOD_LSHIFT"}, {KMOD_RSHIFT, "KMOD_RSHIFT"}, {KMOD_LCTRL, "KMOD_LCTRL"},
              {KMOD_RCTRL, "KMOD_RCTRL"},   {KMOD_LALT, "KMOD_LALT"},     {KMOD_RALT, "KMOD_RALT"},
              {KMOD_LMETA, "KMOD_LMETA"},   {KMOD_RMETA, "KMOD_RMETA"},   {KMOD_NUM, "KMOD_NUM"},
              {KMOD_CAPS, "KMOD_CAPS"},     {KMOD_MODE, "KMOD_MODE"},     {KMOD_RESERVED, "KMOD_RESERVED"}};
  char held[256] = "";
  for (const auto &m : mods) {
    if (keysym->mod & m.bit) {
      Zu_strcat(held, sizeof(held), va(" %s", m.name));
    }
  }
  Com_Printf("%s0x%03x \"%s\"%s Q:0x%03x(%s) U:0x%04x\n", down ? "+ " : "  ", keysym->sym,
             SDL_GetKeyName(keysym->sym), held, key, Key_NumToName(key), keysym->unicode);
}

// The engine key of an SDL key event and, for a press, the text it typed (at most
// CHAR_EVENT_BYTES with the NUL).
static int IN_TranslateKey(const SDL_keysym *keysym, bool down, char *text) {
  int key = IN_KeyFromSymbol(keysym->sym);
  text[0] = '\0';
  int character = 0;
  bool backspace = false;
  // Only characters below 256 can match a console character; higher ones still reach the text
  // further down.
  if (down && keysym->unicode && keysym->unicode < 256) {
    character = keysym->unicode;
    // Some layouts type DEL with the backspace key.
    if (character == 127 && key != K_DEL) {
      // Both the console test and the text then see 8 instead of 127, while the key number is left
      // as it was.
      character = '\b';
      backspace = true;
    }
  }
  if (in_keyboardDebug->integer) {
    IN_PrintKeyDebug(keysym, key, down);
  }
  // A character key that typed nothing started a composition: the composed
  // character comes with a later key.
  if (down && !keysym->unicode && key > 32 && key < 127 && Key_NumToName(key)[1] == '\0') {
    if (in_keyboardDebug->integer) {
      Com_Printf("  Ignored dead key '%c'\n", key);
    }
    // With key and character both 0 the console test cannot match and IN_KeyEvent queues nothing
    // for this press. The test on the name's length limits this to keys whose name is the single
    // character itself.
    key = 0;
  }
  if (IN_IsConsoleKey(key, character, IN_HeldModifiers(keysym->mod)) &&
      !(IN_HeldModifiers(keysym->mod) & IN_MOD_ALT)) {
    // The text is still empty here, so the key that toggles the console does not also type its
    // character. Holding alt lets the key through as an ordinary one.
    return K_CONSOLE;
  }
  if (backspace) {
    strcpy(text, "\b");
  } else if (down && keysym->unicode) {
    Zu_strncpyz(text, Zu_UTF8EncodeChar(keysym->unicode), CHAR_EVENT_BYTES);
  }
  return key;
}

// ---------------------------------------------------------------------------
// Mouse

// Motion that SDL collected for the old grab state means nothing in the new one.
static void IN_DiscardMouseMotion(void) {
  SDL_Event events[32];
  // SDL_PeepEvents does not gather input itself, so pending motion must be pumped into the queue
  // first. The loop then removes motion 32 events at a time and leaves other event types queued.
  SDL_PumpEvents();
  while (SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_EVENTMASK(SDL_MOUSEMOTION)) > 0) {
  }
}

// The ui module packs its cursor into one integer, x in the low 16 bits and y in the high 16:
// 0x00F00140 is x 320, y 240. Without a ui module it counts as 0, 0.
static int IN_UICursor(void) { return uivm ? (int)VM_Call(uivm, UI_MOUSE_POSITION, 0) : 0; }

// IN_Frame calls this on every frame that wants the mouse free; the cursor is set each time in a
// window, but the grab is undone only on the change from grabbed.
void IN_ReleaseMouse(bool showCursor) {
  if (!IN_VideoUp()) {
    return;
  }
  if (!IN_Fullscreen()) {
    SDL_ShowCursor(showCursor ? SDL_ENABLE : SDL_DISABLE);
  }
  if (mouseAvailable && mouseGrabbed) {
    SDL_WM_GrabInput(SDL_GRAB_OFF);
    if (uivm) {
      const int cursor = IN_UICursor();
      // Puts the system pointer where the ui draws its cursor, so that pointing continues from
      // there. The warp produces a motion event of its own, which is why it comes before the
      // discard.
      SDL_WarpMouse((Uint16)(cursor & 0xFFFF), (Uint16)((unsigned)cursor >> 16));
    }
    IN_DiscardMouseMotion();
    mouseGrabbed = false;
  }
}

bool IN_MouseGrabbed(void) { return mouseGrabbed; }

static void IN_GrabMouse(void) {
  if (!mouseAvailable || !IN_VideoUp()) {
    return;
  }
  const bool wasGrabbed = mouseGrabbed;
  if (!wasGrabbed) {
    SDL_ShowCursor(SDL_DISABLE);
    SDL_WM_GrabInput(SDL_GRAB_ON);
    IN_DiscardMouseMotion();
  }
  // Runs on a new grab and whenever in_nograb changes during one, so the cvar works without a
  // restart. In fullscreen the grab stays on, and the modified flag waits until the game is
  // windowed.
  if (!IN_Fullscreen() && (in_nograb->modified || !wasGrabbed)) {
    SDL_WM_GrabInput(in_nograb->integer ? SDL_GRAB_OFF : SDL_GRAB_ON);
    in_nograb->modified = false;
  }
  mouseGrabbed = true;
}

// SDL numbers the middle button 2 and the right one 3, the engine the other way round. From 8 on,
// buttons share 16 auxiliary keys in turn: 8 gives K_AUX1, 23 the last of them, and 24 gives
// K_AUX1 again. 0 means no key.
static int IN_MouseButtonKey(int button) {
  switch (button) {
    case 1: return K_MOUSE1;
    case 2: return K_MOUSE3;
    case 3: return K_MOUSE2;
    case 4: return K_MWHEELUP;
    case 5: return K_MWHEELDOWN;
    case 6: return K_MOUSE4;
    case 7: return K_MOUSE5;
    default: return button >= 8 ? K_AUX1 + (button - 8) % 16 : 0;
  }
}

// ---------------------------------------------------------------------------
// Events

static void IN_SetKeyRepeat(bool on) {
  if (on != keyRepeatOn) {
    // A delay of 0 is SDL's way of turning repeat off.
    SDL_EnableKeyRepeat(on ? IN_KEY_REPEAT_DELAY : 0, on ? IN_KEY_REPEAT_INTERVAL : 0);
    keyRepeatOn = on;
  }
}

static void IN_KeyEvent(const SDL_KeyboardEvent &e) {
  const bool down = e.type == SDL_KEYDOWN;
  char text[CHAR_EVENT_BYTES];
  const int key = IN_TranslateKey(&e.keysym, down, text);
  // The character comes first: the console or the ui takes it before the key.
  if (text[0]) {
    // The event outlives this call, so it needs a heap copy; text is on the stack.
    char *data = (char *)Z_Malloc(CHAR_EVENT_BYTES);
    memcpy(data, text, CHAR_EVENT_BYTES);
    Com_QueueEvent(0, SE_CHAR, 0, 0, CHAR_EVENT_BYTES, data);
  }
  if (key) {
    IN_QueueKey(key, down);
  }
}

// Grabbed motion is queued as relative movement. Otherwise the ui is called directly with the
// distance from its cursor to the pointer: with the pointer at x 330 and the cursor at 320 it gets
// 10, which makes its cursor follow the system's. Without a ui module ungrabbed motion is dropped.
static void IN_MouseMotion(const SDL_MouseMotionEvent &e) {
  if (mouseGrabbed) {
    Com_QueueEvent(0, SE_MOUSE, e.xrel, e.yrel, 0, nullptr);
  } else if (uivm) {
    const int cursor = IN_UICursor();
    VM_Call(uivm, UI_MOUSE_EVENT, e.x - (cursor & 0xFFFF), e.y - (int)((unsigned)cursor >> 16));
  }
}

static void IN_PumpEvents(void) {
  if (!IN_VideoUp()) {
    return;
  }
  // Held keys repeat only for a catcher: a binding runs once per press.
  IN_SetKeyRepeat(cls.keyCatchers != 0);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_ACTIVEEVENT:
        // One event can report focus and visibility together, so the two bits are tested
        // independently.
        if (e.active.state & SDL_APPINPUTFOCUS) {
          Cvar_SetValue("com_unfocused", e.active.gain ? 0 : 1);
        }
        if (e.active.state & SDL_APPACTIVE) {
          Cvar_SetValue("com_minimized", e.active.gain ? 0 : 1);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        IN_KeyEvent(e.key);
        break;
      case SDL_MOUSEMOTION:
        IN_MouseMotion(e.motion);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const int key = IN_MouseButtonKey(e.button.button);
        if (key) {
          IN_QueueKey(key, e.type == SDL_MOUSEBUTTONDOWN);
        }
        break;
      }
      case SDL_QUIT:
        // EXEC_NOW runs the command at once, from inside this loop, rather than with the buffered
        // commands.
        Cbuf_ExecuteText(EXEC_NOW, "quit Closed window\n");
        break;
      case SDL_VIDEORESIZE:
        // Only the cvars are changed here; mode -1 goes with the custom width and height, and
        // nothing in this function restarts the renderer.
        Cvar_Set("r_customwidth", va("%d", e.resize.w));
        Cvar_Set("r_customheight", va("%d", e.resize.h));
        Cvar_Set("r_mode", "-1");
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Joystick

static float IN_Threshold(void) { return in_joystickThreshold->value; }

// Also clears the remembered state, so that a device opened next is compared with nothing held. It
// may be called with no device open.
static void IN_CloseJoystick(void) {
  if (stick) {
    in_joystickCalls.Close(stick);
    stick = nullptr;
  }
  memset(&stickState, 0, sizeof(stickState));
}

// Opens the chosen device afresh, closing an earlier one first. On each failing path stick stays
// null, and the polling functions then return at once.
static void IN_InitJoystick(void) {
  IN_CloseJoystick();
  if (!in_joystick->integer && !in_xbox360Controller->integer) {
    Com_DPrintf("Joystick is not active.\n");
    Com_DPrintf("Gamepad is not active.\n");
    Cvar_Set("in_xbox360ControllerAvailable", "0");
    return;
  }
  if (!in_joystickCalls.SubsystemStarted()) {
    Com_DPrintf("Calling SDL_Init(SDL_INIT_JOYSTICK)...\n");
    if (in_joystickCalls.StartSubsystem() != 0) {
      Com_DPrintf("SDL_Init(SDL_INIT_JOYSTICK) failed: %s\n", SDL_GetError());
      return;
    }
    Com_DPrintf("SDL_Init(SDL_INIT_JOYSTICK) passed.\n");
  }
  const int total = in_joystickCalls.NumJoysticks();
  Com_DPrintf("%d possible joysticks\n", total);
  for (int i = 0; i < total; i++) {
    const char *name = in_joystickCalls.Name(i);
    Com_DPrintf("[%d] %s\n", i, name ? name : "");
  }
  in_joystickNo = Cvar_Get("in_joystickNo", "0", CVAR_ARCHIVE);
  // A number outside the devices found falls back to the first: with two devices, 2 becomes 0.
  // With none it becomes 0 as well, but nothing is opened.
  if (in_joystickNo->integer < 0 || in_joystickNo->integer >= total) {
    Cvar_Set("in_joystickNo", "0");
  }
  in_joystickUseAnalog = Cvar_Get("in_joystickUseAnalog", "0", CVAR_ARCHIVE);

  stick = total > 0 ? in_joystickCalls.Open(in_joystickNo->integer) : nullptr;
  if (!stick) {
    Com_DPrintf("No joystick opened.\n");
    return;
  }
  const char *name = in_joystickCalls.Name(in_joystickNo->integer);
  if (!name) {
    name = "";
  }
  Com_DPrintf("Joystick %d opened\n", in_joystickNo->integer);
  Com_DPrintf("Name:    %s\n", name);
  Com_DPrintf("Axes:    %d\n", in_joystickCalls.NumAxes(stick));
  Com_DPrintf("Hats:    %d\n", in_joystickCalls.NumHats(stick));
  Com_DPrintf("Buttons: %d\n", in_joystickCalls.NumButtons(stick));
  Com_DPrintf("Balls: %d\n", in_joystickCalls.NumBalls(stick));
  Com_DPrintf("Use Analog: %s\n", in_joystickUseAnalog->integer ? "Yes" : "No");
  SDL_JoystickEventState(SDL_QUERY);
  // Zu_stricmp gives 0 on a match, so only a device with exactly this name, case aside, sets the
  // cvar to 1. IN_Frame picks the polling function by it.
  Cvar_Set("in_xbox360ControllerAvailable", Zu_stricmp(name, IN_XBOX360_NAME) ? "0" : "1");
}

static void IN_ShutdownJoystick(void) {
  IN_CloseJoystick();
  if (in_joystickCalls.SubsystemStarted()) {
    in_joystickCalls.StopSubsystem();
  }
}

// Fits a device's count to the state arrays; a negative count, SDL's sign of an error, becomes 0.
static int IN_Count(int n, int max) { return n < 0 ? 0 : n > max ? max : n; }

// Queues a key event only when a button differs from its remembered state. Button i is firstKey +
// i, so the engine's keys must follow the device's button order.
static void IN_JoystickButtons(int firstKey, bool debug) {
  const int total = IN_Count(in_joystickCalls.NumButtons(stick), IN_MAX_JOY_BUTTONS);
  for (int i = 0; i < total; i++) {
    const bool pressed = in_joystickCalls.GetButton(stick, i) != 0;
    if (pressed != stickState.buttons[i]) {
      if (debug) {
        Com_Printf("xbox button %d = %s\n", i, Key_NumToName(firstKey + i));
      }
      IN_QueueKey(firstKey + i, pressed);
      stickState.buttons[i] = pressed;
    }
  }
}

// The keys of one hat, by direction: up, right, down, left.
static const int hatKeys[IN_MAX_JOY_HATS][4] = {
    {K_JOY1 + 28, K_JOY1 + 29, K_JOY1 + 30, K_JOY1 + 31},
    {K_JOY1 + 24, K_JOY1 + 25, K_JOY1 + 26, K_JOY1 + 27},
    {K_JOY1 + 20, K_JOY1 + 21, K_JOY1 + 22, K_JOY1 + 23},
    {K_JOY1 + 16, K_JOY1 + 17, K_JOY1 + 18, K_JOY1 + 19},
};

// A diagonal holds two keys, the sideways one first.
static void IN_HatKeys(int hat, Uint8 state, bool down) {
  const int *keysOf = hatKeys[hat];
  if (state & SDL_HAT_RIGHT) IN_QueueKey(keysOf[1], down);
  if (state & SDL_HAT_LEFT) IN_QueueKey(keysOf[3], down);
  if (state & SDL_HAT_UP) IN_QueueKey(keysOf[0], down);
  if (state & SDL_HAT_DOWN) IN_QueueKey(keysOf[2], down);
}

// Keys of the direction bits, two per axis (below, above the threshold).
static const int axisKeys[IN_JOY_AXIS_KEYS] = {
    K_LEFTARROW, K_RIGHTARROW, K_UPARROW,     K_DOWNARROW,   K_JOY16,      K_JOY16 + 1,  K_JOY16 + 2,  K_JOY16 + 3,
    K_JOY16 + 4, K_JOY16 + 5,  K_JOY16 + 6,   K_JOY16 + 7,   K_JOY16 + 8,  K_JOY16 + 9,  K_JOY16 + 10, K_JOY16 + 11,
};

static void IN_JoystickMove(void) {
  if (!stick || !in_joystick->integer) {
    return;
  }
  in_joystickCalls.Update();

  const int balls = in_joystickCalls.NumBalls(stick);
  if (balls > 0) {
    int dx = 0, dy = 0;
    for (int i = 0; i < balls; i++) {
      int x = 0, y = 0;
      in_joystickCalls.GetBall(stick, i, &x, &y);
      dx += x;
      dy += y;
    }
    // Ball movement of two or more units is doubled: 1 stays 1, 2 becomes 4 and -3 becomes -6.
    if (abs(dx) >= 2) dx *= 2;
    if (abs(dy) >= 2) dy *= 2;
    if (dx || dy) {
      Com_QueueEvent(0, SE_MOUSE, dx, dy, 0, nullptr);
    }
  }

  IN_JoystickButtons(K_JOY1, false);

  const int hats = IN_Count(in_joystickCalls.NumHats(stick), IN_MAX_JOY_HATS);
  for (int i = 0; i < hats; i++) {
    const Uint8 state = in_joystickCalls.GetHat(stick, i);
    if (state != stickState.hats[i]) {
      // All keys of the old state go up before those of the new one go down. From up to right-up
      // this queues up released, right pressed, up pressed.
      IN_HatKeys(i, stickState.hats[i], false);
      IN_HatKeys(i, state, true);
      stickState.hats[i] = state;
    }
  }

  const bool analog = in_joystickUseAnalog->integer != 0;
  const float threshold = IN_Threshold();
  const int axes = IN_Count(in_joystickCalls.NumAxes(stick), IN_MAX_JOY_AXES);
  unsigned bits = 0;
  for (int i = 0; i < axes; i++) {
    const int v = in_joystickCalls.GetAxis(stick, i);
    const float f = v / 32767.0f;
    if (analog) {
      // Values inside the dead zone become 0 and the rest pass unscaled. At a threshold of 0.15,
      // 4915 (0.149998) gives 0 and 4916 (0.15003) stays 4916.
      const int value = fabsf(f) < threshold ? 0 : v;
      if (value != stickState.analog[i]) {
        // The client takes six axes: the others would be an error every frame.
        if (i < MAX_JOYSTICK_AXIS) {
          Com_QueueEvent(0, SE_JOYSTICK_AXIS, i, value, 0, nullptr);
        }
        stickState.analog[i] = value;
      }
    } else if (f < -threshold) {
      // Axis 1 at -20000 is about -0.61 and sets bit 2, which is K_UPARROW in axisKeys. Inside the
      // threshold neither bit is set, so the comparison below releases the key.
      bits |= 1u << (2 * i);
    } else if (f > threshold) {
      bits |= 1u << (2 * i + 1);
    }
  }
  if (!analog) {
    for (int i = 0; i < IN_JOY_AXIS_KEYS; i++) {
      const unsigned bit = 1u << i;
      if ((bits & bit) != (stickState.axisBits & bit)) {
        IN_QueueKey(axisKeys[i], (bits & bit) != 0);
      }
    }
    stickState.axisBits = bits;
  }
}

// The pad's d-pad: one key per state.
static int IN_PadHatKey(Uint8 state) {
  switch (state) {
    case SDL_HAT_UP: return K_XBOX360_DPAD_UP;
    case SDL_HAT_RIGHT: return K_XBOX360_DPAD_RIGHT;
    case SDL_HAT_RIGHTUP: return K_XBOX360_DPAD_RIGHTUP;
    case SDL_HAT_DOWN: return K_XBOX360_DPAD_DOWN;
    case SDL_HAT_RIGHTDOWN: return K_XBOX360_DPAD_RIGHTDOWN;
    case SDL_HAT_LEFT: return K_XBOX360_DPAD_LEFT;
    case SDL_HAT_LEFTUP: return K_XBOX360_DPAD_LEFTUP;
    case SDL_HAT_LEFTDOWN: return K_XBOX360_DPAD_LEFTDOWN;
    // Centred, or a combination with no key; the caller queues nothing for it.
    default: return 0;
  }
}

// The axis position from about -1 to 1.
static float IN_PadAxisFraction(int sdlAxis) {
  if (sdlAxis >= in_joystickCalls.NumAxes(stick)) {
    return 0;
  }
  return in_joystickCalls.GetAxis(stick, sdlAxis) / 32767.0f;
}

// Unlike the other inputs this is queued every frame, changed or not. The fraction is scaled and
// cut towards zero: 0.5 with scale 127 gives 63.
static void IN_GamepadAxis(int sdlAxis, int axis, float scale) {
  const float f = IN_PadAxisFraction(sdlAxis), threshold = IN_Threshold();
  const int value = f > -threshold && f < threshold ? 0 : (int)(f * scale);
  Com_QueueEvent(0, SE_JOYSTICK_AXIS, axis, value, 0, nullptr);
}

static void IN_GamepadTrigger(int sdlAxis, int key) {
  // A trigger rests at -1, not 0, so the threshold is counted from there: 0.15 means pressed above
  // -0.85.
  const bool pressed = IN_PadAxisFraction(sdlAxis) > IN_Threshold() - 1;
  const unsigned bit = 1u << sdlAxis;
  if (pressed != ((stickState.axisBits & bit) != 0)) {
    IN_QueueKey(key, pressed);
    // The bit is known to differ from the new state here, so flipping it stores that state.
    stickState.axisBits ^= bit;
  }
}

static void IN_GamepadMove(void) {
  if (!stick || !in_joystick->integer) {
    return;
  }
  in_joystickCalls.Update();
  const bool debug = in_xbox360ControllerDebug->integer != 0;
  IN_JoystickButtons(K_XBOX360_A, debug);

  if (in_joystickCalls.NumHats(stick) > 0) {
    const Uint8 state = in_joystickCalls.GetHat(stick, 0);
    if (state != stickState.hats[0]) {
      const int oldKey = IN_PadHatKey(stickState.hats[0]), newKey = IN_PadHatKey(state);
      // A diagonal is a key of its own on the pad, so at most one key goes up and one goes down
      // per change.
      if (oldKey) IN_QueueKey(oldKey, false);
      if (newKey) IN_QueueKey(newKey, true);
      if (debug) {
        Com_Printf("xbox hat bits %d = %s\n", state, newKey ? Key_NumToName(newKey) : "centered");
      }
      stickState.hats[0] = state;
    }
  }

  IN_GamepadAxis(0, 0, 127);
  // The negative scale turns the axis round: full +1 is sent as -127. SDL axis 3 goes out as
  // engine axis 5, since SDL's own 5 is a trigger.
  IN_GamepadAxis(1, 1, -127);
  IN_GamepadAxis(4, 4, -127);
  IN_GamepadAxis(3, 5, 127);
  IN_GamepadTrigger(2, K_XBOX360_LT);
  IN_GamepadTrigger(5, K_XBOX360_RT);
}

// ---------------------------------------------------------------------------
// Start and frame

void IN_Init(void) {
  if (!IN_VideoUp()) {
    Com_Error(ERR_FATAL, "IN_Init called before SDL_Init( SDL_INIT_VIDEO )");
  }
  Com_DPrintf("\n------- Input Initialization -------\n");
  in_keyboardDebug = Cvar_Get("in_keyboardDebug", "0", CVAR_ARCHIVE);
  in_mouse = Cvar_Get("in_mouse", "1", CVAR_ARCHIVE);
  in_nograb = Cvar_Get("in_nograb", "0", CVAR_ARCHIVE);
  in_uigrab = Cvar_Get("in_uigrab", "1", CVAR_ARCHIVE);
  in_joystick = Cvar_Get("in_joystick", "0", CVAR_ARCHIVE | CVAR_LATCH);
  in_joystickDebug = Cvar_Get("in_joystickDebug", "0", CVAR_TEMP);
  in_joystickThreshold = Cvar_Get("in_joystickThreshold", "0.15", CVAR_ARCHIVE);
  in_xbox360Controller = Cvar_Get("in_xbox360Controller", "1", CVAR_TEMP);
  in_padAvailable = Cvar_Get("in_xbox360ControllerAvailable", "0", CVAR_ROM);
  in_xbox360ControllerDebug = Cvar_Get("in_xbox360ControllerDebug", "0", CVAR_TEMP);

  // IN_TranslateKey depends on this: without it SDL leaves the unicode field 0, nothing would be
  // typed, and printable keys would be taken for dead keys.
  SDL_EnableUNICODE(1);
  SDL_EnableKeyRepeat(IN_KEY_REPEAT_DELAY, IN_KEY_REPEAT_INTERVAL);
  // Must agree with the call above, or IN_SetKeyRepeat would skip a change that is needed.
  keyRepeatOn = true;
  mouseAvailable = in_mouse->value != 0;
  in_started = true;
  IN_ReleaseMouse(true);

  const Uint8 state = SDL_GetAppState();
  // SDL's events report only changes of focus and visibility, so the starting values are read
  // here.
  Cvar_SetValue("com_unfocused", (state & SDL_APPINPUTFOCUS) ? 0 : 1);
  Cvar_SetValue("com_minimized", (state & SDL_APPACTIVE) ? 0 : 1);
  IN_InitJoystick();
  Com_DPrintf("------------------------------------\n");
}

void IN_Shutdown(void) {
  // The release must come before mouseAvailable is cleared, since it leaves the grab alone once
  // that is false.
  IN_ReleaseMouse(true);
  mouseAvailable = false;
  IN_ShutdownJoystick();
}

void IN_Restart(void) {
  IN_ShutdownJoystick();
  IN_Init();
}

// "in_restart" reaches a dedicated server too, which has no window to take
// input from.
void IN_RestartInput(void) {
  if (IN_VideoUp()) {
    IN_Restart();
  }
}

void IN_Frame(void) {
  if (!in_started) {
    return;  // no window yet, or a dedicated server
  }
  if (in_padAvailable->integer) {
    IN_GamepadMove();
  } else {
    IN_JoystickMove();
  }
  // Events come before the mouse decision because they can change focus, the minimized cvar and
  // the key catchers, which the tests below read.
  IN_PumpEvents();

  const bool windowed = !IN_Fullscreen();
  // Any state between disconnected and active counts as loading.
  const bool loading = cls.state != CONN_DISCONNECTED && cls.state != CONN_ACTIVE;
  // The first test that holds decides, so an open console in a window hides the cursor even while
  // loading. The first three apply only in a window; in fullscreen the mouse stays grabbed for the
  // console, the ui and loading, until focus is lost or the window is minimized.
  if (windowed && (cls.keyCatchers & KEYCATCH_CONSOLE)) {
    IN_ReleaseMouse(false);
  } else if (windowed && CL_UICursorShown() && !in_uigrab->integer) {
    IN_ReleaseMouse(false);
  } else if (windowed && loading) {
    IN_ReleaseMouse(true);
  } else if (!(SDL_GetAppState() & SDL_APPINPUTFOCUS)) {
    IN_ReleaseMouse(false);
  } else if (Cvar_VariableIntegerValue("com_minimized")) {
    IN_ReleaseMouse(true);
  } else {
    IN_GrabMouse();
  }
}
