// A real web server for tests: Debian's nginx on 127.0.0.1 with a port of its own,
// started with a configuration the test writes into a scratch prefix (its pid, log
// and temporary files there too), serving folders under URL prefixes. The
// destructor stops it by its pid.
#ifndef SUPPORT_WEB_SERVER_H
#define SUPPORT_WEB_SERVER_H

#include <sys/types.h>

#include <map>
#include <string>

class WebServer {
 public:
  // locations: URL prefix (such as "/base") -> folder served under it.
  explicit WebServer(const std::map<std::string, std::string> &locations);
  ~WebServer();
  WebServer(const WebServer &) = delete;
  WebServer &operator=(const WebServer &) = delete;

  bool Running() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string Url(const std::string &prefix) const;
  // The error and access logs, for failure messages.
  std::string Log() const;
  void Stop();

 private:
  bool Start(const std::map<std::string, std::string> &locations, int port);
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
};

#endif
