/*
 * Stands in for the engine: the game's variadic calls enter SystemCall, which gathers and records
 * their arguments and passes them to Serve, a switch that answers from the members of the one
 * active fake. Errors leave Serve by RaiseError, whose longjmp lands in the innermost
 * CatchGameError. Cvars live in a map by lower-case name, beside a key list whose positions are
 * the handles given to the game. Link and unlink calls keep LinkedEntities current, and box
 * queries read it through a grid of bit sets. A fake must exist before the game makes calls, since
 * its constructor hands SystemCall to dllEntry.
 */
#include "support/fake_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "g_local.h"
#include "support/entity_tokens.h"
#include "support/script_tokens.h"

namespace fs = std::filesystem;

// SystemCall is a plain static function with no context argument, so this pointer is how it finds
// the fake to serve from.
static FakeEngine *active;

FakeEngine &FakeEngine::Active() {
  if (!active) {
    fprintf(stderr, "no fake engine is running\n");
    abort();
  }
  return *active;
}

static bool SafeRelativePath(const char *path);

// Script sources read by the tests' tokenizer, with the engine's handle range.
class TokenScriptServer : public FakeEngine::ScriptServer {
 public:
  explicit TokenScriptServer(const FakeEngine &engine) : engine_(engine) {}

  int Load(const char *path) override {
    if (!SafeRelativePath(path) || !engine_.FileExists(path)) return 0;
    // Takes the lowest free handle, so a freed number is given out again. Handle 0 is skipped
    // because it reports failure.
    for (int handle = 1; handle < MAX_SOURCE_HANDLES; handle++) {
      if (sources_.count(handle)) continue;
      // The whole file is read here, so writing to it after the load does not change an open
      // source.
      sources_.emplace(handle, ScriptTokens(path, engine_.ReadFile(path)));
      return handle;
    }
    return 0;
  }
  int Free(int handle) override { return sources_.erase(handle) ? 1 : 0; }
  int ReadToken(int handle, sourceToken_t *token) override {
    auto it = sources_.find(handle);
    if (it == sources_.end()) {
      // An unknown handle still leaves the caller a zeroed token rather than whatever was in its
      // memory.
      memset(token, 0, sizeof(*token));
      return 0;
    }
    return it->second.Next(token) ? 1 : 0;
  }
  int FileAndLine(int handle, char *name, int size, int *line) override {
    auto it = sources_.find(handle);
    if (it == sources_.end()) return 0;
    if (name && size > 0) {
      // One byte is kept back for the terminator: a size of 4 leaves room for three characters of
      // the name.
      size_t n = std::min(it->second.Name().size(), (size_t)size - 1);
      memcpy(name, it->second.Name().data(), n);
      name[n] = '\0';
    }
    if (line) *line = it->second.Line();
    return 1;
  }
  int OpenSources() const override { return (int)sources_.size(); }

 private:
  static constexpr int MAX_SOURCE_HANDLES = 64;  // 1..63, as the engine hands them out
  const FakeEngine &engine_;
  std::map<int, ScriptTokens> sources_;
};

FakeEngine::FakeEngine() : tokenScripts_(new TokenScriptServer(*this)) {
  // Points at the fake's own server without owning it; a test that installs another one keeps
  // ownership of that one.
  scripts = tokenScripts_.get();
  if (active) {
    fprintf(stderr, "one fake engine at a time\n");
    abort();
  }
  // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
  // string literal.
  char folder[] = "fake_engine_XXXXXX";
  if (!mkdtemp(folder)) {
    perror("mkdtemp");
    abort();
  }
  // Made absolute, so that a later change of the working directory does not move the scratch
  // folder.
  root = (fs::current_path() / folder).string();
  // Set before dllEntry, because any system call the game made from there would go through Active
  // and abort without it.
  active = this;
  dllEntry(SystemCall);
}

FakeEngine::~FakeEngine() {
  // Closes the files the game left open before their folder is removed.
  for (auto &f : files_) fclose(f.second);
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::remove_all(root, ignored);
  active = nullptr;
}

std::vector<FakeEngine::Call> FakeEngine::CallsTo(int number) const {
  std::vector<Call> out;
  for (const Call &c : calls)
    if (c.number == number) out.push_back(c);
  return out;
}

// Looks the count up by the number's distance from G_FIRST_TRAP. SystemCall depends on it to read
// exactly as many variadic arguments as were passed, so a wrong entry loses arguments or reads
// ones that do not exist.
int FakeEngine::ArgumentCount(int number) {
  if (number == TRAP_CHECK_SYSCALL_ABI) return 2;
  // Arguments of the game calls 256..324, in order.
  static const signed char counts[] = {
      1, 1, 1, 0, 4, 1, 2, 1, 3, 3,  // 256 print .. 265 latched cvar string
      0, 3, 2, 3, 3, 3, 2, 1, 4, 5,  // 266 argc .. 275 locate game data
      2, 2, 1, 1, 4, 3, 3, 7, 7, 2,  // 276 drop client .. 285 point contents
      2, 2, 2, 2, 3, 2, 2, 3, 2, 2,  // 286 set brush model .. 295 area portal state
      2, 1, 1, 2, 2, 1, 1, 1, 1, 1,  // 296 areas connected .. 305 remove command
      4, 1, 2, 1, 1, 1, 1, 2, 3, 3,  // 306 get tag .. 315 bot console message
      0, 0, 3, 1, 3, 3, 4, 3, 4,     // 316 reserved .. 324 format time
  };
  // Ties the table's length to the range of call numbers, so a call added without its count fails
  // to compile.
  static_assert(sizeof(counts) == G_LAST_TRAP - G_FIRST_TRAP + 1, "one count per game call");
  if (number < G_FIRST_TRAP || number > G_LAST_TRAP) return -1;
  return counts[number - G_FIRST_TRAP];
}

// Allocates 32 x 32 = 1024 cells of kWords words each, all zero, once; linking later only flips
// bits in them.
LinkedEntities::LinkedEntities() : cells_((size_t)kWords << (2 * kCellBits)) {}

// Turns the horizontal part of a box into an inclusive range of cells. The result starts as
// everywhere, so the early return below needs to set nothing.
LinkedEntities::Cells LinkedEntities::CellsOf(const float *mins, const float *maxs) {
  Cells c = {0, 0, 0, 0, true};
  // Far, huge or not numbers at all: looked at by every query.
  for (int i = 0; i < 2; i++) {
    // The test is written as a negated "in range" because comparisons with NaN are false: a NaN
    // bound fails it and takes the everywhere path. The limit also keeps the conversions to int
    // below within range.
    if (!(mins[i] >= -1e7f && maxs[i] <= 1e7f && mins[i] <= maxs[i])) return c;
  }
  // floorf rounds down for negative coordinates too: -100 falls in cell -1 and 100 in cell 0,
  // where plain truncation would put both in cell 0.
  c.x0 = (int)floorf(mins[0] / kCellSize);
  c.y0 = (int)floorf(mins[1] / kCellSize);
  c.x1 = (int)floorf(maxs[0] / kCellSize);
  c.y1 = (int)floorf(maxs[1] / kCellSize);
  // A difference of 3 covers four cells and is still filed by cell; 4 or more covers at least five
  // and goes everywhere. The limit also keeps a range well under 32 cells, so it never wraps onto
  // itself.
  c.everywhere = c.x1 - c.x0 >= kMaxSpan || c.y1 - c.y0 >= kMaxSpan;
  return c;
}

// Sets or clears the entity's bit in each cell of the range, or in the everywhere set alone.
// Clearing must be given the same cells as the setting was, or stale bits remain.
void LinkedEntities::File(int number, const Cells &c, bool in) {
  uint64_t bit = 1ull << (number & 63);
  int word = number >> 6;
  auto mark = [&](uint64_t *words) { words[word] = in ? words[word] | bit : words[word] & ~bit; };
  if (c.everywhere) {
    mark(everywhere_);
    return;
  }
  // The mask wraps cell coordinates onto the grid: -1 and 31 both land in column 31. Distant
  // places therefore share cells, which can only add candidates to a query, not lose any.
  const int mask = (1 << kCellBits) - 1;
  for (int x = c.x0; x <= c.x1; x++) {
    for (int y = c.y0; y <= c.y1; y++) mark(&cells_[(size_t)(((x & mask) << kCellBits) | (y & mask)) * kWords]);
  }
}

void LinkedEntities::Near(const float *mins, const float *maxs, uint64_t *out) const {
  Cells c = CellsOf(mins, maxs);
  if (c.everywhere) {
    // A box too large for cells gets all linked entities, wherever they are filed.
    memcpy(out, taken_, sizeof(taken_));
    return;
  }
  // Starts from the entities filed everywhere, since they have no bits in the cells, then adds
  // those of each cell touched. An entity in several cells still shows once, because the sets are
  // merged by bit.
  memcpy(out, everywhere_, sizeof(everywhere_));
  const int mask = (1 << kCellBits) - 1;
  for (int x = c.x0; x <= c.x1; x++) {
    for (int y = c.y0; y <= c.y1; y++) {
      const uint64_t *cell = &cells_[(size_t)(((x & mask) << kCellBits) | (y & mask)) * kWords];
      for (int w = 0; w < kWords; w++) out[w] |= cell[w];
    }
  }
}

void LinkedEntities::Link(sharedEntity_t *ent) {
  int n = ent->s.number;
  // A relinked entity first leaves the cells stored in filed_. Its current bounds cannot be used
  // for that, as they have usually changed since the last link.
  if (Taken(n)) File(n, filed_[n], false);
  slots_[n] = ent;
  taken_[n >> 6] |= 1ull << (n & 63);
  filed_[n] = CellsOf(ent->r.absmin, ent->r.absmax);
  // A brush model may be turned beyond the bounds it was linked with.
  if (ent->r.bmodel) filed_[n].everywhere = true;
  File(n, filed_[n], true);
}

void LinkedEntities::Unlink(const sharedEntity_t *ent) {
  int n = ent->s.number;
  // Does nothing for a number that is not linked, or whose slot now holds a different entity, so a
  // stale pointer cannot remove its successor.
  if (!Taken(n) || slots_[n] != ent) return;
  File(n, filed_[n], false);
  slots_[n] = nullptr;
  taken_[n >> 6] &= ~(1ull << (n & 63));
}

int LinkedEntities::Next(int number) const {
  for (int w = number >> 6; w < kWords; w++) {
    uint64_t bits = taken_[w];
    // Drops the bits below the starting number in its own word: for 70 that is word 1 with bits 0
    // to 5 cleared, so 64 to 69 are passed over. Later words are taken whole.
    if (w == number >> 6) bits &= ~0ull << (number & 63);
    if (bits) return w * 64 + __builtin_ctzll(bits);
  }
  // Also reached when the walk starts at MAX_GENTITIES, which is how an iterator standing on the
  // last number becomes equal to end().
  return MAX_GENTITIES;
}

// The entry point given to the game. It runs on the active fake and in a fixed order: read the
// arguments, record them, refuse unknown numbers, then serve. A call that raises an error is thus
// still found in calls.
intptr_t FakeEngine::SystemCall(intptr_t number, ...) {
  FakeEngine &fake = Active();
  int count = ArgumentCount((int)number);
  // Eight slots hold the largest count in the table, 7. Slots past a call's own count stay zero.
  intptr_t a[8] = {};
  va_list ap;
  va_start(ap, number);
  // For an unknown number the count is -1, so nothing is read and the call is recorded without
  // arguments.
  for (int i = 0; i < count; i++) a[i] = va_arg(ap, intptr_t);
  va_end(ap);
  if (fake.recordCalls) fake.calls.push_back({(int)number, std::vector<intptr_t>(a, a + (count > 0 ? count : 0))});
  if (count < 0) fake.RaiseError("Bad game system trap: " + std::to_string(number));
  // An error is served even here, since its caller normally does not expect control to come back;
  // its text argument must therefore be a real string.
  if (fake.recordOnly && number != G_ERROR) return 0;
  bool query = number == G_TRACE || number == G_TRACECAPSULE || number == G_POINT_CONTENTS ||
               number == G_ENTITIES_IN_BOX || number == G_ENTITY_CONTACT;
  // The clock is read only for world queries with timing on, so other calls carry no cost of
  // measuring.
  if (!fake.timeWorldQueries || !query) return fake.Serve((int)number, a);
  auto start = std::chrono::steady_clock::now();
  intptr_t result = fake.Serve((int)number, a);
  fake.worldQuerySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

// Stores the text first, because longjmp carries only an integer; CatchGameError picks the text up
// from lastError. With no catch point set there is nowhere to unwind to, so the test program
// aborts.
void FakeEngine::RaiseError(const std::string &text) {
  lastError = text;
  if (!errorPoint_) {
    fprintf(stderr, "game error outside CatchGameError: %s\n", text.c_str());
    abort();
  }
  longjmp(*errorPoint_, 1);
}

// Installs its own jump target for the length of body and puts the former one back afterwards, so
// calls can be nested and an error goes to the innermost one.
GameError CatchGameError(const std::function<void()> &body) {
  FakeEngine &fake = FakeEngine::Active();
  GameError result;
  jmp_buf point;
  // Volatile keeps the pointer in memory, so that it can still be read after the longjmp.
  jmp_buf *volatile previous = fake.errorPoint_;
  fake.errorPoint_ = &point;
  // setjmp returns 0 when the point is set and 1 when RaiseError jumps back, so the else branch
  // runs only after an error.
  if (setjmp(point) == 0) {
    body();
  } else {
    result.raised = true;
    result.text = fake.lastError;
  }
  fake.errorPoint_ = previous;
  return result;
}

// ---- Helpers ----

static const char *Text(intptr_t a) { return reinterpret_cast<const char *>(a); }

static std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
  for (char &c : s) c = (char)tolower((unsigned char)c);
  return s;
}

#define RSA_TEXT_CHARS 513  // each output of trap_GenerateRSAChallenge

// Copies text into a buffer of size bytes, cut and always terminated.
static void CopyOut(intptr_t buffer, intptr_t size, const std::string &text) {
  char *out = reinterpret_cast<char *>(buffer);
  if (!out || size <= 0) return;
  // Leaves a byte for the terminator: "hello" into a buffer of 4 becomes "hel".
  size_t n = std::min(text.size(), (size_t)size - 1);
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The engine's quoting for command lines: quotes only when a space, a control
// character or ';' needs them; '"', '$', '\' and comment starts are escaped.
static std::string QuoteForCommandLine(const char *text) {
  std::string body;
  bool forced = false;
  for (const char *p = text ? text : ""; *p; p++) {
    char c = *p;
    if (c == '"' || c == '$' || c == '\\') {
      body += '\\';
      body += c;
    } else if (c == '/' && (p[1] == '/' || p[1] == '*')) {
      body += "\\/\\";
      // The second character of the comment start is consumed here, after a backslash of its own,
      // so the loop does not look at it again.
      body += *++p;
    } else {
      // Bytes above 127 are negative as signed char and do not force quotes.
      if (c == ';' || ((signed char)c >= 0 && c <= ' ')) forced = true;
      body += c;
    }
  }
  // An empty argument also gets quotes, as it would otherwise vanish from the command line: null
  // or "" gives a pair of quotes.
  return forced || body.empty() ? "\"" + body + "\"" : body;
}

// ---- Cvars ----

const FakeEngine::Cvar *FakeEngine::FindCvar(const std::string &name) const {
  auto it = cvars_.find(Lower(name));
  return it == cvars_.end() ? nullptr : &it->second;
}

std::string FakeEngine::CvarString(const std::string &name) const {
  const Cvar *cv = FindCvar(name);
  return cv ? cv->value : "";
}

// Creates the cvar if needed and otherwise changes its value whatever its flags are. The
// modification count rises only on a real change, which is what G_CVAR_UPDATE relies on to skip
// mirrors that are current.
void FakeEngine::SetCvar(const std::string &name, const char *value) {
  auto it = cvars_.find(Lower(name));
  if (it == cvars_.end()) {
    // An unknown cvar has no default to go back to, so a reset of it creates nothing.
    if (!value) return;
    Cvar cv;
    cv.name = name;
    cv.value = cv.resetValue = value;
    cv.modificationCount = 1;
    cv.userCreated = true;
    // The index is the list's size before the push, so the key lands at exactly that position; the
    // game later uses it as a handle.
    cv.index = (int)cvarKeys_.size();
    cvarKeys_.push_back(Lower(name));
    cvars_[Lower(name)] = cv;
    return;
  }
  Cvar &cv = it->second;
  std::string next = value ? value : cv.resetValue;
  if (next == cv.value) return;
  cv.value = next;
  cv.modificationCount++;
}

// ---- Commands and entity text ----

// Words split at white space; double quotes group, and "//" ends the line.
static std::vector<std::string> Tokenize(const std::string &line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (unsigned char)line[i] <= ' ') i++;
    // A comment is recognised only where a word would start; two slashes inside an unquoted word
    // stay part of it.
    if (i >= line.size() || line.compare(i, 2, "//") == 0) break;
    std::string word;
    if (line[i] == '"') {
      for (i++; i < line.size() && line[i] != '"'; i++) word += line[i];
      // Steps over the closing quote. If the quote was never closed this goes one past the end,
      // which the outer loop's test accepts as finished.
      i++;
    } else {
      for (; i < line.size() && (unsigned char)line[i] > ' '; i++) word += line[i];
    }
    // Pushed even when empty, so a pair of quotes counts as an argument.
    out.push_back(word);
  }
  return out;
}

void FakeEngine::SetCommand(const std::string &line) { args_ = Tokenize(line); }

void FakeEngine::SetEntityText(const std::string &text) {
  entityText_ = text;
  entityCursor_ = 0;
}

// ---- Files ----

static bool SafeRelativePath(const char *path) {
  // Absolute paths have to be refused because joining one to root with fs::path would replace root
  // altogether. Any ".." is refused too, even inside a name such as "a..b".
  if (!path || !*path || path[0] == '/' || strchr(path, '\\') || strchr(path, ':')) return false;
  return !strstr(path, "..");
}

void FakeEngine::WriteFile(const std::string &path, const std::string &bytes) {
  fs::path p = fs::path(root) / path;
  fs::create_directories(p.parent_path());
  FILE *f = fopen(p.c_str(), "wb");
  // On failure ASSERT_NE records a test failure and returns, which it can do only because this
  // function returns void.
  ASSERT_NE(f, nullptr) << p;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string FakeEngine::ReadFile(const std::string &path) const {
  FILE *f = fopen((fs::path(root) / path).c_str(), "rb");
  if (!f) return "<missing>";
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) out.append(chunk, n);
  fclose(f);
  return out;
}

bool FakeEngine::FileExists(const std::string &path) const {
  std::error_code ignored;
  return fs::is_regular_file(fs::path(root) / path, ignored);
}

// Returns the file's size for reading, 0 for writing or appending, and -1 on failure. The handle
// is zeroed first, so it is 0 after any failure.
int FakeEngine::OpenFile(const char *path, int32_t *handle, int mode) {
  if (handle) *handle = 0;
  fs::path p = fs::path(root) / (path ? path : "");
  bool safe = SafeRelativePath(path);
  std::error_code ignored;
  FILE *f = nullptr;
  int result = -1;
  if (mode == FS_READ || mode == FS_READ_DIRECT) {
    // Without a handle, a read is only a question whether the file exists, answered by 1 or 0 with
    // nothing opened.
    if (!safe || !fs::is_regular_file(p, ignored)) return handle ? -1 : 0;
    if (!handle) return 1;
    f = fopen(p.c_str(), "rb");
    if (f) result = (int)fs::file_size(p, ignored);
  } else if (safe) {
    fs::create_directories(p.parent_path(), ignored);
    // Any mode other than the two for reading and the two for appending empties an existing file.
    f = fopen(p.c_str(), mode == FS_APPEND || mode == FS_APPEND_SYNC ? "ab" : "wb");
    if (f) result = 0;
  }
  if (!f) return -1;
  if (!handle) {
    // A write without a handle still creates or empties the file, but nothing stays open.
    fclose(f);
    return result;
  }
  *handle = nextFile_++;
  // Handles count up from 1 and are not reused, so an old handle cannot reach a file opened later.
  files_[*handle] = f;
  return result;
}

// Fills the buffer with file names, each ended by a zero byte, and returns how many fitted.
// Subfolders are left out and not searched.
int FakeEngine::ListFiles(const char *folder, const char *extension, char *buffer, int size) const {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  fs::path dir = fs::path(root) / (folder ? folder : "");
  std::error_code error;
  if (!SafeRelativePath(folder) || !fs::is_directory(dir, error)) return 0;
  std::vector<std::string> names;
  std::string ext = Lower(extension ? extension : "");
  for (const fs::directory_entry &e : fs::directory_iterator(dir, error)) {
    // Dangling links are listed as files: they name a file that cannot be opened.
    if (e.is_directory(error)) continue;
    std::string name = e.path().filename().string();
    // Compares the end of the name without regard to case; an empty extension matches every name.
    if (name.size() >= ext.size() && Lower(name.substr(name.size() - ext.size())) == ext)
      names.push_back(name);
  }
  // Directory order is unspecified, so sorting gives tests the same list on every run.
  std::sort(names.begin(), names.end());
  int total = 0, copied = 0;
  for (const std::string &name : names) {
    int len = (int)name.size();
    // With a size of 16 and names of 5 characters, the sums are 7, 13 and 19: two names are copied
    // and the third ends the list, even if a shorter one follows.
    if (total + len + 2 >= size) break;
    memcpy(buffer + total, name.c_str(), (size_t)len + 1);
    total += len + 1;
    copied++;
  }
  return copied;
}

// ---- Traces ----

void FakeEngine::FlatFloorTrace(trace_t *tr, const float *start, const float *mins, const float *end,
                                int mask) const {
  memset(tr, 0, sizeof(*tr));
  tr->fraction = 1.0f;
  VectorCopy(end, tr->endpos);
  tr->entityNum = ENTITYNUM_NONE;
  // The floor is solid matter only, so a trace not looking for it runs to its end with fraction 1.
  if (!(mask & CONTENTS_SOLID)) return;
  float low = mins ? mins[2] : 0.0f;
  // Heights of the box's bottom above the floor at both ends; without mins the trace is a point.
  // The box's width and top do not matter against a level floor.
  float from = start[2] + low - floorHeight, to = end[2] + low - floorHeight;
  if (from < 0.0f) {
    tr->startsolid = 1;
    // The path is straight, so with both ends below the floor all of it is inside.
    tr->allsolid = to < 0.0f;
    tr->fraction = 0.0f;
    VectorCopy(start, tr->endpos);
  } else if (to < 0.0f) {
    // With the floor at 0, mins at -24 and a move from 40 down to 8, from is 16 and to is -16: the
    // fraction is 0.5 and the end height 24, where the bottom just rests on the floor.
    tr->fraction = from / (from - to);
    for (int i = 0; i < 3; i++) tr->endpos[i] = start[i] + tr->fraction * (end[i] - start[i]);
  } else {
    // Ending exactly on the floor is no hit, so plane, contents and entity keep their empty
    // values.
    return;
  }
  VectorSet(tr->plane.normal, 0.0f, 0.0f, 1.0f);
  tr->plane.dist = floorHeight;
  tr->plane.type = PLANE_Z;
  tr->contents = CONTENTS_SOLID;
  tr->entityNum = ENTITYNUM_WORLD;
}

// ---- Serving the calls ----

intptr_t FakeEngine::Serve(int number, const intptr_t *a) {
  switch (number) {
    case TRAP_CHECK_SYSCALL_ABI:
      return 0;
    case G_PRINT:
      printed += Text(a[0]);
      return 0;
    case G_ERROR:
      // Keeps the text and lets the game run on, for testing what its code does when the error
      // call comes back.
      if (errorReturns) {
        lastError = Text(a[0]);
        return 0;
      }
      // RaiseError does not return, so control cannot fall into the next case.
      RaiseError(Text(a[0]));
    case G_MILLISECONDS:
      return milliseconds;

    case G_CVAR_REGISTER: {
      vmCvar_t *mirror = reinterpret_cast<vmCvar_t *>(a[0]);
      std::string key = Lower(Text(a[1]));
      const char *def = Text(a[2]);
      auto it = cvars_.find(key);
      if (it == cvars_.end()) {
        Cvar cv;
        cv.name = Text(a[1]);
        cv.value = cv.resetValue = def;
        cv.flags = (int)a[3];
        cv.index = (int)cvarKeys_.size();
        cvarKeys_.push_back(key);
        it = cvars_.emplace(key, cv).first;
      } else {
        // As the engine registers a cvar that already exists: a value set before the
        // game asked for it stays, except that a read-only one takes the default.
        Cvar &cv = it->second;
        // Flags add up over registrations; a later one cannot take a flag away.
        cv.flags |= (int)a[3];
        // Only the first registration with a non-empty default adopts a cvar made by SetCvar:
        // clearing userCreated stops later ones from replacing the reset value.
        if (cv.userCreated && *def) {
          cv.userCreated = false;
          cv.resetValue = def;
          if ((cv.flags & CVAR_ROM) && cv.value != def) {
            cv.value = def;
            cv.modificationCount++;
          }
        } else if (cv.resetValue.empty()) {
          cv.resetValue = def;
        }
      }
      if (mirror) {
        mirror->handle = it->second.index;
        // Counts start at 0 and only rise, so -1 always differs and the update copies the value at
        // once.
        mirror->modificationCount = -1;
        // The same argument array serves, because the update reads only a[0], the mirror in both
        // calls.
        Serve(G_CVAR_UPDATE, a);
      }
      return 0;
    }
    case G_CVAR_UPDATE: {
      vmCvar_t *mirror = reinterpret_cast<vmCvar_t *>(a[0]);
      if (mirror->handle < 0 || mirror->handle >= (int)cvarKeys_.size())
        RaiseError("Cvar_Update: handle " + std::to_string(mirror->handle) + " out of range");
      const Cvar &cv = cvars_[cvarKeys_[(size_t)mirror->handle]];
      // Equal counts mean the mirror is current, and it is left untouched.
      if (cv.modificationCount == mirror->modificationCount) return 0;
      // Raised before anything is copied, so the mirror is not left holding a cut value.
      if (cv.value.size() + 1 > MAX_CVAR_VALUE_STRING) RaiseError("Cvar_Update: value too long");
      mirror->modificationCount = cv.modificationCount;
      CopyOut((intptr_t)mirror->string, MAX_CVAR_VALUE_STRING, cv.value);
      mirror->value = (float)atof(cv.value.c_str());
      // The two numbers are parsed separately: "1.5" gives a value of 1.5 and an integer of 1, and
      // text that is no number gives 0 for both.
      mirror->integer = atoi(cv.value.c_str());
      return 0;
    }
    case G_CVAR_SET:
      SetCvar(Text(a[0]), Text(a[1]));
      return 0;
    case G_CVAR_VARIABLE_INTEGER_VALUE:
      // A missing cvar reads as "", which atoi turns into 0.
      return atoi(CvarString(Text(a[0])).c_str());
    case G_CVAR_VARIABLE_STRING_BUFFER:
      CopyOut(a[1], a[2], CvarString(Text(a[0])));
      return 0;

    case G_ARGC:
      return (intptr_t)args_.size();
    case G_ARGV:
      // An index outside the command's arguments gives an empty string, not an error.
      CopyOut(a[1], a[2], a[0] >= 0 && (size_t)a[0] < args_.size() ? args_[(size_t)a[0]] : "");
      return 0;
    case G_SEND_CONSOLE_COMMAND:
      commandText.push_back({(int)a[0], Text(a[1])});
      return 0;

    case G_FS_FOPEN_FILE:
      return OpenFile(Text(a[0]), reinterpret_cast<int32_t *>(a[1]), (int)a[2]);
    case G_FS_READ:
    case G_FS_WRITE: {
      auto it = files_.find((int)a[2]);
      // An unknown handle or a negative length transfers nothing; the length must be checked
      // before its cast to size_t would make it huge.
      if (it == files_.end() || a[1] < 0) return 0;
      if (number == G_FS_READ) return (intptr_t)fread(reinterpret_cast<void *>(a[0]), 1, (size_t)a[1], it->second);
      // Written through at once, so that a test reads what the game wrote.
      size_t written = fwrite(reinterpret_cast<const void *>(a[0]), 1, (size_t)a[1], it->second);
      fflush(it->second);
      return (intptr_t)written;
    }
    case G_FS_RENAME: {
      if (!SafeRelativePath(Text(a[0])) || !SafeRelativePath(Text(a[1]))) return -1;
      std::error_code error;
      fs::path to = fs::path(root) / Text(a[1]);
      // The target's folders are created first, as rename does not make them; a failure shows up
      // in the rename's own result.
      fs::create_directories(to.parent_path(), error);
      fs::rename(fs::path(root) / Text(a[0]), to, error);
      return error ? -1 : 0;
    }
    case G_FS_FCLOSE_FILE: {
      auto it = files_.find((int)a[0]);
      // Closing an unknown or already closed handle does nothing.
      if (it != files_.end()) {
        fclose(it->second);
        files_.erase(it);
      }
      return 0;
    }
    case G_FS_GETFILELIST:
      return ListFiles(Text(a[0]), Text(a[1]), reinterpret_cast<char *>(a[2]), (int)a[3]);

    case G_LOCATE_GAME_DATA:
      // Only the location is kept; the arrays remain the game's memory.
      entities = reinterpret_cast<void *>(a[0]);
      numEntities = (int)a[1];
      entitySize = (int)a[2];
      clients = reinterpret_cast<void *>(a[3]);
      clientSize = (int)a[4];
      return 0;
    case G_DROP_CLIENT:
      if (a[0] < 0 || a[0] >= MAX_CLIENTS) RaiseError("bad client number " + std::to_string(a[0]));
      drops.push_back({(int)a[0], Text(a[1])});
      // Re-enters the game, whose own system calls come back through SystemCall before this
      // returns. The userinfo is emptied afterwards, so the game can still read it while
      // disconnecting the client.
      vmMain(GAME_CLIENT_DISCONNECT, a[0], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      userinfo[a[0]].clear();
      return 0;
    case G_GENFINGERPRINT:
      // A negative length is taken as 0, since the string constructor would read it as an enormous
      // size.
      CopyOut(a[2], a[3], Fingerprint(std::string(Text(a[0]), (size_t)std::max<intptr_t>(a[1], 0))));
      return 0;
    case G_SEND_SERVER_COMMAND:
      serverCommands.push_back({(int)a[0], Text(a[1])});
      return 0;

    case G_LINKENTITY: {
      sharedEntity_t *ent = reinterpret_cast<sharedEntity_t *>(a[0]);
      // LinkedEntities indexes its arrays by this number without a check of its own.
      if (ent->s.number < 0 || ent->s.number >= MAX_GENTITIES) RaiseError("SV_SvEntityForGentity: bad gEnt");
      for (int i = 0; i < 3; i++) {
        // An origin of 100 with mins -15 and maxs 15 gives 84 to 116. This must come before Link,
        // which files the entity by these bounds.
        ent->r.absmin[i] = ent->r.currentOrigin[i] + ent->r.mins[i] - 1.0f;
        ent->r.absmax[i] = ent->r.currentOrigin[i] + ent->r.maxs[i] + 1.0f;
      }
      ent->r.linked = 1;
      ent->r.linkcount++;
      linked.Link(ent);
      return 0;
    }
    case G_UNLINKENTITY: {
      sharedEntity_t *ent = reinterpret_cast<sharedEntity_t *>(a[0]);
      ent->r.linked = 0;
      linked.Unlink(ent);
      return 0;
    }
    case G_ENTITIES_IN_BOX: {
      const float *mins = reinterpret_cast<const float *>(a[0]), *maxs = reinterpret_cast<const float *>(a[1]);
      int *list = reinterpret_cast<int *>(a[2]);
      int count = 0, room = (int)a[3];
      // Candidates come in number order, so the list is ascending and a full list keeps the lowest
      // numbers.
      linked.ForEachNear(mins, maxs, [&](int number, const sharedEntity_t *ent) {
        if (count >= room) return false;
        const float *absmin = ent->r.absmin, *absmax = ent->r.absmax;
        bool meet = true;  // as Zu_BoundsIntersect, kept in the loop
        // The comparisons are strict, so boxes that merely touch count as meeting.
        for (int i = 0; i < 3; i++) meet = meet && !(maxs[i] < absmin[i] || mins[i] > absmax[i]);
        if (meet) list[count++] = number;
        return true;
      });
      return count;
    }
    case G_ENTITY_CONTACT: {
      const sharedEntity_t *ent = reinterpret_cast<const sharedEntity_t *>(a[2]);
      vec3_t entMins, entMaxs;
      // Uses the entity's own box at its current origin, without the extra unit that linking adds.
      VectorAdd(ent->r.currentOrigin, ent->r.mins, entMins);
      VectorAdd(ent->r.currentOrigin, ent->r.maxs, entMaxs);
      return Zu_BoundsIntersect(reinterpret_cast<const float *>(a[0]), reinterpret_cast<const float *>(a[1]),
                                entMins, entMaxs);
    }

    case G_TRACE:
    case G_TRACECAPSULE: {
      trace_t *tr = reinterpret_cast<trace_t *>(a[0]);
      const float *start = reinterpret_cast<const float *>(a[1]), *mins = reinterpret_cast<const float *>(a[2]),
                  *maxs = reinterpret_cast<const float *>(a[3]), *end = reinterpret_cast<const float *>(a[4]);
      if (trace)
        trace(tr, start, mins, maxs, end, (int)a[5], (int)a[6]);
      else
        FlatFloorTrace(tr, start, mins, end, (int)a[6]);
      return 0;
    }
    case G_POINT_CONTENTS: {
      const float *point = reinterpret_cast<const float *>(a[0]);
      if (pointContents) return pointContents(point, (int)a[1]);
      return point[2] < floorHeight ? CONTENTS_SOLID : 0;
    }
    case G_SET_BRUSH_MODEL:
      if (setBrushModel) setBrushModel(reinterpret_cast<sharedEntity_t *>(a[0]), Text(a[1]));
      return 0;
    case G_ADJUST_AREA_PORTAL_STATE:
      if (adjustAreaPortal) adjustAreaPortal(reinterpret_cast<sharedEntity_t *>(a[0]), a[1] != 0);
      return 0;
    case G_IN_PVS:
    case G_IN_PVS_IGNORE_PORTALS:
      return inPVS ? inPVS(reinterpret_cast<const float *>(a[0]), reinterpret_cast<const float *>(a[1])) : 1;
    case G_SET_CONFIGSTRING_RESTRICTIONS: {
      const clientList_t *list = reinterpret_cast<const clientList_t *>(a[1]);
      // Joins the halves into one mask: hi 1 and lo 2 set bits 32 and 1, which stand for clients
      // 32 and 1.
      restrictions[(int)a[0]] = (uint64_t)list->hi << 32 | list->lo;
      return 0;
    }

    case G_SET_CONFIGSTRING:
      if (a[0] < 0 || a[0] >= MAX_CONFIGSTRINGS) RaiseError("SV_SetConfigstring: bad index " + std::to_string(a[0]));
      // Null empties the string; it is tested because std::string cannot be built from a null
      // pointer.
      configstrings[a[0]] = Text(a[1]) ? Text(a[1]) : "";
      return 0;
    case G_GET_CONFIGSTRING:
      if (a[0] < 0 || a[0] >= MAX_CONFIGSTRINGS) RaiseError("SV_GetConfigstring: bad index " + std::to_string(a[0]));
      CopyOut(a[1], a[2], configstrings[a[0]]);
      return 0;
    case G_SET_USERINFO:
    case G_GET_USERINFO:
    case G_GET_USERCMD:
    case G_GETPLAYERPUBKEY:
      // One range check covers all four calls, each of which indexes an array of MAX_CLIENTS.
      if (a[0] < 0 || a[0] >= MAX_CLIENTS) RaiseError("bad client number " + std::to_string(a[0]));
      if (number == G_SET_USERINFO) userinfo[a[0]] = Text(a[1]);
      if (number == G_GET_USERINFO) CopyOut(a[1], a[2], userinfo[a[0]]);
      if (number == G_GET_USERCMD) *reinterpret_cast<usercmd_t *>(a[1]) = usercmds[a[0]];
      if (number == G_GETPLAYERPUBKEY) CopyOut(a[1], a[2], pubkeys[a[0]]);
      return 0;
    case G_GET_SERVERINFO: {
      std::string info;
      // Walks the key list rather than the map, so the pairs appear in creation order and with the
      // name's first spelling.
      for (const std::string &key : cvarKeys_) {
        const Cvar &cv = cvars_[key];
        if (cv.flags & CVAR_SERVERINFO) info += "\\" + cv.name + "\\" + cv.value;
      }
      CopyOut(a[0], a[1], info);
      return 0;
    }

    case G_GET_ENTITY_TOKEN: {
      std::string token;
      bool more = NextEntityToken(entityText_, &entityCursor_, &token);
      // At the end of the text the token is empty and the result 0. Since a quoted empty token
      // looks the same in the buffer, the result is what tells them apart.
      CopyOut(a[0], a[1], token);
      return more;
    }
    case G_REAL_TIME: {
      qtime_t *q = reinterpret_cast<qtime_t *>(a[0]);
      if (q) {
        time_t t = (time_t)realTime;
        struct tm tm;
        // Converted as UTC, so results do not depend on the time zone of the machine.
        gmtime_r(&t, &tm);
        *q = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, tm.tm_wday, tm.tm_yday, 0};
      }
      return (intptr_t)realTime;
    }
    case G_GETTIMESTRING: {
      const qtime_t *q = reinterpret_cast<const qtime_t *>(a[3]);
      struct tm tm = {};
      if (q) {
        tm.tm_sec = q->tm_sec, tm.tm_min = q->tm_min, tm.tm_hour = q->tm_hour, tm.tm_mday = q->tm_mday;
        tm.tm_mon = q->tm_mon, tm.tm_year = q->tm_year, tm.tm_wday = q->tm_wday, tm.tm_yday = q->tm_yday;
        tm.tm_isdst = q->tm_isdst;
      } else {
        // Without a given time the machine's clock is used, not realTime, so this text varies from
        // run to run.
        time_t now = time(nullptr);
        gmtime_r(&now, &tm);
      }
      char *out = reinterpret_cast<char *>(a[0]);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // the game's format, as the engine takes it
      // strftime returns 0 when the text does not fit and leaves the buffer's contents
      // unspecified, so it is emptied then.
      if (out && a[1] > 0 && !strftime(out, (size_t)a[1], Text(a[2]), &tm)) out[0] = '\0';
#pragma GCC diagnostic pop
      return 0;
    }

    case G_ADDCOMMAND:
      commands.insert(Text(a[0]));
      return 0;
    case G_REMOVECOMMAND:
      commands.erase(Text(a[0]));
      return 0;
    case G_PARSE_LOAD_SOURCE:
      return scripts->Load(Text(a[0]));
    case G_PARSE_FREE_SOURCE:
      return scripts->Free((int)a[0]);
    case G_PARSE_READ_TOKEN:
      return scripts->ReadToken((int)a[0], reinterpret_cast<sourceToken_t *>(a[1]));
    case G_PARSE_SOURCE_FILE_AND_LINE:
      // The engine writes at most a game path's worth of name.
      return scripts->FileAndLine((int)a[0], reinterpret_cast<char *>(a[1]), MAX_QPATH,
                                  reinterpret_cast<int *>(a[2]));
    case G_RSA_GENMSG: {
      std::string key = Text(a[0]), clear, encrypted;
      bool ok;
      if (rsaChallenge) {
        ok = rsaChallenge(key, &clear, &encrypted);
      } else {
        // A key such as "1F" is accepted; an empty one or "xyz" is refused.
        ok = !key.empty() && key.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        // Refused keys count as well: a good key followed by a bad one gives "c1" with "e1", then
        // "c2" in both outputs.
        clear = "c" + std::to_string(++challengesMade);
        encrypted = ok ? "e" + std::to_string(challengesMade) : clear;
      }
      CopyOut(a[1], RSA_TEXT_CHARS, clear);
      CopyOut(a[2], RSA_TEXT_CHARS, encrypted);
      return ok;
    }
    case G_QUOTESTRING:
      CopyOut(a[1], a[2], QuoteForCommandLine(Text(a[0])));
      return 0;
    default:
      // Recorded only; later tests serve what they need.
      return 0;
  }
}

std::string FakeEngine::Fingerprint(const std::string &data) {
  // Two FNV-1a passes with different offsets.
  uint64_t halves[2] = {14695981039346656037ull, 1099511628211ull * 31};
  // Each half takes in every byte, and multiplying after each one makes the order of the bytes
  // matter. Unsigned overflow simply wraps.
  for (uint64_t &h : halves)
    for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
  // Two halves of 16 digits each and the terminator make 33; the zero padding in the format keeps
  // the length fixed.
  char text[33];
  snprintf(text, sizeof(text), "%016llX%016llX", (unsigned long long)halves[0], (unsigned long long)halves[1]);
  return text;
}

// Matches the number exactly, so a command sent to everyone under -1 is not among those of client
// 0.
std::vector<std::string> FakeEngine::CommandsTo(int client) const {
  std::vector<std::string> out;
  for (const ServerCommand &c : serverCommands)
    if (c.client == client) out.push_back(c.text);
  return out;
}
