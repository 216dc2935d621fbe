#include "packer/platform/entry.h"

#include <windows.h>

#include "packer/platform/console.h"

namespace {

// Exit code for a command line that cannot reach the packer, as for any other wrong use.
constexpr int kExitUsage = 2;

}  // namespace

// Windows hands the command line over in UTF-16; it becomes UTF-8 here, once, for everything above.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::wstring_view argument = argv[i];
        int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument.data(),
                                       static_cast<int>(argument.size()), nullptr, 0, nullptr, nullptr);
        if (size == 0 && !argument.empty()) {
            // An unpaired surrogate has no UTF-8 form: no file of that name could be named on again.
            sfxpack::WriteError("sfxpack: argument " + std::to_string(i) + " is not valid Unicode\n"
                                "Try 'sfxpack --help' for more information.\n");
            return kExitUsage;
        }
        std::string utf8(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument.data(), static_cast<int>(argument.size()),
                            utf8.data(), size, nullptr, nullptr);
        arguments.push_back(std::move(utf8));
    }
    return sfxpack::RunProgram(arguments);
}
