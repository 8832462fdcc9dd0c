/*
 * Opens, connects and drives IPv4 stream sockets, handing errors back as a number so that callers
 * need not read errno. A caller resolves a host, creates a socket, connects it, then waits, sends
 * and receives on the descriptor. The caller owns that descriptor and must close it, also after a
 * failed or cancelled connect. Connecting and waiting for input share one poll helper, and no
 * state is kept between calls.
 */
#include "platform/sys_tcp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

int Sys_TcpResolve(const char *host, uint32_t *address) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  // Limiting the lookup to AF_INET is what makes the sockaddr_in cast below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *found = nullptr;
  int code = getaddrinfo(host, nullptr, &hints, &found);
  if (code != 0) {
    // EAI_SYSTEM leaves the reason in errno; should that be 0, the code itself goes back, so a
    // failure never reads as success.
    return code == EAI_SYSTEM && errno ? errno : code;
  }
  *address = ((const struct sockaddr_in *)found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return 0;
}

int Sys_TcpSocket(int *error) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    *error = errno;
  }
  return s;
}

// Waits for events on the socket; EINTR starts the wait again.
static int Sys_TcpPoll(int socket, short events, int msec, int *error) {
  struct pollfd fd;
  fd.fd = socket;
  fd.events = events;
  for (;;) {
    fd.revents = 0;
    int n = poll(&fd, 1, msec);
    if (n >= 0) {
      return n;
    }
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

int Sys_TcpConnect(int socket, uint32_t address, int port, int stepMsec, bool (*cancelled)(void), int *error) {
  int flags = fcntl(socket, F_GETFL);
  if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
    *error = errno;
    return SYS_TCP_FAILED;
  }
  struct sockaddr_in to;
  memset(&to, 0, sizeof(to));
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = htons((uint16_t)port);
  if (connect(socket, (const struct sockaddr *)&to, sizeof(to)) < 0) {
    if (errno != EINPROGRESS) {
      *error = errno;
      return SYS_TCP_FAILED;
    }
    // A step that times out gives 0 and only leads back to cancelled(). There is no overall limit
    // here: with a null cancelled the loop lasts until the attempt settles or poll fails.
    for (;;) {
      if (cancelled && cancelled()) {
        return SYS_TCP_CANCELLED;
      }
      int n = Sys_TcpPoll(socket, POLLOUT, stepMsec, error);
      if (n < 0) {
        return SYS_TCP_FAILED;
      }
      if (n > 0) {
        break;
      }
    }
    int result = 0;
    socklen_t length = sizeof(result);
    // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &result, &length) < 0) {
      result = errno;
    }
    if (result != 0) {
      *error = result;
      return SYS_TCP_FAILED;
    }
  }
  // Blocking sends keep a line whole; the time-out keeps a stalled peer from
  // holding the caller for good.
  struct timeval limit;
  limit.tv_sec = SYS_TCP_SEND_TIMEOUT_MSEC / 1000;
  limit.tv_usec = (SYS_TCP_SEND_TIMEOUT_MSEC % 1000) * 1000;
  if (fcntl(socket, F_SETFL, flags) < 0 || setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) < 0) {
    *error = errno;
    return SYS_TCP_FAILED;
  }
  return SYS_TCP_CONNECTED;
}

int Sys_TcpWaitReadable(int socket, int msec, int *error) {
  int n = Sys_TcpPoll(socket, POLLIN, msec, error);
  // An error or hang-up on the socket also counts as readable; the next receive then reports it.
  return n < 0 ? -1 : n > 0;
}

int Sys_TcpSend(int socket, const void *data, int length, int *error) {
  int sent = 0;
  while (sent < length) {
    // A send may take only part of the data, so the loop goes on from there, and the time-out
    // applies to each call, not to the whole transfer.
    ssize_t n = send(socket, (const char *)data + sent, (size_t)(length - sent), MSG_NOSIGNAL);
    if (n >= 0) {
      sent += (int)n;
    } else if (errno != EINTR) {
      // The send time-out reads as EAGAIN.
      *error = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
      break;
    }
  }
  return sent;
}

int Sys_TcpReceive(int socket, void *buffer, int size, int *error) {
  for (;;) {
    ssize_t n = recv(socket, buffer, (size_t)size, 0);
    if (n >= 0) {
      return (int)n;
    }
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

void Sys_TcpClose(int socket) {
  if (socket >= 0) {
    close(socket);
  }
}
