// An X server of a test's own, for tests where a window, keys, focus or the
// clipboard matter: Xvfb on a display number it picks free itself (-displayfd),
// with no window manager, stopped by its pid when the object goes. Programs run
// on it (xclip, xdotool, xlogo) are started and stopped by pid too.
#ifndef SUPPORT_XVFB_DISPLAY_H
#define SUPPORT_XVFB_DISPLAY_H

#include <sys/types.h>

#include <string>
#include <vector>

class XvfbDisplay {
 public:
  XvfbDisplay();  // starts the server; Running() says whether it came up
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay &) = delete;
  XvfbDisplay &operator=(const XvfbDisplay &) = delete;

  bool Running() const { return pid_ > 0 && !name_.empty(); }
  const std::string &Name() const { return name_; }  // ":N"

  // Starts a program on this display with the input on its standard input;
  // its pid, or -1.
  pid_t Spawn(const std::vector<std::string> &argv, const std::string &input = "") const;
  // Runs one to its end (at most 10 s, then it is killed); its exit code or -1.
  // A program started with Spawn ends with StopChild (support/loopback_daemon.h).
  int Run(const std::vector<std::string> &argv, const std::string &input = "") const;

 private:
  pid_t pid_ = -1;
  std::string name_;
};

#endif
