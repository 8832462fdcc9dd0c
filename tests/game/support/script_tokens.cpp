/*
 * Cuts a script text into tokens, one for each call of Next. SkipSpace first moves past white
 * space and comments, then the first character decides the kind of token. Both advance the same
 * position and line count, which never go back.
 */
#include "support/script_tokens.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

ScriptTokens::ScriptTokens(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {}

void ScriptTokens::SkipSpace() {
  const std::string &t = text_;
  while (at_ < t.size()) {
    if (t[at_] == '\n') {
      line_++;
      at_++;
    } else if ((unsigned char)t[at_] <= ' ') {
      at_++;
    } else if (t.compare(at_, 2, "//") == 0) {
      while (at_ < t.size() && t[at_] != '\n') at_++;
    } else if (t.compare(at_, 2, "/*") == 0) {
      size_t end = t.find("*/", at_ + 2);
      // A comment that is never closed runs to the end of the text.
      end = end == std::string::npos ? t.size() : end + 2;
      for (; at_ < end; at_++)
        if (t[at_] == '\n') line_++;
    } else {
      return;
    }
  }
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The cast keeps bytes above 127 from counting as white space. A slash does not end a word, so
// a//b is one word.
static bool EndsWord(char c) { return (unsigned char)c <= ' ' || c == '{' || c == '}' || c == '"'; }

bool ScriptTokens::Next(sourceToken_t *token) {
  memset(token, 0, sizeof(*token));
  SkipSpace();
  if (at_ >= text_.size()) return false;
  // Taken before the token is read, so a string over several lines reports its first.
  tokenLine_ = line_;

  const std::string &t = text_;
  std::string text;
  char c = t[at_];
  if (c == '{' || c == '}') {
    token->type = TOKEN_PUNCTUATION;
    token->subtype = c == '{' ? P_BRACEOPEN : P_BRACECLOSE;
    text = c;
    at_++;
  } else if (c == '"') {
    for (at_++; at_ < t.size() && t[at_] != '"'; at_++) {
      if (t[at_] == '\n') line_++;
      text += t[at_];
    }
    if (at_ < t.size()) at_++;
    token->type = TOKEN_STRING;
  } else if (IsDigit(c)) {
    bool isFloat = false;
    // Only one point is accepted: 1.2.3 gives the number 1.2 and then the word .3. A minus sign is
    // no digit, so -5 is a word.
    for (; at_ < t.size() && (IsDigit(t[at_]) || (t[at_] == '.' && !isFloat)); at_++) {
      if (t[at_] == '.') isFloat = true;
      text += t[at_];
    }
    errno = 0;
    long value = strtol(text.c_str(), nullptr, 10);
    // Too large a number is held at INT_MAX: 3000000000 becomes 2147483647. For 2.75 strtol stops
    // at the point and gives 2.
    if (errno == ERANGE || value > INT_MAX) value = INT_MAX;
    token->type = TOKEN_NUMBER;
    token->subtype = NUMBER_DECIMAL | (isFloat ? NUMBER_FLOAT : NUMBER_INTEGER);
    token->intvalue = (int32_t)value;
    token->floatvalue = strtof(text.c_str(), nullptr);
  } else {
    for (; at_ < t.size() && !EndsWord(t[at_]); at_++) text += t[at_];
    token->type = TOKEN_NAME;
  }
  // One byte stays free for the terminating zero left by the memset.
  if (text.size() >= sizeof(token->string)) text.resize(sizeof(token->string) - 1);
  memcpy(token->string, text.data(), text.size());
  if (token->type != TOKEN_NUMBER && token->type != TOKEN_PUNCTUATION) token->subtype = (int32_t)text.size();
  return true;
}
