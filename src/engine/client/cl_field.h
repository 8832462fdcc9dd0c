// Editing and drawing of an edit line (the console's input): typed characters and
// control characters, editing keys, clipboard paste, and the line with its cursor.
#ifndef CLIENT_CL_FIELD_H
#define CLIENT_CL_FIELD_H

#include "common/field.h"

#define FIELD_DRAW_CHARS 1024  // the shown part of a line, with its NUL

// One typed character (UTF-8), or a control character that edits: Ctrl-V pastes,
// Ctrl-C and Ctrl-U clear, Ctrl-K cuts, backspace, Ctrl-D deletes, Ctrl-A and
// Ctrl-E go to the ends.
void Field_HandleChar(field_t *edit, const char *text);
// An editing key: the ends, Ctrl-T, the arrows (word-wise with Ctrl), Insert and
// Delete; every key then scrolls the cursor into view.
void Field_HandleKey(field_t *edit, int key);
// The clipboard's first line, character by character as if typed.
void Field_Paste(field_t *edit);
// Where pasted text comes from: the platform's clipboard; tests set their own.
extern char *(*field_getClipboard)(void);
// The line in the console font at (x, y), its colour codes drawn and working, with
// the blinking cursor when asked and a bar when the text is wider than the line.
void Field_DrawConsoleInput(field_t *edit, int x, int y, bool showCursor, bool showColorCodes, float alpha);

#endif
