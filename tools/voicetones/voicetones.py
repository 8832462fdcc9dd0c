#!/usr/bin/env python3
"""Writes the sound of every track a voice file names, as a short tone of our own.

The project has no recorded voices, so each track gets a little melody instead:
two or three notes, 8-bit mono PCM at 11025 Hz, 0.2 to 0.45 seconds long.
The notes come from the track's file name, so the same file always gets the same
tune and the output does not change from run to run.

    tools/voicetones/voicetones.py [--check] [GAMEDIR]

GAMEDIR is the game folder holding voice/*.voice (default: main/ of the
repository). With --check nothing is written; the exit code is 1 when a file
is missing or differs from what would be written.
"""
import math
import os
import re
import struct
import sys
import zlib

RATE = 11025
# Notes of a pentatonic scale over two octaves (Hz), so any pick sounds tidy.
SCALE = [392.0, 440.0, 523.25, 587.33, 659.25, 784.0, 880.0, 1046.5, 1174.66, 1318.51]


def tracks(voice_text):
    """The quoted .wav names of a voice file, comments removed."""
    text = re.sub(r"//[^\n]*", "", voice_text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.findall(r'"([^"\n]+\.wav)"', text, flags=re.I)


def tone(name):
    seed = zlib.crc32(name.encode())
    count = 2 + seed % 2
    note_len = int(RATE * (0.09 + (seed >> 4) % 4 * 0.02))
    samples = bytearray()
    for i in range(count):
        freq = SCALE[(seed >> (8 + 4 * i)) % len(SCALE)]
        for n in range(note_len):
            # A short rise and a longer fall keep the notes from clicking.
            env = min(1.0, n / 80.0, (note_len - n) / 400.0)
            value = 0.6 * env * math.sin(2 * math.pi * freq * n / RATE)
            samples.append(128 + int(round(127 * value)))
    if len(samples) % 2:
        samples.append(128)  # chunks are padded to an even length
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + bytes(samples)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    game = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "main")
    voice_dir = os.path.join(game, "voice")
    bad = 0
    for voice in sorted(os.listdir(voice_dir)):
        if not voice.endswith(".voice"):
            continue
        with open(os.path.join(voice_dir, voice)) as f:
            names = tracks(f.read())
        for name in names:
            path = os.path.join(game, name)
            data = tone(name)
            if check:
                try:
                    with open(path, "rb") as f:
                        same = f.read() == data
                except OSError:
                    same = False
                if not same:
                    print("voicetones: %s is missing or out of date" % name, file=sys.stderr)
                    bad = 1
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    return bad


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
