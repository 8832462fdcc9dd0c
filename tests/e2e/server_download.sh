#!/usr/bin/env bash
# The session tool against a pure server that runs a bytecode game module: it
# fetches an archive in blocks, answers the pure check with the archives it holds,
# and reaches the world.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

CLIENT="${CDM_BINARY_DIR}/cdm_client"
ASSEMBLER="${CDM_BINARY_DIR}/tools/zvmasm/zvmasm"
[ -x "$CLIENT" ] || fail "no session tool at $CLIENT"
[ -x "$ASSEMBLER" ] || fail "no assembler at $ASSEMBLER"

# The least game module a client can pass the check against: the interface check
# and the game data (64 entities of room for 1024 records of 364 bytes, 64 player
# states of 436) at GAME_INIT, 0 for every command.
cat >"$E2E_TMP/game.asm" <<'ASM'
proc vmMain 64
  local 72
  load4
  const 0
  ne done
  const 7
  arg 8
  const 1
  arg 12
  syscall 255
  pop
  const entities
  arg 8
  const 64
  arg 12
  const 364
  arg 16
  const clients
  arg 20
  const 436
  arg 24
  syscall 275
  pop
done:
  const 0
endproc
.bss
  .space 16
entities:
  .space 372736
clients:
  .space 27904
ASM
mkdir -p "$E2E_TMP/modules/vm" "$E2E_TMP/extra" "$HOME_ROOT/testgame"
"$ASSEMBLER" "$E2E_TMP/game.asm" "$E2E_TMP/modules/vm/game.zvm" || fail "the module did not assemble"
echo "cgame stand-in" >"$E2E_TMP/modules/vm/cgame.zvm"
echo "ui stand-in" >"$E2E_TMP/modules/vm/ui.zvm"
head -c 30000 /dev/urandom >"$E2E_TMP/extra/blob.bin"
(cd "$E2E_TMP/modules" && zip -q -r "$HOME_ROOT/testgame/modules.pk3" vm) || fail "no modules archive"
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
