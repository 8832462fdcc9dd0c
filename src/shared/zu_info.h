// Info strings: key/value settings in one line, "\key\value\key\value". Userinfo,
// serverinfo, systeminfo and the connectionless status answers use them. Keys match
// without regard to ASCII case; keys and values may not hold '\\', ';' or '"'.
#ifndef ZU_INFO_H
#define ZU_INFO_H

#include "zu_shared.h"

// Limits: a normal string is shorter than MAX_INFO_STRING (NUL included), a big one
// shorter than BIG_INFO_STRING; Info_ValueForKey reads up to INFO_MAX_READ_CHARS.
#define INFO_MAX_READ_CHARS (BIG_INFO_STRING - 1)
#define INFO_VALUE_BUFFERS 2  // rotating results of Info_ValueForKey

// The value of key, or "" when absent or either argument is null. The result stays
// valid until the second following call.
const char *Info_ValueForKey(const char *s, const char *key);
// Removes the first pair whose key matches.
void Info_RemoveKey(char *s, const char *key, bool big);
// Replaces (at the end) or adds the pair; an empty or null value only removes it.
// Forbidden characters and overflow are printed refusals.
void Info_SetValueForKey(char *s, const char *key, const char *value, bool big);
// False for a string of MAX_INFO_STRING characters or more, or one that holds '"',
// ';' or a control byte: a key or value with them would change what the string
// says wherever it is quoted or parsed.
bool Info_Validate(const char *s);
// Reads the pair at *s into key and value and leaves *s on the backslash after it, or
// on the NUL. key and value must each hold as many bytes as the info string.
void Info_ReadNextPair(const char **s, char *key, char *value);

#endif
