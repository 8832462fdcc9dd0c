#!/usr/bin/env bash
# The information commands on a dedicated server running the game library: a
# player's scoreboard, the first of two pages over 28 maps (the shipped plaza and
# 27 copies of one map-writer map), and the map log led by the current map.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

write_scene box
for i in $(seq -w 1 23); do cp "$HOME_GAME/maps/box.bsp" "$HOME_GAME/maps/m$i.bsp"; done
for name in arena1 arena2 big_arena; do cp "$HOME_GAME/maps/box.bsp" "$HOME_GAME/maps/$name.bsp"; done

start_game srv +map box

timeout 60 "$CLIENT" "$SERVER_PORT" --script - >"$E2E_TMP/main" 2>&1 <<'SCRIPT' || true
connect Alice "\name\Alice"
send Alice score
expect Alice "scores"
send Alice listmaps
expect Alice "print_tr_p"
send Alice maplog
expect Alice "print" "  ^2box
wait 200
SCRIPT

grep -q '^Alice command "scores" "0" "0" "0" "0" "[0-9]*" "0" "0" "0"$' "$E2E_TMP/main" ||
  { cat "$E2E_TMP/main"; fail "no scoreboard of one spectator"; }
# The first page: 27 names in 9 rows, then its line with the page and the hint.
names=$(grep '^Alice command "print" "^7 ' "$E2E_TMP/main" | head -1 | grep -o '\^[37] [a-z_0-9]*' | wc -l)
[ "$names" -eq 27 ] || { cat "$E2E_TMP/main"; fail "$names names on the first page"; }
grep -qF '^3 box                 ^7 ' "$E2E_TMP/main" ||
  { cat "$E2E_TMP/main"; fail "the current map is not marked"; }
grep -qF '"^3listmaps: ^7listing $1$ of $2$ maps" "27" "28" ", page $1$ of $2$" "1" "2"' "$E2E_TMP/main" ||
  { cat "$E2E_TMP/main"; fail "no page line"; }
grep -qF 'Alice command "print_tr" "^3maplog: ^7recent map results, newest first\n"' "$E2E_TMP/main" ||
  { cat "$E2E_TMP/main"; fail "no map log heading"; }
# The box has no spawns, so its match may already be over: the first entry is the
# box either way.
grep -qF 'Alice command "print" "  ^2box   ' "$E2E_TMP/main" || { cat "$E2E_TMP/main"; fail "no current map in the log"; }
stop_server
pass
