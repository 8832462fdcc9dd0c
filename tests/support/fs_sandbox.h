// File-system fixtures: pk3 archives written at test time with minizip's zip API,
// and a sandbox of install and home roots that the file system is started on.
#ifndef SUPPORT_FS_SANDBOX_H
#define SUPPORT_FS_SANDBOX_H

#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> Pk3Members;

// Writes a zip archive holding the members in order (deflated unless store).
void WritePk3(const std::string &path, const Pk3Members &members, bool store = false);
std::string ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::string &bytes);
// Writes text to path, creating its folders.
void WriteText(const std::string &path, const std::string &text);

// Fresh install ("base") and home roots under the test's working folder. Start
// resets commands and cvars, points the roots at the sandbox (no library root) and
// starts the file system on "main"; the destructor stops it, clears the pure lists
// and removes the folders.
class FsSandbox {
 public:
  FsSandbox();
  ~FsSandbox();
  FsSandbox(const FsSandbox &) = delete;
  FsSandbox &operator=(const FsSandbox &) = delete;

  // Cvars are set (forced) after the defaults, before the file system starts.
  // Without resetCvars the commands and cvars set up by the caller stay.
  void Start(const std::vector<std::pair<std::string, std::string>> &cvars = {}, const std::string &game = "main",
             bool resetCvars = true);
  void Stop();
  // Paths inside the sandbox.
  std::string Base(const std::string &rel = "") const { return Join(base_, rel); }
  std::string Home(const std::string &rel = "") const { return Join(home_, rel); }
  std::string Root() const { return root_; }

  // Reads a whole file through the file system; "<missing>" when it is not there.
  static std::string Read(const std::string &path);

 private:
  static std::string Join(const std::string &a, const std::string &b) { return b.empty() ? a : a + "/" + b; }
  std::string root_, base_, home_;
};

#endif
