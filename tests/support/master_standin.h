// A master server for tests, on its own thread: a UDP socket on 127.0.0.1 at a
// port the system picks, and a second one that plays "another port". It records
// the servers whose heartbeat came ("heartbeat Cindermarrow") and every request,
// answers "getserversExt" with the recorded servers (or with scripted packets)
// and "getmotd" with news under the right or a wrong challenge, or from the other
// socket.
#ifndef SUPPORT_MASTER_STANDIN_H
#define SUPPORT_MASTER_STANDIN_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MasterStandIn {
 public:
  MasterStandIn();
  ~MasterStandIn();
  MasterStandIn(const MasterStandIn &) = delete;
  MasterStandIn &operator=(const MasterStandIn &) = delete;

  bool Running() const { return socket_ >= 0 && other_ >= 0; }
  int Port() const { return port_; }
  int OtherPort() const { return otherPort_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Ports of the servers (on 127.0.0.1) whose heartbeat came, in order.
  std::vector<int> Servers() const;
  bool WaitForServers(size_t count, int timeoutMsec) const;
  // The texts of the requests received whose first word is `command`.
  std::vector<std::string> Requests(const std::string &command) const;
  bool WaitForRequests(const std::string &command, size_t count, int timeoutMsec) const;
  // Packets sent so far in answer to "getserversExt".
  int ServerPacketsSent() const;

  // What answers every "getserversExt" from now on: these packets (each the text
  // after the four 0xFF bytes), in order, from the master's port or from the other
  // one. No packets: one "getserversExtResponse" of the servers with a heartbeat.
  void ScriptServers(const std::vector<std::string> &packets, bool fromOther = false);

  enum MotdAnswer { MOTD_SILENT, MOTD_RIGHT, MOTD_WRONG_CHALLENGE, MOTD_OTHER_SENDER };
  // How "getmotd" is answered: "motd \challenge\C\motd\NEWS".
  void SetMotd(const std::string &news, MotdAnswer how);

  // A master's server entry: '\' and the IPv4 address and port, high bytes first.
  static std::string Entry4(const unsigned char ip[4], int port);
  // '/' and the IPv6 address and port.
  static std::string Entry6(const unsigned char ip6[16], int port);

 private:
  void Serve();
  void Answer(const std::string &text, const void *from, unsigned fromLength);
  void SendFrom(int socket, const std::string &text, const void *to, unsigned toLength);

  int socket_ = -1, other_ = -1;
  int port_ = 0, otherPort_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<int> servers_;
  std::vector<std::string> requests_;
  std::vector<std::string> script_;
  bool scriptFromOther_ = false;
  int serverPacketsSent_ = 0;
  std::string news_;
  MotdAnswer motd_ = MOTD_SILENT;
  std::thread thread_;
};

#endif
