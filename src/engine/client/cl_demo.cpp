// Demos: recording the server messages of a connection ("record", automatic
// recording, "stoprecord") and playing them back through the client's parser
// ("demo"), with the timedemo statistics and the "nextdemo" chain at the end.
#include "client/cl_demo.h"

#include <cstring>
#include <ctime>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/field.h"
#include "common/files.h"
#include "common/net.h"
#include "common/translate.h"
#include "platform/sys.h"
#include "zu_string.h"

#define DEMO_END_MARKER (-1)

static void CL_PutLittleLong(byte *out, int value) {
  uint32_t v = (uint32_t)value;
  out[0] = (byte)v;
  out[1] = (byte)(v >> 8);
  out[2] = (byte)(v >> 16);
  out[3] = (byte)(v >> 24);
}

static int CL_GetLittleLong(const byte *in) {
  return (int)((uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 | (uint32_t)in[3] << 24);
}

// One record: its header and its data in one write.
static void CL_WriteRecord(fileHandle_t f, int sequence, const byte *data, int length) {
  byte header[DEMO_RECORD_HEADER_BYTES];
  CL_PutLittleLong(header, sequence);
  CL_PutLittleLong(header + 4, length);
  FS_Write(header, sizeof(header), f);
  if (length > 0) FS_Write(data, length, f);
}

// ---------------------------------------------------------------------------
// Recording

// The gamestate the server would send now, so that playback can load the level:
// false when it does not fit in one message.
static bool CL_WriteGamestateMessage(msg_t *msg) {
  MSG_WriteLong(msg, clc.reliableSequence);
  MSG_WriteByte(msg, svc_gamestate);
  MSG_WriteLong(msg, clc.serverCommandSequence);
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    if (!cl.gameState.stringOffsets[i]) continue;
    MSG_WriteByte(msg, svc_configstring);
    MSG_WriteShort(msg, i);
    MSG_WriteBigString(msg, cl.gameState.stringData + cl.gameState.stringOffsets[i]);
  }
  entityState_t nullstate;
  memset(&nullstate, 0, sizeof(nullstate));
  for (int i = 0; i < MAX_GENTITIES; i++) {
    const entityState_t *baseline = &cl.entityBaselines[i];
    if (!baseline->number) continue;
    MSG_WriteByte(msg, svc_baseline);
    MSG_WriteDeltaEntity(msg, &nullstate, baseline, true);
  }
  MSG_WriteByte(msg, svc_EOF);
  MSG_WriteLong(msg, clc.clientNum);
  MSG_WriteLong(msg, clc.checksumFeed);
  MSG_WriteByte(msg, svc_EOF);
  return !msg->overflowed && msg->curSize <= MAX_MSGLEN;
}

void CL_StartDemoRecording(const char *path) {
  Com_Printf(Com_TranslateFormat("recording to %s.\n"), path);
  // Built before the file is opened: a gamestate too large for the reader would
  // make the whole demo unplayable, and an older demo of that name stays.
  static byte buffer[MAX_MSGLEN + MSG_GUARD_BYTES];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  if (!CL_WriteGamestateMessage(&msg)) {
    Com_Logf(LOG_ERROR, Com_TranslateFormat("couldn't record %s: gamestate too large"), path);
    return;
  }
  fileHandle_t f = FS_FOpenFileWrite(path);
  if (!f) {
    Com_Log(LOG_ERROR, Trans_Translate("couldn't open."));
    return;
  }
  clc.demo.file = f;
  clc.demo.recording = true;
  Cvar_Set("cl_demorecording", "1");
  Cvar_Set("cl_demofilename", clc.demo.name);
  Cvar_Set("cl_demooffset", "0");
  // Snapshots delta-coded against messages before the file could not be replayed.
  clc.demo.waiting = true;
  CL_WriteRecord(f, clc.serverMessageSequence - 1, msg.data, msg.curSize);
}

void CL_WriteDemoRecord(const msg_t *msg, int headerBytes) {
  if (!clc.demo.recording || !clc.demo.file) return;
  int length = msg->curSize - headerBytes;
  if (headerBytes < 0 || length < 0) return;
  CL_WriteRecord(clc.demo.file, clc.serverMessageSequence, msg->data + headerBytes, length);
}

void CL_Record_f(void) {
  if (Cmd_Argc() > 2) {
    Cmd_PrintUsage(Trans_Translate("<name>"), nullptr);
    return;
  }
  if (clc.demo.recording) {
    Com_Log(LOG_ERROR, Trans_Translate("Already recording."));
    return;
  }
  // A demo being played holds the demo file, and its messages never pass the
  // recorder: it is no level to record.
  if (cls.state != CONN_ACTIVE || clc.demo.playing) {
    Com_Log(LOG_ERROR, Trans_Translate("You must be in a level to record."));
    return;
  }
  if (NET_IsLoopbackAddress(clc.serverAddress) && !Cvar_VariableIntegerValue("g_synchronousClients")) {
    Com_Logf(LOG_WARN, Com_TranslateFormat("You should set '%s' for smoother demo recording"),
             "g_synchronousClients 1");
  }

  char path[MAX_OSPATH];
  if (Cmd_Argc() == 2) {
    Zu_strncpyz(clc.demo.name, Cmd_Argv(1), sizeof(clc.demo.name));
    Com_sprintf(path, sizeof(path), DEMO_FOLDER "/%s." DEMO_EXTENSION, clc.demo.name, PROTOCOL_VERSION);
  } else {
    // The first free or empty name; the last one is overwritten when all are taken.
    for (int n = 0; n <= MAX_DEMO_NAME_NUMBER; n++) {
      Com_sprintf(clc.demo.name, sizeof(clc.demo.name), "demo%04i", n);
      Com_sprintf(path, sizeof(path), DEMO_FOLDER "/%s." DEMO_EXTENSION, clc.demo.name, PROTOCOL_VERSION);
      if (FS_ReadFile(path, nullptr) <= 0) break;
    }
  }
  CL_StartDemoRecording(path);
}

void CL_StartAutoRecord(void) {
  // A demo being played holds the demo file: no recording beside it.
  if (clc.demo.playing) return;
  // "maps/plaza.bsp" names its demos "plaza_...".
  char map[MAX_QPATH];
  Zu_strncpyz(map, cl.mapname, sizeof(map));
  char *dot = strchr(map, '.');
  if (dot) *dot = '\0';
  const char *slash = strchr(map, '/');
  const char *base = slash ? slash + 1 : map;

  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char path[MAX_OSPATH];
  Com_sprintf(path, sizeof(path), DEMO_FOLDER "/%s_%04i-%02i-%02i_%02i%02i%02i." DEMO_EXTENSION, base,
              local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
              PROTOCOL_VERSION);
  CL_StartDemoRecording(path);
}

void CL_StopDemoRecord_f(void) {
  if (!clc.demo.recording) {
    Com_TPrintf("Not recording a demo.\n");
    return;
  }
  byte end[DEMO_RECORD_HEADER_BYTES];
  CL_PutLittleLong(end, DEMO_END_MARKER);
  CL_PutLittleLong(end + 4, DEMO_END_MARKER);
  FS_Write(end, sizeof(end), clc.demo.file);
  FS_FCloseFile(clc.demo.file);
  clc.demo.file = 0;
  clc.demo.recording = false;
  clc.demo.waiting = false;
  Cvar_Set("cl_demorecording", "0");
  Cvar_Set("cl_demofilename", "");
  Cvar_Set("cl_demooffset", "0");
  Com_TPrintf("Stopped demo.\n");
}

// ---------------------------------------------------------------------------
// Playback

void CL_NextDemo(void) {
  char command[MAX_STRING_CHARS];
  Zu_strncpyz(command, Cvar_VariableString("nextdemo"), sizeof(command));
  Com_DPrintf("CL_NextDemo: %s\n", command);
  if (!command[0]) return;
  Cvar_Set("nextdemo", "");
  Cbuf_AddText(command);
  Cbuf_AddText("\n");
  Cbuf_Execute();
}

void CL_DemoCompleted(void) {
  if (cl_timedemo && cl_timedemo->integer && clc.demo.timeDemoStart) {
    int msec = Sys_Milliseconds() - clc.demo.timeDemoStart;
    if (msec > 0) {
      Com_Printf(Com_TranslateFormat("%i frames, %3.1fs: %3.1f fps\n"), clc.demo.timeDemoFrames, msec / 1000.0,
                 clc.demo.timeDemoFrames * 1000.0 / msec);
    }
  }
  // The wav cvars keep naming the finished file.
  if (clc.wav.recording) CL_StopWavRecording();
  // Closed here too, so that a playback ending while its level loads leaves the
  // loading loop whatever the disconnect has left to do.
  CL_CloseDemoFile();
  CL_Disconnect(1);
  CL_NextDemo();
}

void CL_ReadDemoMessage(void) {
  if (!clc.demo.file) {
    CL_DemoCompleted();
    return;
  }
  byte header[4];
  if (FS_Read(header, 4, clc.demo.file) != 4) {
    CL_DemoCompleted();
    return;
  }
  clc.serverMessageSequence = CL_GetLittleLong(header);
  if (FS_Read(header, 4, clc.demo.file) != 4) {
    CL_DemoCompleted();
    return;
  }
  int length = CL_GetLittleLong(header);
  if (length == DEMO_END_MARKER) {
    CL_DemoCompleted();
    return;
  }
  if (length < 0 || length > MAX_MSGLEN) Com_Error(ERR_DROP, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");

  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  msg.curSize = FS_Read(buffer, length, clc.demo.file);
  if (msg.curSize != length) {
    Com_TPrintf("Demo file was truncated.\n");
    CL_DemoCompleted();
    return;
  }
  clc.lastPacketTime = cls.realtime;
  CL_ParseServerMessage(&msg);
}

void CL_CloseDemoFile(void) {
  if (clc.demo.file) FS_FCloseFile(clc.demo.file);
  clc.demo.file = 0;
}

// True when name ends, in any case, with the extension of protocol p; a name no
// longer than the extension is all of it or none.
static bool CL_HasDemoExtension(const char *name, int protocol) {
  char extension[16];
  Com_sprintf(extension, sizeof(extension), "." DEMO_EXTENSION, protocol);
  size_t length = strlen(name), extensionLength = strlen(extension);
  return length >= extensionLength && !Zu_stricmp(name + length - extensionLength, extension);
}

void CL_PlayDemo_f(void) {
  if (Cmd_Argc() != 2) {
    Cmd_PrintUsage(Trans_Translate("<name>"), nullptr);
    return;
  }
  // The disconnect below may tokenize other text.
  char name[MAX_OSPATH];
  Zu_strncpyz(name, Cmd_Argv(1), sizeof(name));

  Cvar_Set("sv_killserver", "1");
  CL_Disconnect(1);

  char path[MAX_OSPATH] = "";
  const int protocols[] = {DEMO_OLD_PROTOCOL, PROTOCOL_VERSION};
  for (int protocol : protocols) {
    if (CL_HasDemoExtension(name, protocol)) {
      Com_sprintf(path, sizeof(path), DEMO_FOLDER "/%s", name);
    } else {
      Com_sprintf(path, sizeof(path), DEMO_FOLDER "/%s." DEMO_EXTENSION, name, protocol);
    }
    FS_FOpenFileRead(path, &clc.demo.file, true);
    if (clc.demo.file) break;
  }
  if (!clc.demo.file) Com_Error(ERR_DROP, "couldn't open %s", path);

  Zu_strncpyz(clc.demo.name, name, sizeof(clc.demo.name));
  Con_Close();
  cls.state = CONN_CONNECTED;
  clc.demo.playing = true;
  Zu_strncpyz(cls.servername, name, sizeof(cls.servername));

  // The first record's gamestate loads the level; playback then goes on from the
  // cgame's clock.
  while (clc.demo.file && cls.state >= CONN_CONNECTED && cls.state < CONN_PRIMED) CL_ReadDemoMessage();
  clc.demo.firstFrameSkipped = false;
  // Once the level is loaded: loading it stops any wav capture, as a map change
  // does, and nothing sounds before.
  if (clc.demo.playing && cl_wavefilerecord && cl_wavefilerecord->integer) {
    Cmd_TokenizeString(va("wav_record %s", Cmd_QuoteString(name)));
    CL_WavRecord_f();
  }
}

void CL_DemoName(char *buffer, int size) {
  if (size <= 0) return;
  Zu_strncpyz(buffer, clc.demo.playing || clc.demo.recording ? clc.demo.name : "", size);
}

void CL_CompleteDemoName(char *args, int argNum) {
  (void)args;
  if (argNum != 2) return;
  char extension[16];
  Com_sprintf(extension, sizeof(extension), DEMO_EXTENSION, PROTOCOL_VERSION);
  Field_CompleteFilename(DEMO_FOLDER, extension, true);
}
