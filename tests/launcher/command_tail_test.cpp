// The command tail: what is left of the process command line once the program's name and the blanks
// and control bytes after it have been passed over.
#include "launcher_test.h"

#include "launcher/command_tail.h"

namespace {

// One command line and the tail expected from it. The code page belongs to the case because it
// decides which bytes are lead bytes, and so whether a quote after one closes the name.
struct TailCase {
    const char* description;
    UINT codePage;
    std::string commandLine;
    std::string tail;
};

// GoogleTest finds this by argument-dependent lookup and prints the description, not the raw bytes
// of the struct, when a case fails.
void PrintTo(const TailCase& c, std::ostream* os)
{
    *os << c.description;
}

class CommandTail : public LauncherTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(CommandTail, TailIsTheRestOfTheLineAfterNameAndBlanks)
{
    const TailCase& c = GetParam();
    sim::SetCodePage(c.codePage);
    // Exactly sized, so a scan past the terminator is reported by the address sanitizer.
    ExactBytes line = ExactString(c.commandLine);

    LPSTR tail = DeriveCommandTail(line.text());

    // The conversion copies up to the terminator, so blanks kept at the end of the tail count in
    // the comparison.
    EXPECT_EQ(std::string(tail), c.tail);
    // The tail is the end of the command line itself, not a copy.
    EXPECT_EQ(tail, line.text() + c.commandLine.size() - c.tail.size()) << "the tail must point into the line";
}

// The literal with \x1F is cut in two because D is a hex digit and would be read as part of the
// escape. Under 932 the scan takes 0x95 and the quote after it as a pair, so the name runs on to
// the quote behind x.exe and T is left; under 1252 that first quote already closes the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTail,
    ::testing::Values(
        TailCase{"empty line", 1252, "", ""},
        TailCase{"quoted name alone", 1252, "\"C:\\Downloads\\bundle.exe\"", ""},
        TailCase{"quoted name with blanks, then a directory", 1252, "\"C:\\My Files\\bundle.exe\" D:\\Target",
                 "D:\\Target"},
        TailCase{"directory right after the closing quote", 1252, "\"bundle.exe\"D:\\Target", "D:\\Target"},
        TailCase{"unclosed quote takes the whole line", 1252, "\"C:\\My Files\\bundle.exe D:\\Target", ""},
        TailCase{"unquoted name, then a directory", 1252, "bundle.exe D:\\Target", "D:\\Target"},
        TailCase{"unquoted name ends at a tab", 1252, "bundle.exe\tD:\\Target", "D:\\Target"},
        TailCase{"unquoted name ends at any control byte", 1252, "bundle.exe\x1F" "D:\\Target", "D:\\Target"},
        TailCase{"name alone followed by blanks", 1252, "bundle.exe    ", ""},
        TailCase{"name followed by tabs, line ends and control bytes", 1252, "\"bundle.exe\" \t\r\n\x01\x1F", ""},
        TailCase{"blanks and control bytes before the tail are passed over", 1252,
                 "bundle.exe \x01\x02\t  D:\\Target", "D:\\Target"},
        TailCase{"blanks inside and at the end of the tail stay", 1252, "bundle.exe D:\\My Target  ",
                 "D:\\My Target  "},
        TailCase{"quotes around the directory stay", 1252, "bundle.exe \"D:\\Quoted\"", "\"D:\\Quoted\""},
        TailCase{"a line starting with a blank has an empty name", 1252, " bundle.exe X", "bundle.exe X"},
        TailCase{"bytes above 0x7F belong to an unquoted name", 1252, "caf\xE9.exe X", "X"},
        TailCase{"a tail may start with a byte above 0x7F", 1252, "bundle.exe \xE9t\xE9", "\xE9t\xE9"},
        TailCase{"932: a quote after a lead byte does not end the name", 932, "\"\x95\"x.exe\" T", "T"},
        TailCase{"1252: the same quote ends the name", 1252, "\"\x95\"x.exe\" T", "x.exe\" T"},
        TailCase{"932: a lead byte last inside an open quote ends the scan", 932, "\"bundle\x95", ""},
        TailCase{"932: an unquoted name makes no lead-byte test", 932, "bundle\x95 X", "X"}));

using CommandTailRule = LauncherTest;

// 0x95 and 0x81 are both lead bytes under 932, so a lead-byte test made while passing over this
// name would be counted. The scan can do without one here: it stops at a blank or control byte,
// and those lie below the range of Shift-JIS trail bytes, which starts at 0x40.
TEST_F(CommandTailRule, UnquotedName_AsksNoLeadByteQuestions)
{
    sim::SetCodePage(932);
    ExactBytes line = ExactString("bundle\x95\x81 D:\\T");

    DeriveCommandTail(line.text());

    EXPECT_EQ(sim::CountCalls("IsDBCSLeadByte"), 0u);
}

}  // namespace
