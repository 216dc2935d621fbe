#include "packer/platform/system_error.h"

#include <windows.h>

#include "packer/platform/windows/wide.h"

namespace sfxpack {

std::string SystemError(int error)
{
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0)
        return "system error " + std::to_string(static_cast<unsigned long>(error));
    std::wstring message(text, length);
    LocalFree(text);
    // The system's sentences end in a period and a line break; the packer's messages go on after them.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' ||
                                message.back() == L'.'))
        message.pop_back();
    return Utf8FromWide(message);
}

}  // namespace sfxpack
