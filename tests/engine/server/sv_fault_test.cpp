// Faults: test clients reach a real server through a small UDP proxy that loses,
// duplicates and reorders their packets both ways and drops a fragment of each
// client's first gamestate. They still reach the world, reliable commands arrive
// once each and in order both ways, accepted server times only grow, every entity
// decodes where its path puts it, and the server keeps running.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sv_sessions_fixture.h"
#include "support/server_process.h"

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

// Between the clients and the server, on a thread of its own. Each client gets a
// socket of its own towards the server, so the server sees them apart. Sequenced
// packets either way are lost (20%), sent twice (5%) or held back 20-60 ms so that
// later ones overtake them (10%). Connectionless packets pass untouched: the
// handshake is not under test, and the test client does not repeat it. The first
// fragmented message to each client, its gamestate, also loses its second
// fragment.
class FaultProxy {
 public:
  FaultProxy(int serverPort, unsigned seed) : serverPort_(serverPort), random_(seed) {
    front_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = Loopback(0);
    socklen_t length = sizeof(local);
    if (front_ < 0 || bind(front_, (const sockaddr *)&local, sizeof(local)) < 0 ||
        getsockname(front_, (sockaddr *)&local, &length) < 0) {
      return;
    }
    fcntl(front_, F_SETFL, O_NONBLOCK);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FaultProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const Peer &p : peers_) close(p.back);
    if (front_ >= 0) close(front_);
  }

  int Port() const { return port_; }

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

  void Send(int fd, const sockaddr_in &to, const uint8_t *data, size_t length) {
    if (sendto(fd, data, length, 0, (const sockaddr *)&to, sizeof(to)) < 0) {
      // a full socket loses the packet, as the network would
    }
  }

  void Forward(Peer &peer, bool toClient, const uint8_t *data, size_t length) {
    int fd = toClient ? front_ : peer.back;
    sockaddr_in to = toClient ? peer.client : Loopback(serverPort_);
    uint32_t sequence = 0;
    if (length >= 4) memcpy(&sequence, data, 4);
    if (length < 4 || sequence == 0xffffffffu) {
      Send(fd, to, data, length);
      return;
    }
    if (toClient && (sequence & FRAGMENT_BIT)) {
      if (!peer.gamestate) peer.gamestate = sequence;
      if (sequence == peer.gamestate && ++peer.gamestateFragments == 2) {
        gamestateFragmentsDropped++;
        return;
      }
    }
    double roll = std::uniform_real_distribution<double>(0, 1)(random_);
    if (roll < 0.20) {
      dropped++;
      return;
    }
    int copies = roll < 0.25 ? 2 : 1;
    if (copies == 2) duplicated++;
    for (int i = 0; i < copies; i++) {
      if (std::uniform_real_distribution<double>(0, 1)(random_) < 0.10) {
        held++;
        int64_t delay = std::uniform_int_distribution<int>(20, 60)(random_);
        heldPackets_.push_back({NowMsec() + delay, fd, to, std::vector<uint8_t>(data, data + length)});
      } else {
        Send(fd, to, data, length);
      }
    }
  }

  Peer *PeerFor(const sockaddr_in &client) {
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

  void Run() {
    static uint8_t buffer[65536];
    // Bounded: the test ends it long before the hard limit.
    const int64_t limit = NowMsec() + 300000;
    while (!stop_ && NowMsec() < limit) {
      std::vector<pollfd> fds = {{front_, POLLIN, 0}};
      for (const Peer &p : peers_) fds.push_back({p.back, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 5) > 0) {
        for (size_t i = 0; i < fds.size(); i++) {
          if (!(fds[i].revents & POLLIN)) continue;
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

  int serverPort_;
  int front_ = -1;
  int port_ = 0;
  std::mt19937 random_;
  std::vector<Peer> peers_;
  std::vector<Held> heldPackets_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ServerFaultTest, LossDuplicationAndReorderingLeaveSessionsWhole) {
  const int kClients = 6, kPaths = 200, kCommands = 20;
  ServerProcess server({"+set", "sv_maxclients", "8", "+set", "sv_floodProtect", "0", "+set", "testgame_mode",
                        "paths", "+set", "testgame_paths", std::to_string(kPaths)});
  ASSERT_TRUE(server.Running()) << server.Log();
  // A configstring that makes the gamestate go in several fragments.
  server.Console("testgame_cs 20 1500");
  server.Console("testgame_frames");
  ASSERT_NE(server.WaitFor("frames, level time"), std::string::npos);

  FaultProxy proxy(server.Port(), 20240518);
  ASSERT_GT(proxy.Port(), 0);

  std::vector<int> lastTime(kClients, -1);
  int mismatches = 0, backwards = 0;
  std::string firstMismatch;
  auto onSnapshot = [&](int i, tcSession_t *s) {
    if (s->snap.serverTime <= lastTime[i]) backwards++;
    lastTime[i] = s->snap.serverTime;
    std::string why = TC_CheckPathSnapshot(s, kPaths);
    if (!why.empty() && mismatches++ == 0) firstMismatch = "client " + std::to_string(i) + ", " + why;
  };

  tcSessions_t sessions;
  for (int i = 0; i < kClients; i++) {
    sessions.push_back(std::make_unique<tcSession_t>());
    ASSERT_TRUE(TC_Connect(sessions[i].get(), proxy.Port(), "\\name\\fault" + std::to_string(i), "", 5000))
        << i << ": " << sessions[i]->error;
  }
  auto allActive = [&] {
    for (auto &s : sessions) {
      if (s->state != TC_ACTIVE) return false;
    }
    return true;
  };
  TC_PumpSessions(sessions, 45000, 10, onSnapshot, allActive);
  for (int i = 0; i < kClients; i++) {
    ASSERT_EQ(sessions[i]->state, TC_ACTIVE) << i << ": " << sessions[i]->error << sessions[i]->disconnectReason;
  }

  // Reliable commands both ways while the faults go on.
  for (int i = 0; i < kClients; i++) {
    for (int k = 0; k < kCommands; k++) {
      TC_AddReliableCommand(sessions[i].get(), "fault " + std::to_string(i) + " " + std::to_string(k));
    }
  }
  server.Console("testgame_send -1 " + std::to_string(kCommands));
  std::string lastPrint = "print \"testgame " + std::to_string(kCommands - 1) + "\n\"";
  auto allDelivered = [&] {
    for (auto &s : sessions) {
      if (s->reliableAcknowledge != s->reliableSequence) return false;
      if (s->commandLog.empty() || s->commandLog.back() != lastPrint) return false;
    }
    return true;
  };
  TC_PumpSessions(sessions, 20000, 10, onSnapshot, allDelivered);
  TC_PumpSessions(sessions, 500, 10, onSnapshot);  // a little more of everything

  std::string log = server.Log();
  for (int i = 0; i < kClients; i++) {
    const tcSession_t *s = sessions[i].get();
    EXPECT_EQ(s->state, TC_ACTIVE) << i << ": " << s->error << s->disconnectReason;
    std::vector<std::string> prints;
    for (const std::string &c : s->commandLog) {
      if (c.rfind("print \"testgame ", 0) == 0) prints.push_back(c);
    }
    ASSERT_EQ(prints.size(), (size_t)kCommands) << "client " << i;
    for (int k = 0; k < kCommands; k++) {
      EXPECT_EQ(prints[k], "print \"testgame " + std::to_string(k) + "\n\"") << "client " << i;
    }
    // The game ran each of the client's commands once, in order.
    size_t at = 0;
    for (int k = 0; k < kCommands; k++) {
      std::string line = "testgame: command " + std::to_string(s->clientNum) + " fault " + std::to_string(i) + " " +
                         std::to_string(k) + "\n";
      size_t next = log.find(line, at);
      ASSERT_NE(next, std::string::npos) << line;
      EXPECT_EQ(log.find(line, next + 1), std::string::npos) << "twice: " << line;
      at = next + line.size();
    }
  }
  EXPECT_EQ(backwards, 0) << "an accepted snapshot went back in time";
  EXPECT_EQ(mismatches, 0) << firstMismatch;
  EXPECT_GE(proxy.gamestateFragmentsDropped.load(), kClients);
  EXPECT_GT(proxy.dropped.load(), 0);
  EXPECT_GT(proxy.duplicated.load(), 0);
  EXPECT_GT(proxy.held.load(), 0);

  for (auto &s : sessions) TC_Disconnect(s.get());
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
