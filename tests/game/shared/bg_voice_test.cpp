// Voices: the grammar and its errors, the folder listing and its limits, the track
// choice and the console listing. The voice files are served by the tests' own
// tokenizer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

// The fixture supplies t.wav, so tracks naming it raise no missing-sound warning and tests can
// demand an empty engine.printed.
class VoiceTest : public GameTest {
 protected:
  VoiceTest() { engine.WriteFile("t.wav", "RIFF"); }

  // Replaces the same voice file on each call and clears the collected output just before parsing,
  // so a test can parse several texts and check the messages of the last one alone.
  voiceCommand_t *Parse(const std::string &text) {
    engine.WriteFile("voice/default.voice", text);
    engine.printed.clear();
    return BG_VoiceParse("default");
  }
};

// Both overloads follow the next pointers and give 0 for a null list.
int Count(const voiceCommand_t *c) {
  int n = 0;
  for (; c; c = c->next) n++;
  return n;
}

int Count(const voiceTrack_t *t) {
  int n = 0;
  for (; t; t = t->next) n++;
  return n;
}

TEST_F(VoiceTest, CommandsAndTracks) {
  voiceCommand_t *commands = Parse(
      "// greetings\n"
      "hello {\n"
      "  t.wav { text \"Hi there\" team 1 2 class 3 enthusiasm 2 }\n"
      "  \"t.wav\" { TEXT plain }\n"
      "}\n"
      "bye { }\n");
  ASSERT_EQ(Count(commands), 2);
  EXPECT_STREQ(commands->command, "hello");
  ASSERT_EQ(Count(commands->tracks), 2);
  const voiceTrack_t *t = commands->tracks;
  EXPECT_STREQ(t->text, "Hi there");
  // Listed numbers become bits: "team 1 2" gives 2 | 4 = 6 and "class 3" gives 8. A list left out
  // stays -1, which has every bit set and so restricts nothing.
  EXPECT_EQ(t->teamMask, 1 << 1 | 1 << 2);
  EXPECT_EQ(t->classMask, 1 << 3);
  EXPECT_EQ(t->weaponMask, -1);
  EXPECT_EQ(t->enthusiasm, 2);
  // The second track shows that a quoted file name works like a bare one and that keywords ignore
  // case.
  EXPECT_STREQ(t->next->text, "plain");
  EXPECT_EQ(t->next->teamMask, -1);
  EXPECT_EQ(t->next->classMask, -1);
  EXPECT_EQ(t->next->enthusiasm, 0);
  EXPECT_STREQ(commands->next->command, "bye");
  EXPECT_EQ(commands->next->tracks, nullptr);
  EXPECT_EQ(engine.printed, "");
  EXPECT_EQ(engine.scripts->OpenSources(), 0);
}

TEST_F(VoiceTest, GrammarErrorsEndTheLevelWithTheirLine) {
  const std::string tail = " on line 3 of voice/default.voice";
  // The boundary cases sit just past their limits. "fifteen_letters_" has 16 characters where 15
  // and a terminator fit, and team 32 has no bit in a 32-bit mask, whose bits run from 0 to 31.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"\n\nfifteen_letters_ { }", "BG_VoiceParse(): command \"fifteen_letters_\" exceeds MAX_VOICE_CMD_LEN (16)" + tail},
      {"hello\n\n  there", "BG_VoiceParse(): parse error" + tail},
      {"hello {\n t.wav\n  [ text x }", "BG_VoiceParseCommand(): parse error at \"[\"" + tail},
      {"hello {\n t.wav {\n team }", "BG_VoiceParseTrack(): missing \"team\" value" + tail},
      {"hello {\n t.wav {\n class x }", "BG_VoiceParseTrack(): missing \"class\" value" + tail},
      {"hello {\n t.wav { text a\n text b }", "BG_VoiceParseTrack(): duplicate \"text\" definition for track" + tail},
      {"hello {\n t.wav {\n text \"" + std::string(400, 'x') + "\" }",
       "BG_VoiceParseTrack(): \"text\" value \"" + std::string(400, 'x') + "\" exceeds MAX_SAY_TEXT length" + tail},
      {"hello {\n t.wav { text a\n enthusiasm high }", "BG_VoiceParseTrack(): missing \"enthusiasm\" value" + tail},
      {"hello {\n t.wav { text a\n volume 3 }", "BG_VoiceParseTrack(): unknown token \"volume\"" + tail},
      {"hello {\n t.wav { team 1\n }", "BG_VoiceParseTrack(): missing text attribute for track" + tail},
      {"hello {\n t.wav { text a\n team 1 32 }", "BG_VoiceParseTrack(): \"team\" value 32 is out of range" + tail},
      {"hello {\n t.wav { text a\n class 40 }", "BG_VoiceParseTrack(): \"class\" value 40 is out of range" + tail},
      {"hello {\n t.wav { text\n", "BG_VoiceParseTrack(): missing \"text\" value on line 2 of voice/default.voice"},
  };
  for (const Case &c : cases) {
    // The trace label is cut to 60 characters because one case carries a 400-character text.
    SCOPED_TRACE(c.text.substr(0, 60));
    GameError error = CatchGameError([&] { Parse(c.text); });
    EXPECT_TRUE(error.raised);
    // The reported message is held to G_PRINT_CHARS - 1 characters, so the expected one is cut
    // alike; substr leaves shorter ones whole.
    EXPECT_EQ(error.text, c.error.substr(0, G_PRINT_CHARS - 1));
    // A raised error does not return to the parser, so the script handle has to be closed
    // beforehand or it would stay open.
    EXPECT_EQ(engine.scripts->OpenSources(), 0) << "the source is freed before the error";
  }
}

TEST_F(VoiceTest, TextsUpToTheLimitAndTracksWithoutSound) {
  // 399 characters is the longest text accepted; the error cases above refuse 400. The missing
  // sound file costs a warning, not the track.
  voiceCommand_t *commands = Parse("hello {\n  sound/none.wav { text \"" + std::string(399, 'y') + "\" }\n}\n");
  ASSERT_NE(commands, nullptr);
  ASSERT_EQ(Count(commands->tracks), 1) << "a track without its sound is kept";
  EXPECT_EQ(strlen(commands->tracks->text), 399u);
  EXPECT_EQ(engine.printed, "^3Warning: ^7BG_VoiceParseCommand(): track \"sound/none.wav\" referenced on line 2 of "
                            "voice/default.voice does not exist\n");

  // Tokens that end inside a command leave it without tracks.
  for (const char *text : {"hello {\n t.wav { text a }\n", "hello {\n t.wav { text a", "hello"}) {
    SCOPED_TRACE(text);
    // Input ending here is not an error, unlike input ending where a value is due: the command
    // stays in the list, and even a completed track is dropped if the command's closing brace is
    // missing.
    commands = Parse(text);
    ASSERT_EQ(Count(commands), 1);
    EXPECT_EQ(commands->tracks, nullptr);
    EXPECT_EQ(engine.scripts->OpenSources(), 0);
  }
  EXPECT_EQ(BG_VoiceParse("absent"), nullptr);
}

TEST_F(VoiceTest, TheFolderListing) {
  engine.WriteFile("voice/default.voice", "hello { t.wav { text hi } }");
  // Nineteen letters plus the six of ".voice" make 25, one more than is accepted; the
  // eighteen-letter name below makes 24 and gets through.
  engine.WriteFile("voice/" + std::string(19, 'a') + ".voice", "");  // 25 characters
  engine.WriteFile("voice/" + std::string(18, 'b') + ".voice", "");
  voice_t *voices = BG_VoiceList();
  ASSERT_NE(voices, nullptr);
  // The default voice heads the list even though the name made of b's sorts before it.
  EXPECT_STREQ(voices->name, "default");
  ASSERT_NE(voices->next, nullptr);
  // Passing the file-name limit does not keep the name whole: its 18 letters are cut to 15 so that
  // they fit MAX_VOICE_NAME_LEN with the terminator.
  EXPECT_EQ(voices->next->name, std::string(15, 'b'));
  EXPECT_EQ(voices->next->next, nullptr);
  EXPECT_EQ(engine.printed, "^3Warning: ^7MAX_VOICE_NAME_LEN is 16. skipping \"" + std::string(19, 'a') +
                                ".voice\", filename too long\n");

  // Eight voices at most: the ninth file listed is refused.
  std::filesystem::remove_all(engine.root + "/voice");
  engine.WriteFile("voice/default.voice", "");
  for (int i = 1; i <= 8; i++) engine.WriteFile("voice/v" + std::to_string(i) + ".voice", "");
  engine.printed.clear();
  std::vector<std::string> names;
  for (voice_t *v = BG_VoiceList(); v; v = v->next) names.push_back(v->name);
  EXPECT_EQ(names, (std::vector<std::string>{"default", "v1", "v2", "v3", "v4", "v5", "v6", "v7"}));
  EXPECT_EQ(engine.printed,
            "^3Warning: ^7.voice file overflow.  8 of 9 .voice files loaded.  MAX_VOICES is 8\n");

  // A listed name that cannot be opened ends the listing.
  std::filesystem::remove(engine.root + "/voice/v8.voice");
  // The dangling link sorts between v3 and v4, so the listing stops there and v4 to v7 are lost as
  // well. Stopping early also means that the overflow warning is not reached, although nine files
  // are present.
  std::filesystem::create_symlink(engine.root + "/nowhere", engine.root + "/voice/v3a.voice");
  engine.printed.clear();
  names.clear();
  for (voice_t *v = BG_VoiceList(); v; v = v->next) names.push_back(v->name);
  EXPECT_EQ(names, (std::vector<std::string>{"default", "v1", "v2", "v3"}));
  EXPECT_EQ(engine.printed, "^3Warning: ^7BG_VoiceList(): detected an invalid .voice file \"v3a.voice\" in directory "
                            "listing.  You have probably named one or more .voice files with outrageously long "
                            "names.\n");

  // Without the default voice there are none; without the folder, silently.
  std::remove((engine.root + "/voice/default.voice").c_str());
  engine.printed.clear();
  // The other voice files are still in the folder, yet the result is null: a missing default
  // disables the whole system.
  EXPECT_EQ(BG_LoadVoices(), nullptr);
  EXPECT_EQ(engine.printed, "voice/default.voice missing, voice system disabled.\n");
  std::filesystem::remove_all(engine.root + "/voice");
  engine.printed.clear();
  EXPECT_EQ(BG_LoadVoices(), nullptr);
  EXPECT_EQ(engine.printed, "");
}

TEST_F(VoiceTest, LoadingReadsEveryListedVoice) {
  engine.WriteFile("voice/default.voice", "hello { t.wav { text hi } }");
  engine.WriteFile("voice/Gruff.voice", "hello { t.wav { text hey } } bye { t.wav { text later } }");
  voice_t *voices = BG_LoadVoices();
  // Voice and command lookups ignore case, and a voice that does not exist gives null.
  voice_t *gruff = BG_FindVoice(voices, "GRUFF");
  ASSERT_NE(gruff, nullptr);
  EXPECT_EQ(BG_FindVoice(voices, "DEFAULT"), voices);
  EXPECT_EQ(BG_FindVoice(voices, "shrill"), nullptr);
  int position = 0;
  voiceCommand_t *bye = BG_FindVoiceCommand(gruff, "Bye", &position);
  ASSERT_NE(bye, nullptr);
  // Positions count from 1, so the second command reports 2.
  EXPECT_EQ(position, 2);
  EXPECT_STREQ(bye->tracks->text, "later");
  // The search stays within the given voice: "bye" exists in Gruff but is not borrowed for the
  // default voice.
  EXPECT_EQ(BG_FindVoiceCommand(voices, "bye", &position), nullptr);
  EXPECT_EQ(engine.printed, "");
}

TEST_F(VoiceTest, TrackChoice) {
  // A track qualifies when its enthusiasm does not exceed the request and its masks admit the team
  // and class; the highest enthusiasm among those wins. For request 4 with team 0, "five" is too
  // eager and the team track is closed, so the two tracks at 2 beat "zero".
  voiceCommand_t *command = Parse(
      "pick {\n"
      "  t.wav { text zero }\n"
      "  t.wav { text twoA enthusiasm 2 }\n"
      "  t.wav { text five enthusiasm 5 }\n"
      "  t.wav { text twoB enthusiasm 2 }\n"
      "  t.wav { text aliensAndHumans team 1 2 enthusiasm 9 }\n"
      "  t.wav { text builders class 1 2 enthusiasm 12 }\n"
      "}\n");
  ASSERT_NE(command, nullptr);
  // texts and positions run in parallel. A position is the track's place, from 1, in the command's
  // full list, so twoB is 4 although it is the second candidate.
  struct Case {
    int enthusiasm, team, pclass;
    std::vector<std::string> texts;  // the tracks that may come out
    std::vector<int> positions;
  } cases[] = {
      {4, 0, 0, {"twoA", "twoB"}, {2, 4}},  // 5 never for 4
      {3, 0, 0, {"twoA", "twoB"}, {2, 4}},
      {1, 0, 0, {"zero"}, {1}},
      {5, 0, 0, {"five"}, {3}},
      {-1, 0, 0, {}, {}},
      {9, 1, 0, {"aliensAndHumans"}, {5}},
      {9, 2, 0, {"aliensAndHumans"}, {5}},
      {9, 0, 0, {"five"}, {3}},  // spectators are not in the team list
      {9, 40, 0, {"five"}, {3}},
      {12, 0, 2, {"builders"}, {6}},
      {12, 1, 3, {"aliensAndHumans"}, {5}},
  };
  for (const Case &c : cases) {
    // Equal candidates are drawn at random, so the call is repeated and each result must be one of
    // the allowed texts with the position that belongs to it.
    for (int draw = 0; draw < 20; draw++) {
      int position = 0;
      voiceTrack_t *track = BG_PickVoiceTrack(command->tracks, c.enthusiasm, c.team, c.pclass, &position);
      // A request of -1 lies below even the default enthusiasm of 0, so no track qualifies.
      if (c.texts.empty()) {
        EXPECT_EQ(track, nullptr);
        continue;
      }
      ASSERT_NE(track, nullptr) << c.enthusiasm << " " << c.team << " " << c.pclass;
      size_t k = 0;
      while (k < c.texts.size() && c.texts[k] != track->text) k++;
      ASSERT_LT(k, c.texts.size()) << track->text;
      EXPECT_EQ(position, c.positions[k]);
    }
  }

  // The draw between equal tracks is even.
  BG_SeedRand(12345);
  int twoA = 0;
  const int picks = 10000;
  for (int i = 0; i < picks; i++) {
    voiceTrack_t *track = BG_PickVoiceTrack(command->tracks, 3, 0, 0, nullptr);
    twoA += !strcmp(track->text, "twoA");
  }
  EXPECT_NEAR(twoA, picks / 2, picks / 20);
}

TEST_F(VoiceTest, DumpLevels) {
  engine.WriteFile("voice/default.voice", "hi { t.wav { text Hello team 2 enthusiasm 1 } }");
  voice_t *voices = BG_LoadVoices();
  const std::string summary = "voice \"default\": 1 commands, 1 tracks\n";
  // Levels 1 to 3 add command names, then texts, then attributes, ahead of the summary. Level 0
  // prints nothing, while -1 prints the summary alone. Masks are shown raw, so team 2 appears as
  // 4.
  struct Case {
    int level;
    std::string listing;
  } cases[] = {
      {0, ""},
      {1, "voice default\n  hi\n" + summary},
      {2, "voice default\n  hi\n    text -> Hello\n\n" + summary},
      {3, "voice default\n  hi\n    text -> Hello\n    team -> 4\n    class -> -1\n    weapon -> -1\n"
          "    enthusiasm -> 1\n\n" +
              summary},
      {-1, summary},
  };
  for (const Case &c : cases) {
    engine.printed.clear();
    BG_DumpVoices(voices, c.level);
    EXPECT_EQ(engine.printed, c.listing) << c.level;
  }
  engine.printed.clear();
  BG_DumpVoices(nullptr, 3);
  EXPECT_EQ(engine.printed, "voice list is empty\n");
}

}  // namespace
