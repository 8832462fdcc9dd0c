// Address masks. Every number is checked against its limit while it is read, so no
// text can overflow one, and IPv6 groups are collected before any byte is written.
#include <cctype>
#include <cstring>

#include "g_local.h"

#define IPV6_GROUPS 8

static bool IsDigit(char c) { return isdigit((unsigned char)c) != 0; }

static int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  c = (char)tolower((unsigned char)c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

const char *G_ParseIPv4(const char *text, addrMask_t *out) {
  memset(out, 0, sizeof(*out));
  out->family = ADDRESS_IPV4;
  const char *p = text;
  if (!IsDigit(*p)) return nullptr;
  int part = 0, value = 0;
  for (;; p++) {
    if (IsDigit(*p)) {
      value = value * 10 + (*p - '0');
      if (value > 255) return nullptr;
    } else if (*p == '.' && p[1] != '.' && part < 3) {
      out->addr[part++] = (byte)value;
      value = 0;
    } else {
      break;
    }
  }
  out->addr[part] = (byte)value;
  return p;
}

const char *G_ParseIPv6(addrMask_t *out, const char *text) {
  int groups[IPV6_GROUPS];
  int count = 0;
  int gap = -1;  // groups before the "::", when there is one
  const char *p = text;
  if (p[0] == ':') {
    if (p[1] != ':') return nullptr;  // a single leading colon
    gap = 0;
    p += 2;
    if (*p == ':') return nullptr;  // three colons in a row
  }
  bool afterGap = gap == 0;
  for (;;) {
    if (HexValue(*p) < 0) {
      if (afterGap) break;  // the address ends with its "::"
      return nullptr;       // a colon with no group after it
    }
    if (count == IPV6_GROUPS) return nullptr;
    int value = 0;
    for (int digit; (digit = HexValue(*p)) >= 0; p++) {
      value = value * 16 + digit;
      if (value > 0xFFFF) return nullptr;
    }
    groups[count++] = value;
    afterGap = false;
    if (p[0] == ':' && p[1] == ':') {
      if (gap >= 0) break;  // a second "::" ends the address here
      gap = count;
      p += 2;
      afterGap = true;
    } else if (p[0] == ':') {
      p++;
    } else {
      break;
    }
    if (*p == ':') return nullptr;  // three colons in a row
  }
  if (gap < 0 ? count != IPV6_GROUPS : count >= IPV6_GROUPS) return nullptr;

  // Groups before the "::" fill the address from the front, those after it from
  // the back; the ones it stands for are zero.
  int before = gap < 0 ? count : gap;
  int written[IPV6_GROUPS] = {};
  for (int i = 0; i < before; i++) written[i] = groups[i];
  for (int i = before; i < count; i++) written[IPV6_GROUPS - (count - i)] = groups[i];
  for (int i = 0; i < IPV6_GROUPS; i++) {
    out->addr[2 * i] = (byte)(written[i] >> 8);
    out->addr[2 * i + 1] = (byte)written[i];
  }
  out->family = ADDRESS_IPV6;
  return p;
}

// The "/N" after an address: an optional sign and the leading digits. Values beyond
// the full length only need to be known as such, so reading saturates there.
static int ParseMaskBits(const char *p, int full) {
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  int value = 0;
  for (; IsDigit(*p); p++) {
    if (value <= full) value = value * 10 + (*p - '0');
  }
  if (negative || value <= 0 || value > full) return full;
  return value;
}

bool G_ParseAddressMask(const char *text, addrMask_t *out) {
  memset(out, 0, sizeof(*out));
  if (!text) return false;
  int full;
  const char *rest;
  if (strchr(text, ':')) {
    full = IPV6_MASK_BITS;
    rest = G_ParseIPv6(out, text);
  } else if (strchr(text, '.')) {
    full = IPV4_MASK_BITS;
    rest = G_ParseIPv4(text, out);
  } else {
    return false;
  }
  Zu_strncpyz(out->text, text, sizeof(out->text));
  if (!rest) return false;
  if (*rest == '/') {
    out->mask = ParseMaskBits(rest + 1, full);
  } else if (!*rest) {
    out->mask = full;
  } else {
    return false;
  }
  return true;
}

bool G_CompareAddressMask(const addrMask_t *a, const addrMask_t *b) {
  if (a->family != b->family) return false;
  int full = a->family == ADDRESS_IPV4 ? IPV4_MASK_BITS : IPV6_MASK_BITS;
  int bits = a->mask;
  if (bits <= 0 || bits > full) bits = full;
  int bytes = bits / 8;
  if (memcmp(a->addr, b->addr, (size_t)bytes)) return false;
  if (bits % 8 == 0) return true;
  byte keep = (byte)(0xFF << (8 - bits % 8));
  return (a->addr[bytes] & keep) == (b->addr[bytes] & keep);
}
