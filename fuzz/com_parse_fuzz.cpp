// Tokenises arbitrary text with both tokenisers, in both line-break modes, checking
// that each call advances or ends the text and that tokens stay within their limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zu_shared.h"
#include "fuzz_support.h"

static void Drain(char *(*parse)(const char **, bool), const char *text, bool lineBreaks) {
  const char *cursor = text;
  // Each call consumes at least one character or ends the text, except one empty token
  // at a line break; twice the length plus a margin bounds the loop.
  size_t limit = 2 * strlen(text) + 4;
  for (size_t i = 0; cursor && i < limit; i++) {
    const char *before = cursor;
    char *token = parse(&cursor, lineBreaks);
    if (strlen(token) >= MAX_TOKEN_CHARS) abort();
    if (cursor && (cursor < text || cursor > text + strlen(text))) abort();
    if (cursor == before && *token) abort();
  }
  if (cursor) abort();  // the text must end within the bound
}

static char *SimpleExt(const char **p, bool lb) { return COM_ParseSimpleExt(p, lb); }
static char *Ext(const char **p, bool lb) { return COM_ParseExt(p, lb); }

static int OneInput(const uint8_t *data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  for (bool lineBreaks : {true, false}) {
    Drain(SimpleExt, text.data(), lineBreaks);
    Drain(Ext, text.data(), lineBreaks);
  }
  std::vector<char> stripped(text);
  if (Com_StripComments(stripped.data()) != static_cast<int>(strlen(stripped.data()))) abort();
  return 0;
}

FUZZ_TARGET(OneInput)
