# Helpers of the end-to-end sound scripts, for scripts that source engine.bash
# first and set RATE: a file the audio output writes as it plays (SDL's disk
# driver, OpenAL Soft's wave writer), 16-bit stereo at RATE, and what sox hears in
# it. Each wait is for the file to grow, never for a guessed time.
BYTES_PER_SECOND=$((RATE * 4))

file_bytes() { stat -c %s "$1" 2>/dev/null || echo 0; }

# wait_for_file_audio FILE SECONDS: until the output has written that much more
# (at most 60 s).
wait_for_file_audio() {
  local want=$(($(file_bytes "$1") + $2 * BYTES_PER_SECOND))
  for _ in $(seq 1 1200); do
    [ "$(file_bytes "$1")" -ge "$want" ] && return 0
    sleep 0.05
  done
  fail "the output played less than $2 s in a minute"
}

# frequency FILE FROM [SOX TYPE OPTIONS...]: the rough frequency of 0.3 s of the
# file's first channel, from the first sound after byte FROM.
frequency() {
  local file=$1 from=$2
  shift 2
  sox "$@" "$file" -n trim "$((from / 4))s" remix 1 silence 1 0.01 1% trim 0 0.3 stat 2>&1 |
    awk '/Rough +frequency/ {print $3}'
}

# within HZ WANT: HZ is WANT within 3%.
within() { [ -n "$1" ] && [ "$1" -ge $(($2 * 97 / 100)) ] && [ "$1" -le $(($2 * 103 / 100)) ]; }
