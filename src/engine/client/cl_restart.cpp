// Starting the client's subsystems and restarting them: each start step runs only
// while its flag is clear and sets it, so the start may be asked for any number of
// times (at engine start, after a map change, after "vid_restart").
#include "client/cl_local.h"

#include "common/cvar.h"

void CL_StartSubsystems(void) {
  if (!cl_running || !cl_running->integer) return;
  CL_StartRenderer();
  if (!cls.soundStarted) {
    cls.soundStarted = true;
    S_Startup();
  }
  if (!cls.soundRegistered) {
    cls.soundRegistered = true;
    S_BeginRegistration();
  }
  if (!cls.cgameStartupDone && !cls.cgameStarted) {
    cls.cgameStartupDone = true;
    CL_RunCGameStartup();
  }
  if (!cls.uiStarted) {
    cls.uiStarted = true;
    CL_StartUI();
  }
}
