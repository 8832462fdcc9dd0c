// The engine program of this build run as a separate process for tests: a scratch
// home of its own, its console fed through a pipe and everything it prints
// collected in a file. The destructor quits it and, if it does not end in time,
// kills it by its pid. ServerProcess and ClientProcess start it in their roles.
#ifndef SUPPORT_ENGINE_PROCESS_H
#define SUPPORT_ENGINE_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// What a test may change in how the process starts: environment entries
// ("NAME=value", each in place of the role's own of that name) and a command the
// program runs under (its words, then the program's path and arguments), such as
// a private mount namespace. The command must end in an exec of the program, so
// that the pid stays the engine's.
struct ProcessOptions {
  std::vector<std::string> env;
  std::vector<std::string> launcher;
};

class EngineProcess {
 public:
  virtual ~EngineProcess();
  EngineProcess(const EngineProcess &) = delete;
  EngineProcess &operator=(const EngineProcess &) = delete;

  // The scratch home root; the game folder is Home() + "/testgame".
  std::string Home() const { return dir_ + "/home"; }
  pid_t Pid() const { return pid_; }

  // One console line.
  void Console(const std::string &line);
  // Everything printed so far.
  std::string Log() const;
  // Waits up to timeoutMsec for text to appear after byte offset `from` of the log;
  // the offset just past it, or std::string::npos.
  size_t WaitFor(const std::string &text, int timeoutMsec = 5000, size_t from = 0) const;
  // Occurrences of text in the log.
  int Count(const std::string &text) const;
  // Quits and waits; the exit code, or -1 when it had to be killed.
  int Stop();
  // Waits up to timeoutMsec for the process to end by itself; its exit code, or -2
  // while it still runs (or -1 when it ended by a signal). Once it has ended, the
  // same code again.
  int WaitForExit(int timeoutMsec);

 protected:
  EngineProcess() = default;
  // Starts the engine with these arguments after the common ones (roots, game
  // folder, loopback network on a port the system picks, developer prints), and
  // with the extra environment; prepare fills the scratch home first.
  bool Spawn(const std::vector<std::string> &args, const std::vector<std::string> &env,
             const std::function<void(const std::string &home)> &prepare, const ProcessOptions &options = {});

 private:
  pid_t pid_ = -1;
  int console_ = -1;
  std::string dir_;
  int exitCode_ = -1;
  void Reap(int status);
};

#endif
