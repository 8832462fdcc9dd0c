/*
 * Runs the chat, private message, admin message, voice and ignore commands against a fake engine
 * and checks what each client is sent, what is printed and what is logged. A test fills the slots
 * with players, issues a command through Run, or as the console with SetCommand and a null entity,
 * and reads the results back with Replies, Receivers and Log. The recorded commands pile up in
 * engine.serverCommands until a test clears them, while the log is compared once for a whole test.
 * Cvars, flags and the censor list also carry over from one step to the next inside a test, so the
 * order of the steps matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/command_setup.h"

namespace {

class ChatTest : public CommandTest {
 protected:
  // Slot 1 an alien speaker, 2 an alien, 3 a human, 4 a spectator, 5 a spectator
  // reading every chat.
  void Crowd() {
    Player(1, TEAM_ALIENS, "Bob");
    Player(2, TEAM_ALIENS, "Al");
    Player(3, TEAM_HUMANS, "Ann");
    Player(4, TEAM_NONE, "Sam");
    Player(5, TEAM_NONE, "Spy");
    Grant(5, "SPECALLCHAT");
  }
  // The slots that were sent anything.
  std::set<int> Receivers() const {
    // A set hides how often a slot was sent something, so a test that cares about duplicates
    // compares Replies as well. Slot -1 turns up here when a command was broadcast instead of sent
    // to single clients.
    std::set<int> out;
    for (const FakeEngine::ServerCommand &c : engine.serverCommands) out.insert(c.client);
    return out;
  }
  // Replaces the censor list. The file has to be written and the cvar has to name it before
  // G_LoadCensors runs, because the loader finds the text through both.
  void Censor(const std::string &file) {
    engine.WriteFile("censors.txt", file);
    SetCvar("g_censorship", "censors.txt");
    G_LoadCensors();
  }
  // The tests run many chat commands back to back and expect none of them to be held back, so the
  // minimum flood time is zero.
  ChatTest() { SetCvar("g_floodMinTime", "0"); }
};

TEST_F(ChatTest, EachModeReachesWhoMayReadIt) {
  Crowd();
  // The rows differ mainly in what spectators see. An alien's SAY_TEAM reaches slot 5, which holds
  // SPECALLCHAT, but not slot 4, while a SAY_TPRIVMSG reaches both spectators and still not the
  // human in slot 3. SAY_TEAM from the console has no team to limit it and reaches everyone.
  struct Case {
    int speaker;  // -1 the console
    int mode;
    std::set<int> receivers;
  } cases[] = {
      {1, SAY_ALL, {1, 2, 3, 4, 5}},     {1, SAY_TEAM, {1, 2, 5}},        {1, SAY_AREA, {1, 2, 5}},
      {1, SAY_TPRIVMSG, {1, 2, 4, 5}},   {1, SAY_PRIVMSG, {1, 2, 3, 4, 5}}, {4, SAY_TEAM, {4, 5}},
      {3, SAY_TPRIVMSG, {3, 4, 5}},      {-1, SAY_TEAM, {1, 2, 3, 4, 5}},
  };
  for (const Case &c : cases) {
    engine.serverCommands.clear();
    gentity_t *from = c.speaker < 0 ? nullptr : &g_entities[c.speaker];
    // Offers the message to every client slot, empty ones included, so the receivers are whatever
    // G_SayTo itself lets through and not a choice made by the loop.
    for (int i = 0; i < level.maxclients; i++) G_SayTo(&g_entities[i], from, c.mode, "hi there");
    EXPECT_EQ(Receivers(), c.receivers) << c.speaker << " " << c.mode;
    // The chat command carries the speaker's slot, the mode and the text. The console shows up as
    // slot -1.
    EXPECT_EQ(Split(engine.serverCommands[0].text), (Words{"chat", std::to_string(c.speaker),
                                                           std::to_string(c.mode), "hi there"}));
  }
  engine.serverCommands.clear();
  // G_SayTo returns false for a recipient that is still connecting and for slot 9, which was never
  // filled, so a caller can tell a delivered message from a dropped one.
  g_clients[2].pers.connected = CON_CONNECTING;
  EXPECT_FALSE(G_SayTo(&g_entities[2], &g_entities[1], SAY_ALL, "x"));
  EXPECT_FALSE(G_SayTo(&g_entities[9], &g_entities[1], SAY_ALL, "x"));
  // SAY_ALL_ADMIN goes out as achat with the speaker's name in place of the slot number, and a
  // player without any admin flag receives it too.
  EXPECT_TRUE(G_SayTo(&g_entities[3], &g_entities[1], SAY_ALL_ADMIN, "x"));
  EXPECT_EQ(Replies(3), (std::vector<Words>{{"achat", "Bob", "10", "x"}}));
}

TEST_F(ChatTest, SpectatorsMayBeLimitedToTeamChat) {
  Crowd();
  // With the cvar at 0 a spectator's say is not dropped but turned into team chat: the command
  // carries mode 1, the log says SayTeam, and only slots 4 and 5 receive it after the notice to
  // the speaker.
  SetCvar("g_specChat", "0");
  Run(&g_entities[4], "say hi");
  EXPECT_EQ(Replies(4), (std::vector<Words>{
                            {"print_tr", "say: Global chatting for spectators has been disabled. You may only use team "
                                         "chat.\n"},
                            {"chat", "4", "1", "hi"}}));
  EXPECT_EQ(Receivers(), (std::set<int>{4, 5}));
  EXPECT_EQ(Log(), "  0:00 SayTeam: 4 \"Sam\": hi\n");

  engine.serverCommands.clear();
  // The NOCENSORFLOOD flag lifts the limit, so the same command from the same spectator is global
  // again although g_specChat is still 0.
  Grant(4, "NOCENSORFLOOD");
  Run(&g_entities[4], "say hi");
  EXPECT_EQ(Receivers(), (std::set<int>{1, 2, 3, 4, 5}));
  engine.serverCommands.clear();
  Run(&g_entities[1], "say hi");  // players on a team are not limited
  EXPECT_EQ(Receivers(), (std::set<int>{1, 2, 3, 4, 5}));
}

TEST_F(ChatTest, AreaChatReachesTheBoxAndSpectatorsReadingAll) {
  Crowd();
  Player(6, TEAM_ALIENS, "Far");
  Player(7, TEAM_NONE, "Away");
  Grant(7, "SPECALLCHAT");
  // Place takes x, y and z, with the ones left out at zero. Slot 2 at 990 on y is still within
  // reach and slot 6 at 1500 on x is not. Slots 3 and 4 stand close by but get nothing, one being
  // a human and the other a spectator without SPECALLCHAT. Slot 7 is far away and is reached only
  // through its flag.
  Place(&g_entities[1], 0.0f);
  Place(&g_entities[2], 0.0f, 990.0f);
  Place(&g_entities[3], 100.0f);
  Place(&g_entities[4], 100.0f);
  Place(&g_entities[5], 0.0f, 0.0f, 200.0f);
  Place(&g_entities[6], 1500.0f);
  Place(&g_entities[7], 5000.0f);

  Run(&g_entities[1], "say_area come here");
  const Words line = {"chat", "1", "4", "come here"};
  EXPECT_EQ(Replies(1), std::vector<Words>{line});
  EXPECT_EQ(Replies(2), std::vector<Words>{line});
  EXPECT_EQ(Replies(5), (std::vector<Words>{line, line}));  // in the box and among all readers
  EXPECT_EQ(Replies(7), std::vector<Words>{line});
  EXPECT_EQ(Receivers(), (std::set<int>{1, 2, 5, 7}));

  engine.serverCommands.clear();
  // The team form of area chat uses mode 5 and sends slot 5 a single copy, although that slot
  // stands in the box and reads every chat, where say_area sent it two.
  Run(&g_entities[1], "say_area_team come");
  EXPECT_EQ(Replies(5), (std::vector<Words>{{"chat", "1", "5", "come"}}));
  EXPECT_EQ(Receivers(), (std::set<int>{1, 2, 5, 7}));

  engine.serverCommands.clear();
  // Without a message only the usage text is sent, and the log below has no third line for it.
  Run(&g_entities[1], "say_area");
  EXPECT_EQ(Replies(1), (std::vector<Words>{{"print_tr", "usage: say_area [message]\n"}}));
  EXPECT_EQ(Log(), "  0:00 SayArea: 1 \"Bob\": come here\n  0:00 SayAreaTeam: 1 \"Bob\": come\n");
}

TEST_F(ChatTest, PrivateMessagesTellTheSenderWhoGotThem) {
  Crowd();
  // mt looks for recipients among those who may read the sender's team messages, so the human Ann
  // is not a match for an alien, while the spectator Sam is in the next step.
  Run(&g_entities[1], "mt Ann psst");
  EXPECT_EQ(Replies(1), (std::vector<Words>{
                            {"print_tr", "^3No player matching ^7 '$1$^7' ^3to send message to.\n", "Ann"}}));
  EXPECT_TRUE(Replies(3).empty());

  engine.serverCommands.clear();
  Run(&g_entities[1], "mt Sam psst there");
  EXPECT_EQ(Replies(4), (std::vector<Words>{{"chat", "1", "3", "psst there"}}));
  // The sender gets two lines, a copy of the text and then the list of recipients. The first
  // argument is a colour digit, 5 for mt and 3 for m.
  EXPECT_EQ(Replies(1), (std::vector<Words>{{"print_tr", "^$1$Private message: ^7$2$\n", "5", "psst there"},
                                            {"print_tr", "^$1$sent to $2$ player: ^7$3$\n", "5", "1", "Sam^7"}}));

  engine.serverCommands.clear();
  // A partial name selects every match, the sender included. Ann therefore also receives her own
  // chat line and her copy of the text, which is why only the last reply is compared.
  Run(&g_entities[3], "m a hey");  // Al, Ann and Sam
  EXPECT_EQ(Replies(3).back(),
            (Words{"print_tr", "^$1$sent to $2$ players: ^7$3$\n", "3", "3", "Al^7, Ann^7, Sam^7"}));

  engine.serverCommands.clear();
  // The usage case has to run before the cvar is turned off, so that each of the two replies shows
  // its own refusal.
  Run(&g_entities[3], "m Al");
  SetCvar("g_privateMessages", "0");
  Run(&g_entities[3], "m Al hey");
  EXPECT_EQ(Replies(3), (std::vector<Words>{{"print_tr", "usage: $1$ [name|slot#] [message]\n", "m"},
                                            {"print_tr", "Sorry, but private messages have been disabled\n"}}));
  // The log holds the name as it was typed, "a" and not the three names it matched. The failed
  // match, the usage case and the disabled message leave no line.
  EXPECT_EQ(Log(),
            "  0:00 TPrivMsg: 1 \"Bob\" \"Sam\": psst there\n"
            "  0:00 PrivMsg: 3 \"Ann\" \"a\": hey\n");
}

TEST_F(ChatTest, ALongListOfRecipientsIsCutToAReplyThatCanBeSent) {
  // Each name has more than 120 characters and "xxx" matches them all, so the full list of
  // recipients is several times longer than one server command can be.
  for (int i = 0; i < MAX_CLIENTS; i++) Player(i, TEAM_NONE, (std::string(120, 'x') + std::to_string(i)).c_str());
  Run(&g_entities[0], "m xxx hello");
  std::vector<std::string> sent = engine.CommandsTo(0);
  // Slot 0 matches as well, so it gets the chat line first, then its copy of the text, then the
  // list. The assertion also protects the access to sent[2] below.
  ASSERT_EQ(sent.size(), 3u);  // its own copy and the two lines
  EXPECT_LE(sent[2].size(), (size_t)MAX_SERVER_COMMAND_CHARS);
  Words words = Split(sent[2]);
  // The count still covers every recipient although the list of names is cut. The first name
  // survives in full: 120 letters, the digit 0, the colour reset and the comma make the 124
  // characters compared.
  EXPECT_EQ(words[3], "64");
  EXPECT_EQ(words[4].compare(0, 124, std::string(120, 'x') + "0^7,"), 0);
}

// Whether the cut of text at n falls between two UTF-8 characters.
bool CutBetweenCharacters(const std::string &text, size_t n) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so a cut is bad when the byte after it is one
  // of them. In the euro sign E2 82 AC, a cut before E2 passes, as E2 & C0 is C0, and a cut before
  // 82 fails, as 82 & C0 is 80. A cut at or past the end splits nothing.
  return n >= text.size() || ((unsigned char)text[n] & 0xC0) != 0x80;
}

// A message too long for one server command: the recipient's chat and the
// sender's copy are cut, a whole character at a time, to commands that can be
// sent, and the log keeps one line for it.
TEST_F(ChatTest, ALongPrivateMessageArrivesCutAndIsLoggedOnOneLine) {
  Crowd();
  std::string message;  // 1000 characters: a, e-acute, euro and a space
  // Each group takes 1 + 2 + 3 bytes, and 249 spaces join the 250 groups, which makes 1749 bytes.
  // The mix of lengths means that a cut at an arbitrary byte would probably land inside a
  // character.
  for (int i = 0; i < 250; i++) message += i ? " a\xc3\xa9\xe2\x82\xac" : "a\xc3\xa9\xe2\x82\xac";
  Run(&g_entities[1], "m Al " + message);
  // Both the recipient's chat and the sender's copy carry the text as their fourth word, so the
  // same checks serve for both.
  for (int client : {2, 1}) {
    SCOPED_TRACE(client);
    std::vector<std::string> sent = engine.CommandsTo(client);
    ASSERT_FALSE(sent.empty());
    EXPECT_LE(sent[0].size(), (size_t)MAX_SERVER_COMMAND_CHARS);
    Words words = Split(sent[0]);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], client == 2 ? "chat" : "print_tr");
    const std::string &text = words[3];
    // The lower bound catches a cut that throws away far more than the limit requires. The next
    // two checks make sure that what remains is an unchanged beginning of the message and ends on
    // a whole character.
    EXPECT_GT(text.size(), 900u);
    EXPECT_EQ(message.compare(0, text.size(), text), 0);
    EXPECT_TRUE(CutBetweenCharacters(message, text.size()));
  }

  // One line, cut by whole characters to leave room for its end.
  std::string log = Log();
  const std::string head = "  0:00 PrivMsg: 1 \"Bob\" \"Al\": ";
  ASSERT_EQ(log.rfind(head, 0), 0u) << log;
  // The first line break found must be the last byte, which proves both that the log has a single
  // line and that the cut did not swallow its end.
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  EXPECT_LT(log.size(), (size_t)LOG_LINE_CHARS);
  // Takes off the head and the closing line break, leaving only the part of the message that was
  // logged.
  std::string logged = log.substr(head.size(), log.size() - head.size() - 1);
  EXPECT_EQ(message.compare(0, logged.size(), logged), 0);
  EXPECT_TRUE(CutBetweenCharacters(message, logged.size()));
}

TEST_F(ChatTest, TheConsoleSendsPrivateAndAdminMessages) {
  Crowd();
  Grant(2, "ADMINCHAT");
  SetCvar("g_privateMessages", "0");  // players only
  engine.SetCommand("m 4 hello");
  // The console has no entity, so the handler is called directly with null and reads its arguments
  // from the command set just before. The 4 is taken as a slot number and selects Sam.
  Cmd_PrivateMessage_f(nullptr);
  EXPECT_EQ(Replies(4), (std::vector<Words>{{"chat", "-1", "2", "hello"}}));
  EXPECT_EQ(Replies(SERVER_CONSOLE_CLIENT),
            (std::vector<Words>{{"print_tr", "^$1$Private message: ^7$2$\n", "3", "hello"},
                                {"print_tr", "^$1$sent to $2$ player: ^7$3$\n", "3", "1", "Sam^7"}}));

  engine.serverCommands.clear();
  // Admin messages reach only holders of ADMINCHAT, here slot 2. One from the console or an admin
  // has mode 6, and one from a player without the flag has mode 7 and a log line of its own kind.
  engine.SetCommand("a wake up");
  Cmd_AdminMessage_f(nullptr);
  EXPECT_EQ(Replies(2), (std::vector<Words>{{"chat", "-1", "6", "wake up"}}));
  EXPECT_EQ(Receivers(), std::set<int>{2});

  // A player without the flag is told, or refused when public messages are off.
  engine.serverCommands.clear();
  Run(&g_entities[3], "a help");
  EXPECT_EQ(Replies(3), (std::vector<Words>{
                            {"print_tr", "Your message has been sent to any available admins and to the server logs.\n"}}));
  EXPECT_EQ(Replies(2), (std::vector<Words>{{"chat", "3", "7", "help"}}));
  engine.serverCommands.clear();
  // Only players without the flag are shut out by this cvar: Ann is refused, while the admin in
  // slot 2 gets as far as the usage text. Neither attempt is logged.
  SetCvar("g_publicAdminMessages", "0");
  Run(&g_entities[3], "a help");
  Run(&g_entities[2], "a");
  EXPECT_EQ(Replies(3),
            (std::vector<Words>{{"print_tr", "Sorry, but use of /a by non-admins has been disabled.\n"}}));
  EXPECT_EQ(Replies(2), (std::vector<Words>{{"print_tr", "usage: a [message]\n"}}));
  EXPECT_EQ(Log(),
            "  0:00 PrivMsg: -1 \"console\" \"4\": hello\n"
            "  0:00 AdminMsg: -1 \"console\": wake up\n"
            "  0:00 AdminMsgPublic: 3 \"Ann\": help\n");
}

TEST_F(ChatTest, TheLogHasEachModeUncensoredAndNoLineBreaks) {
  Crowd();
  Grant(1, "ADMINCHAT");
  Censor("bad ***\n");
  Place(&g_entities[1], 0.0f);
  SetCvar("dedicated", "1");  // the console's copy of the log keeps the colours
  // Loading the censor list prints too, so the buffer is emptied before its whole content is
  // compared with the log lines.
  engine.printed.clear();
  Run(&g_entities[1], "say bad");
  Run(&g_entities[1], "say_team bad");
  Run(&g_entities[1], "asay bad");
  Run(&g_entities[1], "say_area bad");
  // The line feed and the carriage return each become a space, both in the log and in the chat, so
  // a message cannot start a log line of its own. This is where the space after "lines" comes
  // from.
  Run(&g_entities[1], "say \"two\nlines\r\"");
  // Ann lacks ADMINCHAT, so nothing is sent to the others and the log has no line for her attempt.
  Run(&g_entities[3], "asay hi");
  G_Say(nullptr, SAY_ALL, "one");
  G_Say(nullptr, SAY_ALL_ADMIN, "two");
  G_Say(nullptr, SAY_RAW, "three");
  EXPECT_EQ(engine.printed,
            "Say: 1 \"Bob^7\": ^2bad\n"
            "SayTeam: 1 \"Bob^7\": ^5bad\n"
            "Say: 1 \"Bob^7\": ^6bad\n"
            "SayArea: 1 \"Bob^7\": ^4bad\n"
            "Say: 1 \"Bob^7\": ^2two lines \n"
            "Say: -1 \"console^7\": ^2one\n"
            "Say: -1 \"console^7\": ^6two\n"
            "Chat: -1 \"console\": three\n");
  EXPECT_EQ(Replies(2), (std::vector<Words>{{"chat", "1", "0", "***"},
                                            {"chat", "1", "1", "***"},
                                            {"achat", "Bob", "10", "***"},
                                            {"chat", "1", "0", "two lines "},
                                            {"chat", "-1", "0", "one"},
                                            {"achat", "console", "10", "two"},
                                            {"chat", "-1", "8", "three"}}));
  // Index 3 is the refusal because Ann has received three lines before it: say, the admin line and
  // the two-line message. Bob's team and area chat did not reach her.
  EXPECT_EQ(Replies(3)[3], (Words{"print_tr", "^3$1$: ^7permission denied\n", "asay"}));
  EXPECT_EQ(Replies(5)[3], (Words{"chat", "1", "4", "bad"}));  // area chat is not censored

  // G_Say raises a game error when the mode does not suit the sender: team chat needs a client,
  // and raw chat must not come from one. G_SayTo is less strict and accepts team chat from a null
  // sender.
  EXPECT_EQ(CatchGameError([] { G_Say(nullptr, SAY_TEAM, "x"); }).text, "SAY_TEAM by non-client entity");
  EXPECT_EQ(CatchGameError([] { G_Say(&g_entities[1], SAY_RAW, "x"); }).text, "SAY_RAW by client entity");
}

// ---- Censoring ----

TEST_F(ChatTest, CensoredWordsAreFoundAcrossColoursAndPunctuation) {
  // Each line is a word and its replacement. The empty word is skipped, so three of the four lines
  // count. Heck has no replacement and is simply removed, which leaves two spaces in "oh  no". The
  // last word starts with a capital E-acute and must also match the small letter.
  Censor("bad ***\n\"\" skipped\nHeck\n\xc3\x89vil x\n");
  EXPECT_NE(engine.printed.find("Parsed 3 string replacements\n"), std::string::npos);
  Player(1, TEAM_HUMANS);
  Player(2, TEAM_HUMANS);
  Grant(2, "NOCENSORFLOOD");
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"b^1.a d", "***"}, {"badge", "***ge"}, {"BAD", "***"},        {"^2bad!", "^2***!"},
      {"oh heck no", "oh  no"}, {"bat", "bat"}, {"\xc3\xa9vil", "x"}, {"a b", "a b"},
  };
  // Matching skips colour codes, punctuation and spaces inside a word and needs no word boundary:
  // "b^1.a d" is replaced as a whole and "badge" keeps its "ge". The same input must come out
  // unchanged for a holder of NOCENSORFLOOD and for a null entity.
  for (const Case &c : cases) {
    char out[64];
    G_CensorString(out, c.in, sizeof(out), &g_entities[1]);
    EXPECT_STREQ(out, c.out) << c.in;
    G_CensorString(out, c.in, sizeof(out), &g_entities[2]);
    EXPECT_STREQ(out, c.in);
    G_CensorString(out, c.in, sizeof(out), nullptr);
    EXPECT_STREQ(out, c.in);
  }
  // Output is limited by the buffer, counting its terminator. "x badge" would become "x ***ge", of
  // which three characters fit. In the smaller buffer there is room for one more byte after "a",
  // too little for the two bytes of a colour code.
  char small[4], smaller[3];
  G_CensorString(small, "x badge", sizeof(small), &g_entities[1]);
  EXPECT_STREQ(small, "x *");
  G_CensorString(smaller, "a^1b", sizeof(smaller), &g_entities[1]);
  EXPECT_STREQ(smaller, "a");  // a colour code is copied whole or not at all
}

TEST_F(ChatTest, AReplacementBringsNoControlBytesBack) {
  // The quotes let the replacement hold a line feed and a tab. They come out as spaces, as control
  // bytes in chat text do elsewhere.
  Censor("heck \"a\nb\tc\"\n");
  Player(1, TEAM_HUMANS);
  char out[64];
  G_CensorString(out, "oh heck", sizeof(out), &g_entities[1]);
  EXPECT_STREQ(out, "oh a b c");
}

TEST_F(ChatTest, ABadCensorFileLeavesTheListEmpty) {
  struct Case {
    std::string text;
    const char *message;
  } cases[] = {
      {"", "^1ERROR: ^7Censors file censors.txt is empty\n"},
      {"bad *" + std::string(19994, ' '), "^1ERROR: ^7Censors file censors.txt is too long\n"},  // 19999 bytes
  };
  for (const Case &c : cases) {
    // A good list is loaded first, so the unchanged "bad" at the end shows that the failed load
    // emptied the list and did not merely keep it.
    Censor("bad ***");
    engine.printed.clear();
    Censor(c.text);
    EXPECT_EQ(engine.printed, c.message);
    char out[16];
    G_CensorString(out, "bad", sizeof(out), nullptr);
    G_CensorString(out, "bad", sizeof(out), &g_entities[1]);
    EXPECT_STREQ(out, "bad");
  }
  engine.printed.clear();
  SetCvar("g_censorship", "gone.txt");
  G_LoadCensors();
  EXPECT_EQ(engine.printed, "^1ERROR: ^7Censors file gone.txt doesn't exist\n");
  // With the five characters in front this is one byte shorter than the rejected file, so the two
  // together fix the limit at 19998 bytes.
  Censor("bad *" + std::string(19993, ' '));  // 19998 bytes
  EXPECT_NE(engine.printed.find("Parsed 1 string replacements\n"), std::string::npos);
}

// ---- Voice commands ----

class VoiceTest : public ChatTest {
 protected:
  // Builds one voice as linked lists: voice leads to hello, which leads to humans, and hello has
  // the tracks calm and then eager. Only addresses of members are taken, so a node may be linked
  // before it is filled in. The -1 masks match every team, class or weapon, while the human track
  // matches just its team, and the number after the text is the enthusiasm a track asks for.
  VoiceTest() {
    calm = {(char *)"calm", 0, -1, -1, -1, &eager};
    eager = {(char *)"eager", 1, -1, -1, -1, nullptr};
    human = {(char *)"human", 0, 1 << TEAM_HUMANS, -1, -1, nullptr};
    hello = {"hello", &calm, &humans};
    humans = {"humansonly", &human, nullptr};
    voice = {"default", &hello, nullptr};
    level.voices = &voice;
    Crowd();
  }
  voiceTrack_t calm, eager, human;
  voiceCommand_t hello, humans;
  voice_t voice;
};

// The state changes step by step and earlier changes stay, which also fixes the order of the
// checks. The voice is still "robot" when the cvar is turned off, and the cvar is still 0 when
// level.voices becomes null, yet each new cause wins over the older one.
TEST_F(VoiceTest, EveryRefusalHasItsText) {
  LoadShippedConfigs();
  gentity_t *bob = &g_entities[1];
  bob->client->ps.stats[STAT_CLASS] = CLS_LEVEL1;
  bob->client->ps.stats[STAT_WEAPON] = WPN_LEVEL1;
  Run(bob, "vsay");
  Run(bob, "vsay nothing");
  Run(bob, "vsay humansonly");
  Zu_strncpyz(bob->client->pers.voice, "robot", sizeof(bob->client->pers.voice));
  Run(bob, "vsay hello");
  SetCvar("g_voiceChats", "0");
  Run(bob, "vsay hello");
  level.voices = nullptr;
  Run(bob, "vsay_team hello");
  EXPECT_EQ(Replies(1),
            (std::vector<Words>{
                {"print_tr", "usage: $1$ command [text]\n", "vsay"},
                {"print_tr", "$1$: command '$2$' not found in voice '$3$'\n", "vsay", "nothing", "default"},
                {"print_tr",
                 "$1$: no available track for command '$2$', team $3$, class $4$, weapon $5$, and enthusiasm $6$ in "
                 "voice '$7$'\n",
                 "vsay", "humansonly", "1", std::to_string(CLS_LEVEL1), std::to_string(WPN_LEVEL1), "0", "default"},
                {"print_tr", "$1$: voice '$2$' not found\n", "vsay", "robot"},
                {"print_tr", "$1$: voice system administratively disabled on this server\n", "vsay"},
                {"print_tr", "$1$: voice system is not installed on this server\n", "vsay_team"}}));
  // None of the refused commands may count as a use, or a later valid one would start out too
  // enthusiastic.
  EXPECT_EQ(bob->client->voiceEnthusiasm, 0.0f);
}

TEST_F(VoiceTest, ARepeatedCommandGrowsMoreEnthusiastic) {
  gentity_t *bob = &g_entities[1];
  Censor("bad ***\n");
  Run(bob, "vsay hello \"bad\nday\"");
  // The command name matches without regard to case, so this counts as a repetition. The track is
  // chosen before the value grows: the second use still plays track 1 and ends at 1.0, and the
  // third then finds the eager track 2.
  Run(bob, "vsay HELLO");
  EXPECT_EQ(bob->client->voiceEnthusiasm, 1.0f);
  Run(bob, "vsay hello");
  EXPECT_EQ(bob->client->voiceEnthusiasm, 2.0f);
  EXPECT_EQ(Replies(-1), (std::vector<Words>{{"voice", "1", "0", "1", "1", "*** day"},
                                             {"voice", "1", "0", "1", "1", ""},
                                             {"voice", "1", "0", "1", "2", ""}}));
  // A public voice command is a single broadcast to -1, unlike vsay_team below, which is sent to
  // each slot on its own.
  EXPECT_EQ(Receivers(), std::set<int>{-1});

  // The team channel reaches the team and spectators reading all; the local one
  // the team mates nearby.
  engine.serverCommands.clear();
  Run(bob, "vsay_team hello");
  EXPECT_EQ(Receivers(), (std::set<int>{1, 2, 5}));
  EXPECT_EQ(Replies(2)[0], (Words{"voice", "1", "1", "1", "2", ""}));
  engine.serverCommands.clear();
  Place(bob, 0.0f);
  Place(&g_entities[2], 5000.0f);
  // The spectator reading every chat stands only 10 units away and still hears nothing, so
  // vsay_local makes no exception for the flag as say_area does. Al is out of range, which leaves
  // the speaker alone.
  Place(&g_entities[5], 10.0f);
  Run(bob, "vsay_local hello");
  EXPECT_EQ(Receivers(), std::set<int>{1});
}

// ---- Ignore lists ----

TEST_F(ChatTest, IgnoringAddsAndRemovesPlayersOnce) {
  Crowd();
  gentity_t *bob = &g_entities[1];
  // A player can be named by slot or by name in any case, and the replies give the real name
  // either way. Repeating a command changes nothing and says so, since a player is on the list
  // once or not at all.
  const char *lines[] = {"ignore", "ignore zed", "ignore 3", "ignore 3", "unignore Ann", "unignore ann"};
  for (const char *line : lines) Run(bob, line);
  EXPECT_EQ(Replies(1), (std::vector<Words>{{"print_tr", "[skipnotify]usage: $1$ [clientNum | partial name match]\n",
                                             "ignore"},
                                            {"print_tr", "[skipnotify]$1$: no clients match the name '$2$'\n",
                                             "ignore", "zed"},
                                            {"print_tr", "[skipnotify]ignore: added $1$^7 to your ignore list\n", "Ann"},
                                            {"print_tr", "[skipnotify]ignore: $1$^7 is already on your ignore list\n",
                                             "Ann"},
                                            {"print_tr", "[skipnotify]unignore: removed $1$^7 from your ignore list\n",
                                             "Ann"},
                                            {"print_tr", "[skipnotify]unignore: $1$^7 is not on your ignore list\n",
                                             "Ann"}}));
  // Several matches are no error here: all of them are added at once, and Spy in slot 5, whose
  // name has no "a", stays off the list.
  Run(bob, "ignore a");  // Al, Ann and Sam
  EXPECT_TRUE(G_ClientListHas(&bob->client->sess.ignoreList, 2));
  EXPECT_TRUE(G_ClientListHas(&bob->client->sess.ignoreList, 3));
  EXPECT_TRUE(G_ClientListHas(&bob->client->sess.ignoreList, 4));
  EXPECT_FALSE(G_ClientListHas(&bob->client->sess.ignoreList, 5));
}

}  // namespace
