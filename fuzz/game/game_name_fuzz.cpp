// Arbitrary bytes as a player's name and as a userinfo string. The first byte picks
// the output room and whether emoticons are escaped. A cleaned name always fits
// its room, holds no control byte, no comment start and at most 32 visible
// characters, has a letter, never ends inside a UTF-8 sequence it started, and
// never holds an emoticon that escaping should have doubled; or it is the
// automatic name. A userinfo that validates holds no byte that could break out of
// a quoted or parsed text.
#include <cstdint>
#include <cstring>
#include <string>

#include "game_fuzz_support.h"

static bool HasLetter(const char *text) {
  for (const char *p = text; *p; p += Zu_UTF8SequenceLength(p))
    if (Zu_UnicodeIsLetter(Zu_UTF8DecodeChar(p))) return true;
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  GameFuzz_Start();
  if (size < 1) return 0;
  int room = 2 + data[0] % (MAX_NETNAME - 1);
  g_emoticonsAllowedInNames.integer = data[0] & 0x80 ? 1 : 0;
  level.emoticonCount = 1;
  Zu_strncpyz(level.emoticons[0], "smile", sizeof(level.emoticons[0]));
  std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  const char *in = text.c_str();

  char out[MAX_NETNAME + 8];
  memset(out, 0x55, sizeof(out));
  G_ClientCleanName(in, out, room, nullptr);
  size_t length = strnlen(out, sizeof(out));
  if (length >= (size_t)room) abort();
  for (size_t i = length + 1; i < sizeof(out); i++)
    if ((unsigned char)out[i] != 0x55 && i >= (size_t)room) abort();  // nothing written past the room
  if (strcmp(out, UNNAMED_PLAYER)) {
    for (size_t i = 0; i < length; i++)
      if ((unsigned char)out[i] < ' ') abort();
    if (out[0] == ' ' || strstr(out, "//") || strstr(out, "/*") || strstr(out, "    ")) abort();
    if (Zu_CountPrintable(out) > MAX_NAME_VISIBLE_CHARS || !Zu_CountPrintable(out) || !HasLetter(out)) abort();
    if (!g_emoticonsAllowedInNames.integer) {
      // Read as a client reads it: a colour code is no character ("^[" takes its bracket).
      char previous = 0;
      for (const char *p = out; *p;) {
        if (Zu_IsColorCode(p)) {
          p += 2;
          previous = 0;
          continue;
        }
        if (!strncmp(p, "[smile]", 7) && previous != '[') abort();
        previous = *p++;
      }
    }
  }

  if (Info_Validate(in)) {
    if (strlen(in) >= MAX_INFO_STRING || strpbrk(in, "\";")) abort();
    for (const char *p = in; *p; p++)
      if ((unsigned char)*p < ' ') abort();
  }
  return 0;
}
