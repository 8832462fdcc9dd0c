// A UDP proxy between clients and a server on 127.0.0.1, on a thread of its own.
// Each client gets a socket of its own towards the server, so the server sees
// them apart. Connectionless packets pass untouched: the handshake is not under
// test. Sequenced packets meet one of two kinds of faults:
// - drawn: each is lost (20%), sent twice (5%) or held back 20-60 ms so that later
//   ones overtake it (10%), from a seeded draw; and the first fragmented message to
//   each client (its gamestate) loses its second fragment;
// - fixed: the rule given picks the ones lost, by direction and channel sequence
//   (the fragment bit taken off); all others pass at once.
// Either way it counts what it passes and what it drops, each way.
#ifndef SUPPORT_FAULT_PROXY_H
#define SUPPORT_FAULT_PROXY_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

class FaultProxy {
 public:
  // True for a packet the fixed rule loses.
  typedef std::function<bool(bool toClient, uint32_t sequence)> DropRule;

  FaultProxy(int serverPort, unsigned seed);  // drawn faults
  FaultProxy(int serverPort, DropRule drop);  // fixed faults
  ~FaultProxy();
  FaultProxy(const FaultProxy &) = delete;
  FaultProxy &operator=(const FaultProxy &) = delete;

  int Port() const { return port_; }  // where clients send; 0 when it could not start

  // Sequenced packets, [0] towards the server, [1] towards the clients.
  std::atomic<int> passed[2] = {{0}, {0}};
  std::atomic<int> lost[2] = {{0}, {0}};
  // Drawn faults only: both ways together.
  std::atomic<int> dropped{0}, duplicated{0}, held{0}, gamestateFragmentsDropped{0};

 private:
  struct Peer {
    sockaddr_in client;
    int back;
    uint32_t gamestate = 0;  // sequence of its first fragmented message
    int gamestateFragments = 0;
  };
  struct Held {
    int64_t due;
    int fd;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
  };

  void Start();
  void Send(int fd, const sockaddr_in &to, const uint8_t *data, size_t length);
  void Forward(Peer &peer, bool toClient, const uint8_t *data, size_t length);
  bool DrawnFault(Peer &peer, bool toClient, uint32_t sequence, int fd, const sockaddr_in &to, const uint8_t *data,
                  size_t length);
  Peer *PeerFor(const sockaddr_in &client);
  void Run();

  int serverPort_;
  int front_ = -1;
  int port_ = 0;
  DropRule drop_;  // empty: drawn faults
  std::mt19937 random_;
  std::vector<Peer> peers_;
  std::vector<Held> heldPackets_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

#endif
