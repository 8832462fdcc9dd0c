// The known paths of the tests' game module in its "paths" mode: where entity n
// is at a level time, so that a test can check every entity a client decodes.
// Shared by the module and the tests; header only, on nothing but the C library.
//
// The entities stand on a grid over the default map's courtyard, 128 units up and
// clear of its pillars, so every one of them is in view from the courtyard. Each
// steps 4 units along x every TEST_PATHS_STEP_MSEC, in a phase of its own: about
// one in 160 changes between two snapshots 50 ms apart. Coordinates stay
// integers, which the delta coding carries exactly.
#ifndef TEST_GAME_TEST_PATHS_H
#define TEST_GAME_TEST_PATHS_H

#define TEST_PATHS_MAX 1024
#define TEST_PATHS_HEIGHT 128
#define TEST_PATHS_BOX 4  // half-size of each entity's box
#define TEST_PATHS_STEP_MSEC 8000

inline void TestPathOrigin(int n, int time, float out[3]) {
  static float cells[TEST_PATHS_MAX][2];
  static bool ready;
  if (!ready) {
    const int step = 28, side = 34, first = -462;
    int count = 0;
    for (int row = 0; row < side && count < TEST_PATHS_MAX; row++) {
      for (int col = 0; col < side && count < TEST_PATHS_MAX; col++) {
        int x = first + step * col, y = first + step * row;
        // The pillars stand at (+-256, +-256) with a half-size of 32.
        int dx = x < 0 ? -x : x, dy = y < 0 ? -y : y;
        if (dx > 256 - 52 && dx < 256 + 52 && dy > 256 - 52 && dy < 256 + 52) continue;
        cells[count][0] = (float)x;
        cells[count][1] = (float)y;
        count++;
      }
    }
    ready = true;
  }
  if (n < 0 || n >= TEST_PATHS_MAX) n = 0;
  if (time < 0) time = 0;
  int phase = ((time + 37 * n) / TEST_PATHS_STEP_MSEC) % 4;
  out[0] = cells[n][0] + 4.0f * (float)phase;
  out[1] = cells[n][1];
  out[2] = TEST_PATHS_HEIGHT;
}

// Every 50th entity also flips its frame every 50 ms: a value that returns to an
// earlier one, which a delta written against the wrong frame would miss.
inline int TestPathFrame(int n, int time) {
  return n % 50 ? 0 : (time / 50) & 1;
}

#endif
