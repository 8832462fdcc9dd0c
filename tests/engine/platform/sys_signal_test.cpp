#include <gtest/gtest.h>

#include <csignal>

#include "platform/sys.h"

namespace {

// Each case runs in a child process of its own: the handlers end the process.
TEST(SysSignalDeathTest, TerminationSignalsAreHandledByTheMainThread) {
  // The handler only notes the signal; the shut-down runs when the main thread
  // looks, and ends the process with 1.
  EXPECT_EXIT(
      {
        Sys_InstallSignalHandlers();
        raise(SIGTERM);
        if (Sys_PendingSignal() != SIGTERM) exit(9);
        Sys_CheckSignals();
        exit(8);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        Sys_InstallSignalHandlers();
        raise(SIGHUP);
        Sys_CheckSignals();
        exit(8);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(SysSignalDeathTest, SecondSignalExitsAtOnce) {
  EXPECT_EXIT(
      {
        Sys_InstallSignalHandlers();
        raise(SIGTERM);
        raise(SIGINT);
        exit(8);
      },
      ::testing::ExitedWithCode(1), "DOUBLE SIGNAL FAULT: Received signal 2, exiting\\.\\.\\.");
  EXPECT_EXIT(
      {
        Sys_InstallSignalHandlers();
        raise(SIGTERM);
        raise(SIGSEGV);
        exit(8);
      },
      ::testing::ExitedWithCode(2), "DOUBLE SIGNAL FAULT: Received signal 11");
}

TEST(SysSignalDeathTest, CrashSignalsExitWithTwo) {
  for (int sig : {SIGSEGV, SIGILL, SIGFPE}) {
    EXPECT_EXIT(
        {
          Sys_InstallSignalHandlers();
          raise(sig);
          exit(8);
        },
        ::testing::ExitedWithCode(2), "Received signal " + std::to_string(sig));
  }
}

}  // namespace
