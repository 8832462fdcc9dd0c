// Bytecode kernels written with the assembler, each run compiled, interpreted and
// as its C++ twin (built at -O2 with the rest of the program): an integer hash
// loop, an insertion sort of 4096 ints, recursive Fibonacci, a float loop and a
// loop of system calls. A table at the end sets the three side by side, with the
// geometric mean of the four computing kernels' ratios; the compiled code is meant
// to stay within 2.5 times the twins on that mean (3.5 times on each), to run at
// least 10 times faster than the interpreter on each, and to make a system call
// within 5 times the twin's round trip.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "common/memory.h"
#include "common/vm.h"
#include "zvmasm.h"

namespace {

// vmMain(n) of each kernel; locals sit in the frame, n at frame + 12.
const char *const kHash =
    "proc vmMain 16\n"
    "  local 0\n  const 0x811c9dc5\n  store4\n"
    "  local 4\n  const 0\n  store4\n"
    "  jump test\n"
    "loop:\n"
    "  local 0\n  local 0\n  load4\n  local 4\n  load4\n  bxor\n  const 16777619\n  muli\n  store4\n"
    "  local 4\n  local 4\n  load4\n  const 1\n  add\n  store4\n"
    "test:\n"
    "  local 4\n  load4\n  local 28\n  load4\n  lti loop\n"
    "  local 0\n  load4\n"
    "endproc\n";

// Fills the array from a linear congruential sequence, sorts it by insertion and
// returns a checksum of the sorted order.
const char *const kSort =
    "proc vmMain 32\n"
    // x = 12345; for (i = 0; i < n; i++) { x = x * 1103515245 + 12345; a[i] = x >> 8; }
    "  local 8\n  const 12345\n  store4\n"
    "  local 0\n  const 0\n  store4\n"
    "  jump filltest\n"
    "fill:\n"
    "  local 8\n  local 8\n  load4\n  const 1103515245\n  muli\n  const 12345\n  add\n  store4\n"
    "  local 0\n  load4\n  const 2\n  lsh\n  const array\n  add\n  local 8\n  load4\n  const 8\n  rshi\n  store4\n"
    "  local 0\n  local 0\n  load4\n  const 1\n  add\n  store4\n"
    "filltest:\n"
    "  local 0\n  load4\n  local 44\n  load4\n  lti fill\n"
    // for (i = 1; i < n; i++) { x = a[i]; p = &a[i]; while (p > a && p[-1] > x) { *p = p[-1]; p--; } *p = x; }
    "  local 0\n  const 1\n  store4\n"
    "  jump outertest\n"
    "outer:\n"
    "  local 4\n  local 0\n  load4\n  const 2\n  lsh\n  const array\n  add\n  store4\n"
    "  local 8\n  local 4\n  load4\n  load4\n  store4\n"
    "  jump innertest\n"
    "inner:\n"
    "  local 4\n  load4\n  local 4\n  load4\n  const 4\n  sub\n  load4\n  store4\n"
    "  local 4\n  local 4\n  load4\n  const 4\n  sub\n  store4\n"
    "innertest:\n"
    "  local 4\n  load4\n  const array\n  leu done\n"
    "  local 4\n  load4\n  const 4\n  sub\n  load4\n  local 8\n  load4\n  gti inner\n"
    "done:\n"
    "  local 4\n  load4\n  local 8\n  load4\n  store4\n"
    "  local 0\n  local 0\n  load4\n  const 1\n  add\n  store4\n"
    "outertest:\n"
    "  local 0\n  load4\n  local 44\n  load4\n  lti outer\n"
    // checksum: h = h * 31 + a[i] over every 64th element
    "  local 12\n  const 0\n  store4\n"
    "  local 0\n  const 0\n  store4\n"
    "sum:\n"
    "  local 12\n  local 12\n  load4\n  const 31\n  muli\n"
    "  local 0\n  load4\n  const 2\n  lsh\n  const array\n  add\n  load4\n  add\n  store4\n"
    "  local 0\n  local 0\n  load4\n  const 64\n  add\n  store4\n"
    "  local 0\n  load4\n  local 44\n  load4\n  lti sum\n"
    "  local 12\n  load4\n"
    "endproc\n"
    ".bss\narray: .space 16384\n";

const char *const kFib =
    "proc vmMain 8\n"
    "  local 20\n  load4\n  arg 8\n  call fib\n"
    "endproc\n"
    "proc fib 8\n"
    "  local 16\n  load4\n  const 2\n  lti base\n"
    "  local 16\n  load4\n  const 1\n  sub\n  arg 8\n  call fib\n"
    "  local 16\n  load4\n  const 2\n  sub\n  arg 8\n  call fib\n"
    "  add\n  ret\n"
    "base:\n"
    "  local 16\n  load4\n"
    "endproc\n";

// s += x * x * 0.5; x += 0.001, n times; returns the bits of s.
const char *const kFloat =
    "proc vmMain 16\n"
    "  local 0\n  constf 0\n  store4\n"
    "  local 4\n  constf 0\n  store4\n"
    "  local 8\n  const 0\n  store4\n"
    "  jump test\n"
    "loop:\n"
    "  local 0\n  local 0\n  load4\n  local 4\n  load4\n  local 4\n  load4\n  mulf\n  constf 0.5\n  mulf\n"
    "  addf\n  store4\n"
    "  local 4\n  local 4\n  load4\n  constf 0.001\n  addf\n  store4\n"
    "  local 8\n  local 8\n  load4\n  const 1\n  add\n  store4\n"
    "test:\n"
    "  local 8\n  load4\n  local 28\n  load4\n  lti loop\n"
    "  local 0\n  load4\n"
    "endproc\n";

// acc = mix(acc, i) through system call 256, n times.
const char *const kSyscall =
    "proc vmMain 24\n"
    "  const 7\n  arg 8\n  const 1\n  arg 12\n  syscall 255\n  pop\n"
    "  local 16\n  const 1\n  store4\n"
    "  local 20\n  const 0\n  store4\n"
    "  jump test\n"
    "loop:\n"
    "  local 16\n"
    "  local 16\n  load4\n  arg 8\n  local 20\n  load4\n  arg 12\n  syscall 256\n"
    "  store4\n"
    "  local 20\n  local 20\n  load4\n  const 1\n  add\n  store4\n"
    "test:\n"
    "  local 20\n  load4\n  local 36\n  load4\n  lti loop\n"
    "  local 16\n  load4\n"
    "endproc\n";

// ---------------------------------------------------------------------------
// The C++ twins

__attribute__((noinline)) uint32_t HashTwin(int n) {
  uint32_t h = 0x811c9dc5u;
  for (int i = 0; i < n; i++) h = (h ^ (uint32_t)i) * 16777619u;
  return h;
}

int32_t sortArray[4096];

__attribute__((noinline)) int32_t SortTwin(int n) {
  int32_t *a = sortArray;
  uint32_t x = 12345;
  for (int i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    a[i] = (int32_t)x >> 8;
  }
  for (int i = 1; i < n; i++) {
    const int32_t v = a[i];
    int32_t *p = &a[i];
    while (p > a && p[-1] > v) {
      *p = p[-1];
      p--;
    }
    *p = v;
  }
  uint32_t h = 0;
  for (int i = 0; i < n; i += 64) h = h * 31u + (uint32_t)a[i];
  return (int32_t)h;
}

__attribute__((noinline)) int32_t FibTwin(int32_t n) { return n < 2 ? n : FibTwin(n - 1) + FibTwin(n - 2); }

__attribute__((noinline)) int32_t FloatTwin(int n) {
  float s = 0, x = 0;
  for (int i = 0; i < n; i++) {
    s = s + x * x * 0.5f;
    x = x + 0.001f;
  }
  int32_t bits;
  memcpy(&bits, &s, 4);
  return bits;
}

intptr_t Mix(intptr_t *args) { return (intptr_t)(int32_t)((uint32_t)args[1] * 31u ^ (uint32_t)args[2]); }

// The module dispatcher: the twin calls it through the same pointer.
intptr_t Dispatch(intptr_t *args) { return args[0] == 256 ? Mix(args) : 0; }
intptr_t (*volatile dispatchPointer)(intptr_t *) = Dispatch;

__attribute__((noinline)) int32_t SyscallTwin(int n) {
  int32_t acc = 1;
  for (int i = 0; i < n; i++) {
    intptr_t args[3] = {256, acc, i};
    acc = (int32_t)dispatchPointer(args);
  }
  return acc;
}

// ---------------------------------------------------------------------------
// Modules

std::map<std::string, std::vector<uint8_t>> images;

int ReadImage(const char *path, void **buffer, bool) {
  auto it = images.find(path);
  if (it == images.end()) {
    *buffer = nullptr;
    return -1;
  }
  char *copy = (char *)malloc(it->second.size() + 1);
  memcpy(copy, it->second.data(), it->second.size());
  *buffer = copy;
  return (int)it->second.size();
}

void FreeImage(void *buffer) { free(buffer); }

void StartHost() {
  static bool started;
  if (started) return;
  started = true;
  Cvar_Get("dedicated", "1", 0);
  Cvar_Get("com_hunkMegs", "64", 0);
  Com_InitHunkMemory();
  VM_Startup();
  VM_SetFileSource(ReadImage, FreeImage);
}

struct Kernel {
  const char *name;
  const char *listing;
  int32_t (*twin)(int);
  int n;
};

// The kernel's module, compiled or interpreted, kept while its benchmarks run.
vm_t *Module(const Kernel &kernel, bool compiled) {
  StartHost();
  static std::map<std::string, vm_t *> loaded;
  const std::string name = std::string(compiled ? "c_" : "i_") + kernel.name;
  auto it = loaded.find(name);
  if (it != loaded.end()) return it->second;
  // Three slots: free the others before taking a new one.
  for (auto &entry : loaded) VM_Free(entry.second);
  loaded.clear();
  zvmasmOutput_t out;
  std::string error;
  if (!Zvmasm_Assemble(kernel.listing, &out, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    abort();
  }
  images["vm/" + name + ".zvm"] = out.image;
  Cvar_Set("vm_compile", compiled ? "1" : "0");
  vm_t *vm = VM_Create(name.c_str(), Dispatch, 1);
  if (!vm) abort();
  vm->abiChecked = true;
  loaded[name] = vm;
  return vm;
}

enum { FORM_COMPILED, FORM_INTERPRETED, FORM_NATIVE };

const Kernel kKernels[] = {
    {"hash", kHash, [](int n) { return (int32_t)HashTwin(n); }, 1000000},
    {"sort", kSort, SortTwin, 4096},
    {"fib", kFib, FibTwin, 24},
    {"float", kFloat, FloatTwin, 1000000},
    {"syscall", kSyscall, SyscallTwin, 100000},
};

void BM_Kernel(benchmark::State &state, int kernel, int form) {
  const Kernel &k = kKernels[kernel];
  const int32_t expected = k.twin(k.n);
  vm_t *vm = form == FORM_NATIVE ? nullptr : Module(k, form == FORM_COMPILED);
  for (auto _ : state) {
    const int32_t r = vm ? (int32_t)VM_Call(vm, 0, k.n) : k.twin(k.n);
    if (r != expected) {
      state.SkipWithError("the kernel's result differs from its twin's");
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}

const char *const kForms[] = {"compiled", "interpreted", "native"};

void RegisterKernels() {
  for (int k = 0; k < (int)(sizeof(kKernels) / sizeof(kKernels[0])); k++) {
    for (int form = 0; form < 3; form++) {
      const std::string name = std::string(kKernels[k].name) + "/" + kForms[form];
      benchmark::RegisterBenchmark(name.c_str(), BM_Kernel, k, form)->Unit(benchmark::kMicrosecond);
    }
  }
}

// Prints the usual report, then the three forms of each kernel side by side.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.error_occurred) failed_ = true;
      if (run.error_occurred || run.iterations == 0) continue;
      times_[run.benchmark_name()] = run.real_accumulated_time / (double)run.iterations * 1e6;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("\n%-8s %14s %14s %14s %16s %18s\n", "kernel", "compiled us", "interpreted us", "native us",
           "compiled/native", "interpreted/compiled");
    double logCompiled = 0, logInterpreted = 0;
    int computing = 0;
    for (const Kernel &k : kKernels) {
      const double c = times_[std::string(k.name) + "/compiled"];
      const double i = times_[std::string(k.name) + "/interpreted"];
      const double n = times_[std::string(k.name) + "/native"];
      if (c <= 0 || i <= 0 || n <= 0) continue;
      printf("%-8s %14.1f %14.1f %14.1f %16.2f %18.1f\n", k.name, c, i, n, c / n, i / c);
      if (strcmp(k.name, "syscall") != 0) {
        logCompiled += std::log(c / n);
        logInterpreted += std::log(i / c);
        computing++;
      }
    }
    if (computing) {
      printf("%-8s %14s %14s %14s %16.2f %18.1f\n", "geomean", "", "", "", std::exp(logCompiled / computing),
             std::exp(logInterpreted / computing));
    }
  }
  bool Failed() const { return failed_; }

 private:
  std::map<std::string, double> times_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RegisterKernels();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.Failed() ? 1 : 0;
}
