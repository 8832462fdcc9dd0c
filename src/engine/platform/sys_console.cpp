// System console output and the platform's fatal exit. A plain stdout console
// until the interactive terminal console replaces it.
#include <cstdio>
#include <cstdlib>

#include "client/client.h"
#include "common/common.h"
#include "platform/sys.h"
#include "zu_string.h"

void CON_Output(const char *text) {
  fputs(text, stdout);
  fflush(stdout);
}

void Sys_Print(const char *text) {
  ConRing_Append(text);
  CON_Output(text);
}

// No window system to ask: the error goes to standard error, where whoever
// started the program sees it even with standard output redirected.
void Sys_ErrorDialog(const char *text) { fprintf(stderr, "%s\n", text); }

void Sys_Error(const char *fmt, ...) {
  char text[MAX_SYS_ERROR_MSG];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);

  Sys_Print(text);
  Sys_Print("\n");
  CL_Shutdown();
  Zu_StripColorCodes(text);
  Sys_ErrorDialog(text);
  exit(3);
}
