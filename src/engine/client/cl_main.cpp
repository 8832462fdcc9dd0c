// The client's spine: its three state records, start-up, the frame, the ring of
// reliable commands every other part sends through, disconnecting and shutdown.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/translate.h"
#include "common/util.h"
#include "common/vm.h"
#include "zu_info.h"

// Cvars and console commands are registered from two tables in CL_Init, and CL_Shutdown takes the
// commands out again through the same table. In between, CL_Frame advances the clock, queues
// changed userinfo, checks for a timeout, and then lets sending, game time, screen, sound and
// console run on that new time. Commands for the server go into a ring in clc that CL_Disconnect
// uses one last time before wiping the connection. The cvar cl_running gates the frame, the
// disconnect and the shutdown, so it must be set after start-up and cleared only once teardown is
// done.
clientRuntime_t cls;
// Lives as long as one connection: CL_Disconnect zeroes it whole, so files and recordings it
// refers to have to be closed before that.
serverLink_t clc;
// Lives as long as one level. CL_ClearLevel zeroes it at start-up and on each disconnect, which
// also resets the count of late frames.
clientLevel_t cl;

// All null until CL_Init fills them. Code that may run earlier has to test the pointer first, as
// CL_Frame and CL_Disconnect do with cl_running.
cvar_t *cl_timeout, *cl_noprint, *cl_showServerCommands, *cl_showSend, *cl_shownet, *cl_shownuments,
    *cl_showTimeDelta, *cl_timeNudge, *cl_freezeDemo, *cl_rconPassword, *cl_rconAddress, *cl_activeAction,
    *cl_maxPing, *cl_serverStatusResendTime, *cl_motd, *cl_motdString, *cl_gamename, *cl_packetloss,
    *cl_packetdelay, *cl_profile, *cl_defaultProfile, *p_team, *cl_name, *cl_rate, *cl_snaps, *cl_password,
    *cg_viewsize, *cl_renderer, *r_inGameVideo, *cl_autorecord, *cl_timedemo, *cl_demorecording,
    *cl_demofilename, *cl_demooffset, *cl_wavefilerecord, *cl_waverecording, *cl_wavefilename, *cl_waveoffset,
    *cl_forceavidemo, *cl_aviFrameRate, *cl_aviMotionJpeg, *cl_allowDownload, *cl_wwwDownload, *cl_voip,
    *cl_voipSend, *cl_voipSendTarget, *cl_voipGainDuringCapture, *cl_voipCaptureMult, *cl_voipUseVAD,
    *cl_voipVADThreshold, *cl_voipShowMeter, *cl_voipShowSender, *cl_yawspeed, *cl_pitchspeed,
    *cl_anglespeedkey, *cl_maxpackets, *cl_packetdup, *cl_run, *cl_sensitivity, *cl_mouseAccel,
    *cl_mouseAccelStyle, *cl_mouseAccelOffset, *cl_showMouseRate, *cl_freelook, *cl_doubletapdelay, *m_pitch,
    *m_yaw, *m_forward, *m_side, *m_filter, *j_pitch, *j_yaw, *j_forward, *j_side, *j_up, *j_pitch_axis,
    *j_yaw_axis, *j_forward_axis, *j_side_axis, *j_up_axis, *in_xbox360ControllerAvailable, *cl_consoleKeys,
    *cl_consoleFont, *cl_consoleFontSize, *cl_consoleFontKerning, *cl_consoleCommand, *cl_altTab,
    *cl_allowPaste, *cl_logs, *cl_useMumble, *cl_mumbleScale, *cl_paused, *cl_running;

// One row of the registration table: CL_Init passes name, default and flags to Cvar_Get and stores
// the result through var.
typedef struct {
  // Address of the global pointer, not its value, because the pointer is still null when the table
  // is built.
  cvar_t **var;
  const char *name;
  const char *defaultValue;
  int flags;
} clientCvar_t;

// The console name may differ from the variable's: cl_name is "name" and cl_sensitivity is
// "sensitivity". Rows flagged CVAR_USERINFO are part of the string CL_CheckUserinfo sends to the
// server. cl_consoleKeys, cl_paused and cl_running are registered separately in CL_Init.
static const clientCvar_t cl_cvars[] = {
    {&cl_timeout, "cl_timeout", "200", 0},
    {&cl_noprint, "cl_noprint", "0", 0},
    {&cl_showServerCommands, "cl_showServerCommands", "0", 0},
    {&cl_showSend, "cl_showSend", "0", CVAR_TEMP},
    {&cl_shownet, "cl_shownet", "0", CVAR_TEMP},
    {&cl_shownuments, "cl_shownuments", "0", CVAR_TEMP},
    {&cl_showTimeDelta, "cl_showTimeDelta", "0", CVAR_TEMP},
    {&cl_timeNudge, "cl_timeNudge", "0", CVAR_TEMP},
    {&cl_freezeDemo, "cl_freezeDemo", "0", CVAR_TEMP},
    {&cl_rconPassword, "rconPassword", "", CVAR_TEMP},
    {&cl_rconAddress, "rconAddress", "", 0},
    {&cl_activeAction, "activeAction", "", CVAR_TEMP},
    {&cl_maxPing, "cl_maxPing", "800", CVAR_ARCHIVE},
    {&cl_serverStatusResendTime, "cl_serverStatusResendTime", "750", 0},
    {&cl_motd, "cl_motd", "1", 0},
    {&cl_motdString, "cl_motdString", "", CVAR_ROM},
    {&cl_gamename, "cl_gamename", "CINDERMARROW", CVAR_TEMP},
    {&cl_packetloss, "cl_packetloss", "0", CVAR_CHEAT},
    {&cl_packetdelay, "cl_packetdelay", "0", CVAR_CHEAT},
    {&cl_profile, "cl_profile", "", CVAR_ROM},
    {&cl_defaultProfile, "cl_defaultProfile", "", CVAR_ROM},
    {&p_team, "p_team", "0", CVAR_ROM},
    {&cl_name, "name", "UnnamedPlayer", CVAR_ARCHIVE | CVAR_USERINFO},
    {&cl_rate, "rate", "25000", CVAR_ARCHIVE | CVAR_USERINFO},
    {&cl_snaps, "snaps", "40", CVAR_ARCHIVE | CVAR_USERINFO},
    {&cl_password, "password", "", CVAR_USERINFO},
    {&cg_viewsize, "cg_viewsize", "100", CVAR_ARCHIVE},
    {&cl_renderer, "cl_renderer", "GL3,GL", CVAR_ARCHIVE | CVAR_LATCH},
    {&r_inGameVideo, "r_inGameVideo", "1", CVAR_ARCHIVE},
    {&cl_autorecord, "cl_autorecord", "0", CVAR_TEMP},
    {&cl_timedemo, "timedemo", "0", 0},
    {&cl_demorecording, "cl_demorecording", "0", CVAR_ROM},
    {&cl_demofilename, "cl_demofilename", "", CVAR_ROM},
    {&cl_demooffset, "cl_demooffset", "0", CVAR_ROM},
    {&cl_wavefilerecord, "cl_wavefilerecord", "0", CVAR_TEMP},
    {&cl_waverecording, "cl_waverecording", "0", CVAR_ROM},
    {&cl_wavefilename, "cl_wavefilename", "", CVAR_ROM},
    {&cl_waveoffset, "cl_waveoffset", "0", CVAR_ROM},
    {&cl_forceavidemo, "cl_forceavidemo", "0", 0},
    {&cl_aviFrameRate, "cl_aviFrameRate", "25", CVAR_ARCHIVE},
    {&cl_aviMotionJpeg, "cl_aviMotionJpeg", "1", CVAR_ARCHIVE},
    {&cl_allowDownload, "cl_allowDownload", "1", CVAR_ARCHIVE},
    {&cl_wwwDownload, "cl_wwwDownload", "1", CVAR_ARCHIVE | CVAR_USERINFO},
    {&cl_voip, "cl_voip", "1", CVAR_ARCHIVE | CVAR_USERINFO},
    {&cl_voipSend, "cl_voipSend", "0", 0},
    {&cl_voipSendTarget, "cl_voipSendTarget", "all", 0},
    {&cl_voipGainDuringCapture, "cl_voipGainDuringCapture", "0.2", CVAR_ARCHIVE},
    {&cl_voipCaptureMult, "cl_voipCaptureMult", "2.0", CVAR_ARCHIVE},
    {&cl_voipUseVAD, "cl_voipUseVAD", "0", CVAR_ARCHIVE},
    {&cl_voipVADThreshold, "cl_voipVADThreshold", "0.25", CVAR_ARCHIVE},
    {&cl_voipShowMeter, "cl_voipShowMeter", "1", CVAR_ARCHIVE},
    {&cl_voipShowSender, "cl_voipShowSender", "1", CVAR_ARCHIVE},
    {&cl_yawspeed, "cl_yawspeed", "140", CVAR_ARCHIVE},
    {&cl_pitchspeed, "cl_pitchspeed", "140", CVAR_ARCHIVE},
    {&cl_anglespeedkey, "cl_anglespeedkey", "1.5", 0},
    {&cl_maxpackets, "cl_maxpackets", "125", CVAR_ARCHIVE},
    {&cl_packetdup, "cl_packetdup", "1", CVAR_ARCHIVE},
    {&cl_run, "cl_run", "1", CVAR_ARCHIVE},
    {&cl_sensitivity, "sensitivity", "5", CVAR_ARCHIVE},
    {&cl_mouseAccel, "cl_mouseAccel", "0", CVAR_ARCHIVE},
    {&cl_mouseAccelStyle, "cl_mouseAccelStyle", "0", CVAR_ARCHIVE},
    {&cl_mouseAccelOffset, "cl_mouseAccelOffset", "5", CVAR_ARCHIVE},
    {&cl_showMouseRate, "cl_showmouserate", "0", 0},
    {&cl_freelook, "cl_freelook", "1", CVAR_ARCHIVE},
    {&cl_doubletapdelay, "cl_doubletapdelay", "250", CVAR_ARCHIVE},
    {&m_pitch, "m_pitch", "0.022", CVAR_ARCHIVE},
    {&m_yaw, "m_yaw", "0.022", CVAR_ARCHIVE},
    {&m_forward, "m_forward", "0.25", CVAR_ARCHIVE},
    {&m_side, "m_side", "0.25", CVAR_ARCHIVE},
    {&m_filter, "m_filter", "0", CVAR_ARCHIVE},
    {&j_pitch, "j_pitch", "0.022", CVAR_ARCHIVE},
    {&j_yaw, "j_yaw", "-0.022", CVAR_ARCHIVE},
    {&j_forward, "j_forward", "-0.25", CVAR_ARCHIVE},
    {&j_side, "j_side", "0.25", CVAR_ARCHIVE},
    {&j_up, "j_up", "1", CVAR_ARCHIVE},
    {&j_pitch_axis, "j_pitch_axis", "3", CVAR_ARCHIVE},
    {&j_yaw_axis, "j_yaw_axis", "4", CVAR_ARCHIVE},
    {&j_forward_axis, "j_forward_axis", "1", CVAR_ARCHIVE},
    {&j_side_axis, "j_side_axis", "0", CVAR_ARCHIVE},
    {&j_up_axis, "j_up_axis", "2", CVAR_ARCHIVE},
    {&in_xbox360ControllerAvailable, "in_xbox360ControllerAvailable", "0", CVAR_ROM},
    {&cl_consoleFont, "cl_consoleFont", "fonts/unifont.ttf", CVAR_ARCHIVE | CVAR_LATCH},
    {&cl_consoleFontSize, "cl_consoleFontSize", "16", CVAR_ARCHIVE | CVAR_LATCH},
    {&cl_consoleFontKerning, "cl_consoleFontKerning", "0", CVAR_ARCHIVE},
    {&cl_consoleCommand, "cl_consoleCommand", "say", CVAR_ARCHIVE},
    {&cl_altTab, "cl_altTab", "1", CVAR_ARCHIVE},
    {&cl_allowPaste, "cl_allowPaste", "1", 0},
    {&cl_logs, "cl_logs", "0", CVAR_ARCHIVE},
    {&cl_useMumble, "cl_useMumble", "0", CVAR_ARCHIVE | CVAR_LATCH},
    {&cl_mumbleScale, "cl_mumbleScale", "0.0254", CVAR_ARCHIVE},
};

static void CL_ForwardToServer_f(void);
static void CL_Configstrings_f(void);
static void CL_Clientinfo_f(void);
static void CL_SndReload_f(void) {}

// Every command the client registers; CL_Shutdown removes them all again, so a
// later CL_Init finds none of them left behind.
static const struct {
  // Used twice, to add the command in CL_Init and to remove it in CL_Shutdown, so a new row needs
  // no other change.
  const char *name;
  xcommand_t handler;
} cl_commands[] = {
    {"cmd", CL_ForwardToServer_f},
    {"configstrings", CL_Configstrings_f},
    {"clientinfo", CL_Clientinfo_f},
    {"vid_restart", CL_Vid_Restart_f},
    {"snd_restart", CL_Snd_Restart_f},
    {"ui_restart", CL_UIRestart_f},
    {"snd_reload", CL_SndReload_f},
    {"disconnect", CL_Disconnect_f},
    {"connect", CL_Connect_f},
    {"reconnect", CL_Reconnect_f},
    {"rcon", CL_Rcon_f},
    {"record", CL_Record_f},
    {"demo", CL_PlayDemo_f},
    {"stoprecord", CL_StopDemoRecord_f},
    {"cinematic", CL_PlayCinematic_f},
    {"localservers", CL_LocalServers_f},
    {"globalservers", CL_GlobalServers_f},
    {"ping", CL_Ping_f},
    {"serverstatus", CL_ServerStatus_f},
    {"showip", CL_ShowIP_f},
    {"fs_openedList", CL_OpenedPK3List_f},
    {"fs_referencedList", CL_ReferencedPK3List_f},
    {"cache_startgather", CL_Cache_StartGather_f},
    {"cache_usedfile", CL_Cache_UsedFile_f},
    {"cache_setindex", CL_Cache_SetIndex_f},
    {"cache_mapchange", CL_Cache_MapChange_f},
    {"cache_endgather", CL_Cache_EndGather_f},
    {"setRecommended", CL_SetRecommended_f},
    {"wav_record", CL_WavRecord_f},
    {"wav_stoprecord", CL_WavStopRecord_f},
    {"video", CL_Video_f},
    {"stopvideo", CL_StopVideo_f},
    {"irc_connect", IRC_Connect},
    {"irc_quit", IRC_Quit},
    {"irc_say", IRC_Say},
    {"updatehunkusage", CL_UpdateHunkUsage_f},
    {"updatescreen", SCR_UpdateScreen},
};

// ---------------------------------------------------------------------------
// Start-up

void CL_ClearLevel(void) { memset(&cl, 0, sizeof(cl)); }

// Order matters here. The cvars come before whatever reads them, such as the log, which stays off
// while cl_logs is null. The commands exist before the buffer is executed, and cl_running turns to
// 1 only after that.
void CL_Init(void) {
  Com_Printf("----- %s -----\n", Trans_Translate("Client Initialization"));
  Con_Init();
  CL_ClearLevel();
  // Set by hand because the state must be a real disconnected one after CL_Shutdown has zeroed
  // cls.
  cls.state = CONN_DISCONNECTED;
  cls.realtime = 0;
  CL_InitInputCommands();
  IRC_Init();
  Cvar_SetIFlag("\\IS_GETTEXT_SUPPORTED");

  // Writes through each row's var, so the global pointers are usable from the next line on.
  for (const clientCvar_t &c : cl_cvars) *c.var = Cvar_Get(c.name, c.defaultValue, c.flags);
  // Kept out of the table because its default comes from a translation call at run time, while the
  // table holds fixed strings.
  cl_consoleKeys = Cvar_Get("cl_consoleKeys", Trans_Translate("~ ` 0x7e 0x60"), CVAR_ARCHIVE);
  cl_paused = Cvar_Get("cl_paused", "0", CVAR_ROM);
  cl_running = Cvar_Get("cl_running", "0", CVAR_ROM);
  Cvar_SetRange(cl_voip, 0, 1, true);
  // Registered, so a server's systeminfo cannot plant commands that a demo chain
  // would run later.
  Cvar_Get("nextdemo", "", CVAR_TEMP);
  MSG_SetShownet(cl_shownet);

  // Has to precede Cbuf_Execute below, so buffered text can already use the client's commands.
  for (const auto &c : cl_commands) Cmd_AddCommand(c.name, c.handler);
  Cmd_SetCompletion("demo", CL_CompleteDemoName);

  SCR_Init();
  // Runs while cl_running is not yet set to 1 by this start-up, so on a first start a disconnect
  // among the buffered commands returns at once.
  Cbuf_Execute();
  Cvar_Set("cl_running", "1");

  CL_LoadRSAKeys();
  // Needs cl_logs registered. When logging is off, neither this call nor the banner after it does
  // anything.
  CL_OpenClientLog();
  CL_WriteClientLog("`~-     Client Opened     -~`\n");
  Com_Printf("----- %s -----\n", Trans_Translate("Client Initialization Complete"));
}

// ---------------------------------------------------------------------------
// Reliable commands

void CL_QueueReliableCommand(const char *text) {
  while (*text && (unsigned char)*text <= ' ') text++;
  // Text made only of spaces and control characters takes no slot. The cast above keeps bytes over
  // 127 from counting as negative and being skipped as blanks.
  if (!*text) return;
  // The difference is the number of commands the server has not acknowledged. At
  // MAX_RELIABLE_COMMANDS the next one would overwrite the oldest of them, so the connection is
  // dropped instead.
  if (clc.reliableSequence - clc.reliableAcknowledge >= MAX_RELIABLE_COMMANDS) {
    Com_Error(ERR_DROP, "Client command overflow");
  }
  // The number is raised first, so reliableSequence is always that of the newest command. After
  // sequence 10 the next text becomes command 11 in slot 11; command MAX_RELIABLE_COMMANDS wraps
  // to slot 0. The mask works only while that constant is a power of two.
  clc.reliableSequence++;
  Zu_strncpyz(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], text, MAX_STRING_CHARS);
}

// Reads the command name from the current tokens, so line must be the text that was tokenized
// last.
void CL_ForwardCommandToServer(const char *line) {
  const char *command = Cmd_Argv(0);
  // Tested before the connection state, so a release stays silent even when disconnected, whereas
  // a "+" command is reported as unknown.
  if (command[0] == '-') return;  // button releases are never worth a word
  if (clc.demo.playing || cls.state < CONN_CONNECTED || !command[0] || command[0] == '+') {
    Com_TPrintf("Unknown command \"%s\"\n", command);
    return;
  }
  // With arguments the whole line goes out as typed. A lone word is sent from its token, without
  // anything that surrounded it in the line.
  CL_QueueReliableCommand(Cmd_Argc() > 1 ? line : command);
}

// Sends the arguments without the leading word: "cmd say hi" queues "say hi". It demands an active
// game, while CL_ForwardCommandToServer already accepts CONN_CONNECTED.
static void CL_ForwardToServer_f(void) {
  if (cls.state != CONN_ACTIVE || clc.demo.playing) {
    Com_TPrintf("Not connected to a server.\n");
    return;
  }
  if (Cmd_Argc() > 1) CL_QueueReliableCommand(Cmd_Args());
}

static void CL_Configstrings_f(void) {
  if (cls.state != CONN_ACTIVE) {
    Com_TPrintf("Not connected to a server.\n");
    return;
  }
  // Each entry is an offset into the shared stringData block. Offset 0 marks a configstring that
  // is not set, and its index is left out of the listing.
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    int offset = cl.gameState.stringOffsets[i];
    if (offset) Com_Printf("%4i: %s\n", i, cl.gameState.stringData + offset);
  }
}

// Works in any connection state. The settings shown come from the same info string that
// CL_CheckUserinfo sends.
static void CL_Clientinfo_f(void) {
  Com_Printf("--------- Client Information ---------\n");
  Com_Printf("state: %i\n", cls.state);
  Com_Printf("Server: %s\n", cls.servername);
  Com_Printf("User info settings:\n");
  Info_Print(Cvar_InfoString(CVAR_USERINFO, false));
  Com_Printf("--------------------------------------\n");
}

// ---------------------------------------------------------------------------
// The frame

void CL_CheckUserinfo(void) {
  // Returning here leaves the modified flag set, so a change made while paused or before
  // connecting is sent once this test passes.
  if (cls.state < CONN_CHALLENGING || cl_paused->integer) return;
  if (!(cvar_modifiedFlags & CVAR_USERINFO)) return;
  // The flag covers all userinfo cvars together, so several changes within a frame cost one
  // command. The string is quoted to arrive as a single argument.
  cvar_modifiedFlags &= ~CVAR_USERINFO;
  CL_QueueReliableCommand(va("userinfo %s", Cmd_QuoteString(Cvar_InfoString(CVAR_USERINFO, false))));
}

// Counts consecutive late frames in cl.timeoutcount; one frame in time, or one of the exempt
// states below, starts the count again.
void CL_CheckTimeout(void) {
  // A pause counts only when client and server are both paused, as silence is then expected. Below
  // CONN_CONNECTED and in a cinematic there is no server to wait for.
  if ((cl_paused->integer && Cvar_VariableIntegerValue("sv_paused")) || cls.state < CONN_CONNECTED ||
      cls.state == CONN_CINEMATIC) {
    cl.timeoutcount = 0;
    return;
  }
  // cl_timeout is in seconds and the clock in milliseconds: the default 200 allows 200000 ms of
  // silence. The 64-bit arithmetic keeps the difference and a very large setting from overflowing
  // an int.
  if ((int64_t)cls.realtime - clc.lastPacketTime > (int64_t)(cl_timeout->value * 1000)) {
    // One late frame is a hitch; the server is given up on the sixth in a row.
    if (++cl.timeoutcount > MAX_TIMEOUT_FRAMES) {
      // Set before the disconnect, which brings up the user interface again, so the reason is
      // already in place.
      Cvar_Set("com_errorMessage", "Server connection timed out.");
      CL_Disconnect(1);
    }
    return;
  }
  cl.timeoutcount = 0;
}

// msec is the time since the last frame. The steps below depend on their order: the clock moves
// first, and commands are queued before CL_SendCommands runs.
void CL_Frame(int msec) {
  if (!cl_running || !cl_running->integer) return;

  // Brings the main menu back whenever nothing is connected and no menu holds the keys. A running
  // local server suppresses it.
  if (uivm && cls.state == CONN_DISCONNECTED && !(cls.keyCatchers & KEYCATCH_UI) &&
      !Cvar_VariableIntegerValue("sv_running")) {
    VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
  }

  // A video capture advances the clock by whole video frames.
  if (CL_VideoRecording() && cl_aviFrameRate->integer && msec) {
    // Outside an active game, frames are captured only with cl_forceavidemo set.
    if (cls.state == CONN_ACTIVE || cl_forceavidemo->integer) {
      CL_TakeVideoFrame();
      // At 25 frames a second and timescale 1 the step is 1000 / 25 = 40 ms; at 30 it is 33.3,
      // rounded up to 34. The floor of 1 below keeps time moving when timescale is 0.
      msec = (int)ceilf((1000.0f / cl_aviFrameRate->value) * Cvar_VariableValue("timescale"));
      if (msec < 1) msec = 1;
    }
  }

  // Uses the step the capture may have replaced, so timeouts and game time follow the video's
  // clock rather than real time.
  cls.realtime += msec;
  cls.frametime = msec;
  cls.realFrametime = msec;
  if (Cvar_VariableIntegerValue("timegraph")) SCR_DebugGraph(msec * 0.25f);

  CL_CheckUserinfo();
  // May disconnect, so the calls after it must cope with a client that has just become
  // CONN_DISCONNECTED.
  CL_CheckTimeout();
  // A download flagged as disconnected carries on without a connection and still has to be driven
  // each frame.
  if ((cls.state == CONN_CONNECTED && clc.download.http) || cls.disconnectedDownload) CL_WWWDownload();
  CL_SendCommands();
  CL_CheckForResend();
  CL_SetCGameTime();
  SCR_UpdateScreen();
  S_Update();
  CL_CaptureVoip();
  CL_UpdateMumble();
  SCR_RunCinematic();
  Con_RunConsole();
  IRC_Frame();  // what the IRC thread queued for the console
  cls.framecount++;
}

// ---------------------------------------------------------------------------
// Disconnect and shutdown

void CL_Disconnect(int showMainMenu) {
  if (!cl_running || !cl_running->integer) return;

  if (clc.demo.recording) CL_StopDemoRecord_f();
  // A transfer meant to outlive the connection keeps its file, names and progress; otherwise it is
  // ended here.
  if (!cls.disconnectedDownload) {
    if (clc.download.file) FS_FCloseFile(clc.download.file);
    clc.download.file = 0;
    cls.downloadName[0] = cls.downloadTempName[0] = '\0';
    Cvar_Set("cl_downloadName", "");
    DL_AbortDownload();  // a redirected transfer of this connection
  }
  if (cl_useMumble->integer && Mumble_IsLinked()) {
    Com_TPrintf("Mumble: Unlinking from Mumble application\n");
    Mumble_Unlink();
  }
  CL_StopVoip();
  CL_CloseDemoFile();
  if (uivm && showMainMenu) VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_NONE);
  SCR_StopCinematic();
  S_ClearSoundBuffer();

  // Three times, so the server sees it even when packets are lost. A full ring
  // already carries a disconnect's worth of commands; queueing would raise the
  // overflow error again from inside the error that is disconnecting.
  if (cls.state >= CONN_CONNECTED) {
    if (clc.reliableSequence - clc.reliableAcknowledge < MAX_RELIABLE_COMMANDS) {
      CL_QueueReliableCommand("disconnect");
    }
    for (int i = 0; i < 3; i++) CL_WriteClientMessage();
  }

  // The capture's state goes with the connection record: the file is finished first.
  if (clc.wav.recording) CL_WavStopRecord_f();
  // Only after the messages above, since they are built from the connection and level records.
  CL_ClearLevel();
  memset(&clc, 0, sizeof(clc));
  if (!cls.disconnectedDownload) {
    cls.downloadRestart = false;
    cls.downloadName[0] = cls.downloadTempName[0] = cls.originalDownloadName[0] = '\0';
  }
  Cvar_Set("sv_cheats", "1");
  cls.pureServer = false;
  if (CL_VideoRecording()) CL_CloseAVI();

  // The old state is remembered because cls.state must read disconnected before the user interface
  // is started again, and the restart is wanted only if there was something to leave.
  connState_t was = cls.state;
  cls.state = CONN_DISCONNECTED;
  if (uivm && was > CONN_DISCONNECTED) {
    CL_ShutdownUI();
    CL_StartUI();
  }
  CL_SetBindingTeam(0);
}

// Tears down in stages: connection first, then game and interface modules, sound, renderer, and
// the log near the end so the closing banner can still be written.
void CL_Shutdown(void) {
  static bool recursive;
  // Looked up by name because the global pointer is null if CL_Init never ran.
  cvar_t *running = Cvar_FindVar("cl_running");
  if (!running || !running->integer) return;
  Com_DPrintf("----- CL_Shutdown -----\n");
  // Stops a second entry while a shutdown is under way, as when one of the steps below leads back
  // here.
  if (recursive) {
    printf("recursive shutdown\n");
    return;
  }
  recursive = true;

  if (clc.wav.recording) CL_WavStopRecord_f();
  // Needs cl_running still at 1, or it would return without doing anything. It may start the user
  // interface again, so CL_ShutdownUI has to follow it.
  CL_Disconnect(1);
  CL_ShutdownCGame();
  CL_ShutdownUI();
  S_Shutdown();
  DL_StopSubsystem();
  if (re.UnregisterFont) re.UnregisterFont(nullptr);
  CL_ShutdownRenderer();
  IRC_Quit();
  CL_ClearRSAKeys();
  Com_CryptoFreeAll();
  for (const auto &c : cl_commands) Cmd_RemoveCommand(c.name);
  CL_ShutdownInputCommands();
  // IRC_Quit above comes first; the wait lets the thread finish before the log closes and cls is
  // zeroed.
  IRC_WaitForThread();
  CL_WriteClientLog("`~-     Client Closed     -~`\n");
  CL_CloseClientLog();

  MSG_SetShownet(nullptr);
  // From here on CL_Frame, CL_Disconnect and a repeated CL_Shutdown return at once, until CL_Init
  // sets it again.
  Cvar_Set("cl_running", "0");
  recursive = false;
  memset(&cls, 0, sizeof(cls));
  Com_DPrintf("-----------------------\n");
}
