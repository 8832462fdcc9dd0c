// Event queue and journal. Keys, typed characters, mouse and joystick motion,
// system-console lines and datagrams all reach the engine as events: producers
// queue them, Com_EventLoop drains them once or more per frame and hands each to
// its consumer. A journal can record every event (and the configuration files
// read at start-up) and replay them later.
#ifndef COMMON_EVENTS_H
#define COMMON_EVENTS_H

#include "zu_shared.h"
#include "zu_net.h"

struct msg_t;

// Limits.
#define MAX_QUEUED_EVENTS 256        // each queue is a ring of this many events
#define MAX_EVENT_MSG MAX_MSGLEN     // one datagram handed to the server or client
#define EVENT_ADDRESS_BYTES 32       // a packet event's data starts with the sender
#define MAX_EVENT_DATA (EVENT_ADDRESS_BYTES + MAX_EVENT_MSG)  // the largest event data
#define JOURNAL_RECORD_BYTES 24      // one event as the journal stores it
#define MAX_JOURNAL_FILES 10000      // "journal_%04d.dat" numbers 0..9999
#define CHAR_EVENT_BYTES 5           // a typed character: up to 4 bytes of UTF-8 and NUL

typedef enum {
  SE_NONE = 0,           // no event; its time is the current time
  SE_KEY = 1,            // value key code, value2 1 down / 0 up
  SE_CHAR = 2,           // data: one character as NUL-terminated UTF-8, 5 bytes
  SE_MOUSE = 3,          // value dx, value2 dy
  SE_JOYSTICK_AXIS = 4,  // value axis, value2 position
  SE_CONSOLE = 5,        // data: a system-console line and its NUL
  SE_PACKET = 6          // data: the sender's 32-byte address, then the datagram
} sysEventType_t;

// One event. data is a main-zone block owned by the event; whoever takes the event
// out of the loop frees it.
typedef struct {
  int time;  // Sys_Milliseconds when queued
  int type;  // sysEventType_t
  int value;
  int value2;
  int dataLength;  // bytes at data; 0 for none
  void *data;
} sysEvent_t;

// Producers. A time of 0 means now. data must come from Z_Malloc; the queue owns it.
// A full queue drops its oldest event (freeing its data) with a message.
void Com_QueueEvent(int time, int type, int value, int value2, int dataLength, void *data);

// Consumers, from the innermost source outwards: the system queue (then the console
// and the sockets), the journal around it, and the pushed events in front of both.
sysEvent_t Com_GetSystemEvent(void);
sysEvent_t Com_GetRealEvent(void);
void Com_PushEvent(const sysEvent_t *event);
sysEvent_t Com_GetEvent(void);

// Runs every pending event, then the loopback packets; returns the time of the
// SE_NONE event that ended the loop.
int Com_EventLoop(void);
// Moves every pending real event into the pushed queue and returns the current event
// time, for time stamps taken without dispatching.
int Com_Milliseconds(void);

// SV_PacketEvent, timed when com_speeds is 3.
void Com_RunServerPacket(netadr_t from, struct msg_t *msg);

// Empties both queues, freeing their data (start-up and tests).
void Com_ClearEvents(void);

// Journal: cvar journal 0 off, 1 record, 2 replay ("_name" replays journal_name.dat).
void Com_InitJournaling(void);
// Closes both journal files (common shut-down).
void Com_ShutdownJournal(void);

// "freeze <seconds>": developer command; stalls the frame without losing input.
void Com_Freeze_f(void);

#endif
