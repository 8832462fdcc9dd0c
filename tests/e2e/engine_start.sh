#!/usr/bin/env bash
# Start-up and the ends of the program: the version line, a clean quit, fatal
# errors, a drop error the process survives, the crash command.
source "$(dirname "$0")/lib/engine.bash"

for flag in --version -v; do
  set +e
  out=$("$ENGINE" "$flag" 2>/dev/null)
  RC=$?
  set -e
  [ "$RC" -eq 0 ] || fail "$flag: exit code $RC"
  [[ "$out" =~ ^"Cindermarrow 0.16.0 client (".+")"$ ]] || fail "$flag printed \"$out\""
done

run_engine quit +quit
expect_rc quit 0
expect_text quit "Cindermarrow 0.16.0 x86_64 "
expect_text quit "--- Common Initialization Complete ---"
# Nothing after the quit runs.
run_engine quit_first +quit +echo never-printed
expect_rc quit_first 0
! grep -qx "never-printed" "$E2E_TMP/quit_first.err" || fail "a command after quit ran"

run_engine fatal +set developer 1 +error
expect_rc fatal 3
expect_text fatal "Testing fatal error"

# A drop error ends only the frame: the next command still runs.
run_engine drop +set developer 1 "+error now" +echo after-drop +quit
expect_rc drop 0
expect_text drop "Testing drop error"
expect_text drop "after-drop"

# The developer commands exist only in developer mode.
run_engine nodev +error +quit
expect_rc nodev 0
expect_text nodev "Unknown command \"error\""

run_engine crash +set developer 1 +crash
expect_rc crash 2
expect_text crash "Received signal 11"

# A second "dedicated" equal to the value in force changes nothing: the client that
# started stays the only one (a second start would print "already defined").
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy run_engine redundant +set fs_libpath "$CDM_BINARY_DIR" \
  +set cl_renderer Mem +set dedicated 0 "+wait 2" +quit
expect_rc redundant 0
[ "$(grep -c "Client Initialization Complete" "$E2E_TMP/redundant.out" "$E2E_TMP/redundant.err" |
     awk -F: '{ n += $2 } END { print n }')" = 1 ] || fail "the client did not start exactly once"
expect_no_text redundant "already defined"

# Without its default game folder the program cannot start.
mkdir -p "$E2E_TMP/empty"
run_engine missing +set fs_basepath "$E2E_TMP/empty" +quit
expect_rc missing 3
expect_text missing "Couldn't load default.cfg"

pass
