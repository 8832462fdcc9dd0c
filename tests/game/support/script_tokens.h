// A small tokenizer that stands in for the engine's script precompiler where the
// game's tests and fuzz targets serve the script-source calls: words, double-quoted
// strings (handed out without their quotes), numbers, braces and line numbers;
// white space and "//" and "/* */" comments separate tokens. No directives, no
// other punctuation: a word runs up to white space, a brace or a quote.
//
// Plain C++ with no test framework, so that the fuzz targets can build it too.
#ifndef GAME_SUPPORT_SCRIPT_TOKENS_H
#define GAME_SUPPORT_SCRIPT_TOKENS_H

#include <string>

#include "zu_script.h"

class ScriptTokens {
 public:
  ScriptTokens(std::string name, std::string text);

  // The next token, filled as the engine fills the module's record; false at the
  // end of the text (the record is then cleared).
  bool Next(sourceToken_t *token);
  const std::string &Name() const { return name_; }
  // The line of the last token read; 1 before the first.
  int Line() const { return tokenLine_; }

 private:
  void SkipSpace();

  std::string name_;
  std::string text_;
  size_t at_ = 0;
  int line_ = 1;
  int tokenLine_ = 1;
};

#endif
