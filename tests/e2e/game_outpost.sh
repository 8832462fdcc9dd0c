#!/usr/bin/env bash
# The outpost scene on a dedicated server running the game library: the map's
# machine-gun turret shoots an alien that hatches at the eggpod, a shot every
# attackSpeed once it has spun up; a human builder selects a turret, fires the
# construction kit, and the new turret grows for its build time and then fires too.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

write_scene outpost
start_game srv +map outpost

# Bob, a human builder, walks a second from the telenode toward the egg and places
# a turret in front of him (stat 10 is the blueprint: the turret, 9, with the valid
# bit 0x2000; stat 9 the build timer). Ann, an alien builder of 140 health, then
# hatches in front of the egg, within reach of both turrets, while the new one
# grows and once it is grown.
play main 60 <<'SCRIPT'
connect Bob "\name\Bob"
connect Ann "\name\Ann"
watch Bob stat:10 stat:9
watch Ann stat:0 pers:5 pers:3 pm_type
send Bob team humans
send Bob class ckit
until Bob pers:3 0
move Bob 127 0 0 0 0 0
wait 1000
move Bob 0 0 0 0 0 0
wait 500
send Bob build mgturret
until Bob stat:10 8201
move Bob 0 0 0 1 0 0
# Placed: the blueprint goes and the build timer runs.
until Bob stat:10 0
move Bob 0 0 0 0 0 0
send Ann team aliens
send Ann class builder
until Ann pers:3 0
until Ann pm_type 5
# The builder's timer runs out as the new turret is grown.
until Bob stat:9 0
wait 1000
send Ann class builder
until Ann pers:3 0
until Ann pm_type 5
SCRIPT
completed main
grep -q '^Bob command "print_tr" "$1$ ^2built^7 by $2$$3$\\n" "Machine Gun Turret" "Bob"' "$E2E_TMP/main" ||
  { cat "$E2E_TMP/main"; fail "the turret was not begun"; }
# The player state's attacker (persistant 5) tells the turrets apart: the map's
# hits Ann first. In her first life, while the new one grows for its 10 s, only the
# map's turret hits: it locks on at its next think, spins up for 750 ms, and then
# hits at each shot, its attackSpeed of 160 ms coming round at every second of its
# 100 ms thinks (a snapshot may show a hit a frame, 25 ms, late, or two at once).
# Grown and spun up, the new turret hits her in her second life too.
awk '
  # The timer starts at 10000 and steps down by 100 a think: a snapshot may come
  # after the first step, so the placing time is read back from the value shown.
  $1 == "Bob" && $2 == "snap" && $5 != "stat:9=0" && !placed { split($5, t, "="); placed = $3 - (10000 - t[2]) }
  $1 == "Ann" && $2 == "snap" {
    split($4, h, "="); split($5, a, "="); health = h[2]; attacker = a[2]
    if ($6 == "pers:3=0" && $7 == "pm_type=0" && !alive) { alive = 1; lives++; spawned = $3; last = health; next }
    if ($7 == "pm_type=5") alive = 0
    if (!alive && $7 != "pm_type=5" || health >= last) { last = health; next }
    if (!map) map = attacker
    if (attacker != map) { if (!grown) grown = $3; fresh++ }
    if (lives == 1) {
      if (attacker != map) bad = bad " the new turret fired while growing"
      shots = 1
      if (!hits && ($3 - spawned < 750 || $3 - spawned > 1250)) bad = bad " first hit " $3 - spawned "ms after the spawn"
      if (hits) {
        shots = int(($3 - when + 100) / 200)
        if (!shots || $3 - when - 200 * shots < -25 || $3 - when - 200 * shots > 25) bad = bad " " $3 - when "ms@" $3
      }
      hits += shots; when = $3
    }
    last = health
  }
  END {
    if (hits < 10 || lives < 2 || fresh < 3 || grown - placed < 10750 || bad != "") {
      printf "hits %d lives %d; new turret: %d hits, first %d ms after the placement;%s\n", hits, lives, fresh, grown - placed, bad
      exit 1
    }
  }
' "$E2E_TMP/main" || { cat "$E2E_TMP/main"; fail "the turrets do not shoot as they should"; }
stop_server
expect_rc srv 0
pass
