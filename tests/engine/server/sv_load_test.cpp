// Load: 64 protocol-level clients on one real server whose game module moves 1000
// entities on known paths. Every client reaches the world, every entity it decodes
// stands where its path puts it at the snapshot's server time, and snapshots come
// as often as each client asks and its rate allows, never more often (with the
// LAN exemption off, so 127.0.0.1 is paced like any client).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "sv_sessions_fixture.h"
#include "support/server_process.h"

namespace {

const int kClients = 64, kPaths = 1000;
const int kMoveMsec = 20;
const int SNAPFLAG_RATE_DELAYED_BIT = 1;

struct Received {
  int serverTime;
  int length;  // of the datagram that carried it
  bool fragmented;
  int flags;
};

struct Pace {
  int rate;   // bytes per second
  int snaps;  // snapshots per second asked for
};

std::string Userinfo(int i, Pace pace) {
  return "\\name\\load" + std::to_string(i) + "\\rate\\" + std::to_string(pace.rate) + "\\snaps\\" +
         std::to_string(pace.snaps);
}

// The server's wait after a message of this many bytes (the datagram less its
// sequence), as its pacing computes it.
int Wait(int datagram, Pace pace) {
  int length = datagram - 4;
  int wait = (length + 48) * 1000 / pace.rate, interval = 1000 / pace.snaps;
  return wait > interval ? wait : interval;
}

TEST(ServerLoadTest, SixtyFourClientsFollowAThousandMovingEntitiesAtTheirRates) {
  ServerProcess server({"+set", "sv_maxclients", "64", "+set", "sv_lanForceRate", "0", "+set", "testgame_mode",
                        "paths", "+set", "testgame_paths", std::to_string(kPaths)});
  ASSERT_TRUE(server.Running()) << server.Log();

  std::vector<std::vector<Received>> received(kClients);
  int mismatches = 0;
  std::string firstMismatch;
  auto onSnapshot = [&](int i, tcSession_t *s) {
    std::string why = TC_CheckPathSnapshot(s, kPaths);
    if (!why.empty() && mismatches++ == 0) firstMismatch = "client " + std::to_string(i) + ", " + why;
    uint32_t sequence;
    memcpy(&sequence, s->link.packet, sizeof(sequence));
    received[i].push_back({s->snap.serverTime, s->link.packetLength, (sequence & FRAGMENT_BIT) != 0, s->snap.flags});
  };

  // They join one after another, the ones already there kept running meanwhile.
  tcSessions_t sessions;
  std::vector<Pace> paces(kClients, Pace{90000, 20});
  for (int i = 0; i < kClients; i++) {
    sessions.push_back(std::make_unique<tcSession_t>());
    ASSERT_TRUE(TC_Connect(sessions[i].get(), server.Port(), Userinfo(i, paces[i]), "", 5000))
        << i << ": " << sessions[i]->error;
    TC_PumpSessions(sessions, 10, kMoveMsec, onSnapshot);
  }
  auto allActive = [&] {
    for (auto &s : sessions) {
      if (s->state != TC_ACTIVE) return false;
    }
    return true;
  };
  TC_PumpSessions(sessions, 30000, kMoveMsec, onSnapshot, allActive);
  for (int i = 0; i < kClients; i++) {
    ASSERT_EQ(sessions[i]->state, TC_ACTIVE) << i << ": " << sessions[i]->error << sessions[i]->disconnectReason;
  }

  // Pacing: between two snapshots of a client, at least its snapshot interval and
  // the time its rate needs for the earlier message pass in server time, and it
  // is served about that often. Snapshots say when the rate held them back.
  auto measure = [&](int msec, bool rateLimited(Pace)) {
    for (auto &r : received) r.clear();
    TC_PumpSessions(sessions, msec, kMoveMsec, onSnapshot);
    for (int i = 0; i < kClients; i++) {
      const std::vector<Received> &r = received[i];
      const Pace pace = paces[i];
      std::string who = "client " + std::to_string(i) + " at rate " + std::to_string(pace.rate) + ", snaps " +
                        std::to_string(pace.snaps);
      EXPECT_GE(r.size() * Wait(r.empty() ? 0 : r[0].length, pace), (size_t)msec / 2)
          << who << ": " << r.size() << " snapshots in " << msec << " ms";
      int delayed = 0;
      for (size_t k = 0; k < r.size(); k++) {
        delayed += (r[k].flags & SNAPFLAG_RATE_DELAYED_BIT) != 0;
        if (k == 0) continue;
        EXPECT_GT(r[k].serverTime, r[k - 1].serverTime) << who;
        if (r[k - 1].fragmented) continue;
        EXPECT_GE(r[k].serverTime - r[k - 1].serverTime, Wait(r[k - 1].length, pace))
            << who << ", after " << r[k - 1].length << " bytes";
      }
      if (rateLimited(pace)) {
        EXPECT_GT(delayed, 0) << who << ": held back by its rate";
      } else {
        EXPECT_EQ(delayed, 0) << who << ": paced by its snapshot interval";
      }
    }
  };
  measure(1500, [](Pace) { return false; });

  // Some ask for fewer snapshots, some drop to a rate their deltas outrun.
  for (int i = 0; i < kClients; i++) {
    if (i % 3 == 1) paces[i].snaps = 8;
    if (i % 3 == 2) paces[i].rate = 1500;
    if (i % 3) {
      TC_AddReliableCommand(sessions[i].get(), std::string("userinfo ") + Cmd_QuoteString(Userinfo(i, paces[i]).c_str()));
    }
  }
  TC_PumpSessions(sessions, 500, kMoveMsec, onSnapshot);
  measure(2000, [](Pace pace) { return pace.rate < 90000; });

  EXPECT_EQ(mismatches, 0) << firstMismatch;
  for (int i = 0; i < kClients; i++) EXPECT_EQ(sessions[i]->state, TC_ACTIVE) << i << ": " << sessions[i]->error;
  for (auto &s : sessions) TC_Disconnect(s.get());
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
