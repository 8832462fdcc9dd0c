#include "platform/sys_random.h"

#include <sys/random.h>

#include <cerrno>

int Sys_RandomBytes(byte *buf, int len) {
  if (!buf || len < 0) return 0;
  size_t done = 0, want = static_cast<size_t>(len);
  // A read may return fewer bytes than asked, or be interrupted: bounded retries.
  for (int attempts = 0; done < want && attempts < 64; attempts++) {
    ssize_t n = getrandom(buf + done, want - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    done += static_cast<size_t>(n);
  }
  return done == want ? 1 : 0;
}
