#!/usr/bin/env bash
# A server's life: game frames at sv_fps, refused map names and a missing map,
# killserver, a missing game module, and master heartbeats with dedicated 2 (and
# none with 1).
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

# Frames: the module counts them; level time is the 700 ms of settle frames plus
# one frame time per frame after them.
start_server frames +set sv_fps 20 +map plaza
console testgame_frames
wait_for_text frames "testgame: "
sleep 1
console testgame_frames
for _ in $(seq 1 100); do [ "$(grep -c 'frames, level time' "$E2E_TMP/frames.err")" -ge 2 ] && break; sleep 0.05; done
mapfile -t counts < <(grep -o '[0-9]* frames, level time [0-9]*' "$E2E_TMP/frames.err")
[ "${#counts[@]}" -ge 2 ] || fail "no frame counts"
read -r f1 _ _ _ t1 <<<"${counts[0]}"
read -r f2 _ _ _ t2 <<<"${counts[1]}"
[ "$t1" -eq $((700 + (f1 - 7) * 50)) ] || fail "level time $t1 after $f1 frames"
[ $((f2 - f1)) -ge 14 ] && [ $((f2 - f1)) -le 40 ] || fail "$((f2 - f1)) frames in about a second at sv_fps 20"

# Map names: a missing map and one that climbs out of maps/ are refused and the
# running map goes on.
console 'map nosuchmap'
wait_for_text frames "Can't find map maps/nosuchmap.bsp"
console 'map ../main/maps/plaza'
wait_for_text frames "Can't find map maps/../main/maps/plaza.bsp"
query info "getinfo x"
grep -q 'mapname\\plaza' "$E2E_TMP/info" || fail "the server stopped answering"

console killserver
wait_for_text frames "----- Server Shutdown -----"
wait_for_text frames "testgame: shutdown restart 0"
query dead "getinfo x"
expect_no_reply dead
stop_server
expect_rc frames 0

# Out-of-range settings: sv_maxclients is clamped at the first start, and sv_fps 0
# becomes 10 at the next frame, which then runs 100 ms frames.
start_server clamp +set sv_maxclients 100 +set sv_fps 0 +map plaza
query clampinfo "getinfo x"
grep -q 'sv_maxclients\\64\\' "$E2E_TMP/clampinfo" || { cat "$E2E_TMP/clampinfo"; fail "sv_maxclients not clamped to 64"; }
console sv_fps
wait_for_text clamp '"sv_fps" is "10"'
console testgame_frames
wait_for_text clamp "frames, level time"
read -r f _ _ _ t < <(grep -o '[0-9]* frames, level time [0-9]*' "$E2E_TMP/clamp.err" | head -n 1)
[ "$t" -eq $((700 + (f - 7) * 100)) ] || fail "level time $t after $f frames at sv_fps 0"
stop_server
expect_rc clamp 0

# Without a game module the map fails with the loader's error; the process keeps
# running in a clean stopped state. The library root here holds the map and no module
# (the build's own main/ folder holds the game library).
mkdir -p "$E2E_TMP/nomodule/main/maps"
cp "$CDM_BINARY_DIR/main/maps/plaza.bsp" "$E2E_TMP/nomodule/main/maps/"
SERVER_ARGS=(+set fs_libpath "$E2E_TMP/nomodule" +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port -1)
start_server nomodule +map plaza
wait_for_text nomodule "VM_Create on game failed"
console 'map plaza'
for _ in $(seq 1 100); do [ "$(grep -c 'VM_Create on game failed' "$E2E_TMP/nomodule.err")" -ge 2 ] && break; sleep 0.05; done
[ "$(grep -c 'VM_Create on game failed' "$E2E_TMP/nomodule.err")" -ge 2 ] || fail "the second map start did not fail the same way"
stop_server
expect_rc nomodule 0

# Heartbeats go to a master on this host with dedicated 2, and a last one at shut-down.
SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set fs_game testgame +set net_enabled 1
             +set net_ip 127.0.0.1 +set net_port -1)
"$QUERY" listen "$E2E_TMP/master.port" 8000 >"$E2E_TMP/master.out" &
MASTER_PID=$!
for _ in $(seq 1 100); do [ -s "$E2E_TMP/master.port" ] && break; sleep 0.05; done
master_port=$(cat "$E2E_TMP/master.port")
start_server public +set dedicated 2 +set sv_master2 "127.0.0.1:$master_port" +map plaza
wait_for_text public "Sending heartbeat to 127.0.0.1:$master_port"
console heartbeat
for _ in $(seq 1 100); do [ "$(grep -c "Sending heartbeat" "$E2E_TMP/public.err")" -ge 2 ] && break; sleep 0.05; done
stop_server
wait "$MASTER_PID" || true
[ "$(grep -cx 'heartbeat Cindermarrow' "$E2E_TMP/master.out")" -ge 2 ] || { cat "$E2E_TMP/master.out"; fail "no heartbeats"; }
[ "$(grep -cx 'heartbeat Cindermarrow-dead' "$E2E_TMP/master.out")" -eq 1 ] || { cat "$E2E_TMP/master.out"; fail "no last heartbeat"; }

# dedicated 1 announces nothing.
"$QUERY" listen "$E2E_TMP/quiet.port" 2000 >"$E2E_TMP/quiet.out" &
QUIET_PID=$!
for _ in $(seq 1 100); do [ -s "$E2E_TMP/quiet.port" ] && break; sleep 0.05; done
start_server private +set sv_master2 "127.0.0.1:$(cat "$E2E_TMP/quiet.port")" +map plaza
console heartbeat
sleep 0.5
stop_server
wait "$QUIET_PID" || true
[ ! -s "$E2E_TMP/quiet.out" ] || { cat "$E2E_TMP/quiet.out"; fail "dedicated 1 sent a heartbeat"; }
pass
