#!/usr/bin/env bash
# Builds the project and starts a dedicated server on the default map.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/build.sh build/release -DCDM_TESTS=OFF
if [ -x build/release/engine ]; then
  exec build/release/engine +set dedicated 1 +map "${CDM_MAP:-plaza}" "$@"
fi
echo "engine is not built yet: the program entry comes with a later change"
