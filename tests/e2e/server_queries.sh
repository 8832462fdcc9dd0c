#!/usr/bin/env bash
# A dedicated server on the default map answers the connectionless queries: the
# exact infoResponse and statusResponse texts, challenges, and silence for bad
# challenge strings.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

start_server srv +set sv_hostname "Query Test" +set sv_maxclients 8 +set sv_privateClients 2 +map plaza

query info "getinfo abc"
expect_reply info 'infoResponse
\challenge\abc\protocol\86\hostname\Query Test\serverload\-1\mapname\plaza\clients\0\sv_maxclients\6\pure\0\voip\1\game\testgame\gamename\cdm'

# A bare request counts as an empty challenge, which leaves the key out.
query bare getinfo
expect_reply bare 'infoResponse
\protocol\86\hostname\Query Test\serverload\-1\mapname\plaza\clients\0\sv_maxclients\6\pure\0\voip\1\game\testgame\gamename\cdm'

# statusResponse: the serverinfo cvars newest first (those set on the command line
# were made before the server registered the rest), the challenge last, then the
# player list (empty here).
query status "getstatus xyz"
version=$(grep -o 'Cindermarrow 0.16.0 x86_64 [A-Za-z]* *[0-9]* [0-9]*' "$E2E_TMP/srv.err" | head -n 1)
expect_reply status "statusResponse
\\sv_floodProtect\\0\\sv_maxPing\\0\\sv_minPing\\0\\sv_maxRate\\0\\mapname\\plaza\\protocol\\86\\timelimit\\0\\version\\$version\\sv_privateClients\\2\\sv_maxclients\\8\\sv_hostname\\Query Test\\challenge\\xyz"

# Challenge strings that could break the info string or a client's parser get no
# reply at all.
long=$(printf 'a%.0s' $(seq 1 65))
for bad in 'a/b' 'a;b' 'a%b' "$long" $'a\x7fb' $'a\xc3\xa9'; do
  query bad "getinfo $bad"
  expect_no_reply bad
  query bad "getstatus $bad"
  expect_no_reply bad
done
ok=$(printf 'a%.0s' $(seq 1 64))
query ok "getinfo $ok"
[ "$(replies ok)" -eq 1 ] || fail "a 64-character challenge got no reply"

# One address asking twice before connecting gets the same challenge; another
# socket (another port) gets its own slot.
query challenges getchallenge getchallenge
[ "$(replies challenges)" -eq 2 ] || fail "two challenge requests, $(replies challenges) replies"
first=$(grep '^challengeResponse' "$E2E_TMP/challenges" | sed -n 1p)
second=$(grep '^challengeResponse' "$E2E_TMP/challenges" | sed -n 2p)
[ -n "$first" ] && [ "$first" = "$second" ] || fail "challenges differ: $first / $second"

# Unknown commands and stray disconnects are ignored.
query junk hello disconnect
expect_no_reply junk

stop_server
expect_rc srv 0
pass
