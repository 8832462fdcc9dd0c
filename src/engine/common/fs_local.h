// State shared by the parts of the file system (files.cpp, pak.cpp, fs_list.cpp).
// Nothing outside the file system includes this.
#ifndef COMMON_FS_LOCAL_H
#define COMMON_FS_LOCAL_H

#include <cstdio>

#include "common/files.h"

struct cvar_t;

typedef struct {
  char path[MAX_OSPATH];     // root, or the OS path of a pk3dir folder
  char gamedir[MAX_ZPATH];   // game folder, "." for a pk3dir folder
} directory_t;

// One search-path node: a folder or an archive.
typedef struct searchpath_s {
  struct searchpath_s *next;
  pack_t *pack;
  directory_t *dir;
} searchpath_t;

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
// Raw hash of a game path before it is cut to a table size.
uint32_t FS_HashPath(const char *path);
// Whether a file of that name may come from a plain folder while a pure list is
// active (configuration, fonts, menus, catalogues and ui images).
bool FS_AllowedFromFolder(const char *path);
bool FS_IsUiImage(const char *path);
int FS_ReferenceMarks(const char *path);

void FS_ClearPureList(void);

// Text appended while it fits whole (list texts are never cut mid-word).
bool FS_AppendText(char *buffer, int size, const char *text);

void FS_AddCommands(void);
void FS_RemoveCommands(void);

#endif
