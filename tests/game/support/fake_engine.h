// A fake engine for the game's unit tests. Constructing one hands its system-call
// function to the game's dllEntry; from then on every call the game makes is
// recorded (number and arguments) and served from the fake's own state: prints,
// errors, cvars, configstrings, server commands, command text, files in a scratch
// folder, script sources, entity tokens, a settable clock, userinfo, linked
// entities, traces and visibility.
//
// One fake at a time. Game errors (system call 257, and the engine errors the fake
// raises for bad arguments) unwind by longjmp to the innermost CatchGameError, as
// the engine's drop errors would: code that raises must hold nothing with a
// destructor across the call, just as game frames do under the engine.
#ifndef GAME_SUPPORT_FAKE_ENGINE_H
#define GAME_SUPPORT_FAKE_ENGINE_H

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zu_shared.h"
#include "zu_collision.h"
#include "zu_cvar.h"
#include "zu_game.h"
#include "zu_script.h"

struct GameError {
  bool raised = false;
  std::string text;
};

// Runs body and reports the game error it raised, if any.
GameError CatchGameError(const std::function<void()> &body);

// The fake's linked entities by number, walked in number order: a slot per
// number and a bit set of the taken ones, so that the game's many links and
// unlinks cost no allocation. Reads as a map from number to entity. As the
// server's area tree does, it files each entity by the bounds it was linked with
// in cells of the horizontal plane (brush models everywhere), so that a query
// near a box looks only at the entities filed near it, testing their bounds as
// they are now.
class LinkedEntities {
 public:
  struct Entry {
    int first;
    sharedEntity_t *second;
  };
  class Iterator {
   public:
    Iterator(const LinkedEntities *set, int number) : set_(set), number_(number) {}
    Entry operator*() const { return {number_, set_->slots_[number_]}; }
    Iterator &operator++() {
      number_ = set_->Next(number_ + 1);
      return *this;
    }
    bool operator!=(const Iterator &other) const { return number_ != other.number_; }

   private:
    const LinkedEntities *set_;
    int number_;
  };

  LinkedEntities();
  Iterator begin() const { return Iterator(this, Next(0)); }
  Iterator end() const { return Iterator(this, MAX_GENTITIES); }
  size_t count(int number) const { return Taken(number) ? 1 : 0; }
  // The entity linked under the number, null when none.
  sharedEntity_t *operator[](int number) const { return Taken(number) ? slots_[number] : nullptr; }
  // Files the entity by its absolute bounds, which are set.
  void Link(sharedEntity_t *ent);
  // Only the entity linked under its number leaves.
  void Unlink(const sharedEntity_t *ent);
  // Calls visit(number, entity), in number order while it returns true, for every
  // entity filed where its bounds could meet the box (and maybe a few more).
  template <typename Visit>
  void ForEachNear(const float *mins, const float *maxs, Visit visit) const {
    uint64_t near[kWords];
    Near(mins, maxs, near);
    for (int w = 0; w < kWords; w++) {
      for (uint64_t bits = near[w]; bits; bits &= bits - 1) {
        int n = w * 64 + __builtin_ctzll(bits);
        if (!visit(n, slots_[n])) return;
      }
    }
  }

 private:
  static constexpr int kWords = MAX_GENTITIES / 64;
  static constexpr int kCellBits = 5;  // 32 x 32 cells, repeating over the plane
  static constexpr float kCellSize = 512;
  static constexpr int kMaxSpan = 4;  // cells a side; a larger box is filed everywhere
  struct Cells {
    int x0, y0, x1, y1;
    bool everywhere;
  };
  bool Taken(int number) const {
    return number >= 0 && number < MAX_GENTITIES && ((taken_[number >> 6] >> (number & 63)) & 1);
  }
  int Next(int number) const;  // the first taken number from this one on, or MAX_GENTITIES
  static Cells CellsOf(const float *mins, const float *maxs);
  void File(int number, const Cells &cells, bool in);
  void Near(const float *mins, const float *maxs, uint64_t *out) const;

  sharedEntity_t *slots_[MAX_GENTITIES] = {};
  uint64_t taken_[kWords] = {};
  uint64_t everywhere_[kWords] = {};
  Cells filed_[MAX_GENTITIES] = {};
  std::vector<uint64_t> cells_;  // kWords bits per cell
};

class FakeEngine {
 public:
  FakeEngine();
  ~FakeEngine();
  FakeEngine(const FakeEngine &) = delete;
  FakeEngine &operator=(const FakeEngine &) = delete;

  static FakeEngine &Active();

  // ---- Every system call, in order ----
  struct Call {
    int number;
    std::vector<intptr_t> args;
  };
  std::vector<Call> calls;
  bool recordCalls = true;  // off: calls are served but not kept (benchmarks)
  // Record calls and answer 0 without looking at their arguments (for checking what
  // a wrapper passes: its arguments need not point anywhere).
  bool recordOnly = false;
  std::vector<Call> CallsTo(int number) const;
  // The number of arguments the fake reads for a call number (-1: not a game call).
  static int ArgumentCount(int number);

  // ---- Prints and errors ----
  std::string printed;      // everything trap_Print printed
  bool errorReturns = false;  // trap_Error comes back to the game, as no engine should
  std::string lastError;

  // ---- Cvars, as a module sees them: register, update, forced set ----
  struct Cvar {
    std::string name;  // as first given
    std::string value, resetValue;
    int flags = 0;
    int modificationCount = 0;
    int index = 0;
    bool userCreated = false;  // made by a set before anything registered it
  };
  // Sets the value as the console would (forced); null resets to the default.
  void SetCvar(const std::string &name, const char *value);
  std::string CvarString(const std::string &name) const;  // "" when missing
  const Cvar *FindCvar(const std::string &name) const;

  // ---- Configstrings and clients ----
  std::string configstrings[MAX_CONFIGSTRINGS];
  std::string userinfo[MAX_CLIENTS];
  std::string pubkeys[MAX_CLIENTS];
  usercmd_t usercmds[MAX_CLIENTS] = {};
  struct ServerCommand {
    int client;  // -1 every client, -2 the server console
    std::string text;
  };
  std::vector<ServerCommand> serverCommands;
  std::vector<std::string> CommandsTo(int client) const;  // sent to exactly that number
  // A dropped client is disconnected from the game at once, as the server does it,
  // and its userinfo emptied.
  struct Drop {
    int client;
    std::string reason;
  };
  std::vector<Drop> drops;
  // trap_GenerateFingerprint: 32 upper-case hexadecimal digits that differ for
  // different data (a stand-in for the digest, which the tests do not check).
  static std::string Fingerprint(const std::string &data);
  // The clients each configstring is kept from (call 291), as the 64-bit value of
  // the game's client list: bit n for client n.
  std::map<int, uint64_t> restrictions;

  // ---- Commands ----
  // The console command being executed, tokenised for trap_Argc / trap_Argv.
  void SetCommand(const std::string &line);
  // The same with the arguments as given (bytes a command line could only carry
  // escaped or quoted).
  void SetArguments(const std::vector<std::string> &args) { args_ = args; }
  std::set<std::string> commands;  // names added by trap_AddCommand
  struct CommandText {
    int when;  // cbufExec_t
    std::string text;
  };
  std::vector<CommandText> commandText;  // what the game queued

  // ---- Files: paths are relative to root, a fresh scratch folder ----
  std::string root;
  void WriteFile(const std::string &path, const std::string &bytes);
  std::string ReadFile(const std::string &path) const;  // "<missing>" when absent
  bool FileExists(const std::string &path) const;

  // ---- Script sources (trap_LoadScriptSource and its siblings) ----
  // Served over the files in root by the tests' own tokenizer (support/
  // script_tokens.h) unless a test installs another server: EngineScripts serves
  // them with the engine's precompiler.
  class ScriptServer {
   public:
    virtual ~ScriptServer() = default;
    virtual int Load(const char *path) = 0;  // a handle, or 0 when it cannot be opened
    virtual int Free(int handle) = 0;
    virtual int ReadToken(int handle, sourceToken_t *token) = 0;
    virtual int FileAndLine(int handle, char *name, int size, int *line) = 0;
    virtual int OpenSources() const = 0;  // loaded and not yet freed
  };
  ScriptServer *scripts;  // never null
  ScriptServer &TokenScripts() { return *tokenScripts_; }

  // ---- The map's entity text, handed out a token at a time ----
  void SetEntityText(const std::string &text);

  // ---- Time ----
  int milliseconds = 0;   // trap_Milliseconds
  int64_t realTime = 0;   // seconds since 1970 for trap_RealTime, taken as UTC

  // ---- Public-key challenges (trap_GenerateRSAChallenge) ----
  // Unless a test installs its own answer, a key of hexadecimal digits gets the
  // cleartext "c<n>" and the "encryption" "e<n>", n counting the challenges made;
  // any other key is refused (both outputs then hold the cleartext).
  std::function<bool(const std::string &key, std::string *clear, std::string *encrypted)> rsaChallenge;
  int challengesMade = 0;

  // ---- Game data location (trap_LocateGameData) ----
  void *entities = nullptr, *clients = nullptr;
  int numEntities = 0, entitySize = 0, clientSize = 0;

  // ---- Linked entities, by number: link, unlink, entities in a box, contact ----
  // Linking sets the absolute bounds as the server does (the box widened by one
  // unit); box queries and contact tests use those bounds and the entity's box.
  LinkedEntities linked;
  // When set, the time spent serving the world queries (traces, point contents,
  // entities in a box, contact tests) adds up here, for benchmarks to tell the
  // fake's share apart from the game's.
  bool timeWorldQueries = false;
  double worldQuerySeconds = 0;

  // ---- Traces: a flat floor unless a test installs its own (TraceScene) ----
  float floorHeight = 0.0f;  // solid below this height, empty above
  std::function<void(trace_t *, const float *start, const float *mins, const float *maxs, const float *end,
                     int passEntity, int mask)>
      trace;
  std::function<int(const float *point, int passEntity)> pointContents;
  // Brush models (trap_SetBrushModel): recorded only unless a test installs a server
  // (CollisionWorld serves the loaded map's inline models).
  std::function<void(sharedEntity_t *ent, const char *name)> setBrushModel;
  // Area portals (trap_AdjustAreaPortalState): recorded only unless a test installs
  // a server (CollisionWorld opens and closes the portal between the areas the
  // entity touches, as the server does).
  std::function<void(sharedEntity_t *ent, bool open)> adjustAreaPortal;
  // Potentially visible sets: everything sees everything unless a test says otherwise.
  std::function<bool(const float *a, const float *b)> inPVS;

 private:
  friend GameError CatchGameError(const std::function<void()> &body);
  static intptr_t SystemCall(intptr_t number, ...);
  intptr_t Serve(int number, const intptr_t *a);
  [[noreturn]] void RaiseError(const std::string &text);
  void FlatFloorTrace(trace_t *tr, const float *start, const float *mins, const float *end, int mask) const;
  int OpenFile(const char *path, int32_t *handle, int mode);
  int ListFiles(const char *folder, const char *extension, char *buffer, int size) const;

  std::map<std::string, Cvar> cvars_;  // by lower-case name
  std::vector<std::string> cvarKeys_;  // lower-case names by index, in creation order
  std::vector<std::string> args_;
  std::string entityText_;
  size_t entityCursor_ = 0;
  std::map<int, FILE *> files_;
  int nextFile_ = 1;
  jmp_buf *errorPoint_ = nullptr;
  std::unique_ptr<ScriptServer> tokenScripts_;
};

#endif
