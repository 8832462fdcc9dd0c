// Cinematics and AVI capture on ffmpeg-made media.
//
// RoQ: a 512 x 512 video with its sound, decoded chunk by chunk (codebooks, sound
// and pictures); items are pictures. Ogg: a 512 x 512 Theora video with Vorbis
// sound through OGM_Run one picture period at a time, and the YUV-to-RGBA
// conversion of one of its pictures alone; items are pictures. AVI: 1280 x 720
// frames through CL_WriteAVIVideoFrame, as Motion JPEG (ffmpeg's JPEGs) and raw,
// each beside a plain FS_Write of the same bytes; items are frames.
//
// The media are made once into "cin_bench_data" in the working folder; the files
// written go to a folder in /dev/shm (or the working folder), so the disk does not
// set the pace.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/cin_local.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"

namespace fs = std::filesystem;

namespace {

std::string DataDir() { return fs::absolute("cin_bench_data").string(); }

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The media file, made by ffmpeg when missing; empty (and the benchmark skipped)
// when ffmpeg fails.
std::string Media(const std::string &name, const std::string &arguments) {
  const std::string path = DataDir() + "/" + name;
  if (!fs::exists(path)) {
    fs::create_directories(DataDir());
    const std::string part = DataDir() + "/part-" + name;
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " '" + part + "' </dev/null";
    if (std::system(command.c_str()) != 0) return "";
    fs::rename(part, path);
  }
  return ReadFile(path);
}

std::string WorkDir() {
  static std::string dir;
  if (dir.empty()) {
    const char *shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ".";
    dir = fs::absolute(std::string(shm) + "/cin_bench_" + std::to_string(getpid())).string();
    fs::create_directories(dir + "/main/video");
    atexit([] {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    });
  }
  return dir;
}

// The recordings' "Wrote" lines stay out of the report.
void DiscardPrints(char *buffer) { buffer[0] = '\0'; }
char printBuffer[1024];

int clockMsec;
int BenchClock() { return clockMsec; }

void StartEngine() {
  static bool started;
  if (started) return;
  started = true;
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  Cvar_Set("fs_basepath", WorkDir().c_str());
  Cvar_Set("fs_homepath", WorkDir().c_str());
  Cvar_Set("fs_libpath", "");
  Cvar_Get("timescale", "1", 0);
  Cvar_Get("cl_aviFrameRate", "25", 0);
  Cvar_Get("cl_aviMotionJpeg", "1", 0);
  Cvar_Get("s_initsound", "0", 0);
  Com_BeginRedirect(printBuffer, sizeof(printBuffer), DiscardPrints);
  FS_Startup("main");
  Com_EndRedirect();
  Cvar_Get("r_inGameVideo", "1", CVAR_ARCHIVE);  // as the client's start-up registers it
  CIN_SetClock(BenchClock);
}

void Place(const std::string &path, const std::string &bytes) {
  std::ofstream out(WorkDir() + "/main/" + path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

const std::string kTone = "-f lavfi -i sine=frequency=440:sample_rate=22050 ";

// ---------------------------------------------------------------------------
// RoQ

void BM_RoQDecode512(benchmark::State &state) {
  const std::string video =
      Media("t512.roq", "-f lavfi -i testsrc=size=512x512:rate=30 " + kTone + "-t 1 -ac 2 -c:v roqvideo -c:a roq_dpcm");
  if (video.empty()) return state.SkipWithError("ffmpeg could not make the RoQ video");
  StartEngine();
  Place("video/t512.roq", video);
  int64_t pictures = 0;
  for (auto _ : state) {
    int handle = SCR_PlayCinematic("t512.roq", 0, 0, 640, 480, 0);
    if (handle < 0) return state.SkipWithError("the RoQ video does not open");
    cinHandle_t *h = &cinHandles[handle];
    while (h->status == CIN_STATUS_PLAY) {
      cinCurrentHandle = handle;
      RoQ_DecodeNextChunk();
    }
    pictures += h->roq.frameCounter;
    cinCurrentHandle = handle;
    h->status = CIN_STATUS_EOF;
    CIN_FinishCinematic();
  }
  state.SetItemsProcessed(pictures);
}
BENCHMARK(BM_RoQDecode512)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Ogg

std::string OgmVideo512() {
  return Media("t512.ogm", "-f lavfi -i testsrc=size=512x512:rate=30 " + kTone +
                               "-t 2 -ac 2 -pix_fmt yuv420p -c:v libtheora -c:a libvorbis -f ogg");
}

void BM_OgmRun512(benchmark::State &state) {
  const std::string video = OgmVideo512();
  if (video.empty()) return state.SkipWithError("ffmpeg could not make the Ogg video");
  StartEngine();
  Place("video/t512.ogm", video);
  int64_t pictures = 0;
  for (auto _ : state) {
    if (OGM_Open("video/t512.ogm") != 0) return state.SkipWithError("the Ogg video does not open");
    // One picture period per run: every picture is converted.
    for (int msec = 0; !OGM_Run(msec); msec += 33) {
    }
    pictures += OGM_PicturesConverted();
    OGM_Close();
  }
  state.SetItemsProcessed(pictures);
}
BENCHMARK(BM_OgmRun512)->Unit(benchmark::kMillisecond);

void BM_YUVToRGBA512(benchmark::State &state) {
  CIN_BuildYUVTables();
  const int side = 512;
  std::vector<byte> y(side * side), u(side * side / 4), v(side * side / 4), out(side * side * 4);
  for (size_t i = 0; i < y.size(); i++) y[i] = (byte)(i * 7);
  for (size_t i = 0; i < u.size(); i++) {
    u[i] = (byte)(i * 3);
    v[i] = (byte)(i * 5);
  }
  const cinPlanes_t planes = {y.data(), u.data(), v.data(), side, side / 2, {0, 1, 0, 1}};
  for (auto _ : state) {
    CIN_YUVFrameToRGBA(&planes, side, side, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YUVToRGBA512);

// ---------------------------------------------------------------------------
// AVI

const std::vector<std::string> &Jpegs1280() {
  static std::vector<std::string> jpegs;
  if (jpegs.empty()) {
    const std::string stream =
        Media("j1280x720.mjpeg", "-f lavfi -i testsrc=size=1280x720:rate=25 -frames:v 25 -f mjpeg");
    for (size_t at = stream.find("\xff\xd8\xff"); at != std::string::npos;) {
      size_t next = stream.find("\xff\xd8\xff", at + 3);
      jpegs.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next;
    }
  }
  return jpegs;
}

const std::vector<std::string> &RawFrames1280() {
  static std::vector<std::string> frames(2, std::string((size_t)1280 * 720 * 3, '\0'));
  for (size_t i = 0; i < frames[0].size(); i++) {
    frames[0][i] = (char)(i * 31);
    frames[1][i] = (char)(i * 17);
  }
  return frames;
}

// A recording is started again every this many frames, so files stay small.
const int kFramesPerFile = 250;

void RunAvi(benchmark::State &state, const std::vector<std::string> &frames, bool motionJpeg) {
  if (frames.empty()) return state.SkipWithError("ffmpeg could not make the JPEGs");
  StartEngine();
  Cvar_Set("cl_aviMotionJpeg", motionJpeg ? "1" : "0");
  cls.glconfig.vidWidth = 1280;
  cls.glconfig.vidHeight = 720;
  int64_t bytes = 0;
  size_t n = 0;
  Com_BeginRedirect(printBuffer, sizeof(printBuffer), DiscardPrints);
  CL_OpenAVIForWriting("videos/bench.avi");
  for (auto _ : state) {
    const std::string &f = frames[n++ % frames.size()];
    CL_WriteAVIVideoFrame((const byte *)f.data(), (int)f.size());
    bytes += (int64_t)f.size();
    if (n % kFramesPerFile == 0) {
      CL_CloseAVI();
      CL_OpenAVIForWriting("videos/bench.avi");
    }
  }
  CL_CloseAVI();
  Com_EndRedirect();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}

void RunFsWrite(benchmark::State &state, const std::vector<std::string> &frames) {
  if (frames.empty()) return state.SkipWithError("ffmpeg could not make the JPEGs");
  StartEngine();
  int64_t bytes = 0;
  size_t n = 0;
  fileHandle_t f = FS_FOpenFileWrite("videos/plain.dat");
  for (auto _ : state) {
    const std::string &frame = frames[n++ % frames.size()];
    FS_Write(frame.data(), (int)frame.size(), f);
    bytes += (int64_t)frame.size();
    if (n % kFramesPerFile == 0) {
      FS_FCloseFile(f);
      f = FS_FOpenFileWrite("videos/plain.dat");
    }
  }
  FS_FCloseFile(f);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}

void BM_AviMotionJpeg1280(benchmark::State &state) { RunAvi(state, Jpegs1280(), true); }
void BM_FsWriteMotionJpeg1280(benchmark::State &state) { RunFsWrite(state, Jpegs1280()); }
void BM_AviRaw1280(benchmark::State &state) { RunAvi(state, RawFrames1280(), false); }
void BM_FsWriteRaw1280(benchmark::State &state) { RunFsWrite(state, RawFrames1280()); }
BENCHMARK(BM_AviMotionJpeg1280);
BENCHMARK(BM_FsWriteMotionJpeg1280);
BENCHMARK(BM_AviRaw1280);
BENCHMARK(BM_FsWriteRaw1280);

}  // namespace

BENCHMARK_MAIN();
