// File lists drawn from the whole search path, the game-folder listing, file-name
// completion and the "path", "dir", "fdir" and "which" commands.
#include <cstdio>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/fs_local.h"
#include "common/memory.h"
#include "common/translate.h"
#include "common/util.h"
#include "platform/sys_files.h"

// Builds name lists by walking fs_searchpaths in search order, taking members from archives'
// tables and files from folders through the platform layer. FS_ListMatchingFiles does the
// gathering; the listing, completion and "dir"/"fdir" code all go through it, directly or by
// FS_ListFiles, and release its result with FS_FreeFileList. A hash table in static storage drops
// duplicates, so the first entry found, the one of highest precedence, supplies the spelling. Game
// folders are listed separately, straight from the home and base roots. The console commands print
// what these walks find and are registered and removed as one group.
#define FS_LIST_HASH_SIZE 8192  // chains of the duplicate test of one listing

// ---------------------------------------------------------------------------
// Listing

typedef struct {
  char *names[MAX_FOUND_FILES];
  int next[MAX_FOUND_FILES];
  int heads[FS_LIST_HASH_SIZE];
  int count;
} fileList_t;

// Folds ASCII case so that names Zu_stricmp calls equal land in the same chain. Separators are not
// folded, so "a/b" and "a\b" count as two names.
static unsigned FS_ListHash(const char *name) {
  unsigned h = 2166136261u;
  for (; *name; name++) {
    unsigned char c = (unsigned char)*name;
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c + ('a' - 'A'));
    h = (h ^ c) * 16777619u;
  }
  // The mask works as a modulo only while FS_LIST_HASH_SIZE is a power of two.
  return h & (FS_LIST_HASH_SIZE - 1);
}

// Adds a copy of name unless an equal name (ignoring case) is listed already.
static void FS_AddToList(fileList_t *list, const char *name) {
  // Once 4095 names are held, further ones are dropped without a message, so a full list favours
  // the entries searched first.
  if (list->count >= MAX_FOUND_FILES - 1) return;
  unsigned h = FS_ListHash(name);
  for (int i = list->heads[h]; i >= 0; i = list->next[i])
    if (!Zu_stricmp(list->names[i], name)) return;
  size_t len = strlen(name);
  char *copy = (char *)Z_Malloc((int)len + 1);
  memcpy(copy, name, len + 1);
  list->names[list->count] = copy;
  list->next[list->count] = list->heads[h];
  list->heads[h] = list->count++;
}

// Length of the folder part of a member name and its number of separators.
static int FS_ReturnPath(const char *name, int *depth) {
  // The last separator seen wins: "maps/a/b.bsp" gives length 6 and depth 2, while a name without
  // a folder gives 0 and 0.
  int len = 0;
  *depth = 0;
  for (int at = 0; name[at]; at++) {
    if (name[at] == '/' || name[at] == '\\') {
      len = at;
      (*depth)++;
    }
  }
  return len;
}

// An empty suffix matches every name, which is how a missing extension lists everything.
static bool FS_HasSuffix(const char *name, const char *suffix) {
  size_t len = strlen(name), n = strlen(suffix);
  return len >= n && !Zu_stricmp(name + len - n, suffix);
}

// The caller owns the returned array and its strings. A filter replaces the folder and extension
// tests for archive members, which are then listed by whole name.
char **FS_ListMatchingFiles(const char *folder, const char *extension, const char *filter,
                            int *numfiles) {
  FS_CheckInit();
  *numfiles = 0;
  if (!folder) return nullptr;
  if (!extension) extension = "";
  if (folder[0] && !FS_IsSafePath(folder)) return nullptr;

  char path[MAX_ZPATH];
  Zu_strncpyz(path, folder, sizeof(path));
  int pathLength = (int)strlen(path);
  // Dropping one trailing separator makes "maps/" and "maps" equal, keeping the depth count and
  // the prefix offset below right.
  if (pathLength && (path[pathLength - 1] == '/' || path[pathLength - 1] == '\\')) path[--pathLength] = '\0';
  int pathDepth = 0;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') pathDepth++;

  // Static because the tables are large for a stack, so a nested call would overwrite the list
  // being built. Old name pointers need no freeing here: they were handed to the previous caller.
  static fileList_t list;
  list.count = 0;
  // Filling every byte with 0xff makes each head -1, the end-of-chain mark.
  memset(list.heads, -1, sizeof(list.heads));

  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (s->pack) {
      pack_t *pak = s->pack;
      if (!FS_PakIsOnPureList(pak)) continue;
      for (int i = 0; i < pak->numfiles; i++) {
        const char *name = pak->buildBuffer[i].name;
        if (filter) {
          if (Com_FilterPath(filter, name, false)) FS_AddToList(&list, name);
          continue;
        }
        int depth;
        int zpathLen = FS_ReturnPath(name, &depth);
        // Allows at most one level of subfolder below a named folder: for "maps", "maps/x/a.bsp"
        // has depth 2 and passes, "maps/x/y/a.bsp" has depth 3 and is skipped. The length test
        // also ensures name[pathLength] lies inside the string for the next check.
        if (depth - pathDepth > 2 || pathLength > zpathLen || Zu_strnicmp(name, path, pathLength)) continue;
        // "maps" must not take members of "mapsextra/".
        if (pathLength && name[pathLength] != '/' && name[pathLength] != '\\') continue;
        if (!FS_HasSuffix(name, extension)) continue;
        // Skips the folder and its separator, so "maps/x/a.bsp" is listed as "x/a.bsp".
        FS_AddToList(&list, name + (pathLength ? pathLength + 1 : 0));
      }
    } else if (!fs_numServerPaks) {
      // Loose files are listed only while no server pak list is in force.
      int n = 0;
      char **found = Sys_ListFiles(FS_BuildOSPath(s->dir->path, s->dir->gamedir, path), extension, filter, &n,
                                   false);
      for (int i = 0; i < n; i++) FS_AddToList(&list, found[i]);
      Sys_FreeFileList(found);
    }
  }

  *numfiles = list.count;
  if (!list.count) return nullptr;
  // Only the pointers are copied, which passes the strings to the caller. The extra null slot is
  // what FS_FreeFileList stops at.
  char **result = (char **)Z_Malloc((list.count + 1) * (int)sizeof(char *));
  memcpy(result, list.names, list.count * sizeof(char *));
  result[list.count] = nullptr;
  return result;
}

char **FS_ListFiles(const char *folder, const char *extension, int *numfiles) {
  return FS_ListMatchingFiles(folder, extension, nullptr, numfiles);
}

void FS_FreeFileList(char **list) {
  if (!list) return;
  for (char **p = list; *p; p++) Z_Free(*p);
  Z_Free(list);
}

// Whether a game folder holds any archive under a root.
static bool FS_FolderHasPaks(const char *root, const char *folder) {
  int n = 0;
  char **paks = Sys_ListFiles(FS_BuildOSPath(root, folder, ""), FS_PAK_EXT, nullptr, &n, false);
  Sys_FreeFileList(paks);
  return n > 0;
}

// Writes pairs of NUL-terminated strings, folder name then description, and returns the number of
// complete pairs.
int FS_ListGameFolders(char *buffer, int size) {
  FS_CheckInit();
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';

  int numHome = 0, numBase = 0;
  char **home = Sys_ListFiles(fs_homepath->string, "/", nullptr, &numHome, false);
  char **base = Sys_ListFiles(fs_basepath->string, "/", nullptr, &numBase, false);
  static char *names[2 * MAX_SYS_FOUND_FILES];
  int count = 0;
  // Home names go first, so their spelling is kept when both roots have the folder. The pointers
  // are borrowed, so both lists must outlive the loop below.
  for (int i = 0; i < numHome; i++) names[count++] = home[i];
  for (int i = 0; i < numBase; i++) names[count++] = base[i];

  int total = 0, listed = 0;
  for (int i = 0; i < count; i++) {
    const char *name = names[i];
    if (name[0] == '.' || !Zu_stricmp(name, BASEGAME) || !FS_IsSafePath(name)) continue;
    bool seen = false;
    for (int j = 0; j < i && !seen; j++) seen = !Zu_stricmp(names[j], name);
    if (seen) continue;
    if (!FS_FolderHasPaks(fs_basepath->string, name) && !FS_FolderHasPaks(fs_homepath->string, name)) continue;

    char desc[MAX_MODLIST_DESC + 1];
    // The folder name stands in as the description when description.txt is absent, empty or
    // unreadable.
    Zu_strncpyz(desc, name, sizeof(desc));
    char descPath[MAX_ZPATH];
    snprintf(descPath, sizeof(descPath), "%s/description.txt", name);
    fileHandle_t f;
    if (FS_SV_FOpenFileRead(descPath, &f) > 0 && f) {
      int n = FS_Read(desc, MAX_MODLIST_DESC, f);
      desc[n > 0 ? n : 0] = '\0';
      if (n <= 0) Zu_strncpyz(desc, name, sizeof(desc));
    }
    if (f) FS_FCloseFile(f);

    int nameLen = (int)strlen(name), descLen = (int)strlen(desc);
    // A pair needs its text plus two NULs, and two more bytes are kept spare: "ab" with an
    // 8-character description takes 12 bytes and needs a size of at least 15. The first pair that
    // does not fit ends the listing.
    if (total + nameLen + descLen + 4 >= size) break;
    memcpy(buffer + total, name, (size_t)nameLen + 1);
    total += nameLen + 1;
    memcpy(buffer + total, desc, (size_t)descLen + 1);
    total += descLen + 1;
    listed++;
  }
  Sys_FreeFileList(home);
  Sys_FreeFileList(base);
  return listed;
}

int FS_GetFileList(const char *folder, const char *extension, char *buffer, int size) {
  FS_CheckInit();
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  if (folder && !Zu_stricmp(folder, "$modlist")) return FS_ListGameFolders(buffer, size);

  int n = 0;
  char **list = FS_ListFiles(folder, extension, &n);
  int total = 0, copied = 0;
  for (int i = 0; i < n; i++) {
    int len = (int)strlen(list[i]);
    // Stops at the first name that does not fit, even if a later one would. The return value is
    // therefore the copied count, which tells the reader how many strings to walk.
    if (total + len + 2 >= size) break;
    memcpy(buffer + total, list[i], (size_t)len + 1);
    total += len + 1;
    copied++;
  }
  FS_FreeFileList(list);
  return copied;
}

static void FS_ConvertPath(char *s) {
  for (; *s; s++)
    if (*s == '\\' || *s == ':') *s = '/';
}

void FS_CompleteFileNames(const char *folder, const char *extension, bool stripExtension,
                          fsNameCallback_t callback) {
  int n = 0;
  char **list = FS_ListFiles(folder, extension, &n);
  FS_SortNames(list, n);
  for (int i = 0; i < n; i++) {
    char name[MAX_STRING_CHARS];
    // The callback receives a buffer that is reused for the next name, so it must copy what it
    // wants to keep.
    Zu_strncpyz(name, list[i], sizeof(name));
    FS_ConvertPath(name);
    if (stripExtension) {
      char *dot = strrchr(name, '.');
      // A dot in a folder name is no extension: "maps/a.bsp" becomes "maps/a", but "old.d/readme"
      // stays whole.
      if (dot && !strchr(dot, '/')) *dot = '\0';
    }
    callback(name);
  }
  FS_FreeFileList(list);
}

// ---------------------------------------------------------------------------
// Commands

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

void FS_Path_f(void) {
  Com_DPrintf("Current search path:\n");
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (s->pack) {
      Com_DPrintf("%s (%i files)\n", s->pack->pakFilename, s->pack->numfiles);
      if (fs_numServerPaks)
        Com_DPrintf(FS_PakIsOnPureList(s->pack) ? "    on the pure list\n" : "    not on the pure list\n");
    } else {
      Com_DPrintf("%s%c%s\n", s->dir->path, '/', s->dir->gamedir);
    }
  }
  Com_DPrintf("\n");
  // Starts at 1 because handle 0 means no file.
  for (int i = 1; i < MAX_FILE_HANDLES; i++)
    if (fsh[i].file || fsh[i].zip) Com_DPrintf("handle %i: %s\n", i, fsh[i].name);
}

void FS_Dir_f(void) {
  if (Cmd_Argc() < 2 || Cmd_Argc() > 3) {
    Cmd_PrintUsage(Trans_Translate("<directory> [<extension>]"), nullptr);
    return;
  }
  const char *path = Cmd_Argv(1);
  const char *extension = Cmd_Argc() == 2 ? "" : Cmd_Argv(2);
  Com_Printf(Com_TranslateFormat("Directory of %s %s\n"), path, extension);
  Com_Printf("---------------\n");

  int n = 0;
  char **list = FS_ListFiles(path, extension, &n);
  for (int i = 0; i < n; i++) Com_Printf("%s\n", list[i]);
  FS_FreeFileList(list);
}

void FS_Fdir_f(void) {
  if (Cmd_Argc() < 2) {
    Cmd_PrintUsage(Trans_Translate("<filter>"), nullptr);
    Com_Printf("%s", Trans_Translate("example: fdir *r9dm*.bsp\n"));
    return;
  }
  Com_Printf("---------------\n");
  int n = 0;
  // The empty folder and extension leave the selection to the filter, which is matched against
  // whole member names in archives.
  char **list = FS_ListMatchingFiles("", "", Cmd_Argv(1), &n);
  FS_SortNames(list, n);
  for (int i = 0; i < n; i++) {
    FS_ConvertPath(list[i]);
    Com_Printf("%s\n", list[i]);
  }
  Com_Printf(Com_TranslateFormat("%d files listed\n"), n);
  FS_FreeFileList(list);
}

void FS_Which_f(void) {
  const char *file = Cmd_Argv(1);
  if (!file[0]) {
    Cmd_PrintUsage(Trans_Translate("<file>"), nullptr);
    return;
  }
  // FS_IsSafePath refuses a leading separator, so one is stripped to let "/maps/a.bsp" be looked
  // up.
  if (file[0] == '/' || file[0] == '\\') file++;

  if (FS_IsSafePath(file)) {
    // The first hit in search order ends the walk. The pure list is not consulted, so an archive
    // outside it can be reported.
    for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
      if (s->pack) {
        if (FS_FindInPak(s->pack, file)) {
          Com_Printf(Com_TranslateFormat("File \"%s\" found in \"%s\"\n"), file, s->pack->pakFilename);
          return;
        }
      } else if (FS_IsRegularFile(FS_BuildOSPath(s->dir->path, s->dir->gamedir, file))) {
        char where[MAX_OSPATH + MAX_ZPATH];
        snprintf(where, sizeof(where), "%s/%s", s->dir->path, s->dir->gamedir);
        Com_Printf(Com_TranslateFormat("File \"%s\" found at \"%s\"\n"), file, where);
        return;
      }
    }
  }
  Com_Printf(Com_TranslateFormat("File not found: \"%s\"\n"), file);
}

#pragma GCC diagnostic pop

// Keeps registration and removal paired, so repeating either call does nothing.
static bool fs_commandsAdded;

void FS_AddCommands(void) {
  if (fs_commandsAdded) return;
  Cmd_AddCommand("path", FS_Path_f);
  Cmd_AddCommand("dir", FS_Dir_f);
  Cmd_AddCommand("fdir", FS_Fdir_f);
  Cmd_AddCommand("which", FS_Which_f);
  fs_commandsAdded = true;
}

// Must name the same commands as FS_AddCommands; one left out would stay registered after the flag
// is cleared.
void FS_RemoveCommands(void) {
  if (!fs_commandsAdded) return;
  Cmd_RemoveCommand("path");
  Cmd_RemoveCommand("dir");
  Cmd_RemoveCommand("fdir");
  Cmd_RemoveCommand("which");
  fs_commandsAdded = false;
}
