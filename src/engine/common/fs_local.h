// State shared by the parts of the file system (files.cpp, pak.cpp, fs_list.cpp).
// Nothing outside the file system includes this.
#ifndef COMMON_FS_LOCAL_H
#define COMMON_FS_LOCAL_H

#include <cstdio>

#include "common/files.h"

struct cvar_t;

struct folderCache_s;

typedef struct {
  char path[MAX_OSPATH];     // root, or the OS path of a pk3dir folder
  char gamedir[MAX_ZPATH];   // game folder, "." for a pk3dir folder
  struct folderCache_s *cache;  // names at the folder's top level (fs_index.cpp)
} directory_t;

// One search-path node: a folder or an archive.
typedef struct searchpath_s {
  struct searchpath_s *next;
  pack_t *pack;
  directory_t *dir;
  int order;  // position from the head, set when the member index is built
} searchpath_t;

// One member in the index over every archive of the search path.
typedef struct {
  uint32_t hash;       // FS_IndexHash of the name
  int order;           // the archive's search-path position
  int next;            // next node of the same chain, in search order; -1 ends it
  searchpath_t *search;
  fileInPack_t *file;
} fsIndexNode_t;

typedef struct {
  FILE *file;            // a system file, or null
  void *zip;             // the archive reader positioned on a member (an unzFile)
  pack_t *sharedPack;    // the pack whose shared reader this handle holds, or null
  bool zipFile;          // reads a pk3 member
  bool ownsZip;          // the reader was opened for this handle alone
  bool sync;             // flush after every write
  bool damaged;          // a member read failed: reported like a CRC failure
  int baseOffset;        // position when opened through the module interface
  int fileSize;          // length recorded by the module interface
  int zipLen;            // the member's uncompressed length
  unsigned long zipFilePos;  // the member's central-directory offset
  char name[MAX_ZPATH];
} fsHandle_t;

extern searchpath_t *fs_searchpaths;
extern fsHandle_t fsh[MAX_FILE_HANDLES];
extern int fs_checksumFeed;
extern int fs_packFiles;

extern cvar_t *fs_debug;
extern cvar_t *fs_homepath;
extern cvar_t *fs_basepath;
extern cvar_t *fs_libpath;
extern cvar_t *fs_basegame;
extern cvar_t *fs_gamedirvar;

// Pure-list state (pak.cpp).
extern int fs_numServerPaks;
extern int fs_pureGeneration;
extern bool fs_reordered;

// Fatal "Filesystem call made without initialization" before start-up.
void FS_CheckInit(void);
// OS path of a file directly under a root.
char *FS_BuildRootPath(const char *root, const char *path);
// Opens an OS path for reading when it names a regular file; its length through
// *length.
FILE *FS_OpenRegularFile(const char *osPath, long *length);
bool FS_IsRegularFile(const char *osPath);
// An archive reader (an unzFile) over our own buffered stream; null on failure.
void *FS_OpenZip(const char *osPath);
// Raw hash of a game path before it is cut to a table size.
uint32_t FS_HashPath(const char *path);
// Whether a file of that name may come from a plain folder while a pure list is
// active (configuration, fonts, menus, catalogues and ui images).
bool FS_AllowedFromFolder(const char *path);
bool FS_IsUiImage(const char *path);
int FS_ReferenceMarks(const char *path);

void FS_ClearPureList(void);

// Member index and folder caches (fs_index.cpp). The index answers, in one hash
// probe, which archive holds a path first; the folder caches know the names at the
// top level of each search-path folder (kept true by inotify), so a lookup skips a
// folder without a system call when the path's first component is not there.
void FS_BuildIndex(void);
void FS_FreeIndex(void);
// The first archive in search order holding the path (only pure-listed ones when
// pureOnly), or null.
const fsIndexNode_t *FS_IndexFind(const char *path, bool pureOnly);
// The folder entries of the search path, in search order.
int FS_NumFolders(void);
searchpath_t *FS_Folder(int i);
// Applies what changed in the folders since the last call; once per lookup, before
// FS_FolderMayHold.
void FS_SyncFolders(void);
// False when the folder certainly does not hold the path.
bool FS_FolderMayHold(directory_t *dir, const char *path);
void FS_StopNotify(void);
void FS_FreeFolderCache(directory_t *dir);
// Folders were created by the file system itself: missing ones are looked at again.
void FS_FoldersCreated(void);

// Text appended while it fits whole (list texts are never cut mid-word).
bool FS_AppendText(char *buffer, int size, const char *text);

void FS_AddCommands(void);
void FS_RemoveCommands(void);

#endif
