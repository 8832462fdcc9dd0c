// Command tokeniser: plain and substituting tokenising, unquoting, the raw argument
// walk, and the quoting round trip (any text quoted by Cmd_QuoteString must
// tokenise back to exactly itself while it fits the quote buffer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cmd.h"
#include "common/cvar.h"
#include "fuzz_support.h"

static void Init() {
  Cvar_Get("v", "a b;c \"d\" $v$ //e \\", 0);
  Cvar_Get("w", "plain", 0);
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;

  std::string text(reinterpret_cast<const char *>(data), size);
  const char *s = text.c_str();  // stops at the first NUL, as every caller's text does

  for (bool substitute : {false, true}) {
    Cmd_TokenizeStringEx(s, substitute);
    if (Cmd_Argc() < 0 || Cmd_Argc() > CMD_MAX_ARGS) {
      abort();
    }
    for (int i = 0; i <= Cmd_Argc(); i++) {
      if (strlen(Cmd_Argv(i)) >= CMD_MAX_LINE_CHARS) {
        abort();
      }
    }
    for (int i = 0; i <= Cmd_Argc(); i++) {
      Cmd_RawArgsFrom(i);
    }
    if (strlen(Cmd_Args()) >= CMD_MAX_LINE_CHARS) {
      abort();
    }
  }

  if (strlen(Cmd_UnquoteString(s)) >= CMD_QUOTE_CHARS) {
    abort();
  }

  // Escaping at most doubles the text, so this much always fits whole.
  if (strlen(s) < CMD_QUOTE_CHARS / 2 - 2) {
    std::string original(s);
    Cmd_TokenizeString(Cmd_QuoteString(s));
    if (Cmd_Argc() != 1 || original != Cmd_Argv(0)) {
      abort();
    }
  } else if (strlen(Cmd_QuoteString(s)) >= CMD_QUOTE_CHARS) {
    abort();
  }
  return 0;
}

FUZZ_TARGET(OneInput)
