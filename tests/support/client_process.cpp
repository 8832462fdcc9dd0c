#include "support/client_process.h"

#include <chrono>
#include <cstdlib>
#include <thread>

ClientProcess::ClientProcess(const std::vector<std::string> &args,
                             const std::function<void(const std::string &home)> &prepare) {
  if (!Spawn(args, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, prepare)) return;
  started_ = WaitFor("--- Common Initialization Complete ---", 20000) != std::string::npos;
}

int ClientProcess::State(int timeoutMsec) {
  size_t from = Log().size();
  Console("clientinfo");
  size_t at = WaitFor("state: ", timeoutMsec, from);
  if (at == std::string::npos || WaitFor("\n", timeoutMsec, at) == std::string::npos) return -1;
  return atoi(Log().c_str() + at);
}

bool ClientProcess::WaitForState(int state, int timeoutMsec) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMsec);
  do {
    if (State() == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}
