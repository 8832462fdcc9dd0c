/*
 * Binds two loopback UDP sockets and answers master server requests on a background thread. Serve
 * polls both sockets, strips the four-byte marker and hands the text to Answer, which records it
 * and replies to the sender through SendFrom. The records, the script and the news are shared with
 * the test's thread under lock_. Answer reads the script and the news when a request arrives, so a
 * test sets them before it triggers the request.
 */
#include "support/master_standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

static const char kMarker[] = "\xff\xff\xff\xff";
// Kept apart from sizeof(kMarker), which is 5 because it counts the literal's terminating NUL.
static const int kMarkerLength = 4;

static int OpenLoopbackSocket(int *port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(a);
  // The port is still 0 from the memset, so bind picks one and getsockname reads back which.
  if (bind(fd, (sockaddr *)&a, sizeof(a)) < 0 || getsockname(fd, (sockaddr *)&a, &length) < 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

MasterStandIn::MasterStandIn() {
  socket_ = OpenLoopbackSocket(&port_);
  other_ = OpenLoopbackSocket(&otherPort_);
  // With a socket missing, thread_ stays unjoinable and the destructor skips the join.
  if (Running()) thread_ = std::thread(&MasterStandIn::Serve, this);
}

MasterStandIn::~MasterStandIn() {
  // The thread must end before its sockets are closed; it looks at stop_ again after a poll of at
  // most 20 ms.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) close(socket_);
  if (other_ >= 0) close(other_);
}

std::vector<int> MasterStandIn::Servers() const {
  std::lock_guard<std::mutex> hold(lock_);
  return servers_;
}

bool MasterStandIn::WaitForServers(size_t count, int timeoutMsec) const {
  std::unique_lock<std::mutex> hold(lock_);
  // The condition is tested before the first wait, so servers recorded earlier count too.
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMsec), [&] { return servers_.size() >= count; });
}

static bool IsCommand(const std::string &text, const std::string &command) {
  if (text.compare(0, command.size(), command) != 0) return false;
  // The next character must end the word: "getserversExt" is not the command "getservers". strchr
  // also matches a NUL there.
  return text.size() == command.size() || strchr(" \\\n", text[command.size()]);
}

std::vector<std::string> MasterStandIn::Requests(const std::string &command) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> found;
  for (const std::string &r : requests_) {
    if (IsCommand(r, command)) found.push_back(r);
  }
  return found;
}

bool MasterStandIn::WaitForRequests(const std::string &command, size_t count, int timeoutMsec) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMsec);
  do {
    // Requests takes lock_ itself, so this loop must not hold it. The do-while checks once even
    // with a timeout of 0.
    if (Requests(command).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

int MasterStandIn::ServerPacketsSent() const {
  std::lock_guard<std::mutex> hold(lock_);
  return serverPacketsSent_;
}

void MasterStandIn::ScriptServers(const std::vector<std::string> &packets, bool fromOther) {
  std::lock_guard<std::mutex> hold(lock_);
  script_ = packets;
  scriptFromOther_ = fromOther;
}

void MasterStandIn::SetMotd(const std::string &news, MotdAnswer how) {
  std::lock_guard<std::mutex> hold(lock_);
  news_ = news;
  motd_ = how;
}

std::string MasterStandIn::Entry4(const unsigned char ip[4], int port) {
  std::string e = "\\";
  e.append((const char *)ip, 4);
  // High byte first: port 8080 is 0x1F90 and gives the bytes 0x1F, 0x90.
  e += (char)(port >> 8);
  e += (char)(port & 0xff);
  return e;
}

std::string MasterStandIn::Entry6(const unsigned char ip6[16], int port) {
  std::string e = "/";
  e.append((const char *)ip6, 16);
  e += (char)(port >> 8);
  e += (char)(port & 0xff);
  return e;
}

void MasterStandIn::SendFrom(int socket, const std::string &text, const void *to, unsigned toLength) {
  std::string packet = std::string(kMarker, kMarkerLength) + text;
  if (sendto(socket, packet.data(), packet.size(), 0, (const sockaddr *)to, toLength) < 0) {
    // a lost answer shows as a test that waits in vain
  }
}

void MasterStandIn::Answer(const std::string &text, const void *from, unsigned fromLength) {
  // Held through the sends as well, so ServerPacketsSent never sees a half-sent script.
  std::unique_lock<std::mutex> hold(lock_);
  requests_.push_back(text);
  if (IsCommand(text, "heartbeat")) {
    int port = ntohs(((const sockaddr_in *)from)->sin_port);
    bool known = false;
    for (int p : servers_) known = known || p == port;
    // 22 is the length of "heartbeat Cindermarrow". A text with "-dead" adds no server and a known
    // port is not listed twice, but both are kept in requests_.
    if (text.compare(0, 22, "heartbeat Cindermarrow") == 0 && text.find("-dead") == std::string::npos && !known) {
      servers_.push_back(port);
    }
  } else if (IsCommand(text, "getserversExt")) {
    std::vector<std::string> packets = script_;
    if (packets.empty()) {
      std::string reply = "getserversExtResponse";
      const unsigned char loopback[4] = {127, 0, 0, 1};
      for (int port : servers_) reply += Entry4(loopback, port);
      // The explicit length, 4 characters and 3 NULs, keeps the string from ending at the first
      // NUL.
      reply += std::string("\\EOT\0\0\0", 7);
      packets.push_back(reply);
    }
    int socket = scriptFromOther_ ? other_ : socket_;
    for (const std::string &p : packets) {
      SendFrom(socket, p, from, fromLength);
      serverPacketsSent_++;
    }
  } else if (IsCommand(text, "getmotd") && motd_ != MOTD_SILENT) {
    size_t at = text.find("\\challenge\\");
    std::string challenge;
    if (at != std::string::npos) {
      // 11 is the length of "\challenge\". When no backslash follows the value, the count stays
      // huge and substr takes the rest of the text.
      at += 11;
      challenge = text.substr(at, text.find('\\', at) - at);
    }
    // 123 becomes 1231, so it can never equal the challenge sent.
    if (motd_ == MOTD_WRONG_CHALLENGE) challenge += "1";
    SendFrom(motd_ == MOTD_OTHER_SENDER ? other_ : socket_, "motd \\challenge\\" + challenge + "\\motd\\" + news_, from,
             fromLength);
  }
  // Unlocked first, so a woken waiter can take lock_ at once.
  hold.unlock();
  changed_.notify_all();
}

void MasterStandIn::Serve() {
  while (!stop_) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {other_, POLLIN, 0}};
    if (poll(fds, 2, 20) <= 0) continue;
    for (const pollfd &p : fds) {
      if (!(p.revents & POLLIN)) continue;
      char buffer[65536];
      sockaddr_storage from;
      socklen_t length = sizeof(from);
      ssize_t n = recvfrom(p.fd, buffer, sizeof(buffer), 0, (sockaddr *)&from, &length);
      // A failed receive gives -1, which the length test drops before memcmp reads the buffer.
      if (n < kMarkerLength || memcmp(buffer, kMarker, kMarkerLength) != 0) continue;
      std::string text(buffer + kMarkerLength, (size_t)n - kMarkerLength);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
      Answer(text, &from, length);
    }
  }
}
