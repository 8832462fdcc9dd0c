// Lookup accelerators of the search path: one index over the members of every
// archive, and a cache of the top-level names of every folder entry.
//
// A lookup would otherwise probe each archive's own table and make a system call
// for each folder, which dominates the cost of a miss. The folder caches are kept
// true with inotify: every lookup first drains the queued events (one non-blocking
// read), so a file created by anyone before the lookup is seen by it. Without
// inotify, or for a folder that cannot be watched, lookups go to the system.
#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/common.h"
#include "common/fs_local.h"
#include "common/memory.h"

#define FS_FOLDER_CACHE_MAX 4096  // top-level names cached per folder; more: no cache
#define FS_NOTIFY_MASK \
  (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF)

// ---------------------------------------------------------------------------
// Member index

static fsIndexNode_t *fs_indexNodes;
static int *fs_indexHeads;
static int fs_indexMask;
static searchpath_t **fs_folders;
static int fs_numFolders;

// Case-folded, with '\' and ':' read as '/', like FS_FilenameCompare.
static uint32_t FS_IndexHash(const char *path) {
  uint32_t h = 2166136261u;
  for (; *path; path++) {
    unsigned char c = (unsigned char)*path;
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c + ('a' - 'A'));
    else if (c == '\\' || c == ':') c = '/';
    h = (h ^ c) * 16777619u;
  }
  return h;
}

void FS_FreeIndex(void) {
  if (fs_indexNodes) Z_Free(fs_indexNodes);
  if (fs_indexHeads) Z_Free(fs_indexHeads);
  if (fs_folders) Z_Free(fs_folders);
  fs_indexNodes = nullptr;
  fs_indexHeads = nullptr;
  fs_folders = nullptr;
  fs_indexMask = 0;
  fs_numFolders = 0;
}

void FS_BuildIndex(void) {
  FS_FreeIndex();
  long long members = 0;
  int order = 0, folders = 0;
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    s->order = order++;
    if (s->pack) members += s->pack->numfiles;
    else folders++;
  }
  int size = 16;
  while (size < 2 * members && size < (1 << 26)) size <<= 1;
  fs_indexMask = size - 1;
  fs_indexHeads = (int *)Z_Malloc(size * (int)sizeof(int));
  memset(fs_indexHeads, -1, (size_t)size * sizeof(int));
  fs_indexNodes = (fsIndexNode_t *)Z_Malloc((int)(members ? members : 1) * (int)sizeof(fsIndexNode_t));
  fs_folders = (searchpath_t **)Z_Malloc((folders ? folders : 1) * (int)sizeof(searchpath_t *));

  // Chains keep search order: nodes are appended at their chain's end.
  int *tails = (int *)Z_Malloc(size * (int)sizeof(int));
  int n = 0;
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (!s->pack) {
      fs_folders[fs_numFolders++] = s;
      continue;
    }
    for (int i = 0; i < s->pack->numfiles; i++) {
      fsIndexNode_t *node = &fs_indexNodes[n];
      node->file = &s->pack->buildBuffer[i];
      node->search = s;
      node->order = s->order;
      node->hash = FS_IndexHash(node->file->name);
      node->next = -1;
      int b = (int)(node->hash & (uint32_t)fs_indexMask);
      if (fs_indexHeads[b] < 0) fs_indexHeads[b] = n;
      else fs_indexNodes[tails[b]].next = n;
      tails[b] = n++;
    }
  }
  Z_Free(tails);
}

const fsIndexNode_t *FS_IndexFind(const char *path, bool pureOnly) {
  if (!fs_indexHeads) return nullptr;
  uint32_t h = FS_IndexHash(path);
  const fsIndexNode_t *best = nullptr;
  for (int i = fs_indexHeads[h & (uint32_t)fs_indexMask]; i >= 0; i = fs_indexNodes[i].next) {
    const fsIndexNode_t *node = &fs_indexNodes[i];
    if (node->hash != h || FS_FilenameCompare(node->file->name, path)) continue;
    if (pureOnly && !FS_PakIsOnPureList(node->search->pack)) continue;
    // Within one archive a later member of the same name wins, as in its own table.
    if (best && best->search == node->search) {
      best = node;
      continue;
    }
    if (best) break;
    best = node;
  }
  return best;
}

int FS_NumFolders(void) { return fs_numFolders; }

searchpath_t *FS_Folder(int i) { return fs_folders[i]; }

// ---------------------------------------------------------------------------
// Folder caches

enum { FC_INIT, FC_VALID, FC_MISSING, FC_UNCACHED };

typedef struct folderCache_s {
  int state;
  int wd;        // watch on the folder, or -1
  int parentWd;  // watch on its parent while the folder is missing, or -1
  bool parentMissing;  // nothing to watch either: look again after our own mkdirs
  int mask;      // table size - 1
  uint32_t *hashes;
  char **names;  // the table: null for an empty slot
  char *block;   // every name, NUL-terminated
} folderCache_t;

static int fs_notifyFd = -1;
static bool fs_notifyFailed;

static void FS_ClearNames(folderCache_t *c) {
  if (c->hashes) Z_Free(c->hashes);
  if (c->names) Z_Free(c->names);
  if (c->block) Z_Free(c->block);
  c->hashes = nullptr;
  c->names = nullptr;
  c->block = nullptr;
  c->mask = 0;
}

void FS_FreeFolderCache(directory_t *dir) {
  if (!dir->cache) return;
  FS_ClearNames(dir->cache);
  Z_Free(dir->cache);
  dir->cache = nullptr;
}

static uint32_t FS_NameHash(const char *name, size_t len) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < len; i++) h = (h ^ (unsigned char)name[i]) * 16777619u;
  return h;
}

static void FS_FolderPath(const directory_t *dir, char *out, size_t size) {
  snprintf(out, size, "%s/%s", dir->path, dir->gamedir);
}

// Reads the folder's top-level names; false when it cannot or they are too many.
static bool FS_ListTopLevel(folderCache_t *c, const char *osPath) {
  FS_ClearNames(c);
  DIR *d = opendir(osPath);
  if (!d) return false;
  int count = 0;
  size_t bytes = 0;
  struct dirent *e;
  while ((e = readdir(d)) != nullptr) {
    count++;
    bytes += strlen(e->d_name) + 1;
  }
  if (count > FS_FOLDER_CACHE_MAX) {
    closedir(d);
    return false;
  }
  int size = 8;
  while (size < 2 * count) size <<= 1;
  c->mask = size - 1;
  c->hashes = (uint32_t *)Z_Malloc(size * (int)sizeof(uint32_t));
  c->names = (char **)Z_Malloc(size * (int)sizeof(char *));
  c->block = (char *)Z_Malloc((int)bytes + 1);
  char *p = c->block, *end = c->block + bytes;
  rewinddir(d);
  while ((e = readdir(d)) != nullptr) {
    size_t len = strlen(e->d_name);
    if (p + len + 1 > end) break;  // the folder grew meanwhile: its event follows
    memcpy(p, e->d_name, len + 1);
    uint32_t h = FS_NameHash(p, len);
    int slot = (int)(h & (uint32_t)c->mask);
    while (c->names[slot]) slot = (slot + 1) & c->mask;
    c->names[slot] = p;
    c->hashes[slot] = h;
    p += len + 1;
  }
  closedir(d);
  return true;
}

static bool FS_HasTopLevel(const folderCache_t *c, const char *name, size_t len) {
  uint32_t h = FS_NameHash(name, len);
  for (int slot = (int)(h & (uint32_t)c->mask); c->names[slot]; slot = (slot + 1) & c->mask)
    if (c->hashes[slot] == h && !strncmp(c->names[slot], name, len) && !c->names[slot][len]) return true;
  return false;
}

static void FS_SetUpCache(directory_t *dir) {
  folderCache_t *c = dir->cache;
  char osPath[MAX_OSPATH + MAX_ZPATH + 2];
  FS_FolderPath(dir, osPath, sizeof(osPath));

  c->parentMissing = false;
  c->wd = inotify_add_watch(fs_notifyFd, osPath, FS_NOTIFY_MASK | IN_ONLYDIR);
  if (c->wd >= 0) {
    // Watch first, list second: a change in between is listed or evented, or both.
    c->state = FS_ListTopLevel(c, osPath) ? FC_VALID : FC_UNCACHED;
    return;
  }
  if (errno == ENOENT) {
    // A folder that does not exist holds nothing until its parent says otherwise.
    char *slash = strrchr(osPath, '/');
    if (slash && slash != osPath) {
      *slash = '\0';
      c->parentWd = inotify_add_watch(fs_notifyFd, osPath, FS_NOTIFY_MASK | IN_ONLYDIR);
      if (c->parentWd >= 0) {
        c->state = FC_MISSING;
        return;
      }
    }
    c->parentMissing = true;
  }
  c->state = FC_UNCACHED;
}

static void FS_ResetCaches(int wd, bool all) {
  for (int i = 0; i < fs_numFolders; i++) {
    folderCache_t *c = fs_folders[i]->dir->cache;
    if (!c || (!all && c->wd != wd && c->parentWd != wd)) continue;
    if (c->state == FC_UNCACHED && !all) continue;
    c->state = FC_INIT;
  }
}

// Applies the queued events: every folder they name is looked at again.
static void FS_DrainEvents(void) {
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = read(fs_notifyFd, buf, sizeof(buf));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    for (char *p = buf; p < buf + n;) {
      const struct inotify_event *e = (const struct inotify_event *)p;
      if (e->mask & IN_Q_OVERFLOW) FS_ResetCaches(-1, true);
      else FS_ResetCaches(e->wd, false);
      if (e->mask & IN_IGNORED) {
        for (int i = 0; i < fs_numFolders; i++) {
          folderCache_t *c = fs_folders[i]->dir->cache;
          if (!c) continue;
          if (c->wd == e->wd) c->wd = -1;
          if (c->parentWd == e->wd) c->parentWd = -1;
        }
      }
      p += sizeof(struct inotify_event) + e->len;
    }
  }
}

static bool FS_StartNotify(void) {
  if (fs_notifyFd >= 0) return true;
  if (fs_notifyFailed) return false;
  fs_notifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fs_notifyFd < 0) fs_notifyFailed = true;
  return fs_notifyFd >= 0;
}

void FS_FoldersCreated(void) {
  for (int i = 0; i < fs_numFolders; i++) {
    folderCache_t *c = fs_folders[i]->dir->cache;
    if (c && c->parentMissing) c->state = FC_INIT;
  }
}

void FS_SyncFolders(void) {
  if (FS_StartNotify()) FS_DrainEvents();
}

bool FS_FolderMayHold(directory_t *dir, const char *path) {
  if (fs_notifyFd < 0) return true;
  if (!dir->cache) {
    dir->cache = (folderCache_t *)Z_Malloc(sizeof(folderCache_t));
    dir->cache->wd = dir->cache->parentWd = -1;
    dir->cache->state = FC_INIT;
  }
  folderCache_t *c = dir->cache;
  if (c->state == FC_INIT) FS_SetUpCache(dir);
  switch (c->state) {
    case FC_MISSING: return false;
    case FC_VALID: return FS_HasTopLevel(c, path, strcspn(path, "/\\"));
    default: return true;
  }
}

// The watches go with the descriptor; a new search path starts a new one.
void FS_StopNotify(void) {
  if (fs_notifyFd >= 0) close(fs_notifyFd);
  fs_notifyFd = -1;
}
