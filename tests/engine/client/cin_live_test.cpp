// The full-screen cinematic in a real client under SDL's dummy video driver and
// its disk audio driver: the stand-in renderer logs a hash of every picture it is
// handed, which the test finds among the pictures of its own chunk-by-chunk
// decode, and sox measures the tone the disk file received.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cin_fixture.h"
#include "cl_fixture.h"
#include "client/cin_local.h"
#include "common/cvar.h"
#include "support/fs_sandbox.h"
#include "support/media.h"

namespace {

const int kRate = 22050, kBytesPerSecond = kRate * 4;  // 16-bit stereo

int FrozenClock() { return 1000; }

std::string Crc(const std::vector<byte> &picture) {
  char text[16];
  snprintf(text, sizeof(text), "%08lx", crc32(0, picture.data(), (uInt)picture.size()));
  return text;
}

// The hash of each picture of the file, decoded here on a started sandbox, with
// the picture's number.
std::map<std::string, int> DecodedPictures(const FsSandbox &box, const std::string &roq) {
  Cvar_Get("timescale", "1", 0);
  CIN_SetClock(FrozenClock);
  WriteText(box.Home("main/video/t.roq"), roq);
  std::map<std::string, int> hashes;
  const int handle = SCR_PlayCinematic("t.roq", 0, 0, 640, 480, CIN_SILENT);
  EXPECT_GE(handle, 0);
  if (handle >= 0) {
    std::vector<std::vector<byte>> pictures = RoQDecodeAll(handle);
    for (size_t i = 0; i < pictures.size(); i++) hashes.emplace(Crc(pictures[i]), (int)i);
    cinCurrentHandle = handle;
    cinHandles[handle].status = CIN_STATUS_EOF;
    CIN_FinishCinematic();
  }
  CIN_SetClock(nullptr);
  return hashes;
}

off_t FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(CinematicPlayTest, TheFullScreenVideoIsDrawnAndHeard) {
  const RoQReference &ref = RoQMedia();
  ASSERT_FALSE(ref.roq.empty());
  const std::string roq = ReadBytes(ref.roq);
  FsSandbox box;
  box.Start();
  const std::map<std::string, int> decoded = DecodedPictures(box, roq);
  ASSERT_EQ(decoded.size(), (size_t)ref.pictures);

  const std::string disk = box.Root() + "/disk.raw", log = box.Root() + "/renderer.log";
  ProcessOptions options;
  options.env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + disk, "SDL_DISKAUDIODELAY=23"};
  auto client = StartClient({"+set", "sr_log", log, "+set", "s_useOpenAL", "0", "+set", "s_sdlSpeed",
                             std::to_string(kRate), "+set", "s_sdlChannels", "2", "+set", "s_sdlDevSamps", "512",
                             "+set", "s_muteWhenMinimized", "0", "+set", "s_muteWhenUnfocused", "0"},
                            [&](const std::string &home) { WriteText(home + "/testgame/video/t.roq", roq); },
                            options);
  ASSERT_TRUE(client->Running()) << client->Log();
  ASSERT_NE(client->WaitFor("SDL audio initialized.", 10000), std::string::npos) << client->Log();

  const off_t from = FileSize(disk);
  const size_t logged = client->Log().size();
  client->Console("cinematic t.roq");
  ASSERT_NE(client->WaitFor("finished cinematic", 20000, logged), std::string::npos) << client->Log();
  // The device plays on in real time: wait until it has played the whole video and
  // a little more past the command (at most a minute).
  const off_t until = from + 3 * kBytesPerSecond;
  for (int i = 0; i < 1200 && FileSize(disk) < until; i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(FileSize(disk), until);
  EXPECT_EQ(client->Stop(), 0);

  // Every picture drawn is one of the decode's, in their order, and the video
  // moved (how many of its pictures a client shows depends on its frame rate).
  std::istringstream lines(ReadBytes(log));
  int drawn = 0, distinct = 0, last = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("36 RE_DrawStretchRaw ", 0)) continue;
    drawn++;
    EXPECT_NE(line.find(" 0 0 640 480 256 256 "), std::string::npos) << line;
    const std::string hash = line.substr(line.rfind(' ') + 1);
    auto found = decoded.find(hash);
    ASSERT_NE(found, decoded.end()) << line;
    EXPECT_GE(found->second, last) << line;
    distinct += found->second != last;
    last = found->second;
  }
  EXPECT_GE(distinct, 2) << drawn << " drawn";

  // The first sound after the command is the video's 440 Hz, within 3%: the peak
  // of the spectrum of its first 1.5 s, which a gap of a starved device leaves
  // where it is.
  const std::string measured = CommandOutput(
      "sox -t raw -r " + std::to_string(kRate) + " -e signed-integer -b 16 -c 2 '" + disk + "' -n trim " +
      std::to_string(from / 4) + "s remix 1 silence 1 0.01 1% trim 0 1.5 stat -freq 2>&1 | "
      "awk 'NF == 2 && $1 ~ /^[0-9.]+$/ {sum[$1] += $2} "
      "END {for (f in sum) if (sum[f] > best) {best = sum[f]; peak = f} print int(peak + 0.5)}'");
  const int hz = atoi(measured.c_str());
  EXPECT_GE(hz, 440 * 97 / 100) << measured;
  EXPECT_LE(hz, 440 * 103 / 100) << measured;
}

}  // namespace
