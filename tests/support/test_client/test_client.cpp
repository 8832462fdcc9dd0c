/*
 * Plays the client's side of the game protocol over a loopback UDP socket, so that tests can drive
 * a server without a real client. TC_Connect must come first: it opens the socket, runs the
 * challenge and connect exchange and sets up the channel. After that, incoming datagrams go from
 * TC_Receive through TC_ReadPacket, which reassembles and unscrambles them before the parsers
 * update the session. Outgoing messages are begun, filled and handed to TC_TransmitMessage, which
 * scrambles and fragments them. Both directions share the session's sequence numbers and its rings
 * of recent commands, because each side's scramble key is drawn from text the other side has
 * acknowledged. The TC_Run functions alternate sending and draining until a goal or a deadline is
 * reached.
 */
#include "test_client/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <ctime>

#include <curl/curl.h>
#include <minizip/unzip.h>

#include "common/cmd.h"
#include "common/huffman.h"
#include "common/md4.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/util.h"
#include "zu_info.h"
#include "zu_string.h"

static sockaddr_in TC_Loopback(int port) {
  sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons((uint16_t)port);
  return address;
}

// Binding to port 0 lets the system pick a free port, which TC_LocalPort can then report. The
// local address comes from the caller, so clients can appear under different addresses. When
// parsing or binding fails, the socket is closed again.
bool TC_Open(testClient_t *tc, int serverPort) {
  tc->socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (tc->socket < 0) return false;
  sockaddr_in local = TC_Loopback(0);
  if (inet_pton(AF_INET, tc->localAddress.c_str(), &local.sin_addr) != 1 ||
      bind(tc->socket, (const sockaddr *)&local, sizeof(local)) < 0) {
    TC_Close(tc);
    return false;
  }
  tc->serverPort = (uint16_t)serverPort;
  return true;
}

// Setting the socket to -1 makes a second call do nothing, instead of closing a descriptor number
// that may have been reused.
void TC_Close(testClient_t *tc) {
  if (tc->socket >= 0) close(tc->socket);
  tc->socket = -1;
}

// Gives 0 when the socket has no name to report, for example after TC_Close.
int TC_LocalPort(const testClient_t *tc) {
  sockaddr_in local;
  socklen_t length = sizeof(local);
  if (getsockname(tc->socket, (sockaddr *)&local, &length) < 0) return 0;
  return ntohs(local.sin_port);
}

// True means that the system took the whole datagram, not that the server received it.
bool TC_SendRaw(testClient_t *tc, const void *data, int length) {
  sockaddr_in server = TC_Loopback(tc->serverPort);
  return sendto(tc->socket, data, (size_t)length, 0, (const sockaddr *)&server, sizeof(server)) == length;
}

bool TC_SendConnectionless(testClient_t *tc, const std::string &text) {
  std::string packet(CONNECTIONLESS_MARKER, '\xff');
  packet += text;
  return TC_SendRaw(tc, packet.data(), (int)packet.size());
}

bool TC_SendConnect(testClient_t *tc, const std::string &userinfo) {
  static byte buffer[CONNECTIONLESS_DATA_SIZE];
  std::string text = std::string("connect ") + Cmd_QuoteString(userinfo.c_str());
  // The size is checked before the copy and before compression, so a long userinfo is refused here
  // even if its compressed form would have fitted.
  if (text.size() + CONNECTIONLESS_MARKER > sizeof(buffer)) return false;
  memset(buffer, 0xff, CONNECTIONLESS_MARKER);
  memcpy(buffer + CONNECTIONLESS_MARKER, text.data(), text.size());
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  msg.curSize = (int)text.size() + CONNECTIONLESS_MARKER;
  // Compression starts at CONNECTIONLESS_PLAIN, so the bytes before that offset stay readable;
  // msg.curSize is the compressed length from here on.
  if (!Huffman_CompressMessage(&msg, CONNECTIONLESS_PLAIN)) return false;
  return TC_SendRaw(tc, msg.data, msg.curSize);
}

// The monotonic clock keeps deadlines right when the system's wall clock is changed during a run.
static int64_t TC_Milliseconds(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Stops at 0 because poll takes a negative timeout as a wait without end.
static int TC_RemainingMsec(int64_t deadline) {
  int64_t left = deadline - TC_Milliseconds();
  return left > 0 ? (int)left : 0;
}

// A client takes datagrams only from its server, as a real one does. Where many
// servers run at once, a port one client has just freed can be bound again by
// another while the first one's server still sends to it (a zombie slot, or one
// waiting to time out): those messages, under that server's sequence and key,
// would read as garbage, and its "disconnect" would end the wrong session.
static bool TC_FromServer(const testClient_t *tc, const sockaddr_in &from) {
  return !tc->serverPort || (from.sin_family == AF_INET && ntohs(from.sin_port) == tc->serverPort &&
                             ntohl(from.sin_addr.s_addr) >> 24 == 127);
}

// Fills the link's packet fields from one datagram. False covers both a timeout and a socket
// error, and the fields describing the previous packet's length and text are then left as they
// were.
bool TC_Receive(testClient_t *tc, int timeoutMsec) {
  int64_t deadline = TC_Milliseconds() + timeoutMsec;
  ssize_t n = -1;
  sockaddr_in from;
  // Bounded: each stranger's datagram is passed over within the same wait.
  for (int i = 0; i < 1000 && n < 0; i++) {
    pollfd p = {tc->socket, POLLIN, 0};
    if (poll(&p, 1, TC_RemainingMsec(deadline)) <= 0) return false;
    socklen_t fromLength = sizeof(from);
    memset(&from, 0, sizeof(from));
    // One byte of the buffer is held back for the zero written behind the data below.
    n = recvfrom(tc->socket, tc->packet, sizeof(tc->packet) - 1, 0, (sockaddr *)&from, &fromLength);
    if (n < 0) return false;
    // Resetting n keeps the loop going; the deadline was fixed before it, so strangers cannot
    // lengthen the wait.
    if (!TC_FromServer(tc, from)) n = -1;
  }
  if (n < 0) return false;
  tc->fromPort = ntohs(from.sin_port);
  tc->packetLength = (int)n;
  tc->packet[n] = 0;
  tc->text.clear();
  tc->connectionless =
      n >= CONNECTIONLESS_MARKER && !memcmp(tc->packet, "\xff\xff\xff\xff", CONNECTIONLESS_MARKER);
  if (tc->connectionless) {
    // The explicit length keeps zero bytes inside the text, where a plain string copy would stop.
    tc->text.assign((const char *)tc->packet + CONNECTIONLESS_MARKER, (size_t)n - CONNECTIONLESS_MARKER);
  }
  return true;
}

// Sends one request and returns the first connectionless answer, or an empty string on failure.
// The timeout starts anew for each packet passed over, so on a busy session the total wait can
// exceed timeoutMsec.
std::string TC_Request(testClient_t *tc, const std::string &text, int timeoutMsec) {
  if (!TC_SendConnectionless(tc, text)) return "";
  // Bounded: sequenced packets of a session on the same socket are passed over.
  for (int i = 0; i < 64 && TC_Receive(tc, timeoutMsec); i++) {
    if (tc->connectionless) return tc->text;
  }
  return "";
}

// ---------------------------------------------------------------------------
// Session

void TC_ScrambleBytes(byte *data, int start, int length, int key, const char *text) {
  int j = 0;
  for (int i = start; i < length; i++) {
    // The text is used in a circle: at its end the index returns to the first character.
    if (!text[j]) j = 0;
    int c = (unsigned char)text[j];
    if (c > 127 || c == '%') c = '.';
    // The shift follows the parity of the absolute offset, so both ends must use the same start.
    // With key 0x10, text "ab" and start 12, byte 12 is XORed with 0x10 ^ 0x61 = 0x71, and byte 13
    // with 0x71 ^ (0x62 << 1) = 0xb5.
    key = (key ^ (c << (i & 1))) & 0xff;
    data[i] ^= (byte)key;
    if (c) j++;  // an empty text gives 0 at every step
  }
}

// 256 random bytes become 512 hex digits, the form in which TC_Connect puts the key into the
// userinfo.
std::string TC_RandomPubkey(void) {
  static const char digits[] = "0123456789abcdef";
  byte bytes[256];
  Com_RandomBytes(bytes, sizeof(bytes));
  std::string key;
  for (byte b : bytes) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  // The first digit is forced into 8 to f, which sets the top bit of the number: a first byte of
  // 0x3a gives 8 + 2, the digit a.
  key[0] = digits[8 + (bytes[0] & 7)];  // a modulus of full length
  return key;
}

// One deadline covers both the challenge and the connect phase. On failure the reason is in
// s->error, and a socket that was opened stays open until TC_Close or TC_Disconnect.
bool TC_Connect(tcSession_t *s, int serverPort, const std::string &userinfo, const std::string &pubkey,
                int timeoutMsec) {
  if (!TC_Open(&s->link, serverPort)) {
    s->error = "no socket";
    return false;
  }
  // The local port is unique among the clients of this machine, so it serves as
  // the zuport that tells them apart.
  s->zuport = TC_LocalPort(&s->link);
  int64_t deadline = TC_Milliseconds() + timeoutMsec;

  bool challenged = false;
  while (!challenged && TC_RemainingMsec(deadline) > 0) {
    TC_SendConnectionless(&s->link, "getchallenge");
    // Waits at most a second for each datagram, then the outer loop asks again, so a lost request
    // or reply does not use up the whole timeout.
    while (TC_Receive(&s->link, TC_RemainingMsec(deadline) < 1000 ? TC_RemainingMsec(deadline) : 1000)) {
      if (s->link.text.rfind("challengeResponse ", 0) == 0) {
        // 18 is the length of "challengeResponse " with its space, so atoi starts at the number.
        s->challenge = atoi(s->link.text.c_str() + 18);
        challenged = true;
        break;
      }
    }
  }
  if (!challenged) {
    s->error = "no challengeResponse";
    return false;
  }

  static char info[BIG_INFO_STRING];
  Zu_strncpyz(info, userinfo.c_str(), sizeof(info));
  Info_SetValueForKey(info, "protocol", "86", true);
  Info_SetValueForKey(info, "zuport", std::to_string(s->zuport).c_str(), true);
  Info_SetValueForKey(info, "challenge", std::to_string(s->challenge).c_str(), true);
  if (!pubkey.empty()) Info_SetValueForKey(info, "pubkey", pubkey.c_str(), true);
  // Sent once and not repeated; the loop below waits for the answer until the deadline.
  if (!TC_SendConnect(&s->link, info)) {
    s->error = "connect does not fit a datagram";
    return false;
  }
  while (TC_Receive(&s->link, TC_RemainingMsec(deadline))) {
    // A sequenced packet cannot be read yet, because the channel is set up only once
    // connectResponse has arrived.
    if (!s->link.connectionless) continue;
    if (s->link.text == "connectResponse") {
      netadr_t server;
      memset(&server, 0, sizeof(server));
      server.type = NETADR_IP;
      server.ip[0] = 127, server.ip[3] = 1;
      server.port = htons((uint16_t)serverPort);
      Netchan_SetupChannel(NETSIDE_CLIENT, &s->chan, server, s->zuport);
      s->outgoingSequence = 1;
      s->state = TC_CONNECTED;
      return true;
    }
    if (s->link.text.rfind("print\n", 0) == 0) {
      // A print received at this stage is taken as the server's refusal, and its text without the
      // 6 characters of "print\n" becomes the error.
      s->error = s->link.text.substr(6);
      return false;
    }
  }
  s->error = "no connectResponse";
  return false;
}

void TC_Disconnect(tcSession_t *s) {
  if (s->state != TC_DISCONNECTED) {
    TC_AddReliableCommand(s, "disconnect");
    // Like a client leaving: the command goes out a few times, unacknowledged.
    for (int i = 0; i < 3; i++) TC_SendUsercmds(s, nullptr, 0);
  }
  s->state = TC_DISCONNECTED;
  TC_Close(&s->link);
}

// Queues a command without sending it; TC_WriteReliableCommands puts it into the following
// messages until it is acknowledged. Masking the sequence with the ring size minus one needs that
// size to be a power of two.
void TC_AddReliableCommand(tcSession_t *s, const std::string &text) {
  s->reliableSequence++;
  Zu_strncpyz(s->reliableCommands[s->reliableSequence & (TC_RELIABLE_COMMANDS - 1)], text.c_str(),
              MAX_STRING_CHARS);
}

// ---- reading the server's messages ----

static bool TC_Fail(tcSession_t *s, const std::string &why) {
  s->error = why;
  s->state = TC_DISCONNECTED;
  return false;
}

static void TC_ServerCommand(tcSession_t *s, const char *text) {
  // Logged before it is interpreted, so TC_RunUntilCommand can also find commands that this
  // function does not handle.
  s->commandLog.push_back(text);
  Cmd_TokenizeString(text);
  const std::string name = Cmd_Argv(0);
  int index = atoi(Cmd_Argv(1));
  if (name == "disconnect") {
    // The first one ends the session; a client reads nothing after it.
    if (s->disconnectReason.empty()) s->disconnectReason = Cmd_Argv(1);
    // The rest of the current message is still parsed; the state checks in the gamestate and
    // snapshot parsers keep it from reviving the session.
    s->state = TC_DISCONNECTED;
  } else if (name == "cs") {
    s->configstrings[index] = Cmd_Argv(2);
  } else if (name == "bcs0") {
    // A configstring too long for one command comes in pieces: bcs0 starts it, bcs1 adds to it and
    // bcs2 stores it. Pieces "ab", "cd" and "ef" become "abcdef" under the index of the last
    // command.
    s->pendingBigConfigstring = Cmd_Argv(2);
  } else if (name == "bcs1") {
    s->pendingBigConfigstring += Cmd_Argv(2);
  } else if (name == "bcs2") {
    s->configstrings[index] = s->pendingBigConfigstring + Cmd_Argv(2);
    s->pendingBigConfigstring.clear();
  } else {
    return;
  }
  // A new systeminfo carries the server id the client must answer with.
  if (name != "disconnect" && name != "bcs0" && name != "bcs1" && index == 1) {
    s->serverId = atoi(Info_ValueForKey(s->configstrings[1].c_str(), "sv_serverid"));
  }
}

// Replaces the whole world state. It reads configstrings (3) and baselines (4) until the end byte
// (8), then the client number and the checksum feed, which TC_WriteUsercmds and TC_PureReport
// depend on.
static bool TC_ParseGamestate(tcSession_t *s, msg_t *msg) {
  // Commands up to this number count as received, so later repeats of them are passed over.
  s->serverCommandSequence = MSG_ReadLong(msg);
  s->configstrings.clear();
  memset(s->baselines, 0, sizeof(s->baselines));
  // Snapshots from before the gamestate must not serve as a delta base, since the baselines
  // beneath them have just been cleared.
  for (tcSnapshot_t &snap : s->snapshots) snap.valid = false;
  s->snap.valid = false;
  for (;;) {
    int op = MSG_ReadByte(msg);
    if (op == 8) break;
    if (op == 3) {
      int index = MSG_ReadShort(msg);
      if (index < 0 || index >= MAX_CONFIGSTRINGS) return TC_Fail(s, "configstring > MAX_CONFIGSTRINGS");
      s->configstrings[index] = MSG_ReadBigString(msg);
    } else if (op == 4) {
      int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
      if (number < 0 || number >= MAX_GENTITIES) return TC_Fail(s, "Baseline number out of range");
      MSG_ReadDeltaEntity(msg, nullptr, &s->baselines[number], number);
    } else {
      return TC_Fail(s, "CL_ParseGamestate: bad command byte");
    }
    // Checked on every turn, so a message without its end byte stops here rather than being read
    // on past its end.
    if (msg->readCount > msg->curSize) return TC_Fail(s, "gamestate cut short");
  }
  s->clientNum = MSG_ReadLong(msg);
  s->checksumFeed = MSG_ReadLong(msg);
  s->serverId = atoi(Info_ValueForKey(s->configstrings[1].c_str(), "sv_serverid"));
  s->gamestates++;
  if (s->state != TC_DISCONNECTED) s->state = TC_PRIMED;
  return true;
}

// One entity of a packet, against from (the old frame's state or the baseline).
static void TC_DeltaEntity(tcSession_t *s, msg_t *msg, tcSnapshot_t *frame, int number, const entityState_t *from) {
  // parseEntitiesNum keeps counting up and is masked only when it is used as a ring index, so
  // frames can remember plain positions and compare their age.
  entityState_t *to = &s->parseEntities[s->parseEntitiesNum & (TC_PARSE_ENTITIES - 1)];
  MSG_ReadDeltaEntity(msg, from, to, number);
  // The counter has not moved yet, so the next entity overwrites this slot and the removed one is
  // missing from the frame.
  if (to->number == MAX_GENTITIES - 1) return;  // removed
  s->parseEntitiesNum++;
  frame->numEntities++;
}

// An entity of the old frame that the packet skips over: it carries on unchanged.
static void TC_CopyEntity(tcSession_t *s, tcSnapshot_t *frame, const entityState_t *from) {
  s->parseEntities[s->parseEntitiesNum & (TC_PARSE_ENTITIES - 1)] = *from;
  s->parseEntitiesNum++;
  frame->numEntities++;
}

// Merges the old frame with the packet's changes, both in ascending entity number. With old
// entities 3, 7 and 9 and a packet naming 7 and 8, 3 is copied, 7 is read against its old state, 8
// against its baseline, and 9 is copied after the end mark.
static bool TC_ParsePacketEntities(tcSession_t *s, msg_t *msg, const tcSnapshot_t *old, tcSnapshot_t *frame) {
  frame->firstEntity = s->parseEntitiesNum;
  frame->numEntities = 0;
  int oldIndex = 0;
  auto oldState = [&](int i) { return &s->parseEntities[(old->firstEntity + i) & (TC_PARSE_ENTITIES - 1)]; };
  // 99999 stands for an exhausted or absent old frame. It is larger than any entity number in the
  // packet, so the comparisons below need no separate end test.
  auto oldNumber = [&]() { return old && oldIndex < old->numEntities ? oldState(oldIndex)->number : 99999; };
  for (;;) {
    if (msg->readCount > msg->curSize) return TC_Fail(s, "CL_ParsePacketEntities: end of message");
    int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
    if (number == MAX_GENTITIES - 1) break;
    while (oldNumber() < number) TC_CopyEntity(s, frame, oldState(oldIndex++));
    if (oldNumber() == number) {
      TC_DeltaEntity(s, msg, frame, number, oldState(oldIndex++));
    } else {
      TC_DeltaEntity(s, msg, frame, number, &s->baselines[number]);
    }
  }
  while (oldNumber() != 99999) TC_CopyEntity(s, frame, oldState(oldIndex++));
  return true;
}

// Decodes a snapshot against the frame it names and files it in the ring. A frame whose base is
// missing is no error: the result is true, but s->snap stays on the last good one.
static bool TC_ParseSnapshot(tcSession_t *s, msg_t *msg) {
  tcSnapshot_t frame = {};
  frame.serverTime = MSG_ReadLong(msg);
  frame.messageNum = s->serverMessageSequence;
  int delta = MSG_ReadByte(msg);
  // The byte counts messages back from this one: in message 50 a delta of 3 names message 47. Zero
  // means a full frame with no base.
  frame.deltaNum = delta ? frame.messageNum - delta : -1;
  frame.flags = MSG_ReadByte(msg);

  const tcSnapshot_t *old = nullptr;
  bool valid = true;
  if (frame.deltaNum > 0) {
    old = &s->snapshots[frame.deltaNum & (TC_PACKET_BACKUP - 1)];
    // The base must still be the message that was asked for, not a newer one in the same slot. Its
    // entities must also be recent enough that 128 new ones can be written to the ring before the
    // first of them is overwritten.
    valid = old->valid && old->messageNum == frame.deltaNum &&
            s->parseEntitiesNum - old->firstEntity <= TC_PARSE_ENTITIES - 128;
  }
  frame.areabytes = MSG_ReadByte(msg);
  if (frame.areabytes < 0 || frame.areabytes > 32) return TC_Fail(s, "CL_ParseSnapshot: Invalid size for areamask.");
  MSG_ReadData(msg, frame.areamask, frame.areabytes);
  MSG_ReadDeltaPlayerState(msg, old ? &old->ps : nullptr, &frame.ps);
  if (!TC_ParsePacketEntities(s, msg, old, &frame)) return false;
  if (!valid) return true;  // read to stay in step, then dropped

  int first = s->snap.valid ? s->snap.messageNum + 1 : frame.messageNum;
  // After a gap longer than the ring, the start is moved up so that no slot is cleared twice.
  if (frame.messageNum - first >= TC_PACKET_BACKUP) first = frame.messageNum - (TC_PACKET_BACKUP - 1);
  // Messages skipped since the last snapshot are marked invalid: going from 40 to 43 clears the
  // slots of 41 and 42, so a later delta cannot use what an older frame left there.
  for (int n = first; n < frame.messageNum; n++) s->snapshots[n & (TC_PACKET_BACKUP - 1)].valid = false;
  frame.valid = true;
  s->snapshots[frame.messageNum & (TC_PACKET_BACKUP - 1)] = frame;
  s->snap = frame;
  s->snapshotsRead++;
  if (s->state != TC_DISCONNECTED) s->state = TC_ACTIVE;  // a zombie's last messages carry snapshots too
  return true;
}

static bool TC_ParseVoip(tcSession_t *s, msg_t *msg) {
  tcVoip_t v;
  v.sender = MSG_ReadShort(msg);
  v.generation = MSG_ReadByte(msg);
  v.sequence = MSG_ReadLong(msg);
  v.frames = MSG_ReadByte(msg);
  int length = MSG_ReadShort(msg);
  v.flags = MSG_ReadBits(msg, 2);
  // The length comes off the wire, so it is checked before it sizes the buffer.
  if (length < 0 || length > 1024) return TC_Fail(s, "CL_ParseVoip: bad size " + std::to_string(length));
  v.data.resize((size_t)length);
  MSG_ReadData(msg, &v.data[0], length);
  // Records which server message brought the voice packet, so tests can relate it to snapshots.
  v.message = s->serverMessageSequence;
  s->voip.push_back(v);
  return true;
}

// False means that the message cannot be read on. A refusal or redirect sent by the server is a
// normal outcome, stored in s->download with a result of true.
bool TC_ParseDownload(tcSession_t *s, msg_t *msg) {
  tcDownload_t &d = s->download;
  // Only the low 16 bits of a block number travel. The server sends blocks within a
  // window of the one expected, so the nearest number with those bits is the one.
  d.messages++;
  int wire = MSG_ReadShort(msg);
  // The signed 16-bit difference picks the nearest candidate. With 65540 expected and 3 on the
  // wire, 3 - 65540 wraps to -1, which gives block 65539, a repeat of the one before.
  int block = d.expectedBlock + (int16_t)(uint16_t)(wire - d.expectedBlock);
  // A negative number marks a redirect, which carries a URL, a size and flags in place of data.
  if (block < 0) {
    std::string url = MSG_ReadString(msg);
    int size = MSG_ReadLong(msg);
    int flags = MSG_ReadLong(msg);
    // Repeats until the server has the acknowledgement; only the first is taken.
    if (!d.requested) return true;
    d.requested = false;
    d.url = url;
    d.redirectSize = size;
    d.redirectFlags = flags;
    d.redirects++;
    return true;
  }
  // Block 0 also carries the size of the file; a negative size means that an error text follows
  // and no data will come.
  if (block == 0) {
    int size = MSG_ReadLong(msg);
    if (size < 0) {
      d.error = MSG_ReadString(msg);
      d.requested = false;
      return true;
    }
    d.size = size;
  }
  int length = MSG_ReadShort(msg);
  if (length < 0 || length > 32768) return TC_Fail(s, "CL_ParseDownload: Invalid size for download chunk.");
  std::string chunk((size_t)length, '\0');
  MSG_ReadData(msg, &chunk[0], length);
  if (msg->readCount > msg->curSize) return TC_Fail(s, "download block cut short");
  // Repeats and blocks out of turn are logged too, with their arrival times, so tests can watch
  // how the server resends.
  d.blocks.push_back(block);
  d.blockTimes.push_back(TC_Milliseconds());
  // The file grows only by the block expected next, so repeats are not added twice. With
  // acknowledge off nothing is accepted or confirmed, and the server is left waiting.
  if (!d.requested || !d.acknowledge || block != d.expectedBlock) return true;
  d.data += chunk;
  // The number goes back as it was read, the way a client echoes it.
  TC_AddReliableCommand(s, "nextdl " + std::to_string(wire));
  d.expectedBlock++;
  // An empty block ends the file, and it has been acknowledged above like the others.
  if (length == 0) {
    d.complete = true;
    d.requested = false;
  }
  return true;
}

static bool TC_ParseServerMessage(tcSession_t *s, msg_t *msg) {
  // Set before parsing because snapshots and voice packets take their message number from it, and
  // the next outgoing message acknowledges it.
  s->serverMessageSequence = s->chan.incomingSequence;
  MSG_SwitchToHuffman(msg);
  int acknowledge = MSG_ReadLong(msg);
  // An acknowledgement older than the ring refers to commands already overwritten, so everything
  // is taken as acknowledged and nothing is resent.
  if (acknowledge < s->reliableSequence - TC_RELIABLE_COMMANDS) acknowledge = s->reliableSequence;
  s->reliableAcknowledge = acknowledge;
  for (;;) {
    if (msg->readCount > msg->curSize) return TC_Fail(s, "CL_ParseServerMessage: read past end of server message");
    int op = MSG_ReadByte(msg);
    if (op == 8) return true;
    switch (op) {
      case 1:
        break;
      case 2:
        if (!TC_ParseGamestate(s, msg)) return false;
        break;
      case 5: {
        int sequence = MSG_ReadLong(msg);
        const char *text = MSG_ReadString(msg);
        // Commands can arrive again in later messages, so those already seen are skipped: after 5
        // and 6, a message holding 5, 6 and 7 runs just 7.
        if (sequence > s->serverCommandSequence) {
          s->serverCommandSequence = sequence;
          // The text is kept because it keys the scramble of outgoing messages and the usercmd
          // delta.
          Zu_strncpyz(s->serverCommands[sequence & (TC_RELIABLE_COMMANDS - 1)], text, MAX_STRING_CHARS);
          TC_ServerCommand(s, text);
        }
        break;
      }
      case 7:
        if (!TC_ParseSnapshot(s, msg)) return false;
        break;
      case 6:
        if (!TC_ParseDownload(s, msg)) return false;
        break;
      case 10:
        if (!TC_ParseVoip(s, msg)) return false;
        break;
      default:
        return TC_Fail(s, "CL_ParseServerMessage: Illegible server message " + std::to_string(op));
    }
  }
}

// The client's half of the incoming scramble: the header and the reliable
// acknowledge stay clear.
static void TC_UnscrambleIncoming(tcSession_t *s, msg_t *msg) {
  // Peeking at the acknowledge moves the read position, so position, bit offset and mode are saved
  // and put back for TC_ParseServerMessage to start from the same place.
  int readCount = msg->readCount, bit = msg->bit;
  bool raw = msg->raw;
  MSG_SwitchToHuffman(msg);
  int acknowledge = MSG_ReadLong(msg);
  msg->readCount = readCount;
  msg->bit = bit;
  msg->raw = raw;
  // The first byte of the buffer is the low byte of the message's sequence, so the key changes
  // from one message to the next.
  int key = (s->challenge ^ msg->data[0]) & 0xff;
  // The text is the client command that the server last acknowledged, which must still be in the
  // ring for both ends to agree.
  const char *text = s->reliableCommands[acknowledge & (TC_RELIABLE_COMMANDS - 1)];
  TC_ScrambleBytes(msg->data, readCount + 4, msg->curSize, key, text);
}

// True says that a datagram arrived, even if it was then dropped or could not be parsed; the
// session's state and error tell what came of it.
bool TC_Poll(tcSession_t *s, int timeoutMsec) {
  if (!TC_Receive(&s->link, timeoutMsec)) return false;
  TC_ReadPacket(s, s->link.packet, s->link.packetLength);
  return true;
}

// Also takes data that did not come from the socket, so a test can feed in a packet of its own or
// replay one.
void TC_ReadPacket(tcSession_t *s, const byte *data, int length) {
  if (length < 0 || length > MAX_MSGLEN) return;
  // Foreign data is first copied into the link, so that its fields look the same as after
  // TC_Receive.
  if (data != s->link.packet) {
    memcpy(s->link.packet, data, (size_t)length);
    s->link.packetLength = length;
    s->link.connectionless = length >= CONNECTIONLESS_MARKER && !memcmp(data, "\xff\xff\xff\xff", 4);
    s->link.text.clear();
    if (s->link.connectionless) s->link.text.assign((const char *)data + 4, (size_t)length - 4);
  }
  if (s->link.connectionless) {
    if (s->link.text == "disconnect" && s->state != TC_DISCONNECTED) {
      s->state = TC_DISCONNECTED;
      if (s->disconnectReason.empty()) s->disconnectReason = "Server disconnected for unknown reason";
    } else if (s->link.text.rfind("print\n", 0) == 0) {
      s->error = s->link.text.substr(6);
    }
    return;
  }
  // Tested after the connectionless branch, so a print from the server is still recorded once the
  // session has ended.
  if (s->state == TC_DISCONNECTED) return;
  // Room for a whole reassembled message behind its sequence.
  static byte buffer[MAX_MSGLEN + NETCHAN_MAX_HEADER];
  // Works on a copy because reassembly and unscrambling change the bytes in place, while
  // s->link.packet keeps the datagram as it arrived.
  memcpy(buffer, data, (size_t)length);
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  msg.curSize = length;
  // Goes on only when the channel has a complete message to give; until then a fragment ends here.
  if (!Netchan_ProcessPacket(&s->chan, &msg)) return;
  TC_UnscrambleIncoming(s, &msg);
  TC_ParseServerMessage(s, &msg);
}

// Handles whatever arrives during msec and normally uses all of that time, which makes it the
// frame delay of the run loops.
void TC_Drain(tcSession_t *s, int msec) {
  int64_t deadline = TC_Milliseconds() + msec;
  for (int i = 0; i < 100000 && TC_RemainingMsec(deadline) > 0; i++) {
    if (!TC_Poll(s, TC_RemainingMsec(deadline))) break;
  }
}

// ---- writing the client's messages ----

void TC_BeginMessage(tcSession_t *s, msg_t *msg, byte *buffer, int size) {
  MSG_Init(msg, buffer, size);
  MSG_WriteLong(msg, s->serverId);
  MSG_WriteLong(msg, s->serverMessageSequence);
  MSG_WriteLong(msg, s->serverCommandSequence);
}

void TC_WriteReliableCommands(tcSession_t *s, msg_t *msg) {
  // Writes every command not yet acknowledged, oldest first: with 5 acknowledged and 8 queued, it
  // writes 6, 7 and 8.
  for (int i = s->reliableAcknowledge + 1; i <= s->reliableSequence; i++) {
    MSG_WriteByte(msg, 4);
    MSG_WriteLong(msg, i);
    MSG_WriteString(msg, s->reliableCommands[i & (TC_RELIABLE_COMMANDS - 1)]);
  }
}

void TC_WriteUsercmds(tcSession_t *s, msg_t *msg, const usercmd_t *cmds, int count) {
  if (count < 1) return;
  // Delta only when the last message read carried the snapshot the server may
  // delta from.
  bool delta = s->snap.valid && s->serverMessageSequence == s->snap.messageNum;
  // 2 lets the server send its next snapshot as a delta, 3 asks for a full one.
  MSG_WriteByte(msg, delta ? 2 : 3);
  MSG_WriteByte(msg, count);
  // The server must reach the same key from the acknowledged message and command, so the sequences
  // must not change between TC_BeginMessage and this point.
  int key = s->checksumFeed ^ s->serverMessageSequence ^
            Com_StringHash(s->serverCommands[s->serverCommandSequence & (TC_RELIABLE_COMMANDS - 1)], 32);
  usercmd_t previous = {};
  // The first usercmd is a delta from an all-zero one and each later one from its predecessor, so
  // their order matters.
  for (int i = 0; i < count; i++) {
    MSG_WriteDeltaUsercmd(msg, key, &previous, &cmds[i]);
    previous = cmds[i];
  }
  // TC_NextCmd takes its time stamp from here.
  s->lastCmd = cmds[count - 1];
}

// Puts the 4-byte sequence and 2-byte zuport in front of the data. Both are parameters rather than
// taken from the session, so a test can send a packet with other values.
void TC_SendChannelPacket(tcSession_t *s, int sequence, int zuport, const byte *data, int length) {
  byte packet[MAX_PACKETLEN + NETCHAN_MAX_HEADER];
  if (length < 0 || length > MAX_PACKETLEN) return;
  memcpy(packet, &sequence, 4);
  uint16_t port = (uint16_t)zuport;
  memcpy(packet + 4, &port, 2);
  memcpy(packet + 6, data, (size_t)length);
  TC_SendRaw(&s->link, packet, length + 6);
}

// The client channel's sending side: one packet, or fragments of FRAGMENT_SIZE
// bytes ending with a shorter (possibly empty) one.
static void TC_SendChannelMessage(tcSession_t *s, const byte *data, int length) {
  // A message of exactly FRAGMENT_SIZE takes the fragment path too, and goes out as one full piece
  // and an empty one.
  if (length < FRAGMENT_SIZE) {
    TC_SendChannelPacket(s, s->outgoingSequence++, s->zuport, data, length);
    return;
  }
  int start = 0;
  for (;;) {
    int piece = length - start < FRAGMENT_SIZE ? length - start : FRAGMENT_SIZE;
    byte packet[FRAGMENT_SIZE + 4];
    uint16_t words[2] = {(uint16_t)start, (uint16_t)piece};
    memcpy(packet, words, 4);
    memcpy(packet + 4, data + start, (size_t)piece);
    // All fragments carry the same sequence, marked with FRAGMENT_BIT, which is why the counter
    // moves on only after the loop.
    TC_SendChannelPacket(s, (int)((uint32_t)s->outgoingSequence | FRAGMENT_BIT), s->zuport, packet, piece + 4);
    start += piece;
    // A full piece means that more follows, so a length that is an exact multiple needs the empty
    // last piece.
    if (piece < FRAGMENT_SIZE) break;
  }
  s->outgoingSequence++;
}

// Ends the message with byte 5, scrambles it in place and sends it. The optional tail goes behind
// the end mark as plain bytes.
void TC_TransmitMessage(tcSession_t *s, msg_t *msg, const std::string &tail) {
  MSG_WriteByte(msg, 5);
  if (!tail.empty()) {
    msg->raw = true;
    // Moves the write position to the next whole byte, so the tail does not start inside the last
    // encoded one.
    msg->bit = msg->curSize * 8;
    MSG_WriteData(msg, tail.data(), (int)tail.size());
  }
  if (msg->curSize > 12) {
    // The key comes from the message's own clear words, as the server reads them.
    msg_t header = *msg;
    // The header copy has its own read position but shares the data, so the words must be read
    // before the scramble below.
    MSG_BeginReading(&header);
    int serverId = MSG_ReadLong(&header);
    int messageAcknowledge = MSG_ReadLong(&header);
    int commandAcknowledge = MSG_ReadLong(&header);
    const char *text = s->serverCommands[commandAcknowledge & (TC_RELIABLE_COMMANDS - 1)];
    TC_ScrambleBytes(msg->data, 12, msg->curSize, (s->challenge ^ serverId ^ messageAcknowledge) & 0xff, text);
  }
  TC_SendChannelMessage(s, msg->data, msg->curSize);
}

// With cmds null and count 0 this still sends the acknowledgements and pending commands. The
// buffer is shared by all sessions, so calls must not overlap.
void TC_SendUsercmds(tcSession_t *s, const usercmd_t *cmds, int count) {
  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  TC_BeginMessage(s, &msg, buffer, sizeof(buffer));
  TC_WriteReliableCommands(s, &msg);
  TC_WriteUsercmds(s, &msg, cmds, count);
  TC_TransmitMessage(s, &msg);
}

// A usercmd stamped just after the last one sent.
static usercmd_t TC_NextCmd(const tcSession_t *s) {
  usercmd_t cmd = {};
  cmd.serverTime = s->snap.valid ? s->snap.serverTime : 0;
  // Keeps the times strictly rising even when no new snapshot has come: with both times at 5000,
  // the next usercmd is stamped 5001.
  if (cmd.serverTime <= s->lastCmd.serverTime) cmd.serverTime = s->lastCmd.serverTime + 1;
  return cmd;
}

void TC_SendMove(tcSession_t *s, const usercmd_t *shape) {
  usercmd_t cmd = TC_NextCmd(s);
  if (shape) {
    // The shape supplies buttons, angles and movement, but its own time is replaced by the
    // computed one.
    int serverTime = cmd.serverTime;
    cmd = *shape;
    cmd.serverTime = serverTime;
  }
  TC_SendUsercmds(s, &cmd, 1);
}

bool TC_RunUntilState(tcSession_t *s, tcState_t state, int frameMsec, int timeoutMsec) {
  int64_t deadline = TC_Milliseconds() + timeoutMsec;
  for (int i = 0; i < 100000 && TC_RemainingMsec(deadline) > 0; i++) {
    // States are compared by their order, so a session already past the wanted state succeeds as
    // well.
    if (s->state >= state) return true;
    if (s->state == TC_DISCONNECTED) return false;
    TC_SendMove(s);
    TC_Drain(s, frameMsec);
  }
  return s->state >= state;
}

int TC_RunUntilCommand(tcSession_t *s, const std::string &prefix, int frameMsec, int timeoutMsec) {
  // The search starts at the end of the log, so a command received before the call does not count.
  // The result is an index into commandLog, or -1.
  size_t from = s->commandLog.size();
  int64_t deadline = TC_Milliseconds() + timeoutMsec;
  for (int i = 0; i < 100000 && TC_RemainingMsec(deadline) > 0; i++) {
    // New entries are searched before the state is tested, so a match that came together with a
    // disconnect is still found.
    for (size_t n = from; n < s->commandLog.size(); n++) {
      if (s->commandLog[n].rfind(prefix, 0) == 0) return (int)n;
    }
    from = s->commandLog.size();
    if (s->state == TC_DISCONNECTED) return -1;
    TC_SendMove(s);
    TC_Drain(s, frameMsec);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Downloads, the pure report and voice

void TC_BeginDownload(tcSession_t *s, const std::string &name) {
  // The acknowledge setting and the redirect count outlive the reset of everything else about the
  // previous download.
  bool acknowledge = s->download.acknowledge;
  int redirects = s->download.redirects;
  s->download = tcDownload_t();
  s->download.acknowledge = acknowledge;
  s->download.redirects = redirects;
  s->download.requested = true;
  TC_AddReliableCommand(s, std::string("download ") + Cmd_QuoteString(name.c_str()));
}

// False leaves the reason in the session: an error text, a redirect whose URL the caller may
// fetch, a disconnect or a timeout.
bool TC_RunDownload(tcSession_t *s, int frameMsec, int timeoutMsec) {
  const tcDownload_t &d = s->download;
  // Redirects are counted, so one that arrives during this call shows as a change against this
  // value.
  int redirects = d.redirects;
  int64_t deadline = TC_Milliseconds() + timeoutMsec;
  for (int i = 0; i < 100000 && TC_RemainingMsec(deadline) > 0; i++) {
    if (d.complete) {
      // At once, as a client does, so that the last acknowledgement reaches the server.
      for (int n = 0; n < 2; n++) TC_SendUsercmds(s, nullptr, 0);
      return true;
    }
    if (!d.error.empty() || d.redirects != redirects || s->state == TC_DISCONNECTED) return false;
    // Carries the nextdl commands that TC_ParseDownload queued while the last frame was drained.
    TC_SendUsercmds(s, nullptr, 0);
    TC_Drain(s, frameMsec);
  }
  return d.complete;
}

static size_t TC_AppendBody(char *data, size_t size, size_t count, void *body) {
  ((std::string *)body)->append(data, size * count);
  // Returning any other number would make curl abort the transfer.
  return size * count;
}

bool TC_HttpGet(const std::string &url, std::string *body, std::string *error, int timeoutMsec) {
  CURL *curl = curl_easy_init();
  if (!curl) {
    *error = "no curl handle";
    return false;
  }
  body->clear();
  std::string agent = std::string("Cindermarrow/0.16.0 ") + curl_version();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, TC_AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  // Turns HTTP status codes of 400 and above into a failed transfer, so an error page does not
  // pass for the file.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, (long)timeoutMsec);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // The error is written only on failure, when body may hold the part that had arrived by then.
  if (rc != CURLE_OK) *error = curl_easy_strerror(rc);
  return rc == CURLE_OK;
}

bool TC_PakChecksums(const std::string &archive, int feed, int *checksum, int *pureChecksum) {
  unzFile zip = unzOpen(archive.c_str());
  if (!zip) return false;
  // The feed, then the CRC of every member that is not empty, in archive order.
  std::vector<int32_t> words = {feed};
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      unzClose(zip);
      return false;
    }
    // Members without content, such as directories, do not count towards either checksum.
    if (info.uncompressed_size > 0) words.push_back((int32_t)info.crc);
  }
  unzClose(zip);
  // The count includes the feed. With three members there are 4 words: the plain checksum covers
  // the last 12 bytes, the pure one all 16.
  int count = (int)words.size();
  *checksum = Com_MD4Checksum(words.data() + 1, 4 * (count - 1));
  *pureChecksum = Com_MD4Checksum(words.data(), 4 * count);
  return true;
}

// Builds the "cp" command that lists the loaded paks, closed by the feed XORed with each sum and
// with their number. A feed of 5 and sums 9 and 12 give 5 ^ 9 ^ 12 ^ 2 = 2, so the text ends in "@
// 9 12 2".
std::string TC_PureReport(const tcSession_t *s, int cgame, int ui, const std::vector<int> &paks) {
  std::string text = "cp " + std::to_string(s->serverId) + " " + std::to_string(cgame) + " " + std::to_string(ui) + " @";
  int hash = s->checksumFeed;
  for (int sum : paks) {
    text += " " + std::to_string(sum);
    hash ^= sum;
  }
  hash ^= (int)paks.size();
  return text + " " + std::to_string(hash);
}

void TC_WriteVoip(msg_t *msg, int generation, int sequence, int frames, uint64_t targets, int flags,
                  const std::string &data, int declaredLength) {
  MSG_WriteByte(msg, 6);
  MSG_WriteByte(msg, generation);
  MSG_WriteLong(msg, sequence);
  MSG_WriteByte(msg, frames);
  // The target mask goes out low byte first: 0x0102 is sent as 2, 1 and six zeros.
  for (int i = 0; i < 8; i++) MSG_WriteByte(msg, (int)((targets >> (8 * i)) & 0xff));
  MSG_WriteByte(msg, flags);
  // A negative declaredLength means the true size; any other value is sent as given, so a test can
  // announce a length that differs from the data.
  MSG_WriteShort(msg, declaredLength >= 0 ? declaredLength : (int)data.size());
  MSG_WriteData(msg, data.data(), (int)data.size());
}

void TC_SendVoip(tcSession_t *s, int generation, int sequence, int frames, uint64_t targets, int flags,
                 const std::string &data, int declaredLength) {
  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  TC_BeginMessage(s, &msg, buffer, sizeof(buffer));
  TC_WriteReliableCommands(s, &msg);
  TC_WriteVoip(&msg, generation, sequence, frames, targets, flags, data, declaredLength);
  // The voice packet travels with a usercmd in the same message, so the player keeps moving on in
  // time while talking.
  usercmd_t cmd = TC_NextCmd(s);
  TC_WriteUsercmds(s, &msg, &cmd, 1);
  TC_TransmitMessage(s, &msg);
}
