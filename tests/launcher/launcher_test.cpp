/*
 * Resets the simulated Windows and the launcher globals before each test, and runs WinMain on a
 * command tail kept alive in tail_.
 */
#include "launcher_test.h"

#include "launcher/run.h"
#include "ui/progress.h"
#include "workarea/work_directory.h"

int LauncherRunTest::RunLauncher(const std::string& tail)
{
    tail_ = std::make_unique<ExactBytes>(tail + '\0');
    return WinMain(sim::ModuleHandle(), nullptr, tail_->text(), SW_SHOWDEFAULT);
}

void LauncherTest::SetUp()
{
    sim::Reset();
    Instance = nullptr;
    ProgressWindow = nullptr;
    SavedDirectory[0] = 0;
    TempPath[0] = 0;
    WorkDirectory[0] = 0;
}
