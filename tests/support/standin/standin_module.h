// What the tests' stand-in modules (the cgame, and the ui beside it) share: the
// log each keeps through its own file system calls, and the runner behind their
// "call N ARGS..." console commands. Both reach the engine only through the
// system-call entry they were handed, by the numbers of their own module kind.
#ifndef SUPPORT_STANDIN_MODULE_H
#define SUPPORT_STANDIN_MODULE_H

#include <cstdint>

#include "zu_vm.h"

// The numbers of the calls the helpers make, in one module kind's table.
typedef struct {
  int print;
  int cvarString;  // name, buffer, size
  int argc;
  int argv;        // n, buffer, size
  int openFile;    // path, handle out, mode
  int writeFile;   // buffer, length, handle
  int closeFile;   // handle
} standinTraps_t;

class StandinModule {
 public:
  StandinModule(const char *name, const standinTraps_t &traps) : name_(name), traps_(traps) {}

  void SetEntry(vmSyscall_t entry) { syscall_ = entry; }
  vmSyscall_t Entry() const { return syscall_; }

  void Print(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  // One line in the file the cvar names (a path in the home game folder), opened
  // for appending with every write synced, so a test reads what a crash leaves;
  // nothing while the cvar is empty.
  void Log(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  void OpenLog(const char *cvarName);
  void CloseLog(void);
  bool Logging(void) const { return logFile_ > 0; }

  // Arguments of the console command being run.
  int Argc(void);
  const char *Argv(int n);  // one of four rotating buffers

  // Runs the system call the command's arguments from `first` on describe: its
  // number, then up to 15 arguments, each
  //   an integer (decimal, or hexadecimal with 0x)
  //   s:TEXT   the address of TEXT
  //   f:X      the bit pattern of the float X
  //   v:X,Y..  the address of those floats
  //   b:SIZE   the address of SIZE zeroed bytes, shown after the call
  // It prints "<name> call N = RESULT" (the result as an int and as the float of
  // its bit pattern), a line per vector with its floats as they are after the
  // call, and a line per buffer: its text up to the first NUL with bytes outside
  // printable ASCII as \xNN, then its first eight words as ints and as floats.
  void RunCall(int first);

 private:
  const char *name_;
  standinTraps_t traps_;
  vmSyscall_t syscall_ = nullptr;
  int32_t logFile_ = 0;
};

#endif
