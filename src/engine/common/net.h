// Sockets and network addresses: the engine's only contact with the system's
// network stack. Up to three UDP sockets (IPv4, IPv6 and an IPv6 multicast socket
// for finding servers on the local network), an optional SOCKS5 relay for IPv4,
// the host's own addresses, and the parsing, printing and comparison of netadr_t.
// The channel, the loopback rings and the sending front are in net_chan.h.
#ifndef COMMON_NET_H
#define COMMON_NET_H

#include "zu_shared.h"
#include "zu_net.h"
#include "common/msg.h"
#include "common/net_chan.h"

struct sockaddr;

// Limits.
#define PORT_SERVER 27960          // port of an address given without one
#define NUM_SERVER_PORTS 10        // net_port, net_port + 1, ... are tried in turn
#define MAX_IPS 32                 // entries of the local address list
#define MAX_ADDRESS_TEXT 48        // one printed address, with its NUL
#define MAX_ADDRESS_PARSE 1024     // an address text is parsed from a copy this long
#define MAX_SOCKS_NAME 255         // SOCKS5 user names and passwords, in bytes
#define SOCKS_UDP_HEADER 10        // 00 00 00 01, IPv4 address, port
#define MAX_SOCKS_DATAGRAM 4096    // one relayed datagram, header included
#define SOCKS_TIMEOUT_MSEC 5000    // a silent SOCKS server gives up after this

// Bits of the cvar net_enabled; 0 turns networking off.
#define NET_ENABLEV4 0x01
#define NET_ENABLEV6 0x02
#define NET_PRIOV6 0x04        // prefer IPv6 when a name resolves to both
#define NET_DISABLEMCAST 0x08  // no multicast

// ---- Start-up and configuration ----

// Opens the sockets (NET_Configure(true)) and registers "net_restart".
void NET_Startup(void);
// Closes everything; the command stays registered.
void NET_Shutdown(void);
// Opens or closes the sockets; an enabled network whose cvars changed is reopened.
void NET_Configure(bool enable);
// "net_restart": NET_Configure(true).
void NET_RestartCmd(void);
// Creates the cvars; true when any of them changed since the last call.
bool NET_ReadCvars(void);
void NET_OpenSockets(void);
// Reads net_mcast6addr and net_mcast6iface; a bad group turns multicast off.
void NET_ConfigureMulticast6(void);
void NET_JoinMulticast6(void);
void NET_LeaveMulticast6(void);
// On a dedicated server, waits up to msec for a datagram on the IPv4 or IPv6 socket.
void NET_SleepOnSockets(int msec);

// ---- Packets ----

// One datagram from the IPv4, IPv6 or multicast socket, in that order: 1 with its
// sender and msg holding it, else 0. The payload is data[readCount .. curSize):
// readCount is SOCKS_UDP_HEADER for a datagram that came through the relay, else 0.
// A datagram that fills all of msg->maxsize is dropped as oversize.
int NET_GetPacket(netadr_t *from, msg_t *msg);
// Sends one datagram to an IPv4, broadcast, IPv6 or multicast address; any other
// type is a fatal error.
void Sys_SendPacket(int length, const void *data, netadr_t to);

// ---- Addresses ----

// 0 on failure (type NETADR_BAD), 1 parsed with its port, 2 with PORT_SERVER.
// family is NETADR_IP, NETADR_IP6 or NETADR_UNSPEC.
int NET_ParseAddress(const char *text, netadr_t *address, netadrtype_t family);
// 1 with the address (port 0), or 0.
int NET_ResolveHost(const char *host, netadr_t *address, netadrtype_t family);
// Resolves host into a socket address of at most size bytes; 1 when resolved.
int Sys_StringToSockaddr(const char *host, struct sockaddr *address, int size, int family);

// Types must match; then the first maskBits bits of the addresses (outside 0..32,
// or 0..128 for IPv6, the whole address). Loopback addresses always match.
int NET_CompareBaseAdr(netadr_t a, netadr_t b, int maskBits);
int NET_CompareBaseAdrExact(netadr_t a, netadr_t b);
// The whole address and, for IPv4 and IPv6, the port.
int NET_CompareAdr(netadr_t a, netadr_t b);
int NET_IsLoopbackAddress(netadr_t a);
// Loopback, private and link-local ranges, and the networks of the local addresses.
int NET_IsLanAddress(netadr_t a);

// Numeric host (no brackets) in one static buffer; with the port ("%s:%u",
// "[%s]:%u") in a second one. Each holds MAX_ADDRESS_TEXT bytes and is cut to fit.
const char *NET_AddressToString(netadr_t a);
const char *NET_AddressToStringWithPort(netadr_t a);

void NET_PrintLocalAddresses(void);
// The name of the last socket error.
const char *NET_LastErrorText(void);
// The same for a given errno value.
const char *NET_ErrorName(int code);

// ---- For tests and tools ----

// The local port a socket is bound to, or 0 when it is closed. which: NETADR_IP,
// NETADR_IP6 or NETADR_MULTICAST6.
int NET_BoundPort(netadrtype_t which);
// True while datagrams to IPv4 addresses go through the SOCKS5 relay.
bool NET_UsingSocks(void);

#endif
