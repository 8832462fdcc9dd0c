#!/usr/bin/env bash
# The console log file cdmconsole.log in the home game folder: 1 starts a new file,
# 2 a new file written at once, 3 appends.
source "$(dirname "$0")/lib/engine.bash"
log="$HOME_GAME/cdmconsole.log"

run_engine first +set logfile 1 +echo marker-one +quit
expect_rc first 0
head -1 "$log" | grep -q "^logfile opened on " || fail "mode 1: first line is \"$(head -1 "$log")\""
grep -q "marker-one" "$log" || fail "mode 1: the printed text is not in the log"

run_engine second +set logfile 1 +echo marker-two +quit
grep -q "marker-two" "$log" || fail "mode 1: second run not logged"
! grep -q "marker-one" "$log" || fail "mode 1 did not start a new file"

run_engine third +set logfile 3 +echo marker-three +quit
grep -q "marker-two" "$log" && grep -q "marker-three" "$log" || fail "mode 3 did not append"
[ "$(grep -c "^logfile opened on " "$log")" -eq 2 ] || fail "mode 3: expected two opening lines"

# Unbuffered: what was printed reaches the disk while the process still runs.
keep_stdin_open
start_engine unbuffered +set logfile 2 +set com_watchdog 0
written=no
for _ in $(seq 1 100); do
  grep -q -- "--- Common Initialization Complete ---" "$log" && { written=yes; break; }
  sleep 0.05
done
kill -KILL "$ENGINE_PID"
wait "$ENGINE_PID" 2>/dev/null || true
[ "$written" = yes ] || fail "mode 2 kept printed text back"

# Off: nothing is written.
rm -f "$log"
run_engine off +echo marker-off +quit
[ ! -e "$log" ] || fail "logfile 0 wrote a log"

pass
