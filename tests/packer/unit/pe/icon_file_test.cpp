// Icons as Windows 95 to XP can draw them.
#include <gtest/gtest.h>

#include "packer/pe/icon_file.h"

using namespace sfxpack;

namespace {

IconImage Image(std::uint32_t width, std::uint32_t height, bool png)
{
    IconImage image;
    image.width = width;
    image.height = height;
    image.png = png;
    return image;
}

struct ClassicCase {
    const char* description;
    std::vector<IconImage> images;
    bool classic;
};

}  // namespace

TEST(IconFile, HasClassicImage_OnlyWithAnUncompressedImageOf48PixelsOrLess)
{
    for (const ClassicCase& c : {
             ClassicCase{"48 x 48", {Image(48, 48, false)}, true},
             ClassicCase{"16 x 16 among larger ones", {Image(256, 256, true), Image(16, 16, false)}, true},
             ClassicCase{"49 x 49", {Image(49, 49, false)}, false},
             ClassicCase{"48 wide, 49 high", {Image(48, 49, false)}, false},
             ClassicCase{"49 wide, 48 high", {Image(49, 48, false)}, false},
             ClassicCase{"a PNG of 48 x 48", {Image(48, 48, true)}, false},
             ClassicCase{"only 256 x 256", {Image(256, 256, false)}, false},
         }) {
        IconFile icon;
        icon.images = c.images;
        EXPECT_EQ(icon.HasClassicImage(), c.classic) << c.description;
        std::optional<Finding<IconWarning>> warning = IconFileWarning(icon, "app.ico");
        EXPECT_EQ(warning.has_value(), !c.classic) << c.description << ": warned only where old Windows shows none";
        if (warning) {
            EXPECT_EQ(warning->kind, IconWarning::NoClassicImage);
            EXPECT_EQ(warning->subject, "app.ico") << "the warning names the icon file";
        }
    }
}
