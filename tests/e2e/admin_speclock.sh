#!/usr/bin/env bash
# Spectator locks on a dedicated server running the game library on the skirmish
# scene, set from the console: a locked spectator's "team" is refused with the
# seconds left, an unlocked one joins, and a lock for the rest of the game takes a
# player off its team and refuses it until the next game.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

write_scene skirmish
start_game srv +map skirmish

# The console acts while Alice plays: each of its commands is broadcast, and the
# script goes on once Alice has seen it.
play_in_background main <<'SCRIPT'
connect Alice "\name\Alice"
expect Alice "print_tr" "^3speclock: ^7$1$^7 blocked team-change for $2$^7 for $3$$4t$\n" "console" "Alice" "1.5 " "minutes"
send Alice team humans
expect Alice "print_tr" "You cannot join a team for another $1$s.\n"
wait 1500
send Alice team humans
expect Alice "print_tr" "You cannot join a team for another $1$s.\n"
expect Alice "print_tr" "^3specunlock: ^7$1$^7 unblocked team-change for $2$\n" "console" "Alice"
send Alice team humans
until Alice stat:6 2
# Seen on the humans, she says so for the console to act (a second after joining,
# when "team" answers again).
wait 1000
send Alice team
expect Alice "print_tr" "team: $1$\n" "human"
expect Alice "print_tr" "^3speclock: ^7$1$^7 put $2$^7 on to the spectators team and blocked team-change for $3$$4t$\n" "console" "Alice" "" "this game"
until Alice stat:6 0
wait 1000
send Alice team aliens
expect Alice "print_tr" "You cannot join a team until the next game.\n"
wait 200
SCRIPT
await main "Alice active"
console "speclock Alice 90"
await main "You cannot join a team for another" 2
console "specunlock Alice"
await main "unblocked team-change"
logged "ChangeTeam: 0 human: Alice switched teams"
await main '"team: \$1\$\\n" "human"'
console "speclock Alice 0"
wait "$PLAY_PID" || true
completed main

# The seconds left count down from the lock's 90.
seconds=$(grep -o 'You cannot join a team for another $1$s.\\n" "[0-9]*"' "$E2E_TMP/main" | grep -o '"[0-9]*"$' | tr -d '"')
[ "$(echo "$seconds" | wc -l)" -eq 2 ] || { cat "$E2E_TMP/main"; fail "two refusals with seconds, got: $seconds"; }
first=$(echo "$seconds" | head -1)
second=$(echo "$seconds" | tail -1)
[ "$first" -ge 88 ] && [ "$first" -le 90 ] && [ "$second" -lt "$first" ] ||
  { cat "$E2E_TMP/main"; fail "seconds left $first then $second"; }
# Refused, Alice stayed a spectator; moved off the humans, she is one again.
logged "ChangeTeam: 0 spectator: Alice switched teams"
[ "$(grep -c 'ChangeTeam: ' "$LOG")" -eq 2 ] || { cat "$LOG"; fail "a refused team change reached the log"; }
stop_server
expect_rc srv 0
pass
