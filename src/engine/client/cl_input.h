// Buttons and usercmds: the button records that the "+name" and "-name" commands
// press and release, mouse and joystick motion, and the usercmd built from all of
// it once a client frame into the ring the client message takes its usercmds from.
#ifndef CLIENT_CL_INPUT_H
#define CLIENT_CL_INPUT_H

#include "zu_shared.h"

// One button: the keys holding it and how long it was held since the last read.
typedef struct {
  int down[2];        // key numbers holding the button; 0 free, -1 a typed command
  unsigned downtime;  // event time of the press that made it active
  unsigned msec;      // held since the last read
  bool active;
  bool wasPressed;    // pressed since the last usercmd, even if released again
} kbutton_t;

// The engine's buttons; the cgame names the 16 module buttons, whose button bits
// are their number minus BUTTON_MODULE.
enum {
  BUTTON_LEFT = 0,
  BUTTON_RIGHT = 1,
  BUTTON_FORWARD = 2,
  BUTTON_BACK = 3,
  BUTTON_LOOKUP = 4,
  BUTTON_LOOKDOWN = 5,
  BUTTON_MOVELEFT = 6,
  BUTTON_MOVERIGHT = 7,
  BUTTON_STRAFE = 8,
  BUTTON_SPEED = 9,
  BUTTON_MOVEUP = 10,
  BUTTON_MOVEDOWN = 11,
  BUTTON_MLOOK = 12,
  BUTTON_VOIPRECORD = 13,
  BUTTON_MODULE = 14,
  NUM_BUTTONS = 30
};
#define MAX_MODULE_BUTTONS (NUM_BUTTONS - BUTTON_MODULE)
#define MAX_MODULE_BUTTON_CHARS 100  // one module button's name, with its NUL
#define MAX_FRAME_MSEC 200           // the longest frame a usercmd's moves count

// The usercmd's button bits the engine sets itself.
#define BUTTON_BIT_CATCHER 0x02  // a key catcher (console, ui, cgame) holds the keys
#define BUTTON_BIT_WALKING 0x10
#define BUTTON_BIT_ANY_KEY 0x80  // some key is down and no catcher holds the keys

// Process-long: every connection and level shares them.
extern kbutton_t cl_inputButtons[NUM_BUTTONS];
// Made here with the input's cvars; the client message reads it.
extern struct cvar_t *cl_nodelta;

// The bodies of "+name" and "-name": argument 1 of the command is the key
// number, argument 2 the event time (both missing for a typed command).
void CL_ButtonPress(kbutton_t *b);
void CL_ButtonRelease(kbutton_t *b);
// The part of the last frame the button was held, 0..1; reading it restarts the count.
float CL_ButtonFraction(kbutton_t *b);

// The ui shows its cursor: it catches the keys, the console does not, and
// ui_hideCursor is 0.
bool CL_UICursorShown(void);

// One usercmd into the ring, from the primed state on (CL_SendCommands).
void CL_BuildUsercmd(void);
// The cgame's comma-separated button names; the ones registered before go.
void CL_RegisterModuleButtons(const char *list);
// The engine's button commands, "centerview", "help" and the input's own cvars.
void CL_InitInputCommands(void);
// Takes all of them away again (client shutdown).
void CL_ShutdownInputCommands(void);

#endif
