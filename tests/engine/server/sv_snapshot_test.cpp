// Snapshots in process, read back by the test client: which entities a client is
// sent on the map writer's two-room scene with its door portal (and how the
// server flags change that), deltas against the acknowledged frame, snapshots
// made while fragments are still going out, and the send pacing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "common/vm.h"
#include "sv_world_fixture.h"
#include "support/print_capture.h"

namespace {

// The viewer stands in the left room (area 0); the door (in both areas) closes the
// right room (area 1), which the left one sees through it.
const int kViewer = 0, kDoor = 100, kLeft = 101, kRight = 102, kRight2 = 103;
const vec3_t kViewPoint = {-256, 0, 24};
const vec3_t kRightRoom = {300, 50, 64};

class SnapshotTest : public ServerWorldTest {
 protected:
  void SetUp() override {
    ServerWorldTest::SetUp();
    StartTwoRooms();
    Join(kViewer, kViewPoint[0], kViewPoint[1], kViewPoint[2]);
  }

  // The viewer's own entity, the door, one entity in the left room and two in the
  // right one, all plain.
  void Populate() {
    for (int n : {kViewer, kDoor, kLeft, kRight, kRight2}) {
      if (Entity(n)->r.linked) SV_UnlinkEntity(Entity(n));
      memset(Entity(n), 0, sizeof(sharedEntity_t));
    }
    Spawn(kViewer, kViewPoint[0], kViewPoint[1], kViewPoint[2]);
    SpawnDoor(kDoor);
    Spawn(kLeft, -300, 100, 64);
    Spawn(kRight, 300, 0, 64);
    Spawn(kRight2, 300, 100, 64);
  }
  void SetDoor(bool open) { SV_AdjustAreaPortalState(Entity(kDoor), open); }
  // What the client would acknowledge next: the frame of its latest snapshot.
  void Acknowledge() {
    client_t *cl = &svs.clients[kViewer];
    cl->messageAcknowledge = cl->deltaMessage = Session(kViewer)->snap.messageNum;
  }
};

typedef void (*setupFn)(sharedEntity_t *e);

// The viewer's entity lists and area masks on the two rooms, by what is set up.
const std::vector<int> kClosed = {kDoor, kLeft}, kAll = {kDoor, kLeft, kRight, kRight2};
// Area bits come inverted: a set bit is an area the view does not reach.
const int kLeftOnly = 0xFE, kBoth = 0xFC, kRightOnly = 0xFD;
struct VisibilityRow {
  const char *what;
  bool open;
  setupFn setup;
  std::vector<int> sent;
  int areamask;
};
const VisibilityRow kVisibilityRows[] = {
    {"plain, door closed", false, [](sharedEntity_t *) {}, kClosed, kLeftOnly},
    {"plain, door open", true, [](sharedEntity_t *) {}, kAll, kBoth},
    {"no client", false, [](sharedEntity_t *e) { e[kLeft].r.svFlags = SVF_NOCLIENT; }, {kDoor}, kLeftOnly},
    {"broadcast behind the door", false, [](sharedEntity_t *e) { e[kRight].r.svFlags = SVF_BROADCAST; },
     {kDoor, kLeft, kRight}, kLeftOnly},
    {"single client: the viewer", false,
     [](sharedEntity_t *e) { e[kLeft].r.svFlags = SVF_SINGLECLIENT, e[kLeft].r.singleClient = kViewer; }, kClosed,
     kLeftOnly},
    {"single client: another", false,
     [](sharedEntity_t *e) { e[kLeft].r.svFlags = SVF_SINGLECLIENT, e[kLeft].r.singleClient = 5; }, {kDoor},
     kLeftOnly},
    {"not single client: the viewer", false,
     [](sharedEntity_t *e) { e[kLeft].r.svFlags = SVF_NOTSINGLECLIENT, e[kLeft].r.singleClient = kViewer; },
     {kDoor}, kLeftOnly},
    {"not single client: another", false,
     [](sharedEntity_t *e) { e[kLeft].r.svFlags = SVF_NOTSINGLECLIENT, e[kLeft].r.singleClient = 5; }, kClosed,
     kLeftOnly},
    {"client mask with the viewer's bit", false,
     [](sharedEntity_t *e) { e[kLeft].r.svFlags = SVF_CLIENTMASK, e[kLeft].r.loMask = 1; }, kClosed, kLeftOnly},
    {"client mask without it", false,
     [](sharedEntity_t *e) { e[kLeft].r.svFlags = SVF_CLIENTMASK, e[kLeft].r.loMask = 2, e[kLeft].r.hiMask = 1; },
     {kDoor}, kLeftOnly},
    {"clients in range, near enough", false,
     [](sharedEntity_t *e) { e[kRight].r.svFlags = SVF_CLIENTSINRANGE, e[kRight].r.clientRadius = 600; },
     {kDoor, kLeft, kRight}, kLeftOnly},
    {"clients in range, too far: the usual rules", false,
     [](sharedEntity_t *e) { e[kRight].r.svFlags = SVF_CLIENTSINRANGE, e[kRight].r.clientRadius = 100; }, kClosed,
     kLeftOnly},
    {"origin cluster: seen through the closed door", false,
     [](sharedEntity_t *e) { e[kRight].r.svFlags = SVF_ORIGINCLUSTER; }, {kDoor, kLeft, kRight}, kLeftOnly},
    {"vis dummy sends its master instead", false,
     [](sharedEntity_t *e) { e[kLeft].r.svFlags = SVF_VISDUMMY, e[kLeft].s.otherEntityNum = kRight; },
     {kDoor, kRight}, kLeftOnly},
    {"vis dummy naming no entity", false,
     [](sharedEntity_t *e) { e[kLeft].r.svFlags = SVF_VISDUMMY, e[kLeft].s.otherEntityNum = 5000; }, {kDoor},
     kLeftOnly},
    {"vis dummy multiple sends all that name it", false,
     [](sharedEntity_t *e) {
       e[kLeft].r.svFlags = SVF_VISDUMMY_MULTIPLE;
       e[kRight].s.otherEntityNum = e[kRight2].s.otherEntityNum = kLeft;
     },
     {kDoor, kRight, kRight2}, kLeftOnly},
    {"portal looks into the right room", false,
     [](sharedEntity_t *e) { e[kLeft].r.svFlags = SVF_PORTAL, VectorCopy(kRightRoom, e[kLeft].s.origin2); }, kAll,
     kBoth},
    {"portal beyond its reach", false,
     [](sharedEntity_t *e) {
       e[kLeft].r.svFlags = SVF_PORTAL, e[kLeft].s.generic1 = 10;
       VectorCopy(kRightRoom, e[kLeft].s.origin2);
     },
     kClosed, kLeftOnly},
    {"the viewer's own portal", false,
     [](sharedEntity_t *e) { e[kViewer].r.svFlags = SVF_SELFPORTAL, VectorCopy(kRightRoom, e[kViewer].s.origin2); },
     kAll, kBoth},
    {"the viewer looks from origin2", false,
     [](sharedEntity_t *e) {
       e[kViewer].r.svFlags = SVF_VIEWFROMORIGIN2, VectorCopy(kRightRoom, e[kViewer].s.origin2);
     },
     {kDoor, kRight, kRight2}, kRightOnly},
};

TEST_F(SnapshotTest, VisibilityFollowsPVSAreasPortalsAndFlags) {
  for (const auto &r : kVisibilityRows) {
    Populate();
    r.setup(Entity(0));
    if (r.open) SetDoor(true);
    SendSnapshot(kViewer);
    if (r.open) SetDoor(false);
    const tcSession_t *s = Session(kViewer);
    ASSERT_TRUE(s->error.empty()) << r.what << ": " << s->error;
    EXPECT_EQ(Visible(kViewer), r.sent) << r.what << " (the viewer's own entity is never sent)";
    ASSERT_EQ(s->snap.areabytes, 1) << r.what;
    EXPECT_EQ(s->snap.areamask[0], r.areamask) << r.what;
  }
}

// The game's snapshot callback in process: it sends entity e to client c when
// e + c is odd, and records what it was asked.
std::vector<std::pair<int, int>> callbackAsked;
intptr_t CallbackGame(int command, intptr_t entity, intptr_t client, intptr_t, intptr_t, intptr_t, intptr_t,
                      intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                      intptr_t) {
  if (command != GAME_SNAPSHOT_CALLBACK) return 0;
  callbackAsked.push_back({(int)entity, (int)client});
  return (entity + client) & 1;
}

TEST_F(SnapshotTest, SharedVisibilityGivesEveryClientItsOwnWalksList) {
  static vm_t game;  // outlives the test: the module layer remembers the last one called
  strcpy(game.name, "game");
  game.dllHandle = &game;
  game.entryPoint = CallbackGame;
  gvm = &game;
  // Two clients in each room besides the viewer's.
  Join(1, -200, -100, 24);
  Join(2, 256, 0, 24);
  Join(3, 300, -100, 24);
  struct Row {
    const char *what;
    bool open;
    setupFn setup;
    setupFn between;  // after the first client's snapshot, before the others'
  };
  std::vector<Row> rows;
  for (const auto &r : kVisibilityRows) rows.push_back({r.what, r.open, r.setup, nullptr});
  const Row more[] = {
      {"client mask naming clients 1 and 2", false,
       [](sharedEntity_t *e) { e[kRight].r.svFlags = e[kLeft].r.svFlags = SVF_CLIENTMASK, e[kRight].r.loMask = 6,
                               e[kLeft].r.loMask = 6; },
       nullptr},
      {"single client 2 behind the door", false,
       [](sharedEntity_t *e) { e[kRight].r.svFlags = SVF_SINGLECLIENT, e[kRight].r.singleClient = 2; }, nullptr},
      {"callbacks decide per client", true,
       [](sharedEntity_t *e) { e[kLeft].r.snapshotCallback = e[kRight2].r.snapshotCallback = 1; }, nullptr},
      {"a callback behind a portal", false,
       [](sharedEntity_t *e) {
         e[kLeft].r.svFlags = SVF_PORTAL, VectorCopy(kRightRoom, e[kLeft].s.origin2);
         e[kRight].r.snapshotCallback = e[kLeft].r.snapshotCallback = 1;
       },
       nullptr},
      {"the door opens between two snapshots", false, [](sharedEntity_t *) {},
       [](sharedEntity_t *e) { SV_AdjustAreaPortalState(&e[kDoor], true); }},
      {"an entity leaves and one moves between two snapshots", true, [](sharedEntity_t *) {},
       [](sharedEntity_t *e) {
         SV_UnlinkEntity(&e[kLeft]);
         VectorSet(e[kRight].r.currentOrigin, -300, -100, 64);
         SV_LinkEntity(&e[kRight]);
       }},
  };
  rows.insert(rows.end(), std::begin(more), std::end(more));

  struct Round {
    std::vector<std::vector<int>> lists;
    std::vector<int> areabits;
    std::vector<std::pair<int, int>> asked;
  };
  auto round = [&](const Row &r, bool share) {
    Populate();
    r.setup(Entity(0));
    if (r.open) SetDoor(true);
    SV_ShareVisibility(share);
    SV_RefreshEntityStates();
    callbackAsked.clear();
    Round out;
    for (int slot = 0; slot < kClients; slot++) {
      client_t *cl = &svs.clients[slot];
      SV_BuildClientSnapshot(cl);
      const clientSnapshot_t *frame = &cl->frames[SV_NextMessageSequence(cl) & PACKET_MASK];
      std::vector<int> list;
      for (int i = 0; i < frame->num_entities; i++)
        list.push_back(svs.snapshotEntityKeys[(frame->first_entity + i) % svs.numSnapshotEntities].number);
      out.lists.push_back(list);
      out.areabits.push_back(frame->areabits[0]);
      if (slot == 0 && r.between) r.between(Entity(0));
    }
    out.asked = callbackAsked;
    SetDoor(false);
    return out;
  };
  bool asked = false;
  for (const auto &r : rows) {
    Round own = round(r, false), shared = round(r, true);
    EXPECT_EQ(shared.lists, own.lists) << r.what;
    EXPECT_EQ(shared.areabits, own.areabits) << r.what;
    EXPECT_EQ(shared.asked, own.asked) << r.what << ": the callbacks, in order";
    asked |= !own.asked.empty();
  }
  EXPECT_TRUE(asked) << "the callback rows reached the game";
  gvm = nullptr;
}

TEST_F(SnapshotTest, EntitiesPastAFullClusterListAreSeenThroughTheirLastCluster) {
  // A hall of 21 cells in a row; the viewer's cell 0 at the west end. An entity
  // across cells 1-20 touches more clusters than its list holds.
  auto hall = [](int visibleCluster) {
    mwScene s;
    int wall = MW_AddShader(&s, "textures/test/wall", 0, CONTENTS_SOLID);
    MW_AddRoom(&s, {-128, -64, 0}, {2560, 64, 128}, 16, wall);
    for (int c = 0; c < 21; c++) MW_AddCell(&s, {-128.0f + 128 * c, -64, 0}, {128.0f * c, 64, 128}, 0);
    MW_SetVisible(&s, 0, 0, true);
    if (visibleCluster > 0) MW_SetVisible(&s, 0, visibleCluster, true);
    MW_AddEntity(&s, {{"classname", "worldspawn"}});
    return s;
  };
  auto spawnLong = [this] {
    Join(kViewer, -64, 0, 32);
    sharedEntity_t *e = Entity(kLeft);
    e->s.number = kLeft;
    VectorSet(e->r.currentOrigin, 1280, 0, 64);
    VectorSet(e->r.mins, -1260, -8, -8);
    VectorSet(e->r.maxs, 1260, 8, 8);
    SV_LinkEntity(e);
    return SV_SvEntityForGentity(e);
  };

  StartMap(hall(0));
  const svEntity_t *sent = spawnLong();
  ASSERT_EQ(sent->numClusters, MAX_CLUSTERS_PER_ENTITY);
  int last = sent->lastCluster;
  ASSERT_GT(last, 0);
  for (int c : sent->clusternums) ASSERT_NE(c, last) << "the last cluster is one the list could not hold";
  SendSnapshot(kViewer);
  EXPECT_EQ(Visible(kViewer), std::vector<int>{}) << "nothing of it in view";

  StartMap(hall(last));
  spawnLong();
  SendSnapshot(kViewer);
  EXPECT_EQ(Visible(kViewer), std::vector<int>{kLeft}) << "only its last cluster in view";
}

TEST_F(SnapshotTest, DeltasCarryChangesRemovalsAndEntitiesFromTheirBaselines) {
  Populate();
  for (int n = 200; n < 250; n++) Spawn(n, -400 + 4 * (n - 200), -150, 32);
  Entity(kRight)->s.modelindex = 7;
  SendSnapshot(kViewer);
  const tcSession_t *s = Session(kViewer);
  ASSERT_EQ(s->snap.deltaNum, -1) << "nothing acknowledged: a full snapshot";
  int fullSize = s->link.packetLength;

  // Moved, and the door opened: a delta against the acknowledged frame.
  Acknowledge();
  VectorSet(Entity(kLeft)->s.origin, -310, 90, 70);
  Entity(kLeft)->s.eFlags = 4;
  SetDoor(true);
  SendSnapshot(kViewer);
  EXPECT_EQ(s->snap.deltaNum, s->snap.messageNum - 1);
  std::vector<int> expected = {kDoor, kLeft, kRight, kRight2};
  for (int n = 200; n < 250; n++) expected.push_back(n);
  EXPECT_EQ(Visible(kViewer), expected);
  for (int i = 0; i < s->snap.numEntities; i++) {
    const entityState_t &e = s->parseEntities[(s->snap.firstEntity + i) & (TC_PARSE_ENTITIES - 1)];
    EXPECT_EQ(memcmp(&e, &Entity(e.number)->s, sizeof(e)), 0) << "entity " << e.number << " decodes as sent";
  }

  // The door closes: the right room's entities go as removals.
  Acknowledge();
  SetDoor(false);
  Entity(kLeft)->s.eFlags = 0;
  SendSnapshot(kViewer);
  expected.erase(expected.begin() + 2, expected.begin() + 4);
  EXPECT_EQ(Visible(kViewer), expected);
  EXPECT_EQ(s->parseEntities[(s->snap.firstEntity + 1) & (TC_PARSE_ENTITIES - 1)].eFlags, 0);

  // Nothing changed: a few bytes.
  Acknowledge();
  SendSnapshot(kViewer);
  EXPECT_EQ(Visible(kViewer), expected);
  EXPECT_LT(s->link.packetLength, 24);
  EXPECT_GT(fullSize, 300);
}

TEST_F(SnapshotTest, DeltaRequestsThatCannotBeHonouredGetFullSnapshots) {
  Cvar_Set("developer", "1");
  Populate();
  client_t *cl = &svs.clients[kViewer];
  const tcSession_t *s = Session(kViewer);
  struct {
    const char *what;
    void (*stale)(client_t *cl);
    const char *line;
  } rows[] = {
      {"29 messages old",
       [](client_t *c) { c->deltaMessage = c->netchan.outgoingSequence - SNAPSHOT_DELTA_WINDOW; },
       "^7: Delta request from out of date packet.\n"},
      {"its entities overwritten", [](client_t *) { svs.nextSnapshotEntities += svs.numSnapshotEntities; },
       "^7: Delta request from out of date entities.\n"},
  };
  for (const auto &r : rows) {
    for (int i = 0; i < 30; i++) {
      SendSnapshot(kViewer);
      Acknowledge();
    }
    ASSERT_NE(s->snap.deltaNum, -1) << "a delta, before";
    r.stale(cl);
    PrintCapture capture;
    SendSnapshot(kViewer);
    EXPECT_EQ(s->snap.deltaNum, -1) << r.what;
    EXPECT_NE(capture.Text().find(r.line), std::string::npos) << r.what << ": " << capture.Text();
    EXPECT_EQ(Visible(kViewer), std::vector<int>({kDoor, kLeft})) << r.what;
  }
}

TEST_F(SnapshotTest, ASnapshotMadeDuringFragmentsGoesWholeAndLaterDeltasFindItsFrame) {
  Populate();
  client_t *cl = &svs.clients[kViewer];
  tcSession_t *s = Session(kViewer);
  SendSnapshot(kViewer);
  Acknowledge();

  // Reliable commands make the next message go out in fragments.
  std::string big(900, 'b');
  for (int i = 0; i < 6; i++) SV_AddServerCommand(cl, big.c_str());
  SV_SendClientMessageNow(cl);
  ASSERT_TRUE(cl->netchan.unsentFragments);
  // Made now, it goes out under a later sequence than the current one.
  Entity(kLeft)->s.eFlags = 4;
  Entity(kLeft)->s.modelindex = 3;
  SV_SendClientMessageNow(cl);
  ASSERT_NE(cl->netchan_start_queue, nullptr);
  SendSnapshot(kViewer);  // delivers all of it, then one more snapshot
  ASSERT_TRUE(s->error.empty()) << s->error;
  ASSERT_EQ(s->commandLog.size(), 6u);

  // The client acknowledges the latest; the next delta must be against exactly
  // what that message carried, also where a field returns to its baseline.
  for (int round = 0; round < 3; round++) {
    Acknowledge();
    Entity(kLeft)->s.eFlags = round & 1 ? 4 : 0;
    Entity(kLeft)->s.modelindex = round;
    SendSnapshot(kViewer);
    ASSERT_NE(s->snap.deltaNum, -1);
    const entityState_t &e = s->parseEntities[(s->snap.firstEntity + 1) & (TC_PARSE_ENTITIES - 1)];
    ASSERT_EQ(e.number, kLeft);
    EXPECT_EQ(e.eFlags, Entity(kLeft)->s.eFlags) << "round " << round;
    EXPECT_EQ(e.modelindex, round);
  }

  // The queued message was whole: written against nothing while fragments were out.
  for (int i = 0; i < 6; i++) SV_AddServerCommand(cl, big.c_str());
  Acknowledge();
  SV_SendClientMessageNow(cl);
  Acknowledge();
  int queuedSequence = SV_NextMessageSequence(cl);
  SV_SendClientMessageNow(cl);
  SendSnapshot(kViewer);
  const tcSnapshot_t &queued = s->snapshots[queuedSequence & (TC_PACKET_BACKUP - 1)];
  EXPECT_TRUE(queued.valid);
  EXPECT_EQ(queued.messageNum, queuedSequence);
  EXPECT_EQ(queued.deltaNum, -1);
}

TEST_F(SnapshotTest, SendPacingFollowsRateStateAndAddress) {
  netadr_t internet = {}, lan = {}, localhost = {}, loopback = {};
  internet.type = lan.type = localhost.type = NETADR_IP;
  loopback.type = NETADR_LOOPBACK;
  internet.ip[0] = 203, internet.ip[1] = 0, internet.ip[2] = 113, internet.ip[3] = 5;
  lan.ip[0] = 10, lan.ip[3] = 5;
  localhost.ip[0] = 127, localhost.ip[3] = 1;
  struct {
    const char *what;
    netadr_t address;
    const char *lanForceRate, *maxRate;
    clientState_t state;
    int rate, size;
    int wait;  // after the server time; -1 every frame
    bool delayed;
  } rows[] = {
      {"rate 5000, 600 bytes", internet, "1", "0", CS_ACTIVE, 5000, 600, 129, true},
      {"rate 25000, 1400 bytes", internet, "1", "0", CS_ACTIVE, 25000, 1400, 57, true},
      {"rate 25000, 100 bytes: the snapshot interval", internet, "1", "0", CS_ACTIVE, 25000, 100, 50, false},
      {"sv_maxRate caps the client's", internet, "1", "3000", CS_ACTIVE, 25000, 600, 216, true},
      {"loopback, any rate", loopback, "1", "0", CS_ACTIVE, 5000, 600, -1, false},
      {"LAN with sv_lanForceRate", lan, "1", "0", CS_ACTIVE, 5000, 600, -1, false},
      {"LAN without it", lan, "0", "0", CS_ACTIVE, 5000, 600, 129, true},
      {"still loading: once a second", internet, "1", "0", CS_PRIMED, 25000, 100, 1000, false},
      {"still loading on 127.0.0.1", localhost, "1", "0", CS_PRIMED, 25000, 100, 1000, false},
      {"still loading on a LAN", lan, "1", "0", CS_CONNECTED, 25000, 100, 1000, false},
      {"still loading in process", loopback, "1", "0", CS_PRIMED, 25000, 100, 1000, false},
      {"loading at a low rate: the rate's wait", internet, "1", "0", CS_PRIMED, 1000, 1200, 1248, true},
      {"loading, a message in fragments: the rest follows", localhost, "1", "0", CS_PRIMED, 25000, 1400, -1, false},
      {"the same over the internet", internet, "1", "0", CS_PRIMED, 25000, 1400, 57, true},
  };
  static byte buffer[MAX_MSGLEN];
  for (const auto &r : rows) {
    client_t *cl = Join(1, 0, 0, 0);
    cl->netchan.remoteAddress = r.address;
    cl->state = r.state;
    cl->rate = r.rate;
    Cvar_Set("sv_lanForceRate", r.lanForceRate);
    Cvar_Set("sv_maxRate", r.maxRate);
    msg_t msg;
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    MSG_WriteData(&msg, buffer, r.size - 1);  // the end op makes it r.size bytes
    SV_SendMessageToClient(&msg, cl);
    EXPECT_EQ(cl->nextSnapshotTime - svs.time, r.wait) << r.what;
    EXPECT_EQ(cl->rateDelayed, r.delayed) << r.what;
    NET_ClearLoopback();
  }
}

}  // namespace

// A client that sends more packets than it receives acknowledges one frame many
// times; its ping is timed by the first of them.
TEST_F(SnapshotTest, PingTimesTheFirstPacketThatAcknowledgesAFrame) {
  Populate();
  client_t *cl = &svs.clients[kViewer];
  tcSession_t *s = Session(kViewer);
  svs.time = 10000;
  SendSnapshot(kViewer);
  s->serverId = sv.serverId;
  // Usercmds no newer than the last one run reach no game module.
  cl->lastUsercmd.serverTime = 0x7fffffff;
  usercmd_t cmd = {};
  cmd.serverTime = 1;
  static byte buffer[MAX_MSGLEN];
  for (int arrival : {10020, 10150, 10300}) {
    svs.time = arrival;
    msg_t msg;
    TC_BeginMessage(s, &msg, buffer, sizeof(buffer));
    TC_WriteUsercmds(s, &msg, &cmd, 1);
    MSG_WriteByte(&msg, CLO_EOF);
    MSG_BeginReading(&msg);
    SV_ParseClientMessage(cl, &msg);
  }
  SV_CalcPings();
  EXPECT_EQ(cl->ping, 20);
}
