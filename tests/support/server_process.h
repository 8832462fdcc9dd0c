// A real dedicated server for tests that talk to it over the network: the engine
// program of this build on 127.0.0.1 with a port the system picks, the tests' game
// module on the default map, a scratch home of its own, its console fed through a
// pipe and everything it prints collected in a file. The destructor quits it and,
// if it does not end in time, kills it by its pid.
#ifndef SUPPORT_SERVER_PROCESS_H
#define SUPPORT_SERVER_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class ServerProcess {
 public:
  // Extra arguments come before "+map plaza" (cvars such as "+set sv_maxclients 2").
  // prepare, when given, fills the scratch home (the game folder is home +
  // "/testgame") before the server starts.
  explicit ServerProcess(const std::vector<std::string> &args = {},
                         const std::function<void(const std::string &home)> &prepare = nullptr);
  ~ServerProcess();
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  bool Running() const { return port_ > 0; }
  int Port() const { return port_; }
  // The scratch home root; the game folder is Home() + "/testgame".
  std::string Home() const { return dir_ + "/home"; }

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

 private:
  pid_t pid_ = -1;
  int console_ = -1;
  int port_ = 0;
  std::string dir_;
};

#endif
