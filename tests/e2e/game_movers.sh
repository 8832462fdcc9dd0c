#!/usr/bin/env bash
# The movers and triggers scenes on a dedicated server running the game library:
# both levels start without an error, the movers' group is linked, and the movers,
# timers and sensors run for a few seconds without a fault.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

MAPWRITER="$CDM_BINARY_DIR/tools/mapwriter/mapwriter"
[ -x "$MAPWRITER" ] || fail "no map writer at $MAPWRITER"
[ -f "$CDM_BINARY_DIR/main/game.so" ] || fail "no game library"
mkdir -p "$HOME_GAME/maps"
for scene in movers triggers; do
  "$MAPWRITER" "$scene" "$HOME_GAME/maps/$scene.bsp" >/dev/null || fail "the map writer could not write $scene"
done

SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port -1)
start_server movers +set g_debugEntities 0 +map movers
wait_for_text movers "1 groups with 2 entities"
wait_for_text movers "-----------------------------------"
sleep 3  # the gate opens and closes under its timer; the train and the rotators run
console "map triggers"
wait_for_text movers "0 groups with 0 entities"
sleep 2
stop_server
expect_rc movers 0
expect_no_text movers "^1ERROR"
expect_no_text movers "^3Warning"
expect_no_text movers "startsolid"
pass
