// Hostile messages from a connected client: each input becomes one sequenced
// packet for a client slot in the world (a valid channel header and, unless the
// input asks otherwise, the clear words that let it pass the server's checks),
// scrambled as a client scrambles, and goes through the server's packet entry into
// the message reader. The game is a bytecode module that answers every command with
// 0. Nothing a client sends may raise an error, overrun a buffer or leak memory.
//
// Input: a selector byte (bits 0-1 the server id: current, restarted, unknown, 0;
// bit 2: no clear words, the bytes are the whole message), the message
// acknowledge's and the reliable acknowledge's distance back from the newest, then
// the bytes of the message body. A second client in the world listens to the voice
// the first one sends.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/vm.h"
#include "fuzz_support.h"
#include "server/server.h"
#include "zu_string.h"

// vmMain: enter, return 0, leave.
static const uint8_t gameImage[] = {
    0x45, 0x14, 0x72, 0x12, 3, 0, 0, 0, 36, 0, 0, 0, 15, 0, 0, 0, 51, 0, 0, 0, 0, 0, 0, 0,
    0,    0,    0,    0,    0, 0, 1, 0, 0, 0, 0, 0, 3, 8, 0, 0, 0, 8, 0, 0, 0, 0, 4, 8, 0, 0, 0};

static int ReadImage(const char *, void **buffer, bool) {
  char *copy = (char *)malloc(sizeof(gameImage) + 1);
  memcpy(copy, gameImage, sizeof(gameImage));
  copy[sizeof(gameImage)] = '\0';
  *buffer = copy;
  return (int)sizeof(gameImage);
}

static void FreeImage(void *buffer) { free(buffer); }

static sharedEntity_t entities[MAX_GENTITIES];
static playerState_t players[MAX_CLIENTS];
static client_t pristine;
static netadr_t clientAddress;

static void Fuzz_StartServer(void) {
  Fuzz_StartHunk("8");
  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  SV_Init();
  VM_Startup();
  VM_SetFileSource(ReadImage, FreeImage);
  gvm = VM_Create("game", SV_DispatchGameCall, 1);
  if (!gvm) abort();
  gvm->abiChecked = true;

  svs.clientCount = 2;
  svs.clients = (client_t *)calloc(2, sizeof(client_t));
  svs.time = 100000;
  sv.state = SS_GAME;
  sv.serverId = 5000;
  sv.restartedServerId = sv.checksumFeedServerId = 4000;
  sv.checksumFeed = 0x2468ace;
  sv.gentities = entities;
  sv.gentitySize = sizeof(sharedEntity_t);
  sv.num_entities = MAX_CLIENTS;
  sv.gameClients = players;
  sv.gameClientSize = sizeof(playerState_t);

  clientAddress.type = NETADR_LOOPBACK;
  client_t *cl = &pristine;
  cl->state = CS_ACTIVE;
  cl->hasVoip = true;
  Zu_strncpyz(cl->name, "fuzz", sizeof(cl->name));
  Zu_strncpyz(cl->userinfo, "\\name\\fuzz\\ip\\localhost", sizeof(cl->userinfo));
  Netchan_SetupChannel(NS_SERVER, &cl->netchan, clientAddress, 77);
  cl->netchan.outgoingSequence = 400;
  cl->netchan.incomingSequence = 300;
  cl->messageAcknowledge = 390;
  cl->challenge = 0x1357;
  cl->gamestateMessageNum = 380;
  cl->gamestateServerId = sv.restartedServerId;
  cl->rate = 25000;
  cl->snapshotMsec = 50;
  cl->gentity = &entities[0];
  cl->lastUsercmd.serverTime = svs.time - 100;
  cl->lastClientCommand = 10;
  for (int i = 1; i <= 6; i++) {
    Zu_strncpyz(cl->reliableCommands[i], i & 1 ? "print \"%x\xc3\xa9\"" : "cs 3 \"abc\"", MAX_STRING_CHARS);
  }
  cl->reliableSequence = 6;
  cl->reliableAcknowledge = 2;
  Com_EndRedirect();
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool started = (Fuzz_StartServer(), true);
  (void)started;
  if (size < 3 || size > 4096) return 0;

  client_t *cl = &svs.clients[0];
  *cl = pristine;
  cl->netchan_end_queue = &cl->netchan_start_queue;
  // A listener in the world takes the relayed voice.
  client_t *listener = &svs.clients[1];
  memset(listener, 0, sizeof(*listener));
  listener->netchan_end_queue = &listener->netchan_start_queue;
  listener->state = CS_ACTIVE;
  listener->hasVoip = true;

  static const int serverIds[4] = {5000, 4000, 12345, 0};
  int serverId = serverIds[data[0] & 3];
  int messageAcknowledge = cl->netchan.outgoingSequence - 1 - (data[1] & 63);
  int reliableAcknowledge = cl->reliableSequence - (data[2] & 7);

  static byte packet[MAX_MSGLEN];
  msg_t msg;
  MSG_InitRaw(&msg, packet, sizeof(packet));
  MSG_WriteLong(&msg, cl->netchan.incomingSequence + 1);
  MSG_WriteShort(&msg, cl->netchan.zuport);
  if (data[0] & 4) {
    MSG_WriteData(&msg, data + 3, (int)size - 3);
  } else {
    MSG_SwitchToHuffman(&msg);
    MSG_WriteLong(&msg, serverId);
    MSG_WriteLong(&msg, messageAcknowledge);
    MSG_WriteLong(&msg, reliableAcknowledge);
    for (size_t i = 3; i < size; i++) MSG_WriteByte(&msg, data[i]);
    // Scrambled as the client does it, so the reader sees the input's bytes.
    const char *text = cl->reliableCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
    SV_ScrambleBytes(packet, 6 + SV_DECODE_START, msg.curSize,
                     (cl->challenge ^ serverId ^ messageAcknowledge) & 0xff, text);
  }

  static char printed[1024];
  static jmp_buf point;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  if (setjmp(point) == 0) {
    SV_PacketEvent(clientAddress, &msg);
  } else {
    abort();  // nothing a client sends may raise an error
  }
  Com_EndRedirect();
  Com_SetErrorReturn(nullptr);

  if (cl->reliableAcknowledge > cl->reliableSequence || cl->lastClientCommand < pristine.lastClientCommand) abort();
  if (listener->queuedVoipPackets > VOIP_QUEUE_LENGTH) abort();
  static byte relayed[MAX_MSGLEN];
  msg_t out;
  MSG_Init(&out, relayed, sizeof(relayed));
  SV_WriteVoipToClient(listener, &out);
  if (out.overflowed) abort();
  SV_FreeClient(cl);  // messages queued behind fragments, a download
  SV_FreeClient(listener);
  return 0;
}

FUZZ_TARGET(OneInput)
