// Editing and drawing of the console's input line.
#include "client/cl_field.h"

#include <cstring>

#include "client/cl_keys.h"
#include "client/cl_local.h"
#include "client/cl_scrn.h"
#include "common/common.h"
#include "common/memory.h"
#include "platform/sys.h"
#include "zu_string.h"

// Edits one UTF-8 line held in a field_t and draws the part of it that fits. The cursor and the
// scroll count characters while the buffer is cut and moved in bytes, so edits work from a byte
// offset and step by whole sequences. Typed characters and control codes go through
// Field_HandleChar to the insert, delete and paste helpers; editing keys go through
// Field_HandleKey, which ends by adjusting the scroll. Pasting feeds its characters back into
// Field_HandleChar. Drawing may also correct the stored scroll to suit the line's length.
static int Field_Length(const field_t *edit) { return (int)strlen(edit->buffer); }

// Removes the character starting at byte offset off, if there is one.
static void Field_DeleteAt(field_t *edit, int off) {
  char *b = edit->buffer;
  if (!b[off]) {
    return;
  }
  const int n = Zu_UTF8SequenceLength(b + off);
  // The extra byte carries the terminating NUL along with the tail.
  memmove(b + off, b + off + n, strlen(b + off + n) + 1);
}

// The byte offset of the character before the one at off.
static int Field_PreviousOffset(const field_t *edit, int off) {
  // Steps back over continuation bytes (10xxxxxx) to a lead byte: from offset 2, after one
  // two-byte character, it passes 1 and stops at 0. Offset 0 stays 0.
  do {
    off--;
  } while (off > 0 && ((unsigned char)edit->buffer[off] & 0xC0) == 0x80);
  return off < 0 ? 0 : off;
}

// Inserts (or, overstriking, replaces) the character at the cursor when the line
// has room for it; true when it went in.
static bool Field_PutChar(field_t *edit, const char *text) {
  char *b = edit->buffer;
  const int off = Field_CursorToOffset(edit);
  const int n = Zu_UTF8SequenceLength(text);
  const int replaced = Key_GetOverstrike() && b[off] ? Zu_UTF8SequenceLength(b + off) : 0;
  const int length = Field_Length(edit);
  // The limit is in bytes, not characters, and keeps one for the NUL. A replaced character gives
  // its bytes back first.
  if (n - replaced + length >= MAX_EDIT_LINE) {
    return false;
  }
  // The tail must move before the new bytes land on it. Inserting one byte at offset 1 of "abc"
  // moves 3 bytes, "bc" and the NUL, to offset 2.
  memmove(b + off + n, b + off + replaced, (size_t)(length - off - replaced + 1));
  memcpy(b + off, text, (size_t)n);
  edit->cursor++;
  while (edit->cursor >= edit->scroll + edit->widthInChars) {
    edit->scroll++;
  }
  return true;
}

void Field_HandleChar(field_t *edit, const char *text) {
  const int c = (unsigned char)text[0];
  switch (c) {
    // A control code is its letter's place in the alphabet, so Ctrl-V is 22.
    case 'v' - 'a' + 1:
      Field_Paste(edit);
      return;
    case 'c' - 'a' + 1:
    case 'u' - 'a' + 1:
      Field_Clear(edit);
      return;
    case 'k' - 'a' + 1:
      edit->buffer[Field_CursorToOffset(edit)] = '\0';
      return;
    case '\b':
      if (edit->cursor > 0) {
        const int off = Field_CursorToOffset(edit);
        Field_DeleteAt(edit, Field_PreviousOffset(edit, off));
        edit->cursor--;
        if (edit->cursor < edit->scroll) {
          edit->scroll--;
        }
      }
      return;
    case 'd' - 'a' + 1:
      Field_DeleteAt(edit, Field_CursorToOffset(edit));
      return;
    case 'a' - 'a' + 1:
      edit->cursor = 0;
      edit->scroll = 0;
      return;
    case 'e' - 'a' + 1:
      edit->cursor = Zu_UTF8CharCount(edit->buffer);
      edit->scroll = edit->cursor - edit->widthInChars > 0 ? edit->cursor - edit->widthInChars : 0;
      return;
  }
  if (c < ' ' || c == 127) {
    return;
  }
  // The private-use block where some systems put their function keys.
  const int cp = Zu_UTF8DecodeChar(text);
  if (cp >= 0xF700 && cp <= 0xF8FF) {
    return;
  }
  Field_PutChar(edit, text);
}

// Field_Paste releases the returned text with Z_Free, so a replacement must return zone memory, or
// null for nothing to paste.
char *(*field_getClipboard)(void) = Sys_GetClipboardData;

void Field_Paste(field_t *edit) {
  char *clip = field_getClipboard();
  if (!clip) {
    return;
  }
  char text[MAX_STRING_CHARS];
  Zu_strncpyz(text, Zu_CleanUTF8(clip), sizeof(text));
  Z_Free(clip);
  // Pasted text is typed, never edited with: a control character in the clipboard
  // (Ctrl-V among them, which would paste again) is left out.
  for (const char *p = text; *p; p += Zu_UTF8SequenceLength(p)) {
    const unsigned char c = (unsigned char)*p;
    if (c < ' ' || c == 127) {
      continue;
    }
    // Zero-filled with a spare byte, so the copied sequence ends in a NUL.
    char one[UTF8_MAX_SEQUENCE + 1] = {};
    memcpy(one, p, (size_t)Zu_UTF8SequenceLength(p));
    Field_HandleChar(edit, one);
  }
}

// Swaps the characters before and at the cursor and moves past both.
static void Field_Transpose(field_t *edit) {
  const int count = Zu_UTF8CharCount(edit->buffer);
  if (edit->cursor == 0) {
    return;
  }
  // At the end of the line the last two characters swap: "abc" with the cursor at 3 becomes "acb",
  // and the cursor returns to 3.
  if (edit->cursor >= count) {
    edit->cursor = count - 1;
  }
  if (edit->cursor == 0) {
    return;  // a single character has nothing to swap with
  }
  char *b = edit->buffer;
  const int at = Field_CursorToOffset(edit);
  const int before = Field_PreviousOffset(edit, at);
  // The two characters may differ in byte length, but their sum is unchanged, so the text after
  // them stays in place.
  const int first = at - before, second = Zu_UTF8SequenceLength(b + at);
  char swap[2 * UTF8_MAX_SEQUENCE];
  memcpy(swap, b + at, (size_t)second);
  memcpy(swap + second, b + before, (size_t)first);
  memcpy(b + before, swap, (size_t)(first + second));
  edit->cursor++;
}

static void Field_WordLeft(field_t *edit) {
  const char *b = edit->buffer;
  int off = Field_CursorToOffset(edit);
  while (off > 0 && b[off] == ' ') {
    off = Field_PreviousOffset(edit, off);
  }
  // Stops on the space before the word, or at 0: from the end of "say hello" the cursor goes to 3.
  while (off > 0 && b[off] != ' ') {
    off = Field_PreviousOffset(edit, off);
  }
  edit->cursor = Field_OffsetToCursor(edit, off);
}

static void Field_WordRight(field_t *edit) {
  const char *b = edit->buffer;
  int off = Field_CursorToOffset(edit);
  while (b[off] == ' ') {
    off++;
  }
  // Stops just past the word's last character, or at the NUL.
  while (b[off] && b[off] != ' ') {
    off += Zu_UTF8SequenceLength(b + off);
  }
  edit->cursor = Field_OffsetToCursor(edit, off);
}

void Field_HandleKey(field_t *edit, int key) {
  // Folds capitals so that the Ctrl shortcuts match either case.
  if (key >= 'A' && key <= 'Z') {
    key += 'a' - 'A';
  }
  const bool ctrl = Key_DownState(K_CTRL) != 0;
  const int count = Zu_UTF8CharCount(edit->buffer);
  if ((ctrl && key == 'a') || key == K_HOME) {
    edit->cursor = 0;
  } else if ((ctrl && key == 'e') || key == K_END) {
    edit->cursor = count;
  } else if (ctrl && key == 't') {
    Field_Transpose(edit);
  } else if (key == K_LEFTARROW) {
    if (ctrl) {
      Field_WordLeft(edit);
    } else if (edit->cursor > 0) {
      edit->cursor--;
    }
  } else if (key == K_RIGHTARROW) {
    if (ctrl) {
      Field_WordRight(edit);
    } else if (edit->cursor < count) {
      edit->cursor++;
    }
  } else if (key == K_INS) {
    if (Key_DownState(K_SHIFT)) {
      Field_Paste(edit);
    } else {
      Key_SetOverstrike(!Key_GetOverstrike());
    }
  } else if (key == K_DEL) {
    Field_DeleteAt(edit, Field_CursorToOffset(edit));
  }

  // Keep a few characters of context on either side of the cursor.
  const int m = edit->widthInChars / 4 < 5 ? edit->widthInChars / 4 : 5;
  // With 80 columns the margin is 5: at scroll 0, cursor 75 sets the scroll to 75 - 80 + 5 + 1 =
  // 1, which puts the cursor in column 74.
  if (edit->cursor < edit->scroll + m) {
    edit->scroll = edit->cursor - m > 0 ? edit->cursor - m : 0;
  } else if (edit->cursor >= edit->scroll + edit->widthInChars - m) {
    edit->scroll = edit->cursor - edit->widthInChars + m + 1;
  }
}

void Field_DrawConsoleInput(field_t *edit, int x, int y, bool showCursor, bool showColorCodes, float alpha) {
  // One column is held back for a cursor standing after the last shown character.
  int drawLen = edit->widthInChars - 1;
  const int len = Zu_UTF8CharCount(edit->buffer);
  int first;
  if (len <= drawLen) {
    edit->scroll = 0;
    first = 0;
  } else {
    // Pulls the window back to the end of the text: 100 characters in 80 columns show 79, so a
    // scroll of 30 becomes 21.
    if (edit->scroll + drawLen > len) {
      edit->scroll = len - drawLen > 0 ? len - drawLen : 0;
    }
    first = edit->scroll;
  }
  if (first + drawLen > len) {
    drawLen = len - first;
  }
  if (drawLen < 0) {
    drawLen = 0;
  }

  const int start = Field_ScrollToOffset(edit);
  int end = start;
  for (int i = 0; i < drawLen && edit->buffer[end]; i++) {
    end += Zu_UTF8SequenceLength(edit->buffer + end);
  }
  // The window was measured in characters, but the copy below is in bytes and needs room for its
  // NUL.
  if (end - start >= FIELD_DRAW_CHARS) {
    Com_Error(ERR_DROP, "drawLen >= MAX_STRING_CHARS");
  }
  char shown[FIELD_DRAW_CHARS];
  memcpy(shown, edit->buffer + start, (size_t)(end - start));
  shown[end - start] = '\0';

  const vec4_t white = {1, 1, 1, alpha};
  SCR_DrawConsoleString(x, y, shown, white, false, showColorCodes);

  // A line shown whole has len equal to drawLen by now and gets no bar. For 79 of 100 characters
  // from 21, the bar starts at 21% of the width and covers 79% of it.
  if (len > drawLen && len > 0) {
    // Where the shown part lies in the whole line.
    const float width = SCR_ConsoleStringWidth(shown, drawLen);
    const vec4_t bar = {1, 1, 0, 0.25f};
    re.SetColor(bar);
    re.DrawStretchPic(x + width * first / len, (float)(y + 3), width * drawLen / len, 2, 0, 0, 0, 0,
                      cls.whiteShader);
    re.SetColor(nullptr);
  }

  // This bit of the millisecond clock flips every 256 ms, which makes the blink.
  if (showCursor && !(cls.realtime & 256)) {
    const float cx = x + SCR_ConsoleStringWidth(shown, edit->cursor - first);
    const float height = Key_GetOverstrike() ? 160.0f / 13.0f : 2.0f;
    const vec4_t cursor = {1, 1, 1, alpha * 0.66f};
    // The bottom edge stays at y + 2 for both the thin and the tall overstrike cursor.
    SCR_FillRect(cx, y + 2 - height, 8, height, cursor);
  }
}
