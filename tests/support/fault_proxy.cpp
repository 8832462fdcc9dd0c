/*
 * Relays UDP datagrams between clients and one server from a single background thread, and injects
 * faults into sequenced packets on the way. The constructors open the client-facing socket and
 * start the loop in Run, which polls it together with one socket per client; Forward decides what
 * a datagram meets, and DrawnFault may park copies in heldPackets_ for the loop to send once due.
 * The peer list, held packets and random generator are used by that thread while it runs, so they
 * carry no lock, and the counters are atomic for outside readers.
 */
#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "common/net_chan.h"

namespace {

int64_t NowMsec() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

sockaddr_in Loopback(int port) {
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)port);
  return a;
}

}  // namespace

FaultProxy::FaultProxy(int serverPort, unsigned seed) : serverPort_(serverPort), random_(seed) { Start(); }

FaultProxy::FaultProxy(int serverPort, DropRule drop) : serverPort_(serverPort), drop_(std::move(drop)) { Start(); }

void FaultProxy::Start() {
  front_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local = Loopback(0);
  socklen_t length = sizeof(local);
  // Binding to port 0 lets the system pick a port, and getsockname then writes the chosen one into
  // local.
  if (front_ < 0 || bind(front_, (const sockaddr *)&local, sizeof(local)) < 0 ||
      getsockname(front_, (sockaddr *)&local, &length) < 0) {
    return;
  }
  // Run drains a socket until recvfrom fails, so a blocking socket would hang the thread there.
  fcntl(front_, F_SETFL, O_NONBLOCK);
  port_ = ntohs(local.sin_port);
  // Started last, because the thread reads front_ as soon as it runs.
  thread_ = std::thread([this] { Run(); });
}

FaultProxy::~FaultProxy() {
  // The thread must end before the sockets close, since it still polls and sends on them; its poll
  // wakes within about 5 ms.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (const Peer &p : peers_) close(p.back);
  if (front_ >= 0) close(front_);
}

void FaultProxy::Send(int fd, const sockaddr_in &to, const uint8_t *data, size_t length) {
  if (sendto(fd, data, length, 0, (const sockaddr *)&to, sizeof(to)) < 0) {
    // a full socket loses the packet, as the network would
  }
}

void FaultProxy::Forward(Peer &peer, bool toClient, const uint8_t *data, size_t length) {
  int fd = toClient ? front_ : peer.back;
  sockaddr_in to = toClient ? peer.client : Loopback(serverPort_);
  uint32_t sequence = 0;
  if (length >= 4) memcpy(&sequence, data, 4);
  if (length < 4 || sequence == 0xffffffffu) {
    Send(fd, to, data, length);
    return;
  }
  // A rule only decides, so the packet is sent further down; DrawnFault has already sent or queued
  // its copies when it returns false.
  bool lose = drop_ ? drop_(toClient, sequence & ~FRAGMENT_BIT)
                    : DrawnFault(peer, toClient, sequence, fd, to, data, length);
  if (lose) {
    lost[toClient]++;
    return;
  }
  // Counts packets, not copies: one sent twice adds 1, and a held one counts now rather than when
  // it leaves.
  passed[toClient]++;
  if (drop_) Send(fd, to, data, length);
}

// Sends the packet as the draw has it (once, twice, later); true when it is lost.
bool FaultProxy::DrawnFault(Peer &peer, bool toClient, uint32_t sequence, int fd, const sockaddr_in &to,
                            const uint8_t *data, size_t length) {
  // Fragments of one message share a sequence number, so the second arrival under the first such
  // number is dropped. Later fragments, and a resend under a new number, meet only the random
  // draw.
  if (toClient && (sequence & FRAGMENT_BIT)) {
    if (!peer.gamestate) peer.gamestate = sequence;
    if (sequence == peer.gamestate && ++peer.gamestateFragments == 2) {
      gamestateFragmentsDropped++;
      return true;
    }
  }
  // One roll picks the fate: 0.10 loses the packet, 0.22 sends it twice, 0.60 sends it once.
  double roll = std::uniform_real_distribution<double>(0, 1)(random_);
  if (roll < 0.20) {
    dropped++;
    return true;
  }
  int copies = roll < 0.25 ? 2 : 1;
  if (copies == 2) duplicated++;
  for (int i = 0; i < copies; i++) {
    // Each copy draws its own delay, so one twin can leave at once and the other later. The bytes
    // are copied because Run reuses its buffer.
    if (std::uniform_real_distribution<double>(0, 1)(random_) < 0.10) {
      held++;
      int64_t delay = std::uniform_int_distribution<int>(20, 60)(random_);
      heldPackets_.push_back({NowMsec() + delay, fd, to, std::vector<uint8_t>(data, data + length)});
    } else {
      Send(fd, to, data, length);
    }
  }
  return false;
}

// The pointer holds only until the next new client, as growing peers_ may move its elements. On
// null, Run discards the datagram uncounted.
FaultProxy::Peer *FaultProxy::PeerFor(const sockaddr_in &client) {
  for (Peer &p : peers_) {
    if (p.client.sin_port == client.sin_port && p.client.sin_addr.s_addr == client.sin_addr.s_addr) return &p;
  }
  int back = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local = Loopback(0);
  if (back < 0 || bind(back, (const sockaddr *)&local, sizeof(local)) < 0) {
    if (back >= 0) close(back);
    return nullptr;
  }
  fcntl(back, F_SETFL, O_NONBLOCK);
  peers_.push_back({client, back});
  return &peers_.back();
}

void FaultProxy::Run() {
  static thread_local uint8_t buffer[65536];
  // Bounded: the tests end it long before the hard limit.
  const int64_t limit = NowMsec() + 300000;
  while (!stop_ && NowMsec() < limit) {
    std::vector<pollfd> fds = {{front_, POLLIN, 0}};
    // Entry i belongs to peers_[i - 1]. Clients added during the pass go to the end of peers_, so
    // the mapping holds, and they are polled from the next pass.
    for (const Peer &p : peers_) fds.push_back({p.back, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 5) > 0) {
      for (size_t i = 0; i < fds.size(); i++) {
        if (!(fds[i].revents & POLLIN)) continue;
        // The cap keeps one busy socket from starving the others and the held packets.
        for (int n = 0; n < 256; n++) {
          sockaddr_in from;
          socklen_t fromLength = sizeof(from);
          ssize_t got = recvfrom(fds[i].fd, buffer, sizeof(buffer), 0, (sockaddr *)&from, &fromLength);
          if (got < 0) break;
          if (i == 0) {
            Peer *peer = PeerFor(from);
            if (peer) Forward(*peer, false, buffer, (size_t)got);
          } else {
            Forward(peers_[i - 1], true, buffer, (size_t)got);
          }
        }
      }
    }
    int64_t now = NowMsec();
    for (size_t i = 0; i < heldPackets_.size();) {
      if (heldPackets_[i].due > now) {
        i++;
        continue;
      }
      Send(heldPackets_[i].fd, heldPackets_[i].to, heldPackets_[i].bytes.data(), heldPackets_[i].bytes.size());
      heldPackets_.erase(heldPackets_.begin() + (long)i);
    }
  }
}
