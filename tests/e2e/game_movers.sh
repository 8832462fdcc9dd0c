#!/usr/bin/env bash
# The movers and triggers scenes on a dedicated server running the game library:
# both levels start without an error and the movers' group is linked; a spectator
# sees the gate's journeys in its snapshots, and the rotator beyond the gate only
# while the gate is open; the triggers level runs its timers and sensors.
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
# A spectator at the intermission point in room A watches the gate and the rotator
# beyond it (entities 66 and 68: the map's third and fifth blocks after the world)
# through three of the timer's cycles.
CLIENT="$CDM_BINARY_DIR/cdm_client"
[ -x "$CLIENT" ] || fail "no session tool at $CLIENT"
timeout 60 "$CLIENT" "$SERVER_PORT" --script - >"$E2E_TMP/watch" 2>&1 <<SCRIPT || true
connect Eve "\\name\\Eve"
watch Eve entity:66 entity:68
wait 13000
leave Eve
SCRIPT
grep -q '^Eve active ' "$E2E_TMP/watch" || { cat "$E2E_TMP/watch"; fail "the spectator did not enter"; }
# The gate's journeys: 122 units (its model's 130 less the lip of 8) at 200 per
# second, 610 ms, up from pos1 and back down from pos2.
opening=$(grep -c '^Eve entity 66 pos 3 [0-9]* 610 0,0,0 0,0,200$' "$E2E_TMP/watch" || true)
closing=$(grep -c '^Eve entity 66 pos 3 [0-9]* 610 0,0,122 0,0,-200$' "$E2E_TMP/watch" || true)
[ "$opening" -gt 0 ] && [ "$closing" -gt 0 ] || { cat "$E2E_TMP/watch"; fail "no journey of the gate"; }
# Each snapshot shows the gate, then the rotator: absent while the gate rests
# shut, present while it rests open; several of each.
awk '
  $2 == "entity" && $3 == 66 { gate = $4 == "pos" ? $5 " " $8 : "absent"; next }
  $2 == "entity" && $3 == 68 {
    if (gate == "0 0,0,0") { shut++; if ($4 != "absent") wrong++ }
    if (gate == "0 0,0,122") { open++; if ($4 == "absent") wrong++ }
    if (gate != "0 0,0,0" && gate != "0 0,0,122" && gate !~ /^3 /) wrong++
    if (gate ~ /^0 / && last != gate) rests++
    last = gate
  }
  END { if (wrong || shut < 20 || open < 20 || rests < 5) { printf "shut %d open %d rests %d wrong %d\n", shut, open, rests, wrong; exit 1 } }
' "$E2E_TMP/watch" || { cat "$E2E_TMP/watch"; fail "the rotator does not follow the gate"; }
console "map triggers"
wait_for_text movers "0 groups with 0 entities"
sleep 2
stop_server
expect_rc movers 0
expect_no_text movers "^1ERROR"
expect_no_text movers "^3Warning"
expect_no_text movers "startsolid"
pass
