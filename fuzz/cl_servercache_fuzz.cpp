// Hostile server cache files, as an archive or another build may leave them: the
// loader keeps the counts within the lists, ends every text within its field and
// keeps only addresses the client can send to, so the ui's calls and a ping round
// over what it loaded stay in bounds; nothing is sent (the transport seam
// swallows it).
//
// Input: a selector byte (bit 0: the file is the rest of the input followed by
// zeros up to the whole cache's size, else the rest of the input as it is), then
// the file's first bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "fuzz_client.h"
#include "fuzz_support.h"

static void Fuzz_NoSend(netSide_t, netadr_t, const byte *, int) {}

static const off_t kCacheSize = 12 + SERVERCACHE_SIZE_CHECK;

static int OneInput(const uint8_t *data, size_t size) {
  static bool started = (Fuzz_StartClient("cl_servercache_fuzz"), true);
  (void)started;
  if (size < 1 || size - 1 > 4096) return 0;

  // The file goes straight to the home game folder and is rewritten in place: only
  // the input's bytes, the zeros over what the last input left, and the length
  // (a padded file is sparse), so a run costs little disk work.
  static std::string path = std::string(Cvar_VariableString("fs_homepath")) + "/main/" SERVERCACHE_FILE;
  static size_t written;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd < 0) abort();
  static const std::string zeros(4096, '\0');
  if (written > size - 1 && pwrite(fd, zeros.data(), written - (size - 1), (off_t)(size - 1)) < 0) abort();
  if (size > 1 && pwrite(fd, data + 1, size - 1, 0) != (ssize_t)(size - 1)) abort();
  written = size - 1;
  if (ftruncate(fd, (data[0] & 1) ? kCacheSize : (off_t)(size - 1)) != 0) abort();
  close(fd);

  CL_SetTransportSink(Fuzz_NoSend);
  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  CL_LoadServerCache();
  if (cls.numglobalservers < 0 || cls.numglobalservers > MAX_GLOBAL_SERVERS || cls.numfavoriteservers < 0 ||
      cls.numfavoriteservers > MAX_OTHER_SERVERS) {
    abort();
  }
  // The records an input can reach: the first ones, and the last counted.
  static char text[MAX_INFO_STRING];
  for (int source = AS_GLOBAL; source <= AS_FAVORITES; source++) {
    int count = CL_GetServerCount(source);
    for (int i = 0; i < count; i = i == 15 && count > 32 ? count - 16 : i + 1) {
      CL_GetServerInfo(source, i, text, sizeof(text));
      CL_GetServerAddressString(source, i, text, sizeof(text));
      CL_IsServerFavorite(source, i);
      if (i) CL_CompareServers(source, i % 5, i & 1, i - 1, i);
    }
  }
  CL_MarkServerVisible(AS_FAVORITES, -1, true);
  CL_UpdateVisiblePings(AS_FAVORITES);
  memset(cls.pingList, 0, sizeof(cls.pingList));
  Com_EndRedirect();
  CL_SetTransportSink(nullptr);
  return 0;
}

FUZZ_TARGET(OneInput)
