// Arbitrary bytes as visible text, as code points for the Unicode lookups and as a
// client list's text form. Counts stay within the text, the classes nest (upper is
// a letter, a letter is alphanumeric), lower-casing stays in the plane, and a list
// reads back to its own text or stays empty.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "game_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  GameFuzz_Start();
  std::string text(reinterpret_cast<const char *>(data), size);
  const char *s = text.c_str();  // cut at the first NUL, as the game sees text

  int count = Zu_CountPrintable(s);
  if (count < 0 || (size_t)count > strlen(s)) abort();
  if (Zu_PrintableLength(s) != count) abort();

  for (size_t i = 0; i + 1 < size; i += 2) {
    int c = data[i] | data[i + 1] << 8;
    if (Zu_UnicodeIsUpper(c) && !Zu_UnicodeIsLetter(c)) abort();
    if (Zu_UnicodeIsLetter(c) && !Zu_UnicodeIsAlnum(c)) abort();
    int lower = Zu_UnicodeToLower(c);
    if (lower < 0 || lower > 0xffff) abort();
  }
  if (size >= 4) {
    int32_t any;
    memcpy(&any, data, sizeof(any));
    Zu_UnicodeIsAlnum(any);
    if (Zu_UnicodeToLower(any) != any && (any < 0 || any > 0xffff)) abort();
  }

  clientList_t list;
  G_ClientListFromText(&list, s);
  bool hex = strlen(s) == 16;
  for (size_t i = 0; hex && i < 16; i++) hex = isxdigit((unsigned char)s[i]) != 0;
  std::string back = G_ClientListToText(&list);
  if (hex) {
    for (size_t i = 0; i < 16; i++)
      if (back[i] != tolower((unsigned char)s[i])) abort();
  } else if (list.hi || list.lo) {
    abort();
  }
  return 0;
}
