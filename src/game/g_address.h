// Address masks: an IPv4 or IPv6 address with a prefix length, parsed from a
// client's "ip" userinfo or a ban entry and compared by prefix.
#ifndef GAME_G_ADDRESS_H
#define GAME_G_ADDRESS_H

#include "zu_shared.h"

#define ADDRESS_TEXT_CHARS 44  // the text kept, with its NUL
#define IPV4_MASK_BITS 32
#define IPV6_MASK_BITS 128

typedef enum { ADDRESS_IPV4, ADDRESS_IPV6 } addressFamily_t;

typedef struct {
  char text[ADDRESS_TEXT_CHARS];  // as given, cut
  int family;                     // addressFamily_t
  byte addr[16];                  // IPv4 uses the first 4
  int mask;                       // prefix length in bits
} addrMask_t;

// "a.b.c.d" or IPv6 text, optionally "/bits". A missing or out-of-range prefix gives
// the family's full length. False when the text is no address (the text is kept
// even then). A text with ':' is IPv6, else one with '.' IPv4.
bool G_ParseAddressMask(const char *text, addrMask_t *out);
// True when b lies inside a's prefix (a's full length when its mask is out of range).
bool G_CompareAddressMask(const addrMask_t *a, const addrMask_t *b);

// The address parsers: the text after the address, or null when it is none. IPv4
// takes up to four numbers, the missing ones 0 ("10.1" is 10.1.0.0); IPv6 takes
// hexadecimal groups with at most one "::", where a second "::" ends the address.
const char *G_ParseIPv4(const char *text, addrMask_t *out);
const char *G_ParseIPv6(addrMask_t *out, const char *text);

#endif
