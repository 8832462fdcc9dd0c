#!/usr/bin/env bash
# Spectators flying on a dedicated server running the game library on the default
# map: one flies level across the courtyard at the speed its userinfo asks, to
# 0.8 of it, and stops at the far wall; then a bounded soak of 32 spectators flying
# at random for 20 s, every state of every snapshot finite and inside the map, and
# nobody dropped.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

start_game srv +set sv_maxclients 40 +map plaza

# script NAME SECONDS [FRAME]: runs the script on stdin against the server, a frame
# of FRAME ms (25 by default) shared by all its players; its output in NAME.
script() { timeout "$2" "$CLIENT" "$SERVER_PORT" --script - --frame "${3:-25}" >"$E2E_TMP/$1" 2>&1 || true; }

# The spectator starts at the intermission point (0, -384, 320), looking north and
# 30 degrees down; a pitch of -30 degrees (short 60075) levels its view. North of it
# the courtyard's wall stands at y = 512. A snapshot may come before the spectator's
# first think has made it a spectator, so the flight starts once one shows it.
script flight 30 <<'SCRIPT'
connect Flyer "\name\Flyer\cg_flySpeed\500"
watch Flyer origin velocity pm_type
until Flyer pm_type 2
move Flyer 127 0 0 0 60075 0
wait 1500
move Flyer 0 0 0 0 60075 0
wait 100
move Flyer 127 0 0 0 60075 0
wait 2500
SCRIPT
grep -q '^Flyer active ' "$E2E_TMP/flight" || { cat "$E2E_TMP/flight"; fail "the flyer is not in"; }
awk -v out="$E2E_TMP/flight.check" '
  $1 == "Flyer" && $2 == "snap" {
    for (i = 4; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    if (!flying && f["pm_type"] != 2) next
    flying = 1
    split(f["origin"], o, ","); split(f["velocity"], v, ",")
    if (f["pm_type"] != 2) bad = bad " pm_type " f["pm_type"]
    if (o[1] < -0.01 || o[1] > 0.01 || o[3] < 290 || o[3] > 320.5) bad = bad " off the line " f["origin"]
    speed = sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3])
    if (speed > top) top = speed
    last = o[2]; lastSpeed = speed; n++
  }
  END {
    printf "snaps %d top %.1f last y %.2f speed %.2f%s\n", n, top, last, lastSpeed, bad > out
    exit !(n > 50 && bad == "" && top > 396 && top < 404 && last > 470 && last < 512 && lastSpeed < 1)
  }' "$E2E_TMP/flight" || { cat "$E2E_TMP/flight" "$E2E_TMP/flight.check"; fail "the flight is not as expected"; }

# The soak: 32 spectators, every 500 ms each a new random move and view.
{
  for i in $(seq 1 32); do
    echo "connect S$i \"\\name\\Soak$i\\cg_flySpeed\\$((200 + RANDOM % 1000))\""
    echo "watch S$i origin velocity"
  done
  for _ in $(seq 1 40); do
    for i in $(seq 1 32); do
      echo "move S$i $((RANDOM % 255 - 127)) $((RANDOM % 255 - 127)) $((RANDOM % 255 - 127)) 0 $RANDOM $RANDOM"
    done
    echo "wait 500"
  done
} >"$E2E_TMP/soak.script"
# A frame long enough that each of the 32 gets a slice of it to read its packets.
script soak 120 64 <"$E2E_TMP/soak.script"
[ "$(grep -c '^S[0-9]* active ' "$E2E_TMP/soak")" -eq 32 ] || { grep -v " snap " "$E2E_TMP/soak" | tail -n 20; fail "not all 32 got in"; }
! grep -E '^S[0-9]+ (disconnected|error|refused)' "$E2E_TMP/soak" || fail "a spectator was dropped"
awk '
  $2 == "snap" {
    n++
    for (i = 4; i <= NF; i++) {
      split($i, kv, "="); split(kv[2], c, ",")
      for (k = 1; k <= 3; k++) if (c[k] !~ /^-?[0-9.e+-]+$/) { print "not finite: " $0; exit 1 }
      if (kv[1] == "origin" && (c[1] < -1040 || c[1] > 1040 || c[2] < -1040 || c[2] > 1040 || c[3] < 0 || c[3] > 384)) {
        print "outside the map: " $0; exit 1
      }
    }
  }
  END { if (n < 32 * 200) { print "only " n " snapshots"; exit 1 } }' "$E2E_TMP/soak" || fail "the soak's states"

stop_server
expect_rc srv 0
pass
