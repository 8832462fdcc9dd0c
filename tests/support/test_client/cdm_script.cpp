// The script front end of cdm_client: several players, driven one statement at a
// time, all of them sending their usercmds every frame meanwhile. Statements, one a
// line ("#" starts a comment line; a word may be written in double quotes):
//   connect P USERINFO [PUBKEY [ADDRESS]]  connects player P (a label of the
//                                script's own) and runs until it is in the world or
//                                turned away; PUBKEY "-" sends none, default a random
//                                one; ADDRESS the loopback address it sends from
//                                (default 127.0.0.1)
//   send P TEXT                  P sends the rest of the line as a reliable command
//                                (as it stands: the server reads '\' as an escape)
//   send_bytes P TEXT            the same with \n, \r, \t and \\ in TEXT sent as
//                                those bytes (control bytes a script line cannot
//                                hold); any other backslash is sent as it stands
//   userinfo P INFO              P sends its new userinfo, quoted as a client does
//   move P FORWARD RIGHT UP [BUTTONS [PITCH YAW]]  what P's usercmds carry from now on
//   watch P FIELD...             P prints these player-state fields per snapshot:
//                                origin velocity viewangles pm_type pm_flags pm_time
//                                commandTime clientNum eFlags weapon groundEntityNum
//                                ammo clips stat:N pers:N; "events" prints P's player-state
//                                events, "entities" the entities new in a snapshot
//                                and "entity:N" entity N's position trajectory;
//                                "cmds" prints every usercmd P sends
//   wait MSEC                    runs every player for the time
//   expect P TEXT                runs until a server command of P's, as printed
//                                below, starts with the rest of the line (looking
//                                after the last one matched); ends the script
//                                with exit code 1 after 10 s
//   until P FIELD VALUE          runs until a snapshot of P's shows the player-state
//                                field (as "watch" names it) at VALUE; ends the
//                                script with exit code 1 after 10 s
//   configstring P INDEX         prints P's copy of the configstring
//   leave P                      P disconnects
// Output, one line each, led by the player's label:
//   P connected | P refused TEXT | P active CLIENTNUM
//   P command "TOKEN" "TOKEN"...  (every server command, tokenised as a client does;
//                                  in a token '"' is written \" and a newline \n)
//   P snap SERVERTIME FIELD=VALUE...
//   P cmd SERVERTIME FORWARD RIGHT UP  (per usercmd sent, for "cmds")
//   P event EVENT PARM | P entity NUMBER type TYPE event EVENT
//   P entity NUMBER pos TYPE TIME DURATION BASE DELTA | P entity NUMBER absent
//                                 (per snapshot, for "entity:N"; vectors x,y,z)
//   P configstring INDEX TEXT
//   P disconnected "REASON" | P error TEXT | P missing TEXT | P left
#include "test_client/cdm_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/cmd.h"
#include "test_client/test_client.h"

namespace {

const int kConnectMsec = 10000;  // to reach the world, or be turned away
const int kExpectMsec = 10000;

struct Player {
  std::string label;
  std::unique_ptr<tcSession_t> session = std::make_unique<tcSession_t>();
  usercmd_t shape = {};
  std::vector<std::string> fields;
  bool events = false, entities = false, cmds = false;
  std::vector<int> watched;  // entities whose trajectory each snapshot prints
  std::vector<std::string> lines;  // the server commands as printed, without the label
  size_t matched = 0;              // lines an expect has looked past
  int snapshots = 0;          // snapshots seen
  int eventSequence = 0;      // the last player-state event printed
  std::set<int> seen;         // entity numbers of the last snapshot
  bool ended = false;         // its end was printed
};

std::string Quote(const std::string &token) {
  std::string out = "\"";
  for (char c : token) {
    if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

// The field's value in the snapshot's player state, or "?" for a name it does not know.
std::string Field(const playerState_t &ps, const std::string &name) {
  auto vec = [](const float *v) {
    char text[96];
    snprintf(text, sizeof(text), "%g,%g,%g", v[0], v[1], v[2]);
    return std::string(text);
  };
  static const std::map<std::string, std::function<int(const playerState_t &)>> ints = {
      {"pm_type", [](const playerState_t &p) { return p.pm_type; }},
      {"pm_flags", [](const playerState_t &p) { return p.pm_flags; }},
      {"pm_time", [](const playerState_t &p) { return p.pm_time; }},
      {"commandTime", [](const playerState_t &p) { return p.commandTime; }},
      {"clientNum", [](const playerState_t &p) { return p.clientNum; }},
      {"eFlags", [](const playerState_t &p) { return p.eFlags; }},
      {"weapon", [](const playerState_t &p) { return p.weapon; }},
      {"groundEntityNum", [](const playerState_t &p) { return p.groundEntityNum; }},
      {"ammo", [](const playerState_t &p) { return p.ammo; }},
      {"clips", [](const playerState_t &p) { return p.clips; }},
  };
  if (name == "origin") return vec(ps.origin);
  if (name == "velocity") return vec(ps.velocity);
  if (name == "viewangles") return vec(ps.viewangles);
  auto it = ints.find(name);
  if (it != ints.end()) return std::to_string(it->second(ps));
  int index = atoi(name.c_str() + 5);
  if (name.rfind("stat:", 0) == 0 && index >= 0 && index < MAX_STATS) return std::to_string(ps.stats[index]);
  if (name.rfind("pers:", 0) == 0 && index >= 0 && index < MAX_PERSISTANT) return std::to_string(ps.persistant[index]);
  return "?";
}

class Script {
 public:
  Script(int port, int frame) : port_(port), frame_(frame) {}

  // 0 when every statement ran, 1 when an expect was not met, 2 on a bad script.
  int Run(FILE *in) {
    char line[4096];
    int number = 0, rc = 0;
    while (rc == 0 && fgets(line, sizeof(line), in)) {
      number++;
      line[strcspn(line, "\r\n")] = '\0';
      rc = Statement(line);
      if (rc == 2) fprintf(stderr, "cdm_client: script line %d: %s\n", number, line);
    }
    for (auto &p : players_) {
      if (p->session->state != TC_DISCONNECTED) TC_Disconnect(p->session.get());
    }
    return rc;
  }

 private:
  // The first word of *rest, taken off it: a run of non-spaces, or a quoted text.
  static std::string Word(const char **rest) {
    const char *p = *rest;
    while (*p == ' ' || *p == '\t') p++;
    std::string word;
    if (*p == '"') {
      const char *end = strchr(p + 1, '"');
      if (!end) end = p + strlen(p);
      word.assign(p + 1, end);
      p = *end ? end + 1 : end;
    } else {
      while (*p && *p != ' ' && *p != '\t') word += *p++;
    }
    while (*p == ' ' || *p == '\t') p++;
    *rest = p;
    return word;
  }

  static std::string Unescape(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++) {
      char decoded = 0;
      if (*p == '\\') {
        switch (p[1]) {
          case 'n': decoded = '\n'; break;
          case 'r': decoded = '\r'; break;
          case 't': decoded = '\t'; break;
          case '\\': decoded = '\\'; break;
        }
      }
      if (decoded) p++;
      out += decoded ? decoded : *p;
    }
    return out;
  }

  Player *Find(const std::string &label) {
    for (auto &p : players_)
      if (p->label == label) return p.get();
    return nullptr;
  }

  int Statement(const char *line) {
    const char *rest = line;
    std::string verb = Word(&rest);
    if (verb.empty() || verb[0] == '#') return 0;
    if (verb == "wait") {
      Run(atoi(rest), nullptr);
      return 0;
    }
    std::string label = Word(&rest);
    if (label.empty()) return 2;
    if (verb == "connect") return Connect(label, &rest);
    Player *p = Find(label);
    if (!p) return 2;
    if (verb == "send") {
      TC_AddReliableCommand(p->session.get(), rest);
    } else if (verb == "send_bytes") {
      TC_AddReliableCommand(p->session.get(), Unescape(rest));
    } else if (verb == "userinfo") {
      TC_AddReliableCommand(p->session.get(), std::string("userinfo ") + Cmd_QuoteString(Word(&rest).c_str()));
    } else if (verb == "move") {
      int v[6] = {};
      for (int &value : v) value = atoi(Word(&rest).c_str());
      p->shape.forwardmove = (int8_t)v[0];
      p->shape.rightmove = (int8_t)v[1];
      p->shape.upmove = (int8_t)v[2];
      p->shape.buttons = (uint16_t)v[3];
      p->shape.angles[PITCH] = v[4] & 0xffff;
      p->shape.angles[YAW] = v[5] & 0xffff;
    } else if (verb == "watch") {
      for (std::string field; !(field = Word(&rest)).empty();) {
        if (field == "events") p->events = true;
        else if (field == "entities") p->entities = true;
        else if (field == "cmds") p->cmds = true;
        else if (field.rfind("entity:", 0) == 0) p->watched.push_back(atoi(field.c_str() + 7));
        else p->fields.push_back(field);
      }
    } else if (verb == "expect") {
      return Expect(p, rest);
    } else if (verb == "until") {
      std::string field = Word(&rest);
      return Until(p, field, Word(&rest));
    } else if (verb == "configstring") {
      int index = atoi(rest);
      auto it = p->session->configstrings.find(index);
      printf("%s configstring %d %s\n", p->label.c_str(), index,
             it == p->session->configstrings.end() ? "" : it->second.c_str());
    } else if (verb == "leave") {
      TC_Disconnect(p->session.get());
      p->ended = true;
      printf("%s left\n", p->label.c_str());
    } else {
      return 2;
    }
    fflush(stdout);
    return 0;
  }

  int Connect(const std::string &label, const char **rest) {
    if (Find(label)) return 2;
    std::string userinfo = Word(rest), key = Word(rest), address = Word(rest);
    players_.push_back(std::make_unique<Player>());
    Player *p = players_.back().get();
    p->label = label;
    if (!address.empty()) p->session->link.localAddress = address;
    std::string pubkey = key == "-" ? "" : key.empty() ? TC_RandomPubkey() : key;
    if (!TC_Connect(p->session.get(), port_, userinfo, pubkey, 5000)) {
      printf("%s refused %s\n", label.c_str(), p->session->error.c_str());
      p->ended = true;
      fflush(stdout);
      return 0;
    }
    printf("%s connected\n", label.c_str());
    Run(kConnectMsec, [p] { return p->session->state == TC_ACTIVE || p->session->state == TC_DISCONNECTED; });
    return 0;
  }

  int Expect(Player *p, const std::string &prefix) {
    bool met = false;
    Run(kExpectMsec, [&] {
      for (; p->matched < p->lines.size() && !met; p->matched++) met = p->lines[p->matched].rfind(prefix, 0) == 0;
      return met || p->session->state == TC_DISCONNECTED;
    });
    if (met) return 0;
    printf("%s missing %s\n", p->label.c_str(), prefix.c_str());
    fflush(stdout);
    return 1;
  }

  int Until(Player *p, const std::string &field, const std::string &value) {
    bool met = false;
    int seen = -1;
    Run(kExpectMsec, [&] {
      const tcSession_t *s = p->session.get();
      if (s->snapshotsRead != seen) {
        seen = s->snapshotsRead;
        met = seen > 0 && Field(s->snap.ps, field) == value;
      }
      return met || s->state == TC_DISCONNECTED;
    });
    if (met) return 0;
    printf("%s missing %s=%s\n", p->label.c_str(), field.c_str(), value.c_str());
    fflush(stdout);
    return 1;
  }

  // Frames of every player for the time, or until done says so.
  void Run(int msec, const std::function<bool()> &done) {
    for (int spent = 0; spent <= msec; spent += frame_) {
      if (done && done()) return;
      int live = 0;
      for (auto &p : players_) {
        if (p->session->state == TC_DISCONNECTED) continue;
        TC_SendMove(p->session.get(), &p->shape);
        if (p->cmds) {
          const usercmd_t &c = p->session->lastCmd;
          printf("%s cmd %d %d %d %d\n", p->label.c_str(), c.serverTime, c.forwardmove, c.rightmove, c.upmove);
        }
        live++;
      }
      for (auto &p : players_) {
        if (p->session->state != TC_DISCONNECTED) TC_Drain(p->session.get(), live ? frame_ / live : 0);
        Report(p.get());
      }
      if (!live) usleep((useconds_t)frame_ * 1000);
    }
  }

  void Report(Player *p) {
    tcSession_t *s = p->session.get();
    const char *label = p->label.c_str();
    if (s->snapshotsRead > 0 && p->snapshots == 0) printf("%s active %d\n", label, s->clientNum);
    while (p->lines.size() < s->commandLog.size()) {
      Cmd_TokenizeString(s->commandLog[p->lines.size()].c_str());
      std::string line;
      for (int i = 0; i < Cmd_Argc(); i++) line += (i ? " " : "") + Quote(Cmd_Argv(i));
      printf("%s command %s\n", label, line.c_str());
      p->lines.push_back(line);
    }
    if (s->snapshotsRead > p->snapshots) {
      p->snapshots = s->snapshotsRead;
      Snapshot(p);
    }
    if (s->state == TC_DISCONNECTED && !p->ended) {
      p->ended = true;
      if (s->error.empty())
        printf("%s disconnected %s\n", label, Quote(s->disconnectReason).c_str());
      else
        printf("%s error %s\n", label, s->error.c_str());
    }
    fflush(stdout);
  }

  void Snapshot(Player *p) {
    const tcSession_t *s = p->session.get();
    const tcSnapshot_t &snap = s->snap;
    const char *label = p->label.c_str();
    if (!p->fields.empty()) {
      std::string line = p->label + " snap " + std::to_string(snap.serverTime);
      for (const std::string &field : p->fields) line += " " + field + "=" + Field(snap.ps, field);
      printf("%s\n", line.c_str());
    }
    if (p->events) {
      int sequence = snap.ps.eventSequence;
      if (sequence - p->eventSequence > MAX_PS_EVENTS) p->eventSequence = sequence - MAX_PS_EVENTS;
      for (; p->eventSequence < sequence; p->eventSequence++) {
        int slot = p->eventSequence & (MAX_PS_EVENTS - 1);
        printf("%s event %d %d\n", label, snap.ps.events[slot], snap.ps.eventParms[slot]);
      }
    }
    for (int number : p->watched) {
      const entityState_t *found = nullptr;
      for (int i = 0; i < snap.numEntities && !found; i++) {
        const entityState_t &e = s->parseEntities[(snap.firstEntity + i) & (TC_PARSE_ENTITIES - 1)];
        if (e.number == number) found = &e;
      }
      if (!found) {
        printf("%s entity %d absent\n", label, number);
        continue;
      }
      const trajectory_t &t = found->pos;
      printf("%s entity %d pos %d %d %d %g,%g,%g %g,%g,%g\n", label, number, t.trType, t.trTime, t.trDuration,
             t.trBase[0], t.trBase[1], t.trBase[2], t.trDelta[0], t.trDelta[1], t.trDelta[2]);
    }
    if (p->entities) {
      std::set<int> now;
      for (int i = 0; i < snap.numEntities; i++) {
        const entityState_t &e = s->parseEntities[(snap.firstEntity + i) & (TC_PARSE_ENTITIES - 1)];
        now.insert(e.number);
        if (!p->seen.count(e.number)) printf("%s entity %d type %d event %d\n", label, e.number, e.eType, e.event);
      }
      p->seen = now;
    }
  }

  int port_, frame_;
  std::vector<std::unique_ptr<Player>> players_;
};

}  // namespace

int TC_RunScript(int port, FILE *in, int frameMsec) { return Script(port, frameMsec).Run(in); }
