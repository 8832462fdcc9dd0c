// The client lifecycle through the fake engine: connections and their refusals,
// begin, userinfo and names, disconnect, spawning, spawn points and corpses. The
// level is the game's own start over the shipped object and model files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "admin/g_admin.h"
#include "support/game_setup.h"
#include "support/trace_scene.h"

namespace fs = std::filesystem;

namespace {

// The level time at which the tests begin. Expected times are counted from it, such as an enter
// time of 1000.
#define LEVEL_START 1000
// The world entity comes first, then the two viewpoints. They lie far apart, at y -384 and 600, so
// an origin tells which of them a client was sent to. There are no spawn points here; a test that
// needs one adds it.
#define ENTITIES                                                                                    \
  "{ \"classname\" \"worldspawn\" }\n"                                                              \
  "{ \"classname\" \"pos_player_intermission\" \"origin\" \"0 -384 320\" \"angles\" \"30 90 0\" }\n" \
  "{ \"classname\" \"pos_alien_intermission\" \"origin\" \"0 600 200\" \"angles\" \"20 90 0\" }\n"

// Drives the game through vmMain with the engine's own client commands, and reads the effects from
// what the fake engine recorded: server commands, drops, configstrings and the log. Connect only
// brings a slot to connecting, and Begin puts the player into the level; Join does both and
// expects no refusal.
class ClientTest : public GameTest {
 protected:
  ClientTest() {
    const char *source = getenv("CDM_SOURCE_DIR");
    // An EXPECT and not an ASSERT, since a gtest ASSERT returns from the function, which a
    // constructor does not allow. The check below then keeps the null pointer away from the path.
    EXPECT_TRUE(source) << "CDM_SOURCE_DIR names the source tree";
    if (source)
      for (const char *folder : {"configs", "models"})
        fs::copy(fs::path(source) / "main" / folder, fs::path(engine.root) / folder, fs::copy_options::recursive);
    SetCvar("sv_maxclients", "16");
    // Follows the copy of the folders and the client limit, since the level reads both as it
    // starts.
    StartLevel(LEVEL_START, ENTITIES);
    // Drops what the start of the level sent and printed, so that the tests see only their own
    // output.
    engine.serverCommands.clear();
    engine.printed.clear();
  }

  // A public key of 512 hexadecimal digits, one for each n.
  static std::string Key(int n) {
    // Eight digits and the closing zero. With the 504 letters before them they make 512, and
    // Key(7) ends in 00000007.
    char tail[9];
    snprintf(tail, sizeof(tail), "%08x", n);
    return std::string(504, 'a') + tail;
  }
  // Connects the slot as the server does: the userinfo with the address the server
  // adds, the slot's own key unless the test set one.
  const char *Connect(int slot, const std::string &userinfo = "\\name\\Alice", bool firstTime = true) {
    engine.userinfo[slot] = userinfo + "\\ip\\10.0.0." + std::to_string(slot + 1);
    if (engine.pubkeys[slot].empty()) engine.pubkeys[slot] = Key(slot);
    // The game hands back a pointer in vmMain's integer result: null when the client is let in, or
    // else the text of the refusal.
    return (const char *)vmMain(GAME_CLIENT_CONNECT, slot, firstTime, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  gentity_t *Begin(int slot) {
    vmMain(GAME_CLIENT_BEGIN, slot, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return &g_entities[slot];
  }
  gentity_t *Join(int slot, const std::string &userinfo = "\\name\\Alice") {
    const char *refusal = Connect(slot, userinfo);
    // The text is streamed only when the check fails, and then the pointer is not null.
    EXPECT_EQ(refusal, nullptr) << refusal;
    return Begin(slot);
  }
  void UserinfoChanged(int slot, const std::string &userinfo) {
    engine.userinfo[slot] = userinfo + "\\ip\\10.0.0." + std::to_string(slot + 1);
    vmMain(GAME_CLIENT_USERINFO_CHANGED, slot, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  void Disconnect(int slot) { vmMain(GAME_CLIENT_DISCONNECT, slot, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
  std::string Log() const { return engine.ReadFile("games.log"); }
  std::string PlayerConfigstring(int slot) const { return engine.configstrings[CONFIGSTRING_PLAYERS + slot]; }
};

TEST_F(ClientTest, ConnectionsAreRefusedInOrder) {
  // Static because the service below takes a lambda without captures. The loop changes it from
  // case to case, and null means that nobody is banned.
  static const char *ban;
  g_services.admin_isbanned = [](gentity_t *, char *reason, int size) {
    if (ban) Zu_strncpyz(reason, ban, size);
    return ban != nullptr;
  };
  // The rows prove the order by failing several checks at once. The first has a short key, a ban
  // and a wrong password and is told of the key; the banned one has a wrong password too and is
  // told of the ban. The password is matched with its case, while "none" in either case means that
  // there is no password.
  struct Case {
    const char *what;
    std::string key;
    const char *banned, *password;
    std::string userinfo;
    const char *refusal;
  } cases[] = {
      {"a key of 511", Key(3).substr(1), "banned", "x", "\\name\\Ann", "Invalid pubkey key"},
      {"a key of 513", Key(3) + "0", nullptr, nullptr, "\\name\\Ann", "Invalid pubkey key"},
      {"banned", Key(3), "You are banned", "x", "\\name\\Ann", "You are banned"},
      {"wrong password", Key(3), nullptr, "Secret", "\\name\\Ann\\password\\secret", "Invalid password"},
      {"no password", Key(3), nullptr, "Secret", "\\name\\Ann", "Invalid password"},
      {"right password", Key(3), nullptr, "Secret", "\\name\\Ann\\password\\Secret", nullptr},
      {"none", Key(3), nullptr, "none", "\\name\\Ann", nullptr},
      {"NONE", Key(3), nullptr, "NONE", "\\name\\Ann", nullptr},
      {"malformed", Key(3), nullptr, nullptr, "\\name\\A;nn", "Illegal or malformed userinfo"},
      {"overlong", Key(3), nullptr, nullptr, std::string(1030, 'x'), "Illegal or malformed userinfo"},
  };
  for (const Case &c : cases) {
    ban = c.banned;
    SetCvar("g_password", c.password ? c.password : "");
    engine.pubkeys[3] = c.key;
    engine.drops.clear();
    engine.serverCommands.clear();
    const char *refusal = Connect(3, c.userinfo);
    EXPECT_STREQ(refusal, c.refusal) << c.what;
    // A refusal must leave the slot disconnected, or the next client could not take it as a free
    // one.
    EXPECT_EQ(g_clients[3].pers.connected, c.refusal ? CON_DISCONNECTED : CON_CONNECTING) << c.what;
    // Of these refusals only the malformed userinfo also drops the client and sends it a
    // disconnect command; the others just return their text.
    bool malformed = c.refusal && !strcmp(c.refusal, "Illegal or malformed userinfo");
    // Fatal, because the next lines read the first drop.
    ASSERT_EQ(engine.drops.size(), malformed ? 1u : 0u) << c.what;
    if (malformed) {
      EXPECT_EQ(engine.drops[0].reason, "dropped: illegal or malformed userinfo");
      EXPECT_EQ(engine.CommandsTo(3), std::vector<std::string>{"disconnect \"illegal or malformed userinfo\n\""});
    }
    // Gives the slot back after the accepted cases, so that each row begins with an unused one.
    Disconnect(3);
  }

  // An empty userinfo: the server never sends one, but the game refuses it too. The
  // slot stays free, so the next connection passes every check again.
  ban = nullptr;
  SetCvar("g_password", "");
  engine.pubkeys[3] = Key(3);
  engine.userinfo[3] = "";
  // Calls vmMain directly, because Connect would add the address and the userinfo would no longer
  // be empty.
  EXPECT_STREQ((const char *)vmMain(GAME_CLIENT_CONNECT, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
               "Empty (overflowed) userinfo");
  SetCvar("g_password", "Secret");
  // The missing password is noticed, so the connection after a refused one is checked from the
  // start and does not pass as a client already known.
  EXPECT_STREQ(Connect(3, "\\name\\Ann"), "Invalid password");
}

TEST_F(ClientTest, ADuplicateGuidIsRefusedUnlessItsHolderIsAGhost) {
  // The limit between a live holder and a ghost: at a ping of 998 the newcomer is refused and the
  // holder warned, while at 999 the holder is dropped and the newcomer let in.
  for (int ping : {998, 999}) {
    // One key for both slots gives both clients the same GUID, since the GUID is made from the
    // key.
    engine.pubkeys[1] = engine.pubkeys[2] = Key(7);
    Join(1, "\\name\\First");
    g_clients[1].ps.ping = ping;  // as the server writes it every frame
    engine.serverCommands.clear();
    const char *refusal = Connect(2, "\\name\\Second");
    if (ping == 998) {
      EXPECT_STREQ(refusal, "Duplicate GUID");
      EXPECT_EQ(engine.CommandsTo(1), std::vector<std::string>{"cp \"Your GUID is not secure\""});
      EXPECT_EQ(g_clients[1].pers.connected, CON_CONNECTED);
      EXPECT_TRUE(engine.drops.empty());
    } else {
      EXPECT_EQ(refusal, nullptr);
      ASSERT_EQ(engine.drops.size(), 1u);
      EXPECT_EQ(engine.drops[0].client, 1);
      EXPECT_EQ(engine.drops[0].reason, "Ghost");
      // The old holder is already gone when the connect call returns, so two clients never share
      // the GUID.
      EXPECT_EQ(g_clients[1].pers.connected, CON_DISCONNECTED);
      EXPECT_EQ(g_clients[2].pers.connected, CON_CONNECTING);
    }
    // Empties both slots for the next ping. The one that was refused or dropped is disconnected
    // already, and for it the call does nothing.
    Disconnect(1);
    Disconnect(2);
  }
}

TEST_F(ClientTest, AStaleEntityIsForcedOffBeforeTheSlotIsTaken) {
  // An entity in use whose client never connected, as if its disconnect had been missed. It is
  // linked too, so the test can see that it is taken out of the world and not only marked as free.
  g_entities[5].inuse = true;
  trap_LinkEntity(&g_entities[5]);
  EXPECT_EQ(Connect(5, "\\name\\Eve"), nullptr);
  EXPECT_NE(Log().find("Forcing disconnect on active client: 5\n"), std::string::npos);
  EXPECT_FALSE(g_entities[5].inuse);
  EXPECT_FALSE(g_entities[5].r.linked);
  EXPECT_EQ(g_clients[5].pers.connected, CON_CONNECTING);
}

TEST_F(ClientTest, APlayerConnectsBeginsAtTheIntermissionPointAndLeaves) {
  SetCvar("g_mapStartupMessage", "Welcome");
  // Connect gives a slot without a key its own, Key(0) here, so the GUID can be worked out before
  // the client connects.
  std::string guid = FakeEngine::Fingerprint(Key(0));
  ASSERT_EQ(Connect(0, "\\name\\Alice"), nullptr);
  EXPECT_EQ(g_clients[0].pers.guid, guid);
  // Client -1 stands for commands sent to everybody.
  EXPECT_EQ(engine.CommandsTo(-1), std::vector<std::string>{"print_tr \"$1$^7 connected\n\" Alice"});
  EXPECT_EQ(PlayerConfigstring(0), "n\\Alice\\t\\0\\model\\bulwark/default\\ig\\0000000000000000\\v\\");
  EXPECT_NE(Log().find("ClientConnect: 0 [10.0.0.1] (" + guid + ") \"Alice\" \"Alice\"\n"), std::string::npos);

  // Forgets the messages of the connection, so that the lists below hold only what begin sends.
  engine.serverCommands.clear();
  gentity_t *ent = Begin(0);
  gclient_t *client = ent->client;
  EXPECT_EQ(client->pers.connected, CON_CONNECTED);
  EXPECT_EQ(client->pers.enterTime, LEVEL_START);
  EXPECT_TRUE(ent->inuse);
  EXPECT_STREQ(ent->classname, "player");
  EXPECT_EQ(client->sess.spectatorState, SPECTATOR_FREE);
  EXPECT_EQ(client->ps.persistant[PERS_SPECSTATE], SPECTATOR_FREE);
  // The origin and angles are those of pos_player_intermission in the entity string, since a
  // newcomer has neither a team nor a body.
  EXPECT_EQ(client->ps.origin[0], 0.0f);
  EXPECT_EQ(client->ps.origin[1], -384.0f);
  EXPECT_EQ(client->ps.origin[2], 320.0f);
  EXPECT_FLOAT_EQ(client->ps.viewangles[PITCH], 30.0f);
  EXPECT_FLOAT_EQ(client->ps.viewangles[YAW], 90.0f);
  EXPECT_FALSE(ent->r.linked);  // a spectator is in no one's way
  EXPECT_EQ(engine.CommandsTo(-1), std::vector<std::string>{"print_tr \"$1$^7 entered the game\n\" Alice"});
  std::vector<std::string> own = engine.CommandsTo(0);
  // Fatal, because the next checks index the first three commands.
  ASSERT_GE(own.size(), 3u);
  EXPECT_EQ(own[0], "cpd 5000 Welcome");
  // The player commands it may use, then the admin commands.
  EXPECT_EQ(own[1].compare(0, 12, "cmds a asay "), 0) << own[1];
  EXPECT_EQ(own[2].compare(0, 4, "cmds"), 0);
  EXPECT_NE(Log().find("ClientBegin: 0\n"), std::string::npos);
  EXPECT_EQ(level.numConnectedClients, 1);

  // Leaving: the player's configstring, the ignore lists that named it, the log.
  Join(1, "\\name\\Bob");
  // Bob ignores slot 0. The entry must go when slot 0 leaves, or the next player to take that slot
  // would be ignored in its place.
  G_ClientListAdd(&g_clients[1].sess.ignoreList, 0);
  Disconnect(0);
  EXPECT_EQ(PlayerConfigstring(0), "");
  EXPECT_FALSE(G_ClientListHas(&g_clients[1].sess.ignoreList, 0));
  EXPECT_FALSE(ent->inuse);
  EXPECT_STREQ(ent->classname, "disconnected");
  EXPECT_EQ(client->pers.connected, CON_DISCONNECTED);
  EXPECT_NE(Log().find("ClientDisconnect: 0 [10.0.0.1] (" + guid + ") \"Alice\"\n"), std::string::npos);
  // Bob alone is left. The second disconnect below must not lower the count again, which it would
  // if the call did not notice that the slot is already empty.
  EXPECT_EQ(level.numConnectedClients, 1);
  Disconnect(0);  // a second time: nothing
  EXPECT_EQ(level.numConnectedClients, 1);
}

TEST_F(ClientTest, APlayerInTheWorldLeavesAnEventWhereItStood) {
  gentity_t *ent = Join(4, "\\name\\Dan");
  ent->client->sess.spectatorState = SPECTATOR_NOT;  // as a spawned player
  VectorSet(ent->client->ps.origin, 10.5f, 20.0f, 30.0f);
  // A new entity takes the next number when no freed one is used again, so the count before the
  // call is the index of the entity that the call makes. The corpse test finds its bodies in the
  // same way.
  int before = level.num_entities;
  Disconnect(4);
  ASSERT_EQ(level.num_entities, before + 1);
  gentity_t *tent = &g_entities[before];
  // An entity that exists only to carry an event has the event's number added to ENT_EVENTS as its
  // type.
  EXPECT_EQ(tent->s.eType, ENT_EVENTS + EV_PLAYER_TELEPORT_OUT);
  EXPECT_EQ(tent->s.clientNum, 4);
  EXPECT_EQ(tent->s.pos.trBase[1], 20.0f);
  // Pins the number itself, so that an event added before this one in the list is noticed.
  EXPECT_EQ(EV_PLAYER_TELEPORT_OUT, 32);
}

TEST_F(ClientTest, NamesAreCleanedOrReplacedByTheUnnamedName) {
  SetCvar("g_unnamedNumbering", "0");
  // "dance" is the only emoticon the level knows, so [other] in the table is plain text and keeps
  // its single bracket.
  level.emoticonCount = 1;
  Zu_strncpyz(level.emoticons[0], "dance", sizeof(level.emoticons[0]));
  struct Case {
    const char *in;
    // The size counts the closing zero. In 4 bytes "ab^1" has one byte left after "ab", too little
    // for a colour, and gives "ab"; in 5 bytes "xy[dance]" has just enough for the doubled bracket
    // and gives "xy[[".
    int size;
    bool emoticons;
    const char *out;
  } cases[] = {
      {"Alice", MAX_NETNAME, true, "Alice"},
      {"   \x01 Al\x7f\x02ice", MAX_NETNAME, true, "Al\x7fice"},  // leading spaces and control bytes
      {"^1Red^7", MAX_NETNAME, true, "^1Red^7"},
      {"^1   Red", MAX_NETNAME, true, "^1Red"},                    // spaces after a colour still lead
      {"ab^1", 4, true, "ab"},                                     // a colour needs 3 bytes of room
      {"ab^1c", 5, true, "ab^1"},
      {"a     b  c", MAX_NETNAME, true, "a   b  c"},               // the fourth space in a row goes
      {"ab\xc3\xa9", 4, true, "ab"},                               // UTF-8 only as whole sequences
      {"ab\xc3\xa9", 5, true, "ab\xc3\xa9"},
      {"ab\xee\x08\xa9" "c", MAX_NETNAME, true, "abc"},  // a broken sequence hides no control byte
      {"\xee", MAX_NETNAME, true, "UnnamedPlayer"},      // nor counts as a letter
      {"\xe8 n", MAX_NETNAME, true, "n"},                 // nor starts the name
      {"x[dan\x01" "ce]", MAX_NETNAME, false, "x[[dance]"},  // what a dropped byte parts is read whole
      {"x[dance]", MAX_NETNAME, true, "x[dance]"},
      {"x[dance]", MAX_NETNAME, false, "x[[dance]"},
      {"x[[dance]", MAX_NETNAME, false, "x[[dance]"},              // escaped already
      {"x[other]", MAX_NETNAME, false, "x[other]"},
      {"xy[dance]", 4, false, "xy"},                               // no room for both brackets
      {"xy[dance]", 5, false, "xy[["},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", MAX_NETNAME, true, "UnnamedPlayer"},  // 40 letters
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", MAX_NETNAME, true, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
      {"a//b", MAX_NETNAME, true, "UnnamedPlayer"},
      {"a/*b", MAX_NETNAME, true, "UnnamedPlayer"},
      {"[SKIPNOTIFY]bob", MAX_NETNAME, true, "UnnamedPlayer"},
      {"     ", MAX_NETNAME, true, "UnnamedPlayer"},
      {"^1^2", MAX_NETNAME, true, "UnnamedPlayer"},
      {"1234 !?", MAX_NETNAME, true, "UnnamedPlayer"},             // no letter
      {"\xd0\x96", MAX_NETNAME, true, "\xd0\x96"},                 // a letter beyond ASCII
  };
  for (const Case &c : cases) {
    SetCvar("g_emoticonsAllowedInNames", c.emoticons ? "1" : "0");
    // The buffer has the full length in all cases, and the smaller sizes are only told to the
    // function.
    char out[MAX_NETNAME];
    G_ClientCleanName(c.in, out, c.size, &g_clients[0]);
    EXPECT_STREQ(out, c.out) << c.in << " in " << c.size;
  }
}

TEST_F(ClientTest, UnnamedPlayersAreNumberedFromTheCvarOrTheLevelsCounter) {
  SetCvar("g_unnamedNumbering", "1");
  // "//" is a name that cleaning refuses, and the UnnamedPlayer of the next client counts as no
  // name of its own. Both therefore draw a number, 1 and 2, and leave the cvar at 3 for the next.
  Join(0, "\\name\\//");
  Join(1, "\\name\\UnnamedPlayer");
  EXPECT_STREQ(g_clients[0].pers.netname, "UnnamedPlayer#1");
  EXPECT_STREQ(g_clients[1].pers.netname, "UnnamedPlayer#2");
  EXPECT_EQ(engine.CvarString("g_unnamedNumbering"), "3");

  // A number still carried is passed over, even when the cvar points at it.
  SetCvar("g_unnamedNumbering", "2");
  // The cvar says 2, which slot 1 carries, so the search goes on to 3 and stores 4.
  Join(2, "\\name\\ ");
  EXPECT_STREQ(g_clients[2].pers.netname, "UnnamedPlayer#3");
  EXPECT_EQ(engine.CvarString("g_unnamedNumbering"), "4");

  // Negative: the level's own counter, which the cvar never sees; a prefix of our own.
  SetCvar("g_unnamedNumbering", "-1");
  SetCvar("g_unnamedNamePrefix", "Guest_");
  Join(3, "\\name\\ ");
  Join(4, "\\name\\Guest_77");  // the prefix marks an automatic name
  EXPECT_STREQ(g_clients[3].pers.netname, "Guest_4");  // 1..3 are carried
  // The 77 that the client asked for is not kept: an automatic name is always given anew, and 5
  // follows the 4 just handed out.
  EXPECT_STREQ(g_clients[4].pers.netname, "Guest_5");
  EXPECT_EQ(engine.CvarString("g_unnamedNumbering"), "-1");
  // The colour in front is skipped before the prefix is compared.
  EXPECT_TRUE(G_IsUnnamed("^1Guest_x"));
  // The standard name still counts as unnamed while another prefix is set, and case does not
  // matter.
  EXPECT_TRUE(G_IsUnnamed("unnamedplayer"));
  SetCvar("g_unnamedNumbering", "0");
  // With numbering at 0 the prefix set above is not used, so Guest_x is a name like others and the
  // unnamed one has no number.
  EXPECT_FALSE(G_IsUnnamed("Guest_x"));
  EXPECT_STREQ(G_UnnamedClientName(&g_clients[3]), "UnnamedPlayer");
}

TEST_F(ClientTest, NameChangesAreLimitedAndARefusalPutsTheOldNameBack) {
  gentity_t *ent = Join(2, "\\name\\Carol");
  // This entry holds the mute and the time of the last name change, which the checks below read
  // and set.
  namelogEntry_t *entry = ent->client->pers.namelog;
  ASSERT_NE(entry, nullptr);
  SetCvar("g_maxNameChanges", "2");
  // The rows share one client and build on each other. The change at 2000 is accepted; at 7000
  // exactly 5000 ms have passed, which is still too soon, and 7001 is accepted. The refused try
  // neither counts nor restarts the wait. At 20000 the wait is long over, but two changes are used
  // up.
  struct Case {
    int time;
    bool muted;
    const char *name, *refusal;
  } cases[] = {
      {2000, false, "Carol2", nullptr},
      {7000, false, "Carol3", "print_tr \"Name change spam protection (g_minNameChangePeriod = $1$)\n\" 5"},
      {7001, false, "Carol3", nullptr},
      {20000, false, "Carol4", "print_tr \"Maximum name changes reached (g_maxNameChanges = $1$)\n\" 2"},
  };
  for (const Case &c : cases) {
    level.levelTime = c.time;
    engine.serverCommands.clear();
    // A copy, because the name in the client is changed in place by the call.
    std::string before = ent->client->pers.netname;
    UserinfoChanged(2, std::string("\\name\\") + c.name);
    if (c.refusal) {
      EXPECT_EQ(engine.CommandsTo(2), std::vector<std::string>{c.refusal}) << c.time;
      EXPECT_EQ(ent->client->pers.netname, before);
      // The old name goes back into the engine's userinfo as well, so the two do not drift apart
      // after a refusal.
      EXPECT_STREQ(Info_ValueForKey(engine.userinfo[2].c_str(), "name"), before.c_str());
    } else {
      EXPECT_STREQ(ent->client->pers.netname, c.name) << c.time;
      EXPECT_EQ(entry->nameChangeTime, c.time);
    }
  }
  EXPECT_NE(Log().find("ClientRename: 2 [10.0.0.3] (" + std::string(ent->client->pers.guid) +
                       ") \"Carol\" -> \"Carol2\" \"Carol2\"\n"),
            std::string::npos);

  // Muted, or a name the administration refuses.
  SetCvar("g_maxNameChanges", "0");
  // The limit of changes has just been set to 0, which lifts it. Without that Carol5 would be
  // refused for the number of changes and the mute would not be tested.
  entry->muted = 1;
  engine.serverCommands.clear();
  UserinfoChanged(2, "\\name\\Carol5");
  EXPECT_EQ(engine.CommandsTo(2),
            std::vector<std::string>{"print_tr \"You cannot change your name while you are muted\n\""});
  entry->muted = 0;
  engine.serverCommands.clear();
  // The level time is still 20000, far beyond the last change at 7001, so only the name itself can
  // be the reason for the refusal.
  UserinfoChanged(2, "\\name\\console");
  EXPECT_EQ(engine.CommandsTo(2),
            std::vector<std::string>{"print_tr \"$1t$ $2$\n\" \"This name is not allowed:\" console"});
  EXPECT_STREQ(ent->client->pers.netname, "Carol3");

  // A player that connects under a refused name gets the unnamed one.
  SetCvar("g_unnamedNumbering", "0");
  Join(3, "\\name\\console");
  EXPECT_STREQ(g_clients[3].pers.netname, "UnnamedPlayer");
  // A client that is only connecting has no old name to put back, so the name in its userinfo ends
  // up empty.
  EXPECT_STREQ(Info_ValueForKey(engine.userinfo[3].c_str(), "name"), "");
}

TEST_F(ClientTest, TheUserinfoSetsOptionsAndThePlayersConfigstring) {
  // A null configstring in a row means that it is not checked. Fly speeds that are negative,
  // infinite or no number fall back to 700, the same as when none is given, while a number that is
  // too large is cut to 65535.
  struct Case {
    std::string userinfo;
    int pclass;
    int state;
    float flySpeed;
    bool unlagged;
    const char *configstring;
  } cases[] = {
      {"\\name\\A\\voice\\gravel", CLS_SPECTATOR, 0, 700.0f, true,
       "n\\A\\t\\0\\model\\bulwark/default\\ig\\0000000000000000\\v\\gravel"},
      {"\\name\\A\\cg_wwFollow\\1\\cg_wwToggle\\2\\cg_sprintToggle\\1\\cg_unlagged\\1", CLS_HUMAN_BASE,
       PS_WALLCLIMBINGFOLLOW | PS_WALLCLIMBINGTOGGLE | PS_SPRINTTOGGLE, 700.0f, true, nullptr},
      {"\\name\\A\\cg_unlagged\\0\\cg_flySpeed\\250.5", CLS_LEVEL0, PS_NONSEGMODEL, 250.5f, false, nullptr},
      {"\\name\\A\\cg_flySpeed\\nan", CLS_SPECTATOR, 0, 700.0f, true, nullptr},
      {"\\name\\A\\cg_flySpeed\\-5", CLS_SPECTATOR, 0, 700.0f, true, nullptr},
      {"\\name\\A\\cg_flySpeed\\inf", CLS_SPECTATOR, 0, 700.0f, true, nullptr},
      {"\\name\\A\\cg_flySpeed\\99999", CLS_SPECTATOR, 0, 65535.0f, true, nullptr},
  };
  gentity_t *ent = Join(6, "\\name\\A");
  for (const Case &c : cases) {
    // The class is set before the userinfo is read, because the model and the flag for one-piece
    // models follow from it.
    ent->client->pers.classSelection = c.pclass;
    UserinfoChanged(6, c.userinfo);
    // Compares the whole state, so options from the row before must be gone: the second row turns
    // three flags on and the third, which does not name them, has none of them left.
    EXPECT_EQ(ent->client->ps.persistant[PERS_STATE], c.state) << c.userinfo;
    EXPECT_EQ(ent->client->pers.flySpeed, c.flySpeed) << c.userinfo;
    EXPECT_EQ(ent->client->pers.useUnlagged, c.unlagged) << c.userinfo;
    if (c.configstring) EXPECT_EQ(PlayerConfigstring(6), c.configstring);
  }
  // A class's own model: the human's is in segments, the dretch's one piece.
  ent->client->pers.classSelection = CLS_HUMAN_BASE;
  UserinfoChanged(6, "\\name\\A");
  EXPECT_EQ(PlayerConfigstring(6), std::string("n\\A\\t\\0\\model\\") + BG_ClassModel(CLS_HUMAN_BASE)->model +
                                       "/default\\ig\\0000000000000000\\v\\");

  // The overlay: off by "0", on only when it was off.
  UserinfoChanged(6, "\\name\\A\\teamoverlay\\1");
  // Turning the overlay on stores a time one millisecond before the present one, 999 here, so that
  // it is not 0, which stands for off.
  EXPECT_EQ(ent->client->pers.teamInfo, LEVEL_START - 1);
  // A value that the game would not choose here. It must survive a second "1", because setting the
  // time again with each userinfo would disturb an overlay that is on already.
  ent->client->pers.teamInfo = 5000;
  UserinfoChanged(6, "\\name\\A\\teamoverlay\\1");
  EXPECT_EQ(ent->client->pers.teamInfo, 5000);
  UserinfoChanged(6, "\\name\\A\\teamoverlay\\0");
  EXPECT_EQ(ent->client->pers.teamInfo, 0);
}

TEST_F(ClientTest, CreditsStayWithinTheTeamsPurse) {
  // The cap is 3600 for aliens and 2000 for the others: 3500 and 400 stop at 3600. A purse already
  // above its cap is not cut, so 2100 stays 2100 with the cap, and reaches 2200 without it. Taking
  // 400 from 100 stops at 0.
  struct Case {
    int team, credits;
    short amount;
    bool cap;
    int expected;
  } cases[] = {
      {TEAM_ALIENS, 3500, 400, true, 3600},  {TEAM_ALIENS, 3600, 400, true, 3600},
      {TEAM_HUMANS, 2100, 100, true, 2100},  {TEAM_HUMANS, 2100, 100, false, 2200},
      {TEAM_HUMANS, 1900, 500, true, 2000},  {TEAM_NONE, 1900, 500, true, 2000},
      {TEAM_HUMANS, 100, -400, true, 0},     {TEAM_ALIENS, 100, -40, false, 60},
  };
  for (const Case &c : cases) {
    // The slot is never connected; adding credits needs only the client's own fields.
    gclient_t *client = &g_clients[9];
    client->pers.team = c.team;
    client->pers.credit = c.credits;
    level.levelTime = 4242;
    G_AddCredits(client, c.amount, c.cap);
    EXPECT_EQ(client->pers.credit, c.expected) << c.team << " " << c.credits << " " << c.amount;
    EXPECT_EQ(client->ps.persistant[PERS_CREDIT], c.expected);
    // The time of the change is noted even where the sum stays as it was, as in the row that
    // begins at 3600.
    EXPECT_EQ(client->pers.infoChangeTime, 4242);
  }
}

// Spawning, spawn points and corpses over a floor at height 0.
class SpawnTest : public ClientTest {
 protected:
  // The base class has started the level by now. The floor gives the traces of the spawn and
  // corpse tests something to hit.
  SpawnTest() : scene(engine) { scene.AddFloor(0.0f); }
  // A built spawn buildable of the type standing on the floor.
  gentity_t *SpawnBuildable(int type, float x, float y) {
    gentity_t *ent = G_Spawn();
    const buildableAttr_t *attr = BG_BuildableAttrs(type);
    ent->classname = attr->entityName;
    ent->s.eType = ENT_BUILDABLE;
    ent->s.modelindex = type;
    ent->buildableTeam = attr->team;
    ent->spawned = true;
    ent->health = attr->health;
    // Standing on the world is one of the conditions for being chosen as a spawn. The test of the
    // nearest spawn takes them away one by one.
    ent->s.groundEntityNum = ENTITYNUM_WORLD;
    VectorSet(ent->s.origin2, 0.0f, 0.0f, 1.0f);
    VectorSet(ent->s.angles, 0.0f, 90.0f, 0.0f);
    BG_BuildableBounds(type, ent->r.mins, ent->r.maxs);
    // Lifts the origin by the part of the box that lies below it, so that the bottom of the box
    // touches the floor at height 0.
    vec3_t origin = {x, y, -ent->r.mins[2]};
    G_SetOrigin(ent, origin);
    ent->r.contents = CONTENTS_BODY;
    // Linked last, when the bounds, origin and contents are those that traces should find.
    trap_LinkEntity(ent);
    return ent;
  }
  // A client on the team with the class chosen, ready to come out of a spawn.
  gentity_t *Chosen(int slot, int team, int pclass, int item = WPN_NONE) {
    gentity_t *ent = Join(slot, "\\name\\P" + std::to_string(slot));
    // Set after Join, so that connecting and beginning cannot overwrite the choice. Nothing is
    // spawned here: the caller does that with ClientSpawn or through a queue.
    ent->client->pers.team = team;
    ent->client->pers.classSelection = pclass;
    ent->client->pers.humanItemSelection = item;
    ent->client->sess.spectatorState = SPECTATOR_NOT;
    return ent;
  }

  TraceScene scene;
};

TEST_F(SpawnTest, ASpawnKeepsWhatOutlivesABodyAndClearsTheRest) {
  SetCvar("g_inactivity", "30");
  gentity_t *ent = Join(3, "\\name\\Kim");
  gclient_t *client = ent->client;
  // Join has already spawned the client once, as a spectator, so the count and the teleport bit
  // are compared with what they were and not with fixed values.
  int spawns = client->ps.persistant[PERS_SPAWN_COUNT];
  bool teleport = client->ps.eFlags & EF_TELEPORT_BIT;
  // From here to the flags and credits below, the client gets values that a fresh one would not
  // have. After the spawn a value either still stands or is back at its start, which shows to
  // which group it belongs.
  client->ps.ping = 55;
  client->ps.eventSequence = 9;
  client->ps.persistant[PERS_SCORE] = 12;
  client->ps.eFlags |= EF_FIRING | EF_DEAD;
  client->ps.stats[STAT_STATE] = SS_POISONED;
  client->noclip = true;
  client->cliprcontents = 0;
  ent->r.contents = 0;
  client->pers.credit = 300;
  client->sess.spectatorClient = 5;
  client->damage_blood = 40;
  client->lastCombatTime = 900;
  client->unlaggedHist[7].used = true;
  // Of these two flags only god mode outlives the spawn.
  ent->flags = FL_GODMODE | FL_NO_KNOCKBACK;
  ent->credits[2] = 77;
  level.levelTime = 5000;

  // No spawn, origin or angles: the client has no class, so it comes out at a viewpoint and needs
  // none of them.
  ClientSpawn(ent, nullptr, nullptr, nullptr);
  EXPECT_EQ(client->ps.ping, 55);
  EXPECT_EQ(client->ps.eventSequence, 9);
  EXPECT_EQ(client->ps.persistant[PERS_SCORE], 12);
  EXPECT_EQ(client->ps.persistant[PERS_SPAWN_COUNT], spawns + 1);
  // An exact comparison: the firing and dead flags are gone, and the teleport bit is the only one
  // that may be left. Turning it over tells the other side that the player jumped and did not
  // move.
  EXPECT_EQ(client->ps.eFlags, teleport ? 0 : EF_TELEPORT_BIT);
  EXPECT_EQ(client->pers.credit, 300);
  EXPECT_TRUE(client->noclip);
  EXPECT_EQ(client->cliprcontents, CONTENTS_BODY);  // the body's contents wait for the end of noclip
  EXPECT_EQ(ent->r.contents, 0);
  EXPECT_EQ(client->sess.spectatorClient, -1);
  EXPECT_EQ(client->sess.spectatorState, SPECTATOR_FREE);
  EXPECT_EQ(client->ps.stats[STAT_STATE], 0);
  EXPECT_EQ(client->damage_blood, 0);
  EXPECT_EQ(client->lastCombatTime, 0);
  EXPECT_FALSE(client->unlaggedHist[7].used);
  EXPECT_EQ(ent->flags, FL_GODMODE);
  EXPECT_EQ(ent->credits[2], 0);
  EXPECT_EQ(client->airOutTime, 5000 + SPAWN_AIR_TIME);
  // The 30 seconds of the cvar after the spawn at 5000.
  EXPECT_EQ(client->inactivityTime, 35000);
  EXPECT_EQ(client->respawnTime, 5000);
  // The command time is set 100 ms back, so that the think run within the spawn has some time to
  // work through.
  EXPECT_EQ(client->ps.commandTime, 4900);
  EXPECT_EQ(client->lastCmdTime, 5000);  // the one think ran
  EXPECT_EQ(client->ps.pm_time, 100);
  EXPECT_EQ(client->ps.pm_flags & (PMF_TIME_KNOCKBACK | PMF_RESPAWNED), PMF_TIME_KNOCKBACK | PMF_RESPAWNED);
  EXPECT_EQ(client->ps.stats[STAT_STAMINA], 2000);
  EXPECT_EQ(client->ps.stats[STAT_MAX_HEALTH], 100);
  EXPECT_EQ(ent->health, 100);
  EXPECT_EQ(client->ps.stats[STAT_WEAPON], WPN_NONE);
  EXPECT_EQ(client->ps.weapon, 1);  // no weapon held
  EXPECT_EQ(client->ps.torsoAnim, 23);
  EXPECT_EQ(client->ps.legsAnim, 34);
  EXPECT_FALSE(ent->takedamage);
  EXPECT_EQ(ent->clipmask, 0x2010001);

  // Every spawn toggles the teleport bit.
  ClientSpawn(ent, nullptr, nullptr, nullptr);
  EXPECT_EQ(client->ps.eFlags, teleport ? EF_TELEPORT_BIT : 0);
  EXPECT_EQ(client->ps.persistant[PERS_SPAWN_COUNT], spawns + 2);

  // A team member without a class waits at its team's viewpoint.
  client->pers.team = TEAM_ALIENS;
  ClientSpawn(ent, nullptr, nullptr, nullptr);
  EXPECT_EQ(client->sess.spectatorState, SPECTATOR_LOCKED);
  // The y of pos_alien_intermission, where the free spectator's point lies at -384.
  EXPECT_EQ(client->ps.origin[1], 600.0f);
  EXPECT_FLOAT_EQ(client->ps.viewangles[PITCH], 20.0f);
}

TEST_F(SpawnTest, PlayersComeOutOfTheirSpawnsEquipped) {
  // Static so that the lambda, which captures nothing, can reach it. Only forced animations are
  // noted, and the others are left out.
  static std::vector<int> animated;
  g_services.G_PlayBuildableAnimation = [](gentity_t *ent, int animation, bool force) {
    if (force) animated.push_back(animation);
  };
  // Humans get their starting item as weapon and a medkit, aliens the weapon of their class and no
  // medkit. The normal matters only for eggs, which can hang on a wall.
  struct Case {
    int team, pclass, item;
    int buildable;
    float normalZ;  // of the egg
    int weapon;
    bool medkit;
  } cases[] = {
      {TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE, BLD_TELENODE, 1.0f, WPN_RIFLE, true},
      {TEAM_HUMANS, CLS_HUMAN_BASE, WPN_CKIT, BLD_TELENODE, 1.0f, WPN_CKIT, true},
      {TEAM_ALIENS, CLS_LEVEL0, WPN_NONE, BLD_EGGPOD, 1.0f, WPN_LEVEL0, false},
      {TEAM_ALIENS, CLS_BUILDER, WPN_NONE, BLD_EGGPOD, 0.0f, WPN_ABUILD, false},  // an egg on a wall
  };
  for (const Case &c : cases) {
    gentity_t *spot = SpawnBuildable(c.buildable, 0.0f, 200.0f);
    spot->s.origin2[2] = c.normalZ;
    // Keeps the normal one unit long: a z of 1 gives (0, 0, 1), a z of 0 gives (1, 0, 0), the
    // normal of an egg on a wall.
    spot->s.origin2[0] = 1.0f - c.normalZ;
    gentity_t *ent = Chosen(1, c.team, c.pclass, c.item);
    gclient_t *client = ent->client;
    const weaponAttr_t *weapon = BG_WeaponAttrs(c.weapon);
    vec3_t origin = {0.0f, 240.0f, 30.0f}, angles = {0.0f, 90.0f, 0.0f};
    animated.clear();
    // Read after Chosen, because joining may add events of its own.
    int events = client->ps.eventSequence;

    ClientSpawn(ent, spot, origin, angles);
    EXPECT_EQ(client->sess.spectatorState, SPECTATOR_NOT);
    EXPECT_EQ(animated, std::vector<int>{BANIM_SPAWN1});
    // The countdown that keeps the buildable from letting the next player out at once; while it
    // runs, the buildable is not chosen.
    EXPECT_EQ(spot->clientSpawnTime, 10000);
    EXPECT_EQ(client->ps.stats[STAT_WEAPON], c.weapon) << c.pclass;
    EXPECT_EQ(client->ps.ammo, weapon->maxAmmo);
    EXPECT_EQ(client->ps.clips, weapon->maxClips);
    EXPECT_EQ(BG_HasUpgrade(UPG_MEDKIT, client->ps.stats), c.medkit);
    EXPECT_EQ(client->ps.stats[STAT_CLASS], c.pclass);
    EXPECT_EQ(client->ps.stats[STAT_TEAM], c.team);
    EXPECT_EQ(client->ps.stats[STAT_MAX_HEALTH], BG_ClassAttrs(c.pclass)->health);
    EXPECT_EQ(ent->health, BG_ClassAttrs(c.pclass)->health);
    EXPECT_EQ(client->ps.weapon, c.weapon);
    // The given yaw of 90 is turned by 180, which makes 270.
    EXPECT_FLOAT_EQ(client->ps.viewangles[YAW], 270.0f);  // facing away from the spawn
    EXPECT_TRUE(ent->takedamage);
    EXPECT_TRUE(ent->r.linked);
    EXPECT_EQ(ent->r.svFlags & SVF_CLIENTSINRANGE, SVF_CLIENTSINRANGE);
    EXPECT_EQ(ent->r.clientRadius, 1000.0f);
    EXPECT_EQ(ent->r.currentOrigin[1], 240.0f);
    vec3_t mins, maxs;
    BG_ClassBounds(c.pclass, mins, maxs, nullptr, nullptr, nullptr);
    EXPECT_EQ(ent->r.mins[2], mins[2]);
    EXPECT_EQ(ent->r.maxs[2], maxs[2]);
    if (c.team == TEAM_HUMANS) {
      EXPECT_EQ(client->ps.weaponstate, WEAPON_READY);
      EXPECT_EQ(client->ps.eventSequence, events);
      continue;
    }
    // Out of the egg: along its normal when it points up, and along the view.
    ASSERT_EQ(client->ps.eventSequence, events + 1);
    // The events lie in a ring, so the place of the new one is the old sequence masked by the
    // length less one.
    EXPECT_EQ(client->ps.events[events & (MAX_PS_EVENTS - 1)], EV_PLAYER_RESPAWN);
    EXPECT_EQ(EV_PLAYER_RESPAWN, 30);
    if (c.normalZ > 0.0f) {
      EXPECT_NEAR(client->ps.velocity[0], 0.0f, 1e-3f);
      // At a yaw of 270 the view points along -y, hence the -50 there, while the 150 upwards come
      // from the egg's normal.
      EXPECT_NEAR(client->ps.velocity[1], -50.0f, 1e-3f);
      EXPECT_NEAR(client->ps.velocity[2], 150.0f, 1e-3f);
    } else {
      // An egg on a wall gives no push at all, not even along the view.
      EXPECT_EQ(VectorMagnitude(client->ps.velocity), 0.0f);
    }
    Disconnect(1);
  }
}

TEST_F(SpawnTest, EvolvingInPlaceKeepsTheShareOfHealth) {
  struct Case {
    // The share of full health that the player had before it evolved. A share of 0 still gives 1
    // health, since a living player must not come out of the change dead.
    float fraction;
    int health;
  } cases[] = {{0.5f, BG_ClassAttrs(CLS_LEVEL2)->health / 2}, {1.0f, BG_ClassAttrs(CLS_LEVEL2)->health}, {0.0f, 1}};
  for (const Case &c : cases) {
    gentity_t *ent = Chosen(2, TEAM_ALIENS, CLS_LEVEL2);
    ent->client->pers.evolveHealthFraction = c.fraction;
    vec3_t origin = {0.0f, 0.0f, 40.0f}, angles = {0.0f, 45.0f, 0.0f};
    int events = ent->client->ps.eventSequence;
    // The player is passed as its own spawn, which is how a change of class on the spot is told
    // from coming out of a buildable.
    ClientSpawn(ent, ent, origin, angles);
    EXPECT_EQ(ent->health, c.health) << c.fraction;
    EXPECT_EQ(ent->client->ps.stats[STAT_HEALTH], c.health);
    EXPECT_FLOAT_EQ(ent->client->ps.viewangles[YAW], 45.0f);  // the body turns nowhere
    ASSERT_EQ(ent->client->ps.eventSequence, events + 1);
    EXPECT_EQ(ent->client->ps.events[events & (MAX_PS_EVENTS - 1)], EV_ALIEN_EVOLVE);
    vec3_t up = {0.0f, 0.0f, 1.0f};
    // The event carries a direction packed into one byte; here it is straight up.
    EXPECT_EQ(ent->client->ps.eventParms[events & (MAX_PS_EVENTS - 1)], Zu_DirectionToByte(up));
    EXPECT_EQ(EV_ALIEN_EVOLVE, 63);
  }

  // A class chosen but nowhere to come out: the level cannot go on.
  gentity_t *ent = Chosen(2, TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE);
  // The game raises an error that would end the level. The wrapper catches it and keeps the text,
  // so the test can go on.
  GameError error = CatchGameError([&] { ClientSpawn(ent, nullptr, nullptr, nullptr); });
  EXPECT_TRUE(error.raised);
  EXPECT_EQ(error.text, "ClientSpawn: spawn is NULL");
}

TEST_F(SpawnTest, TheNearestUsableSpawnBuildableIsChosen) {
  // Set by hand because nothing counts the spawns here. G_SelectSpawnPoint gives up at once when
  // the number is 0, as the end of the test shows.
  level.numAlienSpawns = 5;
  // This egg lies 800 from the point. The four that follow lie at 200 and are each unfit for one
  // reason alone: a running countdown, no ground, no health, or not being built yet. If one of
  // those checks were lost, a nearer egg would be chosen.
  gentity_t *far = SpawnBuildable(BLD_EGGPOD, 800.0f, 0.0f);
  gentity_t *countingDown = SpawnBuildable(BLD_EGGPOD, 200.0f, 0.0f);
  countingDown->clientSpawnTime = 500;
  gentity_t *airborne = SpawnBuildable(BLD_EGGPOD, 0.0f, 200.0f);
  airborne->s.groundEntityNum = ENTITYNUM_NONE;
  gentity_t *dead = SpawnBuildable(BLD_EGGPOD, -200.0f, 0.0f);
  dead->health = 0;
  gentity_t *unbuilt = SpawnBuildable(BLD_EGGPOD, 0.0f, -200.0f);
  unbuilt->spawned = false;
  gentity_t *blocked = SpawnBuildable(BLD_EGGPOD, 300.0f, 300.0f);
  gentity_t *blocker = Chosen(7, TEAM_ALIENS, CLS_LEVEL0);
  vec3_t room;
  // Null means that nobody stands in the way. The call also writes to room the place where a
  // player would come out.
  ASSERT_EQ(G_SpawnPointBlocker(blocked->s.number, blocked->r.currentOrigin, blocked->s.origin2, BLD_EGGPOD, room),
            nullptr);
  // At 300 by 300 this egg is about 424 away, nearer than the one at 800, so it is chosen until
  // its exit is taken.
  EXPECT_EQ(G_SelectSpawnBuildable(vec3_origin, BLD_EGGPOD), blocked);
  // Puts a player into that exit. The link below is needed because a client that has only joined
  // is not in the world and would block nothing.
  G_SetOrigin(blocker, room);
  blocker->r.contents = CONTENTS_BODY;
  trap_LinkEntity(blocker);
  // Exactly as far away as the first egg but made later. The earlier one must win, so that an even
  // distance gives a settled result.
  gentity_t *tie = SpawnBuildable(BLD_EGGPOD, -800.0f, 0.0f);

  vec3_t point = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(G_SelectSpawnBuildable(point, BLD_EGGPOD), far);  // the first of two at 500
  EXPECT_NE(tie, far);
  vec3_t origin, angles;
  EXPECT_EQ(G_SelectSpawnPoint(TEAM_ALIENS, point, origin, angles), far);
  vec3_t expected;
  G_SpawnPointBlocker(far->s.number, far->r.currentOrigin, far->s.origin2, BLD_EGGPOD, expected);
  EXPECT_TRUE(VectorCompare(origin, expected));
  EXPECT_EQ(angles[YAW], 90.0f);
  level.numAlienSpawns = 0;
  // The eggs are still standing, but a count of 0 is trusted without a search. A team without
  // spawn buildables gets null too.
  EXPECT_EQ(G_SelectSpawnPoint(TEAM_ALIENS, point, origin, angles), nullptr);
  EXPECT_EQ(G_SelectSpawnPoint(TEAM_NONE, point, origin, angles), nullptr);
}

// The spawn queues of the level: one player a team a frame, at a standing spawn.
TEST_F(SpawnTest, QueuedPlayersSpawnOneATeamAFrameAtStandingSpawns) {
  gentity_t *egg = SpawnBuildable(BLD_EGGPOD, 0.0f, 200.0f);
  egg->spawned = false;  // still growing
  gentity_t *node = SpawnBuildable(BLD_TELENODE, 400.0f, 0.0f);
  SpawnBuildable(BLD_EGGPOD, -400.0f, 0.0f)->health = 0;
  G_CountSpawns();
  EXPECT_EQ(level.numAlienSpawns, 1);  // the growing egg counts, the dead one not
  EXPECT_EQ(level.numHumanSpawns, 1);
  for (int slot : {1, 2}) {
    // Waiting with a class chosen, the state in which a player stands in the queue.
    Chosen(slot, TEAM_ALIENS, CLS_LEVEL0)->client->sess.spectatorState = SPECTATOR_LOCKED;
    G_PushSpawnQueue(&level.alienSpawnQueue, slot);
  }
  for (int slot : {3, 4}) {
    Chosen(slot, TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE)->client->sess.spectatorState = SPECTATOR_LOCKED;
    G_PushSpawnQueue(&level.humanSpawnQueue, slot);
  }
  G_SpawnClients(TEAM_ALIENS);
  G_SpawnClients(TEAM_HUMANS);
  EXPECT_EQ(G_GetPosInSpawnQueue(&level.alienSpawnQueue, 1), 0);  // nobody out of a growing egg
  // -1 means that the player is no longer in the queue. Slot 3 came out and slot 4 moved up to the
  // front, though it must wait for another frame.
  EXPECT_EQ(G_GetPosInSpawnQueue(&level.humanSpawnQueue, 3), -1);
  EXPECT_EQ(G_GetPosInSpawnQueue(&level.humanSpawnQueue, 4), 0);
  gclient_t *human = &level.clients[3];
  EXPECT_EQ(human->sess.spectatorState, SPECTATOR_NOT);
  EXPECT_EQ(human->ps.stats[STAT_CLASS], CLS_HUMAN_BASE);
  // The flag that marks a queued player must go with the place in the queue.
  EXPECT_FALSE(human->ps.pm_flags & PMF_QUEUED);
  EXPECT_GT(node->clientSpawnTime, 0);

  egg->spawned = true;
  // The egg now stands, so the same call that did nothing before lets slot 1 out and moves slot 2
  // to the front.
  G_SpawnClients(TEAM_ALIENS);
  EXPECT_EQ(level.clients[1].ps.stats[STAT_CLASS], CLS_LEVEL0);
  EXPECT_EQ(G_GetPosInSpawnQueue(&level.alienSpawnQueue, 2), 0);

  // A player leaving its team leaves its queue.
  G_LeaveTeam(&g_entities[2]);
  EXPECT_FALSE(G_SearchSpawnQueue(&level.alienSpawnQueue, 2));
}

TEST_F(SpawnTest, PlayerSpawnsAreDrawnFromTheFartherHalfOfTheFreeOnes) {
  // Four spots at 100 .. 400 from the point; one more at 500 is taken.
  std::vector<gentity_t *> spots;
  // The spots lie in a row at x 100 to 500, so their index also gives their order by distance.
  for (int i = 1; i <= 5; i++) spots.push_back(MapEntity("pos_player_spawn", 100.0f * i, 0.0f, 0.0f));
  gentity_t *taker = Join(8, "\\name\\Taker");
  G_SetOrigin(taker, spots[4]->s.origin);
  // A spectator is not linked by joining. Without this the fifth spot would count as free and be
  // the farthest.
  trap_LinkEntity(taker);
  vec3_t avoid = {0.0f, 0.0f, 0.0f}, origin, angles;
  std::set<gentity_t *> drawn;
  // Four spots are free, so the farther half is the two at 300 and 400. Two hundred draws give
  // both of them ample chance to turn up, and a nearer one to show itself if it were allowed.
  for (int i = 0; i < 200; i++) drawn.insert(G_SelectPlayerSpawnPoint(avoid, origin, angles));
  EXPECT_EQ(drawn, (std::set<gentity_t *>{spots[3], spots[2]}));

  gentity_t *spot = G_SelectPlayerSpawnPoint(avoid, origin, angles);
  // The player comes out 9 units above the spot, so that it does not begin inside the floor. The
  // fallback of the intermission point adds the same 9.
  EXPECT_EQ(origin[2], spot->s.origin[2] + 9.0f);

  // Every spot taken: the first of them; none at all: the level ends.
  for (int i = 0; i < 4; i++) {
    gentity_t *other = Join(9 + i, "\\name\\Other" + std::to_string(i));
    G_SetOrigin(other, spots[(size_t)i]->s.origin);
    // Now all five spots are blocked, and the choice must still return one, even if a player
    // stands in it.
    trap_LinkEntity(other);
  }
  EXPECT_EQ(G_SelectPlayerSpawnPoint(avoid, origin, angles), spots[0]);
  for (gentity_t *s : spots) G_FreeEntity(s);
  GameError error = CatchGameError([&] { G_SelectPlayerSpawnPoint(avoid, origin, angles); });
  EXPECT_TRUE(error.raised);
  EXPECT_EQ(error.text, "Couldn't find a spawn point");
}

TEST_F(SpawnTest, TheIntermissionPointFacesItsTargetOrFallsBackToAPlayerSpawn) {
  gentity_t *point = G_IterateEntities(nullptr, "pos_player_intermission", false, 0, nullptr);
  ASSERT_NE(point, nullptr);
  // 100 units ahead of the viewpoint along y and 100 below it, so the view must turn to a yaw of
  // 90 and tilt by 45 degrees.
  gentity_t *target = MapEntity("pos_target", 0.0f, -384.0f + 100.0f, 320.0f - 100.0f);
  // The viewpoint finds the target by this name, which its own first target below repeats.
  target->names[0] = "view";
  point->targets[0] = "view";
  G_FindIntermissionPoint();
  EXPECT_FLOAT_EQ(level.intermissionAngles[YAW], 90.0f);
  // Normalised first, because the same tilt may also be stored as -315. A positive pitch looks
  // down.
  EXPECT_FLOAT_EQ(Zu_AngleNormalize180(level.intermissionAngles[PITCH]), 45.0f);  // looking down

  // Without a viewpoint the search falls back to the player spawn made next.
  G_FreeEntity(point);
  gentity_t *spawn = MapEntity("pos_player_spawn", 10.0f, 20.0f, 30.0f);
  spawn->s.angles[YAW] = 180.0f;
  G_FindIntermissionPoint();
  // The spot's height of 30 and the lift of 9.
  EXPECT_EQ(level.intermissionOrigin[2], 39.0f);
  EXPECT_EQ(level.intermissionAngles[YAW], 180.0f);
}

TEST_F(SpawnTest, CorpsesRestWhereThePlayerFellThenSink) {
  // A pose that is still falling goes to the one it ends in, the next number: legs 0 to 1, or 21
  // to 22 for a one-piece model. One already at rest stays, such as 3 or 24. A number outside the
  // dying ones becomes the last resting pose, so a torso of 7 gives 5 and 3 gives 26. The toggle
  // bit is carried over.
  struct Case {
    int pclass;
    bool onePiece;
    int legs, torso;          // of the dying player
    int restLegs, restTorso;  // of its corpse
  } cases[] = {
      {CLS_HUMAN_BASE, false, 0, 2 | ANIM_TOGGLEBIT, 1, 3 | ANIM_TOGGLEBIT},
      {CLS_HUMAN_BASE, false, 3, 7, 3, 5},
      {CLS_LEVEL0, true, 21, 23, 22, 24},
      {CLS_LEVEL0, true, 24, 3, 24, 26},
  };
  for (const Case &c : cases) {
    gentity_t *ent = Chosen(5, c.pclass == CLS_LEVEL0 ? TEAM_ALIENS : TEAM_HUMANS, c.pclass);
    gclient_t *client = ent->client;
    // Chosen only selects the class and spawns nobody, so the fields that a spawn would fill are
    // set by hand, down to the bounds of the body.
    client->ps.stats[STAT_CLASS] = c.pclass;
    client->ps.persistant[PERS_STATE] = c.onePiece ? PS_NONSEGMODEL : 0;
    BG_ClassBounds(c.pclass, ent->r.mins, ent->r.maxs, nullptr, nullptr, nullptr);
    vec3_t origin = {64.0f, 32.0f, 50.0f};
    G_SetOrigin(ent, origin);
    ent->s.legsAnim = c.legs;
    ent->s.torsoAnim = c.torso;
    ent->health = -20;
    VectorSet(client->ps.velocity, 5.0f, 0.0f, 0.0f);
    trap_LinkEntity(ent);
    int before = level.num_entities;

    G_CopyToBodyQue(ent);
    // The player leaves the world as its corpse enters, or two boxes would stand in one place.
    EXPECT_FALSE(ent->r.linked);
    ASSERT_EQ(level.num_entities, before + 1);
    gentity_t *body = &g_entities[before];
    EXPECT_EQ(body->s.eType, ENT_CORPSE);
    EXPECT_STREQ(body->classname, c.pclass == CLS_LEVEL0 ? "alienCorpse" : "humanCorpse");
    EXPECT_EQ(body->s.eFlags, EF_DEAD | (c.onePiece ? EF_NONSEGMENTED : 0));
    // A corpse has no client any more, and this field carries its class instead of the slot.
    EXPECT_EQ(body->s.clientNum, c.pclass);
    EXPECT_EQ(body->s.legsAnim, c.restLegs);
    EXPECT_EQ(body->s.torsoAnim, c.restTorso);
    EXPECT_EQ(body->r.contents, CONTENTS_CORPSE);
    EXPECT_EQ(body->clipmask, 0x10001);
    // The corpse takes over the health of the dead player, whose own is then set to 0.
    EXPECT_EQ(body->health, -20);
    EXPECT_EQ(ent->health, 0);
    EXPECT_EQ(body->s.pos.trType, TR_GRAVITY);
    // The corpse goes on with the speed the player had, so a player killed in motion does not stop
    // in the air.
    EXPECT_EQ(body->s.pos.trDelta[0], 5.0f);
    vec3_t deadMins, deadMaxs;
    BG_ClassBounds(c.pclass, nullptr, nullptr, nullptr, deadMins, deadMaxs);
    // The box of the dead is of another height. It is fitted from the bottom up, so the body
    // neither sinks into the floor nor hangs above it.
    EXPECT_EQ(body->r.mins[2], ent->r.mins[2]);  // the feet stay
    EXPECT_EQ(body->r.maxs[2] - body->r.mins[2], deadMaxs[2] - deadMins[2]);
    G_FreeEntity(body);
    Disconnect(5);
  }

  // Sinking: 20 s at rest, then a unit each 100 ms, gone 6.5 s after it began.
  gentity_t *ent = Chosen(5, TEAM_HUMANS, CLS_HUMAN_BASE);
  ent->client->ps.stats[STAT_CLASS] = CLS_HUMAN_BASE;
  BG_ClassBounds(CLS_HUMAN_BASE, ent->r.mins, ent->r.maxs, nullptr, nullptr, nullptr);
  // Half a unit above the floor, so that the body has to fall and come to rest before the rest of
  // the test.
  vec3_t origin = {0.0f, 0.0f, -ent->r.mins[2] + 0.5f};
  G_SetOrigin(ent, origin);
  int before = level.num_entities;
  G_CopyToBodyQue(ent);
  gentity_t *body = &g_entities[before];
  int t = level.levelTime;
  // Runs frames of 50 ms up to the last one before the 20 seconds are over. The body must still be
  // lying there, at rest and not yet sinking.
  for (int frame = t + 50; frame <= t + 19950; frame += 50) RunFrame(frame);
  ASSERT_TRUE(body->inuse);
  float rest = body->s.pos.trBase[2];
  EXPECT_EQ(body->s.pos.trType, TR_STATIC);
  EXPECT_FALSE(body->active);
  RunFrame(t + 20000);
  EXPECT_TRUE(body->active);
  // A number one past the last client, so neither field can be taken for a player.
  EXPECT_EQ(body->s.misc, MAX_CLIENTS);
  EXPECT_EQ(body->killedBy, MAX_CLIENTS);
  // The first unit is lost in the very frame in which the sinking begins.
  EXPECT_EQ(body->s.pos.trBase[2], rest - 1.0f);
  for (int frame = t + 20050; frame < t + 26500; frame += 50) RunFrame(frame);
  EXPECT_TRUE(body->inuse);
  // One unit at 20000 and one each 100 ms up to 26400 make 65. The last frame of the loop, at
  // 26450, adds none.
  EXPECT_EQ(body->s.pos.trBase[2], rest - 65.0f);
  RunFrame(t + 26500);
  EXPECT_FALSE(body->inuse);

  // Nothing is left in no-drop contents.
  vec3_t mins = {-1000, -1000, -10}, maxs = {1000, 1000, 1000};
  // The box surrounds the place where the player lies, so a trace at its origin finds the no-drop
  // contents.
  scene.AddBox(mins, maxs, CONTENTS_NODROP);
  before = level.num_entities;
  // The first copy took the player out of the world. It is linked again so that the check after
  // the call shows that the call unlinks it even when no corpse is made.
  trap_LinkEntity(ent);
  G_CopyToBodyQue(ent);
  EXPECT_FALSE(ent->r.linked);
  EXPECT_EQ(level.num_entities, before);
}

}  // namespace
