// What the player commands share with the rest of the game.
#include <cstring>

#include "g_local.h"

#define STRIP_COLORS_ON 15
#define STRIP_COLORS_OFF 14

void G_StripColorCodes(const char *in, char *out, int size) {
  if (size <= 0) return;
  bool stripping = true;
  int n = 0;
  for (const char *p = in; *p && n < size - 1; p++) {
    if (*p == STRIP_COLORS_ON || *p == STRIP_COLORS_OFF) {
      stripping = *p == STRIP_COLORS_ON;
    } else if (stripping && Zu_IsColorCode(p)) {
      p++;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
}

void G_StripControlChars(const char *in, char *out, int size) {
  if (size <= 0) return;
  int n = 0;
  for (const unsigned char *p = (const unsigned char *)in; *p && n < size - 1; p++)
    if (*p >= ' ' || *p == '\n') out[n++] = (char)*p;
  out[n] = '\0';
}

void G_NormalizeName(const char *in, char *out, int size) {
  if (size <= 0) return;
  int n = 0;
  for (const char *p = in; *p;) {
    if (Zu_IsColorCode(p)) {
      p += 2;
      continue;
    }
    int c = Zu_UTF8DecodeChar(p);
    p += Zu_UTF8SequenceLength(p);
    if (!Zu_UnicodeIsAlnum(c)) continue;
    const char *bytes = Zu_UTF8EncodeChar(Zu_UnicodeToLower(c));
    int length = (int)strlen(bytes);
    if (n + length > size - 1) break;
    memcpy(out + n, bytes, (size_t)length);
    n += length;
  }
  out[n] = '\0';
}

static const char *ConcatArgs(int start, bool quoted) {
  static char line[CONCAT_ARGS_CHARS];
  int count = trap_Argc();
  int length = 0;
  line[0] = '\0';
  for (int i = start; i < count; i++) {
    char arg[MAX_STRING_CHARS];
    trap_Argv(i, arg, sizeof(arg));
    const char *word = quoted ? G_QuoteString(arg) : arg;
    int wordLength = (int)strlen(word);
    if (length + wordLength > CONCAT_ARGS_CHARS - 2) break;
    memcpy(line + length, word, (size_t)wordLength);
    length += wordLength;
    if (i < count - 1) line[length++] = ' ';
  }
  line[length] = '\0';
  return line;
}

const char *G_ConcatArgs(int start) { return ConcatArgs(start, false); }
const char *G_ConcatQuotedArgs(int start) { return ConcatArgs(start, true); }

int G_CheckFlood(gentity_t *ent) {
  if (!ent || !ent->client || g_floodMinTime.integer <= 0) return 0;
  if (admin_allowed(ent, "NOCENSORFLOOD")) return 0;
  clientPersistent_t *pers = &ent->client->pers;
  pers->floodDemerits += g_floodMinTime.integer - (level.levelTime - pers->floodTime);
  if (pers->floodDemerits < 0) pers->floodDemerits = 0;
  pers->floodTime = level.levelTime;
  int excess = pers->floodDemerits - g_floodMaxDemerits.integer;
  if (excess <= 0) return 0;
  trap_SendServerCommand((int)(ent - g_entities),
                         va("print_tr %s %d", QQ("You are flooding: please wait $1$s before trying again\n"),
                            (excess + 999) / 1000));
  return excess;
}
