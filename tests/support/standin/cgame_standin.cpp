// The tests' cgame module (cgame.so in the game folders main and testgame of the
// library root). It loads the level the way a cgame does, then logs what the
// engine hands it: each new snapshot with its player state and entities, each
// server command as its tokens, and the events it is sent. Every frame it fills
// one rectangle of a known colour.
//
// Cvars: cgtest_log (the log, a path in the home game folder, appended to across
// restarts), cgtest_crosshair, cgtest_attacker and cgtest_voip (the answers to
// CG_CROSSHAIR_PLAYER, CG_LAST_ATTACKER and CG_VOIP_STRING), cgtest_frames (1: each
// drawn frame's server time is logged too).
// Commands: "cgtest call N ARGS..." runs any system call (see StandinModule);
// "cgtest cs N" prints configstring N of the gamestate as the module holds it;
// "cgtest spin COUNT N" makes system call N, without arguments, COUNT times.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_api.h"
#include "standin_module.h"
#include "zu_cvar.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const standinTraps_t kTraps = {CG_TRAP_PRINT,     CG_TRAP_GET_CVAR_STRING, CG_TRAP_ARGC,       CG_TRAP_ARGV,
                               CG_TRAP_OPEN_FILE, CG_TRAP_WRITE_FILE,      CG_TRAP_CLOSE_FILE};
StandinModule cg("cgtest", kTraps);

// Where the frame's rectangle goes, and its colour.
const float kFillColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
const float kFillRect[4] = {16, 16, 64, 48};
const int kSnapshotRing = 32;  // snapshots the engine keeps

gameState_t gameState;
snapshot_t snapshot;
int shader;
int lastSnapshot;       // the newest snapshot number logged
int lastServerCommand;  // the newest server command logged
char voipText[MAX_CVAR_VALUE_STRING];
bool logFrames;

int CvarInteger(const char *name);

template <typename... Args>
intptr_t Trap(int number, Args... args) {
  return cg.Entry()(number, (intptr_t)args...);
}

int FloatArg(float f) {
  int bits;
  memcpy(&bits, &f, 4);
  return bits;
}

const char *Configstring(int index) {
  if (index < 0 || index >= MAX_CONFIGSTRINGS || !gameState.stringOffsets[index]) return "";
  return gameState.stringData + gameState.stringOffsets[index];
}

// The value of key in an info string ("" when missing).
const char *InfoValue(const char *info, const char *key) {
  static char value[MAX_STRING_CHARS];
  size_t keyLength = strlen(key);
  const char *p = info;
  while (*p == '\\') {
    const char *k = p + 1, *ke = strchr(k, '\\');
    if (!ke) break;
    const char *v = ke + 1, *ve = strchr(v, '\\');
    size_t vl = ve ? (size_t)(ve - v) : strlen(v);
    if ((size_t)(ke - k) == keyLength && !strncmp(k, key, keyLength)) {
      if (vl >= sizeof(value)) vl = sizeof(value) - 1;
      memcpy(value, v, vl);
      value[vl] = '\0';
      return value;
    }
    if (!ve) break;
    p = ve;
  }
  return "";
}

void Init(int serverMessage, int serverCommand, int clientNum, int demo) {
  Trap(TRAP_CHECK_SYSCALL_ABI, VM_SYSCALL_ABI_MAJOR, VM_SYSCALL_ABI_MINOR);
  static vmCvar_t cvars[5];
  const char *names[5] = {"cgtest_log", "cgtest_crosshair", "cgtest_attacker", "cgtest_voip", "cgtest_frames"};
  const char *defaults[5] = {"", "-1", "-1", "-1", "0"};
  for (int i = 0; i < 5; i++) Trap(CG_TRAP_REGISTER_CVAR, &cvars[i], names[i], defaults[i], 0);
  logFrames = CvarInteger("cgtest_frames") != 0;
  cg.OpenLog("cgtest_log");
  cg.Log("init %d %d %d %d", serverMessage, serverCommand, clientNum, demo);

  Trap(CG_TRAP_GET_GAME_STATE, &gameState);
  char path[MAX_STRING_CHARS + 16];
  snprintf(path, sizeof(path), "maps/%s.bsp", InfoValue(Configstring(0), "mapname"));
  Trap(CG_TRAP_LOAD_COLLISION_MAP, path);
  int models = (int)Trap(CG_TRAP_NUM_INLINE_MODELS);
  Trap(CG_TRAP_LOAD_WORLD_MAP, path);
  shader = (int)Trap(CG_TRAP_REGISTER_SHADER, "cgtest/fill", 0);
  Trap(CG_TRAP_UPDATE_SCREEN);
  Trap(CG_TRAP_ADD_COMMAND, "cgtest");
  lastSnapshot = 0;
  lastServerCommand = serverCommand;
  cg.Log("loaded %s models %d shader %d", path, models, shader);
}

void LogServerCommand(int number) {
  if (!Trap(CG_TRAP_GET_SERVER_COMMAND, number)) {
    cg.Log("command %d skipped", number);
    return;
  }
  // A configstring changed: the module's copy of the gamestate follows.
  if (!strcmp(cg.Argv(0), "cs")) Trap(CG_TRAP_GET_GAME_STATE, &gameState);
  if (!cg.Logging()) return;
  char line[MAX_STRING_CHARS * 2] = "";
  int argc = cg.Argc();
  for (int i = 0; i < argc; i++) {
    size_t used = strlen(line);
    snprintf(line + used, sizeof(line) - used, "%s[%s]", i ? " " : "", cg.Argv(i));
  }
  cg.Log("command %d %s", number, line);
}

void LogSnapshot(const snapshot_t &s, int number) {
  if (!cg.Logging()) return;
  const playerState_t &ps = s.ps;
  char stats[MAX_STATS * 12] = "";
  for (int i = 0; i < MAX_STATS; i++) {
    size_t used = strlen(stats);
    snprintf(stats + used, sizeof(stats) - used, "%s%d", i ? "," : "", ps.stats[i]);
  }
  cg.Log("snapshot %d time %d flags %d ping %d origin %g %g %g pm_type %d stats %s entities %d", number, s.serverTime,
         s.snapFlags, s.ping, ps.origin[0], ps.origin[1], ps.origin[2], ps.pm_type, stats, s.numEntities);
  for (int i = 0; i < s.numEntities; i++) {
    const entityState_t &e = s.entities[i];
    cg.Log("entity %d type %d flags %d model %d generic1 %d angles %g %g %g origin %g %g %g frame %d pos %d %d %d "
           "%g %g %g %g %g %g",
           e.number, e.eType, e.eFlags, e.modelindex, e.generic1, e.angles[0], e.angles[1], e.angles[2], e.origin[0],
           e.origin[1], e.origin[2], e.frame, e.pos.trType, e.pos.trTime, e.pos.trDuration, e.pos.trBase[0],
           e.pos.trBase[1], e.pos.trBase[2], e.pos.trDelta[0], e.pos.trDelta[1], e.pos.trDelta[2]);
  }
}

void DrawActiveFrame(int serverTime, int stereo, int demo) {
  if (logFrames) cg.Log("frame %d demo %d", serverTime, demo);
  int32_t current = 0, time = 0;
  Trap(CG_TRAP_GET_CURRENT_SNAPSHOT_NUMBER, &current, &time);
  int first = lastSnapshot + 1;
  if (first < current - (kSnapshotRing - 1)) first = current - (kSnapshotRing - 1);
  for (int n = first; n <= current; n++) {
    if (!Trap(CG_TRAP_GET_SNAPSHOT, n, &snapshot)) continue;
    for (int c = lastServerCommand + 1; c <= snapshot.serverCommandSequence; c++) LogServerCommand(c);
    if (snapshot.serverCommandSequence > lastServerCommand) lastServerCommand = snapshot.serverCommandSequence;
    LogSnapshot(snapshot, n);
  }
  if (current > lastSnapshot) lastSnapshot = current;

  Trap(CG_TRAP_SET_COLOR, kFillColor);
  Trap(CG_TRAP_DRAW_STRETCH_PIC, FloatArg(kFillRect[0]), FloatArg(kFillRect[1]), FloatArg(kFillRect[2]),
       FloatArg(kFillRect[3]), FloatArg(0), FloatArg(0), FloatArg(1), FloatArg(1), shader);
  Trap(CG_TRAP_SET_COLOR, (void *)nullptr);
}

int ConsoleCommand(void) {
  if (strcmp(cg.Argv(0), "cgtest")) return 0;
  const char *what = cg.Argv(1);
  if (!strcmp(what, "call")) {
    cg.RunCall(2);
  } else if (!strcmp(what, "spin")) {
    long count = atol(cg.Argv(2));
    int number = atoi(cg.Argv(3));
    intptr_t sum = 0;
    for (long i = 0; i < count; i++) sum += Trap(number);
    cg.Print("cgtest spin %ld %d = %ld\n", count, number, (long)sum);
  } else if (!strcmp(what, "cs")) {
    int index = atoi(cg.Argv(2));
    cg.Print("cgtest cs %d \"%s\"\n", index, Configstring(index));
  } else {
    cg.Print("usage: cgtest call N [ARGS...] | cgtest cs N | cgtest spin COUNT N\n");
  }
  return 1;
}

int CvarInteger(const char *name) { return (int)Trap(CG_TRAP_GET_CVAR_INTEGER, name); }

}  // namespace

EXPORT void dllEntry(vmSyscall_t syscall) { cg.SetEntry(syscall); }

EXPORT intptr_t vmMain(int command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t, intptr_t, intptr_t,
                       intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  switch (command) {
    case CG_INIT:
      Init((int)a0, (int)a1, (int)a2, (int)a3);
      return 0;
    case CG_SHUTDOWN:
      cg.Log("shutdown");
      cg.CloseLog();
      return 0;
    case CG_CONSOLE_COMMAND:
      return ConsoleCommand();
    case CG_DRAW_ACTIVE_FRAME:
      DrawActiveFrame((int)a0, (int)a1, (int)a2);
      return 0;
    case CG_CONSOLE_TEXT: {
      char text[MAX_STRING_CHARS];
      Trap(CG_TRAP_ARGS, text, (int)sizeof(text));
      cg.Log("console %s", text);
      return 0;
    }
    case CG_CROSSHAIR_PLAYER:
      return CvarInteger("cgtest_crosshair");
    case CG_LAST_ATTACKER:
      return CvarInteger("cgtest_attacker");
    case CG_KEY_EVENT:
      if (a0 & 1024) cg.Log("char %d", (int)(a0 & ~1024));
      else cg.Log("key %d %d", (int)a0, (int)a1);
      return 0;
    case CG_MOUSE_EVENT:
      cg.Log("mouse %d %d", (int)a0, (int)a1);
      return 0;
    case CG_VOIP_STRING:
      Trap(CG_TRAP_GET_CVAR_STRING, "cgtest_voip", voipText, (int)sizeof(voipText));
      return (intptr_t)voipText;
    case CG_COMPLETE_COMMAND:
      cg.Log("complete %d", (int)a0);
      Trap(CG_TRAP_COMPLETE_CALLBACK, "alpha");
      Trap(CG_TRAP_COMPLETE_CALLBACK, "beta");
      return 0;
    case CG_STARTUP:
      Trap(TRAP_CHECK_SYSCALL_ABI, VM_SYSCALL_ABI_MAJOR, VM_SYSCALL_ABI_MINOR);
      cg.OpenLog("cgtest_log");
      cg.Log("startup");
      cg.CloseLog();  // the engine frees this instance without a shutdown
      return 0;
    default:
      return 0;
  }
}
