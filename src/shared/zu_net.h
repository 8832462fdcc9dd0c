// Network addresses as the engine, its modules and the wire records pass them
// around: one 32-byte value, copied by value, never holding a pointer.
#ifndef ZU_NET_H
#define ZU_NET_H

#include <cstddef>
#include <cstdint>

typedef enum {
  NETADR_BOT = 0,         // a server-side bot: never sent to
  NETADR_BAD = 1,         // an address that failed to parse or resolve
  NETADR_LOOPBACK = 2,    // the in-process loopback rings
  NETADR_BROADCAST = 3,   // IPv4 255.255.255.255
  NETADR_IP = 4,
  NETADR_IP6 = 5,
  NETADR_MULTICAST6 = 6,  // the configured IPv6 multicast group
  NETADR_UNSPEC = 7       // only as a wanted family: IPv4 or IPv6
} netadrtype_t;
static_assert(sizeof(netadrtype_t) == 4, "netadr_t keeps a 4-byte type");

#define PORT_ANY (-1)  // bind to whatever port the system picks

typedef struct {
  netadrtype_t type;
  uint8_t ip[4];      // network order
  uint8_t ip6[16];    // network order
  uint16_t port;      // network (big-endian) order
  uint16_t unused;
  uint32_t scope_id;  // interface index of a link-local IPv6 address
} netadr_t;
static_assert(sizeof(netadr_t) == 32, "netadr_t is shared with modules");
static_assert(offsetof(netadr_t, ip) == 4, "netadr_t layout");
static_assert(offsetof(netadr_t, ip6) == 8, "netadr_t layout");
static_assert(offsetof(netadr_t, port) == 24, "netadr_t layout");
static_assert(offsetof(netadr_t, scope_id) == 28, "netadr_t layout");

#endif
