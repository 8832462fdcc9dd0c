// The bytecode interpreter on generated programs: the input becomes instructions
// (with in-range static branch targets, so most programs get past preparation),
// some initial data, and a step limit. Every failure must be a drop error, and the
// run must touch nothing of the hunk but the data segment (the slack behind it
// only through a system call's write at its very end).
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/vm.h"
#include "common/vm_local.h"
#include "fuzz_support.h"
#include "vm_fuzz_images.h"

// Module-kind calls translate and check their buffer as real dispatchers do.
static intptr_t Dispatch(intptr_t *args) {
  VM_CheckRange(args[1], args[2] & 0xff, "FUZZ");
  byte *p = (byte *)VM_PointerFromArg(args[1]);
  if (p && (args[2] & 0xff)) memset(p, 0x5a, (size_t)(args[2] & 0xff));
  return args[1] ^ args[2];
}

static void Init() {
  Fuzz_StartHunk("4");
  VM_Startup();
  Cvar_Set("vm_compile", "0");  // the compiler has a target of its own
  VM_SetStepLimit(2000);
  VM_SetFileSource(Fuzz_ReadImage, Fuzz_FreeImage);
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  Fuzz_BuildRawImage(data, size);
  // The same guard bytes each time the input runs: a program may read them, and
  // the error it ends in (and so what it leaves in memory) may depend on them.
  VM_SeedGuardRandom(1);

  static char printed[1024];
  static jmp_buf point;
  static vm_t *volatile vm;
  static volatile uint64_t codeSum, tableSum;
  vm = nullptr;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  if (setjmp(point) == 0) {
    vm = VM_Create("fuzz", Dispatch, 1);
    if (vm) {
      vm->abiChecked = true;  // reach every system call, not just the first
      codeSum = Fuzz_Checksum(vm->codeBase, (size_t)vm->codeLength);
      tableSum = Fuzz_Checksum(vm->instructionPointers, sizeof(intptr_t) * (size_t)vm->instructionCount);
      VM_Call(vm, 1, 2, 3);
    }
  } else if (Com_LastErrorCode() != ERR_DROP) {
    abort();
  }
  Com_EndRedirect();
  Com_SetErrorReturn(nullptr);

  if (vm && vm->name[0]) {
    if (Fuzz_Checksum(vm->codeBase, (size_t)vm->codeLength) != codeSum) abort();
    if (Fuzz_Checksum(vm->instructionPointers, sizeof(intptr_t) * (size_t)vm->instructionCount) != tableSum) abort();
    const byte *slack = vm->dataBase + vm->dataMask + 1;
    for (int i = 64; i < VM_DATA_SLACK; i++) {
      if (slack[i]) abort();
    }
    VM_Free(vm);
  }
  Hunk_Clear();
  return 0;
}

FUZZ_TARGET(OneInput)
