#!/usr/bin/env bash
# The console language on a real process: exec with its options and the arg_*
# cvars, the path check of exec, and the outputs and error texts of if, calc,
# math, concat, alias, delay and random.
source "$(dirname "$0")/lib/engine.bash"

# expect_line NAME LINE: the run printed exactly LINE on a line of its own (the
# echo of a typed command starts with ']', so it never counts).
expect_line() {
  grep -qxF -- "$2" "$E2E_TMP/$1.err" || { cat "$E2E_TMP/$1.err"; fail "$1: no line \"$2\""; }
}
expect_no_line() {
  ! grep -qxF -- "$2" "$E2E_TMP/$1.err" || { cat "$E2E_TMP/$1.err"; fail "$1: unexpected line \"$2\""; }
}

printf 'echo count=$arg_count$ one=$arg_1$ two=$arg_2$ all=$arg_all$\n' >"$HOME_ROOT/args.cfg"
printf 'echo ESCAPED\n' >"$E2E_TMP/escape.cfg"
cat >"$E2E_TMP/exec" <<'EOF'
exec -q args a b
exec args
exec -s missing
exec -f missing
exec missing
exec ../escape
echo exec-done
quit
EOF
STDIN="$E2E_TMP/exec" run_engine exec
expect_rc exec 0
expect_line exec "count=2 one=a two=b all=a b"
expect_line exec "count=0 one=a two=b all="
[ "$(grep -c '^execing args.cfg$' "$E2E_TMP/exec.err")" -eq 1 ] || fail "exec -q was not quiet, or exec was"
[ "$(grep -c "^couldn't exec missing.cfg$" "$E2E_TMP/exec.err")" -eq 1 ] || fail "-s and -f still reported"
expect_line exec "couldn't exec ../escape.cfg"
expect_no_line exec "ESCAPED"
expect_line exec "exec-done"

fresh_home
cat >"$E2E_TMP/flow" <<'EOF'
if 3 < 10 "/echo if-yes" "/echo if-no"
if abc in xabcx "/echo in-yes"
if 1 = 2 "/echo never"
if 1 ~ 2 x
calc 7 / 2
calc 2 x 3
calc 1 / 0
set n 5; math n = 10 / 4; echo n=$n$
set m 5; math m / 0; echo m=$m$
set a foo; set b bar; concat c a b; echo c=$c$
alias both "echo alias-one; echo alias-two"
both
alias both
alias foo foo
alias set x
delay 0 echo x
random r 1 6; echo r=$r$
quit
EOF
STDIN="$E2E_TMP/flow" run_engine flow
expect_rc flow 0
expect_line flow "if-yes"
expect_line flow "in-yes"
expect_no_line flow "never"
expect_line flow "invalid relation operator in if command. valid relation operators are = != ≠ < > ≥ >= ≤ <= eq ne in !in"
expect_line flow "7 ÷ 2 = 3.500000"
expect_line flow "2 × 3 = 6.000000"
expect_line flow "Error: Cannot divide by 0!"
expect_line flow "n=2.500000"
expect_line flow "m=5"
expect_line flow "c=foobar"
expect_line flow "alias-one"
expect_line flow "alias-two"
expect_line flow "both ⇒ echo alias-one; echo alias-two"
expect_line flow "Can't make an alias to itself"
expect_line flow "Can't override a builtin function with an alias"
expect_line flow "delay: the delay must be a positive integer"
grep -qxE 'r=[1-6]' "$E2E_TMP/flow.err" || { cat "$E2E_TMP/flow.err"; fail "random gave no value from 1 to 6"; }

pass
