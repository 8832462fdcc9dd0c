// Server messages: the acknowledgement of the client's reliable commands, then
// operations up to the end marker: server commands, the gamestate, snapshots
// delta-coded against an earlier one, download blocks and relayed voice. What is
// read here is what the cgame later fetches.
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "zu_info.h"

#define CS_SYSTEMINFO 1
#define NO_OLD_ENTITY 99999  // stands for "no entity left in the old frame"
#define SYSTEMINFO_CVAR_RESERVE 256  // cvar records a server's systeminfo never takes

static const char *const svc_strings[] = {
    "svc_bad",      "svc_nop",      "svc_gamestate", "svc_configstring", "svc_baseline",  "svc_serverCommand",
    "svc_download", "svc_snapshot", "svc_EOF",       "svc_extension",    "svc_voip",
};

static void CL_ShowNet(const msg_t *msg, const char *what) {
  if (cl_shownet->integer >= 2) Com_Printf("%3i:%s\n", msg->readCount - 1, what);
}

// ---------------------------------------------------------------------------
// Packet entities

// One entity of the new frame into the parsed ring: a copy of the old state, or a
// delta against it (the old frame's or the baseline); number ENTITYNUM_NONE
// removes it.
static void CL_DeltaEntity(msg_t *msg, clSnapshot_t *frame, int number, const entityState_t *old, bool unchanged) {
  entityState_t *state = &cl.parseEntities[cl.parseEntitiesNum & (MAX_PARSE_ENTITIES - 1)];
  if (unchanged) {
    if (state != old) *state = *old;
  } else if (state == old) {
    // The ring came round to the frame being read from.
    entityState_t from = *old;
    MSG_ReadDeltaEntity(msg, &from, state, number);
  } else {
    MSG_ReadDeltaEntity(msg, old, state, number);
  }
  if (state->number == ENTITYNUM_NONE) return;
  cl.parseEntitiesNum++;
  frame->numEntities++;
}

void CL_ParsePacketEntities(msg_t *msg, const clSnapshot_t *oldframe, clSnapshot_t *newframe) {
  newframe->parseEntitiesNum = cl.parseEntitiesNum;
  newframe->numEntities = 0;

  int oldindex = 0;
  const entityState_t *oldstate = nullptr;
  int oldnum = NO_OLD_ENTITY;
  auto nextOld = [&] {
    if (!oldframe || oldindex >= oldframe->numEntities) {
      oldnum = NO_OLD_ENTITY;
      return;
    }
    oldstate = &cl.parseEntities[(oldframe->parseEntitiesNum + oldindex) & (MAX_PARSE_ENTITIES - 1)];
    oldnum = oldstate->number;
    oldindex++;
  };
  nextOld();

  bool show = cl_shownet->integer == 3;
  for (;;) {
    int newnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
    if (newnum == ENTITYNUM_NONE) break;
    if (msg->readCount > msg->curSize) Com_Error(ERR_DROP, "CL_ParsePacketEntities: end of message");

    while (oldnum < newnum) {
      if (show) Com_Printf("%3i:  unchanged: %i\n", msg->readCount, oldnum);
      CL_DeltaEntity(msg, newframe, oldnum, oldstate, true);
      nextOld();
    }
    if (oldnum == newnum) {
      if (show) Com_Printf("%3i:  delta: %i\n", msg->readCount, newnum);
      CL_DeltaEntity(msg, newframe, newnum, oldstate, false);
      nextOld();
    } else {
      if (show) Com_Printf("%3i:  baseline: %i\n", msg->readCount, newnum);
      CL_DeltaEntity(msg, newframe, newnum, &cl.entityBaselines[newnum], false);
    }
  }
  while (oldnum != NO_OLD_ENTITY) {
    if (show) Com_Printf("%3i:  unchanged: %i\n", msg->readCount, oldnum);
    CL_DeltaEntity(msg, newframe, oldnum, oldstate, true);
    nextOld();
  }
  if (cl_shownuments->integer) Com_Printf("Entities in packet: %i\n", newframe->numEntities);
}

// ---------------------------------------------------------------------------
// Snapshots

void CL_ParseSnapshot(msg_t *msg) {
  clSnapshot_t newSnap;
  memset(&newSnap, 0, sizeof(newSnap));
  newSnap.serverCommandNum = clc.serverCommandSequence;
  newSnap.serverTime = MSG_ReadLong(msg);
  newSnap.messageNum = clc.serverMessageSequence;
  int deltaNum = MSG_ReadByte(msg);  // -1 past the end: the message fails further on
  newSnap.deltaNum = deltaNum > 0 ? newSnap.messageNum - deltaNum : -1;
  newSnap.snapFlags = MSG_ReadByte(msg);

  // Against an old frame that is missing or too old the snapshot is read to keep
  // the message in step, then dropped.
  const clSnapshot_t *old = nullptr;
  if (newSnap.deltaNum <= 0) {
    newSnap.valid = true;
    if (clc.demo.recording && clc.demo.waiting) {
      clc.demo.waiting = false;
    } else if (!clc.demo.recording && cl_autorecord->integer) {
      CL_StartAutoRecord();
    }
  } else {
    old = &cl.snapshots[newSnap.deltaNum & PACKET_MASK];
    if (!old->valid) {
      Com_Printf("Delta from invalid frame (not supposed to happen!).\n");
    } else if (old->messageNum != newSnap.deltaNum) {
      Com_DPrintf("Delta frame too old.\n");
    } else if (cl.parseEntitiesNum - old->parseEntitiesNum > PARSE_ENTITIES_DELTA_LIMIT) {
      Com_DPrintf("Delta parseEntitiesNum too old.\n");
    } else {
      newSnap.valid = true;
    }
  }

  int areabytes = MSG_ReadByte(msg);
  if (areabytes < 0 || areabytes > MAX_AREAMASK_BYTES) {
    Com_Error(ERR_DROP, "CL_ParseSnapshot: Invalid size %d for areamask.", areabytes);
  }
  MSG_ReadData(msg, newSnap.areamask, areabytes);

  CL_ShowNet(msg, "playerstate");
  MSG_ReadDeltaPlayerState(msg, old ? &old->ps : nullptr, &newSnap.ps);
  CL_ShowNet(msg, "packet entities");
  CL_ParsePacketEntities(msg, old, &newSnap);

  if (!newSnap.valid) return;

  // The slots between the previous snapshot and this one held older messages.
  int64_t from = (int64_t)cl.snap.messageNum + 1;
  if ((int64_t)newSnap.messageNum - from >= PACKET_BACKUP) from = (int64_t)newSnap.messageNum - (PACKET_BACKUP - 1);
  for (int64_t n = from; n < newSnap.messageNum; n++) cl.snapshots[n & PACKET_MASK].valid = false;

  cl.snap = newSnap;
  cl.snap.ping = 999;
  for (int i = 0; i < PACKET_BACKUP; i++) {
    const outPacket_t *packet = &cl.outPackets[(clc.netchan.outgoingSequence - 1 - i) & PACKET_MASK];
    if (cl.snap.ps.commandTime >= packet->p_serverTime) {
      cl.snap.ping = cls.realtime - packet->p_realtime;
      break;
    }
  }
  cl.snapshots[cl.snap.messageNum & PACKET_MASK] = cl.snap;
  if (cl_shownet->integer == 3) {
    Com_Printf("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum, cl.snap.ping);
  }
  cl.newSnapshots = true;
}

// ---------------------------------------------------------------------------
// The gamestate

void CL_SystemInfoChanged(void) {
  const char *systemInfo = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SYSTEMINFO];
  cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverid"));
  if (clc.demo.playing) return;

  clc.voip.serverAllowsVoip = atoi(Info_ValueForKey(systemInfo, "sv_voip")) != 0;
  cls.cheatServer = atoi(Info_ValueForKey(systemInfo, "sv_cheats")) != 0;
  if (!cls.cheatServer) Cvar_ResetCheats();

  FS_PureServerSetLoadedPaks(Info_ValueForKey(systemInfo, "sv_paks"), Info_ValueForKey(systemInfo, "sv_pakNames"));
  FS_PureServerSetReferencedPaks(Info_ValueForKey(systemInfo, "sv_referencedPaks"),
                                 Info_ValueForKey(systemInfo, "sv_referencedPakNames"));

  // The server's settings, except over cvars of the client's own that it may not
  // touch; a key naming no cvar creates one. Records of the cvar table are never
  // given back, so servers may not fill it: a full table ends the process.
  static char key[BIG_INFO_KEY], value[BIG_INFO_VALUE];
  const char *s = systemInfo;
  for (;;) {
    Info_ReadNextPair(&s, key, value);
    if (!key[0]) break;
    int flags = Cvar_GetFlags(key);
    if (flags != -1 && !(flags & (CVAR_SYSTEMINFO | CVAR_USER_CREATED))) continue;
    if (flags == -1 && Cvar_SlotsLeft() <= SYSTEMINFO_CVAR_RESERVE) {
      Com_DPrintf("systeminfo: no room for a new cvar %s\n", key);
      continue;
    }
    Cvar_Set(key, value);
  }

  bool pure = Cvar_VariableIntegerValue("sv_pure") != 0;
  if (pure != cls.pureServer && cls.state <= CONN_CONNECTED) cls.pureSettingChanged = true;
  cls.pureServer = pure;
}

void CL_ParseGamestate(msg_t *msg) {
  Con_Close();
  clc.connectPacketCount = 0;
  CL_ClearLevel();

  clc.serverCommandSequence = MSG_ReadLong(msg);
  gameState_t *gs = &cl.gameState;
  gs->dataCount = 1;  // offset 0 is "unset"
  for (;;) {
    int op = MSG_ReadByte(msg);
    if (op == svc_EOF) break;
    if (op == svc_configstring) {
      int index = MSG_ReadShort(msg);
      if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "configstring > MAX_CONFIGSTRINGS");
      const char *text = MSG_ReadBigString(msg);
      int length = (int)strlen(text);
      if (gs->dataCount + length + 1 > MAX_GAMESTATE_CHARS) Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded");
      gs->stringOffsets[index] = gs->dataCount;
      memcpy(gs->stringData + gs->dataCount, text, (size_t)length + 1);
      gs->dataCount += length + 1;
    } else if (op == svc_baseline) {
      int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
      if (number < 0 || number >= MAX_GENTITIES) Com_Error(ERR_DROP, "Baseline number out of range: %i", number);
      entityState_t nullstate;
      memset(&nullstate, 0, sizeof(nullstate));
      MSG_ReadDeltaEntity(msg, &nullstate, &cl.entityBaselines[number], number);
    } else {
      Com_Error(ERR_DROP, "CL_ParseGamestate: bad command byte");
    }
  }
  clc.clientNum = MSG_ReadLong(msg);
  clc.checksumFeed = MSG_ReadLong(msg);

  CL_SystemInfoChanged();
  // The old level's cgame ends before the file system may restart: the restart
  // closes the files it holds open, and their handles would go to others.
  CL_ShutdownCGame();
  FS_RestartIfChanged(clc.checksumFeed);
  CL_InitDownloads();
  Cvar_Set("cl_paused", "0");
}

// ---------------------------------------------------------------------------
// The message

// The server repeats each command until it is acknowledged; only new ones count.
static void CL_ParseCommandString(msg_t *msg) {
  int sequence = MSG_ReadLong(msg);
  const char *text = MSG_ReadString(msg);
  if (sequence <= clc.serverCommandSequence) return;
  clc.serverCommandSequence = sequence;
  Zu_strncpyz(clc.serverCommands[sequence & (MAX_RELIABLE_COMMANDS - 1)], text, MAX_STRING_CHARS);
}

void CL_ParseServerMessage(msg_t *msg) {
  if (cl_shownet->integer == 1) {
    Com_Printf("%i ", msg->curSize);
  } else if (cl_shownet->integer >= 2) {
    Com_Printf("------------------\n");
  }
  MSG_SwitchToHuffman(msg);

  clc.reliableAcknowledge = MSG_ReadLong(msg);
  // A garbled value must not make the client send old slots again.
  if (clc.reliableAcknowledge < clc.reliableSequence - MAX_RELIABLE_COMMANDS) {
    clc.reliableAcknowledge = clc.reliableSequence;
  }

  for (;;) {
    if (msg->readCount > msg->curSize) {
      Com_Error(ERR_DROP, "CL_ParseServerMessage: read past end of server message");
    }
    int op = MSG_ReadByte(msg);
    if (op == svc_EOF && MSG_PeekByte(msg) == svc_extension) {
      CL_ShowNet(msg, "EXTENSION");
      MSG_ReadByte(msg);
      op = MSG_ReadByte(msg);
      if (op == -1) op = svc_EOF;
    }
    if (op == svc_EOF) {
      CL_ShowNet(msg, "END OF MESSAGE");
      break;
    }
    if (cl_shownet->integer >= 2) {
      if (op >= 0 && op < (int)(sizeof(svc_strings) / sizeof(svc_strings[0]))) {
        CL_ShowNet(msg, svc_strings[op]);
      } else {
        Com_Printf("%3i:BAD CMD %i\n", msg->readCount - 1, op);
      }
    }
    switch (op) {
      case svc_nop:
        break;
      case svc_gamestate:
        CL_ParseGamestate(msg);
        break;
      case svc_serverCommand:
        CL_ParseCommandString(msg);
        break;
      case svc_download:
        CL_ParseDownload(msg);
        break;
      case svc_snapshot:
        CL_ParseSnapshot(msg);
        break;
      case svc_voip:
        CL_ParseVoip(msg);
        break;
      default:
        Com_Error(ERR_DROP, "CL_ParseServerMessage: Illegible server message %d", op);
    }
  }
}
