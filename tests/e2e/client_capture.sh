#!/usr/bin/env bash
# WAV capture in the client with the builtin backend on SDL's disk driver: what the
# mixer plays is appended to the "wav_record" file, which soxi reads as 2 channels
# of 16 bits at the mixing rate with both size fields matching its data; a second
# "wav_record" keeps the first file, and "disconnect" finishes it. Each step waits
# for the device to play more or for the client's own reply, never a guessed time.
source "$(dirname "$0")/lib/engine.bash"

RATE=22050
mkdir -p "$HOME_GAME/sound/e2e"
sox -D -n -r "$RATE" -b 16 -c 1 "$HOME_GAME/sound/e2e/tone.wav" synth 1 sine 1000 vol 0.8

source "$(dirname "$0")/lib/disk_audio.bash"

# wait_for_count TEXT N: until TEXT has appeared N times in the client's output.
wait_for_count() {
  for _ in $(seq 1 200); do
    [ "$(grep -cF -- "$1" "$E2E_TMP/capture.err")" -ge "$2" ] && return 0
    sleep 0.05
  done
  cat "$E2E_TMP/capture.err"
  fail "\"$1\" did not appear $2 times"
}

# little FILE OFFSET: the 32-bit little-endian number at OFFSET.
little() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }

# check_wav FILE: soxi's format, and both sizes of the header against the file.
check_wav() {
  local file=$1 size
  [ -f "$file" ] || fail "no $file"
  [ "$(soxi -c "$file")" = 2 ] || fail "$file: $(soxi -c "$file") channels"
  [ "$(soxi -b "$file")" = 16 ] || fail "$file: $(soxi -b "$file") bits"
  [ "$(soxi -r "$file")" = "$RATE" ] || fail "$file: rate $(soxi -r "$file")"
  size=$(stat -c %s "$file")
  [ "$(little "$file" 4)" = $((size - 8)) ] || fail "$file: RIFF size $(little "$file" 4) in $size bytes"
  [ "$(little "$file" 40)" = $((size - 44)) ] || fail "$file: data size $(little "$file" 40) in $size bytes"
}

# A client process: the common arguments with dedicated 0 in place of 1, and the
# stand-in renderer, cgame and ui of the library root. The ui's menu covers the
# whole screen: while disconnected, the screen stops every sound each frame in
# which the ui leaves the screen to it.
ENGINE_ARGS=(+set fs_basepath "$SOURCE_DIR" +set fs_homepath "$HOME_ROOT" +set fs_libpath "$CDM_BINARY_DIR"
             +set dedicated 0 +set net_enabled 0 +set cl_renderer Mem +set uitest_fullscreen 1)
keep_stdin_open
start_engine capture +set s_useOpenAL 0 +set s_sdlSpeed "$RATE" +set s_sdlChannels 2 \
  +set s_sdlDevSamps 512 +set s_muteWhenMinimized 0 +set s_muteWhenUnfocused 0
wait_for_text capture "SDL audio initialized."
wait_for_audio 1

echo "wav_record" >&3
wait_for_text capture "recording to wav/wav0000.wav."
echo "play sound/e2e/tone.wav" >&3
wait_for_audio 2
echo "wav_record" >&3
wait_for_text capture "Already recording a wav file"
echo "disconnect" >&3
wait_for_count "Stopped recording" 1
[ ! -e "$HOME_GAME/wav/wav0001.wav" ] || fail "the second wav_record opened a file"
check_wav "$HOME_GAME/wav/wav0000.wav"
# The tone, at its pitch, within the two seconds captured.
hz=$(sox "$HOME_GAME/wav/wav0000.wav" -n remix 1 silence 1 0.01 1% trim 0 0.5 stat 2>&1 |
     awk '/Rough +frequency/ {print $3}')
[ -n "$hz" ] && [ "$hz" -ge 970 ] && [ "$hz" -le 1030 ] || fail "the capture holds ${hz:-nothing} Hz, not 1000"
[ "$(little "$HOME_GAME/wav/wav0000.wav" 40)" -ge $((BYTES_PER_SECOND * 3 / 2)) ] ||
  fail "less than 1.5 s captured in 2 s of play"

# A name of its own; stopped by its command, and only once.
echo "wav_record named" >&3
wait_for_text capture "recording to wav/named.wav."
wait_for_audio 1
echo "wav_stoprecord" >&3
wait_for_count "Stopped recording" 2
echo "wav_stoprecord" >&3
wait_for_text capture "Not recording a wav file"
check_wav "$HOME_GAME/wav/named.wav"

echo "quit" >&3
wait_engine
expect_rc capture 0
pass
