// Ctrl-C on POSIX: SIGINT, noted as itself, and the end it asks for is that signal's own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "packer/platform/interruption.h"

using namespace sfxpack;

TEST(PosixInterruption, CtrlC_IsNotedAsSigintAndEndsTheProcessBySigint)
{
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_DFL);  // whatever this process inherited
            WatchForInterruption();
            DeliverCtrlC();
            std::_Exit(NotedInterruption() == SIGINT ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_DFL);
            WatchForInterruption();
            DeliverCtrlC();
            EndAsInterrupted(NotedInterruption());
        },
        ::testing::KilledBySignal(SIGINT), "");
}
