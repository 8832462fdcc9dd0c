// Platform file services: folder listings, folder creation and the default roots
// of the file system.
#ifndef PLATFORM_SYS_FILES_H
#define PLATFORM_SYS_FILES_H

#include "zu_shared.h"

#define MAX_SYS_FOUND_FILES 4096   // a listing holds at most this many names minus one
#define MAX_SYS_LIST_DEPTH 32      // folder levels a filtered listing descends
#define SYS_HOME_FOLDER "Ferrox"    // the home root's name in the user's data folder

// True when the folder was created or already exists.
bool Sys_Mkdir(const char *path);
// The current working folder.
const char *Sys_Cwd(void);
// "Ferrox" under $XDG_DATA_HOME, else under ~/.local/share; null when neither is known.
const char *Sys_DefaultHomePath(void);
// The working folder with a trailing build-folder name (bin32, bin64, src/engine,
// bin/linux-x86_64, ...) removed; only whole trailing components are removed.
const char *Sys_DefaultInstallPath(void);
const char *Sys_DefaultLibPath(void);

// Names in a folder, as a null-terminated zone array (null when none). With a
// filter: every file below the folder whose relative path matches it, in the order
// found. Otherwise the files ending in extension (ignoring case; null means every
// file), or the folders when extension is "/" ("." and ".." included) or when
// wantsubs is set; sorted in descending byte order.
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter,
                     int *numfiles, bool wantsubs);
void Sys_ListFilteredFiles(const char *basedir, const char *subdirs, const char *filter,
                           char **list, int *numfiles);
void Sys_FreeFileList(char **list);

#endif
