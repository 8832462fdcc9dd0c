// A protocol-level client for tests. It speaks to a server over UDP on the loopback
// network with the engine's own message, Huffman, delta and channel-receiving code,
// and keeps its own copy of what a client does on top: the handshake, the channel's
// sending side, scrambling both ways, the reliable commands in both directions, the
// gamestate, snapshots and keyed usercmds. It is independent of the server's code
// above the message layer, so a fault on one side cannot hide in the other.
//
// Two layers: the link (one socket, connectionless requests and replies) and the
// session built on it. Everything is single-threaded and bounded by the caller's
// timeouts.
#ifndef TEST_CLIENT_TEST_CLIENT_H
#define TEST_CLIENT_TEST_CLIENT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/msg.h"
#include "common/net_chan.h"
#include "zu_records.h"
#include "zu_shared.h"

// ---------------------------------------------------------------------------
// The link

struct testClient_t {
  int socket = -1;
  uint16_t serverPort = 0;  // host order
  std::string localAddress = "127.0.0.1";  // a loopback address the socket is bound to
  // The last datagram received: its bytes, and after a connectionless reply the text
  // behind the four marker bytes.
  byte packet[MAX_MSGLEN + 1] = {};
  int packetLength = 0;
  bool connectionless = false;
  std::string text;
  uint16_t fromPort = 0;  // the sender's port (host order)
};

// Binds a socket to localAddress on a free port; the server is at 127.0.0.1:serverPort.
bool TC_Open(testClient_t *tc, int serverPort);
void TC_Close(testClient_t *tc);
int TC_LocalPort(const testClient_t *tc);

// Sends raw bytes as one datagram.
bool TC_SendRaw(testClient_t *tc, const void *data, int length);
// Four 0xFF bytes and the text.
bool TC_SendConnectionless(testClient_t *tc, const std::string &text);
// "connect" and the userinfo quoted by the engine's command quoting, compressed as a
// client sends it.
bool TC_SendConnect(testClient_t *tc, const std::string &userinfo);

// Waits up to timeoutMsec for one datagram from the server's port (from anyone when
// serverPort is 0); false when none came. A connectionless reply leaves its text in
// tc->text.
bool TC_Receive(testClient_t *tc, int timeoutMsec);
// Sends a request and returns the first connectionless reply, or "" when none came
// in time.
std::string TC_Request(testClient_t *tc, const std::string &text, int timeoutMsec);

// ---------------------------------------------------------------------------
// The session

#define TC_RELIABLE_COMMANDS 256  // both command rings
#define TC_PACKET_BACKUP 32       // snapshots kept
#define TC_PARSE_ENTITIES 2048    // entity states of the kept snapshots
#define TC_USERINFO_EXTRA 1024    // room for the keys the client adds to its userinfo

typedef enum {
  TC_DISCONNECTED = 0,
  TC_CONNECTED = 1,  // connectResponse came; waiting for the gamestate
  TC_PRIMED = 2,     // gamestate read; the first usercmds put the client in the world
  TC_ACTIVE = 3      // a snapshot came
} tcState_t;

typedef struct {
  bool valid;
  int serverTime;
  int messageNum;
  int deltaNum;  // -1 when it came in full
  int flags;
  int areabytes;
  byte areamask[32];
  playerState_t ps;
  int numEntities;
  int firstEntity;  // running index into the parsed entity ring
} tcSnapshot_t;

// What the session keeps of the server's download messages.
struct tcDownload_t {
  bool requested = false;   // a "download" went out and no end, refusal or redirect came yet
  bool acknowledge = true;  // answer each block in order with "nextdl"
  int expectedBlock = 0;
  int size = -1;            // announced with block 0
  std::string data;         // the blocks taken, in order
  bool complete = false;    // the zero-length block came
  std::vector<int> blocks;  // the number of every data block that came, repeats included
  std::vector<int64_t> blockTimes;  // when each came (monotonic milliseconds)
  std::string error;        // the refusal's text
  int messages = 0;         // download ops read since the request, of any form
  int redirects = 0;        // redirects taken (repeats of one are not counted)
  std::string url;
  int redirectSize = 0;
  int redirectFlags = 0;
};

// A relayed voice packet.
struct tcVoip_t {
  int sender, generation, sequence, frames, flags;
  std::string data;
  int message;  // channel sequence of the server message that carried it
};

// About 1.5 MB: allocate it (std::make_unique), never on the stack.
struct tcSession_t {
  testClient_t link;
  tcState_t state = TC_DISCONNECTED;
  int challenge = 0;
  int zuport = 0;
  std::string error;            // why the session ended on our side, if it did
  std::string disconnectReason; // the server's "disconnect" argument, if it sent one

  // Channel: the sending half is the client's own framing, the receiving half the
  // engine's channel code.
  int outgoingSequence = 1;
  netchan_t chan = {};

  // From the server.
  int serverId = 0;
  int checksumFeed = 0;
  int clientNum = -1;
  int serverMessageSequence = 0;  // the channel sequence of the last message read
  int serverCommandSequence = 0;  // the last server command read
  char serverCommands[TC_RELIABLE_COMMANDS][MAX_STRING_CHARS] = {};
  std::vector<std::string> commandLog;  // every new server command, in order
  int gamestates = 0;                   // gamestates read
  std::map<int, std::string> configstrings;
  std::string pendingBigConfigstring;  // bcs0/bcs1 pieces not yet closed by bcs2
  entityState_t baselines[MAX_GENTITIES] = {};
  tcSnapshot_t snapshots[TC_PACKET_BACKUP] = {};
  tcSnapshot_t snap = {};  // the latest valid snapshot
  int snapshotsRead = 0;
  entityState_t parseEntities[TC_PARSE_ENTITIES] = {};
  int parseEntitiesNum = 0;

  // To the server.
  int reliableSequence = 0;
  int reliableAcknowledge = 0;
  char reliableCommands[TC_RELIABLE_COMMANDS][MAX_STRING_CHARS] = {};
  usercmd_t lastCmd = {};  // the last usercmd sent

  tcDownload_t download;
  std::vector<tcVoip_t> voip;  // every relayed voice packet, in order
};

// Challenge, then the compressed connect with the keys a client adds ("protocol",
// "zuport", "challenge", and "pubkey" when given) on top of userinfo. True on
// connectResponse within the time; a refusal leaves its text in error.
bool TC_Connect(tcSession_t *s, int serverPort, const std::string &userinfo, const std::string &pubkey,
                int timeoutMsec);
void TC_Disconnect(tcSession_t *s);
// A public key as a client presents it: 512 hexadecimal digits, random for every
// call, so that each session has a guid of its own.
std::string TC_RandomPubkey(void);

// Reads one datagram within the time and handles it; false when none came.
bool TC_Poll(tcSession_t *s, int timeoutMsec);
// Handles one datagram from the server however it came (a test's own transport).
void TC_ReadPacket(tcSession_t *s, const byte *data, int length);
// Reads whatever arrives within the time.
void TC_Drain(tcSession_t *s, int msec);

// Queues a reliable client command; it goes out with every message until the
// server acknowledges it.
void TC_AddReliableCommand(tcSession_t *s, const std::string &text);

// Writes and sends one client message with these usercmds (none: an empty move is
// left out). delta chooses the move op the way a client does.
void TC_SendUsercmds(tcSession_t *s, const usercmd_t *cmds, int count);
// One message with one new usercmd stamped just after the last one sent: empty, or
// the shape's buttons, angles and moves.
void TC_SendMove(tcSession_t *s, const usercmd_t *shape = nullptr);
// Sends moves every frameMsec and reads replies until the state is reached, the
// session ends or the time passes.
bool TC_RunUntilState(tcSession_t *s, tcState_t state, int frameMsec, int timeoutMsec);
// Sends moves and reads until a server command beginning with prefix arrives
// (after those already logged); its index in commandLog, or -1.
int TC_RunUntilCommand(tcSession_t *s, const std::string &prefix, int frameMsec, int timeoutMsec);

// The pieces of a message, for tests that build their own.
void TC_BeginMessage(tcSession_t *s, msg_t *msg, byte *buffer, int size);
void TC_WriteReliableCommands(tcSession_t *s, msg_t *msg);
void TC_WriteUsercmds(tcSession_t *s, msg_t *msg, const usercmd_t *cmds, int count);
// The end op, the scramble and the channel framing of the next sequence; a tail
// goes raw behind the end op (a binary message for the game).
void TC_TransmitMessage(tcSession_t *s, msg_t *msg, const std::string &tail = "");
// One channel packet as built: sequence, zuport, then the bytes (which must fit one
// datagram).
void TC_SendChannelPacket(tcSession_t *s, int sequence, int zuport, const byte *data, int length);

// ---------------------------------------------------------------------------
// Downloads, the pure report and voice

// Asks for an archive by its folder/base name ("download" with the name quoted).
// Blocks are then taken in order and acknowledged while download.acknowledge is set.
void TC_BeginDownload(tcSession_t *s, const std::string &name);
// Sends messages without usercmds (a client fetching archives is not in the world)
// and reads replies until the transfer completes, is refused or redirected, or the
// session ends. True when it completed.
bool TC_RunDownload(tcSession_t *s, int frameMsec, int timeoutMsec);
// Reads the fields of one download op (after its op byte) into the session; false
// when the message is bad. In-process tests feed it the server's messages.
bool TC_ParseDownload(tcSession_t *s, msg_t *msg);
// Fetches a URL over HTTP with libcurl; false with the reason in *error.
bool TC_HttpGet(const std::string &url, std::string *body, std::string *error, int timeoutMsec);

// The two checksums a client computes over an archive's member CRCs: the plain one
// and the pure one with the checksum feed in front. False when the bytes are no zip
// archive.
bool TC_PakChecksums(const std::string &archive, int feed, int *checksum, int *pureChecksum);
// The text of the "cp" command for this session: the pure checksums of the archives
// holding the cgame and ui modules, "@", those of the archives taken from, and the
// hash of the checksum feed, those checksums and their count.
std::string TC_PureReport(const tcSession_t *s, int cgame, int ui, const std::vector<int> &paks);

// The voice op of a client message. targets: bit n is client n. A declared length
// other than -1 goes out in place of the data's own.
void TC_WriteVoip(msg_t *msg, int generation, int sequence, int frames, uint64_t targets, int flags,
                  const std::string &data, int declaredLength = -1);
// One message: the reliable commands, the voice op and a usercmd as TC_SendMove's.
void TC_SendVoip(tcSession_t *s, int generation, int sequence, int frames, uint64_t targets, int flags,
                 const std::string &data, int declaredLength = -1);

// The key step of the scramble, as the client applies it to data[start..length-1].
void TC_ScrambleBytes(byte *data, int start, int length, int key, const char *text);

#endif
