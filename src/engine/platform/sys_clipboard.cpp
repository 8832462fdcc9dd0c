// The window system's keyboard state and clipboard. The clipboard is the X11
// CLIPBOARD selection, asked for through the display and window SDL opened.
#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

#include "common/memory.h"
#include "platform/sys.h"

bool Sys_IsNumLockOn(void) { return SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetModState() & KMOD_NUM); }

typedef struct {
  Display *display;
  Window window;
  void (*lock)(void);
  void (*unlock)(void);
} sysWindow_t;

static bool Sys_X11Window(sysWindow_t *out) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    return false;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) {
    return false;
  }
  out->display = info.info.x11.display;
  out->window = info.info.x11.window;
  out->lock = info.info.x11.lock_func;
  out->unlock = info.info.x11.unlock_func;
  return true;
}

// Asks the selection's owner for its text as target into our window's property and
// waits for the answer; the property's bytes (a zone block with a NUL) or null.
static char *Sys_ConvertSelection(const sysWindow_t &w, Atom selection, Atom target, Atom *type) {
  Display *d = w.display;
  const Atom property = XInternAtom(d, "CINDERMARROW_CLIPBOARD", False);
  w.lock();
  XConvertSelection(d, selection, target, property, w.window, CurrentTime);
  XFlush(d);
  w.unlock();

  XEvent event;
  bool answered = false;
  for (const int start = Sys_Milliseconds(); !answered;) {
    w.lock();
    answered = XCheckTypedWindowEvent(d, w.window, SelectionNotify, &event);
    w.unlock();
    if (!answered) {
      if (Sys_Milliseconds() - start >= SYS_CLIPBOARD_WAIT_MSEC) {
        return nullptr;
      }
      Sys_Sleep(1);
    }
  }
  if (event.xselection.property == None) {
    return nullptr;  // the owner has no text of that kind
  }

  w.lock();
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char *data = nullptr;
  const int status = XGetWindowProperty(d, w.window, property, 0, SYS_CLIPBOARD_MAX_BYTES / 4, True,
                                        AnyPropertyType, type, &format, &items, &remaining, &data);
  w.unlock();
  char *text = nullptr;
  // A transfer in pieces (INCR) is for texts far longer than a console line.
  if (status == Success && data && format == 8 && *type == target) {
    text = (char *)Z_Malloc((int)items + 1);
    memcpy(text, data, items);
    text[items] = '\0';
  }
  if (data) {
    XFree(data);
  }
  return text;
}

// Latin-1 (the STRING target) as UTF-8, in a new zone block.
static char *Sys_Latin1ToUTF8(char *latin1) {
  const int length = (int)strlen(latin1);
  char *out = (char *)Z_Malloc(2 * length + 1);
  char *o = out;
  for (const unsigned char *p = (const unsigned char *)latin1; *p; p++) {
    if (*p < 0x80) {
      *o++ = (char)*p;
    } else {
      *o++ = (char)(0xC0 | (*p >> 6));
      *o++ = (char)(0x80 | (*p & 0x3F));
    }
  }
  *o = '\0';
  Z_Free(latin1);
  return out;
}

char *Sys_GetClipboardData(void) {
  sysWindow_t w;
  if (!Sys_X11Window(&w)) {
    return nullptr;
  }
  const Atom clipboard = XInternAtom(w.display, "CLIPBOARD", False);
  w.lock();
  const bool owned = XGetSelectionOwner(w.display, clipboard) != None;
  w.unlock();
  if (!owned) {
    return nullptr;
  }
  Atom type = None;
  char *text = Sys_ConvertSelection(w, clipboard, XInternAtom(w.display, "UTF8_STRING", False), &type);
  if (!text) {
    text = Sys_ConvertSelection(w, clipboard, XA_STRING, &type);
    if (text) {
      text = Sys_Latin1ToUTF8(text);
    }
  }
  if (text) {
    text[strcspn(text, "\n\r\b")] = '\0';
  }
  return text;
}
