// The version resource and its numbers, against what other implementations give.
#include <gtest/gtest.h>

#include <string>

#include "packer/pe/version_resource.h"

namespace sfxpack {
namespace {

TEST(ParseVersionNumber, TakesOneToFourNumbersUpTo65535)
{
    struct {
        const char* text;
        bool ok;
        std::array<std::uint16_t, 4> parts;
    } cases[] = {
        {"1", true, {1, 0, 0, 0}},           {"1.2.3.4", true, {1, 2, 3, 4}}, {"65535.0.65535", true, {65535, 0, 65535, 0}},
        {"", false, {}},                     {"1.2.3.4.5", false, {}},        {"65536", false, {}},
        {"1..2", false, {}},                 {"1.", false, {}},               {".1", false, {}},
        {"+1", false, {}},                   {"1.2a", false, {}},             {" 1", false, {}},
    };
    for (const auto& c : cases) {
        std::optional<VersionNumber> version = ParseVersionNumber(c.text);
        ASSERT_EQ(version.has_value(), c.ok) << "'" << c.text << "'";
        if (version) {
            EXPECT_EQ(version->parts, c.parts) << c.text;
        }
    }
}

TEST(VersionResource, ReadsBackAsWritten)
{
    VersionTexts texts;
    texts.fileVersion = ParseVersionNumber("1.2.3.4");
    texts.productVersion = ParseVersionNumber("7");
    texts.strings = {{"CompanyName", "株式会社 😀"}, {"FileVersion", "1.2.3.4"}, {"OriginalFilename", "a.exe"}};
    std::vector<std::uint8_t> bytes = VersionResource(texts);
    EXPECT_EQ(bytes.size() % 4, 0u) << "ends on its own 4-byte boundary";
    EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(bytes.size())) << "wLength covers the whole resource";
    Result<StoredVersion> stored = ReadVersionResource(bytes);
    ASSERT_TRUE(stored.ok()) << stored.problem();
    EXPECT_EQ(stored.value().fileVersion, "1.2.3.4");
    EXPECT_EQ(stored.value().productVersion, "7.0.0.0");
    EXPECT_EQ(stored.value().strings, texts.strings);
}

}  // namespace
}  // namespace sfxpack
