// Console log file "cdmconsole.log": every printed line while the cvar logfile is
// set, in the home game folder.
#include <cstring>
#include <ctime>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"

static fileHandle_t com_logFile;
static bool com_logOpening;  // the opening line is being printed

void Com_LogPrint(const char *text) {
  const cvar_t *mode = Cvar_FindVar("logfile");
  if (!mode || !mode->integer) {
    return;
  }
  if (!com_logFile && FS_Initialized() && !com_logOpening) {
    com_logOpening = true;
    com_logFile = mode->integer == 3 ? FS_FOpenFileAppend(CONSOLE_LOG_NAME) : FS_FOpenFileWrite(CONSOLE_LOG_NAME);
    if (com_logFile) {
      // Unbuffered before anything is written: a stream's buffering can only be
      // chosen before its first write.
      if (mode->integer > 1) {
        FS_SetUnbuffered(com_logFile);
      }
      time_t now = time(nullptr);
      struct tm local;
      char when[64] = "";
      if (localtime_r(&now, &local)) {
        asctime_r(&local, when);  // ends in a newline of its own
      }
      Com_TPrintf("logfile opened on %s\n", when);
    }
    com_logOpening = false;
  }
  Com_LogFileWrite(text);
}

bool Com_LogFileWrite(const char *text) {
  if (!com_logFile || !FS_Initialized()) {
    return false;
  }
  FS_Write(text, (int)strlen(text), com_logFile);
  return true;
}

void Com_CloseLogFile(void) {
  if (com_logFile) {
    FS_FCloseFile(com_logFile);
    com_logFile = 0;
  }
}
