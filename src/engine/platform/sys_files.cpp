// Platform file services over POSIX: folder listings, mkdir and the default roots.
#include "platform/sys_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "common/util.h"

// mkdir creates only the last component, so the parent folder must already exist.
bool Sys_Mkdir(const char *path) {
  if (mkdir(path, 0755) == 0) return true;
  // EEXIST is also reported when a plain file has that name, so stat decides; it follows links,
  // and a link to a folder counts.
  if (errno != EEXIST) return false;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

const char *Sys_Cwd(void) {
  static char cwd[MAX_OSPATH];
  // The result lives in one static buffer that the next call overwrites; a failure gives an empty
  // string, not null.
  if (!getcwd(cwd, sizeof(cwd))) cwd[0] = '\0';
  return cwd;
}

const char *Sys_DefaultHomePath(void) {
  static char home[MAX_OSPATH];

  // The XDG rules ignore a relative XDG_DATA_HOME.
  const char *data = getenv("XDG_DATA_HOME");
  int n;
  if (data && data[0] == '/') {
    n = snprintf(home, sizeof(home), "%s/%s", data, SYS_HOME_FOLDER);
  } else {
    const char *user = getenv("HOME");
    if (!user || user[0] != '/') return nullptr;
    n = snprintf(home, sizeof(home), "%s/.local/share/%s", user, SYS_HOME_FOLDER);
  }
  // snprintf returns the length it needed, so n equal to the buffer size already means a lost
  // character. A cut path would name a different folder, hence null.
  if (n < 0 || n >= (int)sizeof(home)) {
    home[0] = '\0';
    return nullptr;
  }
  return home;
}

const char *Sys_DefaultInstallPath(void) {
  static const char *const buildFolders[] = {"bin32",         "bin64",           "src/engine",
                                             "bin/win32",     "bin/win64",       "bin/linux-x86",
                                             "bin/linux-x86_64", "bin/macosx"};
  static char path[MAX_OSPATH];
  snprintf(path, sizeof(path), "%s", Sys_Cwd());

  // One pass in table order, each test seeing the path as already shortened: "/x/bin64/bin32"
  // loses both parts and gives "/x", but "/x/bin32/bin64" only becomes "/x/bin32".
  for (const char *name : buildFolders) {
    size_t len = strlen(path), n = strlen(name);
    // Only a whole trailing component counts: "/x/bin64" loses it, "/x/mybin64" not.
    if (len > n && strcmp(path + len - n, name) == 0 && path[len - n - 1] == '/') {
      len -= n + 1;
      // For "/bin64" len is 6 and n is 5, so len drops to 0 and is raised to 1, giving "/".
      if (len == 0) len = 1;  // keep the root folder itself
      path[len] = '\0';
    }
  }
  return path;
}

const char *Sys_DefaultLibPath(void) { return Sys_Cwd(); }

static bool Sys_EntryIsFolder(const char *folder, const struct dirent *d) {
  if (d->d_type == DT_DIR) return true;
  // A link, or a file system that reports no type, needs the stat below; any other type is
  // certainly not a folder.
  if (d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) return false;
  char full[MAX_OSPATH];
  int n = snprintf(full, sizeof(full), "%s/%s", folder, d->d_name);
  if (n < 0 || n >= (int)sizeof(full)) return false;
  struct stat st;
  return stat(full, &st) == 0 && S_ISDIR(st.st_mode);
}

static char *Sys_CopyName(const char *name) {
  size_t len = strlen(name);
  char *copy = (char *)Z_Malloc((int)len + 1);
  memcpy(copy, name, len + 1);
  return copy;
}

static bool Sys_HasExtension(const char *name, const char *extension) {
  size_t len = strlen(name), n = strlen(extension);
  // An empty extension matches every name. For "PAK0.PK3" and ".pk3" the comparison starts at
  // offset 8 - 4 = 4.
  return len >= n && strcasecmp(name + len - n, extension) == 0;
}

static void Sys_ListFilteredDepth(const char *basedir, const char *subdirs, const char *filter,
                                  char **list, int *numfiles, int depth) {
  // The count is shared by all levels of the recursion, so the limit covers the whole listing. The
  // depth limit also ends a loop made by a link to a parent folder.
  if (*numfiles >= MAX_SYS_FOUND_FILES - 1 || depth > MAX_SYS_LIST_DEPTH) return;

  char search[MAX_OSPATH];
  // An empty subdirs means basedir itself; treating it apart keeps a leading slash out of the
  // relative names.
  int n = subdirs[0] ? snprintf(search, sizeof(search), "%s/%s", basedir, subdirs)
                     : snprintf(search, sizeof(search), "%s", basedir);
  if (n < 0 || n >= (int)sizeof(search)) return;

  DIR *dir = opendir(search);
  if (!dir) return;
  struct dirent *d;
  while ((d = readdir(dir)) != nullptr) {
    if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
    char sub[MAX_OSPATH];
    n = subdirs[0] ? snprintf(sub, sizeof(sub), "%s/%s", subdirs, d->d_name)
                   : snprintf(sub, sizeof(sub), "%s", d->d_name);
    if (n < 0 || n >= (int)sizeof(sub)) continue;
    // A folder is entered before its own name is tested, so its matching contents come before it
    // in the list.
    if (Sys_EntryIsFolder(search, d)) Sys_ListFilteredDepth(basedir, sub, filter, list, numfiles, depth + 1);
    // The recursion above may have filled the list.
    if (*numfiles >= MAX_SYS_FOUND_FILES - 1) break;
    if (!Com_FilterPath(filter, sub, false)) continue;
    list[(*numfiles)++] = Sys_CopyName(sub);
  }
  closedir(dir);
}

void Sys_ListFilteredFiles(const char *basedir, const char *subdirs, const char *filter,
                           char **list, int *numfiles) {
  Sys_ListFilteredDepth(basedir, subdirs, filter, list, numfiles, 0);
}

// Descending order at the first differing byte (signed), names that agree over the
// shorter length keeping their order; the file system relies on this for archives.
static void Sys_SortDescending(char **list, int count) {
  // Each pass moves a lower name towards the end, and a pass without a swap ends the sort early.
  bool swapped = true;
  for (int pass = count - 1; pass > 0 && swapped; pass--) {
    swapped = false;
    for (int i = 0; i < pass; i++) {
      const signed char *a = (const signed char *)list[i];
      const signed char *b = (const signed char *)list[i + 1];
      while (*a && *b && *a == *b) a++, b++;
      // "pak0" before "pak1" is swapped, but "pak1" and "pak10" stay as they are because one ends
      // first. As the bytes are signed, those from 0x80 up rank below ASCII.
      if (*a && *b && *b > *a) {
        char *t = list[i];
        list[i] = list[i + 1];
        list[i + 1] = t;
        swapped = true;
      }
    }
  }
}

static char **Sys_ToList(char **found, int count, int *numfiles) {
  *numfiles = count;
  if (!count) return nullptr;
  // The extra slot holds the null at which Sys_FreeFileList stops.
  char **list = (char **)Z_Malloc((count + 1) * (int)sizeof(char *));
  memcpy(list, found, count * sizeof(char *));
  list[count] = nullptr;
  return list;
}

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter,
                     int *numfiles, bool wantsubs) {
  // Scratch space shared by all calls; only the pointers are copied out, so the names then belong
  // to the returned list.
  static char *found[MAX_SYS_FOUND_FILES];
  int count = 0;

  // With a filter, extension and wantsubs are ignored and the result is not sorted.
  if (filter) {
    Sys_ListFilteredFiles(directory, "", filter, found, &count);
    return Sys_ToList(found, count, numfiles);
  }

  if (!extension) extension = "";
  if (!strcmp(extension, "/")) {
    extension = "";
    wantsubs = true;
  }

  DIR *dir = opendir(directory);
  if (!dir) {
    *numfiles = 0;
    return nullptr;
  }
  struct dirent *d;
  while ((d = readdir(dir)) != nullptr && count < MAX_SYS_FOUND_FILES - 1) {
    // Keeps only folders or only non-folders, depending on wantsubs.
    if (Sys_EntryIsFolder(directory, d) != wantsubs) continue;
    if (!Sys_HasExtension(d->d_name, extension)) continue;
    found[count++] = Sys_CopyName(d->d_name);
  }
  closedir(dir);

  Sys_SortDescending(found, count);
  return Sys_ToList(found, count, numfiles);
}

// Takes a list from Sys_ListFiles, including the null of an empty one, and frees the names before
// the array that holds them.
void Sys_FreeFileList(char **list) {
  if (!list) return;
  for (char **p = list; *p; p++) Z_Free(*p);
  Z_Free(list);
}
