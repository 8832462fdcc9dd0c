/*
 * Runs the engine as a child process and talks to it through two channels: a pipe that becomes its
 * standard input, and a log file that takes its output. Spawn sets both up in a scratch folder;
 * the waiting methods then read the log again and again in place of being notified. An end is
 * noticed only when WaitForExit or Stop asks for it, and both hand the status to Reap, which
 * closes the pipe and keeps the exit code.
 */
#include "support/engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

// A variable that is set but empty counts as unset.
static std::string EnvOr(const char *name, const char *fallback) {
  const char *value = getenv(name);
  return value && value[0] ? value : fallback;
}

bool EngineProcess::Spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv,
                          const std::function<void(const std::string &home)> &prepare,
                          const ProcessOptions &options) {
  char scratch[] = "/tmp/cdm_engine_XXXXXX";
  if (!mkdtemp(scratch)) return false;
  // From here on the destructor removes the folder, also when a later step fails.
  dir_ = scratch;
  // Only dir_ exists at this point; the home below it has not been made yet.
  if (prepare) prepare(Home());
  std::string binary = EnvOr("CDM_BINARY_DIR", ".");
  std::string source = EnvOr("CDM_SOURCE_DIR", ".");
  std::vector<std::string> argv = {binary + "/engine",    "+set", "fs_basepath", source,
                                   "+set", "fs_homepath", Home(), "+set", "fs_libpath", binary,
                                   "+set", "fs_game",     "testgame", "+set", "net_enabled", "1",
                                   "+set", "net_ip",      "127.0.0.1", "+set", "net_port", "-1",
                                   "+set", "developer",   "1", "+set", "com_watchdog", "0"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The launcher's first word becomes argp[0]. posix_spawn does not search PATH, so that word has
  // to be a path.
  argv.insert(argv.begin(), options.launcher.begin(), options.launcher.end());

  int pipeFds[2];
  if (pipe(pipeFds) < 0) return false;
  std::string log = dir_ + "/log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  // A write end left open in the child would keep its own standard input from ever reaching end of
  // file.
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Both streams share one open file and so one offset, which keeps them from overwriting each
  // other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);

  std::vector<std::string> env = {"XDG_DATA_HOME=" + dir_ + "/xdg", "HOME=" + dir_, "PATH=/usr/bin:/bin"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // The child gets only the entries listed here, so the sanitizer settings of the test run are
  // passed on by name.
  for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (getenv(name)) env.push_back(std::string(name) + "=" + getenv(name));
  }
  // The test's own entries take the place of those of the same name (a program
  // would see only the first).
  for (const std::string &entry : options.env) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    // The name keeps its "=", so that an entry for "HOME=" does not also remove one that begins
    // with "HOMEPATH=".
    const std::string name = entry.substr(0, equals + 1);
    env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string &e) { return e.rfind(name, 0) == 0; }),
              env.end());
    env.push_back(entry);
  }
  std::vector<char *> argp, envp;
  // The pointers lead into the strings of argv and env, so neither vector may change before the
  // spawn.
  for (std::string &a : argv) argp.push_back(&a[0]);
  argp.push_back(nullptr);
  for (std::string &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  int rc = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[0]);
  console_ = pipeFds[1];
  if (rc != 0) {
    pid_ = -1;
    return false;
  }
  return true;
}

EngineProcess::~EngineProcess() {
  Stop();
  if (!dir_.empty()) {
    std::string command = "rm -rf '" + dir_ + "'";
    if (system(command.c_str()) != 0) {
      // a scratch folder left behind is no test failure
    }
  }
}

void EngineProcess::Console(const std::string &line) {
  if (console_ < 0) return;
  std::string text = line + "\n";
  if (write(console_, text.data(), text.size()) != (ssize_t)text.size()) {
    // the process has gone; the next wait reports it
  }
}

std::string EngineProcess::Log() const {
  std::ifstream in(dir_ + "/log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t EngineProcess::WaitFor(const std::string &text, int timeoutMsec, size_t from) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMsec);
  do {
    std::string log = Log();
    // An offset past the end, such as npos from an earlier wait that failed, finds nothing and
    // lets the time run out.
    size_t at = from <= log.size() ? log.find(text, from) : std::string::npos;
    // For "state: " found at 100 this gives 107, where the value begins and where a next search
    // can go on.
    if (at != std::string::npos) return at + text.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::string::npos;
}

int EngineProcess::Count(const std::string &text) const {
  std::string log = Log();
  int count = 0;
  // Matches do not overlap: "aa" is counted twice in "aaaa". The text must not be empty, or the
  // search would stay in place.
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) count++;
  return count;
}

// Call this once waitpid has collected the child. The pid may then be reused by the system, so it
// is forgotten here and no later kill can reach another process.
void EngineProcess::Reap(int status) {
  pid_ = -1;
  if (console_ >= 0) close(console_);
  console_ = -1;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int EngineProcess::WaitForExit(int timeoutMsec) {
  if (pid_ <= 0) return exitCode_;
  int status = 0;
  // The process is looked at before each sleep, so a timeout of 0 still gives one look, and 100
  // gives eleven.
  for (int waited = 0; waited <= timeoutMsec; waited += 10) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      Reap(status);
      return exitCode_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -2;
}

int EngineProcess::Stop() {
  // A process that was already collected gives -1 here, even if it ended with 0; WaitForExit still
  // returns its code.
  if (pid_ <= 0) return -1;
  Console("quit");
  int code = WaitForExit(10000);
  if (code != -2) return code;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  Reap(status);
  return -1;
}
