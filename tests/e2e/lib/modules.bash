# The stand-ins' bytecode modules for the end-to-end scripts: the zvmasm listings
# of tests/support/standin, assembled with the build's assembler. Source it after
# engine.bash.

ASSEMBLER="${CDM_BINARY_DIR}/tools/zvmasm/zvmasm"
[ -x "$ASSEMBLER" ] || fail "no assembler at $ASSEMBLER"

# assemble_standin LISTING OUT: the listing's image (LISTING without ".asm").
assemble_standin() {
  "$ASSEMBLER" "$SOURCE_DIR/tests/support/standin/$1.asm" "$2" >/dev/null ||
    fail "the stand-in $1 did not assemble"
}

# make_modules_archive PK3: what a pure server and its clients hold, the least game
# module, cgame and ui as vm/game.zvm, vm/cgame.zvm and vm/ui.zvm, in one archive.
make_modules_archive() {
  local pk3=$1 dir
  dir=$(mktemp -d "$E2E_TMP/modules.XXXXXX")
  mkdir -p "$dir/vm" "$(dirname "$pk3")"
  assemble_standin game_least "$dir/vm/game.zvm"
  assemble_standin cgame_minimal "$dir/vm/cgame.zvm"
  assemble_standin ui_minimal "$dir/vm/ui.zvm"
  rm -f "$pk3"
  (cd "$dir" && zip -q -r "$pk3" vm) || fail "no modules archive at $pk3"
  rm -rf "$dir"
}
