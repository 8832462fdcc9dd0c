// Arbitrary text as an address mask: parsing stays within the text and the record,
// keeps a terminated text of at most 43 characters and a prefix within the family's
// length, and a parsed mask contains its own address. Two masks from one input
// compare without reading past their records.
#include <cstdint>
#include <cstring>
#include <string>

#include "game_fuzz_support.h"

static void Check(const addrMask_t &m, bool parsed) {
  if (!memchr(m.text, '\0', sizeof(m.text))) abort();
  if (!parsed) return;
  int full = m.family == ADDRESS_IPV4 ? IPV4_MASK_BITS : IPV6_MASK_BITS;
  if (m.family != ADDRESS_IPV4 && m.family != ADDRESS_IPV6) abort();
  if (m.mask < 1 || m.mask > full) abort();
  if (m.family == ADDRESS_IPV4)
    for (int i = 4; i < 16; i++)
      if (m.addr[i]) abort();
  if (!G_CompareAddressMask(&m, &m)) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  GameFuzz_Start();
  std::string input(reinterpret_cast<const char *>(data), size);
  // Up to the first NUL is one text, the rest another.
  const char *first = input.c_str();
  size_t cut = strlen(first);
  const char *second = cut < size ? first + cut + 1 : "";

  addrMask_t a, b;
  bool parsedA = G_ParseAddressMask(first, &a);
  bool parsedB = G_ParseAddressMask(second, &b);
  Check(a, parsedA);
  Check(b, parsedB);
  if (parsedA && parsedB) {
    G_CompareAddressMask(&a, &b);
    G_CompareAddressMask(&b, &a);
  }

  // The parsers on their own, from any starting point of the text.
  addrMask_t scratch;
  for (size_t i = 0; i < cut && i < 64; i++) {
    G_ParseIPv4(first + i, &scratch);
    const char *rest = G_ParseIPv6(&scratch, first + i);
    if (rest && (rest < first + i || rest > first + cut)) abort();
  }
  return 0;
}
