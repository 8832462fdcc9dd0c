/*
 * Exercises clipboard reading on a virtual X display and under SDL's dummy driver, where it yields
 * null. In the X test, xclip processes own the clipboard one after another while a helper polls
 * until text arrives. The driver variable is set before SDL_Init because SDL picks its video
 * driver there.
 */
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/memory.h"
#include "platform/sys.h"
#include "support/loopback_daemon.h"
#include "support/xvfb_display.h"

namespace {

// The clipboard's text once its owner serves it (xclip takes a moment), or
// "<none>" after five seconds.
std::string ClipboardWhenServed() {
  for (int i = 0; i < 500; i++) {
    if (char *text = Sys_GetClipboardData()) {
      std::string got = text;
      Z_Free(text);
      return got;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "<none>";
}

TEST(SysClipboardTest, ReadsTheDisplaysClipboardUpToALineBreak) {
  XvfbDisplay x;
  ASSERT_TRUE(x.Running());
  setenv("DISPLAY", x.Name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ASSERT_NE(SDL_SetVideoMode(64, 64, 0, 0), nullptr) << SDL_GetError();
  EXPECT_EQ(Sys_GetClipboardData(), nullptr);  // nobody owns it

  // Reading stops at \n, \r and \b alike, so "a b\nc" gives "a b". In the last row the Latin-1
  // byte e9 becomes the UTF-8 pair c3 a9.
  const struct {
    std::vector<std::string> xclip;
    std::string served, read;
  } cases[] = {
      {{"xclip", "-quiet", "-selection", "clipboard", "-i"}, "a b\nc", "a b"},
      {{"xclip", "-quiet", "-selection", "clipboard", "-i"}, "\xc3\xa4 x\ry", "\xc3\xa4 x"},
      // Only Latin-1 on offer: read as STRING and made UTF-8.
      {{"xclip", "-quiet", "-selection", "clipboard", "-target", "STRING", "-i"}, "caf\xe9\bz", "caf\xc3\xa9"},
  };
  for (const auto &c : cases) {
    const pid_t owner = x.Spawn(c.xclip, c.served);
    EXPECT_EQ(ClipboardWhenServed(), c.read) << c.served;
    // Ended before the next case, whose polling could otherwise return this text.
    StopChild(owner);
  }
  SDL_Quit();
}

TEST(SysClipboardTest, NothingWithoutAnXWindow) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_EQ(Sys_GetClipboardData(), nullptr);  // no video at all
  EXPECT_FALSE(Sys_IsNumLockOn());
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ASSERT_NE(SDL_SetVideoMode(64, 64, 0, 0), nullptr) << SDL_GetError();
  EXPECT_EQ(Sys_GetClipboardData(), nullptr);
  // Sets SDL's own modifier state, so no key press is needed.
  SDL_SetModState(KMOD_NUM);
  EXPECT_TRUE(Sys_IsNumLockOn());
  SDL_SetModState(KMOD_NONE);
  EXPECT_FALSE(Sys_IsNumLockOn());
  SDL_Quit();
}

}  // namespace
