// The reference interpreter of the bytecode machine. Code is decoded once into
// fixed-size instructions (checking opcodes and static targets as a compiler
// would), then run with the machine's operand stack, program stack and masking.
//
// A run keeps its operand stack in the C frame of VM_CallInterpreted and its
// return addresses in the module's return stack above the depth it started at, so
// an error raised inside a system call may unwind through it with longjmp: what it
// leaves behind is a deeper start for later calls, which VM_Restart resets.
#include <cmath>
#include <cstring>

#include "common/common.h"
#include "common/memory.h"
#include "common/vm_local.h"

static int32_t VM_Load4(const byte *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

static void VM_Store4(byte *p, int32_t v) { memcpy(p, &v, 4); }

static float VM_Float(int32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

static int32_t VM_Bits(float f) {
  int32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

// Code bytes past the segment's end read as zero, as in a padded copy of it.
static int VM_CodeByte(const byte *code, int64_t length, int64_t pos) {
  return pos < length ? code[pos] : 0;
}

static bool VM_OperandIsWord(int op) {
  return op == OP_ENTER || op == OP_LEAVE || op == OP_CONST || op == OP_LOCAL ||
         (op >= OP_EQ && op <= OP_GEF) || op == OP_BLOCK_COPY;
}

bool VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header, const byte *image, char *error,
                           int errorSize) {
  const byte *code = image + header->codeOffset;
  const int64_t codeLength = header->codeLength;
  const int count = vm->instructionCount;

  const int64_t bytes = (int64_t)count * (int64_t)sizeof(vmInstruction_t);
  const int64_t returnBytes = (int64_t)VM_MAX_CALL_DEPTH * (int64_t)sizeof(int32_t);
  if (bytes + returnBytes > Hunk_MemoryRemaining()) {
    Com_sprintf(error, errorSize, "VM_PrepareInterpreter: not enough hunk memory for %s", vm->name);
    return false;
  }
  vmInstruction_t *ins = (vmInstruction_t *)Hunk_Alloc((int)bytes, HUNK_PREF_HIGH);

  int64_t pc = 0;
  for (int i = 0; i < count; i++) {
    if (pc > codeLength) {
      Com_sprintf(error, errorSize, "VM_CompileX86: pc > header->codeLength");
      return false;
    }
    const int64_t offset = pc;
    vm->instructionPointers[i] = (intptr_t)offset;
    const int op = VM_CodeByte(code, codeLength, pc++);
    int32_t operand = 0;
    if (op == OP_RESERVED || op >= OP_MAX) {
      Com_sprintf(error, errorSize, "VM_CompileX86: bad opcode %i at offset %i", op, (int)offset);
      return false;
    }
    if (VM_OperandIsWord(op)) {
      uint32_t v = 0;
      for (int b = 0; b < 4; b++) v |= (uint32_t)VM_CodeByte(code, codeLength, pc++) << (8 * b);
      operand = (int32_t)v;
    } else if (op == OP_ARG) {
      operand = VM_CodeByte(code, codeLength, pc++);
    }
    // Static targets are checked once here; computed ones when they are taken.
    bool badTarget = op >= OP_EQ && op <= OP_GEF && (uint32_t)operand >= (uint32_t)count;
    if (op == OP_JUMP && i > 0 && ins[i - 1].op == OP_CONST &&
        (uint32_t)ins[i - 1].operand >= (uint32_t)count) {
      badTarget = true;
    }
    if (badTarget) {
      Com_sprintf(error, errorSize, "VM_CompileX86: jump target out of range at offset %d", (int)offset);
      return false;
    }
    ins[i].op = op;
    ins[i].operand = operand;
  }

  vm->returnStack = (int32_t *)Hunk_Alloc((int)returnBytes, HUNK_PREF_HIGH);
  vm->returnDepth = 0;
  vm->instructions = ins;
  vm->codeBase = (byte *)ins;
  vm->codeLength = (int)bytes;
  vm->entryOfs = 0;
  vm->compiled = false;
  return true;
}

ZU_NORETURN static void VM_OutsideCode(void) {
  Com_Error(ERR_DROP, "program tried to execute code outside VM");
}

int32_t VM_CallInterpreted(vm_t *vm, const int32_t *args) {
  const int32_t callerStack = vm->programStack;
  const int64_t frame = (int64_t)callerStack - VM_CALL_FRAME_SIZE;
  if (frame < vm->stackBottom || (int64_t)callerStack > (int64_t)vm->dataMask + 1) {
    Com_Error(ERR_DROP, "%s: program stack out of range", vm->name);
  }

  byte *const data = vm->dataBase;
  const uint32_t mask = (uint32_t)vm->dataMask;
  const vmInstruction_t *const code = vm->instructions;
  const uint32_t count = (uint32_t)vm->instructionCount;

  uint32_t ps = (uint32_t)frame;
  VM_Store4(data + ps, -1);  // the return marker of the outermost frame
  VM_Store4(data + ps + 4, 0);
  for (int i = 0; i <= VM_BYTECODE_CALL_ARGS; i++) VM_Store4(data + ps + 8 + 4 * i, args[i]);

  int32_t opStack[VM_OPSTACK_SIZE];
  memset(opStack, 0, sizeof(opStack));
  opStack[0] = VM_OPSTACK_MARKER;
  uint8_t sp = 0;  // wraps modulo 256, like the machine's top index
  int32_t *const returnStack = vm->returnStack;
  const int baseDepth = vm->returnDepth;
  int depth = baseDepth;
  int64_t steps = vm->stepLimit;

// Counts one control transfer against the step limit.
#define VM_STEP()                                                          \
  do {                                                                     \
    if (steps > 0 && --steps == 0) Com_Error(ERR_DROP, "%s: step limit reached", vm->name); \
  } while (0)

  uint32_t pc = 0;
  while (true) {
    if (pc >= count) VM_OutsideCode();
    const vmInstruction_t ins = code[pc++];
    const int32_t operand = ins.operand;
    switch (ins.op) {
      case OP_NOP:
      case OP_BREAK:
        break;

      case OP_ENTER: {
        const int64_t lowered = (int64_t)(int32_t)ps - operand;
        if (lowered < vm->stackBottom) Com_Error(ERR_DROP, "%s: program stack overflow", vm->name);
        ps = (uint32_t)lowered;
        break;
      }
      case OP_LEAVE:
        ps += (uint32_t)operand;
        if (depth == baseDepth) goto done;
        pc = (uint32_t)returnStack[--depth];
        break;

      case OP_CALL: {
        const int32_t target = opStack[sp--];
        VM_STEP();
        if (target < 0) {
          const int32_t number = (int32_t)(-1 - (int64_t)target);
          vm->returnDepth = depth;  // a nested call into this module stacks above ours
          const intptr_t result = VM_BytecodeSystemCall(vm, (int32_t)ps, number);
          opStack[(uint8_t)(sp + 1)] = (int32_t)result;
          sp++;
        } else {
          if ((uint32_t)target >= count) VM_OutsideCode();
          if (depth >= VM_MAX_CALL_DEPTH) Com_Error(ERR_DROP, "%s: call stack overflow", vm->name);
          if (vm->profileSymbols && vm->profileSymbols[target]) vm->profileSymbols[target]->profileCount++;
          returnStack[depth++] = (int32_t)pc;
          pc = (uint32_t)target;
        }
        break;
      }

      case OP_PUSH:
        sp++;
        break;
      case OP_POP:
        sp--;
        break;
      case OP_CONST:
        opStack[++sp] = operand;
        break;
      case OP_LOCAL:
        opStack[++sp] = (int32_t)(ps + (uint32_t)operand);
        break;
      case OP_JUMP: {
        const uint32_t target = (uint32_t)opStack[sp--];
        if (target >= count) VM_OutsideCode();
        VM_STEP();
        pc = target;
        break;
      }

#define VM_BRANCH(cond)        \
  do {                         \
    const bool taken = (cond); \
    sp -= 2;                   \
    if (taken) {               \
      VM_STEP();               \
      pc = (uint32_t)operand;  \
    }                          \
  } while (0)
#define A opStack[(uint8_t)(sp - 1)]
#define B opStack[sp]
      case OP_EQ: VM_BRANCH(A == B); break;
      case OP_NE: VM_BRANCH(A != B); break;
      case OP_LTI: VM_BRANCH(A < B); break;
      case OP_LEI: VM_BRANCH(A <= B); break;
      case OP_GTI: VM_BRANCH(A > B); break;
      case OP_GEI: VM_BRANCH(A >= B); break;
      case OP_LTU: VM_BRANCH((uint32_t)A < (uint32_t)B); break;
      case OP_LEU: VM_BRANCH((uint32_t)A <= (uint32_t)B); break;
      case OP_GTU: VM_BRANCH((uint32_t)A > (uint32_t)B); break;
      case OP_GEU: VM_BRANCH((uint32_t)A >= (uint32_t)B); break;

      // An unordered pair (a NaN) counts as equal and as less.
      case OP_EQF:
      case OP_NEF:
      case OP_LTF:
      case OP_LEF:
      case OP_GTF:
      case OP_GEF: {
        const float a = VM_Float(A), b = VM_Float(B);
        const bool unordered = std::isnan(a) || std::isnan(b);
        bool cond;
        switch (ins.op) {
          case OP_EQF: cond = unordered || a == b; break;
          case OP_NEF: cond = !unordered && a != b; break;
          case OP_LTF: cond = unordered || a < b; break;
          case OP_LEF: cond = unordered || a <= b; break;
          case OP_GTF: cond = !unordered && a > b; break;
          default: cond = !unordered && a >= b; break;
        }
        VM_BRANCH(cond);
        break;
      }

      // Loads mask their address; a read at the segment's last bytes reaches
      // into the slack behind it.
      case OP_LOAD1:
        B = data[(uint32_t)B & mask];
        break;
      case OP_LOAD2: {
        uint16_t v;
        memcpy(&v, data + ((uint32_t)B & mask), 2);
        B = v;
        break;
      }
      case OP_LOAD4:
        B = VM_Load4(data + ((uint32_t)B & mask));
        break;
      case OP_STORE1:
        data[(uint32_t)A & mask] = (byte)B;
        sp -= 2;
        break;
      case OP_STORE2: {
        const uint16_t v = (uint16_t)B;
        memcpy(data + ((uint32_t)A & mask & ~1u), &v, 2);
        sp -= 2;
        break;
      }
      case OP_STORE4:
        VM_Store4(data + ((uint32_t)A & mask & ~3u), B);
        sp -= 2;
        break;
      case OP_ARG:
        VM_Store4(data + ((ps + (uint32_t)operand) & mask), opStack[sp--]);
        break;
      case OP_BLOCK_COPY:
        if (sp == 0) Com_Error(ERR_DROP, "VM_BLOCK_COPY failed due to corrupted opStack");
        VM_BlockCopy(A, B, operand);
        sp -= 2;
        break;

      case OP_SEXT8:
        B = (int8_t)B;
        break;
      case OP_SEXT16:
        B = (int16_t)B;
        break;
      case OP_NEGI:
        B = (int32_t)(0u - (uint32_t)B);
        break;

#define VM_BINARY(expr)             \
  do {                              \
    const int32_t r = (int32_t)(expr); \
    sp--;                           \
    B = r;                          \
  } while (0)
      case OP_ADD: VM_BINARY((uint32_t)A + (uint32_t)B); break;
      case OP_SUB: VM_BINARY((uint32_t)A - (uint32_t)B); break;
      case OP_MULI:
      case OP_MULU: VM_BINARY((uint32_t)A * (uint32_t)B); break;
      case OP_DIVI:
      case OP_REMI:
        // The machine leaves these undefined; a module must not take the engine down.
        if (B == 0) Com_Error(ERR_DROP, "%s: integer division by zero", vm->name);
        if (B == -1 && A == INT32_MIN) Com_Error(ERR_DROP, "%s: integer division overflow", vm->name);
        if (ins.op == OP_DIVI) VM_BINARY(A / B);
        else VM_BINARY(A % B);
        break;
      case OP_DIVU:
      case OP_REMU:
        if (B == 0) Com_Error(ERR_DROP, "%s: integer division by zero", vm->name);
        if (ins.op == OP_DIVU) VM_BINARY((uint32_t)A / (uint32_t)B);
        else VM_BINARY((uint32_t)A % (uint32_t)B);
        break;
      case OP_BAND: VM_BINARY(A & B); break;
      case OP_BOR: VM_BINARY(A | B); break;
      case OP_BXOR: VM_BINARY(A ^ B); break;
      case OP_BNOT:
        B = ~B;
        break;
      case OP_LSH: VM_BINARY((uint32_t)A << (B & 31)); break;
      case OP_RSHI: VM_BINARY(A >> (B & 31)); break;
      case OP_RSHU: VM_BINARY((uint32_t)A >> (B & 31)); break;

      // Float arithmetic in double precision, rounded to float when stored.
      case OP_NEGF:
        B = (int32_t)((uint32_t)B ^ 0x80000000u);
        break;
      case OP_ADDF: VM_BINARY(VM_Bits((float)((double)VM_Float(A) + VM_Float(B)))); break;
      case OP_SUBF: VM_BINARY(VM_Bits((float)((double)VM_Float(A) - VM_Float(B)))); break;
      case OP_DIVF: VM_BINARY(VM_Bits((float)((double)VM_Float(A) / VM_Float(B)))); break;
      case OP_MULF: VM_BINARY(VM_Bits((float)((double)VM_Float(A) * VM_Float(B)))); break;
      case OP_ITOF:
        B = VM_Bits((float)B);
        break;
      case OP_FTOI: {
        const float f = VM_Float(B);
        B = (f >= -2147483648.0f && f < 2147483648.0f) ? (int32_t)f : INT32_MIN;
        break;
      }
#undef A
#undef B
#undef VM_BINARY
#undef VM_BRANCH

      default:  // decoding admits no other opcode
        VM_OutsideCode();
    }
  }
#undef VM_STEP

done:
  if (sp != 1 || opStack[0] != VM_OPSTACK_MARKER) {
    Com_Error(ERR_DROP, "opStack corrupted in compiled code");
  }
  if ((int32_t)ps != (int32_t)frame) Com_Error(ERR_DROP, "programStack corrupted in compiled code");
  vm->programStack = callerStack;
  vm->returnDepth = baseDepth;
  return opStack[1];
}
