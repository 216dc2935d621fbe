/* Stand-in installer for the benchmark bundles: it only has to exist and end with code 0, so that the
   bundles do the whole job (unpack, run setup.exe, wait, clean up) without adding time of their own. */
#include <windows.h>

void WINAPI Start(void)
{
    ExitProcess(0);
}
