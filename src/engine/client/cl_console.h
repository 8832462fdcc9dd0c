// The client console: a ring of coloured text cells that every print reaches, its
// input line, its commands and keys (cl_console.cpp), and its layout, animation
// and drawing (cl_condraw.cpp).
#ifndef CLIENT_CL_CONSOLE_H
#define CLIENT_CL_CONSOLE_H

#include "zu_shared.h"
#include "common/field.h"

// Limits.
#define CON_TEXT_SIZE 65536          // cells in the ring
#define CON_DEFAULT_LINEWIDTH 78     // before the first resize, and without a screen
#define CON_MIN_LINES 64             // the widest line still leaves this many in the ring
#define CON_MAX_LINEWIDTH (CON_TEXT_SIZE / CON_MIN_LINES)
#define CON_INPUT_MARGIN 8           // characters the input line leaves free after the prompt
#define CON_GREP_STEP 16384          // the grep result grows by this many bytes
#define CON_GREP_PIECE 4095          // and is printed in pieces of at most this many
#define CON_DUMP_NAME_CHARS 1024     // a dump's file name

// A cell: bits 24..31 the colour index 0..31, bits 0..23 the code point (0 empty).
#define CON_CELL_CHAR(cell) ((int)((cell) & 0xFFFFFF))
#define CON_CELL_COLOR(cell) ((int)((cell) >> 24) & 31)
#define CON_BLANK_CELL 0x07000000u

typedef struct {
  bool initialized;  // a resize found a screen to lay the text out on
  uint32_t text[CON_TEXT_SIZE];
  int linewidth;     // characters per line; 0 before the first layout
  int totallines;    // CON_TEXT_SIZE / linewidth
  int current;       // the line being written; grows for ever, slot = current % totallines
  int x;             // column in the current line
  int display;       // the line shown at the bottom of the text area
  float animatedDisplay;  // follows display smoothly
  int usedLines;     // lines holding text, at most totallines
  int closedAt;      // current when the console last finished closing; -1 when never
  int visibleLines;  // text lines that fit the text area

  // Layout, in pixels (cl_condraw.cpp).
  float horizontalMargin, verticalMargin;
  float frameBorder, bottomBorder;
  float topPadding, bottomPadding, horizontalPadding;
  float height;

  int openTarget;      // 1 while the console catches keys
  float openFraction;  // 0 closed .. 1 open
  float alpha;
} console_t;

extern console_t con;
// The input line and the width it goes back to when the console is toggled.
extern field_t g_consoleField;
extern int g_consoleFieldDefaultWidth;

extern struct cvar_t *con_animationSpeed;
extern struct cvar_t *con_animationType;
extern struct cvar_t *con_autoclear;
extern struct cvar_t *con_scrollLock;
extern struct cvar_t *con_prompt;
extern struct cvar_t *con_height;
extern struct cvar_t *con_colorRed;
extern struct cvar_t *con_colorGreen;
extern struct cvar_t *con_colorBlue;
extern struct cvar_t *con_colorAlpha;
extern struct cvar_t *con_margin;
extern struct cvar_t *con_horizontalPadding;
extern struct cvar_t *con_borderWidth;
extern struct cvar_t *con_borderColorRed;
extern struct cvar_t *con_borderColorGreen;
extern struct cvar_t *con_borderColorBlue;
extern struct cvar_t *con_borderColorAlpha;
extern struct cvar_t *con_debug;

// ---- Text and commands (cl_console.cpp) ----
void Con_Init(void);  // the cvars and commands
// Lays the text out for the screen's width (keeping the newest lines) and sets the
// input line's width; false while there is no screen to lay out on.
bool Con_CheckResize(void);
void Con_ToggleConsole_f(void);
void Con_Open(void);   // opens when closed
void Con_Close(void);  // closes at once
// A key the console catches (or any key while disconnected and nobody else does).
void Console_Key(int key);
// Scrolling by lines and to the ends; the view never leaves the text.
void Con_ScrollUp(int lines);
void Con_ScrollDown(int lines);
void Con_ScrollToTop(void);
void Con_ScrollToBottom(void);
// The oldest line a full page can show at the bottom.
int Con_OldestPageLine(void);

// ---- Layout, animation and drawing (cl_condraw.cpp) ----
// The margins, paddings and height for this frame (unusable cvars are reset),
// then the text's resize.
void Con_CheckLayout(void);
void Con_RunConsole(void);  // once per client frame
void Con_DrawConsole(void);
// The local clock of the input line's prompt; tests set their own.
extern int (*con_realTime)(qtime_t *qtime);

#endif
