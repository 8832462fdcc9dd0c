; A cgame module for the engine's checks of what bytecode hands over. CG_INIT runs
; the case the cvar cgtest_case names, then prints "cgtest case done"; every other
; command only passes the interface check.
;   argv        trap_Argv into a buffer that ends one byte past the segment
;   snapshot    trap_GetSnapshot into a record that runs past the segment's end
;   initcvar    trap_SetCvar of fs_libpath, a cvar only the command line sets
;   sowrite     trap_OpenFile of "cgtest.so" for writing
;   removequit  trap_AddCommand of "cgtest_own", then trap_RemoveCommand of "quit"
; The segment is 0x20000 bytes: the 64 KB program stack and the small data below
; it round up to that.
proc vmMain 64
  const 7
  arg 8
  const 1
  arg 12
  syscall 255
  pop
  local 72
  load4
  const 0
  ne done

  const caseVar
  arg 8
  const name
  arg 12
  const 32
  arg 16
  syscall 263          ; trap_GetCvarString
  pop

  const name
  arg 8
  const sArgv
  arg 12
  const 5
  arg 16
  syscall 2            ; memcmp
  const 0
  eq caseArgv
  const name
  arg 8
  const sSnapshot
  arg 12
  const 9
  arg 16
  syscall 2
  const 0
  eq caseSnapshot
  const name
  arg 8
  const sInitcvar
  arg 12
  const 9
  arg 16
  syscall 2
  const 0
  eq caseInitcvar
  const name
  arg 8
  const sSowrite
  arg 12
  const 8
  arg 16
  syscall 2
  const 0
  eq caseSowrite
  const name
  arg 8
  const sRemovequit
  arg 12
  const 11
  arg 16
  syscall 2
  const 0
  eq caseRemovequit
  jump finished

caseArgv:
  const 0
  arg 8
  const 0x20000 - 15   ; 16 bytes: the last one lies past the segment
  arg 12
  const 16
  arg 16
  syscall 267          ; trap_Argv
  pop
  jump finished

caseSnapshot:
  const 0
  arg 8
  const 0x20000 - 1000  ; a snapshot_t is 127468 bytes
  arg 12
  syscall 352          ; trap_GetSnapshot
  pop
  jump finished

caseInitcvar:
  const sLibpath
  arg 8
  const sPlanted
  arg 12
  syscall 262          ; trap_SetCvar
  pop
  jump finished

caseSowrite:
  const sLibrary
  arg 8
  const handle
  arg 12
  const 1              ; FS_WRITE
  arg 16
  syscall 272          ; trap_OpenFile
  pop
  jump finished

caseRemovequit:
  const sOwn
  arg 8
  syscall 279          ; trap_AddCommand
  pop
  const sQuit
  arg 8
  syscall 280          ; trap_RemoveCommand
  pop

finished:
  const sDone
  arg 8
  syscall 256          ; trap_Print
  pop
done:
  const 0
endproc

.data
  .word 0              ; address 0 is the null pointer: no text may start there
.lit
caseVar:
  .string "cgtest_case"
sArgv:
  .string "argv"
sSnapshot:
  .string "snapshot"
sInitcvar:
  .string "initcvar"
sSowrite:
  .string "sowrite"
sRemovequit:
  .string "removequit"
sLibpath:
  .string "fs_libpath"
sPlanted:
  .string "/tmp/cgtest_planted"
sLibrary:
  .string "cgtest.so"
sQuit:
  .string "quit"
sOwn:
  .string "cgtest_own"
sDone:
  .string "cgtest case done\n"
.bss
  .align 4
handle:
  .space 4
name:
  .space 32
