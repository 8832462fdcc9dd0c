; The least game module a pure server can run and a client pass the pure check
; against: GAME_INIT passes the interface check and locates the game data (64
; entities of room for 1024 records of 364 bytes, 64 player states of 436); every
; command answers 0, so every client is accepted.
proc vmMain 64
  local 72
  load4
  const 0
  ne done
  const 7
  arg 8
  const 1
  arg 12
  syscall 255          ; trap_CheckSyscallABI
  pop
  const entities
  arg 8
  const 64
  arg 12
  const 364
  arg 16
  const clients
  arg 20
  const 436
  arg 24
  syscall 275          ; trap_LocateGameData
  pop
done:
  const 0
endproc
.bss
  .space 16            ; address 0 reads as no address at all
entities:
  .space 372736
clients:
  .space 27904
