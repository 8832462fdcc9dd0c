#!/usr/bin/env bash
# The session tool against a pure server that runs a bytecode game module: it
# fetches an archive in blocks, answers the pure check with the archives it holds,
# and reaches the world.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"
source "$(dirname "$0")/lib/modules.bash"

CLIENT="${CDM_BINARY_DIR}/cdm_client"
[ -x "$CLIENT" ] || fail "no session tool at $CLIENT"

# The stand-ins' least game, cgame and ui modules in one archive, and another to fetch.
mkdir -p "$E2E_TMP/extra" "$HOME_ROOT/testgame"
make_modules_archive "$HOME_ROOT/testgame/modules.pk3"
head -c 30000 /dev/urandom >"$E2E_TMP/extra/blob.bin"
(cd "$E2E_TMP/extra" && zip -q -0 "$HOME_ROOT/testgame/extra.pk3" blob.bin) || fail "no extra archive"
size=$(stat -c %s "$HOME_ROOT/testgame/extra.pk3")

start_server srv +set sv_pure 1 +map plaza
wait_for_text srv "-----------------------------------"

timeout 30 "$CLIENT" "$SERVER_PORT" --userinfo '\name\fetcher' --download testgame/extra.pk3 \
  --pak "$HOME_ROOT/testgame/modules.pk3" --pak "$HOME_ROOT/testgame/extra.pk3" --for 300 \
  >"$E2E_TMP/client.out" 2>&1 || { cat "$E2E_TMP/client.out"; fail "the client did not reach the world"; }
grep -qx "downloaded testgame/extra.pk3 $size" "$E2E_TMP/client.out" || { cat "$E2E_TMP/client.out"; fail "no download"; }
[ "$(grep -c '^gamestate 0 ' "$E2E_TMP/client.out")" -ge 2 ] || fail "no gamestate after the download"
grep -Eqx 'active [0-9]+' "$E2E_TMP/client.out" || fail "not active"
! grep -q '^disconnected' "$E2E_TMP/client.out" || { cat "$E2E_TMP/client.out"; fail "sent away"; }

wait_for_text srv 'clientDownload: 0 : file "testgame/extra.pk3" completed'
wait_for_text srv "Broadcast: fetcher disconnected"

stop_server
expect_rc srv 0
pass
