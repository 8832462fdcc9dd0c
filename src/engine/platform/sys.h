// Platform layer: clock, system console, signals, dialogs, the process exit and
// the other services the engine takes from the operating system. Folder listings
// and the default roots are in sys_files.h, libraries in sys_dll.h, random bytes in
// sys_random.h.
#ifndef PLATFORM_SYS_H
#define PLATFORM_SYS_H

#include "zu_shared.h"

#define SYS_ARCH "x86_64"              // the architecture the version texts name
#define SYS_CONSOLE_TITLE "Ferrox Console"
#define MAX_SYS_ERROR_MSG 1024         // Sys_Error formats into this many bytes
#define MAX_CONSOLE_INPUT 255          // characters of one system-console line
#define MAX_USER_NAME 1024             // Sys_GetCurrentUser's result, with its NUL
#define SYS_LOW_MEMORY_BYTES 100663297 // below this much physical memory is "low"

// Exit codes of the process.
#define EXIT_QUIT 0         // quit
#define EXIT_SIGNAL_TERM 1  // SIGTERM, SIGINT, SIGHUP (the console closing), SDL too old
#define EXIT_SIGNAL_OTHER 2 // any other signal
#define EXIT_FATAL 3        // fatal error
#define EXIT_SDL_TOO_OLD 1  // the SDL library is older than the engine needs

// ---------------------------------------------------------------------------
// Start, stop and the command line

// Floating-point mode, the video-driver note; before anything else in main.
void Sys_PlatformInit(void);
void Sys_PlatformExit(void);
// "--version" or "-v" as the only argument prints the version line and exits 0.
void Sys_ParseArgs(int argc, char **argv);
// Registers "in_restart" and forces the cvars arch and username.
void Sys_Init(void);

// Restores the console, shuts SDL down and ends the process with the code.
ZU_NORETURN void Sys_Exit(int code);
ZU_NORETURN void Sys_Quit(void);

// ---------------------------------------------------------------------------
// Clock

// Milliseconds on a monotonic clock, counted from the first call.
int Sys_Milliseconds(void);
// Sleeps for msec ms; nothing for 0 or less. Returns early when a signal is waiting
// to be handled.
void Sys_Sleep(int msec);

// ---------------------------------------------------------------------------
// Signals

// Installs the handlers. SIGTERM, SIGINT and SIGHUP only note the signal (a second
// one exits at once with the double-fault line); the main thread turns the note
// into the shut-down through Sys_CheckSignals. SIGSEGV, SIGILL and SIGFPE print
// and exit at once. SIGPIPE is ignored.
void Sys_InstallSignalHandlers(void);
// The signal noted and not yet handled, or 0.
int Sys_PendingSignal(void);
// Runs the shut-down of a noted signal (never returns then); nothing when none.
void Sys_CheckSignals(void);
// The shut-down of a first signal: client, server ("Received signal %d"), exit with
// 1 for SIGTERM, SIGINT and SIGHUP, 2 for any other. A later call only prints the
// double-fault line and exits.
ZU_NORETURN void Sys_SigHandler(int sig);
// The exit code a signal ends the process with.
int Sys_SignalExitCode(int sig);

// ---------------------------------------------------------------------------
// System console

void CON_Init(void);
void CON_Close(void);
// System console output: appends to the console log ring, then CON_Output.
void Sys_Print(const char *text);
// Prints in colour on a terminal; with colour codes removed anywhere else.
void CON_Output(const char *text);
// Puts the terminal back as it was; async-signal-safe, for the crash handlers.
void CON_EmergencyRestore(void);
// A completed input line, or null. Valid until the next call.
const char *Sys_ConsoleInput(void);

// ---------------------------------------------------------------------------
// Dialogs and the fatal exit

typedef enum {
  DT_INFO = 0,
  DT_WARNING = 1,
  DT_ERROR = 2,
  DT_YES_NO = 3,
  DT_OK_CANCEL = 4
} dialogType_t;

// Nobody can answer a dialog here: it prints its caption and text and returns the
// answer that commits to nothing: 0 (OK) for the one-button kinds, 1 (No, Cancel)
// for the questions.
int Sys_Dialog(dialogType_t type, const char *message, const char *title);

// The platform's fatal exit: prints, shuts the client down, shows the error and
// ends the process with code 3.
ZU_NORETURN void Sys_Error(const char *fmt, ...) ZU_PRINTF(1, 2);
void Sys_ErrorDialog(const char *text);

// ---------------------------------------------------------------------------
// Other services

int Sys_Pid(void);
// The login name, or "player" when it cannot be read.
const char *Sys_GetCurrentUser(void);
bool Sys_LowPhysicalMemory(void);

// ---------------------------------------------------------------------------
// The window system (sys_clipboard.cpp)

#define SYS_CLIPBOARD_WAIT_MSEC 1000     // how long the clipboard's owner has to answer
#define SYS_CLIPBOARD_MAX_BYTES 65536    // the most of the clipboard that is read

// The clipboard's text up to its first line break or backspace, as a zone copy
// the caller frees; null without a window on an X display or without text.
char *Sys_GetClipboardData(void);
// Num Lock as the window system last told SDL; false before the window exists.
bool Sys_IsNumLockOn(void);
// Renderer imports: the SDL video driver, unless it was set outside.
void Sys_ClearVideoDriverEnv(void);
void Sys_SetVideoDriverEnv(void);
// "in_restart"
void Sys_InRestart_f(void);

#endif
