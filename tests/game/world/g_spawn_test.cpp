#include <gtest/gtest.h>

#include <string>

#include "support/game_setup.h"

namespace {

class SpawnValueTest : public GameTest {};

TEST_F(SpawnValueTest, TimeVariancesComeFromTheEntityTheClassOrTheFallbackAndStayBelowTheTime) {
  struct Case {
    variatingTime_t entity, eclass, fallback;
    int debugEntities;
    variatingTime_t expected;
    const char *printed;
  } cases[] = {
      {{2, 1}, {3, 0.5f}, {4, 0}, 0, {2, 1}, ""},
      {{0, 1}, {3, 0.5f}, {4, 0}, 0, {3, 0.5f}, ""},  // the entity's time decides, not its variance
      {{-1, 0}, {0, 2}, {4, 1}, 0, {4, 1}, ""},
      {{0, 0}, {0, 0}, {0, 0}, 0, {0, 0}, ""},
      {{2, -1}, {0, 0}, {0, 0}, 0, {2, 0}, "^3Warning: ^7negative variance (-1.000000); resetting to 0\n"},
      {{2, -1}, {0, 0}, {0, 0}, -1, {2, 0}, ""},
      {{1, 1}, {0, 0}, {0, 0}, 0, {1, 0.99f}, ""},
      {{1, 3}, {0, 0}, {0, 0}, 1, {1, 0.99f},
       "^3Warning: ^7limitting variance (3.000000) to be smaller than time (1.000000)\n"},
      {{0, 0}, {0, 0}, {0, 5}, 1, {0, 0},
       "^3Warning: ^7limitting variance (5.000000) to be smaller than time (0.000000)\n"},
  };
  for (const Case &c : cases) {
    SetCvar("g_debugEntities", std::to_string(c.debugEntities).c_str());
    engine.printed.clear();
    variatingTime_t result;
    G_SetTimeVariance(&result, c.entity, c.eclass, c.fallback);
    EXPECT_FLOAT_EQ(result.time, c.expected.time) << c.entity.time << " " << c.entity.variance;
    EXPECT_FLOAT_EQ(result.variance, c.expected.variance) << c.entity.time << " " << c.entity.variance;
    EXPECT_EQ(engine.printed, c.printed);
  }
}

}  // namespace
