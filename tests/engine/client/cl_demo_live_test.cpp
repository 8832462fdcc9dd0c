// Demos of a real game: the engine's client as a process on a dedicated server
// with the tests' game module on plaza records a few seconds of play; a reader of
// the file's framing in python3 checks it from outside; playing it back feeds the
// stand-in cgame the same snapshots and commands it logged live; a timedemo steps
// the clock by 50 ms and prints its statistics once; automatic recording names the
// demo after the map and the time. While a demo plays, the cgame cannot open the
// ui's menus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cl_fixture.h"
#include "support/fs_sandbox.h"
#include "support/server_process.h"

namespace {

const int kWait = 20000;

// Reads a demo's records: {int32 LE sequence, int32 LE length, data}, ended by
// the 8-byte marker (-1, -1). Prints "records N first S last S" and nothing else
// when the sequences rise and the lengths add up to the file size.
const char kReaderScript[] = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
at, sequences, total = 0, [], 0
while True:
    if at + 8 > len(data):
        sys.exit('no end marker at %d of %d' % (at, len(data)))
    sequence, length = struct.unpack_from('<ii', data, at)
    at += 8
    if length == -1:
        if sequence != -1:
            sys.exit('end marker with sequence %d' % sequence)
        break
    if length < 0 or length > 32768 or at + length > len(data):
        sys.exit('bad length %d at %d' % (length, at - 8))
    sequences.append(sequence)
    total += 8 + length
    at += length
if at != len(data) or total + 8 != len(data):
    sys.exit('%d bytes after the end marker' % (len(data) - at))
if any(b <= a for a, b in zip(sequences, sequences[1:])):
    sys.exit('sequences do not rise: %s' % sequences[:20])
print('records %d first %d last %d' % (len(sequences), sequences[0], sequences[-1]))
)";

std::string ReadDemo(const std::string &file) {
  char script[] = "/tmp/cdm_demoread_XXXXXX";
  int fd = mkstemp(script);
  if (fd < 0) return "";
  close(fd);
  WriteText(script, kReaderScript);
  std::string out;
  FILE *p = popen(("python3 " + std::string(script) + " '" + file + "' 2>&1").c_str(), "r");
  if (p) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  remove(script);
  return out;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The snapshot, entity and command lines of a cgame log, the ping (the client's own
// measure, not part of a demo) left out.
std::vector<std::string> Feed(const std::string &log) {
  std::vector<std::string> feed;
  for (std::string line : Lines(log)) {
    if (line.rfind("snapshot ", 0) && line.rfind("entity ", 0) && line.rfind("command ", 0)) continue;
    size_t ping = line.find(" ping ");
    if (ping != std::string::npos) line.erase(ping, line.find(" origin ") - ping);
    feed.push_back(line);
  }
  return feed;
}

int Count(const std::vector<std::string> &lines, const std::string &prefix) {
  int n = 0;
  for (const std::string &l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// Waits until the cgame log at path holds `count` lines starting with prefix.
bool WaitForLines(const std::string &path, const std::string &prefix, int count, int timeoutMsec) {
  for (int waited = 0; waited < timeoutMsec; waited += 50) {
    if (Count(Lines(ReadBytes(path)), prefix) >= count) return true;
    usleep(50 * 1000);
  }
  return false;
}

TEST(DemoLiveTest, ARecordedGamePlaysBackAsItWasSeen) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto client = StartClient({"+set", "cgtest_log", "live.log", "+set", "uitest_log", "ui.log", "+connect",
                             "127.0.0.1:" + std::to_string(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();
  const std::string game = client->Home() + "/testgame/";

  // The cgame opens the help menu in a live game (trap_OpenUIMenu), and not during
  // playback below.
  const std::string openHelp = "cgtest call " + std::to_string(CG_TRAP_OPEN_UIMENU) + " " +
                               std::to_string(UIMENU_HELP);
  client->Console(openHelp);
  ASSERT_TRUE(WaitForLines(game + "ui.log", "menu 7", 1, kWait)) << ReadBytes(game + "ui.log");

  // About five seconds of play: the server sends 20 snapshots a second.
  size_t from = client->Log().size();
  client->Console("record live");
  ASSERT_NE(client->WaitFor("recording to demos/live.dm_86.", kWait, from), std::string::npos);
  int before = Count(Lines(ReadBytes(game + "live.log")), "snapshot ");
  ASSERT_TRUE(WaitForLines(game + "live.log", "snapshot ", before + 100, kWait));
  client->Console("stoprecord");
  ASSERT_NE(client->WaitFor("Stopped demo.", kWait, from), std::string::npos);

  std::string read = ReadDemo(game + "demos/live.dm_86");
  int records = 0, first = 0, last = 0;
  ASSERT_EQ(sscanf(read.c_str(), "records %d first %d last %d", &records, &first, &last), 3) << read;
  EXPECT_GT(records, 80) << read;

  // Played back, the cgame sees what it saw live from the first full snapshot on.
  client->Console("set cgtest_log play.log");
  from = client->Log().size();
  client->Console("demo live");
  ASSERT_TRUE(WaitForLines(game + "play.log", "snapshot ", 1, kWait));  // in the level
  client->Console(openHelp);
  // The end of playback runs the (empty) chain.
  ASSERT_NE(client->WaitFor("CL_NextDemo: ", kWait, from), std::string::npos) << client->Log().substr(from);
  EXPECT_EQ(Count(Lines(ReadBytes(game + "ui.log")), "menu 7"), 1) << ReadBytes(game + "ui.log");
  std::vector<std::string> live = Feed(ReadBytes(game + "live.log")), played = Feed(ReadBytes(game + "play.log"));
  ASSERT_GT(Count(played, "snapshot "), 50);
  // Commands from before the recording are not in the demo.
  while (!played.empty() && played[0].rfind("snapshot ", 0)) played.erase(played.begin());
  size_t start = 0;
  while (start < live.size() && live[start] != played[0]) start++;
  ASSERT_LT(start, live.size()) << "the demo's first snapshot was never seen live: " << played[0];
  for (size_t i = 0; i < played.size(); i++) {
    ASSERT_LT(start + i, live.size());
    ASSERT_EQ(played[i], live[start + i]) << "line " << i;
  }

  // A timedemo: server times 50 ms apart, one statistics line.
  client->Console("set cgtest_log timed.log");
  client->Console("set cgtest_frames 1");
  client->Console("set timedemo 1");
  from = client->Log().size();
  client->Console("demo live");
  ASSERT_NE(client->WaitFor("CL_NextDemo: ", kWait, from), std::string::npos) << client->Log().substr(from);
  client->Console("echo timed");
  ASSERT_NE(client->WaitFor("timed\n", kWait, from), std::string::npos);
  std::string text = client->Log().substr(from);
  EXPECT_EQ(client->Count(" frames, "), 1) << text;
  std::vector<int> times;
  for (const std::string &line : Lines(ReadBytes(game + "timed.log"))) {
    int time, demo;
    if (sscanf(line.c_str(), "frame %d demo %d", &time, &demo) == 2 && demo == 1) times.push_back(time);
  }
  // The screen may draw the level before its clock starts (time 0), and a frame
  // drawn again keeps its time.
  while (!times.empty() && times[0] == 0) times.erase(times.begin());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  ASSERT_GT(times.size(), 20u);
  for (size_t i = 1; i < times.size(); i++) ASSERT_EQ(times[i] - times[i - 1], 50) << "frame " << i;
  client->Console("set timedemo 0");
  client->Console("set cgtest_frames 0");

  // Automatic recording from the level's first full snapshot, under the map's name.
  client->Console("set cl_autorecord 1");
  client->Console("connect 127.0.0.1:" + std::to_string(server.Port()));
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();
  from = client->Log().size();
  client->Console("disconnect");
  ASSERT_NE(client->WaitFor("Stopped demo.", kWait, from), std::string::npos) << client->Log().substr(from);
  std::string listing;
  FILE *p = popen(("ls '" + game + "demos'").c_str(), "r");
  char buffer[1024];
  for (size_t n; p && (n = fread(buffer, 1, sizeof(buffer), p)) > 0;) listing.append(buffer, n);
  if (p) pclose(p);
  std::string autoName;
  for (const std::string &name : Lines(listing)) {
    if (name.rfind("plaza_", 0) == 0) autoName = name;
  }
  ASSERT_EQ(autoName.size(), std::string("plaza_2026-01-01_000000.dm_86").size()) << listing;
  read = ReadDemo(game + "demos/" + autoName);
  EXPECT_EQ(read.rfind("records ", 0), 0u) << read;
}

}  // namespace
