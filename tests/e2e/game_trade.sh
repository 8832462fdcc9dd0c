#!/usr/bin/env bash
# Buying and building on a dedicated server running the skirmish map with cheats
# on. Its layout is the map's bases and, at the low corridor's open end, an armoury
# that a repeater powers, so that a human in the corridor stands within its reach:
# humans join, spawn, get funds, are refused a purchase away from an armoury (46),
# trade the rifle for a lasgun at the base's armoury, are refused the battlesuit in
# the corridor (48), and a builder's blueprints show an unknown structure (30) and a
# turret placeable on the open floor.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

write_scene skirmish
mkdir -p "$HOME_GAME/layouts/skirmish"
# name, origin, angles, normal, second angles; each comes down onto the floor.
cat >"$HOME_GAME/layouts/skirmish/trade.dat" <<'LAYOUT'
reactor -1100 0 40 0 0 0 0 0 1 0 0 0
telenode -900 -300 40 0 0 0 0 0 1 0 0 0
telenode -900 300 40 0 0 0 0 0 1 0 0 0
arm -900 420 40 0 0 0 0 0 1 0 0 0
arm -50 800 40 0 0 0 0 0 1 0 0 0
repeater 150 800 40 0 0 0 0 0 1 0 0 0
overmind 1100 0 40 0 180 0 0 0 1 0 0 0
eggpod 900 -300 40 0 180 0 0 0 1 0 0 0
eggpod 900 300 40 0 180 0 0 0 1 0 0 0
LAYOUT

start_game srv +set sv_pure 0 +set g_layouts trade +devmap skirmish
# The battlesuit belongs to the last stage.
console "g_humanStage 2"

# STAT_WEAPON is stat 3, STAT_BUILDABLE stat 10, STAT_TEAM stat 6.
timeout 90 "$CLIENT" "$SERVER_PORT" --script - >"$E2E_TMP/main" 2>&1 <<'SCRIPT' || true
connect Alice "\name\Alice"
connect Bob "\name\Bob"
watch Alice stat:3 stat:6 origin
watch Bob stat:3 stat:10
send Alice team humans
send Bob team humans
send Alice class rifle
send Bob class ckit
wait 1500
send Alice give funds
send Alice setviewpos 0 0 40 0
wait 500
send Alice buy lgun
expect Alice "servermenu" "46"
send Alice setviewpos -820 420 40 180
wait 500
send Alice buy -rifle lgun
wait 500
send Alice setviewpos -150 800 30 0
wait 500
send Alice buy bsuit
expect Alice "servermenu" "48"
send Bob build nosuch
expect Bob "servermenu" "30"
send Bob setviewpos -700 0 40 0
wait 500
send Bob build mgturret
wait 500
SCRIPT

out="$E2E_TMP/main"
# has PATTERN WHAT: a line of the players' output matches; else what they were sent.
has() { grep -q "$1" "$out" || { grep -v ' snap ' "$out" | tail -40; fail "$2"; }; }
has '^Alice snap [0-9]* stat:3=10 stat:6=2 ' "Alice did not spawn a human with a rifle"
has '^Bob snap [0-9]* stat:3=26 ' "Bob did not spawn with the construction kit"
has '^Alice command "servermenu" "46"$' "no armoury refusal away from it"
has '^Alice snap [0-9]* stat:3=13 ' "the lasgun was not bought at the armoury"
has '^Alice command "servermenu" "48"$' "the battlesuit fitted in the corridor"
has '^Bob command "servermenu" "30"$' "an unknown structure was not refused"
# The machine-gun turret (9) with the valid bit.
has '^Bob snap [0-9]* stat:3=26 stat:10=8201$' "no placeable turret blueprint"

stop_server
expect_rc srv 0
pass
