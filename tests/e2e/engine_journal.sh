#!/usr/bin/env bash
# An event journal recorded with journal 1 and replayed with journal 2: the same
# console lines run again, and the configuration files come from the journal, not
# from the disk. A damaged journal ends its replay with a message.
source "$(dirname "$0")/lib/engine.bash"

echo "echo autoexec-recorded" >"$HOME_GAME/autoexec.cfg"
printf 'echo typed-line\nquit\n' >"$E2E_TMP/typed"
STDIN="$E2E_TMP/typed" run_engine record +set journal 1
expect_rc record 0
expect_text record "Journaling events"
for f in journal_0000.dat journal_data_0000.dat; do
  [ -s "$HOME_GAME/$f" ] || fail "$f was not written"
  [ "$(stat -c %a "$HOME_GAME/$f")" = 600 ] || fail "$f is readable by others"
done

echo "echo autoexec-changed" >"$HOME_GAME/autoexec.cfg"
run_engine replay +set journal 2
expect_rc replay 0
expect_text replay "Replaying journaled events"
expect_text replay "autoexec-recorded"
expect_no_text replay "autoexec-changed"
grep -qx "typed-line" "$E2E_TMP/replay.err" || { cat "$E2E_TMP/replay.err"; fail "the typed line was not replayed"; }
[ ! -e "$HOME_GAME/journal_0001.dat" ] || fail "a replay wrote a journal"

# A record of an unknown event type ends the replay; live input takes over.
printf '\0\0\0\0\143\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$HOME_GAME/journal_bad.dat"
: >"$HOME_GAME/journal_data_bad.dat"
printf 'echo live-again\nquit\n' >"$E2E_TMP/live"
STDIN="$E2E_TMP/live" run_engine damaged +set journal _bad
expect_rc damaged 0
expect_text damaged "replay ended"
expect_text damaged "live-again"

# A journal name can only name files of the home game folder.
run_engine climbing "+set journal _/../../x" +quit
expect_rc climbing 0
expect_text climbing "Couldn't open journal files"

pass
