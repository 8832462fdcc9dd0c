// Demos: recordings of the server messages a client received, played back later
// through the client's own parser. A file "demos/%s.dm_%d" is a run of records
// {int32 LE message sequence, int32 LE length, that many bytes of the message as
// the parser reads it}; a record of length -1 ends it.
#ifndef CLIENT_CL_DEMO_H
#define CLIENT_CL_DEMO_H

#include "common/msg.h"

#define DEMO_FOLDER "demos"
#define DEMO_EXTENSION "dm_%d"          // with the protocol number
#define DEMO_OLD_PROTOCOL 85            // played too, and looked for first
#define DEMO_RECORD_HEADER_BYTES 8      // sequence and length
#define MAX_DEMO_NAME_NUMBER 9999       // "demo%04i"

// Opens the file (a path of the game folder) and writes the made-up gamestate
// record; recording then waits for a snapshot that is not delta-coded.
void CL_StartDemoRecording(const char *path);
// The automatic recording of a level: "demos/<map>_<local date and time>.dm_86".
void CL_StartAutoRecord(void);
// Appends the message after its first headerBytes bytes as one record.
void CL_WriteDemoRecord(const msg_t *msg, int headerBytes);
// Reads and parses the next record; the end of the demo completes playback.
void CL_ReadDemoMessage(void);
void CL_DemoCompleted(void);
// Runs the command held in the cvar nextdemo, once.
void CL_NextDemo(void);
// Closes a file being played (the disconnect).
void CL_CloseDemoFile(void);
// The demo's name while one plays or records, else "".
void CL_DemoName(char *buffer, int size);

void CL_Record_f(void);
void CL_StopDemoRecord_f(void);
void CL_PlayDemo_f(void);
void CL_CompleteDemoName(char *args, int argNum);

#endif
