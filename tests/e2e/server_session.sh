#!/usr/bin/env bash
# The session tool against the default server: it connects, reaches the world,
# sends a command the game answers, and leaves; the server sees each step.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

CLIENT="${CDM_BINARY_DIR}/cdm_client"
[ -x "$CLIENT" ] || fail "no session tool at $CLIENT"

start_server srv +map plaza
wait_for_text srv "-----------------------------------"

timeout 20 "$CLIENT" "$SERVER_PORT" --userinfo '\name\visitor' --command testgame_echo --for 500 \
  >"$E2E_TMP/client.out" 2>&1 || { cat "$E2E_TMP/client.out"; fail "the client did not reach the world"; }
grep -qx 'connected' "$E2E_TMP/client.out" || fail "no connection"
grep -Eqx 'gamestate 0 [0-9]+' "$E2E_TMP/client.out" || { cat "$E2E_TMP/client.out"; fail "no gamestate"; }
grep -Eqx 'active [0-9]+' "$E2E_TMP/client.out" || fail "not active"
grep -qx 'command print "testgame echo\\n"' "$E2E_TMP/client.out" || { cat "$E2E_TMP/client.out"; fail "no echo"; }

wait_for_text srv "testgame: begin 0"
wait_for_text srv "testgame: command 0 testgame_echo"
wait_for_text srv "Broadcast: visitor disconnected"
wait_for_text srv "testgame: disconnect 0"

stop_server
expect_rc srv 0
pass
