#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and fuzz.
# Run as root on Debian 12; safe to run again.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake g++ clang-14 libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # engine dependencies
  zlib1g-dev libminizip-dev nettle-dev libgmp-dev
  libsdl1.2-dev libcurl4-openssl-dev
  libogg-dev libvorbis-dev libtheora-dev libspeex-dev libspeexdsp-dev
  libopenal-dev
  # tools used by tests
  zip unzip gettext libgettextpo-dev python3 tmux
  binutils      # objdump reads back the code of the bytecode compiler's tests
  dante-server  # a real SOCKS5 server for the relay tests
  nginx-light   # a real web server for the download redirect tests
  libicu-dev    # Unicode tables for the game's character classes (tools/unicode_tables)
  openssl       # an admin's key pair and the answer to its challenge (tests/e2e/admin_pubkey.sh)
  sox vorbis-tools  # the sound tests' WAV and Ogg Vorbis files, and measuring what was played
  ngircd inspircd  # real IRC servers for the client's IRC tests
  # an X server for the client's window, keys, focus and clipboard tests
  xvfb xdotool xclip x11-apps libx11-dev
  ffmpeg mediainfo      # make the cinematic and capture fixtures and read back the AVI files
  libjpeg62-turbo-dev   # JPEG frames of the capture tests
)

export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
