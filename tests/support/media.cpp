/*
 * Makes media files with shell commands and caches them by name in one folder. FfmpegMedia wraps
 * its arguments into a command for MediaFile, which holds a lock on the folder while it writes a
 * part file and renames it into place.
 */
#include "support/media.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

static std::string MediaDir() {
  const char *binary = getenv("CDM_BINARY_DIR");
  fs::path dir = binary ? fs::path(binary) / "tests" / "media" : fs::absolute("media");
  fs::create_directories(dir);
  return dir.string();
}

std::string MediaFile(const std::string &name, const std::string &command) {
  const std::string dir = MediaDir(), path = dir + "/" + name;
  // One maker at a time; the others wait and find the file made.
  int lock = open((dir + "/.lock").c_str(), O_CREAT | O_RDWR, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    ADD_FAILURE() << "cannot lock the media folder " << dir;
    if (lock >= 0) close(lock);
    return "";
  }
  // Only the name is checked, so a changed command does not remake a file that already exists.
  if (!fs::exists(path)) {
    // The part file keeps the extension: ffmpeg picks the format by it.
    const std::string part = dir + "/.part-" + std::to_string(getpid()) + "-" + name;
    std::string line = command;
    // The single quotes keep a path with spaces in one piece; 5 is the length of "{out}".
    for (size_t at; (at = line.find("{out}")) != std::string::npos;) line.replace(at, 5, "'" + part + "'");
    int status = std::system(line.c_str());
    if (status != 0 || !fs::exists(part)) {
      ADD_FAILURE() << "making " << name << " failed (" << status << "): " << line;
      fs::remove(part);
      flock(lock, LOCK_UN);
      close(lock);
      return "";
    }
    // A rename within one folder is atomic, so path never names a half-written file, even if a
    // maker dies midway.
    fs::rename(part, path);
  }
  flock(lock, LOCK_UN);
  close(lock);
  return path;
}

std::string FfmpegMedia(const std::string &name, const std::string &arguments) {
  return MediaFile(name, "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " </dev/null");
}

std::string CommandOutput(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
  // The exit status is dropped: a failing command still returns what it printed.
  pclose(p);
  return out;
}
