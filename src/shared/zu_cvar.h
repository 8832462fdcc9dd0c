// The cvar records and flag bits the engine shares with its modules: a module
// registers cvars with these flags and keeps vmCvar_t mirrors of them.
#ifndef ZU_CVAR_H
#define ZU_CVAR_H

#include <cstddef>
#include <cstdint>

#define MAX_CVAR_VALUE_STRING 256   // a module mirror's string, with its NUL

// Flag bits (shared with the modules, whose registrations pass them).
#define CVAR_ARCHIVE 0x0001             // written to "autogen.cfg" unless transient
#define CVAR_USERINFO 0x0002            // in the userinfo string; values cleaned
#define CVAR_SERVERINFO 0x0004          // in the serverinfo string
#define CVAR_SYSTEMINFO 0x0008          // in the systeminfo string
#define CVAR_INIT 0x0010                // only code or the command line sets it
#define CVAR_LATCH 0x0020               // a user set waits for the next restart
#define CVAR_ROM 0x0040                 // read only for the user
#define CVAR_USER_CREATED 0x0080        // created by a set, not by code
#define CVAR_TEMP 0x0100                // no effect here
#define CVAR_CHEAT 0x0200               // user sets need sv_cheats
#define CVAR_NORESTART 0x0400           // kept by cvar_restart and cvar_clean
#define CVAR_SHADER 0x0800              // user sets ask for shaders to be recompiled
#define CVAR_UNSAFE 0x1000              // user sets refused while com_crashed is set
#define CVAR_SERVERINFO_NOUPDATE 0x2000 // no effect here

// A module's mirror of one cvar, refreshed by Cvar_Update. Shared with modules.
typedef struct vmCvar_t {
  int32_t handle;
  int32_t modificationCount;
  float value;
  int32_t integer;
  char string[MAX_CVAR_VALUE_STRING];
} vmCvar_t;
static_assert(sizeof(vmCvar_t) == 272, "vmCvar_t layout is shared with modules");
static_assert(offsetof(vmCvar_t, string) == 16, "vmCvar_t layout is shared with modules");

#endif
