#!/usr/bin/env bash
# The system console on a real terminal (tmux): Tab completes command and cvar
# names and lists several matches, Up and Down browse the history, and the history
# outlives the process in "conhistory", readable by its owner only.
source "$(dirname "$0")/lib/engine.bash"
command -v tmux >/dev/null || fail "tmux is not installed (scripts/install-deps.sh)"

# Each terminal gets a tmux server of its own: a server that is still going away
# must not be asked for the next one.
RUNS=0
TMUX_CMD=(true)
stop_tmux() { "${TMUX_CMD[@]}" kill-server 2>/dev/null || true; }
trap 'stop_tmux; e2e_cleanup' EXIT

# start_console: the engine in a fresh 160x50 terminal, ready for input.
start_console() {
  local cmd
  cmd=$(printf '%q ' env XDG_DATA_HOME="$XDG_DATA_HOME" "$ENGINE" "${ENGINE_ARGS[@]}")
  stop_tmux
  RUNS=$((RUNS + 1))
  TMUX_CMD=(tmux -L "cdm_console_$$_$RUNS" -f /dev/null)
  "${TMUX_CMD[@]}" new-session -d -s cdm -x 160 -y 50 "$cmd; sleep 30"
  wait_pane "Common Initialization Complete"
}

pane() { "${TMUX_CMD[@]}" capture-pane -p -t cdm; }
# The input line: the last row that is not empty.
input_line() { pane | grep -v '^ *$' | tail -n 1 | sed 's/ *$//'; }
keys() { "${TMUX_CMD[@]}" send-keys -t cdm "$@"; }

# wait_pane TEXT: up to 10 s for TEXT anywhere on the screen.
wait_pane() {
  for _ in $(seq 1 200); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  pane
  fail "\"$1\" did not appear"
}

# wait_input TEXT: up to 10 s for the input line to read exactly TEXT.
wait_input() {
  for _ in $(seq 1 200); do
    [ "$(input_line)" = "$1" ] && return 0
    sleep 0.05
  done
  pane
  fail "the input line is \"$(input_line)\", not \"$1\""
}

start_console

# One match: the name, a backslash in front and a space after.
keys "cvarl" Tab
wait_input ']\cvarlist'
keys C-u

# Several: the common prefix stays and the matches are listed.
keys "cvar" Tab
wait_pane "    cvar_restart"
wait_input ']\cvar'
pane | grep -qx ']\\cvar' || { pane; fail "the prompt line was not printed"; }
pane | grep -qx '    cvar_clean' || { pane; fail "cvar_clean was not listed"; }
keys C-u

# An argument: a cvar name after set.
keys "set com_zonem" Tab
wait_input ']\set com_zoneMegs'
keys C-u

# History: entered lines come back with Up, newest first, and Down walks forward.
keys "echo hist-one" Enter
wait_pane "hist-one"
keys "echo hist-two" Enter
keys "echo hist-two" Enter  # a repeat is kept once
keys Up
wait_input ']echo hist-two'
keys Up
wait_input ']echo hist-one'
keys Down
wait_input ']echo hist-two'
keys Down
wait_input ']'
keys "quit" Enter
for _ in $(seq 1 200); do
  [ -f "$HOME_ROOT/conhistory" ] && grep -qx quit "$HOME_ROOT/conhistory" && break
  sleep 0.05
done

[ "$(cat "$HOME_ROOT/conhistory")" = $'echo hist-one\necho hist-two\nquit' ] ||
  { cat "$HOME_ROOT/conhistory"; fail "conhistory does not hold the entered lines"; }
mode=$(stat -c %a "$HOME_ROOT/conhistory")
[ "$mode" = 600 ] || fail "conhistory has mode $mode"

# The next process remembers them.
start_console
keys Up
wait_input ']quit'
keys Up
wait_input ']echo hist-two'
keys C-u "quit" Enter

pass
