// cdm_query PORT [OPTIONS] REQUEST...: sends each request to the server at
// 127.0.0.1:PORT from one socket and prints every reply it gets within the wait,
// framed so scripts can compare them exactly:
//   ===reply===
//   <reply text>
//   ===end===
// A request is a connectionless text, or "connect:USERINFO" for a compressed
// connect; "@challenge@" in a request becomes the number of the last
// challengeResponse. Options: --wait MSEC (per request, default 1000), --gap MSEC
// (pause between requests, default 0), --all (keep reading replies until the wait
// passes).
//
// cdm_query listen PORTFILE MSEC: binds a socket on 127.0.0.1, writes its port to
// PORTFILE and prints every datagram that arrives within MSEC (a master server).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "test_client/test_client.h"

static void PrintReply(const testClient_t &tc) {
  printf("===reply===\n%s\n===end===\n", tc.text.c_str());
  fflush(stdout);
}

static int Listen(const char *portFile, int msec) {
  testClient_t tc;
  if (!TC_Open(&tc, 0)) return 2;
  FILE *f = fopen(portFile, "w");
  if (!f) return 2;
  fprintf(f, "%d\n", TC_LocalPort(&tc));
  fclose(f);
  // Bounded: one wait of at most msec per datagram, at most 1000 datagrams.
  for (int i = 0; i < 1000 && TC_Receive(&tc, msec); i++) PrintReply(tc);
  TC_Close(&tc);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 4 && !strcmp(argv[1], "listen")) return Listen(argv[2], atoi(argv[3]));
  if (argc < 3) {
    fprintf(stderr, "usage: cdm_query PORT [--wait MSEC] [--gap MSEC] [--all] REQUEST...\n");
    return 2;
  }
  int port = atoi(argv[1]);
  int wait = 1000, gap = 0;
  bool all = false;
  testClient_t tc;
  if (port <= 0 || port > 65535 || !TC_Open(&tc, port)) {
    fprintf(stderr, "cdm_query: cannot open a socket for port %s\n", argv[1]);
    return 2;
  }
  int replies = 0;
  std::string challenge;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--wait") && i + 1 < argc) {
      wait = atoi(argv[++i]);
      continue;
    }
    if (!strcmp(argv[i], "--gap") && i + 1 < argc) {
      gap = atoi(argv[++i]);
      continue;
    }
    if (!strcmp(argv[i], "--all")) {
      all = true;
      continue;
    }
    std::string request = argv[i];
    size_t at = request.find("@challenge@");
    if (at != std::string::npos) request.replace(at, 11, challenge);
    bool sent = request.rfind("connect:", 0) == 0 ? TC_SendConnect(&tc, request.substr(8))
                                                  : TC_SendConnectionless(&tc, request);
    if (!sent) {
      fprintf(stderr, "cdm_query: could not send %s\n", argv[i]);
      return 2;
    }
    // Within the wait: a connected client's own traffic keeps arriving, no reply.
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto left = [&]() {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      return spent < wait ? (int)(wait - spent) : 0;
    };
    while (left() > 0 && TC_Receive(&tc, left())) {
      if (!tc.connectionless) continue;
      PrintReply(tc);
      if (tc.text.rfind("challengeResponse ", 0) == 0) challenge = tc.text.substr(18);
      replies++;
      if (!all) break;
    }
    if (gap > 0) usleep((useconds_t)gap * 1000);
  }
  TC_Close(&tc);
  return replies ? 0 : 1;
}
