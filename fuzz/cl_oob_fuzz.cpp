// Hostile datagrams at the client's packet entry, in every state of a connection:
// connectionless packets from the server and from strangers, and sequenced packets
// through the channel into the parser. The client answers within its limits, ends
// a connection only with a drop error, and never fails otherwise.
//
// Input: a selector byte (bits 0-1 the state: connecting, challenging, connected,
// disconnected; bit 2 the sender is the server; bit 3 the four 0xFF bytes are put
// in front), then the datagram.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/msg.h"
#include "fuzz_client.h"
#include "fuzz_support.h"

static int OneInput(const uint8_t *data, size_t size) {
  static bool started = (Fuzz_StartClient("cl_oob_fuzz"), true);
  (void)started;
  if (size < 1 || size > MAX_MSGLEN - 4) return 0;

  static const connState_t states[4] = {CONN_CONNECTING, CONN_CHALLENGING, CONN_CONNECTED, CONN_DISCONNECTED};
  netadr_t server, stranger;
  memset(&server, 0, sizeof(server));
  server.type = NETADR_LOOPBACK;
  memset(&stranger, 0, sizeof(stranger));
  stranger.type = NETADR_IP;
  stranger.ip[0] = 203, stranger.ip[2] = 113, stranger.ip[3] = 9;
  stranger.port = 27960;
  memset(&clc, 0, sizeof(clc));
  CL_ClearLevel();
  cls.state = states[data[0] & 3];
  clc.serverAddress = server;
  clc.challenge = 0x5511;
  if (cls.state == CONN_CONNECTED) Netchan_SetupChannel(NS_CLIENT, &clc.netchan, server, 0);
  cls.realtime = 100000;  // the last server packet long past

  static byte buffer[MAX_MSGLEN + NETCHAN_MAX_HEADER];
  size_t offset = (data[0] & 8) ? 4 : 0;
  memset(buffer, 0xff, offset);
  memcpy(buffer + offset, data + 1, size - 1);
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  msg.curSize = (int)(offset + size - 1);

  static jmp_buf point;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  if (setjmp(point) == 0) {
    CL_PacketEvent((data[0] & 4) ? server : stranger, &msg);
  } else if (Com_LastErrorCode() != ERR_DROP) {  // a server can only end the connection
    fprintf(stderr, "error %d: %s\n", Com_LastErrorCode(), Com_LastErrorText());
    abort();
  }
  Com_EndRedirect();
  Com_SetErrorReturn(nullptr);
  NET_ClearLoopback();  // what the client answered
  return 0;
}

FUZZ_TARGET(OneInput)
