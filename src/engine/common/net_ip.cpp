// Sockets, addresses and the SOCKS5 relay over BSD sockets. Every socket is
// non-blocking except the relay's TCP control connection, which has time-outs so
// that a silent proxy cannot hang start-up.
#include "common/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/translate.h"

// Null until NET_ReadCvars first runs. NET_EnabledBits and NET_ConfigureMulticast6 test for that,
// but NET_OpenSockets and NET_OpenSocks read them directly, so NET_Configure reads the cvars
// before it opens anything.
static cvar_t *net_enabled;
static cvar_t *net_socksEnabled;
static cvar_t *net_socksServer;
static cvar_t *net_socksPort;
static cvar_t *net_socksUsername;
static cvar_t *net_socksPassword;
static cvar_t *net_ip;
static cvar_t *net_ip6;
static cvar_t *net_port;
static cvar_t *net_port6;
static cvar_t *net_mcast6addr;
static cvar_t *net_mcast6iface;

// The state NET_Configure last switched to. It stays true even when every bind failed, so test the
// descriptors, not this flag, to learn whether a socket is open.
static bool networkingEnabled;

// In all four descriptors -1 means closed; 0 is a valid descriptor, hence the tests with < 0 and
// >= 0.
static int ip_socket = -1;
static int ip6_socket = -1;
static int multicast6_socket = -1;  // may be ip6_socket itself
static int socks_socket = -1;

// Set once the whole SOCKS handshake has succeeded. While it is true, IPv4 unicast packets are
// wrapped and sent to socksRelayAddr, and datagrams coming from that address are unwrapped. The
// address means nothing while the flag is false.
static bool usingSocks;
static struct sockaddr_in socksRelayAddr;

static struct sockaddr_in6 boundto;  // where ip6_socket is bound, for multicast
// The multicast group and interface index in the form setsockopt takes. It serves twice: for
// joining and leaving the group, and in NetadrToSockadr as the destination of NETADR_MULTICAST6
// packets.
static struct ipv6_mreq curgroup;

// One address of a network interface with its netmask. The storage fields have room for either
// family; type tells a reader which sockaddr to cast them to.
typedef struct {
  char ifname[IF_NAMESIZE];
  netadrtype_t type;
  sa_family_t family;
  struct sockaddr_storage addr;
  struct sockaddr_storage netmask;
} nip_localaddr_t;

// Only the first numIP entries are valid. NET_GetLocalAddress rebuilds the list whenever the
// sockets are opened, and NET_IsLanAddress matches other hosts against it.
static nip_localaddr_t localIP[MAX_IPS];
static int numIP;

// ---------------------------------------------------------------------------
// Error names, spelled as the engine has always printed them.

typedef struct {
  int code;
  const char *name;
} netErrorName_t;

// Searched from the front, so if a platform gives two of these errors the same number, the earlier
// row supplies the name.
static const netErrorName_t netErrorNames[] = {
    {EINTR, "WSAEINTR"},
    {EBADF, "WSAEBADF"},
    {EACCES, "WSAEACCES"},
    {EFAULT, "WSAEFAULT"},
    {EINVAL, "WSAEINVAL"},
    {EMFILE, "WSAEMFILE"},
    {EWOULDBLOCK, "WSAEWOULDBLOCK"},
    {EINPROGRESS, "WSAEINPROGRESS"},
    {EALREADY, "WSAEALREADY"},
    {ENOTSOCK, "WSAENOTSOCK"},
    {EDESTADDRREQ, "WSAEDESTADDRREQ"},
    {EMSGSIZE, "WSAEMSGSIZE"},
    {EPROTOTYPE, "WSAEPROTOTYPE"},
    {ENOPROTOOPT, "WSAENOPROTOOPT"},
    {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {EOPNOTSUPP, "WSAEOPNOTSUPP"},
    {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
    {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {EADDRINUSE, "WSAEADDRINUSE"},
    {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {ENETDOWN, "WSAENETDOWN"},
    {ENETUNREACH, "WSAENETUNREACH"},
    {ENETRESET, "WSAENETRESET"},
    {ECONNABORTED, "WSAECONNABORTED"},
    {ECONNRESET, "WSAECONNRESET"},
    {ENOBUFS, "WSAENOBUFS"},
    {EISCONN, "WSAEISCONN"},
    {ENOTCONN, "WSAENOTCONN"},
    {ESHUTDOWN, "WSAESHUTDOWN"},
    {ETOOMANYREFS, "WSAETOOMANYREFS"},
    {ETIMEDOUT, "WSAETIMEDOUT"},
    {ECONNREFUSED, "WSAECONNREFUSED"},
    {ELOOP, "WSAELOOP"},
    {ENAMETOOLONG, "WSAENAMETOOLONG"},
    {EHOSTDOWN, "WSAEHOSTDOWN"},
};

// The result is a literal or strerror's own text, which a later strerror call may overwrite, so
// print it at once rather than keep the pointer.
const char *NET_ErrorName(int code) {
  if (code == 0) {
    return "NO ERROR";
  }
  for (const netErrorName_t &e : netErrorNames) {
    if (e.code == code) {
      return e.name;
    }
  }
  // Codes without a traditional name still say what went wrong.
  return strerror(code);
}

// Reads errno at the moment of the call, so it must come straight after the failing call. Code
// that does other work first copies errno to a local and uses NET_ErrorName.
const char *NET_LastErrorText(void) { return NET_ErrorName(errno); }

// ---------------------------------------------------------------------------
// Address conversion

static void NetadrToSockadr(const netadr_t *a, struct sockaddr_storage *s) {
  // Address types that neither branch below handles leave the family at 0, so the caller gets an
  // empty address rather than stale stack bytes.
  memset(s, 0, sizeof(*s));
  if (a->type == NETADR_BROADCAST || a->type == NETADR_IP) {
    struct sockaddr_in *s4 = (struct sockaddr_in *)s;
    s4->sin_family = AF_INET;
    // No htons here: netadr_t keeps its port in network byte order, as SockadrToNetadr and
    // NET_ParseAddress store it. Swap it only for printing.
    s4->sin_port = a->port;
    if (a->type == NETADR_BROADCAST) {
      s4->sin_addr.s_addr = INADDR_BROADCAST;
    } else {
      memcpy(&s4->sin_addr, a->ip, 4);
    }
  } else if (a->type == NETADR_IP6 || a->type == NETADR_MULTICAST6) {
    struct sockaddr_in6 *s6 = (struct sockaddr_in6 *)s;
    s6->sin6_family = AF_INET6;
    s6->sin6_port = a->port;
    if (a->type == NETADR_IP6) {
      memcpy(&s6->sin6_addr, a->ip6, 16);
      s6->sin6_scope_id = a->scope_id;
    } else {
      // A multicast netadr_t supplies just the port. Group and interface come from curgroup, so
      // NET_ConfigureMulticast6 has to fill that before such an address is used.
      s6->sin6_addr = curgroup.ipv6mr_multiaddr;
      s6->sin6_scope_id = curgroup.ipv6mr_interface;
    }
  }
}

static void SockadrToNetadr(const struct sockaddr *s, netadr_t *a) {
  // The result is NETADR_IP, NETADR_IP6 or NETADR_BAD, never broadcast or multicast, so converting
  // such an address there and back does not restore its type. Clearing first leaves the fields of
  // the other family at zero.
  memset(a, 0, sizeof(*a));
  if (s->sa_family == AF_INET) {
    const struct sockaddr_in *s4 = (const struct sockaddr_in *)s;
    a->type = NETADR_IP;
    memcpy(a->ip, &s4->sin_addr, 4);
    a->port = s4->sin_port;
  } else if (s->sa_family == AF_INET6) {
    const struct sockaddr_in6 *s6 = (const struct sockaddr_in6 *)s;
    a->type = NETADR_IP6;
    memcpy(a->ip6, &s6->sin6_addr, 16);
    a->port = s6->sin6_port;
    // A link-local IPv6 address is ambiguous without its interface index. Keeping the index lets
    // NetadrToSockadr send a reply out through the interface the packet came from.
    a->scope_id = s6->sin6_scope_id;
  } else {
    a->type = NETADR_BAD;
  }
}

static socklen_t SockaddrLength(const struct sockaddr *s) {
  return s->sa_family == AF_INET6 ? (socklen_t)sizeof(struct sockaddr_in6) : (socklen_t)sizeof(struct sockaddr_in);
}

// The numeric host of a socket address, cut to size.
static void Sys_SockaddrToString(char *dest, int size, const struct sockaddr *s) {
  char host[NI_MAXHOST];
  // NI_NUMERICHOST keeps getnameinfo from asking a name server, which could block. On failure the
  // text is empty.
  if (getnameinfo(s, SockaddrLength(s), host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0) {
    host[0] = '\0';
  }
  Zu_strncpyz(dest, host, size);
}

// Before the cvars exist both families count as enabled, so host names can be resolved ahead of
// the first NET_Configure.
static int NET_EnabledBits(void) { return net_enabled ? net_enabled->integer : NET_ENABLEV4 | NET_ENABLEV6; }

// Finds the first entry of one family in a getaddrinfo list. The entry still belongs to the list,
// so copy what is needed before freeaddrinfo.
static const struct addrinfo *SearchAddrInfo(const struct addrinfo *hints, int family) {
  for (; hints; hints = hints->ai_next) {
    if (hints->ai_family == family) {
      return hints;
    }
  }
  return nullptr;
}

// Returns 1 with address filled, or 0 after a printed error with address untouched. A given family
// is used as it is; AF_UNSPEC lets the net_enabled bits decide.
int Sys_StringToSockaddr(const char *host, struct sockaddr *address, int size, int family) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = family;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_DGRAM;

  struct addrinfo *res = nullptr;
  int err = getaddrinfo(host, nullptr, &hints, &res);
  if (err) {
    Com_Printf("Sys_StringToSockaddr: Error resolving %s: %s\n", host, gai_strerror(err));
    return 0;
  }

  const struct addrinfo *search = nullptr;
  if (family == AF_UNSPEC) {
    // With both families enabled and NET_PRIOV6 clear, a host that has both kinds of address
    // resolves to IPv4, and IPv6 is taken only when no IPv4 entry exists. With neither family
    // enabled search stays null, and the call fails although the name was found.
    int bits = NET_EnabledBits();
    if (bits & NET_PRIOV6) {
      if (bits & NET_ENABLEV6) search = SearchAddrInfo(res, AF_INET6);
      if (!search && (bits & NET_ENABLEV4)) search = SearchAddrInfo(res, AF_INET);
    } else {
      if (bits & NET_ENABLEV4) search = SearchAddrInfo(res, AF_INET);
      if (!search && (bits & NET_ENABLEV6)) search = SearchAddrInfo(res, AF_INET6);
    }
  } else {
    search = SearchAddrInfo(res, family);
  }

  if (!search) {
    Com_Printf("Sys_StringToSockaddr: Error resolving %s: No address of required type found.\n", host);
    freeaddrinfo(res);
    return 0;
  }
  int length = (int)search->ai_addrlen;
  if (length > size) {
    length = size;
  }
  memset(address, 0, (size_t)size);
  memcpy(address, search->ai_addr, (size_t)length);
  freeaddrinfo(res);
  return 1;
}

static int NET_FamilyOf(netadrtype_t family) {
  switch (family) {
    case NETADR_IP:
      return AF_INET;
    case NETADR_IP6:
      return AF_INET6;
    default:
      return AF_UNSPEC;
  }
}

int NET_ResolveHost(const char *host, netadr_t *address, netadrtype_t family) {
  struct sockaddr_storage sadr;
  if (!Sys_StringToSockaddr(host, (struct sockaddr *)&sadr, sizeof(sadr), NET_FamilyOf(family))) {
    return 0;
  }
  SockadrToNetadr((struct sockaddr *)&sadr, address);
  // This function looks up hosts only. NET_ParseAddress sets the port afterwards, and other
  // callers have to do so themselves.
  address->port = 0;
  return 1;
}

// Returns 0 when the host does not resolve (the type is then NETADR_BAD), 1 for localhost or a
// text with a port, and 2 when the port was missing and PORT_SERVER was filled in.
int NET_ParseAddress(const char *text, netadr_t *address, netadrtype_t family) {
  // This exact word means the in-process loopback and never reaches the resolver. With a port
  // added, as in "localhost:1234", it no longer matches and is looked up like any other host,
  // giving a real socket address.
  if (!strcmp(text, "localhost")) {
    memset(address, 0, sizeof(*address));
    address->type = NETADR_LOOPBACK;
    return 1;
  }

  char base[MAX_ADDRESS_PARSE];
  // The parser cuts the text by writing terminators into it, so it works on a copy. Text longer
  // than the buffer is truncated.
  Zu_strncpyz(base, text, sizeof(base));

  char *host = base;
  char *port = nullptr;
  const char *firstColon = strchr(base, ':');
  // A bracket or a second colon marks IPv6. "[::1]:1234" splits into host "::1" and port "1234",
  // while "::1:1234" is taken whole as a host. "host:1234" has a single colon and goes to the
  // branch below.
  if (base[0] == '[' || (firstColon && strchr(firstColon + 1, ':'))) {
    // IPv6: only a bracketed host can carry a port.
    if (base[0] == '[') {
      host = base + 1;
    }
    char *end = strchr(host, ']');
    if (end) {
      *end = '\0';
      if (end[1] == ':') {
        port = end + 2;
      }
    }
  } else if (firstColon) {
    port = base + (firstColon - base);
    *port++ = '\0';
  }

  if (!NET_ResolveHost(host, address, family)) {
    memset(address, 0, sizeof(*address));
    address->type = NETADR_BAD;
    return 0;
  }
  if (port) {
    address->port = htons((uint16_t)atoi(port));
    return 1;
  }
  address->port = htons(PORT_SERVER);
  return 2;
}

// ---------------------------------------------------------------------------
// Comparison

static bool NET_CompareBits(const byte *a, const byte *b, int maskBits, int totalBits) {
  // An out-of-range mask means all bits. NET_CompareBaseAdrExact relies on this by passing -1.
  if (maskBits < 0 || maskBits > totalBits) {
    maskBits = totalBits;
  }
  int whole = maskBits / 8;
  if (memcmp(a, b, (size_t)whole)) {
    return false;
  }
  // With maskBits 20, two whole bytes have matched above and 4 bits remain, so the mask is 0xf0
  // and the high half of the third byte decides. Returning early when nothing remains also keeps a
  // full 32 or 128 bit compare from reading one byte past the address.
  int rest = maskBits % 8;
  if (!rest) {
    return true;
  }
  byte mask = (byte)(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

// Compares type and address but not the port. Any two loopback addresses match whatever the mask.
// Two addresses of the same other type, such as two bots, print a message and count as different.
int NET_CompareBaseAdr(netadr_t a, netadr_t b, int maskBits) {
  if (a.type != b.type) {
    return 0;
  }
  switch (a.type) {
    case NETADR_LOOPBACK:
      return 1;
    case NETADR_IP:
      return NET_CompareBits(a.ip, b.ip, maskBits, 32);
    case NETADR_IP6:
      return NET_CompareBits(a.ip6, b.ip6, maskBits, 128);
    default:
      Com_Printf("NET_CompareBaseAdr: bad address type\n");
      return 0;
  }
}

int NET_CompareBaseAdrExact(netadr_t a, netadr_t b) { return NET_CompareBaseAdr(a, b, -1); }

int NET_CompareAdr(netadr_t a, netadr_t b) {
  if (!NET_CompareBaseAdrExact(a, b)) {
    return 0;
  }
  // Both ports are in network order, so they compare without conversion. Loopback addresses have
  // no meaningful port and match on type alone.
  if (a.type == NETADR_IP || a.type == NETADR_IP6) {
    return a.port == b.port;
  }
  return 1;
}

int NET_IsLoopbackAddress(netadr_t a) { return a.type == NETADR_LOOPBACK; }

static bool NET_MaskedEqual(const byte *a, const byte *b, const byte *mask, int length) {
  for (int i = 0; i < length; i++) {
    if ((a[i] & mask[i]) != (b[i] & mask[i])) {
      return false;
    }
  }
  return true;
}

// The well-known private ranges are tried first, then the subnets of this host's own interfaces.
// Types other than loopback, IPv4 and IPv6 are never LAN.
int NET_IsLanAddress(netadr_t a) {
  if (a.type == NETADR_LOOPBACK) {
    return 1;
  }
  if (a.type == NETADR_IP) {
    if (a.ip[0] == 10 || a.ip[0] == 127) return 1;
    // Covers second bytes 16 to 31: 20 & 0xf0 is 16 and matches, 32 & 0xf0 is 32 and does not.
    if (a.ip[0] == 172 && (a.ip[1] & 0xf0) == 16) return 1;
    if (a.ip[0] == 192 && a.ip[1] == 168) return 1;
  } else if (a.type == NETADR_IP6) {
    if (a.ip6[0] == 0xfe && (a.ip6[1] & 0xc0) == 0x80) return 1;  // fe80::/10
    if ((a.ip6[0] & 0xfe) == 0xfc) return 1;                       // fc00::/7
  } else {
    return 0;
  }

  for (int i = 0; i < numIP; i++) {
    const nip_localaddr_t *local = &localIP[i];
    if (local->type != a.type) {
      continue;
    }
    if (a.type == NETADR_IP) {
      const byte *addr = (const byte *)&((const struct sockaddr_in *)&local->addr)->sin_addr;
      const byte *mask = (const byte *)&((const struct sockaddr_in *)&local->netmask)->sin_addr;
      if (NET_MaskedEqual(a.ip, addr, mask, 4)) return 1;
    } else {
      const byte *addr = (const byte *)&((const struct sockaddr_in6 *)&local->addr)->sin6_addr;
      const byte *mask = (const byte *)&((const struct sockaddr_in6 *)&local->netmask)->sin6_addr;
      if (NET_MaskedEqual(a.ip6, addr, mask, 16)) return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Printing

static void NET_HostText(char *dest, int size, const netadr_t *a) {
  switch (a->type) {
    case NETADR_BOT:
      Zu_strncpyz(dest, "bot", size);
      return;
    case NETADR_LOOPBACK:
      Zu_strncpyz(dest, "loopback", size);
      return;
    case NETADR_BROADCAST:
      Zu_strncpyz(dest, "255.255.255.255", size);
      return;
    case NETADR_IP:
    case NETADR_IP6: {
      struct sockaddr_storage sadr;
      NetadrToSockadr(a, &sadr);
      Sys_SockaddrToString(dest, size, (struct sockaddr *)&sadr);
      return;
    }
    case NETADR_MULTICAST6:
      Zu_strncpyz(dest, "multicast", size);
      return;
    default:
      Zu_strncpyz(dest, "bad", size);
      return;
  }
}

const char *NET_AddressToString(netadr_t a) {
  // The next call overwrites this buffer, so two calls in one print statement would show the same
  // address twice. NET_AddressToStringWithPort has a buffer of its own, and one call to each can
  // be combined.
  static char s[MAX_ADDRESS_TEXT];
  NET_HostText(s, sizeof(s), &a);
  return s;
}

const char *NET_AddressToStringWithPort(netadr_t a) {
  static char s[MAX_ADDRESS_TEXT];
  char host[MAX_ADDRESS_TEXT];
  NET_HostText(host, sizeof(host), &a);
  // A scoped IPv6 address with its port can outgrow the buffer: it is cut quietly.
  char text[MAX_ADDRESS_TEXT + 16];
  switch (a.type) {
    case NETADR_IP:
    case NETADR_BROADCAST:
      snprintf(text, sizeof(text), "%s:%u", host, (unsigned)ntohs(a.port));
      break;
    case NETADR_IP6:
      // The brackets keep the port apart from the colons of the address, and NET_ParseAddress
      // reads this form back.
      snprintf(text, sizeof(text), "[%s]:%u", host, (unsigned)ntohs(a.port));
      break;
    default:
      Zu_strncpyz(text, host, sizeof(text));
      break;
  }
  Zu_strncpyz(s, text, sizeof(s));
  return s;
}

// ---------------------------------------------------------------------------
// Packets

// One datagram from socket s: 1 received, 0 nothing (or an error, printed),
// -1 a malformed relay datagram that ends this poll.
static int NET_ReceiveOn(int s, bool relayed, netadr_t *from, msg_t *msg) {
  struct sockaddr_storage source;
  socklen_t sourceLength = sizeof(source);
  // The check on maxsize matters because a negative value cast to size_t would become a huge
  // length.
  ssize_t ret = recvfrom(s, msg->data, (size_t)(msg->maxsize > 0 ? msg->maxsize : 0), 0,
                         (struct sockaddr *)&source, &sourceLength);
  if (ret < 0) {
    int err = errno;
    // An empty non-blocking socket reports EAGAIN or EWOULDBLOCK on almost every poll.
    // ECONNREFUSED and ECONNRESET concern an earlier send to a host that did not want it. None of
    // these is worth a message.
    if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR && err != ECONNREFUSED && err != ECONNRESET) {
      Com_Printf("NET_GetPacket: %s\n", NET_ErrorName(err));
    }
    return 0;
  }

  msg->readCount = 0;
  const struct sockaddr_in *s4 = (const struct sockaddr_in *)&source;
  // Only datagrams from the relay's exact address and port carry the SOCKS header. Anything else
  // arriving on this socket came directly and takes its sender from recvfrom.
  if (relayed && source.ss_family == AF_INET && s4->sin_addr.s_addr == socksRelayAddr.sin_addr.s_addr &&
      s4->sin_port == socksRelayAddr.sin_port) {
    // The header must have its first three bytes zero, which rules out fragmented datagrams, and
    // address type 1 for IPv4. The sender's address then stands at bytes 4 to 7 and its port at 8
    // and 9.
    if (ret < SOCKS_UDP_HEADER || msg->data[0] != 0 || msg->data[1] != 0 || msg->data[2] != 0 ||
        msg->data[3] != 1) {
      return -1;
    }
    memset(from, 0, sizeof(*from));
    from->type = NETADR_IP;
    memcpy(from->ip, msg->data + 4, 4);
    memcpy(&from->port, msg->data + 8, 2);
    // The payload is not moved to the front. readCount skips the header, and curSize below still
    // counts it, so readers must start at readCount rather than at 0.
    msg->readCount = SOCKS_UDP_HEADER;
  } else {
    SockadrToNetadr((struct sockaddr *)&source, from);
  }

  // recvfrom cuts a longer datagram without an error, so a completely full buffer is taken as a
  // sign of that. The largest packet accepted is therefore maxsize - 1 bytes.
  if (ret >= msg->maxsize) {
    Com_Printf("Oversize packet from %s\n", NET_AddressToString(*from));
    return 0;
  }
  msg->curSize = (int)ret;
  return 1;
}

int NET_GetPacket(netadr_t *from, msg_t *msg) {
  // The third slot stays -1 when multicast shares the IPv6 socket, so one descriptor is not polled
  // twice. The order also gives IPv4 traffic precedence.
  int sockets[3] = {ip_socket, ip6_socket, multicast6_socket != ip6_socket ? multicast6_socket : -1};
  for (int i = 0; i < 3; i++) {
    if (sockets[i] < 0) {
      continue;
    }
    int result = NET_ReceiveOn(sockets[i], i == 0 && usingSocks, from, msg);
    if (result > 0) {
      return 1;
    }
    // Stops the poll without trying the remaining sockets; the next call starts again with IPv4. A
    // plain 0 above moves on to the next socket instead.
    if (result < 0) {
      return 0;
    }
  }
  return 0;
}

void Sys_SendPacket(int length, const void *data, netadr_t to) {
  // Loopback and bot addresses must be sorted out before this point, as NET_SendPacket is
  // documented to do. One that arrives here is a programming error and ends the engine.
  if (to.type != NETADR_BROADCAST && to.type != NETADR_IP && to.type != NETADR_IP6 &&
      to.type != NETADR_MULTICAST6) {
    Com_Error(ERR_FATAL, "Sys_SendPacket: bad address type");
  }
  bool v4 = to.type == NETADR_IP || to.type == NETADR_BROADCAST;
  // A packet for a family without an open socket is dropped silently. Multicast counts as IPv6 and
  // leaves through ip6_socket even when a separate multicast socket exists.
  if (v4 ? ip_socket < 0 : ip6_socket < 0) {
    return;
  }
  if (to.type == NETADR_MULTICAST6 && (NET_EnabledBits() & NET_DISABLEMCAST)) {
    return;
  }
  if (length < 0) {
    return;
  }

  struct sockaddr_storage addr;
  NetadrToSockadr(&to, &addr);

  ssize_t ret;
  // Broadcasts are not relayed. They go straight to the local network even while the proxy is in
  // use.
  if (usingSocks && to.type == NETADR_IP) {
    byte relayed[MAX_SOCKS_DATAGRAM];
    // The header shares the buffer with the payload, so its size is taken off the limit before
    // anything is copied.
    if (length > MAX_SOCKS_DATAGRAM - SOCKS_UDP_HEADER) {
      Com_Printf("Sys_SendPacket: %i bytes are too many for the SOCKS relay\n", length);
      return;
    }
    relayed[0] = 0;
    relayed[1] = 0;
    relayed[2] = 0;
    relayed[3] = 1;
    memcpy(relayed + 4, to.ip, 4);
    memcpy(relayed + 8, &to.port, 2);
    memcpy(relayed + SOCKS_UDP_HEADER, data, (size_t)length);
    // The relay reads the real destination from the header. The datagram has to leave from
    // ip_socket, because that socket's port was announced to the server in NET_OpenSocks.
    ret = sendto(ip_socket, relayed, (size_t)length + SOCKS_UDP_HEADER, 0, (struct sockaddr *)&socksRelayAddr,
                 sizeof(socksRelayAddr));
  } else {
    ret = sendto(v4 ? ip_socket : ip6_socket, data, (size_t)length, 0, (struct sockaddr *)&addr,
                 SockaddrLength((struct sockaddr *)&addr));
  }

  if (ret < 0) {
    int err = errno;
    // The send buffer is full. The packet is lost, just as it could be on the way, and the layers
    // above already cope with that.
    if (err == EAGAIN || err == EWOULDBLOCK) {
      return;
    }
    // Some systems refuse broadcasts on a host without a network.
    if (err == EADDRNOTAVAIL && to.type == NETADR_BROADCAST) {
      return;
    }
    if (addr.ss_family == AF_INET) {
      Com_Printf("Sys_SendPacket (ipv4): %s\n", NET_ErrorName(err));
    } else if (addr.ss_family == AF_INET6) {
      Com_Printf("Sys_SendPacket (ipv6): %s\n", NET_ErrorName(err));
    } else {
      Com_Printf("Sys_SendPacket (%i): %s\n", (int)addr.ss_family, NET_ErrorName(err));
    }
  }
}

void NET_SleepOnSockets(int msec) {
  // Only a dedicated server may sleep here. A negative time would make poll wait without limit, so
  // it returns at once; 0 checks the sockets and does not wait.
  if (!Cvar_VariableIntegerValue("dedicated") || msec < 0) {
    return;
  }
  struct pollfd fds[2];
  int count = 0;
  if (ip_socket >= 0) {
    fds[count].fd = ip_socket;
    fds[count].events = POLLIN;
    count++;
  }
  if (ip6_socket >= 0) {
    fds[count].fd = ip6_socket;
    fds[count].events = POLLIN;
    count++;
  }
  if (!count) {
    return;
  }
  // This only waits; the packet stays queued for NET_GetPacket. A signal (EINTR) just ends the
  // sleep early.
  if (poll(fds, (nfds_t)count, msec) < 0 && errno != EINTR) {
    Com_Printf("Warning: poll() syscall failed: %s\n", NET_LastErrorText());
  }
}

// ---------------------------------------------------------------------------
// Sockets

static void NET_CloseSocket(int *s) {
  if (*s >= 0) {
    close(*s);
    *s = -1;
  }
}

// Returns a bound, non-blocking UDP socket or -1. err holds the errno of the call that failed, but
// stays 0 when iface does not resolve, so the caller's EAFNOSUPPORT test does not fire for a bad
// address.
static int NET_IPSocket(const char *iface, int port, int *err) {
  *err = 0;
  if (iface && iface[0]) {
    Com_TPrintf("Opening IP socket: %s:%i\n", iface, port);
  } else {
    Com_TPrintf("Opening IP socket: 0.0.0.0:%i\n", port);
  }

  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (s < 0) {
    *err = errno;
    Com_Printf("WARNING: NET_IPSocket: socket: %s\n", NET_ErrorName(*err));
    return -1;
  }
  int one = 1;
  // Failure here gives up the socket, since a blocking one would freeze the frame loop in
  // recvfrom. Losing SO_BROADCAST below costs only broadcasts and merely warns.
  if (ioctl(s, FIONBIO, &one) < 0) {
    *err = errno;
    Com_Printf("WARNING: NET_IPSocket: ioctl FIONBIO: %s\n", NET_ErrorName(*err));
    close(s);
    return -1;
  }
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) < 0) {
    Com_Printf("WARNING: NET_IPSocket: setsockopt SO_BROADCAST: %s\n", NET_LastErrorText());
  }

  struct sockaddr_in address;
  memset(&address, 0, sizeof(address));
  if (!iface || !iface[0]) {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = INADDR_ANY;
  } else if (!Sys_StringToSockaddr(iface, (struct sockaddr *)&address, sizeof(address), AF_INET)) {
    close(s);
    return -1;
  }
  // Set after the lookup, because Sys_StringToSockaddr overwrites the whole structure. Port 0 lets
  // the system choose one.
  address.sin_port = port == PORT_ANY ? 0 : htons((uint16_t)port);

  if (bind(s, (struct sockaddr *)&address, sizeof(address)) < 0) {
    *err = errno;
    Com_Printf("WARNING: NET_IPSocket: bind: %s\n", NET_ErrorName(*err));
    close(s);
    return -1;
  }
  return s;
}

// Works like NET_IPSocket and also reports through bindto where the socket ended up. The multicast
// socket passes null there so that it does not replace boundto, which describes the main one.
static int NET_IP6Socket(const char *iface, int port, struct sockaddr_in6 *bindto, int *err) {
  *err = 0;
  if (iface && iface[0]) {
    if (strchr(iface, ':')) {
      Com_TPrintf("Opening IP6 socket: [%s]:%i\n", iface, port);
    } else {
      Com_TPrintf("Opening IP6 socket: %s:%i\n", iface, port);
    }
  } else {
    Com_TPrintf("Opening IP6 socket: [::]:%i\n", port);
  }

  int s = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (s < 0) {
    *err = errno;
    Com_Printf("WARNING: NET_IP6Socket: socket: %s\n", NET_ErrorName(*err));
    return -1;
  }
  int one = 1;
  if (ioctl(s, FIONBIO, &one) < 0) {
    *err = errno;
    Com_Printf("WARNING: NET_IP6Socket: ioctl FIONBIO: %s\n", NET_ErrorName(*err));
    close(s);
    return -1;
  }
  // Without this the IPv6 socket also takes the IPv4 port, and the IPv4 socket
  // slides to the next one.
  if (setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) < 0) {
    Com_DPrintf("WARNING: NET_IP6Socket: setsockopt IPV6_V6ONLY: %s\n", NET_LastErrorText());
  }

  struct sockaddr_in6 address;
  memset(&address, 0, sizeof(address));
  if (!iface || !iface[0]) {
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
  } else if (!Sys_StringToSockaddr(iface, (struct sockaddr *)&address, sizeof(address), AF_INET6)) {
    close(s);
    return -1;
  }
  address.sin6_port = port == PORT_ANY ? 0 : htons((uint16_t)port);

  if (bind(s, (struct sockaddr *)&address, sizeof(address)) < 0) {
    *err = errno;
    Com_Printf("WARNING: NET_IP6Socket: bind: %s\n", NET_ErrorName(*err));
    close(s);
    return -1;
  }
  if (bindto) {
    // The port the system picked, when any was asked for: a separate multicast
    // socket must share it.
    socklen_t length = sizeof(*bindto);
    if (getsockname(s, (struct sockaddr *)bindto, &length) < 0) {
      *bindto = address;
    }
  }
  return s;
}

// Returns the port in host byte order, or 0 for a closed socket or a failed query.
static int NET_SocketPort(int s) {
  struct sockaddr_storage address;
  socklen_t length = sizeof(address);
  if (s < 0 || getsockname(s, (struct sockaddr *)&address, &length) < 0) {
    return 0;
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(((struct sockaddr_in6 *)&address)->sin6_port);
  }
  return ntohs(((struct sockaddr_in *)&address)->sin_port);
}

int NET_BoundPort(netadrtype_t which) {
  switch (which) {
    case NETADR_IP:
      return NET_SocketPort(ip_socket);
    case NETADR_IP6:
      return NET_SocketPort(ip6_socket);
    case NETADR_MULTICAST6:
      return NET_SocketPort(multicast6_socket);
    default:
      return 0;
  }
}

bool NET_UsingSocks(void) { return usingSocks; }

// Sets a port cvar to the port bound, without marking it as changed by the user.
static void NET_SetPortCvar(cvar_t *var, int port) {
  // If the flag stayed set, the next NET_ReadCvars would take the engine's own write for a changed
  // setting and NET_Configure would reopen every socket.
  Cvar_SetValue(var->name, (float)port);
  var->modified = false;
}

// ---------------------------------------------------------------------------
// SOCKS5 relay

static bool NET_SocksSend(const void *data, int length) {
  const byte *p = (const byte *)data;
  while (length > 0) {
    // send may accept only part of the data, hence the loop. With MSG_NOSIGNAL a proxy that has
    // hung up gives an error instead of a SIGPIPE that would kill the process.
    ssize_t sent = send(socks_socket, p, (size_t)length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      // On this blocking socket an expired send time-out shows up as EAGAIN, so it is reported as
      // the time-out it is.
      int err = (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? ETIMEDOUT : errno;
      Com_Printf("NET_OpenSocks: send: %s\n", NET_ErrorName(err));
      return false;
    }
    p += sent;
    length -= (int)sent;
  }
  return true;
}

// Reads exactly length bytes unless the server closes first: the count read, or
// -1 after a printed error.
static int NET_SocksRecv(byte *buffer, int length) {
  int got = 0;
  // TCP may deliver a reply in pieces. A server that closes early gives a short count and no
  // message, so each caller compares the count with what it needs.
  while (got < length) {
    ssize_t n = recv(socks_socket, buffer + got, (size_t)(length - got), 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      int err = (errno == EAGAIN || errno == EWOULDBLOCK) ? ETIMEDOUT : errno;
      Com_Printf("NET_OpenSocks: recv: %s\n", NET_ErrorName(err));
      return -1;
    }
    if (n == 0) {
      break;
    }
    got += (int)n;
  }
  return got;
}

// Runs the SOCKS5 steps in order: connect, offer login methods, log in if asked, request a UDP
// relay and store its address. Every failure returns with usingSocks still false, and packets then
// go out directly.
static void NET_OpenSocks(int port) {
  usingSocks = false;
  Com_Printf("%s", Trans_Translate("Opening connection to SOCKS server.\n"));

  const char *user = net_socksUsername->string;
  const char *password = net_socksPassword->string;
  int userLength = (int)strlen(user);
  int passwordLength = (int)strlen(password);
  bool rfc1929 = userLength || passwordLength;
  // One length byte each: longer names cannot be sent.
  if (userLength > MAX_SOCKS_NAME || passwordLength > MAX_SOCKS_NAME) {
    Com_Printf("NET_OpenSocks: user name or password longer than %i bytes\n", MAX_SOCKS_NAME);
    return;
  }

  socks_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (socks_socket < 0) {
    Com_Printf("WARNING: NET_OpenSocks: socket: %s\n", NET_LastErrorText());
    return;
  }
  struct timeval timeout;
  timeout.tv_sec = SOCKS_TIMEOUT_MSEC / 1000;
  timeout.tv_usec = (SOCKS_TIMEOUT_MSEC % 1000) * 1000;
  // The send time-out also bounds connect.
  setsockopt(socks_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(socks_socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));

  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  int gai = getaddrinfo(net_socksServer->string, nullptr, &hints, &res);
  if (gai) {
    Com_Printf("WARNING: NET_OpenSocks: gethostbyname: %s\n", gai_strerror(gai));
    return;
  }
  const struct addrinfo *found = SearchAddrInfo(res, AF_INET);
  if (!found) {
    freeaddrinfo(res);
    Com_Printf("WARNING: NET_OpenSocks: gethostbyname: address type was not AF_INET\n");
    return;
  }
  struct sockaddr_in server;
  memcpy(&server, found->ai_addr, sizeof(server));
  freeaddrinfo(res);
  server.sin_port = htons((uint16_t)net_socksPort->integer);

  if (connect(socks_socket, (struct sockaddr *)&server, sizeof(server)) < 0) {
    int err = (errno == EINPROGRESS || errno == EAGAIN) ? ETIMEDOUT : errno;
    Com_Printf("NET_OpenSocks: connect: %s\n", NET_ErrorName(err));
    return;
  }

  // Sized for the largest message, the login: version, two length bytes, and a name and password
  // of MAX_SOCKS_NAME bytes each. The 10 byte relay request fits as well.
  byte buf[3 + 2 * MAX_SOCKS_NAME];
  int len;
  buf[0] = 5;
  // Two methods are offered when a name or password is set, otherwise only the one without login.
  // The server's choice comes back in buf[1].
  if (rfc1929) {
    buf[1] = 2;
    buf[2] = 0;  // no authentication
    buf[3] = 2;  // user name and password
    len = 4;
  } else {
    buf[1] = 1;
    buf[2] = 0;
    len = 3;
  }
  if (!NET_SocksSend(buf, len)) {
    return;
  }

  len = NET_SocksRecv(buf, 2);
  if (len < 0) {
    return;
  }
  if (len != 2 || buf[0] != 5) {
    Com_Printf("NET_OpenSocks: bad response\n");
    return;
  }
  if (buf[1] != 0 && buf[1] != 2) {
    Com_Printf("NET_OpenSocks: request denied\n");
    return;
  }

  if (buf[1] == 2) {
    // The login exchange has its own version number, 1, not 5. For user "ab" and password "xyz"
    // the bytes are 1, 2, a, b, 3, x, y, z: 3 + 2 + 3 = 8 in all.
    buf[0] = 1;
    buf[1] = (byte)userLength;
    memcpy(buf + 2, user, (size_t)userLength);
    buf[2 + userLength] = (byte)passwordLength;
    memcpy(buf + 3 + userLength, password, (size_t)passwordLength);
    if (!NET_SocksSend(buf, 3 + userLength + passwordLength)) {
      return;
    }
    len = NET_SocksRecv(buf, 2);
    if (len < 0) {
      return;
    }
    if (len != 2 || buf[0] != 1) {
      Com_Printf("NET_OpenSocks: bad response\n");
      return;
    }
    if (buf[1] != 0) {
      Com_Printf("NET_OpenSocks: authentication failed\n");
      return;
    }
  }

  // UDP ASSOCIATE from any address at our port.
  buf[0] = 5;
  buf[1] = 3;
  buf[2] = 0;
  buf[3] = 1;
  memset(buf + 4, 0, 4);
  // This is the port ip_socket really got, passed in by NET_OpenSockets, which may differ from the
  // one configured.
  uint16_t localPort = htons((uint16_t)port);
  memcpy(buf + 8, &localPort, 2);
  if (!NET_SocksSend(buf, 10)) {
    return;
  }

  // Head first: its address type says how long the rest is.
  len = NET_SocksRecv(buf, 4);
  if (len < 0) {
    return;
  }
  // Two bytes are enough to see the result code, so a server that refuses and closes at once is
  // still reported as a refusal. The full four bytes are required only after that.
  if (len < 2 || buf[0] != 5) {
    Com_Printf("NET_OpenSocks: bad response\n");
    return;
  }
  if (buf[1] != 0) {
    Com_Printf("NET_OpenSocks: request denied: %i\n", buf[1]);
    return;
  }
  if (len < 4) {
    Com_Printf("NET_OpenSocks: bad response\n");
    return;
  }
  // Only an IPv4 address has the fixed length read next: 4 address bytes and 2 port bytes, stored
  // at buf + 4 to buf + 9.
  if (buf[3] != 1) {
    Com_Printf("NET_OpenSocks: relay address is not IPV4: %i\n", buf[3]);
    return;
  }
  len = NET_SocksRecv(buf + 4, 6);
  if (len < 0) {
    return;
  }
  if (len != 6) {
    Com_Printf("NET_OpenSocks: bad response\n");
    return;
  }

  memset(&socksRelayAddr, 0, sizeof(socksRelayAddr));
  socksRelayAddr.sin_family = AF_INET;
  memcpy(&socksRelayAddr.sin_addr, buf + 4, 4);
  memcpy(&socksRelayAddr.sin_port, buf + 8, 2);
  // An unspecified relay address means the server's own.
  if (socksRelayAddr.sin_addr.s_addr == INADDR_ANY) {
    socksRelayAddr.sin_addr = server.sin_addr;
  }
  // Set last, when the relay address is complete. The TCP connection stays open from here on,
  // because a SOCKS5 server ends the UDP association when it closes.
  usingSocks = true;
}

// ---------------------------------------------------------------------------
// Local addresses

static void NET_AddLocalAddress(const char *ifname, const struct sockaddr *addr, const struct sockaddr *netmask) {
  // Addresses beyond the limit are left out, which affects only the printed list and subnet
  // matching in NET_IsLanAddress.
  if (numIP >= MAX_IPS) {
    Com_DPrintf("NET_AddLocalAddress: MAX_IPS (%d) hit, %s not listed\n", MAX_IPS, ifname);
    return;
  }
  nip_localaddr_t *local = &localIP[numIP];
  memset(local, 0, sizeof(*local));
  Zu_strncpyz(local->ifname, ifname, sizeof(local->ifname));
  local->family = addr->sa_family;
  local->type = addr->sa_family == AF_INET ? NETADR_IP : NETADR_IP6;
  socklen_t length = SockaddrLength(addr);
  memcpy(&local->addr, addr, length);
  if (netmask) {
    // Copies as many bytes as the address has, so the netmask must be of the same family;
    // NET_GetLocalAddress passes null when it is not.
    memcpy(&local->netmask, netmask, length);
  } else {
    // Without a netmask only the address itself is local.
    local->netmask.ss_family = addr->sa_family;
    if (addr->sa_family == AF_INET) {
      ((struct sockaddr_in *)&local->netmask)->sin_addr.s_addr = 0xffffffffu;
    } else {
      memset(&((struct sockaddr_in6 *)&local->netmask)->sin6_addr, 0xff, 16);
    }
  }
  numIP++;
}

static void NET_GetLocalAddress(void) {
  numIP = 0;
  char hostname[256];
  if (gethostname(hostname, sizeof(hostname)) == 0) {
    // gethostname need not terminate a name that it had to cut.
    hostname[sizeof(hostname) - 1] = '\0';
    Com_TPrintf("Hostname: %s\n", hostname);
  }

  struct ifaddrs *list = nullptr;
  if (getifaddrs(&list) < 0) {
    Com_Printf("NET_GetLocalAddress: getifaddrs: %s\n", NET_LastErrorText());
    return;
  }
  for (struct ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
    // getifaddrs also lists interfaces without an address, with a null pointer here. Those that
    // are down are skipped too.
    if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP)) {
      continue;
    }
    int family = ifa->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) {
      continue;
    }
    const struct sockaddr *mask = ifa->ifa_netmask && ifa->ifa_netmask->sa_family == family ? ifa->ifa_netmask : nullptr;
    NET_AddLocalAddress(ifa->ifa_name ? ifa->ifa_name : "", ifa->ifa_addr, mask);
  }
  freeifaddrs(list);
  NET_PrintLocalAddresses();
}

void NET_PrintLocalAddresses(void) {
  for (int i = 0; i < numIP; i++) {
    char text[MAX_ADDRESS_TEXT];
    Sys_SockaddrToString(text, sizeof(text), (const struct sockaddr *)&localIP[i].addr);
    Com_Printf(localIP[i].type == NETADR_IP ? "IP: %s\n" : "IP6: %s\n", text);
  }
}

// ---------------------------------------------------------------------------
// Multicast

void NET_ConfigureMulticast6(void) {
  if (!net_mcast6addr) {
    return;
  }
  struct sockaddr_in6 group;
  if (!Sys_StringToSockaddr(net_mcast6addr->string, (struct sockaddr *)&group, sizeof(group), AF_INET6) ||
      !IN6_IS_ADDR_MULTICAST(&group.sin6_addr)) {
    Com_Printf("WARNING: NET_JoinMulticast6: Incorrect multicast address given, please set cvar %s to a "
               "sane value.\n",
               net_mcast6addr->name);
    // Adds the disable bit and keeps the others, so ordinary traffic goes on. NET_JoinMulticast6
    // and Sys_SendPacket both test this bit. Clearing the flag stops the change from causing a
    // reopen.
    Cvar_SetValue(net_enabled->name, (float)(net_enabled->integer | NET_DISABLEMCAST));
    net_enabled->modified = false;
    return;
  }
  memset(&curgroup, 0, sizeof(curgroup));
  curgroup.ipv6mr_multiaddr = group.sin6_addr;
  // Index 0 leaves the choice of interface to the system, and NET_JoinMulticast6 then skips
  // IPV6_MULTICAST_IF.
  curgroup.ipv6mr_interface = net_mcast6iface->string[0] ? (unsigned)net_mcast6iface->integer : 0;
}

void NET_JoinMulticast6(void) {
  // Does nothing when already joined, so it can be called repeatedly. It needs boundto and
  // curgroup, and therefore an open IPv6 socket and a configured group.
  if (ip6_socket < 0 || multicast6_socket >= 0 || (NET_EnabledBits() & NET_DISABLEMCAST)) {
    return;
  }
  // A socket bound to one unicast address does not receive datagrams sent to the group. In that
  // case a second socket is bound to the group address on the same port; if that fails, the main
  // one is used after all.
  if (IN6_IS_ADDR_MULTICAST(&boundto.sin6_addr) || IN6_IS_ADDR_UNSPECIFIED(&boundto.sin6_addr)) {
    // The IPv6 socket can take the group's traffic itself.
    multicast6_socket = ip6_socket;
  } else {
    int err;
    multicast6_socket = NET_IP6Socket(net_mcast6addr->string, ntohs(boundto.sin6_port), nullptr, &err);
    if (multicast6_socket < 0) {
      multicast6_socket = ip6_socket;
    }
  }

  if (curgroup.ipv6mr_interface) {
    unsigned iface = curgroup.ipv6mr_interface;
    if (setsockopt(multicast6_socket, IPPROTO_IPV6, IPV6_MULTICAST_IF, &iface, sizeof(iface)) < 0) {
      Com_Printf("NET_JoinMulticast6: Couldn't set scope on multicast socket: %s\n", NET_LastErrorText());
      // A shared descriptor is the main IPv6 socket and must survive a failed join. Setting
      // multicast6_socket to -1 either way lets a later call try again.
      if (multicast6_socket != ip6_socket) {
        close(multicast6_socket);
      }
      multicast6_socket = -1;
      return;
    }
  }
  if (setsockopt(multicast6_socket, IPPROTO_IPV6, IPV6_JOIN_GROUP, &curgroup, sizeof(curgroup)) < 0) {
    Com_Printf("NET_JoinMulticast6: Couldn't join multicast group: %s\n", NET_LastErrorText());
    if (multicast6_socket != ip6_socket) {
      close(multicast6_socket);
    }
    multicast6_socket = -1;
  }
}

void NET_LeaveMulticast6(void) {
  if (multicast6_socket < 0) {
    return;
  }
  // Closing a separate socket ends its membership by itself. A shared one stays open for normal
  // traffic and has to leave the group explicitly.
  if (multicast6_socket != ip6_socket) {
    close(multicast6_socket);
  } else {
    setsockopt(multicast6_socket, IPPROTO_IPV6, IPV6_LEAVE_GROUP, &curgroup, sizeof(curgroup));
  }
  multicast6_socket = -1;
}

// ---------------------------------------------------------------------------
// Configuration

void NET_OpenSockets(void) {
  // The descriptors are overwritten below without being closed, so the sockets must be closed on
  // entry; NET_Configure sees to that.
  NET_GetLocalAddress();
  int bits = net_enabled->integer;

  if (bits & NET_ENABLEV6) {
    for (int i = 0; i < NUM_SERVER_PORTS; i++) {
      int err;
      // Tries consecutive ports: if the configured port and the next one are taken, the third pass
      // (i = 2) binds the configured port + 2. The cvar is rewritten only on success, so the base
      // does not shift during the search.
      ip6_socket = NET_IP6Socket(net_ip6->string, net_port6->integer + i, &boundto, &err);
      if (ip6_socket >= 0) {
        NET_SetPortCvar(net_port6, NET_SocketPort(ip6_socket));
        break;
      }
      // Without support for the family no other port would work either, so the search ends. Other
      // errors go on to the next port.
      if (err == EAFNOSUPPORT) {
        break;
      }
    }
    if (ip6_socket < 0) {
      Com_Printf("WARNING: Couldn't bind to an IPv6 address.\n");
    }
  }

  if (bits & NET_ENABLEV4) {
    for (int i = 0; i < NUM_SERVER_PORTS; i++) {
      int err;
      ip_socket = NET_IPSocket(net_ip->string, net_port->integer + i, &err);
      if (ip_socket >= 0) {
        int port = NET_SocketPort(ip_socket);
        NET_SetPortCvar(net_port, port);
        if (net_socksEnabled->integer) {
          NET_OpenSocks(port);
        }
        break;
      }
      if (err == EAFNOSUPPORT) {
        break;
      }
    }
    if (ip_socket < 0) {
      Com_Printf("WARNING: Couldn't bind to an IPv4 address.\n");
    }
  }
}

static cvar_t *NET_ReadCvar(const char *name, const char *value, int flags, bool *modified) {
  cvar_t *var = Cvar_Get(name, value, flags);
  // The flag is only ever set here, so one variable can gather the answer over a series of calls.
  // Clearing var->modified makes each change count once.
  if (var->modified) {
    *modified = true;
    var->modified = false;
  }
  return var;
}

// Returns true if any of the cvars has changed since the last call. All of them are read in any
// case, since this also fills the pointers that the rest of the code uses.
bool NET_ReadCvars(void) {
  bool modified = false;
  net_enabled = NET_ReadCvar("net_enabled", "3", CVAR_LATCH | CVAR_ARCHIVE, &modified);
  net_ip = NET_ReadCvar("net_ip", "0.0.0.0", CVAR_LATCH, &modified);
  net_ip6 = NET_ReadCvar("net_ip6", "::", CVAR_LATCH, &modified);
  net_port = NET_ReadCvar("net_port", va("%i", PORT_SERVER), CVAR_LATCH, &modified);
  net_port6 = NET_ReadCvar("net_port6", va("%i", PORT_SERVER), CVAR_LATCH, &modified);
  net_mcast6addr = NET_ReadCvar("net_mcast6addr", "ff04::5a3c:91e7:2b4d:c086", CVAR_LATCH | CVAR_ARCHIVE, &modified);
  net_mcast6iface = NET_ReadCvar("net_mcast6iface", "0", CVAR_LATCH | CVAR_ARCHIVE, &modified);
  net_socksEnabled = NET_ReadCvar("net_socksEnabled", "0", CVAR_LATCH | CVAR_ARCHIVE, &modified);
  net_socksServer = NET_ReadCvar("net_socksServer", "", CVAR_LATCH | CVAR_ARCHIVE, &modified);
  net_socksPort = NET_ReadCvar("net_socksPort", "1080", CVAR_LATCH | CVAR_ARCHIVE, &modified);
  net_socksUsername = NET_ReadCvar("net_socksUsername", "", CVAR_LATCH | CVAR_ARCHIVE, &modified);
  // Never archived: the password is not written to the configuration file.
  net_socksPassword = NET_ReadCvar("net_socksPassword", "", CVAR_LATCH, &modified);
  return modified;
}

static void NET_CloseSockets(void) {
  NET_CloseSocket(&ip_socket);
  // This comparison must come before ip6_socket is closed. Closing sets that variable to -1, after
  // which a shared descriptor would look separate and be closed a second time.
  if (multicast6_socket != ip6_socket) {
    NET_CloseSocket(&multicast6_socket);
  }
  multicast6_socket = -1;
  NET_CloseSocket(&ip6_socket);
  NET_CloseSocket(&socks_socket);
  usingSocks = false;
}

// Four cases: switching on opens the sockets, switching off closes them, staying on reopens them
// only if a cvar changed, and staying off does nothing. A net_enabled of 0 overrides the argument
// and forces networking off.
void NET_Configure(bool enable) {
  bool modified = NET_ReadCvars();
  if (!net_enabled->integer) {
    enable = false;
  }
  if (enable == networkingEnabled) {
    if (!enable || !modified) {
      return;
    }
    NET_CloseSockets();  // changed settings: reopen everything
  } else {
    networkingEnabled = enable;
    if (!enable) {
      NET_CloseSockets();
      return;
    }
  }
  if (net_enabled->integer) {
    NET_OpenSockets();
    // This only prepares the group address. Joining waits until NET_JoinMulticast6 is called.
    NET_ConfigureMulticast6();
  }
}

// Despite the command's name, nothing is reopened while networking is on and no cvar has changed.
void NET_RestartCmd(void) { NET_Configure(true); }

void NET_Startup(void) {
  NET_Configure(true);
  Cmd_AddCommand("net_restart", NET_RestartCmd);
}

void NET_Shutdown(void) {
  // A second shutdown, or one without a successful start, returns before the cvars are touched.
  if (!networkingEnabled) {
    return;
  }
  NET_Configure(false);
}
