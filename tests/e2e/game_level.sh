#!/usr/bin/env bash
# A level of the game library on the default map with the shipped data: its start
# on the console, the game log in the home folder, the password in the server
# info, map_restart's end and new start, and the game's console commands.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

# The build's own game library (build/main/game.so), not the tests' module.
SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port -1)
[ -f "$CDM_BINARY_DIR/main/game.so" ] || fail "no game library in $CDM_BINARY_DIR/main"
LOG="$HOME_GAME/games.log"
DASHES=------------------------------------------------------------

started=$(date +%s)
# The log is written through at once (g_logFileSync), so it can be read meanwhile.
start_server level +set g_debugVoices 3 +set g_logFileSync 1 +set g_alienCredits 500 +map plaza
wait_for_text level "0 groups with 0 entities"
# The line that ends the level start.
for _ in $(seq 1 200); do grep -qx -- "-----------------------------------" "$E2E_TMP/level.err" && break; sleep 0.05; done
grep -qx -- "-----------------------------------" "$E2E_TMP/level.err" || { cat "$E2E_TMP/level.err"; fail "no end of the level start"; }
expect_text level "------- Game Initialization -------"
expect_text level "gamename: base"
expect_text level "gamedate: Jun  2 2013"
expect_text level "voice default"  # the shipped voice, read by the engine's precompiler
expect_text level "  hello"
expect_no_text level "^1ERROR"
expect_no_text level "voice system disabled"
expect_no_text level "is not served"

# The log's first three lines, each after the time since the level start; the
# console shows them without it.
[ -f "$LOG" ] || fail "no games.log in the home folder"
mapfile -t lines <"$LOG"
[ "${lines[0]}" = "  0:00 $DASHES" ] || fail "first log line: ${lines[0]}"
[[ "${lines[1]}" == "  0:00 InitGame: \\"*"\\mapname\\plaza"* ]] || fail "second log line: ${lines[1]}"
[[ "${lines[2]}" =~ ^"  0:00 RealTime: "([0-9]{4}-[0-9]{2}-[0-9]{2}" "[0-9]{2}:[0-9]{2}:[0-9]{2})$ ]] ||
  fail "third log line: ${lines[2]}"
logged=$(date -d "${BASH_REMATCH[1]}" +%s)
[ $((logged - started)) -ge -2 ] && [ $((logged - $(date +%s))) -le 2 ] ||
  fail "RealTime ${BASH_REMATCH[1]} is not the clock"
grep -qx "InitGame: \\\\.*" "$E2E_TMP/level.err" || fail "the console has no InitGame line"
grep -qx "${lines[2]#  0:00 }" "$E2E_TMP/level.err" || fail "the console has no RealTime line"

# The server info tells whether a password is needed once a frame saw it change.
expect_needpass() {
  local want=$1
  for _ in $(seq 1 100); do
    query status "getstatus x"
    grep -q "\\\\g_needpass\\\\$want\\\\" "$E2E_TMP/status" && return 0
    sleep 0.05
  done
  cat "$E2E_TMP/status"
  fail "g_needpass is not $want"
}
query status "getstatus x"
grep -q '\\gamename\\base\\' "$E2E_TMP/status" || { cat "$E2E_TMP/status"; fail "no gamename base"; }
expect_needpass 0
console "g_password secret"
expect_needpass 1
console "g_password none"
expect_needpass 0

# map_restart ends the level in the log and starts the next one.
console map_restart
for _ in $(seq 1 200); do [ "$(grep -c 'InitGame: ' "$LOG")" -ge 2 ] && break; sleep 0.05; done
mapfile -t lines <"$LOG"
[ "${#lines[@]}" -eq 8 ] || { cat "$LOG"; fail "map_restart wrote ${#lines[@]} lines in all"; }
[[ "${lines[3]}" =~ ^" "+[0-9]+:[0-9]{2}" ShutdownGame:"$ ]] || fail "no ShutdownGame: ${lines[3]}"
[[ "${lines[4]}" =~ ^" "+[0-9]+:[0-9]{2}" $DASHES"$ ]] || fail "no closing dashes: ${lines[4]}"
[ "${lines[5]}" = "  0:00 $DASHES" ] || fail "the new level's first line: ${lines[5]}"
[[ "${lines[6]}" == "  0:00 InitGame: "* ]] || fail "the new level's InitGame: ${lines[6]}"
console session
wait_for_text level '"session" is "0"'
console g_alienCredits  # the level start puts the stage credits back to their default
wait_for_text level '"g_alienCredits" is "0"'

console game_memory
wait_for_text level "bytes allocated"
console no_such_word
wait_for_text level "unknown command: no_such_word"

stop_server
expect_rc level 0
pass
