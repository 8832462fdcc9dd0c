// The x86-64 compiler itself: the shape of the code its peephole rules give (read
// back with objdump), where instructions begin, the memory it maps and how it is
// protected, the stray reach of its templates, and how its code meets the host
// (stack alignment, registers, errors unwinding through it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/vm.h"
#include "common/vm_local.h"
#include "platform/sys_memory.h"
#include "support/error_trap.h"
#include "support/print_capture.h"
#include "vm_fixture.h"

// Calls fn with known values in every callee-saved register; returns 0 when all of
// them came back unchanged.
extern "C" int vmx86test_CheckCalleeSaved(void (*fn)(void));
asm(R"(
  .text
  .intel_syntax noprefix
  .type vmx86test_CheckCalleeSaved, @function
vmx86test_CheckCalleeSaved:
  push rbx
  push rbp
  push r12
  push r13
  push r14
  push r15
  sub rsp, 8
  movabs rbx, 0x1111111111111111
  movabs rbp, 0x2222222222222222
  movabs r12, 0x3333333333333333
  movabs r13, 0x4444444444444444
  movabs r14, 0x5555555555555555
  movabs r15, 0x6666666666666666
  call rdi
  xor eax, eax
  movabs rcx, 0x1111111111111111
  cmp rbx, rcx
  setne dl
  or al, dl
  movabs rcx, 0x2222222222222222
  cmp rbp, rcx
  setne dl
  or al, dl
  movabs rcx, 0x3333333333333333
  cmp r12, rcx
  setne dl
  or al, dl
  movabs rcx, 0x4444444444444444
  cmp r13, rcx
  setne dl
  or al, dl
  movabs rcx, 0x5555555555555555
  cmp r14, rcx
  setne dl
  or al, dl
  movabs rcx, 0x6666666666666666
  cmp r15, rcx
  setne dl
  or al, dl
  add rsp, 8
  pop r15
  pop r14
  pop r13
  pop r12
  pop rbp
  pop rbx
  ret
  .size vmx86test_CheckCalleeSaved, .-vmx86test_CheckCalleeSaved
  .att_syntax prefix
)");

namespace {

struct AsmLine {
  int64_t offset;
  std::string bytes;  // "83 c0 05"
  std::string text;   // "add    $0x5,%eax"
};

class VmX86Test : public VmTest {
 protected:
  // The module's code from its run entry to the end of its last instruction, as
  // objdump reads it; empty when objdump cannot be run.
  static std::vector<AsmLine> Disassemble(const vm_t *vm) {
    std::vector<AsmLine> lines;
    char path[] = "vmcodeXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return lines;
    const bool written = write(fd, vm->codeBase, (size_t)vm->codeLength) == (ssize_t)vm->codeLength;
    close(fd);
    std::string command = std::string("objdump -D -b binary -m i386:x86-64 --insn-width=16 ") + path + " 2>/dev/null";
    FILE *pipe = written ? popen(command.c_str(), "r") : nullptr;
    if (pipe) {
      char buffer[512];
      while (fgets(buffer, sizeof(buffer), pipe)) {
        // "  1f:\t83 c0 05             \tadd    $0x5,%eax"
        char *colon = strchr(buffer, ':');
        char *tab1 = colon ? strchr(colon, '\t') : nullptr;
        char *tab2 = tab1 ? strchr(tab1 + 1, '\t') : nullptr;
        if (!tab2) continue;
        char *end = nullptr;
        const long long offset = strtoll(buffer, &end, 16);
        if (end != colon) continue;
        std::string bytes(tab1 + 1, tab2), text(tab2 + 1);
        while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        lines.push_back({offset, bytes, text});
      }
      pclose(pipe);
    }
    unlink(path);
    return lines;
  }

  static int64_t EntryOf(const vm_t *vm, int instruction) {
    return vm->instructionPointers[instruction] - (intptr_t)vm->codeBase;
  }

  // The code of instructions first to last (inclusive), one instruction a line.
  static std::string CodeOf(const vm_t *vm, const std::vector<AsmLine> &lines, int first, int last) {
    const int64_t from = EntryOf(vm, first);
    const int64_t to = last + 1 < vm->instructionCount ? EntryOf(vm, last + 1) : vm->codeLength;
    std::string code;
    for (const AsmLine &line : lines) {
      if (line.offset >= from && line.offset < to) code += line.bytes + "  " + line.text + "\n";
    }
    return code;
  }
};

#define REQUIRE_OBJDUMP(lines)                                             \
  if ((lines).empty()) GTEST_SKIP() << "objdump is needed to read the code"

struct ShapeCase {
  const char *what;
  const char *listing;
  int first, last;        // the instructions whose code is read
  const char *present;    // a line's part that must be there; null: no code at all
  const char *absent;     // one that must not be ("" for none)
};

TEST_F(VmX86Test, PeepholeRulesShapeTheCode) {
  // Instruction 0 is vmMain's enter; the listings' instructions start at 1.
  const ShapeCase cases[] = {
      {"a small constant folds as an 8-bit immediate", "const 7\nconst 5\nadd", 2, 3, "83 c0 05  add    $0x5,%eax",
       "movl"},
      {"a larger one as a 32-bit immediate", "const 7\nconst 200\nadd", 2, 3, "05 c8 00 00 00  add    $0xc8,%eax",
       "movl"},
      {"without a jump-target table nothing folds", ".format 1\nproc vmMain 8\nconst 7\nconst 5\nadd\nendproc\n", 2,
       3, "movl   $0x5,(%rdi,%rbx,4)", "$0x5,%eax"},
      {"a constant before a jump target does not fold", "const 7\nconst 5\nt: add\nconst 0\nconst 1\neq t", 2, 3,
       "movl   $0x5,(%rdi,%rbx,4)", "$0x5,%eax"},
      {"pop then push emit nothing", "const 1\npop\npush", 2, 3, nullptr, ""},
      {"pushes and pops move the top index once", "push\npush\npop\npush", 1, 4, "add    $0x2,%bl",
       "add    $0x1,%bl"},
      {"a local incremented in place", "local 16\nlocal 16\nload4\nconst 1\nadd\nstore4\nconst 0", 3, 6,
       "incl   0x", "add    $0x1,%eax"},
      {"... reading its address once", "local 16\nlocal 16\nload4\nconst 1\nadd\nstore4\nconst 0", 2, 2, nullptr,
       ""},
      {"... by 3: a load, an add and a store", "local 16\nlocal 16\nload4\nconst 3\nadd\nstore4\nconst 0", 3, 6,
       "add    $0x3,%eax", "incl"},
      {"a shift past 31 does not fold", "const 1\nconst 40\nlsh", 2, 3, "shl    %cl,%eax", "shl    $"},
      {"a constant shift folds", "const 1\nconst 4\nlsh", 2, 3, "shl    $0x4,%eax", "%cl"},
      {"a float compare with 0 tests the bits", "const 0\nconst 0\neqf x\nx: const 0", 2, 3,
       "and    $0x7fffffff,%eax", "ucomiss"},
      {"a frame load needs no mask in the procedure's first copy", "local 16\nload4", 1, 2, "(%rsi),%eax", "and"},
      {"... which its entry guards by esi's bound", "local 20\nload4", 0, 0, "cmp    $0xffeb,%esi", ""},
      {"a loop's float local stays in its register",
       "local 16\nconstf 1\nstore4\nlocal 20\nconst 3\nstore4\nloop:\nlocal 16\nlocal 16\nload4\nconstf 2\naddf\nstore4\n"
       "local 20\nlocal 20\nload4\nconst 1\nsub\nstore4\nlocal 20\nload4\nconst 0\ngti loop\nlocal 16\nload4",
       7, 12, "%xmm6", "movss  0x"},
  };
  for (const ShapeCase &c : cases) {
    const std::string listing =
        c.listing[0] == '.' ? c.listing : std::string("proc vmMain 8\n") + c.listing + "\nendproc\n";
    vm_t *vm = Create("shape", listing);
    ASSERT_NE(vm, nullptr) << c.what;
    const std::vector<AsmLine> lines = Disassemble(vm);
    REQUIRE_OBJDUMP(lines);
    const std::string code = CodeOf(vm, lines, c.first, c.last);
    if (c.present) {
      EXPECT_NE(code.find(c.present), std::string::npos) << c.what << ":\n" << code;
    } else {
      EXPECT_EQ(code, "") << c.what;
    }
    if (c.absent[0]) {
      EXPECT_EQ(code.find(c.absent), std::string::npos) << c.what << ":\n" << code;
    }
    VM_Free(vm);
    Hunk_Clear();
  }
}

TEST_F(VmX86Test, EveryEntryStartsAnInstruction) {
  // Removals of a predecessor's last bytes, folds and fused updates: each
  // instruction's recorded entry, and every table entry, lies where an x86
  // instruction begins, never inside the one before.
  const std::string listing =
      "proc vmMain 64\n"
      "  local 16\n  load4\n  local 20\n  load4\n  add\n  pop\n  push\n  const 3\n  negi\n  pop\n  pop\n"
      "  local 24\n  local 24\n  load4\n  const 1\n  add\n  store4\n"
      "  const 100\n  const 7\n  store4\n  local 16\n  load4\n  const 2\n  lsh\n  pop\n"
      "  const tbl\n  load4\n  jump\n"
      "in:\n  local 16\n  const 5\n  store4\n  const 0x9f048900\nt:\n  load4\n  const 1\n  const 0\n  eq t\n"
      "  pop\n  call f\n"
      "endproc\n"
      "proc f 8\n  const 1\nendproc\n"
      ".data\ntbl: .word in\n";
  vm_t *vm = Create("entries", listing);
  ASSERT_NE(vm, nullptr);
  const std::vector<AsmLine> lines = Disassemble(vm);
  REQUIRE_OBJDUMP(lines);
  std::set<int64_t> starts;
  for (const AsmLine &line : lines) starts.insert(line.offset);
  starts.insert(vm->codeLength);
  for (int i = 0; i < vm->instructionCount; i++) {
    EXPECT_EQ(starts.count(EntryOf(vm, i)), 1u) << "instruction " << i << " at " << EntryOf(vm, i);
  }
  for (int i = 0; i < vm->instructionCount; i++) {
    const int64_t target = vm->jumpTable[i] - (intptr_t)vm->codeBase;
    EXPECT_EQ(starts.count(target), 1u) << "table entry " << i;
  }
  EXPECT_EQ(VM_Call(vm, 0), 1);
}

TEST_F(VmX86Test, CodeLengthEndsWithTheLastInstruction) {
  vm_t *vm = Create("length", "proc vmMain 8\nconst 1\nendproc\n");
  ASSERT_NE(vm, nullptr);
  const int last = vm->instructionCount - 1;  // leave 8: add esi, 8 and ret
  EXPECT_EQ(vm->codeLength, EntryOf(vm, last) + 7);
  const std::vector<AsmLine> lines = Disassemble(vm);
  REQUIRE_OBJDUMP(lines);
  EXPECT_EQ(CodeOf(vm, lines, last, last), "81 c6 08 00 00 00  add    $0x8,%esi\nc3  ret\n");
}

class VmX86ExecutorTest : public VmX86Test, public ::testing::WithParamInterface<vmExecutor_t> {
 protected:
  void SetUp() override {
    VmX86Test::SetUp();
    UseExecutor(GetParam());
  }
};

TEST_P(VmX86ExecutorTest, StrayOperandStackAccessesStayInTheGuardSlots) {
  // At top 0 an add writes one slot below slot 0; at top 1 a float compare reads
  // two slots above slot 255. Either would reach memory next to the stack, as would
  // a block's stack written out across the index's wrap (below).
  vm_t *vm = Create("stray", "proc vmMain 8\nadd\npush\npush\neqf x\nx: const 0\nendproc\n");
  ASSERT_NE(vm, nullptr);
  const byte *slackEnd = vm->dataBase + vm->dataMask + 1 + VM_DATA_SLACK - 16;
  CaughtError e = CatchError([&] { VM_Call(vm, 0); });
  EXPECT_EQ(e.text, "opStack corrupted in compiled code");
  for (int i = 0; i < 16; i++) EXPECT_EQ(slackEnd[i], 0) << i;
  // Values pushed at the top index 247 from 8 slots below where their block began,
  // written out when the index wraps: the first lands 17 slots below the new top.
  std::string wrap = "proc vmMain 8\n";
  for (int i = 0; i < 247; i++) wrap += "const 1\n";
  wrap += "t:\n";
  for (int i = 0; i < 8; i++) wrap += "add\n";
  for (int i = 0; i < 17; i++) wrap += "const 1\n";
  wrap += "push\nendproc\n.data\ntbl: .word t\n";
  vm_t *wrapped = Create("wrap", wrap);
  ASSERT_NE(wrapped, nullptr);
  const byte *wrappedSlackEnd = wrapped->dataBase + wrapped->dataMask + 1 + VM_DATA_SLACK - 16;
  e = CatchError([&] { VM_Call(wrapped, 0); });
  EXPECT_EQ(e.text, "opStack corrupted in compiled code");
  for (int i = 0; i < 16; i++) EXPECT_EQ(wrappedSlackEnd[i], 0) << i;
  VM_Free(wrapped);
  // The module and its neighbours' stacks still work.
  ASSERT_EQ(VM_Restart(vm), vm);
  vm_t *other = Create("other", "proc vmMain 8\nconst 5\nendproc\n");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(VM_Call(other, 0), 5);
}

TEST_P(VmX86ExecutorTest, EveryTemplateFitsTheOutputMargin) {
  // Every opcode in each of its forms, counting steps (the largest variant of
  // each template): the per-instruction bound holds for all of them.
  VM_SetStepLimit(1 << 30);
  std::string body;
  for (const char *op : {"add", "sub", "divi", "divu", "remi", "remu", "muli", "mulu", "band", "bor", "bxor", "lsh",
                         "rshi", "rshu", "addf", "subf", "divf", "mulf"}) {
    body += std::string("const 7\nconst 3\n") + op + "\npop\n";          // folded where it folds
    body += std::string("const 7\nlocal 8\nload4\n") + op + "\npop\n";   // plain
  }
  int label = 0;
  for (const char *op : {"eq", "ne", "lti", "lei", "gti", "gei", "ltu", "leu", "gtu", "geu", "eqf", "nef", "ltf",
                         "lef", "gtf", "gef"}) {
    // Each branch goes where it would fall through, taken or not.
    const std::string a = "b" + std::to_string(label++), b = "b" + std::to_string(label++);
    body += std::string("const 1\nconst 0\n") + op + " " + a + "\n" + a + ":\nlocal 8\nload4\nconst 2\n" + op + " " + b +
            "\n" + b + ":\n";
  }
  for (const char *op : {"load1", "load2", "load4", "sext8", "sext16", "negi", "bnot", "negf", "itof", "ftoi"}) {
    body += std::string("const 104\n") + op + "\npop\nlocal 8\nload4\n" + op + "\npop\n";
  }
  for (const char *op : {"store1", "store2", "store4"}) {
    body += std::string("const 104\nconst 9\n") + op + "\nlocal 8\nlocal 12\nload4\n" + op + "\n";
  }
  body += "local 8\nlocal 8\nload4\nconst 1\nadd\nstore4\nlocal 12\nlocal 8\nload4\nconst 300\nsub\nstore4\n";
  body += "const 104\nconst 108\nblock_copy 4\nconst 1\narg 8\nconst next\njump\n";
  body += "next:\nconst 1\npush\npop\npop\nconst tbl\nload4\njump\nin:\ncall f\nlocal 8\nconst f\nstore4\n"
          "local 8\nload4\ncall\nadd\n";
  vm_t *vm = Create("big", Module("local 8\nconst 1\nstore4\n" + body) + "proc f 8\nconst 3\nendproc\n"
                    ".data\ntbl: .word in\n");
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 6);
}

TEST_P(VmX86ExecutorTest, DropInsideASystemCallUnwindsThroughCompiledCode) {
  // outer calls back into the engine, which calls inner, whose system call drops:
  // the error unwinds through two runs of compiled code and the host frames
  // between them, many times over, and both modules work on.
  static vm_t *outer, *inner;
  static int drops;
  static CaughtError last;
  outer = Create("outer", Module("  local 72\n  load4\n  arg 8\n  const 0\n  arg 12\n  syscall 259\n"));
  inner = Create("inner", Module("  local 72\n  load4\n  const 1\n  ne fine\n  const 9\n  arg 8\n  syscall 258\n"
                                 "fine:\n  const 4\n"));
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  VmTest::callbackTarget = inner;
  drops = 0;
  auto run = +[] {
    for (int i = 0; i < 100; i++) {
      last = CatchError([] { VM_Call(outer, 1); });
      if (last.text == "test drop 9") drops++;
      // As the engine does after a drop: the modules start afresh (or are freed).
      VM_Restart(outer);
      VM_Restart(inner);
    }
  };
  EXPECT_EQ(vmx86test_CheckCalleeSaved(run), 0);
  EXPECT_EQ(drops, 100) << last.text;
  EXPECT_EQ(VM_Call(outer, 2), 4);
  EXPECT_EQ(VM_Call(inner, 2), 4);
  EXPECT_EQ(outer->programStack, outer->dataMask + 1);
  EXPECT_EQ(inner->programStack, inner->dataMask + 1);
  VmTest::callbackTarget = nullptr;
}

TEST_P(VmX86ExecutorTest, HostCallsFindTheStackAlignedAndTheHostsRegistersKept) {
  static vm_t *vm;
  vm = Create("align", Module("  const 1\n  arg 8\n  syscall 261\n  const 2\n  arg 8\n  syscall 261\n  add\n"
                              "  const 3\n  arg 8\n  syscall 261\n  add\n"));
  ASSERT_NE(vm, nullptr);
  VmTest::misaligned = 0;
  static intptr_t result;
  EXPECT_EQ(vmx86test_CheckCalleeSaved(+[] { result = VM_Call(vm, 0); }), 0);
  EXPECT_EQ(result, 6);
  EXPECT_EQ(VmTest::misaligned, 0);
}

INSTANTIATE_TEST_SUITE_P(Compiled, VmX86ExecutorTest, ::testing::Values(EXEC_COMPILED, EXEC_BASE_REGISTER),
                         ExecutorName);

// The mapping of /proc/self/maps that holds address, as its permissions ("r-xp").
std::string PermissionsAt(const void *address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long from = 0, to = 0;
    char perms[8] = {0};
    if (sscanf(line.c_str(), "%llx-%llx %7s", &from, &to, perms) != 3) continue;
    if ((uintptr_t)address >= from && (uintptr_t)address < to) return perms;
  }
  return "";
}

TEST_F(VmX86Test, CodeIsMadeExecutableOnlyOnceWritten) {
  vm_t *vm = Create("wx", "proc vmMain 8\nconst tbl\nload4\njump\nin: const 2\nendproc\n.data\ntbl: .word in\n");
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(PermissionsAt(vm->codeBase), "r-xp");
  EXPECT_EQ(PermissionsAt(vm->codeBase + vm->codeLength - 1), "r-xp");
  EXPECT_EQ(PermissionsAt(vm->jumpTable), "r--p");
  EXPECT_EQ(PermissionsAt(vm->dataBase), "rw-p");
  EXPECT_EQ(PermissionsAt(vm->opStacks), "rw-p");
  EXPECT_EQ(VM_Call(vm, 0), 2);
}

TEST_F(VmX86Test, SegmentsLieBelow2GBUnlessTooLargeOrRefused) {
  // Three modules near the cap all fit in the low window.
  const std::string big = "proc vmMain 8\nconst 0x7fffff0\nconst 77\nstore4\nconst 0x7fffff0\nload4\nendproc\n"
                          ".stack 0x8000000\n";
  for (const char *name : {"game", "cgame", "ui"}) {
    vm_t *vm = Create(name, big);
    ASSERT_NE(vm, nullptr) << name;
    EXPECT_FALSE(vm->baseRegister) << name;
    EXPECT_EQ(vm->dataMask, 0x7ffffff) << name;
    EXPECT_LE((uint64_t)(uintptr_t)vm->segment + vm->segmentSize, SYS_LOW_MEMORY_LIMIT) << name;
    EXPECT_EQ(VM_Call(vm, 0), 77) << name;
  }
  VM_Clear();
  // Past the cap the segment goes anywhere and its base is kept in a register.
  vm_t *vm = Create("huge", "proc vmMain 8\nconst 0xffffff0\nconst 88\nstore4\nconst 0xffffff0\nload4\nendproc\n"
                            ".stack 0x10000000\n");
  ASSERT_NE(vm, nullptr);
  EXPECT_GT(vm->segmentSize, (size_t)VM_LOW_SEGMENT_CAP);
  EXPECT_TRUE(vm->baseRegister);
  EXPECT_EQ(VM_Call(vm, 0), 88);
  VM_Free(vm);
  // And so when the low mapping is refused.
  UseExecutor(EXEC_BASE_REGISTER);
  vm = Create("refused", "proc vmMain 8\nconst 5\nendproc\n");
  ASSERT_NE(vm, nullptr);
  EXPECT_TRUE(vm->baseRegister);
  EXPECT_EQ(VM_Call(vm, 0), 5);
}

// Bytes of address space the process holds, from /proc/self/statm.
uint64_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * (uint64_t)Sys_PageSize();
}

TEST_F(VmX86Test, FailedCompilationLeavesNoMappingBehind) {
  // A large segment, then a bad opcode at the end: every attempt must release it.
  AddImage("bad", "proc vmMain 8\nconst 1\nendproc\n.op 60\n.stack 0x4000000\n");
  const uint64_t before = MappedBytes();
  for (int i = 0; i < 40; i++) {
    PrintCapture quiet;
    CaughtError e = CatchError([] { VM_Create("bad", Dispatch, 1); });
    ASSERT_EQ(e.text, "VM_CompileX86: bad opcode 60 at offset 15");
  }
  EXPECT_LT(MappedBytes(), before + (64u << 20));
  // The slot was freed each time.
  AddImage("bad", "proc vmMain 8\nconst 1\nendproc\n");
  vm_t *vm = Create("bad", "proc vmMain 8\nconst 1\nendproc\n");
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 1);
}

}  // namespace
