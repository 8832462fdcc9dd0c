// Virtual file system: search roots, game folders, pk3 archives and the handle table.
// Interface first; the implementation lands in files.cpp.
#ifndef COMMON_FILES_H
#define COMMON_FILES_H

#include "zu_shared.h"

#define MAX_FILE_HANDLES 64  // handles 1..63; 0 means no file

typedef enum { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 } fsOrigin_t;

// Module open modes (FSH_FOpenFile).
typedef enum {
  FS_READ = 0,
  FS_WRITE = 1,
  FS_APPEND = 2,
  FS_APPEND_SYNC = 3,
  FS_READ_DIRECT = 4,
  FS_WRITE_ALT = 5
} fsMode_t;

void FS_InitFilesystem(void);
void FS_Startup(const char *gameName);
void FS_Restart(int checksumFeed);
bool FS_RestartIfChanged(int checksumFeed);
void FS_Shutdown(void);
bool FS_Initialized(void);
int FS_LoadStack(void);

int FS_FOpenFileRead(const char *path, fileHandle_t *file, bool uniqueFile);
fileHandle_t FS_FOpenFileWrite(const char *path);
fileHandle_t FS_FOpenFileAppend(const char *path);
int FS_FOpenFileDirect(const char *path, fileHandle_t *file);
fileHandle_t FS_FOpenFileWriteAlt(const char *path);
fileHandle_t FS_SV_FOpenFileWrite(const char *path);
int FS_SV_FOpenFileRead(const char *path, fileHandle_t *file);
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
bool FS_FCloseFile(fileHandle_t f);

int FS_ReadFile(const char *path, void **buffer);
int FS_ReadFileChecked(const char *path, void **buffer);
void FS_FreeFile(void *buffer);
void FS_WriteFile(const char *path, const void *buffer, int size);
void FS_CopyFile(const char *fromOSPath, const char *toOSPath);
bool FS_CreatePath(const char *OSPath);
int FS_Delete(const char *path);
int FSH_FOpenFile(const char *path, fileHandle_t *f, int mode);
int FSH_Read(void *buffer, int len, fileHandle_t f);
fileHandle_t FS_FCreateOpenPipeFile(const char *path);
void FS_RestrictPermissions(const char *OSPath);

// Pure-server lists (pak archives).
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);

#endif
