// Virtual file system: the search path, the handle table, reads and writes, whole
// files, and start-up, restart and shut-down.
#include "common/files.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/config.h"
#include "common/cvar.h"
#include "common/fs_local.h"
#include "common/memory.h"
#include "platform/sys_files.h"

// Singly linked list, where FS_PushSearchPath puts each new entry at the head. An entry carries
// either a pack or a dir. A null head also means "not started", which is what FS_CheckInit tests.
searchpath_t *fs_searchpaths;
// Slot 0 is never handed out, so handle 0 can mean "no file". A slot counts as free when both its
// file and its zip are null.
fsHandle_t fsh[MAX_FILE_HANDLES];
// The feed given to the latest FS_Restart; FS_RestartIfChanged compares against it.
int fs_checksumFeed;
int fs_packFiles;

cvar_t *fs_debug;
cvar_t *fs_homepath;
cvar_t *fs_basepath;
cvar_t *fs_libpath;
cvar_t *fs_basegame;
cvar_t *fs_gamedirvar;

static char fs_gamedir[MAX_OSPATH];  // the current game folder: where writes go
static int fs_loadStack;             // whole-file buffers not yet freed
static int64_t fs_readCount;         // bytes read, for statistics (a long session passes 2 GB)
// Base path and game folder of the last start that found default.cfg. FS_Restart falls back to
// them, and an empty lastValidBase means there is nothing to fall back to.
static char lastValidBase[MAX_OSPATH];
static char lastValidGame[MAX_OSPATH];
// Zero switches journalling off, whatever the cvar says.
static fileHandle_t fs_journalDataFile;

// ---------------------------------------------------------------------------
// Paths

void FS_CheckInit(void) {
  if (!fs_searchpaths) Com_Error(ERR_FATAL, "Filesystem call made without initialization");
}

bool FS_Initialized(void) { return fs_searchpaths != nullptr; }

const char *FS_GetCurrentGameDir(void) { return fs_gamedir[0] ? fs_gamedir : BASEGAME; }

// Works on the text alone and never touches the disk. ".." is refused as a substring, so "a..b"
// fails just as "../x" does; null and empty paths fail too.
bool FS_IsSafePath(const char *path) {
  if (!path || !path[0]) return false;
  if (path[0] == '/' || path[0] == '\\') return false;
  return !strstr(path, "..") && !strstr(path, "::");
}

// True when any '/'- or '\'-separated component of path equals name, ignoring case.
static bool FS_HasComponent(const char *path, const char *name) {
  size_t n = strlen(name);
  const char *p = path;
  while (*p) {
    const char *end = p;
    while (*end && *end != '/' && *end != '\\') end++;
    // The lengths must match first, so a component that merely starts with name does not count.
    if ((size_t)(end - p) == n && !Zu_strnicmp(p, name, (int)n)) return true;
    // Steps over the separator, but stays on the NUL at the end, where one more step would leave
    // the string.
    p = *end ? end + 1 : end;
  }
  return false;
}

// Stricter than FS_IsSafePath: no component may be the key file, and once com_fullyInitialized is
// set, FS_LEGACY_KEY may not appear anywhere in the path, in either case.
bool FS_IsModulePath(const char *path) {
  if (!FS_IsSafePath(path)) return false;
  if (FS_HasComponent(path, FS_KEY_FILE)) return false;
  return !(com_fullyInitialized && Zu_stristr(path, FS_LEGACY_KEY));
}

// Joins parts into buffer with '/' between them and every '\' turned into '/'.
// A path that does not fit is an error: a cut path could name another file.
static char *FS_JoinPath(char *buffer, int size, const char *a, const char *b, const char *c) {
  int n = c ? snprintf(buffer, (size_t)size, "%s/%s/%s", a, b, c) : snprintf(buffer, (size_t)size, "%s/%s", a, b);
  // snprintf returns the length it wanted, without the NUL. With size 8, "abc/defg" gives n = 8,
  // which already lost its last character, hence >= and not >.
  if (n < 0 || n >= size) Com_Error(ERR_DROP, "FS_BuildOSPath: OS path length exceeded");
  for (char *p = buffer; *p; p++)
    if (*p == '\\') *p = '/';
  return buffer;
}

// The result lives in one of two static buffers used in turn, so two results can be held at once
// and a third call overwrites the first. Copy it to keep it longer. A null or empty game means the
// current game folder.
char *FS_BuildOSPath(const char *root, const char *game, const char *path) {
  static char buffers[2][MAX_OSPATH];
  static int toggle;
  toggle ^= 1;
  if (!game || !game[0]) game = FS_GetCurrentGameDir();
  return FS_JoinPath(buffers[toggle], sizeof(buffers[0]), root, game, path);
}

// Like FS_BuildOSPath but with no game folder between root and path. It has its own pair of
// buffers, so calls to one function do not overwrite results of the other.
char *FS_BuildRootPath(const char *root, const char *path) {
  static char buffers[2][MAX_OSPATH];
  static int toggle;
  toggle ^= 1;
  return FS_JoinPath(buffers[toggle], sizeof(buffers[0]), root, path, nullptr);
}

// Folding goes to upper case, which matters for order: '_' (95) sorts after every letter here,
// while with lower case it would sort before them.
static int FS_PathChar(int c) {
  if (c >= 'a' && c <= 'z') return c - ('a' - 'A');
  if (c == '\\' || c == ':') return '/';
  return c;
}

// Gives -1, 0 or 1 and is the order used for sorting archive names. Digits compare one by one, so
// "pak10.pk3" comes before "pak2.pk3". The unsigned casts put bytes above 127 after ASCII.
int FS_ComparePaths(const char *a, const char *b) {
  for (;; a++, b++) {
    int c1 = FS_PathChar((unsigned char)*a), c2 = FS_PathChar((unsigned char)*b);
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    if (!c1) return 0;
  }
}

// Yields just 0 for equal and 1 for different, so it cannot serve as a sort order.
int FS_FilenameCompare(const char *a, const char *b) { return FS_ComparePaths(a, b) != 0; }

// Returns null for a missing file, a folder, a device or a file too long for an int. Callers cast
// the length to int on the strength of that limit. length may be null.
FILE *FS_OpenRegularFile(const char *osPath, long *length) {
  // Non-blocking, so that a FIFO planted under a game path cannot stall the open.
  int fd = open(osPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // A length must leave room for the NUL of a whole-file read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= INT_MAX) {
    close(fd);
    return nullptr;
  }
  // The flag was needed for the open alone; the stream handed out blocks as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE *f = fdopen(fd, "rb");
  // A failed fdopen does not take over the descriptor, so it still has to be closed here.
  if (!f) {
    close(fd);
    return nullptr;
  }
  if (length) *length = (long)st.st_size;
  return f;
}

bool FS_IsRegularFile(const char *osPath) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts as one.
  return stat(osPath, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens for writing (or appending) only when the path is, or becomes, a regular file.
static FILE *FS_OpenWritable(const char *osPath, bool append) {
  // O_TRUNC is left out on purpose of order: the contents are cut by ftruncate below, after fstat
  // has shown a regular file. With append they are kept.
  int fd = open(osPath, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0), 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!append && st.st_size > 0 && ftruncate(fd, 0) != 0)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE *f = fdopen(fd, append ? "ab" : "wb");
  if (!f) close(fd);
  return f;
}

// Mind the sense of the result: true means refused, false means go on. Creates the parent folders
// of OSPath but not its last component.
bool FS_CreatePath(const char *OSPath) {
  if (strstr(OSPath, "..") || strstr(OSPath, "::")) {
    Com_Printf("WARNING: refusing to create relative path \"%s\"\n", OSPath);
    return true;
  }
  char path[MAX_OSPATH];
  Zu_strncpyz(path, OSPath, sizeof(path));
  // Cuts the string at each separator in turn: "/home/g/x.cfg" makes "/home", then "/home/g".
  // Starting at the second character keeps a leading '/' from producing an empty name.
  for (char *p = path + 1; *p; p++) {
    if (*p != '/' && *p != '\\') continue;
    char c = *p;
    *p = '\0';
    // The result is not looked at; a folder that could not be made shows up when the caller opens
    // its file.
    Sys_Mkdir(path);
    *p = c;
  }
  if (fs_searchpaths) FS_FoldersCreated();
  return false;
}

void FS_RestrictPermissions(const char *OSPath) { chmod(OSPath, 0600); }

// ---------------------------------------------------------------------------
// Handles

static fileHandle_t FS_HandleForFile(void) {
  // This finds a slot but does not reserve it. The caller must set file or zip before the next
  // call, or the same slot is returned again.
  for (int i = 1; i < MAX_FILE_HANDLES; i++)
    if (!fsh[i].file && !fsh[i].zip) return i;
  // No return follows, so the function relies on Com_Error not coming back.
  Com_Error(ERR_DROP, "FS_HandleForFile: none free");
}

static void FS_CheckHandle(fileHandle_t f) {
  // Handle 0 is an error here too, so functions that tolerate 0 test for it before calling.
  if (f < 1 || f >= MAX_FILE_HANDLES) Com_Error(ERR_DROP, "FS_FileForHandle: %d out of range", f);
}

// Gives the stdio stream behind a handle. Archive members have none, so writing, flushing or
// changing the buffering of one ends in an error here.
static FILE *FS_FileForHandle(fileHandle_t f) {
  FS_CheckHandle(f);
  if (fsh[f].zipFile) Com_Error(ERR_DROP, "FS_FileForHandle: can't get FILE on zip file");
  if (!fsh[f].file) Com_Error(ERR_DROP, "FS_FileForHandle: NULL");
  return fsh[f].file;
}

// The result reports damaged contents, not a failed close: true when a read went wrong earlier or
// the checksum does not match. Handle 0 is accepted and gives false.
bool FS_FCloseFile(fileHandle_t f) {
  FS_CheckInit();
  if (!f) return false;
  FS_CheckHandle(f);
  fsHandle_t *h = &fsh[f];
  bool failed = h->damaged;
  if (h->zipFile && h->zip) {
    // minizip compares the checksum at this point, and only if the member was read to its end; a
    // partly read member is not reported.
    if (unzCloseCurrentFile((unzFile)h->zip) == UNZ_CRCERROR) failed = true;
    // A private reader belongs to the handle. The shared one belongs to the pack and stays open
    // for the next member.
    if (h->ownsZip) unzClose((unzFile)h->zip);
    if (h->sharedPack && h->sharedPack->sharedUser == f) h->sharedPack->sharedUser = 0;
  } else if (h->file) {
    fclose(h->file);
  }
  // Clearing the slot is what frees it for FS_HandleForFile.
  memset(h, 0, sizeof(*h));
  return failed;
}

// ---------------------------------------------------------------------------
// Opening

static bool FS_Debug(void) { return fs_debug && fs_debug->integer; }

// Positions a reader on a member and opens it; false when the archive is damaged there.
static bool FS_OpenMember(unzFile zip, const fileInPack_t *entry) {
  // Jumps straight to the stored directory position, with no search by name.
  return unzSetOffset(zip, entry->pos) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
}

// Returns the member's length and sets *file, or returns -1 with *file at 0 when the member is
// damaged. An archive that cannot be reopened is fatal.
static int FS_OpenFromPack(searchpath_t *search, const fileInPack_t *entry, const char *path,
                           fileHandle_t *file, bool uniqueFile) {
  pack_t *pak = search->pack;
  // Marked before the open, so a member that turns out to be damaged leaves its marks as well.
  pak->referenced |= FS_ReferenceMarks(path);

  fileHandle_t f = FS_HandleForFile();
  fsHandle_t *h = &fsh[f];
  unzFile zip;
  // The shared reader serves one member at a time; a second open gets its own.
  if (uniqueFile || pak->sharedUser) {
    zip = FS_OpenZip(pak->pakFilename);
    if (!zip) Com_Error(ERR_FATAL, "Couldn't reopen %s", pak->pakFilename);
    h->ownsZip = true;
  } else {
    zip = (unzFile)pak->handle;
    // Claims the shared reader until FS_FCloseFile clears this. Reusing it while claimed would
    // pull the member out from under the first handle.
    pak->sharedUser = f;
    h->sharedPack = pak;
  }
  h->zip = zip;
  h->zipFile = true;
  if (!FS_OpenMember(zip, entry)) {
    Com_Printf("^3Warning: ^7FS_FOpenFileRead: damaged member %s in %s\n", path, pak->pakFilename);
    // Undoes the set-up: close a private reader or release the shared one. This has to precede the
    // memset, since the fields it clears tell which case applies.
    if (h->ownsZip) unzClose(zip);
    if (h->sharedPack) pak->sharedUser = 0;
    memset(h, 0, sizeof(*h));
    *file = 0;
    return -1;
  }
  Zu_strncpyz(h->name, path, sizeof(h->name));
  // Kept so that FS_RestartMember can find the member again for a backward seek.
  h->zipFilePos = entry->pos;
  h->zipLen = entry->len;
  if (FS_Debug()) Com_Printf("FS_FOpenFileRead: %s (found in '%s')\n", path, pak->pakFilename);
  *file = f;
  return entry->len;
}

// The folder entries searched before the archive hit (all of them without one),
// made ready for FS_FolderMayHold; their count.
static int FS_FoldersBefore(const fsIndexNode_t *hit) {
  // Counts on the folders being sorted by order. With folder orders 0, 3 and 5 and a hit at order
  // 4, the result is 2. Without a hit the limit is INT_MAX and every folder counts.
  int n = 0, limit = hit ? hit->order : INT_MAX;
  while (n < FS_NumFolders() && FS_Folder(n)->order < limit) n++;
  if (n) FS_SyncFolders();
  return n;
}

// With a null file this is an existence test giving 1 or 0. Otherwise it returns the length and
// sets *file, or returns -1 with *file at 0. Folders ahead of the indexed archive hit are tried
// first, then the archive, which keeps the search path's order.
int FS_FOpenFileRead(const char *path, fileHandle_t *file, bool uniqueFile) {
  FS_CheckInit();
  if (!path) Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed");
  // One leading separator is forgiven; a second one is still refused by FS_IsSafePath.
  if (path[0] == '/' || path[0] == '\\') path++;

  bool refused = !FS_IsSafePath(path) || (com_fullyInitialized && strstr(path, FS_LEGACY_KEY));
  if (!file) {
    if (refused) return 0;
    // Existence only: every archive and folder, pure or not.
    const fsIndexNode_t *hit = FS_IndexFind(path, false);
    int folders = FS_FoldersBefore(hit);
    for (int i = 0; i < folders; i++) {
      directory_t *dir = FS_Folder(i)->dir;
      if (FS_FolderMayHold(dir, path) && FS_IsRegularFile(FS_BuildOSPath(dir->path, dir->gamedir, path))) return 1;
    }
    return hit ? 1 : 0;
  }

  *file = 0;
  if (refused) return -1;

  // Taken before the walk so that a full table is an error even for missing files.
  fileHandle_t probe = FS_HandleForFile();
  (void)probe;

  const fsIndexNode_t *hit = FS_IndexFind(path, true);
  // While fs_numServerPaks is non-zero, folders are searched just for paths that
  // FS_AllowedFromFolder accepts.
  if (!fs_numServerPaks || FS_AllowedFromFolder(path)) {
    int folders = FS_FoldersBefore(hit);
    for (int i = 0; i < folders; i++) {
      directory_t *dir = FS_Folder(i)->dir;
      if (!FS_FolderMayHold(dir, path)) continue;
      long length = 0;
      FILE *fp = FS_OpenRegularFile(FS_BuildOSPath(dir->path, dir->gamedir, path), &length);
      // A file that is missing, not regular or too long does not end the search; the next folder,
      // and at last the archive, gets its turn.
      if (!fp) continue;
      // The probe above showed that a slot is free and none was taken since, so this cannot raise
      // an error and leak fp.
      fileHandle_t f = FS_HandleForFile();
      fsh[f].file = fp;
      Zu_strncpyz(fsh[f].name, path, sizeof(fsh[f].name));
      if (FS_Debug()) Com_Printf("FS_FOpenFileRead: %s (found in '%s/%s')\n", path, dir->path, dir->gamedir);
      *file = f;
      return (int)length;
    }
  }
  if (hit) return FS_OpenFromPack(hit->search, hit->file, path, file, uniqueFile);
  if (FS_Debug()) Com_Printf("Can't find %s\n", path);
  return -1;
}

// Common end of the write and append opens: makes the parent folders, opens the file and fills a
// slot. Returns 0 on failure. Without recordName the handle's name stays empty.
static fileHandle_t FS_OpenHomeForWrite(const char *osPath, const char *path, bool append,
                                        bool recordName) {
  if (FS_CreatePath(osPath)) return 0;
  FILE *fp = FS_OpenWritable(osPath, append);
  if (!fp) return 0;
  fileHandle_t f = FS_HandleForFile();
  fsh[f].file = fp;
  if (recordName) Zu_strncpyz(fsh[f].name, path, sizeof(fsh[f].name));
  return f;
}

// Writes go below fs_homepath in the current game folder, wherever a file of that name was read
// from. An existing file is emptied.
fileHandle_t FS_FOpenFileWrite(const char *path) {
  FS_CheckInit();
  if (!FS_IsSafePath(path)) return 0;
  char *osPath = FS_BuildOSPath(fs_homepath->string, fs_gamedir, path);
  if (FS_Debug()) Com_Printf("FS_FOpenFileWrite: %s\n", osPath);
  return FS_OpenHomeForWrite(osPath, path, false, true);
}

// Differs from FS_FOpenFileWrite in one point: the handle does not record the name.
fileHandle_t FS_FOpenFileWriteAlt(const char *path) {
  FS_CheckInit();
  if (!FS_IsSafePath(path)) return 0;
  char *osPath = FS_BuildOSPath(fs_homepath->string, fs_gamedir, path);
  if (FS_Debug()) Com_Printf("FS_FOpenFileWrite: %s\n", osPath);
  return FS_OpenHomeForWrite(osPath, path, false, false);
}

fileHandle_t FS_FOpenFileAppend(const char *path) {
  FS_CheckInit();
  if (!FS_IsSafePath(path)) return 0;
  char *osPath = FS_BuildOSPath(fs_homepath->string, fs_gamedir, path);
  if (FS_Debug()) Com_Printf("FS_FOpenFileAppend: %s\n", osPath);
  return FS_OpenHomeForWrite(osPath, path, true, true);
}

// Reads from the home game folder alone, bypassing the search path. Failure and an empty file both
// return 0, so test *file to tell them apart.
int FS_FOpenFileDirect(const char *path, fileHandle_t *file) {
  FS_CheckInit();
  *file = 0;
  if (!FS_IsSafePath(path)) return 0;
  char *osPath = FS_BuildOSPath(fs_homepath->string, fs_gamedir, path);
  if (FS_Debug()) Com_Printf("FS_FOpenFileDirect: %s\n", osPath);
  long length = 0;
  FILE *fp = FS_OpenRegularFile(osPath, &length);
  if (!fp) return 0;
  fileHandle_t f = FS_HandleForFile();
  fsh[f].file = fp;
  Zu_strncpyz(fsh[f].name, path, sizeof(fsh[f].name));
  *file = f;
  return (int)length;
}

// The path is relative to fs_homepath itself, so it has to include the game folder if one is
// wanted.
fileHandle_t FS_SV_FOpenFileWrite(const char *path) {
  FS_CheckInit();
  if (!FS_IsSafePath(path)) return 0;
  char *osPath = FS_BuildRootPath(fs_homepath->string, path);
  if (FS_Debug()) Com_Printf("FS_SV_FOpenFileWrite: %s\n", osPath);
  Com_DPrintf("writing to: %s\n", osPath);
  return FS_OpenHomeForWrite(osPath, path, false, true);
}

// Looks below fs_homepath, then fs_basepath, with no game folder added and no archives. As with
// FS_FOpenFileDirect, 0 may mean an empty file; *file decides.
int FS_SV_FOpenFileRead(const char *path, fileHandle_t *file) {
  FS_CheckInit();
  *file = 0;
  if (!FS_IsSafePath(path)) return 0;

  long length = 0;
  char *osPath = FS_BuildRootPath(fs_homepath->string, path);
  if (FS_Debug()) Com_Printf("FS_SV_FOpenFileRead (fs_homepath): %s\n", osPath);
  FILE *fp = FS_OpenRegularFile(osPath, &length);
  // When both roots are the same, a second try would just repeat the first.
  if (!fp && Zu_stricmp(fs_homepath->string, fs_basepath->string)) {
    osPath = FS_BuildRootPath(fs_basepath->string, path);
    if (FS_Debug()) Com_Printf("FS_SV_FOpenFileRead (fs_basepath): %s\n", osPath);
    fp = FS_OpenRegularFile(osPath, &length);
  }
  if (!fp) return 0;
  fileHandle_t f = FS_HandleForFile();
  fsh[f].file = fp;
  Zu_strncpyz(fsh[f].name, path, sizeof(fsh[f].name));
  *file = f;
  return (int)length;
}

int FS_PakFileSize(const pack_t *pack) {
  long length = 0;
  FILE *fp = FS_OpenRegularFile(pack->pakFilename, &length);
  if (!fp) return -1;
  fclose(fp);
  return (int)length;
}

// A short count at the end of the file is a normal result: 8 bytes asked at offset 6 of a 10-byte
// file give 4. Bad arguments, a failed open or seek and read errors give -1.
int FS_ReadPakFile(const pack_t *pack, int offset, void *buffer, int length) {
  if (offset < 0 || length < 0) return -1;
  FILE *fp = FS_OpenRegularFile(pack->pakFilename, nullptr);
  if (!fp) return -1;
  int got = fseek(fp, offset, SEEK_SET) == 0 ? (int)fread(buffer, 1, (size_t)length, fp) : -1;
  if (got >= 0 && got < length && ferror(fp)) got = -1;
  fclose(fp);
  return got;
}

// rename(2) replaces the target atomically; across file systems copy and delete.
static void FS_RenameOSPath(const char *from, const char *to) {
  // A missing source, or one that is a folder, is passed over without a message.
  if (!FS_IsRegularFile(from)) return;
  if (FS_CreatePath(to)) return;
  if (rename(from, to) == 0) return;
  FS_CopyFile(from, to);
  remove(from);
}

void FS_SV_Rename(const char *from, const char *to) {
  FS_CheckInit();
  if (!FS_IsModulePath(from) || !FS_IsModulePath(to)) return;
  // Both results are in use at the same time, which is why the path builders keep two buffers.
  char *fromPath = FS_BuildRootPath(fs_homepath->string, from);
  char *toPath = FS_BuildRootPath(fs_homepath->string, to);
  if (FS_Debug()) Com_Printf("FS_SV_Rename: %s --> %s\n", fromPath, toPath);
  FS_RenameOSPath(fromPath, toPath);
}

void FS_Rename(const char *from, const char *to) {
  FS_CheckInit();
  if (!FS_IsModulePath(from) || !FS_IsModulePath(to)) return;
  char *fromPath = FS_BuildOSPath(fs_homepath->string, fs_gamedir, from);
  char *toPath = FS_BuildOSPath(fs_homepath->string, fs_gamedir, to);
  if (FS_Debug()) Com_Printf("FS_Rename: %s --> %s\n", fromPath, toPath);
  FS_RenameOSPath(fromPath, toPath);
}

// remove also deletes an empty folder, not just a file.
void FS_HomeRemove(const char *path) {
  FS_CheckInit();
  if (!FS_IsModulePath(path)) return;
  remove(FS_BuildOSPath(fs_homepath->string, fs_gamedir, path));
}

// Checks the home game folder only. A file that exists just in an archive gives false here, though
// FS_FOpenFileRead would find it.
bool FS_FileExists(const char *path) {
  FS_CheckInit();
  if (!FS_IsSafePath(path)) return false;
  return FS_IsRegularFile(FS_BuildOSPath(fs_homepath->string, fs_gamedir, path));
}

// Opens by mode, with the stricter FS_IsModulePath test. Reading returns a length, or -1 on
// failure; writing and appending return 0 or -1; FS_READ_DIRECT returns a length, with 0 also
// standing for failure.
int FSH_FOpenFile(const char *path, fileHandle_t *f, int mode) {
  FS_CheckInit();
  bool safe = FS_IsModulePath(path);
  int r;
  fileHandle_t dummy = 0;
  fileHandle_t *out = f ? f : &dummy;
  *out = 0;

  switch (mode) {
    case FS_READ:
      if (!safe) return f ? -1 : 0;
      // Asking for a unique file gives the handle its own archive reader, so it does not occupy
      // the pack's shared one for as long as it stays open.
      return f ? FS_FOpenFileRead(path, f, true) : FS_FOpenFileRead(path, nullptr, true);
    case FS_WRITE:
    case FS_WRITE_ALT:
      if (safe) *out = mode == FS_WRITE ? FS_FOpenFileWrite(path) : FS_FOpenFileWriteAlt(path);
      r = *out ? 0 : -1;
      break;
    case FS_APPEND:
    case FS_APPEND_SYNC:
      if (safe) *out = FS_FOpenFileAppend(path);
      // FS_Write flushes after each call on a handle with this flag.
      if (*out && mode == FS_APPEND_SYNC) fsh[*out].sync = true;
      r = *out ? 0 : -1;
      break;
    case FS_READ_DIRECT:
      r = safe ? FS_FOpenFileDirect(path, out) : 0;
      break;
    default:
      Com_Error(ERR_FATAL, "FSH_FOpenFile: bad mode");
  }
  if (!f) {
    // Nowhere to hand the handle: do not leak it.
    if (*out) FS_FCloseFile(*out);
    return r;
  }
  if (*f) {
    fsh[*f].baseOffset = fsh[*f].file ? (int)ftell(fsh[*f].file) : 0;
    fsh[*f].fileSize = r;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Reading and writing

int FS_Read(void *buffer, int len, fileHandle_t f) {
  FS_CheckInit();
  // Nothing to read is not an error: handle 0 and lengths of zero or less give 0.
  if (!f || len <= 0) return 0;
  FS_CheckHandle(f);
  fsHandle_t *h = &fsh[f];

  if (h->zipFile) {
    if (!h->zip) Com_Error(ERR_DROP, "FS_FileForHandle: NULL");
    int n = unzReadCurrentFile((unzFile)h->zip, buffer, (unsigned)len);
    // A decompression error looks like the end of the data to the caller. The flag keeps it on
    // record, and FS_FCloseFile reports it.
    if (n < 0) {
      h->damaged = true;
      return 0;
    }
    fs_readCount += n;
    return n;
  }

  FILE *fp = FS_FileForHandle(f);
  byte *buf = (byte *)buffer;
  int remaining = len;
  bool tried = false;
  // Drops an end-of-file mark left by an earlier read, so that data added since, to a growing file
  // or a pipe, can be seen.
  clearerr(fp);
  while (remaining) {
    size_t n = fread(buf, 1, (size_t)remaining, fp);
    if (n == 0) {
      // A non-blocking pipe with a writer but no data gives EAGAIN, which counts as "nothing yet".
      // Other read errors are fatal.
      if (ferror(fp) && errno != EAGAIN && errno != EWOULDBLOCK)
        Com_Error(ERR_FATAL, "FS_Read: -1 bytes read");
      // Two empty reads in a row end the loop with a short count. Any progress resets the flag, so
      // each gap gets one retry.
      if (tried) return len - remaining;
      tried = true;
      clearerr(fp);
      continue;
    }
    tried = false;
    remaining -= (int)n;
    buf += n;
    fs_readCount += (int)n;
  }
  return len;
}

// Handle 0 returns before the initialization check in FS_Read, so it is harmless even with no
// search path.
int FSH_Read(void *buffer, int len, fileHandle_t f) {
  if (!f) return 0;
  return FS_Read(buffer, len, f);
}

// Returns len or 0, never a partial count. 0 can therefore come back after some bytes have already
// gone out, if two attempts in a row write nothing.
int FS_Write(const void *buffer, int len, fileHandle_t f) {
  FS_CheckInit();
  if (!f || len <= 0) return 0;
  FILE *fp = FS_FileForHandle(f);
  const byte *buf = (const byte *)buffer;
  int remaining = len;
  bool tried = false;
  while (remaining) {
    size_t n = fwrite(buf, 1, (size_t)remaining, fp);
    if (n == 0) {
      if (tried) {
        Com_Printf("FS_Write: 0 bytes written (%d attempted)\n", len);
        return 0;
      }
      tried = true;
      clearerr(fp);
      continue;
    }
    tried = false;
    remaining -= (int)n;
    buf += n;
  }
  if (fsh[f].sync) fflush(fp);
  return len;
}

void FS_Printf(fileHandle_t f, const char *fmt, ...) {
  char msg[MAX_FS_PRINTF];
  va_list args;
  va_start(args, fmt);
  int n = vsnprintf(msg, sizeof(msg), fmt, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length it wanted, so longer text is cut to the buffer less its NUL. The
  // NUL itself is not written.
  FS_Write(msg, n < (int)sizeof(msg) ? n : (int)sizeof(msg) - 1, f);
}

// Reads and discards count bytes of a member.
static void FS_SkipMember(fileHandle_t f, long count) {
  // Static and shared by all callers, which works because the bytes are never looked at.
  static byte scratch[FS_SEEK_STEP];
  while (count > 0) {
    int step = count > FS_SEEK_STEP ? FS_SEEK_STEP : (int)count;
    int n = FS_Read(scratch, step, f);
    // Stops at the member's end or at damage, so a skip that is too long leaves the handle at the
    // end.
    if (n <= 0) break;
    count -= n;
  }
}

// Members cannot be rewound, so the member is closed and opened again, which puts the position
// back to byte 0. A failure is remembered for FS_FCloseFile.
static void FS_RestartMember(fileHandle_t f) {
  fsHandle_t *h = &fsh[f];
  unzFile zip = (unzFile)h->zip;
  unzCloseCurrentFile(zip);
  if (unzSetOffset(zip, h->zipFilePos) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
    h->damaged = true;
}

// Stdio handles return fseek's 0 or -1, while archive members return a value made from offset.
// Seeking in a member means decompressing and discarding, so its cost grows with the distance.
int FS_Seek(fileHandle_t f, long offset, int origin) {
  FS_CheckInit();
  FS_CheckHandle(f);
  fsHandle_t *h = &fsh[f];

  if (h->zipFile) {
    if (!h->zip) Com_Error(ERR_DROP, "FS_FileForHandle: NULL");
    switch (origin) {
      case FS_SEEK_SET:
        FS_RestartMember(f);
        FS_SkipMember(f, offset);
        return (int)offset;
      case FS_SEEK_END:
        FS_RestartMember(f);
        // offset is normally negative: with zipLen 100 and offset -10, 90 bytes are skipped and 10
        // are left to read.
        FS_SkipMember(f, h->zipLen + offset);
        return (int)-offset;
      case FS_SEEK_CUR:
        if (offset < 0) {
          // Members only read forward: go back by starting over.
          long target = unztell((unzFile)h->zip) + offset;
          // The target must be worked out before this call, which resets the position. From 50
          // with offset -20, the target is 30, reached from the start. A target below 0 skips
          // nothing and leaves the handle at byte 0.
          FS_RestartMember(f);
          FS_SkipMember(f, target);
        } else {
          FS_SkipMember(f, offset);
        }
        return (int)offset;
      default:
        Com_Error(ERR_FATAL, "Bad origin in FS_Seek");
    }
  }

  FILE *fp = FS_FileForHandle(f);
  int whence;
  switch (origin) {
    case FS_SEEK_CUR: whence = SEEK_CUR; break;
    case FS_SEEK_END: whence = SEEK_END; break;
    case FS_SEEK_SET: whence = SEEK_SET; break;
    default: Com_Error(ERR_FATAL, "Bad origin in FS_Seek");
  }
  return fseek(fp, offset, whence);
}

int FS_FTell(fileHandle_t f) {
  FS_CheckInit();
  FS_CheckHandle(f);
  // The position counts uncompressed bytes, the same unit as zipLen.
  if (fsh[f].zipFile) return fsh[f].zip ? (int)unztell((unzFile)fsh[f].zip) : 0;
  return (int)ftell(FS_FileForHandle(f));
}

void FS_Flush(fileHandle_t f) { fflush(FS_FileForHandle(f)); }

// The C standard allows setvbuf only before other operations on the stream, so call this straight
// after opening.
void FS_SetUnbuffered(fileHandle_t f) { setvbuf(FS_FileForHandle(f), nullptr, _IONBF, 0); }

// ---------------------------------------------------------------------------
// Whole files

void FS_SetJournalDataFile(fileHandle_t f) { fs_journalDataFile = f; }

// 0 means no journal, 1 records config reads and 2 replays them, as FS_ReadFileInternal uses the
// values. The cvar is not asked while no journal file is set.
static int FS_JournalMode(void) {
  return fs_journalDataFile ? Cvar_GetInteger("journal") : 0;
}

static void FS_JournalWrite(const void *data, int len) {
  FS_Write(data, len, fs_journalDataFile);
  // Flushed at once, so the record has left the stdio buffer even if the program dies right after.
  FS_Flush(fs_journalDataFile);
}

// With a null buffer it returns the length without loading. Otherwise the buffer holds len bytes
// plus a NUL and must go to FS_FreeFile. Journal records carry no names, so a replay must ask for
// the same files, in the same order and with the same choice of buffer.
static int FS_ReadFileInternal(const char *path, void **buffer, bool *crcFailed) {
  FS_CheckInit();
  if (!path || !path[0]) Com_Error(ERR_FATAL, "FS_ReadFile with empty name");
  if (buffer) *buffer = nullptr;
  *crcFailed = false;

  // A record is a 32-bit length, followed by the contents if they were loaded. Other files bypass
  // the journal and are read normally even during a replay.
  bool isConfig = strstr(path, ".cfg") != nullptr;
  int journal = isConfig ? FS_JournalMode() : 0;

  if (journal == 2) {
    Com_DPrintf("Loading %s from journal file.\n", path);
    int32_t len = 0;
    if (FS_Read(&len, sizeof(len), fs_journalDataFile) != (int)sizeof(len)) return -1;
    // INT32_MAX is refused because len + 1 below would overflow.
    if (len <= 0 || len == INT32_MAX) return buffer || len != 0 ? -1 : 1;
    if (!buffer) return len;
    byte *buf = (byte *)Hunk_AllocateTempMemory(len + 1);
    if (FS_Read(buf, len, fs_journalDataFile) != len)
      Com_Error(ERR_FATAL, "Read from journalDataFile failed");
    buf[len] = 0;
    fs_loadStack++;
    *buffer = buf;
    return len;
  }

  fileHandle_t f;
  // The pack's shared reader will do, since the file is closed again before this function returns.
  int len = FS_FOpenFileRead(path, &f, false);
  if (!f) {
    if (journal == 1) {
      Com_DPrintf("Writing zero for %s to journal file.\n", path);
      // A missing file still gets a record; without it, a replay would take the next file's record
      // for this one.
      int32_t zero = 0;
      FS_JournalWrite(&zero, sizeof(zero));
    }
    return -1;
  }

  if (!buffer) {
    if (journal == 1) {
      Com_DPrintf("Writing len for %s to journal file.\n", path);
      // The length goes in alone, matching the replay branch that returns before reading contents
      // when buffer is null.
      int32_t len32 = len;
      FS_JournalWrite(&len32, sizeof(len32));
    }
    FS_FCloseFile(f);
    return len;
  }

  byte *buf = (byte *)Hunk_AllocateTempMemory(len + 1);
  int got = FS_Read(buf, len, f);
  if (got < len) {
    // A member shorter than its directory claims: never hand out stale bytes.
    memset(buf + (got > 0 ? got : 0), 0, (size_t)(len - (got > 0 ? got : 0)));
    *crcFailed = true;
  }
  buf[len] = 0;
  // The checksum is judged on closing, so damage may first show here, after all the bytes arrived.
  if (FS_FCloseFile(f)) *crcFailed = true;
  fs_loadStack++;
  *buffer = buf;

  if (journal == 1) {
    Com_DPrintf("Writing %s to journal file.\n", path);
    int32_t len32 = len;
    FS_JournalWrite(&len32, sizeof(len32));
    FS_JournalWrite(buf, len);
  }
  return len;
}

// Damage is not reported: a damaged file comes back with its full length, and whatever could not
// be read is zero.
int FS_ReadFile(const char *path, void **buffer) {
  bool crcFailed;
  return FS_ReadFileInternal(path, buffer, &crcFailed);
}

int FS_ReadFileChecked(const char *path, void **buffer) {
  bool crcFailed;
  int len = FS_ReadFileInternal(path, buffer, &crcFailed);
  // Damage is folded into the sign: length 10 becomes -12 and length 0 becomes -2, so -1 still
  // means "not found". The caller gets the length back as -result - 2, and still has to free the
  // buffer.
  return crcFailed && len >= 0 ? -len - 2 : len;
}

void FS_FreeFile(void *buffer) {
  FS_CheckInit();
  if (!buffer) Com_Error(ERR_FATAL, "FS_FreeFile( NULL )");
  // Each loaded buffer must be freed exactly once, or this count drifts and the test below fires
  // too early or not at all.
  fs_loadStack--;
  Hunk_FreeTempMemory(buffer);
  // The temporary area is cleared as a whole, so this has to wait until no file buffer is in use.
  if (fs_loadStack == 0) Hunk_ClearTempMemory();
}

int FS_LoadStack(void) { return fs_loadStack; }

// A failed open is just printed; the caller gets no result. With size 0 an existing file ends up
// empty.
void FS_WriteFile(const char *path, const void *buffer, int size) {
  FS_CheckInit();
  if (!path || !buffer) Com_Error(ERR_FATAL, "FS_WriteFile: NULL parameter");
  fileHandle_t f = FS_FOpenFileWrite(path);
  if (!f) {
    Com_Printf("Failed to open %s\n", path);
    return;
  }
  FS_Write(buffer, size, f);
  FS_FCloseFile(f);
}

// Takes full system paths, unlike most functions here. Files that cannot be opened are skipped
// quietly, but a short read or write after that is fatal.
void FS_CopyFile(const char *fromOSPath, const char *toOSPath) {
  Com_Printf("copy %s to %s\n", fromOSPath, toOSPath);
  if (strstr(fromOSPath, "journal.dat") || strstr(fromOSPath, "journaldata.dat")) {
    Com_Printf("Ignoring journal files\n");
    return;
  }
  long len = 0;
  FILE *in = FS_OpenRegularFile(fromOSPath, &len);
  if (!in) return;
  if (FS_CreatePath(toOSPath)) {
    fclose(in);
    return;
  }
  FILE *out = FS_OpenWritable(toOSPath, false);
  if (!out) {
    fclose(in);
    return;
  }
  static byte chunk[FS_SEEK_STEP];
  // Copies the length measured at the open, so bytes added to the source meanwhile are left out.
  while (len > 0) {
    size_t step = len > (long)sizeof(chunk) ? sizeof(chunk) : (size_t)len;
    if (fread(chunk, 1, step, in) != step) {
      // Both streams are closed first because Com_Error does not return.
      fclose(in);
      fclose(out);
      Com_Error(ERR_FATAL, "Short read in FS_CopyFile()");
    }
    if (fwrite(chunk, 1, step, out) != step) {
      fclose(in);
      fclose(out);
      Com_Error(ERR_FATAL, "Short write in FS_CopyFile()");
    }
    len -= (long)step;
  }
  fclose(in);
  fclose(out);
}

// Depth first; symbolic links are removed, never followed. The key file stays, so
// a tree holding it is not removed whole.
static bool FS_DeleteTree(const char *osPath) {
  struct stat st;
  // lstat looks at the link itself; stat would report the target, and a link to a folder would be
  // walked into.
  if (lstat(osPath, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    const char *base = strrchr(osPath, '/');
    // The refusal travels upwards: each folder above the key file is not empty, so its rmdir fails
    // and the whole call returns false.
    if (!Zu_stricmp(base ? base + 1 : osPath, FS_KEY_FILE)) return false;
    return unlink(osPath) == 0;
  }
  DIR *dir = opendir(osPath);
  if (!dir) return false;
  bool ok = true;
  struct dirent *d;
  while ((d = readdir(dir)) != nullptr) {
    if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
    char child[MAX_OSPATH];
    int n = snprintf(child, sizeof(child), "%s/%s", osPath, d->d_name);
    if (n < 0 || n >= (int)sizeof(child)) {
      // An entry whose path is too long is left in place and noted as a failure, while the others
      // are still deleted.
      ok = false;
      continue;
    }
    if (!FS_DeleteTree(child)) ok = false;
  }
  closedir(dir);
  return rmdir(osPath) == 0 && ok;
}

// Returns 1 when everything went and 0 otherwise; after a 0, part of the tree may already be gone.
int FS_Delete(const char *path) {
  FS_CheckInit();
  if (!path || !path[0]) return 0;
  // The slash belongs to each prefix, so "saves/x" does not pass for "save/". The comparison is
  // case-sensitive.
  if (strncmp(path, "save/", 5) && strncmp(path, "profiles/", 9) && strncmp(path, "demos/", 6))
    return 0;
  if (!FS_IsModulePath(path)) return 0;
  return FS_DeleteTree(FS_BuildOSPath(fs_homepath->string, fs_gamedir, path)) ? 1 : 0;
}

static bool FS_HasExtension(const char *path, const char *ext) {
  size_t len = strlen(path), n = strlen(ext);
  // The length test comes first, as path + len - n would point before the string for a shorter
  // path.
  return len >= n && !Zu_stricmp(path + len - n, ext);
}

fileHandle_t FS_FCreateOpenPipeFile(const char *path) {
  FS_CheckInit();
  char *osPath = FS_BuildOSPath(fs_homepath->string, fs_gamedir, path);
  if (FS_HasExtension(osPath, FS_DLL_EXT))
    Com_Error(ERR_FATAL, "%s: Not allowed to manipulate '%s' due to %s extension\n",
              "FS_FCreateOpenPipeFile", osPath, FS_DLL_EXT);
  if (FS_Debug()) Com_Printf("FS_FCreateOpenPipeFile: %s\n", osPath);

  FILE *fp = nullptr;
  if (FS_IsSafePath(path) && !FS_CreatePath(osPath)) {
    struct stat st;
    // Anything but a FIFO at this path is replaced. An existing FIFO is kept, and mkfifo then
    // fails with EEXIST, which is accepted below.
    if (lstat(osPath, &st) == 0 && !S_ISFIFO(st.st_mode)) unlink(osPath);
    if (mkfifo(osPath, 0600) == 0 || errno == EEXIST) {
      // mkfifo's mode is reduced by the umask, and a FIFO that was already there may have other
      // permissions.
      chmod(osPath, 0600);
      // Non-blocking: with no writer yet, reads simply find nothing.
      int fd = open(osPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      // Tested again on the descriptor, since the path could have changed after lstat. The stream
      // stays non-blocking, which FS_Read allows for through EAGAIN.
      if (fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fp = fdopen(fd, "rb");
      if (!fp && fd >= 0) close(fd);
    }
  }
  if (!fp) {
    Com_Printf("^3Warning: ^7Could not create new com_pipefile at %s. com_pipefile will not be used.\n",
               osPath);
    return 0;
  }
  fileHandle_t f = FS_HandleForFile();
  fsh[f].file = fp;
  Zu_strncpyz(fsh[f].name, path, sizeof(fsh[f].name));
  return f;
}

// ---------------------------------------------------------------------------
// Building the search path

static void FS_PushSearchPath(pack_t *pack, directory_t *dir) {
  // Prepending means that what is added later is searched earlier. The list owns pack and dir from
  // here on, and FS_Shutdown frees them.
  searchpath_t *s = (searchpath_t *)Z_Malloc(sizeof(searchpath_t));
  s->pack = pack;
  s->dir = dir;
  s->next = fs_searchpaths;
  fs_searchpaths = s;
}

static directory_t *FS_NewDirectory(const char *path, const char *gamedir) {
  directory_t *dir = (directory_t *)Z_Malloc(sizeof(directory_t));
  // Both strings are copied, so callers may pass the static buffers of FS_BuildOSPath.
  Zu_strncpyz(dir->path, path, sizeof(dir->path));
  Zu_strncpyz(dir->gamedir, gamedir, sizeof(dir->gamedir));
  return dir;
}

static int FS_SortCompare(const void *a, const void *b) {
  // qsort passes pointers to the elements, which are themselves char pointers, hence the double
  // indirection.
  return FS_ComparePaths(*(const char *const *)a, *(const char *const *)b);
}

void FS_SortNames(char **list, int count) {
  if (list && count > 1) qsort(list, (size_t)count, sizeof(char *), FS_SortCompare);
}

// Adds the folder, then its archives in sorted order, then its pk3dir folders. Since each goes to
// the head, a folder with a.pk3, b.pk3 and one pk3dir is searched as pk3dir, b.pk3, a.pk3, loose
// files.
static void FS_AddGameDirectory(const char *root, const char *folder) {
  // A pair already on the list is left where it is, and fs_gamedir keeps its value too.
  for (searchpath_t *s = fs_searchpaths; s; s = s->next)
    if (s->dir && !Zu_stricmp(s->dir->path, root) && !Zu_stricmp(s->dir->gamedir, folder)) return;

  // The last folder added receives the writes, so the order of calls in FS_Startup matters.
  Zu_strncpyz(fs_gamedir, folder, sizeof(fs_gamedir));
  FS_PushSearchPath(nullptr, FS_NewDirectory(root, folder));

  char gamePath[MAX_OSPATH];
  // Copied because the loops below reuse the static buffers. The empty last part leaves a trailing
  // '/', which is cut off next.
  Zu_strncpyz(gamePath, FS_BuildOSPath(root, folder, ""), sizeof(gamePath));
  size_t gl = strlen(gamePath);
  if (gl > 1 && gamePath[gl - 1] == '/') gamePath[gl - 1] = '\0';

  int numPaks = 0, numDirs = 0;
  char **paks = Sys_ListFiles(gamePath, FS_PAK_EXT, nullptr, &numPaks, false);
  char **dirs = Sys_ListFiles(gamePath, "/", nullptr, &numDirs, false);
  if (numPaks > MAX_PAKFILES) numPaks = MAX_PAKFILES;
  FS_SortNames(paks, numPaks);
  FS_SortNames(dirs, numDirs);

  int opened = 0, pk3dirs = 0;
  for (int i = 0; i < numPaks; i++) {
    const char *osPath = FS_BuildOSPath(root, folder, paks[i]);
    if (!com_fullyInitialized) Com_Printf("    pk3: %s", osPath);
    pack_t *pak = FS_OpenPak(paks[i], osPath);
    if (!pak) {
      if (!com_fullyInitialized) Com_Printf(" ( ^1INVALID PK3 )\n");
      // One unreadable archive is passed over; the rest of the folder still loads.
      continue;
    }
    Zu_strncpyz(pak->pakGamename, folder, sizeof(pak->pakGamename));
    fs_packFiles += pak->numfiles;
    if (!com_fullyInitialized) Com_Printf(" ( %d files )\n", pak->numfiles);
    FS_PushSearchPath(pak, nullptr);
    opened++;
  }

  for (int i = 0; i < numDirs; i++) {
    const char *name = dirs[i];
    size_t len = strlen(name), n = strlen(FS_PK3DIR_EXT);
    // Needs at least one character before the dot: a name that is just the dot and the extension
    // has length n + 1 and is skipped.
    if (len <= n + 1 || strcmp(name + len - n, FS_PK3DIR_EXT) || name[len - n - 1] != '.') continue;
    const char *osPath = FS_BuildOSPath(root, folder, name);
    if (!com_fullyInitialized) Com_Printf(" pk3dir: %s\n", osPath);
    // The folder itself is the root and "." the game, giving paths like "root/./file". An empty
    // game would make FS_BuildOSPath put in the current game folder.
    FS_PushSearchPath(nullptr, FS_NewDirectory(osPath, "."));
    pk3dirs++;
  }
  Sys_FreeFileList(paks);
  Sys_FreeFileList(dirs);

  if (!com_fullyInitialized)
    Com_Printf("FS_AddGameDirectory(\"%s\", \"%s\") found %d .pk3 and %d .pk3dir\n", root, folder,
               opened, pk3dirs);
}

// A game folder named by a cvar (fs_game travels in a server's system info) must be
// one plain folder name.
static bool FS_IsValidGameFolder(const char *name) {
  // A leading dot is refused, which rules out "." as a name for the root itself, along with hidden
  // folders.
  if (!name[0] || name[0] == '.') return false;
  for (const char *p = name; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':') return false;
  return FS_IsSafePath(name);
}

static const char *FS_CheckedGameCvar(cvar_t *var) {
  if (var->string[0] && !FS_IsValidGameFolder(var->string)) {
    Com_Printf("^3Warning: ^7%s \"%s\" is no plain folder name; ignored\n", var->name, var->string);
    // A refused value is reset to empty, which FS_Startup skips.
    Cvar_Set(var->name, "");
  }
  return var->string;
}

void FS_Startup(const char *gameName) {
  Com_DPrintf("----- FS_Startup -----\n");

  fs_packFiles = 0;
  fs_debug = Cvar_Get("fs_debug", "0", 0);
  fs_basepath = Cvar_Get("fs_basepath", Sys_DefaultInstallPath(), CVAR_INIT);
  fs_basegame = Cvar_Get("fs_basegame", "", CVAR_INIT);
  fs_libpath = Cvar_Get("fs_libpath", Sys_DefaultLibPath(), CVAR_INIT);
  const char *home = Sys_DefaultHomePath();
  // Without a home folder from the platform, home equals base, and homeDiffers below keeps it from
  // being added twice.
  fs_homepath = Cvar_Get("fs_homepath", home && home[0] ? home : fs_basepath->string, CVAR_INIT);
  fs_gamedirvar = Cvar_Get("fs_game", "", CVAR_INIT | CVAR_SYSTEMINFO);

  const char *base = fs_basepath->string, *lib = fs_libpath->string, *homePath = fs_homepath->string;
  bool homeDiffers = Zu_stricmp(homePath, base) != 0;

  // Added from lowest to highest priority: base, then library, then home, so a file in the home
  // folder wins over its installed copy.
  if (base[0]) FS_AddGameDirectory(base, gameName);
  if (base[0] && lib[0] && homeDiffers) FS_AddGameDirectory(lib, gameName);
  if (base[0] && homeDiffers) FS_AddGameDirectory(homePath, gameName);

  // fs_game comes last and so has the final say. With fs_basegame "a" and fs_game "b", the search
  // runs b, a, base game, and writes go to b.
  if (!Zu_stricmp(gameName, BASEGAME)) {
    const char *extra[] = {FS_CheckedGameCvar(fs_basegame), FS_CheckedGameCvar(fs_gamedirvar)};
    for (const char *game : extra) {
      if (!game[0] || !Zu_stricmp(game, gameName)) continue;
      if (base[0]) FS_AddGameDirectory(base, game);
      if (homePath[0] && homeDiffers) FS_AddGameDirectory(homePath, game);
    }
  }

  FS_AddCommands();
  // Has to follow the last FS_AddGameDirectory, as it works on the finished list.
  FS_MovePurePaksFirst();
  FS_Path_f();
  // Cleared so that FS_RestartIfChanged reacts just to changes made after this start.
  fs_gamedirvar->modified = false;

  Com_DPrintf("----------------------\n");
  Com_DPrintf("%d files in pk3 files\n", fs_packFiles);
}

// Closing handles has to come first, since FS_FCloseFile needs both a live search path and the
// packs the handles point to.
void FS_Shutdown(void) {
  // Module handles, and handles reading through an archive's shared reader (which
  // is about to close), do not outlive the search path.
  for (int i = 1; i < MAX_FILE_HANDLES; i++)
    if ((fsh[i].fileSize && (fsh[i].file || fsh[i].zip)) || fsh[i].sharedPack) FS_FCloseFile(i);

  // Index nodes point to search entries and pack members, so the index goes before the things it
  // refers to.
  FS_FreeIndex();
  FS_StopNotify();
  searchpath_t *next;
  for (searchpath_t *s = fs_searchpaths; s; s = next) {
    // Read before s is freed at the end of the pass.
    next = s->next;
    if (s->pack) FS_FreePak(s->pack);
    if (s->dir) {
      FS_FreeFolderCache(s->dir);
      Z_Free(s->dir);
    }
    Z_Free(s);
  }
  // From here FS_CheckInit stops callers until FS_Startup has added a folder again.
  fs_searchpaths = nullptr;
  FS_RemoveCommands();
}

// Only queues commands; the configs run later, when the command buffer is executed.
static void FS_ReexecConfigs(void) {
  if (Com_SafeMode()) return;
  // The profile name comes from a cvar anyone can set: only its cleaned form enters a path.
  char profile[MAX_QPATH];
  Com_ProfileName(profile, sizeof(profile));
  static const char *const configs[] = {"autogen.cfg", "keybindings.cfg"};
  if (profile[0]) {
    const char *pid = va("profiles/%s/profile.pid", profile);
    // The check has to precede Com_WriteProfile, which writes to the same path.
    if (!Com_CheckProfile(pid)) {
      Com_Printf("^3Warning: ^7profile.pid found for profile '%s' — the system settings will "
                 "revert to their defaults\n",
                 profile);
      // Queued ahead of the exec lines, so the configs run with com_crashed already set.
      Cbuf_AddText("set com_crashed 1\n");
    }
    Com_WriteProfile(pid);
    for (const char *cfg : configs) Cbuf_AddText(va("exec profiles/%s/%s\n", profile, cfg));
  } else {
    for (const char *cfg : configs) Cbuf_AddText(va("exec %s\n", cfg));
  }
}

// Rebuilds the search path and accepts it only if default.cfg is found. Otherwise it returns to
// the last good folders and drops with an error, or ends fatally if there are none.
void FS_Restart(int checksumFeed) {
  FS_Shutdown();
  // Set before FS_Startup opens the archives.
  fs_checksumFeed = checksumFeed;
  FS_Startup(BASEGAME);

  // With a null buffer this returns just the length. A missing file (-1) and an empty one (0) both
  // fail.
  if (FS_ReadFile("default.cfg", nullptr) <= 0) {
    if (!lastValidBase[0])
      Com_Error(ERR_FATAL, "Couldn't load default.cfg — I am missing essential files — verify your "
                           "installation?");
    FS_ClearPureList();
    Cvar_Set("fs_basepath", lastValidBase);
    Cvar_Set("fs_game", lastValidGame);
    // Emptied before the nested call, which limits the recursion to one level: if the old folders
    // fail too, the test above finds no fallback and the error is fatal.
    lastValidBase[0] = '\0';
    lastValidGame[0] = '\0';
    FS_Restart(checksumFeed);
    // Reached after the nested restart succeeded: the old folders are working again, but the
    // requested change still failed.
    Com_Error(ERR_DROP, "Invalid game folder");
  }

  // The configs are queued again just when the game folder differs from the last good one. The
  // comparison must come before lastValidGame is overwritten below.
  if (Zu_stricmp(fs_gamedirvar->string, lastValidGame)) FS_ReexecConfigs();

  Zu_strncpyz(lastValidBase, fs_basepath->string, sizeof(lastValidBase));
  Zu_strncpyz(lastValidGame, fs_gamedirvar->string, sizeof(lastValidGame));
}

// Returns true when a restart was done. fs_gamedirvar is null before the first FS_Startup, hence
// the test.
bool FS_RestartIfChanged(int checksumFeed) {
  if (checksumFeed != fs_checksumFeed || (fs_gamedirvar && fs_gamedirvar->modified)) {
    FS_Restart(checksumFeed);
    return true;
  }
  return false;
}

void FS_InitFilesystem(void) {
  // These three are applied before FS_Startup, which uses their values to build the search path.
  Com_StartupVariable("fs_basepath");
  Com_StartupVariable("fs_homepath");
  Com_StartupVariable("fs_game");

  FS_Startup(BASEGAME);

  // Nothing has worked yet at this point, so there is no fallback as in FS_Restart and the failure
  // is fatal.
  if (FS_ReadFile("default.cfg", nullptr) <= 0)
    Com_Error(ERR_FATAL, "Couldn't load default.cfg — I am missing essential files — verify your "
                         "installation?");

  // The first known good pair, used if a later FS_Restart fails.
  Zu_strncpyz(lastValidBase, fs_basepath->string, sizeof(lastValidBase));
  Zu_strncpyz(lastValidGame, fs_gamedirvar->string, sizeof(lastValidGame));
}
