// The server cache file in process: written, the client restarted and the file
// read back; files of other builds, cut short or counting past the lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cl_browser_fixture.h"
#include "common/cvar.h"

namespace {

// Runs the client's save and load of its server lists against a sandboxed home folder. The tests
// fill the arrays in cls, let CL_SaveServerCache write them or write a hand-made file, then call
// CL_LoadServerCache and look at cls again. The load is always an explicit call, since a restart
// alone leaves the global list empty.
class ServerCacheTest : public ClientTest {
 protected:
  // The key pair goes along into a profile, so the start makes no new one.
  void Restart() {
    const char *profile = Cvar_VariableString("cl_profile");
    if (profile[0]) {
      WriteBytes(sandbox.Home(std::string("main/profiles/") + profile + "/pubkey"), ReadBytes(sandbox.Home("main/pubkey")));
    }
    // The sandbox outlives the shutdown, so the new start finds the files the old one wrote.
    CL_Shutdown();
    ClientStart(&sandbox);
  }
};

// Three 4-byte counts make the 12-byte header; with the 2618880 bytes of both arrays that gives
// 2618892, the size a saved file must have.
const size_t kFileSize = 12 + sizeof(cls.globalServers) + sizeof(cls.favoriteServers);

// A cache file: the header, then the two arrays as they are in memory now.
std::string CacheFile(int32_t globalCount, int32_t favoriteCount, int32_t sizeCheck = 2618880) {
  // The arrays go in at full size whatever the counts say, so a header can claim more records than
  // the lists hold while the length stays right.
  std::string file(kFileSize, '\0');
  int32_t header[3] = {globalCount, favoriteCount, sizeCheck};
  memcpy(&file[0], header, sizeof(header));
  memcpy(&file[12], cls.globalServers, sizeof(cls.globalServers));
  memcpy(&file[12 + sizeof(cls.globalServers)], cls.favoriteServers, sizeof(cls.favoriteServers));
  return file;
}

TEST_F(ServerCacheTest, TheListsComeBackAfterARestartInTheProfileFolderWithAProfile) {
  for (const char *profile : {"", "alice"}) {
    Cvar_Set("cl_profile", profile);
    cls.numglobalservers = 0;
    CL_AddServer(AS_GLOBAL, "Global one", DocText(1).c_str());
    CL_AddServer(AS_GLOBAL, "Global two", DocText(2, 27961).c_str());
    // Set by hand so that the byte comparison after the load covers more than the name and address
    // given to CL_AddServer.
    cls.globalServers[1].ping = 48;
    cls.globalServers[1].visible = 0;
    strcpy(cls.globalServers[1].label, "Featured");
    CL_AddServer(AS_FAVORITES, "Favourite", DocText(3).c_str());
    cls.favoriteServers[0].ping = 0;
    serverInfo_t global[2], favorite;
    memcpy(global, cls.globalServers, sizeof(global));
    favorite = cls.favoriteServers[0];
    CL_SaveServerCache();

    Restart();
    EXPECT_EQ(cls.numglobalservers, 0) << "nothing until the ui loads it";
    CL_LoadServerCache();
    ASSERT_EQ(cls.numglobalservers, 2) << profile;
    ASSERT_EQ(cls.numfavoriteservers, 1);
    EXPECT_EQ(memcmp(cls.globalServers, global, sizeof(global)), 0) << "ping, visible and label included";
    EXPECT_EQ(memcmp(&cls.favoriteServers[0], &favorite, sizeof(favorite)), 0);
    EXPECT_EQ(cls.globalServers[1].ping, 48);
    EXPECT_STREQ(cls.globalServers[1].label, "Featured");

    // ReadBytes takes the path below the home folder, while FsSandbox::Read takes it without the
    // leading "main/", hence substr(5).
    std::string path = profile[0] ? std::string("main/profiles/") + profile + "/servercache.dat" : "main/servercache.dat";
    EXPECT_EQ(ReadBytes(sandbox.Home(path)).size(), 2618892u) << path;
    EXPECT_EQ(FsSandbox::Read(path.substr(5) + ".tmp"), "<missing>") << "written beside it, then renamed";
    // Without the file and the old records gone, the second round could pass on what the first one
    // left behind.
    remove(sandbox.Home(path).c_str());
    memset(cls.globalServers, 0, sizeof(cls.globalServers));
    memset(cls.favoriteServers, 0, sizeof(cls.favoriteServers));
    cls.numfavoriteservers = 0;
  }

  // Saved while a master is asked: no global servers, the favourites kept.
  Cvar_Set("cl_profile", "");
  CL_AddServer(AS_FAVORITES, "Favourite", DocText(3).c_str());
  // The count of -1 must not reach the file as it is: a header with -1 loads as two empty lists,
  // and the favourite would be lost with it.
  cls.numglobalservers = -1;
  CL_SaveServerCache();
  Restart();
  CL_LoadServerCache();
  EXPECT_EQ(cls.numglobalservers, 0);
  EXPECT_EQ(cls.numfavoriteservers, 1);
}

TEST_F(ServerCacheTest, FilesOfOtherBuildsCutShortOrCountingPastTheListsLoadEmpty) {
  const std::string path = sandbox.Home("main/servercache.dat");
  struct {
    const char *name;
    std::string bytes;
  } rows[] = {
      {"another record size", CacheFile(1, 1, 2618880 + 4)},
      {"4097 global servers", CacheFile(4097, 1)},
      {"a global count of -1", CacheFile(-1, 1)},
      {"129 favourites", CacheFile(1, 129)},
      {"-2 favourites", CacheFile(1, -2)},
      {"cut short", CacheFile(1, 1).substr(0, 100000)},
      {"a header only", CacheFile(1, 1).substr(0, 12)},
      {"empty", ""},
  };
  for (const auto &r : rows) {
    WriteBytes(path, r.bytes);
    // Starting from 7 shows that a refused file resets the counts, not merely that it leaves them
    // alone.
    cls.numglobalservers = 7;
    cls.numfavoriteservers = 7;
    cls.numGlobalServerAddresses = 7;
    CL_LoadServerCache();
    EXPECT_EQ(cls.numglobalservers, 0) << r.name;
    EXPECT_EQ(cls.numfavoriteservers, 0) << r.name;
    EXPECT_EQ(cls.numGlobalServerAddresses, 0) << r.name;
    EXPECT_FALSE(CL_UpdateVisiblePings(AS_GLOBAL)) << r.name;
  }
  remove(path.c_str());
  CL_LoadServerCache();
  EXPECT_EQ(cls.numglobalservers, 0) << "no file";
}

TEST_F(ServerCacheTest, TextsEndWithinTheirFieldsAndOnlySendableAddressesStay) {
  // A reference into the list, so after the load the same name reads the record that came from the
  // file.
  serverInfo_t &s = cls.globalServers[0];
  // No text field has a terminating zero now; the load has to put one in the last byte, which
  // makes each length the field size less one.
  memset(&s, 'A', sizeof(s));
  int32_t badType = 99;
  // Copied as bytes because 99 is no value of the address type; the load turns it into NETADR_BAD.
  memcpy(&s.adr.type, &badType, sizeof(badType));
  s.ping = -1;
  s.visible = 1;
  // Copied before the file is built, so both records carry the unterminated texts and only the
  // address differs.
  cls.globalServers[1] = s;
  cls.globalServers[1].adr = DocAddress(1);
  WriteBytes(sandbox.Home("main/servercache.dat"), CacheFile(2, 0));
  CL_LoadServerCache();
  ASSERT_EQ(cls.numglobalservers, 2);
  EXPECT_EQ(strlen(s.hostName), sizeof(s.hostName) - 1);
  EXPECT_EQ(strlen(s.mapName), sizeof(s.mapName) - 1);
  EXPECT_EQ(strlen(s.game), sizeof(s.game) - 1);
  EXPECT_EQ(strlen(s.label), sizeof(s.label) - 1);
  EXPECT_EQ(strlen(s.gameName), sizeof(s.gameName) - 1);
  EXPECT_EQ(s.adr.type, NETADR_BAD);
  EXPECT_EQ(cls.globalServers[1].adr.type, NETADR_IP);
  // Pinging them sends nothing to the bad address, and nothing stops the client.
  CL_MarkServerVisible(AS_GLOBAL, -1, true);
  EXPECT_TRUE(CL_UpdateVisiblePings(AS_GLOBAL));
  // Both records take a place in the ping queue, the one with the bad address too.
  EXPECT_EQ(CL_GetPingQueueCount(), 2);
}

}  // namespace
