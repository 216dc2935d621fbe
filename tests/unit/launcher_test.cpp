/*
 * Resets the simulated Windows and the launcher's global state before each LauncherTest test.
 */
#include "launcher_test.h"

#include "launcher/run.h"
#include "ui/progress.h"
#include "workarea/work_directory.h"

void LauncherTest::SetUp()
{
    sim::Reset();
    Instance = nullptr;
    ProgressWindow = nullptr;
    SavedDirectory[0] = 0;
    TempPath[0] = 0;
    WorkDirectory[0] = 0;
}
