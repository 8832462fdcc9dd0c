// Shared set-up of the network tests: a fresh cvar table with the network and
// channel cvars, sockets opened on loopback addresses only, and small helpers for
// plain peer sockets and bounded waits.
#ifndef TESTS_NET_FIXTURE_H
#define TESTS_NET_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/net.h"

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the engine's sockets on 127.0.0.1 and ::1 at ports the system picks,
  // with the given net_enabled bits; returns what it printed.
  std::string OpenLoopbackSockets(int enabledBits, const char *port = "-1");

  // Waits (bounded) for one datagram through NET_GetPacket.
  static bool WaitPacket(netadr_t *from, msg_t *msg, int timeoutMsec = 2000);

  static bool HaveIPv6Loopback();
};

// A plain UDP socket on a loopback address, outside the engine.
struct PeerSocket {
  int fd = -1;
  int family = 0;
  int port = 0;
  explicit PeerSocket(int family, int port = 0);
  ~PeerSocket();
  PeerSocket(const PeerSocket &) = delete;
  PeerSocket &operator=(const PeerSocket &) = delete;

  netadr_t Address() const;
  bool SendTo(const std::vector<unsigned char> &data, int toPort) const;
  // One datagram within the time-out, or false.
  bool Receive(std::vector<unsigned char> *data, int timeoutMsec = 2000, int *fromPort = nullptr) const;
};

netadr_t LoopbackIPv4(int port);
netadr_t LoopbackIPv6(int port);

#endif
