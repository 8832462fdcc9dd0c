// Entry points of subsystems that are not built yet but that the core already
// calls. Each one leaves this file when its subsystem lands. None of them does
// any work: no server or client runs yet, so there is nothing to shut down.
#include "client/client.h"
#include "common/common.h"
#include "common/translate.h"

// ---- Command execution chain (added with commands and cvars) ----
#include "common/cmd.h"
#include "common/cvar.h"

// ---- File system (added with the file system) ----

// Client: no download redirect has happened, so no archive is known to be bad.
int CL_NoteBadRedirectChecksum(const char *) { return 0; }


// ---- Client records and module contracts (added with them) ----
#include "client/cl_local.h"
#include "common/files.h"
#include "common/util.h"

// Components of the client not built yet (declared in client/cl_local.h): nothing
// is recorded.
// Operation 6 of a server message is read and dropped so the rest of the
// message stays in step.
void CL_Record_f(void) {}
void CL_PlayDemo_f(void) {}
void CL_StopDemoRecord_f(void) {}
void CL_CloseDemoFile(void) {}
void CL_WriteDemoMessage(msg_t *, int) {}
void CL_StartAutoRecord(void) {}
void CL_DemoCompleter(char *, int) {}
void CL_ReadDemoMessage(void) {}
void CL_DemoName(char *buffer, int size) { Zu_strncpyz(buffer, "", size); }
// Nothing is ever missing: the level loads at once.
void CL_InitDownloads(void) {
  cls.state = CONN_LOADING;
  CL_FlushMemory();
  cls.cgameStarted = true;
  CL_InitCGame();
  CL_QueueReliableCommand(va("cp %d %s", cl.serverId, FS_ReferencedPakPureChecksums()));
  for (int i = 0; i < 3; i++) CL_WriteClientMessage();
}
void CL_DownloadFrame(void) {}
void DL_StopSubsystem(void) {}

void CL_ParseDownload(msg_t *msg) {
  int block = MSG_ReadShort(msg);
  if (block == -1) {  // a redirect: URL, size, flags
    MSG_ReadString(msg);
    MSG_ReadLong(msg);
    MSG_ReadLong(msg);
    return;
  }
  if (block == 0 && MSG_ReadLong(msg) < 0) {  // a refusal: its text, no chunk
    MSG_ReadString(msg);
    return;
  }
  int size = MSG_ReadShort(msg);
  if (size < 0 || size > MAX_MSGLEN) Com_Error(ERR_DROP, "CL_ParseDownload: Invalid size %d for download chunk.", size);
  static byte chunk[MAX_MSGLEN];
  MSG_ReadData(msg, chunk, size);
}
