/*
 * Text helpers built in layers: a few file-local routines do the work, and the public functions
 * differ mainly in flags and error level. CopyBounded backs both bounded copies, CompareN the
 * three comparisons, FindN the substring searches and the wildcard matcher's '*', and SkipToToken
 * both tokenisers. A parse loop passes the same cursor to a tokeniser until it becomes null, while
 * the token text lives in one buffer that both tokenisers overwrite. The UTF-8 cleaner combines
 * the sequence, decode and encoded-length helpers to tell well-formed characters from broken ones.
 */
#include "zu_string.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Red, green, blue and alpha, indexed by ColorIndex, so the order of the rows is what gives a
// colour code its meaning. '1' gives 49 - 48 = 1, red; 'P' gives 80 - 48 = 32, which the mask
// folds back to row 0.
const vec4_t colorTable[COLOR_COUNT] = {
    {0.2f, 0.2f, 0.2f, 1.0f},   {1.0f, 0.0f, 0.0f, 1.0f},   {0.0f, 1.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f},   {0.0f, 0.0f, 1.0f, 1.0f},   {0.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, 0.0f, 1.0f, 1.0f},   {1.0f, 1.0f, 1.0f, 1.0f},   {1.0f, 0.5f, 0.0f, 1.0f},
    {0.5f, 0.5f, 0.5f, 1.0f},   {0.75f, 0.75f, 0.75f, 1.0f}, {0.75f, 0.75f, 0.75f, 1.0f},
    {0.0f, 0.5f, 0.0f, 1.0f},   {0.5f, 0.5f, 0.0f, 1.0f},   {0.0f, 0.0f, 0.5f, 1.0f},
    {0.5f, 0.0f, 0.0f, 1.0f},   {0.5f, 0.25f, 0.0f, 1.0f},  {1.0f, 0.6f, 0.1f, 1.0f},
    {0.0f, 0.5f, 0.5f, 1.0f},   {0.5f, 0.0f, 0.5f, 1.0f},   {0.0f, 0.5f, 1.0f, 1.0f},
    {0.5f, 0.0f, 1.0f, 1.0f},   {0.2f, 0.6f, 0.8f, 1.0f},   {0.8f, 1.0f, 0.8f, 1.0f},
    {0.0f, 0.4f, 0.2f, 1.0f},   {1.0f, 0.0f, 0.2f, 1.0f},   {0.7f, 0.1f, 0.1f, 1.0f},
    {0.6f, 0.2f, 0.0f, 1.0f},   {0.8f, 0.6f, 0.2f, 1.0f},   {0.6f, 0.6f, 0.2f, 1.0f},
    {1.0f, 1.0f, 0.75f, 1.0f},  {1.0f, 1.0f, 0.5f, 1.0f},
};

// ASCII-only case folding: the C library's would depend on the locale.
static inline int AsciiUpper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
static inline int AsciiLower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
// Plain range tests also accept negative values, so callers may pass a signed char directly; bytes
// above 0x7F simply fail the test.
static inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
static inline bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Returns size itself when no terminator lies within the first size bytes, which is how callers
// recognise an unterminated buffer. A null string or a size below 1 counts as length 0.
static size_t BoundedLength(const char *s, int size) {
  return s && size > 0 ? strnlen(s, static_cast<size_t>(size)) : 0;
}

// ---- Copies, comparisons, searches ----

static void CopyBounded(char *dest, const char *src, int size) {
  // The caller must have checked that size is at least 1: with 0, size - 1 would turn into a huge
  // unsigned count.
  strncpy(dest, src, static_cast<size_t>(size - 1));
  // strncpy writes no terminator when src has size - 1 or more characters, so the last byte is set
  // separately.
  dest[size - 1] = '\0';
}

void Zu_strncpyz(char *dest, const char *src, int size) {
  if (!dest) Com_Error(ERR_DROP, "Zu_strncpyz: NULL dest");
  if (!src) Com_Error(ERR_DROP, "Zu_strncpyz: NULL src");
  if (size < 1) Com_Error(ERR_DROP, "Zu_strncpyz: destsize < 1");
  CopyBounded(dest, src, size);
}

void Zu_strncpyzFatal(char *dest, const char *src, int size) {
  if (!dest) Com_Error(ERR_FATAL, "Zu_strncpyz: NULL dst");
  if (!src) Com_Error(ERR_FATAL, "Zu_strncpyz: NULL src");
  if (size < 1) Com_Error(ERR_FATAL, "Zu_strncpyz: dstSize < 1");
  CopyBounded(dest, src, size);
}

void Zu_strcat(char *dest, int size, const char *src) {
  // Bounded, so an unterminated dest is caught rather than read past.
  size_t len = BoundedLength(dest, size);
  if (static_cast<int>(len) >= size) Com_Error(ERR_FATAL, "Zu_strcat: already overflowed");
  // The remaining room includes the terminator: with "abc" in a 6-byte dest the room is 3, so
  // appending "wxyz" adds "wx" and the NUL. A src that does not fit is cut without an error.
  Zu_strncpyz(dest + len, src, size - static_cast<int>(len));
}

static int CompareN(const char *s1, const char *s2, int n, bool ignoreCase) {
  // Nulls are settled before n is looked at, so a null and a non-null string differ even when n is
  // 0.
  if (!s1) return s2 ? -1 : 0;
  if (!s2) return 1;
  for (; n > 0; n--, s1++, s2++) {
    // Characters compare as signed bytes, so bytes from 0x80 up are negative and sort before all
    // ASCII. Changing this would alter the order of strings with non-ASCII text.
    int c1 = static_cast<signed char>(*s1);
    int c2 = static_cast<signed char>(*s2);
    if (ignoreCase) {
      c1 = AsciiUpper(c1);
      c2 = AsciiUpper(c2);
    }
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    // Both characters are equal here, so a NUL means both strings ended together; going on would
    // read past them.
    if (!c1) break;
  }
  return 0;
}

int Zu_strncmp(const char *s1, const char *s2, int n) { return CompareN(s1, s2, n, false); }
int Zu_strnicmp(const char *s1, const char *s2, int n) { return CompareN(s1, s2, n, true); }
int Zu_stricmp(const char *s1, const char *s2) { return CompareN(s1, s2, STRCMP_MAX_CHARS, true); }

char *Zu_strlwr(char *s) {
  if (!s) return s;
  // Only A to Z change, so the bytes of multi-byte UTF-8 characters stay intact.
  for (char *p = s; *p; p++) *p = static_cast<char>(AsciiLower(static_cast<unsigned char>(*p)));
  return s;
}

const char *Zu_strrchr(const char *s, int c) {
  if (!s) return nullptr;
  const char *last = nullptr;
  char ch = static_cast<char>(c);
  for (;; s++) {
    // The comparison comes before the end test so that a search for c == 0 finds the terminator.
    if (*s == ch) last = s;
    if (!*s) break;
  }
  return last;
}

// First occurrence of the first len chars of find in s.
static const char *FindN(const char *s, const char *find, size_t len, bool caseSensitive) {
  if (!s || !find) return nullptr;
  // An empty find matches at once, even in an empty s, where the loop below would not run at all.
  if (!len) return s;
  for (; *s; s++) {
    size_t i = 0;
    for (; i < len; i++) {
      int a = static_cast<unsigned char>(s[i]);
      int b = static_cast<unsigned char>(find[i]);
      if (!caseSensitive) {
        a = AsciiUpper(a);
        b = AsciiUpper(b);
      }
      // The test on a stops at the end of s. The end of find is given by len alone, which lets
      // Com_WildcardMatch pass a piece from the middle of its filter.
      if (a != b || !a) break;
    }
    if (i == len) return s;
  }
  return nullptr;
}

const char *Zu_stristr(const char *s, const char *find) {
  return find ? FindN(s, find, strlen(find), false) : nullptr;
}

const char *Com_FindSubstring(const char *s, const char *find, bool caseSensitive) {
  return find ? FindN(s, find, strlen(find), caseSensitive) : nullptr;
}

int Com_CountChar(const char *s, char c) {
  int count = 0;
  if (s)
    for (; *s; s++)
      if (*s == c) count++;
  return count;
}

int Zu_strreplace(char *dest, int size, const char *find, const char *replace) {
  if (!dest) return 0;
  size_t len = BoundedLength(dest, size);
  // A dest with no terminator within size is refused before strstr, which would otherwise read
  // beyond the buffer.
  if (static_cast<int>(len) >= size) Com_Error(ERR_FATAL, "Zu_strreplace: already overflowed");
  if (!find || !replace) return 0;
  const char *at = strstr(dest, find);
  if (!at) return 0;

  // Done in place: the tail moves first, so nothing is read after it was overwritten,
  // and every part stops at size - 1 bytes.
  size_t avail = static_cast<size_t>(size - 1);
  size_t pos = static_cast<size_t>(at - dest);
  size_t findLen = strlen(find);
  size_t replaceLen = strlen(replace);
  // Example with size 8: in "abcdef", replacing "bc" by "WXYZ" gives pos 1, tailLen 3 and newTail
  // 5. Only 2 tail bytes fit below avail = 7, so the result is "aWXYZde".
  size_t tailLen = len - pos - findLen;
  size_t newTail = pos + replaceLen;
  if (newTail < avail) {
    size_t n = tailLen < avail - newTail ? tailLen : avail - newTail;
    // memmove is needed because the old and new places of the tail may overlap.
    memmove(dest + newTail, dest + pos + findLen, n);
  }
  memcpy(dest + pos, replace, replaceLen < avail - pos ? replaceLen : avail - pos);
  // The length the full result would have; when it exceeds avail, the terminator goes into the
  // last byte of the buffer instead.
  size_t end = newTail + tailLen;
  dest[end < avail ? end : avail] = '\0';
  return 1;
}

bool Zu_ParseInt(const char *s, int *out) {
  if (!s || !*s) return false;
  char *end;
  double v = strtod(s, &end);
  // Clamped first: converting an out-of-range double to int is undefined.
  if (std::isnan(v))
    v = 0.0;
  else if (v > 2147483647.0)
    v = 2147483647.0;
  else if (v < -2147483648.0)
    v = -2147483648.0;
  // The value is stored even when the return is false: "12abc" stores 12 and "abc" stores 0. Only
  // a null or empty string leaves *out untouched. "12.9" stores 12 and returns true.
  if (out) *out = static_cast<int>(v);
  return *end == '\0';
}

int Com_HexToInt(const char *s) {
  // The tests run left to right, so s[1] is read only after s[0] proved not to be the terminator.
  // Only a lower-case 'x' is accepted.
  if (!s || s[0] != '0' || s[1] != 'x') return -1;
  uint32_t v = 0;
  for (s += 2; *s; s++) {
    int c = static_cast<unsigned char>(*s), d;
    if (IsDigit(c))
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return -1;
    // Each digit shifts the earlier ones up by four bits, so only the last eight count:
    // "0x123456789" gives 0x23456789. "0x" with no digits gives 0.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return static_cast<int>(v);
}

// ---- Formatting ----

int Com_sprintf(char *dest, int size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int len = vsnprintf(dest, size > 0 ? static_cast<size_t>(size) : 0, fmt, ap);
  va_end(ap);
  if (len < 0) {
    if (size > 0) dest[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the whole text needs without its terminator, so len == size
  // already means that the last character was cut.
  if (len == size) {
    Com_Printf("Com_sprintf: Output length %d too short, %d bytes required.\n", size, len + 1);
    return size;
  }
  if (len > size) {
    Com_Printf("Com_sprintf: overflow of %i bytes buffer\n", size);
    return -1;
  }
  return len;
}

static char va_format[VA_POOL_CHARS];
// Text is formatted in va_format first and then copied here. Its length is thus known before a
// place is chosen, and an argument that is itself an earlier va result is not overwritten while
// being read.
static char va_pool[VA_POOL_CHARS];
// Offset of the next free pool byte, just after the last result's terminator.
static int va_pos;

char *va(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int len = vsnprintf(va_format, sizeof(va_format), fmt, ap);
  va_end(ap);
  if (len < 0) len = 0, va_format[0] = '\0';
  if (len >= VA_POOL_CHARS) Com_Error(ERR_DROP, "Attempted to overrun string in call to va()");
  // A result must be contiguous, so one that would not fit in the rest of the pool starts again at
  // 0. At va_pos 31990 a text of 12 characters gives 32002, past the limit of 31999, and wraps
  // over the oldest results.
  if (va_pos + len >= VA_POOL_CHARS - 1) va_pos = 0;
  char *result = va_pool + va_pos;
  memcpy(result, va_format, static_cast<size_t>(len) + 1);
  va_pos += len + 1;
  return result;
}

// ---- Tokenisers ----

static char com_token[MAX_TOKEN_CHARS];
// Length of com_token without its terminator. TokenClear and TokenAdd keep the two in step, so the
// token is a valid string after every added character.
static int com_tokenLen;

static inline void TokenClear(void) {
  com_token[0] = '\0';
  com_tokenLen = 0;
}

// Characters beyond the token's room are consumed and dropped.
static inline void TokenAdd(char c) {
  if (com_tokenLen < MAX_TOKEN_CHARS - 1) {
    com_token[com_tokenLen++] = c;
    com_token[com_tokenLen] = '\0';
  }
}

// Skips white space and comments before a token. False when the text ended (the
// cursor becomes null) or when a line break stops the token (the cursor is left on
// the next token's first character).
static bool SkipToToken(const char **data_p, bool allowLineBreaks) {
  const unsigned char *data = reinterpret_cast<const unsigned char *>(*data_p);
  bool newLine = false;
  for (;;) {
    // The bytes are unsigned here, so UTF-8 bytes from 0x80 up start a token instead of counting
    // as white space.
    while (*data <= ' ') {
      if (!*data) {
        *data_p = nullptr;
        return false;
      }
      if (*data == '\n') newLine = true;
      data++;
    }
    if (newLine && !allowLineBreaks) {
      *data_p = reinterpret_cast<const char *>(data);
      return false;
    }
    if (data[0] == '/' && data[1] == '/') {
      while (*data && *data != '\n') data++;
    } else if (data[0] == '/' && data[1] == '*') {
      data += 2;
      while (*data && !(data[0] == '*' && data[1] == '/')) data++;
      // An unclosed comment leaves data on the terminator, which the next pass reports as the end
      // of the text.
      if (*data) data += 2;
    } else {
      break;
    }
  }
  *data_p = reinterpret_cast<const char *>(data);
  return true;
}

int com_parseLines;

// Counts the line breaks from start up to the cursor (to the text's end once the
// cursor became null).
static void CountLines(const char *start, const char *cursor) {
  for (const char *p = start; cursor ? p < cursor : *p; p++)
    if (*p == '\n') com_parseLines++;
}

static char *ParseSimple(const char **data_p, bool allowLineBreaks);

char *COM_ParseSimpleExt(const char **data_p, bool allowLineBreaks) {
  // The start is kept because ParseSimple may set the cursor to null, and CountLines needs it to
  // count the rest of the text. Breaks skipped by a call that returned no token are counted here
  // once, as the cursor has moved past them.
  const char *start = data_p ? *data_p : nullptr;
  char *token = ParseSimple(data_p, allowLineBreaks);
  if (start) CountLines(start, *data_p);
  return token;
}

// Splits on white space only, so "{foo}" is one token, unlike in COM_ParseExt. Inside a quoted
// string, "a \"b c\" d" yields a "b c" d with the inner quotes kept and the backslashes dropped.
static char *ParseSimple(const char **data_p, bool allowLineBreaks) {
  TokenClear();
  if (!data_p || !*data_p) return com_token;
  if (!SkipToToken(data_p, allowLineBreaks)) return com_token;
  const char *data = *data_p;

  if (*data == '"') {
    data++;
    while (*data) {
      char c = *data++;
      if (c == '"') break;
      if (c == '\\' && *data == '"') {
        // \" opens a stretch copied as it stands, up to the next \" pair.
        data++;
        TokenAdd('"');
        while (*data && !(data[0] == '\\' && data[1] == '"')) TokenAdd(*data++);
        if (*data) {
          data += 2;
          TokenAdd('"');
        }
        continue;
      }
      TokenAdd(c);
    }
    *data_p = data;
    return com_token;
  }

  int wordLen = 0;
  while (static_cast<unsigned char>(*data) > ' ') {
    TokenAdd(*data++);
    wordLen++;
  }
  // A bare word too long for the buffer becomes an empty token with the cursor past it, whereas a
  // quoted string is cut to fit.
  if (wordLen >= MAX_TOKEN_CHARS) TokenClear();
  *data_p = data;
  return com_token;
}

char *COM_ParseSimple(const char **data_p) { return COM_ParseSimpleExt(data_p, true); }

// Asked only after SkipToToken has passed the comments, so a '/' here begins a path-like word such
// as "/maps/a".
static bool IsWordStart(const char *p) {
  int c = static_cast<unsigned char>(*p);
  return IsLetter(c) || c == '_' || c == '\\' || c == '$' || c == '*' || c == '/';
}

static bool IsWordChar(int c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || c == '/' || c == '\\' ||
         c == ':' || c == '.' || c == '$' || c == '*' || c == '@';
}

static const char *const punctuation[] = {"+=", "-=", "*=", "/=", "&=", "|=", "++",
                                          "--", "&&", "||", "<=", ">=", "==", "!="};

// Tries a quoted string, a number, a word, a two-character operator and finally a single
// character, in that order. An empty token with a non-null cursor can be an empty quoted string or
// a stop at a line break.
char *COM_ParseExt(const char **data_p, bool allowLineBreaks) {
  if (!data_p) Com_Error(ERR_FATAL, "COM_ParseExt: NULL data_p");
  TokenClear();
  if (!*data_p) return com_token;
  if (!SkipToToken(data_p, allowLineBreaks)) return com_token;
  const char *data = *data_p;
  int c = static_cast<unsigned char>(*data);

  if (c == '"') {
    data++;
    while (*data) {
      char ch = *data++;
      if (ch == '"') break;
      if (ch == '\\' && *data == '"') {
        TokenAdd(ch);  // the backslash stays, the escaped quote goes
        data++;
        continue;
      }
      TokenAdd(ch);
    }
    *data_p = data;
    return com_token;
  }

  // A '-' belongs to the number when a digit, or a dot and a digit, follows, so "5-3" gives "5"
  // and then "-3". Several dots stay in one token, as in "1.2.3".
  if (IsDigit(c) || (c == '-' && IsDigit(data[1])) ||
      (c == '-' && data[1] == '.' && IsDigit(data[2])) || (c == '.' && IsDigit(data[1]))) {
    TokenAdd(*data++);
    while (IsDigit(*data) || *data == '.') TokenAdd(*data++);
    if (*data == 'e' || *data == 'E') {
      TokenAdd(*data++);
      if (*data == '+' || *data == '-') TokenAdd(*data++);
      if (*data) TokenAdd(*data++);
      while (IsDigit(*data)) TokenAdd(*data++);
    }
    *data_p = data;
    return com_token;
  }

  if (IsWordStart(data)) {
    TokenAdd(*data++);
    while (IsWordChar(static_cast<unsigned char>(*data))) TokenAdd(*data++);
    *data_p = data;
    return com_token;
  }

  // Pairs are tried before the single character, so "==" comes out as one token and not as two.
  for (const char *punc : punctuation) {
    if (data[0] == punc[0] && data[1] == punc[1]) {
      TokenAdd(punc[0]);
      TokenAdd(punc[1]);
      *data_p = data + 2;
      return com_token;
    }
  }
  // Anything else stands alone, as '{' or ',' do. Outside quotes and words, each byte of a
  // multi-byte character becomes a token of its own.
  TokenAdd(*data++);
  *data_p = data;
  return com_token;
}

// ---- Text and names ----

int Com_StripComments(char *text) {
  if (!text) return 0;
  char *out = text;
  const char *in = text;
  while (*in) {
    if (in[0] == '/' && in[1] == '/') {
      while (*in && *in != '\n') in++;
    } else if (in[0] == '/' && in[1] == '*') {
      in += 2;
      while (*in && !(in[0] == '*' && in[1] == '/')) in++;
      if (*in) in += 2;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  return static_cast<int>(out - text);
}

void Zu_StripColorCodes(char *s) {
  if (!s) return;
  char *out = s;
  const char *in = s;
  while (*in) {
    // Codes are tested before single characters: "^1Red^7" gives "Red". In "^^1x" the first '^'
    // starts no code and is kept, which gives "^x".
    if (Zu_IsColorCode(in)) {
      in += 2;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*in++);
    if (c >= ' ' && c != 0x7F) *out++ = static_cast<char>(c);
  }
  *out = '\0';
}

static char *cleanUTF8;

char *Zu_CleanUTF8(const char *s) {
  // The previous result is freed before s is read, so s must not point into it.
  free(cleanUTF8);
  cleanUTF8 = nullptr;
  if (!s) s = "";
  size_t len = strlen(s);
  // Bytes are only copied or dropped, so the output never needs more room than the input.
  cleanUTF8 = static_cast<char *>(malloc(len + 1));
  if (!cleanUTF8) Com_Error(ERR_FATAL, "Zu_CleanUTF8: out of memory");

  char *out = cleanUTF8;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  while (*p) {
    if (*p < 0x80) {
      *out++ = static_cast<char>(*p++);
      continue;
    }
    int full = Zu_UTF8SequenceLength(reinterpret_cast<const char *>(p));
    int need = (*p >= 0xC2 && *p <= 0xDF) ? 2 : (*p >= 0xE0 && *p <= 0xEF) ? 3
             : (*p >= 0xF0 && *p <= 0xF4) ? 4 : 1;
    bool ok = need > 1 && full == need;  // a sequence cut off by the end is invalid
    for (int i = 1; ok && i < need; i++)
      if ((p[i] & 0xC0) != 0x80) ok = false;  // not a continuation byte
    if (ok) {
      int cp = Zu_UTF8DecodeChar(reinterpret_cast<const char *>(p));
      // The length check rejects overlong forms: E0 80 80 decodes to 0, which needs one byte and
      // not three. It also rejects values above U+10FFFF, whose length is 0. Control codes U+0080
      // to U+009F, U+FEFF, U+FFFE and surrogates go as well.
      ok = Zu_UTF8EncodedLength(cp) == need && !(cp >= 0x80 && cp <= 0x9F) && cp != 0xFEFF &&
           cp != 0xFFFE && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      memcpy(out, p, static_cast<size_t>(need));
      out += need;
      p += need;
    } else {
      // Advancing one byte keeps good text after a broken lead: C3 41 loses the C3 and keeps the
      // 'A'.
      p++;  // only the lead byte goes; scanning resumes at the next byte
    }
  }
  *out = '\0';
  return cleanUTF8;
}

char *Com_CleanFileName(char *s) {
  if (!s) return s;
  static const char unsafe[] = ";&()|<>*?[]~+@!\\/ '\"";
  const char *in = s;
  while (*in == '.') in++;
  char *out = s;
  // Characters are deleted, not replaced, so "../maps/a b.cfg" becomes "mapsab.cfg" and different
  // names can end up the same.
  for (; *in; in++)
    if (!strchr(unsafe, *in)) *out++ = *in;
  *out = '\0';
  return s;
}

const char *Com_FileExtension(const char *path) {
  if (!path) return "";
  size_t len = strlen(path);
  if (len <= 1 || path[len - 1] == '.') return "";
  // Walking back to a '/' first means that a dot in a directory name is ignored: "dir.x/file"
  // gives "". Index 0 is left out, so ".cfg" has no extension. The result points into path.
  for (size_t i = len - 1; i > 0; i--) {
    if (path[i] == '/') return "";
    if (path[i] == '.') return path + i + 1;
  }
  return "";
}

// The last '.' after the last '/', not counting a dot at the very start; or null.
static char *ExtensionDot(char *path) {
  // The scan begins at the second character, so the callers must rule out an empty path first.
  char *dot = nullptr;
  for (char *p = path + 1; *p; p++) {
    if (*p == '/')
      dot = nullptr;
    else if (*p == '.')
      dot = p;
  }
  return dot;
}

void Com_RemoveExtension(const char *in, char *out, int size) {
  Zu_strncpyz(out, in, size);
  if (!*out) return;
  char *dot = ExtensionDot(out);
  if (dot) *dot = '\0';
}

void Com_AppendDefaultExtension(char *path, int size, const char *extension) {
  if (!path || size < 1) return;
  if (*path && ExtensionDot(path)) return;
  // The cut comes before the append so that the extension survives: with enough room, a
  // 70-character path and ".cfg" give 63 + 4 = 67 characters. The extension must bring its own
  // dot.
  if (static_cast<int>(BoundedLength(path, size)) > FILTER_PATH_CHARS && size > FILTER_PATH_CHARS)
    path[FILTER_PATH_CHARS] = '\0';
  Zu_strcat(path, size, extension);
}

const char *Com_SkipDelimiters(const char *s, const char *delimiters) {
  if (!s) return s;
  while (*s && strchr(delimiters, *s)) s++;
  return s;
}

// Leading delimiters count as a run. In "a b c" with a space as delimiter, n = 1 gives "b c" and n
// = 2 gives "c"; n = 3 finds too few runs and gives the whole string back.
const char *Com_SkipFields(const char *s, int n, const char *delimiters) {
  if (!s || n <= 0) return s;
  const char *p = s;
  int fields = 0;
  while (*p) {
    if (strchr(delimiters, *p)) {
      while (*p && strchr(delimiters, *p)) p++;
      if (++fields == n) return p;
    } else {
      p++;
    }
  }
  return s;
}

int Com_StringHash(const char *s, int n) {
  if (!s) return 0;
  // Summed unsigned so that it wraps; each term uses the character as a signed byte,
  // which both ends of the connection must agree on.
  uint32_t sum = 0;
  // The weight i + 119 makes the order of characters count. "ab" sums 97 * 119 + 98 * 120 = 23303,
  // and folding in 23303 >> 10 = 22 gives 23313.
  for (int i = 0; i < n && s[i]; i++)
    sum += static_cast<uint32_t>(static_cast<signed char>(s[i]) * (i + 119));
  int32_t h = static_cast<int32_t>(sum);
  return h ^ (h >> 10) ^ (h >> 20);
}

int16_t Com_SwapShort(int16_t x) {
  uint16_t u = static_cast<uint16_t>(x);
  // The shift is done in int, so the cast to 16 bits is what drops the old high byte: 0x1234
  // becomes 0x123412 and then 0x3412.
  return static_cast<int16_t>(static_cast<uint16_t>((u << 8) | (u >> 8)));
}

static bool CharsEqual(int a, int b, bool caseSensitive) {
  return caseSensitive ? a == b : AsciiUpper(a) == AsciiUpper(b);
}

// Walks filter and name together without ever going back, and name may have text left over: "map"
// matches "mapname".
bool Com_WildcardMatch(const char *filter, const char *name, bool caseSensitive) {
  if (!filter || !name) return false;
  while (*filter) {
    if (*filter == '*') {
      filter++;
      // The literal text up to the next '*' or '?' is searched as one piece, and matching goes on
      // after its first occurrence. A '[' in that piece is taken literally. With no literal text,
      // name stays where it is.
      size_t len = strcspn(filter, "*?");
      if (len) {
        const char *at = FindN(name, filter, len, caseSensitive);
        if (!at) return false;
        name = at + len;
        filter += len;
      }
    } else if (*filter == '?') {
      if (!*name) return false;  // nothing left to stand for
      filter++;
      name++;
    } else if (filter[0] == '[' && filter[1] == '[') {
      if (*name != '[') return false;
      filter += 2;
      name++;
    } else if (*filter == '[') {
      if (!*name) return false;
      int c = static_cast<unsigned char>(*name);
      bool found = false;
      filter++;
      // A single ']' closes the set, and so does the end of the filter when the bracket is
      // missing.
      while (*filter && !(filter[0] == ']' && filter[1] != ']')) {
        if (filter[0] == ']') {
          // "]]" inside a set is a literal ']'
          found = found || c == ']';
          // A '-' forms a range only with a character on both sides; in "[a-]" it is an ordinary
          // member.
          filter += 2;
        } else if (filter[1] == '-' && filter[2] && filter[2] != ']') {
          int lo = static_cast<unsigned char>(filter[0]);
          int hi = static_cast<unsigned char>(filter[2]);
          if (!caseSensitive) {
            found = found || (AsciiUpper(c) >= AsciiUpper(lo) && AsciiUpper(c) <= AsciiUpper(hi));
          }
          // The unfolded range is tested too, because folding can empty it: "[_-z]" folds to 0x5F
          // up to 0x5A, yet 'b' must still match.
          found = found || (c >= lo && c <= hi);
          filter += 3;
        } else {
          found = found || CharsEqual(c, static_cast<unsigned char>(*filter), caseSensitive);
          filter++;
        }
      }
      if (!found) return false;
      if (*filter) filter++;  // the closing ']'
      name++;
    } else {
      // At the end of name this compares a filter character with NUL and fails, so name never
      // moves past its terminator.
      if (!CharsEqual(static_cast<unsigned char>(*filter), static_cast<unsigned char>(*name),
                      caseSensitive))
        return false;
      filter++;
      name++;
    }
  }
  return true;
}

// ---- UTF-8 ----

static int LeadLength(unsigned char c) {
  // C0 and C1 could only start overlong two-byte forms and are left out. Such bytes, stray
  // continuation bytes and those above F4 count as length 1, so scans still move forward.
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 1;
}

// Only the lead byte and an early NUL are considered; the following bytes are not checked for
// being continuation bytes. At a terminator the result is 1, so loops must test for the end first.
int Zu_UTF8SequenceLength(const char *p) {
  if (!p) return 0;
  int want = LeadLength(static_cast<unsigned char>(*p));
  int len = 1;
  while (len < want && p[len]) len++;
  return len;
}

int Zu_UTF8EncodedLength(int codePoint) {
  // As unsigned, a negative code point becomes very large and gets length 0.
  uint32_t cp = static_cast<uint32_t>(codePoint);
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp <= 0xFFFF) return 3;
  if (cp <= 0x10FFFF) return 4;
  return 0;
}

int Zu_UTF8CharCount(const char *s) {
  if (!s) return 0;
  int count = 0;
  while (*s) {
    s += Zu_UTF8SequenceLength(s);
    count++;
  }
  return count;
}

int Zu_UTF8DecodeChar(const char *p) {
  if (!p) return 0;
  // Indexed by sequence length, this keeps the payload bits of the lead byte. For E2 82 AC the
  // value goes 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
  static const unsigned char leadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  int len = Zu_UTF8SequenceLength(p);
  int cp = static_cast<unsigned char>(p[0]) & leadMask[len];
  for (int i = 1; i < len; i++) cp = (cp << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
  return cp;
}

static char utf8Buffers[UTF8_ENCODE_BUFFERS][UTF8_MAX_SEQUENCE + 1];
static int utf8Next;

const char *Zu_UTF8EncodeChar(int codePoint) {
  char *buf = utf8Buffers[utf8Next];
  // The buffers alternate, so two results can be used in one expression; a third call overwrites
  // the first.
  utf8Next = (utf8Next + 1) % UTF8_ENCODE_BUFFERS;
  uint32_t cp = static_cast<uint32_t>(codePoint);
  unsigned char *o = reinterpret_cast<unsigned char *>(buf);
  switch (Zu_UTF8EncodedLength(codePoint)) {
    case 1:
      *o++ = static_cast<unsigned char>(cp);
      break;
    case 2:
      *o++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      break;
    case 3:
      *o++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      break;
    case 4:
      *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      break;
    default:
      break;
  }
  *o = '\0';
  return buf;
}

int Zu_UTF8PackToInt(const char *p) {
  if (!p) return 0;
  int len = Zu_UTF8SequenceLength(p);
  uint32_t v = 0;
  // U+00E9, bytes C3 A9, packs to 0xA9C3. In a four-byte character the last byte fills the top
  // bits, so the returned int can be negative; compare for equality, not order.
  for (int i = 0; i < len && p[i]; i++) v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return static_cast<int>(v);
}
