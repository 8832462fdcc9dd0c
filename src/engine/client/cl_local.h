// The client's own state and the declarations its components share: the three
// records (clientRuntime_t `cls` from start to shutdown, serverLink_t `clc` for one
// connection, clientLevel_t `cl` for one level), the client's cvars, and the entry
// points of each component. Components whose functions others call have their own
// header, included here.
#ifndef CLIENT_CL_LOCAL_H
#define CLIENT_CL_LOCAL_H

#include <nettle/rsa.h>
#include <speex/speex_bits.h>

#include "zu_shared.h"
#include "zu_net.h"
#include "zu_records.h"
#include "client/cin_public.h"
#include "client/cl_api.h"
#include "client/cl_browser.h"
#include "client/cl_capture.h"
#include "client/cl_console.h"
#include "client/cl_demo.h"
#include "client/cl_download.h"
#include "client/cl_field.h"
#include "client/cl_input.h"
#include "client/cl_irc.h"
#include "client/cl_keys.h"
#include "client/cl_log.h"
#include "client/cl_mumble.h"
#include "client/cl_scrn.h"
#include "client/cl_send.h"
#include "client/cl_voip.h"
#include "client/client.h"
#include "client/snd_public.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/protocol.h"

struct cvar_t;
struct vm_s;

// ---------------------------------------------------------------------------
// Limits

#define MAX_RELIABLE_COMMANDS 256    // both command rings: the client's and the server's
#define PACKET_BACKUP 32             // snapshots and outgoing packet records kept
#define PACKET_MASK (PACKET_BACKUP - 1)
#define MAX_PARSE_ENTITIES 2048      // the ring of parsed entity states
#define PARSE_ENTITIES_DELTA_LIMIT (MAX_PARSE_ENTITIES - 128)  // an older delta frame is too old
#define CMD_BACKUP 64                // usercmds kept
#define CMD_MASK (CMD_BACKUP - 1)
#define MAX_SERVERNAME_CHARS 256     // a server name as typed
#define MAX_SERVER_MESSAGE_CHARS 256 // the last "print" reply
#define MAX_AREAMASK_BYTES 32
#define MAX_TIMEOUT_FRAMES 5         // late frames tolerated before a timeout
#define RESEND_MSEC 3000             // handshake requests go again after this
#define DISCONNECT_GRACE_MSEC 3000   // a "disconnect" this soon after a server packet is ignored
#define CONNECT_NOW (-99999)         // a connect time that makes the next request due at once
#define PORT_SERVER 27960
#define MAX_RCON_MESSAGE 1024
#define RSA_KEY_LENGTH 2048
#define RSA_PUBLIC_EXPONENT 65537
#define RSA_KEY_FILE "pubkey"
#define MAX_KEY_PATH 64              // the key file's path, with its NUL
#define CL_ENCODE_START 12           // outgoing: server id and both acknowledges stay clear
#define CL_DECODE_START 4            // incoming: the reliable acknowledge stays clear
#define SCRAMBLE_SUBSTITUTE '.'      // stands in for '%' and bytes above 127 in a key text

// Voice.
#define VOIP_MAX_SENDERS MAX_CLIENTS

// ---------------------------------------------------------------------------
// Operations of the messages both ways

#define PROTOCOL_VERSION 86

typedef enum {
  svc_bad = 0,
  svc_nop = 1,
  svc_gamestate = 2,
  svc_configstring = 3,  // only inside a gamestate
  svc_baseline = 4,      // only inside a gamestate
  svc_serverCommand = 5,
  svc_download = 6,
  svc_snapshot = 7,
  svc_EOF = 8,
  svc_extension = 9,  // after svc_EOF: the next byte is an operation older clients skip
  svc_voip = 10
} svc_ops_e;

// ---------------------------------------------------------------------------
// Records

// One snapshot as parsed.
typedef struct {
  bool valid;  // false when the delta frame was missing or too old
  int snapFlags;
  int serverTime;
  int messageNum;  // the server message sequence that carried it
  int deltaNum;    // -1 when it came in full
  int ping;
  byte areamask[MAX_AREAMASK_BYTES];
  playerState_t ps;
  int numEntities;
  int parseEntitiesNum;  // index of its first entity in the parsed entity ring
  int serverCommandNum;
} clSnapshot_t;

// One client message sent, for the ping and the usercmd repeats.
typedef struct {
  int p_cmdNumber;
  int p_serverTime;  // of the last usercmd it carried
  int p_realtime;
} outPacket_t;

#define NUM_DOUBLETAP_DIRECTIONS 6
#define MAX_JOYSTICK_AXIS 6

// One level; zeroed by CL_Init, CL_Disconnect and every gamestate.
typedef struct {
  int timeoutcount;

  clSnapshot_t snap;  // the current snapshot
  clSnapshot_t snapshots[PACKET_BACKUP];
  entityState_t parseEntities[MAX_PARSE_ENTITIES];
  int parseEntitiesNum;  // running count, used & (MAX_PARSE_ENTITIES - 1)

  gameState_t gameState;
  entityState_t entityBaselines[MAX_GENTITIES];
  char mapname[MAX_QPATH];  // "maps/%s.bsp", set when the cgame starts
  int serverId;             // from the systeminfo

  // Server time estimate handed to the cgame.
  int serverTime;          // estimated server time
  int oldServerTime;       // its value last frame
  int oldFrameServerTime;  // the snapshot time seen last frame
  int serverTimeDelta;     // estimated server time minus real time
  bool extrapolatedSnapshot;  // the estimate came within 5 ms of the newest snapshot
  bool newSnapshots;          // set by snapshot parsing, cleared by the time step

  // Outgoing packets (the client message).
  outPacket_t outPackets[PACKET_BACKUP];

  // Input: view angles, mouse and joystick, the cgame's values and the usercmd ring.
  vec3_t viewangles;
  int mouseDx[2];
  int mouseDy[2];
  int mouseIndex;
  int joystickAxis[MAX_JOYSTICK_AXIS];
  int cgameUserCmdValue;   // the cgame's first value
  int cgameUserCmdValue2;  // its second
  float cgameSensitivity;
  int cgameUserCmdValue3;  // its fourth
  usercmd_t cmds[CMD_BACKUP];
  int cmdNumber;
  int doubleTapPressTime[NUM_DOUBLETAP_DIRECTIONS];
  int doubleTapReleaseTime[NUM_DOUBLETAP_DIRECTIONS];
  int lastDoubleTapTime;
  unsigned frameMsec;      // between this usercmd and the previous one, at most 200
  int oldFrameTime;        // the engine frame time of the previous usercmd
} clientLevel_t;

// Demo recording and playback of one connection.
typedef struct {
  bool recording;
  bool playing;
  bool waiting;  // recording, but no message is stored until a full snapshot
  bool firstFrameSkipped;
  fileHandle_t file;
  char name[MAX_QPATH];
  int timeDemoFrames;
  int timeDemoStart;
  int timeDemoBaseTime;
} clientDemo_t;

// UDP and HTTP downloads of one connection.
typedef struct {
  fileHandle_t file;   // the UDP download's temporary file
  int block;           // the expected block number
  int count;           // bytes received
  int size;            // announced size
  int redirectFlags;
  char list[MAX_INFO_STRING];  // '@' remote '@' local pairs still to fetch
  bool http;           // the current file comes over HTTP
  bool httpAborting;
  char redirectedList[MAX_INFO_STRING];
  char badChecksumList[MAX_INFO_STRING];
} clientDownload_t;

// Voice chat of one connection.
typedef struct {
  bool serverAllowsVoip;
  bool codecStarted;
  int frameSize;   // samples per frame, from the encoder
  int sampleRate;
  void *decoder[VOIP_MAX_SENDERS];
  SpeexBits decoderBits[VOIP_MAX_SENDERS];
  int64_t incomingSequence[VOIP_MAX_SENDERS];  // the sequence due next: 64 bits, so sequence + frames never wraps
  byte incomingGeneration[VOIP_MAX_SENDERS];
  float gain[VOIP_MAX_SENDERS];
  bool ignore[VOIP_MAX_SENDERS];
  bool muteAll;
  byte targets[(MAX_CLIENTS + 7) / 8];  // bit n of byte n / 8: client n
  byte flags;                           // bit 0 spatial, bit 1 direct
  void *encoder;
  SpeexBits encoderBits;
  void *preprocessor;
  byte outgoingData[MAX_VOIP_PACKET];
  int outgoingDataSize;
  int outgoingFrames;
  int outgoingSequence;
  byte outgoingGeneration;
  bool capturing;   // between the first and the final frame of a capture
  float power;      // capture power 0..100 for the meter
  int lastSender;   // the last sender whose voice played
} clientVoip_t;

// A WAV capture of the mixed sound.
typedef struct {
  bool recording;
  fileHandle_t file;
  int sampleFrames;
} clientWav_t;

// One connection; zeroed by every CL_Disconnect.
typedef struct {
  int clientNum;
  int lastPacketSentTime;  // real time of the last client message
  int lastPacketTime;      // real time the last server packet arrived
  netadr_t serverAddress;
  int connectTime;         // of the last handshake request
  int connectPacketCount;  // handshake requests sent
  char serverMessage[MAX_SERVER_MESSAGE_CHARS];  // the last "print" reply

  int challenge;
  int checksumFeed;

  // Reliable commands to the server: texts, the last queued and the last the
  // server confirmed.
  int reliableSequence;
  int reliableAcknowledge;
  char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];

  // From the server: the sequence of the last message, of the last command and of
  // the last command the cgame executed.
  int serverMessageSequence;
  int serverCommandSequence;
  int lastExecutedServerCommand;
  char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];

  clientDownload_t download;
  clientDemo_t demo;
  clientVoip_t voip;
  clientWav_t wav;

  netchan_t netchan;
} serverLink_t;

// The client from CL_Init to CL_Shutdown, which zeroes it.
typedef struct {
  connState_t state;
  int keyCatchers;
  char servername[MAX_SERVERNAME_CHARS];  // as typed, kept for "reconnect"

  bool rendererStarted;
  bool soundStarted;
  bool soundRegistered;
  bool uiStarted;
  bool cgameStarted;
  bool cgameStartupDone;  // the one-shot cgame call at client start

  // Server flags from the systeminfo.
  bool cheatServer;
  bool pureServer;
  bool pureSettingChanged;  // the next map change tells the renderer

  glconfig_t glconfig;
  glconfig2_t glconfig2;
  qhandle_t charSetShader;
  qhandle_t whiteShader;
  qhandle_t consoleShader;
  fontInfo_t consoleFont;
  bool useLegacyConsoleFont;  // console text on the character sheet
  bool useLegacyConsoleFace;

  int realtime;       // sum of the frame times
  int frametime;
  int realFrametime;
  int framecount;

  // Message of the day.
  netadr_t updateServer;
  char updateChallenge[MAX_INFO_STRING];
  char updateInfoString[MAX_INFO_STRING];

  // Server browser.
  int numlocalservers;
  serverInfo_t localServers[MAX_OTHER_SERVERS];
  int numglobalservers;  // -1 while a master request waits for its first answer
  serverInfo_t globalServers[MAX_GLOBAL_SERVERS];
  int numGlobalServerAddresses;
  netadr_t globalServerAddresses[MAX_GLOBAL_SERVERS];
  int numfavoriteservers;
  serverInfo_t favoriteServers[MAX_OTHER_SERVERS];
  int pingUpdateSource;  // 0 local, 1 global, 2 favourites
  netadr_t masterAddresses[MAX_BROWSER_MASTERS];  // asked by "globalservers"; only they may answer
  int numMasterPackets;
  unsigned receivedMasterPackets;
  ping_t pingList[MAX_PINGREQUESTS];
  serverStatus_t serverStatusList[MAX_SERVERSTATUSREQUESTS];

  // Downloads; kept across a disconnect while a download continues disconnected.
  char downloadName[MAX_OSPATH];      // local name, or the URL over HTTP
  char downloadTempName[MAX_OSPATH];
  char originalDownloadName[MAX_OSPATH];  // the local name before a redirect
  bool downloadRestart;               // a file came: the file system restarts
  bool disconnectedDownload;          // a download continues after disconnect
} clientRuntime_t;

extern clientRuntime_t cls;
extern serverLink_t clc;
extern clientLevel_t cl;

// The loaded modules (cl_cgame.cpp, cl_ui.cpp) and the renderer's exports
// (cl_renderer.cpp; all null while no renderer is loaded).
extern struct vm_s *cgvm;
extern struct vm_s *uivm;
extern refexport_t re;

// The identity key pair (cl_keypair.cpp).
extern struct rsa_public_key cl_public_key;
extern struct rsa_private_key cl_private_key;

// ---------------------------------------------------------------------------
// Cvars (registered by CL_Init)

extern struct cvar_t *cl_timeout;
extern struct cvar_t *cl_noprint;
extern struct cvar_t *cl_showServerCommands;
extern struct cvar_t *cl_showSend;
extern struct cvar_t *cl_shownet;
extern struct cvar_t *cl_shownuments;
extern struct cvar_t *cl_showTimeDelta;
extern struct cvar_t *cl_timeNudge;
extern struct cvar_t *cl_freezeDemo;
extern struct cvar_t *cl_rconPassword;   // "rconPassword"
extern struct cvar_t *cl_rconAddress;    // "rconAddress"
extern struct cvar_t *cl_activeAction;   // "activeAction"
extern struct cvar_t *cl_maxPing;
extern struct cvar_t *cl_serverStatusResendTime;
extern struct cvar_t *cl_motd;
extern struct cvar_t *cl_motdString;
extern struct cvar_t *cl_gamename;
extern struct cvar_t *cl_packetloss;
extern struct cvar_t *cl_packetdelay;
extern struct cvar_t *cl_profile;
extern struct cvar_t *cl_defaultProfile;
extern struct cvar_t *p_team;
extern struct cvar_t *cl_name;      // "name"
extern struct cvar_t *cl_rate;      // "rate"
extern struct cvar_t *cl_snaps;     // "snaps"
extern struct cvar_t *cl_password;  // "password"
extern struct cvar_t *cg_viewsize;

extern struct cvar_t *cl_renderer;
extern struct cvar_t *r_inGameVideo;

extern struct cvar_t *cl_autorecord;
extern struct cvar_t *cl_timedemo;  // "timedemo"
extern struct cvar_t *cl_demorecording;
extern struct cvar_t *cl_demofilename;
extern struct cvar_t *cl_demooffset;
extern struct cvar_t *cl_wavefilerecord;
extern struct cvar_t *cl_waverecording;
extern struct cvar_t *cl_wavefilename;
extern struct cvar_t *cl_waveoffset;
extern struct cvar_t *cl_forceavidemo;
extern struct cvar_t *cl_aviFrameRate;
extern struct cvar_t *cl_aviMotionJpeg;

extern struct cvar_t *cl_allowDownload;
extern struct cvar_t *cl_wwwDownload;

extern struct cvar_t *cl_voip;
extern struct cvar_t *cl_voipSend;
extern struct cvar_t *cl_voipSendTarget;
extern struct cvar_t *cl_voipGainDuringCapture;
extern struct cvar_t *cl_voipCaptureMult;
extern struct cvar_t *cl_voipUseVAD;
extern struct cvar_t *cl_voipVADThreshold;
extern struct cvar_t *cl_voipShowMeter;
extern struct cvar_t *cl_voipShowSender;

extern struct cvar_t *cl_yawspeed;
extern struct cvar_t *cl_pitchspeed;
extern struct cvar_t *cl_anglespeedkey;
extern struct cvar_t *cl_maxpackets;
extern struct cvar_t *cl_packetdup;
extern struct cvar_t *cl_run;
extern struct cvar_t *cl_sensitivity;  // "sensitivity"
extern struct cvar_t *cl_mouseAccel;
extern struct cvar_t *cl_mouseAccelStyle;
extern struct cvar_t *cl_mouseAccelOffset;
extern struct cvar_t *cl_showMouseRate;
extern struct cvar_t *cl_freelook;
extern struct cvar_t *cl_doubletapdelay;
extern struct cvar_t *m_pitch;
extern struct cvar_t *m_yaw;
extern struct cvar_t *m_forward;
extern struct cvar_t *m_side;
extern struct cvar_t *m_filter;
extern struct cvar_t *j_pitch;
extern struct cvar_t *j_yaw;
extern struct cvar_t *j_forward;
extern struct cvar_t *j_side;
extern struct cvar_t *j_up;
extern struct cvar_t *j_pitch_axis;
extern struct cvar_t *j_yaw_axis;
extern struct cvar_t *j_forward_axis;
extern struct cvar_t *j_side_axis;
extern struct cvar_t *j_up_axis;
extern struct cvar_t *in_xbox360ControllerAvailable;

extern struct cvar_t *cl_consoleKeys;
extern struct cvar_t *cl_consoleFont;
extern struct cvar_t *cl_consoleFontSize;
extern struct cvar_t *cl_consoleFontKerning;
extern struct cvar_t *cl_consoleCommand;
extern struct cvar_t *cl_altTab;
extern struct cvar_t *cl_allowPaste;

extern struct cvar_t *cl_logs;
extern struct cvar_t *cl_useMumble;
extern struct cvar_t *cl_mumbleScale;

// Engine cvars the client reads every frame.
extern struct cvar_t *cl_paused;
extern struct cvar_t *cl_running;

// ---------------------------------------------------------------------------
// State, start-up and frame (cl_main.cpp)

void CL_ClearLevel(void);
// Queues a command text for the server; 256 unacknowledged make it a drop error.
void CL_QueueReliableCommand(const char *text);
// "userinfo" with the current userinfo, when a userinfo cvar changed.
void CL_CheckUserinfo(void);
void CL_CheckTimeout(void);

// ---------------------------------------------------------------------------
// Connecting and connectionless packets (cl_connect.cpp)

void CL_Connect_f(void);
void CL_Reconnect_f(void);
void CL_Disconnect_f(void);
void CL_Rcon_f(void);
void CL_ShowIP_f(void);
void CL_CheckForResend(void);
void CL_HandleOutOfBandPacket(netadr_t from, msg_t *msg);
// The userinfo of the connection request, with its four keys on top: a big info
// string, so a long userinfo never crowds out the public key.
const char *CL_ConnectUserinfo(void);

// ---------------------------------------------------------------------------
// Server messages (cl_parse.cpp)

void CL_ParseServerMessage(msg_t *msg);
void CL_ParseGamestate(msg_t *msg);
void CL_ParseSnapshot(msg_t *msg);
void CL_ParsePacketEntities(msg_t *msg, const clSnapshot_t *oldframe, clSnapshot_t *newframe);
void CL_SystemInfoChanged(void);

// ---------------------------------------------------------------------------
// Channel scramble (cl_net_chan.cpp)

// The shared step of both directions over data[start..length-1].
void CL_ScrambleBytes(byte *data, int start, int length, int key, const char *text);
void CL_ScrambleOutgoing(msg_t *msg);
void CL_UnscrambleIncoming(msg_t *msg);
// Ends the message (CLO_EOF), scrambles it and sends it.
void CL_TransmitMessage(netchan_t *chan, msg_t *msg);
void CL_SendNextFragment(netchan_t *chan);
// False when the channel rejects the packet; else the message is unscrambled.
bool CL_ProcessChannelPacket(netchan_t *chan, msg_t *msg);

// ---------------------------------------------------------------------------
// Identity key pair (cl_keypair.cpp)

void CL_LoadRSAKeys(void);
// Frees the key numbers (client shutdown, before all crypto memory goes).
void CL_ClearRSAKeys(void);
void CL_GenerateRSAKeys(const char *path);
// The public modulus as lower-case hexadecimal digits.
const char *CL_PublicKeyText(void);

// ---------------------------------------------------------------------------
// Renderer (cl_renderer.cpp)

void CL_RefPrintf(int level, const char *fmt, ...) ZU_PRINTF(2, 3);
// Sys_Milliseconds scaled by timescale: the renderer's clock.
int CL_ScaledMilliseconds(void);
// Loads renderer<name>.so from the library or the install root and takes its
// export table; true when it gave one.
bool CL_LoadRenderer(const char *name);
// Starts the loaded renderer and registers the client's own media.
bool CL_InitRenderer(void);
// The first renderer of cl_renderer that loads and starts, else "GL"; with a
// library loaded, only its start. A fatal error when none works.
void CL_StartRenderer(void);
// Shuts the renderer down with its window and unloads it.
void CL_ShutdownRenderer(void);

// ---------------------------------------------------------------------------
// cgame host and system calls (cl_cgame.cpp, cl_cgame_calls.cpp)

void CL_InitCGame(void);
// One call into a temporary instance at client start.
void CL_RunCGameStartup(void);
void CL_CGameConsoleText(void);
void CL_CGameRendering(int stereoFrame);
// Per frame: the first snapshot of a level, and the estimate of the server's clock.
void CL_SetCGameTime(void);
void CL_FirstSnapshot(void);
void CL_AdjustTimeDelta(void);
bool CL_GetUserCmd(int cmdNumber, usercmd_t *ucmd);
bool CL_GetSnapshot(int snapshotNumber, snapshot_t *snapshot);
// True when the command is left in the tokenizer for the module to run.
bool CL_GetServerCommand(int serverCommandNumber);
// Applies the "cs" command in the tokenizer.
void CL_ConfigstringModified(void);
void CL_CM_LoadMap(const char *mapPath);
void CL_WriteHunkUsage(void);
void CL_UpdateHunkUsage_f(void);
void CL_SetUserCmdValue(int value, int value2, float sensitivityScale, int value3);
void CL_AddCgameCommand(const char *name);
// A candidate of the completion request the module is answering; none is running
// otherwise, and the candidate is dropped.
void CL_CgameCompletionCandidate(const char *candidate);
void CL_SetBindingTeam(int team);
intptr_t CL_DispatchCgameCall(intptr_t *args);

// What the two modules' system calls share: the modules whose calls the client
// serves, each with its own files, and the calls of the cgame's table, which the
// ui reaches under numbers of its own.
typedef enum { CL_MODULE_CGAME, CL_MODULE_UI } clModule_t;
// args[0] is the cgame's number of the call.
intptr_t CL_DispatchModuleCall(intptr_t *args, clModule_t module);
// A handle the module opened itself, or a drop error.
fileHandle_t CL_ModuleFile(clModule_t module, int f);
// Closes the files the module left open (it is being freed).
void CL_CloseModuleFiles(clModule_t module);
// False, with a message, for a cvar only the command line may set.
bool CL_ModuleMaySetCvar(const char *name);

// ---------------------------------------------------------------------------
// ui host and system calls (cl_ui.cpp, cl_ui_calls.cpp)

void CL_StartUI(void);
// The key catchers become these, with the console's kept: a module never closes it.
void CL_SetKeyCatcher(int catchers);
void CL_GetClientState(uiClientState_t *state);
// Asks for the news first when force is set; false while they are being retrieved.
bool CL_GetNews(int force);
// False for an index outside the table and for an empty configstring.
bool CL_GetConfigstring(int index, char *buffer, int size);
intptr_t CL_DispatchUICall(intptr_t *args);

// ---------------------------------------------------------------------------
// Map change and restarts (cl_restart.cpp)

void CL_Vid_Restart_f(void);
void CL_Snd_Restart_f(void);
void CL_UIRestart_f(void);

#endif
