/*
 * Splits entity text into tokens, one per call, with the caller's cursor as the only state kept
 * between calls.
 */
#include "support/entity_tokens.h"

bool NextEntityToken(const std::string &t, size_t *cursor, std::string *token) {
  size_t &i = *cursor;
  token->clear();
  for (;;) {
    while (i < t.size() && (unsigned char)t[i] <= ' ') i++;
    // At the end of the text compare matches nothing and the loop ends; a cursor beyond it would
    // throw.
    if (t.compare(i, 2, "//") == 0) {
      while (i < t.size() && t[i] != '\n') i++;
    } else if (t.compare(i, 2, "/*") == 0) {
      size_t end = t.find("*/", i + 2);
      i = end == std::string::npos ? t.size() : end + 2;
    } else {
      break;
    }
  }
  if (i >= t.size()) return false;
  if (t[i] == '"') {
    for (i++; i < t.size() && t[i] != '"'; i++) *token += t[i];
    if (i < t.size()) i++;
  } else {
    for (; i < t.size() && (unsigned char)t[i] > ' '; i++) *token += t[i];
  }
  return true;
}
