// Runs the info-string operations on arbitrary strings, keys and values. The input is
// split at the first two 0 bytes into an info string, a key and a value; every result
// must stay within its limit and keep the string readable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/common.h"
#include "zu_shared.h"
#include "fuzz_support.h"

static int OneInput(const uint8_t *data, size_t size) {
  std::string in(reinterpret_cast<const char *>(data), size);
  size_t a = in.find('\0');
  size_t b = a == std::string::npos ? std::string::npos : in.find('\0', a + 1);
  std::string info = in.substr(0, a);
  std::string key = a == std::string::npos ? "k" : in.substr(a + 1, b - a - 1);
  std::string value = b == std::string::npos ? "v" : in.substr(b + 1);

  // The refusals print; keep them off the console.
  static char printBuffer[4096];
  Com_BeginRedirect(printBuffer, sizeof(printBuffer), Fuzz_DiscardPrints);

  // Oversize strings are drop errors, which need the frame's error return point: keep
  // to sizes the routines accept.
  for (bool big : {false, true}) {
    size_t limit = big ? BIG_INFO_STRING : MAX_INFO_STRING;
    if (info.size() >= limit) continue;
    static char buf[BIG_INFO_STRING];
    memcpy(buf, info.c_str(), info.size() + 1);

    Info_ValueForKey(buf, key.c_str());
    Info_SetValueForKey(buf, key.c_str(), value.c_str(), big);
    if (strlen(buf) >= limit) abort();
    const char *got = Info_ValueForKey(buf, key.c_str());
    if (strlen(got) > strlen(buf)) abort();
    Info_RemoveKey(buf, key.c_str(), big);
    if (strlen(buf) >= limit) abort();

    static char k[BIG_INFO_STRING], v[BIG_INFO_STRING];
    const char *cursor = buf;
    for (size_t i = 0; *cursor && i <= limit; i++) {
      const char *before = cursor;
      Info_ReadNextPair(&cursor, k, v);
      if (cursor == before) abort();
    }
    if (*cursor) abort();
  }
  Com_EndRedirect();
  return 0;
}

FUZZ_TARGET(OneInput)
