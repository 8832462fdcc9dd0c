// Event queue and journal.
#include "common/events.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/config.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/translate.h"
#include "platform/sys.h"
#include "server/server.h"

// Gathers console lines, packets and queued input as timestamped events and hands them to the
// client, the server or the command buffer. Com_EventLoop draws from Com_GetEvent, which empties
// the pushed-back queue before asking Com_GetRealEvent; that one either replays a journal or takes
// a live event and records it if asked to. Com_Milliseconds and Com_Freeze_f also read real events
// and push back what they find for the loop to handle later. An event owns its data block, and
// whoever takes the event out must free it. Until Com_InitJournaling has run, events are live and
// unrecorded.
static_assert((MAX_QUEUED_EVENTS & (MAX_QUEUED_EVENTS - 1)) == 0, "queue slots are counter & mask");
static_assert(sizeof(netadr_t) == EVENT_ADDRESS_BYTES, "a packet event starts with a netadr_t");

#define QUEUE_MASK (MAX_QUEUED_EVENTS - 1)

// The tail is the oldest event and the head the next free slot; equal counters mean empty.
// Unsigned subtraction gives the fill count even after a counter wraps: head 2 and tail 4294967294
// give 4.
typedef struct {
  sysEvent_t events[MAX_QUEUED_EVENTS];
  unsigned head, tail;  // counters; the slot is counter & QUEUE_MASK
} eventQueue_t;

static eventQueue_t com_systemEvents;
static eventQueue_t com_pushedEvents;
static bool com_pushedOverflowWarned;

static cvar_t *com_journal;
static fileHandle_t com_journalFile;
static fileHandle_t com_journalDataFile;

static int com_dropsimSeed;  // used only by the packet drop simulation

// ---------------------------------------------------------------------------
// Queues

static void Com_FreeEventData(sysEvent_t *ev) {
  if (ev->data) {
    Z_Free(ev->data);
    ev->data = nullptr;
  }
}

static void Com_EmptyQueue(eventQueue_t *queue) {
  while (queue->head != queue->tail) {
    Com_FreeEventData(&queue->events[queue->tail & QUEUE_MASK]);
    queue->tail++;
  }
  queue->head = queue->tail = 0;
}

void Com_ClearEvents(void) {
  Com_EmptyQueue(&com_systemEvents);
  Com_EmptyQueue(&com_pushedEvents);
  com_pushedOverflowWarned = false;
}

// Takes ownership of data, which must be a zone block or null. A time of 0 means now.
void Com_QueueEvent(int time, int type, int value, int value2, int dataLength, void *data) {
  eventQueue_t *queue = &com_systemEvents;
  // When full, the oldest event makes room for the new one, and its block is freed here because no
  // consumer will see it.
  if (queue->head - queue->tail >= MAX_QUEUED_EVENTS) {
    Com_Printf("Com_QueueEvent: overflow\n");
    Com_FreeEventData(&queue->events[queue->tail & QUEUE_MASK]);
    queue->tail++;
  }
  sysEvent_t *ev = &queue->events[queue->head & QUEUE_MASK];
  queue->head++;
  ev->time = time ? time : Sys_Milliseconds();
  ev->type = type;
  ev->value = value;
  ev->value2 = value2;
  // A length without a block would make the journal writer read through a null pointer.
  ev->dataLength = data ? dataLength : 0;
  ev->data = data;
}

static sysEvent_t Com_NoEvent(void) {
  sysEvent_t ev;
  // The loops that drain events stop at SE_NONE, so this relies on that type being zero.
  memset(&ev, 0, sizeof(ev));
  ev.time = Sys_Milliseconds();
  return ev;
}

sysEvent_t Com_GetSystemEvent(void) {
  eventQueue_t *queue = &com_systemEvents;
  // Console and network are polled only when nothing is queued, at most one line and one packet
  // per call.
  if (queue->head == queue->tail) {
    const char *line = Sys_ConsoleInput();
    if (line) {
      // The terminator is part of the data; the replay check insists on finding it there.
      int length = (int)strlen(line) + 1;
      char *copy = (char *)Z_Malloc(length);
      memcpy(copy, line, length);
      Com_QueueEvent(0, SE_CONSOLE, 0, 0, length, copy);
    }

    static byte packetData[MAX_EVENT_MSG];
    msg_t packet;
    netadr_t from;
    MSG_Init(&packet, packetData, sizeof(packetData));
    if (NET_GetPacket(&from, &packet)) {
      int start = packet.readCount, end = packet.curSize;
      // Only the unread part of the message is kept, and the bounds are checked before the length
      // is used for a copy.
      if (start >= 0 && start <= end && end <= packet.maxsize) {
        int length = end - start;
        // The block holds the sender's address first and the datagram after it, and
        // Com_PacketEvent takes it apart in that order.
        byte *block = (byte *)Z_Malloc(EVENT_ADDRESS_BYTES + length);
        memcpy(block, &from, EVENT_ADDRESS_BYTES);
        memcpy(block + EVENT_ADDRESS_BYTES, packet.data + start, length);
        Com_QueueEvent(0, SE_PACKET, 0, 0, EVENT_ADDRESS_BYTES + length, block);
      }
    }
  }
  if (queue->head != queue->tail) {
    // Ownership of the data goes to the caller with the copy. The old slot still holds the
    // pointer, but it now lies outside tail to head, so it is not freed from there.
    return queue->events[queue->tail++ & QUEUE_MASK];
  }
  return Com_NoEvent();
}

// Copies the event and takes over its data, so the caller must not free it afterwards.
void Com_PushEvent(const sysEvent_t *event) {
  eventQueue_t *queue = &com_pushedEvents;
  if (queue->head - queue->tail >= MAX_QUEUED_EVENTS) {
    // Warns once per run of overflows; the next push that finds room arms the warning again.
    if (!com_pushedOverflowWarned) {
      Com_Printf("WARNING: Com_PushEvent overflow\n");
      com_pushedOverflowWarned = true;
    }
    Com_FreeEventData(&queue->events[queue->tail & QUEUE_MASK]);
    queue->tail++;
  } else {
    com_pushedOverflowWarned = false;
  }
  queue->events[queue->head & QUEUE_MASK] = *event;
  queue->head++;
}

// ---------------------------------------------------------------------------
// Journal

static int32_t Com_ReadInt32(const byte *p) {
  // Bytes are stored lowest first whatever the host's order, so 0x01020304 is written as 04 03 02
  // 01. The casts keep the shift by 24 out of signed arithmetic.
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

static void Com_WriteInt32(byte *p, int32_t value) {
  uint32_t v = (uint32_t)value;
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
  p[2] = (byte)(v >> 16);
  p[3] = (byte)(v >> 24);
}

// The replay reached its end (or a record it cannot trust): live input from now on.
static sysEvent_t Com_EndReplay(void) {
  // Only the number changes, and that is what Com_GetRealEvent tests. The files stay open until
  // Com_ShutdownJournal.
  com_journal->integer = 0;
  return Com_NoEvent();
}

// A record is replayed only when its type is known and its data has the shape the
// consumer relies on: nothing of another build or a damaged file reaches it.
static bool Com_JournalRecordValid(int type, int dataLength) {
  // Checked before the length is used to allocate, so a damaged record cannot ask for a huge or
  // negative block.
  if (dataLength < 0 || dataLength > MAX_EVENT_DATA) {
    return false;
  }
  switch (type) {
    case SE_NONE:
      return dataLength == 0;  // "no event" has nothing to hand on, so nothing would free it
    case SE_KEY:
    case SE_MOUSE:
    case SE_JOYSTICK_AXIS:
      return true;
    case SE_CHAR:
      return dataLength >= 1 && dataLength <= CHAR_EVENT_BYTES;
    case SE_CONSOLE:
      return dataLength >= 1;
    case SE_PACKET:
      // A packet holds at least the address; a payload of zero bytes is allowed.
      return dataLength >= EVENT_ADDRESS_BYTES;
    default:
      return false;
  }
}

static sysEvent_t Com_ReplayEvent(void) {
  byte record[JOURNAL_RECORD_BYTES];
  // The ordinary end of the journal arrives here as a short read, just like a truncated record.
  if (FS_Read(record, sizeof(record), com_journalFile) != (int)sizeof(record)) {
    return Com_EndReplay();
  }
  sysEvent_t ev;
  ev.time = Com_ReadInt32(record);
  ev.type = Com_ReadInt32(record + 4);
  ev.value = Com_ReadInt32(record + 8);
  ev.value2 = Com_ReadInt32(record + 12);
  ev.dataLength = Com_ReadInt32(record + 16);
  ev.data = nullptr;
  if (!Com_JournalRecordValid(ev.type, ev.dataLength)) {
    Com_Printf("Journal record of type %i with %i bytes of data is damaged: replay ended\n", ev.type,
               ev.dataLength);
    return Com_EndReplay();
  }
  if (ev.dataLength) {
    ev.data = Z_Malloc(ev.dataLength);
    if (FS_Read(ev.data, ev.dataLength, com_journalFile) != ev.dataLength) {
      Z_Free(ev.data);
      return Com_EndReplay();
    }
    // The text types are consumed as strings, so the last recorded byte must be the terminator.
    if ((ev.type == SE_CHAR || ev.type == SE_CONSOLE) && ((char *)ev.data)[ev.dataLength - 1] != '\0') {
      Com_Printf("Journal record of type %i has unterminated text: replay ended\n", ev.type);
      Z_Free(ev.data);
      return Com_EndReplay();
    }
  }
  return ev;
}

static void Com_RecordEvent(const sysEvent_t *ev) {
  byte record[JOURNAL_RECORD_BYTES];
  Com_WriteInt32(record, ev->time);
  Com_WriteInt32(record + 4, ev->type);
  Com_WriteInt32(record + 8, ev->value);
  Com_WriteInt32(record + 12, ev->value2);
  Com_WriteInt32(record + 16, ev->dataLength);
  Com_WriteInt32(record + 20, 0);  // the writer's data pointer; readers ignore it
  if (FS_Write(record, sizeof(record), com_journalFile) != (int)sizeof(record)) {
    Com_Error(ERR_FATAL, "Error writing to journal file");
  }
  if (ev->dataLength && FS_Write(ev->data, ev->dataLength, com_journalFile) != ev->dataLength) {
    Com_Error(ERR_FATAL, "Error writing to journal file");
  }
}

// Skips the pushed-back queue. An event is therefore recorded when it is first taken, and not
// again when Com_GetEvent later returns it from that queue.
sysEvent_t Com_GetRealEvent(void) {
  if (com_journal && com_journal->integer == 2 && com_journalFile) {
    return Com_ReplayEvent();
  }
  sysEvent_t ev = Com_GetSystemEvent();
  if (com_journal && com_journal->integer == 1 && com_journalFile) {
    // Idle events are recorded too: they carry the times that Com_Milliseconds returns in a
    // replay.
    Com_RecordEvent(&ev);
  }
  return ev;
}

sysEvent_t Com_GetEvent(void) {
  eventQueue_t *queue = &com_pushedEvents;
  // Pushed-back events were taken earlier than anything still waiting, so they go first to keep
  // the order of arrival.
  if (queue->head != queue->tail) {
    return queue->events[queue->tail++ & QUEUE_MASK];
  }
  return Com_GetRealEvent();
}

// A "_name" journal names its files itself: only a plain name may follow.
static bool Com_JournalSuffixValid(const char *suffix) {
  if (!suffix[0] || strstr(suffix, "..")) {
    return false;
  }
  for (const char *p = suffix; *p; p++) {
    // With only these characters allowed, the suffix cannot contain a path separator.
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
          *p == '_' || *p == '-' || *p == '.')) {
      return false;
    }
  }
  return true;
}

// Journals hold the configuration files read at start-up, secrets included.
static void Com_RestrictJournal(const char *name) {
  FS_RestrictPermissions(FS_BuildOSPath(Cvar_VariableString("fs_homepath"), "", name));
}

void Com_InitJournaling(void) {
  // Must come before Cvar_Get: once the cvar carries CVAR_INIT, an unforced set is refused.
  Com_StartupVariable("journal");
  com_journal = Cvar_Get("journal", "0", CVAR_INIT);
  com_journalFile = com_journalDataFile = 0;

  bool chosen = false;
  if (com_journal->integer) {
    // Finds the first unused number. With files 0000 to 0002 present, recording writes 0003 and
    // replay reads 0002.
    int index = 0;
    while (index < MAX_JOURNAL_FILES && FS_FileExists(va("journal_%04d.dat", index))) {
      index++;
    }
    if (com_journal->integer == 1) {
      chosen = true;
      Com_Printf("Journaling events\n");
      const char *events = va("journal_%04d.dat", index);
      const char *data = va("journal_data_%04d.dat", index);
      com_journalFile = FS_FOpenFileWrite(events);
      com_journalDataFile = FS_FOpenFileWrite(data);
      if (com_journalFile) Com_RestrictJournal(events);
      if (com_journalDataFile) Com_RestrictJournal(data);
    } else if (com_journal->integer == 2) {
      chosen = true;
      Com_Printf("Replaying journaled events\n");
      // With no recording at all, both handles stay 0 and the check below turns journaling off.
      if (index > 0) {
        FS_FOpenFileRead(va("journal_%04d.dat", index - 1), &com_journalFile, true);
        FS_FOpenFileRead(va("journal_data_%04d.dat", index - 1), &com_journalDataFile, true);
      }
    }
  } else if (com_journal->string[0] == '_') {
    chosen = true;
    Com_Printf("Replaying journaled events\n");
    // For "_demo", the files are "journal_demo.dat" and "journal_data_demo.dat"; the underscore
    // comes from the value itself.
    if (Com_JournalSuffixValid(com_journal->string + 1)) {
      FS_FOpenFileRead(va("journal%s.dat", com_journal->string), &com_journalFile, true);
      FS_FOpenFileRead(va("journal_data%s.dat", com_journal->string), &com_journalDataFile, true);
    }
    // Such a value reads as 0, so the number is set by hand to put Com_GetRealEvent into replay
    // mode while the string keeps the name.
    com_journal->integer = 2;
  }

  // The two files are useful only as a pair, so if either is missing the other is closed. The
  // forced set gets past CVAR_INIT and brings the number back to 0.
  if (chosen && (!com_journalFile || !com_journalDataFile)) {
    if (com_journalFile) FS_FCloseFile(com_journalFile);
    if (com_journalDataFile) FS_FCloseFile(com_journalDataFile);
    com_journalFile = com_journalDataFile = 0;
    Cvar_Set("journal", "0");
    Com_Printf("Couldn't open journal files\n");
  }
  FS_SetJournalDataFile(com_journalDataFile);
}

void Com_ShutdownJournal(void) {
  com_journal = nullptr;  // journaling is over; the cvar may go before this file does
  // The file system lets go of the handle before it is closed below.
  FS_SetJournalDataFile(0);
  if (com_journalFile) {
    FS_FCloseFile(com_journalFile);
    com_journalFile = 0;
  }
  if (com_journalDataFile) {
    FS_FCloseFile(com_journalDataFile);
    com_journalDataFile = 0;
  }
}

// ---------------------------------------------------------------------------
// The event loop

void Com_RunServerPacket(netadr_t from, msg_t *msg) {
  int speeds = Cvar_VariableIntegerValue("com_speeds");
  // The clock is read for any nonzero com_speeds, but the time is printed only at 3.
  int start = speeds ? Sys_Milliseconds() : 0;
  SV_PacketEvent(from, msg);
  if (speeds == 3) {
    Com_Printf("SV_PacketEvent time: %i\n", Sys_Milliseconds() - start);
  }
}

static void Com_ConsoleEvent(const char *line) {
  // "/quit" and "\quit" both run "quit". A line without the mark is put behind the value of
  // com_consoleCommand: with "say" there, "hello" runs "say hello".
  if (line[0] == '/' || line[0] == '\\') {
    Cbuf_AddText(va("%s\n", line + 1));
    return;
  }
  Cbuf_AddText(va("%s %s\n", Cvar_VariableString("com_consoleCommand"), line));
}

// Takes the packet event's data: the datagram is copied into the message buffer
// and the block freed before a consumer runs, so an error raised there (which
// unwinds past the loop) cannot lose the block.
static void Com_PacketEvent(sysEvent_t *ev, msg_t *buffer) {
  const byte *data = (const byte *)ev->data;
  if (!data) {
    return;
  }
  float dropsim = Cvar_VariableValue("com_dropsim");
  int length = ev->dataLength - EVENT_ADDRESS_BYTES;
  if ((dropsim > 0 && Com_SeededRandom(&com_dropsimSeed) < dropsim) || length < 0) {
    Com_FreeEventData(ev);
    return;
  }
  if (length > buffer->maxsize) {
    Com_Printf("Com_EventLoop: oversize packet\n");
    Com_FreeEventData(ev);
    return;
  }
  // A replayed journal is a file: its sender's type is checked before it becomes one.
  int32_t type;
  // Copied as a plain integer so that the range can be tested before the bytes are treated as an
  // address. This relies on the type being the first field of netadr_t.
  memcpy(&type, data, sizeof(type));
  if (type < NETADR_BOT || type > NETADR_UNSPEC) {
    Com_Printf("Com_EventLoop: bad packet address type %i\n", (int)type);
    Com_FreeEventData(ev);
    return;
  }
  netadr_t from;
  memcpy(&from, data, EVENT_ADDRESS_BYTES);
  memcpy(buffer->data, data + EVENT_ADDRESS_BYTES, length);
  Com_FreeEventData(ev);
  // The buffer is shared by successive packets, so the read position left by the last consumer has
  // to be reset.
  buffer->curSize = length;
  buffer->readCount = 0;
  buffer->bit = 0;
  if (Cvar_VariableIntegerValue("sv_running")) {
    Com_RunServerPacket(from, buffer);
  } else {
    CL_PacketEvent(from, buffer);
  }
}

int Com_EventLoop(void) {
  static byte bufferData[MAX_EVENT_MSG];
  msg_t buffer;
  MSG_Init(&buffer, bufferData, sizeof(bufferData));

  for (;;) {
    sysEvent_t ev = Com_GetEvent();
    // The input is drained, so loopback packets are delivered now and the loop ends with this
    // event's time.
    if (ev.type == SE_NONE) {
      Com_FreeEventData(&ev);  // only a producer's mistake gives "no event" data
      netadr_t from;
      while (NET_GetLoopPacket(NS_CLIENT, &from, &buffer)) {
        CL_PacketEvent(from, &buffer);
      }
      while (NET_GetLoopPacket(NS_SERVER, &from, &buffer)) {
        // Tested per packet, since handling one may stop the server; the rest are still taken off
        // the loopback queue.
        if (Cvar_VariableIntegerValue("sv_running")) {
          Com_RunServerPacket(from, &buffer);
        }
      }
      return ev.time;
    }

    // The data is released before anything runs, so an error raised by a consumer
    // (which unwinds past this loop) loses nothing but the event itself.
    char text[MAX_STRING_CHARS];
    switch (ev.type) {
      case SE_KEY:
        Com_FreeEventData(&ev);
        CL_KeyEvent(ev.value, ev.value2, ev.time);
        break;
      case SE_CHAR:
        text[0] = '\0';
        if (ev.data && ev.dataLength > 0) {
          // At most CHAR_EVENT_BYTES - 1 bytes are copied, which leaves room for the terminator
          // added after them.
          int n = ev.dataLength < CHAR_EVENT_BYTES ? ev.dataLength : CHAR_EVENT_BYTES - 1;
          memcpy(text, ev.data, n);
          text[n] = '\0';
        }
        Com_FreeEventData(&ev);
        CL_CharEvent(text);
        break;
      case SE_MOUSE:
        Com_FreeEventData(&ev);
        CL_MouseEvent(ev.value, ev.value2);
        break;
      case SE_JOYSTICK_AXIS:
        Com_FreeEventData(&ev);
        CL_JoystickEvent(ev.value, ev.value2);
        break;
      case SE_CONSOLE:
        text[0] = '\0';
        if (ev.data && ev.dataLength > 0) {
          // The length counts the terminator, so overwriting the last copied byte loses nothing:
          // "quit" has length 5 and text[4] is set to 0. A line longer than the buffer is cut.
          int n = ev.dataLength < (int)sizeof(text) ? ev.dataLength : (int)sizeof(text);
          memcpy(text, ev.data, n);
          text[n - 1] = '\0';
        }
        Com_FreeEventData(&ev);
        Com_ConsoleEvent(text);
        break;
      case SE_PACKET:
        Com_PacketEvent(&ev, &buffer);
        break;
      default:
        Com_FreeEventData(&ev);
        Com_Error(ERR_FATAL, "Com_EventLoop: bad event type %i", ev.type);
    }
  }
}

// The time comes from the idle event that ends the drain, not from the clock directly, so a replay
// sees the recorded times. It must read real events: through Com_GetEvent it would keep fetching
// the ones it had just pushed back.
int Com_Milliseconds(void) {
  sysEvent_t ev;
  do {
    ev = Com_GetRealEvent();
    if (ev.type != SE_NONE) {
      Com_PushEvent(&ev);
    }
  } while (ev.type != SE_NONE);
  Com_FreeEventData(&ev);
  return ev.time;
}

void Com_Freeze_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("%s", Trans_Translate("freeze <seconds>\n"));
    return;
  }
  double seconds = atof(Cmd_Argv(1));
  if (!std::isfinite(seconds)) {
    seconds = 0;  // NaN would never be exceeded
  }
  int start = Com_Milliseconds();
  for (;;) {
    sysEvent_t ev = Com_GetRealEvent();
    if (ev.type != SE_NONE) {
      Com_PushEvent(&ev);
      continue;
    }
    Com_FreeEventData(&ev);
    // Only idle events are tested, so pending input is collected first. With 2 seconds, the wait
    // ends at the first idle event more than 2000 ms after the start; zero or less ends almost at
    // once.
    if ((ev.time - start) * 0.001 > seconds) {
      break;
    }
    // Input keeps being collected; the process stays stoppable and idle meanwhile.
    Sys_CheckSignals();
    Sys_Sleep(1);
  }
}
