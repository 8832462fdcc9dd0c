#!/usr/bin/env bash
# Lines read from a standard input that is not a terminal: each runs as a command
# (a leading slash or backslash is dropped, any other line gets com_consoleCommand
# in front), the last line needs no line end, and the end of input ends nothing.
source "$(dirname "$0")/lib/engine.bash"

printf 'echo piped-one\n/echo piped-two\n\\echo piped-three\nquit' >"$E2E_TMP/lines"
STDIN="$E2E_TMP/lines" run_engine lines
expect_rc lines 0
expect_text lines "]echo piped-one"
for word in piped-one piped-two piped-three; do
  grep -qx "$word" "$E2E_TMP/lines.err" || { cat "$E2E_TMP/lines.err"; fail "$word did not run"; }
done

fresh_home
printf 'hello-prefixed\n/quit\n' >"$E2E_TMP/prefixed"
STDIN="$E2E_TMP/prefixed" run_engine prefixed +set com_consoleCommand echo
expect_rc prefixed 0
grep -qx "hello-prefixed" "$E2E_TMP/prefixed.err" || fail "com_consoleCommand was not put in front"

fresh_home
# After the end of input the process keeps running (until the watchdog here).
printf 'echo before-the-end\n' >"$E2E_TMP/ended"
STDIN="$E2E_TMP/ended" run_engine ended +set com_watchdog 2
expect_rc ended 0
expect_text ended "before-the-end"
expect_text ended "triggering watchdog"

fresh_home
# Output that is not a terminal carries no colour codes and no escapes.
printf 'echo ^1red^7plain\nquit\n' >"$E2E_TMP/colours"
STDIN="$E2E_TMP/colours" run_engine colours
grep -qx "redplain" "$E2E_TMP/colours.err" || { cat "$E2E_TMP/colours.err"; fail "colour codes were printed"; }
! grep -q $'\033' "$E2E_TMP/colours.err" || fail "escape sequences were printed"

fresh_home
# freeze stalls the frame; lines that arrive meanwhile run afterwards, in order.
keep_stdin_open
start=$(date +%s%N)
start_engine frozen +set developer 1 "+freeze 1.5"
printf 'echo after-freeze-1\necho after-freeze-2\nquit\n' >&3
wait_engine
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
expect_rc frozen 0
[ "$elapsed" -ge 1500 ] || fail "freeze 1.5 stalled only $elapsed ms"
grep -x "after-freeze-[12]" "$E2E_TMP/frozen.err" | tr '\n' ' ' | grep -qx "after-freeze-1 after-freeze-2 " ||
  { cat "$E2E_TMP/frozen.err"; fail "lines typed during the freeze were lost or reordered"; }

pass
