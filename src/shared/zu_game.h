// The game module's interface as both sides see it: the commands the engine sends
// through vmMain, the numbers of the game's system calls, and the leading part of
// every game entity that the engine reads and writes.
#ifndef ZU_GAME_H
#define ZU_GAME_H

#include <cstddef>
#include <cstdint>

#include "zu_records.h"

// Commands the engine sends to the game module (vmMain's first argument).
typedef enum {
  GAME_INIT = 0,                      // level time, random seed, restart
  GAME_SHUTDOWN = 1,                  // restart
  GAME_CLIENT_CONNECT = 2,            // client, firstTime, isBot; 0 or a denial text
  GAME_CLIENT_BEGIN = 3,              // client
  GAME_CLIENT_USERINFO_CHANGED = 4,   // client
  GAME_CLIENT_DISCONNECT = 5,         // client
  GAME_CLIENT_COMMAND = 6,            // client; the command is tokenized
  GAME_CLIENT_THINK = 7,              // client
  GAME_RUN_FRAME = 8,                 // level time
  GAME_CONSOLE_COMMAND = 9,           // none; nonzero when handled
  GAME_SNAPSHOT_CALLBACK = 10,        // entity, client; nonzero to send
  GAME_BOTAI_START_FRAME = 11,        // never sent
  GAME_RESERVED_12 = 12,
  GAME_RESERVED_13 = 13,
  GAME_MESSAGE_RECEIVED = 14          // client, bytes, length, last usercmd's server time
} gameExport_t;

// System calls of the game module (the shared ones below 256 are in zu_vm.h).
typedef enum {
  G_PRINT = 256,
  G_ERROR = 257,
  G_LOG = 258,
  G_MILLISECONDS = 259,
  G_CVAR_REGISTER = 260,
  G_CVAR_UPDATE = 261,
  G_CVAR_SET = 262,
  G_CVAR_VARIABLE_INTEGER_VALUE = 263,
  G_CVAR_VARIABLE_STRING_BUFFER = 264,
  G_CVAR_LATCHED_VARIABLE_STRING_BUFFER = 265,
  G_ARGC = 266,
  G_ARGV = 267,
  G_SEND_CONSOLE_COMMAND = 268,
  G_FS_FOPEN_FILE = 269,
  G_FS_READ = 270,
  G_FS_WRITE = 271,
  G_FS_RENAME = 272,
  G_FS_FCLOSE_FILE = 273,
  G_FS_GETFILELIST = 274,
  G_LOCATE_GAME_DATA = 275,
  G_DROP_CLIENT = 276,
  G_SEND_SERVER_COMMAND = 277,
  G_LINKENTITY = 278,
  G_UNLINKENTITY = 279,
  G_ENTITIES_IN_BOX = 280,
  G_ENTITY_CONTACT = 281,
  G_ENTITY_CONTACTCAPSULE = 282,
  G_TRACE = 283,
  G_TRACECAPSULE = 284,
  G_POINT_CONTENTS = 285,
  G_SET_BRUSH_MODEL = 286,
  G_IN_PVS = 287,
  G_IN_PVS_IGNORE_PORTALS = 288,
  G_SET_CONFIGSTRING = 289,
  G_GET_CONFIGSTRING = 290,
  G_SET_CONFIGSTRING_RESTRICTIONS = 291,
  G_SET_USERINFO = 292,
  G_GET_USERINFO = 293,
  G_GET_SERVERINFO = 294,
  G_ADJUST_AREA_PORTAL_STATE = 295,
  G_AREAS_CONNECTED = 296,
  G_BOT_ALLOCATE_CLIENT = 297,
  G_BOT_FREE_CLIENT = 298,
  G_GET_USERCMD = 299,
  G_GET_ENTITY_TOKEN = 300,
  G_REAL_TIME = 301,
  G_SNAPVECTOR = 302,
  G_SEND_GAMESTAT = 303,
  G_ADDCOMMAND = 304,
  G_REMOVECOMMAND = 305,
  G_GETTAG = 306,
  G_REGISTERTAG = 307,
  G_REGISTERSOUND = 308,
  G_GET_SOUND_LENGTH = 309,
  G_PARSE_ADD_GLOBAL_DEFINE = 310,
  G_PARSE_LOAD_SOURCE = 311,
  G_PARSE_FREE_SOURCE = 312,
  G_PARSE_READ_TOKEN = 313,
  G_PARSE_SOURCE_FILE_AND_LINE = 314,
  G_BOT_GET_CONSOLE_MESSAGE = 315,
  G_RESERVED_316 = 316,
  G_RESERVED_317 = 317,
  G_SEND_MESSAGE = 318,
  G_MESSAGE_STATUS = 319,
  G_RSA_GENMSG = 320,
  G_QUOTESTRING = 321,
  G_GENFINGERPRINT = 322,
  G_GETPLAYERPUBKEY = 323,
  G_GETTIMESTRING = 324
} gameImport_t;

#define G_FIRST_TRAP G_PRINT
#define G_LAST_TRAP G_GETTIMESTRING

// Configstrings the engine itself fills.
#define CS_SERVERINFO 0  // the serverinfo cvars
#define CS_SYSTEMINFO 1  // the systeminfo cvars

// Server flags of entityShared_t.svFlags that the engine tests; the other bits
// belong to the game.
#define SVF_NOCLIENT 0x00000001
#define SVF_CLIENTMASK 0x00000002
#define SVF_VISDUMMY 0x00000004
#define SVF_BOT 0x00000008
#define SVF_BROADCAST 0x00000020
#define SVF_PORTAL 0x00000040
#define SVF_CAPSULE 0x00000200
#define SVF_VISDUMMY_MULTIPLE 0x00000400
#define SVF_SINGLECLIENT 0x00000800
#define SVF_NOSERVERINFO 0x00001000
#define SVF_NOTSINGLECLIENT 0x00002000
#define SVF_ORIGINCLUSTER 0x00004000
#define SVF_SELFPORTAL 0x00008000
#define SVF_VIEWFROMORIGIN2 0x00010000
#define SVF_CLIENTSINRANGE 0x00040000

// The engine's part of a game entity, behind its entityState_t.
typedef struct {
  int32_t linked;  // 1 while linked into the area tree
  int32_t linkcount;
  int32_t svFlags;
  int32_t singleClient;
  int32_t hiMask;  // bit n: client 32 + n may see the entity (SVF_CLIENTMASK)
  int32_t loMask;  // bit n: client n may see it
  float clientRadius;
  int32_t bmodel;  // an inline brush model
  float mins[3];
  float maxs[3];
  int32_t contents;
  float absmin[3];  // world bounds, set by linking
  float absmax[3];
  float currentOrigin[3];
  float currentAngles[3];
  int32_t ownerNum;
  int32_t snapshotCallback;  // GAME_SNAPSHOT_CALLBACK decides per client
} entityShared_t;
static_assert(sizeof(entityShared_t) == 116, "entityShared_t is shared with the game");

// Every game entity begins with these two records.
typedef struct {
  entityState_t s;
  entityShared_t r;
} sharedEntity_t;
static_assert(sizeof(sharedEntity_t) == 364, "sharedEntity_t is shared with the game");
static_assert(offsetof(sharedEntity_t, r) == 248, "sharedEntity_t layout");

#endif
