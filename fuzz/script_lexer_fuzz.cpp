// Script lexer over arbitrary text: every token fits its buffer, numbers carry
// exactly one of the float and integer bits, and lines only move forward.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "common/script_lexer.h"
#include "fuzz_support.h"

static char fuzz_printBuffer[4096];

static int OneInput(const uint8_t *data, size_t size) {
  Com_BeginRedirect(fuzz_printBuffer, sizeof(fuzz_printBuffer), Fuzz_DiscardPrints);
  scriptFile_t *script = Script_LoadMemory(reinterpret_cast<const char *>(data), (int)size, "fuzz");
  scriptToken_t token;
  int line = 1;
  while (Script_ReadToken(script, &token)) {
    if (strlen(token.text) >= MAX_TOKEN_CHARS || token.line < line || token.linesCrossed < 0) {
      abort();
    }
    line = token.line;
    if (token.type == TOKEN_NUMBER &&
        !(token.subtype & NUMBER_FLOAT) == !(token.subtype & NUMBER_INTEGER)) {
      abort();
    }
    if (token.type == TOKEN_PUNCTUATION && !Script_PunctuationText(token.subtype)) {
      abort();
    }
  }
  if (script->scriptP < script->buffer || script->scriptP > script->endP) {
    abort();
  }
  Script_Free(script);
  Com_EndRedirect();
  return 0;
}

FUZZ_TARGET(OneInput)
