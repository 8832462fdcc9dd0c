; A ui module of the interface before this one: it answers UI_GETAPIVERSION with
; 3 (after the interface check, which it passes), and the engine must refuse it.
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
  const 3
  ret
other:
  const 0
endproc
