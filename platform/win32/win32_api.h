// The real Win32 API, from the cross toolchain's own headers.
#ifndef PLATFORM_WIN32_API_H
#define PLATFORM_WIN32_API_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Windows 95 and NT 3.51 check cb against the ANSI record's size of 68 bytes.
static_assert(sizeof(STARTUPINFOA) == 68, "STARTUPINFOA must be the 68-byte record");

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

#endif
