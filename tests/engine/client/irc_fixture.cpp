/*
 * Gives tests both ends of an IRC conversation over loopback: a client, a server played by the
 * test, and real daemons run as child processes. LineSocket does the reading for all of them,
 * collecting bytes in a buffer and handing out whole lines until a deadline passes.
 * ScriptedIrcServer hands accepted connections to a LineSocket, and IrcPeer speaks the client's
 * side through one. IrcDaemon writes a configuration, spawns the daemon and registers a peer to
 * find out when it is ready. Waiting for a text uses up the lines before it, so waits must follow
 * the order of the replies.
 */
#include "irc_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "support/loopback_daemon.h"

extern char **environ;

namespace {

// The steady clock keeps deadlines right when the system time is changed during a wait.
int64_t NowMsec() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------------------
// LineSocket

LineSocket::~LineSocket() { Close(); }

// May be called repeatedly, as -1 marks a closed socket. Lines already received stay in the buffer
// and can still be read.
void LineSocket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Takes ownership of the descriptor, closing the one held before, and drops everything read from
// the old connection.
void LineSocket::Adopt(int fd) {
  Close();
  fd_ = fd;
  eof_ = false;
  pending_.clear();
  raw_.clear();
}

bool LineSocket::Connect(int port) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(port);
  // A failed connect leaves the descriptor at -1, so a later Send returns false instead of writing
  // to a dead socket.
  if (fd_ < 0 || connect(fd_, (const sockaddr *)&address, sizeof(address)) != 0) {
    Close();
    return false;
  }
  eof_ = false;
  pending_.clear();
  return true;
}

bool LineSocket::Send(const std::string &bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the other side into an error return; otherwise SIGPIPE could end the whole test process.
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += (size_t)n;
  }
  return fd_ >= 0;
}

// Waits up to msec for more bytes; false on time out or end of stream.
bool LineSocket::Fill(int msec) {
  if (fd_ < 0 || eof_) return false;
  pollfd p = {fd_, POLLIN, 0};
  // A negative time would make poll wait forever. Clamped to 0, an expired deadline still picks up
  // bytes that have already arrived.
  if (poll(&p, 1, msec < 0 ? 0 : msec) <= 0) return false;
  char buffer[4096];
  ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  pending_.append(buffer, (size_t)n);
  // pending_ shrinks as lines are read, while raw_ keeps the bytes as they came.
  raw_.append(buffer, (size_t)n);
  return true;
}

// Buffered lines are served first, even when the time is already up. CR is stripped, empty lines
// are skipped, and an unfinished line stays buffered for the next call.
bool LineSocket::ReadLine(std::string *line, int msec) {
  int64_t end = NowMsec() + msec;
  for (;;) {
    size_t lf;
    while ((lf = pending_.find('\n')) != std::string::npos) {
      std::string l = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (!l.empty()) {
        *line = l;
        return true;
      }
    }
    if (!Fill((int)(end - NowMsec()))) {
      // Fill can also fail early, for example when a signal interrupts poll, so only the end of
      // the stream or the deadline ends the wait.
      if (eof_ || NowMsec() >= end) return false;
    }
  }
}

std::string LineSocket::WaitFor(const std::string &text, int msec) {
  std::string lines = ReadUntil(text, msec);
  if (lines.empty()) return "";
  lines.pop_back();
  // The match is the last line of the block: "a\nb\n" gives "b". With a single line rfind finds
  // nothing, and npos + 1 wraps to 0, the start of the text.
  return lines.substr(lines.rfind('\n') + 1);
}

// Returns the lines up to and including the first that contains the text. On a timeout the result
// is empty and the lines read so far are gone.
std::string LineSocket::ReadUntil(const std::string &text, int msec) {
  int64_t end = NowMsec() + msec;
  std::string lines, line;
  while (ReadLine(&line, (int)(end - NowMsec()))) {
    lines += line + "\n";
    if (line.find(text) != std::string::npos) return lines;
  }
  return "";
}

// Listens for the full time unless the stream ends. The loop checks the clock itself because
// ReadLine returns buffered lines even after the deadline.
std::string LineSocket::Collect(int msec) {
  int64_t end = NowMsec() + msec;
  std::string lines, line;
  while (NowMsec() < end && ReadLine(&line, (int)(end - NowMsec()))) lines += line + "\n";
  return lines;
}

// Bytes arriving during the wait are kept, so the last lines before the close can be read
// afterwards.
bool LineSocket::WaitClosed(int msec) {
  int64_t end = NowMsec() + msec;
  while (!eof_ && NowMsec() < end) Fill((int)(end - NowMsec()));
  return eof_;
}

// ---------------------------------------------------------------------------
// ScriptedIrcServer

ScriptedIrcServer::ScriptedIrcServer() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose a free port; getsockname then tells which one it was. If any
  // step fails, port_ is left unset.
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof(address);
  if (fd_ < 0 || bind(fd_, (const sockaddr *)&address, sizeof(address)) != 0 || listen(fd_, 4) != 0 ||
      getsockname(fd_, (sockaddr *)&address, &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
}

ScriptedIrcServer::~ScriptedIrcServer() {
  if (fd_ >= 0) close(fd_);
}

// A client may connect before this is called, since the listen queue holds it. The accepted
// connection replaces whatever the LineSocket had.
bool ScriptedIrcServer::Accept(LineSocket *client, int msec) {
  pollfd p = {fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&p, 1, msec) <= 0) return false;
  int fd = accept(fd_, nullptr, nullptr);
  if (fd < 0) return false;
  client->Adopt(fd);
  return true;
}

// ---------------------------------------------------------------------------
// IrcPeer

bool IrcPeer::Register(int port, const std::string &nick) {
  nick_ = nick;
  if (!socket_.Connect(port)) return false;
  socket_.Send("NICK " + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\n");
  // Anything a server asks before the welcome (a PING cookie) is answered.
  std::string line;
  // The 5 seconds apply to each line, not to the whole registration. A ping's argument goes back
  // unchanged, so "PING :abc" is answered with "PONG :abc".
  while (socket_.ReadLine(&line, 5000)) {
    if (line.compare(0, 5, "PING ") == 0) socket_.Send("PONG " + line.substr(5) + "\r\n");
    if (line.find(" 001 ") != std::string::npos) return true;
  }
  return false;
}

// Takes the channel without its #, unlike Say, which uses the target as given.
bool IrcPeer::Join(const std::string &channel) {
  socket_.Send("JOIN #" + channel + "\r\n");
  // The end of the names list follows our JOIN.
  return !socket_.WaitFor(" 366 ").empty();
}

// Needs Register first for the nick. The operator in the ngircd configuration below is called
// peer, and the nick is sent as the operator's name, so there the nick has to be peer.
bool IrcPeer::RelaxFloodProtection(const std::string &password) {
  socket_.Send("OPER " + nick_ + " " + password + "\r\nMODE " + nick_ + " +F\r\n");
  return !socket_.WaitFor("MODE " + nick_ + " :+F").empty();
}

// A line break inside the text would end the message and start another command.
void IrcPeer::Say(const std::string &target, const std::string &text) {
  socket_.Send("PRIVMSG " + target + " :" + text + "\r\n");
}

// ---------------------------------------------------------------------------
// IrcDaemon

static const char *DaemonPath(IrcDaemon::Kind kind) {
  return kind == IrcDaemon::NGIRCD ? "/usr/sbin/ngircd" : "/usr/sbin/inspircd";
}

// An empty result means the daemon can be run; otherwise it is the reason it cannot.
std::string IrcDaemon::Missing(Kind kind) {
  if (access(DaemonPath(kind), X_OK) == 0) return "";
  return std::string(DaemonPath(kind)) + " is not installed (scripts/install-deps.sh)";
}

IrcDaemon::IrcDaemon(Kind kind) : kind_(kind) {
  char scratch[] = "/tmp/cdm_ircd_XXXXXX";
  // Without a scratch folder nothing is started, and the empty dir_ tells the destructor there is
  // nothing to remove.
  if (!mkdtemp(scratch)) return;
  dir_ = scratch;
  std::random_device random;
  // Two 32-bit numbers of 8 hex digits each, and the terminating zero.
  char password[17];
  snprintf(password, sizeof(password), "%08x%08x", random(), random());
  operatorPassword_ = password;
  // Another process can take the free port before the daemon binds it, so up to five are tried.
  // port_ is set only once a daemon answers, which Restart relies on.
  for (int attempt = 0; attempt < 5 && !Running(); attempt++) {
    int port = FreeTcpPort();
    if (port > 0 && Start(port)) port_ = port;
  }
}

IrcDaemon::~IrcDaemon() {
  // The daemon is stopped before the folder holding its files is removed.
  Stop();
  if (!dir_.empty()) {
    std::string command = "rm -rf '" + dir_ + "'";
    if (system(command.c_str()) != 0) {
      // a scratch folder left behind is no test failure
    }
  }
}

std::string IrcDaemon::Log() const { return ReadWholeFile(dir_ + "/out.log") + ReadWholeFile(dir_ + "/ircd.log"); }

bool IrcDaemon::Start(int port) {
  std::string config = dir_ + "/ircd.conf";
  std::ofstream conf(config, std::ios::trunc);
  std::vector<std::string> argv;
  if (kind_ == NGIRCD) {
    // Lookups of the peer's name and ident, and PAM, are off: nothing leaves the
    // machine and registration is at once. The default nick length (9) is too short.
    conf << "[Global]\nName = irc.cindermarrow.test\nInfo = Cindermarrow test network\n"
         << "AdminInfo1 = tests\nAdminInfo2 = tests\nAdminEMail = tests@localhost\n"
         << "Listen = 127.0.0.1\nPorts = " << port << "\nMotdPhrase = \"Welcome\"\n"
         << "[Limits]\nMaxNickLength = 15\n"
         << "[Options]\nDNS = no\nIdent = no\nPAM = no\n"
         << "[Operator]\nName = peer\nPassword = " << operatorPassword_ << "\n";
    argv = {DaemonPath(kind_), "-n", "-f", config};
  } else {
    conf << "<server name=\"irc.cindermarrow.test\" description=\"Cindermarrow test network\" network=\"cdmtest\">\n"
         << "<admin name=\"tests\" nick=\"tests\" email=\"tests@localhost\">\n"
         << "<bind address=\"127.0.0.1\" port=\"" << port << "\" type=\"clients\">\n"
         << "<connect name=\"local\" allow=\"127.0.0.1\" timeout=\"60\" pingfreq=\"120\" localmax=\"100\" "
            "globalmax=\"100\" maxconnwarn=\"no\" resolvehostnames=\"no\" useident=\"no\" limit=\"100\" "
            "threshold=\"1000\" commandrate=\"100000\">\n"
         << "<pid file=\"" << dir_ << "/ircd.pid\">\n"
         << "<log method=\"file\" type=\"* -USERINPUT -USEROUTPUT\" level=\"default\" target=\"" << dir_
         << "/ircd.log\">\n"
         << "<limits maxnick=\"15\">\n"
         << "<performance nouserdns=\"yes\">\n";
    argv = {DaemonPath(kind_), "--nofork", "--runasroot", "--config", config};
  }
  conf.close();

  std::vector<char *> argp;
  // These pointers refer into argv's strings, so argv must stay unchanged until the spawn.
  for (std::string &a : argv) argp.push_back(&a[0]);
  argp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = dir_ + "/out.log";
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps the output of earlier starts in the same log. Standard error is duplicated
  // afterwards, because descriptor 1 has to be the log by then.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    return false;
  }
  // Up when a client is welcomed: listening alone is not enough for inspircd.
  for (int i = 0; i < 100; i++) {
    int status;
    // A child that has exited is reaped here, so its pid must be forgotten: the system may give it
    // to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it could not start (the port was taken meanwhile)
      return false;
    }
    IrcPeer probe;
    // The probe is a new peer on each round, and its socket closes at the end of the round. A
    // refused connection fails at once, leaving the pause below to space the tries.
    if (probe.Register(port, "probe")) {
      probe.Socket().Send("QUIT\r\n");
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Stop();
  return false;
}

// Keeps the port, so a client can reconnect to the address it knew; the password stays the same
// too. Fails if the daemon never came up.
bool IrcDaemon::Restart() {
  Stop();
  return port_ > 0 && Start(port_);
}

void IrcDaemon::Stop() {
  StopChild(pid_);
  pid_ = -1;
}
