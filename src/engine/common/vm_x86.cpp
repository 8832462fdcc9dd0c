// The x86-64 bytecode compiler. A module is translated once, when it is created,
// instruction by instruction, into machine code that keeps the machine's state in
// fixed registers:
//
//   esi   programStack, a byte offset into the data segment
//   rdi   the address of operand-stack slot 0
//   rbx   the top index, in bl; the upper bits stay 0, so the top is [rdi + rbx*4]
//   eax, ecx, edx, r8 to r11, xmm0 to xmm5  values of the operand stack (below)
//   xmm6 to xmm15  float locals kept in registers (below); r14 their scratch
//   r12   the native stack limit of bytecode calls
//   r13   the step budget, when the module counts steps
//   r15   the data segment's base, in the base-register form only
//
// A bytecode call is a native call and OP_LEAVE a native return: return addresses
// live on the native stack, out of the module's reach. Every address is masked with
// dataMask and offset by the segment's base, an immediate when the segment lies
// below 2 GB; frame accesses go unmasked only where that gives the same address.
// Computed jumps and calls go through a table whose entries for instructions no
// jump may enter lead to the bad-target trap.
//
// Between the instructions a jump may enter, the compiler keeps the operand stack
// in its own record: values stay in registers or, constants and frame addresses,
// are not computed until an instruction takes them (as an immediate, an address),
// and the top index moves once. Where a jump may land, and before calls, returns
// and procedure entries, the record is written out: every value in its slot and
// rbx the true top, the state any jump finds. It decides from that record, never
// from the output bytes.
//
// The code reaches the engine through one host-call stub (block copies and the
// run-time errors) and a system-call entry, both following the System V calling
// convention. An error raised there unwinds with longjmp straight past the
// generated frames: the host's callee-saved registers come back from the jump
// buffer, and nothing of the run is left to undo but what VM_Restart resets.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/common.h"
#include "common/vm_local.h"
#include "platform/sys_memory.h"

// Operations of the host-call stub (system calls have an entry of their own).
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

// An operand stack with guard slots: a block's accesses reach a few slots around
// the top index it started with, and writing its stack out (rbx moved first, maybe
// round past 255 or 0) up to the width of the block's window from the new top,
// whatever the index (see VS_LOW). Slot 0 is at index VM_OPSTACK_GUARD.
#define VM_OPSTACK_GUARD 32
#define VM_OPSTACK_SLOTS (VM_OPSTACK_GUARD + VM_OPSTACK_SIZE + VM_OPSTACK_GUARD)

// No instruction emits more than this on average (its own code and the writing out
// of the values it pushed); the output is bounded by it.
#define VM_MAX_TEMPLATE 96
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

enum { RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8, R9, R10, R11, R12, R13, R14, R15 };

// The operand stack as the compiler sees it inside a block. A position counts slots
// from the one rbx names (0 is [rdi + rbx*4]); each entry is in its slot, in a
// register, or not computed yet (a constant or a frame address, which cost nothing
// until an instruction takes them). At the start of every instruction a jump may
// enter, and before calls, returns and procedure entries, every entry is written to
// its slot and rbx set to the true top: the state any jump finds.
enum { VS_MEM, VS_CONST, VS_LOCAL, VS_GPR, VS_XMM, VS_CACHED };

// Positions a block may reach before the stack is written out; the guard slots
// cover them whatever the top index.
#define VS_LOW (-12)
#define VS_HIGH 12
#define VS_SPAN (VS_HIGH - VS_LOW + 1)
static_assert(VM_OPSTACK_GUARD >= VS_HIGH - VS_LOW, "the guard slots cover a block's window from any top");
#define VS_NOWHERE 1000

struct vmEntry_t {
  uint8_t kind;
  int8_t reg;      // VS_GPR, VS_XMM; VS_CACHED: the cached local's register, not its own (below)
  bool ghost;      // above the top after an OP_POP: a push takes it back, a flush writes it
  int32_t value;   // VS_CONST: the constant; VS_LOCAL, VS_CACHED: the frame offset
  int producer;    // the instruction that pushed it
};

// Registers that hold entries (all of them caller-saved): eax first, which the
// short forms favour.
static const int kGprPool[] = {RAX, RCX, RDX, R8, R9, R10, R11};
#define VS_XMM_POOL 6  // xmm0 to xmm5

// A procedure's float locals that its loops use most live in xmm6 and up, from its
// OP_ENTER to the next one's: register and memory always hold the same value at
// the start of each instruction. Stores to such a local write both; whatever else
// may change the memory (calls, block copies, stores through a pointer, which may
// reach the frame) reloads the registers from it. Control reaching an instruction
// from elsewhere than its own procedure (a computed jump or call, a branch from
// another procedure) passes a stub that loads them. A value loaded from such a
// local reads the register while it is on the stack (VS_CACHED); before the
// register changes, those values move to registers of their own.
#define VM_CACHED_FLOATS 10
#define VM_FIRST_CACHED_XMM 6

// Frame accesses (esi + n, n a small constant) need no mask while esi + n stays
// inside the segment. A procedure that makes them is compiled twice: as it is,
// its frame accessed unmasked, and again with every access masked. The first copy
// runs only while esi is at most the procedure's bound (the segment's last offset
// less the largest frame offset it accesses), checked where esi may have changed:
// after its OP_ENTER, after each call it makes, and in the stubs of its jump
// targets; else the masked copy runs from that point on.
#define VM_FRAME_REACH 0xFFFF  // the largest frame offset an access may have to go unmasked

struct vmRegion_t {
  int start, end;                      // from its OP_ENTER up to the next one's
  int count;                           // locals cached: xmm6 + k holds local offsets[k]
  int32_t offsets[VM_CACHED_FLOATS];
  int64_t routine;                     // loads them all from memory (a call, r14 scratch)
  bool guarded;                        // compiled twice, as above
  int32_t reach;                       // the largest frame offset of an unmasked access
};

struct vmCompiler_t {
  vm_t *vm;
  const vmInstruction_t *ins;
  const byte *used;      // the jump-used table
  const byte *floatUse;  // per instruction: a float instruction takes the value it pushes
  int count;
  bool counting;         // steps are counted
  bool alignedFrames;    // every frame size is a multiple of 4, so programStack always is
  uint32_t mask;
  int32_t base;          // the data segment's address (below 2 GB) unless in a base register
  int32_t tableAddress;

  int pass;              // 1 measures, 2 writes
  byte *out;
  int64_t room;
  int64_t ofs;
  bool overflow;
  int64_t *entries;      // per instruction: the offset of its code, in the copy being compiled
  int64_t *fastEntries;  // the same in the copy that runs first (and in the only one)
  int64_t *slowEntries;  // the same in the masked copy of a guarded procedure
  bool slow;             // compiling a masked copy
  int64_t compiled;      // instructions compiled so far, both copies counted
  int64_t codeEnd;       // the end of the first copies and the trailing trap jump
  int pending;           // the first instruction whose entry is still to be recorded
  int current;           // the instruction being compiled
  bool entryPending;
  int deferred;          // inside BeginProducer: the bytes are an earlier instruction's

  // the operand stack of the block
  vmEntry_t vs[VS_SPAN];
  int top;               // position of the top entry
  int ghostHigh;         // no ghost lies above this position
  int gprAt[16];         // position of the entry each register holds, or VS_NOWHERE
  int xmmAt[16];
  uint32_t pinned;       // registers the current instruction uses: bit r, or bit 16 + r for xmm r
  int shift;             // while a flush writes out the stack: how far rbx has moved already

  // cached float locals
  const int *regionOf;   // per instruction: its procedure (the last OP_ENTER at or before it), or -1
  vmRegion_t *regions;
  int64_t *stubs;        // per instruction: the stub that loads its procedure's registers, or -1
  int region;            // the procedure of the instruction being compiled
  int regionCount;

  // prologue labels
  int64_t runEntry, stub, syscallDirect, syscallEntry, dispatcher, traps[VM_HOST_TRAPS], entryOfs;
};

static void Emit1(vmCompiler_t *c, int b) {
  // An instruction's code starts where its first byte goes. Instructions without
  // code of their own (no-ops, values not yet computed, those compiled with an
  // earlier one) share the entry of the next code.
  if (c->entryPending && !c->deferred) {
    for (int i = c->pending; i <= c->current; i++) c->entries[i] = c->ofs;
    c->pending = c->current + 1;
    c->entryPending = false;
  }
  if (c->out) {
    if (c->ofs < c->room) c->out[c->ofs] = (byte)b;
    else c->overflow = true;
  }
  c->ofs++;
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

// The code that follows, up to EndProducer, computes or writes out a value that
// instruction producer pushed and that waited until now: it is that instruction's
// code, and the entries up to it start here (false when they are recorded already:
// the code then belongs to the instruction being compiled).
static bool BeginProducer(vmCompiler_t *c, int producer) {
  if (producer < c->pending) return false;
  for (int i = c->pending; i <= producer; i++) c->entries[i] = c->ofs;
  c->pending = producer + 1;
  c->deferred++;
  return true;
}

static void EndProducer(vmCompiler_t *c, bool begun) {
  if (begun) c->deferred--;
}

// A 32-bit displacement to an offset of this pass (prologue labels) or, for an
// instruction, to its entry: forward entries come from the measuring pass, whose
// offsets the writing pass repeats.
static void EmitRel32(vmCompiler_t *c, int64_t target) { Emit4(c, (int32_t)(target - (c->ofs + 4))); }

static void EmitRelFast(vmCompiler_t *c, int n) {
  EmitRel32(c, c->pass == 2 ? c->fastEntries[n] : c->ofs + 4);
}

// To instruction n of the masked copy.
static void EmitRelSlow(vmCompiler_t *c, int n) {
  EmitRel32(c, c->pass == 2 ? c->slowEntries[n] : c->ofs + 4);
}

// To instruction n from the one being compiled: in the same copy of the same
// procedure, else past its stub (procedure entries check for themselves).
static void EmitRelTarget(vmCompiler_t *c, int n) {
  const bool inside = c->regionOf && c->regionOf[n] == c->region && c->ins[n].op != OP_ENTER;
  if (inside && c->slow) EmitRelSlow(c, n);
  else if (!inside && c->stubs && c->stubs[n] >= 0) EmitRel32(c, c->stubs[n]);
  else EmitRelFast(c, n);
}

static int ModRM(int mod, int reg, int rm) { return mod << 6 | (reg & 7) << 3 | (rm & 7); }

// The r/m operand of an instruction.
enum { OPND_REG, OPND_SLOT, OPND_DATA, OPND_ABS, OPND_FRAME, OPND_FRAME_DATA };
struct vmOpnd_t {
  int kind;
  int reg;       // OPND_REG: the register; OPND_DATA: the register holding a masked offset
  int32_t disp;  // OPND_SLOT: bytes from the top slot; OPND_ABS: segment offset; OPND_FRAME: from esi
};
static vmOpnd_t Reg(int r) { return {OPND_REG, r, 0}; }
static vmOpnd_t Slot(int position) { return {OPND_SLOT, 0, 4 * position}; }  // [rdi + rbx*4 + 4p]
static vmOpnd_t Data(int r) { return {OPND_DATA, r, 0}; }                   // [data base + r]
static vmOpnd_t Abs(int32_t offset) { return {OPND_ABS, 0, offset}; }       // [data base + offset]
static vmOpnd_t Frame(int32_t n) { return {OPND_FRAME, 0, n}; }             // [rsi + n], for lea
static vmOpnd_t FrameData(int32_t n) { return {OPND_FRAME_DATA, 0, n}; }    // [data base + esi + n]

// [prefix] [REX] opcode ModRM...: reg is the ModRM reg field (a register or an
// opcode extension), m the operand; 32-bit operands.
static void EmitOp(vmCompiler_t *c, int prefix, std::initializer_list<int> opcode, int reg, const vmOpnd_t &m) {
  if (prefix) Emit1(c, prefix);
  const bool baseRegister = c->vm->baseRegister;
  int rex = 0x40 | (reg & 8 ? 4 : 0);
  if (m.kind == OPND_REG) rex |= m.reg & 8 ? 1 : 0;
  else if (m.kind == OPND_DATA) rex |= baseRegister ? (m.reg & 8 ? 2 : 0) | 1 : (m.reg & 8 ? 1 : 0);
  else if ((m.kind == OPND_ABS || m.kind == OPND_FRAME_DATA) && baseRegister) rex |= 1;
  if (rex != 0x40) Emit1(c, rex);
  Emit(c, opcode);
  switch (m.kind) {
    case OPND_REG:
      Emit1(c, ModRM(3, reg, m.reg));
      break;
    case OPND_SLOT:
      if (m.disp == 0) Emit(c, {ModRM(0, reg, 4), 0x9F});
      else Emit(c, {ModRM(1, reg, 4), 0x9F, m.disp & 0xFF});
      break;
    case OPND_DATA:
      if (baseRegister) {
        Emit(c, {ModRM(0, reg, 4), (m.reg & 7) << 3 | 7});  // [r15 + index]
      } else {
        Emit1(c, ModRM(2, reg, m.reg));
        Emit4(c, c->base);
      }
      break;
    case OPND_ABS:
      if (baseRegister) {
        Emit1(c, ModRM(2, reg, 7));  // [r15 + offset]
        Emit4(c, m.disp);
      } else {
        Emit(c, {ModRM(0, reg, 4), 0x25});
        Emit4(c, c->base + m.disp);
      }
      break;
    case OPND_FRAME_DATA:
      if (baseRegister) {
        Emit(c, {ModRM(2, reg, 4), RSI << 3 | 7});  // [r15 + rsi + n]
        Emit4(c, m.disp);
      } else {
        Emit1(c, ModRM(2, reg, RSI));
        Emit4(c, c->base + m.disp);
      }
      break;
    default:  // OPND_FRAME
      Emit1(c, ModRM(2, reg, RSI));
      Emit4(c, m.disp);
      break;
  }
}

static bool Fits8(int32_t v) { return v >= -128 && v <= 127; }

// An ALU operation with an immediate (ext: add 0, or 1, and 4, sub 5, xor 6, cmp 7):
// the 8-bit form when the value fits, eax's short form, else the 32-bit one.
static void EmitAluImm(vmCompiler_t *c, int ext, const vmOpnd_t &m, int32_t v) {
  if (Fits8(v)) {
    EmitOp(c, 0, {0x83}, ext, m);
    Emit1(c, v & 0xFF);
  } else if (m.kind == OPND_REG && m.reg == RAX) {
    Emit1(c, ext << 3 | 5);
    Emit4(c, v);
  } else {
    EmitOp(c, 0, {0x81}, ext, m);
    Emit4(c, v);
  }
}

static void EmitMovImm(vmCompiler_t *c, int r, int32_t v) {
  if (r & 8) Emit1(c, 0x41);
  Emit1(c, 0xB8 + (r & 7));
  Emit4(c, v);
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
    EmitRelTarget(c, n);
    return;
  }
  Emit(c, {0x70 | ((cc ^ 1) & 0x0F), VM_STEP_BYTES + 5});  // not taken: over the count and the jump
  EmitStep(c);
  Emit1(c, 0xE9);
  EmitRelTarget(c, n);
}

// The float equality branches after ucomiss: an unordered pair sets ZF and PF.
static void EmitFloatEqualityBranch(vmCompiler_t *c, bool equal, int n) {
  if (!c->counting) {
    if (equal) {
      Emit(c, {0x7A, 6});  // jp: unordered is not equal
      Emit(c, {0x0F, 0x84});
    } else {
      Emit(c, {0x0F, 0x8A});
      EmitRelTarget(c, n);
      Emit(c, {0x0F, 0x85});
    }
    EmitRelTarget(c, n);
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
  EmitRelTarget(c, n);
}

// ---------------------------------------------------------------------------
// The operand stack of a block

static vmEntry_t &At(vmCompiler_t *c, int p) { return c->vs[p - VS_LOW]; }

static void Pin(vmCompiler_t *c, int r) { c->pinned |= 1u << r; }
static void PinXmm(vmCompiler_t *c, int x) { c->pinned |= 1u << (16 + x); }

// The entry gives up its register and is its slot again.
static void Release(vmCompiler_t *c, vmEntry_t &e) {
  if (e.kind == VS_GPR) c->gprAt[e.reg] = VS_NOWHERE;
  else if (e.kind == VS_XMM) c->xmmAt[e.reg] = VS_NOWHERE;
  e.kind = VS_MEM;
  e.reg = -1;
  e.ghost = false;
}

static void Own(vmCompiler_t *c, int p, int kind, int r) {
  vmEntry_t &e = At(c, p);
  e.kind = (uint8_t)kind;
  e.reg = (int8_t)r;
  if (kind == VS_GPR) {
    c->gprAt[r] = p;
    Pin(c, r);
  } else {
    c->xmmAt[r] = p;
    PinXmm(c, r);
  }
}

static void ResetStack(vmCompiler_t *c) {
  for (vmEntry_t &e : c->vs) e = {VS_MEM, -1, false, 0, -1};
  for (int r = 0; r < 16; r++) c->gprAt[r] = c->xmmAt[r] = VS_NOWHERE;
  c->top = 0;
  c->ghostHigh = 0;
}

static int AllocGpr(vmCompiler_t *c, int prefer = -1);

// Writes the entry to its slot.
static void StoreToSlot(vmCompiler_t *c, int p) {
  vmEntry_t &e = At(c, p);
  const vmOpnd_t slot = Slot(p - c->shift);
  const bool begun = e.kind != VS_MEM && BeginProducer(c, e.producer);
  switch (e.kind) {
    case VS_GPR:
      EmitOp(c, 0, {0x89}, e.reg, slot);
      break;
    case VS_XMM:
    case VS_CACHED:
      EmitOp(c, 0xF3, {0x0F, 0x11}, e.reg, slot);  // movss
      break;
    case VS_CONST:
      EmitOp(c, 0, {0xC7}, 0, slot);
      Emit4(c, e.value);
      break;
    case VS_LOCAL: {
      const uint32_t pinned = c->pinned;
      const int r = AllocGpr(c);
      EmitOp(c, 0, {0x8D}, r, Frame(e.value));  // lea r, [rsi + n]
      EmitOp(c, 0, {0x89}, r, slot);
      c->pinned = pinned;  // a scratch register, free again
      break;
    }
    default:
      break;
  }
  EndProducer(c, begun);
  Release(c, e);
}

// A register no entry holds and the current instruction does not use; when all are
// taken, the entry deepest in the stack (a ghost first) goes to its slot.
static int AllocGpr(vmCompiler_t *c, int prefer) {
  if (prefer >= 0 && c->gprAt[prefer] == VS_NOWHERE && !(c->pinned & (1u << prefer))) {
    Pin(c, prefer);
    return prefer;
  }
  int victim = -1;
  for (int r : kGprPool) {
    if (c->pinned & (1u << r)) continue;
    if (c->gprAt[r] == VS_NOWHERE) {
      Pin(c, r);
      return r;
    }
    const int p = c->gprAt[r];
    if (victim < 0) {
      victim = r;
    } else {
      const int q = c->gprAt[victim];
      if ((p > c->top) > (q > c->top) || ((p > c->top) == (q > c->top) && p < q)) victim = r;
    }
  }
  StoreToSlot(c, c->gprAt[victim]);
  Pin(c, victim);
  return victim;
}

static int AllocXmm(vmCompiler_t *c) {
  int victim = -1;
  for (int x = 0; x < VS_XMM_POOL; x++) {
    if (c->pinned & (1u << (16 + x))) continue;
    if (c->xmmAt[x] == VS_NOWHERE) {
      PinXmm(c, x);
      return x;
    }
    if (victim < 0 || c->xmmAt[x] < c->xmmAt[victim]) victim = x;
  }
  StoreToSlot(c, c->xmmAt[victim]);
  PinXmm(c, victim);
  return victim;
}

// Computes entry p into register r (free, or about to be the entry's own).
static void Materialize(vmCompiler_t *c, int p, int r) {
  vmEntry_t &e = At(c, p);
  const bool begun = (e.kind == VS_CONST || e.kind == VS_LOCAL) && BeginProducer(c, e.producer);
  switch (e.kind) {
    case VS_MEM:
      EmitOp(c, 0, {0x8B}, r, Slot(p));
      break;
    case VS_CONST:
      EmitMovImm(c, r, e.value);
      break;
    case VS_LOCAL:
      EmitOp(c, 0, {0x8D}, r, Frame(e.value));
      break;
    case VS_XMM:
    case VS_CACHED:
      EmitOp(c, 0x66, {0x0F, 0x7E}, e.reg, Reg(r));  // movd r, xmm
      break;
    case VS_GPR:
      if (e.reg != r) EmitOp(c, 0, {0x89}, e.reg, Reg(r));
      break;
  }
  EndProducer(c, begun);
  Release(c, e);
  Own(c, p, VS_GPR, r);
}

// Entry p in a general register of its own, which the caller may change.
static int ToGpr(vmCompiler_t *c, int p, int prefer = -1) {
  vmEntry_t &e = At(c, p);
  if (e.kind == VS_GPR) {
    Pin(c, e.reg);
    return e.reg;
  }
  const int r = AllocGpr(c, prefer);
  Materialize(c, p, r);
  return r;
}

// Entry p in register r exactly; whatever else r held moves out of the way.
static void ToGprAt(vmCompiler_t *c, int p, int r) {
  vmEntry_t &e = At(c, p);
  if (e.kind == VS_GPR && e.reg == r) {
    Pin(c, r);
    return;
  }
  Pin(c, r);
  if (e.kind == VS_GPR) Pin(c, e.reg);
  const int q = c->gprAt[r];
  if (q != VS_NOWHERE) {
    const int s = AllocGpr(c);
    EmitOp(c, 0, {0x89}, r, Reg(s));  // mov s, r
    c->gprAt[r] = VS_NOWHERE;
    At(c, q).reg = (int8_t)s;
    c->gprAt[s] = q;
  }
  Materialize(c, p, r);
}

// Entry p in a float register of its own.
static int ToXmm(vmCompiler_t *c, int p) {
  vmEntry_t &e = At(c, p);
  if (e.kind == VS_XMM) {
    PinXmm(c, e.reg);
    return e.reg;
  }
  const int x = AllocXmm(c);
  switch (e.kind) {
    case VS_MEM:
      EmitOp(c, 0xF3, {0x0F, 0x10}, x, Slot(p));  // movss
      break;
    case VS_CACHED:
      EmitOp(c, 0, {0x0F, 0x28}, x, Reg(e.reg));  // movaps
      break;
    case VS_CONST:
    case VS_LOCAL:
      if (e.kind == VS_CONST && e.value == 0) {
        const bool begun = BeginProducer(c, e.producer);
        EmitOp(c, 0, {0x0F, 0x57}, x, Reg(x));  // xorps
        EndProducer(c, begun);
        break;
      }
      Materialize(c, p, AllocGpr(c));
      EmitOp(c, 0x66, {0x0F, 0x6E}, x, Reg(At(c, p).reg));  // movd xmm, r
      c->pinned &= ~(1u << At(c, p).reg);  // a scratch register, free again
      break;
    default:  // VS_GPR
      EmitOp(c, 0x66, {0x0F, 0x6E}, x, Reg(At(c, p).reg));
      break;
  }
  Release(c, At(c, p));
  Own(c, p, VS_XMM, x);
  return x;
}

// Entry p as the source operand of an integer instruction: its register or slot.
static vmOpnd_t GprSource(vmCompiler_t *c, int p) {
  const vmEntry_t &e = At(c, p);
  if (e.kind == VS_MEM) return Slot(p);
  return Reg(ToGpr(c, p));
}

static vmOpnd_t XmmSource(vmCompiler_t *c, int p) {
  const vmEntry_t &e = At(c, p);
  if (e.kind == VS_MEM) return Slot(p);
  if (e.kind == VS_CACHED) return Reg(e.reg);
  return Reg(ToXmm(c, p));
}

// Entry p in a float register the caller only reads.
static int XmmRead(vmCompiler_t *c, int p) {
  const vmEntry_t &e = At(c, p);
  if (e.kind == VS_CACHED) return e.reg;
  return ToXmm(c, p);
}

// The entry is consumed: its register is free, its slot holds what it held.
static void Drop(vmCompiler_t *c, int p) { Release(c, At(c, p)); }

static void Push(vmCompiler_t *c, int kind, int32_t value, int producer) {
  const int p = ++c->top;
  vmEntry_t &e = At(c, p);
  Release(c, e);  // a ghost the new value replaces
  e.kind = (uint8_t)kind;
  e.value = value;
  e.producer = producer;
}

// Writes out every entry but the top keep ones (ghosts above the top too) and moves
// rbx so that the kept ones are at positions 1 to keep. With keep 0 the state is
// the one a jump finds. rbx moves first: what is written then lies at or below the
// new top, so a top index that wraps takes the values along.
static void Flush(vmCompiler_t *c, int keep) {
  const int limit = c->top - keep;
  const int high = c->top > c->ghostHigh ? c->top : c->ghostHigh;
  auto written = [&](int p) { return (p <= limit || p > c->top) && (p <= c->top || At(c, p).ghost); };
  int producer = -1;
  for (int p = VS_LOW; p <= high; p++) {
    if (written(p) && At(c, p).kind != VS_MEM && At(c, p).producer > producer) producer = At(c, p).producer;
  }
  const bool begun = producer >= 0 && BeginProducer(c, producer);
  if (limit > 0) Emit(c, {0x80, 0xC3, limit});   // add bl, limit
  if (limit < 0) Emit(c, {0x80, 0xEB, -limit});  // sub bl, -limit
  c->shift = limit;
  // Registers first: their stores free the registers that frame addresses need.
  for (int round = 0; round < 2; round++) {
    for (int p = VS_LOW; p <= high; p++) {
      if (!written(p)) continue;
      const int kind = At(c, p).kind;
      const bool inRegister = kind == VS_GPR || kind == VS_XMM;
      if (round == 0 ? inRegister : kind != VS_MEM) StoreToSlot(c, p);
    }
  }
  c->shift = 0;
  EndProducer(c, begun);
  vmEntry_t kept[VS_SPAN];
  for (int k = 1; k <= keep; k++) kept[k] = At(c, limit + k);
  const uint32_t pinned = c->pinned;
  ResetStack(c);
  c->pinned = pinned;
  for (int k = 1; k <= keep; k++) {
    At(c, k) = kept[k];
    if (kept[k].kind == VS_GPR) c->gprAt[kept[k].reg] = k;
    if (kept[k].kind == VS_XMM) c->xmmAt[kept[k].reg] = k;
  }
  c->top = keep;
  c->ghostHigh = keep;
}

// A masked data address in a register from entry p (an address that is no
// constant); the entry keeps the register until the caller drops it.
static int MaskedAddress(vmCompiler_t *c, int p, uint32_t m) {
  vmEntry_t &e = At(c, p);
  int r;
  if (e.kind == VS_LOCAL) {
    r = AllocGpr(c, RAX);
    const bool begun = BeginProducer(c, e.producer);
    EmitOp(c, 0, {0x8D}, r, Frame(e.value));
    EndProducer(c, begun);
    Release(c, e);
    Own(c, p, VS_GPR, r);
  } else {
    r = ToGpr(c, p, RAX);
  }
  EmitAluImm(c, 4, Reg(r), (int32_t)m);
  return r;
}

// ---------------------------------------------------------------------------
// Cached float locals

static const vmRegion_t *Region(const vmCompiler_t *c) {
  return c->region >= 0 && c->regions && c->regions[c->region].count ? &c->regions[c->region] : nullptr;
}

// Whether frame offset n goes unmasked here: in the first copy of a guarded
// procedure, within its reach.
static bool FastFrame(const vmCompiler_t *c, int32_t n) {
  if (c->slow || c->region < 0 || !c->regions) return false;
  const vmRegion_t &region = c->regions[c->region];
  return region.guarded && n >= 0 && n <= region.reach;
}

// In the first copy of a guarded procedure, where esi may have changed: to the
// masked copy of instruction n unless esi is within the bound.
static void EmitFrameCheck(vmCompiler_t *c, int n) {
  if (c->slow || c->region < 0 || !c->regions || !c->regions[c->region].guarded) return;
  if (n >= c->regions[c->region].end) return;
  Emit(c, {0x81, 0xFE});  // cmp esi, bound
  Emit4(c, (int32_t)(c->mask - (uint32_t)c->regions[c->region].reach));
  Emit(c, {0x0F, 0x87});  // ja
  EmitRelSlow(c, n);
}

// Values on the stack that read register x take copies of their own: it is about to
// change.
static void DetachCached(vmCompiler_t *c, int x) {
  const int high = c->top > c->ghostHigh ? c->top : c->ghostHigh;
  for (int p = VS_LOW; p <= high; p++) {
    if (At(c, p).kind == VS_CACHED && (x < 0 || At(c, p).reg == x)) ToXmm(c, p);
  }
}

// movss xmm, [masked esi + n], through r14.
static void EmitLoadCached(vmCompiler_t *c, int x, int32_t n) {
  if (FastFrame(c, n)) {
    EmitOp(c, 0xF3, {0x0F, 0x10}, x, FrameData(n));
    return;
  }
  EmitOp(c, 0, {0x8D}, R14, Frame(n));
  EmitAluImm(c, 4, Reg(R14), (int32_t)c->mask);
  EmitOp(c, 0xF3, {0x0F, 0x10}, x, Data(R14));
}

// After anything that may have changed the frame's memory: the registers read it
// again.
static void ReloadCached(vmCompiler_t *c) {
  const vmRegion_t *region = Region(c);
  if (!region) return;
  DetachCached(c, -1);
  EmitCallTo(c, region->routine);
}

// After a store of size bytes at frame offset n (rounded as the store rounds it):
// a cached local it covers takes the stored value or reads its memory again. The
// stored bytes and a local's word overlap by their distance alone, programStack
// being a multiple of 4; the masked address of a store at the segment's end runs
// into the slack, not round to its start.
static void StoredToFrame(vmCompiler_t *c, int32_t n, int size, const vmEntry_t &value) {
  const vmRegion_t *region = Region(c);
  if (!region) return;
  for (int k = 0; k < region->count; k++) {
    const uint32_t d = ((uint32_t)n - (uint32_t)region->offsets[k]) & c->mask;
    if (d >= 4 && d <= c->mask + 1 - (uint32_t)size) continue;
    const int x = VM_FIRST_CACHED_XMM + k;
    DetachCached(c, x);
    if (size == 4 && d == 0 && (value.kind == VS_XMM || value.kind == VS_CACHED)) {
      if (value.reg != x) EmitOp(c, 0, {0x0F, 0x28}, x, Reg(value.reg));  // movaps
    } else if (size == 4 && d == 0 && value.kind == VS_GPR) {
      EmitOp(c, 0x66, {0x0F, 0x6E}, x, Reg(value.reg));  // movd
    } else {
      EmitLoadCached(c, x, region->offsets[k]);
    }
  }
}

// The cached local a load of frame offset n reads, or -1.
static int CachedLocal(const vmCompiler_t *c, int32_t n) {
  const vmRegion_t *region = Region(c);
  if (!region) return -1;
  for (int k = 0; k < region->count; k++) {
    if ((((uint32_t)n - (uint32_t)region->offsets[k]) & c->mask) == 0) return VM_FIRST_CACHED_XMM + k;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Templates

static const int kIntBranch[] = {0x84, 0x85, 0x8C, 0x8E, 0x8F, 0x8D, 0x82, 0x86, 0x87, 0x83};

static void EmitDirectCall(vmCompiler_t *c, int n) {
  EmitStep(c);
  Emit(c, {0x4C, 0x39, 0xE4});  // cmp rsp, r12
  EmitJccTo(c, 0x86, c->traps[VM_HOST_CALL_OVERFLOW]);
  Emit1(c, 0xE8);
  EmitRelTarget(c, n);
}

// A constant pushed by the instruction right before: a call or jump takes it as a
// direct target (one the image's decoding checked).
static bool AdjacentConstant(vmCompiler_t *c, int i) {
  const vmEntry_t &t = At(c, c->top);
  return t.kind == VS_CONST && i > 0 && t.producer == i - 1 && c->ins[i - 1].op == OP_CONST;
}

// A system call with a constant number: the host reads none of the operand stack,
// so the block's stack stays as it is but for what registers hold (the host may
// change them all), and the result comes back in eax.
static void CompileSystemCall(vmCompiler_t *c, int i) {
  const int32_t target = At(c, c->top).value;
  const int high = c->top > c->ghostHigh ? c->top : c->ghostHigh;
  for (int p = VS_LOW; p <= high; p++) {
    const int kind = At(c, p).kind;
    if (kind == VS_GPR || kind == VS_XMM || kind == VS_CACHED) StoreToSlot(c, p);
  }
  Drop(c, c->top);
  EmitStep(c);
  EmitMovImm(c, RAX, target);
  EmitCallTo(c, c->syscallDirect);
  Own(c, c->top, VS_GPR, RAX);
  At(c, c->top).producer = i;
  ReloadCached(c);
}

static void CompileCall(vmCompiler_t *c, int i) {
  const bool direct = AdjacentConstant(c, i);
  if (direct && At(c, c->top).value < 0) {
    CompileSystemCall(c, i);
    return;
  }
  Flush(c, 1);
  const int32_t target = At(c, 1).value;
  if (!direct) ToGprAt(c, 1, RAX);
  Drop(c, 1);
  c->top = 0;
  if (direct) EmitDirectCall(c, target);
  else EmitCallTo(c, c->dispatcher);
  // The callee left its result where the target stood, at the new top.
  ReloadCached(c);
  EmitFrameCheck(c, i + 1);
}

static void CompileJump(vmCompiler_t *c, int i) {
  const bool direct = AdjacentConstant(c, i);
  Flush(c, 1);
  const int32_t target = At(c, 1).value;
  if (!direct) ToGprAt(c, 1, RAX);
  Drop(c, 1);
  c->top = 0;
  if (direct) {
    EmitStep(c);
    Emit1(c, 0xE9);
    EmitRelTarget(c, target);
    return;
  }
  Emit1(c, 0x3D);
  Emit4(c, c->count);
  EmitJccTo(c, 0x83, c->traps[VM_HOST_BAD_TARGET]);
  EmitStep(c);
  EmitTableJump(c);
}

static void CompileIntBranch(vmCompiler_t *c, const vmInstruction_t &in) {
  Flush(c, 2);  // a at 1, b at 2
  const vmEntry_t &a = At(c, 1), &b = At(c, 2);
  if (b.kind == VS_CONST) {
    EmitAluImm(c, 7, GprSource(c, 1), b.value);
  } else if (a.kind == VS_MEM && b.kind == VS_GPR) {
    EmitOp(c, 0, {0x39}, b.reg, Slot(1));  // cmp [a], b
  } else {
    const int ra = ToGpr(c, 1, RAX);
    EmitOp(c, 0, {0x3B}, ra, GprSource(c, 2));
  }
  Drop(c, 1);
  Drop(c, 2);
  c->top = 0;
  EmitBranch(c, kIntBranch[in.op - OP_EQ], in.operand);
}

static void CompileFloatBranch(vmCompiler_t *c, const vmInstruction_t &in) {
  Flush(c, 2);
  const bool equality = in.op == OP_EQF || in.op == OP_NEF;
  if (equality && At(c, 2).kind == VS_CONST && At(c, 2).value == 0 && At(c, 1).kind != VS_XMM) {
    // Against +0 by bits: -0 is equal, a NaN is not.
    const int r = ToGpr(c, 1, RAX);
    EmitAluImm(c, 4, Reg(r), 0x7FFFFFFF);
    Drop(c, 1);
    Drop(c, 2);
    c->top = 0;
    EmitBranch(c, in.op == OP_EQF ? 0x84 : 0x85, in.operand);
    return;
  }
  // ucomiss leaves "above" false for an unordered pair: "less" compares b above a.
  const bool less = in.op == OP_LTF || in.op == OP_LEF;
  const int x = XmmRead(c, less ? 2 : 1);
  EmitOp(c, 0, {0x0F, 0x2E}, x, XmmSource(c, less ? 1 : 2));  // ucomiss
  Drop(c, 1);
  Drop(c, 2);
  c->top = 0;
  if (equality) EmitFloatEqualityBranch(c, in.op == OP_EQF, in.operand);
  else EmitBranch(c, in.op == OP_LTF || in.op == OP_GTF ? 0x87 : 0x83, in.operand);
}

static void CompileLoad(vmCompiler_t *c, int i) {
  const int op = c->ins[i].op;
  const int p = c->top;
  vmOpnd_t m;
  int r = -1;
  const int cached = op == OP_LOAD4 && At(c, p).kind == VS_LOCAL ? CachedLocal(c, At(c, p).value) : -1;
  if (cached >= 0) {
    vmEntry_t &e = At(c, p);
    e.kind = VS_CACHED;
    e.reg = (int8_t)cached;
    e.producer = i;
    return;
  }
  if (At(c, p).kind == VS_CONST) {
    m = Abs((int32_t)((uint32_t)At(c, p).value & c->mask));
  } else if (At(c, p).kind == VS_LOCAL && FastFrame(c, At(c, p).value)) {
    m = FrameData(At(c, p).value);
  } else {
    r = MaskedAddress(c, p, c->mask);
    m = Data(r);
  }
  Drop(c, p);
  if (op == OP_LOAD4 && c->floatUse[i]) {
    const int x = AllocXmm(c);
    EmitOp(c, 0xF3, {0x0F, 0x10}, x, m);  // movss
    Own(c, p, VS_XMM, x);
  } else {
    if (r < 0) r = AllocGpr(c, RAX);
    if (op == OP_LOAD1) EmitOp(c, 0, {0x0F, 0xB6}, r, m);
    else if (op == OP_LOAD2) EmitOp(c, 0, {0x0F, 0xB7}, r, m);
    else EmitOp(c, 0, {0x8B}, r, m);
    Own(c, p, VS_GPR, r);
  }
  At(c, p).producer = i;
}

// OP_LOCAL n twice, OP_LOAD4, OP_CONST c, OP_ADD or OP_SUB, OP_STORE4: the local
// updated in place, its address computed once. Returns the instructions it
// compiled (0 when the sequence is not there).
static int CompileInPlaceUpdate(vmCompiler_t *c, int i) {
  const vmInstruction_t *ins = c->ins;
  if (i + 3 >= c->count || ins[i + 1].op != OP_CONST || (ins[i + 2].op != OP_ADD && ins[i + 2].op != OP_SUB) ||
      ins[i + 3].op != OP_STORE4 || c->used[i + 1] || c->used[i + 2] || c->used[i + 3]) {
    return 0;
  }
  const vmEntry_t &address = At(c, c->top), &target = At(c, c->top - 1);
  if (address.kind != VS_LOCAL || target.kind != VS_LOCAL || address.value != target.value) return 0;
  const int32_t n = address.value;
  const int32_t k = ins[i + 1].operand;
  const bool add = ins[i + 2].op == OP_ADD;
  // A 4-byte store clears the low address bits, a load does not: the two touch the
  // same word only when the address is aligned.
  const bool aligned = c->alignedFrames && (n & 3) == 0;
  const bool fast = FastFrame(c, n);
  int r = -1;
  if (!fast || !aligned) {
    r = AllocGpr(c, RDX);
    EmitOp(c, 0, {0x8D}, r, Frame(n));
    if (!fast) EmitAluImm(c, 4, Reg(r), (int32_t)c->mask);
  }
  const vmOpnd_t m = fast ? FrameData(n) : Data(r);
  if (aligned && k == 1) {
    EmitOp(c, 0, {0xFF}, add ? 0 : 1, m);  // inc / dec dword
  } else {
    const int v = AllocGpr(c, RAX);
    EmitOp(c, 0, {0x8B}, v, m);
    EmitAluImm(c, add ? 0 : 5, Reg(v), k);
    if (!aligned) EmitAluImm(c, 4, Reg(r), ~3);
    EmitOp(c, 0, {0x89}, v, aligned ? m : Data(r));
  }
  Drop(c, c->top);
  Drop(c, c->top - 1);
  c->top -= 2;
  StoredToFrame(c, n & ~3, 4, vmEntry_t{VS_MEM, -1, false, 0, -1});
  return 4;
}

// The value to store (top) as an immediate (kind VS_CONST, no register), a general
// register or, for 4-byte stores, a float register (*isXmm).
static int StoreValue(vmCompiler_t *c, int p, bool allowXmm, bool *isXmm) {
  const vmEntry_t &e = At(c, p);
  *isXmm = false;
  if (e.kind == VS_CONST) return -1;
  if (allowXmm && (e.kind == VS_XMM || e.kind == VS_CACHED)) {
    *isXmm = true;
    if (e.kind == VS_XMM) PinXmm(c, e.reg);
    return e.reg;
  }
  return ToGpr(c, p);
}

// mov size [m], value (1, 2 or 4 bytes).
static void EmitStoreTo(vmCompiler_t *c, int size, const vmOpnd_t &m, const vmEntry_t &value, int r, bool isXmm) {
  const int prefix = size == 2 ? 0x66 : 0;
  if (value.kind == VS_CONST) {
    EmitOp(c, prefix, {size == 1 ? 0xC6 : 0xC7}, 0, m);
    if (size == 1) Emit1(c, value.value & 0xFF);
    else if (size == 2) Emit(c, {value.value & 0xFF, (value.value >> 8) & 0xFF});
    else Emit4(c, value.value);
  } else if (isXmm) {
    EmitOp(c, 0xF3, {0x0F, 0x11}, r, m);  // movss
  } else {
    EmitOp(c, prefix, {size == 1 ? 0x88 : 0x89}, r, m);
  }
}

static void CompileStore(vmCompiler_t *c, int op) {
  const int size = op == OP_STORE1 ? 1 : op == OP_STORE2 ? 2 : 4;
  const uint32_t m = op == OP_STORE1 ? c->mask : op == OP_STORE2 ? c->mask & ~1u : c->mask & ~3u;
  const int vp = c->top, ap = c->top - 1;
  bool isXmm;
  const int r = StoreValue(c, vp, size == 4, &isXmm);
  const bool frame = At(c, ap).kind == VS_LOCAL;
  const int32_t n = At(c, ap).value & (size == 4 ? ~3 : size == 2 ? ~1 : ~0);
  vmOpnd_t dst;
  if (At(c, ap).kind == VS_CONST) {
    dst = Abs((int32_t)((uint32_t)At(c, ap).value & m));
  } else if (frame && FastFrame(c, At(c, ap).value)) {
    if (size == 1 || (c->alignedFrames && n == At(c, ap).value)) {
      dst = FrameData(n);
    } else {
      const int a = AllocGpr(c);  // rounded down as the store rounds it
      EmitOp(c, 0, {0x8D}, a, Frame(At(c, ap).value));
      EmitAluImm(c, 4, Reg(a), size == 4 ? ~3 : ~1);
      dst = Data(a);
    }
  } else {
    dst = Data(MaskedAddress(c, ap, m));
  }
  EmitStoreTo(c, size, dst, At(c, vp), r, isXmm);
  const vmEntry_t value = At(c, vp);
  // The value's register stays pinned, so it still holds the value below.
  Drop(c, vp);
  Drop(c, ap);
  c->top -= 2;
  if (frame) StoredToFrame(c, n, size, value);
  else ReloadCached(c);  // a pointer may reach the frame
}

static void CompileArg(vmCompiler_t *c, int32_t n) {
  const int vp = c->top;
  bool isXmm;
  const int r = StoreValue(c, vp, true, &isXmm);
  if (FastFrame(c, n)) {
    EmitStoreTo(c, 4, FrameData(n), At(c, vp), r, isXmm);
  } else {
    const int a = AllocGpr(c);
    EmitOp(c, 0, {0x8D}, a, Frame(n));  // lea a, [rsi + n]
    EmitAluImm(c, 4, Reg(a), (int32_t)c->mask);
    EmitStoreTo(c, 4, Data(a), At(c, vp), r, isXmm);
  }
  const vmEntry_t value = At(c, vp);
  Drop(c, vp);
  c->top--;
  StoredToFrame(c, n, 4, value);
}

// a op k is a whatever a is.
static bool IsIdentity(int op, int32_t k) {
  switch (op) {
    case OP_ADD: case OP_SUB: case OP_BOR: case OP_BXOR: case OP_LSH: case OP_RSHI: case OP_RSHU:
      return k == 0;
    case OP_BAND:
      return k == -1;
    case OP_MULI: case OP_MULU:
      return k == 1;
    default:
      return false;
  }
}

static void CompileIntBinary(vmCompiler_t *c, int op) {
  const int ap = c->top - 1, bp = c->top;
  const bool shift = op == OP_LSH || op == OP_RSHI || op == OP_RSHU;
  const int shiftExt = op == OP_LSH ? 4 : op == OP_RSHI ? 7 : 5;
  const vmEntry_t &b = At(c, bp);
  if (b.kind == VS_CONST && IsIdentity(op, b.value)) {
    // a itself, computed or not
  } else if (b.kind == VS_CONST && (!shift || (uint32_t)b.value <= 31)) {
    const int32_t k = b.value;
    const int ra = ToGpr(c, ap, RAX);
    if (shift) {
      EmitOp(c, 0, {0xC1}, shiftExt, Reg(ra));
      Emit1(c, k);
    } else if (op == OP_MULI || op == OP_MULU) {  // the low 32 bits are the same
      EmitOp(c, 0, {Fits8(k) ? 0x6B : 0x69}, ra, Reg(ra));
      if (Fits8(k)) Emit1(c, k & 0xFF);
      else Emit4(c, k);
    } else {
      const int ext = op == OP_ADD ? 0 : op == OP_SUB ? 5 : op == OP_BAND ? 4 : op == OP_BOR ? 1 : 6;
      EmitAluImm(c, ext, Reg(ra), k);
    }
  } else if (shift) {
    // The count goes in cl (shifts count cl AND 31).
    Pin(c, RCX);
    int ra = ToGpr(c, ap, RAX);
    if (ra == RCX) {
      const int s = AllocGpr(c);
      EmitOp(c, 0, {0x89}, RCX, Reg(s));
      c->gprAt[RCX] = VS_NOWHERE;
      At(c, ap).reg = (int8_t)s;
      c->gprAt[s] = ap;
      ra = s;
    }
    ToGprAt(c, bp, RCX);
    EmitOp(c, 0, {0xD3}, shiftExt, Reg(ra));
  } else {
    const int ra = ToGpr(c, ap, RAX);
    const vmOpnd_t source = GprSource(c, bp);
    switch (op) {
      case OP_ADD: EmitOp(c, 0, {0x03}, ra, source); break;
      case OP_SUB: EmitOp(c, 0, {0x2B}, ra, source); break;
      case OP_BAND: EmitOp(c, 0, {0x23}, ra, source); break;
      case OP_BOR: EmitOp(c, 0, {0x0B}, ra, source); break;
      case OP_BXOR: EmitOp(c, 0, {0x33}, ra, source); break;
      default: EmitOp(c, 0, {0x0F, 0xAF}, ra, source); break;  // imul
    }
  }
  Drop(c, bp);
  c->top--;
}

static void CompileDivide(vmCompiler_t *c, int op) {
  const int ap = c->top - 1, bp = c->top;
  const bool isSigned = op == OP_DIVI || op == OP_REMI;
  const bool quotient = op == OP_DIVI || op == OP_DIVU;
  // The divisor in a register of its own, the dividend in eax; edx is taken.
  Pin(c, RAX);
  Pin(c, RDX);
  const vmEntry_t &b = At(c, bp);
  int rb;
  if (b.kind == VS_GPR && b.reg != RAX && b.reg != RDX) {
    rb = b.reg;
  } else {
    rb = AllocGpr(c);
    Materialize(c, bp, rb);
  }
  ToGprAt(c, ap, RAX);
  const int q = c->gprAt[RDX];
  if (q != VS_NOWHERE) {
    const int s = AllocGpr(c);
    EmitOp(c, 0, {0x89}, RDX, Reg(s));
    c->gprAt[RDX] = VS_NOWHERE;
    At(c, q).reg = (int8_t)s;
    c->gprAt[s] = q;
  }
  EmitOp(c, 0, {0x85}, rb, Reg(rb));  // test rb, rb
  EmitJccTo(c, 0x84, c->traps[VM_HOST_DIVIDE_BY_ZERO]);
  if (isSigned) {
    EmitOp(c, 0, {0x83}, 7, Reg(rb));  // cmp rb, -1; jne over the INT_MIN test
    Emit(c, {0xFF, 0x75, 11});
    Emit1(c, 0x3D);
    Emit4(c, INT32_MIN);
    EmitJccTo(c, 0x84, c->traps[VM_HOST_DIVIDE_OVERFLOW]);
    Emit1(c, 0x99);  // cdq
    EmitOp(c, 0, {0xF7}, 7, Reg(rb));  // idiv
  } else {
    Emit(c, {0x31, 0xD2});  // xor edx, edx
    EmitOp(c, 0, {0xF7}, 6, Reg(rb));  // div
  }
  Drop(c, bp);
  Drop(c, ap);
  Own(c, ap, VS_GPR, quotient ? RAX : RDX);
  c->top--;
}

static void CompileFloatBinary(vmCompiler_t *c, int op) {
  const int code = op == OP_ADDF ? 0x58 : op == OP_SUBF ? 0x5C : op == OP_DIVF ? 0x5E : 0x59;
  const int ap = c->top - 1, bp = c->top;
  const int x = ToXmm(c, ap);
  EmitOp(c, 0xF3, {0x0F, code}, x, XmmSource(c, bp));
  Drop(c, bp);
  c->top--;
}

// Compiles instruction i and returns how many instructions that took.
static int CompileInstruction(vmCompiler_t *c, int i) {
  const vmInstruction_t in = c->ins[i];
  const int32_t v = in.operand;
  const int p = c->top;
  c->pinned = 0;
  switch (in.op) {
    case OP_NOP:
    case OP_BREAK:
      return 1;

    case OP_ENTER:  // the stack is written out before it
      Emit(c, {0x48, 0x63, 0xC6});  // movsxd rax, esi
      Emit(c, {0x48, 0x2D});        // sub rax, n
      Emit4(c, v);
      Emit(c, {0x48, 0x3D});        // cmp rax, stackBottom
      Emit4(c, c->vm->stackBottom);
      EmitJccTo(c, 0x8C, c->traps[VM_HOST_STACK_OVERFLOW]);
      Emit(c, {0x89, 0xC6});        // mov esi, eax
      ReloadCached(c);
      EmitFrameCheck(c, i + 1);
      return 1;
    case OP_LEAVE:  // and before this
      Emit(c, {0x81, 0xC6});
      Emit4(c, v);
      Emit1(c, 0xC3);
      return 1;
    case OP_CALL:
      CompileCall(c, i);
      return 1;
    case OP_PUSH:
      // The slot as it is, or the value an OP_POP just left there.
      c->top++;
      At(c, c->top).ghost = false;
      return 1;
    case OP_POP:
      At(c, p).ghost = true;
      c->top--;
      if (p > c->ghostHigh) c->ghostHigh = p;
      return 1;
    case OP_CONST:
      Push(c, VS_CONST, v, i);
      return 1;
    case OP_LOCAL:
      Push(c, VS_LOCAL, v, i);
      return 1;
    case OP_JUMP:
      CompileJump(c, i);
      return 1;

    case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI:
    case OP_GEI: case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
      CompileIntBranch(c, in);
      return 1;
    case OP_EQF: case OP_NEF: case OP_LTF: case OP_LEF: case OP_GTF: case OP_GEF:
      CompileFloatBranch(c, in);
      return 1;

    case OP_LOAD4: {
      const int n = CompileInPlaceUpdate(c, i);
      if (n) return n;
      CompileLoad(c, i);
      return 1;
    }
    case OP_LOAD1:
    case OP_LOAD2:
      CompileLoad(c, i);
      return 1;
    case OP_STORE1:
    case OP_STORE2:
    case OP_STORE4:
      CompileStore(c, in.op);
      return 1;
    case OP_ARG:
      CompileArg(c, v);
      return 1;
    case OP_BLOCK_COPY:
      Flush(c, 0);
      EmitMovImm(c, RAX, VM_HOST_BLOCK_COPY);
      EmitMovImm(c, RCX, v);
      EmitCallTo(c, c->stub);
      Emit(c, {0x80, 0xEB, 0x02});  // sub bl, 2
      ReloadCached(c);
      return 1;

    case OP_SEXT8:
    case OP_SEXT16:
    case OP_NEGI:
    case OP_BNOT:
    case OP_NEGF: {
      const int r = ToGpr(c, p, RAX);
      if (in.op == OP_SEXT8) EmitOp(c, 0, {0x0F, 0xBE}, r, Reg(r));
      else if (in.op == OP_SEXT16) EmitOp(c, 0, {0x0F, 0xBF}, r, Reg(r));
      else if (in.op == OP_NEGI) EmitOp(c, 0, {0xF7}, 3, Reg(r));
      else if (in.op == OP_BNOT) EmitOp(c, 0, {0xF7}, 2, Reg(r));
      else EmitAluImm(c, 6, Reg(r), INT32_MIN);  // xor the sign bit
      At(c, p).producer = i;
      return 1;
    }

    case OP_ADD: case OP_SUB: case OP_BAND: case OP_BOR: case OP_BXOR:
    case OP_MULI: case OP_MULU: case OP_LSH: case OP_RSHI: case OP_RSHU:
      CompileIntBinary(c, in.op);
      At(c, c->top).producer = i;
      return 1;
    case OP_DIVI: case OP_REMI: case OP_DIVU: case OP_REMU:
      CompileDivide(c, in.op);
      At(c, c->top).producer = i;
      return 1;
    case OP_ADDF: case OP_SUBF: case OP_DIVF: case OP_MULF:
      CompileFloatBinary(c, in.op);
      At(c, c->top).producer = i;
      return 1;
    case OP_ITOF: {
      const vmOpnd_t source = GprSource(c, p);
      const int x = AllocXmm(c);
      EmitOp(c, 0, {0x0F, 0x57}, x, Reg(x));        // xorps: no tie to the register's past
      EmitOp(c, 0xF3, {0x0F, 0x2A}, x, source);     // cvtsi2ss
      Drop(c, p);
      Own(c, p, VS_XMM, x);
      At(c, p).producer = i;
      return 1;
    }
    case OP_FTOI: {
      // The truncating conversion gives INT_MIN for a NaN and out-of-range values.
      const vmOpnd_t source = XmmSource(c, p);
      const int r = AllocGpr(c, RAX);
      EmitOp(c, 0xF3, {0x0F, 0x2C}, r, source);     // cvttss2si
      Drop(c, p);
      Own(c, p, VS_GPR, r);
      At(c, p).producer = i;
      return 1;
    }

    default:  // decoding admits no other opcode
      EmitCallTo(c, c->traps[VM_HOST_BAD_TARGET]);
      return 1;
  }
}

// Which instruction pushed each operand an instruction takes, as far as its block
// shows (-1 where it does not): a is the operand below (or the only one), b the top.
struct vmOperands_t {
  int a, b;
};

static void TraceOperands(const vmInstruction_t *ins, const byte *used, int count, vmOperands_t *operands) {
  int stack[64];
  int sp = 0;
  auto pop = [&]() { return sp > 0 ? stack[--sp] : -1; };
  auto push = [&](int producer) {
    if (sp == 64) sp = 0;
    stack[sp++] = producer;
  };
  for (int i = 0; i < count; i++) {
    if (used[i]) sp = 0;
    const int op = ins[i].op;
    vmOperands_t &o = operands[i];
    o.a = o.b = -1;
    switch (op) {
      case OP_CONST: case OP_LOCAL:
        push(i);
        break;
      case OP_PUSH:
        push(-1);
        break;
      case OP_POP: case OP_ARG:
        o.a = pop();
        break;
      case OP_LOAD1: case OP_LOAD2: case OP_LOAD4: case OP_SEXT8: case OP_SEXT16: case OP_NEGI:
      case OP_BNOT: case OP_NEGF: case OP_ITOF: case OP_FTOI:
        o.a = o.b = pop();
        push(i);
        break;
      case OP_STORE1: case OP_STORE2: case OP_STORE4: case OP_BLOCK_COPY:
        o.b = pop();
        o.a = pop();
        break;
      default:
        if ((op >= OP_EQ && op <= OP_GEF) || (op >= OP_ADD && op <= OP_RSHU) || (op >= OP_ADDF && op <= OP_MULF)) {
          o.b = pop();
          o.a = pop();
          if (op >= OP_EQ && op <= OP_GEF) sp = 0;
          else push(i);
        } else if (op != OP_NOP && op != OP_BREAK) {
          sp = 0;  // calls, jumps, procedure entries and returns
        }
        break;
    }
  }
}

static bool IsFloatResult(int op) { return op == OP_ITOF || (op >= OP_ADDF && op <= OP_MULF); }

// Per instruction that pushes a value: whether a float instruction of the same
// block takes it, so that a load puts it straight into a float register.
static void MarkFloatUses(const vmInstruction_t *ins, const vmOperands_t *operands, int count, byte *floatUse) {
  for (int i = 0; i < count; i++) {
    const int op = ins[i].op;
    if (op == OP_FTOI || (op >= OP_ADDF && op <= OP_MULF) || (op >= OP_EQF && op <= OP_GEF)) {
      if (operands[i].a >= 0) floatUse[operands[i].a] = 1;
      if (operands[i].b >= 0) floatUse[operands[i].b] = 1;
    }
  }
}

// Splits the code into procedures, finds the reach of each one's frame accesses
// and picks the float locals its loops use most (loads a float instruction takes,
// stores of a float result): at least two uses inside a loop (a range a backward
// branch of the procedure closes), counted eight times over those outside.
// Returns the number of procedures.
static int AnalyzeProcedures(const vmInstruction_t *ins, const vmOperands_t *operands, const byte *floatUse,
                             int count, uint32_t mask, int *regionOf, vmRegion_t *regions) {
  int regionCount = 0;
  for (int i = 0, current = -1; i < count; i++) {
    if (ins[i].op == OP_ENTER) {
      if (current >= 0) regions[current].end = i;
      current = regionCount++;
      regions[current] = {};
      regions[current].start = i;
      regions[current].reach = -1;
    }
    regionOf[i] = current;
    if (current >= 0) regions[current].end = i + 1;
  }
  // Frame accesses at offsets the masks may be left off.
  for (int i = 0; i < count; i++) {
    if (regionOf[i] < 0) continue;
    const int op = ins[i].op;
    int32_t n = -1;
    if (op == OP_ARG) n = ins[i].operand;
    else if (op >= OP_LOAD1 && op <= OP_STORE4 && operands[i].a >= 0 && ins[operands[i].a].op == OP_LOCAL) {
      n = ins[operands[i].a].operand;
    }
    vmRegion_t &region = regions[regionOf[i]];
    if (n >= 0 && n <= VM_FRAME_REACH && n <= (int64_t)mask && n > region.reach) region.reach = n;
  }
  for (int r = 0; r < regionCount; r++) regions[r].guarded = regions[r].reach >= 0;
  // Loop depth, by the ranges backward branches close.
  int *depth = (int *)calloc((size_t)count + 1, sizeof(int));
  if (!depth) return regionCount;
  for (int b = 0; b < count; b++) {
    const int op = ins[b].op;
    int target = -1;
    if (op >= OP_EQ && op <= OP_GEF) target = ins[b].operand;
    else if (op == OP_JUMP && b > 0 && ins[b - 1].op == OP_CONST) target = ins[b - 1].operand;
    if (target >= 0 && target <= b && regionOf[b] >= 0 && regionOf[target] == regionOf[b]) {
      depth[target]++;
      depth[b + 1]--;
    }
  }
  struct Candidate {
    int32_t offset;
    int weight, inLoop;
  };
  Candidate candidates[32];
  int candidateCount = 0, region = -1, loop = 0;
  auto finish = [&]() {
    if (region < 0) return;
    vmRegion_t &r = regions[region];
    while (r.count < VM_CACHED_FLOATS) {
      int best = -1;
      for (int k = 0; k < candidateCount; k++) {
        const Candidate &e = candidates[k];
        if (e.inLoop >= 2 && (e.offset & 3) == 0 && (best < 0 || e.weight > candidates[best].weight)) best = k;
      }
      if (best < 0) break;
      r.offsets[r.count++] = candidates[best].offset;
      candidates[best].inLoop = 0;
    }
    candidateCount = 0;
  };
  for (int i = 0; i < count; i++) {
    loop += depth[i];
    if (regionOf[i] != region) {
      finish();
      region = regionOf[i];
    }
    const int op = ins[i].op;
    int address = -1;
    if (op == OP_LOAD4 && floatUse[i]) address = operands[i].a;
    if (op == OP_STORE4 && operands[i].b >= 0 && IsFloatResult(ins[operands[i].b].op)) address = operands[i].a;
    if (region < 0 || address < 0 || ins[address].op != OP_LOCAL) continue;
    const int32_t offset = ins[address].operand;
    int k = 0;
    while (k < candidateCount && candidates[k].offset != offset) k++;
    if (k == candidateCount) {
      if (candidateCount == 32) continue;
      candidates[candidateCount++] = {offset, 0, 0};
    }
    candidates[k].weight += loop > 0 ? 8 : 1;
    candidates[k].inLoop += loop > 0;
  }
  finish();
  free(depth);
  return regionCount;
}

// Whether control reaching instruction i from outside its procedure passes a stub.
static bool NeedsStub(const vmCompiler_t *c, int i) {
  const int region = c->regionOf[i];
  return c->used[i] && c->ins[i].op != OP_ENTER && region >= 0 &&
         (c->regions[region].count > 0 || c->regions[region].guarded);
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

  // The system-call entries: eax holds the negative target. The direct one, which
  // calls with a constant number reach, calls VM_BytecodeSystemCall(vm, esi, -1 -
  // eax) and returns the result in eax; the other, which the dispatcher reaches,
  // pushes it as a call's result.
  c->syscallDirect = c->ofs;
  Emit(c, {0x56, 0x57, 0x55});        // push rsi, rdi, rbp
  Emit(c, {0x48, 0x89, 0xE5});        // mov rbp, rsp
  Emit(c, {0x48, 0x83, 0xE4, 0xF0});  // and rsp, -16
  Emit(c, {0x89, 0xC2, 0xF7, 0xD2});  // mov edx, eax; not edx
  Emit(c, {0x48, 0xBF});              // mov rdi, vm
  Emit8(c, (uint64_t)(uintptr_t)c->vm);
  Emit(c, {0x48, 0xB8});              // mov rax, VM_BytecodeSystemCall
  Emit8(c, (uint64_t)(uintptr_t)&VM_BytecodeSystemCall);
  Emit(c, {0xFF, 0xD0});              // call rax
  Emit(c, {0x48, 0x89, 0xEC, 0x5D, 0x5F, 0x5E, 0xC3});  // mov rsp, rbp; pop rbp, rdi, rsi; ret
  c->syscallEntry = c->ofs;
  EmitCallTo(c, c->syscallDirect);
  Emit(c, {0x80, 0xC3, 0x01});        // add bl, 1
  Emit(c, {0x89, 0x04, 0x9F});        // mov [rdi + rbx*4], eax
  Emit1(c, 0xC3);

  // The call dispatcher, target of every computed call: eax holds the target, popped
  // already; goes there (the callee returns to the call's site) or to the
  // system-call entry.
  c->dispatcher = c->ofs;
  EmitStep(c);
  Emit(c, {0x85, 0xC0});  // test eax, eax
  EmitJccTo(c, 0x88, c->syscallEntry);
  Emit1(c, 0x3D);
  Emit4(c, c->count);
  EmitJccTo(c, 0x83, c->traps[VM_HOST_BAD_TARGET]);
  Emit(c, {0x4C, 0x39, 0xE4});  // cmp rsp, r12: the return address is already pushed
  EmitJccTo(c, 0x82, c->traps[VM_HOST_CALL_OVERFLOW]);
  EmitTableJump(c);

  // The routines that load the cached float locals of each procedure, and the stubs
  // that run them on the way in from elsewhere.
  if (!c->regions) return;
  for (int r = 0; r < c->regionCount; r++) {
    vmRegion_t &region = c->regions[r];
    if (!region.count) continue;
    region.routine = c->ofs;
    // Masked: both copies call it.
    for (int k = 0; k < region.count; k++) EmitLoadCached(c, VM_FIRST_CACHED_XMM + k, region.offsets[k]);
    Emit1(c, 0xC3);
  }
  for (int i = 0; i < c->count; i++) {
    c->stubs[i] = -1;
    if (!NeedsStub(c, i)) continue;
    c->stubs[i] = c->ofs;
    c->region = c->regionOf[i];
    if (c->regions[c->region].count) EmitCallTo(c, c->regions[c->region].routine);
    EmitFrameCheck(c, i);
    Emit1(c, 0xE9);
    EmitRelFast(c, i);
  }
  c->region = -1;
}

// Compiles instructions from to end (exclusive) into the copy being written;
// false (with the error) when the output outgrows its bound.
static bool CompileRange(vmCompiler_t *c, int from, int end, int64_t maxLength, char *error, int errorSize) {
  for (int i = from; i < end;) {
    const int op = c->ins[i].op;
    c->region = c->regionOf ? c->regionOf[i] : -1;
    if (c->used[i] || op == OP_ENTER || op == OP_LEAVE || c->top >= VS_HIGH - 3 || c->top <= VS_LOW + 3 ||
        c->ghostHigh >= VS_HIGH - 3) {
      // A jump may land here, or the instruction needs the whole stack in its
      // slots: the values pushed before are written out, as their code.
      c->current = i - 1;
      c->entryPending = c->pending < i;
      c->pinned = 0;
      Flush(c, 0);
    }
    c->current = i;
    c->entryPending = true;
    const int n = CompileInstruction(c, i);
    if (c->used[i] && c->entryPending) {
      // No code of its own, yet a jump may land here: the code after it must not
      // reach back past this point.
      for (int k = c->pending; k <= i; k++) c->entries[k] = c->ofs;
      c->pending = i + 1;
    }
    c->entryPending = false;
    i += n;
    c->compiled += n;
    if (c->ofs - c->entryOfs > (int64_t)VM_MAX_TEMPLATE * c->compiled || c->ofs > maxLength) {
      Com_sprintf(error, errorSize, "VM_CompileX86: maxLength exceeded");
      return false;
    }
  }
  return true;
}

// One pass over the whole code: the prologue, every instruction, then the masked
// copies of the guarded procedures.
static bool CompilePass(vmCompiler_t *c, int64_t maxLength, char *error, int errorSize) {
  c->ofs = 0;
  c->overflow = false;
  c->pending = 0;
  c->entryPending = false;
  c->region = -1;
  c->slow = false;
  c->compiled = 0;
  c->entries = c->fastEntries;
  ResetStack(c);
  EmitPrologue(c);
  c->entryOfs = c->ofs;
  if (!CompileRange(c, 0, c->count, maxLength, error, errorSize)) return false;
  // Running off the end of the code.
  c->current = c->count - 1;
  c->entryPending = c->pending < c->count;
  Emit1(c, 0xE9);
  EmitRel32(c, c->traps[VM_HOST_BAD_TARGET]);
  c->codeEnd = c->ofs;

  c->slow = true;
  c->entries = c->slowEntries;
  for (int r = 0; r < c->regionCount; r++) {
    const vmRegion_t &region = c->regions[r];
    if (!region.guarded || region.start + 1 >= region.end) continue;
    // From after its OP_ENTER, where the first copy leaves it, with the stack as
    // the OP_ENTER left it.
    c->pending = region.start + 1;
    c->entryPending = false;
    ResetStack(c);
    if (!CompileRange(c, region.start + 1, region.end, maxLength, error, errorSize)) return false;
    // On into the next procedure's OP_ENTER, or off the end of the code.
    c->region = r;
    c->current = region.end - 1;
    c->entryPending = c->pending < region.end;
    c->pinned = 0;
    Flush(c, 0);
    c->entryPending = c->pending < region.end;
    Emit1(c, 0xE9);
    if (region.end < c->count) EmitRelFast(c, region.end);
    else EmitRel32(c, c->traps[VM_HOST_BAD_TARGET]);
  }
  c->slow = false;
  c->entries = c->fastEntries;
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
  c.counting = vm->stepLimit > 0;
  c.base = vm->baseRegister ? 0 : (int32_t)(intptr_t)vm->dataBase;
  c.tableAddress = vm->baseRegister ? 0 : (int32_t)(intptr_t)vm->jumpTable;

  // Work buffers from the C heap: a hostile image must not exhaust the zone.
  vmInstruction_t *ins = (vmInstruction_t *)malloc(sizeof(vmInstruction_t) * (size_t)count);
  byte *used = (byte *)malloc((size_t)count);
  int64_t *entries = (int64_t *)calloc((size_t)count, sizeof(int64_t));
  int64_t *slowEntries = (int64_t *)calloc((size_t)count, sizeof(int64_t));
  byte *floatUse = (byte *)calloc((size_t)count, 1);
  vmOperands_t *operands = (vmOperands_t *)malloc(sizeof(vmOperands_t) * (size_t)count);
  int *regionOf = (int *)malloc(sizeof(int) * (size_t)count);
  vmRegion_t *regions = (vmRegion_t *)malloc(sizeof(vmRegion_t) * (size_t)count);
  int64_t *stubs = (int64_t *)malloc(sizeof(int64_t) * (size_t)count);
  byte *code = nullptr;
  int64_t codeBytes = 0;
  bool ok = false;
  if (!ins || !used || !entries || !slowEntries || !floatUse || !operands || !regionOf || !regions || !stubs) {
    Com_sprintf(error, errorSize, "VM_CompileX86: not enough memory for %s", vm->name);
    goto done;
  }
  if (!VM_DecodeCode(vm, header, image, ins, error, errorSize)) goto done;
  VM_MarkJumpTargets(vm, ins, used);
  TraceOperands(ins, used, count, operands);
  MarkFloatUses(ins, operands, count, floatUse);
  c.ins = ins;
  c.used = used;
  c.floatUse = floatUse;
  c.fastEntries = entries;
  c.slowEntries = slowEntries;
  c.alignedFrames = true;
  for (int i = 0; i < count; i++) {
    if ((ins[i].op == OP_ENTER || ins[i].op == OP_LEAVE) && (ins[i].operand & 3)) c.alignedFrames = false;
  }
  // Cached locals need their word where loads and stores both find it, and jumps
  // only where the table allows them.
  if (c.alignedFrames && vm->hasJumpTargetTable) {
    c.regionOf = regionOf;
    c.regions = regions;
    c.stubs = stubs;
    c.regionCount = AnalyzeProcedures(ins, operands, floatUse, count, c.mask, regionOf, regions);
  }

  {
    // Measure, then write the same code into a mapping of exactly that size.
    c.pass = 1;
    // The prologue, the routines and stubs of procedures, and the instructions,
    // those of guarded procedures twice.
    int64_t maxLength = 1024 + (int64_t)count * VM_MAX_TEMPLATE;
    for (int r = 0; r < c.regionCount; r++) {
      maxLength += 24 * regions[r].count + 1;
      if (regions[r].guarded) maxLength += (int64_t)(regions[r].end - regions[r].start) * VM_MAX_TEMPLATE + 16;
    }
    for (int i = 0; c.regions && i < count; i++) maxLength += NeedsStub(&c, i) ? 26 : 0;
    if (!CompilePass(&c, maxLength < VM_MAX_CODE_SIZE ? maxLength : VM_MAX_CODE_SIZE, error, errorSize)) {
      goto done;
    }
    const int64_t size = c.ofs;
    const int64_t codeLength = c.codeEnd - 5;  // the trailing trap jump is no instruction's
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
      const int64_t target = !used[i] ? c.traps[VM_HOST_BAD_TARGET] : c.stubs && stubs[i] >= 0 ? stubs[i] : entries[i];
      vm->jumpTable[i] = (intptr_t)(code + target);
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
  free(slowEntries);
  free(floatUse);
  free(operands);
  free(regionOf);
  free(regions);
  free(stubs);
  return ok;
}

// ---------------------------------------------------------------------------
// Running

int32_t VM_CallCompiled(vm_t *vm, int32_t frame) {
  // One operand stack per call level: a nested call into this module gets the next.
  int32_t *slots = vm->opStacks + (vm->callLevel - 1) * VM_OPSTACK_SLOTS;
  memset(slots, 0, sizeof(int32_t) * VM_OPSTACK_SLOTS);
  int32_t *opStack = slots + VM_OPSTACK_GUARD;
  opStack[0] = VM_OPSTACK_MARKER;
  // The outermost call sets the native stack limit afresh; nested ones share it.
  if (vm->callLevel == 1) vm->stackLimit = 0;

  vmRunState_t state = {frame, 0, opStack, vm->stepLimit > 0 ? vm->stepLimit : 0, &vm->stackLimit};
  ((void (*)(vmRunState_t *))vm->codeBase)(&state);

  if (state.top != 1 || opStack[0] != VM_OPSTACK_MARKER) Com_Error(ERR_DROP, "opStack corrupted in compiled code");
  if (state.programStack != frame) Com_Error(ERR_DROP, "programStack corrupted in compiled code");
  return opStack[1];
}
