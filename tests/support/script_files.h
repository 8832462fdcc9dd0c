// In-memory files for the script lexer and precompiler: while an instance lives,
// Script_LoadFile reads the files added to it instead of the file system.
#ifndef SUPPORT_SCRIPT_FILES_H
#define SUPPORT_SCRIPT_FILES_H

#include <map>
#include <string>

class ScriptFiles {
 public:
  ScriptFiles();
  ~ScriptFiles();
  ScriptFiles(const ScriptFiles &) = delete;
  ScriptFiles &operator=(const ScriptFiles &) = delete;

  void Add(const std::string &path, const std::string &text) { files_[path] = text; }
  // Paths asked for, in order, found or not.
  const std::string &Requests() const { return requests_; }

 private:
  static int Read(const char *path, void **buffer);
  static void Release(void *buffer);
  static ScriptFiles *active_;

  std::map<std::string, std::string> files_;
  std::string requests_;
};

#endif
