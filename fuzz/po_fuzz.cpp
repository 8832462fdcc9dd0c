// Loads arbitrary bytes as a message catalogue and looks up what it found: every
// loaded entry must be found again by its own key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/po.h"
#include "fuzz_support.h"

static void Ignore(int, const char *text) {
  if (!text || !text[0] || text[strlen(text) - 1] != '\n') abort();
}

static int OneInput(const uint8_t *data, size_t size) {
  poCatalogue_t *cat = Po_Load(reinterpret_cast<const char *>(data), (int)size, "fuzz.po", Ignore);
  if (!cat) return 0;
  for (int i = 0; i < cat->numEntries; i++) {
    const poEntry_t &e = cat->entries[i];
    std::string key = cat->text + e.key;
    size_t sep = key.find('\x04');
    std::string context = sep == std::string::npos ? "" : key.substr(0, sep);
    std::string id = sep == std::string::npos ? key : key.substr(sep + 1);
    // The split does not matter: context, separator and msgid make the same key.
    if (Po_Translate(cat, sep == std::string::npos ? nullptr : context.c_str(), id.c_str()) !=
        cat->text + e.strings)
      abort();
    for (unsigned long n : {0ul, 1ul, 2ul, 5ul, 11ul, 21ul, 101ul, 0xfffffffful}) {
      Po_TranslatePlural(cat, sep == std::string::npos ? nullptr : context.c_str(), id.c_str(), n);
    }
  }
  Po_Translate(cat, nullptr, "a");
  Po_Free(cat);
  return 0;
}

FUZZ_TARGET(OneInput)
