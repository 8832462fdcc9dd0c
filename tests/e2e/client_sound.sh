#!/usr/bin/env bash
# The client's sound through SDL's disk driver with the builtin backend: "play" of
# a sox tone and "music" are heard at their frequencies, and after "snd_restart"
# sound plays on. The disk file is what the device played, in sound-time order:
# each step waits for the file to grow, never for a guessed time.
source "$(dirname "$0")/lib/engine.bash"

mkdir -p "$HOME_GAME/sound/e2e" "$HOME_GAME/music"
sox -D -n -r 22050 -b 16 -c 1 "$HOME_GAME/sound/e2e/tone.wav" synth 0.5 sine 440 vol 0.8
sox -D -n -r 22050 -b 16 -c 2 "$HOME_GAME/music/e2e.wav" synth 1 sine 660 vol 0.5

RATE=22050
source "$(dirname "$0")/lib/disk_audio.bash"

# A client process: the common arguments with dedicated 0 in place of 1, and the
# stand-in renderer, cgame and ui of the library root. The ui's menu covers the
# whole screen: while disconnected, the screen stops every sound each frame in
# which the ui leaves the screen to it.
ENGINE_ARGS=(+set fs_basepath "$SOURCE_DIR" +set fs_homepath "$HOME_ROOT" +set fs_libpath "$CDM_BINARY_DIR"
             +set dedicated 0 +set net_enabled 0 +set cl_renderer Mem +set uitest_fullscreen 1)
keep_stdin_open
start_engine sound +set s_useOpenAL 0 +set s_sdlSpeed 22050 +set s_sdlChannels 2 \
  +set s_sdlDevSamps 512 +set s_muteWhenMinimized 0 +set s_muteWhenUnfocused 0
expect_text sound "Using builtin sound backend"
wait_for_text sound "SDL audio initialized."

wait_for_audio 1
tone_at=$(disk_bytes)
echo "play sound/e2e/tone.wav" >&3
wait_for_audio 2
music_at=$(disk_bytes)
echo "music music/e2e.wav" >&3
wait_for_audio 2
cp "$DISK" "$E2E_TMP/before.raw"

hz=$(frequency "$E2E_TMP/before.raw" "$tone_at" "${DISK_FORMAT[@]}")
within "$hz" 440 || fail "play: heard ${hz:-nothing} Hz, not 440"
hz=$(frequency "$E2E_TMP/before.raw" "$music_at" "${DISK_FORMAT[@]}")
within "$hz" 660 || fail "music: heard ${hz:-nothing} Hz, not 660"

# The restart opens the device again (a new disk file) with the commands once each.
echo "snd_restart" >&3
for _ in $(seq 1 200); do
  [ "$(grep -c "SDL audio initialized." "$E2E_TMP/sound.err")" -ge 2 ] && break
  sleep 0.05
done
[ "$(grep -c "SDL audio initialized." "$E2E_TMP/sound.err")" -ge 2 ] || fail "snd_restart did not open the device again"
wait_for_audio 1
again_at=$(disk_bytes)
echo "play sound/e2e/tone.wav" >&3
wait_for_audio 2
echo "quit" >&3
wait_engine
expect_rc sound 0
hz=$(frequency "$DISK" "$again_at" "${DISK_FORMAT[@]}")
within "$hz" 440 || fail "play after snd_restart: heard ${hz:-nothing} Hz, not 440"
expect_no_text sound "already defined"

pass
