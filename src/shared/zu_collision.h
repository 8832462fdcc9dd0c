// Collision records and bits shared by the engine and the game module: the trace
// result that modules receive by copy, the sweep types, and the contents and
// surface flags of map brushes and surfaces.
#ifndef ZU_COLLISION_H
#define ZU_COLLISION_H

#include "zu_math.h"

// Contents bits of brushes, surfaces and entities.
#define CONTENTS_SOLID 0x1
#define CONTENTS_LAVA 0x8
#define CONTENTS_SLIME 0x10
#define CONTENTS_WATER 0x20
#define CONTENTS_FOG 0x40
#define CONTENTS_NOALIENBUILD 0x1000
#define CONTENTS_NOHUMANBUILD 0x2000
#define CONTENTS_NOBUILD 0x4000
#define CONTENTS_AREAPORTAL 0x8000
#define CONTENTS_PLAYERCLIP 0x10000
#define CONTENTS_MONSTERCLIP 0x20000
#define CONTENTS_BODY 0x2000000
#define CONTENTS_CORPSE 0x4000000
#define CONTENTS_DETAIL 0x8000000
#define CONTENTS_STRUCTURAL 0x10000000
#define CONTENTS_TRANSLUCENT 0x20000000
#define CONTENTS_TRIGGER 0x40000000
#define CONTENTS_NODROP 0x80000000u

// Surface flags of brush sides and surfaces.
#define SURF_NODAMAGE 0x1
#define SURF_SLICK 0x2
#define SURF_SKY 0x4
#define SURF_LADDER 0x8
#define SURF_NOIMPACT 0x10
#define SURF_NOMARKS 0x20
#define SURF_METALSTEPS 0x1000
#define SURF_NOSTEPS 0x2000
#define SURF_NOALIENBUILD 0x80000
#define SURF_NOHUMANBUILD 0x100000
#define SURF_NOBUILD 0x200000

// Volumes a sweep can move. Any other value sweeps a box.
typedef enum {
  CM_TRACE_BOX = 1,
  CM_TRACE_CAPSULE = 2,
  CM_TRACE_BISPHERE = 3
} cmTraceType_t;

// The result of a sweep, copied whole to modules.
typedef struct trace_t {
  qbool32_t allsolid;    // the whole sweep lay inside solid; plane not valid
  qbool32_t startsolid;  // the start lay inside solid
  float fraction;        // part of the way completed, 1 = nothing hit
  vec3_t endpos;
  cmPlane_t plane;       // the plane hit
  int32_t surfaceFlags;
  int32_t contents;
  int32_t entityNum;     // filled by the server
  float edgeFraction;    // changing-radius sphere sweeps only, else 0
} trace_t;

static_assert(sizeof(trace_t) == 60, "trace_t is shared with modules");
static_assert(offsetof(trace_t, plane) == 24, "trace_t layout is shared with modules");
static_assert(offsetof(trace_t, surfaceFlags) == 44, "trace_t layout is shared with modules");
static_assert(offsetof(trace_t, entityNum) == 52, "trace_t layout is shared with modules");
static_assert(offsetof(trace_t, edgeFraction) == 56, "trace_t layout is shared with modules");

#endif
