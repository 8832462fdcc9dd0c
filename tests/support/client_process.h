// A real client for tests: the engine program of this build without `dedicated`,
// with the stand-in renderer "Mem" and the stand-in cgame of the library root,
// under SDL's dummy video and audio drivers, on 127.0.0.1 with a port the system
// picks, a scratch home of its own, its console fed through a pipe and everything
// it prints collected in a file; stopped by its pid.
#ifndef SUPPORT_CLIENT_PROCESS_H
#define SUPPORT_CLIENT_PROCESS_H

#include "support/engine_process.h"

class ClientProcess : public EngineProcess {
 public:
  // Extra arguments follow the common ones ("+set name Alice", "+connect ...").
  // prepare, when given, fills the scratch home (the game folder is home +
  // "/testgame") before the client starts.
  // With a display (an X server's ":N"), the window opens there in place of
  // SDL's dummy driver.
  explicit ClientProcess(const std::vector<std::string> &args = {},
                         const std::function<void(const std::string &home)> &prepare = nullptr,
                         const std::string &display = "", const ProcessOptions &options = {});

  // True once the client has started.
  bool Running() const { return started_; }
  // Asks for "clientinfo" and returns the connection state it prints; -1 when no
  // answer came in time.
  int State(int timeoutMsec = 5000);
  // Asks for the state until it is `state`, at most timeoutMsec.
  bool WaitForState(int state, int timeoutMsec);

 private:
  bool started_ = false;
};

#endif
