// The ui's operations on the server lists, in process: adding and removing,
// reading records by source and index, the favourites, and the sort order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cl_browser_fixture.h"
#include "support/print_capture.h"
#include "zu_info.h"

namespace {

class ServerListTest : public ClientTest {};

// Reduces a comparison to -1, 0 or 1, so the tables below can state an exact result where only the
// sign of CL_CompareServers matters.
int Sign(int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

TEST_F(ServerListTest, AddingRefusesFullListsBadSourcesAndAWaitingGlobalList) {
  EXPECT_EQ(CL_AddServer(AS_LOCAL, "first", DocText(1).c_str()), 1);
  // A server is known by its address alone: the same address under another name returns 0 and
  // changes nothing.
  EXPECT_EQ(CL_AddServer(AS_LOCAL, "renamed", DocText(1).c_str()), 0);
  EXPECT_STREQ(cls.localServers[0].hostName, "first") << "the old name stays";
  // Host 1 is already in, so starting at 2 leaves exactly MAX_OTHER_SERVERS records. The first row
  // below needs the list full, hence the ASSERT.
  for (int host = 2; host <= MAX_OTHER_SERVERS; host++) {
    ASSERT_EQ(CL_AddServer(AS_LOCAL, "s", DocText(host).c_str()), 1) << host;
  }
  // The results are 1 for added, 0 for already listed and -1 for refused. The rows run in order:
  // the favourite without a port must go in first for the one with :27960 to be found as its
  // duplicate.
  struct {
    int source;
    const char *address;
    int expected;
  } rows[] = {
      {AS_LOCAL, "192.0.2.200", -1},  // the 129th
      {3, "192.0.2.1", -1},
      {-1, "192.0.2.1", -1},
      {AS_FAVORITES, "", -1},
      {AS_FAVORITES, nullptr, -1},
      {AS_FAVORITES, "192.0.2.1", 1},  // the default port
      {AS_FAVORITES, "192.0.2.1:27960", 0},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(CL_AddServer(r.source, "n", r.address), r.expected) << r.source << " " << (r.address ? r.address : "null");
  }
  // A count of -1 marks the global list as waiting. A refused add must leave the mark in place,
  // and only a count of 0 or more opens the list.
  cls.numglobalservers = -1;
  EXPECT_EQ(CL_AddServer(AS_GLOBAL, "n", "192.0.2.1"), -1) << "waiting for a master";
  EXPECT_EQ(cls.numglobalservers, -1);
  cls.numglobalservers = 0;
  EXPECT_EQ(CL_AddServer(AS_GLOBAL, "n", "192.0.2.1"), 1);
  EXPECT_EQ(CL_GetServerCount(AS_GLOBAL), 1);
  // An unknown source counts as empty here, whereas adding to one gives -1.
  EXPECT_EQ(CL_GetServerCount(7), 0);
}

TEST_F(ServerListTest, RemovingKeepsTheOrderAndANewServerGetsAFreshRecord) {
  for (int host = 1; host <= 3; host++) CL_AddServer(AS_FAVORITES, ("s" + std::to_string(host)).c_str(), DocText(host).c_str());
  // Marks the last record beyond its name, so the check after the removal shows that the whole
  // record moved from index 2 to 1.
  cls.favoriteServers[2].ping = 55;
  strcpy(cls.favoriteServers[2].mapName, "plaza");
  CL_RemoveServer(AS_FAVORITES, DocText(9).c_str());
  EXPECT_EQ(cls.numfavoriteservers, 3) << "an address not listed changes nothing";
  CL_RemoveServer(AS_FAVORITES, DocText(1).c_str());
  ASSERT_EQ(cls.numfavoriteservers, 2);
  EXPECT_STREQ(cls.favoriteServers[0].hostName, "s2");
  EXPECT_STREQ(cls.favoriteServers[1].hostName, "s3");
  EXPECT_EQ(cls.favoriteServers[1].ping, 55);

  // Slot 2 still holds a copy of s3; a server added there starts unpinged.
  ASSERT_EQ(CL_AddServer(AS_FAVORITES, "new", DocText(4).c_str()), 1);
  // The ping of 55 and the map "plaza" left in the slot must not show through in the new server.
  EXPECT_EQ(cls.favoriteServers[2].ping, -1);
  EXPECT_STREQ(cls.favoriteServers[2].mapName, "");
  EXPECT_EQ(cls.favoriteServers[2].visible, 1);
}

TEST_F(ServerListTest, RecordsAreReadBySourceAndIndexWithinTheCapacity) {
  CL_AddServer(AS_GLOBAL, "^1Red^7 Server", DocText(5, 27961).c_str());
  serverInfo_t *s = &cls.globalServers[0];
  s->load = 3, s->clients = 4, s->bots = 1, s->maxClients = 16, s->ping = 48, s->minPing = 10, s->maxPing = 400;
  s->netType = 1, s->friendlyFire = 1, s->needPassword = 0;
  strcpy(s->mapName, "plaza");
  strcpy(s->label, "Featured");
  strcpy(s->game, "main");
  strcpy(s->gameName, "cdm");

  char info[MAX_INFO_STRING];
  CL_GetServerInfo(AS_GLOBAL, 0, info, sizeof(info));
  std::vector<std::pair<std::string, std::string>> pairs;
  const char *p = info;
  char key[MAX_INFO_STRING], value[MAX_INFO_STRING];
  // Each read moves p past one pair, and an empty key marks the end. Collecting into a vector
  // keeps the order, so the comparison below checks the sequence of keys as well as their values.
  for (;;) {
    Info_ReadNextPair(&p, key, value);
    if (!key[0]) break;
    pairs.push_back({key, value});
  }
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"hostname", "^1Red^7 Server"},
                                                                     {"serverload", "3"},
                                                                     {"mapname", "plaza"},
                                                                     {"label", "Featured"},
                                                                     {"clients", "4"},
                                                                     {"bots", "1"},
                                                                     {"sv_maxclients", "16"},
                                                                     {"ping", "48"},
                                                                     {"minping", "10"},
                                                                     {"maxping", "400"},
                                                                     {"game", "main"},
                                                                     {"nettype", "1"},
                                                                     {"addr", "192.0.2.5:27961"},
                                                                     {"friendlyFire", "1"},
                                                                     {"needpass", "0"},
                                                                     {"gamename", "cdm"}}));

  // A name an info string cannot carry is left out, quietly: the ui asks every frame.
  strcpy(s->hostName, "Evil \"name\"; quit");
  {
    // The capture covers this one call, so any warning about the refused name would appear in it.
    PrintCapture capture;
    CL_GetServerInfo(AS_GLOBAL, 0, info, sizeof(info));
    EXPECT_EQ(capture.Text(), "");
  }
  // A missing key reads as an empty string. The map name shows that dropping one pair leaves the
  // others intact.
  EXPECT_STREQ(Info_ValueForKey(info, "hostname"), "");
  EXPECT_STREQ(Info_ValueForKey(info, "mapname"), "plaza");

  char address[64] = "x";
  CL_GetServerAddressString(AS_GLOBAL, 0, address, sizeof(address));
  EXPECT_STREQ(address, "192.0.2.5:27961");
  EXPECT_EQ(CL_GetServerPing(AS_GLOBAL, 0), 48);

  // Indexes are checked against the capacity, not the count.
  struct {
    // In range, an unused slot reads as ping 0; out of range, the answer is -1. So global 4095
    // gives 0 and 4096 gives -1, though the list holds a single server.
    int source, n;
    int ping, visible;
  } rows[] = {
      {AS_GLOBAL, 4095, 0, 0}, {AS_GLOBAL, 4096, -1, 0}, {AS_LOCAL, 127, 0, 0}, {AS_LOCAL, 200, -1, 0},
      {AS_FAVORITES, -1, -1, 0}, {3, 0, -1, 0},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(CL_GetServerPing(r.source, r.n), r.ping) << r.source << " " << r.n;
    EXPECT_EQ(CL_IsServerVisible(r.source, r.n), r.visible) << r.source << " " << r.n;
    // Filled beforehand, so an empty string afterwards proves that the call cleared the buffer for
    // a bad source or index.
    strcpy(info, "x");
    CL_GetServerInfo(r.source, r.n, info, sizeof(info));
    if (r.ping == -1) EXPECT_STREQ(info, "");
  }

  // Index -1 means the whole list, up to the last slot, even though no local server was added. Any
  // other index, as in the next call, changes its own slot.
  CL_MarkServerVisible(AS_LOCAL, -1, true);
  EXPECT_EQ(CL_IsServerVisible(AS_LOCAL, 127), 1) << "every slot";
  CL_MarkServerVisible(AS_LOCAL, 127, false);
  EXPECT_EQ(CL_IsServerVisible(AS_LOCAL, 127), 0);
  CL_ResetServerPings(AS_GLOBAL);
  EXPECT_EQ(CL_GetServerPing(AS_GLOBAL, 0), -1);
  // This slot read 0 in the table above, so the reset covers the full capacity and not just the
  // servers counted.
  EXPECT_EQ(CL_GetServerPing(AS_GLOBAL, 4095), -1);
}

TEST_F(ServerListTest, FavouritesAreKnownByAddressInTheOtherLists) {
  CL_AddServer(AS_FAVORITES, "fav", DocText(1).c_str());
  CL_AddServer(AS_LOCAL, "same", DocText(1).c_str());
  CL_AddServer(AS_LOCAL, "other port", DocText(1, 27961).c_str());
  cls.numglobalservers = 0;
  CL_AddServer(AS_GLOBAL, "same", DocText(1).c_str());
  struct {
    // In the favourites themselves, any index within the capacity is a favourite, so 100 passes
    // with one server listed and 128 fails. Elsewhere the address decides, port included: local 1
    // has the same host on port 27961 and is not one.
    int source, n;
    bool favorite;
  } rows[] = {
      {AS_FAVORITES, 0, true}, {AS_FAVORITES, 100, true}, {AS_FAVORITES, 128, false}, {AS_LOCAL, 0, true},
      {AS_LOCAL, 1, false},    {AS_GLOBAL, 0, true},      {AS_GLOBAL, 4096, false},   {5, 0, false},
  };
  for (const auto &r : rows) EXPECT_EQ(CL_IsServerFavorite(r.source, r.n), r.favorite) << r.source << " " << r.n;
}

TEST_F(ServerListTest, FeaturedServersSortFirstWhateverTheKeyThenByKeyAndDirection) {
  cls.numglobalservers = 0;
  struct {
    const char *host, *map, *game, *label;
    int clients, ping;
  } servers[] = {
      {"^3beta", "skirmish", "CDM", "", 5, 80},   // 0
      {"Alpha", "plaza", "cdm", "", 9, 30},       // 1
      {"zulu", "arena", "x", "Featured", 1, 50},  // 2: featured
      {"yank", "arena", "x", "Aaa", 1, -1},       // 3: featured, not yet pinged
      {"xray", "arena", "x", "Slow", 1, 201},     // 4: labelled but slow
  };
  for (const auto &s : servers) {
    // The count before the add is the index the new record will get. Host n + 1 makes each address
    // different, so no server is turned away as a duplicate.
    int n = cls.numglobalservers;
    CL_AddServer(AS_GLOBAL, s.host, DocText(n + 1).c_str());
    serverInfo_t *r = &cls.globalServers[n];
    strcpy(r->mapName, s.map);
    strcpy(r->gameName, s.game);
    strcpy(r->label, s.label);
    r->clients = s.clients;
    r->ping = s.ping;
  }
  // The same four results must hold for every key and both directions, so featured servers stay on
  // top when the user reverses the sort.
  for (int key = 0; key <= 5; key++) {
    for (int dir = 0; dir <= 1; dir++) {
      EXPECT_LT(CL_CompareServers(AS_GLOBAL, key, dir, 2, 0), 0) << key << " " << dir;
      EXPECT_GT(CL_CompareServers(AS_GLOBAL, key, dir, 1, 2), 0) << key << " " << dir;
      // "Featured" comes after "Aaa" in the alphabet, so server 2 goes before server 3.
      EXPECT_LT(CL_CompareServers(AS_GLOBAL, key, dir, 2, 3), 0) << "labels in reverse order";
      // Server 4 is too slow at 201 to be featured itself, yet against server 2 its label "Slow"
      // is compared in the same reverse order and wins.
      EXPECT_LT(CL_CompareServers(AS_GLOBAL, key, dir, 4, 2), 0) << "beside a featured one any label counts";
    }
  }
  struct {
    // Servers 0 and 1 have no label, so the key decides. Key 2 compares 5 clients with 9 and gives
    // -1; any direction but 0 turns that round, so 7 gives 1. An unknown key or an index out of
    // range makes the two equal.
    int key, dir, s1, s2;
    int expected;
  } rows[] = {
      {0, 0, 1, 0, -1},  // "Alpha" < "beta", colour codes and case aside
      {0, 1, 1, 0, 1},   {1, 0, 0, 1, 1},  {2, 0, 0, 1, -1}, {2, 7, 0, 1, 1}, {3, 0, 1, 0, -1},
      {4, 0, 0, 1, 0},   // "CDM" and "cdm"
      {4, 1, 0, 1, 0},   {9, 0, 0, 1, 0},  {0, 0, 0, 4096, 0}, {0, 0, -1, 0, 0},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(Sign(CL_CompareServers(AS_GLOBAL, r.key, r.dir, r.s1, r.s2)), r.expected)
        << r.key << " " << r.dir << " " << r.s1 << " " << r.s2;
  }
  EXPECT_EQ(CL_CompareServers(7, 0, 0, 0, 1), 0);
}

}  // namespace
