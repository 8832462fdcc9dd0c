// Channel messages per second, sent and received whole (fragments joined):
//   over the in-process loopback rings and over UDP on 127.0.0.1;
//   for small messages (64 bytes) and 16 KB ones (13 fragments each).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/net.h"

namespace {

struct Setup {
  Setup() {
    static char sink[16384];
    // Start-up prints (socket openings) are not part of the figures.
    Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
    Cbuf_Init();
    Cvar_Init();
    Cmd_Init();
    Netchan_RegisterCvars(0x1234);
    Cvar_Set("net_enabled", "9");  // IPv4 only, no multicast
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", "-1");
    NET_Configure(true);
    Com_EndRedirect();
  }
};

const Setup &Once() {
  static Setup setup;
  return setup;
}

netadr_t Loopback() {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = NETADR_LOOPBACK;
  return a;
}

// Sends one message from the client to the server channel and takes it in,
// fragment by fragment. receive returns false when no datagram came.
template <typename Receive>
bool OneMessage(netchan_t *client, netchan_t *server, const std::vector<byte> &payload, msg_t *msg,
                Receive receive) {
  Netchan_Transmit(client, (int)payload.size(), payload.data());
  for (;;) {
    bool whole = false;
    // Each datagram sent is taken in at once, so the socket buffer never fills.
    for (int tries = 0; tries < 100000; tries++) {
      if (receive(msg)) {
        whole = Netchan_ProcessPacket(server, msg);
        break;
      }
    }
    if (whole) return true;
    if (!client->unsentFragments) return false;
    Netchan_SendNextFragment(client);
  }
}

void BM_Loopback(benchmark::State &state) {
  Once();
  std::vector<byte> payload((size_t)state.range(0), 0x5a);
  static byte buffer[MAX_MSGLEN + 16];
  static netchan_t client, server;
  Netchan_SetupChannel(NETSIDE_CLIENT, &client, Loopback(), 0x1234);
  Netchan_SetupChannel(NETSIDE_SERVER, &server, Loopback(), 0x1234);
  msg_t msg;
  for (auto _ : state) {
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    bool ok = OneMessage(&client, &server, payload, &msg, [](msg_t *m) {
      netadr_t from;
      return NET_GetLoopPacket(NETSIDE_SERVER, &from, m) != 0;
    });
    if (!ok) {
      state.SkipWithError("message lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Udp(benchmark::State &state) {
  Once();
  int port = NET_BoundPort(NETADR_IP);
  if (!port) {
    state.SkipWithError("no IPv4 socket on 127.0.0.1");
    return;
  }
  netadr_t self;
  memset(&self, 0, sizeof(self));
  self.type = NETADR_IP;
  self.ip[0] = 127;
  self.ip[3] = 1;
  self.port = (uint16_t)((port & 0xff) << 8 | port >> 8);

  std::vector<byte> payload((size_t)state.range(0), 0x5a);
  static byte buffer[MAX_MSGLEN + 16];
  static netchan_t client, server;
  // Both ends on the same socket: the engine talks to itself over UDP.
  Netchan_SetupChannel(NETSIDE_CLIENT, &client, self, 0x1234);
  Netchan_SetupChannel(NETSIDE_SERVER, &server, self, 0x1234);
  msg_t msg;
  for (auto _ : state) {
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    bool ok = OneMessage(&client, &server, payload, &msg, [](msg_t *m) {
      netadr_t from;
      return NET_GetPacket(&from, m) != 0;
    });
    if (!ok) {
      state.SkipWithError("message lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Loopback)->Arg(64)->Arg(16384);
BENCHMARK(BM_Udp)->Arg(64)->Arg(16384);

}  // namespace

BENCHMARK_MAIN();
