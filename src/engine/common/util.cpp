/*
 * Independent helpers that validate their arguments, then hand the main work to the system, the C
 * library or the wildcard matcher, or walk the bytes themselves.
 */
#include "common/util.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/sys_random.h"

void Com_RandomBytes(byte *buf, int len) {
  if (!buf || len <= 0) return;
  if (Sys_RandomBytes(buf, len)) return;
  Com_Printf("Com_RandomBytes: using weak randomization\n");
  for (int i = 0; i < len; i++) buf[i] = static_cast<byte>(rand() % 255);
}

int Com_RealTime(qtime_t *qtime) {
  time_t now = time(nullptr);
  if (qtime) {
    struct tm local;
    if (localtime_r(&now, &local)) {
      qtime->tm_sec = local.tm_sec;
      qtime->tm_min = local.tm_min;
      qtime->tm_hour = local.tm_hour;
      qtime->tm_mday = local.tm_mday;
      qtime->tm_mon = local.tm_mon;
      qtime->tm_year = local.tm_year;
      qtime->tm_wday = local.tm_wday;
      qtime->tm_yday = local.tm_yday;
      qtime->tm_isdst = local.tm_isdst;
    } else {
      // A failed conversion gives all zeros rather than stale fields; the returned seconds do not
      // depend on it.
      memset(qtime, 0, sizeof(*qtime));
    }
  }
  return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(now)));
}

int Com_ClientListContains(const byte *bits, int len, int n) {
  if (!bits || len <= 0) return 0;
  // Must precede the indexed test: a negative n shifted right stays negative, passes the length
  // comparison and would read before the list.
  if (n < 0) {
    for (int i = 0; i < len; i++)
      if (bits[i]) return 1;
    return 0;
  }
  // For n = 10 this tests byte 1 with mask 4, so a set bit returns 4, not 1.
  if ((n >> 3) < len) return bits[n >> 3] & (1 << (n & 7));
  return 0;
}

void Info_Print(const char *s) {
  if (!s) return;
  if (*s == '\\') s++;
  while (*s) {
    int keyLen = static_cast<int>(strcspn(s, "\\"));
    const char *key = s;
    s += keyLen;
    // A key ended by the NUL has no value: "\a" reports it missing, while "\a\" prints an empty
    // one.
    if (!*s) {
      Com_Printf("%-*.*s", INFO_PRINT_KEY_WIDTH, keyLen, key);
      Com_Printf("MISSING VALUE\n");
      return;
    }
    s++;
    int valueLen = static_cast<int>(strcspn(s, "\\"));
    // Key and value are slices of s without their own NUL, so the precisions bound them.
    Com_Printf("%-*.*s%.*s\n", INFO_PRINT_KEY_WIDTH, keyLen, key, valueLen, s);
    s += valueLen;
    if (*s) s++;
  }
}

// Copies at most FILTER_PATH_CHARS characters with ':' and '\\' turned into '/'.
static void NormalizeFilterPath(const char *in, char *out) {
  // Needs FILTER_PATH_CHARS + 1 bytes in out, since a cut path puts its NUL at index
  // FILTER_PATH_CHARS.
  int i = 0;
  for (; in[i] && i < FILTER_PATH_CHARS; i++) out[i] = (in[i] == ':' || in[i] == '\\') ? '/' : in[i];
  out[i] = '\0';
}

bool Com_FilterPath(const char *filter, const char *path, bool caseSensitive) {
  if (!filter || !path) return false;
  char f[FILTER_PATH_CHARS + 1], p[FILTER_PATH_CHARS + 1];
  NormalizeFilterPath(filter, f);
  NormalizeFilterPath(path, p);
  return Com_WildcardMatch(f, p, caseSensitive);
}
