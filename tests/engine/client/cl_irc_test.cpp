// The IRC client in this process: its thread against a scripted raw TCP server
// (the line parser's edges, nicknames, the replies it sends) and against real IRC
// daemons with a peer of the test's own in the channel.
#include "client/cl_irc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "common/cmd.h"
#include "common/cvar.h"
#include "irc_fixture.h"
#include "support/client_process.h"
#include "support/print_capture.h"
#include "support/server_process.h"

namespace {

const char *const kWelcome = ":irc.test 001 Tester :Welcome\r\n";
const char *const kVersionReply = "NOTICE peer :\001VERSION Ferrox IRC client — v Cindermarrow 0.16.0\001";

class IrcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cmd_Shutdown();
    Cvar_Shutdown();
    Cbuf_Init();
    Cvar_Init();
    Cmd_Init();
    Cmd_AddCommand("irc_connect", IRC_Connect);
    Cmd_AddCommand("irc_quit", IRC_Quit);
    Cmd_AddCommand("irc_say", IRC_Say);
    Cvar_Get("name", "Tester", 0);
    IRC_Init();
    Cvar_Set("cl_IRC_server", "127.0.0.1");
    Cvar_Set("cl_IRC_reconnect_delay", "5");
    capture_.reset(new PrintCapture);
  }

  void TearDown() override {
    IRC_Quit();
    IRC_WaitForThread();
    capture_.reset();
    Cmd_Shutdown();
    Cvar_Shutdown();
  }

  void Connect(int port) {
    Cvar_Set("cl_IRC_port", std::to_string(port).c_str());
    Cmd_ExecuteString("irc_connect");
  }

  // Everything printed so far, after the thread's lines were drained.
  std::string Printed() {
    IRC_Frame();
    return capture_->Text();
  }

  // Waits for text to be printed after what earlier waits found; on success the
  // next wait starts after it.
  bool WaitForPrint(const std::string &text, int msec = 5000) {
    for (int waited = 0; waited <= msec; waited += 5) {
      size_t at = Printed().find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // What was printed since the last wait, up to the text that ends the wait.
  std::string PrintedUntil(const std::string &text, int msec = 5000) {
    size_t from = seen_;
    if (!WaitForPrint(text, msec)) return "(never printed: " + text + ")";
    return capture_->Text().substr(from, seen_ - text.size() - from);
  }

  bool WaitForStatus(int status, int msec = 5000) {
    for (int waited = 0; waited <= msec; waited += 5) {
      IRC_Frame();
      if (IRC_Status() == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Takes the client's connection, welcomes it and confirms its JOIN.
  void Register(ScriptedIrcServer &server, LineSocket &client) {
    Connect(server.Port());
    ASSERT_TRUE(server.Accept(&client));
    std::string line;
    ASSERT_TRUE(client.ReadLine(&line));
    EXPECT_EQ(line, "USER Tester cindermarrow@localhost 127.0.0.1 :Tester");
    ASSERT_TRUE(client.ReadLine(&line));
    EXPECT_EQ(line, "NICK Tester");
    client.Send(kWelcome);
    // The JOIN waits a second of quiet.
    ASSERT_TRUE(client.ReadLine(&line, 3000));
    EXPECT_EQ(line, "JOIN #cdm-lobby");
    client.Send(":Tester!tester@127.0.0.1 JOIN :#cdm-lobby\r\n");
    ASSERT_TRUE(WaitForPrint("^1IRC: ^2Joined IRC chat.\n"));
    ASSERT_TRUE(WaitForStatus(IRC_STATUS_IN_CHANNEL));
  }

  std::unique_ptr<PrintCapture> capture_;
  size_t seen_ = 0;
};

// ---------------------------------------------------------------------------
// Scripted server

TEST_F(IrcTest, SendsEachLineAsTextLineFeedAndCrLf) {
  ScriptedIrcServer server;
  LineSocket client;
  Register(server, client);
  // Each line goes out as its text, "\n", then CR LF.
  const std::string registration = "USER Tester cindermarrow@localhost 127.0.0.1 :Tester\n\r\nNICK Tester\n\r\n";
  EXPECT_EQ(client.Raw().substr(0, registration.size()), registration);
  EXPECT_NE(client.Raw().find("JOIN #cdm-lobby\n\r\n"), std::string::npos);
}

// Each case is followed by a marker line: what the case printed is what comes
// before the marker, and what it sent is on the wire once the marker shows.
TEST_F(IrcTest, ParsesAndHandlesLines) {
  const std::string x508(508, 'x'), x509(509, 'x'), n63(63, 'n'), n64(64, 'n');
  struct Case {
    std::string line;
    std::string printed;  // "" when the line is dropped or not shown
    std::string sent;     // a line the client answers with; "" for none
  } const cases[] = {
      {":peer!u@h PRIVMSG #cdm-lobby :hello\r\n", "^1IRC: ^1<^7peer^1> hello\n", ""},
      {":peer PRIVMSG #cdm-lobby :hi Tester\r\n", "^1IRC: ^3<^7peer^3> hi Tester\n", ""},
      {":peer PRIVMSG #elsewhere :hello\r\n", "", ""},
      {":peer PRIVMSG #cdm-lobby :\001ACTION waves\001\r\n", "^1IRC: ^1* ^7peer^1 waves\n", ""},
      {":peer PRIVMSG #cdm-lobby :\001ACTION\001\r\n", "", ""},
      // Server text never brings terminal escapes, control bytes or colours.
      {":peer PRIVMSG #cdm-lobby :a\x1b[2Jb\x07" "c\r\n", "^1IRC: ^1<^7peer^1> a [2Jb c\n", ""},
      {":peer PRIVMSG #cdm-lobby :^1red\r\n", "^1IRC: ^1<^7peer^1> ^^1red\n", ""},
      {":p\xc3\xa9 PRIVMSG #cdm-lobby :caf\xc3\xa9\r\n", "^1IRC: ^1<^7p??^1> caf??\n", ""},
      // Control bytes outside the trailing parameter drop the line.
      {":peer PRIVMSG #cdm\x01lobby :x\r\n", "", ""},
      {":peer PRIVMSG\x1b #cdm-lobby :x\r\n", "", ""},
      {":peer privmsg #cdm-lobby :x\r\n", "", ""},
      // 15 parameters are taken, 16 drop the line.
      {":peer QUIT a b c d e f g h i j k l m n o\r\n", "^1IRC: ^5<- ^7peer^5 has quit: a.\n", ""},
      {":peer QUIT a b c d e f g h i j k l m n o p\r\n", "", ""},
      {":peer QUIT\r\n", "^1IRC: ^5<- ^7peer^5 has quit.\n", ""},
      {":peer PART #cdm-lobby :bye\r\n", "^1IRC: ^5<- ^7peer^5 has left the channel: bye.\n", ""},
      {":peer PRIVMSG #cdm-lobby :" + x508 + "\r\n", "^1IRC: ^1<^7peer^1> " + x508 + "\n", ""},
      {":peer PRIVMSG #cdm-lobby :" + x509 + "\r\n", "", ""},
      {":" + n63 + "!u@h QUIT\r\n", "^1IRC: ^5<- ^7" + n63 + "^5 has quit.\n", ""},
      {":" + n64 + "!u@h QUIT\r\n", "", ""},
      {":peer!" + n64 + "@h QUIT\r\n", "", ""},
      {":peer!u@" + n64 + " QUIT\r\n", "", ""},
      // A line that goes wrong at its CR still ends there.
      {":peer!u\r\n", "", ""},
      {":peer JOIN #cdm-lobby\r\n", "^1IRC: ^5-> ^7peer^5 has entered the channel.\n", ""},
      {":peer NICK :peer2\r\n", "^1IRC: ^5** ^7peer^5 is now known as ^7peer2^5.\n", ""},
      {":op KICK #cdm-lobby peer :flooding\r\n", "^1IRC: ^5<- ^7peer^5 has been kicked: flooding.\n", ""},
      {":irc.test 433 Tester Tester :Nickname is already in use\r\n", "…IRC: got spurious nickname error\n", ""},
      {"PING :irc.test\r\n", "", "PONG :irc.test"},
      // The token of a PONG is cut so the line fits.
      {"PING :" + x508 + "\r\n", "", "PONG :" + std::string(503, 'x')},
      {":peer!u@h PRIVMSG Tester :\001VERSION\001\r\n", "", kVersionReply},
      {":peer!u@h PRIVMSG #cdm-lobby :\001VERSION\001\r\n", "", ""},
      {":peer!u@h PRIVMSG Tester :\001PING 1234\001\r\n", "", "NOTICE peer :\001PING 1234\001"},
      {":peer!u@h PRIVMSG #cdm-lobby :\001PING 1234\001\r\n", "", ""},
      // A reply too long to send is left out; the connection stays.
      {":peer!u@h PRIVMSG Tester :\001PING " + std::string(490, 'p') + "\001\r\n", "", ""},
      {":peer!u@h PRIVMSG Tester :hello\r\n", "",
       "PRIVMSG peer :Sorry, Ferrox's IRC client does not support private messages"},
      {":peer!u@h PRIVMSG Tester :\001ACTION waves\001\r\n", "",
       "PRIVMSG peer :Sorry, Ferrox's IRC client does not support private messages"},
      {":peer!u@h PRIVMSG Tester :\001FINGER\001\r\n", "", ""},
  };
  ScriptedIrcServer server;
  LineSocket client;
  Register(server, client);
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    std::string marker = "marker" + std::to_string(++n);
    client.Send(c.line + ":m PRIVMSG #cdm-lobby :" + marker + "\r\n");
    EXPECT_EQ(PrintedUntil("^1IRC: ^1<^7m^1> " + marker + "\n"), c.printed);
    EXPECT_EQ(client.Collect(50), c.sent.empty() ? "" : c.sent + "\n");
  }
  EXPECT_EQ(IRC_Status(), IRC_STATUS_IN_CHANNEL);
}

TEST_F(IrcTest, LineFeedAloneWaitsForCarriageReturn) {
  ScriptedIrcServer server;
  LineSocket client;
  Register(server, client);
  client.Send(":peer PRIVMSG #cdm-lobby :one\n");
  EXPECT_FALSE(WaitForPrint("one", 300));
  client.Send("two\r\n");
  EXPECT_TRUE(WaitForPrint("^1IRC: ^1<^7peer^1> one two\n"));
}

TEST_F(IrcTest, ServerErrorPrintsNeitherEscapeNorLineFeedAndReconnects) {
  ScriptedIrcServer server;
  LineSocket client;
  Register(server, client);
  client.Send("ERROR :Closing\x1b[31m\nFAKE\r\n");
  EXPECT_TRUE(WaitForPrint("IRC: server error: Closing [31m FAKE\n"));
  EXPECT_TRUE(client.WaitClosed());
  // Half the reconnect delay later, the client is back.
  ASSERT_TRUE(server.Accept(&client, 6000));
  EXPECT_TRUE(WaitForPrint("…IRC: connecting to server\n"));
  EXPECT_EQ(Printed().find('\x1b'), std::string::npos);
}

TEST_F(IrcTest, SayTextWithCarriageReturnLeavesAsOneLine) {
  ScriptedIrcServer server;
  LineSocket client;
  Register(server, client);
  Cmd_ExecuteString("irc_say \"one\rQUIT :gone\nthree\"");
  std::string line;
  ASSERT_TRUE(client.ReadLine(&line));
  EXPECT_EQ(line, "PRIVMSG #cdm-lobby :oneQUIT :gonethree");
  EXPECT_TRUE(WaitForPrint("^1IRC: ^2<^7Tester^2> oneQUIT :gonethree\n"));
  EXPECT_EQ(client.Collect(100), "");
}

TEST_F(IrcTest, SayNeedsTheChannel) {
  Cmd_ExecuteString("irc_say hello");
  EXPECT_EQ(Printed(), "IRC: Not connected\n");
}

TEST_F(IrcTest, NicknamesFromThePlayerName) {
  struct Case {
    const char *name;
    const char *overrideNickname;  // null: no override
    const char *result;            // the NICK line, or the refusal printed
  } const cases[] = {
      {"^1Bob", nullptr, "NICK Bob"},
      {"^^Bob^", nullptr, "NICK ^Bob"},
      {"Player", nullptr, "…IRC: rejected due to unset player name\n"},
      {"pLAYER", nullptr, "…IRC: rejected due to unset player name\n"},
      {"B#$", nullptr, "…IRC: rejected due to mostly unusable player name\n"},
      {"B", nullptr, "…IRC: rejected due to mostly unusable player name\n"},
      {"9lives", nullptr, "NICK _lives"},
      {"Abcdefghijklmnopqrst", nullptr, "NICK Abcdefghijklmno"},
      {"Tester", "Override", "NICK Override"},
      {"Tester", "1abc", "…IRC: rejected due to mostly unusable player name\n"},
      {"Tester", "Abcdefghijklmnopqrst", "NICK Abcdefghijklmno"},
  };
  ScriptedIrcServer server;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cvar_Set("name", c.name);
    Cvar_Set("cl_IRC_override_nickname", c.overrideNickname ? "1" : "0");
    Cvar_Set("cl_IRC_nickname", c.overrideNickname ? c.overrideNickname : "");
    Connect(server.Port());
    if (strncmp(c.result, "NICK", 4) == 0) {
      LineSocket client;
      ASSERT_TRUE(server.Accept(&client));
      EXPECT_EQ(client.WaitFor("NICK"), c.result);
    } else {
      EXPECT_TRUE(WaitForPrint(std::string("…IRC: connecting to server\n") + c.result));
    }
    IRC_Quit();
    IRC_WaitForThread();
    EXPECT_EQ(IRC_Status(), IRC_STATUS_STOPPED);
  }
}

TEST_F(IrcTest, PortOutOfRangeFallsBackTo6667) {
  Cvar_Set("cl_IRC_port", "0");
  Cmd_ExecuteString("irc_connect");
  EXPECT_TRUE(WaitForPrint("IRC: invalid port number, defaulting to 6667\n"));
  // Port 6667 of this machine may be anyone's: nothing more is asked of it.
  IRC_Quit();
  EXPECT_TRUE(WaitForStatus(IRC_STATUS_STOPPED, 2000));
}

TEST_F(IrcTest, ServerAndChannelMustBeOneWord) {
  struct Case {
    const char *cvar, *value, *printed;
  } const cases[] = {
      {"cl_IRC_server", "irc.example another", "IRC: cl_IRC_server may not be empty or hold spaces, commas or control characters\n"},
      {"cl_IRC_channel", "lobby\rJOIN #other", "IRC: cl_IRC_channel may not be empty or hold spaces, commas or control characters\n"},
      {"cl_IRC_channel", "a,b", "IRC: cl_IRC_channel may not be empty or hold spaces, commas or control characters\n"},
      {"cl_IRC_channel", "", "IRC: cl_IRC_channel may not be empty or hold spaces, commas or control characters\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    Cvar_Set("cl_IRC_server", "127.0.0.1");
    Cvar_Set("cl_IRC_channel", "cdm-lobby");
    Cvar_Set(c.cvar, c.value);
    capture_->Clear();
    seen_ = 0;
    Cmd_ExecuteString("irc_connect");
    EXPECT_EQ(Printed(), c.printed);
    EXPECT_EQ(IRC_Status(), IRC_STATUS_STOPPED);
  }
}

TEST_F(IrcTest, ThirdNicknameInUseQuits) {
  ScriptedIrcServer server;
  LineSocket client;
  Connect(server.Port());
  ASSERT_TRUE(server.Accept(&client));
  EXPECT_EQ(client.WaitFor("NICK"), "NICK Tester");
  const std::string inUse = ":irc.test 433 * Tester :Nickname is already in use\r\n";
  client.Send(inUse);
  // Two seconds of quiet later, the nickname with one digit more.
  std::string line = client.WaitFor("NICK", 4000);
  EXPECT_TRUE(std::regex_match(line, std::regex("NICK Tester[0-9]"))) << line;
  client.Send(inUse);
  line = client.WaitFor("NICK", 4000);
  EXPECT_TRUE(std::regex_match(line, std::regex("NICK Tester[0-9][0-9]"))) << line;
  client.Send(inUse);
  EXPECT_EQ(client.WaitFor("QUIT"), "QUIT :Could not set nickname");
  EXPECT_TRUE(WaitForStatus(IRC_STATUS_STOPPED));
  EXPECT_TRUE(WaitForPrint("…IRC: disconnected from server\n"));
}

TEST_F(IrcTest, QuitSendsQuitAndLeavesAServerThatStaysOpen) {
  ScriptedIrcServer server;
  LineSocket client;
  Register(server, client);
  Cmd_ExecuteString("irc_quit");
  EXPECT_EQ(client.WaitFor("QUIT"), "QUIT :Ferrox IRC Cindermarrow 0.16.0");
  // The server neither answers nor closes: the client closes after five seconds.
  EXPECT_TRUE(client.WaitClosed(8000));
  EXPECT_TRUE(WaitForStatus(IRC_STATUS_STOPPED));
  Cmd_ExecuteString("irc_say late");
  EXPECT_TRUE(WaitForPrint("IRC: Not connected\n"));
}

TEST_F(IrcTest, ConnectWhileRunningSaysSo) {
  ScriptedIrcServer server;
  LineSocket client;
  Connect(server.Port());
  ASSERT_TRUE(server.Accept(&client));
  Cmd_ExecuteString("irc_connect");
  EXPECT_TRUE(WaitForPrint("…IRC: thread is already running\n"));
  // Once the thread ended on its own, a new one starts.
  client.Send(":irc.test 474 Tester #cdm-lobby :Cannot join channel\r\n");
  EXPECT_EQ(client.WaitFor("QUIT"), "QUIT :b&!");
  ASSERT_TRUE(WaitForStatus(IRC_STATUS_STOPPED));
  EXPECT_TRUE(WaitForPrint("^1IRC: ^2Quit IRC chat: banned from channel...\n"));
  Cmd_ExecuteString("irc_connect");
  EXPECT_TRUE(server.Accept(&client));
}

// ---------------------------------------------------------------------------
// Real IRC daemons

class IrcDaemonTest : public IrcTest {
 protected:
  // Starts the daemon with a peer in #cdm-lobby (its operator, being first) and the
  // client joined; false with a skip when the daemon is not installed.
  bool StartChat(IrcDaemon::Kind kind) {
    std::string missing = IrcDaemon::Missing(kind);
    if (!missing.empty()) {
      skipped_ = missing;
      return false;
    }
    daemon_.reset(new IrcDaemon(kind));
    EXPECT_TRUE(daemon_->Running()) << daemon_->Log();
    if (!daemon_->Running() || !peer_.Register(daemon_->Port(), "peer") || !peer_.Join("cdm-lobby")) {
      ADD_FAILURE() << "the peer could not join: " << daemon_->Log();
      return false;
    }
    Connect(daemon_->Port());
    bool joined = WaitForPrint("^1IRC: ^2Joined IRC chat.\n", 8000);
    EXPECT_TRUE(joined) << Printed() << daemon_->Log();
    EXPECT_NE(peer_.Socket().WaitFor(" JOIN "), "");
    return joined;
  }

  void ChatBothWays() {
    LineSocket &peer = peer_.Socket();
    peer_.Say("#cdm-lobby", "hello");
    EXPECT_TRUE(WaitForPrint("^1IRC: ^1<^7peer^1> hello\n"));
    peer_.Say("#cdm-lobby", "hi Tester");
    EXPECT_TRUE(WaitForPrint("^1IRC: ^3<^7peer^3> hi Tester\n"));
    peer_.Say("#cdm-lobby", "a\x1b" "b");
    EXPECT_TRUE(WaitForPrint("^1IRC: ^1<^7peer^1> a b\n"));
    Cmd_ExecuteString("irc_say hello peer");
    EXPECT_NE(peer.WaitFor("PRIVMSG #cdm-lobby :hello peer"), "");
    Cmd_ExecuteString("irc_say /me waves");
    EXPECT_NE(peer.WaitFor("PRIVMSG #cdm-lobby :\001ACTION waves\001"), "");
    Cmd_ExecuteString("irc_say /me");
    EXPECT_NE(peer.WaitFor("PRIVMSG #cdm-lobby :/me"), "");
    EXPECT_TRUE(WaitForPrint("^1IRC: ^2* ^7Tester^2 waves\n"));
  }

  std::unique_ptr<IrcDaemon> daemon_;
  IrcPeer peer_;
  std::string skipped_;
};

#define START_CHAT(kind)                        \
  do {                                          \
    if (!StartChat(kind)) {                     \
      if (!skipped_.empty()) GTEST_SKIP() << skipped_; \
      return;                                   \
    }                                           \
  } while (0)

TEST_F(IrcDaemonTest, NgircdChatAndQuit) {
  START_CHAT(IrcDaemon::NGIRCD);
  ChatBothWays();
  LineSocket &peer = peer_.Socket();
  // ngircd takes a user's lines at its own pace: once this one is through, so is
  // everything before it.
  Cmd_ExecuteString("irc_say sync");
  ASSERT_NE(peer.WaitFor("PRIVMSG #cdm-lobby :sync", 10000), "");

  auto start = std::chrono::steady_clock::now();
  Cmd_ExecuteString("irc_quit");
  EXPECT_NE(peer.WaitFor(" QUIT "), "");
  EXPECT_TRUE(WaitForStatus(IRC_STATUS_STOPPED, 2000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // ngircd quotes the reason it passes on.
  EXPECT_NE(peer.Raw().find(" QUIT :\"Ferrox IRC Cindermarrow 0.16.0\""), std::string::npos) << peer.Raw() << Printed() << daemon_->Log();
}

TEST_F(IrcDaemonTest, NgircdPrivateReplies) {
  START_CHAT(IrcDaemon::NGIRCD);
  LineSocket &peer = peer_.Socket();
  // Private messages are apologised for, three of a burst of four; the CTCP PING
  // after them is answered once the apologies went out.
  ASSERT_TRUE(peer_.RelaxFloodProtection(daemon_->OperatorPassword()));
  peer.Send("PRIVMSG Tester :one\r\nPRIVMSG Tester :two\r\nPRIVMSG Tester :three\r\nPRIVMSG Tester :four\r\n"
            "PRIVMSG Tester :\001PING burst\001\r\n");
  std::string replies = peer.ReadUntil("\001PING burst\001", 10000);
  size_t count = 0;
  for (size_t at = 0; (at = replies.find("does not support private messages", at)) != std::string::npos; at++) count++;
  EXPECT_EQ(count, 3u) << replies;

  // CTCP requests are answered in private only.
  peer_.Say("#cdm-lobby", "\001VERSION\001");
  peer_.Say("Tester", "\001VERSION\001");
  std::string line = peer.WaitFor("NOTICE", 10000);
  EXPECT_NE(line.find("NOTICE peer :\001VERSION Ferrox IRC client — v Cindermarrow 0.16.0\001"), std::string::npos)
      << line;
  peer_.Say("#cdm-lobby", "\001PING 1\001");
  peer_.Say("Tester", "\001PING 2\001");
  line = peer.WaitFor("NOTICE", 10000);
  EXPECT_NE(line.find("NOTICE peer :\001PING 2\001"), std::string::npos) << line;
  std::string longPing(450, '7');
  peer_.Say("Tester", "\001PING " + longPing + "\001");
  EXPECT_NE(peer.WaitFor("\001PING " + longPing + "\001", 10000), "");
  peer_.Say("#cdm-lobby", "still here");
  EXPECT_TRUE(WaitForPrint("^1IRC: ^1<^7peer^1> still here\n"));
  EXPECT_EQ(IRC_Status(), IRC_STATUS_IN_CHANNEL);
}

TEST_F(IrcDaemonTest, NgircdTakenNicknameGetsADigit) {
  std::string missing = IrcDaemon::Missing(IrcDaemon::NGIRCD);
  if (!missing.empty()) GTEST_SKIP() << missing;
  IrcDaemon daemon(IrcDaemon::NGIRCD);
  ASSERT_TRUE(daemon.Running()) << daemon.Log();
  IrcPeer holder;
  ASSERT_TRUE(holder.Register(daemon.Port(), "Tester"));
  ASSERT_TRUE(holder.Join("cdm-lobby"));
  Connect(daemon.Port());
  std::string join = holder.Socket().WaitFor(" JOIN ", 8000);
  EXPECT_TRUE(std::regex_search(join, std::regex("^:Tester[0-9]!"))) << join;
  EXPECT_TRUE(WaitForStatus(IRC_STATUS_IN_CHANNEL));
}

TEST_F(IrcDaemonTest, NgircdKickEndsTheThread) {
  START_CHAT(IrcDaemon::NGIRCD);
  peer_.Socket().Send("KICK #cdm-lobby Tester :enough\r\n");
  EXPECT_TRUE(WaitForPrint("^1IRC: ^2Kicked by ^7peer^2: enough.\n"));
  EXPECT_TRUE(WaitForStatus(IRC_STATUS_STOPPED));
}

TEST_F(IrcDaemonTest, NgircdRestartBringsAReconnect) {
  START_CHAT(IrcDaemon::NGIRCD);
  daemon_->Stop();
  EXPECT_TRUE(WaitForStatus(IRC_STATUS_CONNECTING));
  ASSERT_TRUE(daemon_->Restart()) << daemon_->Log();
  EXPECT_TRUE(WaitForPrint("…IRC: connecting to server\n", 8000));
  EXPECT_TRUE(WaitForPrint("^1IRC: ^2Joined IRC chat.\n", 8000)) << Printed();
  EXPECT_TRUE(WaitForStatus(IRC_STATUS_IN_CHANNEL));
}

TEST_F(IrcDaemonTest, InspircdChat) {
  START_CHAT(IrcDaemon::INSPIRCD);
  ChatBothWays();
  Cmd_ExecuteString("irc_quit");
  EXPECT_TRUE(WaitForStatus(IRC_STATUS_STOPPED, 2000));
}

// ---------------------------------------------------------------------------
// The whole client

// A player connected to the dedicated server chats on ngircd meanwhile, through
// the console commands; the connection to the server stays up, and quitting the
// game ends the IRC connection with its QUIT.
TEST(ClientIrcTest, ChatsOnNgircdWhilePlaying) {
  std::string missing = IrcDaemon::Missing(IrcDaemon::NGIRCD);
  if (!missing.empty()) GTEST_SKIP() << missing;
  const int wait = 10000;
  IrcDaemon daemon(IrcDaemon::NGIRCD);
  ASSERT_TRUE(daemon.Running()) << daemon.Log();
  IrcPeer peer;
  ASSERT_TRUE(peer.Register(daemon.Port(), "peer") && peer.Join("cdm-lobby"));
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();

  ClientProcess client({"+set", "name", "Tester", "+set", "cl_IRC_server", "127.0.0.1", "+set", "cl_IRC_port",
                        std::to_string(daemon.Port()), "+connect", "127.0.0.1:" + std::to_string(server.Port())});
  ASSERT_TRUE(client.Running()) << client.Log();
  ASSERT_TRUE(client.WaitForState(7, wait)) << client.Log();
  client.Console("irc_connect");
  ASSERT_NE(client.WaitFor("IRC: Joined IRC chat.\n", wait), std::string::npos) << client.Log();
  EXPECT_NE(peer.Socket().WaitFor(":Tester!"), "");

  peer.Say("#cdm-lobby", "hello");
  EXPECT_NE(client.WaitFor("IRC: <peer> hello\n", wait), std::string::npos) << client.Log();
  client.Console("irc_say hello from the game");
  EXPECT_NE(peer.Socket().WaitFor("PRIVMSG #cdm-lobby :hello from the game", wait), "");
  EXPECT_EQ(client.State(), 7);

  // Quitting the game takes the IRC client down with its QUIT.
  EXPECT_EQ(client.Stop(), 0) << client.Log();
  EXPECT_NE(peer.Socket().WaitFor(" QUIT :\"Ferrox IRC Cindermarrow 0.16.0\"", wait), "") << peer.Socket().Raw();
  EXPECT_NE(client.Log().find("…IRC: disconnected from server\n"), std::string::npos) << client.Log();
}

}  // namespace
