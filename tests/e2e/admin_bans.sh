#!/usr/bin/env bash
# Bans on a dedicated server running the game library, players sending from their
# own loopback addresses (127.0.0.2, .3, .4) and the console reached through rcon:
# a ban by name over every address the name log holds, unban with retention; an
# admin made through rcon whose ban drops its victim and keeps it out across a map
# change, the refused attempts told to the admins and then to the console; a short
# ban that expires; netmask and rank refusals; adjustban; the showbans pages.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

CLIENT="${CDM_BINARY_DIR}/cdm_client"
[ -x "$CLIENT" ] || fail "no session tool at $CLIENT"
[ -f "$CDM_BINARY_DIR/main/game.so" ] || fail "no game library"
ADMIN_FILE="$HOME_GAME/admin.dat"

key() { head -c 256 /dev/urandom | od -An -v -tx1 | tr -d ' \n'; }
KEY_VICTIM=$(key)
KEY_SENIOR=$(key)
KEY_ROAMER=$(key)

SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port -1
             +set g_logFileSync 1 +set rconPassword "e2e pw")
start_server srv +map plaza
wait_for_text srv "-----------------------------------"

# script NAME: runs the script on stdin against the server; its output in NAME.
script() { timeout 60 "$CLIENT" "$SERVER_PORT" --script - >"$E2E_TMP/$1" 2>&1 || true; }
has() { grep -qxF -- "$2" "$E2E_TMP/$1" || { cat "$E2E_TMP/$1"; fail "$1: no line $2"; }; }
# await NAME TEXT: waits up to 10 s for a line with TEXT in a script's output.
await() {
  for _ in $(seq 1 200); do grep -qF -- "$2" "$E2E_TMP/$1" 2>/dev/null && return 0; sleep 0.05; done
  cat "$E2E_TMP/$1"
  fail "$1: no $2"
}
# rcon OUT COMMAND: the console command through rcon; the printed reply in OUT.
rcon() {
  for _ in 1 2 3; do
    sleep 0.6  # the server answers one rcon per 500 ms
    query "$1" --all --wait 400 "rcon \"e2e pw\" $2"
    if [ "$(replies "$1")" -gt 0 ]; then
      # The printed text, whole again: long lines are cut across replies.
      awk '/^===reply===$/ {getline; text = ""; first = 1; on = 1; next}
           /^===end===$/ {printf "%s", text; on = 0; next}
           on {text = first ? $0 : text "\n" $0; first = 0}' "$E2E_TMP/$1" >"$E2E_TMP/$1.text"
      return 0
    fi
  done
  fail "no reply to rcon $2"
}
replied() { grep -qF -- "$2" "$E2E_TMP/$1.text" || { cat "$E2E_TMP/$1.text"; fail "$1: no $2 in the reply"; }; }
in_file() { grep -qxF -- "$1" "$ADMIN_FILE" || { cat "$ADMIN_FILE"; fail "admin.dat has no line $1"; }; }

# One player seen at three addresses and banned by name: three bans in a row.
# With expired bans retained, unban of a number expires the ban and unban of its
# negative deletes it.
for a in 2 3 4; do printf 'connect roamer "\\name\\Roamer" %s 127.0.0.%s\nwait 200\n' "$KEY_ROAMER" "$a" | script "roam$a"; done
for a in 2 3 4; do grep -q '^roamer active' "$E2E_TMP/roam$a" || { cat "$E2E_TMP/roam$a"; fail "Roamer not in from .$a"; }; done
rcon roamban "ban Roamer 1h roaming"
rcon list "showbans"
for n in 1 2 3; do
  grep -q "^\^7$n  *Roamer  *\^7127\.0\.0\.$((n + 1)) " "$E2E_TMP/list.text" || { cat "$E2E_TMP/list.text"; fail "no ban $n"; }
done
rcon retain "set g_adminRetainExpiredBans 1"
rcon unban "unban 3"
replied unban "ban #3 for Roamer^7 has been expired by console"
rcon list "showbans 3"
replied list "expired"
in_file "ip      = 127.0.0.4"
rcon delete "unban -3"
replied delete "ban #3 for Roamer^7 has been removed by console"
! grep -qxF "ip      = 127.0.0.4" "$ADMIN_FILE" || { cat "$ADMIN_FILE"; fail "ban 3 is still on file"; }
rcon delete "unban -1"
rcon delete "unban -2"
rcon retain "set g_adminRetainExpiredBans 0"

# A level-4 admin bans the victim without a duration: that is permanent, which it
# may not give, so the ban lasts the longest it may; the victim is dropped and
# each of its next ten attempts is refused.
BANNED='You have been banned by Senior^7 duration: 14.0 days reason: spamming'
{
  echo "connect admin \"\\name\\Senior\" $KEY_SENIOR 127.0.0.2"
  echo "connect victim \"\\name\\Victim\" $KEY_VICTIM 127.0.0.3"
  echo 'expect admin "print_tr" "^3setlevel: ^7$1$^7 was given level $2$ admin rights by $3$\n" "Senior" "4"'
  echo 'send admin ban Victim spamming'
  echo 'expect admin "print_tr" "^3ban: ^7you may not issue permanent bans\n"'
  echo 'expect victim "disconnect"'
  for i in $(seq 1 10); do echo "connect again$i \"\\name\\Victim\" $KEY_VICTIM 127.0.0.3"; done
  echo 'wait 500'
} | script first &
SCRIPT_PID=$!
await first "victim active"
rcon setlevel "setlevel Senior 4"
wait "$SCRIPT_PID"

has first 'admin command "print_tr" "^3ban:^7 $1$^7 has been banned by $2$^7; duration: $3$$4t$, reason: $5t$\n" "Victim" "Senior" "14.0 " "days" "spamming"'
has first "victim command \"disconnect\" \"$BANNED\""
for i in $(seq 1 10); do has first "again$i refused [err_dialog]$BANNED"; done
NOTICE='^3Banned player Victim^3 tried to connect from 127.0.0.3 (ban #1)'
[ "$(grep -cxF "admin command \"chat\" \"-1\" \"6\" \"$NOTICE\"" "$E2E_TMP/first")" -eq 5 ] ||
  { cat "$E2E_TMP/first"; fail "not five attempts in admin chat"; }
# The console shows them without colours, besides the game log's copies of the chat.
PLAIN='Banned player Victim tried to connect from 127.0.0.3 (ban #1)'
console_lines() { cat "$E2E_TMP/srv.out" "$E2E_TMP/srv.err" | grep -cxF -- "$1" || true; }
[ "$(console_lines "$PLAIN")" -eq 3 ] && [ "$(console_lines "$PLAIN — future messages for this ban will be suppressed")" -eq 1 ] ||
  { grep -F "$PLAIN" "$E2E_TMP/srv.err"; fail "not four attempts on the console, the last with the note"; }
in_file "reason  = spamming"
in_file "banner  = Senior"

# The ban is read back at the next level.
rcon map "map plaza"
wait_for_text srv "-----------------------------------"
printf 'connect back "\\name\\Victim" %s 127.0.0.3\n' "$KEY_VICTIM" | script back
has back "back refused [err_dialog]$BANNED"

# A console ban of two seconds: the player is back once it is over, and the next
# write of the admin file leaves it out.
{
  echo "connect short \"\\name\\Shorty\" $(key) 127.0.0.4"
  echo 'expect short "disconnect"'
  echo 'wait 2500'
  echo "connect later \"\\name\\Shorty\" $(key) 127.0.0.4"
} | script short &
SCRIPT_PID=$!
await short "short active"
rcon shortban "ban Shorty 2 brief"
wait "$SCRIPT_PID"
grep -q '^later active [0-9]*$' "$E2E_TMP/short" || { cat "$E2E_TMP/short"; fail "the short ban did not expire"; }
in_file "reason  = brief"

# Netmasks: a player may not cover more than half the address; the console may.
# A player's range that holds a higher admin's address is refused.
{
  echo "connect admin \"\\name\\Senior\" $KEY_SENIOR 127.0.0.2"
  echo "connect op \"\\name\\Operator\" $(key) 127.0.0.4"
  echo 'expect admin "print_tr" "^3setlevel: ^7$1$^7 was given level $2$ admin rights by $3$\n" "Senior" "4"'
  echo 'expect admin "print_tr" "^3setlevel: ^7$1$^7 was given level $2$ admin rights by $3$\n" "Operator" "5"'
  echo 'send admin ban 127.0.0.0/8 1h wide'
  echo 'expect admin "print_tr" "^3ban: ^7invalid netmask ($1$ is not one of $2$–$3$)\n" "8" "16" "32"'
  echo 'send admin ban 127.0.0.0/16 1h wide'
  echo 'expect admin "print_tr" "^3$1$: ^7sorry, but your intended victim has a higher admin level than you\n" "ban"'
  echo 'leave op'
  echo 'leave admin'
  echo 'wait 300'
} | script masks &
SCRIPT_PID=$!
await masks "op active"
rcon again "setlevel Senior 4"
rcon oplevel "setlevel Operator 5"
wait "$SCRIPT_PID"
grep -q '^admin missing' "$E2E_TMP/masks" && { cat "$E2E_TMP/masks"; fail "masks"; }
rcon wide "ban 127.0.0.0/8 0 wide"
replied wide "has been banned by console"
! grep -qF "reason  = brief" "$ADMIN_FILE" || { cat "$ADMIN_FILE"; fail "the expired ban was written"; }

# adjustban keeps a permanent ban's length explicit and changes all at once.
rcon adjust "adjustban 3 +1d"
replied adjust "new duration must be explicit"
rcon adjust "adjustban 3 /24 1w cheating"
replied adjust "netmask: /24, "
in_file "ip      = 127.0.0.0/24"
in_file "reason  = cheating"

# showbans: from a number, by address (both ways) and by name.
rcon page "showbans 3"
replied page "showing 1 of 2 bans 3-3."
rcon byip "showbans 127.0.0.3"
replied byip "showing 2 of 2 bans 1-3 matching 127.0.0.3."
rcon byname "showbans vict"
replied byname "showing 1 of 1 bans 1-1 matching vict."

stop_server
expect_rc srv 0
pass
