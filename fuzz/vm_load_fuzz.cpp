// Bytecode image loader: any file given as "vm/fuzz.zvm" is refused with the
// loader's own error or loaded, restarted in place and run for a bounded number of
// steps, and never read or written outside what the loader allocated. Each input
// is tried as it stands and once more behind a header made from its first bytes,
// with fields near the file's own sizes (most raw inputs fail at the magic).
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/vm.h"
#include "fuzz_support.h"

#include <vector>

static const uint8_t *fuzzImage;
static size_t fuzzSize;

static int ReadImage(const char *path, void **buffer, bool) {
  if (strcmp(path, "vm/fuzz.zvm") != 0) {
    *buffer = nullptr;
    return -1;
  }
  // An exact-size copy plus the file system's NUL, so reads past the end show.
  char *copy = (char *)malloc(fuzzSize + 1);
  memcpy(copy, fuzzImage, fuzzSize);
  copy[fuzzSize] = '\0';
  *buffer = copy;
  return (int)fuzzSize;
}

static void FreeImage(void *buffer) { free(buffer); }

static intptr_t Dispatch(intptr_t *args) { return args[1]; }

static void Init() {
  Fuzz_StartHunk("4");
  VM_Startup();
  VM_SetStepLimit(2000);  // what loads is compiled and run
  VM_SetFileSource(ReadImage, FreeImage);
}

static void TryImage(const uint8_t *data, size_t size) {
  fuzzImage = data;
  fuzzSize = size;

  static char printed[1024];
  static jmp_buf point;
  static vm_t *volatile vm;
  vm = nullptr;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  if (setjmp(point) == 0) {
    vm = VM_Create("fuzz", Dispatch, 1);
    if (vm) {
      VM_Restart(vm);
      VM_Call(vm, 0, 1, 2, 3);
    }
  } else {
    int code = Com_LastErrorCode();
    const char *text = Com_LastErrorText();
    // The header refusals are fatal by design; anything else must be a drop.
    bool headerRefusal = strstr(text, "has bad header") || strstr(text, "recognisable magic number");
    if (code != ERR_DROP && !(code == ERR_FATAL && headerRefusal)) abort();
  }
  Com_EndRedirect();
  Com_SetErrorReturn(nullptr);
  if (vm) VM_Free(vm);
  Hunk_Clear();
}

static void PutLong(std::vector<uint8_t> *out, int32_t v) {
  for (int i = 0; i < 4; i++) out->push_back((uint8_t)((uint32_t)v >> (8 * i)));
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  TryImage(data, size);

  if (size < 9) return 0;
  const bool ver2 = data[0] & 1;
  const int32_t headerSize = ver2 ? 36 : 32;
  const int32_t body = (int32_t)size - 9;
  // Small offsets and lengths around the body's size, sometimes negative.
  auto field = [&](uint8_t b, int32_t scale) { return (int32_t)(b % (scale + 16)) - 8; };
  std::vector<uint8_t> image;
  PutLong(&image, ver2 ? 0x12721445 : 0x12721444);
  PutLong(&image, field(data[1], body));                   // instructionCount
  PutLong(&image, headerSize + field(data[2], 8));         // codeOffset
  PutLong(&image, field(data[3], body));                   // codeLength
  PutLong(&image, headerSize + field(data[4], body));      // dataOffset
  PutLong(&image, field(data[5], body));                   // dataLength
  PutLong(&image, field(data[6], body));                   // litLength
  PutLong(&image, field(data[7], 255) * 1024);             // bssLength
  if (ver2) PutLong(&image, field(data[8], body));         // jtrgLength
  image.insert(image.end(), data + 9, data + size);
  TryImage(image.data(), image.size());
  return 0;
}

FUZZ_TARGET(OneInput)
