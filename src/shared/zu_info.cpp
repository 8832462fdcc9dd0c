/*
 * Reads and edits info strings, flat texts of the form \key\value\key\value, in place and without
 * allocation. Lookup and removal walk the pairs through one shared scanner that only marks spans
 * in the string, and setting a key is a removal followed by an append at the end. Lookups answer
 * from a rotating set of static buffers, so a result lasts only until later calls come round to
 * its buffer again.
 */
#include "zu_info.h"

#include <cstring>

#include "zu_string.h"

static char infoValues[INFO_VALUE_BUFFERS][BIG_INFO_VALUE];
static int infoNextValue;
static char infoPair[BIG_INFO_STRING];

// The length test comes first, so "na" never matches "name" although the segment is not
// NUL-terminated.
static bool KeyEquals(const char *segment, size_t segmentLen, const char *key) {
  return strlen(key) == segmentLen && Zu_strnicmp(segment, key, static_cast<int>(segmentLen)) == 0;
}

// One pair of an info string, located in place.
typedef struct {
  const char *start;     // the pair's leading backslash, or its key without one
  const char *key;
  size_t keyLen;
  const char *value;
  size_t valueLen;
  const char *end;       // the backslash after the value, or the NUL
} infoPairSpan_t;

// Finds the pair at s; false when no complete key is left.
static bool NextPair(const char *s, infoPairSpan_t *pair) {
  // The leading backslash is optional: "a\1" and "\a\1" both give key "a" and value "1". A
  // trailing key with no backslash after it ends the scan.
  pair->start = s;
  if (*s == '\\') s++;
  const char *sep = strchr(s, '\\');
  if (!sep) return false;
  pair->key = s;
  pair->keyLen = static_cast<size_t>(sep - s);
  pair->value = sep + 1;
  pair->valueLen = strcspn(pair->value, "\\");
  pair->end = pair->value + pair->valueLen;
  return true;
}

const char *Info_ValueForKey(const char *s, const char *key) {
  if (!s || !key) return "";
  if (strnlen(s, BIG_INFO_STRING) > INFO_MAX_READ_CHARS)
    Com_Error(ERR_DROP, "Info_ValueForKey: oversize infostring [%s] [%s]", s, key);

  char *value = infoValues[infoNextValue];
  infoNextValue = (infoNextValue + 1) % INFO_VALUE_BUFFERS;
  value[0] = '\0';

  infoPairSpan_t pair;
  while (NextPair(s, &pair)) {
    if (KeyEquals(pair.key, pair.keyLen, key)) {
      memcpy(value, pair.value, pair.valueLen);
      value[pair.valueLen] = '\0';
      return value;
    }
    if (!*pair.end) break;
    s = pair.end;
  }
  // An absent key and a key with an empty value both give an empty string.
  return value;
}

void Info_RemoveKey(char *s, const char *key, bool big) {
  if (!s || !key) return;
  size_t limit = big ? BIG_INFO_STRING : MAX_INFO_STRING;
  if (strnlen(s, limit) >= limit)
    Com_Error(ERR_DROP, "Info_RemoveKey: oversize infostring [%s] [%s]", s, key);
  if (strchr(key, '\\')) return;

  const char *cursor = s;
  infoPairSpan_t pair;
  while (NextPair(cursor, &pair)) {
    if (KeyEquals(pair.key, pair.keyLen, key)) {
      // Rebuilds a writable pointer from the offset. Removing "a" from "\a\1\b\2" moves "\b\2" and
      // its NUL to the front.
      char *start = s + (pair.start - s);
      memmove(start, pair.end, strlen(pair.end) + 1);
      return;
    }
    if (!*pair.end) break;
    cursor = pair.end;
  }
}

void Info_SetValueForKey(char *s, const char *key, const char *value, bool big) {
  if (!s || !key) return;
  size_t limit = big ? BIG_INFO_STRING : MAX_INFO_STRING;
  size_t len = strnlen(s, limit);
  if (len >= limit)
    Com_Error(ERR_DROP, "Info_SetValueForKey: oversize infostring [%s] [%s] [%s]", s, key,
              value ? value : "");

  const char *v = value ? value : "";
  if (strchr(key, '\\') || strchr(v, '\\')) {
    Com_Printf("Can't use keys or values with a \\\n");
    return;
  }
  if (strchr(key, ';') || strchr(v, ';')) {
    Com_Printf("Can't use keys or values with a semicolon\n");
    return;
  }
  if (strchr(key, '"') || strchr(v, '"')) {
    Com_Printf("Can't use keys or values with a \"\n");
    return;
  }

  // Removing first frees the old pair's room for the new one, so a refusal for length below leaves
  // the key absent. An empty value just removes the key.
  Info_RemoveKey(s, key, big);
  if (!*v) return;

  // Measured whole before formatting, so a pair too long for the limit is refused
  // rather than stored cut short.
  size_t pairLen = 2 + strlen(key) + strlen(v);
  len = strlen(s);
  // For "name" and "bob" pairLen is 2 + 4 + 3 = 9; a sum equal to the limit is refused because the
  // NUL needs a byte.
  if (len + pairLen >= limit) {
    Com_Printf("Info string length exceeded\n");
    return;
  }
  Com_sprintf(infoPair, sizeof(infoPair), "\\%s\\%s", key, v);
  memcpy(s + len, infoPair, pairLen + 1);
}

// Copies without bounds, so both buffers must hold the longest possible part. The head stops on
// the next backslash or the NUL; an empty key at the NUL tells a caller to stop.
void Info_ReadNextPair(const char **head, char *key, char *value) {
  key[0] = value[0] = '\0';
  if (!head || !*head) return;
  const char *s = *head;
  if (*s == '\\') s++;
  size_t keyLen = strcspn(s, "\\");
  memcpy(key, s, keyLen);
  key[keyLen] = '\0';
  s += keyLen;
  if (*s) {
    s++;
    size_t valueLen = strcspn(s, "\\");
    memcpy(value, s, valueLen);
    value[valueLen] = '\0';
    s += valueLen;
  }
  *head = s;
}

bool Info_Validate(const char *s) {
  if (!s) return false;
  size_t length = 0;
  for (const char *p = s; *p; p++, length++) {
    // The cast keeps bytes above 127 from counting as negative and failing as control characters.
    if (length >= MAX_INFO_STRING - 1 || *p == '"' || *p == ';' || (unsigned char)*p < ' ') return false;
  }
  return true;
}
