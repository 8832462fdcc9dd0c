# Helpers of the scripts that play the game library on a dedicated server: scenes
# of the map writer in the scratch home, players of the session tool's scripts,
# and checks on what they saw and on the game log. Source it after engine.bash and
# server.bash.

CLIENT="${CDM_BINARY_DIR}/cdm_client"
[ -x "$CLIENT" ] || fail "no session tool at $CLIENT"
[ -f "$CDM_BINARY_DIR/main/game.so" ] || fail "no game library"
MAPWRITER="$CDM_BINARY_DIR/tools/mapwriter/mapwriter"
LOG="$HOME_GAME/games.log"

# The game library on 127.0.0.1 with a free port; the game log written at once,
# and commands as fast as the scripts send them.
SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port -1
             +set g_logFileSync 1 +set sv_floodProtect 0 +set g_floodMinTime 0)

# write_scene NAME...: the map writer's scenes as maps of the scratch home.
write_scene() {
  [ -x "$MAPWRITER" ] || fail "no map writer at $MAPWRITER"
  mkdir -p "$HOME_GAME/maps"
  for scene in "$@"; do
    "$MAPWRITER" "$scene" "$HOME_GAME/maps/$scene.bsp" >/dev/null || fail "the map writer could not write $scene"
  done
}

# start_game NAME ARGS...: the server (start_server) once its level is up.
start_game() {
  start_server "$@"
  wait_for_text "$1" "-----------------------------------"
}

# play OUT [SECONDS]: runs the script on stdin against the server (at most SECONDS,
# default 60); the players' lines in OUT. The script's own failure shows in OUT as
# a "missing" line.
play() { timeout "${2:-60}" "$CLIENT" "$SERVER_PORT" --script - >"$E2E_TMP/$1" 2>&1 || true; }

# play_in_background OUT [SECONDS]: the same, started in the background (PLAY_PID).
play_in_background() {
  # (stdin named: a background command's would be /dev/null)
  timeout "${2:-60}" "$CLIENT" "$SERVER_PORT" --script - <&0 >"$E2E_TMP/$1" 2>&1 &
  PLAY_PID=$!
}

# has OUT LINE: OUT holds LINE whole.
has() { grep -qxF -- "$2" "$E2E_TMP/$1" || { cat "$E2E_TMP/$1"; fail "$1: no line $2"; }; }

# await OUT PATTERN [COUNT]: waits up to 20 s for COUNT (1) lines of OUT that match
# the extended regular expression, while a script runs in the background.
await() {
  for _ in $(seq 1 400); do
    [ "$(grep -cE -- "$2" "$E2E_TMP/$1" 2>/dev/null)" -ge "${3:-1}" ] && return 0
    sleep 0.05
  done
  cat "$E2E_TMP/$1"
  fail "$1: no $2"
}

# completed OUT: every expect of the script was met.
completed() { ! grep -q '^[^ ]* missing ' "$E2E_TMP/$1" || { cat "$E2E_TMP/$1"; fail "$1: $(grep -m1 '^[^ ]* missing ' "$E2E_TMP/$1")"; }; }

# logged TEXT: the game log holds TEXT (waiting up to 5 s for it).
logged() {
  for _ in $(seq 1 100); do
    grep -qF -- "$1" "$LOG" 2>/dev/null && return 0
    sleep 0.05
  done
  cat "$LOG"
  fail "games.log has no $1"
}
