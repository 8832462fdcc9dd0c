#!/usr/bin/env bash
# Connection requests against a dedicated server with one slot: the refusals with
# their exact texts, an accepted connect, the reconnect limit, the full server,
# the client table of "status", and map_restart with a client present.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

start_server srv +set sv_maxclients 1 +set sv_reconnectlimit 30 +map plaza

info='\protocol\86\zuport\101\name\tester'
query protocol 'connect:\protocol\85\challenge\1\zuport\100'
expect_reply protocol 'print
Server uses protocol version 86 (yours is 85).'

query nochallenge "connect:$info\\challenge\\12345"
expect_reply nochallenge 'print
[err_dialog]No or bad challenge for address.'

query denied getchallenge "connect:$info\\challenge\\@challenge@\\testgame_refuse\\Not today"
grep -q '^challengeResponse' "$E2E_TMP/denied" || fail "no challenge"
[ "$(replies denied)" -eq 2 ] || fail "the denied connect got no reply"
awk '/^===reply===$/{n++; next} n==2' "$E2E_TMP/denied" | grep -qx '\[err_dialog\]Not today' ||
  { cat "$E2E_TMP/denied"; fail "no game denial"; }

# Accepted, then the same address and zuport again at once: ignored without a word.
query accepted getchallenge "connect:$info\\challenge\\@challenge@" "connect:$info\\challenge\\@challenge@"
grep -qx 'connectResponse' "$E2E_TMP/accepted" || { cat "$E2E_TMP/accepted"; fail "not accepted"; }
[ "$(replies accepted)" -eq 2 ] || { cat "$E2E_TMP/accepted"; fail "the reconnect was answered"; }
wait_for_text srv "testgame: connect 0 first 1 bot 0 name tester"

# Another client (another port and zuport) finds the only slot taken.
query full getchallenge "connect:\\protocol\\86\\zuport\\202\\name\\second\\challenge\\@challenge@"
awk '/^===reply===$/{n++; next} n==2' "$E2E_TMP/full" | grep -qx 'Server is full.' ||
  { cat "$E2E_TMP/full"; fail "no full-server refusal"; }

# The client table shows the connecting client, its score from the game and its zuport.
console status
wait_for_text srv "--- ----- ---- ---------------"
for _ in $(seq 1 100); do grep -q '^  0    10 CNCT tester ' "$E2E_TMP/srv.err" && break; sleep 0.05; done
grep -Eq '^  0    10 CNCT tester +[0-9]+ 127\.0\.0\.1 +  101 99999$' "$E2E_TMP/srv.err" ||
  { cat "$E2E_TMP/srv.err"; fail "no status line for the client"; }

# getstatus lists it: score, ping, name.
query status "getstatus s"
grep -qx '10 999 "tester"' "$E2E_TMP/status" || { cat "$E2E_TMP/status"; fail "no player line"; }

# map_restart restarts the module in place and puts the client into the world.
console map_restart
wait_for_text srv "testgame: shutdown restart 1"
wait_for_text srv "testgame: begin 0"
grep -Eq "testgame: init time [0-9]+ restart 1" "$E2E_TMP/srv.err" || fail "no restarted init"

stop_server
expect_rc srv 0
pass
