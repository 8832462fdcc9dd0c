// The server browser in process: LAN discovery, the ping and status slots and the
// message of the day through the transport seam on the test's clock, and master
// replies from the master stand-in over the client's own sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cl_browser_fixture.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/net.h"
#include "support/master_standin.h"
#include "support/print_capture.h"

namespace {

// Matches don't overlap, since the search resumes behind each one: "aa" occurs twice in "aaaa".
// The text looked for must not be empty, or the position would never advance.
int Occurrences(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
  return n;
}

// ---------------------------------------------------------------------------
// The local network

TEST_F(BrowserTest, LocalServersAskFourPortsTwiceAndListTheAnswersOfThisGame) {
  // Slot 5 is filled by hand so that the checks after the command can tell what a new scan clears
  // and what it leaves.
  cls.localServers[5].visible = 1;
  cls.localServers[5].ping = 77;
  Cmd_ExecuteString("localservers");
  // Two rounds over four ports, each with one broadcast and one multicast packet, make 2 * 4 * 2 =
  // 16.
  ASSERT_EQ(Sent().size(), 16u);
  for (size_t i = 0; i < Sent().size(); i++) {
    const SentPacket &p = Sent()[i];
    EXPECT_EQ(p.to.type, i % 2 ? NETADR_MULTICAST6 : NETADR_BROADCAST) << i;
    // Both packets of a pair share a port and the ports start over after four pairs: packets 6 and
    // 7 go to 27963, packet 8 to 27960 again.
    EXPECT_EQ(ntohs(p.to.port), 27960 + (i / 2) % 4) << i;
    EXPECT_EQ(p.text, "getinfo xxx");
    EXPECT_EQ(p.side, NS_CLIENT);
  }
  EXPECT_EQ(cls.localServers[5].ping, 0) << "the slots are emptied";
  EXPECT_EQ(cls.localServers[5].visible, 1) << "but keep their visible flag";

  // The counts are running totals, as the list is not emptied between rows. A refused answer
  // therefore shows as an unchanged count, and only hosts 1 and 5 end up listed.
  struct {
    int host;
    std::string packet;
    int count;  // of the local list after it
  } rows[] = {
      {1, InfoResponse("\\hostname\\one"), 1},
      {1, InfoResponse("\\hostname\\one again"), 1},  // already listed
      {2, InfoResponse("", 85), 1},                    // another protocol
      {3, InfoResponse("", 86, "othergame"), 1},
      {4, InfoResponse("", 86, ""), 1},
      {5, InfoResponse("", 86, "CDM"), 2},  // the game name in any case
  };
  for (const auto &r : rows) {
    Inject(DocAddress(r.host), r.packet);
    EXPECT_EQ(cls.numlocalservers, r.count) << r.packet;
  }
  const serverInfo_t &first = cls.localServers[0];
  EXPECT_TRUE(NET_CompareAdr(first.adr, DocAddress(1)));
  EXPECT_EQ(first.netType, NETADR_IP);
  EXPECT_EQ(first.ping, -1) << "listed, to be pinged";
  EXPECT_STREQ(first.hostName, "") << "the info comes with the ping";

  // A text after the info is the server's word to the player.
  PrintCapture capture;
  // The explicit length of 8 keeps the leading zero byte, which separates the info from the
  // message; without it the literal would be read as an empty string.
  Inject(DocAddress(6), InfoResponse() + std::string("\0Welcome", 8));
  EXPECT_NE(capture.Text().find("192.0.2.6:27960: Welcome\n"), std::string::npos) << capture.Text();

  // Each pass needs a new host, because an address already listed adds nothing and the loop would
  // not end.
  for (int host = 7; cls.numlocalservers < MAX_OTHER_SERVERS; host++) Inject(DocAddress(host), InfoResponse());
  capture.Clear();
  Inject(DocAddress(250), InfoResponse());
  EXPECT_EQ(cls.numlocalservers, MAX_OTHER_SERVERS);
  EXPECT_NE(capture.Text().find("MAX_OTHER_SERVERS hit, dropping infoResponse\n"), std::string::npos);

  // Answers outside a LAN scan fill nothing but ping slots.
  cls.numlocalservers = 0;
  cls.pingUpdateSource = AS_GLOBAL;
  Inject(DocAddress(1), InfoResponse());
  EXPECT_EQ(cls.numlocalservers, 0);
}

// ---------------------------------------------------------------------------
// Ping slots

TEST_F(BrowserTest, PingSlotsAreTakenWhenFreeOrOldElseTheOldestWithItsInfoCleared) {
  for (int i = 0; i < MAX_PINGREQUESTS; i++) {
    // The starts are 10 ms apart, slot 0 at 1000 and slot 15 at 1150, so that every slot has its
    // own age for the replacement rows below.
    now = 1000 + 10 * i;
    Cmd_ExecuteString(("ping " + DocText(i + 1)).c_str());
  }
  ASSERT_EQ(Sent().size(), 16u);
  EXPECT_EQ(Sent()[3].text, "getinfo xxx");
  EXPECT_TRUE(NET_CompareAdr(Sent()[3].to, DocAddress(4)));
  EXPECT_EQ(CL_GetPingQueueCount(), 16);

  // Slot 0 answers within its millisecond: still an answer.
  now = 1000;
  Inject(DocAddress(1), InfoResponse("\\hostname\\first"));
  char address[64], info[MAX_INFO_STRING];
  int time = -1;
  CL_GetPing(0, address, sizeof(address), &time);
  EXPECT_STREQ(address, "192.0.2.1:27960");
  EXPECT_EQ(time, 1);
  CL_GetPingInfo(0, info, sizeof(info));
  EXPECT_STREQ(Info_ValueForKey(info, "hostname"), "first");
  // The injected answer had no nettype; the client adds the key itself when it stores the info.
  EXPECT_STREQ(Info_ValueForKey(info, "nettype"), "1");

  // Each row takes the slot with the earliest start, and that slot then becomes the newest. Slot 0
  // is restarted at 1300, so at 1515 the earliest is slot 1 from 1010, at 1525 slot 2 from 1020,
  // and at 1600 slot 3 from 1030.
  struct {
    int now;
    int host;
    int slot;  // the slot it takes
  } rows[] = {
      {1300, 100, 0},  // all busy, none old: the one started longest ago
      {1515, 101, 1},  // slot 1 started 505 ms ago
      {1525, 102, 2},
      {1600, 103, 3},
  };
  for (const auto &r : rows) {
    now = r.now;
    Cmd_ExecuteString(("ping " + DocText(r.host)).c_str());
    CL_GetPing(r.slot, address, sizeof(address), &time);
    EXPECT_EQ(address, DocText(r.host)) << r.host;
    // Slot 0 still held the info of host 1, which must not show up under the new address.
    CL_GetPingInfo(r.slot, info, sizeof(info));
    EXPECT_STREQ(info, "") << r.host << ": no info of the server before";
  }

  CL_ClearPing(5);
  CL_GetPing(5, address, sizeof(address), &time);
  EXPECT_STREQ(address, "");
  EXPECT_EQ(time, 0);
  CL_GetPing(16, address, sizeof(address), &time);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(CL_GetPingQueueCount(), 15);
}

TEST_F(BrowserTest, APingWithoutAnswerReadsZeroUntilMaxPingOfAtLeast100) {
  // A limit of 80 is raised to 100, so 99 ms still reads as waiting and 100 ms as timed out. A
  // limit of 800 is used as it is. Once the limit is reached, the elapsed time itself is returned.
  struct {
    const char *maxPing;
    int waited;
    int expected;
  } rows[] = {
      {"80", 50, 0}, {"80", 99, 0}, {"80", 100, 100}, {"800", 799, 0}, {"800", 800, 800},
  };
  for (const auto &r : rows) {
    Cvar_Set("cl_maxPing", r.maxPing);
    // Freeing slot 0 makes the next ping take it again, so every row can read its result there.
    CL_ClearPing(0);
    now = 5000;
    Cmd_ExecuteString(("ping " + DocText(1)).c_str());
    now += r.waited;
    char address[64];
    int time = -1;
    CL_GetPing(0, address, sizeof(address), &time);
    EXPECT_EQ(time, r.expected) << r.maxPing << " after " << r.waited;
  }
}

TEST_F(BrowserTest, VisiblePingsFillTheRecordsAndATimeoutKeepsTheName) {
  ASSERT_EQ(CL_AddServer(AS_FAVORITES, "Alpha", DocText(1).c_str()), 1);
  ASSERT_EQ(CL_AddServer(AS_FAVORITES, "Beta", DocText(2).c_str()), 1);
  ASSERT_EQ(CL_AddServer(AS_FAVORITES, "Hidden", DocText(3).c_str()), 1);
  // Added servers start out visible, so only the third has to be changed to leave two that get
  // pinged.
  CL_MarkServerVisible(AS_FAVORITES, 2, false);
  now = 1000;
  EXPECT_TRUE(CL_UpdateVisiblePings(AS_FAVORITES));
  ASSERT_EQ(Sent().size(), 2u) << "the visible ones";
  EXPECT_TRUE(CL_UpdateVisiblePings(AS_FAVORITES));
  EXPECT_EQ(Sent().size(), 2u) << "nothing twice while waiting";
  EXPECT_EQ(cls.favoriteServers[1].ping, -1);

  now = 1042;
  Inject(DocAddress(1), InfoResponse("\\hostname\\Alpha Prime\\mapname\\plaza\\clients\\3\\sv_maxclients\\20"));
  // At 1799 Beta has waited 799 ms, one short of the limit, while Alpha's answer from 1042 has
  // been lying in its slot. The injected packet only fills the slot; the next update copies it to
  // the favorite's record.
  now = 1799;
  EXPECT_TRUE(CL_UpdateVisiblePings(AS_FAVORITES));
  const serverInfo_t &alpha = cls.favoriteServers[0];
  // The ping is taken from when the answer came, 1042 - 1000, not from when the update collected
  // it.
  EXPECT_EQ(alpha.ping, 42);
  EXPECT_STREQ(alpha.hostName, "Alpha Prime");
  EXPECT_STREQ(alpha.mapName, "plaza");
  EXPECT_EQ(alpha.clients, 3);
  EXPECT_EQ(alpha.maxClients, 20);
  EXPECT_EQ(alpha.netType, 1);
  EXPECT_EQ(CL_GetPingQueueCount(), 1) << "the answered slot is freed";
  EXPECT_EQ(cls.favoriteServers[1].ping, -1) << "still waiting";

  now = 1800;  // cl_maxPing: Beta timed out
  // Still true, because this call had a timed out slot to settle. Only the following one finds
  // nothing to do.
  EXPECT_TRUE(CL_UpdateVisiblePings(AS_FAVORITES));
  EXPECT_EQ(cls.favoriteServers[1].ping, 0);
  // A timeout brings no info, so the name given when the favorite was added has to survive.
  EXPECT_STREQ(cls.favoriteServers[1].hostName, "Beta");
  EXPECT_EQ(CL_GetPingQueueCount(), 0);
  EXPECT_FALSE(CL_UpdateVisiblePings(AS_FAVORITES)) << "nothing left to ping";
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_FALSE(CL_UpdateVisiblePings(3));
}

// ---------------------------------------------------------------------------
// Status queries

std::string StatusResponse(const std::string &settings, const std::vector<std::string> &players) {
  // The layout is the response name, one line of settings, then one line for each player, all
  // ended by a newline.
  std::string text = "statusResponse\n" + settings + "\n";
  for (const std::string &p : players) text += p + "\n";
  return text;
}

TEST_F(BrowserTest, AStatusQueryIsFalseUntilTheAnswerIsInAndAsksAgainWhenSlow) {
  char buffer[MAX_SERVERSTATUS_TEXT];
  const std::string server = DocText(9);
  // The first call for an address sends the question and returns at once; later calls look for the
  // answer and return false until it is there.
  EXPECT_FALSE(CL_QueryServerStatus(server.c_str(), buffer, sizeof(buffer)));
  ASSERT_EQ(Sent().size(), 1u) << "the first query asks";
  EXPECT_EQ(Sent()[0].text, "getstatus");
  EXPECT_FALSE(CL_QueryServerStatus(server.c_str(), buffer, sizeof(buffer)));
  EXPECT_EQ(Sent().size(), 1u);
  // The clock is moved, not waited on: 751 ms after the question the resend time has passed, and
  // the same call that polls also asks again.
  now += 751;  // cl_serverStatusResendTime
  EXPECT_FALSE(CL_QueryServerStatus(server.c_str(), buffer, sizeof(buffer)));
  EXPECT_EQ(Sent().size(), 2u) << "asked again";

  Inject(DocAddress(10), StatusResponse("\\sv_hostname\\stranger", {}));
  EXPECT_FALSE(CL_QueryServerStatus(server.c_str(), buffer, sizeof(buffer))) << "not from the server asked";
  Inject(DocAddress(9), StatusResponse("\\sv_hostname\\Nine\\mapname\\plaza", {"5 40 \"Ann\"", "0 999 \"Bo\""}));
  ASSERT_TRUE(CL_QueryServerStatus(server.c_str(), buffer, sizeof(buffer)));
  // Line ends come out as backslashes. Two of them part the settings from the first player, one
  // stands between players and one closes the text. The backslash before "0 999" is a literal one
  // followed by the player's score, not a zero byte.
  EXPECT_STREQ(buffer, "\\sv_hostname\\Nine\\mapname\\plaza\\\\5 40 \"Ann\"\\0 999 \"Bo\"\\");
  EXPECT_FALSE(CL_QueryServerStatus("", buffer, sizeof(buffer)));
}

TEST_F(BrowserTest, ServerStatusPrintsTheSettingsAndThePlayersTable) {
  PrintCapture capture;
  Cmd_ExecuteString("serverstatus");
  EXPECT_NE(capture.Text().find("Not connected to a server.\n"), std::string::npos);
  EXPECT_TRUE(Sent().empty());

  Cmd_ExecuteString(("serverstatus -6 " + DocText(9)).c_str());
  EXPECT_TRUE(Sent().empty()) << "no IPv6 address in the text";
  Cmd_ExecuteString(("serverstatus " + DocText(9)).c_str());
  ASSERT_EQ(Sent().size(), 1u);
  // Only what the answer itself prints should be compared, so the output of the commands is
  // dropped first.
  capture.Clear();
  // The second player has a score alone, which prints as ping 0 and the name unknown. The third
  // has a negative score and a name without quotes, and both are printed as they came.
  Inject(DocAddress(9), StatusResponse("\\sv_hostname\\Nine\\g_needpass\\0", {"12 48 \"Ann\"", "3", "-2 7 x"}));
  std::string text = capture.Text();
  // Anything printed before the heading is cut off; from there on the text must match to its end,
  // so extra output after the table fails too.
  EXPECT_EQ(text.substr(text.find("Server settings:")),
            "Server settings:\n"
            "sv_hostname             Nine\n"
            "g_needpass              0\n"
            "\nPlayers:\n"
            "num: score: ping: name:\n"
            "0    12     48    \"Ann\"\n"
            "1    3      0     unknown\n"
            "2    -2     7     x\n");
}

// ---------------------------------------------------------------------------
// Message of the day

TEST_F(BrowserTest, TheNewsIsAskedOfTheFirstMastersHostOnly) {
  struct {
    const char *master;
    const char *motd;
    int requests;
    int port;
  } rows[] = {
      {"", "1", 0, 0},  // no master: nobody is asked
      {"192.0.2.7", "0", 0, 0},
      {"192.0.2.7", "1", 1, 27950},
      {"192.0.2.7:27123", "1", 1, 27123},
  };
  for (const auto &r : rows) {
    // Sent returns the shared list itself, so clearing it here makes the count below that of this
    // row alone.
    Sent().clear();
    Cvar_Set("sv_master1", r.master);
    Cvar_Set("cl_motd", r.motd);
    CL_RequestMotd();
    ASSERT_EQ((int)Sent().size(), r.requests) << r.master;
    if (!r.requests) continue;
    // A master given without a port is asked on 27950; a port in the address is used instead of
    // that.
    EXPECT_EQ(ntohs(Sent()[0].to.port), r.port);
    const std::string &text = Sent()[0].text;
    EXPECT_EQ(text.rfind("getmotd\\challenge\\", 0), 0u) << text;
    // Seven characters are skipped, the length of "getmotd", so that the info string starts at its
    // first backslash.
    EXPECT_STREQ(Info_ValueForKey(text.c_str() + 7, "challenge"), cls.updateChallenge);
    EXPECT_STREQ(Info_ValueForKey(text.c_str() + 7, "version"), Cvar_VariableString("version"));
  }

  // The answer, from the host with the challenge; an answer without an info
  // string says nothing.
  netadr_t host = DocAddress(7, 27123);
  std::string challenge = cls.updateChallenge;
  Inject(host, "motd no info here");
  EXPECT_STREQ(Cvar_VariableString("cl_newsString"), "");
  Inject(host, "motd \\challenge\\" + challenge + "\\motd\\Line one|line two");
  EXPECT_STREQ(Cvar_VariableString("cl_newsString"), "Line one\nline two");
  // The raw info string keeps the bar; only the variable shown to the player has it turned into a
  // line break.
  EXPECT_STREQ(cls.updateInfoString, ("\\challenge\\" + challenge + "\\motd\\Line one|line two").c_str());
}

// ---------------------------------------------------------------------------
// Master replies, from the stand-in

std::string Header(int number, int count, const std::string &label = "") {
  return std::string("\0", 1) + std::to_string(number) + std::string("\0", 1) + std::to_string(count) +
         std::string("\0", 1) + label;
}

const unsigned char kHost[4] = {127, 0, 0, 9};

// The port carries the index, 20000 + i on one shared host, so a test can tell from a port alone
// which entry a listed server came from.
std::string Entries(int first, int count) {
  std::string e;
  for (int i = first; i < first + count; i++) e += MasterStandIn::Entry4(kHost, 20000 + i);
  return e;
}

// Four characters and three zero bytes; the length keeps the zeros in the string.
const std::string kEnd("\\EOT\0\0\0", 7);

class MasterReplyTest : public BrowserNetTest {
 protected:
  MasterStandIn master;
  void SetUp() override {
    BrowserNetTest::SetUp();
    ASSERT_TRUE(master.Running());
    Cvar_Set("sv_master1", master.Address().c_str());
  }
  // "globalservers 0 86" answered with the packets; what the client printed once
  // all of them were read.
  std::string Ask(const std::vector<std::string> &packets, bool fromOther = false, const char *last = nullptr) {
    master.ScriptServers(packets, fromOther);
    int sentBefore = master.ServerPacketsSent();
    PrintCapture capture;
    Cmd_ExecuteString("globalservers 0 86");
    // The client prints this line once for each reply it reads, a repeated packet included. The
    // newline belongs to the search, since the message about a repeated packet starts with the
    // same name but goes on with a colon.
    std::string until = last ? last : "CL_ServersResponsePacket\n";
    // A reply that is turned away is recognised by its own message instead, and one occurrence of
    // that is enough.
    int wanted = last ? 1 : (int)packets.size();
    bool read = Pump([&] { return Occurrences(capture.Text(), until) >= wanted; });
    // An EXPECT is needed here, because a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(read) << capture.Text();
    EXPECT_EQ(master.ServerPacketsSent() - sentBefore, (int)packets.size());
    return capture.Text();
  }
};

TEST_F(MasterReplyTest, RepliesAreCountedByPacketNumberAndEndAtTheFirstBadEntry) {
  const unsigned char v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42};
  const std::string e6 = MasterStandIn::Entry6(v6, 27961);
  // An entry counts only when the start of another entry or the end marker follows it. The cut
  // reply therefore keeps two servers, its fragment closing the second, while the reply without a
  // marker loses its last. A changed packet count starts the list over: the two servers of the
  // first packet go and one remains. The plain reply stops at the IPv6 entry and keeps the one
  // before it; the extended reply takes all three.
  struct {
    const char *name;
    std::vector<std::string> packets;
    int count;             // the global list's after the reply
    const char *printed;   // a line the client printed, or ""
  } rows[] = {
      {"no header", {"getserversExtResponse" + Entries(0, 3) + kEnd}, 3, "3 servers parsed (total 3)\n"},
      {"packet 2 of 3 twice",
       {"getserversExtResponse" + Header(1, 3) + Entries(0, 2) + kEnd,
        "getserversExtResponse" + Header(2, 3) + Entries(2, 2) + kEnd,
        "getserversExtResponse" + Header(2, 3) + Entries(2, 2) + kEnd,
        "getserversExtResponse" + Header(3, 3) + Entries(4, 1) + kEnd},
       5, "CL_ServersResponsePacket: received packet 2 again, ignoring\n"},
      {"a count of 3, then 4",
       {"getserversExtResponse" + Header(1, 3) + Entries(0, 2) + kEnd,
        "getserversExtResponse" + Header(1, 4) + Entries(10, 1) + kEnd},
       1, "Master changed its mind about packet count!\n"},
      {"header out of order", {"getserversExtResponse" + Header(3, 2) + Entries(0, 2) + kEnd}, 0, ""},
      {"an entry cut at the end", {"getserversExtResponse" + Entries(0, 2) + Entries(2, 1).substr(0, 4)}, 2, ""},
      {"no marker after the last entry", {"getserversExtResponse" + Entries(0, 2)}, 1, ""},
      {"IPv6 in the plain reply", {"getserversResponse" + Entries(0, 1) + e6 + Entries(1, 1) + kEnd}, 1, ""},
      {"IPv6 in the extended reply", {"getserversExtResponse" + Entries(0, 1) + e6 + Entries(1, 1) + kEnd}, 3, ""},
  };
  for (const auto &r : rows) {
    std::string printed = Ask(r.packets);
    // Every request starts a new list, so the counts don't add up from row to row.
    EXPECT_EQ(cls.numglobalservers, r.count) << r.name << "\n" << printed;
    // Rows with an empty text pass this check anyway, since an empty string is found at position
    // 0.
    EXPECT_NE(printed.find(r.printed), std::string::npos) << r.name << "\n" << printed;
  }
  // The last row's middle server.
  const serverInfo_t &six = cls.globalServers[1];
  EXPECT_EQ(six.adr.type, NETADR_IP6);
  EXPECT_EQ(memcmp(six.adr.ip6, v6, 16), 0);
  EXPECT_EQ(ntohs(six.adr.port), 27961);
  const serverInfo_t &four = cls.globalServers[2];
  EXPECT_EQ(four.adr.type, NETADR_IP);
  EXPECT_EQ(memcmp(four.adr.ip, kHost, 4), 0);
  // Port 20001 at index 2 shows that reading went on at the right byte after the longer IPv6
  // entry.
  EXPECT_EQ(ntohs(four.adr.port), 20001);
  EXPECT_EQ(four.ping, -1);

  // A label goes with the servers of its packet.
  Ask({"getserversExtResponse" + Header(1, 1, "Featured") + Entries(0, 2) + kEnd});
  EXPECT_STREQ(cls.globalServers[1].label, "Featured");

  // The same reply from another port of the master's host is no master's.
  std::string printed = Ask({"getserversExtResponse" + Entries(0, 3) + kEnd}, true, "was not asked, ignoring\n");
  // The command set the count to -1 while it waits for the master, and a reply that is ignored
  // leaves it there.
  EXPECT_EQ(cls.numglobalservers, -1) << printed;
  EXPECT_EQ(CL_AddServer(AS_GLOBAL, "x", "127.0.0.1:1"), -1) << "nothing is added while the master is waited for";
}

TEST_F(MasterReplyTest, ServersPastTheListWaitForTheirPlaceUntilPingsTimeOut) {
  std::vector<std::string> packets;
  // Four servers more than the list can hold, which have to wait in the separate address store.
  const int total = MAX_GLOBAL_SERVERS + 4;
  // Rounds up, so that a remainder gets a packet of its own: 10 servers at 4 a packet would give
  // (10 + 3) / 4 = 3.
  const int count = (total + MAX_MASTER_PACKET_ENTRIES - 1) / MAX_MASTER_PACKET_ENTRIES;
  for (int n = 0; n < count; n++) {
    int first = n * MAX_MASTER_PACKET_ENTRIES;
    int size = std::min(MAX_MASTER_PACKET_ENTRIES, total - first);
    packets.push_back("getserversExtResponse" + Header(n + 1, count) + Entries(first, size) + kEnd);
  }
  Ask(packets);
  ASSERT_EQ(cls.numglobalservers, MAX_GLOBAL_SERVERS);
  ASSERT_EQ(cls.numGlobalServerAddresses, 4);

  // Pinged through the seam: nothing more leaves the process.
  static std::vector<netadr_t> pinged;
  static int clock;
  pinged.clear();
  clock = 1000;
  CL_SetTransportSink([](netSide_t, netadr_t to, const byte *, int) { pinged.push_back(to); });
  CL_SetBrowserClock([] { return clock; });
  CL_MarkServerVisible(AS_GLOBAL, -1, true);
  EXPECT_TRUE(CL_UpdateVisiblePings(AS_GLOBAL));
  // Every server is visible, but there are only 16 ping slots, so the rest have to wait for one.
  EXPECT_EQ(pinged.size(), 16u);
  // At 700 ms the pings are old but below the limit of 800, so repeated updates must not yet give
  // up the servers they belong to.
  clock += 700;
  EXPECT_TRUE(CL_UpdateVisiblePings(AS_GLOBAL));
  EXPECT_TRUE(CL_UpdateVisiblePings(AS_GLOBAL));
  EXPECT_EQ(cls.numGlobalServerAddresses, 4) << "the servers still waited for keep their places";
  clock += 100;  // cl_maxPing: all 16 timed out
  // Two passes are needed: this one records the timeouts as ping 0, and by the end of the next the
  // waiting servers have taken the places of such records.
  CL_UpdateVisiblePings(AS_GLOBAL);
  EXPECT_EQ(cls.globalServers[0].ping, 0);
  CL_UpdateVisiblePings(AS_GLOBAL);
  EXPECT_EQ(cls.numGlobalServerAddresses, 0);
  // The newcomers replace records that timed out, so the list stays full but doesn't grow.
  EXPECT_EQ(cls.numglobalservers, MAX_GLOBAL_SERVERS);
  for (int i = 0; i < 4; i++) {
    // The store is emptied from its end, so the last server of the reply lands at index 0, the one
    // before it at index 1, and so on.
    EXPECT_EQ(ntohs(cls.globalServers[i].adr.port), 20000 + total - 1 - i) << i;
    EXPECT_TRUE(cls.globalServers[i].visible);
  }
  ASSERT_GT(pinged.size(), 16u);
  // Index 16 is the first ping after the original 16, so the newcomer at the head of the list is
  // asked before the servers that were listed behind it.
  EXPECT_EQ(ntohs(pinged[16].port), 20000 + total - 1) << "and are pinged";
}

}  // namespace
