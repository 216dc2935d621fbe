#include "packer/platform/standard_output.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "packer/base/fault.h"
#include "packer/platform/system_error.h"
#include "packer/platform/interruption.h"
#include "packer/platform/windows/wide.h"

namespace sfxpack {

namespace {

const char* const kSubject = "standard output";
// UTF-16 units handed to the console at a time.
constexpr std::size_t kConsolePiece = 8192;

[[noreturn]] void Failed(DWORD error)
{
    // A reader that went away (`sfxpack list b.exe | more`, ended early) ends the run quietly. Windows says
    // ERROR_NO_DATA, or ERROR_BROKEN_PIPE; Wine, for a Unix pipe, ERROR_PIPE_NOT_CONNECTED.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED)
        NoteClosedPipe();
    StopIfInterrupted();
    throw Fault(kSubject, "cannot be written: " + SystemError(static_cast<int>(error)));
}

}  // namespace

void WriteStandardOutput(std::string_view text)
{
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        Failed(ERROR_INVALID_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // On a console, UTF-16, so that every name shows whatever the console's code page; in pieces, as
        // Windows 7's console refuses a write larger than its shared buffer (about 64 KiB).
        std::wstring wide = WideFromUtf8(text);
        for (std::size_t done = 0; done < wide.size();) {
            std::size_t piece = std::min<std::size_t>(wide.size() - done, kConsolePiece);
            if (done + piece < wide.size() && wide[done + piece - 1] >= 0xD800 && wide[done + piece - 1] < 0xDC00)
                --piece;  // a surrogate pair stays whole
            DWORD written = 0;
            if (!WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(piece), &written, nullptr))
                Failed(GetLastError());
            done += written;
        }
    } else {
        // Redirected, the UTF-8 bytes unchanged, as on Linux: no "\r" is added to a line.
        for (std::size_t done = 0; done < text.size();) {
            DWORD written = 0;
            if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr))
                Failed(GetLastError());
            done += written;
        }
    }
}

void CloseStandardOutput()
{
    // WriteFile reports a full disk at once: nothing stays buffered below this layer to fail later.
}

}  // namespace sfxpack
