// Renderer loading: the library is found by name under the library and install
// roots, handed the engine's import table through its one entry point, and its
// export table copied for the rest of the client. Each name of cl_renderer is
// tried in order, then "GL"; a process that gets none cannot run.
#include <SDL/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/cl_local.h"
#include "client/sdl_input.h"
#include "collision/cm_patch.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/translate.h"
#include "common/util.h"
#include "platform/fpu.h"
#include "platform/sys.h"

#define RENDERER_NAME_CHARS 64   // the list read from cl_renderer, with its NUL
#define RENDERER_PATH_CHARS 256  // a library path, with its NUL
#define RENDERER_FALLBACK "GL"
#define REF_PRINT_CHARS 4096

// Print levels of CL_RefPrintf.
enum { PRINT_ALL = 0, PRINT_DEVELOPER = 1, PRINT_WARNING = 2 };

// Holds function pointers into the loaded library. It is all zero after CL_ShutdownRenderer, so a
// null member means that no renderer is there to call.
refexport_t re;
// Set only once the export table has been obtained, so non-null means that re is filled.
// CL_StartRenderer relies on this to tell a loaded renderer from none.
static void *rendererLib;
// Static because the library receives its address: the table stays valid after CL_LoadRenderer
// returns.
static refimport_t ri;

void CL_RefPrintf(int level, const char *fmt, ...) {
  char text[REF_PRINT_CHARS];
  va_list ap;
  va_start(ap, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The message is formatted here, cut to 4095 characters if longer, and then printed through
  // "%s", so a percent sign in the finished text is not read as a format again.
  vsnprintf(text, sizeof(text), fmt, ap);
#pragma GCC diagnostic pop
  va_end(ap);
  switch (level) {
    case PRINT_ALL:
      Com_Printf("%s", text);
      break;
    case PRINT_WARNING:
      Com_Printf("^3%s", text);
      break;
    case PRINT_DEVELOPER:
      Com_DPrintf("^1%s", text);
      break;
    default:
      break;
  }
}

// The whole clock reading is scaled, not the time since the last call: 2000 ms at a timescale of
// 0.5 returns 1000.
int CL_ScaledMilliseconds(void) { return (int)(Sys_Milliseconds() * Cvar_VariableValue("timescale")); }

// Engine services whose own signatures differ from the slots'.
static void *CL_RefHunkAlloc(int size, int preference) { return Hunk_Alloc(size, (hunkPref_t)preference); }
// The tag marks the block as the renderer's, which lets CL_RefFreeAll release all such blocks in
// one call without a list of them.
static void *CL_RefMalloc(int bytes) { return Z_TagMalloc(bytes, TAG_RENDERER); }
static void CL_RefFreeAll(void) { Z_FreeTags(TAG_RENDERER); }
static int CL_RefPlayCinematic(const char *name, int x, int y, int w, int h, int bits) {
  return SCR_PlayCinematic(name, x, y, w, h, bits);
}
static int CL_RefRunCinematic(int handle) { return (int)CIN_RunCinematic(handle); }

// Must run before GetRefAPI is called, since the library receives this table there. Slots whose
// types match take the engine function directly; the others take the CL_Ref adapters above.
static void CL_BuildImports(refimport_t *imports) {
  imports->Printf = CL_RefPrintf;
  imports->Error = Com_Error;
  imports->Milliseconds = CL_ScaledMilliseconds;
  imports->RealTime = Com_RealTime;
  imports->Hunk_ClearToMark = Hunk_ClearToMark;
  imports->Hunk_Alloc = CL_RefHunkAlloc;
  imports->Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
  imports->Hunk_FreeTempMemory = Hunk_FreeTempMemory;
  imports->Z_Malloc = CL_RefMalloc;
  imports->Z_Free = Z_Free;
  imports->FreeAllRendererMemory = CL_RefFreeAll;
  imports->Cvar_Get = Cvar_Get;
  imports->Cvar_Set = Cvar_Set;
  imports->Cvar_SetRange = Cvar_SetRange;
  imports->Cmd_AddCommand = Cmd_AddCommand;
  imports->Cmd_RemoveCommand = Cmd_RemoveCommand;
  imports->Cmd_Argc = Cmd_Argc;
  imports->Cmd_Argv = Cmd_Argv;
  imports->Cbuf_ExecuteText = Cbuf_ExecuteText;
  imports->Cmd_QuoteString = Cmd_QuoteString;
  imports->Cvar_VariableIntegerValue = Cvar_GetInteger;
  imports->CM_PointContents = CM_PointContents;
  imports->CM_DrawDebugSurface = CM_DrawDebugSurface;
  imports->FS_FileIsInPak = FS_FileIsInPak;
  imports->FS_ReadFile = FS_ReadFile;
  imports->FS_FreeFile = FS_FreeFile;
  imports->FS_ListFiles = FS_ListFiles;
  imports->FS_FreeFileList = FS_FreeFileList;
  imports->FS_WriteFile = FS_WriteFile;
  imports->FS_FileExists = FS_FileExists;
  imports->FS_Seek = FS_Seek;
  imports->FS_FTell = FS_FTell;
  imports->FS_Read = FS_Read;
  imports->FS_FCloseFile = FS_FCloseFile;
  imports->FS_FOpenFileRead = FS_FOpenFileRead;
  imports->CIN_UploadCinematic = CIN_UploadCinematic;
  imports->CIN_PlayCinematic = CL_RefPlayCinematic;
  imports->CIN_RunCinematic = CL_RefRunCinematic;
  imports->FloatToInt = Com_FloatToInt;  // the routine chosen at start-up
  imports->CL_VideoRecording = CL_VideoRecording;
  imports->CL_WriteAVIVideoFrame = CL_WriteAVIVideoFrame;
  imports->Sys_ClearVideoDriver = Sys_ClearVideoDriverEnv;
  imports->Sys_SetVideoDriver = Sys_SetVideoDriverEnv;
  imports->IN_Init = IN_Init;
  imports->IN_Shutdown = IN_Shutdown;
  imports->IN_Restart = IN_Restart;
}

static void CL_UnloadRendererLibrary(void) {
  // The pointers in re lead into this library, so they must be cleared before it is unloaded.
  // Resetting the handle makes a repeated call harmless.
  if (rendererLib) SDL_UnloadObject(rendererLib);
  rendererLib = nullptr;
}

// A name becomes part of a library path: it may not climb out of its root.
static bool CL_IsRendererName(const char *name) {
  if (!name[0]) return false;
  for (const char *p = name; *p; p++) {
    char c = *p;
    // Neither '/' nor '.' passes, so "../x" is refused.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The handle stays in a local until every step has succeeded. A failure after loading unloads it
// here, leaving re and rendererLib as they were.
bool CL_LoadRenderer(const char *name) {
  const char *roots[] = {Cvar_VariableString("fs_libpath"), Cvar_VariableString("fs_basepath")};
  void *lib = nullptr;
  for (const char *root : roots) {
    // An unset root would yield a path starting at "/", so it is passed over.
    if (!root[0]) continue;
    char path[RENDERER_PATH_CHARS];
    int n = snprintf(path, sizeof(path), "%s/renderer%s" FS_DLL_EXT, root, name);
    // snprintf returns the length it wanted, so 256 or more means the path was cut; the root is
    // skipped instead of trying a shortened file name.
    if (n < 0 || n >= (int)sizeof(path)) continue;
    Com_Printf("Loading \"%s\"\xe2\x80\xa6", path);
    lib = SDL_LoadObject(path);
    if (lib) break;
    Com_Printf("failed:\n\"%s\"\n", SDL_GetError());
  }
  if (!lib) return false;
  Com_Printf("done\n");

  GetRefAPI_t getRefAPI = (GetRefAPI_t)SDL_LoadFunction(lib, "GetRefAPI");
  if (!getRefAPI) {
    Com_Printf("Can't load symbol GetRefAPI: '%s'\n", SDL_GetError());
    SDL_UnloadObject(lib);
    return false;
  }

  CL_BuildImports(&ri);
  Com_Printf("%s", Trans_Translate("Calling GetRefAPI…\n"));
  refexport_t *exports = getRefAPI(REF_API_VERSION, &ri);
  if (!exports) {
    Com_Printf("Couldn't initialize refresh module\n");
    SDL_UnloadObject(lib);
    return false;
  }
  re = *exports;
  Cvar_Set("cl_paused", "0");
  rendererLib = lib;
  return true;
}

bool CL_InitRenderer(void) {
  // Comes before any registration and fills the configuration the client keeps in cls. A false
  // return leaves the library loaded; cleaning up is the caller's task.
  if (!re.BeginRegistration(&cls.glconfig, &cls.glconfig2)) return false;

  cls.charSetShader = re.RegisterShader("gfx/2d/bigchars", 0);
  // The legacy font is assumed first, and given up only if the configured font file can be opened.
  cls.useLegacyConsoleFont = true;
  cls.useLegacyConsoleFace = true;

  const char *font = cl_consoleFont ? cl_consoleFont->string : "";
  if (font[0]) {
    fileHandle_t f = 0;
    // Opening only tests that the file exists: nothing is read from the handle, and RegisterFont
    // gets the name.
    if (FSH_FOpenFile(font, &f, FS_READ) >= 0) {
      re.RegisterFont(font, nullptr, cl_consoleFontSize ? cl_consoleFontSize->integer : 0, &cls.consoleFont);
      cls.useLegacyConsoleFont = false;
    }
    if (f) FS_FCloseFile(f);
  }

  cls.whiteShader = re.RegisterShader("white", 1);
  cls.consoleShader = re.RegisterShader("console", 0);
  return true;
}

// The order matters: the renderer shuts down while its code is still loaded, then its pointers are
// cleared, then the library goes. The null test lets this follow a failed load, when re is empty.
void CL_ShutdownRenderer(void) {
  if (re.Shutdown) re.Shutdown(1);
  memset(&re, 0, sizeof(re));
  CL_UnloadRendererLibrary();
  cls.rendererStarted = false;
}

// One name: loaded and started, or everything it left undone again.
static bool CL_TryRenderer(const char *name) {
  // CL_InitRenderer runs only after a successful load, because it calls through re. Either failure
  // reaches the same shutdown, so the next name starts from an empty state.
  if (CL_LoadRenderer(name) && CL_InitRenderer()) return true;
  CL_ShutdownRenderer();
  return false;
}

void CL_StartRenderer(void) {
  // With a library already loaded, cl_renderer is not read again; only the start is repeated if it
  // has not succeeded. If that fails, the library stays loaded and a later call can try again.
  if (rendererLib) {
    if (!cls.rendererStarted && CL_InitRenderer()) cls.rendererStarted = true;
    return;
  }

  Com_Printf("----- %s -----\n", Trans_Translate("Initializing Renderer"));
  char names[RENDERER_NAME_CHARS];
  // A copy, because the loop below writes terminators over the commas.
  Zu_strncpyz(names, cl_renderer ? cl_renderer->string : "", sizeof(names));
  // "A,B" is cut into "A" and "B"; after the last name there is no comma, and name becomes null.
  // Spaces are not trimmed, so in "A, B" the second name is " B" and is skipped with a message. An
  // empty entry is skipped silently.
  for (char *name = names; name && !cls.rendererStarted;) {
    char *comma = strchr(name, ',');
    if (comma) *comma = '\0';
    if (!CL_IsRendererName(name)) {
      if (name[0]) Com_Printf("Skipping renderer \"%s\": a name holds only letters, digits and '_'\n", name);
    } else if (CL_TryRenderer(name)) {
      cls.rendererStarted = true;
    }
    name = comma ? comma + 1 : nullptr;
  }
  if (cls.rendererStarted) {
    Com_Printf("-------------------------------\n");
    return;
  }
  // Reached when no listed name started, even if the fallback was itself on the list and has
  // already failed once.
  if (!CL_TryRenderer(RENDERER_FALLBACK)) {
    CL_ShutdownRenderer();
    Com_Error(ERR_FATAL, "Couldn't load a renderer");
  }
  cls.rendererStarted = true;
  Com_Printf("-------------------------------\n");
}
