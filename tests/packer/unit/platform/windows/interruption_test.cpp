// Ctrl-C on Windows: the console's handler notes it as the exit code a shell shows for SIGINT.
#include <gtest/gtest.h>

#include <cstdlib>

#include "packer/platform/interruption.h"

using namespace sfxpack;

TEST(WindowsInterruption, CtrlC_IsNotedAsCtrlCAndEndsWithExitCode130)
{
    // A close event would be noted as 129, and its handler would hold the process for the clean-up.
    EXPECT_EXIT(
        {
            WatchForInterruption();
            DeliverCtrlC();
            std::_Exit(NotedInterruption());
        },
        ::testing::ExitedWithCode(130), "");
    EXPECT_EXIT(
        {
            WatchForInterruption();
            DeliverCtrlC();
            EndAsInterrupted(NotedInterruption());
        },
        ::testing::ExitedWithCode(130), "");
}
