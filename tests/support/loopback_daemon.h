// What fixtures that run a real server on this machine share: the loopback address
// of a port, a TCP port free at this moment (another program may take it before the
// server binds it, so a start that fails is tried again on another), a whole file
// read as text, and stopping a child by its pid.
#ifndef SUPPORT_LOOPBACK_DAEMON_H
#define SUPPORT_LOOPBACK_DAEMON_H

#include <netinet/in.h>
#include <sys/types.h>

#include <string>

sockaddr_in LoopbackAddress(int port);
int FreeTcpPort();
std::string ReadWholeFile(const std::string &path);
// SIGTERM, then SIGKILL when it has not ended within five seconds; waits for it.
void StopChild(pid_t pid);

#endif
