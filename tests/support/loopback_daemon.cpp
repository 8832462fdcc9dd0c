/*
 * Stateless helpers for sockets, files and child processes; FreeTcpPort learns a port by binding
 * LoopbackAddress(0) and closing the socket again.
 */
#include "support/loopback_daemon.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons((uint16_t)port);
  return address;
}

int FreeTcpPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof(address);
  // Stays 0 when bind or getsockname fails, so callers read 0 as no port.
  int port = 0;
  if (bind(s, (const sockaddr *)&address, sizeof(address)) == 0 &&
      getsockname(s, (sockaddr *)&address, &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

std::string ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void StopChild(pid_t pid) {
  // kill with 0 or a negative pid can signal a whole process group.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  for (int i = 0; i < 500; i++) {
    // A successful waitpid also reaps the child, so no zombie is left behind.
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}
