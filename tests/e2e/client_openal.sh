#!/usr/bin/env bash
# The client's sound on OpenAL, the default backend, through OpenAL Soft's wave
# writer: "play" of a sox tone and "music" are heard at their frequencies, "s_info"
# names the library's vendor, and "s_useOpenAL 0" with "snd_restart" changes to the
# builtin backend. The writer's file grows as it plays and is complete once the
# restart has closed the OpenAL device. The default sound is the one in main/.
source "$(dirname "$0")/lib/engine.bash"
RATE=22050
source "$(dirname "$0")/lib/sound.bash"

mkdir -p "$HOME_GAME/sound/e2e" "$HOME_GAME/music"
sox -D -n -r 22050 -b 16 -c 1 "$HOME_GAME/sound/e2e/tone.wav" synth 0.5 sine 440 vol 0.8
sox -D -n -r 22050 -b 16 -c 2 "$HOME_GAME/music/e2e.wav" synth 1 sine 660 vol 0.5

WAV="$E2E_TMP/out.wav"
cat >"$E2E_TMP/alsoft.conf" <<CONF
[general]
drivers=wave
frequency=$RATE
channels=stereo
sample-type=int16
[wave]
file=$WAV
CONF
export ALSOFT_CONF="$E2E_TMP/alsoft.conf" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy

# A client process: the common arguments with dedicated 0 in place of 1, and the
# stand-in renderer, cgame and ui of the library root. The ui's menu covers the
# whole screen: while disconnected, the screen stops every sound each frame in
# which the ui leaves the screen to it.
ENGINE_ARGS=(+set fs_basepath "$SOURCE_DIR" +set fs_homepath "$HOME_ROOT" +set fs_libpath "$CDM_BINARY_DIR"
             +set dedicated 0 +set net_enabled 0 +set cl_renderer Mem +set uitest_fullscreen 1)
keep_stdin_open
start_engine openal +set s_muteWhenMinimized 0 +set s_muteWhenUnfocused 0
expect_text openal "loading libopenal.so.1"
expect_text openal "Using OpenAL sound backend"

wait_for_file_audio "$WAV" 1
tone_at=$(file_bytes "$WAV")
echo "play sound/e2e/tone.wav" >&3
wait_for_file_audio "$WAV" 2
music_at=$(file_bytes "$WAV")
echo "music music/e2e.wav" >&3
wait_for_file_audio "$WAV" 2
echo "s_info" >&3
wait_for_text openal "Vendor:         OpenAL Community"

echo "set s_useOpenAL 0" >&3
echo "snd_restart" >&3
wait_for_text openal "Using builtin sound backend"
wait_for_text openal "SDL audio initialized."
echo "quit" >&3
wait_engine
expect_rc openal 0

hz=$(frequency "$WAV" "$tone_at")
within "$hz" 440 || fail "play: heard ${hz:-nothing} Hz, not 440"
hz=$(frequency "$WAV" "$music_at")
within "$hz" 660 || fail "music: heard ${hz:-nothing} Hz, not 660"
expect_no_text openal "already defined"

pass
