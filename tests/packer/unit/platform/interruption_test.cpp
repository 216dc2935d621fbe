// Ctrl-C is noted for the work to stop at its next step, and the process is left alive to clean up.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "packer/base/interruption.h"
#include "packer/platform/interruption.h"

using namespace sfxpack;

TEST(Interruption, CtrlC_IsTakenByTheHandlerSoThatTheWorkStopsAtItsNextStep)
{
    // In a child process, since a noted interruption stays noted. A handler that left the event to the
    // system's own would end the child at once, with no clean-up and another exit code.
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_DFL);  // whatever this process inherited
            WatchForInterruption();
            DeliverCtrlC();
            int stoppedWith = 0;
            try {
                StopIfInterrupted();
            } catch (const Interrupted& interruption) {
                stoppedWith = interruption.cause;
            }
            std::_Exit(stoppedWith != 0 && stoppedWith == NotedInterruption() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
