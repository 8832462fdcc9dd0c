#!/usr/bin/env bash
# A dedicated server on the default map with a one-minute time limit runs the
# match to its end, through intermission (nobody is connected, so it is short)
# and into the next level by itself, twice; the game log closes each level.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port -1)
[ -f "$CDM_BINARY_DIR/main/game.so" ] || fail "no game library in $CDM_BINARY_DIR/main"
LOG="$HOME_GAME/games.log"

# timescale 10 makes the minute about six seconds.
start_server exit +set g_logFileSync 1 +set timelimit 1 +devmap plaza +set timescale 10
for _ in $(seq 1 600); do
  [ "$(grep -c -- "------- Game Initialization -------" "$E2E_TMP/exit.err")" -ge 3 ] && break
  sleep 0.05
done
[ "$(grep -c -- "------- Game Initialization -------" "$E2E_TMP/exit.err")" -ge 3 ] ||
  { cat "$E2E_TMP/exit.err"; fail "the levels did not end and start again by themselves"; }
expect_text exit "Broadcast: Timelimit hit"
expect_no_text exit "^1ERROR"
grep -q "^  1:00 Exit: Timelimit hit.$" "$LOG" || { cat "$LOG"; fail "no exit in the game log"; }
grep -q "ShutdownGame:$" "$LOG" || { cat "$LOG"; fail "the level was not closed"; }

stop_server
expect_rc exit 0
pass
