// Shared set-up of the module host tests: a hunk, the host, bytecode images made
// by the assembler and handed to the loader from memory, and a dispatcher with a
// few module-kind calls.
#ifndef TESTS_VM_FIXTURE_H
#define TESTS_VM_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/vm.h"

// Module-kind calls of the test dispatcher.
enum {
  TEST_PRINT = 256,     // text address: appended to VmTest::log
  TEST_ADD = 257,       // a, b: a + b
  TEST_DROP = 258,      // n: drop error "test drop n"
  TEST_CALLBACK = 259,  // command, argument: VM_Call into callbackTarget, or else the current module
  TEST_RECORD = 260,    // records every argument slot in VmTest::recorded
  TEST_ALIGNED = 261    // n: n; counts in VmTest::misaligned a call whose stack was not 16-byte aligned
};

// What bytecode modules run on: the interpreter, or compiled code with its segment
// below 2 GB or (when that mapping is refused) addressed through a base register.
enum vmExecutor_t { EXEC_INTERPRETER, EXEC_COMPILED, EXEC_BASE_REGISTER };

// The interface check every module makes first, as listing lines for a procedure
// whose frame has at least two outgoing slots.
extern const char *const kAbiCheck;

class VmTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Assembles a listing (failing the test on an assembler error).
  static std::vector<uint8_t> Assemble(const std::string &listing, std::string *map = nullptr);
  // Makes "vm/<name>.zvm" (and, with a map, "vm/<name>.map") readable by the loader.
  static void AddFile(const std::string &path, const std::string &bytes, bool badCrc = false);
  static void AddImage(const std::string &name, const std::string &listing, bool withMap = false);
  static void RemoveFile(const std::string &path);

  // Creates a bytecode module from a listing; null when creation failed.
  vm_t *Create(const std::string &name, const std::string &listing);
  // vmMain of frame 64 that first passes the interface check, then runs body
  // (which leaves the result on the operand stack). The command is at "local 72",
  // the arguments at "local 76", "local 80", ...
  static std::string Module(const std::string &body);

  static intptr_t Dispatch(intptr_t *args);

  // Modules created from now on run on this executor (the default: compiled).
  static void UseExecutor(vmExecutor_t executor);

 public:
  static bool failReads;  // the file source raises a drop error, as a failing read
  static std::string log;
  static std::vector<intptr_t> recorded;
  static vm_t *callbackTarget;
  static int misaligned;
};

// Names the executor parameter of a parameterized test.
std::string ExecutorName(const ::testing::TestParamInfo<vmExecutor_t> &info);

#endif
