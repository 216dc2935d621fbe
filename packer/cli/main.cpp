// sfxpack: turns a folder into a self-extracting setup bundle for 32-bit Windows, and inspects bundles.
#include <cstdio>
#include <new>

#include "packer/cli/command_line.h"
#include "packer/cli/commands.h"
#include "packer/io/fault.h"
#include "packer/io/progress.h"
#include "packer/io/utf8.h"

using namespace sfxpack;

namespace {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

int Usage(const std::string& message)
{
    std::fprintf(stderr, "sfxpack: %s\nTry 'sfxpack --help' for more information.\n", Printable(message).c_str());
    return kExitUsage;
}

int Run(const CommandLine& line, Console& console)
{
    switch (line.command) {
    case Command::Help: std::fputs(HelpText().c_str(), stdout); return 0;
    case Command::Version: std::fputs(VersionText().c_str(), stdout); return 0;
    case Command::Create: return RunCreate(line, console);
    case Command::Embed: return RunEmbed(line, console);
    case Command::List: return RunList(line, console);
    case Command::Extract: return RunExtract(line, console);
    case Command::Verify: return RunVerify(line, console);
    case Command::Info: return RunInfo(line, console);
    }
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    CommandLine line;
    try {
        line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        return Usage(error.what());
    }
    Console console(!line.quiet && Console::StderrIsTerminal());
    try {
        return Run(line, console);
    } catch (const UsageError& error) {
        return Usage(error.what());
    } catch (const Fault& fault) {
        console.Error(fault.subject(), fault.what());
    } catch (const std::bad_alloc&) {
        console.Error("out of memory");
    } catch (const std::exception& error) {
        console.Error(std::string("internal error: ") + error.what());
    }
    return kExitFault;
}
