# Helpers of the end-to-end scripts: the engine binary, a scratch home for each
# script, bounded runs and checks. Source it; it stops the script at the first
# failed check.
set -euo pipefail

ENGINE="${CDM_BINARY_DIR:?CDM_BINARY_DIR is not set}/engine"
SOURCE_DIR="${CDM_SOURCE_DIR:?CDM_SOURCE_DIR is not set}"
[ -x "$ENGINE" ] || { echo "FAIL: no engine at $ENGINE"; exit 1; }

E2E_TMP=$(mktemp -d)

# Whatever way the script ends, a failed check included, the processes it left in
# the background (servers, clients, listeners) go with it: a server would otherwise
# run on with nobody to stop it. A script with cleanup of its own calls this from
# its trap.
e2e_cleanup() {
  local pids
  pids=$(jobs -p)
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
    # shellcheck disable=SC2086
    wait $pids 2>/dev/null || true
  fi
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT
export XDG_DATA_HOME="$E2E_TMP/xdg"
HOME_ROOT="$E2E_TMP/home"
HOME_GAME="$HOME_ROOT/main"
mkdir -p "$HOME_GAME"

# The arguments every run starts with: the repository's default game folder, the
# scratch home, a dedicated process without sockets.
ENGINE_ARGS=(+set fs_basepath "$SOURCE_DIR" +set fs_homepath "$HOME_ROOT" +set fs_libpath ""
             +set dedicated 1 +set net_enabled 0)

# fresh_home: forgets everything earlier runs wrote (autogen.cfg keeps settings).
fresh_home() {
  rm -rf "$HOME_ROOT"
  mkdir -p "$HOME_GAME"
}

fail() { echo "FAIL: $*"; exit 1; }

# run_engine NAME [ARGS...]: runs the engine with stdin from $STDIN (default
# /dev/null) for at most $LIMIT seconds (default 20); output in $E2E_TMP/NAME.out
# and NAME.err, exit code in RC.
run_engine() {
  local name=$1
  shift
  set +e
  timeout "${LIMIT:-20}" "$ENGINE" "${ENGINE_ARGS[@]}" "$@" <"${STDIN:-/dev/null}" \
    >"$E2E_TMP/$name.out" 2>"$E2E_TMP/$name.err"
  RC=$?
  set -e
}

expect_rc() {
  local name=$1 want=$2
  [ "$RC" -eq "$want" ] || { cat "$E2E_TMP/$name.err"; fail "$name: exit code $RC, expected $want"; }
}

# expect_text NAME TEXT [STREAM]: the run's output (err by default) holds TEXT.
expect_text() {
  local name=$1 text=$2 stream=${3:-err}
  grep -qF -- "$text" "$E2E_TMP/$name.$stream" ||
    { cat "$E2E_TMP/$name.$stream"; fail "$name: no \"$text\" in its $stream"; }
}

expect_no_text() {
  local name=$1 text=$2 stream=${3:-err}
  ! grep -qF -- "$text" "$E2E_TMP/$name.$stream" ||
    { cat "$E2E_TMP/$name.$stream"; fail "$name: unexpected \"$text\" in its $stream"; }
}

# start_engine NAME [ARGS...]: starts the engine in the background (PID in
# ENGINE_PID) and waits until its start-up is complete.
start_engine() {
  local name=$1
  shift
  # Background jobs of a script inherit SIGINT ignored; the engine keeps an
  # ignored signal ignored, so give it the default back.
  env --default-signal=INT,HUP "$ENGINE" "${ENGINE_ARGS[@]}" "$@" <"${STDIN:-/dev/null}" \
    >"$E2E_TMP/$name.out" 2>"$E2E_TMP/$name.err" &
  ENGINE_PID=$!
  wait_for_text "$name" "--- Common Initialization Complete ---"
}

# wait_for_text NAME TEXT: waits up to 10 s for TEXT in the run's stderr.
wait_for_text() {
  local name=$1 text=$2
  for _ in $(seq 1 200); do
    grep -qF -- "$text" "$E2E_TMP/$name.err" 2>/dev/null && return 0
    sleep 0.05
  done
  cat "$E2E_TMP/$name.err"
  fail "$name: \"$text\" did not appear"
}

# wait_engine: waits (at most 10 s) for the background engine; its exit code in RC.
wait_engine() {
  for _ in $(seq 1 200); do
    kill -0 "$ENGINE_PID" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$ENGINE_PID" 2>/dev/null; then
    kill -KILL "$ENGINE_PID"
    fail "the engine did not end"
  fi
  set +e
  wait "$ENGINE_PID"
  RC=$?
  set -e
}

# keep_stdin_open: later runs read an empty standard input that never ends (a FIFO
# this script holds open), so they run until they are stopped.
keep_stdin_open() {
  mkfifo "$E2E_TMP/stdin"
  exec 3<>"$E2E_TMP/stdin"
  export STDIN="$E2E_TMP/stdin"
}

pass() { echo "PASS: $(basename "$0")"; }
