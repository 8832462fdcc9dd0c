// The screen: one whole frame, drawn by the ui or the cgame as the connection
// state asks, with the console and the overlays over it; and the text primitives,
// at the modules' 640 x 480 and in real pixels (the console and its input line):
// filled rectangles, and characters on the character sheet ("gfx/2d/bigchars",
// 16 x 16 cells) or in the scalable console font.
#ifndef CLIENT_CL_SCRN_H
#define CLIENT_CL_SCRN_H

#include "zu_shared.h"

#define SCR_VIRTUAL_WIDTH 640   // the modules' coordinates
#define SCR_VIRTUAL_HEIGHT 480
#define SCR_GLYPH_RING 8        // glyph records in use at once
#define SCR_SMALLCHAR_WIDTH 8   // the character sheet's console cells
#define SCR_SMALLCHAR_HEIGHT 16
#define SCR_BIGCHAR_SIZE 16

// The eye a frame is drawn for.
enum { STEREO_CENTER = 0, STEREO_LEFT = 1, STEREO_RIGHT = 2 };

// The frame. Nothing is drawn before SCR_Init, nor by a call made while a frame is
// being drawn.
void SCR_Init(void);
void SCR_UpdateScreen(void);
void SCR_DrawScreenField(int stereoFrame);

// Overlays: the debug graph's samples (the newest at the right edge), the demo's
// file position in cl_demooffset, the voice meter.
void SCR_DebugGraph(float value);
void SCR_DrawDebugGraph(void);
void SCR_DrawDemoOffset(void);
void SCR_DrawVoipMeter(void);

// Virtual 640 x 480 to real pixels; any pointer may be null.
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h);
// Text at 640 x 480 on the character sheet, each character size x size with a
// black shadow at +2, +2. Colour codes change the colour unless force is set;
// with noEscape they are drawn as well.
void SCR_DrawChar(int x, int y, float size, int ch);
void SCR_DrawStringExt(int x, int y, float size, const char *text, const float *color, bool forceColor,
                       bool noEscape);
void SCR_DrawBigString(int x, int y, const char *text, float alpha, bool noEscape);

// In real pixels.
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
