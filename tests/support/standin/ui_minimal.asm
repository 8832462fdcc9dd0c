; The least ui module: every command passes the interface check first; the
; version asked for is 4, and every other command does nothing.
proc vmMain 64
  const 7
  arg 8
  const 1
  arg 12
  syscall 255          ; trap_CheckSyscallABI
  pop
  local 72
  load4
  const 0
  ne other
  const 4              ; UI_GETAPIVERSION
  ret
other:
  const 0
endproc
