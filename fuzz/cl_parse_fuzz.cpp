// Hostile server messages at the client, after a fixed gamestate and one full
// snapshot: each input is one message as it stands behind the channel header
// (the Huffman-coded bit stream that opens with the reliable acknowledge) and goes
// through the client's parser. Whatever it holds, the parser either takes it or
// ends the connection with a drop error; it never fails otherwise, overruns a
// buffer or leaks memory.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/msg.h"
#include "fuzz_client.h"
#include "fuzz_support.h"

static clientRuntime_t pristineRuntime;
static serverLink_t pristineLink;
static clientLevel_t pristineLevel;
static char printed[1024];

static bool Fuzz_Parse(msg_t *msg) {
  static jmp_buf point;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  bool dropped = false;
  if (setjmp(point) == 0) {
    CL_ParseServerMessage(msg);
  } else {
    if (Com_LastErrorCode() != ERR_DROP) {  // a server can only end the connection
      fprintf(stderr, "error %d: %s\n", Com_LastErrorCode(), Com_LastErrorText());
      abort();
    }
    dropped = true;
  }
  Com_SetErrorReturn(nullptr);
  return dropped;
}

// The cgame's image lies on the hunk above a mark; each input that loaded it
// frees it again.
static void Fuzz_EndLevel(void) {
  CL_ShutdownCGame();
  Hunk_ClearToMark();
}

static void Fuzz_StartConnection(void) {
  Fuzz_StartHunk("64");
  Fuzz_StartClient("cl_parse_fuzz");
  Fuzz_InstallCgame();
  Hunk_SetMark();
  netadr_t loopback;
  memset(&loopback, 0, sizeof(loopback));
  loopback.type = NETADR_LOOPBACK;
  Netchan_SetupChannel(NS_CLIENT, &clc.netchan, loopback, 0);
  clc.serverAddress = loopback;
  cls.state = CONN_CONNECTED;

  // The gamestate: serverinfo, systeminfo, a few configstrings and baselines;
  // then a full snapshot of those entities.
  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_gamestate);
  MSG_WriteLong(&msg, 3);
  const char *configstrings[] = {"\\mapname\\plaza\\sv_hostname\\fuzz", "\\sv_serverid\\99\\sv_cheats\\1", "3", "x"};
  for (int i = 0; i < 4; i++) {
    MSG_WriteByte(&msg, svc_configstring);
    MSG_WriteShort(&msg, i * 30 + (i > 1));
    MSG_WriteBigString(&msg, configstrings[i]);
  }
  entityState_t entities[8];
  memset(entities, 0, sizeof(entities));
  for (int i = 0; i < 8; i++) {
    entities[i].number = 10 + i * 7;
    entities[i].modelindex = i + 1;
    entities[i].origin[0] = (float)(i * 64);
    MSG_WriteByte(&msg, svc_baseline);
    MSG_WriteDeltaEntity(&msg, nullptr, &entities[i], true);
  }
  MSG_WriteByte(&msg, svc_EOF);
  MSG_WriteLong(&msg, 2);
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_snapshot);
  MSG_WriteLong(&msg, 5000);
  MSG_WriteByte(&msg, 0);
  MSG_WriteByte(&msg, 0);
  MSG_WriteByte(&msg, 1);
  MSG_WriteByte(&msg, 0);
  playerState_t ps;
  memset(&ps, 0, sizeof(ps));
  ps.commandTime = 4990;
  MSG_WriteDeltaPlayerState(&msg, nullptr, &ps);
  for (int i = 0; i < 8; i++) MSG_WriteDeltaEntity(&msg, &cl.entityBaselines[entities[i].number], &entities[i], true);
  MSG_WriteBits(&msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
  MSG_WriteByte(&msg, svc_EOF);
  msg.readCount = 0;
  msg.bit = 0;
  clc.serverMessageSequence = 40;
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  if (Fuzz_Parse(&msg) || !cl.snap.valid) abort();
  Com_EndRedirect();

  Fuzz_EndLevel();
  pristineRuntime = cls;
  pristineLink = clc;
  pristineLevel = cl;
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool started = (Fuzz_StartConnection(), true);
  (void)started;
  if (size > MAX_MSGLEN) return 0;
  cls = pristineRuntime;
  clc = pristineLink;
  cl = pristineLevel;
  // The next message, one or two past the snapshot, so deltas can reach it.
  clc.serverMessageSequence = 41 + (size & 1);

  static byte buffer[MAX_MSGLEN];
  memcpy(buffer, data, size);
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  msg.curSize = (int)size;
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  Fuzz_Parse(&msg);
  // A gamestate of the input may have started a download: its file and transfer
  // end with the input (a transfer never runs, as no frame passes).
  if (clc.download.file) FS_FCloseFile(clc.download.file);
  DL_AbortDownload();
  Fuzz_EndLevel();
  Com_EndRedirect();
  return 0;
}

FUZZ_TARGET(OneInput)
