#!/usr/bin/env bash
# Following on a dedicated server running the game library on the skirmish scene:
# a spectator follows a human who spawned at a telenode, its snapshots show the
# followed player's view, and when that player leaves the spectator is back to
# free flight.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

write_scene skirmish
start_game srv +map skirmish

# Alice (client 0) watches; Bob (client 1) joins the humans with a rifle and
# spawns. A follower's player state is its target's, with PMF_FOLLOW (0x800) set;
# PERS_SPECSTATE (persistant 3) is 1 in free flight.
play main <<'SCRIPT'
connect Alice "\name\Alice"
connect Bob "\name\Bob"
send Bob team humans
send Bob class rifle
until Bob pers:3 0
watch Alice pm_flags clientNum pers:3
until Alice pers:3 1
send Alice follow Bob
until Alice clientNum 1
wait 1000
leave Bob
until Alice clientNum 0
wait 1000
SCRIPT
completed main
has main "Alice active 0"
has main "Bob active 1"
# Following, every snapshot is Bob's view; once Bob is gone, Alice flies freely
# from her own.
awk '
  $1 == "Alice" && $2 == "snap" {
    split($4, f, "="); split($5, n, "="); split($6, p, "=")
    follow = int(f[2] / 2048) % 2
    if (follow) { following++; if (n[2] != 1 || free) wrong++ }
    else if (following) { free++; if (n[2] != 0 || p[2] != 1 || !gone) wrong++ }
  }
  $1 == "Bob" && $2 == "left" { gone = 1 }
  END { if (wrong || following < 10 || free < 10) { printf "following %d free %d wrong %d\n", following, free, wrong; exit 1 } }
' "$E2E_TMP/main" || { cat "$E2E_TMP/main"; fail "the follower's snapshots"; }
stop_server
expect_rc srv 0
pass
