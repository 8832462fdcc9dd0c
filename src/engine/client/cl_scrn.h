// The screen's text primitives for the console and its input line, in real pixels:
// filled rectangles, and characters on the character sheet ("gfx/2d/bigchars",
// 16 x 16 cells) or in the scalable console font. The rest of the screen (the
// frame, the modules' drawing, the overlays) builds on these.
#ifndef CLIENT_CL_SCRN_H
#define CLIENT_CL_SCRN_H

#include "zu_shared.h"

#define SCR_VIRTUAL_WIDTH 640   // the modules' coordinates
#define SCR_VIRTUAL_HEIGHT 480
#define SCR_GLYPH_RING 8        // glyph records in use at once
#define SCR_SMALLCHAR_WIDTH 8   // the character sheet's console cells
#define SCR_SMALLCHAR_HEIGHT 16

// Virtual 640 x 480 to real pixels; any pointer may be null.
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h);
void SCR_FillRect(float x, float y, float w, float h, const float *color);
// A sheet cell 8 x 16 whose baseline is y.
void SCR_DrawSmallChar(int x, int y, int ch);
void SCR_DrawConsoleChar(float x, float y, int ch);
// Draws the character like SCR_DrawConsoleChar and returns its advance.
float SCR_DrawConsoleGlyph(float x, float y, int ch);
// Text in the console font from the given colour. Colour codes change the colour
// unless force is set; with noEscape they are drawn as well.
void SCR_DrawConsoleString(int x, int y, const char *text, const float *color, bool forceColor, bool noEscape);
float SCR_ConsoleCharWidth(int ch);
float SCR_ConsoleLineHeight(void);
float SCR_ConsoleDescent(void);
// The width of at most count characters of the text.
float SCR_ConsoleStringWidth(const char *text, int count);

#endif
