; The least cgame module: every command passes the interface check first and
; does nothing else. It loads no level, so it needs neither a map nor a renderer.
proc vmMain 64
  const 7
  arg 8
  const 1
  arg 12
  syscall 255
  pop
  const 0
endproc
