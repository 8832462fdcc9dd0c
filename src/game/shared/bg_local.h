// What the movement files share among themselves: the current record, the
// scratch state of the step, and the moves that call across files.
#ifndef GAME_BG_LOCAL_H
#define GAME_BG_LOCAL_H

#include "shared/bg_pmove.h"

#define STEPSIZE 18.0f          // the highest ledge a step climbs, along the up normal
#define MIN_WALK_NORMAL 0.7f    // a plane is walkable when normal . up >= this
#define GROUND_PROBE 0.25f      // how far below the feet the ground is looked for
#define MAX_CLIP_PLANES 5

// The scratch state of one step, cleared at its start.
typedef struct {
  vec3_t forward, right, up;  // the view axes
  float frametime;            // seconds
  int msec;                   // 1..200
  bool walking;               // on walkable ground
  bool groundPlane;           // something is under the feet
  bool ladder;                // a ladder is in front
  trace_t groundTrace;        // the last ground trace: its plane and surface flags
  float impactSpeed;          // the largest speed lost against a plane by the slide move
  vec3_t previous_origin;
  vec3_t previous_velocity;
  int previous_waterlevel;
} pml_t;

extern pmove_t *pm;
extern pml_t pml;
extern int c_pmove;  // steps run, for the debug lines

void PM_AddEvent(int event);
// Adds 16-bit units to a delta angle, kept in 0..65535 as the network carries it.
void PM_AddDeltaAngle(int axis, int units);
// The player's model is of one piece (no torso of its own).
bool PM_OnePieceModel(void);
// Dead, frozen or in intermission: no animation starts.
bool PM_AnimationsFrozen(void);
// Animations by number: nothing while dead, frozen or in intermission. A legs start
// waits for the legs timer (the torso timer of one-piece models). Continue starts
// only a different animation, and a torso continue also waits for the torso timer;
// force clears the legs timer first.
void PM_StartLegsAnim(int anim);
void PM_ContinueLegsAnim(int anim);
void PM_ForceLegsAnim(int anim);
void PM_StartTorsoAnim(int anim);
void PM_ContinueTorsoAnim(int anim);
void PM_StartWeaponAnim(int anim);
void PM_ContinueWeaponAnim(int anim);
void PM_AddTouchEnt(int entityNum);
// The player's box, passing the player itself.
void PM_Trace(trace_t *tr, const vec3_t start, const vec3_t end, int mask);
void PM_ClipVelocity(const vec3_t in, const vec3_t normal, vec3_t out);

// Slide and step moves (bg_slidemove.cpp). Each returns whether the move was
// blocked, or stepped.
bool PM_SlideMove(bool gravity);
bool PM_StepSlideMove(bool gravity, bool predictive);
// Whether a step slide move without gravity would step; the state is left as it was.
bool PM_PredictStepMove(void);
void PM_StepEvent(const vec3_t from, const vec3_t to, const vec3_t normal);

// The weapon step of each movement step (bg_pmweapon.cpp): weapon, gestures and
// the torso's animation.
void PM_Weapon(void);
void PM_Animate(void);
void PM_TorsoAnimation(void);

#endif
