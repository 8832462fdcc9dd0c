// The server frame: whole game frames at sv_fps, pings, timeouts, load statistics,
// the routing of incoming packets, and the reliable command ring of each client.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/net.h"
#include "common/translate.h"
#include "common/vm.h"
#include "platform/sys.h"
#include "server/server.h"
#include "zu_string.h"

// Drives the server from two sides: SV_Frame turns real time into game time, and SV_PacketEvent
// hands packets to the client slots. SV_Frame adds the elapsed milliseconds to sv.timeResidual and
// spends them in steps of one frame length, moving svs.time on and running the game module at each
// step. Pings are computed before those steps; timeouts and snapshots follow them and so see the
// new time. Text for clients passes through SV_SendServerCommand into the ring of each client it
// is meant for, where it waits to be acknowledged.
static int sv_gameFrameMsec;   // time spent in the game module by the last SV_Frame
static int sv_lastFrameEnd;    // Sys_Milliseconds at the end of the last completed frame

int SV_GameFrameMsec(void) { return sv_gameFrameMsec; }

// With sv_fps at 20 and 30 ms already in the residual, the answer is 50 - 30 = 20. An overdue
// frame gives 0, and 1 is returned while the cvar does not exist yet.
int SV_MsecToNextFrame(void) {
  if (!sv_fps) return 1;
  int fps = sv_fps->integer < 1 ? 1 : sv_fps->integer;
  int wait = (int)(1000.0f / (float)fps) - sv.timeResidual;
  return wait > 0 ? wait : 0;
}

// ---------------------------------------------------------------------------
// Reliable commands

void SV_AddServerCommand(client_t *cl, const char *text) {
  cl->reliableSequence++;
  // Up to MAX_RELIABLE_COMMANDS unacknowledged commands fit; one more would overwrite the oldest
  // the client has not confirmed, so the client is dropped instead. Testing for equality rather
  // than >= means a command added to this client during the drop does not start a second drop.
  if (cl->reliableSequence - cl->reliableAcknowledge == MAX_RELIABLE_COMMANDS + 1) {
    Com_DPrintf("===== pending server commands =====\n");
    // The new text is not in the ring yet, so the loop stops short of it and it is printed
    // separately below.
    for (int i = cl->reliableAcknowledge + 1; i < cl->reliableSequence; i++) {
      Com_DPrintf("cmd %5d: %s\n", i, cl->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
    Com_DPrintf("cmd %5d: %s\n", cl->reliableSequence, text);
    SV_DropClient(cl, "Server command overflow");
    return;
  }
  // The mask picks the slot from the low bits of the sequence, which equals a modulo only while
  // MAX_RELIABLE_COMMANDS is a power of two.
  Zu_strncpyz(cl->reliableCommands[cl->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], text,
              sizeof(cl->reliableCommands[0]));
}

// Console text gathered in pieces and printed in lines of at most 1023 bytes.
typedef struct {
  char text[MAX_STRING_CHARS];
  // Bytes held, without a terminator; it stays below sizeof(text), which leaves
  // SV_FlushPrintBuffer room for the NUL.
  int used;
} printBuffer_t;

static void SV_FlushPrintBuffer(printBuffer_t *b) {
  if (!b->used) return;
  b->text[b->used] = '\0';
  Com_Printf("%s", b->text);
  b->used = 0;
}

static void SV_AppendPrintBuffer(printBuffer_t *b, const char *text, int length) {
  // Flushing first keeps a piece whole when it fits an empty buffer: with 1000 bytes held, a
  // 30-byte piece starts a new print. A piece longer than 1023 bytes is cut there and its tail is
  // lost.
  if (b->used + length >= (int)sizeof(b->text)) SV_FlushPrintBuffer(b);
  if (length > (int)sizeof(b->text) - 1) length = (int)sizeof(b->text) - 1;
  memcpy(b->text + b->used, text, (size_t)length);
  b->used += length;
}

// Prints the translated template of the tokenized print_tr command: argument 1
// (plural: the count is argument 1 and the template argument 2), with "$N$" (or
// "$Nt$") replaced by argument N after it, translated too.
void SV_PrintTranslatedText(bool plural) {
  // Argument N sits at N + base: in the plain form "$1$" is Cmd_Argv(2), in the plural form
  // Cmd_Argv(3).
  int base = plural ? 2 : 1;
  const char *translated = plural ? Trans_TranslateGamePlural(Cmd_Argv(2), Cmd_Argv(2), atoi(Cmd_Argv(1)))
                                  : Trans_TranslateGame(Cmd_Argv(1));
  // The walk below translates arguments while it reads the template, so it reads a copy and does
  // not depend on how long the translator's result stays valid.
  char templ[MAX_STRING_CHARS];
  Zu_strncpyz(templ, translated, sizeof(templ));

  printBuffer_t out;
  out.used = 0;
  for (const char *p = templ; *p;) {
    if (*p != '$') {
      SV_AppendPrintBuffer(&out, p++, 1);
      continue;
    }
    p++;
    if (!*p) break;
    if (*p < '0' || *p > '9') {
      // "$$" is a '$'; so is a lone '$', and the character after it goes.
      SV_AppendPrintBuffer(&out, "$", 1);
      p++;
      continue;
    }
    int n = 0;
    while (*p >= '0' && *p <= '9') {
      // Growth stops once n reaches MAX_STRING_CHARS, so a long run of digits cannot overflow the
      // int; the remaining digits are still skipped.
      if (n < MAX_STRING_CHARS) n = n * 10 + (*p - '0');
      p++;
    }
    if (*p == 't') p++;
    if (*p == '$') p++;
    if (n + base < Cmd_Argc()) {
      const char *argument = Trans_TranslateGame(Cmd_Argv(n + base));
      SV_AppendPrintBuffer(&out, argument, (int)strlen(argument));
    }
  }
  SV_FlushPrintBuffer(&out);
}

// A broadcast shown on the server's own console, without its quoting.
static void SV_EchoBroadcast(const char *message) {
  // The ninth character separates the two translated forms: a space for the plain one, an
  // underscore for the plural.
  bool printTr = !strncmp(message, "print_tr ", 9);
  bool printTrPlural = !strncmp(message, "print_tr_", 9);
  if (!printTr && !printTrPlural && strncmp(message, "print ", 6)) return;
  // Tokenizing replaces the current command's arguments, and the code that sent this broadcast may
  // still be reading its own, so they are put back at the end.
  Cmd_SaveCmdContext();
  if (printTr || printTrPlural) {
    Cmd_TokenizeString(message);
    Com_Printf("Broadcast: ");
    SV_PrintTranslatedText(printTrPlural);
  } else {
    Com_Printf("Broadcast: %s", Cmd_UnquoteString(message + 6));
  }
  Cmd_RestoreCmdContext();
}

void SV_SendServerCommand(client_t *cl, const char *fmt, ...) {
  static char message[MAX_MSGLEN];
  va_list args;
  va_start(args, fmt);
  int length = vsnprintf(message, sizeof(message), fmt, args);
  va_end(args);
  // vsnprintf returns the length the full text needs, so an overlong command is discarded whole,
  // not sent cut short.
  if (length < 0 || length > MAX_SERVER_COMMAND_CHARS) return;

  if (cl) {
    SV_AddServerCommand(cl, message);
    return;
  }
  if (sv_dedicated->integer) SV_EchoBroadcast(message);
  for (int i = 0; i < svs.clientCount; i++) {
    client_t *client = &svs.clients[i];
    if (client->state < CS_PRIMED) continue;
    if (client->gentity && (client->gentity->r.svFlags & SVF_BOT)) continue;
    SV_AddServerCommand(client, message);
  }
}

// ---------------------------------------------------------------------------
// Pings, timeouts, pause

void SV_CalcPings(void) {
  for (int i = 0; i < svs.clientCount; i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state != CS_ACTIVE || !cl->gentity) {
      cl->ping = 999;
      continue;
    }
    if (cl->gentity->r.svFlags & SVF_BOT) {
      cl->ping = 0;
      continue;
    }
    int total = 0, count = 0;
    // Averages over acknowledged snapshots: round trips of 50 and 80 ms give 65. Without one the
    // ping is 999, as for a client that is not active.
    for (const clientSnapshot_t &frame : cl->frames) {
      if (frame.messageAcked <= 0) continue;
      total += frame.messageAcked - frame.messageSent;
      count++;
    }
    cl->ping = count ? total / count : 999;
    if (cl->ping > 999) cl->ping = 999;
    SV_GameClientNum(i)->ping = cl->ping;
  }
}

void SV_CheckTimeouts(void) {
  int droppoint = svs.time - 1000 * sv_timeout->integer;
  int zombiepoint = svs.time - 1000 * sv_zombietime->integer;
  for (int i = 0; i < svs.clientCount; i++) {
    client_t *cl = &svs.clients[i];
    // A packet time ahead of svs.time would postpone the timeout until the clock caught up.
    if (cl->lastPacketTime > svs.time) cl->lastPacketTime = svs.time;
    if (cl->state == CS_ZOMBIE && cl->lastPacketTime < zombiepoint) {
      Com_DPrintf("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
      cl->state = CS_FREE;
      continue;
    }
    if (cl->state >= CS_CONNECTED && cl->lastPacketTime < droppoint) {
      // More than SV_TIMEOUT_CHECKS late checks in a row are needed, so one long hitch of the
      // server does not drop its clients; a check in time resets the count.
      if (++cl->timeoutCount > SV_TIMEOUT_CHECKS) {
        SV_DropClient(cl, "timed out");
        cl->state = CS_FREE;
      }
    } else {
      cl->timeoutCount = 0;
    }
  }
}

static bool SV_CheckPaused(void) {
  if (!Cvar_VariableIntegerValue("cl_paused")) return false;
  int humans = 0;
  for (int i = 0; i < svs.clientCount; i++) {
    const client_t *cl = &svs.clients[i];
    // Bots do not count, so a lone player can pause a game full of them; a second human lifts the
    // pause.
    if (cl->state >= CS_CONNECTED && cl->netchan.remoteAddress.type != NETADR_BOT) humans++;
  }
  if (humans > 1) {
    if (Cvar_VariableIntegerValue("sv_paused")) Cvar_Set("sv_paused", "0");
    return false;
  }
  if (!Cvar_VariableIntegerValue("sv_paused")) Cvar_Set("sv_paused", "1");
  return true;
}

// ---------------------------------------------------------------------------
// Statistics

static void SV_RecordLoad(int busyMsec, int frameMsec) {
  if (!sv_dedicated->integer) {
    svs.serverLoad = -1;
    return;
  }
  svs.loadAccumulator += busyMsec;
  if (++svs.loadFrames < SV_LOAD_FRAMES) return;
  svs.loadSamples[svs.loadSampleIndex % SV_LOAD_SAMPLES] = svs.loadAccumulator / SV_LOAD_FRAMES;
  svs.loadSampleIndex++;
  // The load is published only after more than SV_LOAD_SAMPLES averages, when the ring has no
  // unfilled entry. A mean of 10 busy ms in a 50 ms frame gives 20 percent.
  if (svs.loadSampleIndex > SV_LOAD_SAMPLES) {
    int sum = 0;
    for (int sample : svs.loadSamples) sum += sample;
    if (!sum) sum = 1;
    svs.serverLoad = (int)((double)sum / SV_LOAD_SAMPLES / frameMsec * 100.0);
  }
  svs.loadAccumulator = 0;
  svs.loadFrames = 0;
}

static void SV_RecordUtilisation(int busyMsec) {
  svs.statsBusy += busyMsec / 1000.0;
  if (++svs.statsFrames < SV_STATS_FRAMES) return;
  // Both are totals in seconds over SV_STATS_FRAMES frames, not per-frame means; SV_Frame gathers
  // the idle part.
  svs.avgBusy = svs.statsBusy;
  svs.avgIdle = svs.statsIdle;
  svs.statsBusy = svs.statsIdle = 0;
  svs.statsFrames = 0;
}

// ---------------------------------------------------------------------------
// Frame

// The map starts afresh instead of letting a counter overflow.
static bool SV_CheckWrap(void) {
  const char *reason = nullptr;
  if (svs.time > SV_MAX_TIME) {
    reason = "Restarting server due to time wrapping";
  } else if (svs.nextSnapshotEntities >= 0x7FFFFFFE - svs.numSnapshotEntities) {
    // The margin is subtracted from the limit because adding it to the counter could itself
    // overflow.
    reason = "Restarting server due to numSnapshotEntities wrapping";
  }
  if (!reason) return false;
  char mapName[MAX_QPATH];
  Zu_strncpyz(mapName, sv_mapname->string, sizeof(mapName));
  SV_Shutdown(reason);
  Cbuf_AddText(va("map %s\n", mapName));
  return true;
}

static void SV_UpdateInfoConfigstrings(void) {
  if (cvar_modifiedFlags & CVAR_SERVERINFO) {
    SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO | CVAR_SERVERINFO_NOUPDATE, false));
    cvar_modifiedFlags &= ~CVAR_SERVERINFO;
  }
  if (cvar_modifiedFlags & CVAR_SERVERINFO_NOUPDATE) {
    SV_SetConfigstringNoUpdate(CS_SERVERINFO,
                               Cvar_InfoString(CVAR_SERVERINFO | CVAR_SERVERINFO_NOUPDATE, false));
    cvar_modifiedFlags &= ~CVAR_SERVERINFO_NOUPDATE;
  }
  if (cvar_modifiedFlags & CVAR_SYSTEMINFO) {
    SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString(CVAR_SYSTEMINFO, true));
    cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
  }
}

void SV_Frame(int msec) {
  int frameStart = Sys_Milliseconds();
  sv_gameFrameMsec = 0;
  if (sv_lastFrameEnd) svs.statsIdle += (frameStart - sv_lastFrameEnd) / 1000.0;
  sv_lastFrameEnd = frameStart;  // an early return counts its time as idle again next call

  if (sv_killserver->integer) {
    SV_Shutdown("Server was killed.\n");
    Cvar_Set("sv_killserver", "0");
    return;
  }
  if (!Cvar_VariableIntegerValue("sv_running")) return;
  if (SV_CheckPaused()) return;

  if (sv_fps->integer < 1) Cvar_Set("sv_fps", "10");
  int frameMsec = SV_FrameMsec();
  sv.timeResidual += msec;

  // A dedicated server waits on its sockets for the rest of the frame and keeps the residual for
  // the next call. A listen server goes on, so its pings and snapshots are handled even when no
  // game frame is due.
  if (sv_dedicated->integer && sv.timeResidual < frameMsec) {
    NET_SleepOnSockets(frameMsec - sv.timeResidual);
    return;
  }
  if (SV_CheckWrap()) return;

  SV_UpdateInfoConfigstrings();
  SV_CalcPings();

  int gameStart = Sys_Milliseconds();
  // A call with 120 ms and a frame length of 50 runs two game frames and leaves 20 ms for later,
  // so no time is lost to rounding.
  while (sv.timeResidual >= frameMsec) {
    sv.timeResidual -= frameMsec;
    svs.time += frameMsec;
    VM_Call(gvm, GAME_RUN_FRAME, svs.time);
  }
  sv_gameFrameMsec = Sys_Milliseconds() - gameStart;

  SV_ApplyPendingUserinfo();
  SV_CheckTimeouts();
  SV_SendDueSnapshots();
  SV_MasterHeartbeat(GAMENAME_FOR_MASTER);

  int frameEnd = Sys_Milliseconds();
  int busy = frameEnd - frameStart;
  SV_RecordLoad(busy, frameMsec);
  SV_RecordUtilisation(busy);
  sv_lastFrameEnd = frameEnd;
}

// ---------------------------------------------------------------------------
// Packets

void SV_PacketEvent(netadr_t from, msg_t *msg) {
  int32_t marker = 0;
  if (msg->curSize >= 4) memcpy(&marker, msg->data, sizeof(marker));
  if (msg->curSize >= 4 && marker == -1) {
    SV_HandleOutOfBandPacket(from, msg);
    return;
  }

  MSG_BeginReadingRaw(msg);
  MSG_ReadLong(msg);  // sequence
  // The mask undoes the sign extension of the 16-bit read, so values above 32767 still match the
  // stored zuport.
  int zuport = MSG_ReadShort(msg) & 0xffff;
  if (msg->readCount > msg->curSize) return;  // too short to belong to anyone

  for (int i = 0; i < svs.clientCount; i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) continue;
    // The port is left out of this comparison, since address translation may change it; the zuport
    // then tells apart clients behind one address.
    if (!NET_CompareBaseAdr(from, cl->netchan.remoteAddress, -1)) continue;
    if (cl->netchan.zuport != zuport) continue;
    // Only a packet that proves to belong to the connection may move it to
    // another port: anyone who guesses the zuport could send one.
    if (!SV_ProcessClientPacket(cl, msg)) return;
    if (cl->netchan.remoteAddress.port != from.port) {
      Com_Printf("SV_PacketEvent: fixing up a translated port\n");
      cl->netchan.remoteAddress.port = from.port;
    }
    // A zombie's packet is consumed without refreshing its time, so its slot still expires.
    if (cl->state != CS_ZOMBIE) {
      cl->lastPacketTime = svs.time;
      SV_ParseClientMessage(cl, msg);
    }
    return;
  }

  // A stale client gives up on this answer; it is a reply a forged source can
  // draw, so it passes the query limiter.
  if (!SVC_RateLimit(from)) SV_OutOfBandPrint(from, "disconnect");
}
