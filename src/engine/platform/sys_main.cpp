// Platform start and stop, signals and the small services the engine takes from
// the operating system.
#include <SDL/SDL.h>
#include <fenv.h>
#include <fpu_control.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/client.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "platform/sys.h"
#include "server/server.h"

static bool sys_videoDriverExternal;  // SDL_VIDEODRIVER came from the environment

// ---------------------------------------------------------------------------
// Start and stop

void Sys_PlatformInit(void) {
  // Round to nearest, 53-bit precision, every exception masked: the same float
  // results on every machine, and no trap on a stray division.
  fesetround(FE_TONEAREST);
  fedisableexcept(FE_ALL_EXCEPT);
#if defined(__i386__) || defined(__x86_64__)
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = (fpu_control_t)((cw & ~_FPU_EXTENDED) | _FPU_DOUBLE | _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM |
                       _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM);
  _FPU_SETCW(cw);
#endif

  // A closed socket or pipe must give an error, not end the process.
  signal(SIGPIPE, SIG_IGN);

  const char *driver = getenv("SDL_VIDEODRIVER");
  sys_videoDriverExternal = driver != nullptr;
  if (driver) {
    Com_Printf("SDL_VIDEODRIVER is externally set to \"%s\", in_mouse -1 will have no effect\n", driver);
  }

  struct timespec resolution;
  if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0) {
    long ms = resolution.tv_sec * 1000 + resolution.tv_nsec / 1000000;
    if (ms > 1) {
      Com_Printf("Warning: Minimum supported timer resolution is %ldms on this system, recommended "
                 "resolution 1ms\n",
                 ms);
    }
  }
}

// The monotonic clock needs no raised resolution, so there is nothing to undo.
void Sys_PlatformExit(void) {}

void Sys_ParseArgs(int argc, char **argv) {
  if (argc == 2 && (!strcmp(argv[1], "--version") || !strcmp(argv[1], "-v"))) {
    fprintf(stdout, Z_VERSION " client (%s)\n", __DATE__);
    fflush(stdout);
    Sys_Exit(EXIT_QUIT);
  }
}

void Sys_InRestart_f(void) { IN_RestartInput(); }

void Sys_Init(void) {
  Cmd_AddCommand("in_restart", Sys_InRestart_f);
  Cvar_Set("arch", "linux_gcc " SYS_ARCH);
  Cvar_Set("username", Sys_GetCurrentUser());
}

void Sys_Exit(int code) {
  CON_Close();
  SDL_Quit();
  Sys_PlatformExit();
  exit(code);
}

void Sys_Quit(void) { Sys_Exit(EXIT_QUIT); }

// ---------------------------------------------------------------------------
// Signals

static volatile sig_atomic_t sys_signalSeen;     // a first signal has arrived
static volatile sig_atomic_t sys_pendingSignal;  // noted, not yet shut down for

int Sys_SignalExitCode(int sig) {
  return (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) ? EXIT_SIGNAL_TERM : EXIT_SIGNAL_OTHER;
}

// "<text><number><tail>\n" on standard error with async-signal-safe calls only.
static void Sys_WriteSignalLine(const char *text, int sig, const char *tail) {
  char line[128];
  size_t n = 0;
  for (const char *p = text; *p && n < sizeof(line) - 16; p++) {
    line[n++] = *p;
  }
  char digits[12];
  int d = 0;
  unsigned v = sig < 0 ? 0u : (unsigned)sig;
  do {
    digits[d++] = (char)('0' + v % 10);
    v /= 10;
  } while (v && d < (int)sizeof(digits));
  while (d > 0) {
    line[n++] = digits[--d];
  }
  for (const char *p = tail; *p && n < sizeof(line) - 1; p++) {
    line[n++] = *p;
  }
  line[n++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, line, n);
  (void)ignored;
}

ZU_NORETURN static void Sys_DoubleSignal(int sig) {
  CON_EmergencyRestore();
  Sys_WriteSignalLine("DOUBLE SIGNAL FAULT: Received signal ", sig, ", exiting...");
  _exit(Sys_SignalExitCode(sig));
}

// Termination requests: only noted here. Shutting down inside a handler could
// deadlock in stdio, malloc or the sockets the interrupted code holds.
static void Sys_NoteSignal(int sig) {
  if (sys_signalSeen) {
    Sys_DoubleSignal(sig);
  }
  sys_signalSeen = 1;
  sys_pendingSignal = sig;
}

// A crash leaves nothing to shut down safely: the terminal is put back, the signal
// is named and the process ends.
static void Sys_CrashSignal(int sig) {
  if (sys_signalSeen) {
    Sys_DoubleSignal(sig);
  }
  sys_signalSeen = 1;
  CON_EmergencyRestore();
  Sys_WriteSignalLine("Received signal ", sig, "");
  _exit(Sys_SignalExitCode(sig));
}

static void Sys_SetHandler(int sig, void (*handler)(int), int flags, bool keepIgnored) {
  struct sigaction action;
  if (keepIgnored && sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
    return;  // started with it ignored (nohup, a background job): keep it so
  }
  memset(&action, 0, sizeof(action));
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

void Sys_InstallSignalHandlers(void) {
  // A fault inside a crash handler must end the process, not loop.
  Sys_SetHandler(SIGILL, Sys_CrashSignal, SA_RESETHAND | SA_NODEFER, false);
  Sys_SetHandler(SIGFPE, Sys_CrashSignal, SA_RESETHAND | SA_NODEFER, false);
  Sys_SetHandler(SIGSEGV, Sys_CrashSignal, SA_RESETHAND | SA_NODEFER, false);
  Sys_SetHandler(SIGTERM, Sys_NoteSignal, SA_RESTART, false);
  Sys_SetHandler(SIGINT, Sys_NoteSignal, SA_RESTART, true);
  Sys_SetHandler(SIGHUP, Sys_NoteSignal, SA_RESTART, true);
  signal(SIGPIPE, SIG_IGN);
}

int Sys_PendingSignal(void) { return sys_pendingSignal; }

void Sys_CheckSignals(void) {
  int sig = sys_pendingSignal;
  if (sig) {
    sys_pendingSignal = 0;
    Sys_SigHandler(sig);
  }
}

void Sys_SigHandler(int sig) {
  static bool shuttingDown;
  if (shuttingDown) {
    fprintf(stderr, "DOUBLE SIGNAL FAULT: Received signal %d, exiting...\n", sig);
    Sys_Exit(Sys_SignalExitCode(sig));
  }
  shuttingDown = true;
  sys_signalSeen = 1;
  CL_Shutdown();
  SV_Shutdown(va("Received signal %d", sig));
  Sys_Exit(Sys_SignalExitCode(sig));
}

// ---------------------------------------------------------------------------
// Other services

int Sys_Pid(void) { return (int)getpid(); }

const char *Sys_GetCurrentUser(void) {
  static char name[MAX_USER_NAME];
  struct passwd entry, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name &&
      found->pw_name[0]) {
    Zu_strncpyz(name, found->pw_name, sizeof(name));
  } else {
    Zu_strncpyz(name, "player", sizeof(name));
  }
  return name;
}

bool Sys_LowPhysicalMemory(void) {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) {
    return false;  // unknown: assume enough
  }
  return (double)pages * (double)size < (double)SYS_LOW_MEMORY_BYTES;
}

void Sys_ClearVideoDriverEnv(void) {
  if (!sys_videoDriverExternal) {
    unsetenv("SDL_VIDEODRIVER");
  }
}

// SDL picks the right driver for this system by itself; the choice by in_mouse is
// about drivers of another system, so all that matters is not to keep a stale one.
void Sys_SetVideoDriverEnv(void) { Sys_ClearVideoDriverEnv(); }
