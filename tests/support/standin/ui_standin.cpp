// The tests' ui module (ui.so in the game folders main and testgame of the library
// root). It logs what the engine tells it: its start with the connecting flag, its
// shutdown, each menu asked for, each key, character and mouse event, and the
// connect screen's flag and client state record whenever either changes. Menus 1
// (main) and 2 (in game) take the keys, menu 0 gives them back. Every refresh
// fills one rectangle of a known colour: (0.75, 0.25, 0.5) at x 96, y 64, 128 wide
// and 96 high, in screen pixels.
//
// Cvars: uitest_log (the log, a path in the home game folder, appended to across
// restarts), uitest_api (the version answered, 4 when empty), uitest_fullscreen
// (the answer to UI_IS_FULLSCREEN).
// Commands: "uitest call N ARGS..." runs any system call (see StandinModule);
// "uitest servers SOURCE" prints the count of a server list and each server's
// address, info string and ping; "uitest status ADDRESS" makes one status query
// and prints its result and the answer so far.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_api.h"
#include "standin_module.h"
#include "zu_cvar.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const standinTraps_t kTraps = {UI_TRAP_PRINT,     UI_TRAP_GET_CVAR_STRING, UI_TRAP_ARGC,       UI_TRAP_ARGV,
                               UI_TRAP_OPEN_FILE, UI_TRAP_WRITE_FILE,      UI_TRAP_CLOSE_FILE};
StandinModule ui("uitest", kTraps);

const float kFillColor[4] = {0.75f, 0.25f, 0.5f, 1.0f};
const float kFillRect[4] = {96, 64, 128, 96};
const int kStatusChars = 8192;  // a whole status answer

int shader;
// What the connect screen showed last; the flag -1 before the first.
int connectOverlay;
uiClientState_t connectState;

template <typename... Args>
intptr_t Trap(int number, Args... args) {
  return ui.Entry()(number, (intptr_t)args...);
}

int FloatArg(float f) {
  int bits;
  memcpy(&bits, &f, 4);
  return bits;
}

int CvarInteger(const char *name) {
  char value[MAX_CVAR_VALUE_STRING] = "";
  Trap(UI_TRAP_GET_CVAR_STRING, name, value, (int)sizeof(value));
  return atoi(value);
}

int ApiVersion(void) {
  // Every instance checks the interface first: this is its first call.
  Trap(TRAP_CHECK_SYSCALL_ABI, VM_SYSCALL_ABI_MAJOR, VM_SYSCALL_ABI_MINOR);
  char value[MAX_CVAR_VALUE_STRING] = "";
  Trap(UI_TRAP_GET_CVAR_STRING, "uitest_api", value, (int)sizeof(value));
  return value[0] ? atoi(value) : UI_API_VERSION;
}

void Init(int connecting) {
  static vmCvar_t cvars[3];
  const char *names[3] = {"uitest_log", "uitest_api", "uitest_fullscreen"};
  for (int i = 0; i < 3; i++) Trap(UI_TRAP_REGISTER_CVAR, &cvars[i], names[i], i == 2 ? "0" : "", 0);
  ui.OpenLog("uitest_log");
  ui.Log("init %d", connecting);
  shader = 0;  // at the first refresh: a test may run the ui without a renderer
  Trap(UI_TRAP_ADD_COMMAND, "uitest");
  connectOverlay = -1;
}

void SetActiveMenu(int menu) {
  ui.Log("menu %d", menu);
  int catchers = (int)Trap(UI_TRAP_GET_KEY_CATCHER);
  if (menu == UIMENU_MAIN || menu == UIMENU_INGAME) Trap(UI_TRAP_SET_KEY_CATCHER, catchers | KEYCATCH_UI);
  else if (menu == UIMENU_NONE) Trap(UI_TRAP_SET_KEY_CATCHER, catchers & ~KEYCATCH_UI);
}

void Refresh(void) {
  if (!shader) shader = (int)Trap(UI_TRAP_REGISTER_SHADER, "uitest/fill", 0);
  Trap(UI_TRAP_SET_COLOR, kFillColor);
  Trap(UI_TRAP_DRAW_STRETCH_PIC, FloatArg(kFillRect[0]), FloatArg(kFillRect[1]), FloatArg(kFillRect[2]),
       FloatArg(kFillRect[3]), FloatArg(0), FloatArg(0), FloatArg(1), FloatArg(1), shader);
  Trap(UI_TRAP_SET_COLOR, (void *)nullptr);
}

void DrawConnectScreen(int overlay) {
  static uiClientState_t state;
  memset(&state, 0, sizeof(state));
  Trap(UI_TRAP_GET_CLIENT_STATE, &state);
  if (overlay == connectOverlay && !memcmp(&state, &connectState, sizeof(state))) return;
  connectOverlay = overlay;
  connectState = state;
  ui.Log("connect %d state %d packets %d client %d server \"%s\" info \"%s\" message \"%s\"", overlay,
         state.connState, state.connectPacketCount, state.clientNum, state.servername, state.updateInfoString,
         state.messageString);
}

void ListServers(int source) {
  int count = (int)Trap(UI_TRAP_GET_SERVER_COUNT, source);
  ui.Print("uitest servers %d count %d\n", source, count);
  for (int n = 0; n < count; n++) {
    char address[MAX_STRING_CHARS] = "", info[MAX_STRING_CHARS] = "";
    Trap(UI_TRAP_GET_SERVER_ADDRESS_STRING, source, n, address, (int)sizeof(address));
    Trap(UI_TRAP_GET_SERVER_INFO, source, n, info, (int)sizeof(info));
    int ping = (int)Trap(UI_TRAP_GET_SERVER_PING, source, n);
    ui.Print("uitest server %d %s ping %d info %s\n", n, address, ping, info);
  }
}

void QueryStatus(const char *address) {
  static char answer[kStatusChars];
  answer[0] = '\0';
  int complete = (int)Trap(UI_TRAP_GET_SERVER_STATUS, address, answer, (int)sizeof(answer));
  ui.Print("uitest status %s = %d\n", address, complete);
  ui.Print("%s\n", answer);
}

int ConsoleCommand(void) {
  if (strcmp(ui.Argv(0), "uitest")) return 0;
  const char *what = ui.Argv(1);
  if (!strcmp(what, "call")) {
    ui.RunCall(2);
  } else if (!strcmp(what, "servers")) {
    ListServers(atoi(ui.Argv(2)));
  } else if (!strcmp(what, "status")) {
    QueryStatus(ui.Argv(2));
  } else {
    ui.Print("usage: uitest call N [ARGS...] | uitest servers SOURCE | uitest status ADDRESS\n");
  }
  return 1;
}

}  // namespace

EXPORT void dllEntry(vmSyscall_t syscall) { ui.SetEntry(syscall); }

EXPORT intptr_t vmMain(int command, intptr_t a0, intptr_t a1, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                       intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  switch (command) {
    case UI_GETAPIVERSION:
      return ApiVersion();
    case UI_INIT:
      Init((int)a0);
      return 0;
    case UI_SHUTDOWN:
      ui.Log("shutdown");
      ui.CloseLog();
      return 0;
    case UI_KEY_EVENT:
      if (a0 & 1024) ui.Log("char %d", (int)(a0 & ~1024));
      else ui.Log("key %d %d", (int)a0, (int)a1);
      return 0;
    case UI_MOUSE_EVENT:
      ui.Log("mouse %d %d", (int)a0, (int)a1);
      return 0;
    case UI_REFRESH:
      Refresh();
      return 0;
    case UI_IS_FULLSCREEN:
      return CvarInteger("uitest_fullscreen");
    case UI_SET_ACTIVE_MENU:
      SetActiveMenu((int)a0);
      return 0;
    case UI_CONSOLE_COMMAND:
      return ConsoleCommand();
    case UI_DRAW_CONNECT_SCREEN:
      DrawConnectScreen((int)a0);
      return 0;
    default:  // UI_MOUSE_POSITION among them: the cursor stays at 0, 0
      return 0;
  }
}
