#!/usr/bin/env bash
# Players joining the teams on a dedicated server running the game library on the
# map writer's skirmish map, with cheats: a human and an alien come out of their
# spawns, a human walks across the clear floor as the movement tool walks it on the
# same map, falls from the block, takes damage, dies and comes back, and fires; an
# alien beside a human cannot evolve; the balance refuses a team ahead.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

PMTRACE="$CDM_BINARY_DIR/tools/pmtrace/pmtrace"
[ -x "$PMTRACE" ] || fail "no movement tool at $PMTRACE"

write_scene skirmish

start_game srv +devmap skirmish

# script NAME: runs the script on stdin against the server; its output in NAME.
script() { timeout 60 "$CLIENT" "$SERVER_PORT" --script - >"$E2E_TMP/$1" 2>&1 || true; }
# first_snap NAME PLAYER MARK: the player's first snapshot after its chat line MARK.
first_snap() {
  awk -v mark="\"$3\"" -v who="$2" 'index($0, mark) { on = 1; next } on && $1 == who && $2 == "snap" { print; exit }' \
    "$E2E_TMP/$1"
}
# field LINE NAME: the value of NAME= in a snapshot line.
field() { printf '%s\n' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }

# Player-state fields: stat:0 health, stat:6 team, stat:11 fall distance; the
# player configstrings start at 734; events 16 a medium fall, 25 a weapon change
# and 26 a shot; an obituary travels as entity type 20 + 52.
script spawn <<'SCRIPT'
connect Hugo "\name\Hugo"
watch Hugo origin velocity commandTime stat:0 stat:6 stat:11 pm_type ammo events cmds
connect Ava "\name\Ava"
watch Ava origin stat:6 entities
send Hugo team humans
send Ava team aliens
wait 300
send Hugo class rifle
send Ava class level0
wait 1500
configstring Hugo 734
send Hugo say spawned
wait 50
send Hugo setviewpos -600 0 50 0
wait 1000
send Hugo say resting
wait 50
move Hugo 127 0 0 0 0 0
wait 1000
move Hugo 0 0 0 0 0 0
wait 1000
send Hugo say walked
wait 50
send Hugo setviewpos 328 -1300 306 90
wait 1000
send Hugo say "on the block"
wait 50
move Hugo 127 0 0 0 0 0
wait 600
move Hugo 0 0 0 0 0 0
wait 1000
send Hugo say landed
wait 50
send Hugo damage 30
wait 300
send Hugo say hurt
wait 50
send Hugo kill
wait 1000
send Hugo say dying
wait 1500
send Hugo say dead
wait 50
send Hugo class rifle
wait 1000
send Hugo say back
wait 50
move Hugo 0 0 0 1 0 0
wait 500
move Hugo 0 0 0 0 0 0
wait 300
send Hugo say fired
wait 50
send Hugo setviewpos 700 -300 50 0
wait 500
send Ava class level1
expect Ava "servermenu" "19"
SCRIPT
out="$E2E_TMP/spawn"
grep -q '^Hugo active ' "$out" && grep -q '^Ava active ' "$out" || { cat "$out"; fail "the players are not in"; }

# Out of the spawns: the human above a telenode at (-900, +-300) whose top is at
# z 7, the alien in front of an egg at (900, +-300) that faces -x.
snap=$(first_snap spawn Hugo spawned)
IFS=, read -r x y z <<<"$(field "$snap" origin)"
[ "$(field "$snap" stat:6)" = 2 ] || fail "the human's team stat: $snap"
awk -v x="$x" -v y="$y" -v z="$z" 'BEGIN { exit !(x == -900 && (y == 300 || y == -300) && z - 24 > 7) }' ||
  fail "the human is not above a telenode: $snap"
grep -q '^Hugo configstring 734 n\\Hugo\\t\\2\\' "$out" || { grep configstring "$out"; fail "no team in the configstring"; }
snap=$(first_snap spawn Ava spawned)
IFS=, read -r x y z <<<"$(field "$snap" origin)"
[ "$(field "$snap" stat:6)" = 1 ] || fail "the alien's team stat: $snap"
awk -v x="$x" -v y="$y" 'BEGIN { exit !(x > 820 && x < 900 && (y == 300 || y == -300)) }' ||
  fail "the alien is not in front of an egg: $snap"

# Walking: 1 s of forward commands from rest. The movement tool runs the very
# commands the server ran between the two snapshots (their times say which), each for
# the time since the one before, on the same map; it must end within a unit of where
# the walk ended.
rest=$(first_snap spawn Hugo resting)
walked=$(first_snap spawn Hugo walked)
start=$(field "$rest" origin)
end=$(field "$walked" origin)
IFS=, read -r sx sy sz <<<"$start"
IFS=, read -r ex ey ez <<<"$end"
[ "$sy" = 0 ] && [ "$ey" = 0 ] || fail "the walk left its line: $start to $end"
awk -v from="$(field "$rest" commandTime)" -v to="$(field "$walked" commandTime)" '
  $1 == "Hugo" && $2 == "cmd" && $3 > from && $3 <= to {
    if ($3 <= last) { print "usercmd times do not rise: " $0 > "/dev/stderr"; exit 1 }
    printf "%d 1 %d %d %d\n", $3 - (last ? last : from), $4, $5, $6; last = $3
  }' "$out" >"$E2E_TMP/walk.cmds" || fail "the walk's usercmds"
grep -q " 1 127 " "$E2E_TMP/walk.cmds" || { cat "$E2E_TMP/walk.cmds"; fail "no forward usercmd in the walk"; }
tx=$("$PMTRACE" --map skirmish --origin "$sx,$sy,$sz" --unfixed "$E2E_TMP/walk.cmds" | tail -n 1 | cut -d, -f2)
awk -v a="$ex" -v b="$tx" 'BEGIN { d = a - b; exit !(d < 1 && d > -1) }' ||
  fail "the walk from $start to $end does not match the movement tool's run of its usercmds (x $tx)"

# The 256-unit drop: a medium fall whose damage is the class's health (100) times
# its fall damage (0.3) times the share of the fall distance past 30 in 90.
snap=$(first_snap spawn Hugo landed)
awk '/"on the block"/ { on = 1 } on && /^Hugo event 16 / { found = 1 } /"landed"/ { exit !found }' "$out" ||
  fail "no medium fall"
fall=$(field "$snap" stat:11)
health=$(field "$snap" stat:0)
[ "$health" -eq $((100 - 100 * 3 * (fall - 30) / 900)) ] || fail "health $health after a fall of $fall"
hurt=$(field "$(first_snap spawn Hugo hurt)" stat:0)
[ "$hurt" -eq $((health - 30)) ] || fail "damage 30 took $health to $hurt"

# Death: an obituary everyone sees, the suicide in the log, the body lying dead
# a second later (the respawn comes after 1.7 s), then the humans' viewpoint at
# (-1000, 0, 300) as a waiting spectator until "class rifle".
awk '/"hurt"/ { on = 1 } on && /^Ava entity [0-9]+ type 72 / { found = 1 } /"dying"/ { exit !found }' "$out" ||
  fail "no obituary reached the other player"
snap=$(first_snap spawn Hugo dying)
[ "$(field "$snap" stat:0)" -le 0 ] && [ "$(field "$snap" origin)" != "-1000,0,300" ] ||
  fail "not lying dead a second after the suicide: $snap"
snap=$(first_snap spawn Hugo dead)
[ "$(field "$snap" origin)" = "-1000,0,300" ] || fail "not at the lock point after dying: $snap"
snap=$(first_snap spawn Hugo back)
[ "$(field "$snap" stat:0)" = 100 ] && [ "$(field "$snap" pm_type)" = 0 ] || fail "not back: $snap"
ammo=$(field "$snap" ammo)
after=$(field "$(first_snap spawn Hugo fired)" ammo)
[ "$after" -lt "$ammo" ] || fail "firing left the ammunition at $ammo"
awk '/"back"/ { on = 1 } on && /^Hugo event 26 / { found = 1 } /"fired"/ { exit !found }' "$out" || fail "no shot event"
grep -q '^Ava command "servermenu" "19"$' "$out" || fail "the alien evolved beside a human"

# With the balance forced and the aliens one ahead, another alien is refused.
console "set g_teamForceBalance 1"
script balance <<'SCRIPT'
connect Hugo "\name\Hugo"
connect Ava "\name\Ava"
connect Cleo "\name\Cleo"
connect Dora "\name\Dora"
send Hugo team humans
send Ava team aliens
wait 200
send Cleo team aliens
wait 200
send Dora team aliens
expect Dora "servermenu" "2"
SCRIPT
grep -q '^Dora command "servermenu" "2"$' "$E2E_TMP/balance" || { cat "$E2E_TMP/balance"; fail "no balance menu"; }
stop_server

log="$HOME_GAME/games.log"
grep -q 'Die: 0 0 MOD_SUICIDE: Hugo\^7 killed Hugo' "$log" || grep -q 'Die: 0 0 MOD_SUICIDE: Hugo killed Hugo' "$log" ||
  { cat "$log"; fail "no suicide in the game log"; }
pass
