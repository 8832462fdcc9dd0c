#!/usr/bin/env bash
# The idle watchdog of a dedicated process that runs no map: a warning 4 seconds
# ahead, then com_watchdog_cmd, or quit when that is empty.
source "$(dirname "$0")/lib/engine.bash"

start=$(date +%s%N)
run_engine custom +set com_watchdog 5 +set com_watchdog_cmd "echo watchdog-fired; quit"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
expect_rc custom 0
expect_text custom "Warning: watchdog will trigger in 4 seconds"
expect_text custom "Idle server with no map — triggering watchdog"
expect_text custom "watchdog-fired"
[ "$(grep -c "watchdog will trigger" "$E2E_TMP/custom.err")" -eq 1 ] || fail "the warning came more than once"
[ "$elapsed" -ge 5000 ] || fail "the watchdog fired after $elapsed ms, before its 5 s"

run_engine default +set com_watchdog 2
expect_rc default 0
expect_text default "Idle server with no map — triggering watchdog"

pass
