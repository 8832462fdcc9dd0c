#!/usr/bin/env bash
# Players on a dedicated server running the game library on the default map, the
# server scripts/run.sh starts: connect and begin with what every client is told,
# the spectator's view from the intermission point, the player configstring, the
# refusals of a duplicate key and a wrong password, renames and a malformed
# userinfo, and the disconnect, with the game log's lines for each.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

CLIENT="${CDM_BINARY_DIR}/cdm_client"
[ -x "$CLIENT" ] || fail "no session tool at $CLIENT"
[ -f "$CDM_BINARY_DIR/main/game.so" ] || fail "no game library"
LOG="$HOME_GAME/games.log"

KEY=$(head -c 256 /dev/urandom | od -An -v -tx1 | tr -d ' \n')
[ ${#KEY} -eq 512 ] || fail "a key of ${#KEY} digits"
GUID=$(printf '%s' "$KEY" | md5sum | cut -c1-32 | tr a-f A-F)
PLAYERS=734  # the first player configstring

SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port -1
             +set g_logFileSync 1)
start_server srv +map plaza
wait_for_text srv "-----------------------------------"
# The map's configs empty the startup message at each level start.
console 'set g_mapStartupMessage "Welcome to the plaza"'

# script NAME: runs the script on stdin against the server; its output in NAME.
script() { timeout 60 "$CLIENT" "$SERVER_PORT" --script - >"$E2E_TMP/$1" 2>&1 || true; }
# has NAME TEXT: the output holds TEXT as a whole line.
has() { grep -qxF -- "$2" "$E2E_TMP/$1" || { cat "$E2E_TMP/$1"; fail "$1: no line $2"; }; }

# Alice stays while Bob connects, renames twice and sends a userinfo the game
# refuses; an impostor with Alice's key is turned away.
script main <<SCRIPT &
connect Alice "\\name\\Alice" $KEY
watch Alice origin
expect Alice "print_tr" "\$1\$^7 entered the game\n" "Alice"
expect Alice "cpd"
configstring Alice $PLAYERS
connect Bob "\\name\\Bob"
expect Alice "print_tr" "\$1\$^7 entered the game\n" "Bob"
expect Bob "cmds"
connect Mallory "\\name\\Mallory" $KEY
expect Alice "cp" "Your GUID is not secure"
userinfo Bob "\\name\\Robert"
expect Alice "cs" "$((PLAYERS + 1))" "n\\Robert\\
userinfo Bob "\\name\\Bobby"
expect Bob "print_tr" "Name change spam protection
wait 3000
userinfo Bob "\\name\\Bob;quit"
expect Bob "disconnect"
expect Alice "cs" "$((PLAYERS + 1))" ""
wait 500
SCRIPT
SCRIPT_PID=$!

# Bob's name stays Robert after the refusal: the server's copy of its userinfo
# is put back, and the status reply shows it.
for _ in $(seq 1 200); do grep -qF 'Name change spam protection' "$E2E_TMP/main" && break; sleep 0.05; done
query status "getstatus x"
grep -q '^[0-9-]* [0-9]* "Robert"$' "$E2E_TMP/status" || { cat "$E2E_TMP/status" "$E2E_TMP/main"; fail "Bob's userinfo is not Robert"; }
wait "$SCRIPT_PID"

has main "Alice active 0"
# The spectator watches from the map's intermission point.
grep -q '^Alice snap [0-9]* origin=' "$E2E_TMP/main" || { cat "$E2E_TMP/main"; fail "no snapshot for Alice"; }
! grep '^Alice snap' "$E2E_TMP/main" | grep -qv ' origin=0,-384,320$' ||
  { cat "$E2E_TMP/main"; fail "the spectator is not at the intermission point"; }
has main 'Alice command "cpd" "5000" "Welcome to the plaza"'
grep -qx "Alice configstring $PLAYERS n\\\\Alice\\\\t\\\\0\\\\model\\\\[^\\\\]*\\\\ig\\\\0000000000000000\\\\v\\\\" \
  "$E2E_TMP/main" || { cat "$E2E_TMP/main"; fail "Alice's configstring"; }
# Every client is told of a newcomer, which gets the command lists.
has main 'Alice command "print_tr" "$1$^7 connected\n" "Bob"'
has main 'Alice command "print_tr" "$1$^7 entered the game\n" "Bob"'
has main 'Bob command "print_tr" "$1$^7 entered the game\n" "Bob"'
grep -q '^Bob command "cmds"' "$E2E_TMP/main" || { cat "$E2E_TMP/main"; fail "no cmds for Bob"; }
has main "Mallory refused [err_dialog]Duplicate GUID"
has main 'Bob command "print_tr" "Name change spam protection (g_minNameChangePeriod = $1$)\n" "5"'
has main 'Bob command "disconnect" "illegal or malformed userinfo\n"'
grep -q '^Alice command "print" .*dropped: illegal or malformed userinfo' "$E2E_TMP/main" ||
  { cat "$E2E_TMP/main"; fail "Bob's drop was not told"; }
has main "Alice command \"cs\" \"$((PLAYERS + 1))\" \"\""

# The game log, without colour codes (Alice's disconnect may still be on its way).
logged() {
  for _ in $(seq 1 100); do grep -qF -- "$1" "$LOG" && return 0; sleep 0.05; done
  cat "$LOG"
  fail "games.log has no $1"
}
logged "ClientConnect: 0 [127.0.0.1] ($GUID) \"Alice\""
logged "ClientBegin: 0"
logged "ClientRename: 1 [127.0.0.1] ("
logged "\"Bob\" -> \"Robert\""
logged "ClientDisconnect: 1 [127.0.0.1] ("
logged "ClientDisconnect: 0 [127.0.0.1] ($GUID) \"Alice\""
! grep -qF '"Bobby' "$LOG" || fail "the refused name reached the log"

# A password keeps out whoever does not know it; "none" is no password.
console "g_password secret"
script password <<SCRIPT
connect Eve "\\name\\Eve\\password\\guess"
connect Carol "\\name\\Carol\\password\\secret"
SCRIPT
has password "Eve refused [err_dialog]Invalid password"
# (the slots left lately stay taken a while)
grep -q '^Carol active [0-9]*$' "$E2E_TMP/password" || { cat "$E2E_TMP/password"; fail "Carol is not in"; }
console "g_password none"
script nopassword <<SCRIPT
connect Dave "\\name\\Dave"
SCRIPT
grep -q '^Dave active [0-9]*$' "$E2E_TMP/nopassword" || { cat "$E2E_TMP/nopassword"; fail "Dave is not in"; }

stop_server
expect_rc srv 0
pass
