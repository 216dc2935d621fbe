#include "packer/platform/entry.h"

#include <windows.h>

#include "packer/platform/console.h"
#include "packer/platform/windows/wide.h"

namespace {

// Exit code for a command line that cannot reach the packer, as for any other wrong use.
constexpr int kExitUsage = 2;

}  // namespace

// Windows hands the command line over in UTF-16; it becomes UTF-8 here, once, for everything above.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::optional<std::string> utf8 = sfxpack::ExactUtf8FromWide(argv[i]);
        if (!utf8) {
            // An unpaired surrogate has no UTF-8 form: no file of that name could be named on again.
            sfxpack::WriteError("sfxpack: argument " + std::to_string(i) + " is not valid Unicode\n"
                                "Try 'sfxpack --help' for more information.\n");
            return kExitUsage;
        }
        arguments.push_back(std::move(*utf8));
    }
    return sfxpack::RunProgram(arguments);
}
