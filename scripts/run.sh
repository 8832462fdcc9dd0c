#!/usr/bin/env bash
# Builds the project and starts a dedicated server with its console on the default
# map. The repository is the install root (its main/ holds default.cfg); the build
# folder is the library root, where the built game library and maps are found.
# Until the game library is built, the server runs the tests' own small game
# module (game folder "testgame"), which answers the engine but plays no game.
# Type "quit" to leave.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/build.sh build/release -DCDM_TESTS=OFF
game=()
if [ ! -f build/release/main/game.so ]; then
  echo "No game library built yet: running the test game module."
  game=(+set fs_game testgame)
fi
exec build/release/engine +set dedicated 1 +set fs_basepath "$root" +set fs_libpath "$root/build/release" \
  "${game[@]}" +map "${CDM_MAP:-plaza}" "$@"
