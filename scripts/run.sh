#!/usr/bin/env bash
# Builds the project and starts a dedicated server with its console on the default
# map. The repository is the install root (its main/ holds default.cfg); the build
# folder is the library root, where the built game library and maps are found.
# Type "quit" to leave.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/build.sh build/release -DCDM_TESTS=OFF
exec build/release/engine +set dedicated 1 +set fs_basepath "$root" +set fs_libpath "$root/build/release" \
  +map "${CDM_MAP:-plaza}" "$@"
