// Errors, prints and logs.
#include "common/common.h"

#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/po.h"
#include "common/translate.h"
#include "platform/sys.h"
#include "server/server.h"
#include "zu_string.h"

// ---------------------------------------------------------------------------
// Prints

static char *rd_buffer;
static int rd_size;
static redirectFlush_t rd_flush;
static bool rd_flushing;  // the callback's own prints go to the consoles

// The cvar's integer value, or fallback when the cvar does not exist.
static int Com_CvarInteger(const char *name, int fallback) {
  const cvar_t *var = Cvar_FindVar(name);
  return var ? var->integer : fallback;
}

void Com_BeginRedirect(char *buffer, int size, redirectFlush_t flush) {
  if (!buffer || size <= 0 || !flush) {
    return;
  }
  rd_buffer = buffer;
  rd_size = size;
  rd_flush = flush;
  rd_flushing = false;
  rd_buffer[0] = '\0';
}

void Com_EndRedirect(void) {
  // Cleared before the last flush, so that whatever the callback prints (or
  // raises) can never come back into this redirect.
  char *buffer = rd_buffer;
  redirectFlush_t flush = rd_flush;
  rd_buffer = nullptr;
  rd_size = 0;
  rd_flush = nullptr;
  rd_flushing = false;
  if (flush && buffer) {
    flush(buffer);
  }
}

static void Com_RedirectFlush(void) {
  rd_flushing = true;
  rd_flush(rd_buffer);
  rd_flushing = false;
  rd_buffer[0] = '\0';
}

// A text that does not fit after what is held sends that first; one longer than
// the whole buffer goes in pieces, so none of it is lost.
static void Com_RedirectPrint(const char *msg) {
  size_t room = (size_t)rd_size - 1;
  size_t have = strlen(rd_buffer), length = strlen(msg);
  if (have && have + length > room) {
    Com_RedirectFlush();
    have = 0;
  }
  for (; length > room; msg += room, length -= room) {
    memcpy(rd_buffer, msg, room);
    rd_buffer[room] = '\0';
    Com_RedirectFlush();
  }
  memcpy(rd_buffer + have, msg, length + 1);
}

void Com_VPrintf(const char *fmt, va_list args) {
  char msg[MAX_PRINT_MSG];
  vsnprintf(msg, sizeof(msg), fmt, args);

  if (rd_buffer && !rd_flushing) {
    Com_RedirectPrint(msg);
    return;
  }

  if (Com_CvarInteger("dedicated", 1) == 0) {
    CL_ConsolePrint(msg);
  }
  Sys_Print(msg);
  Com_LogPrint(msg);
}

void Com_Printf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Com_VPrintf(fmt, args);
  va_end(args);
}

void Com_DPrintf(const char *fmt, ...) {
  if (Com_CvarInteger("developer", 0) != 1) {
    return;
  }
  va_list args;
  va_start(args, fmt);
  Com_VPrintf(fmt, args);
  va_end(args);
}

// ---------------------------------------------------------------------------
// Levelled print

// A translated format is used only when its conversions are exactly those of the
// original, in the same order: a catalogue must never decide how the arguments
// are read.
const char *Com_TranslateFormat(const char *fmt) {
  const char *translated = Trans_Translate(fmt);
  if (!translated || translated == fmt || !Po_SameConversions(fmt, translated)) {
    return fmt;
  }
  return translated;
}

// The formats below are checked by Com_TranslateFormat.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void Com_LogEvent(const logEvent_t *event) {
  const char *text = event && event->message ? event->message : "";
  switch (event ? event->level : LOG_NOTICE) {
    case LOG_OFF:
      return;
    case LOG_ERROR:
      Com_Printf(Com_TranslateFormat("^1Error: ^7%s\n"), text);
      return;
    case LOG_WARN:
      Com_Printf(Com_TranslateFormat("^3Warning: ^7%s\n"), text);
      return;
    case LOG_DEBUG:
      Com_Printf(Com_TranslateFormat("Debug: %s\n"), text);
      return;
    case LOG_TRACE:
      Com_Printf("Trace: %s\n", text);
      return;
    default:
      Com_Printf("%s\n", text);
      return;
  }
}

void Com_TPrintf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Com_VPrintf(Com_TranslateFormat(fmt), args);
  va_end(args);
}
#pragma GCC diagnostic pop

void Com_Log(int level, const char *text) {
  logEvent_t event = {0, level, text};
  Com_LogEvent(&event);
}

void Com_Logf(int level, const char *fmt, ...) {
  char text[MAX_PRINT_MSG];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  Com_Log(level, text);
}

// ---------------------------------------------------------------------------
// Errors

static char com_errorMessage[MAX_ERROR_MSG];
static bool com_errorEntered;
static bool com_errorTimeSet;  // unset at start-up: the first error is never quick
static int com_lastErrorTime;
static int com_errorCount;
static errorClock_t com_errorClock;

static jmp_buf *com_errorReturn;
static bool com_fatalReturn;
static int com_lastErrorCode;
static char com_lastErrorText[MAX_ERROR_MSG];

jmp_buf *Com_SetErrorReturn(jmp_buf *point) {
  jmp_buf *previous = com_errorReturn;
  com_errorReturn = point;
  return previous;
}

bool Com_SetFatalReturn(bool enable) {
  bool previous = com_fatalReturn;
  com_fatalReturn = enable;
  return previous;
}

int Com_LastErrorCode(void) { return com_lastErrorCode; }
const char *Com_LastErrorText(void) { return com_lastErrorText; }
bool Com_ErrorInProgress(void) { return com_errorEntered; }
void Com_SetErrorClock(errorClock_t clock) { com_errorClock = clock; }

void Com_ResetErrorHistory(void) {
  com_errorTimeSet = false;
  com_lastErrorTime = 0;
  com_errorCount = 0;
}

ZU_NORETURN static void Com_ReturnToPoint(int code, const char *text) {
  com_lastErrorCode = code;
  Zu_strncpyz(com_lastErrorText, text, sizeof(com_lastErrorText));
  // The redirect's owner is being unwound: hand it what it collected (the error
  // text included) and stop, rather than keep filling its buffer for ever.
  Com_EndRedirect();
  com_errorEntered = false;
  longjmp(*com_errorReturn, 1);
}

// The end of a fatal error: the process ends, unless a test has asked to get
// fatal errors back at its return point.
ZU_NORETURN static void Com_FatalExit(int code, const char *text) {
  if (com_fatalReturn && com_errorReturn) {
    Com_ReturnToPoint(code, text);
  }
  Sys_Error("%s", text);
}

void Com_Error(int code, const char *fmt, ...) {
  va_list args;

  FS_PureServerSetLoadedPaks("", "");

  // An error that repeats every frame must end the process, not loop forever.
  int now = com_errorClock ? com_errorClock() : Sys_Milliseconds();
  if (com_errorTimeSet && (int)((unsigned)now - (unsigned)com_lastErrorTime) < QUICK_ERROR_MSEC) {
    if (++com_errorCount > QUICK_ERROR_LIMIT) {
      code = ERR_FATAL;
    }
  } else {
    com_errorCount = 0;
  }
  com_lastErrorTime = now;
  com_errorTimeSet = true;

  if (com_errorEntered) {
    char message[MAX_ERROR_MSG], text[2 * MAX_ERROR_MSG + 32];
    va_start(args, fmt);
    vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    snprintf(text, sizeof(text), "recursive error '%s' after: %s", message, com_errorMessage);
    Com_FatalExit(ERR_FATAL, text);
  }

  com_errorEntered = true;
  va_start(args, fmt);
  vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, args);
  va_end(args);
  Cvar_Set("com_errorMessage", com_errorMessage);

  // Without a return point there is no frame to go back to.
  if (!com_errorReturn && (code == ERR_DROP || code == ERR_SERVERDISCONNECT)) {
    code = ERR_FATAL;
  }

  char shutdownText[MAX_ERROR_MSG + 64];
  if (code == ERR_SERVERDISCONNECT) {
    Com_Printf("^7%s\n", com_errorMessage);
    SV_Shutdown("Server disconnected");
    CL_Disconnect(1);
    CL_FlushMemory();
    Com_ReturnToPoint(code, com_errorMessage);
  }
  if (code == ERR_DROP) {
    Com_Printf("^8%s\n", com_errorMessage);
    snprintf(shutdownText, sizeof(shutdownText),
             "********************\nServer crashed: %s\n********************\n", com_errorMessage);
    SV_Shutdown(shutdownText);
    CL_Disconnect(1);
    CL_FlushMemory();
    Com_ReturnToPoint(code, com_errorMessage);
  }

  if (code != ERR_FATAL_KEEP_PID) {
    code = ERR_FATAL;
  }
  CL_Shutdown();
  snprintf(shutdownText, sizeof(shutdownText), "Server fatal crashed: %s\n", com_errorMessage);
  SV_Shutdown(shutdownText);
  Com_Shutdown(code == ERR_FATAL_KEEP_PID);
  Com_FatalExit(code, com_errorMessage);
}

void Com_Error_f(void) {
  if (Cmd_Argc() > 1) {
    Com_Error(ERR_DROP, "Testing drop error");
  }
  Com_Error(ERR_FATAL, "Testing fatal error");
}

// ---------------------------------------------------------------------------
// Console log ring

static char conring[CONRING_SIZE];
static unsigned conring_write, conring_read;  // both modulo CONRING_SIZE

int ConRing_Used(void) { return (int)((conring_write - conring_read) & (CONRING_SIZE - 1)); }
int ConRing_Free(void) { return CONRING_SIZE - 1 - ConRing_Used(); }

void ConRing_Clear(void) { conring_write = conring_read = 0; }

int ConRing_Append(const char *text) {
  size_t length = strlen(text);
  // Text that can never fit is refused before anything is dropped for it.
  if (length > CONRING_SIZE - 1) {
    return 0;
  }
  // Make room by dropping whole lines from the oldest end.
  while ((size_t)ConRing_Free() < length && ConRing_Used() > 0) {
    while (ConRing_Used() > 1 && conring[conring_read] != '\n') {
      conring_read = (conring_read + 1) & (CONRING_SIZE - 1);
    }
    conring_read = (conring_read + 1) & (CONRING_SIZE - 1);
  }
  int n = (int)length;
  int first = CONRING_SIZE - (int)conring_write;
  if (first > n) {
    first = n;
  }
  memcpy(conring + conring_write, text, first);
  memcpy(conring, text + first, n - first);
  conring_write = (conring_write + n) & (CONRING_SIZE - 1);
  return n;
}

int ConRing_Read(char *buffer, int n) {
  int used = ConRing_Used();
  if (n > used) {
    n = used;
  }
  if (n <= 0) {
    return 0;
  }
  int first = CONRING_SIZE - (int)conring_read;
  if (first > n) {
    first = n;
  }
  memcpy(buffer, conring + conring_read, first);
  memcpy(buffer + first, conring, n - first);
  conring_read = (conring_read + n) & (CONRING_SIZE - 1);
  return n;
}

