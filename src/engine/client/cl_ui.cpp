// The ui module host: the menus, the connection screen and the server browser's
// screens live in the module "ui". It is started once per client start and again
// after a disconnect or a restart, and stopped before the renderer or the hunk
// goes. The services only the modules ask for live here too: the client state
// record, the news, the key catchers and the configstrings.
#include <cstring>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/util.h"
#include "common/vm.h"

// The news while a request for them is out, with U+2026 as its last character.
#define NEWS_RETRIEVING "Retrieving\xE2\x80\xA6"

vm_t *uivm;

static void CL_FreeUIModule(vm_t *vm) {
  VM_Free(vm);
  CL_CloseModuleFiles(CL_MODULE_UI);
}

void CL_StartUI(void) {
  // A native library unless the server is pure; no cvar chooses, unlike the cgame.
  vm_t *vm = VM_Create("ui", CL_DispatchUICall, 0);
  if (!vm) Com_Error(ERR_FATAL, "VM_Create on UI failed");
  uivm = vm;
  int version = (int)VM_Call(vm, UI_GETAPIVERSION);
  if (version != UI_API_VERSION) {
    uivm = nullptr;
    CL_FreeUIModule(vm);
    Com_Error(ERR_FATAL, "User Interface is version %d, expected %d", version, UI_API_VERSION);
  }
  cls.uiStarted = true;
  VM_Call(vm, UI_INIT, cls.state >= CONN_CONNECTING && cls.state <= CONN_PRIMED ? 1 : 0);
}

void CL_ShutdownUI(void) {
  cls.keyCatchers &= ~KEYCATCH_UI;
  cls.uiStarted = false;
  if (!uivm) return;
  // Forgotten first: an error inside the shutdown call must not find it again.
  vm_t *vm = uivm;
  uivm = nullptr;
  VM_Call(vm, UI_SHUTDOWN);
  CL_FreeUIModule(vm);
}

bool CL_UICommand(void) { return uivm && VM_Call(uivm, UI_CONSOLE_COMMAND, cls.realtime) != 0; }

// ---------------------------------------------------------------------------
// Services of the ui's calls

void CL_GetClientState(uiClientState_t *state) {
  state->connState = cls.state;
  state->connectPacketCount = clc.connectPacketCount;
  state->clientNum = cl.snap.ps.clientNum;
  Zu_strncpyz(state->servername, cls.servername, sizeof(state->servername));
  Zu_strncpyz(state->updateInfoString, cls.updateInfoString, sizeof(state->updateInfoString));
  Zu_strncpyz(state->messageString, clc.serverMessage, sizeof(state->messageString));
}

bool CL_GetNews(int force) {
  if (force) {
    CL_RequestMotd();
    Cvar_Set("cl_newsString", NEWS_RETRIEVING);
  }
  // Only the exact text: news of their own may well begin with an 'R'.
  return strcmp(Cvar_VariableString("cl_newsString"), NEWS_RETRIEVING) != 0;
}

void CL_SetKeyCatcher(int catchers) { cls.keyCatchers = catchers | (cls.keyCatchers & KEYCATCH_CONSOLE); }

bool CL_GetConfigstring(int index, char *buffer, int size) {
  if ((unsigned)index >= MAX_CONFIGSTRINGS) return false;
  const int offset = cl.gameState.stringOffsets[index];
  if (!offset) {
    if (size) buffer[0] = '\0';
    return false;
  }
  Zu_strncpyz(buffer, cl.gameState.stringData + offset, size);
  return true;
}
