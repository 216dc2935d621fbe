// sfxpack: turns a folder into a self-extracting setup bundle for 32-bit Windows, and inspects bundles.
#include <new>

#include "packer/cli/command_line.h"
#include "packer/cli/commands.h"
#include "packer/base/fault.h"
#include "packer/cli/usage_error.h"
#include "packer/base/interruption.h"
#include "packer/cli/console.h"
#include "packer/io/utf8.h"
#include "packer/platform/console.h"
#include "packer/platform/entry.h"
#include "packer/platform/interruption.h"
#include "packer/io/standard_output.h"

using namespace sfxpack;

namespace {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

int Usage(const std::string& message)
{
    WriteError("sfxpack: " + Printable(message) + "\nTry 'sfxpack --help' for more information.\n");
    return kExitUsage;
}

int Run(const CommandLine& line, Console& console)
{
    switch (line.command) {
    case Command::Help: PrintOut(HelpText()); return 0;
    case Command::Version: PrintOut(VersionText()); return 0;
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

int sfxpack::RunProgram(const std::vector<std::string>& arguments)
{
    WatchForInterruption();
    CommandLine line;
    try {
        line = ParseCommandLine(arguments);
    } catch (const UsageError& error) {
        return Usage(error.what());
    }
    Console console(!line.quiet && Console::StderrIsTerminal(), !line.quiet);
    int code = 0;
    try {
        code = Run(line, console);
        FinishStandardOutput();
    } catch (const Interrupted&) {
        // Everything the run made has been removed on the way here; the interruption is acted on below.
    } catch (const UsageError& error) {
        code = Usage(error.what());
    } catch (const Fault& fault) {
        code = kExitFault;
        // A fault that an interruption caused (a write cut short) is not worth a message: the interruption
        // speaks.
        if (NotedInterruption() == 0)
            console.Error(fault.subject(), fault.what());
    } catch (const std::bad_alloc&) {
        code = kExitFault;
        console.Error("out of memory");
    } catch (const std::exception& error) {
        code = kExitFault;
        console.Error(std::string("internal error: ") + error.what());
    }
    // An interruption that came too late to stop the work still ends the process by it, as the caller asked.
    if (NotedInterruption() != 0)
        EndAsInterrupted(NotedInterruption());
    return code;
}
