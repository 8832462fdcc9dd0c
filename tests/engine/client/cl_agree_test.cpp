// The server's own writer in process, on its world fixture: the gamestate and a
// run of delta-coded snapshots go to the client's parser and to the test client
// alike, which must agree on every configstring, player state and entity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../server/sv_world_fixture.h"
#include "cl_fixture.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/net_chan.h"
#include "support/fs_sandbox.h"

namespace {

class ClientAgreementTest : public ServerWorldTest {
 protected:
  void SetUp() override {
    ServerWorldTest::SetUp();
    sandbox.Start({}, "main", false);
    ClientStart(&sandbox);
    StartTwoRooms();
    // A server runs in this process: a level's flush keeps its part of the hunk.
    Cvar_Set("sv_running", "1");
    Hunk_SetMark();
    cl_ = Join(0, -256, 0, 24);
    netadr_t loopback;
    memset(&loopback, 0, sizeof(loopback));
    loopback.type = NETADR_LOOPBACK;
    Netchan_SetupChannel(NS_CLIENT, &clc.netchan, loopback, 0);
    clc.challenge = cl_->challenge;
    cls.state = CONN_CONNECTED;
  }
  void TearDown() override {
    CL_Shutdown();
    sandbox.Stop();
    ServerWorldTest::TearDown();
  }

  // Whatever the server sends now, to both readers.
  void Deliver() {
    static byte buffer[LOOPBACK_SLOT_SIZE];
    msg_t msg;
    netadr_t from;
    for (int i = 0; i < 64; i++) {
      MSG_InitRaw(&msg, buffer, sizeof(buffer));
      while (NET_GetLoopPacket(NS_CLIENT, &from, &msg)) {
        TC_ReadPacket(Session(0), msg.data, msg.curSize);
        msg.readCount = 0;
        CL_PacketEvent(from, &msg);
        MSG_InitRaw(&msg, buffer, sizeof(buffer));
      }
      if (!cl_->netchan.unsentFragments && !cl_->netchan_start_queue) break;
      SV_TransmitQueuedMessage(cl_);
    }
  }

  client_t *cl_ = nullptr;
  FsSandbox sandbox;
};

int Random(int n) { return rand() % n; }

void Scramble(entityState_t *s) {
  s->eType = Random(20);
  s->eFlags = Random(1 << 16);
  s->pos.trType = Random(6);
  s->pos.trTime = Random(100000);
  for (int i = 0; i < 3; i++) {
    s->pos.trBase[i] = (float)(Random(8000) - 4000) / (Random(3) + 1);
    s->pos.trDelta[i] = (float)Random(400);
    s->apos.trBase[i] = (float)Random(360);
  }
  s->modelindex = Random(256);
  s->frame = Random(64);
  s->event = Random(80);
  s->eventParm = Random(256);
  s->weapon = Random(30);
  s->legsAnim = Random(1024);
  s->generic1 = Random(1 << 12);
}

TEST_F(ClientAgreementTest, ParserAndTestClientAgreeOnEverythingTheServerSends) {
  srand(91);
  // A gamestate of configstrings in pieces of the index range and some baselines.
  SV_SetConfigstringNoUpdate(0, "\\mapname\\tworooms\\sv_hostname\\agree");
  for (int i = 2; i < MAX_CONFIGSTRINGS; i += 1 + Random(40)) {
    SV_SetConfigstringNoUpdate(i, std::string(1 + Random(60), (char)('a' + Random(26))).c_str());
  }
  for (int n = 64; n < 200; n += 3) {
    entityState_t *b = &sv.svEntities[n].baseline;
    b->number = n;
    Scramble(b);
  }
  SV_SendClientGameState(cl_);
  Deliver();
  tcSession_t *s = Session(0);
  ASSERT_TRUE(s->error.empty()) << s->error;
  ASSERT_EQ(s->gamestates, 1);
  int configstrings = 0;
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    int offset = cl.gameState.stringOffsets[i];
    std::string mine = offset ? cl.gameState.stringData + offset : "";
    auto theirs = s->configstrings.find(i);
    EXPECT_EQ(mine, theirs == s->configstrings.end() ? "" : theirs->second) << "configstring " << i;
    configstrings += offset != 0;
  }
  EXPECT_GT(configstrings, 20);
  for (int n = 0; n < MAX_GENTITIES; n++) {
    ASSERT_EQ(memcmp(&cl.entityBaselines[n], &s->baselines[n], sizeof(entityState_t)), 0) << "baseline " << n;
  }

  // 64 players' and 200 other entities in view, a tenth of them changing each time.
  cl_->state = CS_ACTIVE;
  for (int n = 1; n < 264; n++) Spawn(n, -400 + (n % 20) * 10, -100 + (n / 20) * 10, 32);
  for (int n = 1; n < 264; n++) Scramble(&Entity(n)->s), SV_LinkEntity(Entity(n));
  for (int round = 0; round < 40; round++) {
    for (int n = 1; n < 264; n++) {
      if (Random(10) == 0) Scramble(&Entity(n)->s);
    }
    if (round % 7 == 3) Entity(1 + Random(263))->r.svFlags = SVF_NOCLIENT;  // goes away
    if (round % 7 == 5) Entity(1 + Random(263))->r.svFlags = 0;
    playerState_t *ps = &players[0];
    ps->commandTime = 1000 + round * 50;
    ps->origin[1] = (float)(Random(100) - 50);  // about the left room
    ps->stats[Random(16)] = Random(1000);
    ps->persistant[Random(16)] = Random(1000);
    ps->weapon = Random(30);
    svs.time += 50;

    SV_SendClientMessageNow(cl_);
    Deliver();
    ASSERT_TRUE(s->error.empty()) << s->error;
    ASSERT_TRUE(cl.snap.valid);
    ASSERT_EQ(cl.snap.messageNum, s->snap.messageNum) << "round " << round;
    EXPECT_EQ(cl.snap.deltaNum, s->snap.deltaNum);
    EXPECT_EQ(cl.snap.serverTime, s->snap.serverTime);
    EXPECT_EQ(memcmp(cl.snap.areamask, s->snap.areamask, sizeof(cl.snap.areamask)), 0);
    EXPECT_EQ(memcmp(&cl.snap.ps, &s->snap.ps, sizeof(playerState_t)), 0) << "round " << round;
    ASSERT_EQ(cl.snap.numEntities, s->snap.numEntities) << "round " << round;
    for (int i = 0; i < cl.snap.numEntities; i++) {
      const entityState_t &mine = cl.parseEntities[(cl.snap.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
      const entityState_t &theirs = s->parseEntities[(s->snap.firstEntity + i) & (TC_PARSE_ENTITIES - 1)];
      ASSERT_EQ(memcmp(&mine, &theirs, sizeof(entityState_t)), 0) << "round " << round << " entity " << mine.number;
    }
    // Acknowledged every other time, so deltas reach back over one or two frames.
    if (round % 2 == 0) cl_->messageAcknowledge = cl_->deltaMessage = s->snap.messageNum;
  }
  EXPECT_NE(s->snap.deltaNum, -1) << "the run ends on deltas";
  EXPECT_GT(cl.snap.numEntities, 200) << "the entities are in view";
}

}  // namespace
