// Small routines of the common core used by several subsystems: random bytes with a
// fallback, the wall-clock time, the client bit lists of voice chat, printing an info
// string as a table, and matching paths against a wildcard filter.
#ifndef COMMON_UTIL_H
#define COMMON_UTIL_H

#include "zu_shared.h"

#define INFO_PRINT_KEY_WIDTH 20  // Info_Print pads keys to this many columns

// Fills buf from the system's random source; falls back (with a warning) to rand()
// modulo 255, so only 0..254 occur then.
void Com_RandomBytes(byte *buf, int len);
// Seconds since 1970 (low 32 bits); fills qtime with the local time when given.
int Com_RealTime(qtime_t *qtime);
// n < 0: any byte non-zero; else bit n of the list (non-zero when set), 0 past the end.
int Com_ClientListContains(const byte *bits, int len, int n);
// Prints an info string as a two-column table.
void Info_Print(const char *s);
// Wildcard match of path against filter after turning ':' and '\\' into '/'; both are
// cut to FILTER_PATH_CHARS characters.
bool Com_FilterPath(const char *filter, const char *path, bool caseSensitive);

#endif
