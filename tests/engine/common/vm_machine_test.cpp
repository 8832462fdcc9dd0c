// The bytecode machine as each executor runs it: every opcode's meaning, the
// compiler's folded and fused forms, masking of memory, calls and the run-time
// failures. The interpreter is the oracle: every case expects the same result
// from all of them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "common/memory.h"
#include "common/vm.h"
#include "support/error_trap.h"
#include "support/print_capture.h"
#include "vm_fixture.h"

namespace {

int32_t Bits(float f) {
  int32_t b;
  memcpy(&b, &f, 4);
  return b;
}

class VmMachineTest : public VmTest, public ::testing::WithParamInterface<vmExecutor_t> {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    UseExecutor(GetParam());
  }

  // Runs body as vmMain (frame 64, no system calls) and returns its result.
  int32_t Eval(const std::string &body, const std::string &extra = "") {
    vm_t *vm = Create("expr", "proc vmMain 64\n" + body + "\nendproc\n" + extra);
    EXPECT_NE(vm, nullptr);
    if (!vm) return 0;
    int32_t r = (int32_t)VM_Call(vm, 42, 5, 6);
    VM_Free(vm);
    Hunk_Clear();
    return r;
  }

  // Creates and calls a module, returning the error it raised (and freeing it).
  CaughtError Fails(const std::string &listing) {
    AddImage("bad", listing);
    vm_t *volatile vm = nullptr;
    PrintCapture quiet;
    CaughtError e = CatchError([&] {
      vm = VM_Create("bad", Dispatch, 1);
      if (vm) VM_Call(vm, 0);
    });
    if (vm) VM_Free(vm);
    Hunk_Clear();
    return e;
  }
};

struct ExprCase {
  const char *what;
  const char *body;
  int32_t expected;
};

TEST_P(VmMachineTest, OpcodesComputeTheirResults) {
  const ExprCase cases[] = {
      {"const", "const -5", -5},
      {"add wraps", "const 0x7fffffff\nconst 1\nadd", INT_MIN},
      {"sub", "const 3\nconst 10\nsub", -7},
      {"negi of INT_MIN", "const 0x80000000\nnegi", INT_MIN},
      {"muli low bits", "const 0x10001\nconst 0x10001\nmuli", 0x20001},
      {"mulu low bits", "const -1\nconst -1\nmulu", 1},
      {"divi", "const 5\nconst 3\ndivi", 1},
      {"divi toward zero", "const -7\nconst 2\ndivi", -3},
      {"remi takes a's sign", "const -7\nconst 2\nremi", -1},
      {"divu", "const -7\nconst 2\ndivu", 2147483644},
      {"remu", "const -7\nconst 2\nremu", 1},
      {"band", "const 0xff0\nconst 0x0ff\nband", 0x0f0},
      {"bor", "const 0xf00\nconst 0x00f\nbor", 0xf0f},
      {"bxor", "const 0xff\nconst 0x0f\nbxor", 0xf0},
      {"bnot", "const 0\nbnot", -1},
      {"lsh masks the count", "const 1\nconst 33\nlsh", 2},
      {"rshi keeps the sign", "const -8\nconst 1\nrshi", -4},
      {"rshu shifts in zeros", "const -8\nconst 1\nrshu", 0x7ffffffc},
      {"sext8", "const 0x1ff\nsext8", -1},
      {"sext16", "const 0x18000\nsext16", -32768},
      {"itof", "const 3\nitof", Bits(3.0f)},
      {"itof rounds to nearest", "const 16777217\nitof", Bits(16777216.0f)},
      {"ftoi truncates", "constf -2.7\nftoi", -2},
      {"ftoi out of range", "constf 3e9\nftoi", INT_MIN},
      {"ftoi of a NaN", "constf nan\nftoi", INT_MIN},
      {"negf", "constf 1.5\nnegf", Bits(-1.5f)},
      {"addf", "constf 1.5\nconstf 2.25\naddf", Bits(3.75f)},
      {"subf", "constf 1.5\nconstf 2.25\nsubf", Bits(-0.75f)},
      {"mulf", "constf 1.5\nconstf -4\nmulf", Bits(-6.0f)},
      {"divf rounds to float", "constf 1\nconstf 3\ndivf", Bits(1.0f / 3.0f)},
      {"divf by zero", "constf 1\nconstf 0\ndivf", Bits(INFINITY)},
      {"local is programStack + n", "local 72\nload4", 42},  // the command's slot
      {"arguments follow the command", "local 76\nload4\nlocal 80\nload4\nadd", 11},
      {"push raises without storing", "const 9\npop\npush", 9},
      {"pop", "const 1\nconst 2\npop", 1},
      {"nop and break", "nop\nbreak\nconst 4", 4},
  };
  for (const ExprCase &c : cases) {
    EXPECT_EQ(Eval(c.body), c.expected) << c.what;
  }
  // 256 pushes bring the top index back to slot 0; slot 1 then takes the result.
  std::string pushes;
  for (int i = 0; i < 256; i++) pushes += "push\n";
  EXPECT_EQ(Eval(pushes + "const 5"), 5);
}

struct BranchCase {
  const char *op;
  const char *a;
  const char *b;
  bool taken;
};

TEST_P(VmMachineTest, BranchesCompareAsTheirOpcodeSays) {
  const BranchCase cases[] = {
      {"eq", "const 1", "const 1", true},    {"eq", "const 1", "const 2", false},
      {"ne", "const 1", "const 2", true},    {"lti", "const -1", "const 1", true},
      {"lti", "const 1", "const 1", false},  {"lei", "const 1", "const 1", true},
      {"gti", "const 1", "const -1", true},  {"gei", "const -1", "const 1", false},
      {"ltu", "const -1", "const 1", false}, {"leu", "const 1", "const -1", true},
      {"gtu", "const -1", "const 1", true},  {"geu", "const 0", "const 1", false},
      {"eqf", "constf 0", "constf -0", true}, {"eqf", "constf 1", "constf 2", false},
      {"nef", "constf 1", "constf 2", true}, {"ltf", "constf -1", "constf 1", true},
      {"lef", "constf 1", "constf 1", true}, {"gtf", "constf 2", "constf 1", true},
      {"gef", "constf 1", "constf 2", false},
      // IEEE: with a NaN on either side only "not equal" holds.
      {"eqf", "constf nan", "constf 1", false}, {"nef", "constf nan", "constf 1", true},
      {"eqf", "constf nan", "constf nan", false}, {"nef", "constf 1", "constf nan", true},
      {"ltf", "constf nan", "constf 1", false}, {"lef", "constf 1", "constf nan", false},
      {"gtf", "constf nan", "constf 1", false}, {"gef", "constf 1", "constf nan", false},
      {"ltf", "constf 1", "constf nan", false}, {"gtf", "constf 1", "constf nan", false},
      // Against a constant 0 (folded into a test of the bits): -0 is equal, a NaN is not.
      {"eqf", "constf -0", "constf 0", true}, {"eqf", "constf nan", "constf 0", false},
      {"nef", "constf nan", "constf 0", true}, {"nef", "constf -0", "constf 0", false},
      {"nef", "constf 1e-45", "constf 0", true},
  };
  for (const BranchCase &c : cases) {
    std::string body = std::string(c.a) + "\n" + c.b + "\n" + c.op +
                       " yes\nconst 0\njump out\nyes:\nconst 1\nout:\n";
    EXPECT_EQ(Eval(body), c.taken ? 1 : 0) << c.op << " " << c.a << ", " << c.b;
  }
}

TEST_P(VmMachineTest, MemoryAccessesAreMaskedIntoTheSegment) {
  // The smallest segment is 65536 bytes: mask 0xffff.
  const std::string mask = "0xffff";
  // A 4-byte read at mask - 1 takes two bytes of the segment and two of the slack,
  // whose first byte is always 0.
  EXPECT_EQ(Eval("const 0xfffe\nconst 0x11\nstore1\nconst 0xffff\nconst 0x22\nstore1\n"
                 "const 0xfffe\nload4\nconst 0xffffff\nband"),
            0x2211);
  // A 4-byte store at mask - 1 is rounded down to mask - 3.
  EXPECT_EQ(Eval("const 0xfffe\nconst 0x44332211\nstore4\nconst 0xfffc\nload1"), 0x11);
  EXPECT_EQ(Eval("const 0xfffe\nconst 0x44332211\nstore4\nconst 0xffff\nload1"), 0x44);
  // 2-byte stores round to even; loads do not round.
  EXPECT_EQ(Eval("const 0x101\nconst 0xbbaa\nstore2\nconst 0x100\nload2"), 0xbbaa);
  EXPECT_EQ(Eval("const 0x100\nconst 0xbbaa\nstore2\nconst 0x101\nload2\nconst 0xff\nband"), 0xbb);
  // An address past the segment wraps to its start.
  EXPECT_EQ(Eval("const 4\nconst 77\nstore1\nconst " + mask + "\nconst 5\nadd\nload1"), 77);
  // Data and literals are where the image put them.
  EXPECT_EQ(Eval("const table\nconst 4\nadd\nload4", ".data\ntable: .word 1, 2, 3\n"), 2);
  EXPECT_EQ(Eval("const text\nconst 1\nadd\nload1", ".lit\ntext: .string \"abc\"\n"), 'b');
}

TEST_P(VmMachineTest, BlockCopyMovesBytesInsideTheSegment) {
  EXPECT_EQ(Eval("const 200\nconst text\nblock_copy 4\nconst 202\nload1", ".lit\ntext: .string \"wxyz\"\n"), 'y');
  CaughtError e = Fails("proc vmMain 64\nconst 0xfffe\nconst 0\nblock_copy 4\nconst 0\nendproc\n");
  EXPECT_EQ(e.text, "OP_BLOCK_COPY out of range!");
  e = Fails("proc vmMain 64\nconst 0\nblock_copy 4\nconst 0\nendproc\n");
  EXPECT_EQ(e.text, "OP_BLOCK_COPY out of range!");  // the marker slot is no address
  e = Fails("proc vmMain 64\nblock_copy 4\nconst 0\nendproc\n");
  EXPECT_EQ(e.text, "VM_BLOCK_COPY failed due to corrupted opStack");
}

TEST_P(VmMachineTest, ProceduresCallReturnAndRecurse) {
  // factorial(n) = n <= 1 ? 1 : n * factorial(n - 1); its argument is at 16 + 8.
  const std::string program =
      "proc vmMain 64\n"
      "  local 76\n  load4\n  arg 8\n  call factorial\n"
      "endproc\n"
      "proc factorial 16\n"
      "  local 24\n  load4\n  const 1\n  gti recurse\n  const 1\n  ret\n"
      "recurse:\n"
      "  local 24\n  load4\n  const 1\n  sub\n  arg 8\n  call factorial\n"
      "  local 24\n  load4\n  muli\n"
      "endproc\n";
  vm_t *vm = Create("fact", program);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0, 10), 3628800);
  EXPECT_EQ(vm->programStack, vm->dataMask + 1);  // back where the call started
  EXPECT_EQ(VM_Call(vm, 0, 1), 1);
  // A computed call through a function pointer in the data.
  VM_Free(vm);
  EXPECT_EQ(Eval("const 3\narg 8\nconst fp\nload4\ncall\n",
                 "proc twice 8\nlocal 16\nload4\nconst 2\nmuli\nendproc\n.data\nfp: .word twice\n"),
            6);
}

TEST_P(VmMachineTest, RunTimeFaultsAreDropErrors) {
  struct {
    const char *what;
    const char *body;
    const char *text;
  } cases[] = {
      {"computed jump outside", "const 999\nconst 1\nadd\njump\nconst 0", "program tried to execute code outside VM"},
      {"negative jump", "const 0\nconst 1\nsub\njump\nconst 0", "program tried to execute code outside VM"},
      {"call outside", "const 999\nconst 1\nadd\ncall", "program tried to execute code outside VM"},
      {"division by zero", "const 1\nconst 0\ndivi", "bad: integer division by zero"},
      {"remainder by zero", "const 1\nconst 0\nremu", "bad: integer division by zero"},
      {"INT_MIN / -1", "const 0x80000000\nconst -1\ndivi", "bad: integer division overflow"},
      {"INT_MIN % -1", "const 0x80000000\nconst -1\nremi", "bad: integer division overflow"},
      {"one value too many", "const 1\nconst 2", "opStack corrupted in compiled code"},
      {"no value", "", "opStack corrupted in compiled code"},
      {"program stack moved", "const 0\nenter 8", "programStack corrupted in compiled code"},
      {"stack past its bottom", "enter 70000\nconst 0", "bad: program stack overflow"},
  };
  for (const auto &c : cases) {
    CaughtError e = Fails(std::string("proc vmMain 64\n") + c.body + "\nendproc\n");
    EXPECT_EQ(e.code, ERR_DROP) << c.what;
    EXPECT_EQ(e.text, c.text) << c.what;
  }
  // Running off the end of the code.
  CaughtError e = Fails("const 1\n");
  EXPECT_EQ(e.text, "program tried to execute code outside VM");
  // Unbounded recursion ends at the program stack's bottom.
  e = Fails("proc vmMain 64\ncall vmMain\nendproc\n");
  EXPECT_EQ(e.text, "bad: program stack overflow");
  // ... and so does recursion without frames, at the call depth limit.
  e = Fails("loop: call loop\n");
  EXPECT_EQ(e.text, "bad: call stack overflow");
}

TEST_P(VmMachineTest, StaticChecksRefuseTheImageWhenItIsPrepared) {
  struct {
    const char *what;
    const char *listing;
    const char *text;
  } cases[] = {
      {"reserved opcode", "const 0\n.op 1\n", "VM_CompileX86: bad opcode 1 at offset 5"},
      {"opcode past the set", ".op 60\n", "VM_CompileX86: bad opcode 60 at offset 0"},
      {"branch target", "const 0\nconst 0\neq 99\n", "VM_CompileX86: jump target out of range at offset 10"},
      {"constant jump target", "nop\nconst 5\njump\n", "VM_CompileX86: jump target out of range at offset 6"},
      {"constant call target", "nop\nconst 5\ncall\n", "VM_CompileX86: jump target out of range at offset 6"},
      // Three instructions declared over five bytes of code: the second reads past
      // the end as padding, the third starts beyond it.
      {"code ends early", "const 1\n.header instructionCount 3\n", "VM_CompileX86: pc > header->codeLength"},
  };
  for (const auto &c : cases) {
    CaughtError e = Fails(c.listing);
    EXPECT_EQ(e.code, ERR_DROP) << c.what;
    EXPECT_EQ(e.text, c.text) << c.what;
  }
  // The slot was freed: the same name loads afresh once the image is fixed.
  vm_t *vm = Create("bad", "proc vmMain 8\nconst 3\nendproc\n");
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 3);
}

TEST_P(VmMachineTest, StepLimitEndsARunawayLoop) {
  VM_SetStepLimit(1000);
  // Each form of transfer counts: a constant jump, a computed one, a taken branch
  // and a call.
  for (const char *loop : {"loop: jump loop\n", "loop: const loop\njump\n", "loop: const 0\nconst 0\neq loop\n",
                           "loop: const 0\nconst 0\neqf loop\n", "loop: call loop\n"}) {
    vm_t *vm = Create("spin", std::string("proc vmMain 8\n") + loop + "endproc\n");
    ASSERT_NE(vm, nullptr);
    CaughtError e = CatchError([&] { VM_Call(vm, 0); });
    VM_Free(vm);
    EXPECT_EQ(e.text, "spin: step limit reached") << loop;
  }
  // Exactly the limit: 999 taken branches pass, the 1000th transfer stops the run.
  const std::string counted = "proc vmMain 8\nconst 0\narg 8\nloop:\nlocal 8\nload4\nconst 1\nadd\narg 8\n"
                              "local 8\nload4\nconst %d\nlti loop\nlocal 8\nload4\nendproc\n";
  char listing[512];
  snprintf(listing, sizeof(listing), counted.c_str(), 1000);
  vm_t *vm = Create("spin", listing);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 1000);
  VM_Free(vm);
  snprintf(listing, sizeof(listing), counted.c_str(), 1001);
  vm = Create("spin", listing);
  CaughtError e = CatchError([&] { VM_Call(vm, 0); });
  EXPECT_EQ(e.text, "spin: step limit reached");
}

// The compiler's peephole forms against the plain meaning of each sequence. The
// label "t:" makes an instruction a jump target (never jumped to here), which
// keeps the compiler from fusing it with its neighbour.
TEST_P(VmMachineTest, FoldedAndFusedSequencesKeepTheirMeaning) {
  const ExprCase cases[] = {
      {"const folds into add", "const 7\nconst 5\nadd", 12},
      {"... with a 32-bit immediate", "const 7\nconst 200\nadd", 207},
      {"... and into the others", "const 7\nconst -3\nmuli\nconst 0xff\nbxor\nconst 0xf0\nbor\nconst 0x3c\nband", 0x34},
      {"sub", "const 7\nconst 9\nsub", -2},
      {"a constant shift", "const -16\nconst 2\nrshi\nconst 3\nlsh\nconst 28\nrshu", 15},
      {"a shift past 31 is not folded", "const 1\nconst 40\nlsh", 256},
      {"operations by their identity", "local 16\nconst 0\nadd\nconst 41\nstore4\nlocal 16\nload4\nconst -1\nband\n"
       "const 1\nmuli\nconst 0\nrshi\nconst 0\nsub", 41},
      {"a constant before a jump target", "const 7\nconst 5\nt: add\nconst 0\nconst 1\neq t", 12},
      {"pop then push", "const 9\npop\nconst 4\npop\npush", 4},
      {"two pushes after a pop", "const 3\nconst 4\npop\npush\npush\npop\nadd", 7},
      {"a pop of two then a push", "const 3\nconst 100\nconst 0\nstore1\nconst 5\nadd", 8},
      {"a stored value is not the new top", "const 3\nconst 100\nconst 77\nstore4\nconst 1\nadd", 4},
      {"... nor after a computed one", "const 3\nconst 100\nconst 7\nconst 70\nadd\nstore4\nnegi", -3},
      {"... for a binary operation", "const 5\nconst 6\nconst 100\nconst 7\nconst 70\nadd\nstore4\nadd", 11},
      {"division leaves the quotient as the top", "const 9\nconst 2\ndivi\nconst 4\nmuli\nconst 3\nremu", 1},
      {"a load right after the address", "local 100\nconst 0x1234\nstore4\nlocal 100\nload4", 0x1234},
      {"a loaded constant address", "const 100\nconst 0x5678\nstore2\nconst 100\nload2\nconst 0x10064\nload1\nadd",
       0x5678 + 0x78},
      {"stores of a constant", "const 200\nconst 0x1ff\nstore1\nconst 203\nconst 0x7788\nstore2\nconst 200\nload4",
       0x778800ff},
      {"a constant store is rounded like any", "const 203\nconst -1\nstore4\nconst 200\nload4", -1},
      {"in place: one local incremented",
       "local 16\nconst 41\nstore4\nlocal 16\nlocal 16\nload4\nconst 1\nadd\nstore4\nlocal 16\nload4", 42},
      {"... decremented", "local 16\nconst 41\nstore4\nlocal 16\nlocal 16\nload4\nconst 1\nsub\nstore4\nlocal 16\nload4", 40},
      {"... by 3", "local 16\nconst 41\nstore4\nlocal 16\nlocal 16\nload4\nconst 3\nsub\nstore4\nlocal 16\nload4", 38},
      {"... another address", "local 16\nconst 5\nstore4\nlocal 20\nlocal 16\nload4\nconst 2\nadd\nstore4\n"
       "local 20\nload4\nlocal 16\nload4\nmuli", 35},
      {"... loaded unaligned, stored aligned",
       "local 16\nconst 0x04030201\nstore4\nlocal 17\nlocal 17\nload4\nconst 1\nadd\nstore4\nlocal 16\nload4",
       0x00040303},
      {"... the second local a jump target",
       "local 16\nconst 41\nstore4\nlocal 16\nt: local 16\nload4\nconst 1\nadd\nstore4\nlocal 16\nload4\n"
       "const 0\nconst 1\neq t", 42},
      // A constant's last bytes can look like a store of the top: only what was
      // emitted, not how it looks, lets the load take the value from a register.
      {"a constant that reads like a store",
       "const 0x8900\nconst 1234\nstore4\nconst 0x9f048900\nt: load4\nconst 0\nconst 1\neq t", 1234},
      {"float ops in a chain", "constf 1.5\nconstf 2\nmulf\nitof\nftoi", 0x40400000},  // bits of 3.0 as an int
      {"a NaN operand is the result, made quiet", "const 0x7f800001\nconstf 2\naddf", 0x7fc00001},
      {"the first NaN when both are", "constf 1\nconst 0xffc00005\nconst 0x7fc00009\nsubf\nmulf", (int32_t)0xffc00005},
      {"an invalid operation's NaN", "constf inf\nconstf inf\nsubf", (int32_t)0xffc00000},
  };
  for (const ExprCase &c : cases) {
    EXPECT_EQ(Eval(c.body), c.expected) << c.what;
  }
  // A frame size that is no multiple of 4 makes a local unaligned: the update loads
  // at the local and stores at the word it lies in.
  EXPECT_EQ(Eval("call odd",
                 "proc odd 5\nlocal 16\nconst 0x04030201\nstore4\nlocal 16\nlocal 16\nload4\nconst 1\nadd\n"
                 "store4\nlocal 12\nload4\nendproc\n"),
            0x500);
  // Without a jump-target table nothing is fused, with the same results.
  for (const ExprCase &c : cases) {
    vm_t *vm = Create("plain", std::string(".format 1\nproc vmMain 64\n") + c.body + "\nendproc\n");
    ASSERT_NE(vm, nullptr) << c.what;
    EXPECT_EQ((int32_t)VM_Call(vm, 42, 5, 6), c.expected) << c.what;
    VM_Free(vm);
    Hunk_Clear();
  }
}

// The compiler keeps a block's operand stack in registers: more values than it has
// registers, more than a block holds before it writes them out, values in the
// registers division and shifts need, and popped values a push takes back.
TEST_P(VmMachineTest, BlockStackKeepsItsValuesWhereverTheyLive) {
  const std::string setup =
      "local 16\nconst 7\nstore4\nlocal 20\nconst 9\nstore4\nlocal 24\nconst 1000\nstore4\nlocal 28\nconst 3\nstore4\n"
      "local 32\nconstf 1.5\nstore4\n";
  auto repeat = [](const std::string &text, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += text;
    return out;
  };
  const struct {
    const char *what;
    std::string body;
    int32_t expected;
  } cases[] = {
      {"more values than registers", repeat("local 16\nload4\n", 8) + repeat("add\n", 7), 56},
      {"... more floats", repeat("local 32\nload4\n", 7) + repeat("addf\n", 6) + "ftoi", 10},
      {"more than a block holds", repeat("local 16\nload4\n", 14) + repeat("add\n", 13), 98},
      {"a division with values in eax and edx",
       "local 16\nload4\nlocal 20\nload4\nlocal 24\nload4\nlocal 28\nload4\ndivi\nadd\nadd", 349},
      {"a shift with a value in ecx", "local 16\nload4\nlocal 20\nload4\nlocal 24\nload4\nlocal 28\nload4\nlsh\nadd\nadd",
       8016},
      {"a popped constant across a jump target", "const 9\npop\nt: push\nconst 0\nconst 1\neq t", 9},
      {"a popped register across a jump target", "local 16\nload4\npop\nt: push\nconst 0\nconst 1\neq t", 7},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Eval(setup + c.body), c.expected) << c.what;
  }
}

// Frame accesses where the frame lies near the segment's end: those past it wrap
// to its start, in whichever copy of a procedure runs (the compiler's unmasked one
// checks where the program stack may have moved), and float locals kept in
// registers follow every write to their memory. vmMain's frame lies 112 bytes
// below the end: local 116 is address 4; after up, 32 bytes higher, local 84 is.
TEST_P(VmMachineTest, FrameAccessesFollowTheFrameWhereverItMoves) {
  const std::string procedures =
      "proc up 8\nconst 0\nleave 40\nendproc\n"     // returns with the program stack 32 up
      "proc down 40\nconst 0\nleave 8\nendproc\n";  // and this one lowers it back
  const std::string count2 = "local 24\nconst 2\nstore4\n";
  const std::string loop2 = "local 24\nlocal 24\nload4\nconst 1\nsub\nstore4\nlocal 24\nload4\nconst 0\ngti loop\n";
  const struct {
    const char *what;
    std::string body;
    int32_t expected;
  } cases[] = {
      {"a frame that reaches past the end", "const 4\nconst 77\nstore4\nlocal 116\nload4", 77},
      {"... stores there", "local 116\nconst 55\nstore4\nconst 4\nload4", 55},
      {"a callee leaves the frame raised",
       "const 4\nconst 99\nstore4\ncall up\npop\nconst 8\nlocal 84\nload4\nstore4\ncall down\npop\nconst 8\nload4",
       99},
      {"... an argument lands past the end", "call up\npop\nconst 66\narg 88\ncall down\npop\nconst 8\nload4", 66},
      {"a float local kept in a register, in a raised frame",
       "call up\npop\nlocal 24\nconst 3\nstore4\nloop:\nlocal 84\nlocal 84\nload4\nconstf 1.5\naddf\nstore4\n" + loop2 +
           "call down\npop\nconst 4\nload4",
       Bits(4.5f)},
      {"... written through a pointer",
       "local 16\nconstf 1\nstore4\nlocal 20\nlocal 16\nstore4\n" + count2 +
           "loop:\nlocal 16\nlocal 16\nload4\nconstf 2\nmulf\nstore4\n"
           "local 20\nload4\nlocal 16\nload4\nconstf 3\naddf\nstore4\n" + loop2 + "local 16\nload4\nftoi",
       13},
      {"... by a system call",
       std::string(kAbiCheck) + "local 16\nconstf 1\nstore4\nlocal 20\nconstf 100\nstore4\n" + count2 +
           "loop:\nlocal 16\nlocal 16\nload4\nconstf 1\naddf\nstore4\n"
           "local 16\narg 8\nlocal 20\narg 12\nconst 4\narg 16\nsyscall 1\npop\n"
           "local 20\nlocal 20\nload4\nconstf 1\naddf\nstore4\n" + loop2 + "local 16\nload4\nftoi",
       101},
      {"... by a block copy",
       "local 16\nconstf 1\nstore4\nlocal 20\nconstf 100\nstore4\n" + count2 +
           "loop:\nlocal 16\nlocal 16\nload4\nconstf 1\naddf\nstore4\nlocal 16\nlocal 20\nblock_copy 4\n"
           "local 20\nlocal 20\nload4\nconstf 1\naddf\nstore4\n" + loop2 + "local 16\nload4\nftoi",
       101},
      {"... by an argument store", "local 8\nconstf 1\nstore4\n" + count2 +
           "loop:\nlocal 8\nlocal 8\nload4\nconstf 1\naddf\nstore4\nconstf 50\narg 8\n" + loop2 +
           "local 8\nload4\nftoi",
       50},
      {"... by a byte store", "local 16\nconstf 1\nstore4\n" + count2 +
           "loop:\nlocal 16\nlocal 16\nload4\nconstf 1\naddf\nstore4\nlocal 19\nconst 0x41\nstore1\n" + loop2 +
           "local 16\nload4\nftoi",
       9},  // 2.0 becomes 8.0 (0x41000000) by its high byte, then 9.0, which keeps it
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Eval(c.body, procedures), c.expected) << c.what;
  }
}

TEST_P(VmMachineTest, ComputedTransfersEnterOnlyJumpTargetsAndProcedures) {
  struct {
    const char *what;
    const char *listing;
    const char *text;  // "" when the program returns 5
  } cases[] = {
      {"a jump to a table target", "proc vmMain 8\nconst tbl\nload4\njump\nconst 1\nret\nin: const 5\nendproc\n"
       ".data\ntbl: .word in\n", ""},
      {"a jump to a branch target", "proc vmMain 8\nconst 7\nconst 1\nadd\njump\nconst 0\nconst 1\neq x\nx: nop\n"
       "const 5\nendproc\n", ""},
      {"a jump to a procedure", "proc vmMain 8\nconst 5\nconst 1\nadd\njump\nendproc\nproc p 8\nconst 5\nendproc\n",
       "programStack corrupted in compiled code"},
      {"a jump into a sequence", "proc vmMain 8\nconst 5\nconst 1\nadd\njump\nconst 3\nconst 5\nadd\nendproc\n",
       "program tried to execute code outside VM"},
      {"a call to a procedure", "proc vmMain 8\nconst 5\nconst 1\nadd\ncall\nendproc\nproc p 8\nconst 5\nendproc\n", ""},
      {"a call into a procedure", "proc vmMain 8\nconst 6\nconst 1\nadd\ncall\nendproc\nproc p 8\nconst 5\nendproc\n",
       "program tried to execute code outside VM"},
      {"table entries that name no instruction are ignored",
       "proc vmMain 8\nconst 5\nconst 0\nadd\njump\nendproc\n.jtrg 99999, -1, 2\n",
       "program tried to execute code outside VM"},
      // Without a table every instruction may be entered.
      {"any instruction of the older format", ".format 1\nproc vmMain 8\nconst 5\nconst 1\nadd\njump\nconst 3\n"
       "const 5\nendproc\n", ""},
  };
  for (const auto &c : cases) {
    AddImage("jump", c.listing);
    vm_t *volatile vm = nullptr;
    volatile int32_t result = 0;
    PrintCapture quiet;
    CaughtError e = CatchError([&] {
      vm = VM_Create("jump", Dispatch, 1);
      result = (int32_t)VM_Call(vm, 0);
    });
    EXPECT_EQ(e.text, c.text) << c.what;
    if (!e.raised) {
      EXPECT_EQ(result, 5) << c.what;
    }
    if (vm) VM_Free(vm);
    Hunk_Clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Executors, VmMachineTest,
                         ::testing::Values(EXEC_INTERPRETER, EXEC_COMPILED, EXEC_BASE_REGISTER), ExecutorName);

}  // namespace
