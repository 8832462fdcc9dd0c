// TCP streams over IPv4 for the client's chat connection: a name lookup that is
// safe on any thread, a connect that its caller can call off while it waits, and
// waits and transfers that retry interrupted calls and never raise SIGPIPE.
//
// Failures hand back one error number: an errno value (above 0), or a name-lookup
// code of getaddrinfo (EAI_*, below 0). 0 means no error.
#ifndef PLATFORM_SYS_TCP_H
#define PLATFORM_SYS_TCP_H

#include "zu_shared.h"

#define SYS_TCP_SEND_TIMEOUT_MSEC 2000  // a send that makes no progress this long fails

// Sys_TcpConnect results.
#define SYS_TCP_CONNECTED 0
#define SYS_TCP_FAILED 1
#define SYS_TCP_CANCELLED 2

// The first IPv4 address of host (a name or dotted quad), in network order. 0 on
// success, else the error.
int Sys_TcpResolve(const char *host, uint32_t *address);

// A new stream socket, or -1 with *error set.
int Sys_TcpSocket(int *error);

// Connects socket to address:port without blocking for more than stepMsec at a
// time; between steps cancelled() is asked whether to give up. The connected socket
// blocks again, but for at most SYS_TCP_SEND_TIMEOUT_MSEC in a send.
int Sys_TcpConnect(int socket, uint32_t address, int port, int stepMsec, bool (*cancelled)(void), int *error);

// Waits up to msec for the socket to become readable: 1 readable (or closed by the
// peer), 0 time out, -1 error with *error set.
int Sys_TcpWaitReadable(int socket, int msec, int *error);

// Bytes sent; fewer than length, with *error set, when the send failed or the peer
// stalled.
int Sys_TcpSend(int socket, const void *data, int length, int *error);

// Bytes read, 0 when the peer closed the stream, or -1 with *error set.
int Sys_TcpReceive(int socket, void *buffer, int size, int *error);

void Sys_TcpClose(int socket);

#endif
