// The command line: a command, then GNU-style options (long ones may be abbreviated and take their value
// as --name=VALUE or as the next argument; short ones may be bundled) and operands in any order, with
// "--" ending the options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packer/pe/execution_level.h"
#include "packer/pe/version_resource.h"
#include "packer/archive/work_directory_room.h"

namespace sfxpack {

// What create and embed put into a bundle besides the archive: its manifest, icon and version texts.
struct BundleIdentity {
    enum class Level { Auto, None, Given } levelChoice = Level::Auto;
    ExecutionLevel level = ExecutionLevel::AsInvoker;  // with Level::Given
    bool levelOptionGiven = false;
    std::optional<std::string> manifestFile;
    std::optional<std::string> iconFile;
    std::optional<VersionNumber> fileVersion;
    std::optional<VersionNumber> productVersion;
    // {version resource key, UTF-8 text} for --company, --description, --product-name, --copyright and
    // --original-filename, in the order given.
    std::vector<std::pair<std::string, std::string>> texts;
    bool AnyVersionOption() const { return fileVersion || productVersion || !texts.empty(); }
};

enum class Command { Create, Embed, List, Extract, Verify, Info, Help, Version };

struct CommandLine {
    Command command = Command::Help;
    std::string output;
    std::optional<std::string> stub;
    std::optional<std::string> depfile;  // create: the Make rule to write beside the bundle
    unsigned codePage = 932;
    bool force = false;
    bool keepReadOnly = false;
    bool noCheck = false;
    std::size_t tempPathLength = kDefaultTempPathLength;  // 0: no room rule
    bool allowNoChecksum = false;
    bool ignoreChecksum = false;
    bool quiet = false;
    bool json = false;
    BundleIdentity identity;
    std::vector<std::string> operands;
};

// A UsageError says what is wrong with the arguments (not counting the program name).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string HelpText();
std::string VersionText();
// The long name of every option the parser knows, without "--": what --help, the man page and the bash
// completion must all offer.
std::vector<std::string> LongOptionNames();

}  // namespace sfxpack
