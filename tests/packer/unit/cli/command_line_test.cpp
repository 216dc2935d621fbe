// GNU-style command lines: what they mean, and what is refused as wrong usage.
#include <cctype>

#include <gtest/gtest.h>

#include "packer/cli/command_line.h"
#include "packer/cli/usage_error.h"

using namespace sfxpack;

namespace {

// Hands argument lists, without the program's name, to ParseCommandLine and checks the CommandLine
// it returns or the UsageError it throws. Parse serves the lines that must be accepted, and
// UsageErrorOf turns a refusal into its text. Most refusals are rows of a parameterised suite,
// each a line and a part of the message expected for it. The last test holds the parser's long
// option names against the help text.
CommandLine Parse(std::vector<std::string> arguments) { return ParseCommandLine(arguments); }

// Only a UsageError is caught; another exception passes through and fails the calling test.
// "(accepted)" contains none of the expected messages, so a line that is wrongly accepted fails
// the comparison and shows why.
std::string UsageErrorOf(std::vector<std::string> arguments)
{
    try {
        ParseCommandLine(arguments);
    } catch (const UsageError& error) {
        return error.what();
    }
    return "(accepted)";
}

}  // namespace

TEST(CommandLine, OptionsInEveryGnuSpelling_MeanTheSame)
{
    // The value may be a separate argument, follow -o directly or come after '=', options may
    // follow the operand, and a long name may be cut short, as "--out" is.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"create", "-o", "out.exe", "payload"},
             {"create", "payload", "-o", "out.exe"},
             {"create", "-oout.exe", "payload"},
             {"create", "--output=out.exe", "payload"},
             {"create", "--output", "out.exe", "payload"},
             {"create", "--out", "out.exe", "payload"},
         }) {
        CommandLine line = Parse(arguments);
        EXPECT_EQ(line.command, Command::Create);
        // arguments[1] is different in each of the six lines, so it tells which spelling failed.
        EXPECT_EQ(line.output, "out.exe") << arguments[1];
        EXPECT_EQ(line.operands, std::vector<std::string>{"payload"}) << arguments[1];
    }
}

TEST(CommandLine, EveryOption_IsTaken)
{
    // In "-qo" the q takes no value, so the o after it is read as an option too and takes the next
    // argument, b.exe.
    CommandLine line = Parse({"create", "-qo", "b.exe", "--stub=l.exe", "--codepage", "1252", "--keep-readonly", "p"});
    EXPECT_TRUE(line.quiet);
    EXPECT_EQ(line.output, "b.exe");
    EXPECT_EQ(line.stub, "l.exe");
    EXPECT_EQ(line.codePage, 1252u);
    EXPECT_TRUE(line.keepReadOnly);
    EXPECT_TRUE(Parse({"embed", "--no-check", "-o", "b.exe", "a.bin"}).noCheck);
    EXPECT_EQ(Parse({"list", "b.exe"}).codePage, 932u) << "932 unless told otherwise";
    CommandLine extract = Parse({"extract", "--codepage=1252", "b.exe", "dir"});
    // Operands keep their order, which tells the bundle from the folder.
    EXPECT_EQ(extract.operands, (std::vector<std::string>{"b.exe", "dir"}));
    EXPECT_EQ(Parse({"list", "b.exe"}).tempPathLength, 69u) << "69 unless told otherwise";
    EXPECT_EQ(Parse({"verify", "--temp-path-length=0", "b.exe"}).tempPathLength, 0u);
    // 249 is the longest path accepted; 250 is among the refusals below.
    EXPECT_EQ(Parse({"create", "--temp-path-length", "249", "-o", "b", "p"}).tempPathLength, 249u);
    EXPECT_TRUE(Parse({"verify", "--allow-no-checksum", "b.exe"}).allowNoChecksum);
    EXPECT_TRUE(Parse({"extract", "--ignore-checksum", "b.exe", "d"}).ignoreChecksum);
}

TEST(CommandLine, Dash_IsAnOrdinaryFileName)
{
    EXPECT_EQ(Parse({"list", "-"}).operands, std::vector<std::string>{"-"});
    // The first "-" is the value of -o, the second the operand.
    EXPECT_EQ(Parse({"create", "-o", "-", "-"}).output, "-");
}

TEST(CommandLine, DoubleDash_EndsTheOptions)
{
    // Without the "--" the leading dash would make "-payload" an option.
    CommandLine line = Parse({"create", "-o", "b.exe", "--", "-payload"});
    EXPECT_EQ(line.operands, std::vector<std::string>{"-payload"});
}

// After a command, --help or --version takes the command's place in the result. A line that begins
// with --version is stricter: the refusals below include one with an extra argument.
TEST(CommandLine, HelpAndVersion_WinOverEverythingElse)
{
    EXPECT_EQ(Parse({"--help"}).command, Command::Help);
    EXPECT_EQ(Parse({"-h"}).command, Command::Help);
    EXPECT_EQ(Parse({"--version"}).command, Command::Version);
    EXPECT_EQ(Parse({"create", "--help"}).command, Command::Help) << "no -o or operand needed for help";
    EXPECT_EQ(Parse({"verify", "--version"}).command, Command::Version);
}

struct WrongUsage {
    std::vector<std::string> arguments;
    // A part of the message, not the whole, so that the wording around it may change.
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WrongUsage. Without it a failing case would be printed as raw bytes instead of the command line.
void PrintTo(const WrongUsage& usage, std::ostream* out)
{
    *out << "sfxpack";
    for (const std::string& argument : usage.arguments)
        *out << ' ' << argument;
}

// Has no state of its own; it only fixes the parameter type that GetParam returns.
class CommandLineRefuses : public testing::TestWithParam<WrongUsage> {};

TEST_P(CommandLineRefuses, WrongUsage_WithAMessageThatSaysWhat)
{
    std::string message = UsageErrorOf(GetParam().arguments);
    EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
}

// Messages use an option's full name whatever was typed: "-o" is reported as '--output', and
// "--no" is completed to '--no-check' before it is found not to apply to create. Another option
// beginning with "no" could make that short form ambiguous and change this case. The temporary
// path of 250 bytes is one over the longest accepted, and 65001 is refused although it is a real
// code page number.
INSTANTIATE_TEST_SUITE_P(
    Usage, CommandLineRefuses,
    testing::Values(WrongUsage{{}, "no command given"},
                    WrongUsage{{"pack", "x"}, "unknown command 'pack'"},
                    WrongUsage{{"-o", "x", "create"}, "a command must come first"},
                    WrongUsage{{"create", "payload"}, "create needs -o BUNDLE.exe"},
                    WrongUsage{{"create", "-o", "b.exe"}, "create takes PAYLOAD_DIR, got 0 operands"},
                    WrongUsage{{"create", "-o", "b.exe", "p", "q"}, "got 2 operands"},
                    WrongUsage{{"extract", "b.exe"}, "extract takes BUNDLE.exe DIR, got 1 operand"},
                    WrongUsage{{"create", "-o"}, "'--output' needs a value"},
                    WrongUsage{{"create", "--frobnicate", "p"}, "unknown option '--frobnicate'"},
                    WrongUsage{{"create", "-x", "p"}, "unknown option '-x'"},
                    WrongUsage{{"list", "--keep-readonly", "b.exe"}, "'--keep-readonly' does not apply to list"},
                    WrongUsage{{"list", "-o", "x", "b.exe"}, "'--output' does not apply to list"},
                    WrongUsage{{"create", "--quiet=yes", "-o", "b", "p"}, "'--quiet' takes no value"},
                    WrongUsage{{"create", "--codepage=shift-jis", "-o", "b", "p"}, "not 'shift-jis'"},
                    WrongUsage{{"create", "--codepage=0", "-o", "b", "p"}, "Windows code page number"},
                    WrongUsage{{"create", "--no", "-o", "b", "p"}, "'--no-check' does not apply to create"},
                    WrongUsage{{"--version", "extra"}, "--version takes nothing after it, not 'extra'"},
                    WrongUsage{{"list", "--codepage", "65001", "b.exe"},
                               "65001 is UTF-8, which is not among the ANSI code pages the launcher runs under"},
                    WrongUsage{{"verify", "--temp-path-length", "250", "b.exe"}, "no room for a work directory"},
                    WrongUsage{{"verify", "--temp-path-length", "x", "b.exe"}, "takes a number of bytes"},
                    WrongUsage{{"list", "--allow-no-checksum", "b.exe"}, "does not apply to list"},
                    WrongUsage{{"verify", "--ignore-checksum", "b.exe"}, "does not apply to verify"}));

TEST(CommandLine, IdentityOptions_ReachTheBundleIdentity)
{
    // The level is given in capitals and --company twice, so that one line covers both the reading
    // in any case and the repeated option.
    CommandLine line = Parse({"embed", "-o", "b.exe", "--execution-level=REQUIREADMINISTRATOR", "--company", "A",
                              "--company=B", "--file-version", "1.2", "--icon", "i.ico", "archive.bin"});
    EXPECT_EQ(line.identity.levelChoice, BundleIdentity::Level::Given);
    EXPECT_EQ(line.identity.level, ExecutionLevel::RequireAdministrator) << "levels in any case, as Windows reads them";
    using Texts = std::vector<std::pair<std::string, std::string>>;
    // A repeated option replaces the earlier text instead of adding a second pair, and --company
    // is kept under the version resource's own key, CompanyName.
    EXPECT_EQ(line.identity.texts, (Texts{{"CompanyName", "B"}})) << "the last one given counts";
    ASSERT_TRUE(line.identity.fileVersion);
    EXPECT_EQ(line.identity.fileVersion->text, "1.2");
    EXPECT_EQ(line.identity.iconFile, "i.ico");
    // levelChoice is Auto without the option, None for "none" and Given for a named level, which
    // is then found in identity.level.
    EXPECT_EQ(Parse({"create", "-o", "b.exe", "p"}).identity.levelChoice, BundleIdentity::Level::Auto);
    EXPECT_EQ(Parse({"create", "--execution-level", "none", "-o", "b.exe", "p"}).identity.levelChoice,
              BundleIdentity::Level::None);
    EXPECT_TRUE(Parse({"info", "--json", "b.exe"}).json);
}

TEST(CommandLine, IdentityOptions_RefuseWhatCannotBeMeant)
{
    // Whole messages are compared here, so a change of wording must be made in this test too.
    EXPECT_EQ(UsageErrorOf({"info", "--icon", "i.ico", "b.exe"}), "option '--icon' does not apply to info");
    EXPECT_EQ(UsageErrorOf({"create", "--json", "-o", "b.exe", "p"}), "option '--json' does not apply to create");
    // "auto" is also what holds without the option, yet it is refused beside --manifest: what
    // counts is that the option was given, not its value.
    EXPECT_NE(UsageErrorOf({"create", "--manifest", "m.xml", "--execution-level", "auto", "-o", "b.exe", "p"})
                  .find("--manifest and --execution-level exclude each other"),
              std::string::npos);
    EXPECT_NE(UsageErrorOf({"create", "--execution-level", "admin", "-o", "b.exe", "p"}).find("--execution-level takes"),
              std::string::npos);
}

// The man page and the bash completion are checked against --help; this keeps --help itself complete.
TEST(CommandLine, HelpNamesEveryOptionTheParserKnows)
{
    std::string help = HelpText();
    for (const std::string& name : LongOptionNames()) {
        std::string spelled = "--" + name;
        // A whole option: "--copy" is not named by "--copyright".
        auto partOfLonger = [&](std::size_t at) {
            // A name at the very end of the help has no character after it; the space stands in,
            // so that it counts as whole.
            char next = at + spelled.size() < help.size() ? help[at + spelled.size()] : ' ';
            // isalnum is undefined for negative values, which a plain char may hold, hence the
            // cast.
            return std::isalnum(static_cast<unsigned char>(next)) || next == '-';
        };
        std::size_t at = help.find(spelled);
        // Passes over hits that only begin a longer option. Searching again from at + 1 makes sure
        // the loop moves on, and npos is tested first, so the lambda gets only real positions. at
        // ends as npos just when no whole spelling exists.
        while (at != std::string::npos && partOfLonger(at))
            at = help.find(spelled, at + 1);
        EXPECT_NE(at, std::string::npos) << spelled << " is an option of the parser but --help does not name it";
    }
}
