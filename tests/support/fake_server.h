// A stand-in for a game server, for tests of the engine's client, on the test
// client's link layer: it takes the client's connectionless requests (connection
// requests decoded), answers the handshake, and sends scripted connectionless
// packets and channel messages written with the engine's message writer and
// scrambled as a server scrambles them. It listens on 127.0.0.1; a second socket
// on 127.0.0.2 plays "another sender".
#ifndef SUPPORT_FAKE_SERVER_H
#define SUPPORT_FAKE_SERVER_H

#include <cstdint>
#include <functional>
#include <string>

#include "test_client/test_client.h"

class FakeServer {
 public:
  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer &) = delete;
  FakeServer &operator=(const FakeServer &) = delete;

  bool Running() const { return main_.socket >= 0 && other_.socket >= 0; }
  int Port() const { return TC_LocalPort(&main_); }       // on 127.0.0.1
  int OtherPort() const { return TC_LocalPort(&other_); }  // on 127.0.0.2

  // One connectionless packet from the client, to either socket.
  struct Request {
    std::string bytes;  // as it came
    std::string text;   // behind the marker; a connection request decompressed
    bool toOther = false;
    int64_t time = 0;   // arrival, monotonic milliseconds
  };
  // Waits for the next one; false when none came in time. Sequenced packets are
  // passed over. The client's port is learnt from the first.
  bool Receive(Request *request, int timeoutMsec);
  // Waits for one whose first word is `command`, passing over the others.
  bool Expect(const std::string &command, Request *request, int timeoutMsec);
  // The userinfo of a connection request.
  static std::string Userinfo(const Request &request);

  // Sends to the client, from 127.0.0.1 or from 127.0.0.2.
  void SendRaw(const std::string &bytes, bool fromOther = false);
  void SendText(const std::string &text, bool fromOther = false);  // the marker, then the text
  // Answers a "getchallenge" with the challenge and the connection request with
  // "connectResponse", each from the address it came to; true once both went out
  // in time.
  bool Handshake(int challenge, int timeoutMsec);

  // One channel message: `write` adds operations behind the reliable acknowledge,
  // then the end marker goes on; it is scrambled with the server's key (the
  // client's reliable command text of that acknowledge, empty by default) and
  // sent under the next sequence.
  void SendMessage(const std::function<void(msg_t *msg)> &write, bool fromOther = false);
  int challenge = 0;
  int outgoingSequence = 1;
  int reliableAcknowledge = 0;
  std::string acknowledgedCommand;  // the client's reliable command of that acknowledge

 private:
  testClient_t main_, other_;
  int clientPort_ = 0;
};

#endif
