#include "support/xvfb_display.h"

#include "support/loopback_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

static pid_t SpawnWith(const std::vector<std::string> &argv, const std::string &display, int inputFd, int keepFd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  int null = open("/dev/null", O_RDWR);
  dup2(inputFd >= 0 ? inputFd : null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (int fd = 3; fd < 1024; fd++) {
    if (fd != keepFd) close(fd);
  }
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

XvfbDisplay::XvfbDisplay() {
  int ready[2];
  if (pipe(ready) < 0) return;
  // -noreset: by default the server resets when its last client leaves and refuses
  // connections meanwhile, and SDL opens and closes a display to probe it before it
  // opens it for good.
  pid_ = SpawnWith({"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"},
                   "", -1, ready[1]);
  close(ready[1]);
  // The server writes its display number once it accepts clients.
  std::string number;
  struct pollfd p = {ready[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 100) > 0) {
      char c;
      if (read(ready[0], &c, 1) != 1) break;
      number += c;
    }
  }
  close(ready[0]);
  if (number.find('\n') == std::string::npos) {
    StopChild(pid_);
    pid_ = -1;
    return;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ > 0) StopChild(pid_);
}

pid_t XvfbDisplay::Spawn(const std::vector<std::string> &argv, const std::string &input) const {
  int in[2];
  if (pipe(in) < 0) return -1;
  const pid_t pid = SpawnWith(argv, name_, in[0], -1);
  close(in[0]);
  if (!input.empty() && write(in[1], input.data(), input.size()) != (ssize_t)input.size()) {
    // the program left early; its exit tells the caller
  }
  close(in[1]);
  return pid;
}

int XvfbDisplay::Run(const std::vector<std::string> &argv, const std::string &input) const {
  const pid_t pid = Spawn(argv, input);
  if (pid < 0) return -1;
  for (int i = 0; i < 1000; i++) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopChild(pid);
  return -1;
}
