// The client log file: the day's log opened for appending, banners written as
// they stand and console texts behind the prefix of the cl_logs mode. A log that
// cannot be opened counts as open without a file: it is not tried again before
// the client shuts down, and writes are skipped.
#include <cstring>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/util.h"

static fileHandle_t logFile;
static bool logOpen;
static bool logWriting;  // a print from inside a write is not logged again

static bool CL_LogEnabled(void) { return cl_logs && cl_logs->integer; }

void CL_OpenClientLog(void) {
  if (!CL_LogEnabled() || !FS_Initialized() || logOpen) return;
  qtime_t now;
  Com_RealTime(&now);
  // Marked first: whatever the open prints comes back here.
  logOpen = true;
  logFile = FS_FOpenFileAppend(va("logs/%04d-%02d-%02d.log", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday));
}

// Closed whatever cl_logs says by now: the handle would outlive the client.
void CL_CloseClientLog(void) {
  if (!logOpen) return;
  if (logFile && FS_Initialized()) FS_FCloseFile(logFile);
  logFile = 0;
  logOpen = false;
}

static bool CL_LogReady(void) {
  if (!CL_LogEnabled()) return false;
  if (!logOpen || !logFile) CL_OpenClientLog();
  return FS_Initialized() && logOpen && logFile && !logWriting;
}

// Colour codes and control characters go, line breaks stay: a banner or a text of
// several lines keeps its lines.
static void CL_CleanLogText(char *s) {
  char *out = s;
  for (const char *in = s; *in;) {
    if (Zu_IsColorCode(in)) {
      in += 2;
      continue;
    }
    unsigned char c = (unsigned char)*in++;
    if (c == '\n' || (c >= ' ' && c != 0x7f)) *out++ = (char)c;
  }
  *out = '\0';
}

static void CL_WriteLogText(const char *prefix, const char *text, const char *end) {
  char line[CL_LOG_TEXT_CHARS + 1];
  Zu_strncpyz(line, text, sizeof(line));
  CL_CleanLogText(line);
  logWriting = true;
  FS_Write(prefix, (int)strlen(prefix), logFile);
  FS_Write(line, (int)strlen(line), logFile);
  FS_Write(end, (int)strlen(end), logFile);
  FS_SetUnbuffered(logFile);
  logWriting = false;
}

void CL_WriteClientLog(const char *text) {
  if (CL_LogReady()) CL_WriteLogText("", text, "");
}

const char *CL_ClientLogPrefix(int mode, int serverTime, int hour, int minute) {
  const int gameMinutes = serverTime / 60000, gameSeconds = (serverTime / 1000) % 60;
  switch (mode) {
    case 1:
      return "***";
    case 2:
      return va("[%d:%02d]", gameMinutes, gameSeconds);
    case 3:
      return va("[%d:%02d]", hour, minute);
    case 4:
      return va("[%d:%02d][%d:%02d]", hour, minute, gameMinutes, gameSeconds);
    default:
      return "";
  }
}

void CL_LogConsoleLine(const char *text) {
  if (!CL_LogReady() || cl.serverTime <= 0) return;  // nothing printed outside a game
  qtime_t now;
  Com_RealTime(&now);
  // Each text is one line of the log: its own line end gives way to the log's.
  char line[CL_LOG_TEXT_CHARS + 1];
  Zu_strncpyz(line, text, sizeof(line));
  size_t length = strlen(line);
  if (length && line[length - 1] == '\n') line[length - 1] = '\0';
  CL_WriteLogText(CL_ClientLogPrefix(cl_logs->integer, cl.serverTime, now.tm_hour, now.tm_min), line, "\n");
}
