/*
 * Starts a dedicated server and takes its port from its log; port_ stays 0 on an early return, so
 * Running is false.
 */
#include "support/server_process.h"

#include <cstdlib>

ServerProcess::ServerProcess(const std::vector<std::string> &args,
                             const std::function<void(const std::string &home)> &prepare, const std::string &map) {
  std::vector<std::string> argv = {"+set", "dedicated", "1"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"+net_port", "+map", map});
  if (!Spawn(argv, {}, prepare)) return;
  size_t at = WaitFor("\"net_port\" is \"", 10000);
  if (at == std::string::npos || WaitFor("-----------------------------------\n", 10000) == std::string::npos) return;
  // at points just past the opening quote, and atoi stops at the closing one.
  port_ = atoi(Log().c_str() + at);
}
