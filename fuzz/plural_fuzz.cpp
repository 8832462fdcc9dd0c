// Parses arbitrary bytes as a Plural-Forms value and evaluates it over a range of
// counts: never a crash, never a form outside nplurals.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/plural.h"
#include "fuzz_support.h"

static int OneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  // Inputs without the settings mostly test the prefix; give them one.
  if (text.find("nplurals") == std::string::npos) text = "nplurals=3; plural=" + text;
  pluralForms_t forms;
  char error[64];
  bool ok = Plural_Parse(text.c_str(), &forms, error, sizeof(error));
  if (forms.numForms < 1 || forms.numForms > PLURAL_MAX_FORMS) abort();
  if (!ok && Plural_Evaluate(&forms, 1) != 0) abort();  // the default stands
  for (unsigned long n = 0; n < 130; n++) {
    int form = Plural_Evaluate(&forms, n);
    if (form < -1 || form >= forms.numForms) abort();
  }
  for (unsigned long n : {1000ul, 1000000ul, 0x7ffffffful, 0xfffffffful, ~0ul}) {
    int form = Plural_Evaluate(&forms, n);
    if (form < -1 || form >= forms.numForms) abort();
  }
  return 0;
}

FUZZ_TARGET(OneInput)
