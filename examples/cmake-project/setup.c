/* The example's installer: shows greeting.txt, which the bundle unpacked beside it. With GREETER_REPORT
   set to a file name it writes the greeting there instead, for a test that has no one to press OK. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    char greeting[512];
    char report[MAX_PATH];
    DWORD length = 0;
    DWORD reportLength;
    HANDLE file;
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;

    file = CreateFileA("greeting.txt", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    if (!ReadFile(file, greeting, sizeof greeting - 1, &length, NULL))
        length = 0;
    CloseHandle(file);
    greeting[length] = '\0';

    /* 0: not set; sizeof report or more: too long to be a file name here. */
    reportLength = GetEnvironmentVariableA("GREETER_REPORT", report, sizeof report);
    if (reportLength != 0 && reportLength < sizeof report) {
        DWORD written = 0;
        file = CreateFileA(report, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (file == INVALID_HANDLE_VALUE)
            return 3;
        WriteFile(file, greeting, length, &written, NULL);
        CloseHandle(file);
        return written == length ? 0 : 3;
    }
    MessageBoxA(NULL, greeting, "Greeter", MB_OK | MB_ICONINFORMATION);
    return 0;
}
