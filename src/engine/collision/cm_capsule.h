// The temporary capsule model (CM_TEMP_CAPSULE_HANDLE): a vertical capsule filling
// the bounds given to CM_TempBoxModel, swept against as two spheres and a cylinder
// rather than as a brush. Hits report CM_CONTENTS_BODY.
#ifndef COLLISION_CM_CAPSULE_H
#define COLLISION_CM_CAPSULE_H

#include "cm_trace.h"

// The model's capsule is widened by this much when the sweep's bounds are checked
// against it, and its spheres and cylinder are solved for this much more radius.
#define CM_CAPSULE_EPSILON 1.0f

// Position tests (start equals end) and sweeps against the capsule model. The
// capsule routines serve type CM_TRACE_CAPSULE; the box routines every other type.
void CM_TestCapsuleAgainstCapsule(cmTraceWork_t *tw, clipHandle_t model);
void CM_TestBoxAgainstCapsule(cmTraceWork_t *tw, clipHandle_t model);
void CM_SweepCapsuleAgainstCapsule(cmTraceWork_t *tw, clipHandle_t model);
void CM_SweepBoxAgainstCapsule(cmTraceWork_t *tw, clipHandle_t model);

// x times an estimate of its inverse square root, refined by two Newton steps.
float CM_FastSqrt(float x);

#endif
