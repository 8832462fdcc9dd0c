// A running server world in process, without a game module: a map from the map
// writer in the collision model, the server records in the game state, and entity
// and client arrays of the test's own where a game would keep them. Clients are
// loopback slots whose messages the test client reads back.
#ifndef TESTS_ENGINE_SERVER_SV_WORLD_FIXTURE_H
#define TESTS_ENGINE_SERVER_SV_WORLD_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mapwriter.h"
#include "server/server.h"
#include "test_client/test_client.h"

class ServerWorldTest : public ::testing::Test {
 protected:
  static constexpr int kClients = 4;

  void SetUp() override;
  void TearDown() override;

  // Builds the scene, loads it and starts an empty world over it.
  void StartMap(const mwScene &scene);
  // The map writer's two-room scene: area 0 west of x = 0, area 1 east of it,
  // each room seeing the other through the doorway that inline model 1 closes.
  void StartTwoRooms();
  // Entity n as the door (inline model 1), linked: it lies in both areas.
  sharedEntity_t *SpawnDoor(int n);
  // Entity n with a box of half-size `half` at origin, linked.
  sharedEntity_t *Spawn(int n, float x, float y, float z, float half = 8);
  sharedEntity_t *Entity(int n) { return &entities[n]; }
  // Client slot in the world with its view at the point; its test client reads
  // what the server sends it.
  client_t *Join(int slot, float x, float y, float z);
  // One snapshot message to the slot, read by its test client.
  void SendSnapshot(int slot);
  // The entity numbers of the slot's latest snapshot.
  std::vector<int> Visible(int slot);
  tcSession_t *Session(int slot) { return sessions[slot].get(); }

  static sharedEntity_t entities[MAX_GENTITIES];
  static playerState_t players[MAX_CLIENTS];
  std::unique_ptr<tcSession_t> sessions[kClients];
};

#endif
