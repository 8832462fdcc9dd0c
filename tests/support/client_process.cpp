/*
 * Starts the engine in its client role and reads its state back as text: questions go in as
 * console lines, and answers are looked for in the log. The constructor blocks until the client
 * has started, has ended or 20 seconds have passed, so Running() is settled once it returns.
 */
#include "support/client_process.h"

#include <chrono>
#include <cstdlib>
#include <thread>

ClientProcess::ClientProcess(const std::vector<std::string> &args,
                             const std::function<void(const std::string &home)> &prepare,
                             const std::string &display, const ProcessOptions &options) {
  // The stand-in renderer of the library root; arguments may name others.
  std::vector<std::string> all = {"+set", "cl_renderer", "Mem"};
  all.insert(all.end(), args.begin(), args.end());
  const std::vector<std::string> env = display.empty()
                                          ? std::vector<std::string>{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}
                                          : std::vector<std::string>{"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"};
  if (!Spawn(all, env, prepare, options)) return;
  // A client that cannot start ends at once: no need to wait the whole time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!started_ && std::chrono::steady_clock::now() < deadline && WaitForExit(0) == -2) {
    started_ = WaitFor("--- Common Initialization Complete ---", 100) != std::string::npos;
  }
}

int ClientProcess::State(int timeoutMsec) {
  // The log still holds earlier answers, so the search starts at its present end.
  size_t from = Log().size();
  Console("clientinfo");
  size_t at = WaitFor("state: ", timeoutMsec, from);
  // The line end is awaited too, as a number may arrive in pieces: with "state: 1" written and "0"
  // still to come, atoi would give 1 in place of 10.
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
