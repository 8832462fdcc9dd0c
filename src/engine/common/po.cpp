// .po catalogue reader. Two passes: the first cuts the file into raw entries and
// finds the header, the second converts every text from the header's charset,
// checks it and builds the sorted table the lookups search.
//
// Catalogue memory comes from the C heap rather than the zone: catalogues are
// loaded and dropped whole, their size is set by files from outside, and running
// out must cost the catalogue, not the process.
#include "common/po.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <iconv.h>

#include "zu_string.h"

// ---------------------------------------------------------------------------
// Growing byte buffers

typedef struct {
  // Owned heap block, null until the first Po_Reserve that needs room. It moves when it grows, so
  // positions in it are kept as offsets, and it ends in a NUL only when the writer appends one.
  char *data;
  int length;
  int capacity;
} poBuffer_t;

// Makes room for extra more bytes, or returns false with the buffer as it was. Capping the total
// at INT_MAX / 2 keeps the doubling in range: with a 32-bit int the capacity goes from 256 to at
// most 1073741824.
static bool Po_Reserve(poBuffer_t *b, int extra) {
  if (extra < 0 || b->length > INT_MAX / 2 - extra) {
    return false;
  }
  int need = b->length + extra;
  if (need <= b->capacity) {
    return true;
  }
  int capacity = b->capacity ? b->capacity : 256;
  while (capacity < need) {
    capacity *= 2;
  }
  char *data = (char *)realloc(b->data, (size_t)capacity);
  if (!data) {
    return false;
  }
  b->data = data;
  b->capacity = capacity;
  return true;
}

static bool Po_Append(poBuffer_t *b, const char *s, int n) {
  if (n <= 0) {
    return n == 0;
  }
  if (!Po_Reserve(b, n)) {
    return false;
  }
  memcpy(b->data + b->length, s, (size_t)n);
  b->length += n;
  return true;
}

static void Po_FreeBuffer(poBuffer_t *b) {
  free(b->data);
  b->data = nullptr;
  b->length = b->capacity = 0;
}

// ---------------------------------------------------------------------------
// Conversions

int Po_NextConversion(const char **cursor, const char **conv) {
  const char *s = *cursor;
  while (*s) {
    if (*s++ != '%') {
      continue;
    }
    if (*s == '%') {
      s++;
      continue;
    }
    const char *start = s - 1;
    // Takes all from the '%' to the conversion letter, so "%-5ld" comes back with length 5. A '%'
    // without a letter runs to the end of the text. *s is tested first because strchr would also
    // find the terminating NUL.
    while (*s && !strchr("diouxXeEfFgGaAcspn", *s)) {
      s++;
    }
    if (*s) {
      s++;
    }
    *cursor = s;
    *conv = start;
    return (int)(s - start);
  }
  *cursor = s;
  return 0;
}

// Walks both texts in step and requires the same conversions, byte for byte and in order. "%d of
// %s" against "%s of %d" fails on the first pair, "%5d" against "%d" on the lengths 3 and 2. A
// printf format decides how its arguments are read, so a swapped pair would read them with the
// wrong types.
bool Po_SameConversions(const char *a, const char *b) {
  for (;;) {
    const char *specA = nullptr, *specB = nullptr;
    int lengthA = Po_NextConversion(&a, &specA);
    int lengthB = Po_NextConversion(&b, &specB);
    if (lengthA != lengthB || (lengthA && memcmp(specA, specB, (size_t)lengthA) != 0)) {
      return false;
    }
    if (!lengthA) {
      return true;
    }
  }
}

// ---------------------------------------------------------------------------
// First pass: raw entries

typedef struct {
  // An offset and not a pointer, because the raw block can move whenever a later entry is added.
  int offset;  // in the raw block: [context NUL] msgid NUL [plural NUL] strings, each NUL
  int line;
  int numStrings;
  bool hasContext;
  bool hasPlural;
} poRaw_t;

typedef struct {
  const char *name;
  poReport_t report;
  int line;

  // The entry being read.
  bool fuzzy;        // "#, fuzzy" in front of it
  bool bad;          // an error was reported: the entry is dropped
  bool skipping;     // after an error: lines are ignored up to the next entry
  bool skipSawStr;
  bool hasContext, hasId, hasPlural;
  int numStrings;
  int entryLine;
  poBuffer_t context, id, plural, strs[PLURAL_MAX_FORMS];
  poBuffer_t *last;  // the field continuation lines extend

  poBuffer_t raw;
  poRaw_t *raws;
  int numRaws, maxRaws;
  bool tooMany;

  bool hasHeader;
  poBuffer_t header;
  bool outOfMemory;
} poParser_t;

static void Po_Report(poReport_t report, int level, const char *fmt, ...) ZU_PRINTF(3, 4);
static void Po_Report(poReport_t report, int level, const char *fmt, ...) {
  if (!report) {
    return;
  }
  char text[PO_MAX_REPORT];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  size_t len = strlen(text);
  if (len && text[len - 1] != '\n') {
    if (len + 1 >= sizeof(text)) len = sizeof(text) - 2;
    text[len] = '\n';
    text[len + 1] = '\0';
  }
  report(level, text);
}

// Reports the current line and starts skipping. bad makes Po_FinishEntry drop the entry if the
// file ends before Po_Line finds a place to resume.
static void Po_LineError(poParser_t *ps, const char *why) {
  Po_Report(ps->report, PO_ERROR, "%s:%d: %s", ps->name, ps->line, why);
  ps->bad = true;
  ps->skipping = true;
  ps->skipSawStr = false;
}

// Only the lengths are cleared: the blocks stay allocated for the next entry. skipping is left
// alone, since Po_Line decides when to resume.
static void Po_ResetEntry(poParser_t *ps) {
  ps->fuzzy = ps->bad = false;
  ps->hasContext = ps->hasId = ps->hasPlural = false;
  ps->numStrings = 0;
  ps->last = nullptr;
  ps->context.length = ps->id.length = ps->plural.length = 0;
  for (poBuffer_t &s : ps->strs) {
    s.length = 0;
  }
}

static bool Po_AppendString(poBuffer_t *b, const poBuffer_t *s) {
  return Po_Append(b, s->data ? s->data : "", s->length) && Po_Append(b, "", 1);
}

// Ends the entry being read: stores it, or drops it when it is incomplete, fuzzy
// or untranslated.
static void Po_FinishEntry(poParser_t *ps) {
  bool started = ps->hasContext || ps->hasId;
  if (!started || ps->bad) {
    Po_ResetEntry(ps);
    return;
  }
  if (!ps->hasId || !ps->numStrings) {
    Po_Report(ps->report, PO_ERROR, "%s:%d: %s", ps->name, ps->entryLine,
              ps->hasId ? "missing msgstr" : "missing msgid");
    Po_ResetEntry(ps);
    return;
  }
  // An empty msgid is the header only without a msgctxt; with one it is an ordinary message.
  if (!ps->hasContext && !ps->id.length) {
    // The header: read even when marked fuzzy, since it names the charset.
    if (ps->hasHeader) {
      Po_Report(ps->report, PO_WARNING, "%s:%d: %s", ps->name, ps->entryLine, "second header ignored");
    } else {
      ps->hasHeader = true;
      ps->header.length = 0;
      if (!Po_Append(&ps->header, ps->strs[0].data ? ps->strs[0].data : "", ps->strs[0].length) ||
          !Po_Append(&ps->header, "", 1)) {
        ps->outOfMemory = true;
      }
    }
    Po_ResetEntry(ps);
    return;
  }
  // Only the first string decides: a plural entry with an empty msgstr[0] is dropped here, while
  // one with a later form empty goes on to the second pass.
  if (ps->fuzzy || !ps->strs[0].length) {
    Po_ResetEntry(ps);
    return;
  }
  if (ps->numRaws >= PO_MAX_ENTRIES) {
    if (!ps->tooMany) {
      Po_Report(ps->report, PO_ERROR, "%s:%d: more than %d messages; the rest are ignored", ps->name,
                ps->entryLine, PO_MAX_ENTRIES);
      ps->tooMany = true;
    }
    Po_ResetEntry(ps);
    return;
  }
  if (ps->numRaws == ps->maxRaws) {
    int max = ps->maxRaws ? ps->maxRaws * 2 : 64;
    poRaw_t *raws = (poRaw_t *)realloc(ps->raws, sizeof(poRaw_t) * (size_t)max);
    if (!raws) {
      ps->outOfMemory = true;
      Po_ResetEntry(ps);
      return;
    }
    ps->raws = raws;
    ps->maxRaws = max;
  }
  poRaw_t *r = &ps->raws[ps->numRaws];
  r->offset = ps->raw.length;
  r->line = ps->entryLine;
  r->numStrings = ps->numStrings;
  r->hasContext = ps->hasContext;
  r->hasPlural = ps->hasPlural;
  // Writes context, msgid, plural and strings in this order. Po_Build walks the block in the same
  // order with strlen, so the two must change together.
  bool ok = (!ps->hasContext || Po_AppendString(&ps->raw, &ps->context)) &&
            Po_AppendString(&ps->raw, &ps->id) && (!ps->hasPlural || Po_AppendString(&ps->raw, &ps->plural));
  for (int i = 0; ok && i < ps->numStrings; i++) {
    ok = Po_AppendString(&ps->raw, &ps->strs[i]);
  }
  // The entry counts only when all its texts are in. After a failure the partial bytes stay in the
  // block, but no counted poRaw_t leads to them.
  if (ok) {
    ps->numRaws++;
  } else {
    ps->outOfMemory = true;
  }
  Po_ResetEntry(ps);
}

static int Po_HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the quoted string at p (up to end) to out, with escapes resolved. Only
// spaces may follow the closing quote. Null on success, else the reason.
static const char *Po_ReadQuoted(const char *p, const char *end, poBuffer_t *out) {
  if (p >= end || *p != '"') {
    return "expected a quoted string";
  }
  p++;
  for (;;) {
    if (p >= end) {
      return "unterminated string";
    }
    unsigned char c = (unsigned char)*p++;
    if (c == '"') {
      break;
    }
    char value;
    if (c == '\\') {
      if (p >= end) {
        return "unterminated string";
      }
      c = (unsigned char)*p++;
      int v;
      switch (c) {
        case 'n': value = '\n'; break;
        case 't': value = '\t'; break;
        case 'r': value = '\r'; break;
        case 'a': value = '\a'; break;
        case 'b': value = '\b'; break;
        case 'f': value = '\f'; break;
        case 'v': value = '\v'; break;
        case '\\': case '"': case '\'': case '?': value = (char)c; break;
        case 'x':
          if (p >= end || Po_HexValue((unsigned char)*p) < 0) {
            return "invalid escape sequence";
          }
          v = 0;
          for (int i = 0; i < 2 && p < end && Po_HexValue((unsigned char)*p) >= 0; i++) {
            v = v * 16 + Po_HexValue((unsigned char)*p++);
          }
          value = (char)v;
          break;
        // One to three octal digits: "\101" is 1 * 64 + 0 * 8 + 1 = 65. Three digits can reach
        // 511, so "\400" (256) is refused as more than a byte.
        default:
          if (c < '0' || c > '7') {
            return "invalid escape sequence";
          }
          v = c - '0';
          for (int i = 0; i < 2 && p < end && *p >= '0' && *p <= '7'; i++) {
            v = v * 8 + (*p++ - '0');
          }
          if (v > 0xff) {
            return "invalid escape sequence";
          }
          value = (char)v;
          break;
      }
      // Po_Build separates the stored texts by their NULs, so one inside a string would shift all
      // the texts after it in the entry.
      if (!value) {
        return "NUL in string";
      }
    } else if (!c) {
      return "NUL in string";
    } else {
      value = (char)c;
    }
    // The length includes the lines already read into this field, so the limit holds for the whole
    // string and not for each line.
    if (out->length >= PO_MAX_STRING) {
      return "string too long";
    }
    if (!Po_Append(out, &value, 1)) {
      return "out of memory";
    }
  }
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) {
    p++;
  }
  return p < end ? "unexpected text after the string" : nullptr;
}

// The keyword at p, when the line starts with one: its length through *length.
typedef enum { KW_NONE, KW_CONTEXT, KW_ID, KW_PLURAL, KW_STR, KW_STR_N } poKeyword_t;

// Returns at the first row that fits. "msgstr[" has to stand before "msgstr", which would match
// the same line because '[' does not continue a word. For "msgstr[0]" the length is 7, which puts
// the caller at the index.
static poKeyword_t Po_Keyword(const char *p, const char *end, int *length) {
  static const struct {
    const char *text;
    poKeyword_t kw;
  } keywords[] = {
      {"msgctxt", KW_CONTEXT}, {"msgid_plural", KW_PLURAL}, {"msgid", KW_ID}, {"msgstr[", KW_STR_N},
      {"msgstr", KW_STR},
  };
  for (const auto &k : keywords) {
    int n = (int)strlen(k.text);
    if (end - p >= n && !memcmp(p, k.text, (size_t)n)) {
      // "msgidx" is no keyword; "msgstr[" carries its own delimiter.
      if (k.kw != KW_STR_N && p + n < end && (isalnum((unsigned char)p[n]) || p[n] == '_')) {
        continue;
      }
      *length = n;
      return k.kw;
    }
  }
  return KW_NONE;
}

// '\r' counts as a space, so lines that end in CRLF read like the rest.
static void Po_SkipSpace(const char **p, const char *end) {
  while (*p < end && (**p == ' ' || **p == '\t' || **p == '\r')) {
    (*p)++;
  }
}

static void Po_CommentLine(poParser_t *ps, const char *p, const char *end) {
  // Must run before the flags are read: finishing the entry clears fuzzy, so a "#, fuzzy" read
  // first would be lost for the entry it belongs to.
  if (ps->numStrings) {
    Po_FinishEntry(ps);  // comments after a msgstr belong to the next entry
  }
  if (end - p >= 2 && p[1] == '~') {
    return;  // obsolete entries are history, not translations
  }
  if (end - p >= 2 && p[1] == ',') {
    // Flags: "#, fuzzy, c-format"
    for (const char *q = p + 2; q < end;) {
      while (q < end && (*q == ' ' || *q == '\t' || *q == ',' || *q == '\r')) q++;
      const char *start = q;
      while (q < end && *q != ',' && *q != ' ' && *q != '\t' && *q != '\r') q++;
      if (q - start == 5 && !memcmp(start, "fuzzy", 5)) {
        ps->fuzzy = true;
      }
    }
  }
}

static void Po_KeywordLine(poParser_t *ps, poKeyword_t kw, const char *p, const char *end) {
  poBuffer_t *field = nullptr;
  switch (kw) {
    case KW_CONTEXT:
    case KW_ID:
      // msgctxt and msgid open an entry, so they first close the one before. A msgctxt still
      // waiting for its msgid has neither numStrings nor hasId set, so the msgid joins it.
      if (ps->numStrings) {
        Po_FinishEntry(ps);
      } else if (ps->hasId && !ps->bad) {
        // The entry before never got its msgstr: it goes, this one starts.
        Po_Report(ps->report, PO_ERROR, "%s:%d: %s", ps->name, ps->entryLine, "missing msgstr");
        Po_ResetEntry(ps);
      }
      if (kw == KW_CONTEXT && ps->hasContext) {
        Po_LineError(ps, "msgctxt after msgctxt");
        return;
      }
      // With a msgctxt the entry began on that line, so the msgid does not move entryLine.
      if (!ps->hasContext) {
        ps->entryLine = ps->line;
      }
      if (kw == KW_CONTEXT) {
        ps->hasContext = true;
        field = &ps->context;
      } else {
        ps->hasId = true;
        field = &ps->id;
      }
      break;
    case KW_PLURAL:
      if (!ps->hasId || ps->hasPlural || ps->numStrings) {
        Po_LineError(ps, "misplaced msgid_plural");
        return;
      }
      ps->hasPlural = true;
      field = &ps->plural;
      break;
    case KW_STR:
      if (!ps->hasId || ps->hasPlural || ps->numStrings) {
        Po_LineError(ps, ps->hasPlural ? "a plural entry needs msgstr[n]" : "misplaced msgstr");
        return;
      }
      field = &ps->strs[ps->numStrings++];
      break;
    case KW_STR_N: {
      if (!ps->hasId || !ps->hasPlural) {
        Po_LineError(ps, "msgstr[n] without msgid_plural");
        return;
      }
      int index = 0, digits = 0;
      // At most four digits are taken, which keeps index below 10000; a fifth stands where the ']'
      // belongs and makes the line malformed.
      while (p < end && isdigit((unsigned char)*p) && digits < 4) {
        index = index * 10 + (*p++ - '0');
        digits++;
      }
      if (!digits || p >= end || *p != ']') {
        Po_LineError(ps, "malformed msgstr[n]");
        return;
      }
      p++;
      // Forms must come as 0, 1, 2 and so on, because numStrings is both the next index and the
      // count, and a gap could not be stored.
      if (index != ps->numStrings) {
        Po_LineError(ps, "msgstr[n] out of order");
        return;
      }
      // Keeps the write below inside strs: after forms 0 to 15, msgstr[16] is in order but
      // refused.
      if (index >= PLURAL_MAX_FORMS) {
        Po_LineError(ps, "too many plural forms");
        return;
      }
      field = &ps->strs[ps->numStrings++];
      break;
    }
    default:
      return;
  }
  Po_SkipSpace(&p, end);
  field->length = 0;
  const char *why = Po_ReadQuoted(p, end, field);
  if (why) {
    Po_LineError(ps, why);
    return;
  }
  ps->last = field;
}

static void Po_Line(poParser_t *ps, const char *p, const char *end) {
  Po_SkipSpace(&p, end);
  bool blank = p >= end;
  int length = 0;
  poKeyword_t kw = blank || *p == '#' || *p == '"' ? KW_NONE : Po_Keyword(p, end, &length);

  if (ps->skipping) {
    // Resume at the next entry: a blank line or comment, a msgctxt, or a msgid that
    // follows the bad entry's msgstr.
    if (blank || *p == '#' || kw == KW_CONTEXT || (kw == KW_ID && ps->skipSawStr)) {
      ps->skipping = false;
      Po_ResetEntry(ps);
    } else {
      if (kw == KW_STR || kw == KW_STR_N) ps->skipSawStr = true;
      return;
    }
  }
  // A blank line does not end an entry: a msgstr may still follow its msgid after one. A later
  // line or the end of the file closes it.
  if (blank) {
    return;
  }
  if (*p == '#') {
    Po_CommentLine(ps, p, end);
    return;
  }
  if (*p == '"') {
    if (!ps->last) {
      Po_LineError(ps, "string without a keyword");
      return;
    }
    const char *why = Po_ReadQuoted(p, end, ps->last);
    if (why) {
      Po_LineError(ps, why);
    }
    return;
  }
  if (kw == KW_NONE) {
    if (ps->numStrings) {
      Po_FinishEntry(ps);  // a complete entry does not pay for the line after it
    }
    Po_LineError(ps, "syntax error");
    return;
  }
  Po_KeywordLine(ps, kw, p + length, end);
}

// ---------------------------------------------------------------------------
// Header

// The value of header field name ("Plural-Forms"), up to its line end, into out.
static bool Po_HeaderField(const char *header, const char *name, char *out, int size) {
  // Takes the first line whose name matches, ignoring case, with ':' directly after it. len > n
  // ensures that line[n] still belongs to this line.
  size_t n = strlen(name);
  for (const char *line = header; line && *line;) {
    const char *next = strchr(line, '\n');
    size_t len = next ? (size_t)(next - line) : strlen(line);
    if (len > n && !Zu_strnicmp(line, name, (int)n) && line[n] == ':') {
      const char *v = line + n + 1;
      while (*v == ' ' || *v == '\t') v++;
      int vlen = (int)(len - (size_t)(v - line));
      if (vlen >= size) vlen = size - 1;
      memcpy(out, v, (size_t)vlen);
      out[vlen] = '\0';
      return true;
    }
    line = next ? next + 1 : nullptr;
  }
  return false;
}

static bool Po_IsUTF8Name(const char *charset) {
  return !Zu_stricmp(charset, "UTF-8") || !Zu_stricmp(charset, "UTF8");
}

// Reads the charset and plural rule of the header into the catalogue.
static void Po_ReadHeader(poCatalogue_t *cat, const char *header, const char *name, poReport_t report) {
  // The defaults go in first, so a missing header or field leaves UTF-8 and the two-form rule.
  // Po_Load uses this by passing a null header before it parses.
  Zu_strncpyz(cat->charset, "UTF-8", sizeof(cat->charset));
  Plural_Default(&cat->plural);
  cat->pluralValid = true;
  if (!header) {
    return;
  }

  char value[PLURAL_MAX_TEXT];
  if (Po_HeaderField(header, "Content-Type", value, sizeof(value))) {
    const char *cs = Zu_stristr(value, "charset=");
    if (cs) {
      cs += 8;
      int n = 0;
      while (cs[n] && cs[n] != ';' && cs[n] != ' ' && cs[n] != '\t' && n < PO_MAX_CHARSET - 1) n++;
      // "CHARSET" is the placeholder of an unfilled template.
      if (n && !(n == 7 && !strncmp(cs, "CHARSET", 7))) {
        memcpy(cat->charset, cs, (size_t)n);
        cat->charset[n] = '\0';
      }
    }
  }
  if (Po_HeaderField(header, "Plural-Forms", value, sizeof(value))) {
    char why[128];
    if (!Plural_Parse(value, &cat->plural, why, sizeof(why))) {
      Po_Report(report, PO_WARNING, "%s: invalid Plural-Forms (%s): plural messages stay untranslated",
                name, why);
      // The default rule is in place now, but it may not fit this catalogue's forms, so plural
      // lookups are turned off. Po_Translate does not look at this flag.
      cat->pluralValid = false;
    }
  }
}

// ---------------------------------------------------------------------------
// Second pass: conversion and checks

static bool Po_ValidUTF8(const char *s) {
  const unsigned char *p = (const unsigned char *)s;
  while (*p) {
    unsigned c = *p;
    int extra;
    unsigned min;
    if (c < 0x80) {
      p++;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      extra = 1, min = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2, min = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3, min = 0x10000;
    } else {
      return false;
    }
    // The shift leaves the payload bits of the lead byte: a mask of 0x1f, 0x0f or 0x07 for one,
    // two or three following bytes. For e2 82 ac the value goes from 2 to 0x82 to 0x20ac.
    unsigned cp = c & (0x3f >> extra);
    for (int i = 1; i <= extra; i++) {
      // A NUL fails this test too, so a sequence cut off by the end of the text stops before
      // anything after it is read.
      if ((p[i] & 0xc0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    // min refuses overlong forms: e0 80 80 decodes to 0, below the 0x800 a three-byte form must
    // reach.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

// Converts s into out (NUL-terminated) with the open converter, or checks it when
// there is none. False when the text is not valid in the charset.
static bool Po_Convert(iconv_t cd, const char *s, poBuffer_t *out) {
  // On success the length includes the closing NUL, which Po_Build counts on when it copies the
  // texts.
  out->length = 0;
  size_t inLeft = strlen(s);
  if (cd == (iconv_t)-1) {
    return Po_ValidUTF8(s) && Po_Append(out, s, (int)inLeft) && Po_Append(out, "", 1);
  }
  // One converter serves all the texts, so it goes back to its initial state before each, whatever
  // the last one left behind.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char *in = const_cast<char *>(s);
  for (;;) {
    // Each round has at least 16 free bytes plus 2 per input byte left. When that is too little,
    // iconv stops with E2BIG after moving in and inLeft past what it converted, and the next round
    // carries on.
    if (!Po_Reserve(out, (int)inLeft * 2 + 16)) {
      return false;
    }
    char *o = out->data + out->length;
    size_t outLeft = (size_t)(out->capacity - out->length);
    size_t r = iconv(cd, inLeft ? &in : nullptr, &inLeft, &o, &outLeft);
    out->length = (int)(o - out->data);
    if (r != (size_t)-1 && !inLeft) {
      // Flush any shift state, then end the text.
      if (!Po_Reserve(out, 16)) return false;
      o = out->data + out->length;
      outLeft = (size_t)(out->capacity - out->length);
      if (iconv(cd, nullptr, nullptr, &o, &outLeft) == (size_t)-1) return false;
      out->length = (int)(o - out->data);
      // Later code treats the result as a NUL-terminated string, so a NUL in the middle would cut
      // it short.
      if (memchr(out->data, 0, (size_t)out->length)) return false;
      return Po_Append(out, "", 1) && Po_ValidUTF8(out->data);
    }
    if (r == (size_t)-1 && errno != E2BIG) {
      return false;  // invalid or incomplete sequence
    }
  }
}

// qsort passes its comparer no context, so the block goes through this file-wide pointer. Po_Build
// sets it just around the sort, and only one sort can use it at a time.
static const char *po_sortText;  // the text block of the table being sorted

static int Po_SortCompare(const void *a, const void *b) {
  const poEntry_t *x = (const poEntry_t *)a, *y = (const poEntry_t *)b;
  // strcmp compares bytes as unsigned, the order Po_CompareKey searches by; the two must stay the
  // same.
  int c = strcmp(po_sortText + x->key, po_sortText + y->key);
  if (c) {
    return c;
  }
  // Keys were added to the block in file order, so the smaller offset is the earlier definition.
  // qsort itself promises no order among equals.
  return x->key < y->key ? -1 : x->key > y->key;  // file order among duplicates
}

static void Po_Build(poCatalogue_t *cat, poParser_t *ps) {
  // Below, this value means that the texts are UTF-8 already. A failed iconv_open returns the same
  // value, so that case must leave the function before any text is read.
  iconv_t cd = (iconv_t)-1;
  if (!Po_IsUTF8Name(cat->charset)) {
    cd = iconv_open("UTF-8", cat->charset);
    if (cd == (iconv_t)-1) {
      Po_Report(ps->report, PO_ERROR, "%s: unsupported charset \"%s\"", ps->name, cat->charset);
      return;
    }
  }

  poBuffer_t text = {nullptr, 0, 0};
  poEntry_t *entries = ps->numRaws ? (poEntry_t *)malloc(sizeof(poEntry_t) * (size_t)ps->numRaws) : nullptr;
  int numEntries = 0;
  // Room for context, msgid, plural and 16 strings, 19 in all. The buffers are reused from entry
  // to entry and freed after the loop.
  poBuffer_t conv[2 + 1 + PLURAL_MAX_FORMS] = {};
  if (ps->numRaws && !entries) {
    ps->outOfMemory = true;
  }

  for (int i = 0; entries && i < ps->numRaws; i++) {
    const poRaw_t *r = &ps->raws[i];
    const char *p = ps->raw.data + r->offset;
    const char *context = nullptr, *plural = nullptr;
    if (r->hasContext) {
      context = p;
      p += strlen(p) + 1;
    }
    const char *id = p;
    p += strlen(p) + 1;
    if (r->hasPlural) {
      plural = p;
      p += strlen(p) + 1;
    }
    const char *strs[PLURAL_MAX_FORMS];
    for (int k = 0; k < r->numStrings; k++) {
      strs[k] = p;
      p += strlen(p) + 1;
    }

    // Every text to UTF-8 first, so the checks see what the lookups will give.
    const char *why = nullptr;
    int n = 0;
    const char *sources[2 + 1 + PLURAL_MAX_FORMS];
    if (context) sources[n++] = context;
    sources[n++] = id;
    if (plural) sources[n++] = plural;
    int firstStr = n;
    for (int k = 0; k < r->numStrings; k++) sources[n++] = strs[k];
    for (int k = 0; k < n && !why; k++) {
      if (!Po_Convert(cd, sources[k], &conv[k])) {
        why = cd == (iconv_t)-1 ? "invalid UTF-8" : "text not valid in the catalogue's charset";
      }
    }
    // The converted texts keep the order of sources: the msgid is at 1 with a context and at 0
    // without, and the plural, when there is one, is just before firstStr.
    const char *convId = why ? nullptr : conv[context ? 1 : 0].data;
    const char *convPlural = why || !plural ? nullptr : conv[firstStr - 1].data;
    for (int k = 0; !why && k < r->numStrings; k++) {
      // The forms of a plural entry are all held against msgid_plural, not against msgid.
      if (!Po_SameConversions(plural ? convPlural : convId, conv[firstStr + k].data)) {
        why = "its printf conversions differ from the original's";
      }
    }
    if (why) {
      Po_Report(ps->report, PO_WARNING, "%s:%d: message dropped: %s", ps->name, r->line, why);
      continue;
    }

    poEntry_t *e = &entries[numEntries];
    e->key = text.length;
    bool ok = true;
    if (context) {
      // The length leaves out the NUL, so that context, \x04 and msgid form one string: "menu" and
      // "Open" give "menu\x04Open". Po_CompareKey expects this layout.
      ok = Po_Append(&text, conv[0].data, conv[0].length - 1) && Po_Append(&text, "\x04", 1);
    }
    ok = ok && Po_Append(&text, convId, (int)strlen(convId) + 1);
    e->strings = text.length;
    for (int k = 0; ok && k < r->numStrings; k++) {
      // The lengths include the NULs, so the strings lie end to end and Po_TranslatePlural can
      // step from one to the next.
      ok = Po_Append(&text, conv[firstStr + k].data, conv[firstStr + k].length);
    }
    e->numStrings = r->numStrings;
    if (!ok) {
      // This entry is not counted yet, so the table ends with the last complete one and is still
      // sorted and used.
      ps->outOfMemory = true;
      break;
    }
    numEntries++;
  }
  for (poBuffer_t &b : conv) {
    Po_FreeBuffer(&b);
  }
  if (cd != (iconv_t)-1) {
    iconv_close(cd);
  }

  if (numEntries > 1) {
    po_sortText = text.data;
    qsort(entries, (size_t)numEntries, sizeof(poEntry_t), Po_SortCompare);
    po_sortText = nullptr;
    // The first definition of a message wins; later ones are reported.
    int kept = 1;
    // Duplicates are neighbours after the sort, the earliest first. Keys A, A, B leave kept at 2:
    // the second A equals entries[0] and is skipped, and B moves to slot 1.
    for (int i = 1; i < numEntries; i++) {
      if (!strcmp(text.data + entries[i].key, text.data + entries[kept - 1].key)) {
        Po_Report(ps->report, PO_WARNING, "%s: duplicate message \"%s\" ignored", ps->name,
                  text.data + entries[i].key);
        continue;
      }
      entries[kept++] = entries[i];
    }
    numEntries = kept;
  }
  cat->text = text.data;
  cat->textSize = text.length;
  cat->entries = entries;
  cat->numEntries = numEntries;
}

// Returns null only when the catalogue itself cannot be allocated. Other failures give one with
// fewer messages or none, which the caller still releases with Po_Free.
poCatalogue_t *Po_Load(const char *data, int length, const char *name, poReport_t report) {
  poCatalogue_t *cat = (poCatalogue_t *)calloc(1, sizeof(poCatalogue_t));
  if (!cat) {
    return nullptr;
  }
  if (!name) {
    name = "catalogue";
  }
  Po_ReadHeader(cat, nullptr, name, report);
  if (!data || length <= 0) {
    return cat;
  }
  if (length > PO_MAX_FILE_SIZE) {
    Po_Report(report, PO_ERROR, "%s: larger than %d bytes", name, PO_MAX_FILE_SIZE);
    return cat;
  }

  poParser_t *ps = (poParser_t *)calloc(1, sizeof(poParser_t));
  if (!ps) {
    return cat;
  }
  ps->name = name;
  ps->report = report;
  const char *end = data + length;
  const char *p = data;
  // A byte-order mark is no part of the first line.
  if (length >= 3 && !memcmp(p, "\xef\xbb\xbf", 3)) {
    p += 3;
  }
  while (p < end) {
    const char *lineEnd = (const char *)memchr(p, '\n', (size_t)(end - p));
    if (!lineEnd) {
      lineEnd = end;
    }
    ps->line++;
    Po_Line(ps, p, lineEnd);
    p = lineEnd < end ? lineEnd + 1 : end;
  }
  // No later line closes the last entry, so this call does.
  Po_FinishEntry(ps);

  // Has to come before Po_Build, which picks the converter from cat->charset.
  Po_ReadHeader(cat, ps->hasHeader ? ps->header.data : nullptr, name, report);
  Po_Build(cat, ps);
  if (ps->outOfMemory) {
    Po_Report(report, PO_ERROR, "%s: out of memory", name);
  }

  Po_FreeBuffer(&ps->context);
  Po_FreeBuffer(&ps->id);
  Po_FreeBuffer(&ps->plural);
  for (poBuffer_t &s : ps->strs) {
    Po_FreeBuffer(&s);
  }
  Po_FreeBuffer(&ps->raw);
  Po_FreeBuffer(&ps->header);
  free(ps->raws);
  free(ps);
  return cat;
}

void Po_Free(poCatalogue_t *catalogue) {
  if (!catalogue) {
    return;
  }
  free(catalogue->text);
  free(catalogue->entries);
  free(catalogue);
}

// ---------------------------------------------------------------------------
// Lookups

// Compares a stored key with the key (context, msgid) would have, as strcmp does.
static int Po_CompareKey(const char *key, const char *context, const char *msgid) {
  // Compares as if context, \x04 and msgid were joined, without building that string. Where the
  // key ends first, its NUL differs from the character wanted and stops the loop. The bytes are
  // unsigned to match the sort: 0xc3 must come after 'z'.
  const unsigned char *k = (const unsigned char *)key;
  if (context) {
    for (const unsigned char *c = (const unsigned char *)context; *c; c++, k++) {
      if (*k != *c) return *k < *c ? -1 : 1;
    }
    if (*k != 0x04) return *k < 0x04 ? -1 : 1;
    k++;
  }
  for (const unsigned char *m = (const unsigned char *)msgid; *m; m++, k++) {
    if (*k != *m) return *k < *m ? -1 : 1;
  }
  return *k ? 1 : 0;
}

// Binary search over the sorted keys; an empty catalogue starts with hi at -1 and skips the loop.
static const poEntry_t *Po_Find(const poCatalogue_t *cat, const char *context, const char *msgid) {
  if (!cat || !msgid || (!msgid[0] && !context)) {
    return nullptr;  // "" alone names the header, which is no message
  }
  int lo = 0, hi = cat->numEntries - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = Po_CompareKey(cat->text + cat->entries[mid].key, context, msgid);
    if (!c) return &cat->entries[mid];
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

// Gives the first string of the entry, so form 0 for a plural entry. The pointer leads into the
// catalogue's own text and is valid until Po_Free.
const char *Po_Translate(const poCatalogue_t *catalogue, const char *context, const char *msgid) {
  const poEntry_t *e = Po_Find(catalogue, context, msgid);
  return e ? catalogue->text + e->strings : nullptr;
}

const char *Po_TranslatePlural(const poCatalogue_t *catalogue, const char *context, const char *msgid,
                               unsigned long n) {
  const poEntry_t *e = Po_Find(catalogue, context, msgid);
  if (!e || !catalogue->pluralValid) {
    return nullptr;
  }
  int form = Plural_Evaluate(&catalogue->plural, n);
  // The header's nplurals and the entry's own strings can differ: with nplurals=3 and only
  // msgstr[0] and msgstr[1], form 2 has no text and gives null.
  if (form < 0 || form >= e->numStrings) {
    return nullptr;
  }
  const char *s = catalogue->text + e->strings;
  for (int i = 0; i < form; i++) {
    s += strlen(s) + 1;
  }
  // An empty form is a translation nobody wrote.
  return s[0] ? s : nullptr;
}
