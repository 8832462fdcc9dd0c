// Platform layer: clock, system console output and the platform's fatal exit.
#ifndef PLATFORM_SYS_H
#define PLATFORM_SYS_H

#include "zu_shared.h"

#define MAX_SYS_ERROR_MSG 1024  // Sys_Error formats into this many bytes

// Milliseconds on a monotonic clock, counted from the first call.
int Sys_Milliseconds(void);

// System console output: appends to the console log ring, then CON_Output.
void Sys_Print(const char *text);
void CON_Output(const char *text);

// The platform's fatal exit: prints, shuts the client down, shows the error and
// ends the process with code 3.
ZU_NORETURN void Sys_Error(const char *fmt, ...) ZU_PRINTF(1, 2);
void Sys_ErrorDialog(const char *text);

#endif
