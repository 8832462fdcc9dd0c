/*
 * Checks that the plain and SSE float routines agree on truncation to int and on rounding a
 * vector, then that the routines the engine calls through pointers follow the processor's feature
 * bits. The conversion and snapping tests call each variant directly, so they do not depend on
 * which one is selected. The selection test changes the shared pointers Com_FloatToInt and
 * Com_SnapVector, and ends by detecting the host's own features.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/fpu.h"
#include "support/print_capture.h"

namespace {

// The float's bits as an int, the form in which the slot variants take their input.
int SlotOf(float f) {
  int32_t slot;
  memcpy(&slot, &f, sizeof(slot));
  return slot;
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Fpu, EveryVariantTruncatesAlike) {
  struct Case {
    float in;
    int out;
  } cases[] = {
      {2.9f, 2},           {-2.9f, -2},         {0.5f, 0},
      {-0.0f, 0},          {2147483520.0f, 2147483520},
      {-2147483648.0f, INT32_MIN},
      {2147483648.0f, INT32_MIN},  // out of range: the processor's indefinite value
      {-3e9f, INT32_MIN},  {kInf, INT32_MIN},   {kNaN, INT32_MIN},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Sys_FloatToInt(c.in), c.out) << c.in;
    EXPECT_EQ(Sys_FloatToIntSSE(c.in), c.out) << c.in;
    int32_t slot = SlotOf(c.in);
    EXPECT_EQ(Sys_FloatToIntSlot(&slot), c.out) << c.in;
    EXPECT_EQ(slot, c.out) << "the plain slot form stores its result";
    // The plain form has overwritten the slot with its integer result, so the float's bits are put
    // back first.
    slot = SlotOf(c.in);
    EXPECT_EQ(Sys_FloatToIntSlotSSE(&slot), c.out) << c.in;
  }
}

TEST(Fpu, SnapRoundsToNearestEvenAndTouchesOnlyThree) {
  // Halves go to the even neighbour: 0.5 to 0, 1.5 to 2, -2.5 to -2. 3e9 does not fit an int and
  // comes out as -2147483648.
  struct Case {
    float in[3], out[3];
  } cases[] = {
      {{0.5f, 1.5f, -2.5f}, {0, 2, -2}},
      {{1.2f, 3.7f, 5.5f}, {1, 4, 6}},
      {{-0.4f, 1e9f, 3e9f}, {0, 1e9f, -2147483648.0f}},
  };
  for (auto snap : {Sys_SnapVector, Sys_SnapVectorSSE}) {
    for (const Case &c : cases) {
      // The fourth value has a fraction, so a routine that rounded four floats would change it.
      float v[4] = {c.in[0], c.in[1], c.in[2], 7.25f};
      snap(v);
      EXPECT_EQ(v[0], c.out[0]);
      EXPECT_EQ(v[1], c.out[1]);
      EXPECT_EQ(v[2], c.out[2]);
      EXPECT_EQ(v[3], 7.25f);
    }
  }
}

TEST(Fpu, SelectionFollowsFeatures) {
  // SSE alone switches only the conversion; the SSE snap needs the SSE2 bit as well.
  struct Case {
    int features;
    const char *printed;
    floatToInt_t toInt;
    snapVector_t snap;
  } cases[] = {
      {0, "No SSE support on this machine\n", Sys_FloatToInt, Sys_SnapVector},
      {CPU_FEATURE_SSE, "Have SSE support\n", Sys_FloatToIntSSE, Sys_SnapVector},
      {CPU_FEATURE_SSE | CPU_FEATURE_SSE2, "Have SSE support\n", Sys_FloatToIntSSE,
       Sys_SnapVectorSSE},
  };
  for (const Case &c : cases) {
    PrintCapture cap;
    Com_SelectFloatRoutines(c.features);
    EXPECT_EQ(cap.Text(), c.printed);
    EXPECT_EQ(Com_FloatToInt, c.toInt);
    EXPECT_EQ(Com_SnapVector, c.snap);
  }
  Com_DetectSSE();  // this host has SSE2
  EXPECT_EQ(Com_SnapVector, Sys_SnapVectorSSE);
}

}  // namespace
