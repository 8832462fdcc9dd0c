// Module host internals shared by the host (vm.cpp), the image loader
// (vm_load.cpp), the bytecode interpreter (vm_interp.cpp) and the x86-64
// compiler (vm_x86.cpp).
#ifndef COMMON_VM_LOCAL_H
#define COMMON_VM_LOCAL_H

#include "common/vm.h"

// The machine's opcodes.
typedef enum {
  OP_NOP,
  OP_RESERVED,
  OP_BREAK,
  OP_ENTER,
  OP_LEAVE,
  OP_CALL,
  OP_PUSH,
  OP_POP,
  OP_CONST,
  OP_LOCAL,
  OP_JUMP,
  OP_EQ,
  OP_NE,
  OP_LTI,
  OP_LEI,
  OP_GTI,
  OP_GEI,
  OP_LTU,
  OP_LEU,
  OP_GTU,
  OP_GEU,
  OP_EQF,
  OP_NEF,
  OP_LTF,
  OP_LEF,
  OP_GTF,
  OP_GEF,
  OP_LOAD1,
  OP_LOAD2,
  OP_LOAD4,
  OP_STORE1,
  OP_STORE2,
  OP_STORE4,
  OP_ARG,
  OP_BLOCK_COPY,
  OP_SEXT8,
  OP_SEXT16,
  OP_NEGI,
  OP_ADD,
  OP_SUB,
  OP_DIVI,
  OP_DIVU,
  OP_REMI,
  OP_REMU,
  OP_MULI,
  OP_MULU,
  OP_BAND,
  OP_BOR,
  OP_BXOR,
  OP_BNOT,
  OP_LSH,
  OP_RSHI,
  OP_RSHU,
  OP_NEGF,
  OP_ADDF,
  OP_SUBF,
  OP_DIVF,
  OP_MULF,
  OP_ITOF,
  OP_FTOI,
  OP_MAX  // first number that is no opcode
} opcode_t;

static_assert(OP_FTOI == 59, "opcode numbering is the image format's");

// File header of a bytecode image: little-endian 32-bit fields. The eight-field
// form (VM_MAGIC) stops before jtrgLength.
typedef struct {
  int32_t vmMagic;
  int32_t instructionCount;
  int32_t codeOffset;
  int32_t codeLength;
  int32_t dataOffset;
  int32_t dataLength;
  int32_t litLength;
  int32_t bssLength;
  int32_t jtrgLength;
} vmHeader_t;

static_assert(sizeof(vmHeader_t) == 36, "vmHeader_t is the image's header");
#define VM_HEADER_SIZE_VER1 32
#define VM_HEADER_SIZE_VER2 36

// A decoded instruction: the opcode and its operand (0 when it has none).
struct vmInstruction_s {
  int32_t op;
  int32_t operand;
};

// Loader. Returns the image file (header first), with its header decoded into
// *header, or null after freeing the slot; the caller releases it with VM_FreeFile.
byte *VM_LoadBytecode(vm_t *vm, bool allocate, vmHeader_t *header);
void VM_LoadSymbols(vm_t *vm);
int VM_ParseHex(const char *text);

// File access for the loader, through the installed source.
int VM_ReadFile(const char *path, void **buffer, bool checked);
void VM_FreeFile(void *buffer);

// Decodes the code segment into one entry per instruction and records each one's
// byte offset in instructionPointers. Opcodes and static targets are checked here,
// once for both executors, with the compiler's messages; on failure returns false
// with the text in error.
bool VM_DecodeCode(vm_t *vm, const vmHeader_t *header, const byte *image, vmInstruction_t *ins, char *error,
                   int errorSize);
// The jump-used table: 1 for each instruction that a jump or call may enter: the
// targets of the image's table, of branches and of constant jumps and calls, and
// procedure entries. Without an image table every instruction may be entered.
// Computed jumps and calls to any other instruction are refused, and the compiler
// keeps no value in registers across the start of a marked one.
void VM_MarkJumpTargets(const vm_t *vm, const vmInstruction_t *ins, byte *used);

// Interpreter. Prepare decodes and checks the code; on failure it returns false
// with the error text in error (the caller frees the slot, then raises it).
bool VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header, const byte *image, char *error,
                           int errorSize);
// The executors run vmMain on the frame VM_Call built at offset frame and check
// both stacks afterwards; they return the result.
int32_t VM_CallInterpreted(vm_t *vm, int32_t frame);

// Compiler. The loader maps the segment of a module that is to be compiled
// (false when no memory could be had); VM_CompileX86 then translates the code. On
// failure it returns false with the error's code (drop or fatal) and text; the
// caller frees the slot, then raises it.
bool VM_MapSegment(vm_t *vm, int64_t dataSize, int instructionCount);
bool VM_CompileX86(vm_t *vm, const vmHeader_t *header, const byte *image, int *errorCode, char *error,
                   int errorSize);
int32_t VM_CallCompiled(vm_t *vm, int32_t frame);
// Tests: false makes later segments skip the low mapping (the base-register form).
void VM_AllowLowSegments(bool allowed);

// Seeds the source of the guard bytes and of their stirring (tests and fuzzers
// that compare two runs give both the same).
void VM_SeedGuardRandom(uint32_t seed);

// Host side of a bytecode system call: the frame at programStack holds the
// outgoing arguments from offset 8; the number goes into offset 4.
intptr_t VM_BytecodeSystemCall(vm_t *vm, int32_t programStack, int32_t number);

#endif
