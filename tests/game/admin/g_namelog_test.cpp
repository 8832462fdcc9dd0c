/*
 * Checks the log of players seen during a level, which outlives each player's connection. Tests
 * connect and disconnect fake players by slot, name, GUID and address, then look at the entry the
 * client points to, or at g_namelog, the head of the list. A disconnect keeps the entry but gives
 * up its slot, and a later connect with the same GUID can take it up again. Restoring team, score
 * and credits is a separate call that must follow the connect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin_fixture.h"

namespace {

const char *const GUID_A = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const char *const GUID_B = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

class NamelogTest : public AdminTest {
 protected:
  NamelogTest() { admin_defaultlevels(); }
  void Rename(gentity_t *ent, const char *name) {
    // The name must be in the client before the call, since G_NamelogAddName is given nothing but
    // the client to read it from.
    Zu_strncpyz(ent->client->pers.netname, name, MAX_NETNAME);
    G_NamelogAddName(ent->client);
  }
};

TEST_F(NamelogTest, AReconnectWithinTheLevelRestoresTeamScoreAndCredits) {
  gentity_t *ann = Connect(2, "Ann", GUID_A);
  G_NamelogRestore(ann->client);  // a first connection: nothing saved yet
  EXPECT_EQ(ann->client->pers.team, TEAM_NONE);
  EXPECT_EQ(ann->client->pers.credit, 0);
  int id = ann->client->pers.namelog->id;
  // Entry ids start right after the client slots 0 to 63, so one number typed by an admin can mean
  // either a slot or an entry.
  EXPECT_EQ(id, 64);

  ann->client->pers.team = TEAM_HUMANS;
  ann->client->pers.credit = 400;
  ann->client->ps.persistant[PERS_SCORE] = 7;
  Disconnect(ann);
  EXPECT_EQ(g_namelog->slot, -1);

  // A different slot means a different client structure, so what is restored can only have come
  // from the entry.
  ann = Connect(5, "Ann", GUID_A);
  G_NamelogRestore(ann->client);
  EXPECT_EQ(ann->client->pers.namelog->id, id);
  EXPECT_EQ(ann->client->pers.namelog->slot, 5);
  EXPECT_EQ(ann->client->pers.team, TEAM_HUMANS);
  EXPECT_EQ(ann->client->pers.credit, 400);
  // The credits are held twice, in pers and in the player state, and both have to be restored.
  EXPECT_EQ(ann->client->ps.persistant[PERS_CREDIT], 400);
  EXPECT_EQ(ann->client->ps.persistant[PERS_SCORE], 7);

  // While its player is connected an entry is never reused.
  gentity_t *twin = Connect(6, "Ann", GUID_A);
  EXPECT_EQ(twin->client->pers.namelog->id, 65);
}

// A spectator's credits keep the team they were earned on across a reconnect.
TEST_F(NamelogTest, ASpectatorsCreditsKeepTheirTeamAcrossAReconnect) {
  gentity_t *ann = Connect(2, "Ann", GUID_A);
  ann->client->pers.team = TEAM_ALIENS;
  ann->client->pers.credit = 3600;
  // Leaving for the spectators sets the player's team to none, so at the disconnect the team no
  // longer tells where the credits were earned. The entry has to remember that separately.
  ChangeTeam(ann, TEAM_NONE);
  Disconnect(ann);
  ann = Connect(2, "Ann", GUID_A);
  G_NamelogRestore(ann->client);
  EXPECT_EQ(ann->client->pers.credit, 3600);
  ChangeTeam(ann, TEAM_HUMANS);
  // Moving alien credits to the humans turns 3600 into 2000. That happens after the reconnect only
  // because their origin was kept.
  EXPECT_EQ(ann->client->pers.credit, 2000);
}

TEST_F(NamelogTest, AMutedPlayerComesBackUnderItsName) {
  gentity_t *bob = Connect(1, "Bob", GUID_B);
  // Set on the entry and not on the client, so the mute lasts through the disconnect.
  bob->client->pers.namelog->muted = 1;
  Disconnect(bob);
  bob = Connect(1, "Other", GUID_B);
  EXPECT_STREQ(bob->client->pers.netname, "Bob");

  // Unless somebody else took the name meanwhile.
  Disconnect(bob);
  // The lower case spelling still counts as the same name, so Bob can't be given back.
  Connect(3, "bob", GUID_A);
  bob = Connect(1, "Other", GUID_B);
  EXPECT_STREQ(bob->client->pers.netname, "Other");
}

TEST_F(NamelogTest, AddressesKeepTheFirstFourAndTheLatest) {
  // Each address is used twice in a row, and the repeat must not take another place. Both connects
  // use slot 0, so ann serves for the second disconnect too.
  for (int i = 1; i <= 6; i++) {
    gentity_t *ann = Connect(0, "Ann", GUID_A, ("10.0.0." + std::to_string(i)).c_str());
    Disconnect(ann);
    Connect(0, "Ann", GUID_A, ("10.0.0." + std::to_string(i)).c_str());  // the same address: no change
    Disconnect(ann);
  }
  const char *expected[] = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.6"};
  for (int i = 0; i < NAMELOG_ADDRESSES; i++) EXPECT_STREQ(g_namelog->ip[i].text, expected[i]);
  // All twelve connects shared one entry, so the list has no second one.
  EXPECT_EQ(g_namelog->next, nullptr);
}

TEST_F(NamelogTest, NamesDifferingOnlyInColourOrCaseOverwriteTheCurrentOne) {
  gentity_t *bob = Connect(0, "Bob", GUID_B);
  Rename(bob, "^1bob");
  EXPECT_EQ(g_namelog->nameOffset, 0);
  EXPECT_STREQ(g_namelog->name[0], "^1bob");
  // Alice to Eve take places 1 to 4. Frank is the fifth new name and wraps to place 0, overwriting
  // ^1bob.
  for (const char *name : {"Alice", "Carol", "Dave", "Eve", "Frank"}) Rename(bob, name);
  EXPECT_EQ(g_namelog->nameOffset, 0);  // the ring of five wrapped
  EXPECT_STREQ(g_namelog->name[0], "Frank");
  EXPECT_STREQ(g_namelog->name[1], "Alice");
}

TEST_F(NamelogTest, FindingPlayersWhoMayHaveLeft) {
  gentity_t *ann = Connect(0, "Ann", GUID_A);
  gentity_t *anna = Connect(1, "Anna", GUID_B);
  namelogEntry_t *annEntry = ann->client->pers.namelog;
  // Numbers below 64 are looked up as slots, those from 64 on as entry ids. Both names contain
  // ann, yet ^3ANN finds only Ann, as colour and case are ignored and an exact match beats a
  // partial one.
  const struct {
    const char *text;
    namelogEntry_t *found;
  } connected[] = {{"0", annEntry}, {"64", annEntry}, {"65", anna->client->pers.namelog}, {"2", nullptr},
                   {"63", nullptr}, {"66", nullptr}, {"", nullptr},
                   {"^3ANN", annEntry},  // the exact current name of a connected player wins
                   {"nn", nullptr}};     // two match: they are listed
  for (const auto &c : connected) EXPECT_EQ(admin_findnamelog(nullptr, c.text), c.found) << c.text;
  // Exactly one message is expected for all nine searches, so only the ambiguous nn prints a list.
  EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT),
            std::vector<std::string>{"print \"^764  ^30  10.0.0.1 '^7Ann^3'*\n^765  ^31  10.0.0.1 '^7Anna^3'*\n\n\""});

  Disconnect(ann);
  EXPECT_EQ(admin_findnamelog(nullptr, "0"), nullptr);  // slot 0 is nobody now
  EXPECT_EQ(admin_findnamelog(nullptr, "64"), annEntry);
  // The exact match needs a connected player. With Ann gone her name is a partial match again, and
  // Anna matches it as well.
  EXPECT_EQ(admin_findnamelog(nullptr, "ann"), nullptr);  // still both by name
}

TEST_F(NamelogTest, TheNamelogCommandListsAndFilters) {
  Connect(0, "Ann", GUID_A, "10.0.0.1");
  // Bob connects and leaves at once, so the list has one entry with a slot and one showing a dash.
  Disconnect(Connect(1, "Bob", GUID_B, "192.168.1.9"));
  // A plain number is the id to start from, and a negative one counts back from the end. With a
  // filter the total counts the matches only, and the range runs from the first id searched to the
  // last one shown: 64-65 for Bob, 64-64 for Ann. The /16 mask compares just the 192.168 part.
  const struct {
    const char *line;
    const char *page;
  } cases[] = {
      {"namelog", "^764  ^30  10.0.0.1 '^7Ann^3'*\n^765  -  192.168.1.9 '^7Bob^7'*\n"
                  "^3namelog: ^7showing 2 of 2 recent players 64-65.\n"},
      {"namelog 65", "^765  -  192.168.1.9 '^7Bob^7'*\n^3namelog: ^7showing 1 of 2 recent players 65-65.\n"},
      {"namelog -1", "^765  -  192.168.1.9 '^7Bob^7'*\n^3namelog: ^7showing 1 of 2 recent players 65-65.\n"},
      {"namelog 192.168.0.0/16",
       "^765  -  192.168.1.9 '^7Bob^7'*\n^3namelog: ^7showing 1 of 1 recent players 64-65 matching "
       "192.168.0.0/16.\n"},
      {"namelog ^2aN", "^764  ^30  10.0.0.1 '^7Ann^3'*\n^3namelog: ^7showing 1 of 1 recent players 64-64 matching "
                       "^2aN.\n"},
  };
  for (const auto &c : cases) {
    engine.serverCommands.clear();
    EXPECT_EQ(Run(nullptr, c.line), 1);
    EXPECT_EQ(engine.CommandsTo(SERVER_CONSOLE_CLIENT), std::vector<std::string>{std::string("print ") + G_QuoteString(c.page)}) << c.line;
  }
}

TEST_F(NamelogTest, NewEntriesStopAtThePoolsReserve) {
  // Ann's entry must exist before the pool is drained. Large blocks and then small ones bring the
  // free memory below the reserve plus one entry, where new entries are refused.
  Disconnect(Connect(0, "Ann", GUID_A));
  while (BG_MemoryFree() >= ADMIN_POOL_RESERVE + (int)sizeof(namelogEntry_t) + 64) BG_Alloc(16 * 1024);
  while (BG_MemoryFree() >= ADMIN_POOL_RESERVE + (int)sizeof(namelogEntry_t)) BG_Alloc(32);
  gclient_t *client = &g_clients[1];
  Zu_strncpyz(client->pers.guid, GUID_B, sizeof(client->pers.guid));
  // Attach is called directly, without a connect, so the refusal shows in its result and in the
  // null entry pointer.
  EXPECT_FALSE(G_NamelogAttach(client));
  EXPECT_EQ(client->pers.namelog, nullptr);
  // A returning player still has its entry.
  Zu_strncpyz(client->pers.guid, GUID_A, sizeof(client->pers.guid));
  // Finding the old entry by its GUID takes no memory, so it works even with the pool at its
  // reserve.
  EXPECT_TRUE(G_NamelogAttach(client));
}

}  // namespace
