// Downloads. The file system compares the archives the server references with
// the local ones; each missing one is asked for by its remote name and stored
// under its local name (the remote name, or, when an old copy with a wrong
// checksum is in the way, the name with that checksum in it). Blocks arrive in
// server messages and are acknowledged one by one, or the server redirects the
// client to a web server, which libcurl fetches a little every frame. Once all
// came, the file system restarts and the server is asked for a new gamestate,
// which checks again; with nothing missing the level loads.
//
// Archives that came through a redirect are remembered for the connection: when
// one of them turns out to have a wrong checksum, the web server is broken, and
// the next redirect of it is refused so the server sends it itself.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "zu_string.h"

// ---------------------------------------------------------------------------
// Name lists: '@' before each entry

// Whether the list holds the whole entry "@name".
static bool CL_ListHolds(const char *list, const char *name) {
  size_t length = strlen(name);
  for (const char *at = strchr(list, '@'); at; at = strchr(at + 1, '@')) {
    if (!strncmp(at + 1, name, length) && (at[1 + length] == '@' || !at[1 + length])) return true;
  }
  return false;
}

// Appends "@name"; false, with the list unchanged, when it would fill the list.
static bool CL_ListAppend(char *list, int size, const char *name) {
  int length = (int)strlen(list);
  if (length + 1 + (int)strlen(name) >= size) return false;
  Com_sprintf(list + length, size - length, "@%s", name);
  return true;
}

int CL_NoteBadRedirectChecksum(const char *pakFile) {
  clientDownload_t *dl = &clc.download;
  if (!CL_ListHolds(dl->redirectedList, pakFile)) return 0;
  Com_Logf(LOG_WARN,
           Com_TranslateFormat("file %s obtained through download redirect has wrong checksum\n"
                               "\tthis likely means the server configuration is broken"),
           pakFile);
  if (!CL_ListAppend(dl->badChecksumList, sizeof(dl->badChecksumList), pakFile)) {
    Com_Logf(LOG_ERROR, "badChecksumList overflowed (%s)", dl->badChecksumList);
    return 0;
  }
  Com_DPrintf("bad checksums: %s\n", dl->badChecksumList);
  return 1;
}

// ---------------------------------------------------------------------------
// The download list

// Everything of the downloads but the lists of redirected and bad archives, which
// last for the connection.
static void CL_ClearDownloadState(void) {
  clientDownload_t *dl = &clc.download;
  if (dl->file) FS_FCloseFile(dl->file);
  dl->file = 0;
  dl->block = dl->count = dl->size = dl->redirectFlags = 0;
  dl->list[0] = '\0';
  dl->http = dl->httpAborting = false;
  cls.downloadName[0] = cls.downloadTempName[0] = cls.originalDownloadName[0] = '\0';
  cls.downloadRestart = cls.disconnectedDownload = false;
}

static void CL_SendPakChecksums(void) {
  CL_QueueReliableCommand(va("cp %d %s", cl.serverId, FS_ReferencedPakPureChecksums()));
}

void CL_InitDownloads(void) {
  clientDownload_t *dl = &clc.download;
  dl->http = dl->httpAborting = false;
  cls.disconnectedDownload = cls.downloadRestart = false;
  cls.downloadName[0] = cls.downloadTempName[0] = cls.originalDownloadName[0] = '\0';

  // Before the redirected list goes: a redirected archive with a wrong checksum is
  // noted (and its copy removed) by this comparison.
  static char missing[MAX_INFO_STRING];
  Cvar_Set("com_missingFiles", FS_ComparePaks(missing, sizeof(missing), false) ? missing : "");
  dl->redirectedList[0] = '\0';

  // The comparison prints the list itself.
  if (cl_allowDownload->integer && FS_ComparePaks(dl->list, sizeof(dl->list), true) && dl->list[0]) {
    cls.state = CONN_CONNECTED;
    CL_NextDownload();
    return;
  }
  CL_DownloadsComplete();
}

void CL_NextDownload(void) {
  clientDownload_t *dl = &clc.download;
  const char *remote = dl->list[0] == '@' ? dl->list + 1 : dl->list;
  const char *split = strchr(remote, '@');
  if (!dl->list[0] || !split) {
    dl->list[0] = '\0';
    CL_DownloadsComplete();
    return;
  }
  const char *local = split + 1;
  const char *end = strchr(local, '@');
  if (!end) end = local + strlen(local);

  char remoteName[MAX_INFO_STRING], localName[MAX_INFO_STRING];
  Com_sprintf(remoteName, sizeof(remoteName), "%.*s", (int)(split - remote), remote);
  Com_sprintf(localName, sizeof(localName), "%.*s", (int)(end - local), local);
  memmove(dl->list, end, strlen(end) + 1);

  CL_BeginDownload(localName, remoteName);
  cls.downloadRestart = true;
}

void CL_BeginDownload(const char *localName, const char *remoteName) {
  Com_DPrintf("***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n****************************\n",
              localName, remoteName);
  Zu_strncpyz(cls.downloadName, localName, sizeof(cls.downloadName));
  Com_sprintf(cls.downloadTempName, sizeof(cls.downloadTempName), "%s.tmp", localName);
  Cvar_Set("cl_downloadName", remoteName);
  Cvar_Set("cl_downloadSize", "0");
  Cvar_Set("cl_downloadCount", "0");
  Cvar_Set("cl_downloadTime", va("%d", cls.realtime));
  clc.download.block = 0;
  clc.download.count = 0;
  CL_QueueReliableCommand(va("download %s", Cmd_QuoteString(remoteName)));
}

void CL_DownloadsComplete(void) {
  if (cls.downloadRestart) {
    cls.downloadRestart = false;
    FS_Restart(clc.checksumFeed);
    // A server whose client is not yet in the game answers with a new gamestate,
    // and the archives are compared again.
    if (!cls.disconnectedDownload) CL_QueueReliableCommand("donedl");
    CL_ClearDownloadState();
    return;
  }
  if (cls.disconnectedDownload) {
    CL_ClearDownloadState();
    return;
  }

  // This runs inside the parse of a server message, so no events are dispatched
  // here: a packet read now would reuse the buffer the message is read from.
  cls.state = CONN_LOADING;
  CL_FlushMemory();
  cls.cgameStarted = true;
  CL_InitCGame();
  CL_SendPakChecksums();
  for (int i = 0; i < 3; i++) CL_WriteClientMessage();
}

// ---------------------------------------------------------------------------
// Download operations of server messages

// The block a number of 16 bits stands for: the one nearest the expected block,
// never below 0. So a transfer of more blocks than a short counts stays in step,
// and the first block's resend (which carries the size) is told from block 65536.
// 0xFFFF is the redirect form only before the file's first block.
static int CL_WholeBlockNumber(int low) {
  int expected = clc.download.block;
  if (low == DOWNLOAD_BLOCK_MASK && expected == 0) return DOWNLOAD_REDIRECT_BLOCK;
  int block = expected + (int16_t)(uint16_t)(low - expected);
  return block < 0 ? block + DOWNLOAD_BLOCK_MASK + 1 : block;
}

// The OS path of a name relative to the home root.
static void CL_HomePath(const char *name, char (&path)[MAX_OSPATH]) {
  // Built as a folder ("root/name/"), then the separator taken off.
  Zu_strncpyz(path, FS_BuildOSPath(Cvar_VariableString("fs_homepath"), name, ""), sizeof(path));
  size_t length = strlen(path);
  if (length) path[length - 1] = '\0';
}

static void CL_ParseRedirect(const char *url, int size, int flags) {
  clientDownload_t *dl = &clc.download;
  // The server repeats the redirect until it hears the acknowledgement.
  if (dl->http) return;

  // Whole: the local name may be longer than any remote one.
  Zu_strncpyz(cls.originalDownloadName, cls.downloadName, sizeof(cls.originalDownloadName));
  Zu_strncpyz(cls.downloadName, url, sizeof(cls.downloadName));
  dl->size = size;
  dl->redirectFlags = flags;
  Cvar_Set("cl_downloadSize", va("%d", size));
  Com_DPrintf("Server redirected download: %s\n", url);
  dl->http = true;
  CL_QueueReliableCommand("wwwdl ack");

  if (CL_ListHolds(dl->badChecksumList, cls.originalDownloadName)) {
    Com_TPrintf("refusing redirect to %s by server (bad checksum)\n", url);
    CL_QueueReliableCommand("wwwdl fail");
    dl->httpAborting = true;
    return;
  }
  char path[MAX_OSPATH];
  CL_HomePath(cls.downloadTempName, path);
  Zu_strncpyz(cls.downloadTempName, path, sizeof(cls.downloadTempName));
  if (!DL_BeginDownload(cls.downloadTempName, url)) {
    CL_QueueReliableCommand("wwwdl fail");
    dl->httpAborting = true;
    Com_TPrintf("Failed to initialize download for '%s'\n", url);
    return;
  }
  if (flags & DOWNLOAD_REDIRECT_DISCONNECTED) {
    // The server drops the client on this; the transfer goes on without it.
    CL_QueueReliableCommand("wwwdl bbl8r");
    cls.disconnectedDownload = true;
  }
}

// The chunk of a stored block: written, acknowledged by the client's own count,
// and, when empty, the end of the file.
static void CL_StoreBlock(const byte *chunk, int size) {
  clientDownload_t *dl = &clc.download;
  if (!dl->file) {
    dl->file = FS_SV_FOpenFileWrite(cls.downloadTempName);
    if (!dl->file) {
      Com_TPrintf("Could not create %s\n", cls.downloadTempName);
      CL_QueueReliableCommand("stopdl");
      CL_NextDownload();
      return;
    }
  }
  if (size > 0) FS_Write(chunk, size, dl->file);
  CL_QueueReliableCommand(va("nextdl %d", dl->block));
  dl->block++;
  dl->count += size;
  Cvar_Set("cl_downloadCount", va("%d", dl->count));
  if (size > 0) return;

  FS_FCloseFile(dl->file);
  dl->file = 0;
  FS_SV_Rename(cls.downloadTempName, cls.downloadName);
  cls.downloadName[0] = cls.downloadTempName[0] = '\0';
  Cvar_Set("cl_downloadName", "");
  // Twice at once, so the last acknowledgement reaches the server.
  CL_WriteClientMessage();
  CL_WriteClientMessage();
  CL_NextDownload();
}

void CL_ParseDownload(msg_t *msg) {
  // The whole operation is read before anything is done with it, so a block
  // nobody wants leaves the rest of the message readable.
  int block = CL_WholeBlockNumber(MSG_ReadShort(msg) & DOWNLOAD_BLOCK_MASK);
  char url[MAX_STRING_CHARS];
  int total = 0, flags = 0, size = 0;
  static byte chunk[MAX_DOWNLOAD_CHUNK];
  if (block == DOWNLOAD_REDIRECT_BLOCK) {
    Zu_strncpyz(url, MSG_ReadString(msg), sizeof(url));
    total = MSG_ReadLong(msg);
    flags = MSG_ReadLong(msg);
  } else {
    if (block == 0) {
      total = MSG_ReadLong(msg);
      if (total < 0) Zu_strncpyz(url, MSG_ReadString(msg), sizeof(url));  // the server's refusal
    }
    if (block != 0 || total >= 0) {
      size = MSG_ReadShort(msg);
      if (size < 0 || size > MAX_DOWNLOAD_CHUNK) {
        Com_Error(ERR_DROP, "CL_ParseDownload: Invalid size %d for download chunk.", size);
      }
      MSG_ReadData(msg, chunk, size);
    }
  }
  // Cut short: the parser raises the error once this returns.
  if (msg->readCount > msg->curSize) return;

  if (!cls.downloadTempName[0]) {
    Com_TPrintf("Server sending download, but no download was requested\n");
    CL_QueueReliableCommand("stopdl");
    return;
  }
  if (block == DOWNLOAD_REDIRECT_BLOCK) {
    CL_ParseRedirect(url, total, flags);
    return;
  }
  // The file comes over HTTP: blocks are none of its business.
  if (clc.download.http) return;
  if (block == 0) {
    clc.download.size = total;
    Cvar_Set("cl_downloadSize", va("%d", total));
    if (total < 0) Com_Error(ERR_DROP, "%s", url);
  }
  if (block != clc.download.block) {
    Com_DPrintf("CL_ParseDownload: Expected block %d, got %d\n", clc.download.block, block);
    return;
  }
  CL_StoreBlock(chunk, size);
}

// ---------------------------------------------------------------------------
// The HTTP step of the frame

void CL_WWWDownload(void) {
  clientDownload_t *dl = &clc.download;
  static bool abortingShown;
  if (dl->httpAborting) {
    if (!abortingShown) Com_DPrintf("CL_WWWDownload: WWWDlAborting\n");
    abortingShown = true;
    return;
  }
  if (abortingShown) {
    Com_DPrintf("CL_WWWDownload: WWWDlAborting done\n");
    abortingShown = false;
  }

  int result = DL_DownloadLoop();
  if (result == DL_RUNNING) return;
  if (result == DL_DONE) {
    dl->file = 0;
    char target[MAX_OSPATH];
    CL_HomePath(cls.originalDownloadName, target);
    if (rename(cls.downloadTempName, target) != 0) {
      FS_CopyFile(cls.downloadTempName, target);
      remove(cls.downloadTempName);
    }
    cls.downloadName[0] = cls.downloadTempName[0] = '\0';
    Cvar_Set("cl_downloadName", "");
    if (!cls.disconnectedDownload) {
      CL_QueueReliableCommand("wwwdl done");
      if (!CL_ListAppend(dl->redirectedList, sizeof(dl->redirectedList), cls.originalDownloadName)) {
        Com_Printf("ERROR: redirectedList overflow (%s)\n", dl->redirectedList);
      }
    }
    dl->http = false;
    CL_NextDownload();
    return;
  }

  char message[MAX_STRING_CHARS];
  Com_sprintf(message, sizeof(message), Com_TranslateFormat("Download failure while getting '%s'\n"),
              cls.downloadName);
  if (cls.disconnectedDownload) {
    cls.disconnectedDownload = cls.downloadRestart = false;
    cls.downloadName[0] = cls.downloadTempName[0] = cls.originalDownloadName[0] = '\0';
    Com_Error(ERR_DROP, "%s", message);
  }
  Com_Printf("%s", message);
  CL_QueueReliableCommand("wwwdl fail");
  dl->httpAborting = true;
}

// ---------------------------------------------------------------------------
// The HTTP client

static struct {
  bool started;
  CURLM *multi;
  CURL *request;  // the one transfer, or null
  FILE *file;     // where it writes
} dl_state;

void DL_StartSubsystem(void) {
  if (dl_state.started) return;
  curl_global_init(CURL_GLOBAL_ALL);
  dl_state.multi = curl_multi_init();
  dl_state.started = true;
  Com_DPrintf("Client download subsystem initialized\n");
}

// Closes the transfer; false when its file could not be written whole.
static bool DL_CloseRequest(void) {
  curl_multi_remove_handle(dl_state.multi, dl_state.request);
  curl_easy_cleanup(dl_state.request);
  dl_state.request = nullptr;
  bool written = fclose(dl_state.file) == 0;
  dl_state.file = nullptr;
  return written;
}

void DL_AbortDownload(void) {
  if (dl_state.request) DL_CloseRequest();
}

void DL_StopSubsystem(void) {
  if (!dl_state.started) return;
  DL_AbortDownload();
  curl_multi_cleanup(dl_state.multi);
  dl_state.multi = nullptr;
  curl_global_cleanup();
  dl_state.started = false;
}

static size_t DL_Write(char *data, size_t size, size_t count, void *file) {
  return fwrite(data, size, count, (FILE *)file);
}

static int DL_OnProgress(void *, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  Cvar_Set("cl_downloadCount", va("%lld", (long long)received));
  return 0;
}

int DL_BeginDownload(const char *localPath, const char *url) {
  if (dl_state.request) {
    Com_Printf("ERROR: DL_BeginDownload called with a download request already active\n");
    return 0;
  }
  if (!localPath || !localPath[0] || !url || !url[0]) {
    Com_DPrintf("Empty download URL or empty local file name\n");
    return 0;
  }
  if (FS_CreatePath(localPath)) return 0;
  dl_state.file = fopen(localPath, "wb+");
  if (!dl_state.file) {
    Com_Printf("ERROR: DL_BeginDownload unable to open '%s' for writing\n", localPath);
    return 0;
  }
  DL_StartSubsystem();

  CURL *request = curl_easy_init();
  char referer[MAX_STRING_CHARS];
  Com_sprintf(referer, sizeof(referer), "cdm://%s", Cvar_VariableString("cl_currentServerIP"));
  // Only the web: a server could otherwise have local files read or other
  // protocols spoken to hosts of its choosing.
  bool ready = request && curl_easy_setopt(request, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               curl_easy_setopt(request, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  if (!ready) {
    Com_Printf("ERROR: DL_BeginDownload unable to restrict '%s' to http and https\n", url);
    if (request) curl_easy_cleanup(request);
    fclose(dl_state.file);
    dl_state.file = nullptr;
    return 0;
  }
  curl_easy_setopt(request, CURLOPT_USERAGENT, va("%s/%s %s", PRODUCT_NAME, PRODUCT_VERSION, curl_version()));
  curl_easy_setopt(request, CURLOPT_REFERER, referer);
  curl_easy_setopt(request, CURLOPT_URL, url);
  curl_easy_setopt(request, CURLOPT_WRITEFUNCTION, DL_Write);
  curl_easy_setopt(request, CURLOPT_WRITEDATA, dl_state.file);
  curl_easy_setopt(request, CURLOPT_XFERINFOFUNCTION, DL_OnProgress);
  curl_easy_setopt(request, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(request, CURLOPT_FAILONERROR, 1L);
  dl_state.request = request;
  curl_multi_add_handle(dl_state.multi, request);
  Cvar_Set("cl_downloadName", url);
  return 1;
}

int DL_DownloadLoop(void) {
  if (!dl_state.request) {
    Com_DPrintf("DL_DownloadLoop: unexpected call with dl_request == NULL\n");
    return DL_DONE;
  }
  int running = 0;
  if (curl_multi_perform(dl_state.multi, &running) == CURLM_CALL_MULTI_PERFORM && running) return DL_RUNNING;

  CURLMsg *message;
  int left;
  while ((message = curl_multi_info_read(dl_state.multi, &left)) && message->easy_handle != dl_state.request) {
  }
  if (!message || message->msg != CURLMSG_DONE) return DL_RUNNING;

  CURLcode result = message->data.result;
  bool written = DL_CloseRequest();
  Cvar_Set("ui_dl_running", "0");
  if (result == CURLE_OK && !written) result = CURLE_WRITE_ERROR;
  if (result != CURLE_OK) {
    Com_DPrintf("DL_DownloadLoop: request terminated with failure status '%s'\n", curl_easy_strerror(result));
    return DL_FAILED;
  }
  return DL_DONE;
}
