// The voices of the default game folder: voice/default.voice read through the
// engine's script precompiler as the game reads it, held to the voice grammar and
// its limits; every track's sound is a WAV file the sound codecs can read; and
// every player, on any team and in any class, has a track for every command.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "common/script_pc.h"
#include "support/game_data.h"
#include "support/print_capture.h"
#include "support/script_files.h"

namespace {

// A mask has bit n set for team or class n, and -1 means that the track names none and suits all.
// Enthusiasm is the least a player needs for the track.
struct Track {
  std::string file;
  bool hasText = false;
  int enthusiasm = 0, teamMask = -1, classMask = -1;
};

struct Command {
  std::string name;
  std::vector<Track> tracks;
};

// Tokens of one source handle, with one token of look-ahead.
class Tokens {
 public:
  explicit Tokens(int handle) : handle_(handle) {}
  // A token put back by Unread comes out first; after that, reading goes on from the source.
  bool Next(sourceToken_t *t) {
    if (held_) {
      *t = token_;
      held_ = false;
      return true;
    }
    return Source_HandleReadToken(handle_, t) != 0;
  }
  // There is room for one token only: a second Unread before the next Next would replace the
  // first.
  void Unread(const sourceToken_t &t) {
    token_ = t;
    held_ = true;
  }

 private:
  int handle_;
  bool held_ = false;
  sourceToken_t token_;
};

// The commands of a voice file; problems holds what the game would stop the level
// for, or warn about.
std::vector<Command> ParseVoice(const std::string &path, const std::string &text, std::vector<std::string> *problems) {
  std::vector<Command> commands;
  // The text has to be registered under path before the source is opened by that name.
  ScriptFiles files;
  files.Add(path, text);
  // Capturing starts before the source is opened, so that complaints made while opening and
  // reading both end up in the problems.
  PrintCapture printed;
  int handle = Source_OpenHandle(path.c_str());
  if (!handle) {
    problems->push_back("cannot be opened");
    return commands;
  }
  Tokens tokens(handle);
  sourceToken_t t;
  // Looks at t by reference, so it speaks of the token read last and changes its answer with each
  // Next.
  auto is = [&](const char *s) { return !strcmp(t.string, s); };
  while (tokens.Next(&t)) {
    commands.push_back(Command{t.string, {}});
    // The reference holds for the whole pass, as commands grows only at the start of the next one.
    Command &c = commands.back();
    if (c.name.size() > 15)
      problems->push_back("command \"" + c.name + "\" exceeds MAX_VOICE_CMD_LEN");
    if (!tokens.Next(&t) || !is("{")) {
      problems->push_back("parse error after command " + c.name);
      // Leaves the outer loop but still passes through Source_CloseHandle below.
      break;
    }
    bool closed = false;
    while (!closed && tokens.Next(&t)) {
      if (is("}")) {
        closed = true;
        break;
      }
      c.tracks.push_back(Track());
      Track &tr = c.tracks.back();
      tr.file = t.string;
      if (!tokens.Next(&t) || !is("{")) {
        problems->push_back("parse error at \"" + tr.file + "\"");
        // Leaves only this command. It is then also reported as not closed, and the outer loop
        // takes the next token for a command name, so one fault can bring several reports.
        break;
      }
      bool ended = false;
      while (!ended && tokens.Next(&t)) {
        if (is("}")) {
          ended = true;
        } else if (is("team") || is("class")) {
          // Both keys share one path. The first number replaces the -1 by an empty mask before its
          // bit is set: "team 1 2" goes from -1 to 2 and then to 6.
          int *mask = is("team") ? &tr.teamMask : &tr.classMask;
          // Saved for the message, because reading the numbers overwrites t.
          std::string key = t.string;
          int numbers = 0;
          while (tokens.Next(&t) && t.type == TOKEN_NUMBER) {
            *mask = (*mask == -1 ? 0 : *mask) | 1 << t.intvalue;
            numbers++;
          }
          // The list ends at the first token that is no number. That token is the next key or the
          // closing brace, so it goes back for the loop above to handle.
          tokens.Unread(t);
          if (!numbers)
            problems->push_back("missing \"" + key + "\" value");
        } else if (is("text")) {
          if (tr.hasText)
            problems->push_back("duplicate \"text\" definition for track");
          if (!tokens.Next(&t) || strlen(t.string) >= 400)
            problems->push_back("\"text\" value missing or too long");
          tr.hasText = true;
        } else if (is("enthusiasm")) {
          if (!tokens.Next(&t) || t.type != TOKEN_NUMBER)
            problems->push_back("missing \"enthusiasm\" value");
          tr.enthusiasm = t.intvalue;
        } else {
          problems->push_back(std::string("unknown token \"") + t.string + "\"");
        }
      }
      // Text is required of a track; the other keys may be left out.
      if (!ended || !tr.hasText)
        problems->push_back("track \"" + tr.file + "\" has no text or no end");
    }
    if (!closed)
      problems->push_back("command " + c.name + " is not closed");
  }
  Source_CloseHandle(handle);
  // Read after the handle is closed, so that messages from closing count as well.
  if (!printed.Text().empty())
    problems->push_back("the precompiler printed: " + printed.Text());
  return commands;
}

// The uint8_t casts keep bytes from 0x80 up from turning negative, and the last byte is widened to
// uint32_t because shifting it by 24 as an int could reach the sign bit. The caller makes sure
// that four bytes are there.
uint32_t Le32(const std::string &b, size_t at) {
  return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}

// What the WAV reader needs: a RIFF header, then a "fmt " chunk with a channel
// count and a sample width, then a "data" chunk.
std::string WavProblem(const std::string &rel) {
  // Returns an empty string for a usable file, otherwise the end of a sentence that begins with
  // the file's name.
  std::string b;
  if (!ReadGameDataFile(rel, &b))
    return "does not exist";
  if (b.size() < 12 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE"))
    return "is no RIFF WAVE file";
  size_t at = 12;
  int channels = 0, bits = 0;
  while (at + 8 <= b.size()) {
    std::string id = b.substr(at, 4);
    uint32_t len = Le32(b, at + 4);
    // The 24 bytes are the 8 of the chunk header and the first 16 of its body. The channel count
    // stands at body offset 2 and the sample width at 14, hence 10 and 22 here.
    if (id == "fmt " && len >= 16 && at + 24 <= b.size()) {
      channels = (uint8_t)b[at + 10] | (uint8_t)b[at + 11] << 8;
      bits = (uint8_t)b[at + 22] | (uint8_t)b[at + 23] << 8;
    }
    if (id == "data") {
      // A width under 8 bits gives no whole byte per sample and is refused like a missing fmt
      // chunk.
      if (!channels || bits / 8 == 0)
        return "has no usable fmt chunk before its data";
      if (len == 0 || at + 8 + len > b.size())
        return "has an empty or cut data chunk";
      return "";
    }
    // Chunks are padded to an even length: a body of 5 bytes takes 6, one of 4 stays 4. The step
    // is at least 8, so the loop ends on any input.
    at += 8 + ((len + 1) & ~1u);
  }
  return "has no data chunk";
}

// The track's enthusiasm must not exceed the player's.
bool Fits(const Track &t, int team, int cls, int enthusiasm) {
  return (t.teamMask == -1 || (t.teamMask & 1 << team)) && (t.classMask == -1 || (t.classMask & 1 << cls)) &&
         t.enthusiasm <= enthusiasm;
}

TEST(GameVoices, DefaultVoiceReadsCleanly) {
  std::string text;
  ASSERT_TRUE(ReadGameDataFile("voice/default.voice", &text));
  std::vector<std::string> problems;
  std::vector<Command> commands = ParseVoice("voice/default.voice", text, &problems);
  for (const std::string &p : problems)
    ADD_FAILURE() << "voice/default.voice: " << p;

  std::vector<std::string> names;
  for (const Command &c : commands)
    names.push_back(c.name);
  // Compares the order too, so moving a command within the voice file fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"hello", "yes", "no", "help", "attack", "defend"}));
  // Teams and the classes a member of each can have: spectators, aliens, humans.
  const struct {
    int team, firstClass, lastClass;
  } players[] = {{0, 0, 0}, {1, 1, 10}, {2, 11, 12}};
  for (const Command &c : commands) {
    for (const Track &t : c.tracks) {
      std::string wav = WavProblem(t.file);
      EXPECT_EQ(wav, "") << t.file;
    }
    for (const auto &p : players) {
      for (int cls = p.firstClass; cls <= p.lastClass; cls++) {
        bool any = false;
        // Asked with enthusiasm 0, so a track that needs more does not count: each command must
        // have one for the calmest player.
        for (const Track &t : c.tracks)
          any = any || Fits(t, p.team, cls, 0);
        EXPECT_TRUE(any) << "no track of " << c.name << " for team " << p.team << ", class " << cls;
      }
    }
  }
}

// The game lists voice/*.voice at level start and skips names it cannot keep.
TEST(GameVoices, VoiceFolderHoldsOnlyVoicesTheGameLoads) {
  DIR *dir = opendir(GameDataPath("voice").c_str());
  ASSERT_NE(dir, nullptr);
  int voices = 0;
  for (struct dirent *e; (e = readdir(dir));) {
    std::string name = e->d_name;
    // The length is tested first, because size() - 6 is unsigned and would wrap for a shorter
    // name. Entries such as "." and ".." drop out here.
    if (name.size() < 6 || name.compare(name.size() - 6, 6, ".voice"))
      continue;
    voices++;
    EXPECT_LE(name.size() - 6, 15u) << name;
  }
  closedir(dir);
  EXPECT_GE(voices, 1);
  EXPECT_LE(voices, 8);
}

// The parser above on small faulty voices, so a clean result means something.
TEST(GameVoices, ParserReportsWhatTheGameWould) {
  const struct {
    const char *text;
    // A null pointer marks the one case that must read without problems. For the others only the
    // first report is compared, as later ones may be mere consequences of it.
    const char *problem;  // the first one
  } cases[] = {
      {"hi { \"a.wav\" { text \"Hi\" team 1 2 class 3 enthusiasm 2 } }", nullptr},
      {"a_very_long_command_name { }", "command \"a_very_long_command_name\" exceeds MAX_VOICE_CMD_LEN"},
      {"hi \"a.wav\" { text \"Hi\" } }", "parse error after command hi"},
      {"hi { \"a.wav\" text \"Hi\" }", "parse error at \"a.wav\""},
      {"hi { \"a.wav\" { team } }", "missing \"team\" value"},
      {"hi { \"a.wav\" { text \"A\" text \"B\" } }", "duplicate \"text\" definition for track"},
      {"hi { \"a.wav\" { text \"A\" volume 3 } }", "unknown token \"volume\""},
      {"hi { \"a.wav\" { team 1 } }", "track \"a.wav\" has no text or no end"},
      {"hi { \"a.wav\" { text \"A\" }", "command hi is not closed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> problems;
    std::vector<Command> commands = ParseVoice("voice/x.voice", c.text, &problems);
    if (!c.problem) {
      // The message is evaluated only when the check fails, and then problems[0] exists.
      EXPECT_TRUE(problems.empty()) << problems[0];
      ASSERT_EQ(commands.size(), 1u);
      ASSERT_EQ(commands[0].tracks.size(), 1u);
      const Track &t = commands[0].tracks[0];
      EXPECT_EQ(t.file, "a.wav");
      // Teams 1 and 2 give 2 + 4 = 6, and class 3 gives 1 << 3 = 8.
      EXPECT_EQ(t.teamMask, 6);
      EXPECT_EQ(t.classMask, 8);
      EXPECT_EQ(t.enthusiasm, 2);
    } else {
      ASSERT_FALSE(problems.empty());
      EXPECT_EQ(problems[0], c.problem);
    }
  }
}

}  // namespace
