// Errors, prints and logs: every line of engine text and every error exit passes
// through here. Com_Printf and Com_Error themselves are declared in zu_shared.h,
// because the shared string routines report through them too.
#ifndef COMMON_COMMON_H
#define COMMON_COMMON_H

#include <csetjmp>

#include "zu_shared.h"

// ---------------------------------------------------------------------------
// Prints

#define MAX_PRINT_MSG 4096  // one formatted print; longer text is cut
#define MAX_ERROR_MSG 4096  // the stored error message (also cvar com_errorMessage)

void Com_VPrintf(const char *fmt, va_list args) ZU_PRINTF(1, 0);

// Prints the translation of fmt (used only when its conversions are those of fmt).
void Com_TPrintf(const char *fmt, ...) ZU_PRINTF(1, 2);
// The translation of a format, or the format itself when the translation would
// ask for other conversions.
const char *Com_TranslateFormat(const char *fmt) ZU_FORMAT_ARG(1);

// Prints only when the cvar developer exists and is exactly 1.
void Com_DPrintf(const char *fmt, ...) ZU_PRINTF(1, 2);

// Levelled print. Any level not named here prints as LOG_NOTICE.
#define LOG_OFF (-3)     // nothing
#define LOG_ERROR (-2)   // "^1Error: ^7%s\n", translated
#define LOG_WARN (-1)    // "^3Warning: ^7%s\n", translated
#define LOG_NOTICE 0     // "%s\n"
#define LOG_DEBUG 2      // "Debug: %s\n", translated
#define LOG_TRACE 3      // "Trace: %s\n"

// A log event as the modules hand it over. The leading field is not read. The
// module host turns the 32-bit text offset of a bytecode module into a pointer.
typedef struct {
  int32_t reserved;
  int32_t level;
  const char *message;
} logEvent_t;

void Com_LogEvent(const logEvent_t *event);
void Com_Logf(int level, const char *fmt, ...) ZU_PRINTF(2, 3);
void Com_Log(int level, const char *text);

// Print redirect: while one is active, printed text is collected in the caller's
// buffer (and nowhere else); the callback receives the buffer whenever the next
// text would not fit, and once more at Com_EndRedirect.
typedef void (*redirectFlush_t)(char *buffer);

void Com_BeginRedirect(char *buffer, int size, redirectFlush_t flush);
void Com_EndRedirect(void);

// ---------------------------------------------------------------------------
// Errors

#define QUICK_ERROR_MSEC 100  // an error this soon after the previous one is "quick"
#define QUICK_ERROR_LIMIT 3   // more quick errors in a row than this become fatal

// The error return point. Com_Error unwinds to the installed point with longjmp
// (value 1) after a drop error. The owner calls setjmp on its own jmp_buf in a
// frame that stays live (Com_Init, Com_Frame, a test's trap) and installs it; the
// previous point is returned so nested owners can restore it. With no point
// installed every error is fatal.
jmp_buf *Com_SetErrorReturn(jmp_buf *point);

// When set, fatal errors also unwind to the return point instead of ending the
// process (after the same shut-down steps). Only tests set this. Returns the
// previous setting.
bool Com_SetFatalReturn(bool enable);

// The last error that reached the return point: its final code (after the
// quick-error rule) and the text given to the user, for the return point's owner.
int Com_LastErrorCode(void);
const char *Com_LastErrorText(void);

// True while Com_Error shuts things down (the quit command tests it).
bool Com_ErrorInProgress(void);

// The clock of the quick-error rule; null restores Sys_Milliseconds.
typedef int (*errorClock_t)(void);
void Com_SetErrorClock(errorClock_t clock);

// Forget the previous error's time and the quick-error count, as at start-up.
void Com_ResetErrorHistory(void);

// "error": developer command. No argument: fatal; any argument: drop.
void Com_Error_f(void);

// ---------------------------------------------------------------------------
// Console log ring: the last output of the system console, for the fatal error
// dialog. One byte always stays empty.

#define CONRING_SIZE 32768

int ConRing_Append(const char *text);  // bytes stored; 0 when the text cannot fit
int ConRing_Used(void);
int ConRing_Free(void);
int ConRing_Read(char *buffer, int n);  // up to n bytes, oldest first; bytes read
void ConRing_Clear(void);

// ---------------------------------------------------------------------------
// Console log file "cdmconsole.log" in the home game folder (cvar logfile: 0 none,
// 1 new file, 2 new and unbuffered, 3 appended and unbuffered).

#define CONSOLE_LOG_NAME "cdmconsole.log"

// The console log step of every print: opens the file on first use (once the file
// system is up) and writes the text.
void Com_LogPrint(const char *text);
// Writes text (no NUL) to the console log file; false when no log file is open.
bool Com_LogFileWrite(const char *text);
// Closes the log file (common shut-down); the next print may open it again.
void Com_CloseLogFile(void);

// ---------------------------------------------------------------------------
// Start-up and frame loop

// Set at the very end of Com_Init: start-up prints stop, some file names are refused.
extern bool com_fullyInitialized;
// Event time at which the current frame's work began (server and client read it).
extern int com_frameStartTime;
extern int com_frameCount;

// The common initialisation with the joined command line.
void Com_Init(char *commandLine);
// One engine frame.
void Com_Frame(void);
// The frame time the server and client are given for an elapsed time.
int Com_ModifyMsec(int msec);
// The frame's minimum duration from the frame-rate settings.
int Com_MinFrameMsec(void);
// Creates the frame loop's cvars (dedicated and the start-up table); Com_Init
// does this once the configuration scripts have run.
void Com_CreateCvars(void);

// Console commands.
void Com_Quit_f(void);
void Com_Crash_f(void);

// Limits of the frame time.
#define FRAME_MSEC_DEDICATED_MAX 5000  // a dedicated server's longest frame
#define FRAME_MSEC_LISTEN_MAX 200      // a client hosting its own server
#define FRAME_MSEC_CLIENT_MAX 5000     // a client alone
#define FRAME_HITCH_MIN 501            // a dedicated frame this long (and below
#define FRAME_HITCH_MAX 499999         // this limit) prints the hitch warning
#define WATCHDOG_WARN_SECONDS 4        // the watchdog warns this long before it fires

// ---------------------------------------------------------------------------
// Shut-down of the common core: profile pid file, console log file, journal.
void Com_Shutdown(bool keepPid);

#endif
