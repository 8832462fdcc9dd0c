#!/usr/bin/env bash
# Players on both teams of the skirmish scene, on a dedicated server running the
# game library with cheats: team changes in the game log with the credits rescaled
# between the purses, the alien stage reached by stage credits in its configstring,
# the team overlay between two humans, and the humans losing the match with their
# last telenode, then leaving intermission as they get ready.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

write_scene skirmish
start_game srv +set g_friendlyBuildableFire 1 +devmap skirmish

# Alice (client 0), Bob (1) and Carol (2). Persistant 8 is the credits, 3 the
# spectator state (2 waiting on a team, 0 in play); stat 6 is the team.
play_in_background main 150 <<'SCRIPT'
connect Alice "\name\Alice\teamoverlay\1"
connect Bob "\name\Bob"
connect Carol "\name\Carol\teamoverlay\1"
send Alice team humans
until Alice stat:6 2
send Alice give funds 1999
until Alice pers:8 1999
wait 1100
send Alice team aliens
until Alice pers:8 3598
wait 1100
send Alice team humans
until Alice pers:8 1999
# Bob alone on the aliens: the console gives them stage credits past the threshold.
watch Bob stat:6
send Bob team aliens
until Bob stat:6 1
expect Bob "cs" "28" "1 3000 4800"
# The overlay between two humans, each told of the other at its spawn.
send Alice class rifle
until Alice pers:3 0
send Carol team humans
send Carol class ckit
expect Alice "tinfo" "2" "0" "100" "26" "0" "0"
expect Carol "tinfo" "0" "0" "100" "10" "1999" "0"
wait 1000
send Carol team spectators
until Carol stat:6 0
# Alice, the last human, stands on each telenode in turn, looks straight down and
# fires until it is destroyed. A spawn sets the view to the telenode's, whatever
# the usercmd's angles: the pitch goes back to 0 before each spawn.
move Alice 0 0 0 1 16384 0
wait 2000
send Alice give ammo
expect Alice "print_tr" "$1$ ^3DESTROYED^7 by $2$\n" "Telenode" "Alice"
move Alice 0 0 0 0 0 0
send Alice kill
wait 2000
send Alice class rifle
until Alice pers:3 0
move Alice 0 0 0 1 16384 0
wait 2000
send Alice give ammo
expect Alice "print_tr" "$1$ ^3DESTROYED^7 by $2$\n" "Telenode" "Alice"
move Alice 0 0 0 0 0 0
send Alice kill
expect Alice "print_tr" "Aliens win\n"
expect Alice "cs" "24" "Aliens Win"
# Intermission: both players on a team get ready by attacking, and then it ends.
expect Alice "cs" "27" "0000000000000000"
move Alice 0 0 0 1 16384 0
expect Alice "cs" "27" "0000000000000001"
move Bob 0 0 0 1
expect Alice "cs" "27" "0000000000000003"
expect Alice "map_restart"
wait 500
SCRIPT
# The stage credits once Bob is an alien (the team's are reset while it is empty).
await main '^Bob snap .* stat:6=1$'
console "set g_alienCredits 3000"
wait "$PLAY_PID" || true
completed main

# Alice's three moves in order, and the aliens' stage.
grep -o 'ChangeTeam: 0 .*' "$LOG" | head -3 >"$E2E_TMP/alice.changes"
printf '%s\n' "ChangeTeam: 0 human: Alice switched teams" "ChangeTeam: 0 alien: Alice switched teams" \
  "ChangeTeam: 0 human: Alice switched teams" | cmp -s - "$E2E_TMP/alice.changes" ||
  { cat "$LOG"; fail "Alice's team changes in the log"; }
logged "Stage: A 2: Aliens reached Stage 2"
# The match ends when the humans have neither a telenode nor a living player: only
# after the second telenode and Alice's death.
awk '/Telenode destroyed by Alice/ { t++ } /Die: 0 0 MOD_SUICIDE/ { d++ }
     /Exit: / { exit !($0 ~ /Exit: Aliens win\.$/ && t == 2 && d == 2) }' "$LOG" ||
  { cat "$LOG"; fail "the match did not end with the last telenode"; }
logged "Exit: Aliens win."
stop_server
expect_rc srv 0
pass
