// cdm_client PORT [OPTIONS]: one whole session with the server at 127.0.0.1:PORT.
// It connects, reads the gamestate, enters the world and prints what happens, one
// line each, so scripts can compare it:
//   connected
//   gamestate CLIENTNUM CONFIGSTRINGS     (once per gamestate)
//   active SERVERTIME                     (the first snapshot)
//   command TEXT                          (every server command, newlines as \n)
//   disconnected REASON | error TEXT
// Options: --userinfo INFO (default \name\cdm_client), --command TEXT (a reliable
// command sent once in the world; repeatable), --for MSEC (time in the world,
// default 500), --frame MSEC (default 25), --stay (leave without "disconnect").
// The exit code is 0 when the world was reached, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_client/test_client.h"

static void PrintNewCommands(const tcSession_t &s, size_t *printed) {
  for (; *printed < s.commandLog.size(); (*printed)++) {
    std::string text = s.commandLog[*printed];
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
      text.replace(at, 1, "\\n");
    }
    printf("command %s\n", text.c_str());
  }
}

int main(int argc, char **argv) {
  if (argc < 2 || atoi(argv[1]) <= 0 || atoi(argv[1]) > 65535) {
    fprintf(stderr, "usage: cdm_client PORT [--userinfo INFO] [--command TEXT]... [--for MSEC] [--frame MSEC] [--stay]\n");
    return 2;
  }
  std::string userinfo = "\\name\\cdm_client";
  std::vector<std::string> commands;
  int stay = 500, frame = 25;
  bool leave = true;
  for (int i = 2; i < argc; i++) {
    std::string option = argv[i];
    if (option == "--stay") {
      leave = false;
    } else if (i + 1 < argc && option == "--userinfo") {
      userinfo = argv[++i];
    } else if (i + 1 < argc && option == "--command") {
      commands.push_back(argv[++i]);
    } else if (i + 1 < argc && option == "--for") {
      stay = atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--frame") {
      frame = atoi(argv[++i]);
    } else {
      fprintf(stderr, "cdm_client: unknown option %s\n", argv[i]);
      return 2;
    }
  }

  auto s = std::make_unique<tcSession_t>();
  if (!TC_Connect(s.get(), atoi(argv[1]), userinfo, "", 5000)) {
    printf("error %s\n", s->error.c_str());
    return 1;
  }
  printf("connected\n");
  size_t printed = 0;
  int gamestates = 0;
  bool reached = TC_RunUntilState(s.get(), TC_ACTIVE, frame, 10000);
  if (s->gamestates > gamestates) printf("gamestate %d %zu\n", s->clientNum, s->configstrings.size());
  gamestates = s->gamestates;
  if (reached) printf("active %d\n", s->snap.serverTime);
  PrintNewCommands(*s, &printed);
  fflush(stdout);

  if (reached) {
    for (const std::string &command : commands) TC_AddReliableCommand(s.get(), command);
    for (int spent = 0; spent < stay && s->state != TC_DISCONNECTED; spent += frame) {
      TC_SendMove(s.get());
      TC_Drain(s.get(), frame);
      if (s->gamestates > gamestates) printf("gamestate %d %zu\n", s->clientNum, s->configstrings.size());
      gamestates = s->gamestates;
      PrintNewCommands(*s, &printed);
      fflush(stdout);
    }
  }
  if (s->state == TC_DISCONNECTED) {
    printf(s->error.empty() ? "disconnected %s\n" : "error %s\n",
           s->error.empty() ? s->disconnectReason.c_str() : s->error.c_str());
  } else if (leave) {
    TC_Disconnect(s.get());
  }
  return reached ? 0 : 1;
}
