/*
 * Builds throwaway archives and folder trees on disk and runs the engine's file system over them.
 * A sandbox makes its roots when constructed; Start stops whatever file system is running, points
 * the path cvars at those roots and starts it again, after which Read goes through it. The file
 * system, cvars and commands are global state, so sandboxes alive together share them and the last
 * one started is in effect.
 */
#include "support/fs_sandbox.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"

void WritePk3(const std::string &path, const Pk3Members &members, bool store) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) throw std::runtime_error("cannot create " + path);
  for (const auto &m : members) {
    zip_fileinfo info = {};
    // Method 0 stores the bytes as they are.
    zipOpenNewFileInZip(zip, m.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                        store ? 0 : Z_DEFLATED, store ? 0 : Z_DEFAULT_COMPRESSION);
    // An empty member skips the write but still gets its entry in the archive.
    if (!m.second.empty()) zipWriteInFileInZip(zip, m.second.data(), (unsigned)m.second.size());
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void WriteText(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteBytes(path, text);
}

FsSandbox::FsSandbox() {
  // The process id keeps parallel test runs apart, and the counter keeps sandboxes within one
  // process apart.
  static int counter;
  root_ = std::filesystem::absolute("fs_sandbox_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  // An earlier process with the same id may have left its folder behind.
  std::filesystem::remove_all(root_);
  base_ = root_ + "/base";
  home_ = root_ + "/home";
  std::filesystem::create_directories(base_ + "/main");
  std::filesystem::create_directories(home_);
}

FsSandbox::~FsSandbox() {
  Stop();
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void FsSandbox::Start(const std::vector<std::pair<std::string, std::string>> &cvars, const std::string &game,
                      bool resetCvars) {
  Stop();
  if (resetCvars) {
    Cmd_Shutdown();
    Cvar_Shutdown();
    Cbuf_Init();
    Cvar_Init();
    Cmd_Init();
  }
  Cvar_Set("fs_basepath", base_.c_str());
  Cvar_Set("fs_homepath", home_.c_str());
  Cvar_Set("fs_libpath", "");
  // Set after the three paths, so an entry of the caller's can replace one of them.
  for (const auto &c : cvars) Cvar_Set(c.first.c_str(), c.second.c_str());
  FS_Startup(game.c_str());
}

void FsSandbox::Stop() {
  if (FS_Initialized()) {
    // Handles that would survive a shut-down (system files, own readers) go too.
    for (int i = 1; i < MAX_FILE_HANDLES; i++) FS_FCloseFile(i);
    FS_Shutdown();
  }
  // With no search path the lists are simply dropped, never a restart.
  FS_PureServerSetReferencedPaks("", "");
  FS_PureServerSetLoadedPaks("", "");
}

std::string FsSandbox::Read(const std::string &path) {
  void *buffer = nullptr;
  int len = FS_ReadFile(path.c_str(), &buffer);
  // Only a negative length means missing; an empty file gives an empty string.
  if (len < 0) return "<missing>";
  // Copied first, because the buffer goes back to the file system on the next line.
  std::string text(static_cast<char *>(buffer), (size_t)len);
  FS_FreeFile(buffer);
  return text;
}
