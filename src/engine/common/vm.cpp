// Module host: the slot table, module creation and restart, calls into modules,
// the system-call gate, address translation and range checks, and the shared
// system calls below 256.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/translate.h"
#include "common/vm_local.h"
#include "platform/sys_dll.h"

static vm_t vm_slots[MAX_VM];
static vm_t *currentVM;
static vm_t *lastVM;
static int64_t vm_stepLimit;  // given to modules as they are created

// The guard bytes' random source: a xorshift generator in place of rand(), whose
// lock cost as much as the rest of a system call. Values lie in 0 to 32767, as
// the stirring formula expects; the seed comes from rand() at start-up.
static uint32_t vm_guardState = 1;

void VM_SeedGuardRandom(uint32_t seed) { vm_guardState = seed ? seed : 1; }

static int VM_GuardRandom(void) {
  uint32_t x = vm_guardState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  vm_guardState = x;
  return (int)(x >> 17);
}

vm_t *VM_Current(void) { return currentVM; }

// A slot holds a module once it is native or its code is prepared. One whose
// creation was cut short by an error (a full hunk, a failing read) only has a
// name, and counts as free.
static bool VM_SlotInUse(const vm_t *vm) { return vm->name[0] && (vm->dllHandle || vm->codeBase); }

bool VM_IsBytecode(const vm_t *vm) { return vm && VM_SlotInUse(vm) && !vm->dllHandle; }

void VM_Startup(void) {
  Cvar_Get("vm_cgame", "0", CVAR_ARCHIVE);
  Cvar_Get("vm_game", "0", CVAR_ARCHIVE);
  Cvar_Get("vm_ui", "0", CVAR_ARCHIVE);
  Cvar_Get("vm_compile", "1", CVAR_ARCHIVE);
  Cmd_AddCommand("vmprofile", VM_VmProfile_f);
  Cmd_AddCommand("vminfo", VM_VmInfo_f);
  memset(vm_slots, 0, sizeof(vm_slots));
  currentVM = nullptr;
  lastVM = nullptr;
  VM_SeedGuardRandom((uint32_t)rand() << 16 ^ (uint32_t)rand());
}

void VM_SetStepLimit(int64_t steps) { vm_stepLimit = steps; }

void VM_Clear(void) {
  // The images live on the hunk, so a slot must not outlive a hunk reset.
  for (vm_t &vm : vm_slots) {
    if (VM_SlotInUse(&vm)) VM_Free(&vm);
  }
}

// ---------------------------------------------------------------------------
// Creation, restart, release

vm_t *VM_Create(const char *name, vmDispatch_t dispatcher, int mode) {
  if (!name || !name[0] || !dispatcher) Com_Error(ERR_FATAL, "VM_Create: bad parms");
  const int remaining = Hunk_MemoryRemaining();

  for (vm_t &slot : vm_slots) {
    if (VM_SlotInUse(&slot) && !Zu_stricmp(slot.name, name)) return &slot;
  }
  vm_t *vm = nullptr;
  for (vm_t &slot : vm_slots) {
    if (!VM_SlotInUse(&slot)) {
      vm = &slot;
      break;
    }
  }
  if (!vm) Com_Error(ERR_FATAL, "VM_Create: no free vm_t");

  // A slot left by a creation cut short may still hold its mappings.
  if (vm->destroy) vm->destroy(vm);
  memset(vm, 0, sizeof(*vm));
  Zu_strncpyz(vm->name, name, sizeof(vm->name));
  vm->systemCall = dispatcher;

  if (mode == 0 && Cvar_VariableIntegerValue("sv_pure") == 0) {
    vm->dllHandle = Sys_LoadDll(vm->name, &vm->entryPoint, VM_SystemCall);
    if (vm->dllHandle) return vm;
    vm->entryPoint = nullptr;
    Com_DPrintf("Failed loading dll, trying next\n");
  }

  // Chosen before loading: a module to be compiled gets a segment of its own.
  vm->compiled = Cvar_VariableIntegerValue("vm_compile") != 0;
  vm->stepLimit = vm_stepLimit;
  vmHeader_t header;
  byte *image = VM_LoadBytecode(vm, true, &header);
  if (!image) return nullptr;

  vm->instructionCount = header.instructionCount;
  vm->programStack = vm->dataMask + 1;
  vm->stackBottom = vm->programStack - VM_PROGRAM_STACK_SIZE;
  const int64_t tableBytes = (int64_t)vm->instructionCount * (int64_t)sizeof(intptr_t);
  char error[MAX_STRING_CHARS];
  int errorCode = ERR_DROP;
  bool prepared = false;
  if (tableBytes > Hunk_MemoryRemaining()) {
    Com_sprintf(error, sizeof(error), "VM_Create: not enough hunk memory for %s", vm->name);
  } else {
    vm->instructionPointers = (intptr_t *)Hunk_Alloc((int)tableBytes, HUNK_PREF_HIGH);
    vm->codeLength = header.codeLength;
    if (vm->compiled) prepared = VM_CompileX86(vm, &header, image, &errorCode, error, sizeof(error));
    else prepared = VM_PrepareInterpreter(vm, &header, image, error, sizeof(error));
  }
  VM_FreeFile(image);
  if (!prepared) {
    // The slot is free again before the error is raised, so a later create of
    // the same name starts afresh.
    VM_Free(vm);
    Com_Error(errorCode, "%s", error);
  }
  // Guard bytes: byte 0 stays 0 so that a string that starts inside the segment
  // ends at the latest on the first byte behind it.
  vm->guardBytes[0] = 0;
  for (int i = 1; i < VM_GUARD_BYTES; i++) {
    vm->guardBytes[i] = (byte)(VM_GuardRandom() % 255 + 1);
    vm->dataBase[vm->dataMask + 1 + i] = vm->guardBytes[i];
  }
  vm->abiChecked = false;

  // Last: a full hunk while reading the map still leaves a complete module.
  VM_LoadSymbols(vm);
  Com_DPrintf("%s loaded in %d bytes on the hunk\n", vm->name, remaining - Hunk_MemoryRemaining());
  return vm;
}

// A call cut short by an error leaves its stack and depth behind.
static void VM_ForgetCalls(vm_t *vm) {
  if (!vm->dllHandle) vm->programStack = vm->dataMask + 1;
  vm->callLevel = 0;
  vm->returnDepth = 0;
  vm->stackLimit = 0;
}

vm_t *VM_Restart(vm_t *vm) {
  if (!vm || !VM_SlotInUse(vm)) Com_Error(ERR_FATAL, "VM_Restart with NULL vm");
  if (vm->dllHandle) {
    char name[VM_MAX_NAME];
    Zu_strncpyz(name, vm->name, sizeof(name));
    vmDispatch_t dispatcher = vm->systemCall;
    VM_Free(vm);
    return VM_Create(name, dispatcher, 0);
  }

  Com_Printf("VM_Restart()\n");
  vmHeader_t header;
  byte *image = VM_LoadBytecode(vm, false, &header);
  if (!image) Com_Error(ERR_DROP, "VM_Restart failed");
  VM_FreeFile(image);
  VM_ForgetCalls(vm);
  return vm;
}

void VM_AbandonCalls(void) {
  for (vm_t &vm : vm_slots) {
    if (VM_SlotInUse(&vm)) VM_ForgetCalls(&vm);
  }
  currentVM = nullptr;
}

void VM_Free(vm_t *vm) {
  if (!vm) return;
  if (vm->dllHandle) Sys_UnloadDll(vm->dllHandle);
  if (vm->destroy) vm->destroy(vm);
  memset(vm, 0, sizeof(*vm));
  currentVM = nullptr;
  lastVM = nullptr;
}

// ---------------------------------------------------------------------------
// Calls into a module

// Builds the frame of a call into a bytecode module below its program stack and
// returns the frame's offset: the return marker that ends the run, a zero scratch
// word, the command and the first nine arguments.
static int32_t VM_PushCallFrame(vm_t *vm, int command, const intptr_t *args) {
  const int32_t callerStack = vm->programStack;
  const int64_t frame = (int64_t)callerStack - VM_CALL_FRAME_SIZE;
  if (frame < vm->stackBottom || (int64_t)callerStack > (int64_t)vm->dataMask + 1) {
    Com_Error(ERR_DROP, "%s: program stack out of range", vm->name);
  }
  int32_t words[3 + VM_BYTECODE_CALL_ARGS] = {-1, 0, command};
  static_assert(sizeof(words) == VM_CALL_FRAME_SIZE, "the frame holds exactly these words");
  for (int i = 0; i < VM_BYTECODE_CALL_ARGS; i++) words[3 + i] = (int32_t)args[i];
  memcpy(vm->dataBase + frame, words, sizeof(words));
  return (int32_t)frame;
}

intptr_t VM_CallArgs(vm_t *vm, int command, const intptr_t *args) {
  if (!vm || !VM_SlotInUse(vm)) Com_Error(ERR_FATAL, "VM_Call with NULL vm");

  // Each level holds C stack; a module that calls itself back through the engine
  // without end must not take the process down.
  if (vm->callLevel >= VM_MAX_CALL_LEVEL) Com_Error(ERR_DROP, "%s: calls nested too deeply", vm->name);
  vm_t *oldVM = currentVM;
  currentVM = vm;
  lastVM = vm;
  vm->callLevel++;

  intptr_t result;
  if (vm->dllHandle) {
    result = vm->entryPoint(command, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7],
                            args[8], args[9], args[10], args[11], args[12], args[13], args[14], args[15]);
  } else {
    const int32_t callerStack = vm->programStack;
    const int32_t frame = VM_PushCallFrame(vm, command, args);
    result = vm->compiled ? VM_CallCompiled(vm, frame) : VM_CallInterpreted(vm, frame);
    vm->programStack = callerStack;
  }

  vm->callLevel--;
  if (oldVM) currentVM = oldVM;
  return result;
}

// ---------------------------------------------------------------------------
// System calls

// The gate every system call passes: the interface check comes first, and a
// bytecode module's guard bytes are stirred on the way.
static inline void VM_CheckFirstTrap(vm_t *vm, intptr_t number, bool bytecode) {
  if (!vm->abiChecked && number != TRAP_CHECK_SYSCALL_ABI) {
    Com_Error(ERR_DROP, "VM code must invoke a version check");
  }
  if (bytecode) {
    const int r = VM_GuardRandom();
    const int i = r & 15;
    if (i) {
      // Byte i of both copies, changed through the whole words that hold it: the
      // comparison after the call reads them as words, which a byte store would
      // keep waiting.
      const uint64_t stir = (uint64_t)((((r >> 4) / 257) & 0xFF) ^ ((r >> 4) & 0xFF));
      const int shift = 8 * (i & 7);
      byte *keptWord = vm->guardBytes + (i & 8), *slackWord = vm->dataBase + vm->dataMask + 1 + (i & 8);
      uint64_t kept, slack;
      memcpy(&kept, keptWord, 8);
      memcpy(&slack, slackWord, 8);
      kept ^= stir << shift;
      slack = (slack & ~((uint64_t)0xFF << shift)) | (kept & ((uint64_t)0xFF << shift));
      memcpy(keptWord, &kept, 8);
      memcpy(slackWord, &slack, 8);
    }
    if (!vm->fileChecked) Com_Error(ERR_DROP, "And it's a good night from vm.");
  }
}

// A write past the end of the segment lands in the slack and shows here.
static inline void VM_CheckGuard(vm_t *vm) {
  uint64_t kept[2], slack[2];
  memcpy(kept, vm->guardBytes, sizeof(kept));
  memcpy(slack, vm->dataBase + vm->dataMask + 1, sizeof(slack));
  static_assert(sizeof(kept) == VM_GUARD_BYTES, "two words hold the guard bytes");
  if ((kept[0] ^ slack[0]) | (kept[1] ^ slack[1])) Com_Error(ERR_DROP, "And it's a good night from vm.");
}

// Native modules pass every argument as intptr_t; the entry reads a fixed count
// whatever the module passed, which may read past the arguments the caller put
// on its stack: harmless, but not for the address sanitizer to judge.
__attribute__((no_sanitize_address)) intptr_t VM_SystemCall(intptr_t number, ...) {
  vm_t *vm = currentVM;
  if (!vm) Com_Error(ERR_DROP, "VM_SystemCall with no current module");

  intptr_t args[1 + VM_MAX_SYSCALL_ARGS];
  args[0] = number;
  va_list ap;
  va_start(ap, number);
  for (int i = 1; i <= VM_MAX_SYSCALL_ARGS; i++) args[i] = va_arg(ap, intptr_t);
  va_end(ap);

  VM_CheckFirstTrap(vm, number, VM_IsBytecode(vm));
  intptr_t result = number < VM_FIRST_MODULE_TRAP ? VM_HandleSharedTrap(args) : vm->systemCall(args);
  currentVM = vm;
  return result;
}

intptr_t VM_BytecodeSystemCall(vm_t *vm, int32_t programStack, int32_t number) {
  // The program stack is the module's to corrupt: the number's slot must lie
  // inside the segment before anything is written there.
  const int64_t slot = (int64_t)programStack + 4;
  const int64_t end = (int64_t)vm->dataMask + 1;
  if (slot < 0 || slot + 4 > end) {
    Com_Error(ERR_DROP, "%s: system call frame out of range", vm->name);
  }

  vm->programStack = programStack - 4;  // a nested VM_Call builds its frame below
  currentVM = vm;
  VM_CheckFirstTrap(vm, number, true);

  byte *frame = vm->dataBase + slot;
  memcpy(frame, &number, 4);
  intptr_t args[1 + VM_MAX_SYSCALL_ARGS];
  args[0] = number;
  // Argument slots past the segment's end cannot have been written by the module
  // (its stores are masked); they read as 0.
  const int64_t inside = (end - slot - 4) >> 2;  // not negative
  // Word by word, as the module stored them (they come straight from its stores),
  // and in one straight run when all of them lie inside.
  if (inside >= VM_MAX_SYSCALL_ARGS) {
#pragma GCC unroll 16
    for (int i = 1; i <= VM_MAX_SYSCALL_ARGS; i++) {
      int32_t word;
      memcpy(&word, frame + 4 * i, 4);
      args[i] = word;
    }
  } else {
    for (int i = 1; i <= VM_MAX_SYSCALL_ARGS; i++) {
      int32_t word = 0;
      if (i <= inside) memcpy(&word, frame + 4 * i, 4);
      args[i] = word;
    }
  }

  intptr_t result = number < VM_FIRST_MODULE_TRAP ? VM_HandleSharedTrap(args) : vm->systemCall(args);
  currentVM = vm;
  VM_CheckGuard(vm);
  return result;
}

// ---------------------------------------------------------------------------
// Addresses and ranges

void *VM_PointerFromArgForVM(vm_t *vm, intptr_t address) {
  if (!vm || !currentVM || !address) return nullptr;
  if (vm->dllHandle) return (void *)address;
  return vm->dataBase + ((uint32_t)address & (uint32_t)vm->dataMask);
}

void *VM_PointerFromArg(intptr_t address) { return VM_PointerFromArgForVM(currentVM, address); }

// A buffer of a bytecode module must lie inside its segment, short of its last
// byte. Sums in unsigned 64 bits: nothing wraps back inside.
static bool VM_RangeInside(const vm_t *vm, intptr_t address, intptr_t length) {
  const uint64_t mask = (uint64_t)vm->dataMask;
  if (length < 0) return false;
  const uint64_t a = (uint64_t)address, n = (uint64_t)length;
  return a <= mask && a + n <= mask;
}

void VM_CheckRange(intptr_t address, intptr_t length, const char *tag) {
  vm_t *vm = currentVM;
  if (!VM_IsBytecode(vm)) return;
  if (!VM_RangeInside(vm, address, length)) {
    Com_Error(ERR_DROP, "%s out of range! [%lx, %lx, %lx]", tag, (unsigned long)address, (unsigned long)length,
              (unsigned long)vm->dataMask);
  }
}

void VM_CheckRangePair(intptr_t address1, intptr_t address2, intptr_t length1, intptr_t length2,
                       const char *tag) {
  vm_t *vm = currentVM;
  if (!VM_IsBytecode(vm)) return;
  if (!VM_RangeInside(vm, address1, length1) || !VM_RangeInside(vm, address2, length2)) {
    Com_Error(ERR_DROP, "%s out of range!", tag);
  }
}

void VM_BlockCopy(int destination, int source, int count) {
  VM_CheckRangePair(destination, source, count, count, "OP_BLOCK_COPY");
  vm_t *vm = currentVM;
  if (!VM_IsBytecode(vm)) return;
  memmove(vm->dataBase + destination, vm->dataBase + source, (size_t)count);
}

void VM_LogRecord(intptr_t address) {
  if (!address) return;
  logEvent_t event;
  if (VM_IsBytecode(currentVM)) {
    VM_CheckRange(address, 3 * sizeof(int32_t), "LOG");
    const int32_t *words = (const int32_t *)VM_PointerFromArg(address);
    event.reserved = words[0];
    event.level = words[1];
    event.message = (const char *)VM_PointerFromArg(words[2]);
  } else {
    event = *(const logEvent_t *)address;
  }
  if (!event.message) event.message = "";
  Com_LogEvent(&event);
}

// ---------------------------------------------------------------------------
// Shared system calls

// The shared calls' own translation: a bytecode address that passed its range
// check is a place in the segment even when it is 0.
static byte *VM_TrapPointer(const vm_t *vm, intptr_t address) {
  if (vm->dllHandle) return (byte *)address;
  return vm->dataBase + ((uint32_t)address & (uint32_t)vm->dataMask);
}

static float VM_ArgFloat(intptr_t arg) {
  const int32_t bits = (int32_t)arg;
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

static intptr_t VM_FloatResult(double value) {
  const float f = (float)value;
  int32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

// Vectors of a bytecode module may sit at any byte offset: they are copied in and
// out rather than accessed in place.
static void VM_ReadVectors(const vm_t *vm, intptr_t address, float *out, int count) {
  memcpy(out, VM_TrapPointer(vm, address), sizeof(float) * (size_t)count);
}

static void VM_WriteVectors(const vm_t *vm, intptr_t address, const float *in, int count) {
  memcpy(VM_TrapPointer(vm, address), in, sizeof(float) * (size_t)count);
}

intptr_t VM_HandleSharedTrap(intptr_t *args) {
  vm_t *vm = currentVM;
  if (!vm) Com_Error(ERR_DROP, "VM_HandleSharedTrap with no current module");

  switch (args[0]) {
    case TRAP_MEMSET:
      VM_CheckRange(args[1], args[3], "MEMSET");
      if (args[3] > 0) memset(VM_TrapPointer(vm, args[1]), (int)(args[2] & 0xFF), (size_t)args[3]);
      return 0;

    case TRAP_MEMCPY:
      VM_CheckRangePair(args[1], args[2], args[3], args[3], "MEMCPY");
      if (args[3] > 0) memmove(VM_TrapPointer(vm, args[1]), VM_TrapPointer(vm, args[2]), (size_t)args[3]);
      return 0;

    case TRAP_MEMCMP: {
      VM_CheckRangePair(args[1], args[2], args[3], args[3], "MEMCMP");
      if (args[3] <= 0) return 0;
      const int r = memcmp(VM_TrapPointer(vm, args[1]), VM_TrapPointer(vm, args[2]), (size_t)args[3]);
      return r < 0 ? -1 : r > 0 ? 1 : 0;
    }

    case TRAP_STRNCPY: {
      const char *source = (const char *)VM_TrapPointer(vm, args[2]);
      size_t sourceLength;
      if (vm->dllHandle) {
        sourceLength = strlen(source);
      } else {
        // Bounded by the segment: a string without its NUL fails the check below.
        const size_t room = (size_t)vm->dataMask + 1 - ((uint32_t)args[2] & (uint32_t)vm->dataMask);
        sourceLength = strnlen(source, room);
      }
      VM_CheckRangePair(args[1], args[2], args[3], (intptr_t)sourceLength + 1, "STRNCPY");
      if (args[3] > 0) {
        char *dest = (char *)VM_TrapPointer(vm, args[1]);
        const size_t count = (size_t)args[3];
        const size_t copied = sourceLength < count ? sourceLength : count;
        memmove(dest, source, copied);
        memset(dest + copied, 0, count - copied);
      }
      return args[1];  // the module's own address, never an engine pointer
    }

    case TRAP_SIN: return VM_FloatResult(sin((double)VM_ArgFloat(args[1])));
    case TRAP_COS: return VM_FloatResult(cos((double)VM_ArgFloat(args[1])));
    case TRAP_ASIN: return VM_FloatResult(asin((double)VM_ArgFloat(args[1])));
    case TRAP_TAN: return VM_FloatResult(tan((double)VM_ArgFloat(args[1])));
    case TRAP_ATAN: return VM_FloatResult(atan((double)VM_ArgFloat(args[1])));
    case TRAP_ATAN2: return VM_FloatResult(atan2((double)VM_ArgFloat(args[1]), (double)VM_ArgFloat(args[2])));
    case TRAP_SQRT: return VM_FloatResult(sqrt((double)VM_ArgFloat(args[1])));
    case TRAP_FLOOR: return VM_FloatResult(floor((double)VM_ArgFloat(args[1])));
    case TRAP_CEIL: return VM_FloatResult(ceil((double)VM_ArgFloat(args[1])));

    // Addresses translated, not range-checked: a write past the segment's end lands
    // in the slack and fails the guard comparison after the call.
    case TRAP_MATRIXMULTIPLY: {
      vec3_t in1[3], in2[3], out[3];
      VM_ReadVectors(vm, args[1], &in1[0][0], 9);
      VM_ReadVectors(vm, args[2], &in2[0][0], 9);
      MatrixMultiply(in1, in2, out);
      VM_WriteVectors(vm, args[3], &out[0][0], 9);
      return 0;
    }
    case TRAP_ANGLEVECTORS: {
      vec3_t angles, forward, right, up;
      VM_ReadVectors(vm, args[1], angles, 3);
      AnglesToVectors(angles, forward, right, up);
      if (args[2]) VM_WriteVectors(vm, args[2], forward, 3);
      if (args[3]) VM_WriteVectors(vm, args[3], right, 3);
      if (args[4]) VM_WriteVectors(vm, args[4], up, 3);
      return 0;
    }
    case TRAP_PERPENDICULARVECTOR: {
      vec3_t source, dest;
      VM_ReadVectors(vm, args[2], source, 3);
      PerpendicularVector(dest, source);
      VM_WriteVectors(vm, args[1], dest, 3);
      return 0;
    }

    case TRAP_CHECK_SYSCALL_ABI:
      if ((int)args[1] != VM_SYSCALL_ABI_MAJOR || (int)args[2] > VM_SYSCALL_ABI_MINOR) {
        Com_Error(ERR_DROP, "Syscall ABI mismatch");
      }
      vm->abiChecked = true;  // only a passed check opens the other numbers
      return 0;

    default:
      Com_Error(ERR_DROP, "Bad game system trap: %ld", (long)args[0]);
  }
}

// ---------------------------------------------------------------------------
// Console commands

void VM_VmInfo_f(void) {
  Com_Printf("%s", Trans_Translate("Registered virtual machines:\n"));
  for (const vm_t &vm : vm_slots) {
    if (!VM_SlotInUse(&vm)) continue;
    Com_Printf("%s : ", vm.name);
    if (vm.dllHandle) {
      Com_Printf("native\n");
      continue;
    }
    Com_Printf("%s", vm.compiled ? "compiled on load\n" : "interpreted\n");
    Com_Printf("    code length : %7i\n", vm.codeLength);
    Com_Printf("    table length: %7i\n", vm.instructionCount * 4);
    Com_Printf("    data length : %7i\n", vm.dataMask + 1);
  }
}

static int VM_ProfileCompare(const vmSymbol_t *a, const vmSymbol_t *b) {
  return a->profileCount < b->profileCount ? -1 : a->profileCount > b->profileCount ? 1 : 0;
}

void VM_VmProfile_f(void) {
  vm_t *vm = lastVM;
  if (!vm || !vm->numSymbols) return;

  vmSymbol_t **sorted = (vmSymbol_t **)Z_Malloc(vm->numSymbols * (int)sizeof(vmSymbol_t *));
  double total = 0;
  int n = 0;
  for (vmSymbol_t *sym = vm->symbols; sym && n < vm->numSymbols; sym = sym->next) {
    sorted[n++] = sym;
    total += sym->profileCount;
  }
  // Insertion sort: symbols with equal counts keep their map order.
  for (int i = 1; i < n; i++) {
    vmSymbol_t *sym = sorted[i];
    int j = i;
    for (; j > 0 && VM_ProfileCompare(sorted[j - 1], sym) > 0; j--) sorted[j] = sorted[j - 1];
    sorted[j] = sym;
  }
  for (int i = 0; i < n; i++) {
    const int percent = total > 0 ? (int)(100.0 * sorted[i]->profileCount / total) : 0;
    Com_Printf("%2i%% %9i %s\n", percent, sorted[i]->profileCount, sorted[i]->name);
    sorted[i]->profileCount = 0;
  }
  Com_Printf("    %9.0f total\n", total);
  Z_Free(sorted);
}
