#!/usr/bin/env bash
# A dedicated server on the game library follows its map rotation over three
# map-writer maps as rcon advances it and as matches end, saves a layout through rcon, and restarts
# the map with that layout to bring the same buildings back.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port -1)
[ -f "$CDM_BINARY_DIR/main/game.so" ] || fail "no game library in $CDM_BINARY_DIR/main"
MAPWRITER="$CDM_BINARY_DIR/tools/mapwriter/mapwriter"
[ -x "$MAPWRITER" ] || fail "no map writer at $MAPWRITER"

mkdir -p "$HOME_GAME/maps"
for scene in box tworooms; do "$MAPWRITER" "$scene" "$HOME_GAME/maps/$scene.bsp" >/dev/null; done
cat >"$HOME_GAME/maprotation.cfg" <<'EOF'
// three maps, the default one first
rotation1
{
  plaza
  box
  tworooms
}
EOF

PASSWORD=rotate
# rcon LINE: one remote console line; requests closer than half a second apart are
# dropped by the server's gate.
rcon() {
  sleep 0.6
  query rcon "rcon $PASSWORD $1"
}

# expect_map NAME: getstatus reports the map within 10 s.
expect_map() {
  local want=$1
  for _ in $(seq 1 200); do
    query status "getstatus x"
    grep -q "\\\\mapname\\\\$want\\\\" "$E2E_TMP/status" && return 0
    sleep 0.05
  done
  cat "$E2E_TMP/status"
  fail "the map is not $want"
}

# level_starts: the level starts seen so far.
level_starts() { grep -c -- "------- Game Initialization -------" "$E2E_TMP/rot.err" || true; }

# wait_level N: waits for the Nth level start to end, and for its buildings.
wait_level() {
  local n=$1
  for _ in $(seq 1 200); do [ "$(level_starts)" -ge "$n" ] && break; sleep 0.05; done
  [ "$(level_starts)" -ge "$n" ] || { tail -n 20 "$E2E_TMP/rot.err"; cat "$E2E_TMP/rcon"; fail "no level start $n"; }
  sleep 1
}

start_server rot +set rconPassword "$PASSWORD" +map plaza
wait_level 1
expect_no_text rot "^1ERROR"
expect_map plaza

# mapRotation starts the rotation at its first map; each advance moves it on.
rcon "mapRotation rotation1"
wait_level 2
expect_map plaza
starts=2
rcon advanceMapRotation
wait_level 3
# box and tworooms have no spawns: each match ends at once, and the rotation moves
# on by itself to tworooms and back to plaza.
starts=5
wait_level $starts
expect_map plaza
[ "$(grep -c "Exit: Humans win." "$E2E_TMP/rot.err")" -eq 2 ] || { cat "$E2E_TMP/rot.err"; fail "two exits"; }

# layoutSave writes one line of 13 fields per building.
rcon "layoutSave e2ebase"
saved="$HOME_GAME/layouts/plaza/e2ebase.dat"
for _ in $(seq 1 100); do [ -s "$saved" ] && break; sleep 0.05; done
[ -s "$saved" ] || { cat "$E2E_TMP/rot.err"; fail "no layout written"; }
awk 'NF != 13 { bad = 1 } END { exit bad }' "$saved" || { cat "$saved"; fail "a layout line without 13 fields"; }
[ "$(wc -l <"$saved")" -ge 3 ] || { cat "$saved"; fail "too few buildings saved"; }

# restart with the layout: the level takes it, and the same buildings stand again.
rcon "restart e2ebase"
starts=$((starts + 1))
wait_level $starts
expect_text rot 'using layout "e2ebase" from list (e2ebase )'
rcon "layoutSave again"
again="$HOME_GAME/layouts/plaza/again.dat"
for _ in $(seq 1 100); do [ -s "$again" ] && break; sleep 0.05; done
diff <(sort "$saved") <(sort "$again") || fail "the layout did not bring back the same buildings"

stop_server
expect_rc rot 0
pass
