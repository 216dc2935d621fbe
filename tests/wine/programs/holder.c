// Started by the stand-in installer with an inherited file handle: it keeps that file open after the
// installer has ended, until the test creates GOFILE (or a bound passes), then writes GOFILE.done.
//   holder.exe GOFILE
#include "report_file.h"

enum { HOLD_AT_MOST_MS = 120000 };

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show)
{
    (void)instance, (void)previous, (void)tail, (void)show;
    if (__argc < 2)
        return 2;
    BOOL told = WaitForFile(__argv[1], HOLD_AT_MOST_MS);
    char done[MAX_PATH + 8];
    snprintf(done, sizeof done, "%s.done", __argv[1]);
    TouchFile(done);
    return told ? 0 : 1;
}
