// The module interface both sides agree on: the engine's module host and every
// module (game, cgame, ui), native or bytecode.
//
// A native module exports two functions:
//   void dllEntry(vmSyscall_t syscall);          keeps the engine's system-call entry
//   intptr_t vmMain(int command, intptr_t arg0, ..., intptr_t arg15);
// Arguments are pointer-sized so that pointers survive on a 64-bit host. A native
// module passes every system-call argument as intptr_t (never a plain int or a
// float: floats travel as their 32-bit patterns). Bytecode modules use 32-bit words
// throughout and reach the same numbers through their own calling convention.
#ifndef ZU_VM_H
#define ZU_VM_H

#include <cstdint>

// The interface version a module checks first (system call 255).
#define VM_SYSCALL_ABI_MAJOR 7
#define VM_SYSCALL_ABI_MINOR 1

#define VM_MAX_CALL_ARGS 16     // arguments of vmMain after the command
#define VM_MAX_SYSCALL_ARGS 15  // arguments of a system call after its number

typedef intptr_t (*vmSyscall_t)(intptr_t number, ...);
typedef void (*vmDllEntry_t)(vmSyscall_t syscall);
typedef intptr_t (*vmMainFunc_t)(int command, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                 intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                 intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

// System calls below 256 are shared by every module kind and served by the host.
typedef enum {
  TRAP_MEMSET = 0,                 // destination, value, count
  TRAP_MEMCPY = 1,                 // destination, source, count
  TRAP_MEMCMP = 2,                 // a, b, count; -1, 0 or 1
  TRAP_STRNCPY = 3,                // destination, source, count; returns destination
  TRAP_SIN = 4,                    // float patterns in and out
  TRAP_COS = 5,
  TRAP_ASIN = 6,
  TRAP_TAN = 7,
  TRAP_ATAN = 8,
  TRAP_ATAN2 = 9,                  // y, x
  TRAP_SQRT = 10,
  TRAP_FLOOR = 11,
  TRAP_CEIL = 12,
  TRAP_MATRIXMULTIPLY = 128,       // in1, in2, out: 3x3 float matrices
  TRAP_ANGLEVECTORS = 129,         // angles, forward, right, up (0: skipped)
  TRAP_PERPENDICULARVECTOR = 130,  // destination, source
  TRAP_CHECK_SYSCALL_ABI = 255     // major, minor
} sharedTrap_t;

#define VM_FIRST_MODULE_TRAP 256  // numbers from here on belong to the module's kind

#endif
