// Millisecond clock and sleeps of the platform layer.
#include <cerrno>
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
  // Computed in 64 bits and wrapped to int, as a 32-bit millisecond timer wraps.
  int64_t ms = (int64_t)(now.tv_sec - base.tv_sec) * 1000 + (now.tv_nsec - base.tv_nsec) / 1000000;
  return (int)(uint32_t)ms;
}

void Sys_Sleep(int msec) {
  if (msec <= 0) {
    return;
  }
  struct timespec left = {msec / 1000, (long)(msec % 1000) * 1000000L};
  // An interrupting signal that asks for the shut-down ends the sleep; any other
  // interruption only shortens it.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (Sys_PendingSignal()) {
      return;
    }
  }
}
