// Collects everything Com_Printf prints while it lives, through the print
// redirect (so the text reaches neither the console nor the console ring).
// One capture at a time; it must not be nested with other redirects. A
// Com_Error that unwinds ends the redirect (what was printed up to then, the
// error text included, stays in the capture); use a new capture after that.
#ifndef SUPPORT_PRINT_CAPTURE_H
#define SUPPORT_PRINT_CAPTURE_H

#include <string>

class PrintCapture {
 public:
  PrintCapture();
  ~PrintCapture();
  PrintCapture(const PrintCapture &) = delete;
  PrintCapture &operator=(const PrintCapture &) = delete;

  // Everything printed so far.
  std::string Text();
  // Number of times the redirect handed its buffer over.
  int Flushes() const { return flushes_; }
  void Clear();

 private:
  static void Flush(char *buffer);
  static PrintCapture *active_;

  char buffer_[16384];
  std::string text_;
  int flushes_ = 0;
};

#endif
