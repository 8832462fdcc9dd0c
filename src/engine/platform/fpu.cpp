/*
 * Converts floats to ints and rounds three-component vectors, in portable C++ and, on x86 builds,
 * with SSE instructions. Detection turns processor support into a feature mask, and selection uses
 * that mask to set three shared function pointers. On other targets the SSE names run portable
 * code and the mask is 0, so the portable set stays selected.
 */
#include "platform/fpu.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FPU_HAVE_SSE 1
#else
#define FPU_HAVE_SSE 0
#endif

floatToInt_t Com_FloatToInt = Sys_FloatToInt;
floatToIntSlot_t Com_FloatToIntSlot = Sys_FloatToIntSlot;
snapVector_t Com_SnapVector = Sys_SnapVector;

// Truncation with the processor's answer for NaN and out-of-range values, without the
// undefined behaviour a plain cast has there.
static int TruncateToInt(float f) {
  // NaN fails both comparisons. The upper bound is exclusive because 2^31 does not fit an int; the
  // largest float below it, 2147483520, does.
  if (f >= -2147483648.0f && f < 2147483648.0f) return static_cast<int>(f);
  return INT32_MIN;
}

int Sys_FloatToInt(float f) { return TruncateToInt(f); }

int Sys_FloatToIntSlot(int32_t *slot) {
  float f;
  memcpy(&f, slot, sizeof(f));
  int i = TruncateToInt(f);
  *slot = i;
  return i;
}

void Sys_SnapVector(float *v) {
  // Going through int also turns -0.0 into 0.0: -0.3 rounds to -0.0 and is stored as 0.0.
  for (int i = 0; i < 3; i++)
    v[i] = static_cast<float>(TruncateToInt(nearbyintf(v[i])));
}

#if FPU_HAVE_SSE
int Sys_FloatToIntSSE(float f) { return _mm_cvtt_ss2si(_mm_set_ss(f)); }

int Sys_FloatToIntSlotSSE(int32_t *slot) {
  float f;
  memcpy(&f, slot, sizeof(f));
  return _mm_cvtt_ss2si(_mm_set_ss(f));
}

void Sys_SnapVectorSSE(float *v) {
  // Built from the three components only: the caller's vector may end right there.
  __m128 lanes = _mm_set_ps(0.0f, v[2], v[1], v[0]);
  // Rounds by the current SSE rounding mode, by default nearest-even: 2.5 gives 2, 3.5 gives 4.
  __m128 snapped = _mm_cvtepi32_ps(_mm_cvtps_epi32(lanes));
  float out[4];
  _mm_storeu_ps(out, snapped);
  v[0] = out[0];
  v[1] = out[1];
  v[2] = out[2];
}

int Sys_ProcessorFeatures(void) {
  int features = 0;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse")) features |= CPU_FEATURE_SSE;
  if (__builtin_cpu_supports("sse2")) features |= CPU_FEATURE_SSE2;
  return features;
}
#else
int Sys_FloatToIntSSE(float f) { return Sys_FloatToInt(f); }
int Sys_FloatToIntSlotSSE(int32_t *slot) {
  float f;
  memcpy(&f, slot, sizeof(f));
  return TruncateToInt(f);
}
void Sys_SnapVectorSSE(float *v) { Sys_SnapVector(v); }
int Sys_ProcessorFeatures(void) { return 0; }
#endif

void Com_SelectFloatRoutines(int features) {
  if (features & CPU_FEATURE_SSE) {
    Com_Printf("Have SSE support\n");
    Com_FloatToInt = Sys_FloatToIntSSE;
    Com_FloatToIntSlot = Sys_FloatToIntSlotSSE;
    // The packed int conversions need SSE2, so SSE alone keeps the plain snap.
    Com_SnapVector = (features & CPU_FEATURE_SSE2) ? Sys_SnapVectorSSE : Sys_SnapVector;
  } else {
    Com_Printf("No SSE support on this machine\n");
    Com_FloatToInt = Sys_FloatToInt;
    Com_FloatToIntSlot = Sys_FloatToIntSlot;
    Com_SnapVector = Sys_SnapVector;
  }
}

void Com_DetectSSE(void) { Com_SelectFloatRoutines(Sys_ProcessorFeatures()); }
