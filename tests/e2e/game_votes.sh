#!/usr/bin/env bash
# Votes of real clients on a dedicated server running the game library on the map
# writer's skirmish: a restart vote called, cast and passed, the map restarted and
# its result in the map log; a kick vote whose reason would smuggle a console
# command refused, with the server still up; a reason of 400 double quotes logged
# as one vote command line that tokenises into the intended words.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/game.bash"

write_scene skirmish

start_game srv +map skirmish

# script NAME: runs the script on stdin against the server; its output in NAME.
script() { timeout 60 "$CLIENT" "$SERVER_PORT" --script - >"$E2E_TMP/$1" 2>&1 || true; }
has() { grep -qxF -- "$2" "$E2E_TMP/$1" || { cat "$E2E_TMP/$1"; fail "$1: no line $2"; }; }

# Alice (slot 0) calls a restart vote and Bob (1) agrees: both of two voters.
# After the restart, a reason that would end the vote's line and run "quit" once
# the vote passed; then 400 double quotes, which the vote's command keeps quoted,
# and Bob votes that down.
QUOTES=$(printf '\\"%.0s' $(seq 400))
{
  cat <<'SCRIPT'
connect Alice "\name\Alice"
connect Bob "\name\Bob"
send Alice callvote map_restart
expect Bob "print_tr" "$1$^7 called a vote: $2$\n" "Alice" "Restart current map"
wait 300
configstring Bob 9
configstring Bob 18
configstring Bob 12
send Bob vote y
expect Bob "print_tr" "$1$: vote cast\n" "vote"
expect Bob "print_tr" "Vote passed ($1$ — $2$)\n" "2" "0"
expect Bob "map_restart"
wait 500
send Bob maplog
expect Bob "print" "  ^2skirmish
send_bytes Alice callvote kick 1 "spam\nquit"
expect Alice "print_tr" "Invalid vote string\n"
send_bytes Alice callvote kick 1 spam "\rquit"
expect Alice "print_tr" "Invalid vote string\n"
SCRIPT
  echo "send Alice callvote kick 1 $QUOTES"
  cat <<'SCRIPT'
expect Bob "print_tr" "$1$^7 called a vote: $2$\n" "Alice" "Kick player 'Bob' for '
send Bob vote n
expect Bob "print_tr" "Vote failed ($1$ — $2$; $3$% needed)\n" "1" "1" "51"
send Alice score
expect Alice "scores"
SCRIPT
} | script main
has main 'Alice command "print_tr" "$1$^7 called a vote: $2$\n" "Alice" "Restart current map"'
has main 'Bob configstring 9 Restart current map'
has main 'Bob configstring 18 Alice'
has main 'Bob configstring 12 1'
has main 'Alice command "map_restart"'
grep -qE '^Bob command "print" "  \^2skirmish .*\\n  \^7skirmish +[0-9]+:[0-9][0-9] \^2restart vote\^7' "$E2E_TMP/main" ||
  { cat "$E2E_TMP/main"; fail "no restart vote in the map log"; }
grep -q 'EndVote: global pass 2 0 2' "$LOG" || { cat "$LOG"; fail "no EndVote line"; }
has main 'Bob command "print_tr" "Vote failed ($1$ — $2$; $3$% needed)\n" "1" "1" "51"'
[ "$(grep -c 'command "print_tr" "Invalid vote string\\n"$' "$E2E_TMP/main")" -eq 2 ] ||
  { cat "$E2E_TMP/main"; fail "the smuggled commands were not refused"; }
kill -0 "$ENGINE_PID" 2>/dev/null || fail "the server ended"
! grep -q 'quit' "$E2E_TMP/srv.err" || { cat "$E2E_TMP/srv.err"; fail "a quit reached the server's console"; }

# The log's one vote line: the vote's command, tokenised as the command buffer
# tokenises it (the log leaves out colour codes).
[ "$(grep -c 'CallVote: ' "$LOG")" -eq 2 ] || { cat "$LOG"; fail "not two CallVote lines"; }
grep 'CallVote: 0 "Alice": ban ' "$LOG" | python3 -c '
import sys
line = sys.stdin.read().rstrip("\n")
vote = line.split("CallVote: 0 \"Alice\": ", 1)[1]
assert len(vote) <= 1023, len(vote)
words, word, quoted, i, started = [], "", False, 0, False
while i < len(vote):
    c = vote[i]
    if not quoted and c == " ":
        if started: words.append(word)
        word, started = "", False
    elif c == "\\" and i + 1 < len(vote):
        i += 1
        word, started = word + vote[i], True
    elif c == "\"":
        quoted, started = not quoted, True
    else:
        word, started = word + c, True
    i += 1
if started: words.append(word)
assert not quoted, "a quote left open"
assert words[2:] == ["1s2m", "Alice", "called", "vote", "kick", "(" + "\"" * 400 + ")"], words
' || { grep CallVote "$LOG"; fail "the kick vote's line does not tokenise as intended"; }

stop_server
pass
