/*
 * Checks how the engine turns cvars into frame timing: Com_MinFrameMsec gives the shortest frame
 * the frame rate caps allow, and Com_ModifyMsec turns elapsed milliseconds into game time. Both
 * read global cvars, so a table row sets its cvars by name, calls the function and compares the
 * result. The loops call SetUp again for each row, since values set for one row would otherwise
 * carry over into the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "support/print_capture.h"

namespace {

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cmd_Shutdown();
    Cvar_Shutdown();
    Cvar_Init();
    Cmd_Init();
    Com_CreateCvars();
  }
  void TearDown() override {
    Cmd_Shutdown();
    Cvar_Shutdown();
  }
  static void Set(const std::vector<std::pair<const char *, const char *>> &values) {
    for (const auto &v : values) Cvar_Set(v.first, v.second);
  }
};

TEST_F(FrameTest, MinimumFrameTimeFollowsTheCaps) {
  struct Case {
    std::vector<std::pair<const char *, const char *>> cvars;
    int want;
  };
  // The result is 1000 divided by the cap in force, cut to whole milliseconds: 125 gives 8 and 30
  // gives 33. A cap of 0 or below gives 1, the shortest frame.
  const Case cases[] = {
      {{{"com_maxfps", "125"}}, 8},
      {{{"com_maxfps", "0"}}, 1},
      {{{"com_maxfps", "-20"}}, 1},
      {{{"com_maxfps", "60"}, {"com_unfocused", "1"}, {"com_maxfpsUnfocused", "20"}}, 50},
      // Minimised without a cap of its own: the unfocused cap, then the plain one.
      {{{"com_minimized", "1"}, {"com_unfocused", "1"}, {"com_maxfpsUnfocused", "30"}}, 33},
      {{{"com_minimized", "1"}, {"com_maxfpsMinimized", "0"}, {"com_maxfps", "100"}}, 10},
      {{{"com_minimized", "1"}, {"com_maxfpsMinimized", "5"}}, 200},
      {{{"timedemo", "1"}, {"com_maxfps", "10"}}, 1},
  };
  for (const Case &c : cases) {
    SetUp();
    Set(c.cvars);
    EXPECT_EQ(Com_MinFrameMsec(), c.want) << c.cvars[0].first << " " << c.cvars[0].second;
  }
}

TEST_F(FrameTest, FrameTimeIsScaledFixedAndClamped) {
  struct Case {
    std::vector<std::pair<const char *, const char *>> cvars;
    int elapsed;
    int want;
    bool hitch;
  };
  // 15 * 0.5 is 7.5 and is cut to 7, while 15 * 0.01 is raised to 1. The upper limit is 200 for a
  // client with sv_running on and 5000 in the other rows that reach one.
  const Case cases[] = {
      {{{"timescale", "0.5"}}, 15, 7, false},
      {{{"timescale", "0.01"}}, 15, 1, false},  // never 0
      {{{"timescale", "0"}}, 15, 15, false},    // unscaled
      {{{"timescale", "0"}}, 0, 0, false},
      {{{"fixedtime", "10"}}, 250, 10, false},
      {{{"timescale", "nan"}}, 15, 1, false},
      {{{"timescale", "1e30"}}, 15, 5000, false},
      {{{"dedicated", "1"}}, 600, 600, true},
      {{{"dedicated", "1"}}, 500, 500, false},
      {{{"dedicated", "1"}}, 10000, 5000, true},
      {{{"dedicated", "1"}}, 600000, 5000, false},
      {{{"sv_running", "1"}}, 600, 200, false},  // a client hosting its own server
      {{{"sv_running", "0"}}, 600, 600, false},
      {{{"sv_running", "0"}}, 9000, 5000, false},
  };
  for (const Case &c : cases) {
    SetUp();
    Set(c.cvars);
    PrintCapture capture;
    EXPECT_EQ(Com_ModifyMsec(c.elapsed), c.want) << c.cvars[0].second << " " << c.elapsed;
    bool hitch = capture.Text().find("Hitch warning: ") != std::string::npos;
    EXPECT_EQ(hitch, c.hitch) << c.elapsed;
  }
}

}  // namespace
