#!/usr/bin/env bash
# The outpost scene on a dedicated server running the game library: the map's
# machine-gun turret shoots an alien that hatches at the eggpod, a shot every
# attackSpeed once it has spun up.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

write_scene outpost
start_game srv +map outpost

# An alien builder (140 health) hatches in front of the egg, facing the turret 300
# units away, and stays until it dies.
play alien <<'SCRIPT'
connect Ann "\name\Ann"
watch Ann stat:0 pers:3 pm_type
send Ann team aliens
send Ann class builder
until Ann pers:3 0
until Ann pm_type 5
wait 500
SCRIPT
completed alien
# The turret locks on at its next think, spins up for 750 ms and then hits at each
# shot: its attackSpeed of 160 ms comes round at every second of its 100 ms thinks.
# A snapshot may show a hit a frame (25 ms) late, or two hits at once.
awk '
  $1 == "Ann" && $2 == "snap" && $5 == "pers:3=0" {
    split($4, h, "="); health = h[2]
    if (!spawned) { spawned = $3; last = health; next }
    if (health == last) next
    if (health > last) bad = bad " regained " last "->" health "@" $3
    if (!hits && ($3 - spawned < 750 || $3 - spawned > 1250)) bad = bad " first hit " $3 - spawned "ms after the spawn"
    shots = 1
    if (hits) {
      shots = int(($3 - when + 100) / 200)
      if (!shots || $3 - when - 200 * shots < -25 || $3 - when - 200 * shots > 25) bad = bad " " $3 - when "ms@" $3
    }
    hits += shots; when = $3; last = health
  }
  END { if (hits < 10 || last > 0 || bad != "") { printf "hits %d last %d%s\n", hits, last, bad; exit 1 } }
' "$E2E_TMP/alien" || { cat "$E2E_TMP/alien"; fail "the turret does not shoot at its pace"; }
stop_server
expect_rc srv 0
pass
