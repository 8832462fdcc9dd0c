// Float conversion primitives whose results must agree everywhere (server, modules,
// renderer): truncating float-to-int, the same for compiled bytecode's operand stack,
// and snapping a vector to whole numbers. Com_DetectSSE picks one variant of each at
// start-up and stores it in the pointers below; callers go through the pointers.
//
// Every variant gives the same results: truncation toward zero, round-to-nearest-even
// for snapping, and INT_MIN (0x80000000, what the processor's own truncating
// conversion gives) for NaN and values outside the int range.
#ifndef PLATFORM_FPU_H
#define PLATFORM_FPU_H

#include "zu_shared.h"

// Processor feature bits reported by Sys_ProcessorFeatures.
#define CPU_FEATURE_SSE 0x20
#define CPU_FEATURE_SSE2 0x40

typedef int (*floatToInt_t)(float f);
// Reads the float held in an int slot of the operand stack and returns it truncated.
typedef int (*floatToIntSlot_t)(int32_t *slot);
typedef void (*snapVector_t)(float *v);

// The chosen variants; they hold the plain ones until Com_DetectSSE runs.
extern floatToInt_t Com_FloatToInt;
extern floatToIntSlot_t Com_FloatToIntSlot;
extern snapVector_t Com_SnapVector;

int Sys_ProcessorFeatures(void);
// Chooses the variants for this processor and prints which set is in use.
void Com_DetectSSE(void);
// The choice itself, for a given feature mask.
void Com_SelectFloatRoutines(int features);

int Sys_FloatToInt(float f);
int Sys_FloatToIntSSE(float f);
// The plain slot variant also stores the int back into the slot.
int Sys_FloatToIntSlot(int32_t *slot);
int Sys_FloatToIntSlotSSE(int32_t *slot);
// Replace each of the three components by itself rounded to the nearest whole number.
void Sys_SnapVector(float *v);
void Sys_SnapVectorSSE(float *v);

#endif
