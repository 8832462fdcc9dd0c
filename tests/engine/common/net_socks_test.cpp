// The SOCKS5 relay against a real SOCKS5 server, the dante daemon, started on
// 127.0.0.1 with a configuration written here. The user/password method checks
// the system's password files; the daemon then runs in a private mount namespace
// where a test user is bound over /etc/passwd and /etc/shadow, so the machine's
// own files are never touched.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "common/net.h"
#include "net_fixture.h"
#include "support/print_capture.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const char *const kDanted = "/usr/sbin/danted";
const char *const kUser = "cdmsocks";
const char *const kPassword = "cdm-secret";
// crypt(3) SHA-512 of kPassword with the salt "cdmsalt".
const char *const kPasswordHash =
    "$6$cdmsalt$/FVQFvRRmHby5gCtMP2OZ315D8Tq7K7Yic1PLpBBwS4IzD7cFP76pBVKGJKlbpZknz.F3d3D.kcHuRRJJ/1Gy0";

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof(buf)) ? buf : ".";
}

bool WriteFile(const std::string &path, const std::string &text) {
  std::ofstream out(path);
  out << text;
  return (bool)out;
}

// A file that cannot be opened gives an empty string, so failure messages can include a log that
// was not written.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The daemon's configuration needs a fixed number, so the kernel is asked for a free port, which
// is released again for the daemon.
int FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, (struct sockaddr *)&a, sizeof(a));
  socklen_t length = sizeof(a);
  getsockname(fd, (struct sockaddr *)&a, &length);
  close(fd);
  return ntohs(a.sin_port);
}

// Makes a real connection and drops it at once; a refused connect means the daemon is not ready
// yet.
bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)port);
  bool ok = connect(fd, (struct sockaddr *)&a, sizeof(a)) == 0;
  close(fd);
  return ok;
}

// Runs one daemon per test: StartDante, then OpenThroughDante, then RoundTrip, with TearDown
// cleaning up whatever was started, even after a failed start.
class DanteTest : public NetTest {
 protected:
  // Positive only while there is a child still to be reaped.
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;

  void TearDown() override {
    // The daemon keeps its log in the folder, so it is stopped before the folder is removed.
    StopDante();
    // The folder holds a copy of the system's password files: it never outlives the test.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    NetTest::TearDown();
  }

  // Starts the daemon; false (with the reason in why) when it cannot run here.
  bool StartDante(bool withPassword, std::string *why) {
    if (access(kDanted, X_OK) != 0) {
      *why = "danted is not installed";
      return false;
    }
    // Private mounts need root, so an ordinary user gets a skipped test instead of a failed one.
    if (withPassword && (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)) {
      *why = "the user/password method needs root and unshare for a private password file";
      return false;
    }
    // A folder of its own: the tests of this program may run side by side.
    std::string pattern = Cwd() + "/danted-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated
    // copy.
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
      *why = "cannot make a work folder";
      return false;
    }
    // Set as soon as the folder exists, so that TearDown removes it when a later step fails.
    dir_ = name.data();
    port_ = FreeTcpPort();
    std::string conf = dir_ + "/danted.conf";
    std::ostringstream c;
    // The daemon listens on loopback and passes just UDP association and its replies between
    // loopback addresses, which is all RoundTrip needs.
    c << "logoutput: " << dir_ << "/danted.log\n"
      << "internal: 127.0.0.1 port = " << port_ << "\n"
      << "external: 127.0.0.1\n"
      << "socksmethod: " << (withPassword ? "username" : "none") << "\n"
      << "clientmethod: none\n"
      << "user.privileged: root\n"
      << "user.unprivileged: nobody\n"
      << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
      << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: udpassociate udpreply }\n";
    if (!WriteFile(conf, c.str())) {
      *why = "cannot write the configuration";
      return false;
    }
    std::string pidFile = dir_ + "/danted.pid";
    std::string script;
    if (withPassword) {
      // The test user is appended to the existing entries, so the accounts named in the
      // configuration still resolve inside the namespace.
      std::string passwd = ReadFile("/etc/passwd") + kUser + ":x:65534:65534::/nonexistent:/usr/sbin/nologin\n";
      std::string shadow = ReadFile("/etc/shadow") + kUser + ":" + kPasswordHash + ":19000:0:99999:7:::\n";
      if (!WriteFile(dir_ + "/passwd", passwd) || !WriteFile(dir_ + "/shadow", shadow)) {
        *why = "cannot write the password files";
        return false;
      }
      // The copy holds the machine's password hashes, so only its owner may read it.
      chmod((dir_ + "/shadow").c_str(), 0600);
      // Chained with && so that the daemon does not start unless both mounts worked. The final
      // exec replaces the shell, so pid_ is the daemon itself and signals reach it.
      script = "mount --bind '" + dir_ + "/passwd' /etc/passwd && mount --bind '" + dir_ +
               "/shadow' /etc/shadow && exec " + kDanted + " -f '" + conf + "' -p '" + pidFile + "'";
    }

    // Everything the child needs is built before the fork.
    std::string outFile = dir_ + "/danted.out";
    pid_ = fork();
    if (pid_ == 0) {
      int log = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log >= 0) {
        // Output and errors go to a file, which is quoted when the daemon fails to start.
        dup2(log, 1);
        dup2(log, 2);
      }
      if (withPassword) {
        // Private propagation keeps the two bind mounts from showing up outside the new namespace.
        execl("/usr/bin/unshare", "unshare", "-m", "--propagation", "private", "sh", "-c", script.c_str(),
              (char *)nullptr);
      } else {
        execl(kDanted, "danted", "-f", conf.c_str(), "-p", pidFile.c_str(), (char *)nullptr);
      }
      // Reached only if exec failed. _exit skips the exit handlers copied from the test program;
      // the parent sees the early end in its wait loop.
      _exit(127);
    }
    if (pid_ < 0) {
      *why = "fork failed";
      return false;
    }
    // Bounded wait for the daemon to listen.
    for (int i = 0; i < 250; i++) {
      // 250 tries with 20 ms pauses make up the five seconds. On time-out pid_ stays set, so
      // TearDown stops the child.
      if (Listening(port_)) return true;
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped here, and its number may be reused, so it must not be signalled
        // later.
        pid_ = -1;
        *why = "danted did not start: " + ReadFile(dir_ + "/danted.out");
        return false;
      }
      usleep(20000);
    }
    *why = "danted did not listen within 5 s";
    return false;
  }

  void StopDante() {
    // Beyond skipping needless work, this keeps -1 out of kill, where it would address every
    // process the caller may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Two seconds, in steps of 10 ms, for an orderly exit; after that SIGKILL and a blocking wait
    // leave no child behind.
    for (int i = 0; i < 200; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string OpenThroughDante(const char *user, const char *password, int enabled) {
    Cvar_Set("net_socksEnabled", "1");
    Cvar_Set("net_socksServer", "127.0.0.1");
    // Uses the port chosen by StartDante, which must have succeeded first.
    Cvar_Set("net_socksPort", std::to_string(port_).c_str());
    Cvar_Set("net_socksUsername", user);
    Cvar_Set("net_socksPassword", password);
    return OpenLoopbackSockets(enabled);
  }

  // One datagram out through the relay to a peer, and the peer's answer back.
  void RoundTrip() {
    PeerSocket peer(AF_INET);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_GE(peer.fd, 0);
    Sys_SendPacket(6, "engine", peer.Address());
    Bytes got;
    int relayPort = 0;
    ASSERT_TRUE(peer.Receive(&got, 3000, &relayPort));
    EXPECT_EQ(std::string(got.begin(), got.end()), "engine");
    // The datagram came from the relay, not from the engine's own socket.
    EXPECT_NE(relayPort, NET_BoundPort(NETADR_IP));

    // The answer goes to the relay's port, and the relay wraps it in a header before passing it to
    // the engine.
    ASSERT_TRUE(peer.SendTo({'p', 'e', 'e', 'r'}, relayPort));
    byte buffer[512];
    msg_t msg;
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    netadr_t from;
    ASSERT_TRUE(WaitPacket(&from, &msg, 3000));
    // The peer's own address must come back, taken from the header, although the relay sent the
    // datagram.
    EXPECT_TRUE(NET_CompareAdr(from, peer.Address())) << NET_AddressToStringWithPort(from);
    EXPECT_EQ(msg.readCount, SOCKS_UDP_HEADER);
    EXPECT_EQ(std::string((char *)buffer + msg.readCount, (size_t)(msg.curSize - msg.readCount)), "peer");
  }
};

TEST_F(DanteTest, RelayWithoutAuthentication) {
  std::string why;
  if (!StartDante(false, &why)) GTEST_SKIP() << why;
  std::string printed = OpenThroughDante("", "", NET_ENABLEV4 | NET_DISABLEMCAST);
  // A failure shows both sides: the engine's output and the daemon's log.
  ASSERT_TRUE(NET_UsingSocks()) << printed << ReadFile(dir_ + "/danted.log");
  RoundTrip();
}

TEST_F(DanteTest, RelayWithUserAndPassword) {
  std::string why;
  if (!StartDante(true, &why)) GTEST_SKIP() << why;
  bool v6 = HaveIPv6Loopback();
  std::string printed = OpenThroughDante(kUser, kPassword, NET_ENABLEV4 | (v6 ? NET_ENABLEV6 : 0) | NET_DISABLEMCAST);
  ASSERT_TRUE(NET_UsingSocks()) << printed << ReadFile(dir_ + "/danted.log");
  // The login must not leak the password into the console text.
  EXPECT_EQ(printed.find(kPassword), std::string::npos);
  RoundTrip();

  // IPv6 never goes through the relay.
  if (!v6) return;
  PeerSocket peer6(AF_INET6);
  ASSERT_GE(peer6.fd, 0);
  Sys_SendPacket(6, "direct", peer6.Address());
  Bytes got;
  int fromPort = 0;
  ASSERT_TRUE(peer6.Receive(&got, 3000, &fromPort));
  EXPECT_EQ(std::string(got.begin(), got.end()), "direct");
  // Coming from the engine's own IPv6 port shows that the datagram went out directly.
  EXPECT_EQ(fromPort, NET_BoundPort(NETADR_IP6));
}

TEST_F(DanteTest, WrongPasswordIsRefused) {
  std::string why;
  if (!StartDante(true, &why)) GTEST_SKIP() << why;
  std::string printed = OpenThroughDante(kUser, "not-the-password", NET_ENABLEV4 | NET_DISABLEMCAST);
  // The real daemon's refusal must lead to the same message as the scripted one, with the relay
  // left unused and the password unprinted.
  EXPECT_NE(printed.find("NET_OpenSocks: authentication failed\n"), std::string::npos) << printed;
  EXPECT_FALSE(NET_UsingSocks());
  EXPECT_EQ(printed.find("not-the-password"), std::string::npos);
}

}  // namespace
