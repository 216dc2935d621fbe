// Icons as Windows 95 to XP can draw them.
#include <gtest/gtest.h>

#include "common/little_endian.h"
#include "packer/pe/icon_file.h"

using namespace sfxpack;

namespace {

// Checks which icons count as drawable by old Windows and which image layouts the .ico reader
// accepts. One test builds IconFile values in memory and holds HasClassicImage against
// IconFileWarning, so that the predicate and the warning cannot drift apart. The other writes a
// one-image .ico byte by byte and passes it to ParseIconFile, with the mask rows counted in or
// left out. The pixels stay zero, since only sizes and header fields matter here.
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
        // EXPECT_EQ does not end the test, so a warning that is wrongly absent gets here and must
        // not be dereferenced.
        if (warning) {
            EXPECT_EQ(warning->kind, IconWarning::NoClassicImage);
            EXPECT_EQ(warning->subject, "app.ico") << "the warning names the icon file";
        }
    }
}

namespace {

// An .ico of one image: `bitCount` bits, `width` square, with its mask rows when `mask`.
std::vector<std::uint8_t> OneImageIcon(std::uint32_t width, std::uint16_t bitCount, bool mask)
{
    // Bitmap rows are padded to 4 bytes. At 32 pixels a 32-bit row takes 128 bytes, a 24-bit row
    // 96, an 8-bit row 32 and a mask row 4.
    std::uint32_t colourRow = (width * bitCount + 31) / 32 * 4, maskRow = (width + 31) / 32 * 4;
    // Up to 8 bits the pixels are indices into a table of 4-byte colours: 4 << 8 gives 1024 bytes
    // for 256 colours.
    std::uint32_t palette = bitCount <= 8 ? 4u << bitCount : 0;
    std::uint32_t size = 40 + palette + (colourRow + (mask ? maskRow : 0)) * width;
    std::vector<std::uint8_t> bytes(6 + 16 + size, 0);
    WriteLe16(&bytes[2], 1);
    WriteLe16(&bytes[4], 1);
    bytes[6] = bytes[7] = static_cast<std::uint8_t>(width);
    WriteLe16(&bytes[10], 1);
    WriteLe16(&bytes[12], bitCount);
    WriteLe32(&bytes[14], size);
    WriteLe32(&bytes[18], 22);
    std::uint8_t* header = &bytes[22];
    WriteLe32(header, 40);
    WriteLe32(header + 4, width);
    // An icon's bitmap header counts the colour and mask rows together. The doubled height is
    // written without a mask too, so only the image's size shows that the mask is missing.
    WriteLe32(header + 8, 2 * width);
    WriteLe16(header + 12, 1);
    WriteLe16(header + 14, bitCount);
    return bytes;
}

}  // namespace

// As the system reads an image: a 32-bit one by its alpha, so its mask may be missing; others need theirs.
TEST(IconFile, ParseIconFile_TakesA32BitImageWithoutMaskOnly)
{
    struct MaskCase {
        const char* what;
        std::uint16_t bitCount;
        bool mask;
        bool taken;
    };
    for (const MaskCase& c : {MaskCase{"32-bit with its mask", 32, true, true},
                              MaskCase{"32-bit without a mask (a favicon's 4,136 bytes)", 32, false, true},
                              MaskCase{"24-bit without a mask", 24, false, false},
                              MaskCase{"8-bit without a mask", 8, false, false}}) {
        std::vector<std::uint8_t> bytes = OneImageIcon(32, c.bitCount, c.mask);
        Result<IconFile> icon = ParseIconFile(bytes);
        EXPECT_EQ(icon.ok(), c.taken) << c.what << ": " << (icon.ok() ? "taken" : icon.problem());
        if (c.bitCount == 32 && !c.mask) {
            // 40 bytes of header and 32 rows of 128 make 4136; the 22 before them are the
            // directory and its one entry.
            EXPECT_EQ(bytes.size(), 22u + 4136u) << "the favicon's size";
        }
    }
}
