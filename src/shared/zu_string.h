// String routines shared by the engine and the game module: bounded copies and
// comparisons, formatting into bounded buffers and a rotating pool, the two text
// tokenisers, colour codes, file-name helpers, wildcard matching and UTF-8.
//
// Routines with static result buffers (va, the tokenisers, Zu_CleanUTF8,
// Zu_UTF8EncodeChar) belong to the main thread; a result stays valid only until its
// buffer is reused. The copies and comparisons keep no state.
#ifndef ZU_STRING_H
#define ZU_STRING_H

#include "zu_shared.h"

// Limits.
#define VA_POOL_CHARS 32000           // the va pool and its formatting buffer
#define STRREPLACE_MAX_CHARS 32000    // Zu_strreplace handles dest shorter than this
#define STRCMP_MAX_CHARS 99999        // Zu_stricmp compares at most this many chars
#define UTF8_ENCODE_BUFFERS 2         // rotating results of Zu_UTF8EncodeChar
#define UTF8_MAX_SEQUENCE 4           // bytes of one encoded character
#define FILTER_PATH_CHARS 63          // Com_FilterPath and Com_AppendDefaultExtension cut here

// ---- Colour codes ----
#define COLOR_ESCAPE '^'
#define COLOR_COUNT 32

// A colour code is '^' followed by '*' or a byte from '0' to 'o' other than '^'.
inline bool Zu_IsColorCode(const char *p) {
  return p && p[0] == COLOR_ESCAPE &&
         (p[1] == '*' || (p[1] >= '0' && p[1] <= 'o' && p[1] != COLOR_ESCAPE));
}
// '*' is the caller's default colour and has no entry of its own.
inline int ColorIndex(int c) { return (c - '0') & (COLOR_COUNT - 1); }

extern const vec4_t colorTable[COLOR_COUNT];

// ---- Copies, comparisons, searches ----
// Copy at most size - 1 chars, NUL-fill the rest, always terminate. Null arguments
// or a size below 1 are drop errors (fatal errors for the Fatal form).
void Zu_strncpyz(char *dest, const char *src, int size);
void Zu_strncpyzFatal(char *dest, const char *src, int size);
// Append src within size bytes of dest; a dest already size or more long is fatal.
void Zu_strcat(char *dest, int size, const char *src);

// -1, 0 or 1; a null string sorts first and two nulls are equal.
int Zu_strncmp(const char *s1, const char *s2, int n);
int Zu_strnicmp(const char *s1, const char *s2, int n);
int Zu_stricmp(const char *s1, const char *s2);

char *Zu_strlwr(char *s);
// Last occurrence of c (the terminator for c == 0), or null.
const char *Zu_strrchr(const char *s, int c);
inline char *Zu_strrchr(char *s, int c) {
  return const_cast<char *>(Zu_strrchr(static_cast<const char *>(s), c));
}
// First occurrence of find ignoring ASCII case; s itself for an empty find.
const char *Zu_stristr(const char *s, const char *find);
inline char *Zu_stristr(char *s, const char *find) {
  return const_cast<char *>(Zu_stristr(static_cast<const char *>(s), find));
}
const char *Com_FindSubstring(const char *s, const char *find, bool caseSensitive);
int Com_CountChar(const char *s, char c);

// Replace the first occurrence of find in dest (a buffer of size bytes) by replace.
// 1 when replaced, 0 when find is absent.
int Zu_strreplace(char *dest, int size, const char *find, const char *replace);

// Parse s as a C floating-point number and truncate it to int (clamped to the int
// range first). True only when the whole, non-empty string was used.
bool Zu_ParseInt(const char *s, int *out);
// "0x" followed by hex digits; -1 for null, a missing "0x" or any other character.
int Com_HexToInt(const char *s);

// ---- Formatting ----
// Returns the length written; on overflow prints a warning, truncates and returns
// size (output exactly size chars long) or -1 (longer).
int Com_sprintf(char *dest, int size, const char *fmt, ...) ZU_PRINTF(3, 4);
// Formats into the rotating pool; the result lives until the pool wraps over it.
char *va(const char *fmt, ...) ZU_PRINTF(1, 2);

// ---- Tokenisers ----
// Each returns the shared token buffer (at most MAX_TOKEN_CHARS - 1 chars) and
// advances *data_p; at the end of the text *data_p becomes null and "" is returned.
char *COM_ParseSimpleExt(const char **data_p, bool allowLineBreaks);
// Line breaks the simple tokeniser has consumed (white space, comments and quoted
// text alike). Nothing resets it but its readers: the game's parse reports start it
// at 0 for each file they read.
extern int com_parseLines;
char *COM_ParseSimple(const char **data_p);
char *COM_ParseExt(const char **data_p, bool allowLineBreaks);

// ---- Text and names ----
// Removes // and /* */ comments in place (quotes are not recognised); new length.
int Com_StripComments(char *text);
// Drops colour codes and control characters (below space, and DEL) in place.
void Zu_StripColorCodes(char *s);
// A cleaned copy with invalid UTF-8 dropped, valid until the next call.
char *Zu_CleanUTF8(const char *s);
// Removes leading dots and characters unsafe in file names, in place.
char *Com_CleanFileName(char *s);
// The text after the last dot of the file name, or "".
const char *Com_FileExtension(const char *path);
void Com_RemoveExtension(const char *in, char *out, int size);
void Com_AppendDefaultExtension(char *path, int size, const char *extension);
// The first character not in delimiters.
const char *Com_SkipDelimiters(const char *s, const char *delimiters);
// The position after the n-th run of delimiters, or s when there are fewer.
const char *Com_SkipFields(const char *s, int n, const char *delimiters);
// The string hash client and server agree on (first n chars or up to the NUL).
int Com_StringHash(const char *s, int n);
// Swaps the two low bytes of x.
int16_t Com_SwapShort(int16_t x);
// '*', '?', "[[" for '[', and sets "[a-z]"; succeeds once the filter is used up.
bool Com_WildcardMatch(const char *filter, const char *name, bool caseSensitive);

// ---- UTF-8 ----
int Zu_UTF8SequenceLength(const char *p);   // 1 to 4, stops early at a NUL; 0 for null
int Zu_UTF8EncodedLength(int codePoint);    // 1 to 4; 0 above U+10FFFF
int Zu_UTF8CharCount(const char *s);
int Zu_UTF8DecodeChar(const char *p);
// The encoding in one of two rotating buffers; "" above U+10FFFF.
const char *Zu_UTF8EncodeChar(int codePoint);
// The bytes of one character, first byte lowest.
int Zu_UTF8PackToInt(const char *p);

#endif
