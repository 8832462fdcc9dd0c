// Connecting: the console commands that start and end a connection, the handshake
// requests repeated until the server answers, and the entry point of every packet
// the client receives, connectionless or sequenced.
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/net.h"
#include "common/net_chan.h"
#include "common/translate.h"
#include "server/server.h"
#include "zu_info.h"

// Takes a typed server name through to a live channel, then sorts what arrives on it. CL_Connect_f
// ends the old session, resolves the address and sets cls.state, and CL_CheckForResend reads that
// state to choose which request to repeat. Replies come in through CL_PacketEvent: marked packets
// go to CL_HandleOutOfBandPacket, which moves the state on, and sequenced ones go to the message
// parser once the channel exists. The stages share clc.serverAddress, clc.challenge and
// clc.connectTime, so a change of stage has to update them together.
#define CONNECT_SCHEME "cdm://"
#define MAX_PASSWORD_CHARS 64  // "password" taken from a connect address, with its NUL

static const char *const protocolMismatchText =
    "ERROR: Protocol Mismatch Between Client and Server.\n\n"
    "The server you attempted to join is running an incompatible version of the game.\n"
    "You or the server may be running older versions of the game.";

// ---------------------------------------------------------------------------
// Console commands

void CL_Connect_f(void) {
  int argc = Cmd_Argc();
  if (argc != 2 && argc != 3) {
    Cmd_PrintUsage(Trans_Translate("[-4|-6] <server>"), nullptr);
    return;
  }
  netadrtype_t family = NETADR_UNSPEC;
  if (argc == 3) {
    const char *choice = Cmd_Argv(1);
    if (!strcmp(choice, "-4")) {
      family = NETADR_IP;
    } else if (!strcmp(choice, "-6")) {
      family = NETADR_IP6;
    } else {
      // An unknown option only warns: family stays NETADR_UNSPEC and the connect goes on.
      Com_Log(LOG_WARN, Trans_Translate("only -4 or -6 as address type understood."));
    }
  }

  char server[MAX_STRING_CHARS];
  // The address is the last argument, with or without a family option before it.
  const char *text = Cmd_Argv(argc - 1);
  if (!Zu_strnicmp(text, CONNECT_SCHEME, (int)strlen(CONNECT_SCHEME))) text += strlen(CONNECT_SCHEME);
  Zu_strncpyz(server, text, sizeof(server));
  char *at = strchr(server, '@');
  if (at) {
    char password[MAX_PASSWORD_CHARS];
    *at = '\0';
    Zu_strncpyz(password, server, sizeof(password));
    Cvar_Set("password", password);
    // The ranges overlap, hence memmove; the extra byte carries the NUL along.
    memmove(server, at + 1, strlen(at + 1) + 1);
  }
  char *slash = strchr(server, '/');
  if (slash) *slash = '\0';

  S_StopAllSounds();
  Cvar_Set("ui_connecting", "1");
  CL_RequestMotd();
  clc.serverMessage[0] = '\0';

  if (Cvar_VariableIntegerValue("sv_running") && !strcmp(server, "localhost")) SV_Shutdown("Server quit\n");
  // Set before the server frame that is run right here, so that this frame already sees it.
  Cvar_Set("sv_killserver", "1");
  SV_Frame(0);
  CL_Disconnect(1);
  Con_Close();

  // Stored before the address is parsed, so CL_Reconnect_f can retry a name that failed to
  // resolve.
  Zu_strncpyz(cls.servername, server, sizeof(cls.servername));
  if (!NET_ParseAddress(cls.servername, &clc.serverAddress, family)) {
    Com_TPrintf("Bad server address\n");
    cls.state = CONN_DISCONNECTED;
    // Undoes the "1" set above, as no attempt is under way after this return.
    Cvar_Set("ui_connecting", "0");
    return;
  }
  Com_DPrintf("%s resolved to %s\n", cls.servername, NET_AddressToStringWithPort(clc.serverAddress));

  // A local server needs no challenge exchange.
  cls.state = NET_IsLoopbackAddress(clc.serverAddress) ? CONN_CHALLENGING : CONN_CONNECTING;
  Cvar_Set("cl_avidemo", "0");
  Cvar_Set("com_errorDiagnoseIP", NET_AddressToString(clc.serverAddress));
  Cvar_Set("com_errorMessage", "");
  cls.keyCatchers = 0;
  // CL_CheckForResend measures its interval from this value, so the new attempt does not inherit
  // the timer of an earlier one.
  clc.connectTime = CONNECT_NOW;
  clc.connectPacketCount = 0;
  // The first cvar keeps the name as typed, without scheme, password or path; the second keeps the
  // address it resolved to.
  Cvar_Set("cl_currentServerAddress", server);
  Cvar_Set("cl_currentServerIP", NET_AddressToStringWithPort(clc.serverAddress));
}

// Queues a fresh connect instead of restarting the handshake directly. The stored name has neither
// a password nor an address family: the "password" cvar is left as it stands, and the family is
// unspecified again even if the first connect used -4 or -6.
void CL_Reconnect_f(void) {
  if (!cls.servername[0] || !strcmp(cls.servername, "localhost")) {
    Com_TPrintf("Can't reconnect to localhost.\n");
    return;
  }
  // Quoted: a name that came in with an address link must stay one argument.
  Cbuf_AddText(va("connect %s\n", Cmd_QuoteString(cls.servername)));
}

void CL_Disconnect_f(void) { CL_Disconnect(0); }

void CL_Rcon_f(void) {
  if (!cl_rconPassword->string[0]) {
    Com_TPrintf("You must set 'rconPassword' before\nissuing an rcon command.\n");
    return;
  }
  netadr_t to;
  // An established channel takes precedence over 'rconAddress', which is needed only while there
  // is none.
  if (cls.state >= CONN_CONNECTED) {
    to = clc.netchan.remoteAddress;
  } else {
    if (!cl_rconAddress->string[0]) {
      Com_TPrintf("Connect to a server or set the 'rconAddress' cvar to issue rcon commands\n");
      return;
    }
    // An address that does not parse is a bad one, which the network layer drops.
    NET_ParseAddress(cl_rconAddress->string, &to, NETADR_UNSPEC);
  }

  // The typed line without its "rcon "; a bare "rcon" sends an empty command.
  const char *line = Cmd_Line();
  const char *command = strlen(line) > 5 ? line + 5 : "";
  char message[MAX_RCON_MESSAGE];
  // The marker bytes are not zero, so the strlen below counts them together with the text; the
  // added one sends the NUL as well.
  memset(message, 0xff, CONNECTIONLESS_MARKER);
  Com_sprintf(message + CONNECTIONLESS_MARKER, sizeof(message) - CONNECTIONLESS_MARKER, "rcon %s %s",
              cl_rconPassword->string, command);
  NET_SendPacket(NS_CLIENT, (int)strlen(message) + 1, message, to);
}

void CL_ShowIP_f(void) { NET_PrintLocalAddresses(); }

// ---------------------------------------------------------------------------
// The handshake

const char *CL_ConnectUserinfo(void) {
  // Static, so the returned text is valid only until the next call. The connection keys are added
  // to this copy and not to the userinfo cvars.
  static char info[BIG_INFO_STRING];
  Zu_strncpyz(info, Cvar_InfoString(CVAR_USERINFO, true), sizeof(info));
  Info_SetValueForKey(info, "protocol", va("%i", PROTOCOL_VERSION), true);
  // The same cvar is passed to Netchan_SetupChannel when the server accepts, so it must not change
  // between the request and the answer.
  Info_SetValueForKey(info, "zuport", va("%i", Cvar_VariableIntegerValue("net_zuport")), true);
  Info_SetValueForKey(info, "challenge", va("%i", clc.challenge), true);
  Info_SetValueForKey(info, "pubkey", CL_PublicKeyText(), true);
  return info;
}

// Has to be called repeatedly: each call sends at most one request, and none until RESEND_MSEC has
// passed since the last. It never advances the state itself; that is left to the replies.
void CL_CheckForResend(void) {
  if (clc.demo.playing) return;
  if (cls.state != CONN_CONNECTING && cls.state != CONN_CHALLENGING) return;
  if (cls.realtime - clc.connectTime < RESEND_MSEC) return;

  clc.connectPacketCount++;
  clc.connectTime = cls.realtime;
  if (cls.state == CONN_CONNECTING) {
    NET_ConnectionlessPrint(NS_CLIENT, clc.serverAddress, "getchallenge");
    return;
  }
  // Quoting at most doubles the text.
  static char request[2 * BIG_INFO_STRING + 16];
  static const char prefix[] = "connect ";
  memcpy(request, prefix, sizeof(prefix) - 1);
  // The quoted text starts over the prefix's NUL. sizeof(prefix) is 9, so writing begins at offset
  // 8 and the limit passed is one byte less than the room left.
  Cmd_QuoteStringBuffer(CL_ConnectUserinfo(), request + sizeof(prefix) - 1, (int)sizeof(request) - (int)sizeof(prefix));
  NET_ConnectionlessData(NS_CLIENT, clc.serverAddress, (const byte *)request, (int)strlen(request));
  // The server now has the current userinfo.
  cvar_modifiedFlags &= ~CVAR_USERINFO;
}

// ---------------------------------------------------------------------------
// Packets

static void CL_DisconnectPacket(netadr_t from) {
  if (cls.state < CONN_CONNECTING) return;
  if (!NET_CompareAdr(from, clc.netchan.remoteAddress)) return;
  // A server that has just sent something is not gone; this is a stray.
  if (cls.realtime - clc.lastPacketTime < DISCONNECT_GRACE_MSEC) return;
  // With this flag set the disconnect is not shown as an error: no message is stored, and the
  // interface cvars are set to connecting and downloading after the teardown.
  if (cls.disconnectedDownload) {
    CL_Disconnect(0);
    Cvar_Set("ui_connecting", "1");
    Cvar_Set("ui_dl_running", "1");
    return;
  }
  const char *message = "Server disconnected for unknown reason";
  Com_Printf("%s\n", message);
  Cvar_Set("com_errorMessage", message);
  CL_Disconnect(1);
}

// A "print": a text to show, or one of the refusals that end the attempt. Only the
// server being joined may end it: one spoofed packet would otherwise drop a player.
static void CL_PrintPacket(netadr_t from, msg_t *msg) {
  const char *text = MSG_ReadBigString(msg);
  bool fromServer = cls.state >= CONN_CONNECTING && NET_CompareAdr(from, clc.serverAddress);
  if (fromServer) {
    if (!Zu_strnicmp(text, "[err_dialog]", 12)) {
      Zu_strncpyz(clc.serverMessage, text + 12, sizeof(clc.serverMessage));
      Com_Error(ERR_DROP, "%s", text + 12);
    }
    if (!Zu_strnicmp(text, "[err_prot]", 10)) {
      Zu_strncpyz(clc.serverMessage, text + 10, sizeof(clc.serverMessage));
      Com_Error(ERR_DROP, "%s", protocolMismatchText);
    }
    if (!Zu_strnicmp(text, "KX://", 5)) {
      Zu_strncpyz(clc.serverMessage, text, sizeof(clc.serverMessage));
      Cvar_Set("com_errorMessage", text);
      Com_Error(ERR_DROP, "%s", text);
    }
  }
  // Reached by ordinary text, and by a tagged refusal from any other address, which is then merely
  // shown with its tag.
  Zu_strncpyz(clc.serverMessage, text, sizeof(clc.serverMessage));
  Com_Printf("%s\n", clc.serverMessage);
}

void CL_HandleOutOfBandPacket(netadr_t from, msg_t *msg) {
  MSG_BeginReadingRaw(msg);
  MSG_ReadLong(msg);  // the -1 marker
  // Only the first line is tokenized. The read position is left after it, so the handlers given
  // msg continue with the rest of the packet.
  const char *line = MSG_ReadStringLine(msg);
  Cmd_TokenizeString(line);
  const char *c = Cmd_Argv(0);
  Com_DPrintf("CL packet %s: %s\n", NET_AddressToStringWithPort(from), c);

  if (!Zu_stricmp(c, "challengeResponse")) {
    if (cls.state != CONN_CONNECTING) {
      Com_Printf("Unwanted challenge response received.  Ignored.\n");
      return;
    }
    clc.challenge = atoi(Cmd_Argv(1));
    clc.connectPacketCount = 0;
    clc.connectTime = CONNECT_NOW;
    // A server may hand the client over to another address this way.
    clc.serverAddress = from;
    // Leaving CONN_CONNECTING makes a repeated challengeResponse fail the check above, so it
    // cannot replace the challenge in use.
    cls.state = CONN_CHALLENGING;
    Com_DPrintf("challenge: %d\n", clc.challenge);
  } else if (!Zu_stricmp(c, "connectResponse")) {
    if (cls.state >= CONN_CONNECTED) {
      Com_Printf("Dup connect received. Ignored.\n");
      return;
    }
    if (cls.state != CONN_CHALLENGING) {
      Com_Printf("connectResponse packet while not connecting. Ignored.\n");
      return;
    }
    if (!NET_CompareAdr(from, clc.serverAddress)) {
      Com_Printf("connectResponse from a different address. Ignored.\n");
      Com_Printf("%s should have been %s\n", NET_AddressToString(from),
                 NET_AddressToStringWithPort(clc.serverAddress));
      return;
    }
    // The channel must be set up before the state changes, because from CONN_CONNECTED on
    // CL_PacketEvent compares senders with its remoteAddress.
    Netchan_SetupChannel(NS_CLIENT, &clc.netchan, from, Cvar_VariableIntegerValue("net_zuport"));
    cls.state = CONN_CONNECTED;
    // The connection is live as of now: the last packet time may be from long
    // before, and the timeout must not count from there.
    clc.lastPacketTime = cls.realtime;
    clc.lastPacketSentTime = -9999;  // the first client message goes out at once
  } else if (!Zu_stricmp(c, "infoResponse")) {
    CL_ServerInfoPacket(from, msg);
  } else if (!Zu_stricmp(c, "statusResponse")) {
    CL_ServerStatusResponse(from, msg);
  } else if (!Zu_stricmp(c, "disconnect")) {
    CL_DisconnectPacket(from);
  } else if (!Zu_stricmp(c, "echo")) {
    NET_ConnectionlessPrint(NS_CLIENT, from, "%s", Cmd_Argv(1));
  } else if (!Zu_stricmp(c, "motd")) {
    CL_MotdPacket(from);
  } else if (!Zu_stricmp(c, "print")) {
    CL_PrintPacket(from, msg);
  } else if (!strncmp(c, "getserversResponse", 18)) {
    // Matched by prefix, so further bytes may follow the word directly. The two names differ at
    // their eleventh character, 'R' against 'E', so the order of these tests does not matter.
    CL_ServersResponsePacket(&from, msg, false);
  } else if (!strncmp(c, "getserversExtResponse", 21)) {
    CL_ServersResponsePacket(&from, msg, true);
  } else {
    Com_DPrintf("Unknown connectionless packet command.\n");
  }
}

void CL_PacketEvent(netadr_t from, msg_t *msg) {
  // Four 0xff bytes in place of a sequence number mark a connectionless packet, which is handled
  // in any connection state.
  if (msg->curSize >= 4 && !memcmp(msg->data, "\xff\xff\xff\xff", 4)) {
    CL_HandleOutOfBandPacket(from, msg);
    return;
  }
  clc.lastPacketTime = cls.realtime;
  if (cls.state < CONN_CONNECTED) return;
  if (msg->curSize < 4) {
    Com_Printf("%s: Runt packet\n", NET_AddressToStringWithPort(from));
    return;
  }
  if (!NET_CompareAdr(from, clc.netchan.remoteAddress)) {
    Com_DPrintf("%s: sequenced packet without connection\n", NET_AddressToStringWithPort(from));
    return;
  }
  if (!CL_ProcessChannelPacket(&clc.netchan, msg)) return;

  // Taken before parsing moves readCount on; the demo writer needs to know where the channel
  // header ended.
  int headerBytes = msg->readCount;
  // The sequence is little-endian whatever the host's byte order: bytes 5, 1, 0, 0 give 5 + 256 =
  // 261. The unsigned casts keep the shift by 24 out of the sign bit.
  clc.serverMessageSequence = (int)((uint32_t)msg->data[0] | (uint32_t)msg->data[1] << 8 |
                                    (uint32_t)msg->data[2] << 16 | (uint32_t)msg->data[3] << 24);
  clc.lastPacketTime = cls.realtime;
  CL_ParseServerMessage(msg);
  // The demo flags are tested after the parse, so a change the message makes to them already
  // applies to this record.
  if (clc.demo.recording && !clc.demo.waiting) CL_WriteDemoRecord(msg, headerBytes);
}
