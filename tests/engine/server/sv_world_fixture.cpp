/*
 * Runs server code directly in the test process and carries its messages over the loopback to a
 * test session. SetUp allocates the client and snapshot arrays in svs, and StartMap points sv at
 * the static entity and player arrays after zeroing them, so it must come before entities are
 * spawned or clients joined. Join pairs a server slot with a session, which SendSnapshot and
 * Visible then dereference.
 */
#include "sv_world_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/net_chan.h"
#include "support/collision_maps.h"

sharedEntity_t ServerWorldTest::entities[MAX_GENTITIES];
playerState_t ServerWorldTest::players[MAX_CLIENTS];

static netadr_t LoopbackAddress(void) {
  netadr_t address;
  memset(&address, 0, sizeof(address));
  address.type = NETADR_LOOPBACK;
  return address;
}

void ServerWorldTest::SetUp() {
  // Shut down before the inits, so a test starts these systems anew even if earlier code in the
  // process had used them.
  Cmd_Shutdown();
  Cvar_Shutdown();
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  SV_Init();
  NET_ClearLoopback();
  memset(&svs, 0, sizeof(svs));
  svs.clientCount = kClients;
  svs.clients = (client_t *)calloc(kClients, sizeof(client_t));
  svs.time = 1000;
  svs.numSnapshotEntities = kClients * MAX_SNAPSHOT_ENTITIES;
  svs.snapshotEntityKeys =
      (snapshotEntityKey_t *)calloc((size_t)svs.numSnapshotEntities, sizeof(snapshotEntityKey_t));
  svs.numSnapshotStates = SV_SnapshotStatesFor(svs.numSnapshotEntities);
  svs.snapshotStates = (entityState_t *)calloc((size_t)svs.numSnapshotStates, sizeof(entityState_t));
}

void ServerWorldTest::TearDown() {
  // Each client is freed while the array and its count still exist; the memset below then leaves
  // no stale pointers.
  for (int i = 0; i < svs.clientCount; i++) SV_FreeClient(&svs.clients[i]);
  free(svs.clients);
  free(svs.snapshotStates);
  free(svs.snapshotEntityKeys);
  memset(&svs, 0, sizeof(svs));
  SV_ClearServer();
  CollisionTestReset();
  NET_ClearLoopback();
  Cmd_Shutdown();
  Cvar_Shutdown();
}

void ServerWorldTest::StartMap(const mwScene &scene) {
  mwMap map;
  std::string why;
  // A failure here returns from StartMap alone, with sv and the arrays untouched; the calling test
  // runs on unless it checks.
  ASSERT_TRUE(BuildAndLoadScene(scene, &map, &why)) << why;
  SV_ClearServer();
  memset(entities, 0, sizeof(entities));
  memset(players, 0, sizeof(players));
  sv.state = SS_GAME;
  sv.gentities = entities;
  sv.gentitySize = sizeof(sharedEntity_t);
  sv.num_entities = MAX_GENTITIES;
  sv.gameClients = players;
  sv.gameClientSize = sizeof(playerState_t);
  SV_ClearWorld();
}

void ServerWorldTest::StartTwoRooms() {
  mwScene scene;
  MW_SceneTwoRooms(&scene);
  StartMap(scene);
}

sharedEntity_t *ServerWorldTest::SpawnDoor(int n) {
  sharedEntity_t *door = &entities[n];
  door->s.number = n;
  SV_SetBrushModel(door, "*1");
  SV_LinkEntity(door);
  return door;
}

sharedEntity_t *ServerWorldTest::Spawn(int n, float x, float y, float z, float half) {
  sharedEntity_t *ent = &entities[n];
  ent->s.number = n;
  // The origin is set in both places before linking: s is the networked state, r the server's own.
  // At x = 100 with half 8, the box spans 92 to 108.
  VectorSet(ent->s.origin, x, y, z);
  VectorSet(ent->r.currentOrigin, x, y, z);
  VectorSet(ent->r.mins, -half, -half, -half);
  VectorSet(ent->r.maxs, half, half, half);
  SV_LinkEntity(ent);
  return ent;
}

client_t *ServerWorldTest::Join(int slot, float x, float y, float z) {
  client_t *cl = &svs.clients[slot];
  // Joining a slot again is allowed: what the old client held is released before the memset wipes
  // the pointers to it.
  SV_FreeClient(cl);
  memset(cl, 0, sizeof(*cl));
  // An empty queue's end points at its own start pointer, so this must follow the memset.
  cl->netchan_end_queue = &cl->netchan_start_queue;
  Netchan_SetupChannel(NS_SERVER, &cl->netchan, LoopbackAddress(), slot);
  cl->state = CS_ACTIVE;
  cl->challenge = 0x1234 + slot;
  cl->rate = 25000;
  cl->snapshotMsec = 50;
  cl->deltaMessage = -1;
  cl->gentity = &entities[slot];
  entities[slot].s.number = slot;
  players[slot].clientNum = slot;
  VectorSet(players[slot].origin, x, y, z);

  sessions[slot] = std::make_unique<tcSession_t>();
  tcSession_t *s = sessions[slot].get();
  // Both ends need the same challenge, as the handshake that would agree on it is skipped.
  s->challenge = cl->challenge;
  s->state = TC_PRIMED;
  Netchan_SetupChannel(NS_CLIENT, &s->chan, LoopbackAddress(), slot);
  return cl;
}

void ServerWorldTest::SendSnapshot(int slot) {
  client_t *cl = &svs.clients[slot];
  auto deliver = [&] {
    static byte buffer[LOOPBACK_SLOT_SIZE];
    msg_t msg;
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    netadr_t from;
    while (NET_GetLoopPacket(NS_CLIENT, &from, &msg)) TC_ReadPacket(sessions[slot].get(), msg.data, msg.curSize);
  };
  SV_SendClientMessageNow(cl);
  deliver();
  // A long message leaves in fragments, so sending and reading alternate until nothing is pending.
  // The cap of 64 passes ends the loop if the channel never empties.
  for (int i = 0; i < 64 && (cl->netchan.unsentFragments || cl->netchan_start_queue); i++) {
    SV_TransmitQueuedMessage(cl);
    deliver();
  }
}

std::vector<int> ServerWorldTest::Visible(int slot) {
  const tcSession_t *s = sessions[slot].get();
  std::vector<int> numbers;
  for (int i = 0; i < s->snap.numEntities; i++) {
    // Parsed entities sit in a ring: from firstEntity = TC_PARSE_ENTITIES - 1, the second entity
    // is at index 0.
    numbers.push_back(s->parseEntities[(s->snap.firstEntity + i) & (TC_PARSE_ENTITIES - 1)].number);
  }
  return numbers;
}
