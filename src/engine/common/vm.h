// Module host: loads the game, cgame and ui modules as native libraries or as
// bytecode images, calls into them, and serves their system calls (the numbers
// below 256 itself, the others through the dispatcher of the module's kind).
#ifndef COMMON_VM_H
#define COMMON_VM_H

#include <type_traits>

#include "zu_shared.h"
#include "zu_vm.h"

#define MAX_VM 3                   // module slots: game, cgame, ui
#define VM_MAX_NAME MAX_QPATH      // a module name with its NUL
#define VM_DATA_SLACK 32768        // zeroed bytes behind every data segment
#define VM_GUARD_BYTES 16          // guard bytes, mirrored at the start of the slack
#define VM_PROGRAM_STACK_SIZE 65536  // room the program stack may use below its top
#define VM_MIN_DATA_SIZE VM_PROGRAM_STACK_SIZE  // smallest bytecode data segment
#define VM_MAX_DATA_SIZE (1 << 30)  // data + literals + bss of one image
#define VM_CALL_FRAME_SIZE 48      // frame VM_Call builds on the program stack
#define VM_BYTECODE_CALL_ARGS 9    // arguments after the command a bytecode module sees
#define VM_OPSTACK_SIZE 256        // operand-stack slots; the top index wraps
#define VM_OPSTACK_MARKER ((int32_t)0xDEADBEEF)
#define VM_MAX_CALL_DEPTH 8192     // bytecode calls in progress in one module
#define VM_MAX_CALL_LEVEL 64       // VM_Calls into one module in progress at once
// Compiled modules keep their data segment, operand stacks and jump table in one
// mapping below 2 GB; a mapping larger than this (or one the system refuses there)
// goes anywhere and the code addresses the segment through a base register. Three
// modules at the cap still fit the low window.
#define VM_LOW_SEGMENT_CAP (256 << 20)

#define VM_MAGIC 0x12721444        // header of eight fields
#define VM_MAGIC_VER2 0x12721445   // nine fields: a jump-target table follows the literals

// The dispatcher of a module kind: args[0] is the system-call number, args[1..] its
// arguments (VM_MAX_SYSCALL_ARGS of them; bytecode words are sign-extended).
// Pointer arguments still need VM_PointerFromArg.
typedef intptr_t (*vmDispatch_t)(intptr_t *args);

// One entry of a module's symbol map. Allocated on the hunk, never freed singly.
typedef struct vmSymbol_s {
  struct vmSymbol_s *next;
  int value;         // code offset of the instruction, or the map's value when outside
  int profileCount;  // calls counted while the interpreter runs with symbols loaded
  char name[1];      // as long as needed
} vmSymbol_t;

// One decoded bytecode instruction (vm_interp.cpp).
typedef struct vmInstruction_s vmInstruction_t;

// A module slot. A slot is in use once it holds a native library or prepared
// bytecode; a module is native exactly when it has a library handle.
typedef struct vm_s {
  int programStack;  // byte offset into the data segment; grows down
  vmDispatch_t systemCall;
  char name[VM_MAX_NAME];

  // native
  void *dllHandle;
  vmMainFunc_t entryPoint;

  // bytecode
  void (*destroy)(struct vm_s *vm);  // releases compiled code and its mappings
  bool compiled;                     // runs as machine code (false: the interpreter)
  byte *codeBase;                    // the decoded instructions or the machine code
  int entryOfs;
  int codeLength;                    // header's code length, then the prepared code's size
  // Per instruction: the byte offset of its code (interpreter) or the absolute
  // address of its machine code (compiled).
  intptr_t *instructionPointers;
  int instructionCount;
  vmInstruction_t *instructions;     // the interpreter's decoded code
  byte *jumpUsed;                    // interpreter: 1 where computed jumps and calls may land
  int32_t *returnStack;              // the interpreter's return addresses
  int returnDepth;                   // entries in use by the calls in progress
  vmSymbol_t **profileSymbols;       // per instruction: the symbol starting there, or null

  // compiled
  byte *segment;         // the module's mapping: jump table, data segment, operand stacks
  size_t segmentSize;
  intptr_t *jumpTable;   // per instruction: its code, or the trap of a bad computed target
  int32_t *opStacks;     // one operand stack per call level
  bool baseRegister;     // the segment is not below 2 GB: the code keeps its base in a register
  size_t codeSize;       // the code mapping's size (codeLength and the trailing trap)
  uintptr_t stackLimit;  // lowest native stack pointer of the runs in progress; 0 before

  byte *dataBase;
  int dataMask;                      // data segment size - 1 (a power of two)
  int stackBottom;                   // lowest program-stack offset allowed

  int numSymbols;
  vmSymbol_t *symbols;

  int callLevel;  // nested VM_Calls into this module

  int *jumpTableTargets;
  int numJumpTableTargets;
  bool hasJumpTargetTable;  // the image's format carries one (it may be empty)

  byte guardBytes[VM_GUARD_BYTES];  // [0] is 0; mirrored at dataBase + dataMask + 1
  bool abiChecked;
  bool fileChecked;

  // Branches and calls allowed per VM_Call; 0 is unlimited. Compiled code counts
  // only when the module was created with a limit (VM_SetStepLimit).
  int64_t stepLimit;
} vm_t;

// Registers vm_game, vm_cgame, vm_ui and vm_compile (0 runs the bytecode modules
// created afterwards on the interpreter instead of compiling them).
void VM_Startup(void);

// mode 0 tries the native library first (unless sv_pure is set); returns the slot,
// or null when no bytecode image could be loaded either.
vm_t *VM_Create(const char *name, vmDispatch_t dispatcher, int mode);
vm_t *VM_Restart(vm_t *vm);
void VM_Free(vm_t *vm);
void VM_Clear(void);  // frees every slot: the hunk is being reset
// Forgets the calls a drop error cut short in every module (their depth, their
// program stacks): only where the error has returned to, with no call running.
void VM_AbandonCalls(void);

// Calls into a module with up to VM_MAX_CALL_ARGS integer or pointer arguments (a
// bytecode module sees the first nine). Floats must be passed as bit patterns.
intptr_t VM_CallArgs(vm_t *vm, int command, const intptr_t *args);

template <typename... Args>
inline intptr_t VM_Call(vm_t *vm, int command, Args... args) {
  static_assert(sizeof...(Args) <= VM_MAX_CALL_ARGS, "VM_Call takes at most 16 arguments");
  static_assert(((std::is_integral<Args>::value || std::is_enum<Args>::value ||
                  std::is_pointer<Args>::value) && ... && true),
                "VM_Call arguments are integers or pointers; pass floats as bit patterns");
  const intptr_t list[VM_MAX_CALL_ARGS] = {(intptr_t)args...};
  return VM_CallArgs(vm, command, list);
}

// The system-call entry handed to native modules' dllEntry.
intptr_t VM_SystemCall(intptr_t number, ...);

// Serves the system calls below 256 for the current module.
intptr_t VM_HandleSharedTrap(intptr_t *args);

// Address translation for dispatchers: a module address becomes an engine pointer
// (null for 0, and null when no module is current).
void *VM_PointerFromArg(intptr_t address);
void *VM_PointerFromArgForVM(vm_t *vm, intptr_t address);

// Range checks of buffers the engine reads or writes for the current module: drop
// errors "%s out of range! [%lx, %lx, %lx]" / "%s out of range!". Native modules
// pass unchecked.
void VM_CheckRange(intptr_t address, intptr_t length, const char *tag);
void VM_CheckRangePair(intptr_t address1, intptr_t address2, intptr_t length1, intptr_t length2,
                       const char *tag);
void VM_BlockCopy(int destination, int source, int count);

// The log record a module hands over, {int32 unused, int32 level, its text}, to
// Com_LogEvent: the text is a 32-bit address in bytecode, a pointer in native code.
void VM_LogRecord(intptr_t address);

// The module whose code runs or whose system call is served; null when none.
vm_t *VM_Current(void);

// True for a bytecode slot (loaded, not native).
bool VM_IsBytecode(const vm_t *vm);

// Where bytecode images and symbol maps come from: the file system unless a test
// installs its own source. read returns the length (negative with the contents
// still returned when an archive check failed, -1 with a null buffer when missing).
typedef int (*vmFileRead_t)(const char *path, void **buffer, bool checked);
typedef void (*vmFileFree_t)(void *buffer);
void VM_SetFileSource(vmFileRead_t read, vmFileFree_t release);  // nulls: the file system

// The step limit given to bytecode modules created from now on (tests and fuzzers
// bound runaway programs with it); 0, the default, is unlimited.
void VM_SetStepLimit(int64_t steps);

// "vminfo" and "vmprofile"
void VM_VmInfo_f(void);
void VM_VmProfile_f(void);

#endif
