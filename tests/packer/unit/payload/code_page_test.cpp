// The code pages that both builds take, and the characters and bytes that both refuse because glibc's iconv
// and Windows convert them differently (examples from the measured table, packer/README.md).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "packer/payload/code_page.h"
#include "packer/cli/command_edge.h"

using namespace sfxpack;

namespace {

// One row for either direction of conversion. The reason in why is not compared with anything; it
// only explains the row when it fails.
struct NameCase {
    unsigned codePage;
    const char* text;  // UTF-8 for Encode, the stored bytes for Decode
    bool accepted;
    const char* why;
};

// Hands back a newly opened code page with each call, so no row depends on what an earlier row
// converted. A number that does not open is recorded as a failure with the number in the message.
CodePage Opened(unsigned number)
{
    std::optional<CodePage> codePage = CodePage::Open(number);
    EXPECT_TRUE(codePage) << "code page " << number << " does not open";
    return std::move(*codePage);
}

}  // namespace

TEST(CodePage, CharactersTheTwoSystemsConvertDifferently_AreRefusedAndTheirNeighboursKept)
{
    // Refused characters stand beside close neighbours that are kept, such as U+2550 and U+2551,
    // whose Windows codes F9F9 and F9F8 are adjacent. One refused character refuses the whole
    // text: "100%" fails because of its last character. In the rows with combining marks it is the
    // sequence that fails, because its bytes would come back as a single letter.
    const NameCase cases[] = {
        {950, "\u2550", false, "BOX DRAWINGS DOUBLE HORIZONTAL: iconv writes A2A4, Windows F9F9"},
        {950, "\u2551", true, "BOX DRAWINGS DOUBLE VERTICAL: F9F8 on both"},
        {864, "100%", false, "PERCENT SIGN: Windows writes 25, iconv has 25 for ARABIC PERCENT SIGN"},
        {864, "$", true, "DOLLAR SIGN: 24 on both"},
        {1258, "\u00C3", false, "A WITH TILDE: iconv writes A and a combining tilde, Windows refuses"},
        {1258, "\u00C2", true, "A WITH CIRCUMFLEX: C2 on both"},
        {1258, "a\u0301", false, "a and a combining acute: iconv reads the bytes back as one letter"},
        {1255, "\u05D0\u05B7", false, "ALEF and PATAH: iconv reads the bytes back as one letter"},
        {1252, "\u0081", false, "a C1 control that only Windows' 1252 maps"},
        {1252, "\u00E9", true, "e with acute: E9 on both"},
        {936, "\uE000", false, "a private-use character that only Windows maps, to AAA1"},
        {932, "\u00A5", false, "YEN SIGN: iconv writes 5C, which reads back as a backslash"},
        {932, "\u8868", true, "a kanji with 5C as trail byte"},
    };
    for (const NameCase& each : cases) {
        // Only acceptance is tested. The bytes themselves are named in the reasons and are not
        // compared here.
        std::optional<std::string> bytes = Opened(each.codePage).Encode(each.text);
        EXPECT_EQ(bytes.has_value(), each.accepted) << each.codePage << ": " << each.why;
    }
}

TEST(CodePage, StoredBytesTheTwoSystemsReadDifferently_AreRefusedAndTheirNeighboursKept)
{
    // The rules apply to characters, not to single bytes. 80 alone is refused in code page 932,
    // yet 81 80 is accepted because 80 is then the second half of a character. In code page 1258
    // the byte EC is refused both after a letter and alone.
    const NameCase cases[] = {
        {1258, "A\xEC", false, "iconv reads A with acute, Windows A and a combining acute"},
        {1258, "\xEC", false, "the combining acute alone: refused wherever it stands"},
        {1258, "A\xC2", true, "A and A with circumflex on both"},
        {864, "%", false, "iconv reads ARABIC PERCENT SIGN, Windows PERCENT SIGN"},
        {864, "$", true, "DOLLAR SIGN on both"},
        {950, "\xFA\x40", false, "Windows reads a private-use character, iconv nothing"},
        {950, "\xA4\x40", true, "U+4E00 on both"},
        {949, "\xC9\xA1", false, "Windows reads a private-use character, iconv nothing"},
        {932, "\x80", false, "Windows reads U+0080, iconv nothing"},
        {932, "\x81\x80", true, "DIVISION SIGN: 80 as a trail byte is not the refused byte 80"},
    };
    for (const NameCase& each : cases) {
        // A refusal is an empty optional for the entire input: the A before EC is not returned as
        // a partial result.
        std::optional<std::string> text = Opened(each.codePage).Decode(each.text);
        EXPECT_EQ(text.has_value(), each.accepted) << each.codePage << ": " << each.why;
    }
}

TEST(CodePage, LeadBytesThatOnlyWindowsHas_AreLeadBytesInBothBuilds)
{
    // The launcher splits names with IsDBCSLeadByte: the user-defined rows of 949 and 950 begin two-byte
    // characters there although iconv's tables have none.
    const std::pair<unsigned, unsigned char> leads[] = {{949, 0xC9}, {949, 0xFE}, {950, 0x81}, {950, 0xA0}, {950, 0xFA}};
    // If the packer took such a byte for a complete character, a 5C after it would look like a
    // separator to the packer but like a trail byte to the launcher, and the two would split the
    // same name differently.
    for (auto [number, byte] : leads)
        EXPECT_TRUE(Opened(number).IsLeadByte(byte)) << number << ": byte " << static_cast<int>(byte);
    // 80 lies just below 81, the first lead byte tested for 950, so this fixes the lower edge of
    // the range.
    EXPECT_FALSE(Opened(950).IsLeadByte(0x80)) << "950: 80 begins nothing on either system";
}

TEST(CodePage, OnlyTheAnsiAndOemCodePagesThatBothSystemsKnow_AreOpened)
{
    // Every number on the list of accepted code pages has to open. A number listed without a
    // working table behind it fails here.
    for (unsigned number : AcceptedCodePages())
        EXPECT_TRUE(CodePage::Open(number)) << "code page " << number;
    // UTF-8 and UTF-16, an EBCDIC page (1047), pages that glibc does not know by these numbers (720, 858,
    // 20127, 28591, 10000), and no code page at all.
    for (unsigned number : {65001u, 1200u, 1201u, 1047u, 720u, 858u, 20127u, 28591u, 10000u, 0u, 4242u})
        EXPECT_FALSE(CodePage::Open(number)) << "code page " << number << " is not one sfxpack takes";
}

TEST(CodePage, LeadBytes_MatchWindowsForShiftJisAndNoneForWestern)
{
    CodePage japanese = OpenCodePage(932), western = OpenCodePage(1252);
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end. All 256 values are compared, so a range that is one too wide or too narrow is
    // caught: 80, A0, DF and FD must not be lead bytes, while 81, 9F, E0 and FC must be.
    for (int byte = 0; byte < 256; ++byte) {
        bool windowsLead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        EXPECT_EQ(japanese.IsLeadByte(static_cast<unsigned char>(byte)), windowsLead) << "byte " << byte;
        EXPECT_FALSE(western.IsLeadByte(static_cast<unsigned char>(byte))) << "byte " << byte;
    }
}

TEST(CodePage, UnknownNumber_IsNotOpened)
{
    // An unknown number gives an empty optional and not an exception, so callers have to test the
    // result before they use it.
    EXPECT_FALSE(CodePage::Open(4242));
}
