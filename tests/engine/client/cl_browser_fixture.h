// The server browser in process. BrowserTest captures every request the browser
// sends through its transport seam, runs its ping and status times on a clock of
// the test's own, and injects answers at the client's packet entry from the
// documentation range 192.0.2.0/24, so nothing leaves the process. BrowserNetTest
// opens the client's sockets on 127.0.0.1 instead, for answers from real
// programs on this machine, and pumps what arrives into the packet entry.
#ifndef TESTS_ENGINE_CLIENT_CL_BROWSER_FIXTURE_H
#define TESTS_ENGINE_CLIENT_CL_BROWSER_FIXTURE_H

#include <functional>
#include <string>
#include <vector>

#include "cl_fixture.h"

// One request the browser sent.
struct SentPacket {
  netSide_t side;
  netadr_t to;
  std::string text;  // after the four 0xFF bytes
};

// 192.0.2.host:port.
netadr_t DocAddress(int host, int port = 27960);
std::string DocText(int host, int port = 27960);
// An infoResponse of this game with the pairs added ("\\key\\value...").
std::string InfoResponse(const std::string &pairs = "", int protocol = 86, const std::string &game = "cdm");

class BrowserTest : public ClientTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One connectionless packet (the text after the marker) from `from`.
  static void Inject(netadr_t from, const std::string &text);
  static std::vector<SentPacket> &Sent();

 public:
  static int now;  // the browser's clock, in milliseconds
};

class BrowserNetTest : public ClientTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Hands every datagram that arrives to the client until done() holds, at most
  // timeoutMsec; done()'s last answer.
  static bool Pump(const std::function<bool()> &done, int timeoutMsec = 10000);
};

#endif
