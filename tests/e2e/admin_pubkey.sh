#!/usr/bin/env bash
# Public-key authentication of an admin on a dedicated server running the game
# library. The admin's key pair is openssl's, the admin file the test's own; the
# session tool presents the public key and answers "pubkey_decrypt" through
# openssl. The right answer authenticates; a replay on a second connection and an
# impostor presenting the public key alone do not.
source "$(dirname "$0")/lib/engine.bash"
source "$(dirname "$0")/lib/server.bash"

CLIENT="${CDM_BINARY_DIR}/cdm_client"
[ -x "$CLIENT" ] || fail "no session tool at $CLIENT"
[ -f "$CDM_BINARY_DIR/main/game.so" ] || fail "no game library"
command -v openssl >/dev/null || fail "no openssl"

# The key: 2048 bits, so the public modulus is the 512 hexadecimal digits a
# client presents; the guid is the MD5 of that text.
openssl genrsa -out "$E2E_TMP/admin.pem" 2048 2>/dev/null || fail "openssl genrsa"
KEY=$(openssl rsa -in "$E2E_TMP/admin.pem" -noout -modulus | sed 's/^Modulus=//')
[ ${#KEY} -eq 512 ] || fail "modulus of ${#KEY} digits"
GUID=$(printf '%s' "$KEY" | md5sum | cut -c1-32 | tr a-f A-F)

# The answer: the challenge as bytes (the server drops leading zeros), decrypted
# with PKCS#1 v1.5, back to lower-case hexadecimal without leading zeros.
cat >"$E2E_TMP/decrypt" <<SCRIPT
#!/usr/bin/env bash
printf '%0512s' "\$1" | tr ' ' 0 | python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.stdin.read()))' |
  openssl pkeyutl -decrypt -inkey "$E2E_TMP/admin.pem" -pkeyopt rsa_padding_mode:pkcs1 |
  python3 -c 'import sys; print(sys.stdin.buffer.read().hex().lstrip("0"))' | tee -a "$E2E_TMP/answers"
SCRIPT
chmod +x "$E2E_TMP/decrypt"

mkdir -p "$HOME_ROOT/main"
cat >"$HOME_ROOT/main/admin.dat" <<FILE
[level]
level   = 5
name    = Operator
flags   = ALLFLAGS

[admin]
name    = Boss
guid    = $GUID
level   = 5
flags   = 
pubkey  = $KEY
msg     = 
msg2    = 
counter = -1
lastseen = 0

FILE

SERVER_ARGS=(+set fs_libpath "$CDM_BINARY_DIR" +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port -1
             +set sv_pure 0 +set g_logFileSync 1)
start_server srv +map plaza
wait_for_text srv "-----------------------------------"

session() {
  local out=$1
  shift
  timeout 20 "$CLIENT" "$SERVER_PORT" --userinfo '\name\Boss' --for 1500 "$@" >"$E2E_TMP/$out" 2>&1 || true
}

session first --pubkey "$KEY" --decrypt "$E2E_TMP/decrypt"
grep -qx 'connected' "$E2E_TMP/first" || { cat "$E2E_TMP/first"; fail "no connection"; }
grep -q '^command pubkey_decrypt [0-9a-f]*$' "$E2E_TMP/first" || { cat "$E2E_TMP/first"; fail "no challenge"; }
# The answer authenticates (an admin gets no command list before it: the refusal of
# a check before the answer is the impostor's, below).
grep -qF 'command cp "^2Pubkey authenticated"' "$E2E_TMP/first" || { cat "$E2E_TMP/first"; fail "not authenticated"; }
grep -q '^command cmds .*setlevel' "$E2E_TMP/first" || fail "no admin command list"
# The console shows log lines without their colour codes.
wait_for_text srv "AdminAuth: 0 \"Boss\" \"Boss\" [5] ($GUID): "
ANSWER=$(head -n 1 "$E2E_TMP/answers")
[ -n "$ANSWER" ] || fail "no answer was made"

# A wrong answer gets nothing; the old answer replayed on a new connection is not
# the new challenge's.
session wrong --pubkey "$KEY" --command "pubkey_identify 1234"
! grep -qF '^2Pubkey authenticated' "$E2E_TMP/wrong" || fail "a wrong answer authenticated"
session replay --pubkey "$KEY" --command "pubkey_identify $ANSWER"
! grep -qF '^2Pubkey authenticated' "$E2E_TMP/replay" || fail "a replayed answer authenticated"

# The impostor with the public key alone holds no rights of the admin's.
session impostor --pubkey "$KEY" --command "kick 0 x"
grep -qF '^1You are not pubkey authenticated' "$E2E_TMP/impostor" || fail "the impostor was not refused"
[ "$(grep -c 'AdminAuth:' "$E2E_TMP/srv.out" "$E2E_TMP/srv.err" 2>/dev/null | awk -F: '{s+=$NF} END {print s}')" -eq 1 ] ||
  fail "more than one authentication"

stop_server
expect_rc srv 0
pass
