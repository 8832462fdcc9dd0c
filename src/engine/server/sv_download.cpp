// Downloads: a client that lacks an archive of the game asks for it by its
// folder/base name. The server either sends it in 2048-byte blocks inside the
// client's messages, eight in flight, each acknowledged in turn, or redirects the
// client to a web server and waits for its report.
//
// Only an archive the server has loaded is served, found by its whole name; the
// bytes and the redirect URL come from that archive's own record, never from a
// path built out of the client's text.
#include <cstdio>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/msg.h"
#include "server/server.h"
#include "zu_string.h"

#define DOWNLOAD_REDIRECT_BLOCK (-1)  // block number of the redirect form
#define DOWNLOAD_BLOCK_BITS 0xffff    // block numbers travel as 16 bits

static int SV_ClientNumber(const client_t *cl) { return (int)(cl - svs.clients); }

void SV_CloseDownload(client_t *cl) {
  cl->downloadOpened = false;
  cl->downloadName[0] = '\0';
  for (byte *&block : cl->downloadBlocks) {
    if (block) Z_Free(block);
    block = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Message forms

static void SV_WriteDownloadError(client_t *cl, msg_t *msg, const char *text) {
  MSG_WriteByte(msg, SVO_DOWNLOAD);
  MSG_WriteShort(msg, 0);
  MSG_WriteLong(msg, -1);
  MSG_WriteString(msg, text);
  // The refusal goes out once: the client gives the download up when it reads it.
  SV_CloseDownload(cl);
}

static void SV_WriteRedirectForm(msg_t *msg, const char *url, int size, int disconnected) {
  MSG_WriteByte(msg, SVO_DOWNLOAD);
  MSG_WriteShort(msg, DOWNLOAD_REDIRECT_BLOCK);
  MSG_WriteString(msg, url);
  MSG_WriteLong(msg, size);
  MSG_WriteLong(msg, disconnected);
}

static void SV_WriteDownloadBlock(const client_t *cl, msg_t *msg, int block) {
  int slot = block % MAX_DOWNLOAD_WINDOW;
  MSG_WriteByte(msg, SVO_DOWNLOAD);
  // The low 16 bits: an archive of more blocks than a signed short holds still
  // arrives whole, since acknowledgements are matched on the same bits.
  MSG_WriteShort(msg, block & DOWNLOAD_BLOCK_BITS);
  if (block == 0) MSG_WriteLong(msg, cl->downloadSize);
  MSG_WriteShort(msg, cl->downloadBlockSize[slot]);
  if (cl->downloadBlockSize[slot]) MSG_WriteData(msg, cl->downloadBlocks[slot], cl->downloadBlockSize[slot]);
}

// ---------------------------------------------------------------------------
// Redirects

// base + "/" + the archive's own folder/base.pk3, each byte outside the unreserved
// characters of a URL (and the '/' between folder and name) percent-escaped. False
// when it does not fit.
static bool SV_BuildDownloadURL(char *url, int size, const char *base, const pack_t *pak) {
  char name[2 * MAX_ZPATH + 8];
  snprintf(name, sizeof(name), "%s/%s%s", pak->pakGamename, pak->pakBasename, FS_PAK_EXT);
  int length = snprintf(url, (size_t)size, "%s/", base);
  if (length < 0 || length >= size) return false;
  static const char hex[] = "0123456789ABCDEF";
  for (const char *p = name; *p; p++) {
    unsigned char c = (unsigned char)*p;
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (length + (plain ? 1 : 3) >= size) return false;
    if (plain) {
      url[length++] = (char)c;
    } else {
      url[length++] = '%';
      url[length++] = hex[c >> 4];
      url[length++] = hex[c & 15];
    }
  }
  url[length] = '\0';
  return true;
}

static bool SV_WriteFallbackRedirect(client_t *cl, const pack_t *pak, msg_t *msg) {
  if (!sv_wwwFallbackURL->string[0]) return false;
  if (!SV_BuildDownloadURL(cl->downloadURL, sizeof(cl->downloadURL), sv_wwwFallbackURL->string, pak)) {
    Com_Logf(LOG_WARN, "the fallback URL for %s does not fit", cl->downloadName);
    return false;
  }
  Com_TPrintf("clientDownload: sending client '%s' to fallback URL '%s'\n", cl->name, cl->downloadURL);
  // A redirect that went out, whichever it was, makes the client's answers expected.
  cl->downloadRedirected = true;
  SV_WriteRedirectForm(msg, cl->downloadURL, 0, 0);
  return true;
}

static bool SV_WriteRedirect(client_t *cl, const pack_t *pak, msg_t *msg) {
  int size = FS_PakFileSize(pak);
  if (size < 1) {
    Com_Logf(LOG_ERROR, Com_TranslateFormat("Client '%s': couldn't extract file size for %s"), cl->name,
             cl->downloadName);
    return false;
  }
  if (!SV_BuildDownloadURL(cl->downloadURL, sizeof(cl->downloadURL), sv_wwwBaseURL->string, pak)) {
    Com_Logf(LOG_WARN, "the redirect URL for %s does not fit", cl->downloadName);
    return false;
  }
  if (cl->downloadNotify & DLNOTIFY_REDIRECT) {
    cl->downloadNotify &= ~DLNOTIFY_REDIRECT;
    Com_TPrintf("Redirecting client '%s' to %s\n", cl->name, cl->downloadURL);
  }
  cl->downloadRedirected = true;
  SV_WriteRedirectForm(msg, cl->downloadURL, size, sv_wwwDlDisconnected->integer ? 1 : 0);
  return true;
}

// ---------------------------------------------------------------------------
// The writer

// A name with no transfer running yet: true when the in-game transfer begins, false
// when this message carries a refusal or a redirect instead.
static bool SV_StartDownload(client_t *cl, const pack_t *pak, msg_t *msg) {
  int clientNum = SV_ClientNumber(cl);
  if (cl->downloadNotify & DLNOTIFY_BEGIN) {
    cl->downloadNotify &= ~DLNOTIFY_BEGIN;
    Com_Printf("clientDownload: %d : beginning \"%s\"\n", clientNum, cl->downloadName);
  }

  if (!sv_allowDownload->integer) {
    Com_Printf("clientDownload: %d : \"%s\" download disabled\n", clientNum, cl->downloadName);
    char text[MAX_STRING_CHARS];
    Com_sprintf(text, sizeof(text),
                sv_pure->integer ? "Could not download \"%s\" because autodownloading is disabled on the "
                                   "server.\n\nYou will need to get this file elsewhere before you can connect "
                                   "to this pure server.\n"
                                 : "Could not download \"%s\" because autodownloading is disabled on the "
                                   "server.\n\nSet autodownload to No in your settings and you might be able "
                                   "to connect even if you don't have the file.\n",
                cl->downloadName);
    SV_WriteDownloadError(cl, msg, text);
    return false;
  }

  if (sv_wwwDownload->integer) {
    if (!cl->downloadRedirectCapable) {
      if (SV_WriteFallbackRedirect(cl, pak, msg)) return false;
      Com_TPrintf("Client '%s' is not configured for www download\n", cl->name);
    } else if (cl->downloadFallback) {
      cl->downloadFallback = false;
      if (SV_WriteFallbackRedirect(cl, pak, msg)) return false;
      Com_Logf(LOG_ERROR, Com_TranslateFormat("Client '%s': falling back to regular downloading for failed file %s"),
               cl->name, cl->downloadName);
    } else if (SV_WriteRedirect(cl, pak, msg)) {
      return false;
    }
  }

  cl->downloadRedirected = false;
  int size = FS_PakFileSize(pak);
  if (size < 1) {
    Com_TPrintf("clientDownload: %d : \"%s\" file not found on server\n", clientNum, cl->downloadName);
    char text[MAX_STRING_CHARS];
    Com_sprintf(text, sizeof(text), "File \"%s\" not found on server for autodownloading.\n", cl->downloadName);
    SV_WriteDownloadError(cl, msg, text);
    return false;
  }
  cl->downloadOpened = true;
  cl->downloadSize = size;
  cl->downloadCount = 0;
  cl->downloadClientBlock = cl->downloadCurrentBlock = cl->downloadXmitBlock = 0;
  cl->downloadEOF = false;
  return true;
}

// Reads blocks while fewer than a window's worth are unacknowledged, then queues the
// zero-length block that ends the file.
static void SV_FillDownloadWindow(client_t *cl, const pack_t *pak) {
  while (cl->downloadCurrentBlock - cl->downloadClientBlock < MAX_DOWNLOAD_WINDOW &&
         cl->downloadCount < cl->downloadSize) {
    int slot = cl->downloadCurrentBlock % MAX_DOWNLOAD_WINDOW;
    if (!cl->downloadBlocks[slot]) cl->downloadBlocks[slot] = (byte *)Z_Malloc(MAX_DOWNLOAD_BLKSIZE);
    int want = cl->downloadSize - cl->downloadCount;
    if (want > MAX_DOWNLOAD_BLKSIZE) want = MAX_DOWNLOAD_BLKSIZE;
    int got = FS_ReadPakFile(pak, cl->downloadCount, cl->downloadBlocks[slot], want);
    if (got <= 0) {
      cl->downloadCount = cl->downloadSize;  // a failed read ends the file here
      break;
    }
    cl->downloadBlockSize[slot] = got;
    cl->downloadCount += got;
    cl->downloadCurrentBlock++;
  }
  if (cl->downloadCount >= cl->downloadSize && !cl->downloadEOF &&
      cl->downloadCurrentBlock - cl->downloadClientBlock < MAX_DOWNLOAD_WINDOW) {
    cl->downloadBlockSize[cl->downloadCurrentBlock % MAX_DOWNLOAD_WINDOW] = 0;
    cl->downloadCurrentBlock++;
    cl->downloadEOF = true;
  }
}

void SV_WriteDownloadToClient(client_t *cl, msg_t *msg) {
  if (!cl->downloadName[0] || cl->downloadRedirectAcked) return;
  const pack_t *pak = FS_FindLoadedPak(cl->downloadName);
  if (!pak) {
    SV_DropClient(cl, "illegal download request");
    return;
  }

  bool opening = !cl->downloadOpened;
  if (opening && !SV_StartDownload(cl, pak, msg)) return;
  SV_FillDownloadWindow(cl, pak);

  int rate = cl->rate;
  if (sv_dlMaxRate->integer < rate) {
    rate = sv_dlMaxRate->integer;
    if (opening) Com_TPrintf("'%s' downloading at sv_dl_maxrate (%d)\n", cl->name, rate);
  } else if (opening) {
    Com_TPrintf("'%s' downloading at rate %d\n", cl->name, rate);
  }
  int blocks = rate > 0 ? (rate * cl->snapshotMsec / 1000 + MAX_DOWNLOAD_BLKSIZE) / MAX_DOWNLOAD_BLKSIZE : 1;

  int clientNum = SV_ClientNumber(cl);
  for (int i = 0; i < blocks; i++) {
    if (cl->downloadClientBlock == cl->downloadCurrentBlock) return;  // all acknowledged
    if (cl->downloadXmitBlock == cl->downloadCurrentBlock) {
      // Everything read went out: after a silence the unanswered blocks go again.
      if (svs.time - cl->downloadSendTime <= DOWNLOAD_RESEND_MSEC) return;
      cl->downloadXmitBlock = cl->downloadClientBlock;
    }
    SV_WriteDownloadBlock(cl, msg, cl->downloadXmitBlock);
    Com_DPrintf("clientDownload: %d: writing block %d\n", clientNum, cl->downloadXmitBlock);
    cl->downloadXmitBlock++;
    cl->downloadSendTime = svs.time;
  }
}

// ---------------------------------------------------------------------------
// Client commands

void SV_BeginDownload_f(client_t *cl) {
  const char *name = Cmd_Argv(1);
  // A name that would be cut is none the client could be served.
  if (strlen(name) >= sizeof(cl->downloadName)) {
    SV_DropClient(cl, "illegal download request");
    return;
  }
  // The prints of a name are due again only when another one is asked for.
  bool sameName = !strcmp(cl->downloadName, name);
  SV_CloseDownload(cl);
  if (!sameName) cl->downloadNotify = DLNOTIFY_REDIRECT | DLNOTIFY_BEGIN;
  cl->downloadRedirected = cl->downloadRedirectAcked = false;
  Zu_strncpyz(cl->downloadName, name, sizeof(cl->downloadName));
  // The first blocks go out in the next frame, not after a loading client's wait.
  cl->nextSnapshotTime = svs.time;
}

void SV_NextDownload_f(client_t *cl) {
  int block;
  // Only a block that went out can be acknowledged, and only the first one owed.
  if (Zu_ParseInt(Cmd_Argv(1), &block) && cl->downloadOpened && cl->downloadClientBlock < cl->downloadXmitBlock &&
      (block & DOWNLOAD_BLOCK_BITS) == (cl->downloadClientBlock & DOWNLOAD_BLOCK_BITS)) {
    int clientNum = SV_ClientNumber(cl);
    Com_DPrintf("clientDownload: %d: client acknowledge of block %d\n", clientNum, block);
    if (cl->downloadEOF && cl->downloadClientBlock == cl->downloadCurrentBlock - 1) {
      Com_TPrintf("clientDownload: %d : file \"%s\" completed\n", clientNum, cl->downloadName);
      SV_CloseDownload(cl);
      return;
    }
    cl->downloadSendTime = svs.time;
    cl->downloadClientBlock++;
    return;
  }
  SV_DropClient(cl, "broken download");
}

void SV_StopDownload_f(client_t *cl) {
  if (cl->downloadName[0]) {
    Com_DPrintf("clientDownload: %d: file \"%s^7\" aborted\n", SV_ClientNumber(cl), cl->downloadName);
  }
  SV_CloseDownload(cl);
}

void SV_DoneDownload_f(client_t *cl) {
  if (cl->state == CS_ACTIVE) return;
  Com_DPrintf("clientDownload: %s^7 Done\n", cl->name);
  // The level may have changed meanwhile, and the client checks its archives again.
  SV_SendClientGameState(cl);
}

static void SV_UnexpectedWWWDownload(client_t *cl, const char *word) {
  Com_TPrintf("SV_WWWDownload: unexpected wwwdl '%s' for client '%s'\n", word, cl->name);
  SV_DropClient(cl, va("SV_WWWDownload: unexpected wwwdl %s", word));
}

void SV_WWWDownload_f(client_t *cl) {
  const char *word = Cmd_Argv(1);
  if (!cl->downloadRedirected) {
    SV_UnexpectedWWWDownload(cl, word);
    return;
  }
  if (!Zu_stricmp(word, "ack")) {
    if (cl->downloadRedirectAcked) Com_Logf(LOG_WARN, Com_TranslateFormat("dupe wwwdl ack from client '%s'"), cl->name);
    cl->downloadRedirectAcked = true;
    return;
  }
  if (!Zu_stricmp(word, "bbl8r")) {
    SV_DropClient(cl, "acking disconnected download mode");
    return;
  }
  if (!cl->downloadRedirectAcked) {
    SV_UnexpectedWWWDownload(cl, word);
    return;
  }
  if (!Zu_stricmp(word, "done")) {
    SV_CloseDownload(cl);
    cl->downloadRedirected = cl->downloadRedirectAcked = false;
    return;
  }
  bool checksumFailed = !Zu_stricmp(word, "chkfail");
  if (checksumFailed || !Zu_stricmp(word, "fail")) {
    if (checksumFailed) {
      Com_Logf(LOG_WARN,
               Com_TranslateFormat("client '%s' reports that the redirect download for '%s' had wrong checksum.\n"
                                   "\tYou should check your download redirect configuration."),
               cl->name, cl->downloadName);
    }
    SV_CloseDownload(cl);
    cl->downloadRedirected = cl->downloadRedirectAcked = false;
    // The client asks again after the new gamestate, and that request goes elsewhere.
    cl->downloadFallback = true;
    SV_SendClientGameState(cl);
    return;
  }
  Com_Printf("SV_WWWDownload: unknown wwwdl subcommand '%s' for client '%s'\n", word, cl->name);
  SV_DropClient(cl, va("SV_WWWDownload: unknown wwwdl subcommand '%s'", word));
}
