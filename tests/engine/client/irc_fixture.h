// What the IRC client's tests talk to, all on 127.0.0.1: a plain TCP line stream,
// a scripted server that accepts the client and is driven line by line, an IRC
// peer of the test's own, and Debian's IRC daemons (ngircd, inspircd) started on a
// free port with a configuration the test writes and stopped by their pid.
#ifndef TESTS_CLIENT_IRC_FIXTURE_H
#define TESTS_CLIENT_IRC_FIXTURE_H

#include <sys/types.h>

#include <string>

// One TCP connection read as lines. The client ends each line with "\n\r\n", so
// lines are split at LF, a CR before the LF is dropped and empty lines skipped.
class LineSocket {
 public:
  LineSocket() = default;
  ~LineSocket();
  LineSocket(const LineSocket &) = delete;
  LineSocket &operator=(const LineSocket &) = delete;

  bool Connect(int port);
  // Takes over a connected socket.
  void Adopt(int fd);
  bool Open() const { return fd_ >= 0; }
  bool Send(const std::string &bytes);
  // The next line within msec, or false.
  bool ReadLine(std::string *line, int msec = 5000);
  // Reads lines until one holds text (which it returns); "" after msec.
  std::string WaitFor(const std::string &text, int msec = 5000);
  // The same, returning every line read up to that one, each with its LF.
  std::string ReadUntil(const std::string &text, int msec = 5000);
  // Lines arriving within msec (all of them, to the end of the wait).
  std::string Collect(int msec);
  // Every byte received so far.
  const std::string &Raw() const { return raw_; }
  // Waits for the peer to close the connection.
  bool WaitClosed(int msec = 5000);
  void Close();

 private:
  bool Fill(int msec);
  int fd_ = -1;
  bool eof_ = false;
  std::string pending_, raw_;
};

// Listens on a free loopback port and accepts the client's connections.
class ScriptedIrcServer {
 public:
  ScriptedIrcServer();
  ~ScriptedIrcServer();
  int Port() const { return port_; }
  // The next connection within msec, or a closed socket.
  bool Accept(LineSocket *client, int msec = 5000);

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A user of the test's own on an IRC daemon.
class IrcPeer {
 public:
  // Connects and registers as nick; false when the server did not welcome it.
  bool Register(int port, const std::string &nick);
  // Joins #channel and waits for the server's confirmation.
  bool Join(const std::string &channel);
  void Say(const std::string &target, const std::string &text);
  // ngircd holds back a user's fourth line of a burst; its operator "peer" may ask
  // for relaxed flood protection.
  bool RelaxFloodProtection(const std::string &password);
  LineSocket &Socket() { return socket_; }

 private:
  LineSocket socket_;
  std::string nick_;
};

// A real IRC daemon in a scratch folder of its own.
class IrcDaemon {
 public:
  enum Kind { NGIRCD, INSPIRCD };
  explicit IrcDaemon(Kind kind);
  ~IrcDaemon();
  IrcDaemon(const IrcDaemon &) = delete;
  IrcDaemon &operator=(const IrcDaemon &) = delete;

  // Empty when the daemon is installed; else why the tests cannot run.
  static std::string Missing(Kind kind);
  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }  // kept while stopped
  void Stop();
  // Starts it again on its port.
  bool Restart();
  std::string Log() const;
  // ngircd's operator "peer" logs in with this.
  const std::string &OperatorPassword() const { return operatorPassword_; }

 private:
  bool Start(int port);
  Kind kind_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
  std::string operatorPassword_;
};

#endif
