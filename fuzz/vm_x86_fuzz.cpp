// The compiler against the interpreter. Most inputs become a generated program
// that keeps its operand stack balanced and ends (statements, branches, bounded
// loops, procedures called directly and through pointers, a jump table, system
// calls, nested calls back into the module, and blocks run with the program
// stack raised by a callee that returns without lowering it back, so that frame
// accesses run past the segment's end and wrap); it is assembled, created once
// compiled and once interpreted, and both runs must end alike: the same error or
// the same result, program stack and data segment. The other inputs are raw code,
// compiled and run under a step limit: every failure must be a drop error, and
// nothing outside the data segment may change.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/vm.h"
#include "common/vm_local.h"
#include "fuzz_support.h"
#include "vm_fuzz_images.h"
#include "zvmasm.h"

// Module-kind calls: a pure function, a checked write into the segment, and a
// call back into the module (command 7 answers at once).
static intptr_t Dispatch(intptr_t *args) {
  switch (args[0]) {
    case 256:
      return (intptr_t)(int32_t)((uint32_t)args[1] * 31u ^ (uint32_t)args[2]);
    case 257: {
      const intptr_t length = args[2] & 0xff;
      VM_CheckRange(args[1], length, "FUZZ");
      byte *p = (byte *)VM_PointerFromArg(args[1]);
      if (p && length) memset(p, 0x5a, (size_t)length);
      return length;
    }
    case 258:
      return VM_Call(VM_Current(), 7, args[1]);
    default:
      Com_Error(ERR_DROP, "fuzz dispatcher: unknown call %d", (int)args[0]);
  }
}

// ---------------------------------------------------------------------------
// The program generator

struct Generator {
  const uint8_t *data;
  size_t size, pos = 0;
  std::string out;
  int labels = 0;
  int procs = 0;      // procedures p0 .. p(procs-1)
  int firstProc = 0;  // the lowest one the code being generated may call: nothing recurses
  bool raised = false;  // inside a block run with the program stack raised
  std::vector<std::string> caseTables;

  uint32_t Byte() { return pos < size ? data[pos++] : 0; }
  uint32_t Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
  bool More() const { return pos < size; }
  std::string Label() { return "L" + std::to_string(labels++); }
  void Line(const std::string &text) { out += text + "\n"; }

  // An address for writes: above the tables of jump and call targets (which stay
  // as they are, so every computed transfer is one the program meant) and far
  // below the program stack with its frames and loop counters.
  void Address() {
    Expression(2);
    Line("const 0x3fff\nband\nconst 0x4000\nadd");
  }

  void Constant() {
    static const uint32_t special[] = {0,          1,          0xffffffff, 0x80000000, 0x7fffffff, 0x7fc00000,
                                       0xff800000, 0x3f800000, 0x80000000, 31,         32,         200,
                                       0x9f048900, 0x00000100, 0xbf800000, 0x7f800001};
    const uint32_t pick = Byte();
    if (pick < 96) Line("const " + std::to_string((int32_t)(pick & 63) - 16));
    else if (pick < 192) Line("const " + std::to_string((int32_t)special[pick & 15]));
    else Line("const " + std::to_string((int32_t)Word()));
  }

  // Pushes one value.
  void Expression(int depth) {
    const uint32_t kind = depth <= 0 ? Byte() % 2 : Byte() % 14;
    static const char *const unary[] = {"negi", "bnot", "sext8", "sext16", "negf", "itof", "ftoi", "negi"};
    static const char *const binary[] = {"add",  "sub",  "muli", "mulu", "band", "bor",  "bxor", "lsh",
                                         "rshi", "rshu", "addf", "subf", "mulf", "divf", "divi", "divu",
                                         "remi", "remu", "add",  "sub"};
    static const char *const loads[] = {"load1", "load2", "load4"};
    switch (kind) {
      case 0: Constant(); break;
      case 1: Line("local " + std::to_string(64 + 4 * (Byte() % 14))); Line("load4"); break;
      case 2: Address(); Line(loads[Byte() % 3]); break;
      case 3: Line("const " + std::to_string(Byte() % 4096)); Line(loads[Byte() % 3]); break;
      case 4: Expression(depth - 1); Line(unary[Byte() % 8]); break;
      case 5:
      case 6:
      case 7: Expression(depth - 1); Expression(depth - 1); Line(binary[Byte() % 20]); break;
      case 8: Expression(depth - 1); Constant(); Line(binary[Byte() % 20]); break;
      case 9: Call(depth - 1); break;
      case 10: SystemCall(depth - 1); break;
      case 11: Expression(depth - 1); Line(Byte() & 1 ? "push\npop" : "pop\npush"); break;
      case 12: {
        // A value chosen by a branch.
        const std::string other = Label(), end = Label();
        Expression(depth - 1);
        Expression(depth - 1);
        Compare(other);
        Expression(depth - 1);
        Line("jump " + end);
        Line(other + ":");
        Expression(depth - 1);
        Line(end + ":");
        break;
      }
      default: Line("local " + std::to_string(8 + 4 * (Byte() % 30))); break;
    }
  }

  // Pops two values and branches to label on the outcome.
  void Compare(const std::string &label) {
    static const char *const ops[] = {"eq", "ne",  "lti", "lei", "gti", "gei", "ltu", "leu",
                                      "gtu", "geu", "eqf", "nef", "ltf", "lef", "gtf", "gef"};
    Line(std::string(ops[Byte() % 16]) + " " + label);
  }

  // Calls a later procedure with two arguments; pushes its result.
  void Call(int depth) {
    if (firstProc >= procs) {
      Constant();
      return;
    }
    const int target = firstProc + (int)(Byte() % (uint32_t)(procs - firstProc));
    // Arguments are evaluated first (they may call too), then stored.
    Expression(depth);
    Expression(depth);
    Line("arg 12\narg 8");
    switch (Byte() % 3) {
      case 0: Line("call p" + std::to_string(target)); break;
      case 1: Line("const procs\nconst " + std::to_string(4 * target) + "\nadd\nload4\ncall"); break;
      default: Line("const p" + std::to_string(target) + "\ncall"); break;
    }
  }

  // As with calls, the arguments are all evaluated before any is stored.
  void SystemCall(int depth) {
    switch (Byte() % 6) {
      case 0:  // memset
        Address(); Expression(depth); Line("const " + std::to_string(Byte()));
        Line("arg 16\narg 12\narg 8\nsyscall 0");
        break;
      case 1:  // memcpy
        Address(); Address(); Line("const " + std::to_string(Byte()));
        Line("arg 16\narg 12\narg 8\nsyscall 1");
        break;
      case 2: Expression(depth); Line("arg 8\nsyscall " + std::to_string(4 + Byte() % 9)); break;
      case 3: Expression(depth); Expression(depth); Line("arg 12\narg 8\nsyscall 256"); break;
      case 4: Address(); Expression(depth); Line("arg 12\narg 8\nsyscall 257"); break;
      default: Expression(depth); Line("arg 8\nsyscall 258"); break;
    }
  }

  // Leaves the operand stack as it found it.
  void Statement(int depth, int loops) {
    switch (Byte() % 10) {
      case 0:
      case 1: {
        static const char *const stores[] = {"store1", "store2", "store4"};
        Address();
        Expression(2);
        Line(stores[Byte() % 3]);
        break;
      }
      case 2: {
        const std::string local = "local " + std::to_string(64 + 4 * (Byte() % 14));
        Line(local);
        Expression(2);
        Line("store4");
        break;
      }
      case 3: Expression(3); Line("pop"); break;
      case 4: {
        if (depth <= 0) break;
        const std::string skip = Label();
        Expression(2);
        Expression(2);
        Compare(skip);
        Block(depth - 1, loops);
        Line(skip + ":");
        break;
      }
      case 5: {
        // A counted loop: its counter lives above the locals statements write.
        if (depth <= 0 || loops >= 2) break;
        const std::string top = Label(), counter = "local " + std::to_string(120 + 4 * loops);
        Line(counter + "\nconst " + std::to_string(1 + Byte() % 4) + "\nstore4");
        Line(top + ":");
        Block(depth - 1, loops + 1);
        Line(counter + "\n" + counter + "\nload4\nconst 1\nsub\nstore4");
        Line(counter + "\nload4\nconst 0\ngti " + top);
        break;
      }
      case 6: {
        // A jump through the table of four cases.
        const std::string end = Label();
        Expression(2);
        Line("const 3\nband\nconst 2\nlsh\nconst cases_" + end + "\nadd\nload4\njump");
        for (int i = 0; i < 4; i++) {
          Line("case" + std::to_string(i) + "_" + end + ":");
          if (depth > 0 && (Byte() & 1)) Block(depth - 1, loops);
          Line("jump " + end);
        }
        Line(end + ":");
        caseTables.push_back(end);
        break;
      }
      case 7:
        Line("const " + std::to_string(0x4000 + Byte() * 16) + "\nconst " + std::to_string(Byte() % 4096) +
             "\nblock_copy " + std::to_string(Byte() % 64));
        break;
      case 8: {
        // The program stack 96 bytes up for a block: the frame's upper locals then
        // lie past the segment's end and wrap to its start (the padding below the
        // tables).
        if (depth <= 0 || raised) break;
        raised = true;
        Line("call up\npop");
        Block(depth - 1, loops);
        Line("call down\npop");
        raised = false;
        break;
      }
      default: SystemCall(1); Line("pop"); break;
    }
  }

  void Block(int depth, int loops) {
    const int count = 1 + (int)(Byte() % 4);
    for (int i = 0; i < count && More(); i++) Statement(depth, loops);
  }

  std::string Program() {
    procs = (int)(Byte() % 4);
    // vmMain answers command 7 (a call back from the host) at once.
    Line("proc vmMain 128");
    Line("const 7\narg 8\nconst 1\narg 12\nsyscall 255\npop");
    Line("local 136\nload4\nconst 7\nne main\nlocal 140\nload4\nconst 1\nadd\nret\nmain:");
    Block(3, 0);
    Expression(3);
    Line("endproc");
    // Each procedure calls only later ones.
    for (int p = 0; p < procs; p++) {
      firstProc = p + 1;
      const int frame = 16 + 8 * (int)(Byte() % 4);
      Line("proc p" + std::to_string(p) + " " + std::to_string(frame));
      Block(2, 0);
      Expression(2);
      Line("local " + std::to_string(frame + 8) + "\nload4\nadd");  // and the first argument
      Line("endproc");
    }
    // up returns with the program stack 96 bytes higher, down lowers it back.
    Line("proc up 8\nconst 0\nleave 104\nendproc");
    Line("proc down 104\nconst 0\nleave 8\nendproc");
    Line(".data");
    Line(".space 512");  // where writes to wrapped frame addresses land
    Line("procs:");
    for (int p = 0; p < procs; p++) Line(".word p" + std::to_string(p));
    Line(".word 0");
    for (const std::string &end : caseTables) {
      Line("cases_" + end + ":");
      for (int i = 0; i < 4; i++) Line(".word case" + std::to_string(i) + "_" + end);
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// Runs

struct Outcome {
  bool failed = false;
  int code = -1;
  std::string text;
  int32_t result = 0;
  int32_t programStack = 0;
  std::vector<byte> data;
};

// Runs body with errors caught (their text left in Com_LastErrorText) and prints
// dropped; false when it raised one.
static bool Trapped(void (*body)(void)) {
  static char printed[1024];
  static jmp_buf point;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  bool ok = false;
  if (setjmp(point) == 0) {
    body();
    ok = true;
  }
  Com_EndRedirect();
  Com_SetErrorReturn(nullptr);
  return ok;
}

static vm_t *vm;
static int32_t command, result;

static Outcome Run(bool compiled) {
  Cvar_Set("vm_compile", compiled ? "1" : "0");
  vm = nullptr;
  result = 0;
  Outcome o;
  o.failed = !Trapped([] {
    vm = VM_Create("fuzz", Dispatch, 1);
    // The same guard bytes and the same stirring of them in both runs.
    memset(vm->guardBytes + 1, 0x11, VM_GUARD_BYTES - 1);
    memset(vm->dataBase + vm->dataMask + 2, 0x11, VM_GUARD_BYTES - 1);
    VM_SeedGuardRandom(1);
    result = (int32_t)VM_Call(vm, command, 5, 2, 3);
  });
  if (o.failed) {
    o.code = Com_LastErrorCode();
    o.text = Com_LastErrorText();
  }
  if (vm) {
    o.result = result;
    o.programStack = vm->programStack;
    o.data.assign(vm->dataBase, vm->dataBase + vm->dataMask + 1);
    VM_Free(vm);
  }
  return o;
}

static void Differential(const uint8_t *data, size_t size) {
  Generator gen{data, size};
  const std::string listing = gen.Program();
  zvmasmOutput_t assembled;
  std::string error;
  if (!Zvmasm_Assemble(listing, &assembled, &error)) {
    fprintf(stderr, "generated program does not assemble: %s\n%s", error.c_str(), listing.c_str());
    abort();
  }
  fuzzImage = assembled.image;
  command = size && data[0] != 7 ? data[0] : 8;  // 7 is the call back's command
  const Outcome compiled = Run(true);
  const Outcome interpreted = Run(false);
  bool same = compiled.failed == interpreted.failed && compiled.text == interpreted.text;
  if (same && !compiled.failed) {
    same = compiled.result == interpreted.result && compiled.programStack == interpreted.programStack &&
           compiled.data == interpreted.data;
  }
  if (!same) {
    fprintf(stderr, "compiled and interpreted runs differ\ncompiled: %s %d\ninterpreted: %s %d\n%s",
            compiled.text.c_str(), compiled.result, interpreted.text.c_str(), interpreted.result, listing.c_str());
    abort();
  }
  if (compiled.failed && compiled.code != ERR_DROP) abort();
}

// Raw code, compiled and counted: whatever it does, it fails only with drop
// errors and changes neither its jump table nor the slack past the segment.
static void Raw(const uint8_t *data, size_t size) {
  Fuzz_BuildRawImage(data, size);
  Cvar_Set("vm_compile", "1");
  VM_SetStepLimit(2000);
  VM_SeedGuardRandom(1);  // the same guard bytes each time the input runs
  static uint64_t tableSum;
  vm = nullptr;
  const bool ok = Trapped([] {
    vm = VM_Create("fuzzr", Dispatch, 1);
    vm->abiChecked = true;
    tableSum = Fuzz_Checksum(vm->jumpTable, sizeof(intptr_t) * (size_t)vm->instructionCount);
    VM_Call(vm, 1, 2, 3);
  });
  VM_SetStepLimit(0);
  if (!ok && Com_LastErrorCode() != ERR_DROP) abort();
  if (vm && vm->name[0]) {
    if (Fuzz_Checksum(vm->jumpTable, sizeof(intptr_t) * (size_t)vm->instructionCount) != tableSum) abort();
    // Past its first bytes (reached by accesses at the segment's end and by system
    // calls that the guard comparison then stops) the slack stays untouched.
    const byte *slack = vm->dataBase + vm->dataMask + 1;
    for (int i = 64; i < VM_DATA_SLACK; i++) {
      if (slack[i]) abort();
    }
  }
}

static void Init() {
  Fuzz_StartHunk("8");
  VM_Startup();
  VM_SetFileSource(Fuzz_ReadImage, Fuzz_FreeImage);
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  if (size && (data[0] & 15) == 15) Raw(data + 1, size - 1);
  else Differential(data, size);
  VM_Clear();
  Hunk_Clear();
  return 0;
}

FUZZ_TARGET(OneInput)
