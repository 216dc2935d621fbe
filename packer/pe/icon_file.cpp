#include "packer/pe/icon_file.h"

#include <algorithm>
#include <optional>

#include "common/little_endian.h"

namespace sfxpack {

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kFileEntrySize = 16;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kClassicMaxPixels = 48;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG stores its numbers with the high byte first, unlike the icon directory and bitmap headers,
// which are little-endian.
std::uint32_t ReadBe32(const std::uint8_t* at)
{
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// 0 in a directory's width or height byte means 256.
std::uint32_t Pixels(std::uint8_t stored) { return stored == 0 ? 256 : stored; }

// Messages count images from 1, while the code's indexes start at 0.
std::string Which(std::size_t index) { return "image " + std::to_string(index + 1); }

// Returns the problem, or nothing when the image is sound. It also writes planes and bitCount into
// the image, which is why that is not const.
std::optional<std::string> CheckPng(IconImage& image, std::size_t index)
{
    const std::vector<std::uint8_t>& data = image.bytes;
    // The signature, then IHDR: length 13, "IHDR", width, height, bit depth, colour type.
    if (data.size() < 8 + 8 + 13 || !std::equal(data.begin() + 8, data.begin() + 12, "\0\0\0\x0D") ||
        !std::equal(data.begin() + 12, data.begin() + 16, "IHDR"))
        return Which(index) + " is a PNG image without an IHDR chunk";
    // IHDR's fields start at 16, after 8 bytes of signature, 4 of length and 4 of type.
    std::uint32_t width = ReadBe32(&data[16]);
    std::uint32_t height = ReadBe32(&data[20]);
    if (width != image.width || height != image.height)
        return Which(index) + ": the directory says " + std::to_string(image.width) + " x " +
               std::to_string(image.height) + " but the PNG image is " + std::to_string(width) + " x " +
               std::to_string(height);
    // The chunks must reach IEND inside the image, or the entry's size cuts it short.
    std::size_t at = 8;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes plus
    // the data. IHDR at 8 with length 13 puts the next chunk at 33. Each pass moves on by at least
    // 12, so the loop ends even on chunks of length 0. Checksums are not verified, and bytes after
    // IEND are accepted.
    while (true) {
        if (at + 12 > data.size())
            return Which(index) + ": the directory's size (" + std::to_string(data.size()) +
                   " bytes) ends inside the PNG image";
        std::uint32_t length = ReadBe32(&data[at]);
        // Compared by subtraction, which can't wrap because the test above has shown that at + 12
        // fits.
        if (length > data.size() - at - 12)
            return Which(index) + ": the directory's size (" + std::to_string(data.size()) +
                   " bytes) ends inside the PNG image";
        bool end = std::equal(data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                              data.begin() + static_cast<std::ptrdiff_t>(at + 8), "IEND");
        at += 12 + length;
        if (end)
            break;
    }
    // Windows picks among images of one size by their depth, so the group gives the PNG image's own, whatever
    // the .ico's directory says: bit depth times the channels of its colour type (RGBA 4, RGB 3, grey with
    // alpha 2; grey and palette 1).
    std::uint8_t depth = data[24], colorType = data[25];
    std::uint16_t channels = colorType == 6 ? 4 : colorType == 2 ? 3 : colorType == 4 ? 2 : 1;
    if (image.planes == 0)
        image.planes = 1;
    // An 8-bit RGBA image gives 8 * 4 = 32, an 8-bit palette image 8 * 1 = 8.
    image.bitCount = static_cast<std::uint16_t>(depth * channels);
    return std::nullopt;
}

std::optional<std::string> CheckBitmap(IconImage& image, std::size_t index)
{
    const std::vector<std::uint8_t>& data = image.bytes;
    if (data.size() < kBitmapInfoHeaderSize || ReadLe32(&data[0]) < kBitmapInfoHeaderSize)
        return Which(index) + " is neither PNG nor a bitmap with a BITMAPINFOHEADER";
    std::uint32_t headerSize = ReadLe32(&data[0]);
    auto width = static_cast<std::int32_t>(ReadLe32(&data[4]));
    auto doubledHeight = static_cast<std::int32_t>(ReadLe32(&data[8]));
    std::uint16_t planes = ReadLe16(&data[12]);
    std::uint16_t bitCount = ReadLe16(&data[14]);
    std::uint32_t compression = ReadLe32(&data[16]);
    std::uint32_t colorsUsed = ReadLe32(&data[32]);
    // An icon's bitmap is twice as high as the icon: the colour rows, then the transparency mask.
    if (width != static_cast<std::int64_t>(image.width) || doubledHeight != 2 * static_cast<std::int64_t>(image.height))
        return Which(index) + ": the directory says " + std::to_string(image.width) + " x " +
               std::to_string(image.height) + " but the bitmap header says " + std::to_string(width) + " x " +
               std::to_string(doubledHeight) + " (twice the icon's height is expected)";
    if (image.planes == 0)
        image.planes = planes;
    if (image.bitCount == 0)
        image.bitCount = bitCount;
    if (compression != kBiRgb && compression != kBiBitfields)
        return std::nullopt;  // its size is its own business
    if (bitCount == 0 || bitCount > 32)
        return Which(index) + ": the bitmap header gives " + std::to_string(bitCount) + " bits per pixel";
    std::uint64_t palette = colorsUsed != 0 ? colorsUsed : bitCount <= 8 ? 1u << bitCount : 0;
    std::uint64_t masks = compression == kBiBitfields && headerSize == kBitmapInfoHeaderSize ? 12 : 0;
    std::uint64_t colourStride = (std::uint64_t{image.width} * bitCount + 31) / 32 * 4;
    std::uint64_t maskStride = (std::uint64_t{image.width} + 31) / 32 * 4;
    // A 32-bit image draws by its alpha channel, and CreateIconFromResourceEx takes one whose mask is
    // missing (as favicon makers write it); an image of fewer bits needs its mask.
    if (bitCount == 32)
        maskStride = 0;
    std::uint64_t needed = headerSize + masks + 4 * palette + (colourStride + maskStride) * image.height;
    if (data.size() < needed)
        return Which(index) + ": the directory's size (" + std::to_string(data.size()) + " bytes) is less than the " +
               std::to_string(needed) + " bytes its bitmap header describes";
    return std::nullopt;
}

}  // namespace

bool IconFile::HasClassicImage() const
{
    return std::any_of(images.begin(), images.end(), [](const IconImage& image) {
        return !image.png && image.width <= kClassicMaxPixels && image.height <= kClassicMaxPixels;
    });
}

Result<IconFile> ParseIconFile(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kHeaderSize)
        return Problem{"truncated: " + std::to_string(bytes.size()) + " bytes are too few for an icon header"};
    if (ReadLe16(&bytes[0]) != 0 || ReadLe16(&bytes[2]) != kIconType)
        return Problem{"not an icon: the header does not start with 0 and type 1"};
    std::size_t count = ReadLe16(&bytes[4]);
    if (count == 0)
        return Problem{"holds no images"};
    // The directory of three images ends at 6 + 16 * 3 = 54, the lowest offset at which image data
    // may start.
    std::size_t directoryEnd = kHeaderSize + kFileEntrySize * count;
    if (bytes.size() < directoryEnd)
        return Problem{"truncated: its directory of " + std::to_string(count) + " images runs past the end"};

    // The directory first: every image inside the file and apart from the others, before any is read.
    struct Span {
        std::uint64_t start, end;  // [start, end) in the file
        std::size_t index;
    };
    // Kept in directory order, because the second pass looks up spans[i] for entry i; only the
    // copy is sorted.
    std::vector<Span> spans;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = &bytes[kHeaderSize + kFileEntrySize * i];
        std::uint32_t size = ReadLe32(entry + 8);
        std::uint32_t offset = ReadLe32(entry + 12);
        if (size == 0)
            return Problem{Which(i) + " has a size of 0"};
        // Widened before adding: offset and size are 32 bits each, and their sum could otherwise
        // wrap to a value inside the file.
        if (std::uint64_t{offset} + size > bytes.size())
            return Problem{Which(i) + " (" + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
                           ") lies beyond the file's end (" + std::to_string(bytes.size()) + " bytes)"};
        if (offset < directoryEnd)
            return Problem{Which(i) + " overlaps the icon's directory"};
        spans.push_back({offset, std::uint64_t{offset} + size, i});
    }
    // In order of their offsets, an image overlaps an earlier one exactly when it starts before the
    // furthest end so far: one pass after sorting, where comparing every pair would take quadratic time
    // (an .ico may list 65,535 images).
    std::vector<Span> byOffset = spans;
    std::sort(byOffset.begin(), byOffset.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    const Span* furthest = nullptr;
    for (const Span& span : byOffset) {
        // Spans are half-open, so an image that starts right where another ends is allowed. With
        // 100 to 300 and 200 to 250, 200 is below 300 and the pair is reported. The image later in
        // the directory is named first, whatever the order of the offsets.
        if (furthest && span.start < furthest->end)
            return Problem{Which(std::max(span.index, furthest->index)) + " overlaps " +
                           Which(std::min(span.index, furthest->index))};
        if (!furthest || span.end > furthest->end)
            furthest = &span;
    }

    IconFile icon;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = &bytes[kHeaderSize + kFileEntrySize * i];
        IconImage image;
        image.width = Pixels(entry[0]);
        image.height = Pixels(entry[1]);
        image.colorCount = entry[2];
        image.planes = ReadLe16(entry + 4);
        image.bitCount = ReadLe16(entry + 6);
        image.bytes.assign(bytes.begin() + spans[i].start, bytes.begin() + spans[i].end);
        // The length is tested first, since comparing the signature would read past an image
        // shorter than 8 bytes.
        image.png = image.bytes.size() >= 8 && std::equal(image.bytes.begin(), image.bytes.begin() + 8, kPngSignature);
        std::optional<std::string> problem = image.png ? CheckPng(image, i) : CheckBitmap(image, i);
        if (problem)
            return Problem{*problem};
        icon.images.push_back(std::move(image));
    }
    return icon;
}

std::vector<std::uint8_t> IconGroupResource(const IconFile& icon, std::uint16_t firstId)
{
    // The vector starts zeroed, which leaves the reserved word of the header and the reserved byte
    // of each entry at 0. Three images take 6 + 14 * 3 = 48 bytes.
    std::vector<std::uint8_t> group(kHeaderSize + kGroupEntrySize * icon.images.size());
    WriteLe16(&group[2], kIconType);
    WriteLe16(&group[4], static_cast<std::uint16_t>(icon.images.size()));
    for (std::size_t i = 0; i < icon.images.size(); ++i) {
        const IconImage& image = icon.images[i];
        std::uint8_t* entry = &group[kHeaderSize + kGroupEntrySize * i];
        entry[0] = static_cast<std::uint8_t>(image.width & 0xFF);  // 256 is stored as 0
        entry[1] = static_cast<std::uint8_t>(image.height & 0xFF);
        entry[2] = image.colorCount;
        WriteLe16(entry + 4, image.planes);
        WriteLe16(entry + 6, image.bitCount);
        WriteLe32(entry + 8, static_cast<std::uint32_t>(image.bytes.size()));
        // The id follows from the position, so the images must be stored in this same order: with
        // firstId 101 the third image is 103. It takes the place of the file offset that an .ico
        // entry has here, and is two bytes shorter.
        WriteLe16(entry + 12, static_cast<std::uint16_t>(firstId + i));
    }
    return group;
}

Result<std::vector<GroupMember>> ReadIconGroup(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kHeaderSize || ReadLe16(&bytes[2]) != kIconType)
        return Problem{"its icon group is not an icon directory"};
    std::size_t count = ReadLe16(&bytes[4]);
    // Only a group too short for its count is refused. Extra bytes at the end are ignored, and a
    // count of 0 gives an empty list.
    if (bytes.size() < kHeaderSize + kGroupEntrySize * count)
        return Problem{"its icon group is cut short"};
    std::vector<GroupMember> members;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = &bytes[kHeaderSize + kGroupEntrySize * i];
        members.push_back({ReadLe16(entry + 12), Pixels(entry[0]), Pixels(entry[1]), ReadLe16(entry + 6)});
    }
    return members;
}

std::optional<Finding<IconWarning>> IconFileWarning(const IconFile& icon, const std::string& path)
{
    if (icon.HasClassicImage())
        return std::nullopt;
    return Finding<IconWarning>{IconWarning::NoClassicImage, path,
                                "has no uncompressed image of 48 x 48 pixels or less; Windows 95 to XP cannot "
                                "draw PNG images and will show no icon"};
}

}  // namespace sfxpack
