// Millisecond clock of the platform layer.
#include <ctime>

#include "platform/sys.h"

int Sys_Milliseconds(void) {
  static bool started;
  static struct timespec base;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (!started) {
    base = now;
    started = true;
  }
  return (int)((now.tv_sec - base.tv_sec) * 1000 + (now.tv_nsec - base.tv_nsec) / 1000000);
}
