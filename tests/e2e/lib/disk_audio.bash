# The client's sound through SDL's disk driver, for scripts that source engine.bash
# first and set RATE (the output's rate, 16-bit stereo): the disk file is what the
# device played, in sound-time order, so a step waits for it to grow, never for a
# guessed time.
DISK="$E2E_TMP/disk.raw"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$DISK" SDL_DISKAUDIODELAY=23 SDL_VIDEODRIVER=dummy
BYTES_PER_SECOND=$((RATE * 4))

disk_bytes() { stat -c %s "$DISK" 2>/dev/null || echo 0; }

# wait_for_audio SECONDS: until the device has played that much more (at most 60 s).
wait_for_audio() {
  local want=$(($(disk_bytes) + $1 * BYTES_PER_SECOND))
  for _ in $(seq 1 1200); do
    [ "$(disk_bytes)" -ge "$want" ] && return 0
    sleep 0.05
  done
  fail "the device played less than $1 s in a minute"
}
