// The client's sending path once a frame: CL_BuildUsercmd from held buttons and
// mouse motion, then CL_WriteClientMessage (the header, the keyed usercmd deltas,
// the scramble and the channel's framing) into the engine's in-process loopback
// queue. With cl_packetdup 5 each message carries six usercmds; a second run has
// two 200-character reliable commands waiting for their acknowledgement too, so
// every message carries them again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_client.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/net_chan.h"

namespace {

// A connection in the world: the channel to the loopback server, a valid
// snapshot of the last server message, a server command to key the usercmds.
void Join(int pendingCommands) {
  CL_ClearLevel();
  memset(&clc, 0, sizeof(clc));
  netadr_t loopback;
  memset(&loopback, 0, sizeof(loopback));
  loopback.type = NETADR_LOOPBACK;
  Netchan_SetupChannel(NS_CLIENT, &clc.netchan, loopback, 0);
  clc.serverAddress = loopback;
  cls.state = CONN_ACTIVE;
  clc.challenge = 0x4d2;
  clc.checksumFeed = 0x1badcafe;
  cl.serverId = 4242;
  clc.serverMessageSequence = cl.snap.messageNum = 1000;
  cl.snap.valid = true;
  clc.serverCommandSequence = 7;
  Zu_strncpyz(clc.serverCommands[7], "cs 12 \"a configstring of the level\"", MAX_STRING_CHARS);
  for (int i = 0; i < pendingCommands; i++) {
    std::string text = "say " + std::string(196, (char)('k' + i));
    CL_QueueReliableCommand(text.c_str());
  }
  cl.cgameSensitivity = 1;
  Cvar_Set("cl_packetdup", "5");
  Cmd_ExecuteString("+forward");
  Cmd_ExecuteString("+moveright");
}

void Frames(benchmark::State &state, int pendingCommands) {
  Bench_StartClient("cl_usercmd_bench");
  Join(pendingCommands);
  int frame = 0;
  for (auto _ : state) {
    frame++;
    com_frameStartTime += 8;
    cls.realtime += 8;
    cls.frametime = 8;
    cl.serverTime += 8;
    CL_MouseEvent(frame % 7 - 3, frame % 5 - 2);  // the view turns a little every frame
    int before = clc.netchan.outgoingSequence;
    CL_SendCommands();
    if (clc.netchan.outgoingSequence != before + 1) state.SkipWithError("no message went out");
  }
  // The size of a message and its usercmds, from the last one.
  static byte buffer[LOOPBACK_SLOT_SIZE];
  msg_t msg;
  netadr_t from;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  int last = 0;
  while (NET_GetLoopPacket(NS_SERVER, &from, &msg)) last = msg.curSize;
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = last;
  const outPacket_t *repeated = &cl.outPackets[(clc.netchan.outgoingSequence - 2 - 5) & PACKET_MASK];
  state.counters["usercmds"] = cl.cmdNumber - repeated->p_cmdNumber;
}

void BM_SixUsercmds(benchmark::State &state) { Frames(state, 0); }
void BM_SixUsercmdsAndTwoCommands(benchmark::State &state) { Frames(state, 2); }

BENCHMARK(BM_SixUsercmds);
BENCHMARK(BM_SixUsercmdsAndTwoCommands);

}  // namespace

BENCHMARK_MAIN();
