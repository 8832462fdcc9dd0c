// System console: the terminal the program was started from. Output goes to
// standard error, in ANSI colours when that is a terminal and with colour codes
// removed otherwise. Input: on an interactive terminal the keys are read raw and
// edited on one input line below the output; from anything else (a pipe, a file)
// whole lines are read without blocking until the end of input.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/common.h"
#include "common/field.h"
#include "platform/sys.h"
#include "zu_string.h"

#define CON_INPUT_CHUNK 4096  // bytes taken from standard input at once
#define CON_OUTPUT_CHUNK 8192 // bytes of terminal output gathered per write

static bool con_colourKnown;  // con_colour has been decided
static bool con_colour;       // standard error is a terminal that takes escapes
static bool con_interactive;  // raw keys from the terminal, with an input line
static bool con_termiosSaved;
static struct termios con_savedTermios;
static bool con_inputEnded;   // end of input (or an error): stop reading

static char con_line[MAX_CONSOLE_INPUT + 1];  // the line being typed or read
static int con_lineLength;
static bool con_lastNewline = true;  // the last character printed was a newline
static bool con_lineShown;           // the input line is on the screen

static char con_input[CON_INPUT_CHUNK];  // bytes read and not yet taken
static int con_inputLength, con_inputPos;
static int con_escape;  // 0 none, 1 after ESC, 2 inside a control sequence

static char con_returned[MAX_CONSOLE_INPUT + 1];

// ---------------------------------------------------------------------------
// Output

static void CON_Write(const char *data, size_t length) {
  while (length > 0) {
    ssize_t n = write(STDERR_FILENO, data, length);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;  // a closed or hung-up console: nothing more can be shown
    }
    data += n;
    length -= (size_t)n;
  }
}

static bool CON_UseColour(void) {
  if (!con_colourKnown) {
    const char *term = getenv("TERM");
    con_colour = isatty(STDERR_FILENO) && !(term && !strcmp(term, "dumb"));
    con_colourKnown = true;
  }
  return con_colour;
}

typedef struct {
  char data[CON_OUTPUT_CHUNK];
  size_t length;
} conOutput_t;

static void CON_Put(conOutput_t *out, const char *text, size_t length) {
  if (out->length + length > sizeof(out->data)) {
    CON_Write(out->data, out->length);
    out->length = 0;
  }
  if (length > sizeof(out->data)) {
    CON_Write(text, length);
    return;
  }
  memcpy(out->data + out->length, text, length);
  out->length += length;
}

static void CON_Flush(conOutput_t *out) {
  CON_Write(out->data, out->length);
  out->length = 0;
}

// The escape sequence of a colour code's character: '7' is the terminal's own
// colour; any other takes its colour-table entry as a bright one of the eight
// terminal colours (a channel counts when it is at least one half).
static void CON_ColourSequence(int c, char *buffer, int size) {
  if (c == '7') {
    Zu_strncpyz(buffer, "\033[0m", size);
    return;
  }
  const float *rgba = colorTable[ColorIndex(c)];
  int index = (rgba[0] >= 0.5f ? 1 : 0) | (rgba[1] >= 0.5f ? 2 : 0) | (rgba[2] >= 0.5f ? 4 : 0);
  Com_sprintf(buffer, size, "\033[%dm", 90 + index);
}

// Text with its colour codes turned into escapes (or dropped without colour);
// every newline returns to the default colour first.
static void CON_PutColoured(conOutput_t *out, const char *text, bool colour, bool trackNewline) {
  const char *run = text;
  const char *p = text;
  char sequence[16];
  for (; *p; p++) {
    if (Zu_IsColorCode(p)) {
      CON_Put(out, run, (size_t)(p - run));
      if (colour) {
        CON_ColourSequence(p[1], sequence, sizeof(sequence));
        CON_Put(out, sequence, strlen(sequence));
      }
      p++;
      run = p + 1;
      continue;
    }
    if (*p == '\n' && colour) {
      CON_Put(out, run, (size_t)(p - run));
      CON_Put(out, "\033[0m", 4);
      run = p;
    }
    if (trackNewline) {
      con_lastNewline = *p == '\n';
    }
  }
  CON_Put(out, run, (size_t)(p - run));
}

static int CON_Columns(void) {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

static void CON_HideLine(conOutput_t *out) {
  if (con_lineShown) {
    CON_Put(out, "\r\033[K", 4);
    con_lineShown = false;
  }
}

// The prompt and the input line on the row below the output, scrolled so that its
// end is visible; only after a complete line of output.
static void CON_ShowLine(conOutput_t *out) {
  if (!con_interactive || !con_lastNewline) {
    return;
  }
  int room = CON_Columns() - 2;
  const char *start = con_line;
  // Count characters, not bytes, so that a UTF-8 line scrolls by whole characters.
  int chars = Zu_UTF8CharCount(con_line);
  while (room > 0 && chars > room && *start) {
    start += Zu_UTF8SequenceLength(start);
    chars--;
  }
  CON_Put(out, "]", 1);
  CON_PutColoured(out, start, true, false);
  CON_Put(out, "\033[0m", 4);
  con_lineShown = true;
}

void CON_Output(const char *text) {
  conOutput_t out;
  out.length = 0;
  CON_HideLine(&out);
  CON_PutColoured(&out, text, CON_UseColour(), true);
  CON_ShowLine(&out);
  CON_Flush(&out);
}

void Sys_Print(const char *text) {
  ConRing_Append(text);
  CON_Output(text);
}

// ---------------------------------------------------------------------------
// Set-up and restore

// Only the controlling terminal stops a background job that reads it or changes
// its mode; any other terminal (one we were handed) is ours to use.
static bool CON_InForeground(void) {
  pid_t group = tcgetpgrp(STDIN_FILENO);
  return group == -1 || group == getpgrp();
}

void CON_Init(void) {
  con_colourKnown = false;
  CON_UseColour();
  con_inputEnded = false;
  con_inputLength = con_inputPos = 0;
  con_lineLength = 0;
  con_line[0] = '\0';
  // Raw keys only when both ends are a terminal that takes escapes and this process
  // owns it: a background job that touched the terminal's mode would be stopped for
  // it. Anywhere else the terminal's own line editing hands over whole lines.
  con_interactive = con_colour && isatty(STDIN_FILENO) && CON_InForeground() &&
                    tcgetattr(STDIN_FILENO, &con_savedTermios) == 0;
  if (con_interactive) {
    con_termiosSaved = true;
    struct termios raw = con_savedTermios;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);  // signals from the keyboard stay on
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) {
      con_interactive = false;
      con_termiosSaved = false;
    }
  } else if (isatty(STDIN_FILENO) && !CON_InForeground()) {
    con_inputEnded = true;  // reading the terminal from the background would stop us
  }
  if (con_colour) {
    static const char title[] = "\033]0;" SYS_CONSOLE_TITLE "\007";
    CON_Write(title, sizeof(title) - 1);
  }
  con_lastNewline = true;
  conOutput_t out;
  out.length = 0;
  CON_ShowLine(&out);
  CON_Flush(&out);
}

void CON_Close(void) {
  conOutput_t out;
  out.length = 0;
  CON_HideLine(&out);
  if (con_colour) {
    CON_Put(&out, "\033[0m", 4);
  }
  CON_Flush(&out);
  if (con_termiosSaved) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &con_savedTermios);
    con_termiosSaved = false;
  }
  con_interactive = false;
  con_colourKnown = false;  // standard error may be another file next time
}

void CON_EmergencyRestore(void) {
  // Only async-signal-safe calls: this runs inside a crash handler.
  if (con_lineShown) {
    static const char clear[] = "\r\033[K";
    ssize_t ignored = write(STDERR_FILENO, clear, sizeof(clear) - 1);
    (void)ignored;
  }
  if (con_colour) {
    static const char reset[] = "\033[0m";
    ssize_t ignored = write(STDERR_FILENO, reset, sizeof(reset) - 1);
    (void)ignored;
  }
  if (con_termiosSaved) {
    tcsetattr(STDIN_FILENO, TCSANOW, &con_savedTermios);
  }
}

// ---------------------------------------------------------------------------
// Input

// Fills the input buffer when it is used up; false when nothing is waiting.
static bool CON_FillInput(void) {
  if (con_inputPos < con_inputLength) {
    return true;
  }
  con_inputPos = con_inputLength = 0;
  if (con_inputEnded) {
    return false;
  }
  struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
  if (poll(&fd, 1, 0) <= 0) {
    return false;
  }
  ssize_t n = read(STDIN_FILENO, con_input, sizeof(con_input));
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
    return false;
  }
  if (n <= 0) {
    con_inputEnded = true;  // end of input, or a console that is gone
    return false;
  }
  con_inputLength = (int)n;
  return true;
}

// Appends one byte of typed or read text; a character that does not fit whole is
// dropped whole, so the line never ends in a broken UTF-8 sequence.
static void CON_AppendByte(byte c) {
  static int pending;  // continuation bytes still owed by the last lead byte
  static bool dropping;
  if (c >= 0x80 && c < 0xc0) {
    if (pending > 0) {
      pending--;
      if (!dropping) {
        con_line[con_lineLength++] = (char)c;
        con_line[con_lineLength] = '\0';
      }
    }
    return;  // a stray continuation byte
  }
  pending = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
  dropping = con_lineLength + 1 + pending > MAX_CONSOLE_INPUT;
  if (!dropping) {
    con_line[con_lineLength++] = (char)c;
    con_line[con_lineLength] = '\0';
  }
}

static void CON_RemoveLastChar(void) {
  while (con_lineLength > 0) {
    byte c = (byte)con_line[--con_lineLength];
    if (c < 0x80 || c >= 0xc0) {
      break;
    }
  }
  con_line[con_lineLength] = '\0';
}

static void CON_Redraw(void) {
  conOutput_t out;
  out.length = 0;
  CON_HideLine(&out);
  CON_ShowLine(&out);
  CON_Flush(&out);
}

// Replaces the input line (history, completion), cut to whole characters.
static void CON_SetLine(const char *text) {
  field_t edit;
  edit.widthInChars = MAX_CONSOLE_INPUT;
  Field_Set(&edit, text ? text : "");
  Zu_strncpyz(con_line, edit.buffer, sizeof(con_line));
  con_lineLength = (int)strlen(con_line);
}

// Tab: the line is completed as a command line; several matches are listed.
static void CON_CompleteLine(void) {
  field_t edit;
  edit.widthInChars = MAX_CONSOLE_INPUT;
  Field_Set(&edit, con_line);
  Field_AutoComplete(&edit, "]");
  CON_SetLine(edit.buffer);
}

// The completed line: echoed as "]line" and handed out.
static const char *CON_TakeLine(void) {
  Zu_strncpyz(con_returned, con_line, sizeof(con_returned));
  con_lineLength = 0;
  con_line[0] = '\0';
  CON_Redraw();
  Com_Printf("]%s\n", con_returned);
  return con_returned;
}

// Keys of the interactive terminal.
static const char *CON_ReadKeys(void) {
  bool changed = false;
  while (CON_FillInput()) {
    byte c = (byte)con_input[con_inputPos++];
    if (con_escape == 1) {
      con_escape = (c == '[' || c == 'O') ? 2 : 0;
      continue;
    }
    if (con_escape == 2) {
      if (c >= 0x40 && c <= 0x7e) {
        con_escape = 0;  // the end of a cursor or function key
        if (c == 'A') {  // Up: the previous line of the history
          CON_SetLine(Com_HistoryPrev());
          changed = true;
        } else if (c == 'B') {  // Down: the next one, or a fresh line
          const char *next = Com_HistoryNext();
          if (!next && con_lineLength) {
            Com_HistoryAdd(con_line);
          }
          CON_SetLine(next);
          changed = true;
        }
      }
      continue;
    }
    if (c == 0x1b) {
      con_escape = 1;
    } else if (c == '\r' || c == '\n') {
      if (con_lineLength == 0) {
        CON_Redraw();
        Com_Printf("\n");
        continue;
      }
      Com_HistoryAdd(con_line);
      return CON_TakeLine();
    } else if (c == '\t') {
      CON_CompleteLine();
      changed = true;
    } else if (c == 0x7f || c == 0x08) {
      CON_RemoveLastChar();
      changed = true;
    } else if (c == 0x15) {  // Ctrl-U empties the line
      con_lineLength = 0;
      con_line[0] = '\0';
      changed = true;
    } else if (c >= 0x20) {
      CON_AppendByte(c);
      changed = true;
    }
  }
  if (changed) {
    CON_Redraw();
  }
  return nullptr;
}

// Whole lines from a pipe or a file; the last line needs no line end.
static const char *CON_ReadLines(void) {
  while (CON_FillInput()) {
    byte c = (byte)con_input[con_inputPos++];
    if (c == '\n') {
      return CON_TakeLine();
    }
    if (c == '\t') {
      c = ' ';
    }
    if (c >= 0x20 && c != 0x7f) {
      CON_AppendByte(c);
    }
  }
  if (con_inputEnded && con_lineLength > 0) {
    return CON_TakeLine();
  }
  return nullptr;
}

const char *Sys_ConsoleInput(void) { return con_interactive ? CON_ReadKeys() : CON_ReadLines(); }

// ---------------------------------------------------------------------------
// Dialogs and the fatal exit

int Sys_Dialog(dialogType_t type, const char *message, const char *title) {
  char text[MAX_PRINT_MSG];
  Com_sprintf(text, sizeof(text), "%s: %s", title ? title : "", message ? message : "");
  Zu_StripColorCodes(text);
  Zu_strcat(text, sizeof(text), "\n");
  CON_Output(text);
  return (type == DT_YES_NO || type == DT_OK_CANCEL) ? 1 : 0;
}

// No window system to ask, and no clipboard to copy the console log to: the error
// goes to standard error once more, where whoever started the program sees it.
void Sys_ErrorDialog(const char *text) {
  char line[MAX_SYS_ERROR_MSG + 16];
  Com_sprintf(line, sizeof(line), "Error: %s\n", text);
  CON_Write(line, strlen(line));
}

void Sys_Error(const char *fmt, ...) {
  char text[MAX_SYS_ERROR_MSG];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);

  Sys_Print(text);
  Sys_Print("\n");
  // An error raised while the client shuts down comes back here: it must not
  // start that shut-down again.
  static bool exiting;
  if (!exiting) {
    exiting = true;
    CL_Shutdown();
  }
  Zu_StripColorCodes(text);
  Sys_ErrorDialog(text);
  Sys_Exit(EXIT_FATAL);
}
