// Hostile datagrams at a running server's packet entry: connectionless requests
// (the compressed connect included) and sequenced packets from unknown sources.
// Whatever they hold, the server answers within its limits and never fails.
//
// Input: a selector byte (source address and whether the four 0xFF bytes are put
// in front), then the datagram.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "fuzz_support.h"
#include "server/server.h"

static void Fuzz_DropReply(netadr_t, const byte *, int length) {
  if (length < 4 || length > MAX_MSGLEN) abort();
}

static void Fuzz_StartServer(void) {
  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  Cvar_Get("developer", "0", 0);
  SV_Init();
  svs.clientCount = 4;
  svs.clients = (client_t *)calloc(4, sizeof(client_t));
  SV_SetTransportSink(Fuzz_DropReply);
  Com_EndRedirect();
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool started;
  if (!started) {
    Fuzz_StartServer();
    started = true;
  }
  if (size < 1 || size > MAX_MSGLEN - 4) return 0;

  netadr_t from;
  memset(&from, 0, sizeof(from));
  from.port = (uint16_t)(data[0] * 257);
  switch (data[0] & 3) {
    case 0:
      from.type = NETADR_IP;
      from.ip[0] = 203, from.ip[1] = 0, from.ip[2] = 113, from.ip[3] = data[0];
      break;
    case 1:
      from.type = NETADR_IP6;
      from.ip6[0] = 0x20, from.ip6[1] = 0x01, from.ip6[2] = 0x0d, from.ip6[3] = 0xb8, from.ip6[15] = data[0];
      break;
    case 2:
      from.type = NETADR_IP;
      from.ip[0] = 127, from.ip[3] = 1;
      break;
    default:
      from.type = NETADR_IP6;
      from.ip6[0] = 0xfd, from.ip6[15] = data[0];
      break;
  }
  svs.time += data[0];

  static byte buffer[MAX_MSGLEN];
  size_t offset = (data[0] & 4) ? 4 : 0;
  memset(buffer, 0xff, offset);
  memcpy(buffer + offset, data + 1, size - 1);
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  msg.curSize = (int)(offset + size - 1);
  SV_PacketEvent(from, &msg);
  return 0;
}

FUZZ_TARGET(OneInput)
