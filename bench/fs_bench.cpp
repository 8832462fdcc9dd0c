// File-system lookups and archive mounting.
//
// Lookups run over 3 roots (install, library, home) x 2 game folders (main, mod)
// x 20 archives x 2000 members; mounting starts a search path of 20 archives of
// 5000 members each. The archives are written once into the working folder
// ("fs_bench_data") and reused by later runs.
#include <benchmark/benchmark.h>
#include <minizip/zip.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"

namespace fs = std::filesystem;

namespace {

// The lookup set comes to 3 x 2 x 20 = 120 archives and 240000 members.
const int kRoots = 3, kGames = 2, kArchives = 20, kMembers = 2000;
const int kMountArchives = 20, kMountMembers = 5000;
// These folder names have to agree with the paths StartLookupPath passes on, and the game names
// with its "mod" and the "main" given to FS_Startup.
const char *const kRootNames[kRoots] = {"base", "lib", "home"};
const char *const kGameNames[kGames] = {"main", "mod"};

std::string DataDir() { return fs::absolute("fs_bench_data").string(); }

// Has to spell names exactly as PrepareData's prefix and WriteArchive's suffix do, or the hit
// benchmarks would time misses: root 1, game 0, archive 7, member 42 gives
// data/r1g0a07/m00042.dat.
std::string MemberName(int root, int game, int archive, int member) {
  char name[96];
  snprintf(name, sizeof(name), "data/r%dg%da%02d/m%05d.dat", root, game, archive, member);
  return name;
}

void WriteArchive(const std::string &path, int members, const std::string &prefix) {
  fs::create_directories(fs::path(path).parent_path());
  // Written under a temporary name and renamed when complete, so an interrupted run leaves no
  // partial archive that PrepareData would take for a finished one.
  std::string tmp = path + ".tmp";
  zipFile zip = zipOpen(tmp.c_str(), APPEND_STATUS_CREATE);
  for (int m = 0; m < members; m++) {
    zip_fileinfo info = {};
    char name[96];
    snprintf(name, sizeof(name), "%s/m%05d.dat", prefix.c_str(), m);
    // Method 0 and level 0 store the member uncompressed.
    zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0);
    zipWriteInFileInZip(zip, "x", 1);
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  fs::rename(tmp, path);
}

void PrepareData() {
  static bool done;
  if (done) return;
  done = true;
  const std::string dir = DataDir();
  for (int r = 0; r < kRoots; r++)
    for (int g = 0; g < kGames; g++)
      for (int a = 0; a < kArchives; a++) {
        char path[512], prefix[64];
        snprintf(path, sizeof(path), "%s/%s/%s/pak%02d.pk3", dir.c_str(), kRootNames[r], kGameNames[g], a);
        snprintf(prefix, sizeof(prefix), "data/r%dg%da%02d", r, g, a);
        // Only existence is checked: after changing the member counts or the name pattern, delete
        // the data folder, or the old archives stay in use.
        if (!fs::exists(path)) WriteArchive(path, kMembers, prefix);
      }
  for (int a = 0; a < kMountArchives; a++) {
    char path[512], prefix[64];
    snprintf(path, sizeof(path), "%s/mount/main/pak%02d.pk3", dir.c_str(), a);
    snprintf(prefix, sizeof(prefix), "mount/a%02d", a);
    if (!fs::exists(path)) WriteArchive(path, kMountMembers, prefix);
  }
}

void StartFileSystem(const std::string &base, const std::string &lib, const std::string &home,
                     const char *game) {
  // The file system goes down before the commands and cvars are torn down, and the paths are set
  // before FS_Startup, which mounts from them.
  if (FS_Initialized()) FS_Shutdown();
  Cmd_Shutdown();
  Cvar_Shutdown();
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  com_fullyInitialized = true;  // no start-up listing of every archive
  Cvar_Set("fs_basepath", base.c_str());
  Cvar_Set("fs_libpath", lib.c_str());
  Cvar_Set("fs_homepath", home.c_str());
  Cvar_Set("fs_game", game);
  FS_Startup("main");
}

void StartLookupPath() {
  PrepareData();
  const std::string dir = DataDir();
  StartFileSystem(dir + "/base", dir + "/lib", dir + "/home", "mod");
}

// Names spread over every archive, so a hit lands anywhere in the search order.
std::vector<std::string> HitNames() {
  std::vector<std::string> names;
  // A fixed seed gives the same names on every run, so results can be compared.
  unsigned seed = 12345;
  for (int i = 0; i < 4096; i++) {
    seed = seed * 1103515245u + 12345u;
    // The lowest four bits of the seed go unused, as they repeat quickly in a generator that wraps
    // at 2^32. The first seed, 3554416254, gives r 0, g 1, a 16 and m 1015:
    // data/r0g1a16/m01015.dat.
    int r = (seed >> 8) % kRoots, g = (seed >> 12) % kGames, a = (seed >> 16) % kArchives;
    int m = (int)((seed >> 4) % kMembers);
    names.push_back(MemberName(r, g, a, m));
  }
  return names;
}

void BM_LookupHit(benchmark::State &state) {
  StartLookupPath();
  std::vector<std::string> names = HitNames();
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index over the 4096 names and works only while their number is a power of
    // two. The null handle asks for the lookup alone.
    int found = FS_FOpenFileRead(names[i++ & 4095].c_str(), nullptr, false);
    benchmark::DoNotOptimize(found);
  }
  FS_Shutdown();
}
BENCHMARK(BM_LookupHit);

void BM_LookupMiss(benchmark::State &state) {
  StartLookupPath();
  std::vector<std::string> names = HitNames();
  // No archive has a member ending in ".datx", so every lookup fails.
  for (auto &n : names) n += "x";
  size_t i = 0;
  for (auto _ : state) {
    int found = FS_FOpenFileRead(names[i++ & 4095].c_str(), nullptr, false);
    benchmark::DoNotOptimize(found);
  }
  FS_Shutdown();
}
BENCHMARK(BM_LookupMiss);

// A hit that also opens the member and closes it again.
void BM_OpenHit(benchmark::State &state) {
  StartLookupPath();
  std::vector<std::string> names = HitNames();
  size_t i = 0;
  for (auto _ : state) {
    fileHandle_t f;
    int len = FS_FOpenFileRead(names[i++ & 4095].c_str(), &f, false);
    benchmark::DoNotOptimize(len);
    // Closed in each iteration so that open files don't pile up; the close is part of the measured
    // time.
    FS_FCloseFile(f);
  }
  FS_Shutdown();
}
BENCHMARK(BM_OpenHit);

// A miss through the opening path: every archive and every folder is tried.
void BM_OpenMiss(benchmark::State &state) {
  StartLookupPath();
  std::vector<std::string> names = HitNames();
  for (auto &n : names) n += "x";
  size_t i = 0;
  for (auto _ : state) {
    fileHandle_t f;
    int len = FS_FOpenFileRead(names[i++ & 4095].c_str(), &f, false);
    benchmark::DoNotOptimize(len);
  }
  FS_Shutdown();
}
BENCHMARK(BM_OpenMiss);

void BM_Mount(benchmark::State &state) {
  PrepareData();
  const std::string dir = DataDir() + "/mount";
  StartFileSystem(dir, "", dir, "");
  for (auto _ : state) {
    // Each iteration needs a running file system to shut down: StartFileSystem leaves the first,
    // and each FS_Startup the next. Only the startup is timed, and the last one is shut down after
    // the loop.
    state.PauseTiming();
    FS_Shutdown();
    state.ResumeTiming();
    FS_Startup("main");
  }
  FS_Shutdown();
  state.counters["archives"] = kMountArchives;
  // 20 x 5000 = 100000 members per mount.
  state.counters["members"] = kMountArchives * kMountMembers;
}
BENCHMARK(BM_Mount)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
