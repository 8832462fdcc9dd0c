/*
 * Drives many sessions from one thread by sleeping in poll() on all their sockets, and compares
 * decoded snapshots with positions recomputed from the test paths. The pump alternates timed moves
 * with socket reads and calls back while s->snap still holds the snapshot just read, which is what
 * the path check looks at. Nothing is kept here between calls; all state lives in the sessions.
 */
#include "sv_sessions_fixture.h"

#include <poll.h>

#include <chrono>
#include <cstring>

#include "support/test_game/test_paths.h"

namespace {

int64_t NowMsec() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void TC_PumpSessions(tcSessions_t &sessions, int msec, int moveMsec, const tcSnapshotFn_t &onSnapshot,
                     const std::function<bool()> &done) {
  const int64_t deadline = NowMsec() + msec;
  // Zero is already past, so the first round sends a move from every connected session.
  int64_t nextMove = 0;
  // Sized once, with fds[i] standing for sessions[i], so the callbacks must not add or remove
  // sessions.
  std::vector<pollfd> fds(sessions.size());
  // Bounded by the deadline; the round count only guards against a clock gone wrong.
  for (int round = 0; round < 1000000 && NowMsec() < deadline; round++) {
    if (done && done()) return;
    int64_t now = NowMsec();
    if (now >= nextMove) {
      for (auto &s : sessions) {
        if (s->state != TC_DISCONNECTED) TC_SendMove(s.get());
      }
      nextMove = now + moveMsec;
    }
    for (size_t i = 0; i < sessions.size(); i++) fds[i] = {sessions[i]->link.socket, POLLIN, 0};
    int wait = (int)(nextMove - NowMsec());
    if (poll(fds.data(), fds.size(), wait > 0 ? wait : 0) <= 0) continue;
    for (size_t i = 0; i < sessions.size(); i++) {
      if (!(fds[i].revents & POLLIN)) continue;
      tcSession_t *s = sessions[i].get();
      // Everything waiting on this socket, a bounded number at a time.
      int before = s->snapshotsRead;
      // Datagrams left after 64 keep the socket readable, so the next round's poll() returns for
      // them at once.
      for (int n = 0; n < 64; n++) {
        int read = s->snapshotsRead;
        if (!TC_Poll(s, 0)) break;
        if (s->snapshotsRead != read && onSnapshot) onSnapshot((int)i, s);
      }
      // A new snapshot is acknowledged at once, as a client running many frames a
      // second would: the next delta can then build on it.
      if (s->snapshotsRead != before && s->state != TC_DISCONNECTED) TC_SendMove(s);
    }
  }
}

std::string TC_CheckPathSnapshot(const tcSession_t *s, int count) {
  const tcSnapshot_t &snap = s->snap;
  // With count 64, client 3 expects 63 entities, while client 70 has no path entity and expects
  // all 64.
  int expected = count - (s->clientNum >= 0 && s->clientNum < count ? 1 : 0);
  if (snap.numEntities != expected) {
    return "time " + std::to_string(snap.serverTime) + ": " + std::to_string(snap.numEntities) + " entities, not " +
           std::to_string(expected);
  }
  int previous = -1;
  for (int i = 0; i < snap.numEntities; i++) {
    const entityState_t &e = s->parseEntities[(snap.firstEntity + i) & (TC_PARSE_ENTITIES - 1)];
    float origin[3];
    TestPathOrigin(e.number, snap.serverTime, origin);
    int frame = TestPathFrame(e.number, snap.serverTime);
    // Strictly rising numbers together with the count prove the set complete: for count 4 and
    // client 1, three entities can only be 0, 2 and 3. Origins must match bit for bit, without
    // tolerance.
    if (e.number <= previous || e.number >= count || e.number == s->clientNum ||
        memcmp(origin, e.origin, sizeof(origin)) || e.frame != frame) {
      return "time " + std::to_string(snap.serverTime) + ": entity " + std::to_string(e.number) + " at " +
             std::to_string(e.origin[0]) + " " + std::to_string(e.origin[1]) + " " + std::to_string(e.origin[2]) +
             " frame " + std::to_string(e.frame) + ", its path says " + std::to_string(origin[0]) + " " +
             std::to_string(origin[1]) + " frame " + std::to_string(frame);
    }
    previous = e.number;
  }
  return "";
}
