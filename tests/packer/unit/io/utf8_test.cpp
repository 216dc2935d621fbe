// UTF-8 read strictly: every form that is not the one shortest encoding of a scalar value is refused.
#include <gtest/gtest.h>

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
