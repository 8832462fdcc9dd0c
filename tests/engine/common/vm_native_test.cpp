// A native module (a shared library the build makes for these tests) through the
// same interface as bytecode: creation and its choice of form, pointer-sized
// arguments both ways, the interface check, restart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cvar.h"
#include "common/memory.h"
#include "common/vm.h"
#include "support/error_trap.h"
#include "support/print_capture.h"
#include "vm_fixture.h"

namespace {

// The test module's commands (tools/zvmasm/testmodule/vmtest.cpp).
enum { CHECK_ABI = 0, SUM_ARGS = 1, PRINT = 2, ADD = 3, STRNCPY = 4, SINE = 5 };

// Its vmMain leaves 3 whatever command it is given, so a result of 3 shows that bytecode ran.
const char *const kBytecodeStandIn = "proc vmMain 8\nconst 3\nendproc\n";

// Points the engine's search path at the built test modules and keeps the modules a test makes in
// created, so that they are freed even when an assertion ends the test early.
class VmNativeTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
#ifdef CDM_TEST_MODULE_DIR
    modules = CDM_TEST_MODULE_DIR;
#else
    const char *binary = getenv("CDM_BINARY_DIR");
    ASSERT_NE(binary, nullptr) << "CDM_BINARY_DIR names the build folder";
    modules = std::string(binary) + "/testmodules";
#endif
    SetCvar("fs_basepath", modules.c_str());
    SetCvar("fs_game", "modgame");
    SetCvar("fs_libpath", "");
  }
  void TearDown() override {
    // Modules go before the path cvars are emptied and before the base fixture is torn down.
    for (vm_t *vm : created) VM_Free(vm);  // unloads the libraries
    SetCvar("fs_basepath", "");
    SetCvar("fs_game", "");
    VmTest::TearDown();
  }

  static void SetCvar(const char *name, const char *value) {
    Cvar_Get(name, "", 0);
    Cvar_Set(name, value);
  }

  // Mode 0 is the one that lets a library be chosen. Creation prints are swallowed only until the
  // inner block ends, so a test can start its own capture afterwards. Null is returned but not
  // recorded, so callers must assert on the result.
  vm_t *CreateNative(int mode = 0) {
    vm_t *vm;
    {
      PrintCapture quiet;
      vm = VM_Create("vmtest", Dispatch, mode);
    }
    if (vm) created.push_back(vm);
    return vm;
  }

  std::string modules;
  std::vector<vm_t *> created;
};

TEST_F(VmNativeTest, NativeModuleRunsWithPointerSizedArguments) {
  vm_t *vm = CreateNative();
  ASSERT_NE(vm, nullptr);
  ASSERT_NE(vm->dllHandle, nullptr);
  EXPECT_FALSE(VM_IsBytecode(vm));
  EXPECT_EQ(vm->dataMask, 0);

  // This has to be the first call: until the interface check has passed, any other command is
  // refused with a drop.
  EXPECT_EQ(VM_Call(vm, CHECK_ABI), 0);
  // All sixteen arguments arrive (a bytecode module sees nine).
  EXPECT_EQ(VM_Call(vm, SUM_ARGS, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), 136);
  // Values wider than 32 bits survive the call in and the system call out.
  const intptr_t big = (intptr_t)0x123456789LL;
  // Cut to 32 bits anywhere on the way, the sum would come back as 0x23456789, without its leading
  // 2.
  EXPECT_EQ(VM_Call(vm, ADD, big, (intptr_t)0x100000000LL), (intptr_t)0x223456789LL);
  EXPECT_EQ(VM_Call(vm, PRINT), 0);
  EXPECT_EQ(log, "hello from a native module\n");  // the dispatcher took its pointer as is
  EXPECT_EQ(VM_Call(vm, STRNCPY), 1);             // strncpy returns the module's own buffer
  float half = 0.5f;
  int32_t bits;
  // A float travels as its bit pattern in an integer argument: 0.5f goes in as 0x3f000000. The
  // result's low 32 bits are copied back the same way.
  memcpy(&bits, &half, 4);
  int32_t result = (int32_t)VM_Call(vm, SINE, bits);
  float sine;
  memcpy(&sine, &result, 4);
  EXPECT_EQ(sine, (float)sin(0.5));

  PrintCapture capture;
  VM_VmInfo_f();
  EXPECT_EQ(capture.Text(), "Registered virtual machines:\nvmtest : native\n");
}

TEST_F(VmNativeTest, NativeModuleMustPassTheInterfaceCheckFirst) {
  vm_t *vm = CreateNative();
  ASSERT_NE(vm, nullptr);
  CaughtError e = CatchError([&] { VM_Call(vm, PRINT); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "VM code must invoke a version check");
}

TEST_F(VmNativeTest, FormIsChosenByModeAndPurity) {
  // With bytecode and library both available under one name, only the settings of each case decide
  // which is taken.
  AddImage("vmtest", kBytecodeStandIn);
  struct {
    const char *what;
    int mode;
    // A null libPath or basePath stands for the real modules folder, which is known only at run
    // time.
    const char *pure, *game, *libPath, *basePath;
    bool native;
    const char *printed;  // a developer print expected, or ""
  } cases[] = {
      {"native by default", 0, "0", "modgame", "", nullptr, true, ""},
      {"fs_libpath first", 0, "0", "modgame", nullptr, "/nonexistent", true, ""},
      {"a pure server takes bytecode", 0, "1", "modgame", "", nullptr, false, ""},
      {"another mode takes bytecode", 1, "0", "modgame", "", nullptr, false, ""},
      {"no library", 0, "0", "nothere", "", nullptr, false, "Failed loading dll, trying next\n"},
      {"game folder must be plain", 0, "0", "../testmodules/modgame", "", nullptr, false,
       "Sys_LoadDll(vmtest.so): refusing a library outside its folder\n"},
  };
  SetCvar("developer", "1");
  for (const auto &c : cases) {
    SetCvar("sv_pure", c.pure);
    SetCvar("fs_game", c.game);
    SetCvar("fs_libpath", c.libPath ? c.libPath : modules.c_str());
    SetCvar("fs_basepath", c.basePath ? c.basePath : modules.c_str());
    PrintCapture capture;
    vm_t *vm = VM_Create("vmtest", Dispatch, c.mode);
    std::string text = capture.Text();
    ASSERT_NE(vm, nullptr) << c.what;
    EXPECT_EQ(vm->dllHandle != nullptr, c.native) << c.what;
    // An empty string is found in any text, so cases with "" put no condition on the prints.
    EXPECT_NE(text.find(c.printed), std::string::npos) << c.what << "\n" << text;
    if (!c.native) {
      // Command 0 tells the forms apart: the library answers its interface check with 0, the
      // bytecode with 3.
      EXPECT_EQ(VM_Call(vm, 0), 3) << c.what;
    }
    // The next case creates the same name again, so each one cleans up here. These modules stay
    // out of created, or TearDown would free them twice.
    VM_Free(vm);
    Hunk_Clear();
  }
}

TEST_F(VmNativeTest, RestartLoadsTheLibraryAgain) {
  vm_t *vm = CreateNative();
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(VM_Call(vm, CHECK_ABI), 0);
  vm_t *again;
  {
    PrintCapture quiet;
    again = VM_Restart(vm);
  }
  // Replaces the old pointer rather than adding to it, so TearDown frees the restarted module
  // once.
  created = {again};
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->dllHandle, nullptr);
  EXPECT_STREQ(again->name, "vmtest");
  EXPECT_FALSE(again->abiChecked);  // a new module: checked again
  EXPECT_EQ(VM_Call(again, CHECK_ABI), 0);
  // Arguments not passed count as zero: 1 + 2 gives 3.
  EXPECT_EQ(VM_Call(again, SUM_ARGS, 1, 2), 3);
}

}  // namespace
