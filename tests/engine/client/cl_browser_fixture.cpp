/*
 * Sets up the client for browser tests in two ways. One keeps everything in process: a sink
 * records outgoing packets in a file-wide list, the clock reads a static that tests move by hand,
 * and injected text enters where received packets do. The other opens real loopback sockets and
 * drains them into that same entry point. Both teardowns remove the sink and the clock before the
 * client itself is torn down.
 */
#include "cl_browser_fixture.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/cvar.h"
#include "common/net.h"
#include "support/print_capture.h"

static std::vector<SentPacket> sent;

static void Capture(netSide_t side, netadr_t to, const byte *data, int length) {
  // The marker bytes are dropped so that tests compare the request's text alone; length must
  // therefore be at least CONNECTIONLESS_MARKER.
  sent.push_back({side, to, std::string((const char *)data + CONNECTIONLESS_MARKER, (size_t)length - CONNECTIONLESS_MARKER)});
}

int BrowserTest::now;
static int Clock(void) { return BrowserTest::now; }

netadr_t DocAddress(int host, int port) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = NETADR_IP;
  a.ip[0] = 192, a.ip[1] = 0, a.ip[2] = 2, a.ip[3] = (byte)host;
  a.port = htons((uint16_t)port);
  return a;
}

std::string DocText(int host, int port) { return "192.0.2." + std::to_string(host) + ":" + std::to_string(port); }

std::string InfoResponse(const std::string &pairs, int protocol, const std::string &game) {
  return "infoResponse\n\\protocol\\" + std::to_string(protocol) + "\\gamename\\" + game + pairs;
}

void BrowserTest::SetUp() {
  ClientTest::SetUp();
  Cvar_Set("developer", "1");
  sent.clear();
  now = 100000;
  CL_SetTransportSink(Capture);
  CL_SetBrowserClock(Clock);
}

void BrowserTest::TearDown() {
  CL_SetTransportSink(nullptr);
  CL_SetBrowserClock(nullptr);
  ClientTest::TearDown();
}

std::vector<SentPacket> &BrowserTest::Sent() { return sent; }

void BrowserTest::Inject(netadr_t from, const std::string &text) {
  static byte buffer[MAX_MSGLEN];
  std::string packet = std::string(CONNECTIONLESS_MARKER, '\xff') + text;
  ASSERT_LE(packet.size(), sizeof(buffer));
  memcpy(buffer, packet.data(), packet.size());
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  // MSG_InitRaw was given the whole buffer, so the length of this packet has to be set afterwards.
  msg.curSize = (int)packet.size();
  CL_PacketEvent(from, &msg);
}

void BrowserNetTest::SetUp() {
  ClientTest::SetUp();
  Cvar_Set("developer", "1");
  Cvar_Set("net_enabled", "1");
  Cvar_Set("net_ip", "127.0.0.1");
  Cvar_Set("net_port", "-1");
  PrintCapture quiet;
  NET_Configure(true);
}

void BrowserNetTest::TearDown() {
  // SetUp installs no hooks here, but a test may have put in its own.
  CL_SetTransportSink(nullptr);
  CL_SetBrowserClock(nullptr);
  {
    PrintCapture quiet;
    NET_Shutdown();
  }
  ClientTest::TearDown();
}

bool BrowserNetTest::Pump(const std::function<bool()> &done, int timeoutMsec) {
  static byte buffer[MAX_MSGLEN];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMsec);
  for (;;) {
    netadr_t from;
    msg_t msg;
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    // Bounded: at most a burst of datagrams between two checks.
    for (int i = 0; i < 64 && NET_GetPacket(&from, &msg); i++) {
      CL_PacketEvent(from, &msg);
      MSG_InitRaw(&msg, buffer, sizeof(buffer));
    }
    // The condition is checked after a drain and before the deadline, so even a zero timeout gives
    // one pass over what has arrived.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
