// The tests' game module. It answers the engine's commands through the real system
// calls and prints one line for everything a test may want to compare: each
// connect, begin and disconnect, each usercmd and client command it receives.
//
// Userinfo key "testgame_refuse" makes GAME_CLIENT_CONNECT refuse with its value;
// cvar testgame_mode "error" makes GAME_INIT fail through trap_Error. The console
// command "testgame_frames" prints the frames run and the level time.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zu_cvar.h"
#include "zu_game.h"
#include "zu_records.h"
#include "zu_vm.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

#define TEST_ENTITIES (MAX_TEST_CLIENTS + 4)  // clients, then a few linked entities
#define MAX_TEST_CLIENTS 64
#define MAX_TEST_GENTITIES 1024

namespace {

struct testEntity_t {
  sharedEntity_t shared;
  int spawned;  // the game's own fields follow the engine's part
};

struct testClient_t {
  playerState_t ps;
  int connected;
};

vmSyscall_t syscall_;
testEntity_t entities[MAX_TEST_GENTITIES];
testClient_t clients[MAX_TEST_CLIENTS];
vmCvar_t mode;
int frames;
int levelTime;
char refusal[1024];

template <typename... Args>
intptr_t Trap(int number, Args... args) {
  return syscall_((intptr_t)number, (intptr_t)args...);
}

void Print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Print(const char *fmt, ...) {
  char text[2048];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  Trap(G_PRINT, text);
}

// The value of key in an info string, or "".
const char *InfoValue(const char *info, const char *key) {
  static char value[1024];
  size_t keyLength = strlen(key);
  const char *p = info;
  while (*p == '\\') {
    const char *k = p + 1;
    const char *kEnd = strchr(k, '\\');
    if (!kEnd) break;
    const char *v = kEnd + 1;
    const char *vEnd = strchr(v, '\\');
    if (!vEnd) vEnd = v + strlen(v);
    if ((size_t)(kEnd - k) == keyLength && !strncmp(k, key, keyLength)) {
      size_t n = (size_t)(vEnd - v) < sizeof(value) - 1 ? (size_t)(vEnd - v) : sizeof(value) - 1;
      memcpy(value, v, n);
      value[n] = '\0';
      return value;
    }
    p = vEnd;
  }
  return "";
}

void Init(int time, int restart) {
  Trap(TRAP_CHECK_SYSCALL_ABI, VM_SYSCALL_ABI_MAJOR, VM_SYSCALL_ABI_MINOR);
  Trap(G_CVAR_REGISTER, &mode, "testgame_mode", "", 0);
  if (!strcmp(mode.string, "error")) Trap(G_ERROR, "testgame: refused to start");

  memset(entities, 0, sizeof(entities));
  memset(clients, 0, sizeof(clients));
  for (int i = MAX_TEST_CLIENTS; i < TEST_ENTITIES; i++) {
    entities[i].shared.s.number = i;
    entities[i].shared.s.modelindex = i;
    entities[i].shared.r.linked = 1;
    entities[i].spawned = 1;
  }
  Trap(G_LOCATE_GAME_DATA, entities, TEST_ENTITIES, sizeof(testEntity_t), clients, sizeof(testClient_t));
  Trap(G_SET_CONFIGSTRING, 2, "testgame");
  Trap(G_ADDCOMMAND, "testgame_frames");
  frames = 0;
  levelTime = time;
  Print("testgame: init time %d restart %d\n", time, restart);
}

const char *Connect(int clientNum, int firstTime, int isBot) {
  char userinfo[1024];
  Trap(G_GET_USERINFO, clientNum, userinfo, sizeof(userinfo));
  const char *refuse = InfoValue(userinfo, "testgame_refuse");
  if (refuse[0]) {
    snprintf(refusal, sizeof(refusal), "%s", refuse);
    Print("testgame: refused %d\n", clientNum);
    return refusal;
  }
  clients[clientNum].connected = 1;
  clients[clientNum].ps.clientNum = clientNum;
  clients[clientNum].ps.persistant[0] = 10 + clientNum;  // the score status replies show
  Print("testgame: connect %d first %d bot %d name %s\n", clientNum, firstTime, isBot,
        InfoValue(userinfo, "name"));
  return nullptr;
}

void Think(int clientNum) {
  usercmd_t cmd;
  Trap(G_GET_USERCMD, clientNum, &cmd);
  Print("testgame: usercmd %d time %d angles %d %d %d move %d %d %d buttons %d weapon %d\n", clientNum,
        cmd.serverTime, cmd.angles[0], cmd.angles[1], cmd.angles[2], cmd.forwardmove, cmd.rightmove,
        cmd.upmove, (int)cmd.buttons, cmd.weapon);
}

void ClientCommand(int clientNum) {
  char line[1024] = "";
  int argc = (int)Trap(G_ARGC);
  for (int i = 0; i < argc; i++) {
    char arg[1024];
    Trap(G_ARGV, i, arg, sizeof(arg));
    if (i) strncat(line, " ", sizeof(line) - strlen(line) - 1);
    strncat(line, arg, sizeof(line) - strlen(line) - 1);
  }
  Print("testgame: command %d %s\n", clientNum, line);
  char name[64];
  Trap(G_ARGV, 0, name, sizeof(name));
  if (!strcmp(name, "testgame_drop")) Trap(G_DROP_CLIENT, clientNum, "dropped on request");
  if (!strcmp(name, "testgame_echo")) Trap(G_SEND_SERVER_COMMAND, clientNum, "print \"testgame echo\n\"");
}

int ConsoleCommand(void) {
  char name[64];
  Trap(G_ARGV, 0, name, sizeof(name));
  if (strcmp(name, "testgame_frames")) return 0;
  Print("testgame: %d frames, level time %d\n", frames, levelTime);
  return 1;
}

}  // namespace

EXPORT void dllEntry(vmSyscall_t syscall) { syscall_ = syscall; }

EXPORT intptr_t vmMain(int command, intptr_t arg0, intptr_t arg1, intptr_t arg2, intptr_t, intptr_t,
                       intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                       intptr_t, intptr_t, intptr_t) {
  switch (command) {
    case GAME_INIT:
      Init((int)arg0, (int)arg2);
      return 0;
    case GAME_SHUTDOWN:
      Print("testgame: shutdown restart %d\n", (int)arg0);
      return 0;
    case GAME_CLIENT_CONNECT:
      return (intptr_t)Connect((int)arg0, (int)arg1, (int)arg2);
    case GAME_CLIENT_BEGIN:
      Print("testgame: begin %d\n", (int)arg0);
      return 0;
    case GAME_CLIENT_USERINFO_CHANGED:
      Print("testgame: userinfo %d\n", (int)arg0);
      return 0;
    case GAME_CLIENT_DISCONNECT:
      clients[arg0].connected = 0;
      Print("testgame: disconnect %d\n", (int)arg0);
      return 0;
    case GAME_CLIENT_COMMAND:
      ClientCommand((int)arg0);
      return 0;
    case GAME_CLIENT_THINK:
      Think((int)arg0);
      return 0;
    case GAME_RUN_FRAME:
      frames++;
      levelTime = (int)arg0;
      return 0;
    case GAME_CONSOLE_COMMAND:
      return ConsoleCommand();
    default:
      return 0;
  }
}
