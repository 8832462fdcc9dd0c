/*
 * Points the engine's error return at a local jump buffer while the body runs, then puts the
 * former one back, so that traps can be nested.
 */
#include "support/error_trap.h"

#include <csetjmp>

#include "common/common.h"

CaughtError CatchErrorKeepHistory(const std::function<void()> &body) {
  CaughtError result;
  jmp_buf point;
  jmp_buf *volatile previous = Com_SetErrorReturn(&point);
  volatile bool previousFatal = Com_SetFatalReturn(true);

  // A nonzero return here means an error has jumped out of the body.
  if (setjmp(point) == 0) {
    body();
  } else {
    result.raised = true;
    result.code = Com_LastErrorCode();
    result.text = Com_LastErrorText();
  }

  Com_SetErrorReturn(previous);
  Com_SetFatalReturn(previousFatal);
  return result;
}

CaughtError CatchError(const std::function<void()> &body) {
  Com_ResetErrorHistory();
  return CatchErrorKeepHistory(body);
}
