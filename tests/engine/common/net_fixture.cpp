/*
 * Puts the engine's network layer into a known state around each test and gives tests a partner
 * outside the engine. SetUp rebuilds the command and cvar tables, then the network cvars and
 * packet queues; a test then opens engine sockets through OpenLoopbackSockets and exchanges
 * datagrams with a PeerSocket, polling with WaitPacket. TearDown closes the sockets while the cvar
 * table still exists.
 */
#include "net_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "common/cmd.h"
#include "common/cvar.h"
#include "support/print_capture.h"

void NetTest::SetUp() {
  // Dropping both tables first keeps cvars set by an earlier test out of this one.
  Cmd_Shutdown();
  Cvar_Shutdown();
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  NET_ReadCvars();
  Netchan_RegisterCvars(0);
  NET_ClearLoopback();
  NET_ClearPacketQueue();
}

void NetTest::TearDown() {
  {
    PrintCapture quiet;
    NET_Shutdown();
  }
  NET_ClearPacketQueue();
  NET_ClearLoopback();
  Cmd_Shutdown();
  Cvar_Shutdown();
}

std::string NetTest::OpenLoopbackSockets(int enabledBits, const char *port) {
  Cvar_Set("net_enabled", std::to_string(enabledBits).c_str());
  Cvar_Set("net_ip", "127.0.0.1");
  Cvar_Set("net_ip6", "::1");
  Cvar_Set("net_port", port);
  Cvar_Set("net_port6", port);
  // Capturing starts after the cvars are set, so the returned text is what NET_Configure printed.
  PrintCapture capture;
  NET_Configure(true);
  return capture.Text();
}

bool NetTest::WaitPacket(netadr_t *from, msg_t *msg, int timeoutMsec) {
  // A time-out of 0 still polls once; 2000 gives 401 polls, 5 ms apart.
  for (int waited = 0; waited <= timeoutMsec; waited += 5) {
    if (NET_GetPacket(from, msg)) {
      return true;
    }
    usleep(5000);
  }
  return false;
}

bool NetTest::HaveIPv6Loopback() {
  int fd = socket(AF_INET6, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  struct sockaddr_in6 a;
  memset(&a, 0, sizeof(a));
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // Binding is the real check: a host can offer IPv6 sockets yet have no ::1.
  bool ok = bind(fd, (struct sockaddr *)&a, sizeof(a)) == 0;
  close(fd);
  return ok;
}

// The loopback address of a family with a port, as the socket calls take it.
static socklen_t LoopbackSockaddr(int family, int port, struct sockaddr_storage *s) {
  memset(s, 0, sizeof(*s));
  if (family == AF_INET) {
    struct sockaddr_in *a = (struct sockaddr_in *)s;
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons((uint16_t)port);
    return sizeof(*a);
  }
  struct sockaddr_in6 *a = (struct sockaddr_in6 *)s;
  a->sin6_family = AF_INET6;
  a->sin6_addr = in6addr_loopback;
  a->sin6_port = htons((uint16_t)port);
  return sizeof(*a);
}

// On failure fd is -1 and port stays 0, so callers check fd before use.
PeerSocket::PeerSocket(int family_, int port_) : family(family_) {
  fd = socket(family, SOCK_DGRAM, 0);
  if (fd < 0) return;
  struct sockaddr_storage s;
  socklen_t length = LoopbackSockaddr(family, port_, &s);
  if (bind(fd, (struct sockaddr *)&s, length) < 0) {
    close(fd);
    fd = -1;
    return;
  }
  // With port 0 the kernel picks one at bind, so the real number is read back.
  getsockname(fd, (struct sockaddr *)&s, &length);
  port = family == AF_INET ? ntohs(((struct sockaddr_in *)&s)->sin_port) : ntohs(((struct sockaddr_in6 *)&s)->sin6_port);
}

PeerSocket::~PeerSocket() {
  if (fd >= 0) close(fd);
}

netadr_t PeerSocket::Address() const { return family == AF_INET ? LoopbackIPv4(port) : LoopbackIPv6(port); }

bool PeerSocket::SendTo(const std::vector<unsigned char> &data, int toPort) const {
  struct sockaddr_storage s;
  socklen_t length = LoopbackSockaddr(family, toPort, &s);
  return sendto(fd, data.data(), data.size(), 0, (struct sockaddr *)&s, length) == (ssize_t)data.size();
}

bool PeerSocket::Receive(std::vector<unsigned char> *data, int timeoutMsec, int *fromPort) const {
  struct pollfd p = {fd, POLLIN, 0};
  // A time-out gives 0 and an error -1; both leave data untouched.
  if (poll(&p, 1, timeoutMsec) <= 0) return false;
  // No UDP payload reaches 65536 bytes, so nothing is cut before the shrink to n.
  data->resize(65536);
  struct sockaddr_storage s;
  socklen_t length = sizeof(s);
  ssize_t n = recvfrom(fd, data->data(), data->size(), 0, (struct sockaddr *)&s, &length);
  if (n < 0) return false;
  data->resize((size_t)n);
  if (fromPort) {
    *fromPort = s.ss_family == AF_INET ? ntohs(((struct sockaddr_in *)&s)->sin_port)
                                       : ntohs(((struct sockaddr_in6 *)&s)->sin6_port);
  }
  return true;
}

netadr_t LoopbackIPv4(int port) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = NETADR_IP;
  // The zeroed bytes between make this 127.0.0.1.
  a.ip[0] = 127;
  a.ip[3] = 1;
  a.port = htons((uint16_t)port);
  return a;
}

netadr_t LoopbackIPv6(int port) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = NETADR_IP6;
  a.ip6[15] = 1;
  a.port = htons((uint16_t)port);
  return a;
}
