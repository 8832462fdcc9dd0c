// A real dedicated server for tests that talk to it over the network: the engine
// program of this build on 127.0.0.1 with a port the system picks, the tests' game
// module on the default map, a scratch home of its own, its console fed through a
// pipe and everything it prints collected in a file. The destructor quits it and,
// if it does not end in time, kills it by its pid.
#ifndef SUPPORT_SERVER_PROCESS_H
#define SUPPORT_SERVER_PROCESS_H

#include "support/engine_process.h"

class ServerProcess : public EngineProcess {
 public:
  // Extra arguments come before "+map MAP" (cvars such as "+set sv_maxclients 2").
  // prepare, when given, fills the scratch home (the game folder is home +
  // "/testgame") before the server starts.
  explicit ServerProcess(const std::vector<std::string> &args = {},
                         const std::function<void(const std::string &home)> &prepare = nullptr,
                         const std::string &map = "plaza");

  bool Running() const { return port_ > 0; }
  int Port() const { return port_; }

 private:
  int port_ = 0;
};

#endif
