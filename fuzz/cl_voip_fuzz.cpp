// Hostile relayed voice at the client: each input is a run of voice packets as a
// server relays them (sender, generation, sequence, frame count, declared size,
// flags, then the payload), written into one server message with a server command
// behind them and read by the client's parser while the codec runs. Everything in
// a packet but the sender's slot is another player's doing: whatever the frame
// lengths, counts, sequences and generations say, the packets overrun nothing, and
// when every declared size is the payload's own the command behind them is read.
//
// Input: per packet 11 bytes (sender as a signed byte, generation, sequence as 4
// little-endian bytes, frame count, declared size as 2 little-endian bytes taken
// modulo 1100, flags), then up to the declared size of payload.
#include <speex/speex.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "client/snd_local.h"
#include "common/common.h"
#include "common/msg.h"
#include "fuzz_client.h"
#include "fuzz_support.h"

#define VOIP_FUZZ_HEADER 11
#define VOIP_FUZZ_MAX_DECLARED 1100  // a little past the largest payload a client reads

static char printed[1024];
static int playedSamples;

static void Fuzz_RawSamples(int, int samples, int, int, int, const byte *data, float, int) {
  // Touch every sample handed over, so a short buffer shows.
  volatile int sum = 0;
  for (int i = 0; i < samples * 2; i++) sum = sum + data[i];
  playedSamples += samples;
}

// An active connection with the codec started; a drop error takes both away.
static void Fuzz_Connect(void) {
  netadr_t loopback;
  memset(&loopback, 0, sizeof(loopback));
  loopback.type = NETADR_LOOPBACK;
  Netchan_SetupChannel(NS_CLIENT, &clc.netchan, loopback, 0);
  clc.serverAddress = loopback;
  cls.state = CONN_ACTIVE;
  clc.clientNum = 3;  // its own voice is skipped
  clc.voip.serverAllowsVoip = true;
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  CL_StartVoipCodec();
  Com_EndRedirect();
  clc.voip.gain[9] = 0;  // as good as ignored
  clc.voip.ignore[11] = true;
}

static void Fuzz_StartVoice(void) {
  Fuzz_StartClient("cl_voip_fuzz");
  s_backend.RawSamples = Fuzz_RawSamples;
  Fuzz_Connect();
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool started = (Fuzz_StartVoice(), true);
  (void)started;
  if (size > MAX_MSGLEN / 2) return 0;
  clientVoip_t *v = &clc.voip;
  for (int i = 0; i < VOIP_MAX_SENDERS; i++) {
    speex_decoder_ctl(v->decoder[i], SPEEX_RESET_STATE, nullptr);
    speex_bits_reset(&v->decoderBits[i]);
    v->incomingSequence[i] = 0;
    v->incomingGeneration[i] = 0;
  }
  clc.serverCommandSequence = 0;

  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, 0);
  bool honest = true;
  for (size_t at = 0; at + VOIP_FUZZ_HEADER <= size;) {
    const uint8_t *h = data + at;
    at += VOIP_FUZZ_HEADER;
    int declared = (h[7] | h[8] << 8) % VOIP_FUZZ_MAX_DECLARED;
    int length = declared < (int)(size - at) ? declared : (int)(size - at);
    // The sender's slot is the server's own field: a negative one breaks the message.
    honest &= length == declared && (int8_t)h[0] >= 0;
    MSG_WriteByte(&msg, svc_voip);
    MSG_WriteShort(&msg, (int8_t)h[0]);
    MSG_WriteByte(&msg, h[1]);
    MSG_WriteLong(&msg, (int)((uint32_t)h[2] | (uint32_t)h[3] << 8 | (uint32_t)h[4] << 16 | (uint32_t)h[5] << 24));
    MSG_WriteByte(&msg, h[6]);
    MSG_WriteShort(&msg, declared);
    MSG_WriteBits(&msg, h[9] & 3, VOIP_FLAG_BITS);
    MSG_WriteData(&msg, data + at, length);
    at += (size_t)length;
  }
  MSG_WriteByte(&msg, svc_serverCommand);
  MSG_WriteLong(&msg, 1);
  MSG_WriteString(&msg, "after the voice");
  MSG_WriteByte(&msg, svc_EOF);
  msg.readCount = 0;
  msg.bit = 0;

  static jmp_buf point;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  bool dropped = false;
  if (setjmp(point) == 0) {
    CL_ParseServerMessage(&msg);
  } else {
    dropped = true;
  }
  Com_EndRedirect();
  Com_SetErrorReturn(nullptr);
  // The drop disconnected; the next input finds the connection as this one did.
  if (dropped) Fuzz_Connect();
  // Honest sizes keep the message in step whatever the payloads hold.
  if (honest && (dropped || clc.serverCommandSequence != 1)) {
    fprintf(stderr, "the voice packets swallowed the rest of the message (%s)\n",
            dropped ? Com_LastErrorText() : "command not read");
    abort();
  }
  return 0;
}

FUZZ_TARGET(OneInput)
