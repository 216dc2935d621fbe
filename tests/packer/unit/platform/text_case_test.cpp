// Upper case as Windows' file systems match names, the same in both builds: Unicode's simple mappings,
// among them those that Windows' own table leaves out and the Windows build adds.
#include <gtest/gtest.h>

#include "packer/platform/text_case.h"

using namespace sfxpack;

TEST(UnicodeUpper, SimpleMappingsBeyondWindowsOwnTable_AreTheSameInBothBuilds)
{
    // Every letter whose mapping Windows' table lacks: the micro sign, the dotless i, the long s, the
    // title-case digraphs, the combining and symbol forms of Greek letters, the old Cyrillic forms.
    const std::pair<char32_t, char32_t> pairs[] = {
        {0x00B5, 0x039C}, {0x0131, 0x0049}, {0x017F, 0x0053}, {0x01C5, 0x01C4}, {0x01C8, 0x01C7}, {0x01CB, 0x01CA},
        {0x01F2, 0x01F1}, {0x0345, 0x0399}, {0x03C2, 0x03A3}, {0x03D0, 0x0392}, {0x03D1, 0x0398}, {0x03D5, 0x03A6},
        {0x03D6, 0x03A0}, {0x03F0, 0x039A}, {0x03F1, 0x03A1}, {0x03F5, 0x0395}, {0x1C80, 0x0412}, {0x1C81, 0x0414},
        {0x1C82, 0x041E}, {0x1C83, 0x0421}, {0x1C84, 0x0422}, {0x1C85, 0x0422}, {0x1C86, 0x042A}, {0x1C87, 0x0462},
        {0x1C88, 0xA64A}, {0x1E9B, 0x1E60}, {0x1FBE, 0x0399},
    };
    for (const auto& [lower, upper] : pairs)
        EXPECT_EQ(static_cast<unsigned>(UnicodeUpper(lower)), static_cast<unsigned>(upper))
            << "U+" << std::hex << static_cast<unsigned>(lower);
}

TEST(UnicodeUpper, OrdinaryLettersAndThoseWithoutUpperCase)
{
    const std::pair<char32_t, char32_t> pairs[] = {
        {U'a', U'A'}, {U'Z', U'Z'}, {0x00E9, 0x00C9}, {0x03B1, 0x0391}, {0x0434, 0x0414}, {0xFF41, 0xFF21},
        {0x10428, 0x10400},  // Deseret, beyond the Basic Multilingual Plane
        {0x00DF, 0x00DF},    // sharp s: its upper case is two letters, so it has no simple mapping
        {0x8868, 0x8868}, {U'1', U'1'}, {0x10FFFF, 0x10FFFF},
    };
    for (const auto& [lower, upper] : pairs)
        EXPECT_EQ(static_cast<unsigned>(UnicodeUpper(lower)), static_cast<unsigned>(upper))
            << "U+" << std::hex << static_cast<unsigned>(lower);
}
