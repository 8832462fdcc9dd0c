// Parse reports, client lists, visible-text counts and Unicode lookups.
#include <cstdio>
#include <cstring>

#include "g_local.h"
#include "g_unicode.h"

// ---- Parse reports ----

static char parseFile[PARSE_FILE_NAME_CHARS];

// Call this before parsing starts, since reports take the name and line from this shared state.
// There is a single name buffer, so beginning a second file replaces the first one's name.
void COM_BeginParseFile(const char *name) {
  Zu_strncpyz(parseFile, name ? name : "", sizeof(parseFile));
  com_parseLines = 0;
}

static void ParseReport(const char *prefix, const char *fmt, va_list args) ZU_PRINTF(2, 0);

static void ParseReport(const char *prefix, const char *fmt, va_list args) {
  // A message beyond this buffer is cut here, and G_Printf then applies its own, smaller limit to
  // the whole line.
  char message[PARSE_MESSAGE_CHARS];
  vsnprintf(message, sizeof(message), fmt, args);
  G_Printf("%s%s, line %d: %s\n", prefix, parseFile, com_parseLines, message);
}

void COM_ParseError(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  ParseReport("^1ERROR: ^7", fmt, args);
  va_end(args);
}

void COM_ParseWarning(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  ParseReport("^3Warning: ^7", fmt, args);
  va_end(args);
}

bool G_IsSafeCommandText(const char *text) { return !strchr(text, '"') && !strchr(text, ';'); }

// ---- Client lists ----

static bool ClientListSlot(const clientList_t *list, int n) { return list && n >= 0 && n < MAX_CLIENTS; }

// Picks the word only; callers check the number with ClientListSlot first.
static uint32_t *ClientListWord(clientList_t *list, int n) { return n < 32 ? &list->lo : &list->hi; }

// The mask turns the client number into a bit within its word: client 37 is bit 5 of hi. The
// unsigned 1 keeps the shift to bit 31 well defined.
static uint32_t ClientListBit(int n) { return 1u << (n & 31); }

bool G_ClientListHas(const clientList_t *list, int n) {
  if (!ClientListSlot(list, n)) return false;
  return ((n < 32 ? list->lo : list->hi) & ClientListBit(n)) != 0;
}

void G_ClientListAdd(clientList_t *list, int n) {
  if (ClientListSlot(list, n)) *ClientListWord(list, n) |= ClientListBit(n);
}

void G_ClientListRemove(clientList_t *list, int n) {
  if (ClientListSlot(list, n)) *ClientListWord(list, n) &= ~ClientListBit(n);
}

// The next call overwrites the buffer, so copy the text before converting another list. A list
// holding only client 33 gives "0000000200000000".
const char *G_ClientListToText(const clientList_t *list) {
  static char text[CLIENT_LIST_TEXT_CHARS];
  if (!list) {
    text[0] = '\0';
    return text;
  }
  snprintf(text, sizeof(text), "%08x%08x", list->hi, list->lo);
  return text;
}

// Stops at the first character that is no hexadecimal digit, the NUL included, so it doesn't read
// past a short text. The output is written only when all eight digits are good.
static bool ReadHexWord(const char *text, uint32_t *out) {
  uint32_t v = 0;
  for (int i = 0; i < 8; i++) {
    int c = (unsigned char)text[i], d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // Eight digits of four bits fill the 32-bit word exactly, first digit highest.
    v = v << 4 | (uint32_t)d;
  }
  *out = v;
  return true;
}

void G_ClientListFromText(clientList_t *list, const char *text) {
  if (!list) return;
  list->hi = list->lo = 0;
  uint32_t hi, lo;
  if (!text || strlen(text) != CLIENT_LIST_TEXT_CHARS - 1) return;
  // Both halves go to locals first, so a bad digit in the second half can't leave the list half
  // filled.
  if (!ReadHexWord(text, &hi) || !ReadHexWord(text + 8, &lo)) return;
  list->hi = hi;
  list->lo = lo;
}

// ---- Visible text ----

int Zu_PrintableLength(const char *text) { return text ? Zu_CountPrintable(text) : 0; }

// With "a" followed by the two-byte character C3 A9 and most 2, the cut would fall before A9, a
// continuation byte, so the length goes back to 1 and the whole character is dropped.
int G_UTF8CutLength(const char *text, int most) {
  if (most <= 0) return 0;
  // strnlen looks at no more than `most` bytes. If it found no NUL among them, text[length] still
  // belongs to the string, so the test below may read it.
  int length = (int)strnlen(text, (size_t)most);
  if (!text[length]) return length;
  // Back to the start of the character the cut falls in.
  while (length > 0 && ((unsigned char)text[length] & 0xC0) == 0x80) length--;
  return length;
}

// The ranges leave out '^', which lies between ']' and '_', so that "^^" isn't taken for a colour
// code.
static bool IsColorCodeChar(int c) { return c == '*' || (c >= '0' && c <= ']') || (c >= '_' && c <= 'o'); }

// Bytes that can't lead a longer sequence, stray continuation bytes among them, count as one
// character each, so the caller's loop moves on.
static int SequenceLength(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// "^1ab^^" gives 3: the colour code is skipped, then a, b and one caret count. A caret before any
// other character counts as itself. Looking at p[1] is fine at the end of the text, where it is
// the NUL and matches neither test.
int Zu_CountPrintable(const char *text) {
  const unsigned char *p = (const unsigned char *)text;
  int count = 0;
  while (*p) {
    if (p[0] == COLOR_ESCAPE && IsColorCodeChar(p[1])) {
      p += 2;
      continue;
    }
    count++;
    if (p[0] == COLOR_ESCAPE && p[1] == COLOR_ESCAPE) {
      p += 2;
      continue;
    }
    // A sequence cut short by the end of the text ends with it.
    for (int n = SequenceLength(*p); n > 0 && *p; n--) p++;
  }
  return count;
}

// ---- Unicode classes ----

static bool InRanges(const unicodeRange_t *ranges, int count, int c) {
  // Binary search, so the ranges must be in ascending order without overlap. Each holds first but
  // not end. An empty table makes hi -1 and the answer false.
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (c < ranges[mid].first)
      hi = mid - 1;
    else if (c >= ranges[mid].end)
      lo = mid + 1;
    else
      return true;
  }
  return false;
}

bool Zu_UnicodeIsUpper(int c) { return InRanges(zu_unicodeUpper, zu_numUnicodeUpper, c); }

bool Zu_UnicodeIsLetter(int c) { return InRanges(zu_unicodeLetter, zu_numUnicodeLetter, c); }

bool Zu_UnicodeIsAlnum(int c) {
  return Zu_UnicodeIsLetter(c) || InRanges(zu_unicodeDigit, zu_numUnicodeDigit, c);
}

// The same search over single characters: the table must ascend by its upper field, and only an
// exact match is mapped.
int Zu_UnicodeToLower(int c) {
  int lo = 0, hi = zu_numUnicodeLower - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (c < zu_unicodeLower[mid].upper)
      hi = mid - 1;
    else if (c > zu_unicodeLower[mid].upper)
      lo = mid + 1;
    else
      return zu_unicodeLower[mid].lower;
  }
  return c;
}
