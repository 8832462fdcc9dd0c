// Command line, profiles and configuration files.
#ifndef COMMON_CONFIG_H
#define COMMON_CONFIG_H

#include "zu_shared.h"

// True when a start-up line is "safe" or "cvar_restart"; that line is blanked.
bool Com_SafeMode(void);
// Applies the command line's "set" lines for one cvar name, or all of them (null).
void Com_StartupVariable(const char *name);
// The profile's pid file: true unless it holds another process's id or cannot be read.
bool Com_CheckProfile(const char *pidPath);
// Rewrites the pid file with this process's id; false when it cannot be created.
bool Com_WriteProfile(const char *pidPath);

#endif
