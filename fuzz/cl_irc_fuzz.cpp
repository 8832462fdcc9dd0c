// IRC client: arbitrary server bytes through the line parser and the handlers, in a
// session on this thread whose sends are captured. The first byte picks the status
// the session starts in and how many bytes go in between ticks (which run the
// scheduled NICK and JOIN and wear the flood counters down). Every line the client
// would send must be one IRC line: under the length limit, ended by CR LF, with no
// other CR or LF in it; and nothing printed may carry a control byte but the line
// feed that ends a line.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/cl_irc.h"
#include "common/common.h"
#include "common/cvar.h"
#include "fuzz_support.h"

static int Transmit(const char *data, int length) {
  if (length < 2 || length > IRC_LINE_LIMIT + 1 || data[length - 2] != '\r' || data[length - 1] != '\n') {
    abort();
  }
  // Lines are their text, an LF, then CR LF; the VERSION reply has no LF of its own.
  int text = length - 2;
  if (text > 0 && data[text - 1] == '\n') text--;
  for (int i = 0; i < text; i++) {
    if (data[i] == '\r' || data[i] == '\n' || data[i] == '\0') abort();
  }
  return length;
}

static void CheckPrinted(char *buffer) {
  for (const unsigned char *p = (const unsigned char *)buffer; *p; p++) {
    if (*p < 32 && *p != '\n') abort();
  }
  buffer[0] = '\0';
}

static void DrainPrints(void) {
  static char buffer[8192];
  Com_BeginRedirect(buffer, sizeof(buffer), CheckPrinted);
  IRC_Frame();
  Com_EndRedirect();
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready = (Cvar_Get("name", "Tester", 0), true);
  (void)ready;
  if (size < 1) return 0;
  static const int statuses[] = {IRC_STATUS_REGISTERING, IRC_STATUS_JOINING, IRC_STATUS_IN_CHANNEL,
                                 IRC_STATUS_LEAVING};
  int status = statuses[data[0] & 3];
  size_t chunk = 1 + (data[0] >> 2) * 8;
  data++;
  size--;

  IRC_BeginLocalSession(status, Transmit);
  int result = IRC_RESULT_OK;
  for (size_t at = 0; at < size && result == IRC_RESULT_OK; at += chunk) {
    size_t n = size - at < chunk ? size - at : chunk;
    result = IRC_ReceiveLocal((const char *)data + at, (int)n);
    // Enough quiet ticks for the longest scheduled action (two seconds).
    for (int tick = 0; tick < 8 && result == IRC_RESULT_OK; tick++) result = IRC_TickLocal();
    DrainPrints();
  }
  IRC_EndLocalSession();
  DrainPrints();
  return 0;
}

FUZZ_TARGET(OneInput)
