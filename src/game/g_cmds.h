// Routines the player commands share with the rest of the game: copies of a text
// without colour codes or control characters, the comparison form of names, joined
// arguments and flood protection.
#ifndef GAME_G_CMDS_H
#define GAME_G_CMDS_H

#define CONCAT_ARGS_CHARS 1024  // the joined arguments, with the NUL

// Colour codes are left out while stripping is on: byte 15 turns it on, 14 off
// (neither is copied); it starts on. At most size - 1 bytes, always terminated.
void G_StripColorCodes(const char *in, char *out, int size);
// Keeps the bytes of value 32 and above and newlines; at most size - 1 bytes.
void G_StripControlChars(const char *in, char *out, int size);
// The form every name comparison uses: letters and digits only, lower case, UTF-8.
void G_NormalizeName(const char *in, char *out, int size);
// Arguments start .. last joined by single spaces, in one static buffer; an
// argument that would carry the text past 1022 characters ends it.
const char *G_ConcatArgs(int start);
// The same with each argument quoted for a command line.
const char *G_ConcatQuotedArgs(int start);
// 0 when the player's message may go; else the ms it must still wait (it is told).
int G_CheckFlood(gentity_t *ent);

#endif
