/*
 * Writes an nginx configuration into a fresh scratch folder, spawns nginx as a direct child and
 * polls its port until a connection succeeds. The constructor tries up to five ports and sets
 * port_ only after a successful start, which is what Running() reads. Stop clears both pid_ and
 * port_, and the destructor calls it before deleting the folder, because the child's logs live
 * there.
 */
#include "support/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "support/loopback_daemon.h"

extern char **environ;

namespace {

const char *const kNginx = "/usr/sbin/nginx";

bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address = LoopbackAddress(port);
  bool ok = connect(s, (const sockaddr *)&address, sizeof(address)) == 0;
  close(s);
  return ok;
}

}  // namespace

WebServer::WebServer(const std::map<std::string, std::string> &locations) {
  // mkdtemp overwrites the X's in place, so the template is a writable array. On failure dir_
  // stays empty and no server starts.
  char scratch[] = "/tmp/cdm_web_XXXXXX";
  if (!mkdtemp(scratch)) return;
  dir_ = scratch;
  mkdir((dir_ + "/tmp").c_str(), 0700);
  for (int attempt = 0; attempt < 5 && !Running(); attempt++) {
    int port = FreeTcpPort();
    if (port > 0 && Start(locations, port)) port_ = port;
  }
}

WebServer::~WebServer() {
  Stop();
  if (!dir_.empty()) {
    std::string command = "rm -rf '" + dir_ + "'";
    if (system(command.c_str()) != 0) {
      // a scratch folder left behind is no test failure
    }
  }
}

std::string WebServer::Url(const std::string &prefix) const {
  return "http://127.0.0.1:" + std::to_string(port_) + prefix;
}

std::string WebServer::Log() const { return ReadWholeFile(dir_ + "/error.log") + ReadWholeFile(dir_ + "/access.log"); }

bool WebServer::Start(const std::map<std::string, std::string> &locations, int port) {
  // One process and no daemon: the pid we start is the whole server.
  std::ofstream conf(dir_ + "/nginx.conf", std::ios::trunc);
  conf << "daemon off;\nmaster_process off;\n"
       << "pid " << dir_ << "/nginx.pid;\n"
       << "error_log " << dir_ << "/error.log info;\n"
       << "events { worker_connections 64; }\n"
       << "http {\n"
       << "  access_log " << dir_ << "/access.log;\n";
  // Without these lines nginx would use its built-in temporary folders, which an ordinary user may
  // be unable to write.
  for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    conf << "  " << kind << "_temp_path " << dir_ << "/tmp/" << kind << ";\n";
  }
  conf << "  default_type application/octet-stream;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << ";\n";
  // The slash on both sides makes alias swap prefix for folder: with "/base" -> "/srv/x",
  // /base/a.txt is read from /srv/x/a.txt.
  for (const auto &location : locations) {
    conf << "    location " << location.first << "/ { alias " << location.second << "/; }\n";
  }
  conf << "  }\n}\n";
  conf.close();

  std::string prefix = dir_ + "/", config = dir_ + "/nginx.conf", errors = dir_ + "/error.log";
  std::vector<std::string> argv = {kNginx, "-p", prefix, "-c", config, "-e", errors};
  std::vector<char *> argp;
  // These pointers reach into argv's strings, so argv must stay unchanged until posix_spawn
  // returns.
  for (std::string &a : argv) argp.push_back(&a[0]);
  argp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = dir_ + "/stderr.log";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Standard output is opened first and then copied, so both streams land in stderr.log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawn(&pid_, kNginx, &actions, nullptr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    return false;
  }
  // Up to 500 tries 10 ms apart, about 5 s. The child's exit is tested before the port, since
  // another process could answer the connect.
  for (int i = 0; i < 500; i++) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it could not start (the port was taken meanwhile)
      return false;
    }
    if (Accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  return false;
}

void WebServer::Stop() {
  StopChild(pid_);
  pid_ = -1;
  port_ = 0;
}
