// Imports what the launcher imports, KERNEL32 and USER32, without the C runtime, and ends at its first
// instruction. The DLLs the system maps for it are those it loads for any such program before the
// program's own code runs, which no call the program makes can influence.
#include <windows.h>

void WINAPI ImportsOnlyStartup(void)
{
    // Read through the import table, so that the linker keeps USER32 among the imports.
    volatile FARPROC keepUser32 = (FARPROC)IsWindow;
    (void)keepUser32;
    ExitProcess(0);
}
