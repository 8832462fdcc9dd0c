// Downloads: after every gamestate the archives the server references and this
// client lacks are fetched before the level loads, in blocks inside server
// messages, or over HTTP when the server redirects the client (possibly asking it
// to leave and finish the transfer disconnected).
#ifndef CLIENT_CL_DOWNLOAD_H
#define CLIENT_CL_DOWNLOAD_H

#include "common/msg.h"

#define MAX_DOWNLOAD_CHUNK 32768     // bytes one block may carry
#define DOWNLOAD_BLOCK_MASK 0xffff   // block numbers travel as their low 16 bits
#define DOWNLOAD_REDIRECT_BLOCK (-1) // the redirect form, while no block is stored
#define DOWNLOAD_REDIRECT_DISCONNECTED 1  // redirect flag: finish disconnected

// The results of DL_DownloadLoop.
#define DL_RUNNING 0
#define DL_DONE 1
#define DL_FAILED 2

// After each gamestate: the missing archives are fetched, or the level loads.
void CL_InitDownloads(void);
void CL_NextDownload(void);
void CL_BeginDownload(const char *localName, const char *remoteName);
void CL_DownloadsComplete(void);
// One download operation of a server message.
void CL_ParseDownload(msg_t *msg);
// The HTTP step of the frame.
void CL_WWWDownload(void);

// The HTTP client: one transfer at a time, driven in non-blocking steps.
void DL_StartSubsystem(void);
void DL_StopSubsystem(void);
// 1 when the transfer of url into the OS path localPath has begun.
int DL_BeginDownload(const char *localPath, const char *url);
int DL_DownloadLoop(void);
// Ends a running transfer without a result (the connection it served is gone).
void DL_AbortDownload(void);

#endif
