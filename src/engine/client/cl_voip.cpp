// Voice chat: the Speex codec of one connection, capture with voice activation and
// its power meter, the choice of targets, the relayed packets decoded per sender
// with their generations and gaps, the raw streams they play on, and "voip".
#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/translate.h"
#include "common/vm.h"

#define VOIP_RATE_MINIMUM 25000     // a slower rate leaves no room for voice
#define VOIP_MAX_FRAME_BYTES 255    // one frame's length byte
#define VOIP_POWER_SCALE 1073741824.0  // the square of full scale (32768)
#define VOIP_CAPTURE_SAMPLES (VOIP_CAPTURE_FRAMES * 320)  // room for frames of up to 320 samples (160 in narrowband)

// ---------------------------------------------------------------------------
// Codec

void CL_Voip_f(void);

void CL_StartVoipCodec(void) {
  clientVoip_t *v = &clc.voip;
  if (v->codecStarted) return;
  speex_bits_init(&v->encoderBits);
  speex_bits_reset(&v->encoderBits);
  v->encoder = speex_encoder_init(&speex_nb_mode);
  speex_encoder_ctl(v->encoder, SPEEX_GET_FRAME_SIZE, &v->frameSize);
  speex_encoder_ctl(v->encoder, SPEEX_GET_SAMPLING_RATE, &v->sampleRate);
  v->preprocessor = speex_preprocess_state_init(v->frameSize, v->sampleRate);
  int on = 1;
  speex_preprocess_ctl((SpeexPreprocessState *)v->preprocessor, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl((SpeexPreprocessState *)v->preprocessor, SPEEX_PREPROCESS_SET_AGC, &on);
  for (int i = 0; i < VOIP_MAX_SENDERS; i++) {
    speex_bits_init(&v->decoderBits[i]);
    speex_bits_reset(&v->decoderBits[i]);
    v->decoder[i] = speex_decoder_init(&speex_nb_mode);
    v->ignore[i] = false;
    v->gain[i] = 1.0f;
  }
  v->codecStarted = true;
  v->muteAll = false;
  Cmd_AddCommand("voip", CL_Voip_f);
  Cvar_Set("cl_voipSendTarget", "spatial");
  memset(v->targets, 0xff, sizeof(v->targets));
}

void CL_StopVoip(void) {
  clientVoip_t *v = &clc.voip;
  if (cl_voipSend->integer || v->capturing) {
    // One last step with voice activation off ends the capture (also one whose
    // final step still waited for the client message); what it encodes goes
    // nowhere, the connection is going.
    int vad = cl_voipUseVAD->integer;
    cl_voipUseVAD->integer = 0;
    v->outgoingDataSize = 0;
    v->outgoingFrames = 0;
    Cvar_Set("cl_voipSend", "0");
    CL_CaptureVoip();
    cl_voipUseVAD->integer = vad;
  }
  if (!v->codecStarted) return;
  speex_bits_destroy(&v->encoderBits);
  speex_preprocess_state_destroy((SpeexPreprocessState *)v->preprocessor);
  speex_encoder_destroy(v->encoder);
  for (int i = 0; i < VOIP_MAX_SENDERS; i++) {
    speex_bits_destroy(&v->decoderBits[i]);
    speex_decoder_destroy(v->decoder[i]);
  }
  v->encoder = v->preprocessor = nullptr;
  memset(v->decoder, 0, sizeof(v->decoder));
  v->codecStarted = false;
  Cmd_RemoveCommand("voip");
}

// ---------------------------------------------------------------------------
// Targets

static void CL_AddVoipTarget(long client) {
  if (client < 0 || client >= MAX_CLIENTS) {
    Com_TPrintf("^3Warning: ^7VoIP target %d is not a valid client number\n", (int)(client > INT_MAX ? INT_MAX : client));
    return;
  }
  clc.voip.targets[client / 8] |= (byte)(1 << (client % 8));
}

// What the cgame answers for a target it names; -1 when no cgame runs.
static int CL_CGameVoipClient(int command) { return cgvm ? (int)VM_Call(cgvm, command) : -1; }

static void CL_AddCGameVoipList(void) {
  if (!cgvm) return;
  const char *text = (const char *)VM_PointerFromArgForVM(cgvm, VM_Call(cgvm, CG_VOIP_STRING));
  if (!text) return;
  char list[MAX_STRING_CHARS];
  Zu_strncpyz(list, text, sizeof(list));
  // Only a number closed by a comma counts.
  for (const char *p = list; *p;) {
    char *end;
    long n = strtol(p, &end, 10);
    if (end == p) {
      p++;
      continue;
    }
    if (*end == ',') CL_AddVoipTarget(n);
    p = *end ? end + 1 : end;
  }
}

static bool CL_VoipKeyword(const char **p, const char *word) {
  size_t n = strlen(word);
  if (Zu_strnicmp(*p, word, (int)n)) return false;
  *p += n;
  return true;
}

void CL_ParseVoipTargets(void) {
  clientVoip_t *v = &clc.voip;
  memset(v->targets, 0, sizeof(v->targets));
  v->flags &= ~VOIP_SPATIAL;
  const char *p = cl_voipSendTarget->string;
  for (;;) {
    while (*p == ',' || *p == ' ') p++;
    if (!*p) return;
    if (isdigit((unsigned char)*p)) {
      char *end;
      CL_AddVoipTarget(strtol(p, &end, 10));
      p = end;
    } else if (CL_VoipKeyword(&p, "all")) {
      memset(v->targets, 0xff, sizeof(v->targets));
      return;
    } else if (CL_VoipKeyword(&p, "spatial")) {
      v->flags |= VOIP_SPATIAL;
    } else if (CL_VoipKeyword(&p, "attacker")) {
      int n = CL_CGameVoipClient(CG_LAST_ATTACKER);
      if (n >= 0) CL_AddVoipTarget(n);
    } else if (CL_VoipKeyword(&p, "crosshair")) {
      int n = CL_CGameVoipClient(CG_CROSSHAIR_PLAYER);
      if (n >= 0) CL_AddVoipTarget(n);
    } else if (CL_VoipKeyword(&p, "team")) {
      CL_AddCGameVoipList();
    } else {
      while (*p && *p != ',' && *p != ' ') p++;
    }
  }
}

// ---------------------------------------------------------------------------
// Capture

// The outgoing generation after 255 is 1: 0 never follows a wrap.
static void CL_NextVoipGeneration(void) {
  clientVoip_t *v = &clc.voip;
  v->outgoingGeneration = (byte)(v->outgoingGeneration == 255 ? 1 : v->outgoingGeneration + 1);
  v->outgoingSequence = 0;
  v->power = 0;
}

// Encodes the captured frames into the outgoing block; the power sum of what the
// preprocessor left.
static double CL_EncodeVoipFrames(int16_t *samples, int frames) {
  clientVoip_t *v = &clc.voip;
  const float mult = cl_voipCaptureMult->value;
  double sum = 0;
  int used = 0;
  for (int f = 0; f < frames; f++) {
    int16_t *frame = samples + f * v->frameSize;
    speex_preprocess_run((SpeexPreprocessState *)v->preprocessor, frame);
    for (int i = 0; i < v->frameSize; i++) {
      double s = frame[i];
      sum += s * s;
      // Clamped: a wrap would turn loud speech into full-scale clicks (and a
      // multiplier of no number gives silence, not an undefined conversion).
      float scaled = (float)s * mult;
      frame[i] = (int16_t)(scaled > 32767.0f ? 32767 : scaled < -32768.0f ? -32768 : scaled == scaled ? (int)scaled : 0);
    }
    speex_bits_reset(&v->encoderBits);
    speex_encode_int(v->encoder, frame, &v->encoderBits);
    // Four narrowband frames take far less than the block; the length byte bounds
    // each one.
    int room = MAX_VOIP_PACKET - 1 - used - 1;
    if (room > VOIP_MAX_FRAME_BYTES) room = VOIP_MAX_FRAME_BYTES;
    int bytes = speex_bits_write(&v->encoderBits, (char *)v->outgoingData + used + 1, room);
    v->outgoingData[used] = (byte)bytes;
    used += bytes + 1;
  }
  v->outgoingDataSize = used;
  return sum;
}

void CL_CaptureVoip(void) {
  static int16_t captured[VOIP_CAPTURE_SAMPLES];
  clientVoip_t *v = &clc.voip;
  if (cl_useMumble->integer) return;  // Mumble carries the voice

  if (cl_voip->modified || cl_rate->modified) {
    if (cl_voip->integer && cl_rate->integer < VOIP_RATE_MINIMUM) {
      Com_Printf("^3%s", Trans_Translate("Your network rate is too slow for VoIP.\n"
                                         "Set 'Data Rate' to 'LAN/Cable/xDSL' in 'Setup/System/Network' and restart.\n"
                                         "Until then, VoIP is disabled.\n"));
      Cvar_Set("cl_voip", "0");
    }
    cl_voip->modified = false;
    cl_rate->modified = false;
  }
  if (!v->codecStarted || v->outgoingFrames > 0) return;

  if (cl_voipUseVAD->modified) {
    Cvar_Set("cl_voipSend", cl_voipUseVAD->integer ? "1" : "0");
    cl_voipUseVAD->modified = false;
  }
  if (cl_voipUseVAD->integer && !cl_voipSend->integer) Cvar_Set("cl_voipSend", "1");

  bool initialFrame = false, finalFrame = false;
  if (cl_voipSend->modified) {
    cl_voipSend->modified = false;
    if (!cl_voipSend->integer) {
      // Stopping is never refused: a capture left running would keep the game's
      // sound at the lowered gain.
      finalFrame = v->capturing;
    } else if (v->capturing) {
      // Already on.
    } else if (cls.state != CONN_ACTIVE || !v->serverAllowsVoip || clc.demo.playing || !cl_voip->integer ||
               cl_voipCaptureMult->value == 0) {
      Cvar_Set("cl_voipSend", "0");
      cl_voipSend->modified = false;
      return;
    } else {
      initialFrame = true;
    }
  }

  if (initialFrame) {
    float gain = cl_voipGainDuringCapture->value;
    S_MasterGain(gain > 1 ? 1 : gain >= 0 ? gain : 0);
    S_StartCapture();
    v->capturing = true;
    CL_NextVoipGeneration();
    CL_ParseVoipTargets();
  }

  const int frameSize = v->frameSize;
  if (v->capturing && frameSize > 0 && frameSize * VOIP_CAPTURE_FRAMES <= VOIP_CAPTURE_SAMPLES) {
    int available = S_AvailableCaptureSamples();
    if (available >= frameSize * (finalFrame ? 1 : VOIP_CAPTURE_FRAMES)) {
      int frames = available / frameSize;
      if (frames > VOIP_CAPTURE_FRAMES) frames = VOIP_CAPTURE_FRAMES;
      S_Capture(frames * frameSize, (byte *)captured);
      double sum = CL_EncodeVoipFrames(captured, frames);
      v->power = (float)(sum / (frameSize * frames * VOIP_POWER_SCALE) * 100.0);
      if (cl_voipUseVAD->integer && v->power < cl_voipVADThreshold->value) {
        CL_NextVoipGeneration();  // silence: the next speech starts a stream of its own
        v->outgoingDataSize = 0;
      } else {
        v->outgoingFrames = frames;
        Com_DPrintf("VoIP: Send %d frames, %d bytes, %f power\n", frames, v->outgoingDataSize, v->power);
      }
    }
  }

  if (finalFrame) {
    S_StopCapture();
    v->capturing = false;
    S_MasterGain(1.0f);
    v->power = 0;
  }
}

// ---------------------------------------------------------------------------
// Relayed voice

static bool CL_ShouldIgnoreVoip(int sender) {
  const clientVoip_t *v = &clc.voip;
  if (!cl_voip->integer) return true;
  if (sender == clc.clientNum && !clc.demo.playing) return true;  // our own, except in a demo
  return v->muteAll || v->ignore[sender] || v->gain[sender] == 0.0f;
}

static void CL_PlayVoip(int sender, int samples, const int16_t *data, int flags) {
  const clientVoip_t *v = &clc.voip;
  Com_DPrintf("VoIP: playback %d bytes, %d samples, %d frames\n", samples * 2, samples, samples / v->frameSize);
  if (flags & VOIP_DIRECT) {
    S_RawSamples(sender + 1, samples, v->sampleRate, 2, 1, (const byte *)data, v->gain[sender], -1);
  }
  if (flags & VOIP_SPATIAL) {
    S_RawSamples(sender + VOIP_SPATIAL_STREAMS, samples, v->sampleRate, 2, 1, (const byte *)data, 1.0f, sender);
  }
}

void CL_ParseVoip(msg_t *msg) {
  static byte payload[MAX_VOIP_PACKET];
  static int16_t decoded[VOIP_DECODE_SAMPLES];
  clientVoip_t *v = &clc.voip;

  const int sender = MSG_ReadShort(msg);
  const int generation = MSG_ReadByte(msg);
  const int sequence = MSG_ReadLong(msg);
  const int frames = MSG_ReadByte(msg);
  const int size = MSG_ReadShort(msg);
  const int flags = MSG_ReadBits(msg, VOIP_FLAG_BITS);
  Com_DPrintf("VoIP: %d-byte packet from client %d\n", size, sender);
  if (sender < 0 || generation < 0 || frames < 0 || size < 0) return;

  // The payload is read whole by its declared size first: the server relays a
  // sender's bytes as they came, and a frame length read straight from the message
  // could swallow the operations after it.
  if (size > MAX_VOIP_PACKET) {
    for (int left = size; left > 0; left -= MAX_VOIP_PACKET) {
      MSG_ReadData(msg, payload, left < MAX_VOIP_PACKET ? left : MAX_VOIP_PACKET);
    }
    return;
  }
  MSG_ReadData(msg, payload, size);
  // A negative sequence is the sender's doing too: its payload is skipped, not the
  // rest of the message.
  if (sequence < 0 || msg->readCount > msg->curSize) return;
  if (!v->codecStarted || sender >= VOIP_MAX_SENDERS || CL_ShouldIgnoreVoip(sender)) return;

  Com_DPrintf("VoIP: packet accepted!\n");
  const int frameSize = v->frameSize;
  // In 64 bits: a large gap times the frame size leaves the int range.
  int64_t gap = (int64_t)sequence - v->incomingSequence[sender];
  if (generation != v->incomingGeneration[sender]) {
    Com_DPrintf("VoIP: new generation %d!\n", generation);
    speex_bits_reset(&v->decoderBits[sender]);
    v->incomingGeneration[sender] = (byte)generation;
    gap = 0;
  } else if (gap < 0) {
    Com_DPrintf("VoIP: misordered sequence! %d < %lld!\n", sequence, (long long)v->incomingSequence[sender]);
    speex_bits_reset(&v->decoderBits[sender]);
    gap = 0;
  } else if (gap * frameSize * 2 >= (int64_t)sizeof(decoded)) {
    Com_DPrintf("VoIP: Dropped way too many (%lld) frames from client #%d\n", (long long)gap, sender);
    speex_bits_reset(&v->decoderBits[sender]);
    gap = 0;
  }

  int written = 0;
  if (gap > 0) {
    Com_DPrintf("VoIP: Dropped %d frames from client #%d\n", (int)gap, sender);
    // The decoder conceals the lost frames from what it heard last.
    for (int i = 0; i < gap; i++) {
      speex_decode_int(v->decoder[sender], nullptr, decoded + written);
      written += frameSize;
    }
  }

  int pos = 0;
  for (int i = 0; i < frames; i++) {
    int length = pos < size ? payload[pos++] : -1;
    if (length < 0 || pos + length > size) {
      Com_DPrintf("VoIP: Short packet!\n");
      break;
    }
    if (written + frameSize > VOIP_DECODE_SAMPLES) {
      CL_PlayVoip(sender, written, decoded, flags);
      written = 0;
    }
    speex_bits_read_from(&v->decoderBits[sender], (char *)payload + pos, length);
    pos += length;
    speex_decode_int(v->decoder[sender], &v->decoderBits[sender], decoded + written);
    written += frameSize;
  }
  CL_PlayVoip(sender, written, decoded, flags);
  v->incomingSequence[sender] = (int64_t)sequence + frames;
  v->lastSender = sender;
}

// ---------------------------------------------------------------------------
// "voip"

// A player number as typed: digits first, 0..63; -1 otherwise.
static int CL_VoipPlayer(const char *text) {
  if (!isdigit((unsigned char)text[0])) return -1;
  long n = strtol(text, nullptr, 10);
  return n < MAX_CLIENTS ? (int)n : -1;
}

void CL_SetVoipGain(const char *player, float gain) {
  int n = CL_VoipPlayer(player);
  if (n < 0) {
    Com_TPrintf("VoIP: invalid player ID#\n");
    return;
  }
  if (gain < 0) gain = 0;
  clc.voip.gain[n] = gain;
  Com_TPrintf("VoIP: player #%d gain now set to %f\n", n, gain);
}

static void CL_VoipGain_f(void) {
  if (Cmd_Argc() >= 4) {
    CL_SetVoipGain(Cmd_Argv(2), (float)atof(Cmd_Argv(3)));
    return;
  }
  const char *text = Cmd_Argv(2);
  char *end;
  double n = strtod(text, &end);
  if (Cmd_Argc() < 3 || end == text || *end) {
    Cmd_PrintUsage(Trans_Translate("gain <playerID#> [<value>]"), nullptr);
    return;
  }
  if (n != (int)n || n < 0 || n >= MAX_CLIENTS) {
    Com_TPrintf("VoIP: invalid player ID#\n");
    return;
  }
  Com_TPrintf("VoIP: current gain for player #%d is %f\n", (int)n, clc.voip.gain[(int)n]);
}

void CL_Voip_f(void) {
  const char *reason = nullptr;
  if (cls.state != CONN_ACTIVE) {
    reason = "Not connected to a server";
  } else if (!clc.voip.codecStarted) {
    reason = "Speex not initialized";
  } else if (!clc.voip.serverAllowsVoip) {
    reason = "Server doesn't support VoIP";
  }
  if (reason) {
    Com_TPrintf("VoIP: command ignored: %s\n", Trans_Translate(reason));
    return;
  }

  const char *cmd = Cmd_Argv(1);
  if (!strcmp(cmd, "ignore") || !strcmp(cmd, "unignore")) {
    bool ignore = cmd[0] == 'i';
    int n = CL_VoipPlayer(Cmd_Argv(2));
    if (n < 0) {
      Com_TPrintf("VoIP: invalid player ID#\n");
      return;
    }
    clc.voip.ignore[n] = ignore;
    CL_QueueReliableCommand(va("voip %s %d", cmd, n));
    if (ignore) {
      Com_TPrintf("VoIP: Now ignoring player #%d\n", n);
    } else {
      Com_TPrintf("VoIP: No longer ignoring player #%d\n", n);
    }
  } else if (!strcmp(cmd, "gain")) {
    CL_VoipGain_f();
  } else if (!strcmp(cmd, "muteall")) {
    Com_TPrintf("VoIP: muting incoming voice\n");
    CL_QueueReliableCommand("voip muteall");
    clc.voip.muteAll = true;
  } else if (!strcmp(cmd, "unmuteall")) {
    Com_TPrintf("VoIP: unmuting incoming voice\n");
    CL_QueueReliableCommand("voip unmuteall");
    clc.voip.muteAll = false;
  } else {
    Cmd_PrintUsage(Trans_Translate("[un]ignore <playerID#>"), nullptr);
    Cmd_PrintUsage(Trans_Translate("[un]muteall"), nullptr);
    Cmd_PrintUsage(Trans_Translate("gain <playerID#> [value]"), nullptr);
  }
}
