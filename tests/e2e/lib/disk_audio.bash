# The client's sound through SDL's disk driver, for scripts that source engine.bash
# first and set RATE (the output's rate, 16-bit stereo): the disk file is what the
# device played, in sound-time order, so a step waits for it to grow, never for a
# guessed time.
source "$(dirname "${BASH_SOURCE[0]}")/sound.bash"

DISK="$E2E_TMP/disk.raw"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$DISK" SDL_DISKAUDIODELAY=23 SDL_VIDEODRIVER=dummy
# sox's options for reading the disk file.
DISK_FORMAT=(-t raw -r "$RATE" -e signed-integer -b 16 -c 2)

disk_bytes() { file_bytes "$DISK"; }

# wait_for_audio SECONDS: until the device has played that much more (at most 60 s).
wait_for_audio() { wait_for_file_audio "$DISK" "$1"; }
