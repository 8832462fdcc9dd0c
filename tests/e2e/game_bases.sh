#!/usr/bin/env bash
# The default map's bases on a dedicated server running the game library with the
# shipped data: a player's snapshot holds the seven buildables the map places, each
# built (its spawned bit set) at the full health of its attributes, the eggpods and
# telenodes turned to face away from where the map points them.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

start_game srv +set sv_pure 0 +map plaza

timeout 20 "$CLIENT" "$SERVER_PORT" --for 1000 --entities >"$E2E_TMP/client" 2>&1 || true
grep -q '^active ' "$E2E_TMP/client" || { cat "$E2E_TMP/client"; fail "the client did not reach the world"; }

# The buildables by model index (the game's buildable numbers), their attribute
# file, and the yaw the map gives them.
declare -A FILE=([1]=eggpod [2]=overmind [8]=telenode [11]=arm [14]=reactor)
declare -A MAP_YAW=([1]=270 [2]=270 [8]=90 [11]=90 [14]=90)
declare -A TURN=([1]=180 [8]=180)
declare -A COUNT=()
while read -r _ number _ type _ flags _ model _ generic1 _ pitch yaw roll; do
  [ "$type" -eq 3 ] || continue  # buildables only
  [ -n "${FILE[$model]:-}" ] || fail "entity $number: an unexpected buildable $model"
  COUNT[$model]=$((${COUNT[$model]:-0} + 1))
  (((flags & 0x8) != 0)) || fail "entity $number (${FILE[$model]}): not spawned, flags $flags"
  health=$(awk '$1 == "health" { print $2 }' "$SOURCE_DIR/main/configs/buildables/${FILE[$model]}.attr.cfg")
  [ "$generic1" -eq "$health" ] || fail "entity $number (${FILE[$model]}): health $generic1, not $health"
  want=$(((${MAP_YAW[$model]} + ${TURN[$model]:-0}) % 360))
  got=$(printf '%.0f' "$yaw")
  [ $(((got % 360 + 360) % 360)) -eq "$want" ] || fail "entity $number (${FILE[$model]}): yaw $yaw, not $want"
done < <(grep '^entity ' "$E2E_TMP/client")
summary="${COUNT[1]:-0} ${COUNT[2]:-0} ${COUNT[8]:-0} ${COUNT[11]:-0} ${COUNT[14]:-0}"
[ "$summary" = "2 1 2 1 1" ] || { cat "$E2E_TMP/client"; fail "eggpods, overmind, telenodes, armoury, reactor: $summary"; }

stop_server
expect_rc srv 0
pass
