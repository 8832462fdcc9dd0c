// The Unicode tables behind the character-class lookups, generated from ICU by
// tools/unicode_tables into g_unicode_tables.cpp. Each table is sorted.
#ifndef GAME_G_UNICODE_H
#define GAME_G_UNICODE_H

#include <cstdint>

// The code points first <= c < end.
typedef struct {
  int32_t first;
  int32_t end;
} unicodeRange_t;

typedef struct {
  int32_t upper;
  int32_t lower;
} unicodeCasePair_t;

extern const unicodeRange_t zu_unicodeUpper[];   // general category Lu
extern const int zu_numUnicodeUpper;
extern const unicodeRange_t zu_unicodeLetter[];  // L*
extern const int zu_numUnicodeLetter;
extern const unicodeRange_t zu_unicodeDigit[];   // Nd
extern const int zu_numUnicodeDigit;
extern const unicodeCasePair_t zu_unicodeLower[];  // by upper, where lower differs
extern const int zu_numUnicodeLower;

#endif
