// The module host with bytecode modules: slots, the interface check, the shared
// system calls and their range checks, the dispatcher, nesting, and recovery after
// an error raised inside a system call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common/common.h"
#include "common/memory.h"
#include "common/vm.h"
#include "support/error_trap.h"
#include "support/print_capture.h"
#include "vm_fixture.h"

namespace {

// vmMain(number, a, b, c, d, e) makes system call number with five arguments.
const char *const kRelay =
    "proc vmMain 64\n"
    "  local 76\n  load4\n  arg 8\n"
    "  local 80\n  load4\n  arg 12\n"
    "  local 84\n  load4\n  arg 16\n"
    "  local 88\n  load4\n  arg 20\n"
    "  local 92\n  load4\n  arg 24\n"
    "  const -1\n  local 72\n  load4\n  sub\n  call\n"
    "endproc\n";

intptr_t FloatArg(float f) {
  int32_t b;
  memcpy(&b, &f, 4);
  return b;
}

float ResultFloat(intptr_t r) {
  int32_t b = (int32_t)r;
  float f;
  memcpy(&f, &b, 4);
  return f;
}

class VmHostTest : public VmTest {
 protected:
  // A relay module that has passed its interface check.
  vm_t *Relay() {
    vm_t *vm = Create("relay", kRelay);
    EXPECT_NE(vm, nullptr);
    if (vm) {
      EXPECT_EQ(VM_Call(vm, 255, 7, 1), 0);
    }
    return vm;
  }

  template <typename... Args>
  CaughtError CallFails(vm_t *vm, int command, Args... args) {
    return CatchError([&] { VM_Call(vm, command, args...); });
  }

  void WriteFloats(vm_t *vm, int address, std::initializer_list<float> values) {
    memcpy(vm->dataBase + address, values.begin(), values.size() * sizeof(float));
  }
  float FloatAt(vm_t *vm, int address) {
    float f;
    memcpy(&f, vm->dataBase + address, 4);
    return f;
  }
};

TEST_F(VmHostTest, SlotsAreFoundByNameAndLimitedToThree) {
  vm_t *game = Create("game", kRelay);
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(VM_Create("game", Dispatch, 1), game);
  EXPECT_EQ(VM_Create("GAME", Dispatch, 1), game);  // names compare without case
  ASSERT_NE(Create("cgame", kRelay), nullptr);
  ASSERT_NE(Create("ui", kRelay), nullptr);
  AddImage("fourth", kRelay);
  CaughtError e = CatchError([] { VM_Create("fourth", Dispatch, 1); });
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "VM_Create: no free vm_t");

  for (auto create : {+[] { VM_Create(nullptr, Dispatch, 1); }, +[] { VM_Create("", Dispatch, 1); },
                      +[] { VM_Create("x", nullptr, 1); }}) {
    e = CatchError(create);
    EXPECT_EQ(e.code, ERR_FATAL);
    EXPECT_EQ(e.text, "VM_Create: bad parms");
  }
  e = CatchError([] { VM_Call(nullptr, 0); });
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "VM_Call with NULL vm");
}

TEST_F(VmHostTest, FirstSystemCallMustBeTheInterfaceCheck) {
  struct {
    int number, major, minor;
    const char *text;  // "" when accepted
  } cases[] = {
      {TEST_ADD, 1, 2, "VM code must invoke a version check"},
      {TRAP_MEMSET, 0, 0, "VM code must invoke a version check"},
      {255, 7, 0, ""},
      {255, 7, 1, ""},
      {255, 7, -5, ""},
      {255, 7, 2, "Syscall ABI mismatch"},
      {255, 6, 1, "Syscall ABI mismatch"},
  };
  for (const auto &c : cases) {
    vm_t *vm = Create("relay", kRelay);
    ASSERT_NE(vm, nullptr);
    CaughtError e = CallFails(vm, c.number, c.major, c.minor);
    EXPECT_EQ(e.text, c.text) << c.number << " " << c.major << "." << c.minor;
    if (!e.raised) {
      // Open from now on, and the check may be repeated.
      EXPECT_EQ(VM_Call(vm, 255, 7, 1), 0);
      EXPECT_EQ(VM_Call(vm, TEST_ADD, 3, 4), 7);
    }
    VM_Free(vm);
    Hunk_Clear();
  }
}

TEST_F(VmHostTest, MemsetAndMemcpyStayInsideTheSegment) {
  vm_t *vm = Relay();
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, TRAP_MEMSET, 0x1000, 0x1AB, 16), 0);  // the value's low byte
  EXPECT_EQ(vm->dataBase[0x1000], 0xAB);
  EXPECT_EQ(vm->dataBase[0x100f], 0xAB);
  EXPECT_EQ(vm->dataBase[0x1010], 0);

  memcpy(vm->dataBase + 0x2000, "hello", 6);
  EXPECT_EQ(VM_Call(vm, TRAP_MEMCPY, 0x3000, 0x2000, 6), 0);
  EXPECT_STREQ((const char *)vm->dataBase + 0x3000, "hello");
  EXPECT_EQ(VM_Call(vm, TRAP_MEMCPY, 0x2002, 0x2000, 4), 0);  // overlapping
  EXPECT_STREQ((const char *)vm->dataBase + 0x2000, "hehell");

  struct {
    int number;
    intptr_t a, b, count;
    const char *text;
  } refused[] = {
      {TRAP_MEMSET, 0, 0, 0x10000, "MEMSET out of range! [0, 10000, ffff]"},  // the whole segment
      {TRAP_MEMSET, 0x10, 0, -1, "MEMSET out of range! [10, ffffffffffffffff, ffff]"},
      {TRAP_MEMSET, 0x10000, 0, 0, "MEMSET out of range! [10000, 0, ffff]"},
      {TRAP_MEMSET, -16, 0, 8, "MEMSET out of range! [fffffffffffffff0, 8, ffff]"},
      {TRAP_MEMCPY, 0xfffc, 0x2000, 4, "MEMCPY out of range!"},
      {TRAP_MEMCPY, 0x2000, 0xfffc, 4, "MEMCPY out of range!"},
      {TRAP_MEMCPY, 0x2000, 0x3000, -4, "MEMCPY out of range!"},
      {TRAP_MEMCMP, 0x2000, 0x7fffffff, 4, "MEMCMP out of range!"},
  };
  for (const auto &c : refused) {
    CaughtError e = CallFails(vm, c.number, c.a, c.b, c.count);
    EXPECT_EQ(e.code, ERR_DROP);
    EXPECT_EQ(e.text, c.text);
    ASSERT_TRUE(VM_Restart(vm));
  }
  // Everything short of the segment's last byte is accepted (the call frame
  // lives there too, and the call still returns).
  EXPECT_EQ(VM_Call(vm, TRAP_MEMSET, 0, 0, 0xffff), 0);
}

TEST_F(VmHostTest, MemcmpAndStrncpy) {
  vm_t *vm = Relay();
  ASSERT_NE(vm, nullptr);
  memcpy(vm->dataBase + 0x100, "abc", 4);
  memcpy(vm->dataBase + 0x200, "abd", 4);
  EXPECT_EQ(VM_Call(vm, TRAP_MEMCMP, 0x100, 0x200, 3), -1);
  EXPECT_EQ(VM_Call(vm, TRAP_MEMCMP, 0x200, 0x100, 3), 1);
  EXPECT_EQ(VM_Call(vm, TRAP_MEMCMP, 0x100, 0x200, 2), 0);

  memset(vm->dataBase + 0x300, 'x', 16);
  EXPECT_EQ(VM_Call(vm, TRAP_STRNCPY, 0x300, 0x100, 8), 0x300);  // the module's own address
  EXPECT_EQ(memcmp(vm->dataBase + 0x300, "abc\0\0\0\0\0x", 9), 0);
  EXPECT_EQ(VM_Call(vm, TRAP_STRNCPY, 0x300, 0x200, 2), 0x300);
  EXPECT_EQ(memcmp(vm->dataBase + 0x300, "ab", 2), 0);

  CaughtError e = CallFails(vm, TRAP_STRNCPY, 0xfffe, 0x100, 4);
  EXPECT_EQ(e.text, "STRNCPY out of range!");

  // A source without its NUL up to the segment's end is refused. Served directly:
  // during a call the program stack would occupy the segment's top.
  ASSERT_EQ(VM_Current(), vm);
  memset(vm->dataBase + 0xfff0, 'a', 16);
  intptr_t args[1 + VM_MAX_SYSCALL_ARGS] = {TRAP_STRNCPY, 0x300, 0xfff0, 4};
  e = CatchError([&] { VM_HandleSharedTrap(args); });
  EXPECT_EQ(e.text, "STRNCPY out of range!");
}

TEST_F(VmHostTest, MathCallsTakeAndGiveFloatPatterns) {
  vm_t *vm = Relay();
  ASSERT_NE(vm, nullptr);
  struct {
    int number;
    float x, y;
    float expected;
  } cases[] = {
      {TRAP_SIN, 0.5f, 0, (float)sin(0.5)},     {TRAP_COS, 0.5f, 0, (float)cos(0.5)},
      {TRAP_ASIN, 0.5f, 0, (float)asin(0.5)},   {TRAP_TAN, 0.5f, 0, (float)tan(0.5)},
      {TRAP_ATAN, 2.0f, 0, (float)atan(2.0)},   {TRAP_ATAN2, 1.0f, -1.0f, (float)atan2(1.0, -1.0)},
      {TRAP_SQRT, 2.0f, 0, (float)sqrt(2.0)},   {TRAP_FLOOR, -1.5f, 0, -2.0f},
      {TRAP_CEIL, -1.5f, 0, -1.0f},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ResultFloat(VM_Call(vm, c.number, FloatArg(c.x), FloatArg(c.y))), c.expected) << c.number;
  }
}

TEST_F(VmHostTest, VectorCallsWriteTheirOutputs) {
  vm_t *vm = Relay();
  ASSERT_NE(vm, nullptr);
  WriteFloats(vm, 0x4001, {1, 0, 0, 0, 1, 0, 0, 0, 1});  // any byte offset will do
  WriteFloats(vm, 0x4100, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(VM_Call(vm, TRAP_MATRIXMULTIPLY, 0x4001, 0x4100, 0x4200), 0);
  EXPECT_EQ(memcmp(vm->dataBase + 0x4200, vm->dataBase + 0x4100, 36), 0);

  memset(vm->dataBase, 0x77, 12);
  WriteFloats(vm, 0x5000, {0, 90, 0});
  EXPECT_EQ(VM_Call(vm, TRAP_ANGLEVECTORS, 0x5000, 0x5100, 0, 0x5200), 0);  // right skipped
  EXPECT_NEAR(FloatAt(vm, 0x5100), 0, 1e-6);
  EXPECT_NEAR(FloatAt(vm, 0x5104), 1, 1e-6);
  EXPECT_NEAR(FloatAt(vm, 0x5208), 1, 1e-6);
  EXPECT_EQ(vm->dataBase[0], 0x77);

  WriteFloats(vm, 0x6000, {0, 0, 1});
  EXPECT_EQ(VM_Call(vm, TRAP_PERPENDICULARVECTOR, 0x6100, 0x6000), 0);
  float x = FloatAt(vm, 0x6100), y = FloatAt(vm, 0x6104), z = FloatAt(vm, 0x6108);
  EXPECT_NEAR(z, 0, 1e-6);
  EXPECT_NEAR(x * x + y * y, 1, 1e-5);

  // 36 bytes written from 8 bytes before the end run over the guard bytes.
  CaughtError e = CallFails(vm, TRAP_MATRIXMULTIPLY, 0x4001, 0x4100, 0x10000 - 8);
  EXPECT_EQ(e.text, "And it's a good night from vm.");
}

TEST_F(VmHostTest, UnknownSharedNumbersAreRefused) {
  vm_t *vm = Relay();
  ASSERT_NE(vm, nullptr);
  for (int number : {13, 127, 131, 254}) {
    CaughtError e = CallFails(vm, number, 0, 0);
    EXPECT_EQ(e.text, "Bad game system trap: " + std::to_string(number));
    ASSERT_TRUE(VM_Restart(vm));
  }
}

TEST_F(VmHostTest, OtherNumbersReachTheDispatcherWithTheirArguments) {
  vm_t *vm = Relay();
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, TEST_ADD, -3, 10), 7);
  EXPECT_EQ(VM_Call(vm, TEST_RECORD, 1, -2, 3, 4, 5), 0);
  ASSERT_EQ(recorded.size(), (size_t)VM_MAX_SYSCALL_ARGS);
  EXPECT_EQ(recorded[0], 1);
  EXPECT_EQ(recorded[1], -2);  // words are sign-extended
  EXPECT_EQ(recorded[4], 5);
  memcpy(vm->dataBase + 0x700, "text", 5);
  EXPECT_EQ(VM_Call(vm, TEST_PRINT, 0x10700), 0);  // masked into the segment
  EXPECT_EQ(log, "text");
}

TEST_F(VmHostTest, BytecodeModuleSeesTheCommandAndNineArguments) {
  vm_t *vm = Create("nine",
                    "proc vmMain 64\n"
                    "  local 72\n  load4\n  const 1\n  eq ninth\n"
                    "  local 112\n  load4\n  ret\n"  // where a tenth would be
                    "ninth:\n  local 108\n  load4\n"
                    "endproc\n");
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 9);
  EXPECT_EQ(VM_Call(vm, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 0);
}

TEST_F(VmHostTest, NestedCallsStackAboveTheCallInProgress) {
  // Command 1 calls back (through a procedure) into command 2, which calls a
  // procedure of its own: neither may disturb the other's frames or returns.
  vm_t *vm = Create("nest", Module("  local 72\n  load4\n  const 2\n  eq inner\n"
                                   "  call helper\n  const 1\n  add\n  ret\n"
                                   "inner:\n  local 76\n  load4\n  arg 8\n  call triple\n") +
                                "proc helper 16\n  const 2\n  arg 8\n  const 5\n  arg 12\n  syscall 259\nendproc\n"
                                "proc triple 8\n  local 16\n  load4\n  const 3\n  muli\nendproc\n");
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 1), 16);
  EXPECT_EQ(vm->programStack, vm->dataMask + 1);
  EXPECT_EQ(vm->callLevel, 0);
  EXPECT_EQ(vm->returnDepth, 0);
  EXPECT_EQ(VM_Current(), vm);  // called from outside any module: stays current

  // A module that calls itself back without end is stopped.
  vm_t *deep = Create("deep", Module("  const 1\n  arg 8\n  syscall 259\n"));
  ASSERT_NE(deep, nullptr);
  CaughtError e = CallFails(deep, 1);
  EXPECT_EQ(e.text, "deep: calls nested too deeply");
  ASSERT_EQ(VM_Restart(deep), deep);
  EXPECT_EQ(deep->callLevel, 0);
}

TEST_F(VmHostTest, ErrorInsideASystemCallLeavesAModuleThatCanBeRestartedOrFreed) {
  const std::string listing = Module("  local 72\n  load4\n  const 1\n  ne fine\n"
                                     "  const 7\n  arg 8\n  syscall 258\n  ret\n"
                                     "fine:\n  const 11\n");
  vm_t *vm = Create("drop", listing);
  ASSERT_NE(vm, nullptr);
  CaughtError e = CallFails(vm, 1);
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "test drop 7");
  ASSERT_EQ(VM_Restart(vm), vm);
  EXPECT_EQ(vm->programStack, vm->dataMask + 1);
  EXPECT_EQ(VM_Call(vm, 0), 11);
  EXPECT_EQ(vm->programStack, vm->dataMask + 1);

  e = CallFails(vm, 1);
  EXPECT_EQ(e.text, "test drop 7");
  VM_Free(vm);
  EXPECT_EQ(VM_Current(), nullptr);
  vm = Create("drop", listing);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 11);
}

// A drop error unwinds to the frame past the call that raised it; a module the
// error did not restart goes on taking calls however many errors it raised.
TEST_F(VmHostTest, CallsCutShortByErrorsAreForgottenBackAtTheFrame) {
  vm_t *vm = Create("drop", Module("  local 72\n  load4\n  const 1\n  ne fine\n"
                                   "  const 7\n  arg 8\n  syscall 258\n  ret\n"
                                   "fine:\n  const 11\n"));
  ASSERT_NE(vm, nullptr);
  for (int i = 0; i < 2 * VM_MAX_CALL_LEVEL; i++) {
    ASSERT_EQ(CallFails(vm, 1).text, "test drop 7") << i;
    EXPECT_EQ(vm->callLevel, 1);
    VM_AbandonCalls();  // what the frame does with the error back
  }
  EXPECT_EQ(vm->callLevel, 0);
  EXPECT_EQ(vm->programStack, vm->dataMask + 1);
  EXPECT_EQ(vm->returnDepth, 0);
  EXPECT_EQ(VM_Current(), nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 11);
}

TEST_F(VmHostTest, ModuleStackIsCheckedBeforeTheHostUsesIt) {
  // A frame raised above the segment: the number's slot would lie outside.
  vm_t *vm = Create("frame", "proc vmMain 64\n  enter -0x20000\n" + std::string(kAbiCheck) + "  leave -0x20000\nendproc\n");
  ASSERT_NE(vm, nullptr);
  CaughtError e = CallFails(vm, 0);
  EXPECT_EQ(e.text, "frame: system call frame out of range");

  // The operand stack wraps for the system call's result too: with the target in
  // slot 0, the result lands in slot 0 (here the marker's own value).
  std::string pushes;
  for (int i = 0; i < 255; i++) pushes += "  push\n";
  vm = Create("wrap", Module("  const 0xdeadbeee\n  arg 8\n  const 1\n  arg 12\n" + pushes +
                             "  const -258\n  call\n  const 5\n"));
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 5);
}

TEST_F(VmHostTest, GuardBytesAreStirredInBothCopies) {
  vm_t *vm = Relay();
  ASSERT_NE(vm, nullptr);
  byte before[VM_GUARD_BYTES];
  memcpy(before, vm->guardBytes, sizeof(before));
  for (int i = 0; i < 300; i++) ASSERT_EQ(VM_Call(vm, TEST_ADD, i, 1), i + 1);
  EXPECT_EQ(memcmp(vm->guardBytes, vm->dataBase + vm->dataMask + 1, VM_GUARD_BYTES), 0);
  EXPECT_NE(memcmp(vm->guardBytes, before, sizeof(before)), 0);
  EXPECT_EQ(vm->guardBytes[0], 0);
}

TEST_F(VmHostTest, PointerTranslation) {
  EXPECT_EQ(VM_PointerFromArg(0x100), nullptr);  // no module is current
  vm_t *vm = Relay();
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_PointerFromArg(0), nullptr);
  EXPECT_EQ(VM_PointerFromArg(0x100), vm->dataBase + 0x100);
  EXPECT_EQ(VM_PointerFromArgForVM(vm, 0x10100), vm->dataBase + 0x100);
}

TEST_F(VmHostTest, VmInfoListsTheModules) {
  vm_t *vm = Relay();
  ASSERT_NE(vm, nullptr);
  UseExecutor(EXEC_INTERPRETER);
  vm_t *slow = Create("slow", kRelay);
  ASSERT_NE(slow, nullptr);
  PrintCapture capture;
  VM_VmInfo_f();
  char expected[512];
  snprintf(expected, sizeof(expected),
           "Registered virtual machines:\nrelay : compiled on load\n    code length : %7i\n"
           "    table length: %7i\n    data length :   65536\n"
           "slow : interpreted\n    code length : %7i\n"
           "    table length: %7i\n    data length :   65536\n",
           vm->codeLength, vm->instructionCount * 4, slow->codeLength, slow->instructionCount * 4);
  EXPECT_EQ(capture.Text(), expected);
}

}  // namespace
