// Start-up command line: joining the program's arguments, cutting the result into
// start-up lines and looking for safe mode. A "cdm://" link comes from outside, so
// whatever follows the scheme must reach connect as exactly one argument and start
// no other line or command.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/config.h"
#include "common/cvar.h"
#include "zu_string.h"
#include "fuzz_support.h"

static void Init() {
  Cvar_Get("v", "a b;c \"d\" +e", 0);
}

static void CheckLines(void) {
  int n = 0;
  while (Com_StartupLine(n)) {
    n++;
  }
  if (n < 1 || n > MAX_STARTUP_LINES) {
    abort();
  }
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;

  // Arguments are the NUL-separated pieces of the input.
  std::string input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); i++) {
    if (i == input.size() || input[i] == '\0') {
      pieces.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>("engine"));
  for (std::string &p : pieces) {
    argv.push_back(&p[0]);
  }

  char joined[MAX_CMDLINE_CHARS];
  Com_JoinCommandLine((int)argv.size(), argv.data(), joined, sizeof(joined));
  if (strlen(joined) >= sizeof(joined)) {
    abort();
  }
  Com_ParseCommandLine(joined);
  CheckLines();
  while (Com_SafeMode()) {
  }

  // The whole input as the address of one link.
  std::string link = "cdm://" + std::string(input.c_str());
  char *linkArgv[] = {const_cast<char *>("engine"), &link[0]};
  Com_JoinCommandLine(2, linkArgv, joined, sizeof(joined));
  if (strlen(joined) >= sizeof(joined) - 1) {
    return 0;  // cut: the tail of a long link may be lost, but never more
  }
  Com_ParseCommandLine(joined);
  if (!Com_StartupLine(1) || Com_StartupLine(2) || Com_StartupLine(0)[0]) {
    abort();
  }
  for (bool substitute : {false, true}) {
    Cmd_TokenizeStringEx(Com_StartupLine(1), substitute);
    if (Cmd_Argc() != 2 || strcmp(Cmd_Argv(0), "connect") || Zu_strnicmp(Cmd_Argv(1), "cdm://", 6)) {
      abort();
    }
  }
  return 0;
}

FUZZ_TARGET(OneInput)
