/*
 * Runs bytecode modules without touching the disk: listings are assembled into images, kept in a
 * map by path, and read back by the loader through the file source that SetUp installs. System
 * calls the host does not serve itself arrive in Dispatch, which answers them or leaves traces in
 * static members for the test to inspect. Since those members and the file map outlive a test,
 * SetUp resets them before each one.
 */
#include "vm_fixture.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/vm_local.h"
#include "support/print_capture.h"
#include "zvmasm.h"

// Passes 7 and 1 as the two arguments, then pops the result so that the code after it starts with
// a clean operand stack.
const char *const kAbiCheck =
    "  const 7\n"
    "  arg 8\n"
    "  const 1\n"
    "  arg 12\n"
    "  syscall 255\n"
    "  pop\n";

bool VmTest::failReads;
std::string VmTest::log;
std::vector<intptr_t> VmTest::recorded;
vm_t *VmTest::callbackTarget;
int VmTest::misaligned;

namespace {

struct memFile_t {
  std::string bytes;
  bool badCrc;
};
std::map<std::string, memFile_t> files;

// The loader's file source: a NUL-terminated copy, like the file system's reads.
int ReadMemoryFile(const char *path, void **buffer, bool checked) {
  // Raised before the lookup and the allocation, so the error leaves no buffer behind.
  if (VmTest::failReads) Com_Error(ERR_DROP, "read of %s failed", path);
  auto it = files.find(path);
  if (it == files.end()) {
    *buffer = nullptr;
    return -1;
  }
  const std::string &bytes = it->second.bytes;
  char *copy = (char *)malloc(bytes.size() + 1);
  memcpy(copy, bytes.data(), bytes.size());
  copy[bytes.size()] = '\0';
  *buffer = copy;
  int length = (int)bytes.size();
  // A bad checksum still hands over the buffer and encodes its length: 10 bytes give -12, and an
  // empty file gives -2, which stays distinct from the -1 of a missing file.
  return checked && it->second.badCrc ? -length - 2 : length;
}

void FreeMemoryFile(void *buffer) { free(buffer); }

}  // namespace

void VmTest::SetUpTestSuite() {
  Cvar_Get("dedicated", "0", 0);
  Cvar_Set("dedicated", "1");
  Cvar_Get("com_hunkMegs", DEF_HUNK_MEGS, 0);
  // The size has to be in place before Com_InitHunkMemory below sets up the hunk.
  Cvar_Set("com_hunkMegs", "16");
  PrintCapture quiet;
  Com_InitHunkMemory();
}

void VmTest::SetUp() {
  Hunk_Clear();
  Cvar_Get("developer", "0", 0);
  Cvar_Set("developer", "0");
  Cvar_Get("sv_pure", "0", 0);
  Cvar_Set("sv_pure", "0");
  {
    PrintCapture quiet;  // the commands are registered again for every test
    VM_Startup();
  }
  VM_SetFileSource(ReadMemoryFile, FreeMemoryFile);
  VM_SetStepLimit(0);
  UseExecutor(EXEC_COMPILED);
  files.clear();
  failReads = false;
  // While this is null, TEST_CALLBACK calls back into the current module.
  callbackTarget = nullptr;
  misaligned = 0;
  log.clear();
  recorded.clear();
}

void VmTest::TearDown() {
  VM_SetFileSource(nullptr, nullptr);
  VM_SetStepLimit(0);
  UseExecutor(EXEC_COMPILED);
  files.clear();
  Hunk_Clear();
}

std::vector<uint8_t> VmTest::Assemble(const std::string &listing, std::string *map) {
  zvmasmOutput_t out;
  std::string error;
  bool ok = Zvmasm_Assemble(listing, &out, &error);
  // A failed expectation does not stop the function, so the caller still receives whatever image
  // the assembler left.
  EXPECT_TRUE(ok) << error << "\n" << listing;
  if (map) *map = out.map;
  return out.image;
}

void VmTest::AddFile(const std::string &path, const std::string &bytes, bool badCrc) {
  files[path] = memFile_t{bytes, badCrc};
}

void VmTest::RemoveFile(const std::string &path) { files.erase(path); }

void VmTest::AddImage(const std::string &name, const std::string &listing, bool withMap) {
  std::string map;
  std::vector<uint8_t> image = Assemble(listing, &map);
  AddFile("vm/" + name + ".zvm", std::string(image.begin(), image.end()));
  if (withMap) AddFile("vm/" + name + ".map", map);
}

vm_t *VmTest::Create(const std::string &name, const std::string &listing) {
  AddImage(name, listing);
  PrintCapture quiet;
  return VM_Create(name.c_str(), Dispatch, 1);
}

std::string VmTest::Module(const std::string &body) {
  return std::string("proc vmMain 64\n") + kAbiCheck + body + "\nendproc\n";
}

intptr_t VmTest::Dispatch(intptr_t *args) {
  switch (args[0]) {
    case TEST_PRINT:
      // The argument is an address inside the module, so it must be translated before the host can
      // read it.
      log += (const char *)VM_PointerFromArg(args[1]);
      return 0;
    case TEST_ADD:
      return args[1] + args[2];
    case TEST_DROP:
      // Com_Error does not return, so control cannot fall into the next case.
      Com_Error(ERR_DROP, "test drop %d", (int)args[1]);
    case TEST_CALLBACK:
      return VM_Call(callbackTarget ? callbackTarget : VM_Current(), (int)args[1], args[2]);
    case TEST_RECORD:
      // Slot 0 holds the call number, so the copy starts one past it and recorded[0] is the first
      // argument.
      recorded.assign(args + 1, args + 1 + VM_MAX_SYSCALL_ARGS);
      return 0;
    case TEST_ALIGNED: {
      // The compiler lays this out on the stack assuming the calling convention's
      // alignment; a misaligned caller shows in its address.
      alignas(16) volatile char probe[16];
      probe[0] = 0;
      if ((uintptr_t)probe & 15) misaligned++;
      return args[1];
    }
    default:
      Com_Error(ERR_DROP, "test dispatcher: unknown call %d", (int)args[0]);
  }
}

void VmTest::UseExecutor(vmExecutor_t executor) {
  Cvar_Get("vm_compile", "1", 0);
  Cvar_Set("vm_compile", executor == EXEC_INTERPRETER ? "0" : "1");
  // Refusing low segments is what forces compiled code onto the base register; the vm_compile
  // value is the same for both compiled executors.
  VM_AllowLowSegments(executor != EXEC_BASE_REGISTER);
}

// The names become part of the test names, where gtest accepts only letters, digits and
// underscores and needs each to be unique.
std::string ExecutorName(const ::testing::TestParamInfo<vmExecutor_t> &info) {
  switch (info.param) {
    case EXEC_INTERPRETER: return "Interpreter";
    case EXEC_COMPILED: return "Compiled";
    default: return "BaseRegister";
  }
}
