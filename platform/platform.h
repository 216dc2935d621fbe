// The one header through which the launcher reaches the Win32 API. The build puts either platform/win32
// (the real system, through the cross toolchain's <windows.h>) or platform/host (the simulated Windows of
// the unit tests) on the include path; both provide win32_api.h, so no product file needs to know which.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include "win32_api.h"

#endif
