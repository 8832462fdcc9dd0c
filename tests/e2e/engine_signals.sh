#!/usr/bin/env bash
# Termination signals end a running process through its shut-down, with exit code
# 1 for SIGTERM, SIGINT and SIGHUP.
source "$(dirname "$0")/lib/engine.bash"

keep_stdin_open

for sig in TERM INT HUP; do
  start_engine "sig$sig"
  kill -"$sig" "$ENGINE_PID"
  wait_engine
  [ "$RC" -eq 1 ] || { cat "$E2E_TMP/sig$sig.err"; fail "SIG$sig: exit code $RC, expected 1"; }
done

pass
