#include "test_client/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "common/cmd.h"
#include "common/huffman.h"
#include "common/msg.h"
#include "common/net_chan.h"

static sockaddr_in TC_Loopback(int port) {
  sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons((uint16_t)port);
  return address;
}

bool TC_Open(testClient_t *tc, int serverPort) {
  tc->socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (tc->socket < 0) return false;
  sockaddr_in local = TC_Loopback(0);
  if (bind(tc->socket, (const sockaddr *)&local, sizeof(local)) < 0) {
    TC_Close(tc);
    return false;
  }
  tc->serverPort = (uint16_t)serverPort;
  return true;
}

void TC_Close(testClient_t *tc) {
  if (tc->socket >= 0) close(tc->socket);
  tc->socket = -1;
}

int TC_LocalPort(const testClient_t *tc) {
  sockaddr_in local;
  socklen_t length = sizeof(local);
  if (getsockname(tc->socket, (sockaddr *)&local, &length) < 0) return 0;
  return ntohs(local.sin_port);
}

bool TC_SendRaw(testClient_t *tc, const void *data, int length) {
  sockaddr_in server = TC_Loopback(tc->serverPort);
  return sendto(tc->socket, data, (size_t)length, 0, (const sockaddr *)&server, sizeof(server)) == length;
}

bool TC_SendConnectionless(testClient_t *tc, const std::string &text) {
  std::string packet(CONNECTIONLESS_MARKER, '\xff');
  packet += text;
  return TC_SendRaw(tc, packet.data(), (int)packet.size());
}

bool TC_SendConnect(testClient_t *tc, const std::string &userinfo) {
  static byte buffer[CONNECTIONLESS_DATA_SIZE];
  std::string text = std::string("connect ") + Cmd_QuoteString(userinfo.c_str());
  if (text.size() + CONNECTIONLESS_MARKER > sizeof(buffer)) return false;
  memset(buffer, 0xff, CONNECTIONLESS_MARKER);
  memcpy(buffer + CONNECTIONLESS_MARKER, text.data(), text.size());
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  msg.curSize = (int)text.size() + CONNECTIONLESS_MARKER;
  if (!Huffman_CompressMessage(&msg, CONNECTIONLESS_PLAIN)) return false;
  return TC_SendRaw(tc, msg.data, msg.curSize);
}

bool TC_Receive(testClient_t *tc, int timeoutMsec) {
  pollfd p = {tc->socket, POLLIN, 0};
  if (poll(&p, 1, timeoutMsec) <= 0) return false;
  ssize_t n = recv(tc->socket, tc->packet, sizeof(tc->packet) - 1, 0);
  if (n < 0) return false;
  tc->packetLength = (int)n;
  tc->packet[n] = 0;
  tc->text.clear();
  if (n >= CONNECTIONLESS_MARKER && !memcmp(tc->packet, "\xff\xff\xff\xff", CONNECTIONLESS_MARKER)) {
    tc->text.assign((const char *)tc->packet + CONNECTIONLESS_MARKER, (size_t)n - CONNECTIONLESS_MARKER);
  }
  return true;
}

std::string TC_Request(testClient_t *tc, const std::string &text, int timeoutMsec) {
  if (!TC_SendConnectionless(tc, text) || !TC_Receive(tc, timeoutMsec)) return "";
  return tc->text;
}
