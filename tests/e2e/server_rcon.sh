#!/usr/bin/env bash
# The remote console: the right password runs the command and sends its output
# back, a wrong one is refused, none set refuses all; one request per 500 ms is
# handled, and this host is never locked out by a wrong guess. No password given
# on the command line appears in the server's output, its echo of that line
# included.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

start_server srv +set logfile 2 +set rconPassword s3cret +set sv_privatePassword p2 +map plaza
expect_text srv '+set rconPassword ******** +set sv_privatePassword ******** '

query right 'rcon s3cret echo hello there'
expect_reply right 'print
hello there'
wait_for_text srv "Rcon from 127.0.0.1:"

# Two requests 100 ms apart: the second falls under the gate.
sleep 0.6
query gate --gap 100 'rcon s3cret echo one' 'rcon s3cret echo two'
[ "$(replies gate)" -eq 1 ] || { cat "$E2E_TMP/gate"; fail "the gate let two requests through"; }

sleep 0.6
query wrong 'rcon guess echo no'
expect_reply wrong 'print
Bad rconpassword.'
# Past the gate the operator on this host is answered: a wrong guess from here
# (anyone can forge one) blocks nobody.
sleep 0.6
query after 'rcon s3cret echo after'
expect_reply after 'print
after'

log=$(find "$HOME_ROOT" -name cdmconsole.log | head -n 1)
[ -n "$log" ] || fail "no console log"
if grep -qw -e s3cret -e p2 "$E2E_TMP/srv.err" "$E2E_TMP/srv.out" "$log"; then
  cat "$E2E_TMP/srv.err"
  fail "a password was printed"
fi
console 'set rconPassword ""'
sleep 0.6
query none 'rcon anything echo x'
expect_reply none 'print
No rconpassword set on the server.'

stop_server
expect_rc srv 0
pass
