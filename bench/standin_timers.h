// Where a client benchmark's time goes: the stand-in renderer's slots and the
// stand-in cgame's entry and system calls, wrapped with clocks. The stand-ins' own
// time is the cgame's entry less its system calls, plus every renderer slot; the
// client's own part is what remains. One benchmark program includes this once.
#ifndef BENCH_STANDIN_TIMERS_H
#define BENCH_STANDIN_TIMERS_H

#include <chrono>
#include <type_traits>

#include "client/cl_local.h"
#include "common/vm.h"

namespace standin_timers {

typedef std::chrono::steady_clock Clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Timers {
  Clock::duration renderer{}, rendererFromModule{}, cgameEntry{}, dispatch{};
  int depth = 0;  // a module call inside another is timed by the outer one

  double StandInSeconds() const { return Seconds(cgameEntry - dispatch + renderer); }
};
inline Timers timers;

inline refexport_t realRenderer;
inline vmMainFunc_t realCgameMain;
inline vmDispatch_t realDispatch;

// A renderer slot's time; the part the cgame's calls reached is told apart.
inline void Count(Clock::duration d) {
  timers.renderer += d;
  if (timers.depth) timers.rendererFromModule += d;
}

template <typename F>
struct Timed;
template <typename R, typename... A>
struct Timed<R (*)(A...)> {
  template <auto Member>
  static R Call(A... args) {
    Clock::time_point start = Clock::now();
    if constexpr (std::is_void_v<R>) {
      (realRenderer.*Member)(args...);
      Count(Clock::now() - start);
    } else {
      R r = (realRenderer.*Member)(args...);
      Count(Clock::now() - start);
      return r;
    }
  }
};
#define STANDIN_TIME_SLOT(name) \
  re.name = standin_timers::Timed<decltype(re.name)>::Call<&refexport_t::name>

// The slots the stand-in cgame draws with, and the frame around them.
inline void TimeRenderer(void) {
  realRenderer = re;
  STANDIN_TIME_SLOT(BeginFrame);
  STANDIN_TIME_SLOT(EndFrame);
  STANDIN_TIME_SLOT(SetColor);
  STANDIN_TIME_SLOT(DrawStretchPic);
}

inline intptr_t TimedCgameMain(int command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                               intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10,
                               intptr_t a11, intptr_t a12, intptr_t a13, intptr_t a14, intptr_t a15) {
  Clock::time_point start = Clock::now();
  timers.depth++;
  intptr_t r = realCgameMain(command, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
  timers.depth--;
  if (!timers.depth) timers.cgameEntry += Clock::now() - start;
  return r;
}

inline intptr_t TimedDispatch(intptr_t *args) {
  Clock::time_point start = Clock::now();
  intptr_t r = realDispatch(args);
  timers.dispatch += Clock::now() - start;
  return r;
}

// The running cgame's entry and system calls.
inline void TimeCgame(void) {
  realCgameMain = cgvm->entryPoint;
  cgvm->entryPoint = TimedCgameMain;
  realDispatch = cgvm->systemCall;
  cgvm->systemCall = TimedDispatch;
}

}  // namespace standin_timers

#endif
