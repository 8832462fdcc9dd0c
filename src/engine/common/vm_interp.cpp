// The reference interpreter of the bytecode machine: the oracle of the compiler,
// and the executor when compiling is switched off. Code is decoded once into
// fixed-size instructions (with the checks both executors share), then run with
// the machine's operand stack, program stack and masking.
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

// Float arithmetic in double precision, rounded to float once: the correctly
// rounded float result. A NaN operand gives that NaN made quiet, the first one
// when both are, as the processor's scalar float instructions do.
static int32_t VM_FloatOp(int op, int32_t aBits, int32_t bBits) {
  const float a = VM_Float(aBits), b = VM_Float(bBits);
  if (std::isnan(a)) return aBits | 0x00400000;
  if (std::isnan(b)) return bBits | 0x00400000;
  double r;
  switch (op) {
    case OP_ADDF: r = (double)a + b; break;
    case OP_SUBF: r = (double)a - b; break;
    case OP_MULF: r = (double)a * b; break;
    default: r = (double)a / b; break;
  }
  return VM_Bits((float)r);
}

bool VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header, const byte *image, char *error,
                           int errorSize) {
  const int count = vm->instructionCount;
  const int64_t bytes = (int64_t)count * (int64_t)sizeof(vmInstruction_t);
  const int64_t returnBytes = (int64_t)VM_MAX_CALL_DEPTH * (int64_t)sizeof(int32_t);
  if (bytes + count + returnBytes > Hunk_MemoryRemaining()) {
    Com_sprintf(error, errorSize, "VM_PrepareInterpreter: not enough hunk memory for %s", vm->name);
    return false;
  }
  vmInstruction_t *ins = (vmInstruction_t *)Hunk_Alloc((int)bytes, HUNK_PREF_HIGH);
  if (!VM_DecodeCode(vm, header, image, ins, error, errorSize)) return false;
  vm->jumpUsed = (byte *)Hunk_Alloc(count, HUNK_PREF_HIGH);
  VM_MarkJumpTargets(vm, ins, vm->jumpUsed);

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

int32_t VM_CallInterpreted(vm_t *vm, int32_t frame) {
  byte *const data = vm->dataBase;
  const uint32_t mask = (uint32_t)vm->dataMask;
  const vmInstruction_t *const code = vm->instructions;
  const uint32_t count = (uint32_t)vm->instructionCount;
  const byte *const jumpUsed = vm->jumpUsed;
  uint32_t ps = (uint32_t)frame;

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
          if (!jumpUsed[target]) VM_OutsideCode();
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
        if (!jumpUsed[target]) VM_OutsideCode();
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

      // IEEE comparisons: with a NaN only "not equal" holds.
      case OP_EQF: VM_BRANCH(VM_Float(A) == VM_Float(B)); break;
      case OP_NEF: VM_BRANCH(VM_Float(A) != VM_Float(B)); break;
      case OP_LTF: VM_BRANCH(VM_Float(A) < VM_Float(B)); break;
      case OP_LEF: VM_BRANCH(VM_Float(A) <= VM_Float(B)); break;
      case OP_GTF: VM_BRANCH(VM_Float(A) > VM_Float(B)); break;
      case OP_GEF: VM_BRANCH(VM_Float(A) >= VM_Float(B)); break;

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

      case OP_NEGF:
        B = (int32_t)((uint32_t)B ^ 0x80000000u);
        break;
      case OP_ADDF:
      case OP_SUBF:
      case OP_DIVF:
      case OP_MULF: VM_BINARY(VM_FloatOp(ins.op, A, B)); break;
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
  if ((int32_t)ps != frame) Com_Error(ERR_DROP, "programStack corrupted in compiled code");
  vm->returnDepth = baseDepth;
  return opStack[1];
}
