#!/usr/bin/env bash
# The movers and triggers scenes on a dedicated server running the game library:
# both levels start without an error and the movers' group is linked; a spectator
# sees the gate's journeys in its snapshots, and the rotator beyond the gate only
# while the gate is open; the triggers level runs its timers and sensors, and a
# human spawning in its pool is hurt at the volume's pace and warned in two lines.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

write_scene movers triggers
start_server movers +set g_debugEntities 0 +map movers
wait_for_text movers "1 groups with 2 entities"
wait_for_text movers "-----------------------------------"
# A spectator at the intermission point in room A watches the gate and the rotator
# beyond it (entities 66 and 68: the map's third and fifth blocks after the world)
# through three of the timer's cycles.
play watch <<'SCRIPT'
connect Eve "\name\Eve"
watch Eve origin entity:66 entity:68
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
# The telenode at the pool's bottom puts a human in its water, inside the hurt
# volume (5 every 100 ms) and the sensor that warns humans in two lines.
play pool <<'SCRIPT'
connect Hugo "\name\Hugo"
watch Hugo stat:0 pers:3
send Hugo team humans
send Hugo class rifle
until Hugo pers:3 0
expect Hugo "cp" "The water burns\nGet out"
wait 2500
SCRIPT
completed pool
# Hits of 5, never faster than one per 100 ms (a snapshot may show one a frame,
# 25 ms, early or late); the touch comes with the client's think, which a busy
# server can run a frame late, and the next hit is due 100 ms after it.
awk '
  $1 == "Hugo" && $2 == "snap" && $5 == "pers:3=0" {
    split($4, h, "="); health = h[2]
    if (start == "") { start = health; last = health; next }
    if (health >= last) next
    if (!first) first = $3
    if ((start - health) % 5 && health > 0) bad = bad " " health "@" $3
    hits = int((start - health + 4) / 5)
    if (hits > int(($3 - first + 25) / 100) + 1) bad = bad " " hits "hits@" $3 - first "ms"
    when = $3; last = health
  }
  END {
    pace = hits > 1 ? (when - first) / (hits - 1) : 0
    if (hits < 10 || pace > 125 || bad != "") { printf "hits %d, one per %.1f ms;%s\n", hits, pace, bad; exit 1 }
  }
' "$E2E_TMP/pool" || { cat "$E2E_TMP/pool"; fail "the pool does not hurt at its pace"; }
stop_server
expect_rc movers 0
expect_no_text movers "^1ERROR"
expect_no_text movers "^3Warning"
expect_no_text movers "startsolid"
pass
