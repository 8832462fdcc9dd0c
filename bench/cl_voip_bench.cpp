// Voice chat both ways. BM_VoipParse: 16 senders talking at once, each packet 4
// Speex frames (a capture block), 16 packets to a server message, read by the
// client's voice parser into a counting sound backend; BM_VoipDecodeFloor decodes
// the same frames with libspeex alone. BM_VoipCapture: one speaker's capture path
// (the client's capture step: preprocessor, multiplier and encoder) on a tone;
// BM_VoipEncodeFloor runs libspeex's preprocessor and encoder alone on the same
// samples. Counter x_realtime: seconds of voice (of all 16 senders together in the
// parse) handled per second; frames/s: Speex frames.
#include <benchmark/benchmark.h>
#include <speex/speex.h>
#include <speex/speex_preprocess.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "client/cl_local.h"
#include "client/snd_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/msg.h"

namespace {

// Together these fix the sizes used below: a frame of 160 samples at 8000 Hz lasts 20 ms, a packet
// of 4 frames 80 ms, and the 64 messages of a cycle hold 256 frames, or 5.12 seconds, for each
// sender.
const int kSenders = 16;
const int kFrame = 160;
const int kRate = 8000;
const int kFramesPerSecond = kRate / kFrame;  // 50
const int kPacketFrames = 4;
const int kMessages = 64;  // a cycle of messages, then the senders' streams start over

int rawSamples;
void CountRawSamples(int, int samples, int, int, int, const byte *, float, int) { rawSamples += samples; }

// Speech-like enough for the codec: two tones with a slow swell, a voice per sender.
std::vector<int16_t> Voice(int sender, int samples) {
  std::vector<int16_t> out((size_t)samples);
  for (int i = 0; i < samples; i++) {
    double t = (double)i / kRate;
    double swell = 0.6 + 0.4 * sin(2 * M_PI * 3 * t + sender);
    out[(size_t)i] = (int16_t)(swell * (6000 * sin(2 * M_PI * (180 + 20 * sender) * t) + 2500 * sin(2 * M_PI * 1100 * t)));
  }
  return out;
}

// Each sender's frames of the cycle, encoded once: a length byte, then the frame.
std::vector<std::string> EncodeFrames(const std::vector<int16_t> &pcm) {
  void *encoder = speex_encoder_init(&speex_nb_mode);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<std::string> frames;
  // A tail shorter than a whole frame is dropped.
  for (size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
    int16_t frame[kFrame];
    memcpy(frame, &pcm[at], sizeof(frame));
    // The bits are emptied for each frame so that each is written out alone, while the encoder
    // keeps its state from one frame to the next. The frames therefore have to be decoded in this
    // same order.
    speex_bits_reset(&bits);
    speex_encode_int(encoder, frame, &bits);
    char data[256];
    int n = speex_bits_write(&bits, data, sizeof(data));
    frames.push_back(std::string(1, (char)n) + std::string(data, (size_t)n));
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  return frames;
}

struct Relay {
  // Kept beside the finished messages because BM_VoipDecodeFloor decodes these frames directly,
  // without the message around them.
  std::vector<std::string> frames[kSenders];
  std::vector<std::vector<byte>> messages;  // voice operations only
  std::vector<int> sizes;
};

// Built on the first call and shared by the later ones; a filled message list marks it as done.
// Encoding is slow, so callers fetch it before their timed loop.
Relay &TheRelay() {
  static Relay r;
  if (!r.messages.empty()) return r;
  for (int s = 0; s < kSenders; s++) r.frames[s] = EncodeFrames(Voice(s, kMessages * kPacketFrames * kFrame));
  static byte buffer[MAX_MSGLEN];
  for (int m = 0; m < kMessages; m++) {
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    for (int s = 0; s < kSenders; s++) {
      std::string data;
      // Message m carries frames 4m to 4m + 3 of each sender: message 2 holds frames 8 to 11.
      for (int f = 0; f < kPacketFrames; f++) data += r.frames[s][(size_t)(m * kPacketFrames + f)];
      MSG_WriteByte(&msg, svc_voip);
      // Senders are numbered 10 to 25, which keeps them apart from the local client, number 0.
      // BM_VoipParse resets incomingSequence at the same indices.
      MSG_WriteShort(&msg, 10 + s);
      MSG_WriteByte(&msg, 1);
      // The sequence counts frames, not packets: 0, 4, 8 and so on up to 252, so each packet
      // starts where the one before it ended.
      MSG_WriteLong(&msg, m * kPacketFrames);
      MSG_WriteByte(&msg, kPacketFrames);
      MSG_WriteShort(&msg, (int)data.size());
      MSG_WriteBits(&msg, VOIP_DIRECT, VOIP_FLAG_BITS);
      MSG_WriteData(&msg, data.data(), (int)data.size());
    }
    r.messages.emplace_back(buffer, buffer + msg.curSize);
    r.sizes.push_back(msg.curSize);
  }
  return r;
}

void StartClient(void) {
  if (!Bench_StartClient("cl_voip_bench")) return;
  cls.state = CONN_ACTIVE;
  clc.clientNum = 0;
  clc.voip.serverAllowsVoip = true;
  CL_StartVoipCodec();
  CL_CaptureVoip();  // takes the changes the cvars were created with
  // Clears every backend entry, the capture ones included, so StartMicrophone has to come after
  // StartClient.
  s_backend = {};
  s_backend.RawSamples = CountRawSamples;
}

void BM_VoipParse(benchmark::State &state) {
  StartClient();
  Relay &r = TheRelay();
  int64_t frames = 0;
  int m = 0;
  rawSamples = 0;
  for (int s = 0; s < kSenders; s++) clc.voip.incomingSequence[10 + s] = 0;
  for (auto _ : state) {
    if (m == kMessages) {
      m = 0;
      state.PauseTiming();
      // Message 0 carries sequence 0 again after 252, so the expected sequence goes back with it.
      // The timer is stopped so that this bookkeeping isn't counted as parsing.
      for (int s = 0; s < kSenders; s++) clc.voip.incomingSequence[10 + s] = 0;
      state.ResumeTiming();
    }
    msg_t msg;
    MSG_Init(&msg, r.messages[(size_t)m].data(), (int)r.messages[(size_t)m].size());
    msg.curSize = r.sizes[(size_t)m];
    for (int s = 0; s < kSenders; s++) {
      // Takes the svc_voip byte off the message, leaving CL_ParseVoip at the sender number.
      MSG_ReadByte(&msg);
      CL_ParseVoip(&msg);
    }
    frames += kSenders * kPacketFrames;
    m++;
  }
  if (rawSamples != frames * kFrame) state.SkipWithError("samples went missing");
  // Dividing by 16 senders times 50 frames gives seconds of the whole group talking: one message
  // is 64 / 800 = 0.08 seconds.
  state.counters["x_realtime"] =
      benchmark::Counter((double)frames / (kSenders * kFramesPerSecond), benchmark::Counter::kIsRate);
  state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoipParse);

void BM_VoipDecodeFloor(benchmark::State &state) {
  Relay &r = TheRelay();
  void *decoders[kSenders];
  SpeexBits bits[kSenders];
  // A decoder carries state between frames, so each sender needs its own.
  for (int s = 0; s < kSenders; s++) {
    decoders[s] = speex_decoder_init(&speex_nb_mode);
    speex_bits_init(&bits[s]);
  }
  static int16_t out[VOIP_DECODE_SAMPLES];
  int64_t frames = 0, samples = 0;
  int m = 0;
  for (auto _ : state) {
    if (m == kMessages) m = 0;
    for (int s = 0; s < kSenders; s++) {
      for (int f = 0; f < kPacketFrames; f++) {
        const std::string &frame = r.frames[s][(size_t)(m * kPacketFrames + f)];
        // Skips the length byte that EncodeFrames put in front.
        speex_bits_read_from(&bits[s], (char *)frame.data() + 1, (int)frame.size() - 1);
        speex_decode_int(decoders[s], &bits[s], out + f * kFrame);
      }
      // One decoded sample is summed so that the output counts as used.
      samples += out[kFrame];
    }
    frames += kSenders * kPacketFrames;
    m++;
  }
  benchmark::DoNotOptimize(samples);
  for (int s = 0; s < kSenders; s++) {
    speex_bits_destroy(&bits[s]);
    speex_decoder_destroy(decoders[s]);
  }
  state.counters["x_realtime"] =
      benchmark::Counter((double)frames / (kSenders * kFramesPerSecond), benchmark::Counter::kIsRate);
  state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoipDecodeFloor);

// The microphone: the first sender's voice, served as fast as it is asked for.
std::vector<int16_t> microphone;
size_t micPosition;
void StartMicrophone() {
  microphone = Voice(0, kRate * 10);
  micPosition = 0;
  s_backend.StartCapture = [] {};
  s_backend.StopCapture = [] {};
  s_backend.MasterGain = [](float) {};
  // A full block of 640 samples is always ready, so capture never waits for real time.
  s_backend.AvailableCaptureSamples = [] { return kPacketFrames * kFrame; };
  s_backend.Capture = [](int samples, byte *data) {
    // Rewinds before a read would pass the end. The 80000 samples make 125 blocks of 640, so the
    // 126th starts over.
    if (micPosition + (size_t)samples > microphone.size()) micPosition = 0;
    memcpy(data, &microphone[micPosition], (size_t)samples * 2);
    micPosition += (size_t)samples;
  };
}

void BM_VoipCapture(benchmark::State &state) {
  StartClient();
  StartMicrophone();
  Cvar_Set("cl_voipSend", "1");
  int64_t frames = 0;
  for (auto _ : state) {
    CL_CaptureVoip();
    frames += clc.voip.outgoingFrames;
    // Emptied after counting, so each pass starts with no frames left from the last.
    clc.voip.outgoingFrames = clc.voip.outgoingDataSize = 0;  // the client message takes the block
  }
  Cvar_Set("cl_voipSend", "0");
  // One more step after the cvar change lets the capture path see that sending is off before
  // another benchmark runs.
  CL_CaptureVoip();
  state.counters["x_realtime"] = benchmark::Counter((double)frames / kFramesPerSecond, benchmark::Counter::kIsRate);
  state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoipCapture);

void BM_VoipEncodeFloor(benchmark::State &state) {
  // Rewinds the microphone, so this run starts on the same samples as BM_VoipCapture. Only the
  // backend's Capture entry is used, so no client is started.
  StartMicrophone();
  void *encoder = speex_encoder_init(&speex_nb_mode);
  SpeexPreprocessState *pre = speex_preprocess_state_init(kFrame, kRate);
  int on = 1;
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_AGC, &on);
  SpeexBits bits;
  speex_bits_init(&bits);
  int16_t block[kPacketFrames * kFrame];
  char data[MAX_VOIP_PACKET];
  int64_t frames = 0, bytes = 0;
  for (auto _ : state) {
    s_backend.Capture(kPacketFrames * kFrame, (byte *)block);
    for (int f = 0; f < kPacketFrames; f++) {
      // The preprocessor changes the block in place, and the encoder then reads the processed
      // samples.
      speex_preprocess_run(pre, block + f * kFrame);
      speex_bits_reset(&bits);
      speex_encode_int(encoder, block + f * kFrame, &bits);
      bytes += speex_bits_write(&bits, data, 255);
    }
    frames += kPacketFrames;
  }
  benchmark::DoNotOptimize(bytes);
  speex_bits_destroy(&bits);
  speex_preprocess_state_destroy(pre);
  speex_encoder_destroy(encoder);
  state.counters["x_realtime"] = benchmark::Counter((double)frames / kFramesPerSecond, benchmark::Counter::kIsRate);
  state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoipEncodeFloor);

}  // namespace

BENCHMARK_MAIN();
