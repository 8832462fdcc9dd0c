// Definitions shared by the engine and the game module: basic types, the limits
// both sides agree on, and the error and print entry points every routine reports
// through. The engine implements Com_Error and Com_Printf itself; the game module
// forwards them to its print and error system calls.
#ifndef ZU_SHARED_H
#define ZU_SHARED_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define ENGINE_NAME "Ferrox Engine"
#define ENGINE_VERSION "0.16.0"
#define PRODUCT_NAME "Cindermarrow"
#define PRODUCT_VERSION "0.16.0"
#define Z_VERSION PRODUCT_NAME " " PRODUCT_VERSION

#if defined(__GNUC__)
#define ZU_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define ZU_NORETURN __attribute__((noreturn))
#define ZU_FORMAT_ARG(n) __attribute__((format_arg(n)))
#else
#define ZU_PRINTF(fmt, args)
#define ZU_NORETURN
#define ZU_FORMAT_ARG(n)
#endif

typedef unsigned char byte;

// A 4-byte truth value, for records whose layout is shared with modules or the wire.
typedef int32_t qbool32_t;

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];
typedef vec_t vec5_t[5];

typedef int32_t fileHandle_t;
typedef int32_t clipHandle_t;

// Limits shared by engine and game.
#define MAX_STRING_CHARS 1024         // one network string
#define MAX_STRING_TOKENS 1024        // arguments of one command line
#define MAX_TOKEN_CHARS 1024          // one parsed token
#define MAX_INFO_STRING 1024
#define MAX_INFO_KEY 1024
#define MAX_INFO_VALUE 1024
#define BIG_INFO_STRING 8192
#define BIG_INFO_KEY 8192
#define BIG_INFO_VALUE 8192
#define MAX_QPATH 64                  // one game path
#define MAX_OSPATH 4096               // one host path
#define MAX_MSGLEN 32768              // one network message
#define MAX_SERVER_COMMAND_CHARS 1022 // one reliable server command
#define MAX_CLIENTS 64
#define GENTITYNUM_BITS 10
#define MAX_GENTITIES (1 << GENTITYNUM_BITS)
#define ENTITYNUM_NONE (MAX_GENTITIES - 1)
#define ENTITYNUM_WORLD (MAX_GENTITIES - 2)
#define ENTITYNUM_MAX_NORMAL (MAX_GENTITIES - 2)
#define MAX_CONFIGSTRINGS 1024
#define MAX_GAMESTATE_CHARS 16000

// Local time as nine ints, in this order; handed to modules by the real-time call.
typedef struct qtime_t {
  int32_t tm_sec;    // 0-60
  int32_t tm_min;    // 0-59
  int32_t tm_hour;   // 0-23
  int32_t tm_mday;   // 1-31
  int32_t tm_mon;    // 0-11
  int32_t tm_year;   // years since 1900
  int32_t tm_wday;   // 0 Sunday
  int32_t tm_yday;   // 0-365
  int32_t tm_isdst;  // daylight-saving flag
} qtime_t;
static_assert(sizeof(qtime_t) == 36, "qtime_t is shared with modules");

// Com_Error codes. Any other value is handled as fatal.
typedef enum {
  ERR_FATAL = 0,            // shut down and end the process
  ERR_FATAL_KEEP_PID = 1,   // as ERR_FATAL, but the profile's pid file stays
  ERR_DROP = 2,             // end the game or connection, back to the frame loop
  ERR_SERVERDISCONNECT = 3  // a drop sent by the server
} errorParm_t;

ZU_NORETURN void Com_Error(int code, const char *fmt, ...) ZU_PRINTF(2, 3);
void Com_Printf(const char *fmt, ...) ZU_PRINTF(1, 2);

#include "zu_records.h"
#include "zu_string.h"
#include "zu_info.h"
#include "zu_math.h"

#endif
