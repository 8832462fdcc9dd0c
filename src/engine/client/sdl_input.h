// SDL input: SDL's events and the joystick's state become the engine's key,
// character, mouse and joystick-axis events; the mouse grab and the cursor follow
// who needs the mouse, and window events set com_unfocused and com_minimized.
#ifndef CLIENT_SDL_INPUT_H
#define CLIENT_SDL_INPUT_H

#include <SDL/SDL.h>

#include "zu_shared.h"

#define IN_MAX_CONSOLE_KEYS 16   // entries of cl_consoleKeys
#define IN_MAX_JOY_BUTTONS 16
#define IN_MAX_JOY_AXES 16
#define IN_MAX_JOY_HATS 4
#define IN_JOY_AXIS_KEYS 16      // direction bits with a key: the first eight axes
#define IN_KEY_REPEAT_DELAY 500  // ms, while a catcher takes the keys
#define IN_KEY_REPEAT_INTERVAL 30
#define IN_XBOX360_NAME "Microsoft X-Box 360 pad"

// The renderer's imports: after it opened the window, before it closes it, and
// for "in_restart".
void IN_Init(void);
void IN_Shutdown(void);
void IN_Restart(void);
void IN_ReleaseMouse(bool showCursor);
bool IN_MouseGrabbed(void);

// The SDL joystick calls input makes, one table so that tests can stand in for a
// device. The defaults are SDL's.
typedef struct {
  bool (*SubsystemStarted)(void);
  int (*StartSubsystem)(void);  // 0 on success
  void (*StopSubsystem)(void);
  int (*NumJoysticks)(void);
  const char *(*Name)(int index);
  SDL_Joystick *(*Open)(int index);
  void (*Close)(SDL_Joystick *joystick);
  int (*NumAxes)(SDL_Joystick *joystick);
  int (*NumBalls)(SDL_Joystick *joystick);
  int (*NumHats)(SDL_Joystick *joystick);
  int (*NumButtons)(SDL_Joystick *joystick);
  void (*Update)(void);
  Sint16 (*GetAxis)(SDL_Joystick *joystick, int axis);
  int (*GetBall)(SDL_Joystick *joystick, int ball, int *dx, int *dy);
  Uint8 (*GetHat)(SDL_Joystick *joystick, int hat);
  Uint8 (*GetButton)(SDL_Joystick *joystick, int button);
} inJoystickCalls_t;

extern inJoystickCalls_t in_joystickCalls;

#endif
