// Voice chat in process: relayed packets of frames libspeex encodes here, read by
// the server message parser into a test sound backend that logs every raw-stream
// call and captures from sox tones; what the capture leaves for the client message
// is decoded back by libspeex and measured by sox.
#include <gtest/gtest.h>
#include <speex/speex.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cl_fixture.h"
#include "cl_voip_fixture.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "engine/client/snd_fixture.h"
#include "support/print_capture.h"

extern soundBackend_t s_backend;

namespace {

// This works out at 160 samples a frame, since 25 frames make the 4000 samples counted in the
// decode buffer test below.
const int kFrame = VOIP_TEST_FRAME;
const int kRate = VOIP_TEST_RATE;

// The fields are filled by position, in the logging lambda and in the expected calls of the gain
// test, so their order has to match both. The sample data itself is not kept.
struct RawCall {
  int stream, samples, rate, width, channels, entity;
  float volume;
};

// The test sound backend: raw-stream calls logged, capture served from a buffer of
// what the microphone hears, master gains logged.
struct TestBackend {
  std::vector<RawCall> raw;
  std::vector<int16_t> microphone;
  // Counts samples, not bytes: the next one Capture hands out.
  size_t position = 0;
  bool capturing = false;
  std::vector<float> gains;
};
// Global because the backend's lambdas capture nothing and need somewhere to log to.
TestBackend tb;

// Starts from an empty log and an empty backend, so nothing carries over from an earlier test and
// callbacks not set here stay zeroed.
void InstallTestBackend() {
  tb = TestBackend();
  s_backend = {};
  s_backend.RawSamples = [](int stream, int samples, int rate, int width, int channels, const byte *, float volume,
                            int entity) { tb.raw.push_back({stream, samples, rate, width, channels, entity, volume}); };
  s_backend.StartCapture = [] { tb.capturing = true; };
  // Everything left in the microphone is on offer at once, without waiting for real time to pass,
  // and nothing is on offer while the capture is off.
  s_backend.AvailableCaptureSamples = [] { return tb.capturing ? (int)(tb.microphone.size() - tb.position) : 0; };
  // Sizes come in samples of two bytes each. Asking for more than is left fails the test and
  // returns before the copy, leaving the position where it was.
  s_backend.Capture = [](int samples, byte *data) {
    ASSERT_LE(tb.position + samples, tb.microphone.size());
    memcpy(data, &tb.microphone[tb.position], (size_t)samples * 2);
    tb.position += samples;
  };
  s_backend.StopCapture = [] { tb.capturing = false; };
  s_backend.MasterGain = [](float gain) { tb.gains.push_back(gain); };
}

// Adds up samples rather than calls, because one packet may be played in several pieces.
int RawSamplesLogged() {
  int n = 0;
  for (const RawCall &c : tb.raw) n += c.samples;
  return n;
}

std::string EncodeFrames(int frames) { return EncodeToneFrames(frames, 440); }

// The defaults describe a valid direct packet from client 5, the slot the tests inspect, except
// that data starts empty. The frame count is only a claim, so a test can make it disagree with the
// payload.
struct Packet {
  int sender = 5, generation = 1, sequence = 10, frames = 3, flags = VOIP_DIRECT;
  std::string data;
  int declaredSize = -1;  // -1: the data's own
};

// The order and widths have to match what the parser reads. The flags take VOIP_FLAG_BITS bits
// rather than a whole number of bytes by definition, so they cannot be written with the byte
// helpers.
void WriteVoip(msg_t *msg, const Packet &p) {
  MSG_WriteByte(msg, svc_voip);
  MSG_WriteShort(msg, p.sender);
  MSG_WriteByte(msg, p.generation);
  MSG_WriteLong(msg, p.sequence);
  MSG_WriteByte(msg, p.frames);
  // Only a negative value falls back to the real size; a declared size of 0 is sent as 0.
  MSG_WriteShort(msg, p.declaredSize >= 0 ? p.declaredSize : (int)p.data.size());
  MSG_WriteBits(msg, p.flags, VOIP_FLAG_BITS);
  MSG_WriteData(msg, p.data.data(), (int)p.data.size());
}

class VoipTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // The backend goes in before connecting and starting the codec, so sound calls made from there
    // on are logged.
    InstallTestBackend();
    Connect(CONN_ACTIVE);
    clc.voip.serverAllowsVoip = true;
    CL_StartVoipCodec();
    CL_CaptureVoip();  // takes the changes the cvars were created with
    tb.raw.clear();
  }
  // The backend stays installed until the base has shut down, so a sound call made on the way
  // still finds its callback.
  void TearDown() override {
    ClientTest::TearDown();
    s_backend = {};
  }

  // One relayed packet followed by a server command; the command must be read.
  void Relay(const Packet &p) {
    // Static, so the number differs on each call in the process and a match below cannot be left
    // over from an earlier packet.
    static int command = 100;
    command++;
    // The command behind the packet is the probe: if the parser took too few or too many bytes of
    // the voice, it would read the next opcode from the wrong place.
    CaughtError e = Parse([&](msg_t *m) {
      WriteVoip(m, p);
      MSG_WriteByte(m, svc_serverCommand);
      MSG_WriteLong(m, command);
      MSG_WriteString(m, "after the voice");
    });
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_EQ(clc.serverCommandSequence, command) << "the message stayed in step";
  }

  // The capture run as the client frame runs it, with the client message's writer
  // taking each block: its frames decoded in order.
  std::vector<int16_t> CaptureAll(int maxSteps = 1000) {
    // One decoder serves the whole run, because Speex carries state from frame to frame and a
    // fresh one per block would distort the block starts.
    void *decoder = speex_decoder_init(&speex_nb_mode);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<int16_t> out;
    // Stops when less than a full capture block is left in the microphone, so up to one block can
    // remain unsent. The step limit ends a run in which the capture never takes anything.
    for (int step = 0; step < maxSteps && tb.position + kFrame * VOIP_CAPTURE_FRAMES <= tb.microphone.size();
         step++) {
      CL_CaptureVoip();
      clientVoip_t *v = &clc.voip;
      if (v->outgoingFrames <= 0) continue;
      EXPECT_LE(v->outgoingFrames, VOIP_CAPTURE_FRAMES);
      int pos = 0;
      for (int f = 0; f < v->outgoingFrames; f++) {
        // A length byte stands before each frame, and the walk over the lengths must end exactly
        // at outgoingDataSize.
        int length = v->outgoingData[pos++];
        EXPECT_LE(pos + length, v->outgoingDataSize);
        speex_bits_read_from(&bits, (char *)v->outgoingData + pos, length);
        pos += length;
        int16_t pcm[kFrame];
        speex_decode_int(decoder, &bits, pcm);
        out.insert(out.end(), pcm, pcm + kFrame);
      }
      EXPECT_EQ(pos, v->outgoingDataSize);
      // Stands in for the client message's writer: the sequence advances by the frames taken, and
      // the emptied block lets the capture go on. With the block left full, a stop would keep
      // waiting, as AStopIsNeverRefusedNorLost shows.
      v->outgoingSequence += v->outgoingFrames;
      v->outgoingFrames = v->outgoingDataSize = 0;
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(decoder);
    return out;
  }

  // The tone is made at the codec's rate, 16 bits and mono, so its samples need no conversion. The
  // read position is not rewound here; it is 0 after SetUp, so call this once per test.
  void Microphone(const std::string &synth) {
    std::string wav = sandbox.Base("mic.wav");
    SoxTone(wav, kRate, 16, 1, synth);
    tb.microphone = WavSamples16(wav);
    ASSERT_FALSE(tb.microphone.empty());
  }
};

// ---------------------------------------------------------------------------
// Relayed voice

TEST_F(VoipTest, SequencesConcealGapsAndResetOnGenerationsMisorderAndHugeGaps) {
  Cvar_Set("developer", "1");
  const std::string three = EncodeFrames(3);
  struct {
    const char *what;
    int firstSequence, generation, sequence;
    const char *printed;
    int samples;  // what the second packet plays
  } rows[] = {
      {"sequence 10 with 3 frames, then 15", 10, 1, 15, "VoIP: Dropped 2 frames from client #5\n", 5 * kFrame},
      {"a new generation with a lower sequence", 10, 2, 3, "VoIP: new generation 2!\n", 3 * kFrame},
      {"a misordered sequence", 10, 1, 12, "VoIP: misordered sequence! 12 < 13!\n", 3 * kFrame},
      {"a gap of 2^30 frames", 10, 1, 13 + (1 << 30), "VoIP: Dropped way too many (1073741824) frames from client #5\n",
       3 * kFrame},
      {"the sequence after INT_MAX - 1 and 3 frames", INT_MAX - 1, 1, INT_MAX,
       "VoIP: misordered sequence! 2147483647 < 2147483649!\n", 3 * kFrame},
  };
  for (const auto &r : rows) {
    // With the stored generation back at 0, the first packet's generation 1 is new and its
    // sequence is taken as the start. Otherwise the previous row's sequence would count and frames
    // could be reported lost.
    clc.voip.incomingGeneration[5] = 0;
    clc.voip.incomingSequence[5] = 0;
    Packet first;
    first.sequence = r.firstSequence;
    first.data = three;
    Relay(first);
    ASSERT_EQ(RawSamplesLogged(), 3 * kFrame) << r.what;
    tb.raw.clear();

    // After a first packet at 10 with 3 frames, 13 is due. Sequence 15 leaves 2 frames to conceal,
    // so 2 + 3 = 5 are played; a gap of 2^30 is reported but not filled, so only the packet's own
    // 3 are.
    Packet second = first;
    second.generation = r.generation;
    second.sequence = r.sequence;
    // Created after the first packet, so only what the second one prints is searched.
    PrintCapture capture;
    Relay(second);
    EXPECT_NE(capture.Text().find(r.printed), std::string::npos) << r.what << ": " << capture.Text();
    EXPECT_EQ(RawSamplesLogged(), r.samples) << r.what;
    // Widened before adding: INT_MAX + 3 does not fit an int. The last row depends on the expected
    // sequence being kept in 64 bits, as 2147483646 + 3 is 2147483649.
    EXPECT_EQ(clc.voip.incomingSequence[5], (int64_t)r.sequence + 3) << r.what;
    tb.raw.clear();
  }
}

TEST_F(VoipTest, AFrameRunningPastTheDeclaredSizeEndsThePacketNotTheMessage) {
  Cvar_Set("developer", "1");
  // Frames that are whole are still played before the packet is given up: one of two in the first
  // row, two of the claimed five in the second, none of three in the last.
  struct {
    const char *what;
    std::string data;
    int frames, declaredSize, samples;
  } rows[] = {
      // The second frame's length byte says 50 where 10 bytes are left: read from
      // the message, it would swallow the server command behind the payload.
      {"a frame longer than what is left", EncodeFrames(1) + std::string(1, (char)50) + std::string(10, 'x'), 2, -1,
       kFrame},
      {"more frames than the payload holds", EncodeFrames(2), 5, -1, 2 * kFrame},
      {"an empty payload", "", 3, -1, 0},
  };
  for (const auto &r : rows) {
    Packet p;
    p.data = r.data;
    p.frames = r.frames;
    p.declaredSize = r.declaredSize;
    PrintCapture capture;
    Relay(p);
    // A search, not a comparison, because the rows reuse sequence 10 and developer prints about
    // the order may stand beside this one.
    EXPECT_NE(capture.Text().find("VoIP: Short packet!\n"), std::string::npos) << r.what;
    EXPECT_EQ(RawSamplesLogged(), r.samples) << r.what;
    tb.raw.clear();
  }
}

TEST_F(VoipTest, IgnoredMutedSilencedAndInvalidSendersAreSkipped) {
  const std::string frames = EncodeFrames(3);
  // Each setup changes one thing about a packet that would otherwise play, so the silence can be
  // put down to that change. Relay also checks that the skipped payload was read past.
  struct {
    const char *what;
    std::function<void(Packet *)> setup;
  } rows[] = {
      {"sender 64", [](Packet *p) { p->sender = 64; }},
      {"an ignored sender", [](Packet *) { clc.voip.ignore[5] = true; }},
      {"mute-all", [](Packet *) { clc.voip.muteAll = true; }},
      {"gain 0", [](Packet *) { clc.voip.gain[5] = 0; }},
      {"our own voice", [](Packet *) { clc.clientNum = 5; }},
      {"cl_voip 0", [](Packet *) { Cvar_Set("cl_voip", "0"); }},
      {"a payload above 1024 bytes", [](Packet *p) { p->data = std::string(1100, 'v'); }},
      {"a negative sequence", [](Packet *p) { p->sequence = -7; }},
      {"no codec", [](Packet *) { clc.voip.codecStarted = false; }},
  };
  for (const auto &r : rows) {
    Packet p;
    p.data = frames;
    r.setup(&p);
    Relay(p);
    EXPECT_TRUE(tb.raw.empty()) << r.what;
    // State is put back by hand after each row. A leftover, such as an ignored sender, would
    // silence the later rows too and let them pass for the wrong reason.
    clc.voip.ignore[5] = clc.voip.muteAll = false;
    clc.voip.gain[5] = 1;
    clc.clientNum = 0;
    clc.voip.codecStarted = true;
    Cvar_Set("cl_voip", "1");
    tb.raw.clear();
  }
}

TEST_F(VoipTest, DirectVoicePlaysWithItsGainAndSpatialVoiceAtTheSender) {
  // A gain other than 1 tells the two paths apart: direct voice is played at 0.5, spatial voice
  // stays at 1.0.
  clc.voip.gain[5] = 0.5f;
  // For sender 5, direct voice uses stream 6 with entity -1, and spatial voice uses stream 70, 64
  // higher, with the sender as its entity. With both flags the packet is played twice, direct
  // first.
  struct {
    int flags;
    std::vector<RawCall> calls;
  } rows[] = {
      {VOIP_DIRECT, {{6, 3 * kFrame, kRate, 2, 1, -1, 0.5f}}},
      {VOIP_SPATIAL, {{70, 3 * kFrame, kRate, 2, 1, 5, 1.0f}}},
      {VOIP_DIRECT | VOIP_SPATIAL, {{6, 3 * kFrame, kRate, 2, 1, -1, 0.5f}, {70, 3 * kFrame, kRate, 2, 1, 5, 1.0f}}},
  };
  int sequence = 10;
  for (const auto &r : rows) {
    Packet p;
    p.flags = r.flags;
    p.sequence = sequence;
    // Moves on by the 3 frames just sent, so no row has a gap to conceal or a misordered packet,
    // and each plays exactly 3 frames.
    sequence += 3;
    p.data = EncodeFrames(3);
    Relay(p);
    ASSERT_EQ(tb.raw.size(), r.calls.size()) << "flags " << r.flags;
    for (size_t i = 0; i < r.calls.size(); i++) {
      const RawCall &got = tb.raw[i], &want = r.calls[i];
      EXPECT_EQ(got.stream, want.stream) << "flags " << r.flags;
      EXPECT_EQ(got.samples, want.samples);
      EXPECT_EQ(got.rate, want.rate);
      EXPECT_EQ(got.width, want.width);
      EXPECT_EQ(got.channels, want.channels);
      EXPECT_EQ(got.entity, want.entity);
      EXPECT_FLOAT_EQ(got.volume, want.volume);
    }
    EXPECT_EQ(clc.voip.lastSender, 5);
    tb.raw.clear();
  }
}

TEST_F(VoipTest, ManyFramesArePlayedInPiecesOfTheDecodeBuffer) {
  Packet p;
  p.frames = 26;
  p.data = EncodeFrames(26);
  // A payload over the limit would be skipped whole, and the test would then say nothing about
  // splitting.
  ASSERT_LE(p.data.size(), (size_t)MAX_VOIP_PACKET);
  Relay(p);
  ASSERT_EQ(tb.raw.size(), 2u);  // 25 frames fill 4000 of 4096 samples
  // A 26th frame would need 4160 samples, more than the buffer's 4096, so the first 25 are played
  // before it is decoded.
  EXPECT_EQ(tb.raw[0].samples, 25 * kFrame);
  EXPECT_EQ(tb.raw[1].samples, 1 * kFrame);
}

// ---------------------------------------------------------------------------
// Targets and the command

uint64_t TargetMask() {
  uint64_t mask = 0;
  // Byte i holds clients 8 * i to 8 * i + 7, so client 63 is the top bit of the eighth byte. The
  // cast comes before the shift because shifts reach 56, too far for an int.
  for (int i = 0; i < 8; i++) mask |= (uint64_t)clc.voip.targets[i] << (8 * i);
  return mask;
}

TEST_F(VoipTest, TargetsComeFromTheSendTargetList) {
  // The rows share one connection, so each parse has to clear what the last one set: the first
  // leaves the spatial flag on and the second expects it off, and the last expects no targets
  // after two rows that had some.
  struct {
    const char *list;
    bool spatial;
    uint64_t mask;
    const char *printed;
  } rows[] = {
      {"spatial,3,foo,70", true, 1ull << 3, "VoIP target 70 is not a valid client number\n"},
      {"2 ALL,spatial", false, ~0ull, ""},
      {" 63,,0 spatialx", true, 1ull << 63 | 1, ""},
      // Without a cgame the names it answers for add nobody.
      {"attacker,crosshair,team", false, 0, ""},
  };
  for (const auto &r : rows) {
    Cvar_Set("cl_voipSendTarget", r.list);
    PrintCapture capture;
    CL_ParseVoipTargets();
    EXPECT_EQ((clc.voip.flags & VOIP_SPATIAL) != 0, r.spatial) << r.list;
    EXPECT_EQ(TargetMask(), r.mask) << r.list;
    // An empty expected text is found in anything, so the rows that have one check only the flag
    // and the mask.
    EXPECT_NE(capture.Text().find(r.printed), std::string::npos) << r.list << ": " << capture.Text();
  }
}

TEST_F(VoipTest, TheVoipCommand) {
  // The rows build on each other: the gain of 3 is set and then read back, and ignoring and muting
  // are undone again before the checks after the loop.
  struct {
    const char *command;
    const char *printed;
    const char *queued;  // null: nothing
  } rows[] = {
      {"voip ignore 7", "VoIP: Now ignoring player #7\n", "voip ignore 7"},
      {"voip unignore 7", "VoIP: No longer ignoring player #7\n", "voip unignore 7"},
      {"voip ignore 64", "VoIP: invalid player ID#\n", nullptr},
      {"voip ignore x1", "VoIP: invalid player ID#\n", nullptr},
      {"voip gain 3 0.5", "VoIP: player #3 gain now set to 0.500000\n", nullptr},
      {"voip gain 3", "VoIP: current gain for player #3 is 0.500000\n", nullptr},
      {"voip gain 4 -2", "VoIP: player #4 gain now set to 0.000000\n", nullptr},
      {"voip gain 3.5", "VoIP: invalid player ID#\n", nullptr},
      {"voip gain 64", "VoIP: invalid player ID#\n", nullptr},
      {"voip gain abc", "usage: voip gain <playerID#> [<value>]\n", nullptr},
      {"voip muteall", "VoIP: muting incoming voice\n", "voip muteall"},
      {"voip unmuteall", "VoIP: unmuting incoming voice\n", "voip unmuteall"},
      {"voip", "usage: voip [un]ignore <playerID#>\nusage: voip [un]muteall\nusage: voip gain <playerID#> [value]\n",
       nullptr},
  };
  for (const auto &r : rows) {
    // Ignoring and muting are passed on to the server as reliable commands, while gains and
    // refused commands stay local. The count from before the command tells the two apart.
    int sequence = clc.reliableSequence;
    PrintCapture capture;
    Cmd_ExecuteString(r.command);
    EXPECT_EQ(capture.Text(), r.printed) << r.command;
    if (r.queued) {
      ASSERT_EQ(clc.reliableSequence, sequence + 1) << r.command;
      // The newest command sits at the sequence just reached, reduced to a slot of the ring by the
      // mask.
      EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], r.queued);
    } else {
      EXPECT_EQ(clc.reliableSequence, sequence) << r.command;
    }
  }
  EXPECT_FLOAT_EQ(clc.voip.gain[3], 0.5f);
  EXPECT_FLOAT_EQ(clc.voip.gain[4], 0.0f);
  EXPECT_FALSE(clc.voip.ignore[7]);
  EXPECT_FALSE(clc.voip.muteAll);

  // Each refusal breaks one condition, and the loop restores both so that the next row fails for
  // its own reason. The second row needs the connection active again to reach its message.
  struct {
    std::function<void()> setup;
    const char *printed;
  } refusals[] = {
      {[] { cls.state = CONN_PRIMED; }, "VoIP: command ignored: Not connected to a server\n"},
      {[] { clc.voip.serverAllowsVoip = false; }, "VoIP: command ignored: Server doesn't support VoIP\n"},
  };
  for (const auto &r : refusals) {
    r.setup();
    PrintCapture capture;
    Cmd_ExecuteString("voip muteall");
    EXPECT_EQ(capture.Text(), r.printed);
    EXPECT_FALSE(clc.voip.muteAll);
    cls.state = CONN_ACTIVE;
    clc.voip.serverAllowsVoip = true;
  }
}

// SetUp has already started the codec, so the command exists at the start and the disconnect has
// to remove it.
TEST_F(VoipTest, TheCommandGoesWithTheCodec) {
  EXPECT_TRUE(Cmd_IsRegistered("voip"));
  CL_Disconnect(0);
  EXPECT_FALSE(Cmd_IsRegistered("voip"));
  EXPECT_FALSE(clc.voip.codecStarted);
}

// ---------------------------------------------------------------------------
// Capture

TEST_F(VoipTest, ACapturedToneIsSentAsItSounds) {
  Microphone("1 sine 1000 vol 0.5");
  Cvar_Set("cl_voipSendTarget", "spatial,4");
  Cvar_Set("cl_voipSend", "1");
  std::vector<int16_t> decoded = CaptureAll();
  EXPECT_TRUE(tb.capturing);
  // One unbroken press of the key makes one generation, however many blocks it sends.
  EXPECT_EQ(clc.voip.outgoingGeneration, 1);
  EXPECT_EQ(clc.voip.flags & VOIP_SPATIAL, VOIP_SPATIAL);
  EXPECT_EQ(TargetMask(), 1ull << 4);
  // CaptureAll advances the sequence by the frames it takes, so this ties the count of frames to
  // the samples they decode to.
  EXPECT_EQ(clc.voip.outgoingSequence * kFrame, (int)decoded.size());
  EXPECT_GE(decoded.size(), tb.microphone.size() - kFrame * VOIP_CAPTURE_FRAMES);
  std::string raw = sandbox.Root() + "/voice.raw";
  WriteBytes(raw, std::string((const char *)decoded.data(), decoded.size() * 2));
  // The raw file has no header, so sox is told the format. The range of 100 either side allows for
  // a lossy codec and a rough measure.
  int hz = SoxMeasure("-t raw -r 8000 -e signed-integer -b 16 -c 1 '" + raw + "'", "").roughHz;
  EXPECT_GE(hz, 900);
  EXPECT_LE(hz, 1100);

  // Releasing the key: one last step, the capture off, the sound's gain back.
  Cvar_Set("cl_voipSend", "0");
  CL_CaptureVoip();
  EXPECT_FALSE(tb.capturing);
  // The game's sound is turned down to 0.2 while the microphone is open and comes back to 1.0 when
  // it closes.
  EXPECT_EQ(tb.gains, (std::vector<float>{0.2f, 1.0f}));
  EXPECT_EQ(clc.voip.power, 0);
}

TEST_F(VoipTest, VoiceActivationSendsNoSilenceAndStartsAGenerationPerSilentBlock) {
  Microphone("1 sine 1000 vol 0");
  // Close enough to the top for four steps to cross it: after 255 the generation goes to 1 and
  // skips 0.
  clc.voip.outgoingGeneration = 253;
  Cvar_Set("cl_voipUseVAD", "1");
  std::vector<int> generations;
  for (int i = 0; i < 4; i++) {
    CL_CaptureVoip();
    EXPECT_EQ(clc.voip.outgoingFrames, 0);
    EXPECT_EQ(clc.voip.outgoingSequence, 0);
    generations.push_back(clc.voip.outgoingGeneration);
  }
  // The first step starts the capture (254) and finds it silent (255).
  EXPECT_EQ(generations, (std::vector<int>{255, 1, 2, 3}));
  EXPECT_TRUE(tb.capturing);
}

TEST_F(VoipTest, ASlowRateTurnsVoiceOffAndNothingStarts) {
  // SetUp's capture step has already taken the cvars' first changes, so the next step reacts to
  // this one.
  Cvar_Set("rate", "20000");
  PrintCapture capture;
  CL_CaptureVoip();
  EXPECT_NE(capture.Text().find("^3Your network rate is too slow for VoIP.\n"), std::string::npos);
  EXPECT_NE(capture.Text().find("Until then, VoIP is disabled.\n"), std::string::npos);
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_voip"), 0);

  // With voice now off, pressing the key is undone by the next step instead of opening the
  // microphone.
  Cvar_Set("cl_voipSend", "1");
  CL_CaptureVoip();
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_voipSend"), 0);
  EXPECT_FALSE(tb.capturing);
}

TEST_F(VoipTest, AStopIsNeverRefusedNorLost) {
  Microphone("1 sine 1000 vol 0.5");
  Cvar_Set("cl_voipSend", "1");
  CL_CaptureVoip();
  ASSERT_TRUE(tb.capturing);
  clc.voip.outgoingFrames = clc.voip.outgoingDataSize = 0;  // the client message took the block
  Cvar_Set("cl_voip", "0");  // voice switched off while the key is held
  Cvar_Set("cl_voipSend", "0");
  // Both changes reach the same step. The release must still close the microphone although voice
  // is already disabled.
  CL_CaptureVoip();
  EXPECT_FALSE(tb.capturing);
  EXPECT_EQ(tb.gains.back(), 1.0f);

  // Nor by a disconnect while the final step still waits for the client message
  // to take the last block.
  clc.voip.outgoingFrames = clc.voip.outgoingDataSize = 0;
  Cvar_Set("cl_voip", "1");
  Cvar_Set("cl_voipSend", "1");
  CL_CaptureVoip();
  ASSERT_TRUE(tb.capturing);
  // The block has to be pending here: it is what makes the release below wait instead of stopping
  // at once, so that the disconnect finds the capture still on.
  ASSERT_GT(clc.voip.outgoingFrames, 0);
  Cvar_Set("cl_voipSend", "0");
  CL_CaptureVoip();
  ASSERT_TRUE(tb.capturing);  // waits
  CL_Disconnect(0);
  EXPECT_FALSE(tb.capturing);
  EXPECT_EQ(tb.gains.back(), 1.0f);
}

TEST_F(VoipTest, ALoudToneTimesTheCaptureMultiplierIsClippedNotWrapped) {
  // Swelling: the denoiser soon damps a steady tone below where 8 times clips.
  Microphone("1 sine 1000 vol 0.9 tremolo 3 90");
  // A peak of 0.9 is about 29490, and 8 times that is about 235900, far beyond the 32767 a sample
  // can hold.
  Cvar_Set("cl_voipCaptureMult", "8");
  Cvar_Set("cl_voipSend", "1");
  std::vector<int16_t> decoded = CaptureAll();
  ASSERT_GT(decoded.size(), 4000u);
  // Leaves out the first quarter of a second, 2000 samples at 8000 a second, so the start of the
  // capture does not affect the measure.
  std::vector<int> tail(decoded.begin() + 2000, decoded.end());
  int peak = 0;
  for (int s : tail) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 20000);  // the tone came through loud
  // Wrapped samples flip sign several times a cycle; clipped ones twice.
  double hz = ZeroCrossingHz(tail, 0, (int)tail.size(), kRate);
  EXPECT_NEAR(hz, 1000, 100);
}

}  // namespace
