#include "packer/platform/console.h"

#include <windows.h>

#include "packer/platform/windows/wide.h"

namespace sfxpack {

namespace {

HANDLE StandardError() { return GetStdHandle(STD_ERROR_HANDLE); }

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool StandardErrorIsTerminal() { return IsConsole(StandardError()); }

void WriteError(std::string_view text)
{
    HANDLE handle = StandardError();
    if (IsConsole(handle)) {
        // The console shows UTF-16 whatever its code page; UTF-8 bytes would show as the ANSI page reads them.
        std::wstring wide = WideFromUtf8(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // Redirected: the bytes unchanged, as on Linux. Nothing is left to report a failure to.
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

void DrawProgressLine(std::string_view line)
{
    ClearProgressLine();
    WriteError(line);
}

void ClearProgressLine()
{
    // Windows 7's console knows no escape sequences: the row is blanked through the console's own calls.
    HANDLE handle = StandardError();
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (!GetConsoleScreenBufferInfo(handle, &screen)) {
        WriteError("\r");
        return;
    }
    COORD start{0, screen.dwCursorPosition.Y};
    DWORD blanked = 0;
    FillConsoleOutputCharacterW(handle, L' ', static_cast<DWORD>(screen.dwSize.X), start, &blanked);
    SetConsoleCursorPosition(handle, start);
}

}  // namespace sfxpack
