// The tests' game module. It answers the engine's commands through the real system
// calls and prints one line for everything a test may want to compare: each
// connect, begin and disconnect, each usercmd and client command it receives.
//
// Userinfo key "testgame_refuse" makes GAME_CLIENT_CONNECT refuse with its value;
// cvar testgame_mode "error" makes GAME_INIT fail through trap_Error, and "paths"
// links testgame_paths entities (default 1000, numbers from 0, client slots
// included) that move on the known paths of test_paths.h; usercmds are then not
// printed. Every player looks from the middle of the default map's courtyard. Console
// commands drive the system calls a test wants to see answered:
//   testgame_frames                 the frames run and the level time
//   testgame_cs INDEX LENGTH [slashes]  configstring INDEX := LENGTH letters (or
//                                   letters and backslashes)
//   testgame_send CLIENT COUNT      COUNT print commands for CLIENT (-1 all, -2 console)
//   testgame_say CLIENT TEXT        one server command TEXT for CLIENT
//   testgame_place CLIENT X Y Z YAW the player's origin and view
//   testgame_trap NAME ARGS...      one system call, its result printed (see Trap_f);
//                                   "world" runs the world calls on the default map,
//                                   "callback" links an entity only client 0 is sent
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zu_collision.h"
#include "zu_cvar.h"
#include "zu_game.h"
#include "zu_records.h"
#include "zu_script.h"
#include "zu_vm.h"
#include "test_paths.h"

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
vmCvar_t pathCount;
bool paths;  // the "paths" mode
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

// The "ip" the game reads (the first) and how many the userinfo holds.
void PrintAddress(int clientNum) {
  char userinfo[1024];
  Trap(G_GET_USERINFO, clientNum, userinfo, sizeof(userinfo));
  int count = 0;
  for (const char *p = userinfo; (p = strstr(p, "\\ip\\")); p += 4) count++;
  Print("testgame: ip %d %s pairs %d length %d\n", clientNum, InfoValue(userinfo, "ip"), count,
        (int)strlen(userinfo));
}

// Entities 0..count-1 where their paths put them at this time (and in the frame
// they show), linked again when they moved.
void MovePaths(int time) {
  for (int n = 0; n < pathCount.integer; n++) {
    sharedEntity_t *ent = &entities[n].shared;
    ent->s.frame = TestPathFrame(n, time);
    float origin[3];
    TestPathOrigin(n, time, origin);
    if (ent->r.linked && !memcmp(origin, ent->s.origin, sizeof(origin))) continue;
    memcpy(ent->s.origin, origin, sizeof(origin));
    memcpy(ent->r.currentOrigin, origin, sizeof(origin));
    Trap(G_LINKENTITY, ent);
  }
}

void InitPaths(int time) {
  if (pathCount.integer < 1 || pathCount.integer > TEST_PATHS_MAX - 2) Trap(G_ERROR, "testgame: bad testgame_paths");
  for (int n = 0; n < pathCount.integer; n++) {
    sharedEntity_t *ent = &entities[n].shared;
    ent->s.number = n;
    ent->s.modelindex = 1 + n % 7;
    for (int i = 0; i < 3; i++) {
      ent->r.mins[i] = -TEST_PATHS_BOX;
      ent->r.maxs[i] = TEST_PATHS_BOX;
    }
    entities[n].spawned = 1;
  }
  MovePaths(time);
}

void Init(int time, int restart) {
  Trap(TRAP_CHECK_SYSCALL_ABI, VM_SYSCALL_ABI_MAJOR, VM_SYSCALL_ABI_MINOR);
  Trap(G_CVAR_REGISTER, &mode, "testgame_mode", "", 0);
  Trap(G_CVAR_REGISTER, &pathCount, "testgame_paths", "1000", 0);
  if (!strcmp(mode.string, "error")) Trap(G_ERROR, "testgame: refused to start");
  paths = !strcmp(mode.string, "paths");

  memset(entities, 0, sizeof(entities));
  memset(clients, 0, sizeof(clients));
  int count = TEST_ENTITIES;
  if (paths) {
    if (pathCount.integer > count) count = pathCount.integer;
  } else {
    for (int i = MAX_TEST_CLIENTS; i < TEST_ENTITIES; i++) {
      entities[i].shared.s.number = i;
      entities[i].shared.s.modelindex = i;
      entities[i].shared.r.linked = 1;
      entities[i].spawned = 1;
    }
  }
  Trap(G_LOCATE_GAME_DATA, entities, count, sizeof(testEntity_t), clients, sizeof(testClient_t));
  if (paths) InitPaths(time);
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
  clients[clientNum].ps.origin[2] = TEST_PATHS_HEIGHT;  // in the middle of the courtyard
  Print("testgame: connect %d first %d bot %d name %s\n", clientNum, firstTime, isBot,
        InfoValue(userinfo, "name"));
  PrintAddress(clientNum);
  return nullptr;
}

void Think(int clientNum) {
  usercmd_t cmd;
  Trap(G_GET_USERCMD, clientNum, &cmd);
  if (paths) return;  // many clients: their moves would flood the log
  Print("testgame: usercmd %d time %d angles %d %d %d move %d %d %d buttons %d weapon %d doubleTap %d value2 %d "
        "value4 %d\n",
        clientNum, cmd.serverTime, cmd.angles[0], cmd.angles[1], cmd.angles[2], cmd.forwardmove, cmd.rightmove,
        cmd.upmove, (int)cmd.buttons, cmd.weapon, cmd.doubleTap, cmd.value2, cmd.value4);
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

int ArgInt(int n) {
  char arg[64];
  Trap(G_ARGV, n, arg, sizeof(arg));
  return atoi(arg);
}

const char *Arg(int n) {
  static char arg[4][1024];
  static int next;
  char *out = arg[next++ & 3];
  Trap(G_ARGV, n, out, 1024);
  return out;
}

void WriteFile(const char *path, const char *text) {
  int f = 0;
  Trap(G_FS_FOPEN_FILE, path, &f, 1 /* write */);
  Trap(G_FS_WRITE, text, (int)strlen(text), f);
  Trap(G_FS_FCLOSE_FILE, f);
}

// testgame_trap NAME ARGS: one system call and what it answered.
void Trap_f(void) {
  const char *name = Arg(1);
  if (!strcmp(name, "tag")) {  // FILE TAGNAME
    int file = (int)Trap(G_REGISTERTAG, Arg(2));
    float orientation[12] = {};
    int found = (int)Trap(G_GETTAG, 0, file, Arg(3), orientation);
    Print("testgame: tag file %d found %d first %g last %g\n", file, found, orientation[0], orientation[11]);
  } else if (!strcmp(name, "status")) {  // CLIENT
    Print("testgame: message status %d\n", (int)Trap(G_MESSAGE_STATUS, ArgInt(2)));
  } else if (!strcmp(name, "sendmsg")) {  // CLIENT LENGTH
    static char bytes[40000];
    memset(bytes, 'm', sizeof(bytes));
    Trap(G_SEND_MESSAGE, ArgInt(2), bytes, ArgInt(3));
    Print("testgame: message status %d\n", (int)Trap(G_MESSAGE_STATUS, ArgInt(2)));
  } else if (!strcmp(name, "bot")) {  // HINT
    Print("testgame: bot slot %d\n", (int)Trap(G_BOT_ALLOCATE_CLIENT, ArgInt(2)));
  } else if (!strcmp(name, "freebot")) {  // CLIENT
    Trap(G_BOT_FREE_CLIENT, ArgInt(2));
    Print("testgame: bot freed\n");
  } else if (!strcmp(name, "time")) {  // FORMAT, for the current UTC time
    char text[256];
    Trap(G_GETTIMESTRING, text, (int)sizeof(text), Arg(2), (void *)nullptr);
    Print("testgame: time %s\n", text);
  } else if (!strcmp(name, "write")) {  // PATH TEXT
    WriteFile(Arg(2), Arg(3));
    Print("testgame: written\n");
  } else if (!strcmp(name, "read")) {  // HANDLE: one the module did not open
    char text[16];
    Trap(G_FS_READ, text, (int)sizeof(text), ArgInt(2));
    Print("testgame: read from %d\n", ArgInt(2));
  } else if (!strcmp(name, "script")) {  // PATH DEFINE
    Trap(G_PARSE_ADD_GLOBAL_DEFINE, Arg(3));
    int handle = (int)Trap(G_PARSE_LOAD_SOURCE, Arg(2));
    sourceToken_t token;
    char line[1024] = "";
    while (Trap(G_PARSE_READ_TOKEN, handle, &token)) {
      strncat(line, token.string, sizeof(line) - strlen(line) - 2);
      strncat(line, " ", sizeof(line) - strlen(line) - 1);
    }
    char file[64] = "";
    int number = 0;
    Trap(G_PARSE_SOURCE_FILE_AND_LINE, handle, file, &number);
    Trap(G_PARSE_FREE_SOURCE, handle);
    Print("testgame: script %d tokens %s| %s line %d\n", handle, line, file, number);
  } else if (!strcmp(name, "rsa")) {  // CLIENT: a challenge for the key it connected with
    static char key[600], clear[4096], encrypted[4096];
    Trap(G_GETPLAYERPUBKEY, ArgInt(2), key, (int)sizeof(key));
    int result = (int)Trap(G_RSA_GENMSG, key, clear, encrypted);
    Print("testgame: rsa %d %s %s\n", result, clear, encrypted);
  } else if (!strcmp(name, "fingerprint")) {  // TEXT
    char digest[40] = "garbage";
    Trap(G_GENFINGERPRINT, Arg(2), (int)strlen(Arg(2)), digest, (int)sizeof(digest));
    Print("testgame: fingerprint %s\n", digest);
  } else if (!strcmp(name, "world")) {  // the world calls, on the default map
    sharedEntity_t *box = &entities[100].shared, *door = &entities[101].shared;
    memset(box, 0, sizeof(*box));
    box->s.number = 100;
    box->r.contents = 0x2000000;  // a body
    for (int i = 0; i < 3; i++) box->r.mins[i] = -16, box->r.maxs[i] = 16;
    box->r.currentOrigin[0] = 200, box->r.currentOrigin[2] = 100;
    Trap(G_LINKENTITY, box);
    float start[3] = {-300, 0, 100}, end[3] = {300, 0, 100}, up[3] = {300, 0, 100}, down[3] = {300, 0, -100};
    float small[3] = {-2, -2, -2}, large[3] = {2, 2, 2};
    trace_t hit, ground;
    Trap(G_TRACE, &hit, start, small, large, end, ENTITYNUM_NONE, 0x2000001);
    Trap(G_TRACECAPSULE, &ground, up, (void *)nullptr, (void *)nullptr, down, ENTITYNUM_NONE, 1);
    int contents = (int)Trap(G_POINT_CONTENTS, box->r.currentOrigin, ENTITYNUM_NONE);
    int list[8];
    float mins[3] = {150, -50, 50}, maxs[3] = {250, 50, 150};
    int listed = (int)Trap(G_ENTITIES_IN_BOX, mins, maxs, list, 8);
    int contact = (int)Trap(G_ENTITY_CONTACT, mins, maxs, box);
    float court[3] = {0, 0, 100}, base[3] = {0, -784, 64};
    int pvs = (int)Trap(G_IN_PVS, court, base), ignoring = (int)Trap(G_IN_PVS_IGNORE_PORTALS, court, base);
    memset(door, 0, sizeof(*door));
    door->s.number = 101;
    Trap(G_SET_BRUSH_MODEL, door, "*1");
    Trap(G_LINKENTITY, door);
    Trap(G_ADJUST_AREA_PORTAL_STATE, door, 1);
    int opened = (int)Trap(G_IN_PVS, court, base);
    Trap(G_ADJUST_AREA_PORTAL_STATE, door, 0);
    Trap(G_UNLINKENTITY, box);
    Trap(G_UNLINKENTITY, door);
    Print("testgame: world trace %d %.0f ground %d %.0f contents %d listed %d %d contact %d pvs %d %d opened %d\n",
          hit.entityNum, hit.endpos[0], ground.entityNum, ground.endpos[2], contents, listed, list[0], contact, pvs,
          ignoring, opened);
  } else if (!strcmp(name, "callback")) {  // an entity in the courtyard only client 0 is sent
    sharedEntity_t *ent = &entities[TEST_ENTITIES - 1].shared;  // within the located count
    memset(ent, 0, sizeof(*ent));
    ent->s.number = TEST_ENTITIES - 1;
    for (int i = 0; i < 3; i++) ent->r.mins[i] = -8, ent->r.maxs[i] = 8;
    ent->r.currentOrigin[1] = 100, ent->r.currentOrigin[2] = 100;
    ent->r.snapshotCallback = 1;
    Trap(G_LINKENTITY, ent);
    Print("testgame: callback entity linked\n");
  } else if (!strcmp(name, "pubkey")) {  // CLIENT
    char key[600];
    Trap(G_GETPLAYERPUBKEY, ArgInt(2), key, (int)sizeof(key));
    Print("testgame: pubkey %s\n", key);
  }
}

int ConsoleCommand(void) {
  char name[64];
  Trap(G_ARGV, 0, name, sizeof(name));
  if (!strcmp(name, "testgame_frames")) {
    Print("testgame: %d frames, level time %d\n", frames, levelTime);
  } else if (!strcmp(name, "testgame_cs")) {
    static char text[8192];
    int length = ArgInt(2);
    if (length < 0 || length >= (int)sizeof(text)) length = 0;
    // "slashes": every other character a backslash, which quoting doubles.
    bool slashes = !strcmp(Arg(3), "slashes");
    for (int i = 0; i < length; i++) text[i] = slashes && (i & 1) ? '\\' : (char)('a' + i % 26);
    text[length] = '\0';
    Trap(G_SET_CONFIGSTRING, ArgInt(1), text);
  } else if (!strcmp(name, "testgame_send")) {
    int count = ArgInt(2);
    for (int i = 0; i < count; i++) {
      char text[64];
      snprintf(text, sizeof(text), "print \"testgame %d\n\"", i);
      Trap(G_SEND_SERVER_COMMAND, ArgInt(1), text);
    }
  } else if (!strcmp(name, "testgame_say")) {
    Trap(G_SEND_SERVER_COMMAND, ArgInt(1), Arg(2));
  } else if (!strcmp(name, "testgame_place")) {
    int client = ArgInt(1);
    if (client < 0 || client >= MAX_TEST_CLIENTS) return 1;
    for (int i = 0; i < 3; i++) clients[client].ps.origin[i] = (float)atof(Arg(2 + i));
    clients[client].ps.viewangles[YAW] = (float)atof(Arg(5));
  } else if (!strcmp(name, "testgame_trap")) {
    Trap_f();
  } else {
    return 0;
  }
  return 1;
}

void MessageReceived(int clientNum, const char *bytes, int length, int time) {
  Print("testgame: message %d length %d first %d time %d\n", clientNum, length, bytes[0], time);
}

}  // namespace

EXPORT void dllEntry(vmSyscall_t syscall) { syscall_ = syscall; }

EXPORT intptr_t vmMain(int command, intptr_t arg0, intptr_t arg1, intptr_t arg2, intptr_t arg3, intptr_t,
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
      PrintAddress((int)arg0);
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
      if (paths) MovePaths(levelTime);
      return 0;
    case GAME_CONSOLE_COMMAND:
      return ConsoleCommand();
    case GAME_SNAPSHOT_CALLBACK:
      return arg1 == 0;  // entity arg0 goes to client 0 only
    case GAME_MESSAGE_RECEIVED:
      MessageReceived((int)arg0, (const char *)arg1, (int)arg2, (int)arg3);
      return 0;
    default:
      return 0;
  }
}
