#!/usr/bin/env bash
# The remote console: the right password runs the command and sends its output
# back, a wrong one is refused, none set refuses all; one request per 500 ms is
# handled, and a network that guessed wrong is ignored for a while. The password
# never appears in the server's output.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

start_server srv +set rconPassword 's3cr3t pw' +map plaza

query right 'rcon "s3cr3t pw" echo hello there'
expect_reply right 'print
hello there'
wait_for_text srv "Rcon from 127.0.0.1:"

# Two requests 100 ms apart: the second falls under the gate.
sleep 0.6
query gate --gap 100 'rcon "s3cr3t pw" echo one' 'rcon "s3cr3t pw" echo two'
[ "$(replies gate)" -eq 1 ] || { cat "$E2E_TMP/gate"; fail "the gate let two requests through"; }

sleep 0.6
query wrong 'rcon guess echo no'
expect_reply wrong 'print
Bad rconpassword.'
# Past the gate but inside the block that wrong guess earned this network.
sleep 0.6
query blocked 'rcon "s3cr3t pw" echo blocked'
expect_no_reply blocked
sleep 1.1
query after 'rcon "s3cr3t pw" echo after'
expect_reply after 'print
after'

# Only the start-up echo of the command line holds it.
[ "$(grep -c 's3cr3t' "$E2E_TMP/srv.err")" -eq 1 ] || { cat "$E2E_TMP/srv.err"; fail "the password was printed"; }
console 'set rconPassword ""'
sleep 0.6
query none 'rcon anything echo x'
expect_reply none 'print
No rconpassword set on the server.'

stop_server
expect_rc srv 0
pass
