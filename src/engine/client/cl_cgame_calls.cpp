// The cgame module's system calls 256..427: engine services, collision, sound, the
// renderer's slots, and the client state the cgame host keeps. The ui's calls that
// do the same as one of these come here too, under the cgame's number. Every
// buffer and record a bytecode module hands over must lie inside its memory:
// counted arrays by count times element, tagged buffers by their size, fixed
// records by theirs.
#include <cstring>

#include "client/cl_calls.h"
#include "client/cl_local.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/script_pc.h"
#include "common/translate.h"
#include "common/util.h"
#include "common/vm.h"
#include "platform/fpu.h"
#include "platform/sys.h"
#include "zu_collision.h"
#include "zu_script.h"

// Used twice for one call: as the size of the module's buffer that is checked, and as the limit
// Source_HandleFileAndLine gets for writing into it. Keeping both on this one constant stops the
// write from outgrowing the range that was checked.
#define SOURCE_NAME_CHARS MAX_QPATH  // the file name trap_GetScriptSourceLine writes

// The files each module opened: it may use no others (the engine's logs and demos
// share the table, and so does the other module), and they close with it. 0 is
// nobody's, else the module + 1.
static byte cl_moduleFiles[MAX_FILE_HANDLES];
// Indexed by clModule_t, so the rows must keep the order of that enum. The first string names the
// caller in the error text and the second the module itself.
static const char *const cl_moduleFileNames[][2] = {{"CL_CgameFile", "cgame"}, {"CL_UIFile", "ui"}};

// Walks the whole handle table and closes what carries this module's mark, so the module need not
// have closed its files itself. Handles given back earlier through CL_ModuleCloseFile have lost
// their mark and are passed over, which prevents a second close.
void CL_CloseModuleFiles(clModule_t module) {
  for (int f = 0; f < MAX_FILE_HANDLES; f++) {
    if (cl_moduleFiles[f] != module + 1) continue;
    FS_FCloseFile(f);
    // The mark must go with the file. If slot 5 were later handed to a demo while still marked,
    // the module could go on using it as its own.
    cl_moduleFiles[f] = 0;
  }
}

// Turns a number the module supplied into a handle the file system may be given, or drops with an
// error. Reading, writing, seeking and closing go through here. Handle 0 is refused too, because
// CL_ModuleOpenFile marks handles above 0 and so slot 0 stays nobody's.
fileHandle_t CL_ModuleFile(clModule_t module, int f) {
  // The range tests have to stand before the table lookup: the number comes straight from the
  // module, and a negative or too large one would index outside cl_moduleFiles.
  if (f < 0 || f >= MAX_FILE_HANDLES || cl_moduleFiles[f] != module + 1) {
    Com_Error(ERR_DROP, "%s: file handle %i is not the %s's", cl_moduleFileNames[module][0], f,
              cl_moduleFileNames[module][1]);
  }
  return f;
}

// ---------------------------------------------------------------------------
// Engine services

// A module sets cvars with force, but never one only the command line may set:
// a server's module could otherwise point fs_libpath at a library of its own.
bool CL_ModuleMaySetCvar(const char *name) {
  // The test against -1 is needed because -1 has every bit set, CVAR_INIT included. Without it a
  // cvar for which Cvar_GetFlags answers -1 would be refused as write protected.
  int flags = Cvar_GetFlags(name);
  if (flags != -1 && (flags & CVAR_INIT)) {
    Com_Printf("%s is write protected.\n", name);
    return false;
  }
  return true;
}

// Names a module may not write: a library the engine would load, an archive (or
// a folder mounted as one) that every later start would mount.
static bool CL_IsProtectedWrite(const char *path) {
  size_t length = strlen(path);
  // Tests whether the text that stops at index "at" ends with the given string, ignoring case.
  // Passing an index instead of cutting the path lets the same test serve the whole name and each
  // folder within it. The check at >= n comes first, as the unsigned subtraction would wrap for a
  // short name.
  auto endsWith = [&](const char *end, size_t at) {
    size_t n = strlen(end);
    return at >= n && !Zu_strnicmp(path + at - n, end, (int)n);
  };
  if (endsWith(FS_DLL_EXT, length) || endsWith(FS_PAK_EXT, length)) return true;
  // Runs up to and including the terminator, so that the last part of the path is tested as well
  // as the folders before it. For "a/b/c" the ends tested are at 1, 3 and 5. Both kinds of slash
  // count as separators.
  for (size_t i = 0; i <= length; i++) {
    if ((path[i] == '/' || path[i] == '\\' || !path[i]) && endsWith("." FS_PK3DIR_EXT, i)) return true;
  }
  return false;
}

// Opens a file for a module and records the module as its owner. The result is what FSH_FOpenFile
// returns, or -1 for a refused name, and the handle goes out through the module's own memory.
static int CL_ModuleOpenFile(clModule_t module, const char *path, intptr_t handleOut, int mode) {
  // The output address is checked before anything is opened. A bad one ends the call with an
  // error, and if that came after the open, the file would stay open with no owner to close it.
  int32_t *out = (int32_t *)CL_ArgRecord(handleOut, sizeof(int32_t), "FSFOPEN");
  // Any mode other than the two reading ones counts as writing here, so a mode added later is
  // covered by the name check until it is listed as a reading mode.
  if (mode != FS_READ && mode != FS_READ_DIRECT && CL_IsProtectedWrite(path)) {
    Com_Printf("^3Warning: ^7trap_OpenFile: a module may not write \"%s\"\n", path);
    // The module sees a refusal as a failed open, with handle 0 and length -1, and can carry on.
    // This is milder than the drop that follows from using another owner's handle.
    if (out) *out = 0;
    return -1;
  }
  // With no place for a handle the call passes null on and returns the result alone. No handle
  // comes back, so there is nothing to mark.
  if (!out) return FSH_FOpenFile(path, nullptr, mode);
  // Starting from 0 means that an open which leaves the handle alone reports 0 to the module and
  // not a stale number.
  fileHandle_t f = 0;
  int length = FSH_FOpenFile(path, &f, mode);
  // The mark is module + 1, since 0 in the table means no owner. The range test keeps handle 0
  // unmarked and the index inside the table.
  if (f > 0 && f < MAX_FILE_HANDLES) cl_moduleFiles[f] = (byte)(module + 1);
  *out = f;
  return length;
}

static void CL_ModuleCloseFile(clModule_t module, int f) {
  // CL_ModuleFile runs first and does not come back for a handle of another owner, so neither the
  // close nor the clearing below can touch that file.
  FS_FCloseFile(CL_ModuleFile(module, f));
  cl_moduleFiles[f] = 0;
}

static int CL_SourceFileAndLine(int handle, char *name, int32_t *line) {
  // The line number goes through a local int because the parser fills an int while the module's
  // record is a 32-bit integer. The caller has already checked that both output addresses are
  // present.
  int lineNumber = 0;
  int result = Source_HandleFileAndLine(handle, name, SOURCE_NAME_CHARS, &lineNumber);
  *line = lineNumber;
  return result;
}

static void CL_OpenUIMenu(int menu) {
  // The request is dropped without an error unless the client is active in a live game and the ui
  // module is loaded. The test of uivm comes before the call because a cgame can ask for a menu
  // when there is no ui to show it.
  if (cls.state == CONN_ACTIVE && !clc.demo.playing && uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, menu);
}

// ---------------------------------------------------------------------------
// The dispatcher

intptr_t CL_DispatchModuleCall(intptr_t *args, clModule_t module) {
  // args[0] is the call number and the rest are raw values, which the ARG_ macros turn into
  // numbers, strings or checked addresses as a case needs them. The value returned is the module's
  // result, and calls without one return 0. The module parameter matters to the file calls alone,
  // where it decides which handles may be used. A known number leaves through its own case, so
  // only an unknown one gets past the switch.
  switch (args[0]) {
    // Engine services
    case CG_TRAP_PRINT:
      // The module's text is passed as an argument and not as the format, so a percent sign in it
      // is printed as it stands.
      Com_Printf("%s", ARG_STR(1));
      return 0;
    case CG_TRAP_ERROR:
      // There is no return because Com_Error with ERR_DROP does not come back. If it did, control
      // would run on into the log call below.
      Com_Error(ERR_DROP, "%s", ARG_STR(1));
    case CG_TRAP_LOG:
      VM_LogRecord(args[1]);
      return 0;
    case CG_TRAP_MILLISECONDS:
      return Sys_Milliseconds();
    case CG_TRAP_REGISTER_CVAR:
      // The flags the module asks for do not go in directly: Cvar_ModuleFlags takes the name along
      // with them, and its result is what gets registered.
      Cvar_Register(ARG_REC(1, vmCvar_t, "CVARREG"), ARG_STR(2), ARG_STR(3), Cvar_ModuleFlags(ARG_STR(2), ARG_INT(4)));
      return 0;
    case CG_TRAP_UPDATE_CVAR: {
      vmCvar_t *var = ARG_REC(1, vmCvar_t, "CVARUPD");
      // A null record is skipped quietly here, while calls that cannot do without their record
      // raise an error instead.
      if (var) Cvar_Update(var);
      return 0;
    }
    case CG_TRAP_SET_CVAR:
      // The permission test prints its own message when it refuses. The module gets 0 either way
      // and cannot tell from the result whether the value was set.
      if (CL_ModuleMaySetCvar(ARG_STR(1))) Cvar_Set(ARG_STR(1), (const char *)ARG_PTR(2));
      return 0;
    case CG_TRAP_GET_CVAR_STRING:
      // Argument 3 appears twice on purpose, as the size the buffer is checked for and as the
      // limit for the writer. The two must name the same argument in each call of this shape, or
      // the check would cover a different range than the write.
      Cvar_GetStringBuffer(ARG_STR(1), ARG_BUF(2, args[3], "CVARVSB"), ARG_INT(3));
      return 0;
    case CG_TRAP_GET_LATCHED_CVAR_STRING:
      Cvar_GetLatchedStringBuffer(ARG_STR(1), ARG_BUF(2, args[3], "CVARLVSB"), ARG_INT(3));
      return 0;
    case CG_TRAP_GET_CVAR_INTEGER:
      return Cvar_GetInteger(ARG_STR(1));
    case CG_TRAP_ARGC:
      return Cmd_Argc();
    case CG_TRAP_ARGV:
      Cmd_ArgvBuffer(ARG_INT(1), ARG_BUF(2, args[3], "ARGV"), ARG_INT(3));
      return 0;
    case CG_TRAP_ARGS:
      Cmd_ArgsBuffer(ARG_BUF(1, args[2], "ARGS"), ARG_INT(2));
      return 0;
    case CG_TRAP_LITERAL_ARGS:
      Cmd_LineBuffer(ARG_BUF(1, args[2], "LARGS"), ARG_INT(2));
      return 0;
    case CG_TRAP_GET_DEMO_STATE:
      // Playing is tested first and gives 1, then recording gives 2, and neither gives 0.
      return clc.demo.playing ? 1 : clc.demo.recording ? 2 : 0;
    case CG_TRAP_GET_DEMO_POS:
      // The file is tested as well as the two flags, so a position is asked for only when there is
      // an open demo behind it. Otherwise the answer is 0.
      return (clc.demo.playing || clc.demo.recording) && clc.demo.file ? FS_FTell(clc.demo.file) : 0;
    case CG_TRAP_OPEN_FILE:
      return CL_ModuleOpenFile(module, ARG_STR(1), args[2], ARG_INT(3));
    case CG_TRAP_READ_FILE:
      // All arguments are evaluated before the call is made, so a bad buffer or a handle the
      // module does not own stops the read before any byte is moved.
      return FSH_Read(ARG_BUF(1, args[2], "FSREAD"), ARG_INT(2), CL_ModuleFile(module, ARG_INT(3)));
    case CG_TRAP_WRITE_FILE:
      return FS_Write(ARG_BUF(1, args[2], "FSWRITE"), ARG_INT(2), CL_ModuleFile(module, ARG_INT(3)));
    case CG_TRAP_CLOSE_FILE:
      CL_ModuleCloseFile(module, ARG_INT(1));
      return 0;
    case CG_TRAP_LIST_FILES:
      return FS_GetFileList(ARG_STR(1), ARG_STR(2), ARG_BUF(3, args[4], "FSGFL"), ARG_INT(4));
    case CG_TRAP_DELETE_FILE:
      return FS_Delete(ARG_STR(1));
    case CG_TRAP_ADD_COMMAND_TEXT:
      Cbuf_AddText(ARG_STR(1));
      return 0;
    case CG_TRAP_ADD_COMMAND:
      CL_AddCgameCommand(ARG_STR(1));
      return 0;
    case CG_TRAP_REMOVE_COMMAND:
      // Only its own: a module could otherwise take "disconnect" or "quit" away
      // and register one of its own in its place.
      Cmd_RemoveModuleCommand(ARG_STR(1));
      return 0;
    case CG_TRAP_SEND_CLIENT_COMMAND:
      CL_QueueReliableCommand(ARG_STR(1));
      return 0;
    case CG_TRAP_UPDATE_SCREEN:
      SCR_UpdateScreen();
      return 0;
    case CG_TRAP_SEEK_FILE:
      // Seeking moves the position of a shared table entry, so it needs the same ownership test as
      // reading and writing.
      return FS_Seek(CL_ModuleFile(module, ARG_INT(1)), (long)ARG_INT(2), ARG_INT(3));
    case CG_TRAP_MEMORY_REMAINING:
      return Hunk_MemoryRemaining();
    case CG_TRAP_REAL_TIME:
      return Com_RealTime(ARG_REC(1, qtime_t, "REALTIME"));
    case CG_TRAP_SNAP_VECTOR:
      Com_SnapVector(ARG_VEC(1, "SNAPV"));
      return 0;
    case CG_TRAP_ADD_GLOBAL_DEFINE:
      return Source_AddGlobalDefine(ARG_STR(1));
    case CG_TRAP_LOAD_SCRIPT_SOURCE:
      return Source_OpenHandle(ARG_STR(1));
    case CG_TRAP_FREE_SCRIPT_SOURCE:
      return Source_CloseHandle(ARG_INT(1));
    case CG_TRAP_READ_SCRIPT_TOKEN: {
      sourceToken_t *token = ARG_REC(2, sourceToken_t, "READTOKEN");
      // ARG_REC lets a null address through as null, and the parser needs somewhere to put the
      // token. The error therefore has to be raised here, before Source_HandleReadToken runs.
      if (!token) Com_Error(ERR_DROP, "READTOKEN: null token");
      return Source_HandleReadToken(ARG_INT(1), token);
    }
    case CG_TRAP_GET_SCRIPT_SOURCE_LINE: {
      // The buffer has a fixed length that the module does not pass, so it is checked as a record
      // of SOURCE_NAME_CHARS bytes. A module that supplies a smaller array at the very end of its
      // memory is stopped with an error.
      char *name = (char *)CL_ArgRecord(args[2], SOURCE_NAME_CHARS, "SOURCELINE");
      int32_t *line = ARG_REC(3, int32_t, "SOURCELINE");
      if (!name || !line) Com_Error(ERR_DROP, "SOURCELINE: null buffer");
      return CL_SourceFileAndLine(ARG_INT(1), name, line);
    }
    case CG_TRAP_GET_HUNK_USAGE: {
      int32_t *used = ARG_REC(1, int32_t, "HUNKUSAGE"), *expected = ARG_REC(2, int32_t, "HUNKUSAGE");
      // Com_GetHunkInfo fills two locals, and each is then copied out if the module gave an
      // address for it. This lets a module ask for one of the numbers alone.
      int u = 0, e = 0;
      Com_GetHunkInfo(&u, &e);
      if (used) *used = u;
      if (expected) *expected = e;
      return 0;
    }
    case CG_TRAP_QUOTE_STRING:
      Cmd_QuoteStringBuffer(ARG_STR(1), ARG_BUF(2, args[3], "QUOTE"), ARG_INT(3));
      return 0;
    case CG_TRAP_GETTEXT:
      // The translation is copied into the module's buffer and cut to its size, because a bytecode
      // module cannot follow a pointer into the engine's memory. The same holds for the two calls
      // below, where the size moves to argument 4 and then 5 as more inputs come before it.
      Zu_strncpyz(ARG_BUF(1, args[3], "CGGETTEXT"), Trans_TranslateGame(ARG_STR(2)), ARG_INT(3));
      return 0;
    case CG_TRAP_PGETTEXT:
      Zu_strncpyz(ARG_BUF(1, args[4], "CGPGETTEXT"), Trans_TranslateGameContext(ARG_STR(2), ARG_STR(3)),
                  ARG_INT(4));
      return 0;
    case CG_TRAP_NGETTEXT:
      Zu_strncpyz(ARG_BUF(1, args[5], "CGGETTEXTP"), Trans_TranslateGamePlural(ARG_STR(2), ARG_STR(3), ARG_INT(4)),
                  ARG_INT(5));
      return 0;

    // Collision
    case CG_TRAP_LOAD_COLLISION_MAP:
      CL_CM_LoadMap(ARG_STR(1));
      return 0;
    case CG_TRAP_NUM_INLINE_MODELS:
      return CM_InlineModelCount();
    case CG_TRAP_INLINE_MODEL:
      return CM_InlineModel(ARG_INT(1));
    case CG_TRAP_TEMP_BOX_MODEL:
    case CG_TRAP_TEMP_CAPSULE_MODEL:
      // One body serves both numbers, and the comparison at the end turns the call number into the
      // capsule flag: false for the box call, true for the capsule call.
      return CM_TempBoxModel(ARG_VEC(1, "TEMPBOX"), ARG_VEC(2, "TEMPBOX"), args[0] == CG_TRAP_TEMP_CAPSULE_MODEL);
    case CG_TRAP_POINT_CONTENTS:
      return CM_PointContents(ARG_VEC(1, "POINTCONTENTS"), ARG_INT(2));
    case CG_TRAP_TRANSFORMED_POINT_CONTENTS:
      return CM_TransformedPointContents(ARG_VEC(1, "POINTCONTENTS"), ARG_INT(2), ARG_VEC(3, "POINTCONTENTS"),
                                         ARG_VEC(4, "POINTCONTENTS"));
    case CG_TRAP_BOX_TRACE:
    case CG_TRAP_CAPSULE_TRACE: {
      trace_t *results = ARG_REC(1, trace_t, "TRACE");
      // The trace writes its outcome through this pointer and the call itself returns 0, so a null
      // result leaves nothing to do but drop. The test must come before the trace.
      if (!results) Com_Error(ERR_DROP, "TRACE: null result");
      CM_BoxTrace(results, ARG_VEC(2, "TRACE"), ARG_VEC(3, "TRACE"), ARG_BOUNDS(4, "TRACE"), ARG_BOUNDS(5, "TRACE"),
                  ARG_INT(6), ARG_INT(7), args[0] == CG_TRAP_BOX_TRACE ? CM_TRACE_BOX : CM_TRACE_CAPSULE);
      return 0;
    }
    case CG_TRAP_TRANSFORMED_BOX_TRACE:
    case CG_TRAP_TRANSFORMED_CAPSULE_TRACE: {
      trace_t *results = ARG_REC(1, trace_t, "TRACE");
      if (!results) Com_Error(ERR_DROP, "TRACE: null result");
      // Arguments 1 to 7 are laid out as in the untransformed trace. The transformed one adds two
      // vectors, at 8 and 9, and the call number again picks box or capsule.
      CM_TransformedBoxTrace(results, ARG_VEC(2, "TRACE"), ARG_VEC(3, "TRACE"), ARG_BOUNDS(4, "TRACE"),
                             ARG_BOUNDS(5, "TRACE"), ARG_INT(6), ARG_INT(7), ARG_VEC(8, "TRACE"), ARG_VEC(9, "TRACE"),
                             args[0] == CG_TRAP_TRANSFORMED_BOX_TRACE ? CM_TRACE_BOX : CM_TRACE_CAPSULE);
      return 0;
    }
    case CG_TRAP_BI_SPHERE_TRACE:
    case CG_TRAP_TRANSFORMED_BI_SPHERE_TRACE: {
      trace_t *results = ARG_REC(1, trace_t, "TRACE");
      if (!results) Com_Error(ERR_DROP, "TRACE: null result");
      // Both numbers share the checked result and the first seven arguments. Argument 8 is read in
      // the transformed branch alone, as the plain call does not supply one.
      if (args[0] == CG_TRAP_BI_SPHERE_TRACE) {
        CM_BiSphereTrace(results, ARG_VEC(2, "TRACE"), ARG_VEC(3, "TRACE"), ARG_FLOAT(4), ARG_FLOAT(5), ARG_INT(6),
                         ARG_INT(7));
      } else {
        CM_TransformedBiSphereTrace(results, ARG_VEC(2, "TRACE"), ARG_VEC(3, "TRACE"), ARG_FLOAT(4), ARG_FLOAT(5),
                                    ARG_INT(6), ARG_INT(7), ARG_VEC(8, "TRACE"));
      }
      return 0;
    }
    case CG_TRAP_DISTANCE_TO_MODEL:
      // The result has to be an integer-sized value. Returned directly, a float would be converted
      // and lose its fraction, 12.75 becoming 12, so it goes through CL_FloatResult.
      return CL_FloatResult(CM_DistanceToModel(ARG_VEC(1, "DISTANCE"), ARG_INT(2)));

    // Sound
    case CG_TRAP_START_SOUND:
      S_StartSound(ARG_BOUNDS(1, "SOUND"), ARG_INT(2), ARG_INT(3), ARG_INT(4));
      return 0;
    case CG_TRAP_START_SOUND_IGNORING_MUTE:
      S_StartSoundIgnoringMute(ARG_BOUNDS(1, "SOUND"), ARG_INT(2), ARG_INT(3), ARG_INT(4));
      return 0;
    case CG_TRAP_START_LOCAL_SOUND:
      S_StartLocalSound(ARG_INT(1), ARG_INT(2));
      return 0;
    case CG_TRAP_CLEAR_LOOPING_SOUNDS:
      S_ClearLoopingSounds(ARG_INT(1) != 0);
      return 0;
    // These numbers do nothing but are still accepted. Without the cases a module that uses one
    // would reach the error at the end and be dropped.
    case CG_TRAP_RESERVED303:
    case CG_TRAP_RESERVED307:
    case CG_TRAP_RESERVED315:
    case CG_TRAP_RESERVED316:
      return 0;
    case CG_TRAP_ADD_LOOPING_SOUND:
      S_AddLoopingSound(ARG_INT(1), ARG_VEC(2, "SOUND"), ARG_BOUNDS(3, "SOUND"), ARG_INT(4));
      return 0;
    case CG_TRAP_ADD_PERSISTENT_LOOPING_SOUND:
      S_AddPersistentLoopingSound(ARG_INT(1), ARG_VEC(2, "SOUND"), ARG_BOUNDS(3, "SOUND"), ARG_INT(4));
      return 0;
    case CG_TRAP_STOP_LOOPING_SOUND:
      S_StopLoopingSound(ARG_INT(1));
      return 0;
    case CG_TRAP_UPDATE_ENTITY_SOUND_POSITION:
      S_UpdateEntityPosition(ARG_INT(1), ARG_VEC(2, "SOUND"));
      return 0;
    case CG_TRAP_UNUSED_SOUND_QUERY:
      return S_UnusedSoundQuery(ARG_INT(1));
    case CG_TRAP_GET_SOUND_LENGTH:
      return S_SoundLength(ARG_INT(1));
    case CG_TRAP_GET_SOUND_TIME:
      return S_SoundTime();
    case CG_TRAP_RESPATIALIZE: {
      // The axis is three vectors in a row, 3 * 12 = 36 bytes, and is checked as one block.
      // Checking the first vector alone would leave the other two outside the test.
      const vec3_t *axis = (const vec3_t *)CL_ArgRecord(args[3], 3 * sizeof(vec3_t), "SOUND");
      if (!axis) Com_Error(ERR_DROP, "SOUND: null axis");
      S_Respatialize(ARG_INT(1), ARG_VEC(2, "SOUND"), axis, ARG_INT(4));
      return 0;
    }
    case CG_TRAP_REGISTER_SOUND:
      return S_RegisterSound(ARG_STR(1), ARG_INT(2) != 0);
    case CG_TRAP_START_BACKGROUND_TRACK:
      S_StartBackgroundTrack(ARG_STR(1), ARG_STR(2));
      return 0;
    case CG_TRAP_STOP_BACKGROUND_TRACK:
      S_StopBackgroundTrack();
      return 0;
    case CG_TRAP_GET_SOUND_DURATION:
      return S_SoundDuration(ARG_INT(1));

    // Renderer
    case CG_TRAP_MARK_FRAGMENTS:
      // Each array is paired with the argument that holds its count: 1 for the points, 4 for the
      // output points and 6 for the fragments. Argument 4 counts whole vectors although the
      // pointer is to floats, so a count of 128 needs 128 * 12 = 1536 bytes.
      return RE(MarkFragments)(ARG_INT(1), (const vec3_t *)CL_ArgArray(args[2], args[1], sizeof(vec3_t), "MARKS"),
                               ARG_VEC(3, "MARKS"), ARG_INT(4),
                               (float *)CL_ArgArray(args[5], args[4], sizeof(vec3_t), "MARKS"), ARG_INT(6),
                               (struct markFragment_t *)CL_ArgArray(args[7], args[6], REF_MARKFRAGMENT_BYTES, "MARKS"));
    // The slots without a name take records only the renderer knows: their
    // addresses are translated, never sized.
    case CG_TRAP_RENDERER_SLOT41:
      RE(Slot41)(ARG_INT(1), ARG_INT(2), ARG_PTR(3), ARG_PTR(4), ARG_PTR(5), ARG_INT(6), ARG_INT(7));
      return 0;
    case CG_TRAP_RENDERER_SLOT42:
      RE(Slot42)();
      return 0;
    case CG_TRAP_LOAD_WORLD_MAP:
      // The visibility data comes from the collision side and is handed over before the world is
      // loaded, so that the renderer has it during the load. A module should therefore load the
      // collision map first.
      RE(SetWorldVisData)(CM_ClusterPVS(-1));
      RE(LoadWorldMap)(ARG_STR(1));
      return 0;
    case CG_TRAP_RENDERER_SLOT2:
      return RE(Slot02)(ARG_STR(1));
    case CG_TRAP_RENDERER_SLOT3:
      return RE(Slot03)(ARG_STR(1));
    case CG_TRAP_RENDERER_SLOT14:
      return RE(Slot14)(ARG_INT(1), ARG_PTR(2), ARG_PTR(3));
    case CG_TRAP_RENDERER_SLOT15:
      return RE(Slot15)(ARG_INT(1), ARG_INT(2), ARG_INT(3));
    case CG_TRAP_REGISTER_SHADER:
      return RE(RegisterShader)(ARG_STR(1), ARG_INT(2));
    case CG_TRAP_REGISTER_FONT:
      RE(RegisterFontVM)(ARG_STR(1), (const char *)ARG_PTR(2), ARG_INT(3),
                         (struct fontMetrics_t *)CL_ArgRecord(args[4], REF_FONTMETRICS_BYTES, "FONT"));
      return 0;
    case CG_TRAP_CLEAR_SCENE:
      RE(ClearScene)();
      return 0;
    case CG_TRAP_ADD_REF_ENTITY_TO_SCENE:
      // The size checked is the constant REF_ENTITY_BYTES, as with the other REF_ sizes here. They
      // must match the renderer's own layouts: if a structure grew and its constant did not, the
      // renderer would reach beyond the range that was checked.
      RE(AddRefEntityToScene)((const struct refEntity_t *)CL_ArgRecord(args[1], REF_ENTITY_BYTES, "REFENTITY"));
      return 0;
    case CG_TRAP_ADD_POLY_TO_SCENE:
      RE(AddPolyToScene)(ARG_INT(1), ARG_INT(2),
                         (const struct polyVert_t *)CL_ArgArray(args[3], args[2], REF_POLYVERT_BYTES, "POLY"));
      return 0;
    case CG_TRAP_ADD_POLYS_TO_SCENE:
      // The vertices of all polygons lie in one array, so its length is vertices per polygon times
      // polygons: 4 and 10 make 40 elements. The cast comes before the multiplication so that,
      // where intptr_t has 64 bits, a product such as 65536 * 65536 does not wrap to 0 and pass
      // the check.
      RE(AddPolysToScene)(
          ARG_INT(1), ARG_INT(2),
          (const struct polyVert_t *)CL_ArgArray(args[3], (intptr_t)ARG_INT(2) * ARG_INT(4), REF_POLYVERT_BYTES, "POLY"),
          ARG_INT(4));
      return 0;
    case CG_TRAP_RENDERER_SLOT49:
      RE(Slot49)(ARG_PTR(1));
      return 0;
    case CG_TRAP_ADD_LIGHT_TO_SCENE:
      RE(AddLightToScene)(ARG_VEC(1, "LIGHT"), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5), ARG_FLOAT(6),
                          ARG_INT(7), ARG_INT(8));
      return 0;
    case CG_TRAP_RENDERER_SLOT24:
      RE(Slot24)(ARG_VEC(1, "LIGHT"), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5));
      return 0;
    case CG_TRAP_RENDERER_SLOT25:
      RE(Slot25)(ARG_VEC(1, "LIGHT"), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5), ARG_INT(6), ARG_INT(7));
      return 0;
    case CG_TRAP_RENDERER_SLOT26:
      RE(Slot26)(ARG_INT(1), ARG_INT(2), ARG_INT(3), ARG_FLOAT(4), ARG_FLOAT(5), ARG_FLOAT(6), ARG_FLOAT(7));
      return 0;
    case CG_TRAP_RENDERER_SLOT50:
      RE(Slot50)(ARG_INT(1), ARG_INT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5), ARG_FLOAT(6));
      return 0;
    case CG_TRAP_RENDER_SCENE:
      RE(RenderScene)((const struct refdef_t *)CL_ArgRecord(args[1], REF_REFDEF_BYTES, "REFDEF"));
      return 0;
    case CG_TRAP_RENDERER_SLOT28:
      RE(Slot28)();
      return 0;
    case CG_TRAP_RENDERER_SLOT29:
      RE(Slot29)();
      return 0;
    case CG_TRAP_SET_COLOR:
      // Four floats, 16 bytes. Null is not an error here and goes on to the renderer, which the
      // console's drawing also gives null when it is done with a colour.
      RE(SetColor)((const float *)CL_ArgRecord(args[1], 4 * sizeof(float), "COLOR"));
      return 0;
    case CG_TRAP_SET_CLIP_REGION:
      RE(SetClipRegion)((const float *)CL_ArgRecord(args[1], 4 * sizeof(float), "CLIP"));
      return 0;
    case CG_TRAP_DRAW_STRETCH_PIC:
      RE(DrawStretchPic)(ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5), ARG_FLOAT(6),
                         ARG_FLOAT(7), ARG_FLOAT(8), ARG_INT(9));
      return 0;
    case CG_TRAP_DRAW_ROTATED_PIC:
      RE(DrawRotatedPic)(ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5), ARG_FLOAT(6),
                         ARG_FLOAT(7), ARG_FLOAT(8), ARG_INT(9), ARG_FLOAT(10));
      return 0;
    case CG_TRAP_DRAW_GRADIENT_PIC:
      RE(DrawGradientPic)(ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5), ARG_FLOAT(6),
                          ARG_FLOAT(7), ARG_FLOAT(8), ARG_INT(9),
                          (const float *)CL_ArgRecord(args[10], 4 * sizeof(float), "COLOR"), ARG_INT(11));
      return 0;
    case CG_TRAP_ADD2_DPOLYS:
      // Here the array comes before its count, the reverse of the two polygon calls above, so
      // args[1] is checked against args[2].
      RE(Add2DPolys)((struct polyVert2D_t *)CL_ArgArray(args[1], args[2], REF_POLYVERT2D_BYTES, "POLY"), ARG_INT(2),
                     ARG_INT(3));
      return 0;
    case CG_TRAP_MODEL_BOUNDS:
      RE(ModelBounds)(ARG_INT(1), ARG_BOUNDS(2, "BOUNDS"), ARG_BOUNDS(3, "BOUNDS"));
      return 0;
    case CG_TRAP_LERP_TAG:
      // The tag record is written and the entity is read, yet both need the full range check, each
      // with its own size. The renderer's result is passed back to the module.
      return RE(LerpTag)((struct orientation_t *)CL_ArgRecord(args[1], REF_ORIENTATION_BYTES, "TAG"),
                         (const struct refEntity_t *)CL_ArgRecord(args[2], REF_ENTITY_BYTES, "TAG"), ARG_STR(3),
                         ARG_INT(4));
    case CG_TRAP_REMAP_SHADER:
      RE(RemapShader)(ARG_STR(1), ARG_STR(2), ARG_STR(3));
      return 0;
    case CG_TRAP_GET_ENTITY_TOKEN:
      return RE(GetEntityToken)(ARG_BUF(1, args[2], "GETET"), ARG_INT(2));
    case CG_TRAP_RENDERER_SLOT51:
      return RE(Slot51)(ARG_PTR(1), ARG_PTR(2));
    case CG_TRAP_RENDERER_SLOT54:
      return RE(Slot54)(ARG_PTR(1), ARG_PTR(2));
    case CG_TRAP_RENDERER_SLOT55:
      RE(Slot55)(ARG_INT(1), ARG_INT(2), ARG_INT(3), ARG_INT(4), ARG_INT(5));
      return 0;
    case CG_TRAP_RENDERER_SLOT56:
      return RE(Slot56)(ARG_PTR(1));
    case CG_TRAP_RENDERER_SLOT57:
      RE(Slot57)();
      return 0;
    case CG_TRAP_LIGHT_FOR_POINT:
      return RE(LightForPoint)(ARG_VEC(1, "LIGHT"), ARG_BOUNDS(2, "LIGHT"), ARG_BOUNDS(3, "LIGHT"),
                               ARG_BOUNDS(4, "LIGHT"));
    case CG_TRAP_REGISTER_ANIMATION:
      return RE(RegisterAnimation)(ARG_STR(1));
    case CG_TRAP_RENDERER_SLOT60:
      return RE(Slot60)(ARG_PTR(1), ARG_INT(2), ARG_INT(3));
    case CG_TRAP_BUILD_SKELETON:
      return RE(BuildSkeleton)((struct refSkeleton_t *)CL_ArgRecord(args[1], REF_SKELETON_BYTES, "SKELETON"),
                               ARG_INT(2), ARG_INT(3), ARG_INT(4), ARG_FLOAT(5), ARG_INT(6));
    case CG_TRAP_BLEND_SKELETON:
      // Both skeletons are checked for the full record size, the one that is changed and the one
      // that is read.
      return RE(BlendSkeleton)((struct refSkeleton_t *)CL_ArgRecord(args[1], REF_SKELETON_BYTES, "SKELETON"),
                               (const struct refSkeleton_t *)CL_ArgRecord(args[2], REF_SKELETON_BYTES, "SKELETON"),
                               ARG_FLOAT(3));
    case CG_TRAP_BONE_INDEX:
      return RE(BoneIndex)(ARG_INT(1), ARG_STR(2));
    case CG_TRAP_ANIM_NUM_FRAMES:
      return RE(AnimNumFrames)(ARG_INT(1));
    case CG_TRAP_ANIM_FRAME_RATE:
      return RE(AnimFrameRate)(ARG_INT(1));
    case CG_TRAP_GLYPH_FROM_TEXT:
      RE(GlyphFromTextVM)(ARG_INT(1), ARG_STR(2), ARG_REC(3, glyphInfo_t, "GLYPH"));
      return 0;
    case CG_TRAP_GLYPH_FROM_CHAR:
      RE(GlyphFromCharVM)(ARG_INT(1), ARG_INT(2), ARG_REC(3, glyphInfo_t, "GLYPH"));
      return 0;
    case CG_TRAP_UNREGISTER_FONT:
      RE(UnregisterFontVM)(ARG_INT(1));
      return 0;
    case CG_TRAP_RENDERER_SLOT52:
      return RE(Slot52)(ARG_PTR(1), ARG_PTR(2));
    case CG_TRAP_RENDERER_SLOT66:
      return RE(Slot66)();
    case CG_TRAP_RENDERER_SLOT67:
      RE(Slot67)(ARG_INT(1), ARG_PTR(2), ARG_FLOAT(3), ARG_FLOAT(4));
      return 0;
    case CG_TRAP_RENDERER_SLOT68:
      return CL_FloatResult(RE(Slot68)(ARG_INT(1)));
    case CG_TRAP_RENDERER_SLOT69:
      RE(Slot69)(ARG_INT(1));
      return 0;
    case CG_TRAP_RENDERER_SLOT70:
      RE(Slot70)(ARG_INT(1), ARG_INT(2));
      return 0;
    case CG_TRAP_RENDERER_SLOT71:
      RE(Slot71)(ARG_INT(1));
      return 0;
    case CG_TRAP_RENDERER_SLOT72:
      RE(Slot72)(ARG_INT(1), ARG_INT(2), ARG_INT(3), ARG_INT(4));
      return 0;
    case CG_TRAP_GET_RENDERER_CONFIG: {
      glconfig_t *config = ARG_REC(1, glconfig_t, "GLCONFIG");
      // The module gets a copy of the whole record, not a view of it. If the configuration changes
      // later, it has to ask again to see the new values.
      if (config) *config = cls.glconfig;
      return 0;
    }

    // Client state, keys, cinematics and the ui
    case CG_TRAP_GET_GAME_STATE: {
      gameState_t *gs = ARG_REC(1, gameState_t, "GAMESTATE");
      // The entire game state is copied, so the module's record must have the same layout and size
      // as gameState_t here.
      if (gs) *gs = cl.gameState;
      return 0;
    }
    case CG_TRAP_GET_CURRENT_SNAPSHOT_NUMBER: {
      int32_t *number = ARG_REC(1, int32_t, "SNAPNUM"), *time = ARG_REC(2, int32_t, "SNAPNUM");
      // The two values belong to the same snapshot, cl.snap. Either address may be null when the
      // module wants just the other.
      if (number) *number = cl.snap.messageNum;
      if (time) *time = cl.snap.serverTime;
      return 0;
    }
    case CG_TRAP_GET_SNAPSHOT: {
      snapshot_t *snapshot = ARG_REC(2, snapshot_t, "SNAPSHOT");
      // CL_GetSnapshot gets a record it can fill without testing it. Its own result is returned,
      // so the module learns from it how the request went.
      if (!snapshot) Com_Error(ERR_DROP, "SNAPSHOT: null record");
      return CL_GetSnapshot(ARG_INT(1), snapshot);
    }
    case CG_TRAP_GET_SERVER_COMMAND:
      return CL_GetServerCommand(ARG_INT(1));
    case CG_TRAP_GET_CURRENT_CMD_NUMBER:
      return cl.cmdNumber;
    case CG_TRAP_GET_USERCMD: {
      usercmd_t *cmd = ARG_REC(2, usercmd_t, "USERCMD");
      // As with snapshots, the record is required and the result of the lookup is what the module
      // receives.
      if (!cmd) Com_Error(ERR_DROP, "USERCMD: null record");
      return CL_GetUserCmd(ARG_INT(1), cmd);
    }
    case CG_TRAP_SET_USER_CMD_VALUE:
      CL_SetUserCmdValue(ARG_INT(1), ARG_INT(2), ARG_FLOAT(3), ARG_INT(4));
      return 0;
    case CG_TRAP_RESERVED357:
    case CG_TRAP_RESERVED382:
    case CG_TRAP_RESERVED391:
      return 0;
    case CG_TRAP_IS_KEY_DOWN:
      return Key_DownState(ARG_INT(1));
    case CG_TRAP_GET_KEY_CATCHER:
      return cls.keyCatchers;
    case CG_TRAP_SET_KEY_CATCHER:
      CL_SetKeyCatcher(ARG_INT(1));
      return 0;
    case CG_TRAP_GET_KEY_FOR_BINDING:
      return Key_FindBoundKey(ARG_STR(1), 0);
    case CG_TRAP_GET_OVERSTRIKE_MODE:
      return Key_GetOverstrike();
    case CG_TRAP_SET_OVERSTRIKE_MODE:
      Key_SetOverstrike(ARG_INT(1) != 0);
      return 0;
    case CG_TRAP_PLAY_CINEMATIC:
      return SCR_PlayCinematic(ARG_STR(1), ARG_INT(2), ARG_INT(3), ARG_INT(4), ARG_INT(5), ARG_INT(6));
    case CG_TRAP_STOP_CINEMATIC:
      return CIN_StopCinematic(ARG_INT(1));
    case CG_TRAP_RUN_CINEMATIC:
      return CIN_RunCinematic(ARG_INT(1));
    case CG_TRAP_DRAW_CINEMATIC:
      CIN_DrawCinematic(ARG_INT(1));
      return 0;
    case CG_TRAP_SET_CINEMATIC_EXTENTS:
      CIN_SetExtents(ARG_INT(1), ARG_INT(2), ARG_INT(3), ARG_INT(4), ARG_INT(5));
      return 0;
    case CG_TRAP_OPEN_UIMENU:
      CL_OpenUIMenu(ARG_INT(1));
      return 0;
    case CG_TRAP_GET_KEY_BINDING:
      // The buffer is argument 3 and its size argument 4, because the first two select the
      // binding.
      CL_GetKeyBinding(ARG_INT(1), ARG_INT(2), ARG_BUF(3, args[4], "KEYGBB"), ARG_INT(4));
      return 0;
    case CG_TRAP_SET_KEY_BINDING:
      Key_StoreBinding(ARG_INT(1), ARG_INT(2), ARG_STR(3));
      return 0;
    case CG_TRAP_GET_KEY_NAME:
      CL_GetKeyName(ARG_INT(1), ARG_BUF(2, args[3], "KEYNTSB"), ARG_INT(3));
      return 0;
    case CG_TRAP_GET_DEMO_NAME:
      CL_DemoName(ARG_BUF(1, args[2], "GETDM"), ARG_INT(2));
      return 0;
    case CG_TRAP_COMPLETE_CALLBACK:
      CL_CgameCompletionCandidate(ARG_STR(1));
      return 0;
    case CG_TRAP_REGISTER_BUTTON_COMMANDS:
      CL_RegisterModuleButtons(ARG_STR(1));
      return 0;
    case CG_TRAP_GET_CLIPBOARD_DATA:
      CL_GetClipboardData(ARG_BUF(1, args[2], "GETCLIP"), ARG_INT(2), ARG_INT(3));
      return 0;
    case CG_TRAP_SET_BINDING_TEAM:
      CL_SetBindingTeam(ARG_INT(1));
      return 0;
    default:
      break;
  }
  // Reached through the default case alone. The number is cast to long to match the format, since
  // intptr_t is a different type on some platforms. No return follows, as the error does not come
  // back.
  Com_Error(ERR_DROP, "Bad cgame system trap: %ld", (long)args[0]);
}

// The cgame's way into the shared dispatcher. The module's identity is fixed here and not read
// from args, so a module cannot claim the files of the other one.
intptr_t CL_DispatchCgameCall(intptr_t *args) { return CL_DispatchModuleCall(args, CL_MODULE_CGAME); }
