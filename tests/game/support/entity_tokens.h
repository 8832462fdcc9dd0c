// Tokens of a map's entity text as the engine hands them to the game: white space
// and comments skipped, a quoted token taken whole (without its quotes).
#ifndef GAME_SUPPORT_ENTITY_TOKENS_H
#define GAME_SUPPORT_ENTITY_TOKENS_H

#include <string>

// The token at *cursor, which moves past it; false once the text is used up.
bool NextEntityToken(const std::string &text, size_t *cursor, std::string *token);

#endif
