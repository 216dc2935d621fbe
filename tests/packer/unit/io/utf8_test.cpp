// UTF-8 read strictly: every form that is not the one shortest encoding of a scalar value is refused.
#include <gtest/gtest.h>

#include <cstdio>

#include "packer/io/utf8.h"

using namespace sfxpack;

namespace {

struct Utf8Case {
    const char* description;
    std::string bytes;
};

}  // namespace

TEST(DecodeUtf8, FormsThatAreNotUtf8_AreRefused)
{
    for (const Utf8Case& c : {
             Utf8Case{"the first high surrogate", "\xED\xA0\x80"},
             Utf8Case{"the last low surrogate", "\xED\xBF\xBF"},
             Utf8Case{"a surrogate pair encoded as two characters", "\xED\xA0\xBD\xED\xB8\x80"},
             Utf8Case{"an overlong NUL", "\xC0\x80"},
             Utf8Case{"an overlong slash in three bytes", "\xE0\x80\xAF"},
             Utf8Case{"an overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF"},
             Utf8Case{"past U+10FFFF", "\xF4\x90\x80\x80"},
             Utf8Case{"a continuation byte alone", "a\x80"},
             Utf8Case{"a sequence cut short", "\xE3\x81"},
             Utf8Case{"a lead byte followed by ASCII", "\xC3x"},
             Utf8Case{"a byte that begins nothing", "\xFF"},
         })
        EXPECT_FALSE(DecodeUtf8(c.bytes)) << c.description << " was accepted";
}

TEST(DecodeUtf8, ScalarValuesAtTheEdgesOfTheRefusedRanges_AreDecoded)
{
    for (const auto& [bytes, point] : std::vector<std::pair<std::string, char32_t>>{
             {"\x7F", 0x7F},
             {"\xC2\x80", 0x80},
             {"\xE0\xA0\x80", 0x800},
             {"\xED\x9F\xBF", 0xD7FF},  // just below the surrogates
             {"\xEE\x80\x80", 0xE000},  // just above them
             {"\xF0\x90\x80\x80", 0x10000},
             {"\xF4\x8F\xBF\xBF", 0x10FFFF},
         }) {
        std::optional<std::u32string> decoded = DecodeUtf8(bytes);
        ASSERT_TRUE(decoded) << "U+" << std::hex << static_cast<unsigned>(point) << " was refused";
        EXPECT_EQ(*decoded, std::u32string(1, point));
        EXPECT_EQ(EncodeUtf8(*decoded), bytes) << "the encoding must give the same bytes back";
    }
}

TEST(Printable, EveryControlCharacter_IsEscapedAndEverythingElseKept)
{
    // Each character of the classes, not one of each: a bound or a table that leaves out one lets it
    // through to the terminal.
    const char* named[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
    for (unsigned byte = 0; byte < 0x20; ++byte) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        const char text[] = {'a', static_cast<char>(byte), 'b', '\0'};
        std::string expected = std::string("a") + (byte >= 7 && byte <= 13 ? named[byte - 7] : hex) + "b";
        EXPECT_EQ(Printable(std::string_view(text, 3)), expected) << "control character 0x" << std::hex << byte;
    }
    EXPECT_EQ(Printable("a\x7F" "b"), "a\\x7fb") << "DEL";
    for (char32_t point = 0x80; point < 0xA0; ++point) {
        std::string bytes = EncodeUtf8(std::u32string(1, point));
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\x%02x\\x%02x", static_cast<unsigned char>(bytes[0]),
                      static_cast<unsigned char>(bytes[1]));
        EXPECT_EQ(Printable(bytes), hex) << "C1 control U+" << std::hex << static_cast<unsigned>(point);
    }
    for (std::string kept : {" ", "~", "\\", "\xC2\xA0", "\xE2\x80\xA8", "表", "\xF0\x9F\x98\x80"})
        EXPECT_EQ(Printable(kept), kept) << "not a control character, shown as it is";
}
