// The software mixer and sound loading, at a 44.1 kHz 16-bit stereo output.
//
//   Mix/64:          S_Base_PaintChannels with the transfer, 64 one-shot channels of
//                    a 2-second sound at their own offsets; counter x_realtime is the
//                    audio mixed per second of time, in seconds.
//   MixFloor/64:     a plain int32 multiply-accumulate over the same samples.
//   LoadWav:         S_Mem_LoadSound of a 10-second 44.1 kHz WAV into chunks at
//                    22.05 kHz; counter source_samples/s.
//   LoadOgg:         S_CodecLoad of an oggenc file (10 s, 44.1 kHz stereo).
//   DecodeOggMemory: libvorbisfile decoding the same bytes from memory.
//
// The files are written once into "snd_bench_data" in the working folder (oggenc
// from Debian's vorbis-tools makes the Ogg file).
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/snd_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"

namespace fs = std::filesystem;

namespace {

const int kRate = 44100;

std::string DataDir() { return fs::absolute("snd_bench_data").string(); }

void WriteWav(const std::string &path, int rate, int channels, int seconds) {
  int frames = rate * seconds;
  std::vector<int16_t> pcm((size_t)frames * channels);
  for (int i = 0; i < frames; i++) {
    for (int c = 0; c < channels; c++) {
      pcm[(size_t)i * channels + c] = (int16_t)(12000 * sin(i * 2 * M_PI * (440 + 220 * c) / rate));
    }
  }
  uint32_t bytes = (uint32_t)(pcm.size() * 2);
  FILE *f = fopen(path.c_str(), "wb");
  auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
  fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16((uint16_t)channels);
  u32((uint32_t)rate);
  u32((uint32_t)(rate * channels * 2));
  u16((uint16_t)(channels * 2));
  u16(16);
  fwrite("data", 1, 4, f);
  u32(bytes);
  fwrite(pcm.data(), 2, pcm.size(), f);
  fclose(f);
}

// The engine pieces the mixer and the loader use: cvars, the hunk, the file system
// on the data folder, sample memory and an output description with its ring (no
// device is opened).
void Setup() {
  static bool done;
  if (done) return;
  done = true;
  std::string dir = DataDir();
  fs::create_directories(dir + "/main/sound");
  if (!fs::exists(dir + "/main/sound/long.wav")) WriteWav(dir + "/main/sound/long.wav", kRate, 1, 10);
  if (!fs::exists(dir + "/main/sound/music.ogg")) {
    WriteWav(dir + "/music.wav", kRate, 2, 10);
    std::string command = "oggenc -Q -o '" + dir + "/main/sound/music.ogg' '" + dir + "/music.wav'";
    if (system(command.c_str()) != 0) fprintf(stderr, "oggenc failed: %s\n", command.c_str());
  }
  static char quiet[4096];
  Com_BeginRedirect(quiet, sizeof(quiet), [](char *b) { b[0] = 0; });
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  Cvar_Get("dedicated", "1", 0);
  Cvar_Get("com_hunkMegs", "256", 0);
  Com_InitHunkMemory();
  Cvar_Set("fs_basepath", dir.c_str());
  Cvar_Set("fs_homepath", dir.c_str());
  Cvar_Set("fs_libpath", "");
  FS_Startup("main");
  S_CodecInit();
  Cvar_Get("com_soundMegs", "64", 0);
  S_Mem_Init();
  Com_EndRedirect();
  s_volume = Cvar_Get("s_volume", "0.8", 0);
  s_testsound = Cvar_Get("s_testsound", "0", 0);
  s_output.speed = kRate;
  s_output.channels = 2;
  s_output.sampleBits = 16;
  s_output.submissionChunk = 1;
  s_output.samples = 1 << 16;
  s_output.buffer = (byte *)Z_Malloc(s_output.samples * 2);
  S_Base_InitCaptureRing();
}

// A 2-second sound made in memory at the output rate.
sfx_t *MixSound() {
  static sfx_t *sfx;
  if (sfx) return sfx;
  sfx = S_FindName("bench/mix");
  int frames = 2 * kRate;
  std::vector<int16_t> pcm(frames);
  for (int i = 0; i < frames; i++) pcm[i] = (int16_t)(16000 * sin(i * 0.05));
  sfx->length = frames;
  S_Mem_ResampleSfx(sfx, kRate, 2, 1, (const byte *)pcm.data());
  sfx->loaded = true;
  return sfx;
}

void StartChannels(int count) {
  sfx_t *sfx = MixSound();
  memset(s_channels, 0, sizeof(s_channels));
  s_numLoopChannels = 0;
  s_rawend = 0;
  for (int i = 0; i < count; i++) {
    mixChannel_t *ch = &s_channels[i];
    ch->sound = sfx;
    ch->startSample = -((i * 997) % (sfx->length / 2));  // each at its own offset
    ch->leftVolume = 60 + i;
    ch->rightVolume = 120 - i;
    ch->masterVolume = 127;
  }
}

// Audio through the mixer in blocks of 4096 frames, the channels restarting so that
// none runs out.
void BM_Mix(benchmark::State &state) {
  Setup();
  int channels = (int)state.range(0);
  StartChannels(channels);
  const int block = 4096;
  int64_t frames = 0;
  for (auto _ : state) {
    if (s_paintedtime > MixSound()->length / 2 - block) {
      s_paintedtime = 0;
    }
    S_Base_PaintChannels(s_paintedtime + block);
    frames += block;
  }
  benchmark::DoNotOptimize(s_output.buffer[0]);
  state.counters["x_realtime"] = benchmark::Counter((double)frames / kRate, benchmark::Counter::kIsRate);
  state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix)->Arg(64);

// The floor: one multiply-accumulate per channel sample into an int32 buffer, over
// the same chunks.
void BM_MixFloor(benchmark::State &state) {
  Setup();
  int channels = (int)state.range(0);
  StartChannels(channels);
  const sfx_t *sfx = MixSound();
  const int block = 4096;
  static int32_t acc[block];
  int64_t frames = 0;
  int time = 0;
  for (auto _ : state) {
    if (time > sfx->length / 2 - block) time = 0;
    memset(acc, 0, sizeof(acc));
    for (int c = 0; c < channels; c++) {
      int offset = time - s_channels[c].startSample;
      const sndChunk_t *chunk = sfx->chunks;
      for (int skip = offset / SND_CHUNK_SIZE; skip > 0; skip--) chunk = chunk->next;
      int at = offset % SND_CHUNK_SIZE, f = s_channels[c].leftVolume * 204;
      for (int done = 0; done < block;) {
        int n = std::min(block - done, SND_CHUNK_SIZE - at);
        const int16_t *in = chunk->samples + at;
        for (int i = 0; i < n; i++) acc[done + i] += in[i] * f;
        done += n;
        at = 0;
        chunk = chunk->next;
      }
    }
    benchmark::DoNotOptimize(acc[0]);
    time += block;
    frames += block;
  }
  state.counters["x_realtime"] = benchmark::Counter((double)frames / kRate, benchmark::Counter::kIsRate);
  state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixFloor)->Arg(64);

void BM_LoadWav(benchmark::State &state) {
  Setup();
  int savedSpeed = s_output.speed;
  s_output.speed = 22050;
  sfx_t *sfx = S_FindName("sound/long.wav");
  int64_t samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sfx->loaded = true;
    while (sfx->chunks && S_FreeOldestSound()) {
    }
    state.ResumeTiming();
    if (!S_Mem_LoadSound(sfx)) {
      state.SkipWithError("the WAV did not load");
      break;
    }
    samples += 10 * kRate;
  }
  s_output.speed = savedSpeed;
  state.counters["length"] = sfx->length;
  state.counters["source_samples/s"] = benchmark::Counter((double)samples, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadWav)->Unit(benchmark::kMillisecond);

void BM_LoadOgg(benchmark::State &state) {
  Setup();
  for (auto _ : state) {
    soundInfo_t info;
    void *pcm = S_CodecLoad("sound/music.ogg", &info);
    if (!pcm) {
      state.SkipWithError("the Ogg file did not load");
      break;
    }
    benchmark::DoNotOptimize(pcm);
    Hunk_FreeTempMemory(pcm);
  }
}
BENCHMARK(BM_LoadOgg)->Unit(benchmark::kMillisecond);

struct MemoryFile {
  const std::string *bytes;
  size_t position;
};

void BM_DecodeOggMemory(benchmark::State &state) {
  Setup();
  static std::string bytes;
  if (bytes.empty()) {
    FILE *f = fopen((DataDir() + "/main/sound/music.ogg").c_str(), "rb");
    char buf[65536];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof(buf), f)) > 0) bytes.append(buf, n);
    if (f) fclose(f);
  }
  ov_callbacks callbacks = {
      [](void *ptr, size_t size, size_t count, void *source) -> size_t {
        MemoryFile *m = (MemoryFile *)source;
        size_t n = std::min(size * count, m->bytes->size() - m->position);
        memcpy(ptr, m->bytes->data() + m->position, n);
        m->position += n;
        return n / size;
      },
      [](void *source, ogg_int64_t offset, int whence) -> int {
        MemoryFile *m = (MemoryFile *)source;
        ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (ogg_int64_t)m->position : (ogg_int64_t)m->bytes->size();
        if (base + offset < 0 || base + offset > (ogg_int64_t)m->bytes->size()) return -1;
        m->position = (size_t)(base + offset);
        return 0;
      },
      nullptr, [](void *source) -> long { return (long)((MemoryFile *)source)->position; }};
  static std::vector<char> out(64 << 20);
  for (auto _ : state) {
    MemoryFile m = {&bytes, 0};
    OggVorbis_File vf;
    if (ov_open_callbacks(&m, &vf, nullptr, 0, callbacks) != 0) {
      state.SkipWithError("libvorbisfile refused the file");
      break;
    }
    size_t total = 0;
    long got;
    int bitstream;
    while ((got = ov_read(&vf, out.data() + total, (int)std::min<size_t>(out.size() - total, 1 << 20), 0, 2, 1,
                          &bitstream)) > 0) {
      total += (size_t)got;
    }
    benchmark::DoNotOptimize(total);
    ov_clear(&vf);
  }
}
BENCHMARK(BM_DecodeOggMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
