// Buttons and usercmds. Key bindings run "+name KEY TIME" and "-name KEY TIME",
// which press and release button records; mouse and joystick motion arrive as
// events. Once a client frame CL_BuildUsercmd turns all of it into one usercmd:
// turning and moves from the buttons, the mouse and the joystick or gamepad, the
// button bits, a double tap, the view angles and the cgame's values.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/vm.h"

kbutton_t cl_inputButtons[NUM_BUTTONS];

cvar_t *cl_nodelta;
static cvar_t *cl_debugMove;

// The commands of the engine's buttons, by button number (voiprecord has its own).
static const char *const cl_buttonNames[BUTTON_VOIPRECORD] = {
    "left",     "right",     "forward", "back",   "lookup",   "lookdown", "moveleft",
    "moveright", "strafe",   "speed",   "moveup", "movedown", "mlook",
};

// Double-tap directions 1..5 and the buttons that make them; 0 is none.
static const int cl_doubleTapButtons[NUM_DOUBLETAP_DIRECTIONS] = {
    BUTTON_MODULE, BUTTON_MOVELEFT, BUTTON_MOVERIGHT, BUTTON_FORWARD, BUTTON_BACK, BUTTON_MOVEUP,
};

// The module buttons' names as registered, with their leading '+'.
static char *cl_moduleButtons[MAX_MODULE_BUTTONS];

static kbutton_t *CL_Button(int number) { return &cl_inputButtons[number]; }

// ---------------------------------------------------------------------------
// Button records

void CL_ButtonPress(kbutton_t *b) {
  const char *c = Cmd_Argv(1);
  int k = c[0] ? atoi(c) : -1;  // a typed command holds it as key -1
  if (k == b->down[0] || k == b->down[1]) return;  // a key repeat
  if (!b->down[0]) {
    b->down[0] = k;
  } else if (!b->down[1]) {
    b->down[1] = k;
  } else {
    Com_DPrintf("Three keys down for a button!\n");
    return;
  }
  if (b->active) return;
  b->downtime = (unsigned)atoi(Cmd_Argv(2));
  b->active = true;
  b->wasPressed = true;
}

void CL_ButtonRelease(kbutton_t *b) {
  const char *c = Cmd_Argv(1);
  if (!c[0]) {
    // A typed release lets go of every holder and counts nothing held.
    b->down[0] = b->down[1] = 0;
    b->active = false;
    return;
  }
  int k = atoi(c);
  if (b->down[0] == k) {
    b->down[0] = 0;
  } else if (b->down[1] == k) {
    b->down[1] = 0;
  } else {
    return;  // not one of its holders
  }
  if (b->down[0] || b->down[1]) return;

  b->active = false;
  unsigned uptime = (unsigned)atoi(Cmd_Argv(2));
  // Without a release time it counts as held for half a frame.
  b->msec += uptime ? uptime - b->downtime : cl.frameMsec / 2;
}

float CL_ButtonFraction(kbutton_t *b) {
  unsigned frameTime = (unsigned)com_frameStartTime;
  unsigned v = b->msec;
  b->msec = 0;
  if (b->active) {
    v = b->downtime ? v + frameTime - b->downtime : frameTime;
    b->downtime = frameTime;
  }
  // Two usercmds in one millisecond must not divide by zero.
  float f = (float)v / (float)(cl.frameMsec ? cl.frameMsec : 1);
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

void CL_ButtonDown_f(int button) {
  if (button >= 0 && button < NUM_BUTTONS) CL_ButtonPress(CL_Button(button));
}

void CL_ButtonUp_f(int button) {
  if (button >= 0 && button < NUM_BUTTONS) CL_ButtonRelease(CL_Button(button));
}

static void CL_VoipRecordDown_f(void) {
  CL_ButtonPress(CL_Button(BUTTON_VOIPRECORD));
  Cvar_Set("cl_voipSend", "1");
}

static void CL_VoipRecordUp_f(void) {
  CL_ButtonRelease(CL_Button(BUTTON_VOIPRECORD));
  Cvar_Set("cl_voipSend", "0");
}

static void CL_CenterView_f(void) { cl.viewangles[PITCH] = -SHORT2ANGLE(cl.snap.ps.delta_angles[PITCH]); }

static void CL_Help_f(void) {
  if (cls.state == CONN_ACTIVE && !clc.demo.playing && uivm) VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_HELP);
}

// ---------------------------------------------------------------------------
// Mouse and joystick events

bool CL_UICursorShown(void) {
  return (cls.keyCatchers & KEYCATCH_UI) && !(cls.keyCatchers & KEYCATCH_CONSOLE) &&
         !Cvar_VariableIntegerValue("ui_hideCursor");
}

static int SaturatingAdd(int a, int b) {
  long long sum = (long long)a + b;
  return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : (int)sum;
}

void CL_MouseEvent(int dx, int dy) {
  if (CL_UICursorShown() && uivm) {
    // One factor for both: the height's, as for a point and a height.
    float scale = (float)cls.glconfig.vidHeight / 480.0f;
    VM_Call(uivm, UI_MOUSE_EVENT, (int)(dx * scale), (int)(dy * scale));
  } else if ((cls.keyCatchers & KEYCATCH_CGAME) && cgvm) {
    VM_Call(cgvm, CG_MOUSE_EVENT, dx, dy);
  } else {
    // Moves come from the system or a journal file; a sum past an int's range stays at its end.
    cl.mouseDx[cl.mouseIndex] = SaturatingAdd(cl.mouseDx[cl.mouseIndex], dx);
    cl.mouseDy[cl.mouseIndex] = SaturatingAdd(cl.mouseDy[cl.mouseIndex], dy);
  }
}

void CL_JoystickEvent(int axis, int value) {
  if (axis < 0 || axis >= MAX_JOYSTICK_AXIS) Com_Error(ERR_DROP, "CL_JoystickEvent: bad axis %i", axis);
  cl.joystickAxis[axis] = value;
}

// ---------------------------------------------------------------------------
// Building a usercmd

// A move of the mouse or a stick into the usercmd's byte, truncated; a value past
// the byte's range (or no number at all, from a cvar such as "nan") never reaches
// the conversion.
static int8_t CL_MoveByte(float value) {
  if (value != value) return 0;
  if (value < -128.0f) return -128;
  if (value > 127.0f) return 127;
  return (int8_t)(int)value;
}

// A joystick axis the cvar names, 0 when it names none.
static float CL_JoystickAxis(const cvar_t *axis) {
  int n = axis->integer;
  return n >= 0 && n < MAX_JOYSTICK_AXIS ? (float)cl.joystickAxis[n] : 0.0f;
}

// Degrees a held turning button turns per second of the client frame.
static float CL_TurnSpeed(void) {
  float speed = (float)cls.frametime * 0.001f;
  if (CL_Button(BUTTON_SPEED)->active) speed *= cl_anglespeedkey->value;
  return speed;
}

// Walking is running's opposite: cl_run and the speed button flip each other.
static bool CL_Walking(void) { return (cl_run->integer ^ (int)CL_Button(BUTTON_SPEED)->active) == 0; }

static void CL_TurnByButtons(void) {
  float speed = CL_TurnSpeed();
  if (!CL_Button(BUTTON_STRAFE)->active) {
    cl.viewangles[YAW] -= speed * cl_yawspeed->value * CL_ButtonFraction(CL_Button(BUTTON_RIGHT));
    cl.viewangles[YAW] += speed * cl_yawspeed->value * CL_ButtonFraction(CL_Button(BUTTON_LEFT));
  }
  cl.viewangles[PITCH] -= speed * cl_pitchspeed->value * CL_ButtonFraction(CL_Button(BUTTON_LOOKUP));
  cl.viewangles[PITCH] += speed * cl_pitchspeed->value * CL_ButtonFraction(CL_Button(BUTTON_LOOKDOWN));
}

static void CL_SetCmdButtons(usercmd_t *cmd) {
  for (int i = 0; i < MAX_MODULE_BUTTONS; i++) {
    kbutton_t *b = CL_Button(BUTTON_MODULE + i);
    if (b->active || b->wasPressed) cmd->buttons |= (uint16_t)(1 << i);
    b->wasPressed = false;
  }
  if (cls.keyCatchers) {
    cmd->buttons |= BUTTON_BIT_CATCHER;
  } else if (Key_AnyDownCount()) {
    cmd->buttons |= BUTTON_BIT_ANY_KEY;
  }
  for (int d = 1; d < NUM_DOUBLETAP_DIRECTIONS; d++) CL_Button(cl_doubleTapButtons[d])->wasPressed = false;
}

// The direction of a double tap: two presses of one movement button within the
// window, nothing else pressed in between.
static void CL_DoubleTap(usercmd_t *cmd) {
  int now = com_frameStartTime;
  int window = cl_doubletapdelay->integer + cls.frametime;
  if (cl.lastDoubleTapTime && now - cl.lastDoubleTapTime <= window) return;

  // Only the latest direction touched counts; the others start over.
  int latest = 0;
  unsigned latestTime = 0;
  for (int d = 1; d < NUM_DOUBLETAP_DIRECTIONS; d++) {
    unsigned t = (unsigned)cl.doubleTapPressTime[d];
    if ((unsigned)cl.doubleTapReleaseTime[d] > t) t = (unsigned)cl.doubleTapReleaseTime[d];
    if (t && t > latestTime) {
      latest = d;
      latestTime = t;
    }
  }
  if (latest) {
    for (int d = 1; d < NUM_DOUBLETAP_DIRECTIONS; d++) {
      if (d != latest) cl.doubleTapPressTime[d] = cl.doubleTapReleaseTime[d] = 0;
    }
  }

  for (int d = 1; d < NUM_DOUBLETAP_DIRECTIONS; d++) {
    const kbutton_t *b = CL_Button(cl_doubleTapButtons[d]);
    int &pressed = cl.doubleTapPressTime[d];
    int &released = cl.doubleTapReleaseTime[d];
    if (b->active || b->wasPressed) {
      if (!pressed) {
        pressed = now;
      } else if (released && now - pressed < window && now - released < window) {
        pressed = released = 0;
        cmd->doubleTap = (uint8_t)d;
        cl.lastDoubleTapTime = now;
      }
    } else if (pressed && !released && now - pressed < window) {
      released = now;
    } else if ((pressed || released) && now - pressed >= window) {
      pressed = released = 0;
    }
  }
}

static void CL_MoveByButtons(usercmd_t *cmd) {
  bool walking = CL_Walking();
  if (walking) cmd->buttons |= BUTTON_BIT_WALKING;
  int movespeed = walking ? 64 : 127;
  auto part = [movespeed](int button) { return (float)movespeed * CL_ButtonFraction(CL_Button(button)); };

  int side = 0;
  if (CL_Button(BUTTON_STRAFE)->active) {
    side = (int)part(BUTTON_RIGHT);
    side = (int)((float)side - part(BUTTON_LEFT));
  }
  side = (int)(part(BUTTON_MOVERIGHT) + (float)side);
  side = (int)((float)side - part(BUTTON_MOVELEFT));

  int up = (int)part(BUTTON_MOVEUP);
  up = (int)((float)up - part(BUTTON_MOVEDOWN));

  int forward = (int)part(BUTTON_FORWARD);
  forward = (int)((float)forward - part(BUTTON_BACK));

  cmd->forwardmove = CL_MoveByte((float)forward);
  cmd->rightmove = CL_MoveByte((float)side);
  cmd->upmove = CL_MoveByte((float)up);
  cmd->doubleTap = 0;
  CL_DoubleTap(cmd);
}

static void CL_ApplyMouse(usercmd_t *cmd) {
  float mx, my;
  if (m_filter->integer) {
    mx = ((float)cl.mouseDx[0] + (float)cl.mouseDx[1]) * 0.5f;
    my = ((float)cl.mouseDy[0] + (float)cl.mouseDy[1]) * 0.5f;
  } else {
    mx = (float)cl.mouseDx[cl.mouseIndex];
    my = (float)cl.mouseDy[cl.mouseIndex];
  }
  cl.mouseIndex ^= 1;
  cl.mouseDx[cl.mouseIndex] = cl.mouseDy[cl.mouseIndex] = 0;
  if (mx == 0.0f && my == 0.0f) return;

  // Rates are per millisecond of the usercmd's frame, which may be 0.
  float msec = (float)(cl.frameMsec ? cl.frameMsec : 1);
  float sensitivity = cl_sensitivity->value;
  if (cl_mouseAccel->value != 0.0f) {
    if (cl_mouseAccelStyle->integer == 0) {
      float rate = sqrtf(mx * mx + my * my) / msec;
      float accel = sensitivity + rate * cl_mouseAccel->value;
      mx *= accel;
      my *= accel;
      if (cl_showMouseRate->integer) Com_Printf("rate: %f, accelSensitivity: %f\n", rate, accel);
    } else {
      float offset = cl_mouseAccelOffset->value;
      float rateX = fabsf(mx) / msec, rateY = fabsf(my) / msec;
      float powX = powf(rateX / offset, cl_mouseAccel->value);
      float powY = powf(rateY / offset, cl_mouseAccel->value);
      mx = sensitivity * (mx + (mx < 0 ? -1.0f : 1.0f) * offset * powX);
      my = sensitivity * (my + (my < 0 ? -1.0f : 1.0f) * offset * powY);
      if (cl_showMouseRate->integer) {
        Com_Printf("ratex: %f, ratey: %f, powx: %f, powy: %f\n", rateX, rateY, powX, powY);
      }
    }
  }
  mx = sensitivity * mx * cl.cgameSensitivity;
  my = sensitivity * my * cl.cgameSensitivity;

  bool strafe = CL_Button(BUTTON_STRAFE)->active;
  if (strafe) {
    cmd->rightmove = CL_MoveByte((float)cmd->rightmove + m_side->value * mx);
  } else {
    cl.viewangles[YAW] -= m_yaw->value * mx;
  }
  if ((CL_Button(BUTTON_MLOOK)->active || cl_freelook->integer) && !strafe) {
    cl.viewangles[PITCH] += m_pitch->value * my;
  } else {
    cmd->forwardmove = CL_MoveByte((float)cmd->forwardmove - m_forward->value * my);
  }
}

static void CL_ApplyJoystick(usercmd_t *cmd) {
  if (CL_Walking()) cmd->buttons |= BUTTON_BIT_WALKING;
  float speed = CL_TurnSpeed();
  float right = cmd->rightmove, forward = cmd->forwardmove, up = cmd->upmove;
  if (!CL_Button(BUTTON_STRAFE)->active) {
    cl.viewangles[YAW] += speed * j_yaw->value * CL_JoystickAxis(j_yaw_axis);
    right += truncf(CL_JoystickAxis(j_side_axis) * j_side->value);
  } else {
    cl.viewangles[YAW] += speed * j_side->value * CL_JoystickAxis(j_side_axis);
    right += truncf(CL_JoystickAxis(j_yaw_axis) * j_yaw->value);
  }
  if (CL_Button(BUTTON_MLOOK)->active) {
    cl.viewangles[PITCH] += speed * j_forward->value * CL_JoystickAxis(j_forward_axis);
    forward += truncf(CL_JoystickAxis(j_pitch_axis) * j_pitch->value);
  } else {
    cl.viewangles[PITCH] += speed * j_pitch->value * CL_JoystickAxis(j_pitch_axis);
    forward += truncf(CL_JoystickAxis(j_forward_axis) * j_forward->value);
  }
  up += truncf(CL_JoystickAxis(j_up_axis) * j_up->value);
  cmd->rightmove = CL_MoveByte(right);
  cmd->forwardmove = CL_MoveByte(forward);
  cmd->upmove = CL_MoveByte(up);
}

static void CL_ApplyGamepad(usercmd_t *cmd) {
  if (CL_Walking()) cmd->buttons |= BUTTON_BIT_WALKING;
  float speed = CL_TurnSpeed();
  cl.viewangles[PITCH] += speed * cl_pitchspeed->value * (float)cl.joystickAxis[5] / 127.0f;
  cl.viewangles[YAW] += speed * cl_yawspeed->value * (float)cl.joystickAxis[4] / 127.0f;
  cmd->rightmove = CL_MoveByte((float)cmd->rightmove + (float)cl.joystickAxis[0]);
  cmd->forwardmove = CL_MoveByte((float)cmd->forwardmove + (float)cl.joystickAxis[1]);
  cmd->upmove = CL_MoveByte((float)cmd->upmove + (float)cl.joystickAxis[2]);
}

static void CL_ComposeUsercmd(usercmd_t *cmd) {
  float oldPitch = cl.viewangles[PITCH], oldYaw = cl.viewangles[YAW];
  CL_TurnByButtons();
  memset(cmd, 0, sizeof(*cmd));
  CL_SetCmdButtons(cmd);
  CL_MoveByButtons(cmd);
  CL_ApplyMouse(cmd);
  if (in_xbox360ControllerAvailable->integer) {
    CL_ApplyGamepad(cmd);
  } else {
    CL_ApplyJoystick(cmd);
  }

  // No usercmd turns the view over the top.
  if (cl.viewangles[PITCH] - oldPitch > 90) {
    cl.viewangles[PITCH] = oldPitch + 90;
  } else if (oldPitch - cl.viewangles[PITCH] > 90) {
    cl.viewangles[PITCH] = oldPitch - 90;
  }

  cmd->weapon = (uint8_t)cl.cgameUserCmdValue;
  cmd->value2 = (uint8_t)cl.cgameUserCmdValue2;
  cmd->value4 = (uint8_t)cl.cgameUserCmdValue3;
  cmd->serverTime = cl.serverTime;
  for (int i = 0; i < 3; i++) cmd->angles[i] = ANGLE2SHORT(cl.viewangles[i]);

  if (cl_debugMove->integer == 1) SCR_DebugGraph(fabsf(truncf(cl.viewangles[YAW] - oldYaw)));
  if (cl_debugMove->integer == 2) SCR_DebugGraph(fabsf(truncf(cl.viewangles[PITCH] - oldPitch)));
}

void CL_BuildUsercmd(void) {
  if (cls.state < CONN_PRIMED) return;
  // A clock that went back gives a huge unsigned step, counted as the longest frame.
  cl.frameMsec = (unsigned)com_frameStartTime - (unsigned)cl.oldFrameTime;
  if (cl.frameMsec > MAX_FRAME_MSEC) cl.frameMsec = MAX_FRAME_MSEC;
  cl.oldFrameTime = com_frameStartTime;

  cl.cmdNumber++;
  CL_ComposeUsercmd(&cl.cmds[cl.cmdNumber & CMD_MASK]);
}

// ---------------------------------------------------------------------------
// Module buttons and start-up

static void CL_RemoveModuleButtons(void) {
  for (char *&name : cl_moduleButtons) {
    if (!name) continue;
    Cmd_RemoveCommand(name);
    name[0] = '-';
    Cmd_RemoveCommand(name);
    Z_Free(name);
    name = nullptr;
  }
}

void CL_RegisterModuleButtons(const char *list) {
  CL_RemoveModuleButtons();

  const char *p = list ? list : "";
  int i = 0;
  for (; *p && i < MAX_MODULE_BUTTONS; i++) {
    if (*p == ',') {  // an empty entry leaves its bit unnamed
      p++;
      continue;
    }
    const char *end = strchr(p, ',');
    size_t length = end ? (size_t)(end - p) : strlen(p);
    char entry[MAX_MODULE_BUTTON_CHARS];
    size_t kept = length < sizeof(entry) - 1 ? length : sizeof(entry) - 1;
    memcpy(entry, p, kept);
    entry[kept] = '\0';
    if (Cmd_AddButtonCommand(entry, BUTTON_MODULE + i)) {
      char *name = static_cast<char *>(Z_Malloc((int)kept + 2));
      name[0] = '+';
      memcpy(name + 1, entry, kept + 1);
      cl_moduleButtons[i] = name;
    }
    p += length;
    if (*p == ',') p++;
  }
  if (*p) Com_Printf("^3Warning: ^7cgame: some button commands left unregistered (\"%s\")\n", p);
}

static const struct {
  const char *name;
  xcommand_t handler;
} cl_inputCommands[] = {
    {"+voiprecord", CL_VoipRecordDown_f},
    {"-voiprecord", CL_VoipRecordUp_f},
    {"centerview", CL_CenterView_f},
    {"help", CL_Help_f},
};

void CL_InitInputCommands(void) {
  for (int i = 0; i < BUTTON_VOIPRECORD; i++) Cmd_AddButtonCommand(cl_buttonNames[i], i);
  for (const auto &c : cl_inputCommands) Cmd_AddCommand(c.name, c.handler);
  cl_nodelta = Cvar_Get("cl_nodelta", "0", 0);
  cl_debugMove = Cvar_Get("cl_debugMove", "0", 0);
}

void CL_ShutdownInputCommands(void) {
  CL_RemoveModuleButtons();
  for (const char *name : cl_buttonNames) {
    Cmd_RemoveCommand(va("+%s", name));
    Cmd_RemoveCommand(va("-%s", name));
  }
  for (const auto &c : cl_inputCommands) Cmd_RemoveCommand(c.name);
}
