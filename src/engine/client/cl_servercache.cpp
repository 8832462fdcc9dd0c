// "servercache.dat": the global and favourite lists as they lie in memory, so the
// browser starts with the servers of the last session. The file is read through
// the search path and may come from an archive, so nothing in it is trusted: counts
// outside the lists empty them, texts are ended within their fields, and only
// addresses the client can send to stay addresses.
#include <cstring>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"

#define SERVERCACHE_PATH_CHARS 64
#define SERVERCACHE_TEMP_SUFFIX ".tmp"

// False when the name, or the name of the file written before it takes its place,
// would not fit: a cut name is some other file.
static bool CL_ServerCachePath(char *path, int size) {
  if (cl_profile && cl_profile->string[0]) {
    Com_sprintf(path, size, "profiles/%s/%s", cl_profile->string, SERVERCACHE_FILE);
  } else {
    Zu_strncpyz(path, SERVERCACHE_FILE, size);
  }
  return strlen(path) + strlen(SERVERCACHE_TEMP_SUFFIX) < (size_t)size;
}

static void CL_CheckCachedServer(serverInfo_t *server) {
  // Read as a plain number: the file may hold any value there.
  int32_t type;
  memcpy(&type, &server->adr.type, sizeof(type));
  if (type != NETADR_IP && type != NETADR_IP6 && type != NETADR_LOOPBACK) server->adr.type = NETADR_BAD;
  server->hostName[sizeof(server->hostName) - 1] = '\0';
  server->mapName[sizeof(server->mapName) - 1] = '\0';
  server->game[sizeof(server->game) - 1] = '\0';
  server->label[sizeof(server->label) - 1] = '\0';
  server->gameName[sizeof(server->gameName) - 1] = '\0';
}

static bool CL_ReadServerCache(fileHandle_t f) {
  int32_t header[3];
  if (FS_Read(header, sizeof(header), f) != (int)sizeof(header)) return false;
  int32_t globalCount = header[0], favoriteCount = header[1];
  if (header[2] != SERVERCACHE_SIZE_CHECK) return false;
  if (globalCount < 0 || globalCount > MAX_GLOBAL_SERVERS) return false;
  if (favoriteCount < 0 || favoriteCount > MAX_OTHER_SERVERS) return false;
  if (FS_Read(cls.globalServers, sizeof(cls.globalServers), f) != (int)sizeof(cls.globalServers)) return false;
  if (FS_Read(cls.favoriteServers, sizeof(cls.favoriteServers), f) != (int)sizeof(cls.favoriteServers)) return false;
  for (serverInfo_t &server : cls.globalServers) CL_CheckCachedServer(&server);
  for (serverInfo_t &server : cls.favoriteServers) CL_CheckCachedServer(&server);
  cls.numglobalservers = globalCount;
  cls.numfavoriteservers = favoriteCount;
  return true;
}

void CL_LoadServerCache(void) {
  cls.numglobalservers = 0;
  cls.numfavoriteservers = 0;
  cls.numGlobalServerAddresses = 0;

  char path[SERVERCACHE_PATH_CHARS];
  if (!CL_ServerCachePath(path, sizeof(path))) return;
  fileHandle_t f;
  if (FS_FOpenFileRead(path, &f, true) <= 0) {
    if (f) FS_FCloseFile(f);
    return;
  }
  // A file of another build, cut short, or counting past the lists is no cache.
  if (!CL_ReadServerCache(f)) {
    cls.numglobalservers = 0;
    cls.numfavoriteservers = 0;
  }
  FS_FCloseFile(f);
}

// Written beside the old file, which the new one replaces only once it is whole:
// a full disk or a crash while saving leaves the last cache as it was.
void CL_SaveServerCache(void) {
  char path[SERVERCACHE_PATH_CHARS], temp[SERVERCACHE_PATH_CHARS];
  if (!CL_ServerCachePath(path, sizeof(path))) return;
  Com_sprintf(temp, sizeof(temp), "%s%s", path, SERVERCACHE_TEMP_SUFFIX);
  fileHandle_t f = FS_FOpenFileWrite(temp);
  if (!f) return;
  // A list still waiting for a master holds no servers to count; -1 in the file
  // would make the next start throw the favourites away with it.
  int32_t header[3] = {cls.numglobalservers < 0 ? 0 : cls.numglobalservers, cls.numfavoriteservers,
                       SERVERCACHE_SIZE_CHECK};
  bool whole = FS_Write(header, sizeof(header), f) == (int)sizeof(header) &&
               FS_Write(cls.globalServers, sizeof(cls.globalServers), f) == (int)sizeof(cls.globalServers) &&
               FS_Write(cls.favoriteServers, sizeof(cls.favoriteServers), f) == (int)sizeof(cls.favoriteServers);
  FS_FCloseFile(f);
  if (whole) {
    FS_Rename(temp, path);
  } else {
    FS_HomeRemove(temp);
  }
}
