#include "packer/cli/command_line.h"

#include <algorithm>
#include <charconv>

#include "packer/pe/embedded_stub.h"
#include "packer/cli/usage_error.h"
#include "packer/io/utf8.h"

namespace sfxpack {

namespace {

// The number lies below the 65535 limit of ParseCodePage, so it passes the range test there and
// needs a refusal of its own.
constexpr unsigned kUtf8CodePage = 65001;

enum class OptionId {
    Output, Force, Stub, CodePage, KeepReadOnly, NoCheck, Quiet, Help, Version, TempPathLength, AllowNoChecksum,
    IgnoreChecksum, Depfile, ExecutionLevel, Manifest, Icon, FileVersion, ProductVersion, VersionText, Json
};

// One row of the option table. Rows may share an id, as the five VersionText rows do; versionKey
// then tells them apart.
struct OptionDefinition {
    OptionId id;
    const char* longName;
    char shortName;  // 0 for none
    bool takesValue;
    std::vector<Command> commands;  // where it may appear
    const char* versionKey = nullptr;  // with OptionId::VersionText: the string it sets
};

// The table is built on the first call and lives until the program ends, so the references that
// FindLong and FindShort return stay valid. A new option needs a row here and a case in Apply or
// ApplyIdentity; without the case it would be accepted and then dropped by the default branch of
// ApplyIdentity.
const std::vector<OptionDefinition>& Options()
{
    using C = Command;
    const std::vector<Command> every = {C::Create, C::Embed, C::List, C::Extract, C::Verify, C::Info};
    const std::vector<Command> building = {C::Create, C::Embed};
    static const std::vector<OptionDefinition> options = {
        {OptionId::Output, "output", 'o', true, building},
        {OptionId::Force, "force", 'f', false, building},
        {OptionId::Stub, "stub", 0, true, building},
        {OptionId::CodePage, "codepage", 0, true, every},
        {OptionId::KeepReadOnly, "keep-readonly", 0, false, {C::Create}},
        {OptionId::Depfile, "depfile", 0, true, {C::Create}},
        {OptionId::NoCheck, "no-check", 0, false, {C::Embed}},
        {OptionId::Quiet, "quiet", 'q', false, every},
        {OptionId::Help, "help", 'h', false, every},
        {OptionId::Version, "version", 0, false, every},
        {OptionId::TempPathLength, "temp-path-length", 0, true, {C::Create, C::Embed, C::Verify}},
        {OptionId::AllowNoChecksum, "allow-no-checksum", 0, false, {C::Verify}},
        {OptionId::IgnoreChecksum, "ignore-checksum", 0, false, {C::Extract}},
        // What the bundle shows of itself: manifest, icon, version information; and info's form.
        {OptionId::ExecutionLevel, "execution-level", 0, true, building},
        {OptionId::Manifest, "manifest", 0, true, building},
        {OptionId::Icon, "icon", 0, true, building},
        {OptionId::FileVersion, "file-version", 0, true, building},
        {OptionId::ProductVersion, "product-version", 0, true, building},
        {OptionId::VersionText, "product-name", 0, true, building, "ProductName"},
        {OptionId::VersionText, "company", 0, true, building, "CompanyName"},
        {OptionId::VersionText, "description", 0, true, building, "FileDescription"},
        {OptionId::VersionText, "copyright", 0, true, building, "LegalCopyright"},
        {OptionId::VersionText, "original-filename", 0, true, building, "OriginalFilename"},
        {OptionId::Json, "json", 0, false, {C::Info}},
    };
    return options;
}

// `operands` is the exact number the command takes, not a minimum. `operandNames` serves only the
// message for a wrong count.
struct CommandDefinition {
    const char* name;
    Command command;
    std::size_t operands;
    const char* operandNames;
};

const CommandDefinition kCommands[] = {
    {"create", Command::Create, 1, "PAYLOAD_DIR"},
    {"embed", Command::Embed, 1, "ARCHIVE.bin"},
    {"list", Command::List, 1, "BUNDLE.exe"},
    {"extract", Command::Extract, 2, "BUNDLE.exe DIR"},
    {"verify", Command::Verify, 1, "BUNDLE.exe"},
    {"info", Command::Info, 1, "BUNDLE.exe"},
};

// The command must have a row in kCommands. Help and Version have none: for them the search would
// end past the table, and the dereference would be undefined. ParseCommandLine therefore sets
// those two only when no more lookups follow.
const CommandDefinition& DefinitionOf(Command command)
{
    return *std::find_if(std::begin(kCommands), std::end(kCommands),
                         [&](const CommandDefinition& definition) { return definition.command == command; });
}

// Finds a long option by its full name or by a beginning that fits just one: --dep gives depfile,
// while --f could be force or file-version and is refused. The search covers the options of all
// commands, so an abbreviation can be ambiguous because of an option this command does not take.
// Whether the option applies is left to Apply; the command here is only for the message.
const OptionDefinition& FindLong(const std::string& name, Command command)
{
    const OptionDefinition* match = nullptr;
    std::vector<std::string> candidates;
    for (const OptionDefinition& option : Options()) {
        std::string full = option.longName;
        // An exact name wins at once, so an option stays reachable even if a longer name begins
        // with it.
        if (full == name)
            return option;
        if (full.starts_with(name)) {
            match = &option;
            candidates.push_back("--" + full);
        }
    }
    if (candidates.size() > 1) {
        std::string list;
        for (const std::string& candidate : candidates)
            list += " " + candidate;
        throw UsageError("option '--" + name + "' is ambiguous; it could be" + list);
    }
    if (!match)
        throw UsageError(std::string("unknown option '--") + name + "' for " + DefinitionOf(command).name);
    return *match;
}

const OptionDefinition& FindShort(char name, Command command)
{
    // As with long names, an option of another command is found here too, and Apply then says that
    // it does not apply, which tells the user more than "unknown".
    for (const OptionDefinition& option : Options())
        if (option.shortName == name)
            return option;
    throw UsageError(std::string("unknown option '-") + name + "' for " + DefinitionOf(command).name);
}

unsigned ParseCodePage(const std::string& text)
{
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow comes back as an error, and the end test refuses trailing characters, as in 932x.
    // This checks only that the number could be a code page; OpenCodePage decides later whether
    // sfxpack knows it.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        throw UsageError("--codepage takes a Windows code page number such as 932 or 1252, not '" + text + "'");
    if (value == kUtf8CodePage)
        throw UsageError("--codepage 65001 is UTF-8, which is not among the ANSI code pages the launcher "
                         "runs under; give the target's, such as 932 or 1252");
    return value;
}

std::size_t ParseTempPathLength(const std::string& text)
{
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw UsageError("--temp-path-length takes a number of bytes such as 69, or 0 for no check, not '" + text + "'");
    // 0 means no check and has to pass. Another length that leaves no room is refused here once,
    // instead of later for each name in the payload.
    if (value != 0 && !RoomInWorkDirectory(value))
        throw UsageError("--temp-path-length " + text + " leaves the launcher no room for a work directory, so no "
                         "name could fit; give at most " + std::to_string(*LongestTempPathLeaving(1)));
    return value;
}

// Stores one manifest, icon or version option. When an option is repeated, the later value
// replaces the earlier one. Messages use the option's full name, even if it was abbreviated on the
// command line.
void ApplyIdentity(BundleIdentity& identity, const OptionDefinition& option, const std::string& value)
{
    std::string name = std::string("--") + option.longName;
    switch (option.id) {
    case OptionId::ExecutionLevel:
        // Auto is also the default of levelChoice, so this flag is the only trace that the option
        // was given. ParseCommandLine needs it to refuse `--execution-level auto` beside
        // --manifest.
        identity.levelOptionGiven = true;
        // These two words are choices of sfxpack and not levels a manifest can name, so they are
        // handled before the lookup of real levels.
        if (value == "auto" || value == "none") {
            identity.levelChoice = value == "auto" ? BundleIdentity::Level::Auto : BundleIdentity::Level::None;
        } else if (std::optional<ExecutionLevel> level = ExecutionLevelNamed(value)) {
            identity.levelChoice = BundleIdentity::Level::Given;
            identity.level = *level;
        } else {
            throw UsageError(name + " takes auto, asInvoker, highestAvailable, requireAdministrator or none, not '" +
                             Printable(value) + "'");
        }
        return;
    case OptionId::Manifest: identity.manifestFile = value; return;
    case OptionId::Icon: identity.iconFile = value; return;
    case OptionId::FileVersion:
    case OptionId::ProductVersion: {
        // Both version options share the parsing, and the id then selects the field. The field is
        // set only after the text has been accepted.
        std::optional<VersionNumber> version = ParseVersionNumber(value);
        if (!version)
            throw UsageError(name + " takes one to four dot-separated numbers from 0 to 65535, such as 1.2.0.7, not '" +
                             Printable(value) + "'");
        (option.id == OptionId::FileVersion ? identity.fileVersion : identity.productVersion) = version;
        return;
    }
    case OptionId::VersionText:
        if (!DecodeUtf8(value))
            throw UsageError(name + " must be UTF-8 text, not '" + Printable(value) + "'");
        if (value.empty())
            throw UsageError(name + " needs a text that is not empty");
        // Removing an earlier text for the same key lets the last one win and keeps each key in
        // the list once: --company=A --company=B leaves only CompanyName with B.
        std::erase_if(identity.texts, [&](const auto& text) { return text.first == option.versionKey; });
        identity.texts.emplace_back(option.versionKey, value);
        return;
    default: return;
    }
}

// Kept apart from CommandLine because line.command must go on naming the real command until the
// last option is read; the test in Apply and the messages rely on it.
struct Requests {
    bool help = false;
    bool version = false;
};

void Apply(CommandLine& line, Requests& requests, const OptionDefinition& option, const std::string& value)
{
    bool allowed = std::find(option.commands.begin(), option.commands.end(), line.command) != option.commands.end();
    if (!allowed)
        throw UsageError(std::string("option '--") + option.longName + "' does not apply to " + DefinitionOf(line.command).name);
    switch (option.id) {
    case OptionId::Output: line.output = value; break;
    case OptionId::Force: line.force = true; break;
    case OptionId::Stub: line.stub = value; break;
    case OptionId::CodePage: line.codePage = ParseCodePage(value); break;
    case OptionId::KeepReadOnly: line.keepReadOnly = true; break;
    case OptionId::Depfile:
        if (value.empty())
            throw UsageError("--depfile needs a file name");
        line.depfile = value;
        break;
    case OptionId::NoCheck: line.noCheck = true; break;
    case OptionId::Quiet: line.quiet = true; break;
    case OptionId::Help: requests.help = true; break;
    case OptionId::Version: requests.version = true; break;
    case OptionId::TempPathLength: line.tempPathLength = ParseTempPathLength(value); break;
    case OptionId::AllowNoChecksum: line.allowNoChecksum = true; break;
    case OptionId::IgnoreChecksum: line.ignoreChecksum = true; break;
    case OptionId::Json: line.json = true; break;
    default: ApplyIdentity(line.identity, option, value); break;
    }
}

}  // namespace

// Reads the arguments in one pass, left to right, and then checks the result as a whole. The first
// argument has to be the command or a request for help or the version; options cannot come before
// it.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    if (arguments.empty())
        throw UsageError("no command given");
    const std::string& first = arguments[0];
    // A new CommandLine already has the command Help, so it can go back untouched. What follows
    // the word is ignored here, while --version refuses further arguments.
    if (first == "--help" || first == "-h" || first == "help")
        return line;
    if (first == "--version") {
        if (arguments.size() > 1)
            throw UsageError("--version takes nothing after it, not '" + arguments[1] + "'");
        line.command = Command::Version;
        return line;
    }
    const CommandDefinition* definition = nullptr;
    for (const CommandDefinition& candidate : kCommands)
        if (first == candidate.name)
            definition = &candidate;
    // A leading dash suggests an option placed before the command, which gets advice on the order
    // instead of "unknown command".
    if (!definition)
        throw UsageError(first.starts_with("-") ? "a command must come first: create, embed, list, extract, verify or info"
                                                : "unknown command '" + first + "'");
    line.command = definition->command;

    Requests requests;
    bool optionsEnded = false;
    // The index is needed because valueFor moves it on when an option takes the next argument as
    // its value.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone dash is an operand, and so is everything after "--": in `create -o a.exe -- -x`
        // the folder is -x.
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            line.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Gives the option's value: the attached one if there is one, otherwise the next argument,
        // whatever it looks like, so `-o -f` names a file -f. Moving `i` on keeps the loop from
        // reading the value again as an operand or option. An attached value may be empty and
        // still counts as given, so --force= is refused.
        auto valueFor = [&](const OptionDefinition& option, std::optional<std::string> attached) -> std::string {
            if (!option.takesValue) {
                if (attached)
                    throw UsageError(std::string("option '--") + option.longName + "' takes no value");
                return {};
            }
            if (attached)
                return *attached;
            if (i + 1 >= arguments.size())
                throw UsageError(std::string("option '--") + option.longName + "' needs a value");
            return arguments[++i];
        };
        if (argument.starts_with("--")) {
            std::string body = argument.substr(2);
            // Only the first "=" splits, so --company=A=B sets the text A=B.
            std::size_t equals = body.find('=');
            std::optional<std::string> attached;
            if (equals != std::string::npos)
                attached = body.substr(equals + 1);
            // Without an "=", `equals` is npos, and substr then takes the whole body as the name.
            const OptionDefinition& option = FindLong(body.substr(0, equals), line.command);
            Apply(line, requests, option, valueFor(option, attached));
        } else {
            // Short options are read letter by letter: `-qfo a.exe` sets quiet and force and then
            // takes a.exe as the output, and `-oa.exe` carries the value itself.
            for (std::size_t c = 1; c < argument.size(); ++c) {
                const OptionDefinition& option = FindShort(argument[c], line.command);
                std::optional<std::string> attached;
                if (option.takesValue && c + 1 < argument.size())
                    attached = argument.substr(c + 1);
                Apply(line, requests, option, valueFor(option, attached));
                // The rest of the argument was the value; reading on would take its letters for
                // options.
                if (option.takesValue)
                    break;
            }
        }
    }
    // Decided before the checks below, so `create --help` works without a folder or -o. Wrong
    // options have already thrown by then, wherever they stood. Help wins if both were asked for.
    if (requests.help || requests.version) {
        line.command = requests.help ? Command::Help : Command::Version;
        return line;
    }

    if (line.operands.size() != definition->operands)
        throw UsageError(std::string(definition->name) + " takes " + definition->operandNames + ", got " +
                         std::to_string(line.operands.size()) + " operand" + (line.operands.size() == 1 ? "" : "s"));
    // An empty output is how a missing -o shows, so -o with an empty value is refused in the same
    // way.
    if ((line.command == Command::Create || line.command == Command::Embed) && line.output.empty())
        throw UsageError(std::string(definition->name) + " needs -o BUNDLE.exe");
    // The depfile goes in place after the bundle, so with one name for both it would replace the
    // bundle just written.
    if (line.depfile && *line.depfile == line.output)
        throw UsageError("--depfile and -o name the same file");
    if (line.identity.manifestFile && line.identity.levelOptionGiven)
        throw UsageError("--manifest and --execution-level exclude each other: the manifest names its own level");
    return line;
}

std::string HelpText()
{
    std::string stub = HasEmbeddedStub() ? "the launcher.exe it was built with (" +
                                               std::to_string(EmbeddedStub().size()) + " bytes)"
                                         : "no launcher (built without one: --stub is required)";
    return "Usage: sfxpack COMMAND [OPTION]... OPERAND...\n"
           "Makes and inspects self-extracting setup bundles for 32-bit Windows.\n"
           "\n"
           "  sfxpack create -o BUNDLE.exe [--force] [--stub launcher.exe] [--codepage N] [--keep-readonly]\n"
           "                 [--temp-path-length N] [--depfile FILE] [IDENTITY]... PAYLOAD_DIR\n"
           "      pack every regular file below PAYLOAD_DIR into a copy of the launcher\n"
           "  sfxpack embed -o BUNDLE.exe [--force] [--stub launcher.exe] [--codepage N] [--no-check]\n"
           "                [--temp-path-length N] [IDENTITY]... ARCHIVE.bin\n"
           "      put an archive made by another tool into the launcher, after checking it\n"
           "  sfxpack list [--codepage N] BUNDLE.exe\n"
           "      one line per entry: size, attributes (RHSA), last-write time in UTC, name\n"
           "  sfxpack extract [--codepage N] [--ignore-checksum] BUNDLE.exe DIR\n"
           "      unpack into DIR, a new or empty folder\n"
           "  sfxpack verify [--codepage N] [--allow-no-checksum] [--temp-path-length N] BUNDLE.exe\n"
           "      check the PE image and every entry of the archive\n"
           "  sfxpack info [--codepage N] [--json] BUNDLE.exe\n"
           "      what a bundle carries and shows: digest, sizes, entries, execution level, icon, version\n"
           "\n"
           "Options:\n"
           "  -o, --output=FILE   the bundle to write (made beside it under a temporary name first)\n"
           "  -f, --force         replace an output file that is not a program or a bundle, or a depfile that\n"
           "                      is not one\n"
           "      --stub=FILE     the launcher to build on, instead of the one carried inside sfxpack\n"
           "      --codepage=N    the Windows ANSI code page of the names (default 932; 1252 and others)\n"
           "      --keep-readonly mark files without write permission read-only (the launcher's clean-up\n"
           "                      then leaves them, and their folders, in its work directory)\n"
           "      --depfile=FILE  create: also write FILE, a Make rule that Ninja reads too: the bundle\n"
           "                      depends on every file it was made from and every payload folder\n"
           "                      (written only with the bundle, and like it complete or not at all)\n"
           "      --no-check      embed the archive even if it is malformed (for testing the launcher)\n"
           "      --temp-path-length=N  the %TEMP% length (with its backslash) that names of a bundle with\n"
           "                      a setup.exe must fit below (default 69; 0: no check)\n"
           "      --allow-no-checksum  verify: accept a checksum of 0 (bundles of other producers)\n"
           "      --ignore-checksum    extract: unpack even if the checksum is 0 or does not match\n"
           "  -q, --quiet         no progress or summary, only warnings and errors\n"
           "      --json          info: one JSON object instead of lines of text, names escaped as in\n"
           "                      the text form; version_strings lists every stored version string\n"
           "  -h, --help          show this help\n"
           "      --version       show the version\n"
           "\n"
           "IDENTITY options of create and embed (a bundle given as --stub keeps what is not given):\n"
           "      --execution-level=LEVEL  the manifest's requested level: auto (the default: what the\n"
           "                      payload's setup.exe will need), asInvoker, highestAvailable,\n"
           "                      requireAdministrator, or none for no manifest\n"
           "      --manifest=FILE the maker's own manifest instead (checked; not with --execution-level)\n"
           "      --icon=FILE.ico the icon Explorer shows for the bundle\n"
           "      --file-version=N.N.N.N, --product-version=N.N.N.N   one to four numbers, 0 to 65535\n"
           "      --product-name=TEXT, --company=TEXT, --description=TEXT, --copyright=TEXT,\n"
           "      --original-filename=NAME (default: the bundle's file name)   version texts, UTF-8\n"
           "\n"
           "SOURCE_DATE_EPOCH, when set, caps the stored file times and sets the PE time stamp, so the same\n"
           "input gives the same bundle byte for byte.\n"
           "A --depfile names paths as given on the command line. Both Ninja and Make read in them letters,\n"
           "digits, bytes above 0x7F and + , / _ . ~ ( ) { } @ ] ! - \\ as they are, and a blank, # $ :\n"
           "escaped; any other character (' \" & * ; < > ? ^ ` | = % [, a control character), a backslash\n"
           "before a blank, # $ : or at a path's end, a ':' at its end, a ')' at its end after a '(' (but\n"
           "a folder is written as FOLDER/. then) and a '~' at its start cannot be written for both:\n"
           "create then names the path and writes nothing.\n"
           "A FILE of '-' is a file of that name, not standard input or output.\n"
           "Exit status: 0 on success, 1 on a fault in the input, 2 on wrong usage.\n"
           "This sfxpack carries " + stub + ".\n";
}

std::vector<std::string> LongOptionNames()
{
    // Taken from the parser's own table and in its order, so a new row shows up here without
    // further work.
    std::vector<std::string> names;
    for (const OptionDefinition& option : Options())
        names.push_back(option.longName);
    return names;
}

std::string VersionText()
{
    // The three parts are joined at compile time, so SFXPACK_VERSION has to be a string literal.
    return "sfxpack " SFXPACK_VERSION "\n";
}

}  // namespace sfxpack
