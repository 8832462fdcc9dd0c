// The client log: while cl_logs is set, every console text of a game and the
// client's banners go to "logs/YYYY-MM-DD.log" in the home game folder, appended,
// one file per local date taken when the file opens.
#ifndef CLIENT_CL_LOG_H
#define CLIENT_CL_LOG_H

#define CL_LOG_TEXT_CHARS 4095  // of one text written

// Opens today's log when logging is on and none is open.
void CL_OpenClientLog(void);
void CL_CloseClientLog(void);
// A text as it stands (a banner), colour codes removed.
void CL_WriteClientLog(const char *text);
// A console text behind the prefix cl_logs chooses (1 "***", 2 the game time,
// 3 the local time, 4 both), one line; nothing outside a game.
void CL_LogConsoleLine(const char *text);
// The prefix of a mode at this game time and local time.
const char *CL_ClientLogPrefix(int mode, int serverTime, int hour, int minute);

#endif
