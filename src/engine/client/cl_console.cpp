// The console's text ring, printing with word wrap, its input line's keys and its
// commands (toggle, clear, dump, search, grep).
#include "client/cl_console.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "client/cl_field.h"
#include "client/cl_keys.h"
#include "client/cl_local.h"
#include "client/cl_scrn.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/translate.h"
#include "platform/sys.h"
#include "zu_string.h"

console_t con;
field_t g_consoleField;
int g_consoleFieldDefaultWidth = CON_DEFAULT_LINEWIDTH;

cvar_t *con_animationSpeed, *con_animationType, *con_autoclear, *con_scrollLock, *con_prompt, *con_height,
    *con_colorRed, *con_colorGreen, *con_colorBlue, *con_colorAlpha, *con_margin, *con_horizontalPadding,
    *con_borderWidth, *con_borderColorRed, *con_borderColorGreen, *con_borderColorBlue, *con_borderColorAlpha,
    *con_debug;

// A line as text: UTF-8, with colour codes when asked (carets doubled then, so the
// text prints back as it looked).
#define CON_LINE_TEXT_CHARS (CON_MAX_LINEWIDTH * (UTF8_MAX_SEQUENCE + 2) + 1)

static uint32_t *Con_Row(int line) { return &con.text[(line % con.totallines) * con.linewidth]; }

static void Con_BlankRow(uint32_t *row) {
  for (int i = 0; i < con.linewidth; i++) {
    row[i] = CON_BLANK_CELL;
  }
}

// ---------------------------------------------------------------------------
// Layout of the text

// Keeps the newest lines, each cut to the narrower width; the view goes back to
// the bottom.
static void Con_Relayout(int width) {
  static uint32_t old[CON_TEXT_SIZE];
  const int oldWidth = con.linewidth, oldTotal = con.totallines, oldCurrent = con.current;
  if (oldWidth > 0) {
    memcpy(old, con.text, sizeof(old));
  }
  con.linewidth = width;
  con.totallines = CON_TEXT_SIZE / width;
  for (uint32_t &cell : con.text) {
    cell = CON_BLANK_CELL;
  }
  con.usedLines = 0;
  int kept = 0;
  if (oldWidth > 0) {
    kept = oldTotal < con.totallines ? oldTotal : con.totallines;
    const int columns = oldWidth < width ? oldWidth : width;
    for (int i = 0; i < kept; i++) {
      const uint32_t *from = &old[((oldCurrent - i) % oldTotal) * oldWidth];
      uint32_t *to = &con.text[(con.totallines - 1 - i) * width];
      memcpy(to, from, sizeof(*to) * (size_t)columns);
      if (CON_CELL_CHAR(to[0])) {
        con.usedLines++;
      }
    }
  }
  const int closedAge = oldCurrent - con.closedAt;
  con.closedAt = oldWidth > 0 && con.closedAt >= 0 && closedAge < kept ? con.totallines - 1 - closedAge : -1;
  con.current = con.display = con.totallines - 1;
  con.animatedDisplay = (float)con.current;
}

// The prompt's characters as shown: colour codes take none.
static int Con_PromptChars(void) {
  const char *p = con_prompt ? con_prompt->string : "";
  int n = 0;
  while (*p) {
    if (Zu_IsColorCode(p)) {
      p += 2;
      continue;
    }
    p += Zu_UTF8SequenceLength(p);
    n++;
  }
  return n;
}

// A pixel count as an int, whatever a cvar made of it.
static int Con_PixelsToInt(double v) {
  if (!(v > 0)) {
    return 0;  // negative, zero or not a number
  }
  return v > CON_TEXT_SIZE ? CON_TEXT_SIZE : (int)v;
}

bool Con_CheckResize(void) {
  int width = 0;
  if (cls.glconfig.vidWidth > 0) {
    // An advance below one pixel (a negative kerning) would make the width
    // meaningless, or a division by zero.
    const float advance = SCR_ConsoleCharWidth('W');
    if (advance >= 1) {
      width = Con_PixelsToInt(
          (cls.glconfig.vidWidth - 2.0 * (con.horizontalMargin + con.horizontalPadding)) / advance);
    }
  }
  const bool laidOut = width > 0;
  if (width > CON_MAX_LINEWIDTH) {
    width = CON_MAX_LINEWIDTH;
  }
  if (!laidOut) {
    width = CON_DEFAULT_LINEWIDTH;
  }
  if (width != con.linewidth) {
    Con_Relayout(width);
  }
  // The input line leaves room for the clock and the prompt; a long prompt still
  // leaves it one character.
  int inputWidth = con.linewidth - Con_PromptChars() - CON_INPUT_MARGIN;
  if (inputWidth < 1) {
    inputWidth = 1;
  }
  g_consoleField.widthInChars = g_consoleFieldDefaultWidth = inputWidth;
  return laidOut;
}

// ---------------------------------------------------------------------------
// Printing

static void Con_Linefeed(void) {
  con.x = 0;
  const int lock = con_scrollLock ? con_scrollLock->integer : 0;
  if (lock <= 0) {
    con.display = con.current + 1;
  } else if (lock <= 2 && con.display >= con.current) {
    con.display++;
  }
  con.current++;
  if (con.usedLines < con.totallines) {
    con.usedLines++;
  }
  Con_BlankRow(Con_Row(con.current));
}

static void Con_PutChar(int codePoint, int color) {
  if (con.x >= con.linewidth) {
    Con_Linefeed();  // a narrower layout kept a longer current line
  }
  Con_Row(con.current)[con.x] = (uint32_t)color << 24 | ((uint32_t)codePoint & 0xFFFFFF);
  if (++con.x >= con.linewidth) {
    Con_Linefeed();
  }
}

// Characters of the word starting at text, at most a line: up to a space or a
// control byte, a doubled caret counting as one and a colour code as none.
static int Con_WordLength(const char *text) {
  int length = 0;
  while (length < con.linewidth) {
    const unsigned char c = (unsigned char)*text;
    if (c <= ' ' || c == 127) {
      break;
    }
    if (Zu_IsColorCode(text)) {
      text += 2;
      continue;
    }
    text += c == COLOR_ESCAPE && text[1] == COLOR_ESCAPE ? 2 : Zu_UTF8SequenceLength(text);
    length++;
  }
  return length;
}

static void Con_AddText(const char *text) {
  int color = 7;
  bool wordStart = true;
  while (*text) {
    if (Zu_IsColorCode(text)) {
      color = text[1] == '*' ? 7 : ColorIndex(text[1]);
      text += 2;
      continue;
    }
    const unsigned char c = (unsigned char)*text;
    const bool boundary = c <= ' ' || c == 127;
    if (wordStart && !boundary) {
      // A word that would pass the line's end starts a new line, unless it is a
      // whole line long: that one is broken at the end.
      const int length = Con_WordLength(text);
      if (length != con.linewidth && con.x + length >= con.linewidth) {
        Con_Linefeed();
      }
    }
    wordStart = boundary;
    if (c == '\n') {
      Con_Linefeed();
      text++;
    } else if (c == '\r') {
      con.x = 0;
      text++;
    } else if (c == COLOR_ESCAPE && text[1] == COLOR_ESCAPE) {
      Con_PutChar(COLOR_ESCAPE, color);
      text += 2;
    } else {
      Con_PutChar(Zu_UTF8DecodeChar(text), color);
      text += Zu_UTF8SequenceLength(text);
    }
  }
}

void CL_ConsolePrint(const char *text) {
  CL_LogConsoleLine(text);
  if (cl_noprint && cl_noprint->integer) {
    return;
  }
  if (!con.initialized) {
    con.initialized = Con_CheckResize();
  }
  if (!strncmp(text, "[skipnotify]", 12)) {
    text += 12;
  } else if (!(cls.keyCatchers & KEYCATCH_CONSOLE) && strncmp(text, "EXCL: ", 6) && cgvm) {
    // The cgame reads the text from the tokenizer, which a command may be using.
    Cmd_SaveCmdContext();
    Cmd_TokenizeString(text);
    CL_CGameConsoleText();
    Cmd_RestoreCmdContext();
  }
  Con_AddText(text);
}

// ---------------------------------------------------------------------------
// Lines as text

static bool Con_LineInRing(int line) {
  return con.linewidth > 0 && line >= 0 && line <= con.current && con.current - line < con.totallines;
}

static bool Con_LineEmpty(int line) { return !CON_CELL_CHAR(Con_Row(line)[0]); }

// The oldest line of the ring that holds text, or current + 1 when none does.
static int Con_FirstTextLine(void) {
  if (con.linewidth <= 0) {
    return 0;
  }
  int line = con.current - con.totallines + 1;
  if (line < 0) {
    line = 0;
  }
  while (line <= con.current && Con_LineEmpty(line)) {
    line++;
  }
  return line;
}

// The line's text into out (CON_LINE_TEXT_CHARS bytes); its length.
static int Con_LineText(int line, char *out, bool colors) {
  const uint32_t *row = Con_Row(line);
  int n = 0, color = 7;
  for (int i = 0; i < con.linewidth && CON_CELL_CHAR(row[i]); i++) {
    const int c = CON_CELL_CHAR(row[i]);
    if (colors) {
      if (CON_CELL_COLOR(row[i]) != color) {
        color = CON_CELL_COLOR(row[i]);
        out[n++] = COLOR_ESCAPE;
        out[n++] = (char)('0' + color);
      }
      if (c == COLOR_ESCAPE) {
        out[n++] = COLOR_ESCAPE;
      }
    }
    const char *utf8 = Zu_UTF8EncodeChar(c);
    const int len = (int)strlen(utf8);
    memcpy(out + n, utf8, (size_t)len);
    n += len;
  }
  out[n] = '\0';
  return n;
}

// ---------------------------------------------------------------------------
// Scrolling

int Con_OldestPageLine(void) {
  const int page = con.visibleLines < con.usedLines ? con.visibleLines : con.usedLines;
  return page + con.current - con.usedLines;
}

void Con_ScrollUp(int lines) {
  if (con.usedLines < con.visibleLines) {
    return;
  }
  const int oldest = Con_OldestPageLine();
  con.display = con.display - lines > oldest ? con.display - lines : oldest;
}

void Con_ScrollDown(int lines) { con.display = con.display + lines < con.current ? con.display + lines : con.current; }

// The first jump to the top stops where the reader left off when closing.
void Con_ScrollToTop(void) {
  const int page = con.visibleLines < con.usedLines ? con.visibleLines : con.usedLines;
  int target = Con_OldestPageLine();
  if (con.closedAt >= 0 && con.closedAt + page < con.display) {
    const int oldest = con.current - con.usedLines;
    target = page + (con.closedAt > oldest ? con.closedAt : oldest);
  }
  con.display = target;
}

void Con_ScrollToBottom(void) { con.display = con.current; }

// ---------------------------------------------------------------------------
// Opening and closing

void Con_ToggleConsole_f(void) {
  if (con_autoclear && con_autoclear->integer) {
    Field_Clear(&g_consoleField);
  }
  g_consoleField.widthInChars = g_consoleFieldDefaultWidth;
  cls.keyCatchers ^= KEYCATCH_CONSOLE;
}

void Con_Open(void) {
  if (!(cls.keyCatchers & KEYCATCH_CONSOLE)) {
    Con_ToggleConsole_f();
  }
}

void Con_Close(void) {
  if (!Cvar_VariableIntegerValue("cl_running")) {
    return;
  }
  Field_Clear(&g_consoleField);
  cls.keyCatchers &= ~KEYCATCH_CONSOLE;
  con.openTarget = 0;
  con.openFraction = 0;
}

static void Con_ToggleMenu_f(void) {
  CL_KeyEvent(K_ESCAPE, 1, Sys_Milliseconds());
  CL_KeyEvent(K_ESCAPE, 0, Sys_Milliseconds());
}

// ---------------------------------------------------------------------------
// Keys

// Enter: the line runs as a command, or goes to the server as chat.
static void Con_Enter(void) {
  const char *typed = g_consoleField.buffer;
  const bool chat = cls.state == CONN_ACTIVE && cl_consoleCommand && cl_consoleCommand->string[0];
  // One byte more than the field: a full line still gets its backslash.
  char line[MAX_EDIT_LINE + 1];
  if (!chat && typed[0] != '\\' && typed[0] != '/') {
    line[0] = '\\';
    Zu_strncpyz(line + 1, typed, sizeof(line) - 1);
  } else {
    Zu_strncpyz(line, typed, sizeof(line));
  }
  if ((con_scrollLock ? con_scrollLock->integer : 0) <= 1) {
    con.display = con.current;
  }
  Com_Printf("]%s\n", line);
  if (line[0] == '\\' || line[0] == '/') {
    Cbuf_AddText(line + 1);
    Cbuf_AddText("\n");
  } else if (!line[0]) {
    return;
  } else {
    // Quoted, the chat arrives as typed: a ';', a '$' or a "//" in it is text.
    Cbuf_AddText(va("%s %s\n", cl_consoleCommand->string, Cmd_QuoteString(line)));
  }
  Com_HistoryAdd(typed);
  if (cls.state == CONN_DISCONNECTED) {
    SCR_UpdateScreen();
  }
  Field_Clear(&g_consoleField);
}

static void Con_HistoryNext(void) {
  const char *next = Com_HistoryNext();
  if (next) {
    Field_Set(&g_consoleField, next);
    return;
  }
  // Past the newest line the field empties, keeping what was typed for later.
  if (g_consoleField.buffer[0]) {
    Com_HistoryAdd(g_consoleField.buffer);
  }
  Field_Clear(&g_consoleField);
}

void Console_Key(int key) {
  if (Key_DownState(K_ALT) || Key_DownState(K_COMMAND) || Key_DownState(K_MODE) || Key_DownState(K_SUPER)) {
    return;
  }
  const bool ctrl = Key_DownState(K_CTRL), shift = Key_DownState(K_SHIFT);
  const int halfPage = con.visibleLines / 2;
  if (ctrl && key == 'l') {
    Cbuf_AddText("clear\n");
  } else if (key == K_ENTER || key == K_KP_ENTER) {
    Con_Enter();
  } else if (key == K_TAB) {
    Field_AutoComplete(&g_consoleField, "]");
  } else if (key == K_UPARROW || key == K_KP_UPARROW || (ctrl && key == 'p') || (shift && key == K_MWHEELUP)) {
    Field_Set(&g_consoleField, Com_HistoryPrev());
  } else if (key == K_DOWNARROW || key == K_KP_DOWNARROW || (ctrl && key == 'n') ||
             (shift && key == K_MWHEELDOWN)) {
    Con_HistoryNext();
  } else if (key == K_PGUP || key == K_KP_PGUP) {
    Con_ScrollUp(halfPage);
  } else if (key == K_PGDN || key == K_KP_PGDN) {
    Con_ScrollDown(halfPage);
  } else if (key == K_MWHEELUP) {
    Con_ScrollUp(halfPage + (ctrl ? con.visibleLines : 0));
  } else if (key == K_MWHEELDOWN) {
    Con_ScrollDown(halfPage + (ctrl ? con.visibleLines : 0));
  } else if (ctrl && (key == K_HOME || key == K_KP_HOME)) {
    Con_ScrollToTop();
  } else if (ctrl && (key == K_END || key == K_KP_END)) {
    Con_ScrollToBottom();
  } else {
    Field_HandleKey(&g_consoleField, key);
  }
}

// ---------------------------------------------------------------------------
// Commands

static void Con_Clear_f(void) {
  for (uint32_t &cell : con.text) {
    cell = CON_BLANK_CELL;
  }
  con.usedLines = 0;
  con.display = con.current;
}

static void Con_Dump_f(void) {
  if (Cmd_Argc() > 2) {
    Cmd_PrintUsage(Trans_Translate("[<filename>]"), nullptr);
    return;
  }
  char name[CON_DUMP_NAME_CHARS];
  if (Cmd_Argc() == 2) {
    Com_sprintf(name, sizeof(name), "condump/%s", Cmd_Argv(1));
  } else {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(name, sizeof(name), "condump/%Y%m%d-%H%M%S%z.txt", &local);
  }
  Com_TPrintf("Dumped console text to %s.\n", name);
  const fileHandle_t f = FS_FOpenFileWrite(name);
  if (!f) {
    Com_Log(LOG_ERROR, Trans_Translate("couldn't open."));
    return;
  }
  static char text[CON_LINE_TEXT_CHARS];
  for (int line = Con_FirstTextLine(); line <= con.current && con.linewidth > 0; line++) {
    FS_Write(text, Con_LineText(line, text, false), f);
    FS_Write("\r\n", 2, f);
  }
  FS_FCloseFile(f);
}

static void Con_Search_f(void) {
  const int argc = Cmd_Argc();
  if (argc < 2) {
    Cmd_PrintUsage(Trans_Translate("<string>…"), nullptr);
    return;
  }
  const int step = Zu_stricmp(Cmd_Argv(0), "searchDown") ? -1 : 1;
  static char text[CON_LINE_TEXT_CHARS];
  for (int line = step < 0 ? con.display - 2 : con.display; Con_LineInRing(line); line += step) {
    Con_LineText(line, text, false);
    for (int i = 1; i < argc; i++) {
      if (Zu_stristr(text, Cmd_Argv(i))) {
        con.display = line + 1;
        if (con.display > con.current) {
          con.display = con.current;
          con.animatedDisplay = (float)con.current;
        }
        return;
      }
    }
  }
}

// The length of the next piece of text to print, at most max bytes, never cutting a
// character or a colour code in two.
static int Con_PieceLength(const char *text, int length, int max) {
  if (length <= max) {
    return length;
  }
  int n = max;
  while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) {
    n--;
  }
  int carets = 0;
  while (carets < n && text[n - 1 - carets] == COLOR_ESCAPE) {
    carets++;
  }
  // Carets pair up from the left: an odd run ends in the start of a colour code.
  if (carets & 1) {
    n--;
  }
  return n > 0 ? n : max;
}

static void Con_Grep_f(void) {
  if (Cmd_Argc() != 2) {
    Cmd_PrintUsage(Trans_Translate("<string>"), nullptr);
    return;
  }
  char find[MAX_STRING_CHARS];
  Cmd_ArgvBuffer(1, find, sizeof(find));
  static char plain[CON_LINE_TEXT_CHARS], colored[CON_LINE_TEXT_CHARS];
  char *result = nullptr;
  int size = 0, used = 0;
  for (int line = Con_FirstTextLine(); line <= con.current && con.linewidth > 0; line++) {
    Con_LineText(line, plain, false);
    if (!Zu_stristr(plain, find)) {
      continue;
    }
    const int n = Con_LineText(line, colored, true);
    if (used + n + 2 > size) {
      const int grown = size + ((n + 2) / CON_GREP_STEP + 1) * CON_GREP_STEP;
      char *bigger = (char *)Z_Malloc(grown);
      if (result) {
        memcpy(bigger, result, (size_t)used);
        Z_Free(result);
      }
      result = bigger;
      size = grown;
    }
    memcpy(result + used, colored, (size_t)n);
    used += n;
    result[used++] = '\n';
    result[used] = '\0';
  }
  if (!result) {
    return;
  }
  char piece[CON_GREP_PIECE + 1];
  for (int at = 0; at < used;) {
    const int n = Con_PieceLength(result + at, used - at, CON_GREP_PIECE);
    memcpy(piece, result + at, (size_t)n);
    piece[n] = '\0';
    Com_Printf("%s", piece);
    at += n;
  }
  Z_Free(result);
}

void Con_Init(void) {
  con_animationSpeed = Cvar_Get("con_animationSpeed", "3", 0);
  con_animationType = Cvar_Get("con_animationType", "2", 0);
  con_autoclear = Cvar_Get("con_autoclear", "1", CVAR_ARCHIVE);
  con_scrollLock = Cvar_Get("con_scrollLock", "2", CVAR_ARCHIVE);
  con_prompt = Cvar_Get("con_prompt", "^3->", CVAR_ARCHIVE);
  con_height = Cvar_Get("con_height", "55", CVAR_ARCHIVE);
  con_colorRed = Cvar_Get("con_colorRed", "0", CVAR_ARCHIVE);
  con_colorGreen = Cvar_Get("con_colorGreen", "0.18", CVAR_ARCHIVE);
  con_colorBlue = Cvar_Get("con_colorBlue", "0.3", CVAR_ARCHIVE);
  con_colorAlpha = Cvar_Get("con_colorAlpha", "0.5", CVAR_ARCHIVE);
  con_margin = Cvar_Get("con_margin", "10", CVAR_ARCHIVE);
  con_horizontalPadding = Cvar_Get("con_horizontalPadding", "0", CVAR_ARCHIVE);
  con_borderWidth = Cvar_Get("con_borderWidth", "1", CVAR_ARCHIVE);
  con_borderColorRed = Cvar_Get("con_borderColorRed", "1", CVAR_ARCHIVE);
  con_borderColorGreen = Cvar_Get("con_borderColorGreen", "1", CVAR_ARCHIVE);
  con_borderColorBlue = Cvar_Get("con_borderColorBlue", "1", CVAR_ARCHIVE);
  con_borderColorAlpha = Cvar_Get("con_borderColorAlpha", "0.2", CVAR_ARCHIVE);
  con_debug = Cvar_Get("con_debug", "0", 0);

  Field_Clear(&g_consoleField);
  g_consoleField.widthInChars = g_consoleFieldDefaultWidth;

  // The console outlives a client restart, and so do its commands.
  static const struct {
    const char *name;
    xcommand_t function;
  } commands[] = {
      {"toggleConsole", Con_ToggleConsole_f}, {"toggleMenu", Con_ToggleMenu_f}, {"clear", Con_Clear_f},
      {"condump", Con_Dump_f},                {"search", Con_Search_f},         {"searchDown", Con_Search_f},
      {"grep", Con_Grep_f},
  };
  for (const auto &c : commands) {
    if (!Cmd_IsRegistered(c.name)) {
      Cmd_AddCommand(c.name, c.function);
    }
  }
}
