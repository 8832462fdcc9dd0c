#!/usr/bin/env bash
# Player commands of real clients on a dedicated server running the game library:
# three spectators chat (global, a flood, a private message), a line break in a
# chat text, the command table's refusals, a spectator's noclip and setviewpos,
# and the "test" row with cheats on.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

CLIENT="${CDM_BINARY_DIR}/cdm_client"
[ -x "$CLIENT" ] || fail "no session tool at $CLIENT"
[ -f "$CDM_BINARY_DIR/main/game.so" ] || fail "no game library"
LOG="$HOME_GAME/games.log"
LEVEL_START_END=-----------------------------------

# The engine's own flood protection stays out of the way: only the game's is seen.
SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port -1
             +set sv_floodProtect 0 +set g_logFileSync 1)
start_server srv +map plaza
wait_for_text srv "$LEVEL_START_END"

# script NAME: runs the script on stdin against the server; its output in NAME.
script() { timeout 60 "$CLIENT" "$SERVER_PORT" --script - >"$E2E_TMP/$1" 2>&1 || true; }
# lines NAME TEXT: how many lines of the output are TEXT.
lines() { grep -cxF -- "$2" "$E2E_TMP/$1" || true; }
has() { [ "$(lines "$1" "$2")" -ge 1 ] || { cat "$E2E_TMP/$1"; fail "$1: no line $2"; }; }

# Slots in the order of connection: Bob 0, Carol 1, Alice 2. The first message
# comes more than the flood limit's 2 s of level time after the level start, so
# nobody owes demerits before it.
script main <<'SCRIPT'
connect Bob "\name\Bob"
connect Carol "\name\Carol"
connect Alice "\name\Alice"
wait 2000
send Alice say hi
expect Bob "chat" "2" "0" "hi"
expect Carol "chat" "2" "0" "hi"
expect Alice "chat" "2" "0" "hi"
send Carol say x
send Carol say x
send Carol say x
send Carol say x
expect Carol "print_tr" "You are flooding: please wait $1$s before trying again\n" "1"
send Alice m 1 hello
expect Carol "chat" "2" "2" "hello"
expect Alice "print_tr" "^$1$Private message: ^7$2$\n" "3" "hello"
expect Alice "print_tr" "^$1$sent to $2$ player: ^7$3$\n" "3" "1" "Carol^7"
send Alice god
expect Alice "servermenu" "8"
send Alice class builder
expect Alice "servermenu" "10"
send Alice buy rifle
expect Alice "servermenu" "13"
send Alice noclip
expect Alice "print_tr" "noclip ON\n"
send Alice setviewpos 10
send Alice where
expect Alice "print_tr" "origin: $1$ $2$ $3$\n"
wait 300
SCRIPT
grep -q ' missing ' "$E2E_TMP/main" && { cat "$E2E_TMP/main"; fail "a reply did not come"; }

# The log file has the lines (it keeps no colour codes).
grep -qxE ' +[0-9]+:[0-9]{2} Say: 2 "Alice": hi' "$LOG" || { cat "$LOG"; fail "no Say line for hi"; }
# Three of Carol's four lines went out; the private message reached Carol alone.
[ "$(lines main 'Bob command "chat" "1" "0" "x"')" -eq 3 ] || { cat "$E2E_TMP/main"; fail "not three of Carol's lines"; }
[ "$(grep -c 'Say: 1 "Carol": x' "$LOG")" -eq 3 ] || { cat "$LOG"; fail "not three Say lines of Carol's"; }
! grep -qF '"chat" "2" "2"' <(grep -v '^Carol ' "$E2E_TMP/main") || fail "the private message reached another player"
# The entity number's fault goes to the server console only: the reply after
# noclip's is where's.
wait_for_text srv "entityId 10 is out of range"
grep -A1 -F 'Alice command "print_tr" "noclip ON\n"' "$E2E_TMP/main" | tail -n 1 | grep -qF '"origin: $1$ $2$ $3$\n"' ||
  { cat "$E2E_TMP/main"; fail "setviewpos answered the client"; }

# A line break in a chat text arrives as a space and makes one log line.
timeout 30 "$CLIENT" "$SERVER_PORT" --userinfo '\name\Dora' --command $'say "one\ntwo"' --for 1000 \
  >"$E2E_TMP/dora" 2>&1 || { cat "$E2E_TMP/dora"; fail "Dora did not reach the world"; }
grep -qxE 'command chat [0-9]+ 0 "one two"' "$E2E_TMP/dora" || { cat "$E2E_TMP/dora"; fail "no one-line chat"; }
[ "$(grep -cE 'Say: [0-9]+ "Dora": one two$' "$LOG")" -eq 1 ] || { cat "$LOG"; fail "the text with a line break is not one Say line"; }
! grep -q '^two' "$LOG" || { cat "$LOG"; fail "the line break made a log line"; }

# With cheats on, the "test" row has no handler: nothing happens and the server
# goes on with the next command.
console "devmap plaza"
for _ in $(seq 1 200); do [ "$(grep -c 'InitGame: ' "$LOG")" -ge 2 ] && break; sleep 0.05; done
[ "$(grep -c 'InitGame: ' "$LOG")" -ge 2 ] || { cat "$LOG"; fail "devmap did not start a level"; }
script cheats <<'SCRIPT'
connect Eve "\name\Eve"
send Eve test
send Eve god
expect Eve "print_tr" "godmode ON\n"
SCRIPT
has cheats 'Eve command "print_tr" "godmode ON\n"'
! grep -qE 'Unknown command|servermenu' "$E2E_TMP/cheats" || { cat "$E2E_TMP/cheats"; fail "test was refused"; }
query status "getstatus x"
grep -q '^statusResponse$' "$E2E_TMP/status" || { cat "$E2E_TMP/status"; fail "the server does not answer"; }

stop_server
expect_rc srv 0
pass
