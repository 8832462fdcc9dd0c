// The IRC client's thread: connecting and reconnecting, the byte-wise line parser,
// the command and CTCP handlers, the outgoing ring of chat lines and the scheduled
// actions; and the main thread's side: the console commands, the cvars handed to
// the thread and the queue of console lines it drains.
//
// The thread calls nothing of the engine that keeps state. It reads the copy of
// the cvars in ircShared under its mutex, and what it prints goes into the queue
// there as a format and its arguments; the main thread translates and prints them.
// The dispatch tables are built by the main thread before the thread starts and
// only looked up while it runs.
#include "client/cl_irc.h"

#include <errno.h>
#include <netdb.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/hashtable.h"
#include "common/translate.h"
#include "platform/sys_tcp.h"

// ---------------------------------------------------------------------------
// Records

typedef struct {
  int32_t length;
  char text[IRC_PARAM_CHARS];
} ircParam_t;

// One parsed line, cleared when a line with content starts.
typedef struct {
  int32_t nickLength;
  char nick[IRC_PREFIX_CHARS];
  int32_t userLength;
  char user[IRC_PREFIX_CHARS];
  int32_t hostLength;
  char host[IRC_PREFIX_CHARS];
  int32_t commandLength;
  char command[IRC_COMMAND_CHARS];
  ircParam_t params[IRC_MAX_PARAMS];
  int32_t paramCount;
} ircMessage_t;

typedef struct {
  char nickname[IRC_NICK_CHARS];
  int32_t nicknameLength;
  int32_t nicknameAttempts;
  char userName[IRC_NICK_CHARS];
} ircIdentity_t;

// One outgoing chat line. The main thread fills an entry and then sets inUse
// (release); the thread reads inUse (acquire), then the text, and clears inUse
// once the line went out.
typedef struct {
  std::atomic<int32_t> inUse;
  int32_t isAction;
  char text[IRC_QUEUE_TEXT_CHARS];
} ircQueuedLine_t;

// The cvars the thread reads, copied by the main thread.
struct ircSettings_t {
  std::string name, server, channel, nickname;
  int port = IRC_DEFAULT_PORT;
  int overrideNickname = 0;
  int reconnectDelay = 100;
};

// A line for the main thread to print: Com_Printf(wrapper, text, extra), where text
// is format (translated first when asked) filled with args, or with number.
struct ircConsoleLine_t {
  const char *wrapper = "%s";
  const char *format = "";
  bool translate = false;
  bool numeric = false;
  int number = 0;
  std::string args[2];
  std::string extra;
};

// What both threads touch under the mutex. Made once and never freed: a thread
// left running at shutdown may still use it while the process ends.
struct ircShared_t {
  std::mutex mutex;
  ircSettings_t settings;
  std::deque<ircConsoleLine_t> console;
  int consoleDropped = 0;
};

static ircShared_t &IRC_Shared(void) {
  static ircShared_t *shared = new ircShared_t;
  return *shared;
}

typedef int (*ircHandler_t)(void);
typedef int (*ircCtcpHandler_t)(bool toChannel, const char *argument);
typedef int (*ircScheduledFunc_t)(void);

// Dispatch table values: the key inline at the start, then the handler.
#define IRC_TABLE_SIZE_HINT 100
#define IRC_TABLE_KEY_CHARS 32
typedef struct {
  char key[IRC_TABLE_KEY_CHARS];
  ircHandler_t handler;
} ircCommandEntry_t;
typedef struct {
  char key[IRC_TABLE_KEY_CHARS];
  ircCtcpHandler_t handler;
} ircCtcpEntry_t;
static_assert(sizeof(ircCommandEntry_t) == 40 && sizeof(ircCtcpEntry_t) == 40, "dispatch table values");

struct ircScheduled_t {
  ircScheduledFunc_t function;
  int ticks;
  ircScheduled_t *next;
};

// Parser states (the line's parts in order; IRC_PARSE_ERROR skips to the CR).
enum {
  IRC_PARSE_ERROR = -1,
  IRC_PARSE_LINE_START = 0,
  IRC_PARSE_NICK_START,
  IRC_PARSE_NICK,
  IRC_PARSE_USER_START,
  IRC_PARSE_USER,
  IRC_PARSE_HOST_START,
  IRC_PARSE_HOST,
  IRC_PARSE_COMMAND_START,
  IRC_PARSE_WORD_COMMAND,
  IRC_PARSE_NUMERIC_2,
  IRC_PARSE_NUMERIC_3,
  IRC_PARSE_NUMERIC_END,
  IRC_PARSE_PARAMS,
  IRC_PARSE_MIDDLE_PARAM,
  IRC_PARSE_TRAILING_PARAM,
  IRC_PARSE_LINE_END  // after CR
};

// Display types; IRC_OWN marks our own action.
enum { IRC_MESSAGE, IRC_ACTION, IRC_JOIN, IRC_PART, IRC_QUIT, IRC_KICK, IRC_NICK };
#define IRC_OWN 0x100

enum { IRC_FLOOD_APOLOGY, IRC_FLOOD_PING, IRC_FLOOD_VERSION, IRC_FLOOD_COUNTERS };

// Wrappers of the thread's console lines.
#define IRC_NOTE "…IRC: %s\n"
#define IRC_WARNING "IRC: %s\n"
#define IRC_PLAIN "%s"
#define IRC_DISPLAY "^1IRC: %s"

// ---------------------------------------------------------------------------
// State

// Shared with the main thread without the mutex.
static std::atomic<int32_t> ircStatus{IRC_STATUS_STOPPED};
static std::atomic<int32_t> ircQuitRequested{0};
static ircQueuedLine_t ircSendQueue[IRC_QUEUE_SIZE];
static int ircSendRead;   // the thread's
static int ircSendWrite;  // the main thread's

// Main thread only. The thread object is never destroyed while it may run.
static std::thread *ircThread;
static hashTable_t *ircCommands, *ircCtcp;
static cvar_t *cl_IRC_connect_at_startup, *cl_IRC_server, *cl_IRC_channel, *cl_IRC_port, *cl_IRC_override_nickname,
    *cl_IRC_nickname, *cl_IRC_reconnect_delay;

// The thread's own (or a local session's).
static struct {
  int socket = -1;
  int socketError;
  ircTransmit_t transmit;  // null: the socket
  ircIdentity_t identity;
  ircMessage_t message;
  int parseState;
  bool lineError, lineContent;
  ircScheduled_t *scheduled;
  int flood[IRC_FLOOD_COUNTERS];
  int leavingTicks;
} irc;

static bool IRC_Quitting(void) { return ircQuitRequested.load(std::memory_order_acquire) != 0; }
int IRC_Status(void) { return ircStatus.load(std::memory_order_acquire); }
static void IRC_SetStatus(int status) { ircStatus.store(status, std::memory_order_release); }

static ircSettings_t IRC_Settings(void) {
  ircShared_t &shared = IRC_Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.settings;
}

// ---------------------------------------------------------------------------
// Console lines (thread side)

static void IRC_QueueConsoleLine(ircConsoleLine_t &&line) {
  ircShared_t &shared = IRC_Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  // The main thread drains the queue every frame; only a long stall of it lets the
  // queue fill, and then the newest lines are dropped rather than memory taken.
  if (shared.console.size() >= IRC_CONSOLE_QUEUE_SIZE) {
    shared.consoleDropped++;
    return;
  }
  shared.console.push_back(std::move(line));
}

// A translated message in one of the wrappers, with an outside text for a second
// "%s" of the wrapper.
static void IRC_Note(const char *wrapper, const char *text, const char *extra = "") {
  ircConsoleLine_t line;
  line.wrapper = wrapper;
  line.format = text;
  line.translate = true;
  line.extra = extra;
  IRC_QueueConsoleLine(std::move(line));
}

// Makes server text safe for the console: control characters become spaces, bytes
// of 128 and above '?', and a caret is doubled so no colour code comes from IRC.
static void IRC_Sanitize(const char *text, std::string *out) {
  out->clear();
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    if (*p < 32) {
      out->push_back(' ');
    } else if (*p >= 128) {
      out->push_back('?');
    } else {
      out->push_back((char)*p);
      if (*p == '^') out->push_back('^');
    }
  }
}

static void IRC_Display(const char *nick, int type, const char *text) {
  if (IRC_Quitting()) {
    return;
  }
  bool own = (type & IRC_OWN) != 0;
  bool mentioned = strstr(text, irc.identity.nickname) != nullptr;
  bool hasText = text[0] != '\0';
  const char *format = "unknown message received\n";
  bool translate = true;
  bool textFirst = false;
  switch (type & ~IRC_OWN) {
    case IRC_MESSAGE:
      format = own ? "^2<^7%s^2> %s\n" : mentioned ? "^3<^7%s^3> %s\n" : "^1<^7%s^1> %s\n";
      translate = false;
      break;
    case IRC_ACTION:
      format = own ? "^2* ^7%s^2 %s\n" : mentioned ? "^3* ^7%s^3 %s\n" : "^1* ^7%s^1 %s\n";
      translate = false;
      break;
    case IRC_JOIN:
      format = own ? "^2Joined IRC chat.\n" : "^5-> ^7%s^5 has entered the channel.\n";
      break;
    case IRC_PART:
      if (!own) format = hasText ? "^5<- ^7%s^5 has left the channel: %s.\n" : "^5<- ^7%s^5 has left the channel.\n";
      break;
    case IRC_QUIT:
      if (own) {
        format = "^2Quit IRC chat: %s.\n";
        textFirst = true;
      } else {
        format = hasText ? "^5<- ^7%s^5 has quit: %s.\n" : "^5<- ^7%s^5 has quit.\n";
      }
      break;
    case IRC_KICK:
      format = own ? "^2Kicked by ^7%s^2: %s.\n" : "^5<- ^7%s^5 has been kicked: %s.\n";
      break;
    case IRC_NICK:
      format = own ? "^2** ^7%s^2 is now known as ^7%s^2.\n" : "^5** ^7%s^5 is now known as ^7%s^5.\n";
      break;
    default:
      break;
  }
  ircConsoleLine_t line;
  line.wrapper = IRC_DISPLAY;
  line.format = format;
  line.translate = translate;
  IRC_Sanitize(textFirst ? text : nick ? nick : "", &line.args[0]);
  IRC_Sanitize(textFirst ? "" : text, &line.args[1]);
  IRC_QueueConsoleLine(std::move(line));
}

// Error numbers of the platform's TCP layer and their texts.
static const struct {
  int error;
  const char *text;
} ircSocketErrors[] = {
    {EFAULT, "The namelen argument is incorrect.\n"},
    {EINVAL, "The socket is not already bound to an address.\n"},
    {EMFILE, "No more file descriptors are available.\n"},
    {EINPROGRESS, "address blocking Windows Sockets operation is in progress.\n"},
    {ENOTSOCK, "The descriptor is not a socket.\n"},
    {EDESTADDRREQ, "address destination address is required.\n"},
    {EPROTOTYPE, "The specified protocol is the wrong type for this socket.\n"},
    {EPROTONOSUPPORT, "The specified protocol is not supported.\n"},
    {ESOCKTNOSUPPORT, "Socket type is not supported in this address family.\n"},
    {EAFNOSUPPORT, "The specified address family is not supported.\n"},
    {EADDRINUSE, "The specified address is already in use.\n"},
    {EADDRNOTAVAIL, "Specified address is not available from the local machine.\n"},
    {ENETDOWN, "Network subsystem failure.\n"},
    {ENETUNREACH, "The network can't be reached from this host at this time.\n"},
    {ENOBUFS, "No buffer space available. The socket cannot be created.\n"},
    {EISCONN, "The socket is already connected.\n"},
    {ETIMEDOUT, "Attempt timed out without establishing a connection.\n"},
    {ECONNREFUSED, "The attempt to connect was forcefully rejected.\n"},
    {ENFILE, "Unable to initialise socket.\n"},
    {EAI_NONAME, "Authoritative Answer Host not found.\n"},
    {EAI_AGAIN, "Non-Authoritative Host not found or SERVERFAIL.\n"},
    {EAI_FAIL, "Non recoverable errors, FORMERR, REFUSED, NOTIMP.\n"},
    {EAI_NODATA, "Valid name, no data record of requested type.\n"},
};

static void IRC_PrintSocketError(void) {
  if (!irc.socketError) {
    return;
  }
  const char *text = "Unknown connection error.\n";
  for (const auto &e : ircSocketErrors) {
    if (e.error == irc.socketError) text = e.text;
  }
  IRC_Note(IRC_PLAIN, text);
  irc.socketError = 0;
}

// ---------------------------------------------------------------------------
// Sending

static int IRC_SocketTransmit(const char *data, int length) {
  return Sys_TcpSend(irc.socket, data, length, &irc.socketError);
}

// Formats one line and sends it with CR LF. A line of IRC_LINE_LIMIT characters or
// more is not sent: for our own lines that is fatal; a reply, which echoes remote
// text, is just left out. A line break inside the text would start a second
// command, so such a line is never sent.
static int IRC_VSend(bool reply, const char *fmt, va_list args) ZU_PRINTF(2, 0);
static int IRC_VSend(bool reply, const char *fmt, va_list args) {
  char line[IRC_LINE_LIMIT + 2];
  int length = vsnprintf(line, IRC_LINE_LIMIT, fmt, args);
  if (length < 0 || length >= IRC_LINE_LIMIT) {
    if (reply) {
      return IRC_RESULT_OK;
    }
    ircConsoleLine_t note;
    note.format = "…IRC: send buffer overflow (%d characters)\n";
    note.translate = true;
    note.numeric = true;
    note.number = length;
    IRC_QueueConsoleLine(std::move(note));
    return IRC_RESULT_FATAL;
  }
  for (int i = 0; i < length; i++) {
    if (line[i] == '\r' || (line[i] == '\n' && i < length - 1)) {
      return IRC_RESULT_OK;
    }
  }
  line[length++] = '\r';
  line[length++] = '\n';
  int sent = irc.transmit ? irc.transmit(line, length) : IRC_SocketTransmit(line, length);
  if (sent < length) {
    IRC_PrintSocketError();
    return IRC_RESULT_RETRY;
  }
  return IRC_RESULT_OK;
}

static int IRC_Send(const char *fmt, ...) ZU_PRINTF(1, 2);
static int IRC_Send(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int result = IRC_VSend(false, fmt, args);
  va_end(args);
  return result;
}

static int IRC_SendReply(const char *fmt, ...) ZU_PRINTF(1, 2);
static int IRC_SendReply(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int result = IRC_VSend(true, fmt, args);
  va_end(args);
  return result;
}

static int IRC_SendNick(void) { return IRC_Send("NICK %s\n", irc.identity.nickname); }

static int IRC_SendJoin(void) { return IRC_Send("JOIN #%s\n", IRC_Settings().channel.c_str()); }

// One queued chat line to the channel, shown once it went out.
static int IRC_SendQueued(void) {
  ircQueuedLine_t *entry = &ircSendQueue[ircSendRead];
  if (!entry->inUse.load(std::memory_order_acquire)) {
    return IRC_RESULT_OK;
  }
  std::string channel = IRC_Settings().channel;
  int result = entry->isAction ? IRC_Send("PRIVMSG #%s :\001ACTION %s\001\n", channel.c_str(), entry->text)
                               : IRC_Send("PRIVMSG #%s :%s\n", channel.c_str(), entry->text);
  if (result == IRC_RESULT_OK) {
    IRC_Display(irc.identity.nickname, (entry->isAction ? IRC_ACTION : IRC_MESSAGE) | IRC_OWN, entry->text);
  }
  entry->inUse.store(0, std::memory_order_release);
  ircSendRead = (ircSendRead + 1) % IRC_QUEUE_SIZE;
  return result;
}

// ---------------------------------------------------------------------------
// Scheduled actions, counted in ticks

static void IRC_Schedule(ircScheduledFunc_t function, int seconds) {
  ircScheduled_t *entry = new ircScheduled_t;
  entry->function = function;
  entry->ticks = seconds * (1000 / IRC_TICK_MSEC);
  ircScheduled_t **at = &irc.scheduled;
  while (*at && (*at)->ticks < entry->ticks) {
    at = &(*at)->next;
  }
  entry->next = *at;
  *at = entry;
}

static int IRC_RunScheduled(void) {
  for (ircScheduled_t **at = &irc.scheduled; *at;) {
    ircScheduled_t *entry = *at;
    if (entry->ticks > 1) {
      entry->ticks--;
      at = &entry->next;
      continue;
    }
    *at = entry->next;
    ircScheduledFunc_t function = entry->function;
    delete entry;
    int result = function();
    if (result != IRC_RESULT_OK) {
      return result;
    }
  }
  return IRC_RESULT_OK;
}

static void IRC_ClearScheduled(void) {
  while (irc.scheduled) {
    ircScheduled_t *next = irc.scheduled->next;
    delete irc.scheduled;
    irc.scheduled = next;
  }
}

// One 250 ms wait without data.
static int IRC_Tick(void) {
  int result = IRC_RunScheduled();
  for (int &counter : irc.flood) {
    if (counter > 0) counter--;
  }
  return result;
}

// A reply limited by a flood counter: allowed below the limit, which it moves on.
static bool IRC_FloodAllows(int counter) {
  if (irc.flood[counter] >= IRC_FLOOD_LIMIT) {
    return false;
  }
  irc.flood[counter] += IRC_FLOOD_PRICE;
  return true;
}

// ---------------------------------------------------------------------------
// Nickname

static bool IRC_NicknameCharacter(unsigned char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7D) ||
         c == '-' || (!first && c >= '0' && c <= '9');
}

// Makes the nickname and user name from the player name or the override. Colour
// codes of the player name are dropped, other characters IRC does not take become
// '_'; the name is cut to what the fields hold. False when the result is not
// usable: empty, mostly replaced, or an override that had to be changed.
static bool IRC_SetNickname(const ircSettings_t &settings) {
  ircIdentity_t &id = irc.identity;
  bool override = settings.overrideNickname && !settings.nickname.empty();
  std::string source = override ? settings.nickname : settings.name.substr(0, IRC_PLAYER_NAME_LENGTH);
  id.nicknameLength = 0;
  id.nicknameAttempts = 1;
  int replaced = 0;
  for (size_t i = 0; i < source.size() && id.nicknameLength < IRC_NICK_CHARS - 1; i++) {
    unsigned char c = (unsigned char)source[i];
    if (!override && c == '^') {
      if (i + 1 < source.size() && source[i + 1] != '^') {
        i++;  // a colour code
        continue;
      }
      if (i + 1 == source.size()) {
        break;  // a caret at the end
      }
      i++;  // two carets: one caret
    }
    if (!IRC_NicknameCharacter(c, id.nicknameLength == 0)) {
      c = '_';
      replaced++;
    }
    id.nickname[id.nicknameLength] = (char)c;
    id.userName[id.nicknameLength] = (char)c;
    id.nicknameLength++;
  }
  id.nickname[id.nicknameLength] = '\0';
  id.userName[id.nicknameLength] = '\0';
  if (override && settings.nickname.compare(0, IRC_NICK_CHARS - 1, id.nickname) != 0) {
    return false;
  }
  return id.nicknameLength > 0 && replaced < id.nicknameLength / 2;
}

// ---------------------------------------------------------------------------
// Handlers. Each reads the line just parsed in irc.message.

static const char *IRC_Param(int n) { return n < irc.message.paramCount ? irc.message.params[n].text : ""; }

static bool IRC_IsOwnNick(const char *nick) { return !strcmp(nick, irc.identity.nickname); }

// A reply out of the order registration takes means our state is wrong: start over.
static int IRC_OutOfOrder(void) {
  IRC_Display(nullptr, IRC_QUIT | IRC_OWN, "IRC client bug");
  IRC_Send("QUIT :Ferrox IRC bug!\n");
  return IRC_RESULT_RETRY;
}

static int IRC_Apologize(void) {
  if (!IRC_FloodAllows(IRC_FLOOD_APOLOGY)) {
    return IRC_RESULT_OK;
  }
  return IRC_Send("PRIVMSG %s :Sorry, Ferrox's IRC client does not support private messages\n", irc.message.nick);
}

static int IRC_HandlePing(void) {
  if (irc.message.paramCount != 1) {
    return IRC_RESULT_OK;
  }
  // The token is cut so the reply always fits.
  const int room = IRC_LINE_LIMIT - 1 - (int)strlen("PONG :\n");
  return IRC_Send("PONG :%.*s\n", room, IRC_Param(0));
}

static int IRC_HandleError(void) {
  if (IRC_Status() == IRC_STATUS_LEAVING) {
    return IRC_RESULT_OK;
  }
  if (irc.message.paramCount == 1) {
    std::string reason;
    IRC_Sanitize(IRC_Param(0), &reason);
    IRC_Note("IRC: %s: %s\n", "server error", reason.c_str());
  } else {
    IRC_Note(IRC_WARNING, "server error");
  }
  return IRC_RESULT_RETRY;
}

static int IRC_HandleJoin(void) {
  if (IRC_Status() < IRC_STATUS_JOINING) {
    return IRC_OutOfOrder();
  }
  if (IRC_IsOwnNick(irc.message.nick)) {
    IRC_SetStatus(IRC_STATUS_IN_CHANNEL);
    IRC_Display(irc.message.nick, IRC_JOIN | IRC_OWN, "");
  } else {
    IRC_Display(irc.message.nick, IRC_JOIN, "");
  }
  return IRC_RESULT_OK;
}

static int IRC_HandlePart(void) {
  IRC_Display(irc.message.nick, IRC_PART, IRC_Param(1));
  return IRC_RESULT_OK;
}

static int IRC_HandleQuit(void) {
  IRC_Display(irc.message.nick, IRC_QUIT, IRC_Param(0));
  return IRC_RESULT_OK;
}

static int IRC_HandlePrivmsg(void) {
  if (irc.message.paramCount != 2) {
    return IRC_RESULT_OK;
  }
  const char *target = IRC_Param(0);
  bool toChannel = target[0] == '#';
  if (toChannel && IRC_Settings().channel != target + 1) {
    return IRC_RESULT_OK;
  }
  ircParam_t &text = irc.message.params[1];
  if (text.length > 2 && text.text[0] == '\001' && text.text[text.length - 1] == '\001') {
    text.text[--text.length] = '\0';
    char *request = text.text + 1;
    const char *argument = "";
    char *space = strchr(request, ' ');
    if (space) {
      *space = '\0';
      argument = space + 1;
    }
    auto *entry = (ircCtcpEntry_t *)HashTable_FindOrInsert(ircCtcp, request, nullptr);
    return entry ? entry->handler(toChannel, argument) : IRC_RESULT_OK;
  }
  if (toChannel) {
    IRC_Display(irc.message.nick, IRC_MESSAGE, text.text);
    return IRC_RESULT_OK;
  }
  return IRC_Apologize();
}

static int IRC_HandleKick(void) {
  if (irc.message.paramCount < 2) {
    return IRC_RESULT_OK;
  }
  const char *kicked = IRC_Param(1);
  const char *reason = IRC_Param(2);
  if (!IRC_IsOwnNick(kicked)) {
    IRC_Display(kicked, IRC_KICK, reason);
    return IRC_RESULT_OK;
  }
  IRC_Display(irc.message.nick, IRC_KICK | IRC_OWN, reason);
  IRC_Display(nullptr, IRC_QUIT | IRC_OWN, "kicked from channel..");
  IRC_Send("QUIT :b&!\n");
  return IRC_RESULT_FATAL;
}

static int IRC_HandleNick(void) {
  if (irc.message.paramCount != 1) {
    return IRC_RESULT_OK;
  }
  const char *newNick = IRC_Param(0);
  if (!IRC_IsOwnNick(irc.message.nick)) {
    IRC_Display(irc.message.nick, IRC_NICK, newNick);
    return IRC_RESULT_OK;
  }
  ircIdentity_t &id = irc.identity;
  id.nicknameLength = (int)strnlen(newNick, IRC_NICK_CHARS - 1);
  memcpy(id.nickname, newNick, (size_t)id.nicknameLength);
  id.nickname[id.nicknameLength] = '\0';
  ircConsoleLine_t echo;
  echo.format = "%s\n";
  IRC_Sanitize(id.nickname, &echo.args[0]);
  IRC_QueueConsoleLine(std::move(echo));
  IRC_Display(irc.message.nick, IRC_NICK | IRC_OWN, newNick);
  return IRC_RESULT_OK;
}

static int IRC_HandleWelcome(void) {
  if (IRC_Status() != IRC_STATUS_REGISTERING) {
    return IRC_OutOfOrder();
  }
  IRC_SetStatus(IRC_STATUS_JOINING);
  IRC_Schedule(IRC_SendJoin, 1);
  return IRC_RESULT_OK;
}

static int IRC_HandleBanned(void) {
  IRC_Display(nullptr, IRC_QUIT | IRC_OWN, "banned from channel..");
  IRC_Send("QUIT :b&!\n");
  return IRC_RESULT_FATAL;
}

static int IRC_HandleBadNick(void) {
  IRC_Display(nullptr, IRC_QUIT | IRC_OWN, "fatal error");
  IRC_Send("QUIT :Something went wrong\n");
  return IRC_RESULT_RETRY;
}

static int IRC_HandleNickInUse(void) {
  if (IRC_Status() != IRC_STATUS_REGISTERING) {
    IRC_Note(IRC_NOTE, "got spurious nickname error");
    return IRC_RESULT_OK;
  }
  ircIdentity_t &id = irc.identity;
  if (++id.nicknameAttempts == 4) {
    IRC_Send("QUIT :Could not set nickname\n");
    return IRC_RESULT_FATAL;
  }
  if (id.nicknameLength < IRC_NICK_CHARS - 1) {
    id.nickname[id.nicknameLength++] = (char)('0' + rand() % 10);
    id.nickname[id.nicknameLength] = '\0';
  } else {
    for (int i = id.nicknameLength - 3; i < id.nicknameLength; i++) {
      id.nickname[i] = (char)('0' + rand() % 10);
    }
  }
  IRC_Schedule(IRC_SendNick, 2);
  return IRC_RESULT_OK;
}

static int IRC_HandleCtcpAction(bool toChannel, const char *argument) {
  if (!argument[0]) {
    return IRC_RESULT_OK;
  }
  if (toChannel) {
    IRC_Display(irc.message.nick, IRC_ACTION, argument);
    return IRC_RESULT_OK;
  }
  return IRC_Apologize();
}

static int IRC_HandleCtcpPing(bool toChannel, const char *argument) {
  if (toChannel || !IRC_FloodAllows(IRC_FLOOD_PING)) {
    return IRC_RESULT_OK;
  }
  if (!argument[0]) {
    return IRC_SendReply("NOTICE %s :\001PING\001\n", irc.message.nick);
  }
  return IRC_SendReply("NOTICE %s :\001PING %s\001\n", irc.message.nick, argument);
}

static int IRC_HandleCtcpVersion(bool toChannel, const char *argument) {
  if (toChannel || !IRC_FloodAllows(IRC_FLOOD_VERSION)) {
    return IRC_RESULT_OK;
  }
  return IRC_SendReply("NOTICE %s :\001VERSION Ferrox IRC client — v " Z_VERSION "\001", irc.message.nick);
}

static void IRC_CreateTables(void) {
  if (ircCommands) {
    return;
  }
  static const struct {
    const char *key;
    ircHandler_t handler;
  } commands[] = {
      {"PING", IRC_HandlePing},       {"ERROR", IRC_HandleError},     {"JOIN", IRC_HandleJoin},
      {"PART", IRC_HandlePart},       {"QUIT", IRC_HandleQuit},       {"PRIVMSG", IRC_HandlePrivmsg},
      {"KICK", IRC_HandleKick},       {"NICK", IRC_HandleNick},       {"001", IRC_HandleWelcome},
      {"404", IRC_HandleBanned},      {"474", IRC_HandleBanned},      {"432", IRC_HandleBadNick},
      {"433", IRC_HandleNickInUse},
  };
  static const struct {
    const char *key;
    ircCtcpHandler_t handler;
  } ctcp[] = {
      {"ACTION", IRC_HandleCtcpAction},
      {"PING", IRC_HandleCtcpPing},
      {"VERSION", IRC_HandleCtcpVersion},
  };
  const int flags = HT_VALUES_INLINE | HT_CASE_SENSITIVE;
  int created;
  ircCommands = HashTable_Create(IRC_TABLE_SIZE_HINT, flags, (int)sizeof(ircCommandEntry_t), 0, 1);
  for (const auto &c : commands) {
    ((ircCommandEntry_t *)HashTable_FindOrInsert(ircCommands, c.key, &created))->handler = c.handler;
  }
  ircCtcp = HashTable_Create(IRC_TABLE_SIZE_HINT, flags, (int)sizeof(ircCtcpEntry_t), 0, 1);
  for (const auto &c : ctcp) {
    ((ircCtcpEntry_t *)HashTable_FindOrInsert(ircCtcp, c.key, &created))->handler = c.handler;
  }
}

static void IRC_DestroyTables(void) {
  HashTable_Destroy(ircCommands);
  HashTable_Destroy(ircCtcp);
  ircCommands = ircCtcp = nullptr;
}

// ---------------------------------------------------------------------------
// Line parser

static void IRC_ResetParser(void) {
  irc.parseState = IRC_PARSE_LINE_START;
  irc.lineError = irc.lineContent = false;
}

// The rest of a bad line is skipped up to its CR.
static void IRC_ParseError(int c) {
  irc.lineError = true;
  irc.parseState = c == '\r' ? IRC_PARSE_LINE_END : IRC_PARSE_ERROR;
}

static bool IRC_IsControl(int c) { return c < 32; }
static bool IRC_IsDigit(int c) { return c >= '0' && c <= '9'; }
static bool IRC_IsUpper(int c) { return c >= 'A' && c <= 'Z'; }

// Appends to a prefix part; the 64th character is an error.
static void IRC_AppendPrefix(char *field, int32_t *length, int c) {
  if (*length == IRC_PREFIX_CHARS - 1) {
    IRC_ParseError(c);
    return;
  }
  field[(*length)++] = (char)c;
}

static void IRC_AppendCommand(int c) {
  ircMessage_t &m = irc.message;
  if (m.commandLength == IRC_COMMAND_CHARS - 1) {
    IRC_ParseError(c);
    return;
  }
  m.command[m.commandLength++] = (char)c;
}

static void IRC_AppendParam(int c) {
  ircParam_t &p = irc.message.params[irc.message.paramCount - 1];
  if (p.length == IRC_PARAM_MAX_LENGTH) {
    IRC_ParseError(c);
    return;
  }
  p.text[p.length++] = c >= 128 ? '?' : (char)c;
}

// Starts the next parameter; a 16th is an error.
static bool IRC_NextParam(int c) {
  if (irc.message.paramCount == IRC_MAX_PARAMS - 1) {
    IRC_ParseError(c);
    return false;
  }
  irc.message.paramCount++;
  return true;
}

// The first character of a line with content, or of the command after a prefix.
static void IRC_StartCommand(int c) {
  if (IRC_IsDigit(c)) {
    IRC_AppendCommand(c);
    irc.parseState = IRC_PARSE_NUMERIC_2;
  } else if (IRC_IsUpper(c)) {
    IRC_AppendCommand(c);
    irc.parseState = IRC_PARSE_WORD_COMMAND;
  } else {
    IRC_ParseError(c);
  }
}

// One byte; true when it completed a line with content and without error.
static bool IRC_ParseChar(int c) {
  ircMessage_t &m = irc.message;
  switch (irc.parseState) {
    case IRC_PARSE_LINE_START:
      irc.lineError = irc.lineContent = false;
      if (c == '\r') {
        irc.parseState = IRC_PARSE_LINE_END;
      } else if (c == ':' || IRC_IsDigit(c) || IRC_IsUpper(c)) {
        irc.lineContent = true;
        memset(&m, 0, sizeof(m));
        if (c == ':') {
          irc.parseState = IRC_PARSE_NICK_START;
        } else {
          IRC_StartCommand(c);
        }
      } else {
        IRC_ParseError(c);
      }
      break;
    case IRC_PARSE_NICK_START:
    case IRC_PARSE_USER_START:
    case IRC_PARSE_HOST_START:
      if (c == ' ' || c == '!' || c == '@' || IRC_IsControl(c)) {
        IRC_ParseError(c);
      } else if (irc.parseState == IRC_PARSE_NICK_START) {
        IRC_AppendPrefix(m.nick, &m.nickLength, c);
        irc.parseState = IRC_PARSE_NICK;
      } else if (irc.parseState == IRC_PARSE_USER_START) {
        IRC_AppendPrefix(m.user, &m.userLength, c);
        irc.parseState = IRC_PARSE_USER;
      } else {
        IRC_AppendPrefix(m.host, &m.hostLength, c);
        irc.parseState = IRC_PARSE_HOST;
      }
      break;
    case IRC_PARSE_NICK:
      if (c == '!') {
        irc.parseState = IRC_PARSE_USER_START;
      } else if (c == '@') {
        irc.parseState = IRC_PARSE_HOST_START;
      } else if (c == ' ') {
        irc.parseState = IRC_PARSE_COMMAND_START;
      } else if (IRC_IsControl(c)) {
        IRC_ParseError(c);
      } else {
        IRC_AppendPrefix(m.nick, &m.nickLength, c);
      }
      break;
    case IRC_PARSE_USER:
      if (c == '@') {
        irc.parseState = IRC_PARSE_HOST_START;
      } else if (c == ' ' || c == '!' || IRC_IsControl(c)) {
        IRC_ParseError(c);
      } else {
        IRC_AppendPrefix(m.user, &m.userLength, c);
      }
      break;
    case IRC_PARSE_HOST:
      if (c == ' ') {
        irc.parseState = IRC_PARSE_COMMAND_START;
      } else if (c == '!' || c == '@' || IRC_IsControl(c)) {
        IRC_ParseError(c);
      } else {
        IRC_AppendPrefix(m.host, &m.hostLength, c);
      }
      break;
    case IRC_PARSE_COMMAND_START:
      IRC_StartCommand(c);
      break;
    case IRC_PARSE_WORD_COMMAND:
      if (c == ' ') {
        irc.parseState = IRC_PARSE_PARAMS;
      } else if (c == '\r') {
        irc.parseState = IRC_PARSE_LINE_END;
      } else if (IRC_IsUpper(c)) {
        IRC_AppendCommand(c);
      } else {
        IRC_ParseError(c);
      }
      break;
    case IRC_PARSE_NUMERIC_2:
    case IRC_PARSE_NUMERIC_3:
      if (IRC_IsDigit(c)) {
        IRC_AppendCommand(c);
        irc.parseState++;
      } else {
        IRC_ParseError(c);
      }
      break;
    case IRC_PARSE_NUMERIC_END:
      if (c == ' ') {
        irc.parseState = IRC_PARSE_PARAMS;
      } else if (c == '\r') {
        irc.parseState = IRC_PARSE_LINE_END;
      } else {
        IRC_ParseError(c);
      }
      break;
    case IRC_PARSE_PARAMS:
      if (c == ' ') {
        break;
      }
      if (c == '\r') {
        irc.parseState = IRC_PARSE_LINE_END;
      } else if (IRC_IsControl(c)) {
        IRC_ParseError(c);
      } else if (IRC_NextParam(c)) {
        if (c == ':') {
          irc.parseState = IRC_PARSE_TRAILING_PARAM;
        } else {
          IRC_AppendParam(c);
          irc.parseState = IRC_PARSE_MIDDLE_PARAM;
        }
      }
      break;
    case IRC_PARSE_MIDDLE_PARAM:
      if (c == ' ') {
        irc.parseState = IRC_PARSE_PARAMS;
      } else if (c == '\r') {
        irc.parseState = IRC_PARSE_LINE_END;
      } else if (IRC_IsControl(c)) {
        IRC_ParseError(c);
      } else {
        IRC_AppendParam(c);
      }
      break;
    case IRC_PARSE_TRAILING_PARAM:
      if (c == '\r') {
        irc.parseState = IRC_PARSE_LINE_END;
      } else {
        IRC_AppendParam(c);
      }
      break;
    case IRC_PARSE_LINE_END:
      if (c == '\n') {
        irc.parseState = IRC_PARSE_LINE_START;
        return irc.lineContent && !irc.lineError;
      }
      IRC_ParseError(c);
      break;
    default:  // IRC_PARSE_ERROR
      if (c == '\r') {
        irc.parseState = IRC_PARSE_LINE_END;
      }
      break;
  }
  return false;
}

// Parses bytes and runs the handler of each complete line; the first result other
// than OK ends it, dropping the bytes after that line.
static int IRC_ParseBytes(const char *data, int length) {
  for (int i = 0; i < length; i++) {
    if (!IRC_ParseChar((unsigned char)data[i])) {
      continue;
    }
    auto *entry = (ircCommandEntry_t *)HashTable_FindOrInsert(ircCommands, irc.message.command, nullptr);
    int result = entry ? entry->handler() : IRC_RESULT_OK;
    if (result != IRC_RESULT_OK) {
      return result;
    }
  }
  return IRC_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Connection

static void IRC_CloseSocket(void) {
  Sys_TcpClose(irc.socket);
  irc.socket = -1;
}

static int IRC_WaitForData(void) {
  int ready = Sys_TcpWaitReadable(irc.socket, IRC_TICK_MSEC, &irc.socketError);
  if (ready < 0) {
    IRC_PrintSocketError();
    return 1;
  }
  return ready ? 0 : 2;
}

static int IRC_Receive(void) {
  char buffer[IRC_RECEIVE_CHARS];
  int n = Sys_TcpReceive(irc.socket, buffer, (int)sizeof(buffer), &irc.socketError);
  if (n <= 0) {
    IRC_PrintSocketError();
    IRC_SetStatus(IRC_STATUS_LEAVING);
    return IRC_RESULT_RETRY;
  }
  return IRC_ParseBytes(buffer, n);
}

static int IRC_AttemptConnection(void) {
  if (IRC_Quitting()) {
    return IRC_RESULT_FATAL;
  }
  IRC_Note(IRC_NOTE, "connecting to server");
  ircSettings_t settings = IRC_Settings();
  if (!strcasecmp(settings.name.substr(0, IRC_PLAYER_NAME_LENGTH).c_str(), "player")) {
    IRC_Note(IRC_NOTE, "rejected due to unset player name");
    return IRC_RESULT_FATAL;
  }
  if (!IRC_SetNickname(settings)) {
    IRC_Note(IRC_NOTE, "rejected due to mostly unusable player name");
    return IRC_RESULT_FATAL;
  }
  std::string server = settings.server.substr(0, IRC_SERVER_LENGTH);
  uint32_t address;
  irc.socketError = Sys_TcpResolve(server.c_str(), &address);
  if (irc.socketError) {
    IRC_Note(IRC_NOTE, "unknown server");
    IRC_PrintSocketError();
    return IRC_RESULT_FATAL;
  }
  if (IRC_Quitting()) {
    return IRC_RESULT_FATAL;
  }
  irc.socket = Sys_TcpSocket(&irc.socketError);
  if (irc.socket < 0) {
    IRC_PrintSocketError();
    return IRC_RESULT_FATAL;
  }
  int port = settings.port;
  if (port <= 0 || port >= 65536) {
    IRC_Note(IRC_WARNING, "invalid port number, defaulting to 6667");
    port = IRC_DEFAULT_PORT;
  }
  switch (Sys_TcpConnect(irc.socket, address, port, IRC_TICK_MSEC, IRC_Quitting, &irc.socketError)) {
    case SYS_TCP_CONNECTED:
      break;
    case SYS_TCP_CANCELLED:
      IRC_CloseSocket();
      return IRC_RESULT_FATAL;
    default:
      IRC_CloseSocket();
      irc.socketError = 0;
      IRC_Note(IRC_NOTE, "connection refused");
      return IRC_RESULT_RETRY;
  }
  if (IRC_Quitting()) {
    IRC_CloseSocket();
    return IRC_RESULT_FATAL;
  }
  const ircIdentity_t &id = irc.identity;
  int result = IRC_Send("USER %s %s %s :%s\n", id.userName, IRC_CONTACT, server.c_str(), id.nickname);
  if (result == IRC_RESULT_OK) {
    result = IRC_SendNick();
  }
  if (result != IRC_RESULT_OK) {
    IRC_CloseSocket();
    return result;
  }
  IRC_ResetParser();
  IRC_SetStatus(IRC_STATUS_REGISTERING);
  if (IRC_Quitting()) {
    IRC_CloseSocket();
    return IRC_RESULT_FATAL;
  }
  IRC_Note(IRC_PLAIN, "…Connected to IRC server\n");
  return IRC_RESULT_OK;
}

// Waits in ticks, cut short by the quit flag; false when it was.
static bool IRC_Delay(int msec) {
  for (int waited = 0; waited < msec; waited += IRC_TICK_MSEC) {
    if (IRC_Quitting()) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(IRC_TICK_MSEC));
  }
  return !IRC_Quitting();
}

static int IRC_ReconnectDelayMsec(void) {
  int seconds = IRC_Settings().reconnectDelay;
  return (seconds < IRC_MIN_RECONNECT_DELAY ? IRC_MIN_RECONNECT_DELAY : seconds) * 1000;
}

// The first connection: three attempts at most.
static bool IRC_InitialConnect(void) {
  int delay = IRC_ReconnectDelayMsec();
  IRC_SetStatus(IRC_STATUS_CONNECTING);
  if (IRC_Quitting()) {
    return false;
  }
  int result = IRC_RESULT_RETRY;
  for (int attempt = 0; attempt < 3 && result == IRC_RESULT_RETRY; attempt++) {
    if (attempt > 0) {
      IRC_Delay(delay);
    }
    result = IRC_AttemptConnection();
  }
  return result == IRC_RESULT_OK;
}

// A later connection: attempts without limit while the server refuses.
static int IRC_Reconnect(void) {
  int delay = IRC_ReconnectDelayMsec();
  IRC_SetStatus(IRC_STATUS_CONNECTING);
  if (!IRC_Delay(delay >> 1)) {
    return IRC_RESULT_FATAL;
  }
  for (;;) {
    int result = IRC_AttemptConnection();
    if (result != IRC_RESULT_RETRY) {
      return result;
    }
    if (!IRC_Delay(delay)) {
      return IRC_RESULT_FATAL;
    }
  }
}

// One pass of the connected loop: the QUIT once asked to leave, a wait for data or
// a tick, then one queued chat line.
static int IRC_Step(void) {
  if (IRC_Quitting() && IRC_Status() != IRC_STATUS_LEAVING) {
    IRC_SetStatus(IRC_STATUS_LEAVING);
    irc.leavingTicks = 0;
    return IRC_Send("QUIT :Ferrox IRC %s\n", Z_VERSION);
  }
  int result;
  switch (IRC_WaitForData()) {
    case 0:
      result = IRC_Receive();
      break;
    case 2:
      result = IRC_Tick();
      // A server that keeps the connection open after our QUIT is left.
      if (result == IRC_RESULT_OK && IRC_Status() == IRC_STATUS_LEAVING && ++irc.leavingTicks > IRC_LEAVING_TICKS) {
        result = IRC_RESULT_RETRY;
      }
      break;
    default:
      result = IRC_RESULT_RETRY;
      break;
  }
  if (result != IRC_RESULT_OK || IRC_Quitting()) {
    return result;
  }
  return IRC_SendQueued() == IRC_RESULT_OK ? IRC_RESULT_OK : IRC_RESULT_RETRY;
}

static void IRC_MainLoop(void) {
  if (!IRC_InitialConnect()) {
    return;
  }
  for (;;) {
    int result = IRC_Step();
    if (result == IRC_RESULT_OK) {
      continue;
    }
    IRC_CloseSocket();
    // What was scheduled belongs to the connection just closed.
    IRC_ClearScheduled();
    if (IRC_Quitting() || result == IRC_RESULT_FATAL) {
      return;
    }
    do {
      result = IRC_Reconnect();
    } while (result == IRC_RESULT_RETRY);
    if (result == IRC_RESULT_FATAL) {
      return;
    }
  }
}

static void IRC_ThreadMain(void) {
  memset(irc.flood, 0, sizeof(irc.flood));
  irc.transmit = nullptr;
  IRC_MainLoop();
  IRC_CloseSocket();
  IRC_Note(IRC_NOTE, "disconnected from server");
  IRC_ClearScheduled();
  // The last thing the thread does: the main thread may join it from now on.
  IRC_SetStatus(IRC_STATUS_STOPPED);
}

// ---------------------------------------------------------------------------
// Main thread

static void IRC_RegisterCvars(void) {
  cl_IRC_connect_at_startup = Cvar_Get("cl_IRC_connect_at_startup", "0", CVAR_ARCHIVE);
  cl_IRC_server = Cvar_Get("cl_IRC_server", IRC_DEFAULT_SERVER, CVAR_ARCHIVE);
  cl_IRC_channel = Cvar_Get("cl_IRC_channel", "cdm-lobby", CVAR_ARCHIVE);
  cl_IRC_port = Cvar_Get("cl_IRC_port", "6667", CVAR_ARCHIVE);
  cl_IRC_override_nickname = Cvar_Get("cl_IRC_override_nickname", "0", CVAR_ARCHIVE);
  cl_IRC_nickname = Cvar_Get("cl_IRC_nickname", "", CVAR_ARCHIVE);
  cl_IRC_reconnect_delay = Cvar_Get("cl_IRC_reconnect_delay", "100", CVAR_ARCHIVE);
}

// A server or channel name goes into command lines as one word.
static bool IRC_IsWord(const char *text) {
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    if (*p < 32 || *p == 127 || *p == ' ' || *p == ',') return false;
  }
  return text[0] != '\0';
}

// Copies the cvars for the thread. A server or channel name that is not one word is
// not taken (and, with complain, reported): false then.
static bool IRC_CopySettings(bool complain) {
  if (!cl_IRC_server) {
    IRC_RegisterCvars();
  }
  bool serverValid = IRC_IsWord(cl_IRC_server->string);
  bool channelValid = IRC_IsWord(cl_IRC_channel->string);
  if (complain && !serverValid) {
    Com_Printf(IRC_WARNING, Trans_Translate("cl_IRC_server may not be empty or hold spaces, commas or control characters"));
  }
  if (complain && !channelValid) {
    Com_Printf(IRC_WARNING, Trans_Translate("cl_IRC_channel may not be empty or hold spaces, commas or control characters"));
  }
  ircShared_t &shared = IRC_Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  ircSettings_t &s = shared.settings;
  if (serverValid) s.server = cl_IRC_server->string;
  if (channelValid) s.channel = cl_IRC_channel->string;
  s.name = Cvar_GetString("name");
  s.nickname = cl_IRC_nickname->string;
  s.port = cl_IRC_port->integer;
  s.overrideNickname = cl_IRC_override_nickname->integer;
  s.reconnectDelay = cl_IRC_reconnect_delay->integer;
  return serverValid && channelValid;
}

void IRC_Init(void) {
  IRC_RegisterCvars();
  if (cl_IRC_connect_at_startup->integer) {
    IRC_Connect();
  }
}

void IRC_Connect(void) {
  if (IRC_Status() != IRC_STATUS_STOPPED) {
    Com_Printf(IRC_NOTE, Trans_Translate("thread is already running"));
    return;
  }
  // A thread that set the stopped status has nothing left to do: joining it is at once.
  if (ircThread) {
    ircThread->join();
    delete ircThread;
    ircThread = nullptr;
  }
  if (!IRC_CopySettings(true)) {
    return;
  }
  IRC_CreateTables();
  for (ircQueuedLine_t &entry : ircSendQueue) {
    entry.inUse.store(0, std::memory_order_relaxed);
  }
  ircSendRead = ircSendWrite = 0;
  ircQuitRequested.store(0, std::memory_order_release);
  IRC_SetStatus(IRC_STATUS_STARTING);
  try {
    ircThread = new std::thread(IRC_ThreadMain);
  } catch (const std::system_error &) {
    IRC_SetStatus(IRC_STATUS_STOPPED);
    Com_Printf(IRC_NOTE, Trans_Translate("could not start the thread"));
  }
}

void IRC_Quit(void) { ircQuitRequested.store(1, std::memory_order_release); }

static void IRC_QueueMessage(bool isAction, const char *text) {
  ircQueuedLine_t *entry = &ircSendQueue[ircSendWrite];
  if (entry->inUse.load(std::memory_order_acquire)) {
    Com_Printf(IRC_WARNING, Trans_Translate("flood detected, message not sent"));
    return;
  }
  Zu_strncpyz(entry->text, text, (int)sizeof(entry->text));
  entry->isAction = isAction;
  entry->inUse.store(1, std::memory_order_release);
  ircSendWrite = (ircSendWrite + 1) % IRC_QUEUE_SIZE;
}

void IRC_Say(void) {
  if (Cmd_Argc() < 2) {
    Cmd_PrintUsage(Trans_Translate("<text>"), nullptr);
    return;
  }
  if (IRC_Status() != IRC_STATUS_IN_CHANNEL) {
    Com_Printf(IRC_WARNING, Trans_Translate("Not connected"));
    return;
  }
  char text[IRC_SAY_LENGTH + 1];
  int length = 0;
  // A CR or LF would end the IRC command early and start another.
  for (const char *p = Cmd_UnquoteString(Cmd_Args()); *p && length < IRC_SAY_LENGTH; p++) {
    if (*p != '\r' && *p != '\n') text[length++] = *p;
  }
  text[length] = '\0';
  if (!length) {
    return;
  }
  if ((text[0] == '/' || text[0] == '.') && !Zu_strnicmp(text + 1, "me ", 3) && text[4]) {
    IRC_QueueMessage(true, text + 4);
  } else {
    IRC_QueueMessage(false, text);
  }
}

// The queued lines' formats are this file's own, checked by Com_TranslateFormat
// when translated; outside text only ever fills their "%s".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
static void IRC_PrintConsoleLine(const ircConsoleLine_t &line) {
  char text[IRC_DISPLAY_CHARS];
  const char *format = line.translate ? Com_TranslateFormat(line.format) : line.format;
  if (line.numeric) {
    snprintf(text, sizeof(text), format, line.number);
  } else {
    snprintf(text, sizeof(text), format, line.args[0].c_str(), line.args[1].c_str());
  }
  Com_Printf(line.wrapper, text, line.extra.c_str());
}
#pragma GCC diagnostic pop

static void IRC_DrainConsole(void) {
  std::deque<ircConsoleLine_t> lines;
  int dropped;
  {
    ircShared_t &shared = IRC_Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    lines.swap(shared.console);
    dropped = shared.consoleDropped;
    shared.consoleDropped = 0;
  }
  for (const ircConsoleLine_t &line : lines) {
    IRC_PrintConsoleLine(line);
  }
  if (dropped) {
    Com_TPrintf("IRC: %d lines were not shown\n", dropped);
  }
}

void IRC_Frame(void) {
  if (IRC_Status() != IRC_STATUS_STOPPED) {
    IRC_CopySettings(false);
  }
  IRC_DrainConsole();
}

void IRC_WaitForThread(void) {
  if (ircThread) {
    for (int waited = 0; IRC_Status() != IRC_STATUS_STOPPED && waited < IRC_THREAD_WAIT_MSEC; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (IRC_Status() == IRC_STATUS_STOPPED) {
      ircThread->join();
      IRC_DestroyTables();
    } else {
      // It keeps the tables and the shared state, which are never taken from it.
      ircThread->detach();
    }
    delete ircThread;
    ircThread = nullptr;
  }
  IRC_DrainConsole();
}

// ---------------------------------------------------------------------------
// Local sessions

void IRC_BeginLocalSession(int status, ircTransmit_t transmit) {
  if (IRC_Status() != IRC_STATUS_STOPPED || ircThread) {
    return;
  }
  IRC_CopySettings(false);
  IRC_CreateTables();
  irc.transmit = transmit;
  memset(irc.flood, 0, sizeof(irc.flood));
  IRC_ResetParser();
  IRC_SetNickname(IRC_Settings());
  ircQuitRequested.store(0, std::memory_order_release);
  IRC_SetStatus(status);
}

int IRC_ReceiveLocal(const char *data, int length) { return IRC_ParseBytes(data, length); }

int IRC_TickLocal(void) { return IRC_Tick(); }

void IRC_EndLocalSession(void) {
  if (ircThread) {
    return;
  }
  IRC_ClearScheduled();
  irc.transmit = nullptr;
  IRC_SetStatus(IRC_STATUS_STOPPED);
  IRC_DestroyTables();
}
