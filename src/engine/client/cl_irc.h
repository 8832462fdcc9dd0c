// The IRC chat client: one lobby channel on one server, talked to from the console.
//
// It runs on a thread of its own, which touches no engine state: the main thread
// hands it copies of the cvars it reads, and takes from it, through a queue that
// IRC_Frame drains, every line it has to print. The console commands and
// IRC_WaitForThread run on the main thread.
#ifndef CLIENT_CL_IRC_H
#define CLIENT_CL_IRC_H

#include "zu_shared.h"

// Run status.
#define IRC_STATUS_STOPPED 0      // no thread
#define IRC_STATUS_STARTING 1     // "irc_connect" accepted, thread starting
#define IRC_STATUS_CONNECTING 2   // resolving and connecting, or waiting to retry
#define IRC_STATUS_REGISTERING 3  // connected; USER and NICK sent
#define IRC_STATUS_JOINING 4      // welcome received; JOIN scheduled
#define IRC_STATUS_IN_CHANNEL 5   // the server confirmed our JOIN
#define IRC_STATUS_LEAVING 6      // QUIT sent, or the connection was lost

// Results of handlers and steps.
#define IRC_RESULT_OK 0     // go on
#define IRC_RESULT_FATAL 1  // close and end the thread
#define IRC_RESULT_RETRY 2  // close and reconnect

// Limits of a parsed line (each with its NUL).
#define IRC_PREFIX_CHARS 64    // nick, user and host of the prefix
#define IRC_COMMAND_CHARS 32   // command word
#define IRC_MAX_PARAMS 16      // a line may carry one fewer
#define IRC_PARAM_CHARS 512    // one parameter holds at most 508 characters
#define IRC_PARAM_MAX_LENGTH 508

// Limits of our side.
#define IRC_NICK_CHARS 16          // nickname and user name, with the NUL
#define IRC_PLAYER_NAME_LENGTH 31  // characters of the player name read
#define IRC_SERVER_LENGTH 99       // characters of cl_IRC_server used
#define IRC_LINE_LIMIT 511         // an outgoing line must be shorter, before CR LF
#define IRC_RECEIVE_CHARS 1024     // bytes of one read
#define IRC_DISPLAY_CHARS 2048     // one formatted console line
#define IRC_SAY_LENGTH 479         // characters of "irc_say" text taken
#define IRC_QUEUE_SIZE 16          // outgoing chat lines waiting for the thread
#define IRC_QUEUE_TEXT_CHARS 400   // one outgoing chat line, with its NUL
#define IRC_CONSOLE_QUEUE_SIZE 512 // lines waiting for the main thread; more are dropped

// Timing.
#define IRC_TICK_MSEC 250             // one wait for data; the scheduler's tick
#define IRC_MIN_RECONNECT_DELAY 5     // seconds
#define IRC_LEAVING_TICKS 20          // ticks a server may take to close after our QUIT
#define IRC_THREAD_WAIT_MSEC 10000    // IRC_WaitForThread's longest wait

// Flood counters: a reply is allowed below the limit and costs the price; each tick
// takes one off.
#define IRC_FLOOD_LIMIT 12
#define IRC_FLOOD_PRICE 4

#define IRC_DEFAULT_PORT 6667
#define IRC_DEFAULT_SERVER "localhost"
#define IRC_CONTACT "cindermarrow@localhost"

// Registers the cvars; starts the client when cl_IRC_connect_at_startup is set.
void IRC_Init(void);

// Console commands.
void IRC_Connect(void);  // "irc_connect"
void IRC_Quit(void);     // "irc_quit"
void IRC_Say(void);      // "irc_say"

// Every client frame: prints what the thread queued and hands it changed cvars.
void IRC_Frame(void);

// Client shutdown, after IRC_Quit: waits up to IRC_THREAD_WAIT_MSEC for the thread
// to end, then lets it go.
void IRC_WaitForThread(void);

int IRC_Status(void);

// ---------------------------------------------------------------------------
// The line parser and the handlers without a thread or a socket, for the fuzz
// target: a session on the calling thread, in the given status and with the
// nickname made from the cvars, whose outgoing bytes go to transmit (which returns
// the bytes it took). Only while no thread runs. Printed lines still wait for
// IRC_Frame.

typedef int (*ircTransmit_t)(const char *data, int length);

void IRC_BeginLocalSession(int status, ircTransmit_t transmit);
// Feeds bytes to the parser and runs the handler of each complete line; the first
// result other than IRC_RESULT_OK.
int IRC_ReceiveLocal(const char *data, int length);
// One tick without data: scheduled actions, flood counters.
int IRC_TickLocal(void);
// Drops the scheduled actions.
void IRC_EndLocalSession(void);

#endif
