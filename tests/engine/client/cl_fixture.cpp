#include "cl_fixture.h"

#include <cstring>

#include "common/memory.h"
#include "common/msg.h"
#include "common/net_chan.h"

static std::string cachedKeyFile;

void ClientStart(FsSandbox *sandbox) {
  Com_CryptoInit();
  if (!cachedKeyFile.empty()) WriteBytes(sandbox->Home("main/pubkey"), cachedKeyFile);
  CL_Init();
  if (cachedKeyFile.empty()) cachedKeyFile = ReadBytes(sandbox->Home("main/pubkey"));
}

void ClientTest::SetUp() {
  sandbox.Start();
  ClientStart(&sandbox);
}

void ClientTest::TearDown() {
  CL_Shutdown();
  sandbox.Stop();
}

void ClientTest::Connect(connState_t state, int challenge) {
  netadr_t loopback;
  memset(&loopback, 0, sizeof(loopback));
  loopback.type = NETADR_LOOPBACK;
  Netchan_SetupChannel(NS_CLIENT, &clc.netchan, loopback, 0);
  clc.serverAddress = loopback;
  clc.challenge = challenge;
  clc.lastPacketTime = cls.realtime;
  cls.state = state;
}

CaughtError ClientTest::Parse(const std::function<void(msg_t *msg)> &write, int sequence) {
  static byte buffer[MAX_MSGLEN];
  static msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, clc.reliableAcknowledge);
  write(&msg);
  MSG_WriteByte(&msg, svc_EOF);
  msg.readCount = 0;
  msg.bit = 0;
  clc.serverMessageSequence = sequence;
  return CatchError([] { CL_ParseServerMessage(&msg); });
}
