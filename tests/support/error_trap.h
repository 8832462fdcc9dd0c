// Runs code that may raise Com_Error and reports what it raised, drop and fatal
// alike, without leaving the test program.
//
// Com_Error unwinds with longjmp: the body must not hold objects with
// destructors (std::string, containers, locks) across the call that raises,
// because their destructors are skipped. Keep such objects outside the body.
#ifndef SUPPORT_ERROR_TRAP_H
#define SUPPORT_ERROR_TRAP_H

#include <functional>
#include <string>

struct CaughtError {
  bool raised = false;
  int code = -1;     // ERR_* after the quick-error rule
  std::string text;  // the message (for a recursive error, the combined text)
};

// Forgets earlier errors first, so a run of trapped errors never becomes a
// "quick" repeat and turns fatal.
CaughtError CatchError(const std::function<void()> &body);

// The same, keeping the error history (for tests of the quick-error rule).
CaughtError CatchErrorKeepHistory(const std::function<void()> &body);

#endif
