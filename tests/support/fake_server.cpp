#include "support/fake_server.h"

#include <poll.h>

#include <chrono>
#include <cstring>

#include "common/cmd.h"
#include "common/huffman.h"
#include "common/msg.h"
#include "common/net_chan.h"

static int64_t FS_Now(void) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FakeServer::FakeServer() {
  other_.localAddress = "127.0.0.2";
  // When either link fails to open, both are closed.
  if (!TC_Open(&main_, 0) || !TC_Open(&other_, 0)) {
    TC_Close(&main_);
    TC_Close(&other_);
  }
}

FakeServer::~FakeServer() {
  TC_Close(&main_);
  TC_Close(&other_);
}

bool FakeServer::Receive(Request *request, int timeoutMsec) {
  int64_t deadline = FS_Now() + timeoutMsec;
  // Bounded: sequenced packets are passed over within the same wait.
  for (int i = 0; i < 1000; i++) {
    int64_t left = deadline - FS_Now();
    // With exactly 0 left, one poll without waiting still takes a packet that is already there.
    if (left < 0) return false;
    pollfd fds[2] = {{main_.socket, POLLIN, 0}, {other_.socket, POLLIN, 0}};
    if (poll(fds, 2, (int)left) <= 0) return false;
    // When both are readable the main link goes first; the other packet stays queued for the next
    // poll.
    testClient_t *link = (fds[0].revents & POLLIN) ? &main_ : &other_;
    if (!TC_Receive(link, 0)) continue;
    if (!clientPort_) {
      // Both links send to this port from now on, whichever of them heard the client first.
      clientPort_ = link->fromPort;
      main_.serverPort = other_.serverPort = (uint16_t)clientPort_;
    }
    if (!link->connectionless) continue;
    request->bytes.assign((const char *)link->packet, (size_t)link->packetLength);
    request->toOther = link == &other_;
    request->time = FS_Now();
    request->text = link->text;
    // The rest of a connect request is compressed, so its text is unpacked from a copy;
    // request->bytes keeps the packet as it came.
    if (link->text.rfind("connect ", 0) == 0) {
      // Twice the message size leaves room for the text to grow as it is unpacked.
      static byte buffer[2 * MAX_MSGLEN];
      int length = link->packetLength < MAX_MSGLEN ? link->packetLength : MAX_MSGLEN;
      memcpy(buffer, link->packet, (size_t)length);
      msg_t msg;
      MSG_InitRaw(&msg, buffer, sizeof(buffer));
      msg.curSize = length;
      Huffman_DecompressMessage(&msg, CONNECTIONLESS_PLAIN);
      request->text.assign((const char *)buffer + CONNECTIONLESS_MARKER, (size_t)msg.curSize - CONNECTIONLESS_MARKER);
    }
    return true;
  }
  return false;
}

bool FakeServer::Expect(const std::string &command, Request *request, int timeoutMsec) {
  int64_t deadline = FS_Now() + timeoutMsec;
  for (int i = 0; i < 1000; i++) {
    int64_t left = deadline - FS_Now();
    if (left < 0 || !Receive(request, (int)left)) return false;
    const std::string &t = request->text;
    // The command must match as a whole word: "connect" accepts "connect ..." but not
    // "connectResponse". Requests that do not match are dropped.
    if (t.compare(0, command.size(), command) == 0 &&
        (t.size() == command.size() || t[command.size()] == ' ' || t[command.size()] == '\n' || !t[command.size()])) {
      return true;
    }
  }
  return false;
}

std::string FakeServer::Userinfo(const Request &request) {
  // The engine's tokenizer keeps one shared result, so this replaces whatever was tokenized
  // before.
  Cmd_TokenizeString(request.text.c_str());
  return Cmd_Argv(1);
}

void FakeServer::SendRaw(const std::string &bytes, bool fromOther) {
  TC_SendRaw(fromOther ? &other_ : &main_, bytes.data(), (int)bytes.size());
}

void FakeServer::SendText(const std::string &text, bool fromOther) {
  TC_SendConnectionless(fromOther ? &other_ : &main_, text);
}

bool FakeServer::Handshake(int value, int timeoutMsec) {
  Request request;
  if (!Expect("getchallenge", &request, timeoutMsec)) return false;
  challenge = value;
  // The answer leaves from the address the client asked, as request.toOther tells.
  SendText("challengeResponse " + std::to_string(value), request.toOther);
  if (!Expect("connect", &request, timeoutMsec)) return false;
  SendText("connectResponse", request.toOther);
  return true;
}

void FakeServer::SendMessage(const std::function<void(msg_t *msg)> &write, bool fromOther) {
  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, reliableAcknowledge);
  write(&msg);
  MSG_WriteByte(&msg, 8);  // end of message
  // The number is taken once, because it goes into the key and into every fragment of the message.
  int sequence = outgoingSequence++;
  // The key is one byte: sequence 5 and challenge 300 give 297, of which 41 remains. The whole
  // message is scrambled before it is cut up.
  TC_ScrambleBytes(msg.data, 4, msg.curSize, (sequence ^ challenge) & 0xff, acknowledgedCommand.c_str());
  if (msg.curSize < FRAGMENT_SIZE) {
    std::string packet(4, '\0');
    memcpy(&packet[0], &sequence, 4);
    packet.append((const char *)msg.data, (size_t)msg.curSize);
    SendRaw(packet, fromOther);
    return;
  }
  // Fragments of FRAGMENT_SIZE bytes, ending with a shorter (possibly empty) one.
  uint32_t fragmented = (uint32_t)sequence | FRAGMENT_BIT;
  for (int start = 0;;) {
    int piece = msg.curSize - start < FRAGMENT_SIZE ? msg.curSize - start : FRAGMENT_SIZE;
    std::string packet(8, '\0');
    // After the sequence number come two 16-bit words, the piece's offset in the message and its
    // length.
    uint16_t words[2] = {(uint16_t)start, (uint16_t)piece};
    memcpy(&packet[0], &fragmented, 4);
    memcpy(&packet[4], words, 4);
    packet.append((const char *)msg.data + start, (size_t)piece);
    SendRaw(packet, fromOther);
    start += piece;
    // Only a short piece marks the end, so a message of exactly FRAGMENT_SIZE bytes takes a full
    // piece and then an empty one.
    if (piece < FRAGMENT_SIZE) break;
  }
}
