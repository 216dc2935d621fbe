// Backslashes in paths under a double-byte code page: in Shift-JIS the second byte of 表 (0x95 0x5C) is
// a backslash that separates nothing.
#include "launcher_test.h"

#include "common/dbcs_scan.h"
#include "workarea/work_directory.h"

#include <vector>

namespace {

// The indexes at which the scanner sees a separator.
std::vector<size_t> SeparatorsIn(std::string_view path)
{
    std::vector<size_t> separators;
    DbcsScanState state = SCAN_ORDINARY;
    for (size_t i = 0; i < path.size(); ++i) {
        BYTE byte = (BYTE)path[i];
        if (IsSeparatorAt(state, byte))
            separators.push_back(i);
        state = NextScanState(state, byte);
    }
    return separators;
}

struct SeparatorCase {
    UINT codePage;
    std::string path;
    std::vector<size_t> separators;
};

class SeparatorScan : public LauncherTest, public ::testing::WithParamInterface<SeparatorCase> {};

TEST_P(SeparatorScan, TrailBytesNeverSeparate)
{
    sim::SetCodePage(GetParam().codePage);
    EXPECT_EQ(SeparatorsIn(GetParam().path), GetParam().separators);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeparatorScan,
    ::testing::Values(
        // 表\x.txt: only the third byte separates under Shift-JIS; under 1252 0x95 is an ordinary byte.
        SeparatorCase{932, "\x95\\\\x.txt", {2}},
        SeparatorCase{1252, "\x95\\\\x.txt", {1, 2}},
        // A trail byte outside 0x5C does not disturb the next character: 0x81 0x40, then a real separator.
        SeparatorCase{932, "a\\\x81\x40\\b", {1, 4}},
        // Two double-byte characters in a row, each with a 0x5C trail byte.
        SeparatorCase{932, "\x95\\\x95\\\\c", {4}},
        SeparatorCase{932, "plain\\path\\", {5, 10}}));

struct BackslashCase {
    UINT codePage;
    std::string path;
    std::string expected;
};

class EnsureBackslash : public LauncherTest, public ::testing::WithParamInterface<BackslashCase> {};

TEST_P(EnsureBackslash, PathEndsInARealSeparatorAfterwards)
{
    const BackslashCase& c = GetParam();
    sim::SetCodePage(c.codePage);
    // Room for exactly one more byte than the string holds, as the callers guarantee.
    ExactBytes buffer(c.path + std::string(2, '\0'));

    EnsureTrailingBackslash(buffer.text());

    EXPECT_EQ(std::string(buffer.text()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnsureBackslash,
    ::testing::Values(
        BackslashCase{1252, "", ""},
        BackslashCase{1252, "\\", "\\"},
        BackslashCase{1252, "C:\\Temp\\", "C:\\Temp\\"},
        BackslashCase{1252, "C:\\Temp", "C:\\Temp\\"},
        BackslashCase{1252, "T", "T\\"},
        BackslashCase{1252, "C:\\\x95\\", "C:\\\x95\\"},            // 0x95 is no lead byte in 1252
        BackslashCase{932, "C:\\\x95\\", "C:\\\x95\\\\"},           // ends in 表: its 0x5C is no separator
        BackslashCase{932, "\x95\\", "\x95\\\\"},                  // the whole path is 表
        BackslashCase{932, "C:\\\x95\\\\", "C:\\\x95\\\\"},         // 表 and then a real backslash
        BackslashCase{932, "C:\\\x95\\\x95\\", "C:\\\x95\\\x95\\\\"},  // two of them
        BackslashCase{932, "C:\\\x81\x40", "C:\\\x81\x40\\"},       // a character whose trail byte is not 0x5C
        BackslashCase{932, "C:\\Temp\\", "C:\\Temp\\"}));

}  // namespace
