// Bytecode images: data segment sizing, header refusals, jump targets, restart in
// place and symbol maps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/vm.h"
#include "support/error_trap.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"
#include "vm_fixture.h"

namespace {

const char *const kReturnThree = "proc vmMain 8\nconst 3\nendproc\n";

class VmLoadTest : public VmTest {
 protected:
  // Creates "bad" from a listing and returns what VM_Create raised.
  CaughtError CreateFails(const std::string &listing, bool withMap = false) {
    AddImage("bad", listing, withMap);
    PrintCapture quiet;
    return CatchError([] { VM_Create("bad", Dispatch, 1); });
  }
};

TEST_F(VmLoadTest, DataSegmentIsThePowerOfTwoThatHoldsDataLiteralsAndBss) {
  struct {
    int data, lit, bss;
    int size;
  } cases[] = {
      {3000, 100, 900, 65536},  // small images still get room for their program stack
      {0, 0, 0, 65536},         // and a mask that is never 0
      {0, 0, 65536, 65536},     // exactly a power of two
      {0, 4, 65536, 131072},    // one word past it
      {400000, 4, 100, 524288},
  };
  for (const auto &c : cases) {
    std::string listing = std::string(kReturnThree) + ".data\nfirst: .word 0x5a5a5a5a\n.space " +
                          std::to_string(c.data > 4 ? c.data - 4 : 0) + "\n.lit\n.space " + std::to_string(c.lit) +
                          "\n.stack " + std::to_string(c.bss) + "\n";
    if (c.data == 0) listing = std::string(kReturnThree) + ".lit\n.space " + std::to_string(c.lit) +
                               "\n.stack " + std::to_string(c.bss) + "\n";
    vm_t *vm = Create("sized", listing);
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(vm->dataMask + 1, c.size) << c.data << "+" << c.lit << "+" << c.bss;
    if (c.data) {
      EXPECT_EQ(memcmp(vm->dataBase, "\x5a\x5a\x5a\x5a", 4), 0);
    }
    EXPECT_EQ(vm->programStack, c.size);
    EXPECT_EQ(vm->stackBottom, c.size - VM_PROGRAM_STACK_SIZE);
    EXPECT_EQ(vm->guardBytes[0], 0);
    EXPECT_EQ(memcmp(vm->guardBytes, vm->dataBase + c.size, VM_GUARD_BYTES), 0);
    EXPECT_EQ(VM_Call(vm, 0), 3);
    VM_Free(vm);
    Hunk_Clear();
  }
}

TEST_F(VmLoadTest, JumpTargetTableComesOnlyWithTheNewerMagic) {
  // The older header is eight fields even when the bytes after it (here the code)
  // would make a ninth.
  vm_t *vm = Create("old", std::string(".format 1\n") + kReturnThree + ".data\nt: .word vmMain\n");
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->jumpTableTargets, nullptr);
  EXPECT_EQ(vm->numJumpTableTargets, 0);
  EXPECT_EQ(VM_Call(vm, 0), 3);
  VM_Free(vm);

  // A table length that is no multiple of 4 is rounded down.
  vm = Create("new", std::string(kReturnThree) + ".jtrg 7, 8, 9\n.header jtrgLength 10\n");
  ASSERT_NE(vm, nullptr);
  ASSERT_EQ(vm->numJumpTableTargets, 2);
  EXPECT_EQ(vm->jumpTableTargets[0], 7);
  EXPECT_EQ(vm->jumpTableTargets[1], 8);
}

TEST_F(VmLoadTest, MalformedHeadersAreRefusedAndTheSlotFreed) {
  const char *const badHeader = "vm/bad.zvm has bad header";
  struct {
    const char *patch;
    const char *text;
  } cases[] = {
      {".header magic 0x12721446", "vm/bad.zvm does not have a recognisable magic number in its header"},
      {".truncate 2", badHeader},
      {".truncate 30", badHeader},  // shorter than the nine-field header
      {".format 1\n.truncate 28", badHeader},
      {".header instructionCount 0", badHeader},
      {".header instructionCount 16", badHeader},  // more instructions than code bytes
      {".header codeLength 0", badHeader},
      {".header codeLength 4000", badHeader},
      {".header codeOffset -1", badHeader},
      {".header codeOffset 0x7fffffff", badHeader},
      {".header dataOffset -4", badHeader},
      {".header dataOffset 0x7fffffff", badHeader},
      {".header dataLength 4000", badHeader},
      {".header dataLength -4", badHeader},
      {".header litLength -1", badHeader},
      {".header litLength 0x7ffffff0", badHeader},
      {".header bssLength -1", badHeader},
      {".header bssLength 0x3ffffffd", badHeader},  // data + lit + bss past 2^30
      {".header jtrgLength -4", badHeader},
      {".header jtrgLength 4000", badHeader},
  };
  for (const auto &c : cases) {
    CaughtError e = CreateFails(std::string(kReturnThree) + ".data\n.word 1\n.stack 0\n" + c.patch + "\n");
    EXPECT_EQ(e.code, ERR_FATAL) << c.patch;
    EXPECT_EQ(e.text, c.text) << c.patch;
  }
  // Nothing of those attempts holds a slot: three modules still fit.
  for (const char *name : {"bad", "one", "two"}) {
    AddImage(name, kReturnThree);
    EXPECT_NE(VM_Create(name, Dispatch, 1), nullptr) << name;
  }
}

TEST_F(VmLoadTest, MissingImageFailsQuietlyAndFreesTheSlot) {
  PrintCapture capture;
  EXPECT_EQ(VM_Create("absent", Dispatch, 1), nullptr);
  EXPECT_EQ(capture.Text(), "Failed.\n");
  AddImage("absent", kReturnThree);
  vm_t *vm = VM_Create("absent", Dispatch, 1);
  ASSERT_NE(vm, nullptr);
  EXPECT_TRUE(vm->fileChecked);
}

TEST_F(VmLoadTest, CreationCutShortLeavesNoSlotBehind) {
  // No room on the hunk for the data segment (an interpreted module's lives there).
  UseExecutor(EXEC_INTERPRETER);
  CaughtError e = CreateFails(std::string(kReturnThree) + ".stack 0xc00000\n");
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "VM_LoadBytecode: not enough hunk memory for vm/bad.zvm");
  // An error from the file system while reading.
  failReads = true;
  e = CatchError([] { VM_Create("cut", Dispatch, 1); });
  EXPECT_EQ(e.text, "read of vm/cut.zvm failed");
  failReads = false;
  // Neither holds a slot, and the names load afresh.
  for (const char *name : {"cut", "bad", "third"}) {
    AddImage(name, kReturnThree);
    vm_t *vm = VM_Create(name, Dispatch, 1);
    ASSERT_NE(vm, nullptr) << name;
    EXPECT_EQ(VM_Call(vm, 0), 3) << name;
  }
}

TEST_F(VmLoadTest, ImageAndMapAreReadThroughTheFileSystem) {
  FsSandbox fs;
  std::string map;
  std::vector<uint8_t> image = Assemble(kReturnThree, &map);
  WriteText(fs.Base("main/vm/fsmod.zvm"), std::string(image.begin(), image.end()));
  WriteText(fs.Base("main/vm/fsmod.map"), map);
  fs.Start({{"developer", "1"}});
  {
    PrintCapture quiet;
    VM_Startup();
  }
  VM_SetFileSource(nullptr, nullptr);

  PrintCapture capture;
  vm_t *vm = VM_Create("fsmod", Dispatch, 1);
  ASSERT_NE(vm, nullptr);
  EXPECT_TRUE(vm->fileChecked);
  EXPECT_EQ(vm->numSymbols, 1);
  EXPECT_NE(capture.Text().find("1 symbols parsed from vm/fsmod.map\n"), std::string::npos) << capture.Text();
  EXPECT_EQ(VM_Call(vm, 0), 3);
  VM_Free(vm);
  EXPECT_EQ(FS_LoadStack(), 0);  // the image and the map were given back
}

TEST_F(VmLoadTest, ImageThatFailedItsArchiveCheckIsStoppedAtItsFirstSystemCall) {
  std::vector<uint8_t> image = Assemble(Module("const 0"));
  AddFile("vm/tainted.zvm", std::string(image.begin(), image.end()), true);
  vm_t *vm;
  {
    PrintCapture quiet;
    vm = VM_Create("tainted", Dispatch, 1);
  }
  ASSERT_NE(vm, nullptr);
  EXPECT_FALSE(vm->fileChecked);
  CaughtError e = CatchError([&] { VM_Call(vm, 0); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "And it's a good night from vm.");
}

// vmMain adds one to a counter in bss and returns it.
std::string CounterModule(int litBytes) {
  return "proc vmMain 16\n"
         "  const counter\n  const counter\n  load4\n  const 1\n  add\n  store4\n"
         "  const counter\n  load4\n"
         "endproc\n"
         ".lit\n.space " + std::to_string(litBytes) + "\n.bss\ncounter: .space 4\n";
}

TEST_F(VmLoadTest, RestartResetsTheDataInPlace) {
  vm_t *vm = Create("count", CounterModule(16));
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 1);
  EXPECT_EQ(VM_Call(vm, 0), 2);
  byte *data = vm->dataBase;

  // Literals that grew within the same power of two: the data is reloaded in the
  // same segment and the old bss value is gone.
  AddImage("count", CounterModule(1000));
  {
    PrintCapture capture;
    EXPECT_EQ(VM_Restart(vm), vm);
    EXPECT_EQ(capture.Text(), "VM_Restart()\n");
  }
  EXPECT_EQ(vm->dataBase, data);
  EXPECT_EQ(VM_Call(vm, 0), 1);

  // Literals past the segment's size: the restart fails and frees the slot.
  Cvar_Set("developer", "1");
  AddImage("count", CounterModule(70000));
  PrintCapture capture;
  CaughtError e = CatchError([&] { VM_Restart(vm); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "VM_Restart failed");
  EXPECT_NE(capture.Text().find("^3Warning: ^7Data region size of vm/count.zvm not matching afterVM_Restart()\n"),
            std::string::npos);
  EXPECT_EQ(vm->name[0], '\0');
}

TEST_F(VmLoadTest, RestartRefusesAnotherJumpTableSize) {
  vm_t *vm = Create("jt", std::string(kReturnThree) + ".jtrg 0\n");
  ASSERT_NE(vm, nullptr);
  AddImage("jt", std::string(kReturnThree) + ".jtrg 0, 0\n");
  Cvar_Set("developer", "1");
  PrintCapture capture;
  CaughtError e = CatchError([&] { VM_Restart(vm); });
  EXPECT_EQ(e.text, "VM_Restart failed");
  EXPECT_NE(capture.Text().find("^3Warning: ^7Jump table size of vm/jt.zvm not matching afterVM_Restart()\n"),
            std::string::npos);
}

TEST_F(VmLoadTest, SymbolMapKeepsCodeEntriesInFileOrder) {
  const std::string program = "proc vmMain 8\nnop\nconst 2\nnop\nconst 3\nadd\nendproc\n";
  Cvar_Set("developer", "1");
  // A symbol's value is its instruction's place in the code: a byte offset of
  // the image for the interpreter, of the machine code for compiled modules.
  for (vmExecutor_t executor : {EXEC_INTERPRETER, EXEC_COMPILED}) {
    UseExecutor(executor);
    AddImage("sym", program);
    AddFile("vm/sym.map", "1 2 data_label\n0 3 foo\n0 ffffffff bar\n0 0x1 baz\n2 0 lit_label\n");
    vm_t *vm;
    std::string text;
    {
      PrintCapture capture;
      vm = VM_Create("sym", Dispatch, 1);
      text = capture.Text();
    }
    ASSERT_NE(vm, nullptr);
    EXPECT_NE(text.find("3 symbols parsed from vm/sym.map\n"), std::string::npos);
    ASSERT_EQ(vm->numSymbols, 3);
    const intptr_t base = executor == EXEC_INTERPRETER ? 0 : (intptr_t)vm->codeBase;
    const vmSymbol_t *s = vm->symbols;
    EXPECT_STREQ(s->name, "foo");
    EXPECT_EQ(s->value, vm->instructionPointers[3] - base);  // instruction 3
    if (executor == EXEC_INTERPRETER) EXPECT_EQ(s->value, 11);  // enter and const are 5 bytes
    s = s->next;
    EXPECT_STREQ(s->name, "bar");
    EXPECT_EQ(s->value, -1);  // outside the code: kept as it is
    s = s->next;
    EXPECT_STREQ(s->name, "baz");
    EXPECT_EQ(s->value, vm->instructionPointers[1] - base);
    if (executor == EXEC_INTERPRETER) EXPECT_EQ(s->value, 5);
    EXPECT_EQ(s->next, nullptr);
    EXPECT_LT(s->value, vm->symbols->value);  // instruction 1 comes before 3
    EXPECT_EQ(VM_Call(vm, 0), 5);
    VM_Free(vm);
    Hunk_Clear();
  }
}

TEST_F(VmLoadTest, SymbolMapProblemsArePrintedAndTheModuleStillLoads) {
  Cvar_Set("developer", "1");
  struct {
    const char *map;  // null: no map file
    const char *text;
    int symbols;
  } cases[] = {
      {nullptr, "Couldn't load symbol file: vm/sym.map\n", 0},
      {"0 1 first\n0 2\n", "WARNING: incomplete line at end of file\n", 1},
      {"0 1 first\n0\n", "WARNING: incomplete line at end of file\n", 1},
  };
  for (const auto &c : cases) {
    AddImage("sym", kReturnThree);
    if (c.map) AddFile("vm/sym.map", c.map);
    else RemoveFile("vm/sym.map");
    PrintCapture capture;
    vm_t *vm = VM_Create("sym", Dispatch, 1);
    ASSERT_NE(vm, nullptr);
    EXPECT_NE(capture.Text().find(c.text), std::string::npos) << capture.Text();
    EXPECT_EQ(vm->numSymbols, c.symbols);
    EXPECT_EQ(VM_Call(vm, 0), 3);
    VM_Free(vm);
    Hunk_Clear();
  }
  // Without developer no map is read at all.
  Cvar_Set("developer", "0");
  AddFile("vm/sym.map", "0 1 first\n");
  vm_t *vm = Create("sym", kReturnThree);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->numSymbols, 0);
}

TEST_F(VmLoadTest, ProfileCountsCallsPerSymbolAndResetsThem) {
  // The interpreter counts calls; compiled code does not.
  UseExecutor(EXEC_INTERPRETER);
  Cvar_Set("developer", "1");
  AddImage("prof",
           "proc vmMain 8\n"
           "  call foo\n  pop\n  call foo\n  pop\n  call bar\n  pop\n  call foo\n"
           "endproc\n"
           "proc foo 8\n  const 1\nendproc\n"
           "proc bar 8\n  const 2\nendproc\n",
           true);
  vm_t *vm;
  {
    PrintCapture quiet;
    vm = VM_Create("prof", Dispatch, 1);
  }
  ASSERT_NE(vm, nullptr);
  ASSERT_EQ(vm->numSymbols, 3);
  EXPECT_EQ(VM_Call(vm, 0), 1);

  PrintCapture capture;
  VM_VmProfile_f();
  EXPECT_EQ(capture.Text(),
            " 0%         0 vmMain\n"
            "25%         1 bar\n"
            "75%         3 foo\n"
            "            4 total\n");
  capture.Clear();
  VM_VmProfile_f();
  EXPECT_EQ(capture.Text(),
            " 0%         0 vmMain\n"
            " 0%         0 foo\n"
            " 0%         0 bar\n"
            "            0 total\n");
}

}  // namespace
