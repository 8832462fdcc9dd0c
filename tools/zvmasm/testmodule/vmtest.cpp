// A native module for the module host's tests: it exports dllEntry and vmMain and
// reaches the engine only through the system-call entry it was handed.
#include <cstring>

#include "zu_vm.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

enum {
  VMTEST_CHECK_ABI = 0,    // the interface check; 0
  VMTEST_SUM_ARGS = 1,     // the sum of all sixteen arguments
  VMTEST_PRINT = 2,        // prints through the test dispatcher (256)
  VMTEST_ADD = 3,          // a0 + a1 through the test dispatcher (257)
  VMTEST_STRNCPY = 4,      // 1 when strncpy returns the module's own buffer and fills it
  VMTEST_SINE = 5          // sin of the float pattern a0, as a pattern
};

static vmSyscall_t syscall;
static char buffer[32];

EXPORT void dllEntry(vmSyscall_t entry) { syscall = entry; }

EXPORT intptr_t vmMain(int command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                       intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10,
                       intptr_t a11, intptr_t a12, intptr_t a13, intptr_t a14, intptr_t a15) {
  switch (command) {
    case VMTEST_CHECK_ABI:
      return syscall(TRAP_CHECK_SYSCALL_ABI, (intptr_t)VM_SYSCALL_ABI_MAJOR, (intptr_t)VM_SYSCALL_ABI_MINOR);
    case VMTEST_SUM_ARGS:
      return a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15;
    case VMTEST_PRINT:
      return syscall(256, (intptr_t) "hello from a native module\n");
    case VMTEST_ADD:
      return syscall(257, a0, a1);
    case VMTEST_STRNCPY: {
      memset(buffer, 'x', sizeof(buffer));
      intptr_t r = syscall(TRAP_STRNCPY, (intptr_t)buffer, (intptr_t) "native", (intptr_t)sizeof(buffer));
      return r == (intptr_t)buffer && !strcmp(buffer, "native") && buffer[sizeof(buffer) - 1] == 0;
    }
    case VMTEST_SINE:
      return syscall(TRAP_SIN, a0);
    default:
      return -1;
  }
}
