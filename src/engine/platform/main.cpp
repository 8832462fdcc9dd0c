// The engine program: start-up, then the input pump and one engine frame, for ever.
#include <SDL/SDL.h>

#include "client/client.h"
#include "common/common.h"
#include "common/config.h"
#include "common/net.h"
#include "platform/sys.h"

#define SDL_MIN_VERSION 1210  // 1.2.10, as major * 1000 + minor * 100 + patch

int main(int argc, char **argv) {
  const SDL_version *linked = SDL_Linked_Version();
  if (linked->major * 1000 + linked->minor * 100 + linked->patch < SDL_MIN_VERSION) {
    Sys_Dialog(DT_ERROR,
               va("SDL version 1.2.10 or greater is required, but only version %d.%d.%d was found. You "
                  "may be able to obtain a more recent copy from https://www.libsdl.org/.",
                  linked->major, linked->minor, linked->patch),
               "SDL Library Too Old");
    Sys_Exit(EXIT_SDL_TOO_OLD);
  }

  Sys_PlatformInit();
  Sys_Milliseconds();  // fixes the clock's base before anything reads it
  Sys_ParseArgs(argc, argv);

  static char commandLine[MAX_CMDLINE_CHARS];
  Com_JoinCommandLine(argc, argv, commandLine, sizeof(commandLine));

  CON_Init();
  Com_Init(commandLine);
  NET_Startup();
  Sys_InstallSignalHandlers();

  for (;;) {
    Sys_CheckSignals();
    IN_Frame();
    Com_Frame();
  }
}
