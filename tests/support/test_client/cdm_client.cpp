// cdm_client PORT [OPTIONS]: one whole session with the server at 127.0.0.1:PORT.
// It connects, reads the gamestate, enters the world and prints what happens, one
// line each, so scripts can compare it:
//   connected
//   gamestate CLIENTNUM CONFIGSTRINGS     (once per gamestate)
//   active SERVERTIME                     (the first snapshot)
//   command TEXT                          (every server command, newlines as \n)
//   disconnected REASON | error TEXT
//   downloaded NAME SIZE [URL]            (an archive fetched before the world)
//   download NAME refused TEXT | download NAME failed
// Options: --userinfo INFO (default \name\cdm_client), --command TEXT (a reliable
// command sent once in the world; repeatable), --for MSEC (time in the world,
// default 500), --frame MSEC (default 25), --stay (leave without "disconnect"),
// --download NAME (an archive asked for after the first gamestate, in blocks or
// from the web server the server names; repeatable), --pak PATH (an archive
// reported in the pure check after each gamestate, the first one as the holder of
// the cgame and ui modules; repeatable), --pubkey KEY (the public key presented at
// connect; by default 512 random hexadecimal digits, "" for none), --decrypt PROGRAM (each "pubkey_decrypt HEX" from the server is
// answered with "pubkey_identify" and what "PROGRAM HEX" prints), --entities (the
// entities of the last snapshot, one "entity N type T flags F model M generic1 G
// angles P Y R" line each, before leaving).
// The exit code is 0 when the world was reached, 1 otherwise.
//
// cdm_client PORT --script FILE [--frame MSEC] runs a script of several players
// instead ("-" reads standard input); see cdm_script.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_client/cdm_script.h"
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

// Answers the server's identity challenges seen since the last call.
static void AnswerChallenges(tcSession_t *s, const std::string &program, size_t *seen) {
  static const std::string prefix = "pubkey_decrypt ";
  for (; *seen < s->commandLog.size(); (*seen)++) {
    const std::string &text = s->commandLog[*seen];
    if (program.empty() || text.compare(0, prefix.size(), prefix) != 0) continue;
    std::string hex = text.substr(prefix.size());
    // Only hexadecimal digits reach the shell.
    if (hex.empty() || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
    FILE *p = popen((program + " " + hex).c_str(), "r");
    if (!p) continue;
    char answer[1100] = "";
    if (!fgets(answer, sizeof(answer), p)) answer[0] = '\0';
    pclose(p);
    answer[strcspn(answer, "\r\n")] = '\0';
    TC_AddReliableCommand(s, std::string("pubkey_identify ") + answer);
  }
}

// One archive, in blocks or through a redirect; the line that says how it went.
static std::string Download(tcSession_t *s, const std::string &name, int frame) {
  TC_BeginDownload(s, name);
  if (TC_RunDownload(s, frame, 60000)) return "downloaded " + name + " " + std::to_string(s->download.data.size());
  if (!s->download.error.empty()) return "download " + name + " refused " + s->download.error;
  if (s->download.redirects == 0) return "download " + name + " failed";
  TC_AddReliableCommand(s, "wwwdl ack");
  std::string body, error;
  if (!TC_HttpGet(s->download.url, &body, &error, 60000)) {
    TC_AddReliableCommand(s, "wwwdl fail");
    return "download " + name + " failed " + error;
  }
  TC_AddReliableCommand(s, "wwwdl done");
  return "downloaded " + name + " " + std::to_string(body.size()) + " " + s->download.url;
}

static void SendPureReport(tcSession_t *s, const std::vector<std::string> &paks) {
  std::vector<int> sums;
  for (const std::string &path : paks) {
    int checksum, pure;
    if (TC_PakChecksums(path, s->checksumFeed, &checksum, &pure)) sums.push_back(pure);
  }
  if (sums.empty()) return;
  TC_AddReliableCommand(s, TC_PureReport(s, sums[0], sums[0], sums));
}

int main(int argc, char **argv) {
  if (argc < 2 || atoi(argv[1]) <= 0 || atoi(argv[1]) > 65535) {
    fprintf(stderr,
            "usage: cdm_client PORT [--userinfo INFO] [--command TEXT]... [--for MSEC] [--frame MSEC] [--stay]\n"
            "                  [--download NAME]... [--pak PATH]... [--pubkey KEY] [--decrypt PROGRAM] [--entities]\n"
            "       cdm_client PORT --script FILE [--frame MSEC]\n");
    return 2;
  }
  std::string userinfo = "\\name\\cdm_client", pubkey = TC_RandomPubkey(), decrypt, script;
  std::vector<std::string> commands, downloads, paks;
  int stay = 500, frame = 25;
  bool leave = true, entities = false;
  for (int i = 2; i < argc; i++) {
    std::string option = argv[i];
    if (option == "--stay") {
      leave = false;
    } else if (option == "--entities") {
      entities = true;
    } else if (i + 1 < argc && option == "--userinfo") {
      userinfo = argv[++i];
    } else if (i + 1 < argc && option == "--command") {
      commands.push_back(argv[++i]);
    } else if (i + 1 < argc && option == "--download") {
      downloads.push_back(argv[++i]);
    } else if (i + 1 < argc && option == "--pak") {
      paks.push_back(argv[++i]);
    } else if (i + 1 < argc && option == "--pubkey") {
      pubkey = argv[++i];
    } else if (i + 1 < argc && option == "--script") {
      script = argv[++i];
    } else if (i + 1 < argc && option == "--decrypt") {
      decrypt = argv[++i];
    } else if (i + 1 < argc && option == "--for") {
      stay = atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--frame") {
      frame = atoi(argv[++i]);
    } else {
      fprintf(stderr, "cdm_client: unknown option %s\n", argv[i]);
      return 2;
    }
  }

  if (!script.empty()) {
    FILE *in = script == "-" ? stdin : fopen(script.c_str(), "r");
    if (!in) {
      fprintf(stderr, "cdm_client: cannot read %s\n", script.c_str());
      return 2;
    }
    int rc = TC_RunScript(atoi(argv[1]), in, frame > 0 ? frame : 25);
    if (in != stdin) fclose(in);
    return rc;
  }

  auto s = std::make_unique<tcSession_t>();
  if (!TC_Connect(s.get(), atoi(argv[1]), userinfo, pubkey, 5000)) {
    printf("error %s\n", s->error.c_str());
    return 1;
  }
  printf("connected\n");
  size_t printed = 0, challenged = 0;
  int gamestates = 0;
  // Before the world: the archives asked for after the first gamestate (the server
  // answers "donedl" with a fresh one), and a pure report after every gamestate.
  int reported = 0, awaited = 0;
  bool reached = false;
  for (int spent = 0; spent < 10000 && s->state != TC_DISCONNECTED; spent += frame) {
    if (s->gamestates > gamestates) printf("gamestate %d %zu\n", s->clientNum, s->configstrings.size());
    gamestates = s->gamestates;
    if (s->state == TC_ACTIVE) {
      reached = true;
      break;
    }
    if (s->state == TC_PRIMED && !downloads.empty()) {
      for (const std::string &name : downloads) printf("%s\n", Download(s.get(), name, frame).c_str());
      downloads.clear();
      TC_AddReliableCommand(s.get(), "donedl");
      awaited = s->gamestates + 1;
      fflush(stdout);
    }
    if (s->state == TC_PRIMED && !paks.empty() && reported < s->gamestates && s->gamestates >= awaited) {
      SendPureReport(s.get(), paks);
      reported = s->gamestates;
    }
    if (s->gamestates >= awaited) {
      TC_SendMove(s.get());
    } else {
      TC_SendUsercmds(s.get(), nullptr, 0);  // no move while the fresh gamestate is on its way
    }
    TC_Drain(s.get(), frame);
  }
  if (reached) printf("active %d\n", s->snap.serverTime);
  PrintNewCommands(*s, &printed);
  fflush(stdout);

  if (reached) {
    AnswerChallenges(s.get(), decrypt, &challenged);
    for (const std::string &command : commands) TC_AddReliableCommand(s.get(), command);
    for (int spent = 0; spent < stay && s->state != TC_DISCONNECTED; spent += frame) {
      TC_SendMove(s.get());
      TC_Drain(s.get(), frame);
      if (s->gamestates > gamestates) printf("gamestate %d %zu\n", s->clientNum, s->configstrings.size());
      gamestates = s->gamestates;
      AnswerChallenges(s.get(), decrypt, &challenged);
      PrintNewCommands(*s, &printed);
      fflush(stdout);
    }
  }
  for (int i = 0; reached && entities && i < s->snap.numEntities; i++) {
    const entityState_t &e = s->parseEntities[(s->snap.firstEntity + i) & (TC_PARSE_ENTITIES - 1)];
    printf("entity %d type %d flags %d model %d generic1 %d angles %g %g %g\n", e.number, e.eType, e.eFlags,
           e.modelindex, e.generic1, e.angles[0], e.angles[1], e.angles[2]);
  }
  if (s->state == TC_DISCONNECTED) {
    printf(s->error.empty() ? "disconnected %s\n" : "error %s\n",
           s->error.empty() ? s->disconnectReason.c_str() : s->error.c_str());
  } else if (leave) {
    TC_Disconnect(s.get());
  }
  return reached ? 0 : 1;
}
