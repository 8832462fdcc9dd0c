// The x86-64 bytecode compiler. A module is translated once, when it is created,
// instruction by instruction, into machine code that keeps the machine's state in
// fixed registers:
//
//   esi   programStack, a byte offset into the data segment
//   rdi   the address of operand-stack slot 0
//   rbx   the top index, in bl; the upper bits stay 0, so the top is [rdi + rbx*4]
//   eax, ecx, edx  scratch; eax often still holds the top's value
//   r12   the native stack limit of bytecode calls
//   r13   the step budget, when the module counts steps
//   r15   the data segment's base, in the base-register form only
//
// A bytecode call is a native call and OP_LEAVE a native return: return addresses
// live on the native stack, out of the module's reach. Every address is masked with
// dataMask and offset by the segment's base, an immediate when the segment lies
// below 2 GB. Computed jumps and calls go through a table whose entries for
// instructions no jump may enter lead to the bad-target trap.
//
// A small peephole pass removes operand-stack traffic between neighbouring
// instructions and folds constants into the instruction that uses them. It decides
// from its own record of what it last emitted, and never across the start of an
// instruction that a jump may enter.
//
// The code reaches the engine through one host-call stub (system calls, block
// copies and the run-time errors), which follows the System V calling convention.
// An error raised there unwinds with longjmp straight past the generated frames:
// the host's callee-saved registers come back from the jump buffer, and nothing of
// the run is left to undo but what VM_Restart resets.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/common.h"
#include "common/vm_local.h"
#include "platform/sys_memory.h"

// Operations of the host-call stub besides system calls (negative numbers).
enum {
  VM_HOST_BAD_TARGET,      // a computed jump or call to no entry point
  VM_HOST_BLOCK_COPY,      // ecx bytes from the top to the slot below it
  VM_HOST_DIVIDE_BY_ZERO,
  VM_HOST_DIVIDE_OVERFLOW,
  VM_HOST_STACK_OVERFLOW,  // OP_ENTER below the program stack's bottom
  VM_HOST_CALL_OVERFLOW,   // more bytecode calls in progress than VM_MAX_CALL_DEPTH
  VM_HOST_STEP_LIMIT,
  VM_HOST_TRAPS            // how many of the above get a trap entry
};

// An operand stack with guard slots: templates reach one slot below the top and up
// to two above it, whatever the top index. Slot 0 is at index 1.
#define VM_OPSTACK_SLOTS (1 + VM_OPSTACK_SIZE + 3)

// No instruction emits more than this; the output is bounded by it.
#define VM_MAX_TEMPLATE 64
// Nor may a module's code grow past this, whatever its image claims.
#define VM_MAX_CODE_SIZE (1 << 30)

// Bytes before the run entry: checkers that read in front of a called function
// find code bytes there, not the page before the mapping.
#define VM_ENTRY_PAD 16

static bool vm_lowSegments = true;

void VM_AllowLowSegments(bool allowed) { vm_lowSegments = allowed; }

// What the run entry reads and writes: the frame offset in and the program stack
// out, the top index out, the operand stack, the step budget and where the native
// stack limit of this module's runs is kept.
struct vmRunState_t {
  int32_t programStack;
  int32_t top;
  int32_t *opStack;
  int64_t steps;
  uintptr_t *stackLimit;
};
static_assert(offsetof(vmRunState_t, top) == 4 && offsetof(vmRunState_t, opStack) == 8 &&
                  offsetof(vmRunState_t, steps) == 16 && offsetof(vmRunState_t, stackLimit) == 24,
              "the run entry reads these offsets");

// ---------------------------------------------------------------------------
// Segment

static void VM_DestroyCompiled(vm_t *vm) {
  if (vm->codeBase) Sys_UnmapMemory(vm->codeBase - VM_ENTRY_PAD, vm->codeSize);
  Sys_UnmapMemory(vm->segment, vm->segmentSize);
  vm->codeBase = nullptr;
  vm->segment = nullptr;
}

// Layout: the jump table (whole pages, read-only once filled), the data segment and
// its slack, then the operand stacks of every call level.
bool VM_MapSegment(vm_t *vm, int64_t dataSize, int instructionCount) {
  const int64_t page = (int64_t)Sys_PageSize();
  const int64_t tableBytes = ((int64_t)instructionCount * (int64_t)sizeof(intptr_t) + page - 1) / page * page;
  const int64_t stackBytes = (int64_t)VM_MAX_CALL_LEVEL * VM_OPSTACK_SLOTS * (int64_t)sizeof(int32_t);
  const int64_t total = tableBytes + dataSize + VM_DATA_SLACK + stackBytes;

  void *p = nullptr;
  if (vm_lowSegments && total <= VM_LOW_SEGMENT_CAP) p = Sys_MapMemory((size_t)total, true);
  vm->baseRegister = !p;
  if (!p) p = Sys_MapMemory((size_t)total, false);
  if (!p) return false;

  vm->segment = (byte *)p;
  vm->segmentSize = (size_t)total;
  vm->destroy = VM_DestroyCompiled;
  vm->jumpTable = (intptr_t *)p;
  vm->dataBase = vm->segment + tableBytes;
  vm->dataMask = (int)(dataSize - 1);
  vm->opStacks = (int32_t *)(vm->dataBase + dataSize + VM_DATA_SLACK);
  return true;
}

// ---------------------------------------------------------------------------
// Emission

// What the last emitted bytes did, for the peephole. Any other byte resets it.
enum {
  EMIT_NONE,
  EMIT_STORE_TOP,  // mov [top], eax (3 bytes): eax holds the top
  EMIT_POP1,       // sub bl, 1 (3 bytes)
  EMIT_POP2,       // sub bl, 2 (3 bytes)
  EMIT_CONST_TOP   // mov dword [top], constant (7 bytes)
};

enum { REG_EAX = 0, REG_ECX = 1, REG_EDX = 2 };

struct vmCompiler_t {
  vm_t *vm;
  const vmInstruction_t *ins;
  const byte *used;  // the jump-used table
  int count;
  bool folding;      // the image has a jump-target table: instructions not in it may be fused
  bool counting;     // steps are counted
  bool alignedFrames;  // every frame size is a multiple of 4, so programStack always is
  uint32_t mask;
  int32_t base;      // the data segment's address (below 2 GB) unless in a base register
  int32_t tableAddress;

  int pass;          // 1 measures, 2 writes
  byte *out;
  int64_t room;
  int64_t ofs;
  bool overflow;
  int64_t *entries;  // per instruction: the offset of its code
  int pending;       // the first instruction whose entry is still to be recorded
  int current;       // the instruction being compiled
  bool entryPending;

  // emission state
  bool jlabel;       // the current instruction may be entered by a jump
  int kind;
  bool eaxTop;       // eax holds the top's value
  bool eaxBelow;     // eax holds the value of the slot below the top (a constant was pushed)
  int32_t constant;  // the value of an EMIT_CONST_TOP

  // prologue labels
  int64_t runEntry, stub, syscallEntry, dispatcher, traps[VM_HOST_TRAPS], entryOfs;
};

static void Emit1(vmCompiler_t *c, int b) {
  // An instruction's code starts where its first byte goes, after any removal of
  // its predecessor's last bytes. Instructions without code of their own (no-ops,
  // those compiled with an earlier one) share the entry of the next code.
  if (c->entryPending) {
    for (int i = c->pending; i <= c->current; i++) c->entries[i] = c->ofs;
    c->pending = c->current + 1;
    c->entryPending = false;
  }
  if (c->out) {
    if (c->ofs < c->room) c->out[c->ofs] = (byte)b;
    else c->overflow = true;
  }
  c->ofs++;
  c->kind = EMIT_NONE;
  c->eaxTop = false;
  c->eaxBelow = false;
}

static void Emit(vmCompiler_t *c, std::initializer_list<int> bytes) {
  for (int b : bytes) Emit1(c, b);
}

static void Emit4(vmCompiler_t *c, int32_t v) {
  for (int i = 0; i < 4; i++) Emit1(c, (int)(((uint32_t)v >> (8 * i)) & 0xFF));
}

static void Emit8(vmCompiler_t *c, uint64_t v) {
  for (int i = 0; i < 8; i++) Emit1(c, (int)((v >> (8 * i)) & 0xFF));
}

// Removes the last n bytes, which belong to the previous instruction.
static void Rewind(vmCompiler_t *c, int n) {
  c->ofs -= n;
  c->kind = EMIT_NONE;
  c->eaxTop = false;
  c->eaxBelow = false;
}

// A 32-bit displacement to an offset of this pass (prologue labels) or, for an
// instruction, to its entry: forward entries come from the measuring pass, whose
// offsets the writing pass repeats.
static void EmitRel32(vmCompiler_t *c, int64_t target) { Emit4(c, (int32_t)(target - (c->ofs + 4))); }

static void EmitRelInstruction(vmCompiler_t *c, int n) {
  EmitRel32(c, c->pass == 2 ? c->entries[n] : c->ofs + 4);
}

static int ModRM(int mod, int reg, int rm) { return mod << 6 | reg << 3 | rm; }

// opcode reg, [rdi + rbx*4 + disp] (disp -4, 0, 4 or 8).
static void EmitTop(vmCompiler_t *c, std::initializer_list<int> opcode, int reg, int disp) {
  Emit(c, opcode);
  if (disp == 0) {
    Emit(c, {ModRM(0, reg, 4), 0x9F});
  } else {
    Emit(c, {ModRM(1, reg, 4), 0x9F, disp & 0xFF});
  }
}

// opcode reg, [index + data base]; index (eax or edx) holds a masked offset.
static void EmitData(vmCompiler_t *c, bool word, std::initializer_list<int> opcode, int reg, int index) {
  if (word) Emit1(c, 0x66);
  if (c->vm->baseRegister) {
    Emit1(c, 0x41);  // REX.B: r15
    Emit(c, opcode);
    Emit(c, {ModRM(0, reg, 4), index << 3 | 7});
  } else {
    Emit(c, opcode);
    Emit1(c, ModRM(2, reg, index));
    Emit4(c, c->base);
  }
}

// opcode reg, [data base + offset].
static void EmitDataConst(vmCompiler_t *c, std::initializer_list<int> opcode, int reg, int32_t offset) {
  if (c->vm->baseRegister) {
    Emit1(c, 0x41);
    Emit(c, opcode);
    Emit1(c, ModRM(2, reg, 7));
    Emit4(c, offset);
  } else {
    Emit(c, opcode);
    Emit(c, {ModRM(0, reg, 4), 0x25});
    Emit4(c, c->base + offset);
  }
}

static void EmitCallTo(vmCompiler_t *c, int64_t target) {
  Emit1(c, 0xE8);
  EmitRel32(c, target);
}

// Jcc rel32 to a prologue label.
static void EmitJccTo(vmCompiler_t *c, int cc, int64_t target) {
  Emit(c, {0x0F, cc});
  EmitRel32(c, target);
}

// One control transfer counted against the step budget.
static void EmitStep(vmCompiler_t *c) {
  if (!c->counting) return;
  Emit(c, {0x49, 0xFF, 0xCD});  // dec r13
  EmitJccTo(c, 0x84, c->traps[VM_HOST_STEP_LIMIT]);
}
#define VM_STEP_BYTES 9

// jmp [table + rax*8], rax a checked instruction number.
static void EmitTableJump(vmCompiler_t *c) {
  if (c->vm->baseRegister) {
    Emit(c, {0x48, 0xBA});  // mov rdx, table
    Emit8(c, (uint64_t)(uintptr_t)c->vm->jumpTable);
    Emit(c, {0xFF, 0x24, 0xC2});
  } else {
    Emit(c, {0xFF, 0x24, 0xC5});
    Emit4(c, c->tableAddress);
  }
}

// A branch to instruction n when the condition code cc (0x80 to 0x8F) holds.
static void EmitBranch(vmCompiler_t *c, int cc, int n) {
  if (!c->counting) {
    Emit(c, {0x0F, cc});
    EmitRelInstruction(c, n);
    return;
  }
  Emit(c, {0x70 | ((cc ^ 1) & 0x0F), VM_STEP_BYTES + 5});  // not taken: over the count and the jump
  EmitStep(c);
  Emit1(c, 0xE9);
  EmitRelInstruction(c, n);
}

// The float equality branches after ucomiss: an unordered pair sets ZF and PF.
static void EmitFloatEqualityBranch(vmCompiler_t *c, bool equal, int n) {
  if (!c->counting) {
    if (equal) {
      Emit(c, {0x7A, 6});  // jp: unordered is not equal
      Emit(c, {0x0F, 0x84});
    } else {
      Emit(c, {0x0F, 0x8A});
      EmitRelInstruction(c, n);
      Emit(c, {0x0F, 0x85});
    }
    EmitRelInstruction(c, n);
    return;
  }
  if (equal) {
    Emit(c, {0x7A, 2 + VM_STEP_BYTES + 5});  // jp over the jne, the count and the jump
    Emit(c, {0x75, VM_STEP_BYTES + 5});
  } else {
    Emit(c, {0x7A, 2});  // jp to the count
    Emit(c, {0x74, VM_STEP_BYTES + 5});
  }
  EmitStep(c);
  Emit1(c, 0xE9);
  EmitRelInstruction(c, n);
}

// ---------------------------------------------------------------------------
// The operand-stack routines and their peephole rules

static void StoreEaxToTop(vmCompiler_t *c) {
  EmitTop(c, {0x89}, REG_EAX, 0);
  c->kind = EMIT_STORE_TOP;
  c->eaxTop = true;
}

static void PopOne(vmCompiler_t *c) {
  Emit(c, {0x80, 0xEB, 0x01});
  c->kind = EMIT_POP1;
}

static void PopTwo(vmCompiler_t *c) {
  Emit(c, {0x80, 0xEB, 0x02});
  c->kind = EMIT_POP2;
}

// A pop right before a push cancels: the push then only overwrites the top.
static void PushOne(vmCompiler_t *c) {
  if (!c->jlabel && c->kind == EMIT_POP1) {
    Rewind(c, 3);
  } else if (!c->jlabel && c->kind == EMIT_POP2) {
    Rewind(c, 3);
    Emit(c, {0x80, 0xEB, 0x01});
  } else {
    Emit(c, {0x80, 0xC3, 0x01});
  }
}

static void AndReg(vmCompiler_t *c, int reg, uint32_t m) {
  if (reg == REG_EAX) Emit1(c, 0x25);
  else Emit(c, {0x81, ModRM(3, 4, reg)});
  Emit4(c, (int32_t)m);
}

// Loads the top into reg (eax, ecx or edx), then masks it when mask is set. A value
// the previous instruction left in eax, or a constant it just stored, is taken as
// it is and that instruction's store removed: every caller consumes the top (pops
// it or overwrites it), so the slot need not hold it.
static void LoadFromTop(vmCompiler_t *c, int reg, bool masked, uint32_t m) {
  const int kind = c->kind;
  const bool eaxTop = c->eaxTop;
  const int32_t constant = c->constant;
  if (!c->jlabel && kind == EMIT_CONST_TOP) {
    Rewind(c, 7);
    Emit1(c, 0xB8 + reg);  // mov reg, constant
    Emit4(c, masked ? (int32_t)((uint32_t)constant & m) : constant);
    return;
  }
  if (!c->jlabel && eaxTop) {
    if (kind == EMIT_STORE_TOP) Rewind(c, 3);
    if (reg != REG_EAX) Emit(c, {0x89, ModRM(3, REG_EAX, reg)});
  } else {
    EmitTop(c, {0x8B}, reg, 0);
  }
  if (masked) AndReg(c, reg, m);
}

static void LoadEaxFromTop(vmCompiler_t *c) { LoadFromTop(c, REG_EAX, false, 0); }

// mov eax, [below], unless eax holds it already / mov [below], eax
static void LoadEaxBelow(vmCompiler_t *c, bool held) {
  if (!held) EmitTop(c, {0x8B}, REG_EAX, -4);
}
static void StoreEaxBelow(vmCompiler_t *c) { EmitTop(c, {0x89}, REG_EAX, -4); }

// op eax, constant: the 8-bit immediate form when it fits. ext is the ModRM digit.
static void EmitImmediateOp(vmCompiler_t *c, int ext, int32_t v) {
  if (v >= -128 && v <= 127) {
    Emit(c, {0x83, ModRM(3, ext, REG_EAX), v & 0xFF});
  } else {
    Emit1(c, ext << 3 | 5);  // the short form for eax
    Emit4(c, v);
  }
}

// ---------------------------------------------------------------------------
// Templates

static const int kIntBranch[] = {0x84, 0x85, 0x8C, 0x8E, 0x8F, 0x8D, 0x82, 0x86, 0x87, 0x83};

static void EmitDirectCall(vmCompiler_t *c, int n) {
  EmitStep(c);
  Emit(c, {0x4C, 0x39, 0xE4});  // cmp rsp, r12
  EmitJccTo(c, 0x86, c->traps[VM_HOST_CALL_OVERFLOW]);
  Emit1(c, 0xE8);
  EmitRelInstruction(c, n);
}

// OP_CONST c and the next instruction as one; returns false when the pair does not
// fold.
static bool CompileFolded(vmCompiler_t *c, int i) {
  const int32_t k = c->ins[i].operand;
  const vmInstruction_t next = c->ins[i + 1];
  switch (next.op) {
    case OP_CALL:
      if (k >= 0) {
        EmitDirectCall(c, k);
      } else {
        EmitStep(c);
        Emit1(c, 0xB8);
        Emit4(c, k);
        EmitCallTo(c, c->syscallEntry);
      }
      return true;
    case OP_JUMP:
      EmitStep(c);
      Emit1(c, 0xE9);
      EmitRelInstruction(c, k);
      return true;
    case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI:
    case OP_GEI: case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
      LoadEaxFromTop(c);
      PopOne(c);
      if (k >= -128 && k <= 127) {
        Emit(c, {0x83, 0xF8, k & 0xFF});
      } else {
        Emit1(c, 0x3D);
        Emit4(c, k);
      }
      EmitBranch(c, kIntBranch[next.op - OP_EQ], next.operand);
      return true;
    case OP_EQF:
    case OP_NEF:
      // Against +0 by bits: -0 is equal, a NaN is not.
      if (k != 0) return false;
      LoadEaxFromTop(c);
      PopOne(c);
      AndReg(c, REG_EAX, 0x7FFFFFFF);
      EmitBranch(c, next.op == OP_EQF ? 0x84 : 0x85, next.operand);
      return true;
    case OP_LOAD1:
    case OP_LOAD2:
    case OP_LOAD4: {
      PushOne(c);
      const int32_t offset = (int32_t)((uint32_t)k & c->mask);
      if (next.op == OP_LOAD1) EmitDataConst(c, {0x0F, 0xB6}, REG_EAX, offset);
      else if (next.op == OP_LOAD2) EmitDataConst(c, {0x0F, 0xB7}, REG_EAX, offset);
      else EmitDataConst(c, {0x8B}, REG_EAX, offset);
      StoreEaxToTop(c);
      return true;
    }
    case OP_STORE1:
      LoadFromTop(c, REG_EAX, true, c->mask);
      EmitData(c, false, {0xC6}, 0, REG_EAX);
      Emit1(c, k & 0xFF);
      PopOne(c);
      return true;
    case OP_STORE2:
      LoadFromTop(c, REG_EAX, true, c->mask & ~1u);
      EmitData(c, true, {0xC7}, 0, REG_EAX);
      Emit(c, {k & 0xFF, (k >> 8) & 0xFF});
      PopOne(c);
      return true;
    case OP_STORE4:
      LoadFromTop(c, REG_EAX, true, c->mask & ~3u);
      EmitData(c, false, {0xC7}, 0, REG_EAX);
      Emit4(c, k);
      PopOne(c);
      return true;
    case OP_ADD: case OP_SUB: case OP_BAND: case OP_BOR: case OP_BXOR: {
      LoadEaxFromTop(c);
      const int ext = next.op == OP_ADD ? 0 : next.op == OP_SUB ? 5 : next.op == OP_BAND ? 4 : next.op == OP_BOR ? 1 : 6;
      EmitImmediateOp(c, ext, k);
      StoreEaxToTop(c);
      return true;
    }
    case OP_MULI:
      LoadEaxFromTop(c);
      if (k >= -128 && k <= 127) {
        Emit(c, {0x6B, 0xC0, k & 0xFF});
      } else {
        Emit(c, {0x69, 0xC0});
        Emit4(c, k);
      }
      StoreEaxToTop(c);
      return true;
    case OP_LSH:
    case OP_RSHI:
    case OP_RSHU:
      if ((uint32_t)k > 31) return false;
      LoadEaxFromTop(c);
      Emit(c, {0xC1, next.op == OP_LSH ? 0xE0 : next.op == OP_RSHI ? 0xF8 : 0xE8, k});
      StoreEaxToTop(c);
      return true;
    default:
      return false;
  }
}

// OP_LOAD4, OP_CONST c, OP_ADD or OP_SUB, OP_STORE4: an update in place. Returns
// the instructions it compiled (0 when the sequence is not there).
static int CompileInPlaceUpdate(vmCompiler_t *c, int i) {
  const vmInstruction_t *ins = c->ins;
  if (!c->folding || i + 3 >= c->count || ins[i + 1].op != OP_CONST ||
      (ins[i + 2].op != OP_ADD && ins[i + 2].op != OP_SUB) || ins[i + 3].op != OP_STORE4 || c->used[i + 1] ||
      c->used[i + 2] || c->used[i + 3]) {
    return 0;
  }
  const int32_t k = ins[i + 1].operand;
  const bool add = ins[i + 2].op == OP_ADD;
  // The address was pushed twice by the same OP_LOCAL: the second push is removed
  // and the address read once.
  const bool sameLocal = i >= 2 && ins[i - 1].op == OP_LOCAL && ins[i - 2].op == OP_LOCAL &&
                         ins[i - 1].operand == ins[i - 2].operand && !c->used[i - 1] && !c->jlabel &&
                         c->kind == EMIT_STORE_TOP;
  if (sameLocal) {
    Rewind(c, (int)(c->ofs - c->entries[i - 1]));
    c->pending = i - 1;  // the second push has no code left: it shares this entry
    c->eaxTop = true;    // the first push's address, still in eax and in the slot
  }
  LoadFromTop(c, REG_EDX, true, c->mask);
  // A 4-byte store clears the low address bits, a load does not: the two touch the
  // same word only when the address is aligned.
  const bool aligned = sameLocal && c->alignedFrames && (ins[i - 1].operand & 3) == 0;
  if (aligned && k == 1) {
    EmitData(c, false, {0xFF}, add ? 0 : 1, REG_EDX);  // inc / dec dword
  } else {
    EmitData(c, false, {0x8B}, REG_EAX, REG_EDX);
    EmitImmediateOp(c, add ? 0 : 5, k);
    if (sameLocal) {
      if (!aligned) Emit(c, {0x83, 0xE2, 0xFC});  // and edx, ~3
    } else {
      PopOne(c);
      EmitTop(c, {0x8B}, REG_EDX, 0);
      AndReg(c, REG_EDX, c->mask & ~3u);
    }
    EmitData(c, false, {0x89}, REG_EAX, REG_EDX);
  }
  PopOne(c);
  return 4;
}

// Compiles instruction i and returns how many instructions that took.
static int CompileInstruction(vmCompiler_t *c, int i) {
  const vmInstruction_t in = c->ins[i];
  const int32_t v = in.operand;
  switch (in.op) {
    case OP_NOP:
    case OP_BREAK:
      return 1;

    case OP_ENTER:
      Emit(c, {0x48, 0x63, 0xC6});  // movsxd rax, esi
      Emit(c, {0x48, 0x2D});        // sub rax, n
      Emit4(c, v);
      Emit(c, {0x48, 0x3D});        // cmp rax, stackBottom
      Emit4(c, c->vm->stackBottom);
      EmitJccTo(c, 0x8C, c->traps[VM_HOST_STACK_OVERFLOW]);
      Emit(c, {0x89, 0xC6});        // mov esi, eax
      return 1;
    case OP_LEAVE:
      Emit(c, {0x81, 0xC6});
      Emit4(c, v);
      Emit1(c, 0xC3);
      return 1;
    case OP_CALL:
      EmitCallTo(c, c->dispatcher);
      return 1;
    case OP_PUSH:
      PushOne(c);
      return 1;
    case OP_POP:
      PopOne(c);
      return 1;
    case OP_CONST: {
      if (c->folding && i + 1 < c->count && !c->used[i + 1] && CompileFolded(c, i)) return 2;
      // The top the constant goes on (if eax holds it) becomes the slot below.
      const bool below = !c->jlabel && c->eaxTop;
      PushOne(c);
      Emit(c, {0xC7, 0x04, 0x9F});
      Emit4(c, v);
      c->kind = EMIT_CONST_TOP;
      c->constant = v;
      c->eaxBelow = below;
      return 1;
    }
    case OP_LOCAL:
      PushOne(c);
      Emit(c, {0x8D, 0x86});  // lea eax, [rsi + n]
      Emit4(c, v);
      StoreEaxToTop(c);
      return 1;
    case OP_JUMP:
      LoadEaxFromTop(c);
      PopOne(c);
      Emit1(c, 0x3D);
      Emit4(c, c->count);
      EmitJccTo(c, 0x83, c->traps[VM_HOST_BAD_TARGET]);
      EmitStep(c);
      EmitTableJump(c);
      return 1;

    case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI:
    case OP_GEI: case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
      LoadEaxFromTop(c);
      PopTwo(c);
      EmitTop(c, {0x39}, REG_EAX, 4);  // cmp [a], eax
      EmitBranch(c, kIntBranch[in.op - OP_EQ], v);
      return 1;

    case OP_EQF: case OP_NEF: case OP_LTF: case OP_LEF: case OP_GTF: case OP_GEF: {
      // ucomiss leaves "above" false for an unordered pair: "less" compares b above a.
      const bool less = in.op == OP_LTF || in.op == OP_LEF;
      PopTwo(c);
      EmitTop(c, {0xF3, 0x0F, 0x10}, 0, less ? 8 : 4);  // movss xmm0, first
      EmitTop(c, {0x0F, 0x2E}, 0, less ? 4 : 8);        // ucomiss xmm0, second
      if (in.op == OP_EQF || in.op == OP_NEF) EmitFloatEqualityBranch(c, in.op == OP_EQF, v);
      else EmitBranch(c, in.op == OP_LTF || in.op == OP_GTF ? 0x87 : 0x83, v);
      return 1;
    }

    case OP_LOAD1:
    case OP_LOAD2:
      LoadFromTop(c, REG_EAX, true, c->mask);
      EmitData(c, false, {0x0F, in.op == OP_LOAD1 ? 0xB6 : 0xB7}, REG_EAX, REG_EAX);
      StoreEaxToTop(c);
      return 1;
    case OP_LOAD4: {
      const int n = CompileInPlaceUpdate(c, i);
      if (n) return n;
      LoadFromTop(c, REG_EAX, true, c->mask);
      EmitData(c, false, {0x8B}, REG_EAX, REG_EAX);
      StoreEaxToTop(c);
      return 1;
    }
    case OP_STORE1:
    case OP_STORE2:
    case OP_STORE4: {
      const uint32_t m = in.op == OP_STORE1 ? c->mask : in.op == OP_STORE2 ? c->mask & ~1u : c->mask & ~3u;
      LoadEaxFromTop(c);
      EmitTop(c, {0x8B}, REG_EDX, -4);
      AndReg(c, REG_EDX, m);
      if (in.op == OP_STORE1) EmitData(c, false, {0x88}, REG_EAX, REG_EDX);
      else EmitData(c, in.op == OP_STORE2, {0x89}, REG_EAX, REG_EDX);
      PopTwo(c);
      return 1;
    }
    case OP_ARG:
      LoadEaxFromTop(c);
      Emit(c, {0x8D, 0x96});  // lea edx, [rsi + n]
      Emit4(c, v);
      AndReg(c, REG_EDX, c->mask);
      EmitData(c, false, {0x89}, REG_EAX, REG_EDX);
      PopOne(c);
      return 1;
    case OP_BLOCK_COPY:
      Emit1(c, 0xB8);
      Emit4(c, VM_HOST_BLOCK_COPY);
      Emit1(c, 0xB9);
      Emit4(c, v);
      EmitCallTo(c, c->stub);
      PopTwo(c);
      return 1;

    case OP_SEXT8:
    case OP_SEXT16:
    case OP_NEGI:
    case OP_BNOT:
    case OP_NEGF:
      LoadEaxFromTop(c);
      if (in.op == OP_SEXT8) Emit(c, {0x0F, 0xBE, 0xC0});
      else if (in.op == OP_SEXT16) Emit(c, {0x0F, 0xBF, 0xC0});
      else if (in.op == OP_NEGI) Emit(c, {0xF7, 0xD8});
      else if (in.op == OP_BNOT) Emit(c, {0xF7, 0xD0});
      else {
        Emit1(c, 0x35);  // xor eax, sign bit
        Emit4(c, INT32_MIN);
      }
      StoreEaxToTop(c);
      return 1;

    case OP_ADD: case OP_SUB: case OP_BAND: case OP_BOR: case OP_BXOR:
    case OP_MULI: case OP_MULU: case OP_LSH: case OP_RSHI: case OP_RSHU: {
      const bool below = !c->jlabel && c->eaxBelow;
      LoadFromTop(c, REG_ECX, false, 0);
      LoadEaxBelow(c, below);
      switch (in.op) {
        case OP_ADD: Emit(c, {0x01, 0xC8}); break;
        case OP_SUB: Emit(c, {0x29, 0xC8}); break;
        case OP_BAND: Emit(c, {0x21, 0xC8}); break;
        case OP_BOR: Emit(c, {0x09, 0xC8}); break;
        case OP_BXOR: Emit(c, {0x31, 0xC8}); break;
        case OP_MULI:
        case OP_MULU: Emit(c, {0x0F, 0xAF, 0xC1}); break;  // the low 32 bits are the same
        case OP_LSH: Emit(c, {0xD3, 0xE0}); break;         // shifts count cl AND 31
        case OP_RSHI: Emit(c, {0xD3, 0xF8}); break;
        default: Emit(c, {0xD3, 0xE8}); break;
      }
      StoreEaxBelow(c);
      PopOne(c);
      c->eaxTop = true;
      return 1;
    }

    case OP_DIVI: case OP_REMI: case OP_DIVU: case OP_REMU: {
      const bool isSigned = in.op == OP_DIVI || in.op == OP_REMI;
      const bool below = !c->jlabel && c->eaxBelow;
      LoadFromTop(c, REG_ECX, false, 0);
      Emit(c, {0x85, 0xC9});  // test ecx, ecx
      EmitJccTo(c, 0x84, c->traps[VM_HOST_DIVIDE_BY_ZERO]);
      LoadEaxBelow(c, below);
      if (isSigned) {
        Emit(c, {0x83, 0xF9, 0xFF, 0x75, 11});  // cmp ecx, -1; jne over the INT_MIN test
        Emit1(c, 0x3D);
        Emit4(c, INT32_MIN);
        EmitJccTo(c, 0x84, c->traps[VM_HOST_DIVIDE_OVERFLOW]);
        Emit(c, {0x99, 0xF7, 0xF9});  // cdq; idiv ecx
      } else {
        Emit(c, {0x31, 0xD2, 0xF7, 0xF1});  // xor edx, edx; div ecx
      }
      const bool quotient = in.op == OP_DIVI || in.op == OP_DIVU;
      EmitTop(c, {0x89}, quotient ? REG_EAX : REG_EDX, -4);
      PopOne(c);
      c->eaxTop = quotient;
      return 1;
    }

    case OP_ADDF: case OP_SUBF: case OP_DIVF: case OP_MULF: {
      // Through eax both ways, like the integer operations: chains of float
      // arithmetic then wait on fewer stores.
      const int op = in.op == OP_ADDF ? 0x58 : in.op == OP_SUBF ? 0x5C : in.op == OP_DIVF ? 0x5E : 0x59;
      const bool below = !c->jlabel && c->eaxBelow;
      LoadFromTop(c, REG_ECX, false, 0);
      Emit(c, {0x66, 0x0F, 0x6E, 0xC9});        // movd xmm1, ecx
      if (below) Emit(c, {0x66, 0x0F, 0x6E, 0xC0});  // movd xmm0, eax
      else EmitTop(c, {0xF3, 0x0F, 0x10}, 0, -4);    // movss xmm0, [below]
      Emit(c, {0xF3, 0x0F, op, 0xC1});          // op xmm0, xmm1
      Emit(c, {0x66, 0x0F, 0x7E, 0xC0});        // movd eax, xmm0
      StoreEaxBelow(c);
      PopOne(c);
      c->eaxTop = true;
      return 1;
    }
    case OP_ITOF:
      LoadEaxFromTop(c);
      Emit(c, {0xF3, 0x0F, 0x2A, 0xC0});  // cvtsi2ss xmm0, eax
      Emit(c, {0x66, 0x0F, 0x7E, 0xC0});  // movd eax, xmm0
      StoreEaxToTop(c);
      return 1;
    case OP_FTOI:
      // The truncating conversion gives INT_MIN for a NaN and out-of-range values.
      LoadEaxFromTop(c);
      Emit(c, {0x66, 0x0F, 0x6E, 0xC0});  // movd xmm0, eax
      Emit(c, {0xF3, 0x0F, 0x2C, 0xC0});  // cvttss2si eax, xmm0
      StoreEaxToTop(c);
      return 1;

    default:  // decoding admits no other opcode
      EmitCallTo(c, c->traps[VM_HOST_BAD_TARGET]);
      return 1;
  }
}

// ---------------------------------------------------------------------------
// The run entry, the host-call stub, the traps and the call dispatcher

ZU_NORETURN static void VM_HostError(vm_t *vm, int operation) {
  switch (operation) {
    case VM_HOST_BAD_TARGET: Com_Error(ERR_DROP, "program tried to execute code outside VM");
    case VM_HOST_DIVIDE_BY_ZERO: Com_Error(ERR_DROP, "%s: integer division by zero", vm->name);
    case VM_HOST_DIVIDE_OVERFLOW: Com_Error(ERR_DROP, "%s: integer division overflow", vm->name);
    case VM_HOST_STACK_OVERFLOW: Com_Error(ERR_DROP, "%s: program stack overflow", vm->name);
    case VM_HOST_CALL_OVERFLOW: Com_Error(ERR_DROP, "%s: call stack overflow", vm->name);
    case VM_HOST_STEP_LIMIT: Com_Error(ERR_DROP, "%s: step limit reached", vm->name);
    default: Com_Error(ERR_DROP, "Unknown VM operation %d", operation);
  }
}

// The engine side of the stub: operation in eax, program stack, operand stack, top
// index and block-copy count as the code held them.
static void VM_CompiledHostCall(int operation, int32_t programStack, int32_t *opStack, int top, int count,
                                vm_t *vm) {
  if (operation < 0) {
    const int32_t number = (int32_t)(-1 - (int64_t)operation);
    const intptr_t result = VM_BytecodeSystemCall(vm, programStack, number);
    opStack[(top + 1) & (VM_OPSTACK_SIZE - 1)] = (int32_t)result;  // the code pushes it
    return;
  }
  if (operation == VM_HOST_BLOCK_COPY) {
    if (top == 0) Com_Error(ERR_DROP, "VM_BLOCK_COPY failed due to corrupted opStack");
    VM_BlockCopy(opStack[top - 1], opStack[top], count);
    return;
  }
  VM_HostError(vm, operation);
}

static void EmitPrologue(vmCompiler_t *c) {
  for (int i = 0; i < VM_ENTRY_PAD; i++) Emit1(c, 0xCC);

  // The run entry, called as void (vmRunState_t *state).
  c->runEntry = c->ofs;
  Emit(c, {0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57, 0x57});  // push rbx .. r15, rdi
  Emit(c, {0x8B, 0x37});              // mov esi, [rdi]
  Emit(c, {0x4C, 0x8B, 0x6F, 0x10});  // mov r13, [rdi + 16]
  Emit(c, {0x48, 0x8B, 0x47, 0x18});  // mov rax, [rdi + 24]
  Emit(c, {0x4C, 0x8B, 0x20});        // mov r12, [rax]
  Emit(c, {0x4D, 0x85, 0xE4, 0x75, 11});  // test r12, r12; jnz: a run in progress set it
  // The outermost run allows VM_MAX_CALL_DEPTH return addresses below its own.
  Emit(c, {0x4C, 0x8D, 0xA4, 0x24});  // lea r12, [rsp - 8 - 8 * depth]
  Emit4(c, -8 - 8 * VM_MAX_CALL_DEPTH);
  Emit(c, {0x4C, 0x89, 0x20});        // mov [rax], r12
  Emit(c, {0x48, 0x8B, 0x7F, 0x08});  // mov rdi, [rdi + 8]
  Emit(c, {0x31, 0xDB});              // xor ebx, ebx
  if (c->vm->baseRegister) {
    Emit(c, {0x49, 0xBF});            // mov r15, data base
    Emit8(c, (uint64_t)(uintptr_t)c->vm->dataBase);
  }
  EmitCallTo(c, c->entryOfs);
  Emit1(c, 0x58);                     // pop rax
  Emit(c, {0x89, 0x30});              // mov [rax], esi
  Emit(c, {0x89, 0x58, 0x04});        // mov [rax + 4], ebx
  Emit(c, {0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5D, 0x5B, 0xC3});

  // The host-call stub: saves what the host may change, aligns the stack and calls
  // VM_CompiledHostCall(eax, esi, rdi, bl, ecx, vm).
  c->stub = c->ofs;
  Emit(c, {0x56, 0x57, 0x55});        // push rsi, rdi, rbp
  Emit(c, {0x48, 0x89, 0xE5});        // mov rbp, rsp
  Emit(c, {0x48, 0x83, 0xE4, 0xF0});  // and rsp, -16
  Emit(c, {0x41, 0x89, 0xC8});        // mov r8d, ecx
  Emit(c, {0x0F, 0xB6, 0xCB});        // movzx ecx, bl
  Emit(c, {0x48, 0x89, 0xFA});        // mov rdx, rdi
  Emit(c, {0x89, 0xC7});              // mov edi, eax
  Emit(c, {0x49, 0xB9});              // mov r9, vm
  Emit8(c, (uint64_t)(uintptr_t)c->vm);
  Emit(c, {0x48, 0xB8});              // mov rax, VM_CompiledHostCall
  Emit8(c, (uint64_t)(uintptr_t)&VM_CompiledHostCall);
  Emit(c, {0xFF, 0xD0});              // call rax
  Emit(c, {0x48, 0x89, 0xEC, 0x5D, 0x5F, 0x5E, 0xC3});  // mov rsp, rbp; pop rbp, rdi, rsi; ret

  // Traps: the stub raises their error and never returns.
  for (int op = 0; op < VM_HOST_TRAPS; op++) {
    if (op == VM_HOST_BLOCK_COPY) continue;
    c->traps[op] = c->ofs;
    Emit1(c, 0xB8);
    Emit4(c, op);
    EmitCallTo(c, c->stub);
    Emit(c, {0x0F, 0x0B});  // ud2
  }

  // The system-call entry: eax holds the negative target; the host put the result
  // in the slot above the top.
  c->syscallEntry = c->ofs;
  EmitCallTo(c, c->stub);
  Emit(c, {0x80, 0xC3, 0x01, 0xC3});  // add bl, 1; ret

  // The call dispatcher, target of every computed call: pops the target and goes
  // there (the callee returns to the call's site), or to the system-call entry.
  c->dispatcher = c->ofs;
  EmitTop(c, {0x8B}, REG_EAX, 0);
  Emit(c, {0x80, 0xEB, 0x01});
  EmitStep(c);
  Emit(c, {0x85, 0xC0});  // test eax, eax
  EmitJccTo(c, 0x88, c->syscallEntry);
  Emit1(c, 0x3D);
  Emit4(c, c->count);
  EmitJccTo(c, 0x83, c->traps[VM_HOST_BAD_TARGET]);
  Emit(c, {0x4C, 0x39, 0xE4});  // cmp rsp, r12: the return address is already pushed
  EmitJccTo(c, 0x82, c->traps[VM_HOST_CALL_OVERFLOW]);
  EmitTableJump(c);
}

// One pass over the whole code; false (with the error) when the output outgrows
// its bound.
static bool CompilePass(vmCompiler_t *c, int64_t maxLength, char *error, int errorSize) {
  c->ofs = 0;
  c->overflow = false;
  c->pending = 0;
  c->entryPending = false;
  c->kind = EMIT_NONE;
  c->eaxTop = false;
  EmitPrologue(c);
  c->entryOfs = c->ofs;

  for (int i = 0; i < c->count;) {
    const int64_t start = c->ofs;
    c->current = i;
    c->entryPending = true;
    c->jlabel = c->used[i] != 0;
    if (c->jlabel) {
      // A jump may land here: nothing emitted before can be relied on or removed.
      c->kind = EMIT_NONE;
      c->eaxTop = false;
      c->eaxBelow = false;
    }
    const int n = CompileInstruction(c, i);
    if (c->jlabel && c->entryPending) {
      // No code of its own, yet a jump may land here: the code after it must not
      // reach back past this point.
      for (int k = c->pending; k <= i; k++) c->entries[k] = c->ofs;
      c->pending = i + 1;
    }
    c->entryPending = false;
    if (c->ofs - start > (int64_t)VM_MAX_TEMPLATE * n || c->ofs > maxLength) {
      Com_sprintf(error, errorSize, "VM_CompileX86: maxLength exceeded");
      return false;
    }
    i += n;
  }
  // Running off the end of the code.
  c->current = c->count - 1;
  c->entryPending = c->pending < c->count;
  Emit1(c, 0xE9);
  EmitRel32(c, c->traps[VM_HOST_BAD_TARGET]);
  return true;
}

bool VM_CompileX86(vm_t *vm, const vmHeader_t *header, const byte *image, int *errorCode, char *error,
                   int errorSize) {
  *errorCode = ERR_DROP;
  const int count = vm->instructionCount;
  vmCompiler_t c;
  memset(&c, 0, sizeof(c));
  c.vm = vm;
  c.count = count;
  c.mask = (uint32_t)vm->dataMask;
  c.folding = vm->hasJumpTargetTable;
  c.counting = vm->stepLimit > 0;
  c.base = vm->baseRegister ? 0 : (int32_t)(intptr_t)vm->dataBase;
  c.tableAddress = vm->baseRegister ? 0 : (int32_t)(intptr_t)vm->jumpTable;

  // Work buffers from the C heap: a hostile image must not exhaust the zone.
  vmInstruction_t *ins = (vmInstruction_t *)malloc(sizeof(vmInstruction_t) * (size_t)count);
  byte *used = (byte *)malloc((size_t)count);
  int64_t *entries = (int64_t *)calloc((size_t)count, sizeof(int64_t));
  byte *code = nullptr;
  int64_t codeBytes = 0;
  bool ok = false;
  if (!ins || !used || !entries) {
    Com_sprintf(error, errorSize, "VM_CompileX86: not enough memory for %s", vm->name);
    goto done;
  }
  if (!VM_DecodeCode(vm, header, image, ins, error, errorSize)) goto done;
  VM_MarkJumpTargets(vm, ins, used);
  c.ins = ins;
  c.used = used;
  c.entries = entries;
  c.alignedFrames = true;
  for (int i = 0; i < count; i++) {
    if ((ins[i].op == OP_ENTER || ins[i].op == OP_LEAVE) && (ins[i].operand & 3)) c.alignedFrames = false;
  }

  {
    // Measure, then write the same code into a mapping of exactly that size.
    c.pass = 1;
    const int64_t maxLength = 1024 + (int64_t)count * VM_MAX_TEMPLATE;  // the prologue and the instructions
    if (!CompilePass(&c, maxLength < VM_MAX_CODE_SIZE ? maxLength : VM_MAX_CODE_SIZE, error, errorSize)) {
      goto done;
    }
    const int64_t size = c.ofs;
    const int64_t codeLength = c.ofs - 5;  // the trailing trap jump is no instruction's
    code = (byte *)Sys_MapMemory((size_t)size, false);
    codeBytes = size;
    if (!code) {
      *errorCode = ERR_FATAL;
      Com_sprintf(error, errorSize, "VM_CompileX86: VirtualAlloc failed");
      goto done;
    }
    c.pass = 2;
    c.out = code;
    c.room = size;
    if (!CompilePass(&c, size, error, errorSize)) goto done;
    if (c.overflow || c.ofs != size) {
      *errorCode = ERR_FATAL;
      Com_sprintf(error, errorSize, "VM_CompileX86: passes disagree on the code of %s", vm->name);
      goto done;
    }

    for (int i = 0; i < count; i++) {
      vm->jumpTable[i] = (intptr_t)(code + (used[i] ? entries[i] : c.traps[VM_HOST_BAD_TARGET]));
    }
    if (!Sys_ProtectReadOnly(vm->jumpTable, sizeof(intptr_t) * (size_t)count) ||
        !Sys_ProtectExecutable(code, (size_t)size)) {
      *errorCode = ERR_FATAL;
      Com_sprintf(error, errorSize, "VM_CompileX86: VirtualProtect failed");
      goto done;
    }
    for (int i = 0; i < count; i++) vm->instructionPointers[i] = (intptr_t)(code + entries[i]);
    vm->codeBase = code + VM_ENTRY_PAD;
    vm->codeSize = (size_t)size;
    vm->entryOfs = (int)(c.entryOfs - VM_ENTRY_PAD);
    vm->codeLength = (int)(codeLength - VM_ENTRY_PAD);
    code = nullptr;
    ok = true;
    Com_DPrintf("VM file %s compiled to %i bytes of code\n", vm->name, vm->codeLength);
  }

done:
  if (code) Sys_UnmapMemory(code, (size_t)codeBytes);
  free(ins);
  free(used);
  free(entries);
  return ok;
}

// ---------------------------------------------------------------------------
// Running

int32_t VM_CallCompiled(vm_t *vm, int32_t frame) {
  // One operand stack per call level: a nested call into this module gets the next.
  int32_t *slots = vm->opStacks + (vm->callLevel - 1) * VM_OPSTACK_SLOTS;
  memset(slots, 0, sizeof(int32_t) * VM_OPSTACK_SLOTS);
  int32_t *opStack = slots + 1;
  opStack[0] = VM_OPSTACK_MARKER;
  // The outermost call sets the native stack limit afresh; nested ones share it.
  if (vm->callLevel == 1) vm->stackLimit = 0;

  vmRunState_t state = {frame, 0, opStack, vm->stepLimit > 0 ? vm->stepLimit : 0, &vm->stackLimit};
  ((void (*)(vmRunState_t *))vm->codeBase)(&state);

  if (state.top != 1 || opStack[0] != VM_OPSTACK_MARKER) Com_Error(ERR_DROP, "opStack corrupted in compiled code");
  if (state.programStack != frame) Com_Error(ERR_DROP, "programStack corrupted in compiled code");
  return opStack[1];
}
