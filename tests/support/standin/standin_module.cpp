#include "standin_module.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zu_services.h"

#define STANDIN_LINE_CHARS 8192
#define STANDIN_CALL_ARGS 15

void StandinModule::Print(const char *fmt, ...) {
  char text[STANDIN_LINE_CHARS];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  syscall_(traps_.print, (intptr_t)text);
}

void StandinModule::OpenLog(const char *cvarName) {
  if (logFile_) return;
  char path[256] = "";
  syscall_(traps_.cvarString, (intptr_t)cvarName, (intptr_t)path, (intptr_t)sizeof(path));
  if (!path[0]) return;
  int32_t f = 0;
  syscall_(traps_.openFile, (intptr_t)path, (intptr_t)&f, (intptr_t)FS_APPEND_SYNC);
  // Zero stands for no log, so a failed open leaves Log and CloseLog doing nothing and a later
  // OpenLog free to try again.
  logFile_ = f > 0 ? f : 0;
}

void StandinModule::CloseLog(void) {
  if (logFile_) syscall_(traps_.closeFile, (intptr_t)logFile_);
  logFile_ = 0;
}

void StandinModule::Log(const char *fmt, ...) {
  if (!logFile_) return;
  char text[STANDIN_LINE_CHARS];
  va_list ap;
  va_start(ap, fmt);
  // The size is one short to keep a byte for the newline: at most 8190 characters land in text, a
  // larger n is cut to 8190, and the newline then replaces the terminator, which a write by length
  // does not need.
  int n = vsnprintf(text, sizeof(text) - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (n > (int)sizeof(text) - 2) n = (int)sizeof(text) - 2;
  text[n++] = '\n';
  syscall_(traps_.writeFile, (intptr_t)text, (intptr_t)n, (intptr_t)logFile_);
}

int StandinModule::Argc(void) { return (int)syscall_(traps_.argc); }

const char *StandinModule::Argv(int n) {
  static char args[4][STANDIN_LINE_CHARS / 4];
  static int next;
  // The fifth call reuses the first buffer, so a caller that keeps a word longer has to copy it,
  // as RunCall does.
  char *out = args[next++ & 3];
  syscall_(traps_.argv, (intptr_t)n, (intptr_t)out, (intptr_t)sizeof(args[0]));
  return out;
}

static int32_t FloatBits(float f) {
  int32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

static float BitsFloat(int32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

void StandinModule::RunCall(int first) {
  int argc = Argc();
  if (argc <= first) {
    Print("usage: %s call N [ARGS...]\n", name_);
    return;
  }
  int number = (int)strtol(Argv(first), nullptr, 0);
  // Every buffer lives until the call has been printed; none moves once made.
  std::vector<std::string> texts;
  std::vector<std::vector<float>> vectors;
  std::vector<std::vector<unsigned char>> buffers;
  // Reserved for the most arguments there can be: a reallocation would move short strings held
  // inside their objects and leave stale addresses in args.
  texts.reserve(STANDIN_CALL_ARGS);
  vectors.reserve(STANDIN_CALL_ARGS);
  buffers.reserve(STANDIN_CALL_ARGS);
  intptr_t args[STANDIN_CALL_ARGS] = {};
  for (int i = 0; i < STANDIN_CALL_ARGS && first + 1 + i < argc; i++) {
    std::string word = Argv(first + 1 + i);
    if (!word.compare(0, 2, "s:")) {
      texts.push_back(word.substr(2));
      args[i] = (intptr_t)texts.back().c_str();
    } else if (!word.compare(0, 2, "f:")) {
      // The bits travel as an integer, so f:1 passes 0x3f800000, which is 1065353216.
      args[i] = FloatBits(strtof(word.c_str() + 2, nullptr));
    } else if (!word.compare(0, 2, "v:")) {
      vectors.emplace_back();
      for (const char *p = word.c_str() + 2; *p;) {
        char *end;
        vectors.back().push_back(strtof(p, &end));
        // A comma is stepped over and anything else ends the list, so v:1,,2 gives 1, 0, 2 and
        // v:1x gives just 1.
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p) break;
      }
      vectors.back().resize(vectors.back().size() + 4);  // room for a callee that reads one more
      args[i] = (intptr_t)vectors.back().data();
    } else if (!word.compare(0, 2, "b:")) {
      long size = strtol(word.c_str() + 2, nullptr, 0);
      // A size that is zero, negative or not a number still gets one byte, so there is an address
      // to pass.
      buffers.emplace_back(size > 0 ? (size_t)size : 1, 0);
      args[i] = (intptr_t)buffers.back().data();
    } else {
      args[i] = (intptr_t)strtoll(word.c_str(), nullptr, 0);
    }
  }
  intptr_t result = syscall_(number, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7],
                             args[8], args[9], args[10], args[11], args[12], args[13], args[14]);
  Print("%s call %d = %d %g\n", name_, number, (int)result, (double)BitsFloat((int32_t)result));
  for (size_t k = 0; k < vectors.size(); k++) {
    std::string floats;
    for (size_t i = 0; i + 4 < vectors[k].size(); i++) {  // the room behind them stays out
      char number[32];
      snprintf(number, sizeof(number), "%s%g", i ? "," : "", (double)vectors[k][i]);
      floats += number;
    }
    Print("%s vector %d f:%s\n", name_, (int)k, floats.c_str());
  }
  for (size_t k = 0; k < buffers.size(); k++) {
    const std::vector<unsigned char> &b = buffers[k];
    std::string text;
    for (size_t i = 0; i < b.size() && b[i]; i++) {
      char escaped[8];
      if (b[i] >= 32 && b[i] < 127 && b[i] != '\\') {
        text += (char)b[i];
      } else {
        snprintf(escaped, sizeof(escaped), "\\x%02x", b[i]);
        text += escaped;
      }
    }
    std::string words, floats;
    // Whole words only: b:6 shows one word, b:100 the first eight.
    for (size_t i = 0; i + 4 <= b.size() && i < 32; i += 4) {
      int32_t w;
      memcpy(&w, &b[i], 4);
      char number[64];
      snprintf(number, sizeof(number), "%s%d", i ? "," : "", w);
      words += number;
      snprintf(number, sizeof(number), "%s%g", i ? "," : "", (double)BitsFloat(w));
      floats += number;
    }
    Print("%s buffer %d \"%s\" i:%s f:%s\n", name_, (int)k, text.c_str(), words.c_str(), floats.c_str());
  }
}
