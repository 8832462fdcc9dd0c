// The ui module's system calls 256..371. Most do what a cgame call does and run
// through the cgame's dispatcher under its number, with the ui's own files; the
// rest serve the ui alone: the client state, the server lists and their cache,
// the news, the configstrings. 256 and 257 are error and print here, the other
// way round from the cgame's table.
#include "client/cl_calls.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/translate.h"
#include "common/util.h"
#include "common/vm.h"

#define UI_SYSCALL_COUNT (UI_SYSCALL_LAST - UI_SYSCALL_FIRST + 1)

// The ui's calls that are a cgame call, with that call's number.
static const struct {
  int ui, cgame;
} cl_uiSharedCalls[] = {
    {UI_TRAP_PRINT, CG_TRAP_PRINT},
    {UI_TRAP_MILLISECONDS, CG_TRAP_MILLISECONDS},
    {UI_TRAP_REGISTER_CVAR, CG_TRAP_REGISTER_CVAR},
    {UI_TRAP_UPDATE_CVAR, CG_TRAP_UPDATE_CVAR},
    {UI_TRAP_SET_CVAR, CG_TRAP_SET_CVAR},
    {UI_TRAP_GET_CVAR_STRING, CG_TRAP_GET_CVAR_STRING},
    {UI_TRAP_GET_LATCHED_CVAR_STRING, CG_TRAP_GET_LATCHED_CVAR_STRING},
    {UI_TRAP_ARGC, CG_TRAP_ARGC},
    {UI_TRAP_ARGV, CG_TRAP_ARGV},
    {UI_TRAP_OPEN_FILE, CG_TRAP_OPEN_FILE},
    {UI_TRAP_READ_FILE, CG_TRAP_READ_FILE},
    {UI_TRAP_CLOSE_FILE, CG_TRAP_CLOSE_FILE},
    {UI_TRAP_DELETE_FILE, CG_TRAP_DELETE_FILE},
    {UI_TRAP_LIST_FILES, CG_TRAP_LIST_FILES},
    {UI_TRAP_SEEK_FILE, CG_TRAP_SEEK_FILE},
    {UI_TRAP_RENDERER_SLOT2, CG_TRAP_RENDERER_SLOT2},
    {UI_TRAP_RENDERER_SLOT3, CG_TRAP_RENDERER_SLOT3},
    {UI_TRAP_REGISTER_SHADER, CG_TRAP_REGISTER_SHADER},
    {UI_TRAP_CLEAR_SCENE, CG_TRAP_CLEAR_SCENE},
    {UI_TRAP_ADD_REF_ENTITY_TO_SCENE, CG_TRAP_ADD_REF_ENTITY_TO_SCENE},
    {UI_TRAP_ADD_POLY_TO_SCENE, CG_TRAP_ADD_POLY_TO_SCENE},
    {UI_TRAP_ADD_POLYS_TO_SCENE, CG_TRAP_ADD_POLYS_TO_SCENE},
    {UI_TRAP_ADD_LIGHT_TO_SCENE, CG_TRAP_ADD_LIGHT_TO_SCENE},
    {UI_TRAP_RENDERER_SLOT25, CG_TRAP_RENDERER_SLOT25},
    {UI_TRAP_RENDER_SCENE, CG_TRAP_RENDER_SCENE},
    {UI_TRAP_SET_COLOR, CG_TRAP_SET_COLOR},
    {UI_TRAP_SET_CLIP_REGION, CG_TRAP_SET_CLIP_REGION},
    {UI_TRAP_ADD2_DPOLYS, CG_TRAP_ADD2_DPOLYS},
    {UI_TRAP_DRAW_STRETCH_PIC, CG_TRAP_DRAW_STRETCH_PIC},
    {UI_TRAP_DRAW_ROTATED_PIC, CG_TRAP_DRAW_ROTATED_PIC},
    {UI_TRAP_MODEL_BOUNDS, CG_TRAP_MODEL_BOUNDS},
    {UI_TRAP_UPDATE_SCREEN, CG_TRAP_UPDATE_SCREEN},
    {UI_TRAP_LERP_TAG, CG_TRAP_LERP_TAG},
    {UI_TRAP_REGISTER_SOUND, CG_TRAP_REGISTER_SOUND},
    {UI_TRAP_START_LOCAL_SOUND, CG_TRAP_START_LOCAL_SOUND},
    {UI_TRAP_GET_KEY_NAME, CG_TRAP_GET_KEY_NAME},
    {UI_TRAP_GET_KEY_BINDING, CG_TRAP_GET_KEY_BINDING},
    {UI_TRAP_SET_KEY_BINDING, CG_TRAP_SET_KEY_BINDING},
    {UI_TRAP_IS_KEY_DOWN, CG_TRAP_IS_KEY_DOWN},
    {UI_TRAP_GET_OVERSTRIKE_MODE, CG_TRAP_GET_OVERSTRIKE_MODE},
    {UI_TRAP_SET_OVERSTRIKE_MODE, CG_TRAP_SET_OVERSTRIKE_MODE},
    {UI_TRAP_GET_KEY_CATCHER, CG_TRAP_GET_KEY_CATCHER},
    {UI_TRAP_SET_KEY_CATCHER, CG_TRAP_SET_KEY_CATCHER},
    {UI_TRAP_GET_RENDERER_CONFIG, CG_TRAP_GET_RENDERER_CONFIG},
    {UI_TRAP_MEMORY_REMAINING, CG_TRAP_MEMORY_REMAINING},
    {UI_TRAP_REGISTER_FONT, CG_TRAP_REGISTER_FONT},
    {UI_TRAP_ADD_GLOBAL_DEFINE, CG_TRAP_ADD_GLOBAL_DEFINE},
    {UI_TRAP_LOAD_SCRIPT_SOURCE, CG_TRAP_LOAD_SCRIPT_SOURCE},
    {UI_TRAP_FREE_SCRIPT_SOURCE, CG_TRAP_FREE_SCRIPT_SOURCE},
    {UI_TRAP_READ_SCRIPT_TOKEN, CG_TRAP_READ_SCRIPT_TOKEN},
    {UI_TRAP_GET_SCRIPT_SOURCE_LINE, CG_TRAP_GET_SCRIPT_SOURCE_LINE},
    {UI_TRAP_STOP_BACKGROUND_TRACK, CG_TRAP_STOP_BACKGROUND_TRACK},
    {UI_TRAP_START_BACKGROUND_TRACK, CG_TRAP_START_BACKGROUND_TRACK},
    {UI_TRAP_REAL_TIME, CG_TRAP_REAL_TIME},
    {UI_TRAP_STOP_CINEMATIC, CG_TRAP_STOP_CINEMATIC},
    {UI_TRAP_RUN_CINEMATIC, CG_TRAP_RUN_CINEMATIC},
    {UI_TRAP_DRAW_CINEMATIC, CG_TRAP_DRAW_CINEMATIC},
    {UI_TRAP_SET_CINEMATIC_EXTENTS, CG_TRAP_SET_CINEMATIC_EXTENTS},
    {UI_TRAP_REMAP_SHADER, CG_TRAP_REMAP_SHADER},
    {UI_TRAP_GET_HUNK_USAGE, CG_TRAP_GET_HUNK_USAGE},
    {UI_TRAP_QUOTE_STRING, CG_TRAP_QUOTE_STRING},
    {UI_TRAP_REGISTER_ANIMATION, CG_TRAP_REGISTER_ANIMATION},
    {UI_TRAP_BUILD_SKELETON, CG_TRAP_BUILD_SKELETON},
    {UI_TRAP_BLEND_SKELETON, CG_TRAP_BLEND_SKELETON},
    {UI_TRAP_BONE_INDEX, CG_TRAP_BONE_INDEX},
    {UI_TRAP_ANIM_NUM_FRAMES, CG_TRAP_ANIM_NUM_FRAMES},
    {UI_TRAP_ANIM_FRAME_RATE, CG_TRAP_ANIM_FRAME_RATE},
    {UI_TRAP_GLYPH_FROM_TEXT, CG_TRAP_GLYPH_FROM_TEXT},
    {UI_TRAP_GLYPH_FROM_CHAR, CG_TRAP_GLYPH_FROM_CHAR},
    {UI_TRAP_UNREGISTER_FONT, CG_TRAP_UNREGISTER_FONT},
};

// The cgame number of ui call `number`, or 0 when the ui serves it itself.
static int CL_UISharedCall(intptr_t number) {
  static int table[UI_SYSCALL_COUNT];
  static bool built;
  if (!built) {
    for (const auto &c : cl_uiSharedCalls) table[c.ui - UI_SYSCALL_FIRST] = c.cgame;
    built = true;
  }
  return table[number - UI_SYSCALL_FIRST];
}

// The commands that stop or restart the ui or the cgame, themselves or with the
// client, the level or the process.
static const char *const cl_moduleStoppingCommands[] = {
    "cinematic", "connect", "demo",        "devmap",      "disconnect", "killserver",
    "map",       "quit",    "reconnect",   "snd_restart", "ui_restart", "vid_restart",
};

// Whether the command line would stop a module, read as it would run ($cvar$
// substituted).
static bool CL_StopsAModule(const char *text) {
  Cmd_TokenizeStringEx(text, true);
  for (const char *name : cl_moduleStoppingCommands) {
    if (!Zu_stricmp(Cmd_Argv(0), name)) return true;
  }
  return false;
}

static void CL_UIExecuteText(int when, const char *text) {
  // An unknown value would stop the engine; it is the module's error.
  if (when != EXEC_NOW && when != EXEC_INSERT && when != EXEC_APPEND) {
    Com_Error(ERR_DROP, "Cbuf_ExecuteText: bad exec_when %i", when);
  }
  // Run now, a command that stops a module would free the ui (or the cgame that
  // called it) while its code is still running: it runs from the front of the
  // buffer instead, as soon as the call is over. For the same reason the buffer
  // itself is never run from inside a call: it runs in the frame as always.
  if (when == EXEC_NOW) {
    if (!text[0]) return;
    if (CL_StopsAModule(text)) {
      Com_DPrintf("EXEC_NOW %s from the ui runs after its call\n", text);
      when = EXEC_INSERT;
    }
  }
  Cbuf_ExecuteText(when, text);
}

intptr_t CL_DispatchUICall(intptr_t *args) {
  // Numbers below 256 wrap round to large indexes too.
  if ((uintptr_t)(args[0] - UI_SYSCALL_FIRST) >= UI_SYSCALL_COUNT) {
    Com_Error(ERR_DROP, "Bad UI system trap: %ld", (long)args[0]);
  }
  if (int cgame = CL_UISharedCall(args[0])) {
    const intptr_t number = args[0];
    args[0] = cgame;  // the caller's own copy of the arguments
    intptr_t result = CL_DispatchModuleCall(args, CL_MODULE_UI);
    args[0] = number;
    return result;
  }
  switch (args[0]) {
    case UI_TRAP_ERROR:
      Com_Error(ERR_DROP, "%s", ARG_STR(1));
    case UI_TRAP_GET_CVAR_VALUE:
      return CL_FloatResult(Cvar_GetValue(ARG_STR(1)));
    case UI_TRAP_SET_CVAR_VALUE:
      if (CL_ModuleMaySetCvar(ARG_STR(1))) Cvar_SetValue(ARG_STR(1), ARG_FLOAT(2));
      return 0;
    case UI_TRAP_RESET_CVAR:
      if (CL_ModuleMaySetCvar(ARG_STR(1))) Cvar_Reset(ARG_STR(1));
      return 0;
    case UI_TRAP_CREATE_CVAR:
      Cvar_Register(nullptr, ARG_STR(1), ARG_STR(2), Cvar_ModuleFlags(ARG_STR(1), ARG_INT(3)));
      return 0;
    case UI_TRAP_GET_CVAR_INFO_STRING:
      Cvar_InfoStringBuffer(ARG_INT(1), ARG_BUF(2, args[3], "CVARISB"), ARG_INT(3));
      return 0;
    case UI_TRAP_EXECUTE_COMMAND_TEXT:
      CL_UIExecuteText(ARG_INT(1), ARG_STR(2));
      return 0;
    case UI_TRAP_ADD_COMMAND:
      // No handler: the command reaches the ui through CL_UICommand.
      Cmd_AddCommand(ARG_STR(1), nullptr);
      return 0;
    case UI_TRAP_WRITE_FILE:
      FS_Write(ARG_BUF(1, args[2], "FSWRITE"), ARG_INT(2), CL_ModuleFile(CL_MODULE_UI, ARG_INT(3)));
      return 0;
    case UI_TRAP_RESERVED300:
    case UI_TRAP_RESERVED301:
      return 0;
    case UI_TRAP_CLEAR_KEY_STATES:
      Key_ReleaseAll();
      return 0;
    case UI_TRAP_GET_CLIPBOARD_DATA:
      CL_GetClipboardData(ARG_BUF(1, args[2], "UIGCD"), ARG_INT(2), ARG_INT(3));
      return 0;
    case UI_TRAP_GET_CLIENT_STATE: {
      uiClientState_t *state = ARG_REC(1, uiClientState_t, "CLIENTSTATE");
      if (!state) Com_Error(ERR_DROP, "CLIENTSTATE: null record");
      CL_GetClientState(state);
      return 0;
    }
    case UI_TRAP_GET_CONFIGSTRING:
      return CL_GetConfigstring(ARG_INT(1), ARG_BUF(2, args[3], "UIGCS"), ARG_INT(3));

    // The server lists, their pings and their cache
    case UI_TRAP_LOAD_SERVER_CACHE:
      CL_LoadServerCache();
      return 0;
    case UI_TRAP_SAVE_SERVER_CACHE:
      CL_SaveServerCache();
      return 0;
    case UI_TRAP_ADD_SERVER:
      return CL_AddServer(ARG_INT(1), ARG_STR(2), ARG_STR(3));
    case UI_TRAP_REMOVE_SERVER:
      CL_RemoveServer(ARG_INT(1), ARG_STR(2));
      return 0;
    case UI_TRAP_GET_PING_QUEUE_COUNT:
      return CL_GetPingQueueCount();
    case UI_TRAP_CLEAR_PING:
      CL_ClearPing(ARG_INT(1));
      return 0;
    case UI_TRAP_GET_PING: {
      char *buffer = ARG_BUF(2, args[3], "UILANGP");
      int32_t *out = ARG_REC(4, int32_t, "UILANGP");
      int pingTime = 0;
      CL_GetPing(ARG_INT(1), buffer, ARG_INT(3), &pingTime);
      if (out) *out = pingTime;
      return 0;
    }
    case UI_TRAP_GET_PING_INFO:
      CL_GetPingInfo(ARG_INT(1), ARG_BUF(2, args[3], "UILANGPI"), ARG_INT(3));
      return 0;
    case UI_TRAP_GET_SERVER_COUNT:
      return CL_GetServerCount(ARG_INT(1));
    case UI_TRAP_GET_SERVER_ADDRESS_STRING:
      CL_GetServerAddressString(ARG_INT(1), ARG_INT(2), ARG_BUF(3, args[4], "UILANGSAS"), ARG_INT(4));
      return 0;
    case UI_TRAP_GET_SERVER_INFO:
      CL_GetServerInfo(ARG_INT(1), ARG_INT(2), ARG_BUF(3, args[4], "UILANGSI"), ARG_INT(4));
      return 0;
    case UI_TRAP_GET_SERVER_PING:
      return CL_GetServerPing(ARG_INT(1), ARG_INT(2));
    case UI_TRAP_MARK_SERVER_VISIBLE:
      CL_MarkServerVisible(ARG_INT(1), ARG_INT(2), ARG_INT(3) != 0);
      return 0;
    case UI_TRAP_IS_SERVER_VISIBLE:
      return CL_IsServerVisible(ARG_INT(1), ARG_INT(2));
    case UI_TRAP_UPDATE_VISIBLE_PINGS:
      return CL_UpdateVisiblePings(ARG_INT(1));
    case UI_TRAP_RESET_SERVER_PINGS:
      CL_ResetServerPings(ARG_INT(1));
      return 0;
    case UI_TRAP_GET_SERVER_STATUS:
      // No address (not an empty one) forgets every query.
      return CL_QueryServerStatus((const char *)ARG_PTR(1), ARG_BUF(2, args[3], "UILANGSS"), ARG_INT(3));
    case UI_TRAP_IS_SERVER_FAVORITE:
      return CL_IsServerFavorite(ARG_INT(1), ARG_INT(2));
    case UI_TRAP_GET_NEWS:
      return CL_GetNews(ARG_INT(1));
    case UI_TRAP_COMPARE_SERVERS:
      return CL_CompareServers(ARG_INT(1), ARG_INT(2), ARG_INT(3), ARG_INT(4), ARG_INT(5));

    case UI_TRAP_PLAY_CINEMATIC:
      Com_DPrintf("UI_CIN_PlayCinematic\n");
      return SCR_PlayCinematic(ARG_STR(1), ARG_INT(2), ARG_INT(3), ARG_INT(4), ARG_INT(5), ARG_INT(6));
    case UI_TRAP_GETTEXT:
      Zu_strncpyz(ARG_BUF(1, args[3], "UIGETTEXT"), Trans_TranslateGame(ARG_STR(2)), ARG_INT(3));
      return 0;
    case UI_TRAP_PGETTEXT:
      Zu_strncpyz(ARG_BUF(1, args[4], "UIPGETTEXT"), Trans_TranslateGameContext(ARG_STR(2), ARG_STR(3)),
                  ARG_INT(4));
      return 0;
    case UI_TRAP_NGETTEXT:
      Zu_strncpyz(ARG_BUF(1, args[5], "UIGETTEXTP"), Trans_TranslateGamePlural(ARG_STR(2), ARG_STR(3), ARG_INT(4)),
                  ARG_INT(5));
      return 0;
    default:
      break;
  }
  Com_Error(ERR_DROP, "Bad UI system trap: %ld", (long)args[0]);
}
