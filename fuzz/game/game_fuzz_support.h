// What the game's fuzz targets share: a system-call entry that drops prints and
// unwinds game errors to the innermost GameFuzz_Catch. The targets link the game's
// own objects (game_static), never engine_core.
#ifndef FUZZ_GAME_FUZZ_SUPPORT_H
#define FUZZ_GAME_FUZZ_SUPPORT_H

#include <csetjmp>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "g_local.h"

static jmp_buf *gameFuzzErrorPoint;

// What an entry does with G_ERROR: unwinds to the innermost GameFuzz_Catch.
static ZU_NORETURN inline void GameFuzz_Error(void) {
  if (!gameFuzzErrorPoint) abort();  // an error nobody expected
  longjmp(*gameFuzzErrorPoint, 1);
}

static intptr_t GameFuzz_SystemCall(intptr_t number, ...) {
  if (number == G_ERROR) GameFuzz_Error();
  return 0;
}

// Hands the game its engine once: this one, or a target's own that serves more.
static inline void GameFuzz_Start(vmSyscall_t entry = GameFuzz_SystemCall) {
  static bool started;
  if (!started) {
    dllEntry(entry);
    started = true;
  }
}

// Runs body; true when it ended in a game error.
template <typename F>
static bool GameFuzz_Catch(F body) {
  jmp_buf point;
  jmp_buf *volatile previous = gameFuzzErrorPoint;
  gameFuzzErrorPoint = &point;
  volatile bool raised = false;
  if (setjmp(point) == 0)
    body();
  else
    raised = true;
  gameFuzzErrorPoint = previous;
  return raised;
}

// A command line as a client sends it: words split at white space, quotes around
// words with spaces; control bytes in quotes stay.
static inline void GameFuzz_Tokenize(const std::string &line, std::vector<std::string> *args) {
  args->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (unsigned char)line[i] <= ' ') i++;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      for (i++; i < line.size() && line[i] != '"'; i++) word += line[i];
      i++;
    } else {
      for (; i < line.size() && (unsigned char)line[i] > ' '; i++) word += line[i];
    }
    args->push_back(word);
  }
}

// Quoted for a command line: always in quotes, with '"', '\' and '$' escaped.
static inline void GameFuzz_Quote(const char *text, char *out, int size) {
  int n = 0;
  out[n++] = '"';
  for (const char *p = text; *p && n < size - 4; p++) {
    if (*p == '"' || *p == '\\' || *p == '$') out[n++] = '\\';
    out[n++] = *p;
  }
  out[n++] = '"';
  out[n] = '\0';
}

// The calls of a command's handling: its words from args, quoting, and server
// commands that must fit the protocol. True when the call was one of them.
static inline bool GameFuzz_CommandCall(intptr_t number, va_list ap, const std::vector<std::string> &args,
                                        intptr_t *result) {
  switch (number) {
    case G_ARGC:
      *result = (intptr_t)args.size();
      return true;
    case G_ARGV: {
      int n = va_arg(ap, int);
      char *buffer = va_arg(ap, char *);
      int size = va_arg(ap, int);
      Zu_strncpyz(buffer, n >= 0 && (size_t)n < args.size() ? args[(size_t)n].c_str() : "", size);
      return true;
    }
    case G_QUOTESTRING: {
      const char *text = va_arg(ap, const char *);
      char *buffer = va_arg(ap, char *);
      GameFuzz_Quote(text, buffer, va_arg(ap, int));
      return true;
    }
    case G_SEND_SERVER_COMMAND:
      va_arg(ap, int);
      if (strlen(va_arg(ap, const char *)) > MAX_SERVER_COMMAND_CHARS) abort();
      return true;
    default:
      return false;
  }
}

#endif
