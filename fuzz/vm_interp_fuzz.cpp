// The bytecode interpreter on generated programs: the input becomes instructions
// (with in-range static branch targets, so most programs get past preparation),
// some initial data, and a step limit. Every failure must be a drop error, and the
// run must touch nothing of the hunk but the data segment (the slack behind it
// only through a system call's write at its very end).
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/vm.h"
#include "fuzz_support.h"

static std::vector<uint8_t> image;

static int ReadImage(const char *, void **buffer, bool) {
  char *copy = (char *)malloc(image.size() + 1);
  memcpy(copy, image.data(), image.size());
  copy[image.size()] = '\0';
  *buffer = copy;
  return (int)image.size();
}

static void FreeImage(void *buffer) { free(buffer); }

// Module-kind calls translate and check their buffer as real dispatchers do.
static intptr_t Dispatch(intptr_t *args) {
  VM_CheckRange(args[1], args[2] & 0xff, "FUZZ");
  byte *p = (byte *)VM_PointerFromArg(args[1]);
  if (p && (args[2] & 0xff)) memset(p, 0x5a, (size_t)(args[2] & 0xff));
  return args[1] ^ args[2];
}

static void Put(std::vector<uint8_t> *out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

static bool OperandIsWord(int op) { return op == 3 || op == 4 || op == 8 || op == 9 || (op >= 11 && op <= 26) || op == 34; }

// Input: a data length byte, that many data bytes, then instructions of one opcode
// byte and four operand bytes each.
static void BuildImage(const uint8_t *data, size_t size) {
  size_t dataLength = size ? (data[0] & 0x3c) : 0;
  if (dataLength > size - (size ? 1 : 0)) dataLength = 0;
  const uint8_t *init = data + 1;
  const uint8_t *ins = data + 1 + dataLength;
  size_t left = size > 1 + dataLength ? size - 1 - dataLength : 0;
  int count = (int)(left / 5);
  if (count < 1) count = 1;

  std::vector<uint8_t> code;
  for (int i = 0; i < count; i++) {
    const uint8_t *p = ins + 5 * i;
    int op = left >= 5 ? p[0] % 60 : 0;
    uint32_t operand = left >= 5 ? (uint32_t)p[1] | (uint32_t)p[2] << 8 | (uint32_t)p[3] << 16 | (uint32_t)p[4] << 24 : 0;
    if (op == 1) op = 0;
    code.push_back((uint8_t)op);
    if (op >= 11 && op <= 26) operand %= (uint32_t)count;
    if (op == 3 || op == 4) operand &= 0xff;  // frames of a plausible size
    if (OperandIsWord(op)) Put(&code, operand);
    else if (op == 33) code.push_back((uint8_t)operand);
  }

  image.clear();
  const uint32_t header[9] = {0x12721445, (uint32_t)count, 36, (uint32_t)code.size(), (uint32_t)(36 + code.size()),
                              (uint32_t)dataLength, 0, 65536, 0};
  for (uint32_t v : header) Put(&image, v);
  image.insert(image.end(), code.begin(), code.end());
  image.insert(image.end(), init, init + dataLength);
}

static uint64_t Checksum(const void *p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; i++) h = (h ^ ((const byte *)p)[i]) * 1099511628211ull;
  return h;
}

static void Init() {
  Fuzz_StartHunk("4");
  VM_Startup();
  Cvar_Set("vm_compile", "0");  // the compiler has a target of its own
  VM_SetStepLimit(2000);
  VM_SetFileSource(ReadImage, FreeImage);
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  BuildImage(data, size);

  static char printed[1024];
  static jmp_buf point;
  static vm_t *volatile vm;
  static volatile uint64_t codeSum, tableSum;
  vm = nullptr;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  if (setjmp(point) == 0) {
    vm = VM_Create("fuzz", Dispatch, 1);
    if (vm) {
      vm->abiChecked = true;  // reach every system call, not just the first
      codeSum = Checksum(vm->codeBase, (size_t)vm->codeLength);
      tableSum = Checksum(vm->instructionPointers, sizeof(intptr_t) * (size_t)vm->instructionCount);
      VM_Call(vm, 1, 2, 3);
    }
  } else if (Com_LastErrorCode() != ERR_DROP) {
    abort();
  }
  Com_EndRedirect();
  Com_SetErrorReturn(nullptr);

  if (vm && vm->name[0]) {
    if (Checksum(vm->codeBase, (size_t)vm->codeLength) != codeSum) abort();
    if (Checksum(vm->instructionPointers, sizeof(intptr_t) * (size_t)vm->instructionCount) != tableSum) abort();
    const byte *slack = vm->dataBase + vm->dataMask + 1;
    for (int i = 64; i < VM_DATA_SLACK; i++) {
      if (slack[i]) abort();
    }
    VM_Free(vm);
  }
  Hunk_Clear();
  return 0;
}

FUZZ_TARGET(OneInput)
