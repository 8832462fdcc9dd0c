// Many test client sessions driven from one thread against a server whose game
// module runs in its "paths" mode: every socket polled, a move sent by each
// session at a fixed interval, each new snapshot handed to the test and checked
// against the known paths.
#ifndef TESTS_ENGINE_SERVER_SV_SESSIONS_FIXTURE_H
#define TESTS_ENGINE_SERVER_SV_SESSIONS_FIXTURE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_client/test_client.h"

typedef std::vector<std::unique_ptr<tcSession_t>> tcSessions_t;

// Called for every valid snapshot a session reads, right after it is read.
typedef std::function<void(int index, tcSession_t *s)> tcSnapshotFn_t;

// Runs the sessions for msec: each not disconnected sends a move every moveMsec
// and right after each new snapshot, and reads whatever arrives. Returns early once done() holds (checked every round).
void TC_PumpSessions(tcSessions_t &sessions, int msec, int moveMsec, const tcSnapshotFn_t &onSnapshot,
                     const std::function<bool()> &done = nullptr);

// Where the latest snapshot differs from the paths of entities 0..count-1 at its
// server time (every one but the client's own, each where its path puts it and
// in the frame it shows then);
// "" when it matches.
std::string TC_CheckPathSnapshot(const tcSession_t *s, int count);

#endif
