// A protocol-level client for tests: it speaks to a server over UDP on the
// loopback network with the engine's own message and Huffman code. It sends
// connectionless requests (and the compressed "connect") and reads the replies.
#ifndef TEST_CLIENT_TEST_CLIENT_H
#define TEST_CLIENT_TEST_CLIENT_H

#include <cstdint>
#include <string>

#include "zu_shared.h"

struct testClient_t {
  int socket = -1;
  uint16_t serverPort = 0;  // host order
  // The last datagram received: its bytes, and after a connectionless reply the text
  // behind the four marker bytes.
  byte packet[MAX_MSGLEN + 1] = {};
  int packetLength = 0;
  std::string text;
};

// Binds a socket to 127.0.0.1 on a free port; the server is at 127.0.0.1:serverPort.
bool TC_Open(testClient_t *tc, int serverPort);
void TC_Close(testClient_t *tc);
int TC_LocalPort(const testClient_t *tc);

// Sends raw bytes as one datagram.
bool TC_SendRaw(testClient_t *tc, const void *data, int length);
// Four 0xFF bytes and the text.
bool TC_SendConnectionless(testClient_t *tc, const std::string &text);
// "connect" and the userinfo quoted by the engine's command quoting, compressed as a
// client sends it.
bool TC_SendConnect(testClient_t *tc, const std::string &userinfo);

// Waits up to timeoutMsec for one datagram; false when none came. A connectionless
// reply leaves its text in tc->text.
bool TC_Receive(testClient_t *tc, int timeoutMsec);
// Sends a request and returns the first reply text, or "" when none came in time.
std::string TC_Request(testClient_t *tc, const std::string &text, int timeoutMsec);

#endif
