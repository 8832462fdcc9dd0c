#!/usr/bin/env bash
# The engine's client in the game library's skirmish: it joins the humans with a
# rifle and spawns at a telenode; one second of "+forward" typed on its console
# walks it as far as the movement tool walks a human in one second at full
# forward move in 8 ms commands (within 10%), and "-forward" stops it. A spectator
# of the session tool watches its entity.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"
PMTRACE="$CDM_BINARY_DIR/tools/pmtrace/pmtrace"
[ -x "$PMTRACE" ] || fail "no movement tool at $PMTRACE"

write_scene skirmish
start_game srv +map skirmish

# The client, headless at 125 frames a second, its console on a FIFO of its own.
CLIENT_HOME="$E2E_TMP/client"
mkdir -p "$CLIENT_HOME/main/maps"
cp "$HOME_GAME/maps/skirmish.bsp" "$CLIENT_HOME/main/maps/"  # the level its cgame loads
mkfifo "$E2E_TMP/client.in"
exec 5<>"$E2E_TMP/client.in"
env --default-signal=INT,HUP SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$ENGINE" +set fs_basepath "$SOURCE_DIR" \
  +set fs_homepath "$CLIENT_HOME" +set fs_libpath "$CDM_BINARY_DIR" +set net_enabled 1 +set net_ip 127.0.0.1 \
  +set net_port -1 +set com_maxfps 125 +set cl_renderer Mem +set name Walker +connect "127.0.0.1:$SERVER_PORT" \
  <"$E2E_TMP/client.in" >"$E2E_TMP/client.out" 2>"$E2E_TMP/client.err" &
CLIENT_PID=$!
type_line() { printf '%s\n' "$1" >&5; }

# in_world: the client reports the active state.
for _ in $(seq 1 200); do
  type_line clientinfo
  sleep 0.05
  grep -q '^state: 7' "$E2E_TMP/client.err" && break
done
grep -q '^state: 7' "$E2E_TMP/client.err" || { cat "$E2E_TMP/client.err"; fail "the client is not in the world"; }
type_line "cmd team humans"
type_line "cmd class rifle"

# The watcher flies as a spectator and prints the client's entity (0) every snapshot.
play_in_background watch 60 <<'SCRIPT'
connect Watcher "\name\Watcher"
watch Watcher entity:0
wait 30000
SCRIPT

# positions: the client's entity positions seen so far, one "x y z" a line.
positions() { awk '$1 == "Watcher" && $2 == "entity" && $3 == 0 && $4 == "pos" { gsub(",", " ", $8); print $8 }' "$E2E_TMP/watch"; }
# resting N: the last N positions are all the same (a standing player).
resting() { [ "$(positions | tail -n "$1" | uniq | wc -l)" -eq 1 ] && [ "$(positions | wc -l)" -ge "$1" ]; }
wait_resting() {
  for _ in $(seq 1 400); do
    resting 20 && return 0
    sleep 0.05
  done
  positions | tail -n 20
  fail "the client's player does not stand still"
}
wait_resting
read -r x0 y0 z0 <<<"$(positions | tail -n 1)"
seen=$(positions | wc -l)

# One second of forward, timed by the client itself.
type_line "+forward;delay 1000 -forward"
for _ in $(seq 1 400); do
  [ "$(positions | wc -l)" -gt $((seen + 20)) ] && [ "$(positions | tail -n +$((seen + 1)) | uniq | wc -l)" -gt 1 ] && break
  sleep 0.05
done
wait_resting
read -r x1 y1 z1 <<<"$(positions | tail -n 1)"

# The movement tool from the same spot, facing the way the client walked, standing
# on the floor (the telenode under the spawn point is no part of the map).
yaw=$(awk -v x0="$x0" -v y0="$y0" -v x1="$x1" -v y1="$y1" 'BEGIN { printf "%.3f", atan2(y1 - y0, x1 - x0) * 180 / 3.14159265 }')
printf '8 125 127 0 0 0 0 %s\n8 125 0 0 0 0 0 %s\n' "$yaw" "$yaw" |
  "$PMTRACE" --map skirmish --class human_base --origin "$x0,$y0,$z1" --yaw "$yaw" - >"$E2E_TMP/trace" ||
  fail "the movement tool failed"
awk -F, -v x0="$x0" -v y0="$y0" -v x1="$x1" -v y1="$y1" '
  NR > 1 { x = $2; y = $3; vx = $5; vy = $6 }
  END {
    walked = sqrt((x1 - x0) ^ 2 + (y1 - y0) ^ 2); traced = sqrt((x - x0) ^ 2 + (y - y0) ^ 2)
    printf "walked %.1f, traced %.1f, still %.2f\n", walked, traced, sqrt(vx * vx + vy * vy)
    exit !(traced > 100 && walked > 0.9 * traced && walked < 1.1 * traced)
  }' "$E2E_TMP/trace" || { positions | uniq; cat "$E2E_TMP/trace" | tail -n 3; fail "the walk is not as far as the trace"; }

type_line quit
for _ in $(seq 1 200); do
  kill -0 "$CLIENT_PID" 2>/dev/null || break
  sleep 0.05
done
wait "$CLIENT_PID" || fail "the client did not quit cleanly"
exec 5>&-
stop_server
expect_rc srv 0
pass
