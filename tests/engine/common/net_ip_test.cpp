/*
 * Checks the engine's network layer from address text up to live sockets. The address tests call
 * the parsing, comparing and printing functions on tables of cases, while the socket tests open
 * engine sockets on loopback and trade datagrams with a PeerSocket. The SOCKS tests start a
 * scripted server on its own thread, point the cvars at it and then open the sockets, since the
 * relay is negotiated during that opening. The last test joins and leaves an IPv6 multicast group.
 * Expected console text is compared literally, so rewording an engine message breaks tests here.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/net.h"
#include "net_fixture.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Builds an IPv4 address; port is given in host order and stored in network order, as the engine
// keeps it.
netadr_t V4(int a, int b, int c, int d, int port = 0) {
  netadr_t n;
  memset(&n, 0, sizeof(n));
  n.type = NETADR_IP;
  n.ip[0] = (uint8_t)a;
  n.ip[1] = (uint8_t)b;
  n.ip[2] = (uint8_t)c;
  n.ip[3] = (uint8_t)d;
  n.port = htons((uint16_t)port);
  return n;
}

netadr_t V6(const char *text, int port = 0) {
  netadr_t n;
  memset(&n, 0, sizeof(n));
  n.type = NETADR_IP6;
  // Text that does not parse is reported with the text itself, but the test goes on with whatever
  // bytes are left.
  EXPECT_EQ(inet_pton(AF_INET6, text, n.ip6), 1) << text;
  n.port = htons((uint16_t)port);
  return n;
}

// For types that carry no address bytes, such as loopback, bot and bad; everything but the type is
// zero.
netadr_t OfType(netadrtype_t type) {
  netadr_t n;
  memset(&n, 0, sizeof(n));
  n.type = type;
  return n;
}

class NetAddressTest : public NetTest {};

TEST_F(NetAddressTest, ParseAddressForms) {
  struct Case {
    const char *text;
    netadrtype_t family;
    int result;
    netadrtype_t type;
    const char *host;  // NET_AddressToString of the result
    int port;
  };
  // Result 1 means the port came from the text, 2 that the default 27960 was filled in, and 0 a
  // failure with type NETADR_BAD. A bare colon counts as a given port of 0, and "localhost" gives
  // 1 with the loopback type even when IPv6 was asked for.
  const Case cases[] = {
      {"[::1]:27961", NETADR_UNSPEC, 1, NETADR_IP6, "::1", 27961},
      {"::1", NETADR_UNSPEC, 2, NETADR_IP6, "::1", 27960},
      {"[::1]", NETADR_UNSPEC, 2, NETADR_IP6, "::1", 27960},
      {"127.0.0.1", NETADR_UNSPEC, 2, NETADR_IP, "127.0.0.1", 27960},
      {"10.1.2.3:5000", NETADR_IP, 1, NETADR_IP, "10.1.2.3", 5000},
      {"127.0.0.1:", NETADR_UNSPEC, 1, NETADR_IP, "127.0.0.1", 0},
      {"localhost", NETADR_IP6, 1, NETADR_LOOPBACK, "loopback", 0},
      {"127.0.0.1", NETADR_IP6, 0, NETADR_BAD, "bad", 0},
      {"::1", NETADR_IP, 0, NETADR_BAD, "bad", 0},
      {"host.invalid:27960", NETADR_UNSPEC, 0, NETADR_BAD, "bad", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    netadr_t a;
    // The 0xAA fill exposes fields the parser leaves unwritten: a failed parse must still give
    // type bad and port 0.
    memset(&a, 0xAA, sizeof(a));
    PrintCapture quiet;
    EXPECT_EQ(NET_ParseAddress(c.text, &a, c.family), c.result);
    EXPECT_EQ(a.type, c.type);
    EXPECT_STREQ(NET_AddressToString(a), c.host);
    EXPECT_EQ(ntohs(a.port), c.port);
  }

  // Only the exact lower-case spelling is the shortcut; others go to the resolver.
  netadr_t a;
  PrintCapture quiet;
  NET_ParseAddress("LOCALHOST", &a, NETADR_UNSPEC);
  EXPECT_NE(a.type, NETADR_LOOPBACK);

  // Text beyond the parse buffer is cut, never overrun.
  std::string huge(5000, '1');
  EXPECT_EQ(NET_ParseAddress(huge.c_str(), &a, NETADR_UNSPEC), 0);
}

TEST_F(NetAddressTest, EitherFamilyPrefersIPv4UnlessAskedOtherwise) {
  // Needs a name the resolver knows with both families.
  const char *name = nullptr;
  // The upper-case spelling gets past the "localhost" shortcut and reaches the resolver, which
  // ignores case.
  for (const char *candidate : {"LOCALHOST", "ip6-localhost", "localhost6"}) {
    struct addrinfo hints = {}, *res = nullptr;
    hints.ai_socktype = SOCK_DGRAM;
    // Non-zero means the name is unknown here, so the next candidate is tried; res is then not to
    // be freed.
    if (getaddrinfo(candidate, nullptr, &hints, &res)) continue;
    bool v4 = false, v6 = false;
    for (struct addrinfo *r = res; r; r = r->ai_next) {
      v4 |= r->ai_family == AF_INET;
      v6 |= r->ai_family == AF_INET6;
    }
    freeaddrinfo(res);
    if (v4 && v6) {
      name = candidate;
      break;
    }
  }
  if (!name) GTEST_SKIP() << "no host name here resolves to both families";
  netadr_t a;
  // 7 is 3 with bit 4 added, and that bit alone turns the choice from IPv4 to IPv6. The result is
  // 2 both times because the name carries no port.
  Cvar_Set("net_enabled", "3");
  ASSERT_EQ(NET_ParseAddress(name, &a, NETADR_UNSPEC), 2);
  EXPECT_EQ(a.type, NETADR_IP);
  Cvar_Set("net_enabled", "7");
  ASSERT_EQ(NET_ParseAddress(name, &a, NETADR_UNSPEC), 2);
  EXPECT_EQ(a.type, NETADR_IP6);
}

TEST_F(NetAddressTest, CompareUnderMasks) {
  struct Case {
    netadr_t a, b;
    int mask;
    int match;
  };
  // The IPv4 pair 16 and 31 is 00010000 and 00011111 in the second byte: four equal bits after the
  // first eight, so 12 matches and 13 does not. db8 and db9 differ in the last bit of the second
  // group, bit 32 of the address, so 31 matches and 32 does not. Mask 0 matches any two addresses
  // of one family, but not an IPv4 address with an IPv6 one.
  const Case cases[] = {
      {V4(10, 16, 0, 1), V4(10, 31, 255, 255), 12, 1},
      {V4(10, 16, 0, 1), V4(10, 31, 255, 255), 13, 0},
      {V4(10, 16, 0, 1), V4(10, 16, 0, 2), 24, 1},
      {V4(10, 16, 0, 1), V4(10, 16, 0, 2), 33, 0},  // out of range: the whole address
      {V4(10, 16, 0, 1), V4(10, 16, 0, 2), -1, 0},
      {V4(1, 2, 3, 4), V4(200, 2, 3, 4), 0, 1},
      {V6("fe80::1"), V6("fe80::2"), 64, 1},
      {V6("fe80::2"), V6("fe80::3"), 127, 1},
      {V6("fe80::2"), V6("fe80::3"), 128, 0},
      {V6("fe80::2"), V6("fe80::3"), 129, 0},
      {V6("2001:db8::"), V6("2001:db9::"), 31, 1},
      {V6("2001:db8::"), V6("2001:db9::"), 32, 0},
      {V4(127, 0, 0, 1), V6("::1"), 0, 0},
      {OfType(NETADR_LOOPBACK), OfType(NETADR_LOOPBACK), 32, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << NET_AddressToString(c.a) << " / " << NET_AddressToString(c.b) << " /"
                                    << c.mask);
    EXPECT_EQ(NET_CompareBaseAdr(c.a, c.b, c.mask), c.match);
  }

  // NET_CompareAdr takes the port into account, while NET_CompareBaseAdrExact compares the address
  // alone.
  EXPECT_TRUE(NET_CompareAdr(V4(1, 2, 3, 4, 80), V4(1, 2, 3, 4, 80)));
  EXPECT_FALSE(NET_CompareAdr(V4(1, 2, 3, 4, 80), V4(1, 2, 3, 4, 81)));
  EXPECT_FALSE(NET_CompareAdr(V6("::1", 80), V6("::1", 81)));
  EXPECT_TRUE(NET_CompareBaseAdrExact(V4(1, 2, 3, 4, 80), V4(1, 2, 3, 4, 81)));

  PrintCapture capture;
  // Even mask 0, which accepts any IPv4 pair, does not make two bots equal; the type is refused
  // with a message.
  EXPECT_FALSE(NET_CompareBaseAdr(OfType(NETADR_BOT), OfType(NETADR_BOT), 0));
  EXPECT_EQ(capture.Text(), "NET_CompareBaseAdr: bad address type\n");
}

TEST_F(NetAddressTest, LanAddresses) {
  struct Case {
    netadr_t a;
    int lan;
  };
  const Case cases[] = {
      {OfType(NETADR_LOOPBACK), 1}, {V4(10, 200, 1, 1), 1},   {V4(172, 16, 0, 1), 1},
      {V4(172, 31, 255, 1), 1},     {V4(172, 32, 0, 1), 0},   {V4(172, 15, 0, 1), 0},
      {V4(192, 168, 4, 4), 1},      {V4(192, 169, 0, 1), 0},  {V4(127, 9, 9, 9), 1},
      {V4(8, 8, 8, 8), 0},          {V6("fe80::1"), 1},       {V6("febf::1"), 1},
      {V6("fec0::1"), 0},           {V6("fc00::1"), 1},       {V6("fdff::1"), 1},
      {V6("2001:db8::1"), 0},       {OfType(NETADR_BOT), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(NET_AddressToString(c.a));
    EXPECT_EQ(NET_IsLanAddress(c.a), c.lan);
  }
}

TEST_F(NetAddressTest, LocalAddressesCountWithTheirNetmask) {
  // ::1/128 is listed from the interfaces once the sockets open.
  if (!HaveIPv6Loopback()) GTEST_SKIP() << "no ::1";
  // IPv6 is not among the enabled bits, yet ::1 must still be listed among the local addresses.
  std::string printed = OpenLoopbackSockets(NET_ENABLEV4 | NET_DISABLEMCAST);
  EXPECT_NE(printed.find("IP: 127.0.0.1\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("IP6: ::1\n"), std::string::npos) << printed;
  // With a 128-bit netmask the interface address matches itself and nothing else, so its neighbour
  // ::2 is no LAN address.
  EXPECT_TRUE(NET_IsLanAddress(V6("::1")));
  EXPECT_FALSE(NET_IsLanAddress(V6("::2")));
}

TEST_F(NetAddressTest, PrintedForms) {
  struct Case {
    netadr_t a;
    const char *plain;
    const char *withPort;
  };
  netadr_t scoped = V6("fe80::1", 27960);
  scoped.scope_id = 1;  // the loopback interface
  const Case cases[] = {
      {OfType(NETADR_BOT), "bot", "bot"},
      {OfType(NETADR_LOOPBACK), "loopback", "loopback"},
      {OfType(NETADR_BAD), "bad", "bad"},
      {V4(192, 168, 0, 20, 27960), "192.168.0.20", "192.168.0.20:27960"},
      {V6("2001:db8::7", 65535), "2001:db8::7", "[2001:db8::7]:65535"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(NET_AddressToString(c.a), c.plain);
    EXPECT_STREQ(NET_AddressToStringWithPort(c.a), c.withPort);
  }
  std::string s = NET_AddressToStringWithPort(scoped);
  // The text after the percent sign depends on the host, so just the start and the end are
  // compared. rfind with position 0 is a starts-with test.
  EXPECT_EQ(s.rfind("[fe80::1%", 0), 0u) << s;
  EXPECT_EQ(s.substr(s.size() - 7), "]:27960");

  // The longest scoped address is cut to the buffer, never past it.
  netadr_t wide = V6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 65535);
  // The address takes 39 characters, and brackets plus ":65535" add 8, so 47 are used before any
  // scope text is added.
  wide.scope_id = 1;
  EXPECT_LT(strlen(NET_AddressToStringWithPort(wide)), (size_t)MAX_ADDRESS_TEXT);
  EXPECT_EQ(std::string(NET_AddressToStringWithPort(wide)).rfind("[ffff:ffff:", 0), 0u);
}

// System errno values come out under their Winsock names. The bind and time-out tests below look
// for these spellings in printed text.
TEST(NetErrorNames, SpelledTheTraditionalWay) {
  EXPECT_STREQ(NET_ErrorName(EWOULDBLOCK), "WSAEWOULDBLOCK");
  EXPECT_STREQ(NET_ErrorName(ECONNABORTED), "WSAECONNABORTED");
  EXPECT_STREQ(NET_ErrorName(EADDRINUSE), "WSAEADDRINUSE");
  EXPECT_STREQ(NET_ErrorName(0), "NO ERROR");
}

// ---------------------------------------------------------------------------
// Sockets

class NetSocketTest : public NetTest {};

TEST_F(NetSocketTest, DatagramsBothWaysOnBothFamilies) {
  bool v6 = HaveIPv6Loopback();
  // The IPv6 bit is set only where ::1 can be bound; without it the test still covers IPv4.
  OpenLoopbackSockets(NET_ENABLEV4 | (v6 ? NET_ENABLEV6 : 0) | NET_DISABLEMCAST);
  std::vector<int> families = {AF_INET};
  if (v6) families.push_back(AF_INET6);
  for (int family : families) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    int port = NET_BoundPort(family == AF_INET ? NETADR_IP : NETADR_IP6);
    ASSERT_GT(port, 0);
    // The port the system picked must be written back to the cvar, replacing the -1 that asked for
    // any port.
    EXPECT_EQ(Cvar_VariableIntegerValue(family == AF_INET ? "net_port" : "net_port6"), port);

    PeerSocket peer(family);
    ASSERT_GE(peer.fd, 0);
    ASSERT_TRUE(peer.SendTo({'p', 'i', 'n', 'g'}, port));
    byte buffer[256];
    msg_t msg;
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    netadr_t from;
    ASSERT_TRUE(WaitPacket(&from, &msg));
    EXPECT_EQ(std::string((char *)buffer, (size_t)msg.curSize), "ping");
    // A direct datagram has no relay header, so reading starts at byte 0; compare the relayed case
    // further down.
    EXPECT_EQ(msg.readCount, 0);
    EXPECT_TRUE(NET_CompareAdr(from, peer.Address())) << NET_AddressToStringWithPort(from);

    // Answering to the address just received shows that from can be used for sending as it stands,
    // port included.
    Sys_SendPacket(4, "pong", from);
    Bytes got;
    ASSERT_TRUE(peer.Receive(&got));
    EXPECT_EQ(std::string(got.begin(), got.end()), "pong");
  }
}

TEST_F(NetSocketTest, DatagramFillingTheBufferIsDroppedAsOversize) {
  OpenLoopbackSockets(NET_ENABLEV4 | NET_DISABLEMCAST);
  PeerSocket peer(AF_INET);
  int port = NET_BoundPort(NETADR_IP);
  // The buffer size sets the limit. A datagram of 100 bytes fills it and cannot be told from one
  // that was cut, so it is dropped; 99 bytes leave one spare and get through.
  byte buffer[100];
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  netadr_t from;

  ASSERT_TRUE(peer.SendTo(Bytes(100, 'x'), port));
  PrintCapture capture;
  // Polls for about a second at most and stops at the first printed text. NET_GetPacket must
  // return false throughout, including the call that drops the datagram.
  for (int i = 0; i < 200 && capture.Text().empty(); i++) {
    EXPECT_FALSE(NET_GetPacket(&from, &msg));
    usleep(5000);
  }
  EXPECT_EQ(capture.Text(), "Oversize packet from 127.0.0.1\n");

  ASSERT_TRUE(peer.SendTo(Bytes(99, 'x'), port));
  ASSERT_TRUE(WaitPacket(&from, &msg));
  EXPECT_EQ(msg.curSize, 99);
}

TEST_F(NetSocketTest, TakenPortsSlideToTheNextFreeOne) {
  // Two neighbouring ports held by the test, and the one after them free.
  std::unique_ptr<PeerSocket> first, second;
  int base = 0;
  // The first port is the system's choice and its neighbours may be in use, so up to 50 triples
  // are tried. base stays 0 until one fits.
  for (int attempt = 0; attempt < 50 && !base; attempt++) {
    first.reset(new PeerSocket(AF_INET));
    // The ceiling leaves room for the two ports above it, well under 65535.
    if (first->port <= 0 || first->port > 65000) continue;
    second.reset(new PeerSocket(AF_INET, first->port + 1));
    // Lives for one pass only: its destructor frees the port again, while first and second stay
    // bound through the test.
    PeerSocket third(AF_INET, first->port + 2);
    if (second->fd >= 0 && third.fd >= 0) base = first->port;
  }
  ASSERT_GT(base, 0);

  std::string printed = OpenLoopbackSockets(NET_ENABLEV4 | NET_DISABLEMCAST, std::to_string(base).c_str());
  // With base 40000, for example, 40000 and 40001 are held by the test, so the engine must settle
  // on 40002 and store that in net_port.
  EXPECT_EQ(NET_BoundPort(NETADR_IP), base + 2);
  EXPECT_EQ(Cvar_VariableIntegerValue("net_port"), base + 2);
  EXPECT_NE(printed.find("WARNING: NET_IPSocket: bind: WSAEADDRINUSE\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Opening IP socket: 127.0.0.1:" + std::to_string(base + 2) + "\n"), std::string::npos);
}

TEST_F(NetSocketTest, IPv6WildcardLeavesTheIPv4PortAlone) {
  if (!HaveIPv6Loopback()) GTEST_SKIP() << "no ::1";
  // Borrows a port number the system considers free, then gives it up for the engine to bind.
  PeerSocket probe(AF_INET);
  int port = probe.port;
  close(probe.fd);
  // Keeps the destructor from closing the number a second time, when it may already belong to an
  // engine socket.
  probe.fd = -1;
  Cvar_Set("net_enabled", "11");
  Cvar_Set("net_ip", "127.0.0.1");
  Cvar_Set("net_ip6", "::");
  Cvar_Set("net_port", std::to_string(port).c_str());
  Cvar_Set("net_port6", std::to_string(port).c_str());
  PrintCapture quiet;
  NET_Configure(true);
  // Both families ask for the same port. If the "::" socket also claimed IPv4, the socket opened
  // second would find the port taken and slide on, and one of these checks would fail.
  EXPECT_EQ(NET_BoundPort(NETADR_IP6), port);
  EXPECT_EQ(NET_BoundPort(NETADR_IP), port);
}

TEST_F(NetSocketTest, RestartReopensOnlyForChangedSettings) {
  OpenLoopbackSockets(NET_ENABLEV4 | NET_DISABLEMCAST);
  int port = NET_BoundPort(NETADR_IP);
  ASSERT_GT(port, 0);
  // Registered here so that the restart runs through the command system, as typed text would.
  Cmd_AddCommand("net_restart", NET_RestartCmd);

  PrintCapture capture;
  Cmd_ExecuteString("net_restart");
  // Silence and an unchanged port show that the sockets were kept: opening one prints a line.
  EXPECT_EQ(capture.Text(), "");
  EXPECT_EQ(NET_BoundPort(NETADR_IP), port);

  // A latched change takes effect at the restart.
  Cvar_SetEx("net_ip", "0.0.0.0", false);
  // Drops anything printed while setting the cvar, so the search below sees the restart's output
  // alone.
  capture.Clear();
  Cmd_ExecuteString("net_restart");
  EXPECT_NE(capture.Text().find("Opening IP socket: 0.0.0.0:"), std::string::npos) << capture.Text();
  EXPECT_GT(NET_BoundPort(NETADR_IP), 0);

  // With no family enabled the sockets are closed, and NET_BoundPort reports 0 for a socket that
  // is not open.
  Cvar_Set("net_enabled", "0");
  NET_Configure(true);
  EXPECT_EQ(NET_BoundPort(NETADR_IP), 0);
}

TEST_F(NetSocketTest, BadMulticastGroupTurnsMulticastOff) {
  // Multicast addresses begin with ff, so this one cannot name a group. The call below leaves
  // multicast allowed, and the disabling bit must then appear in net_enabled.
  Cvar_Set("net_mcast6addr", "2001:db8::1");
  std::string printed = OpenLoopbackSockets(NET_ENABLEV4);
  EXPECT_NE(printed.find("WARNING: NET_JoinMulticast6: Incorrect multicast address given, please set cvar "
                         "net_mcast6addr to a sane value.\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(Cvar_VariableIntegerValue("net_enabled"), NET_ENABLEV4 | NET_DISABLEMCAST);
}

TEST_F(NetSocketTest, SendingToAnUnsendableTypeIsFatal) {
  // CatchError hands the engine's fatal error back as a value, so its code and text can be
  // compared. Loopback has no system socket to send through.
  CaughtError e = CatchError([] { Sys_SendPacket(1, "x", OfType(NETADR_LOOPBACK)); });
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "Sys_SendPacket: bad address type");
}

// ---------------------------------------------------------------------------
// SOCKS5 against a scripted server: each step reads a number of request bytes and
// answers with fixed bytes.

struct SocksStep {
  // Must equal the length of the client's message: with a larger count the step waits until time
  // runs out or the client hangs up.
  int read;
  Bytes reply;
};

// Serves a single client on its own thread. Requests are recorded but not judged, so a test
// compares them afterwards through Received.
class ScriptedSocksServer {
 public:
  explicit ScriptedSocksServer(std::vector<SocksStep> script, bool closeAfter = true)
      : script_(std::move(script)), closeAfter_(closeAfter) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, (struct sockaddr *)&a, sizeof(a));
    // Listening starts before the thread does, so a client can connect to Port() as soon as the
    // constructor returns.
    listen(listener_, 1);
    socklen_t length = sizeof(a);
    getsockname(listener_, (struct sockaddr *)&a, &length);
    port_ = ntohs(a.sin_port);
    // Started in the body, once all members are initialised; stop_ and received_ are declared
    // after thread_ but used by Run.
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedSocksServer() {
    // The flag ends whichever wait Run is in, so the join is short. The listener is closed last
    // because the thread may still be polling it.
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }
  // What the client sent; read only after the client is done.
  const Bytes &Received() const { return received_; }

 private:
  // Every wait is bounded so a broken client cannot hang the test.
  bool WaitReadable(int fd) {
    // 600 polls of 10 ms bound a wait to about six seconds, and stop_ is noticed within one poll.
    for (int i = 0; i < 600 && !stop_; i++) {
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) return true;
    }
    return false;
  }
  void Run() {
    if (!WaitReadable(listener_)) return;
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    for (const SocksStep &step : script_) {
      // TCP may deliver a request in pieces, so reading goes on until the step's count is reached.
      // Asking for no more than the remainder leaves the next request's bytes for the next step.
      for (int got = 0; got < step.read;) {
        if (!WaitReadable(c)) break;
        unsigned char b[600];
        ssize_t n = recv(c, b, std::min((int)sizeof(b), step.read - got), 0);
        if (n <= 0) break;
        received_.insert(received_.end(), b, b + n);
        got += (int)n;
      }
      // Without MSG_NOSIGNAL, answering a client that has already hung up would raise SIGPIPE and
      // end the whole test program.
      if (!step.reply.empty()) send(c, step.reply.data(), step.reply.size(), MSG_NOSIGNAL);
    }
    // Closing shows the client an end of stream, which is how a cut reply is played. Otherwise the
    // connection is held open until the destructor, for a silent server or a relay that must stay
    // up.
    if (closeAfter_) {
      close(c);
      return;
    }
    while (!stop_) usleep(2000);
    close(c);
  }

  std::vector<SocksStep> script_;
  bool closeAfter_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Written by the destructor's thread and read by Run, hence atomic.
  std::atomic<bool> stop_{false};
  Bytes received_;
};

class NetSocksTest : public NetTest {
 protected:
  std::string OpenThroughSocks(int socksPort, const char *user = "", const char *password = "") {
    // The cvars come first because OpenLoopbackSockets negotiates with the server as it configures
    // the network.
    Cvar_Set("net_socksEnabled", "1");
    Cvar_Set("net_socksServer", "127.0.0.1");
    Cvar_Set("net_socksPort", std::to_string(socksPort).c_str());
    Cvar_Set("net_socksUsername", user);
    Cvar_Set("net_socksPassword", password);
    return OpenLoopbackSockets(NET_ENABLEV4 | NET_DISABLEMCAST);
  }
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(NetSocksTest, RefusedReplies) {
  const Bytes okNone = {5, 0};
  struct Case {
    const char *name;
    std::vector<SocksStep> script;
    const char *user;
    const char *printed;
  };
  // The counts follow the requests: 3 bytes for a greeting with one method, 4 when a user name
  // adds a second, and 10 for the associate request. The login takes 11: version, length 4,
  // "user", length 4, "pass". The cut reply holds 6 of the 10 bytes of an IPv4 answer before the
  // server closes.
  const Case cases[] = {
      {"short greeting reply", {{3, {5}}}, "", "NET_OpenSocks: bad response\n"},
      {"wrong version", {{3, {4, 0}}}, "", "NET_OpenSocks: bad response\n"},
      {"no acceptable method", {{3, {5, 0xff}}}, "", "NET_OpenSocks: request denied\n"},
      {"bad login", {{4, {5, 2}}, {11, {1, 1}}}, "user", "NET_OpenSocks: authentication failed\n"},
      {"bad login reply", {{4, {5, 2}}, {11, {5, 0}}}, "user", "NET_OpenSocks: bad response\n"},
      {"associate denied", {{3, okNone}, {10, {5, 1, 0, 1}}}, "", "NET_OpenSocks: request denied: 1\n"},
      {"IPv6 relay", {{3, okNone}, {10, {5, 0, 0, 4}}}, "", "NET_OpenSocks: relay address is not IPV4: 4\n"},
      {"associate reply cut", {{3, okNone}, {10, {5, 0, 0, 1, 127, 0}}}, "", "NET_OpenSocks: bad response\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSocksServer server(c.script);
    std::string printed = OpenThroughSocks(server.Port(), c.user, c.user[0] ? "pass" : "");
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    EXPECT_FALSE(NET_UsingSocks());
    EXPECT_GT(NET_BoundPort(NETADR_IP), 0);  // the socket itself stays usable
    PrintCapture quiet;
    // Closes this case's sockets so that the next one opens and negotiates anew.
    NET_Shutdown();
  }
}

TEST_F(NetSocksTest, OverlongUserNameIsRefusedBeforeSending) {
  ScriptedSocksServer server(std::vector<SocksStep>{{1, {}}});
  // One byte over the limit, since SOCKS5 stores a name's length in a single byte, whose largest
  // value is 255.
  std::string user(MAX_SOCKS_NAME + 1, 'u');
  std::string printed = OpenThroughSocks(server.Port(), user.c_str(), "secret-password");
  EXPECT_NE(printed.find("NET_OpenSocks: user name or password longer than 255 bytes\n"), std::string::npos);
  EXPECT_FALSE(NET_UsingSocks());
  EXPECT_EQ(printed.find("secret-password"), std::string::npos);
}

TEST_F(NetSocksTest, SilentServerTimesOut) {
  // The greeting is read and left unanswered while the connection stays open, so recv runs into
  // its time-out instead of an end of stream.
  ScriptedSocksServer server(std::vector<SocksStep>{{3, {}}}, false);
  std::string printed = OpenThroughSocks(server.Port());
  EXPECT_NE(printed.find("NET_OpenSocks: recv: WSAETIMEDOUT\n"), std::string::npos) << printed;
  EXPECT_FALSE(NET_UsingSocks());
}

TEST_F(NetSocksTest, RelayedDatagramsBothWays) {
  // The relay answers with 0.0.0.0: the server's own address is meant.
  PeerSocket relay(AF_INET);
  ASSERT_GE(relay.fd, 0);
  // The relay's port is sent high byte first: 27960, for instance, would be 0x6d, 0x38.
  Bytes associate = {5, 0, 0, 1, 0, 0, 0, 0, (unsigned char)(relay.port >> 8), (unsigned char)relay.port};
  ScriptedSocksServer server(std::vector<SocksStep>{{4, {5, 2}}, {9, {1, 0}}, {10, associate}}, false);
  OpenThroughSocks(server.Port(), "user", "pw");
  ASSERT_TRUE(NET_UsingSocks());
  int port = NET_BoundPort(NETADR_IP);
  // Three requests in order: a greeting offering no login and user/password, the login with
  // length-prefixed strings, and the UDP associate naming the engine's own bound port.
  EXPECT_EQ(server.Received(), Concat({{5, 2, 0, 2},
                                       {1, 4, 'u', 's', 'e', 'r', 2, 'p', 'w'},
                                       {5, 3, 0, 1, 0, 0, 0, 0, (unsigned char)(port >> 8), (unsigned char)port}}));

  // Out: the relay gets the header with the real destination.
  Sys_SendPacket(5, "hello", V4(127, 1, 2, 3, 27960));
  Bytes got;
  ASSERT_TRUE(relay.Receive(&got));
  EXPECT_EQ(got, Concat({{0, 0, 0, 1, 127, 1, 2, 3, 0x6d, 0x38}, {'h', 'e', 'l', 'l', 'o'}}));

  // A payload that cannot fit the relay's datagram is refused.
  std::vector<char> big(MAX_SOCKS_DATAGRAM - SOCKS_UDP_HEADER + 1, 'b');
  {
    PrintCapture capture;
    Sys_SendPacket((int)big.size(), big.data(), V4(127, 1, 2, 3, 27960));
    // The header counts towards the limit: 4087 payload bytes plus 10 make 4097, one more than the
    // 4096 allowed.
    EXPECT_EQ(capture.Text(), "Sys_SendPacket: 4087 bytes are too many for the SOCKS relay\n");
  }
  EXPECT_FALSE(relay.Receive(&got, 50));

  // In: the sender is taken from the header, the payload starts after it.
  byte buffer[256];
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  netadr_t from;
  ASSERT_TRUE(relay.SendTo({0, 0, 0, 1, 127, 9, 8, 7, 0x12, 0x34, 'h', 'i'}, port));
  ASSERT_TRUE(WaitPacket(&from, &msg));
  // The sender is the address inside the header, not the relay that delivered the datagram.
  EXPECT_TRUE(NET_CompareAdr(from, V4(127, 9, 8, 7, 0x1234)));
  EXPECT_EQ(msg.readCount, SOCKS_UDP_HEADER);
  // The header stays in the buffer and in curSize, so the payload length is curSize less
  // readCount.
  EXPECT_EQ(std::string((char *)buffer + msg.readCount, (size_t)(msg.curSize - msg.readCount)), "hi");

  // Malformed relay datagrams are dropped.
  for (const Bytes &bad : {Bytes{0, 0, 0, 1, 10, 9, 8}, Bytes{0, 0, 1, 1, 10, 9, 8, 7, 0, 1, 'x'}}) {
    // The first is 7 bytes long, shorter than the header. The second has fragment number 1,
    // marking a piece of a larger datagram.
    ASSERT_TRUE(relay.SendTo(bad, port));
    // Twenty polls over some 40 ms give the datagram time to arrive, so a false result is not
    // merely an early look.
    for (int i = 0; i < 20; i++) {
      EXPECT_FALSE(NET_GetPacket(&from, &msg));
      usleep(2000);
    }
  }
}

}  // namespace

namespace {

class NetMulticastTest : public NetTest {};

TEST_F(NetMulticastTest, JoinAndLeaveTheGroup) {
  if (!HaveIPv6Loopback()) GTEST_SKIP() << "no ::1";
  struct Case {
    const char *ip6;
    bool shared;  // the IPv6 socket itself serves the group
  };
  for (const Case &c : {Case{"::", true}, Case{"::1", false}}) {
    SCOPED_TRACE(c.ip6);
    // Enables IPv6 without IPv4, so the ports checked below belong to the IPv6 and multicast
    // sockets.
    Cvar_Set("net_enabled", "2");
    Cvar_Set("net_ip6", c.ip6);
    Cvar_Set("net_port6", "-1");
    PrintCapture capture;
    NET_Configure(true);
    int port = NET_BoundPort(NETADR_IP6);
    ASSERT_GT(port, 0);
    NET_JoinMulticast6();
    // Joining may be refused by a host without multicast routes; that is printed
    // and leaves no multicast socket behind.
    bool joined = NET_BoundPort(NETADR_MULTICAST6) != 0;
    if (joined) {
      // The group is served on the same port as the IPv6 socket in both cases.
      EXPECT_EQ(NET_BoundPort(NETADR_MULTICAST6), port);
    } else {
      EXPECT_NE(capture.Text().find("NET_JoinMulticast6: Couldn't join multicast group: "), std::string::npos)
          << capture.Text();
    }
    NET_JoinMulticast6();  // a second join changes nothing
    // Holds for either outcome: a refused join must not succeed or leave a socket on the second
    // try.
    EXPECT_EQ(NET_BoundPort(NETADR_MULTICAST6) != 0, joined);
    NET_LeaveMulticast6();
    EXPECT_EQ(NET_BoundPort(NETADR_MULTICAST6), 0);
    EXPECT_EQ(NET_BoundPort(NETADR_IP6), port);  // the IPv6 socket stays open
    // Closes everything so that the next address starts from fresh sockets.
    NET_Shutdown();
  }
}

}  // namespace
