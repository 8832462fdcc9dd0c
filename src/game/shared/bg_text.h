// Text helpers the game shares: quoting text for command lines, slices, copies in
// the game pool, command-table lookups, and the emoticons available to chat.
#ifndef GAME_BG_TEXT_H
#define GAME_BG_TEXT_H

#include "zu_shared.h"

#define QUOTE_BUFFERS 4          // rotating results of G_QuoteString
#define QUOTE_CHARS 1024         // one result, with its NUL
#define SLICE_CHARS 1024         // the result of BG_SliceString, with its NUL

#define MAX_EMOTICONS 64
#define MAX_EMOTICON_NAME_LEN 16
#define EMOTICON_LIST_CHARS 1600  // the listing of the "emoticons" folder

typedef char emoticonName_t[MAX_EMOTICON_NAME_LEN + 1];

// The text quoted for a command line by the engine, in the next of QUOTE_BUFFERS
// buffers: a result stays valid for the three calls that follow.
const char *G_QuoteString(const char *text);
// At most n - 1 characters of text from offset, in one static buffer.
const char *BG_SliceString(const char *text, int offset, int n);
// A copy in the game pool.
char *BG_CopyString(const char *text);
// For bsearch over a table sorted by name: the key against a row whose first field
// is its name, without regard to case. A null row sorts after every key.
int G_CompareCommandName(const void *key, const void *row);

// Fills names with the emoticons found as "emoticons/NAME_Nx1.tga" (N 1-9), at most
// room of them; returns how many.
int BG_ScanEmoticons(emoticonName_t *names, int room);

#endif
