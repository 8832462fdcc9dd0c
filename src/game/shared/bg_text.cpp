/*
 * Quotes, slices and copies text, compares names for table lookups and picks emoticon names out of
 * a folder listing. Quoted text and slices live in static storage that later calls overwrite, so a
 * caller that keeps one must copy it; BG_CopyString hands out pool memory instead. The emoticon
 * scan fills an array the caller owns.
 */
#include "shared/bg_text.h"

#include <cstring>

#include "g_local.h"

const char *G_QuoteString(const char *text) {
  static char buffers[QUOTE_BUFFERS][QUOTE_CHARS];
  static int next;
  char *buffer = buffers[next];
  next = (next + 1) % QUOTE_BUFFERS;
  trap_QuoteString(text, buffer, QUOTE_CHARS);
  return buffer;
}

// A null text, an n of 1 or less, or an offset outside the text gives the empty string. Otherwise
// count is the least of n - 1, the buffer's room and the text left: "abcdef" with offset 2 and n 4
// gives "cde". The memset supplies the NUL.
const char *BG_SliceString(const char *text, int offset, int n) {
  static char slice[SLICE_CHARS];
  memset(slice, 0, sizeof(slice));
  if (!text || offset < 0 || n <= 1) return slice;
  size_t length = strlen(text);
  if ((size_t)offset >= length) return slice;
  size_t count = (size_t)n - 1;
  if (count > sizeof(slice) - 1) count = sizeof(slice) - 1;
  if (count > length - (size_t)offset) count = length - (size_t)offset;
  memcpy(slice, text + offset, count);
  return slice;
}

char *BG_CopyString(const char *text) {
  size_t length = strlen(text);
  char *copy = (char *)BG_Alloc(length + 1);
  memcpy(copy, text, length + 1);
  return copy;
}

int G_CompareCommandName(const void *key, const void *row) {
  if (!row) return -1;
  return Zu_stricmp((const char *)key, *(const char *const *)row);
}

// "NAME_Nx1.tga": the underscore eighth and the digit seventh from the end.
#define EMOTICON_SUFFIX_LEN 8

int BG_ScanEmoticons(emoticonName_t *names, int room) {
  char list[EMOTICON_LIST_CHARS];
  int count = trap_ListFiles("emoticons", "x1.tga", list, sizeof(list));
  int stored = 0;
  const char *file = list;
  for (int i = 0; i < count && stored < room; i++, file += strlen(file) + 1) {
    int length = (int)strlen(file);
    // "grin_1x1.tga" has 12 characters: the underscore is at 4, the digit at 5, and the name keeps
    // 4. The + 1 demands a name of at least one character.
    if (length < EMOTICON_SUFFIX_LEN + 1 || file[length - EMOTICON_SUFFIX_LEN] != '_' ||
        file[length - 7] < '1' || file[length - 7] > '9') {
      G_Printf("^3skipping invalidly named emoticon \"%s\"\n", file);
      continue;
    }
    int nameLength = length - EMOTICON_SUFFIX_LEN;
    if (nameLength > MAX_EMOTICON_NAME_LEN) {
      G_Printf("^3emoticon file name \"%s\" too long (>%d)\n", file, MAX_EMOTICON_NAME_LEN + EMOTICON_SUFFIX_LEN);
      continue;
    }
    fileHandle_t f;
    if (trap_OpenFile(va("emoticons/%s", file), &f, FS_READ) < 0 || !f) {
      G_Printf("^3could not open \"emoticons/%s\"\n", file);
      continue;
    }
    trap_CloseFile(f);
    memcpy(names[stored], file, (size_t)nameLength);
    names[stored][nameLength] = '\0';
    stored++;
  }
  return stored;
}
