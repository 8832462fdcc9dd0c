// Virtual file system: search roots, game folders, pk3 archives and the handle table.
//
// Every file the engine and its modules read goes through one search path, an
// ordered list of folders and pk3 archives collected from up to three roots (install,
// library, home) and one or more game folders; the entry added last is searched
// first. Writes go only to the home root. Game paths use '/' (a '\' is accepted and
// read as '/'); OS paths are built by FS_BuildOSPath.
#ifndef COMMON_FILES_H
#define COMMON_FILES_H

#include "zu_shared.h"
#include "zu_services.h"

// ---------------------------------------------------------------------------
// Limits

#define MAX_FILE_HANDLES 64      // handles 1..63; 0 means no file
#define MAX_ZPATH 256            // a game path or archive member name, with its NUL
#define MAX_PAKFILES 1024        // archives taken from one game folder
#define MAX_PAK_HASH_SIZE 2048   // name-table chains of one archive
#define MAX_PURE_PAKS 4096       // words kept from a server's pak list
#define MAX_FOUND_FILES 4096     // a file list holds at most this many names minus one
#define MAX_FS_PRINTF 4096       // one FS_Printf
#define FS_SEEK_STEP 65536       // bytes read per step when seeking forward in a member
#define MAX_MODLIST_DESC 48      // bytes of a game folder's description.txt shown
#define MAX_MEMBER_SIZE 0x7fffffffLL  // members of 2^31 bytes or more are refused

#define BASEGAME "main"
#define FS_PAK_EXT ".pk3"
#define FS_PK3DIR_EXT "pk3dir"
#define FS_KEY_FILE "pubkey"         // the client's key pair: modules never touch it
#define FS_LEGACY_KEY "kxkey"        // refused once start-up has finished
#define FS_DLL_EXT ".so"             // native libraries

typedef enum { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 } fsOrigin_t;

// Module open modes (FSH_FOpenFile): fsMode_t in zu_services.h.

// Referenced marks of an archive: what the running game took from it.
#define FS_GENERAL_REF 0x01
#define FS_UI_REF 0x02
#define FS_CGAME_REF 0x04

// ---------------------------------------------------------------------------
// Archives

typedef struct fileInPack_s {
  char *name;                 // lower case, in the pack's name block
  unsigned long pos;          // the member's central-directory offset
  int len;                    // uncompressed length
  struct fileInPack_s *next;  // next entry of the same chain
} fileInPack_t;

typedef struct pack_s {
  char pakFilename[MAX_OSPATH];  // OS path of the archive
  char pakBasename[MAX_ZPATH];   // file name without ".pk3"
  char pakGamename[MAX_ZPATH];   // the game folder it was found in
  void *handle;                  // shared reader (an unzFile)
  int sharedUser;                // handle positioned on the shared reader, or 0
  int32_t checksum;              // block checksum of the members' CRCs
  int32_t pure_checksum;         // the same with the checksum feed in front
  int numfiles;                  // members
  int referenced;                // FS_*_REF marks
  int hashSize;                  // chains: a power of two, at most MAX_PAK_HASH_SIZE
  int pureGeneration;            // the pure list the cached answer belongs to
  bool onPureList;               // cached FS_PakIsOnPureList
  fileInPack_t **hashTable;
  fileInPack_t *buildBuffer;     // every entry, in archive order
  char *names;                   // every member name, NUL-terminated, in one block
} pack_t;

// Opens an archive into a pack record; null when the file is no readable zip
// archive, is a zip64 archive or holds a member of 2^31 bytes or more.
pack_t *FS_OpenPak(const char *baseName, const char *osPath);
void FS_FreePak(pack_t *pack);
// The member of that name (case-insensitive, '\' and ':' read as '/'), or null.
fileInPack_t *FS_FindInPak(const pack_t *pack, const char *path);
int FS_PathHash(const char *path, int size);

// ---------------------------------------------------------------------------
// Paths

// The one check for paths from modules, the network, a server's pak list or a
// console command: not empty, no "..", no "::", no leading '/' or '\'.
bool FS_IsSafePath(const char *path);
// FS_IsSafePath, and not the client's key file (nor "kxkey" once start-up has
// finished): the test for everything a module opens, renames or deletes.
bool FS_IsModulePath(const char *path);
// root/game/path with '\' turned into '/'; an empty game means the current game
// folder. The result lives in one of two buffers used in turn.
char *FS_BuildOSPath(const char *root, const char *game, const char *path);
// Byte order of game paths: ASCII letters as upper case, '\' and ':' as '/'; a
// prefix sorts first.
int FS_ComparePaths(const char *a, const char *b);
// 0 when the names are equal ignoring case, with '\' and ':' read as '/'.
int FS_FilenameCompare(const char *a, const char *b);
const char *FS_GetCurrentGameDir(void);

// ---------------------------------------------------------------------------
// Start and stop

void FS_InitFilesystem(void);
void FS_Startup(const char *gameName);
void FS_Restart(int checksumFeed);
bool FS_RestartIfChanged(int checksumFeed);
void FS_Shutdown(void);
bool FS_Initialized(void);
int FS_LoadStack(void);
// The data journal that records configuration files (0 for none); the journal's
// start-up hands it over. The mode is the cvar journal: 1 record, 2 replay.
void FS_SetJournalDataFile(fileHandle_t f);

// ---------------------------------------------------------------------------
// Opening and I/O

// Through the search path: the length, or -1 and handle 0. A null handle pointer
// only tests existence (1 or 0). uniqueFile gives an archive member a reader of its
// own.
int FS_FOpenFileRead(const char *path, fileHandle_t *file, bool uniqueFile);
// Writes go to the home root's current game folder (the SV forms: the home root
// itself); folders are created. A refused path gives 0.
fileHandle_t FS_FOpenFileWrite(const char *path);
fileHandle_t FS_FOpenFileAppend(const char *path);
int FS_FOpenFileDirect(const char *path, fileHandle_t *file);
fileHandle_t FS_FOpenFileWriteAlt(const char *path);
fileHandle_t FS_SV_FOpenFileWrite(const char *path);
int FS_SV_FOpenFileRead(const char *path, fileHandle_t *file);
// Renames a regular file, replacing the target; across file systems it copies and
// deletes. Module-facing: both paths pass FS_IsModulePath.
void FS_SV_Rename(const char *from, const char *to);
void FS_Rename(const char *from, const char *to);
void FS_HomeRemove(const char *path);
bool FS_FileExists(const char *path);

int FS_Read(void *buffer, int len, fileHandle_t f);
int FS_Write(const void *buffer, int len, fileHandle_t f);
void FS_Printf(fileHandle_t f, const char *fmt, ...) ZU_PRINTF(2, 3);
int FS_Seek(fileHandle_t f, long offset, int origin);
int FS_FTell(fileHandle_t f);
void FS_Flush(fileHandle_t f);
void FS_SetUnbuffered(fileHandle_t f);
// True when an archive member failed its CRC check (or its data was damaged).
bool FS_FCloseFile(fileHandle_t f);

// Whole files in temporary hunk memory with a terminating NUL. The length, or -1
// and a null buffer; a null buffer pointer only asks for the length.
int FS_ReadFile(const char *path, void **buffer);
// FS_ReadFile, returning -length-2 when the member failed its CRC check.
int FS_ReadFileChecked(const char *path, void **buffer);
void FS_FreeFile(void *buffer);
void FS_WriteFile(const char *path, const void *buffer, int size);
void FS_CopyFile(const char *fromOSPath, const char *toOSPath);
// Creates the folders of an OS path; true when the path was refused.
bool FS_CreatePath(const char *OSPath);
// Deletes a file or folder tree of the home game folder under save/, profiles/ or
// demos/; 1 on success, else 0.
int FS_Delete(const char *path);
int FSH_FOpenFile(const char *path, fileHandle_t *f, int mode);
int FSH_Read(void *buffer, int len, fileHandle_t f);
// The command pipe: a FIFO (mode 0600) of the home game folder opened for reading.
fileHandle_t FS_FCreateOpenPipeFile(const char *path);
// Makes the file readable and writable by its owner only (0600).
void FS_RestrictPermissions(const char *OSPath);

// ---------------------------------------------------------------------------
// Pak lists and pure checksums

int FS_PakIsOnPureList(pack_t *pack);
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);
void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames);
void FS_MovePurePaksFirst(void);
void FS_ClearPakReferences(int flags);
// Texts of the search path's archives, highest precedence first. Each call
// overwrites its own BIG_INFO_STRING buffer.
const char *FS_LoadedPakChecksums(void);
const char *FS_LoadedPakPureChecksums(void);
const char *FS_LoadedPakNames(void);
const char *FS_ReferencedPakChecksums(void);
const char *FS_ReferencedPakNames(void);
const char *FS_ReferencedPakPureChecksums(void);
// The server's referenced archives missing here, in download or text form; true
// when any are.
bool FS_ComparePaks(char *neededpaks, int len, bool dlstring);
// 1 and the archive's pure checksum when a pure-listed archive holds the path,
// else -1.
int FS_FileIsInPak(const char *path, int *pureChecksum);
bool FS_IsPakLoaded(const char *name);
// The loaded archive whose folder/base.pk3 equals name ignoring case, the first in
// search order; null when none.
const pack_t *FS_FindLoadedPak(const char *name);
// The size of an archive's own file, and bytes of it from offset (the count read,
// short at its end): -1 when it cannot be read. No handle stays open, so any number
// of readers cannot use up the handle table.
int FS_PakFileSize(const pack_t *pack);
int FS_ReadPakFile(const pack_t *pack, int offset, void *buffer, int length);
// A server pak-list name of the form folder/base.
bool FS_IsValidPakName(const char *name);

// ---------------------------------------------------------------------------
// File lists and commands

// Names relative to the folder (whole game paths when filtered), without
// duplicates; null when empty. Free with FS_FreeFileList.
char **FS_ListMatchingFiles(const char *folder, const char *extension, const char *filter,
                            int *numfiles);
char **FS_ListFiles(const char *folder, const char *extension, int *numfiles);
void FS_FreeFileList(char **list);
// Names copied NUL-terminated into buffer; the count copied. "$modlist" lists the
// game folders.
int FS_GetFileList(const char *folder, const char *extension, char *buffer, int size);
int FS_ListGameFolders(char *buffer, int size);
void FS_SortNames(char **list, int count);
typedef void (*fsNameCallback_t)(const char *name);
void FS_CompleteFileNames(const char *folder, const char *extension, bool stripExtension,
                          fsNameCallback_t callback);

void FS_Path_f(void);
void FS_Dir_f(void);
void FS_Fdir_f(void);
void FS_Which_f(void);

#endif
