// The server browser with a full global list of 4096 servers: a whole ping round
// through the transport seam (every request answered at once with a server's
// infoResponse, as the ui calls trap_UpdateVisiblePings each frame) until every
// record holds a ping; the list sorted by host name through CL_CompareServers; and
// the server cache written and read through the file system (MB/s of the file,
// over wall-clock time), the write beside stdio's floor on the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/msg.h"

namespace {

void Discard(char *buffer) { buffer[0] = '\0'; }

std::vector<netadr_t> requests;
void Capture(netSide_t, netadr_t to, const byte *, int) { requests.push_back(to); }
int Clock(void) { return 100000; }

void StartClient(void) {
  static bool started;
  if (started) return;
  started = true;
  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Discard);
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  Cvar_Get("developer", "0", 0);
  char home[] = "/tmp/cdm_cl_browser_bench_XXXXXX";
  if (!mkdtemp(home)) abort();
  Cvar_Set("fs_basepath", home);
  Cvar_Set("fs_homepath", home);
  Cvar_Set("fs_libpath", "");
  FS_Startup("main");
  Com_CryptoInit();
  CL_Init();
  Com_EndRedirect();
  CL_SetTransportSink(Capture);
  CL_SetBrowserClock(Clock);

  // 4096 servers as a master lists them, under names such as "^3Server 0417 ^7east".
  cls.numglobalservers = MAX_GLOBAL_SERVERS;
  for (int i = 0; i < MAX_GLOBAL_SERVERS; i++) {
    netadr_t a;
    memset(&a, 0, sizeof(a));
    a.type = NETADR_IP;
    a.ip[0] = 198, a.ip[1] = 51, a.ip[2] = 100, a.ip[3] = (byte)(i & 255);
    a.port = (uint16_t)(20000 + i / 256);
    CL_InitServerEntry(&cls.globalServers[i], a, "");
    int n = (i * 2654435761u) % 10000;
    snprintf(cls.globalServers[i].hostName, sizeof(cls.globalServers[i].hostName), "^%dServer %04d ^7%s", i % 8, n,
             i % 3 ? "east" : "West");
  }
  CL_MarkServerVisible(AS_GLOBAL, -1, true);
}

const char kInfo[] =
    "\xff\xff\xff\xffinfoResponse\n\\challenge\\xxx\\protocol\\86\\hostname\\^2Cindermarrow ^7public server\\"
    "serverload\\12\\mapname\\plaza\\clients\\7\\sv_maxclients\\24\\pure\\0\\voip\\1\\game\\main\\gamename\\cdm";

void BM_PingRound(benchmark::State &state) {
  StartClient();
  static byte buffer[MAX_MSGLEN];
  int rounds = 0;
  for (auto _ : state) {
    CL_ResetServerPings(AS_GLOBAL);
    memset(cls.pingList, 0, sizeof(cls.pingList));
    int pinged = 0;
    while (CL_UpdateVisiblePings(AS_GLOBAL)) {
      for (const netadr_t &to : requests) {
        memcpy(buffer, kInfo, sizeof(kInfo) - 1);
        msg_t msg;
        MSG_InitRaw(&msg, buffer, sizeof(buffer));
        msg.curSize = (int)sizeof(kInfo) - 1;
        CL_PacketEvent(to, &msg);
        pinged++;
      }
      requests.clear();
    }
    rounds = pinged;
  }
  for (int i = 0; i < MAX_GLOBAL_SERVERS; i++) {
    if (cls.globalServers[i].ping <= 0 || strcmp(cls.globalServers[i].mapName, "plaza")) {
      state.SkipWithError("a record holds no ping");
      return;
    }
  }
  state.counters["servers"] = rounds;
}
BENCHMARK(BM_PingRound)->Unit(benchmark::kMillisecond);

void BM_SortByHostName(benchmark::State &state) {
  StartClient();
  std::vector<int> order(MAX_GLOBAL_SERVERS);
  for (auto _ : state) {
    for (int i = 0; i < MAX_GLOBAL_SERVERS; i++) order[i] = i;
    std::sort(order.begin(), order.end(), [](int a, int b) { return CL_CompareServers(AS_GLOBAL, 0, 0, a, b) < 0; });
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_SortByHostName)->Unit(benchmark::kMillisecond);

const int64_t kCacheBytes = 12 + SERVERCACHE_SIZE_CHECK;

void BM_CacheWrite(benchmark::State &state) {
  StartClient();
  for (auto _ : state) CL_SaveServerCache();
  state.SetBytesProcessed(state.iterations() * kCacheBytes);
}
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes with stdio alone, written beside the file and renamed
// over it as the cache is.
void BM_CacheWriteFloor(benchmark::State &state) {
  StartClient();
  std::string path = std::string(Cvar_VariableString("fs_homepath")) + "/main/floor.dat";
  std::string temp = path + ".tmp";
  for (auto _ : state) {
    FILE *f = fopen(temp.c_str(), "wb");
    int32_t header[3] = {cls.numglobalservers, cls.numfavoriteservers, SERVERCACHE_SIZE_CHECK};
    fwrite(header, sizeof(header), 1, f);
    fwrite(cls.globalServers, sizeof(cls.globalServers), 1, f);
    fwrite(cls.favoriteServers, sizeof(cls.favoriteServers), 1, f);
    fclose(f);
    rename(temp.c_str(), path.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kCacheBytes);
}
BENCHMARK(BM_CacheWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheRead(benchmark::State &state) {
  StartClient();
  CL_SaveServerCache();
  for (auto _ : state) CL_LoadServerCache();
  if (cls.numglobalservers != MAX_GLOBAL_SERVERS) state.SkipWithError("the cache did not load");
  state.SetBytesProcessed(state.iterations() * kCacheBytes);
}
BENCHMARK(BM_CacheRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
