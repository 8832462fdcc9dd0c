// The OpenAL backend on OpenAL Soft's null driver: the library loader, sources and
// their priorities, one-shots, loops kept in step, streams, music, restarts and the
// device choice. Sources advance in real time, so each wait is for a state read
// back from OpenAL, bounded by a limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/cl_local.h"
#include "common/cvar.h"
#include "engine/client/snd_openal_fixture.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The distance between two positions within a loop of `length` seconds.
double LoopDistance(double a, double b, double length) {
  double d = std::fmod(std::fabs(a - b), length);
  return std::min(d, length - d);
}

bool AllEntriesEmpty(void) {
  alEntryPoints_t none = {};
  return !memcmp(&oal, &none, sizeof(oal));
}

int BoundEntries(void) {
  void *entries[S_AL_ENTRY_POINT_COUNT];
  memcpy(entries, &oal, sizeof(entries));
  int bound = 0;
  for (void *entry : entries) {
    bound += entry != nullptr;
  }
  return bound;
}

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    n++;
  }
  return n;
}

class OpenALLoaderTest : public OpenALTest {
 protected:
  // Each row's start-up; what went wrong, or "".
  std::string LoaderProblems(void) {
    const struct {
      const char *driver;
      std::vector<std::string> lines;  // printed by the load, in order, each once
      int missingSymbols;
      bool openAL;
    } cases[] = {
        {"libcdm_openal_nocapture.so",
         {"loading libcdm_openal_nocapture.so\n", " Can't load symbol alcCaptureSamples\n",
          " One or more symbols not found\n", "Failed to load library: \"libcdm_openal_nocapture.so\".\n"},
         1, false},
        {"libcdm_openal_partial.so",
         {" Can't load symbol alGetDoublev\n", " Can't load symbol alSourcePausev\n",
          " Can't load symbol alcProcessContext\n", " Can't load symbol alcCaptureSamples\n",
          " One or more symbols not found\n"},
         4, false},
        {"libcdm_openal_missing.so.1", {"loading libcdm_openal_missing.so.1\n", " Can't load libcdm_openal_missing.so.1\n"},
         0, false},
        // A path is refused like a missing library, even to the real one.
        {"/usr/lib/x86_64-linux-gnu/libopenal.so.1", {" Can't load /usr/lib/x86_64-linux-gnu/libopenal.so.1\n"}, 0,
         false},
        {"./libopenal.so.1", {" Can't load ./libopenal.so.1\n"}, 0, false},
        {S_AL_DEFAULT_DRIVER, {"loading libopenal.so.1\n"}, 0, true},
    };
    std::string problems;
    for (const auto &c : cases) {
      size_t before = problems.size();
      std::string row = std::string(c.driver) + ": ";
      std::string printed = StartAL("null", {{"s_alDriver", c.driver}});
      size_t at = 0;
      for (const std::string &line : c.lines) {
        at = printed.find(line, at);
        if (at == std::string::npos || Count(printed, line) != 1) {
          problems += row + "not once in order: " + line;
        }
      }
      if (Count(printed, "Can't load symbol") != c.missingSymbols) {
        problems += row + "other symbols missing\n";
      }
      if (printed.find(c.openAL ? "Using OpenAL sound backend" : "Using builtin sound backend") ==
          std::string::npos) {
        problems += row + "not on the expected backend\n";
      }
      if (c.openAL) {
        if (BoundEntries() != S_AL_ENTRY_POINT_COUNT) {
          problems += row + std::to_string(BoundEntries()) + " entries bound\n";
        }
        PrintCapture again;
        if (!S_AL_LoadLibrary(S_AL_DEFAULT_DRIVER) || !again.Text().empty()) {
          problems += row + "the second load failed or printed " + again.Text() + "\n";
        }
      } else if (!AllEntriesEmpty() || S_AL_LibraryLoaded()) {
        problems += row + "entries left after the failed load\n";
      }
      StopAL();
      if (!AllEntriesEmpty()) {
        problems += row + "entries left after shutdown\n";
      }
      if (problems.size() != before) {
        problems += printed;
      }
    }
    return problems;
  }
};

// The stand-in libraries are found by their bare names through LD_LIBRARY_PATH,
// which the dynamic loader reads only when a program starts: the rows run in a
// fresh copy of this program.
TEST_F(OpenALLoaderTest, MissingLibrariesAndSymbolsFallBackToTheBuiltinBackend) {
  const char *binary = getenv("CDM_BINARY_DIR");
  std::string stubs = std::string(binary ? binary : ".") + "/tests/openal_stub";
  setenv("LD_LIBRARY_PATH", stubs.c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string problems = LoaderProblems();
        fputs(problems.c_str(), stderr);
        exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
