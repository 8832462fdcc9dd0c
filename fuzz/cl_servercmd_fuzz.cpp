// Hostile reliable commands at the client's filter in front of the cgame: each
// input is a run of server commands, one a line, received in turn and asked for
// as the cgame asks for them (big configstrings in pieces, configstrings that
// rebuild the gamestate and the systeminfo, the key challenge, disconnects,
// restarts). A command either goes to the module, is taken by the filter, or ends
// the connection; nothing else fails, overruns a buffer or leaks memory.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/files.h"
#include "fuzz_client.h"
#include "fuzz_support.h"

static serverLink_t pristineLink;
static clientLevel_t pristineLevel;
static clientRuntime_t pristineRuntime;
static char printed[1024];

static void Fuzz_Start(void) {
  Fuzz_StartHunk("64");
  Fuzz_StartClient("cl_servercmd_fuzz");
  cls.state = CONN_ACTIVE;
  const char *configstrings[] = {"\\mapname\\plaza\\sv_hostname\\fuzz", "\\sv_serverid\\7\\sv_cheats\\1", "x", "y"};
  gameState_t *gs = &cl.gameState;
  gs->dataCount = 1;
  for (int i = 0; i < 4; i++) {
    int length = (int)strlen(configstrings[i]);
    gs->stringOffsets[i * 5] = gs->dataCount;
    memcpy(gs->stringData + gs->dataCount, configstrings[i], (size_t)length + 1);
    gs->dataCount += length + 1;
  }
  pristineRuntime = cls;
  pristineLink = clc;
  pristineLevel = cl;
}

static int OneInput(const uint8_t *data, size_t size) {
  static bool started = (Fuzz_Start(), true);
  (void)started;
  cls = pristineRuntime;
  clc = pristineLink;
  cl = pristineLevel;

  static jmp_buf point;
  Com_ResetErrorHistory();
  Com_SetErrorReturn(&point);
  Com_SetFatalReturn(true);
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  // Commands go in as the ring holds them: at most 1023 characters. A first piece
  // of a big configstring sets where the input's further pieces start, so that
  // none reaches into what an earlier input left.
  static size_t at;
  at = 0;
  if (setjmp(point) == 0) {
    Zu_strncpyz(clc.serverCommands[++clc.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)], "bcs0 0 \"\"",
                MAX_STRING_CHARS);
    CL_GetServerCommand(clc.serverCommandSequence);
    while (at < size) {
      const uint8_t *end = (const uint8_t *)memchr(data + at, '\n', size - at);
      size_t length = (end ? (size_t)(end - data) : size) - at;
      if (length >= MAX_STRING_CHARS) length = MAX_STRING_CHARS - 1;
      int number = ++clc.serverCommandSequence;
      char *slot = clc.serverCommands[number & (MAX_RELIABLE_COMMANDS - 1)];
      memcpy(slot, data + at, length);
      slot[length] = '\0';
      at = end ? (size_t)(end - data) + 1 : size;
      CL_GetServerCommand(number);
    }
  } else if (Com_LastErrorCode() != ERR_DROP && Com_LastErrorCode() != ERR_SERVERDISCONNECT) {
    fprintf(stderr, "error %d: %s\n", Com_LastErrorCode(), Com_LastErrorText());
    abort();
  }
  // A systeminfo names the server's archives; the lists go with the input.
  FS_PureServerSetLoadedPaks("", "");
  FS_PureServerSetReferencedPaks("", "");
  Com_EndRedirect();
  Com_SetErrorReturn(nullptr);
  return 0;
}

FUZZ_TARGET(OneInput)
