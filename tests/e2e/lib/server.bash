# Helpers of the server scripts: a dedicated server on 127.0.0.1 with a free port,
# running the tests' game module on the default map, its console fed through a
# FIFO, and the query tool. Source it after engine.bash.

QUERY="${CDM_BINARY_DIR}/cdm_query"
[ -x "$QUERY" ] || fail "no query tool at $QUERY"

# The library root holds the built maps (main/maps) and the test module (testgame);
# the server listens on 127.0.0.1 only, on a port the system picks.
ENGINE_ARGS=(+set fs_basepath "$SOURCE_DIR" +set fs_homepath "$HOME_ROOT" +set dedicated 1)
SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set fs_game testgame +set net_enabled 1
             +set net_ip 127.0.0.1 +set net_port -1)

# start_server NAME [ARGS...]: starts a server whose console reads the FIFO held
# on fd 4 (send console lines with `console`); waits for its port (SERVER_PORT)
# and for the map to be up. ARGS come before the map starts.
start_server() {
  local name=$1
  shift
  SERVER_NAME=$name
  mkfifo "$E2E_TMP/$name.in"
  exec 4<>"$E2E_TMP/$name.in"
  STDIN="$E2E_TMP/$name.in" start_engine "$name" "${SERVER_ARGS[@]}" "$@" +net_port
  wait_for_text "$name" '"net_port" is "'
  SERVER_PORT=$(grep -o '"net_port" is "[0-9]*"' "$E2E_TMP/$name.err" | head -n 1 | grep -o '[0-9][0-9]*')
  [ -n "$SERVER_PORT" ] || fail "$name: no port"
}

# console LINE: one console line for the running server.
console() { printf '%s\n' "$1" >&4; }

# stop_server: quits the server and waits for it.
stop_server() {
  console quit
  wait_engine
  exec 4>&-
}

# query OUT ARGS...: cdm_query against the server; its output in $E2E_TMP/OUT.
query() {
  local out=$1
  shift
  "$QUERY" "$SERVER_PORT" "$@" >"$E2E_TMP/$out" || true
}

# expect_reply OUT EXPECTED: the first reply in OUT is exactly EXPECTED.
expect_reply() {
  local out=$1 expected=$2
  local got
  got=$(awk '/^===reply===$/{on=1; next} /^===end===$/{exit} on' "$E2E_TMP/$out")
  [ "$got" = "$expected" ] || { printf 'got:\n%s\nexpected:\n%s\n' "$got" "$expected"; fail "$out: wrong reply"; }
}

expect_no_reply() {
  local out=$1
  ! grep -q '^===reply===$' "$E2E_TMP/$out" || { cat "$E2E_TMP/$out"; fail "$out: unexpected reply"; }
}

# replies OUT: the number of replies in OUT.
replies() { grep -c '^===reply===$' "$E2E_TMP/$1" || true; }
