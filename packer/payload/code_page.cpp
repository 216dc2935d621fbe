#include "packer/payload/code_page.h"

#include <algorithm>

#include "packer/payload/code_page_refusals.h"
#include "packer/platform/code_page_conversion.h"

namespace sfxpack {

std::span<const unsigned> AcceptedCodePages()
{
    // ANSI: Thai, Japanese, Simplified Chinese, Korean, Traditional Chinese, then 1250-1258. OEM: the DOS
    // pages. Not 720 and 858, which glibc lacks, nor EBCDIC, Mac, ISO or IBM pages, on which the two systems
    // do not agree or that no Windows runs its ANSI calls in.
    static constexpr unsigned accepted[] = {
        874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258,
        437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869,
    };
    return accepted;
}

struct CodePage::Converter {
    explicit Converter(std::unique_ptr<CodePageConversion> taken) : conversion(std::move(taken)) {}
    std::unique_ptr<CodePageConversion> conversion;
    std::optional<std::string> Convert(std::string_view in, bool* incomplete = nullptr) const
    {
        return conversion->Convert(in, incomplete);
    }
};

std::optional<CodePage> CodePage::Open(unsigned number)
{
    std::span<const unsigned> accepted = AcceptedCodePages();
    // The list is grouped by kind, not sorted by number (874 stands before 437), so a binary
    // search would miss entries.
    if (std::find(accepted.begin(), accepted.end(), number) == accepted.end())
        return std::nullopt;
    std::unique_ptr<CodePageConversion> toAnsi = CodePageConversion::Open(number, Direction::ToCodePage);
    if (!toAnsi)
        return std::nullopt;
    std::unique_ptr<CodePageConversion> toUtf8 = CodePageConversion::Open(number, Direction::ToUtf8);
    if (!toUtf8)
        return std::nullopt;
    return CodePage(number, std::make_shared<Converter>(std::move(toAnsi)), std::make_shared<Converter>(std::move(toUtf8)));
}

CodePage::CodePage(unsigned number, std::shared_ptr<Converter> toAnsi, std::shared_ptr<Converter> toUtf8)
    : number_(number), toAnsi_(std::move(toAnsi)), toUtf8_(std::move(toUtf8))
{
    // A lead byte is one that, alone, is the start of a character that has not ended yet.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        // Bytes below 0x80 are not probed and keep the false they start with. In 932, 0x81 alone
        // is an unfinished character, so it counts as a lead byte. The member toUtf8_ is used
        // because the parameter has been moved from.
        bool incomplete = false;
        char single = static_cast<char>(byte);
        leadBytes_[byte] = (!toUtf8_->Convert(std::string_view(&single, 1), &incomplete) && incomplete) ||
                           IsWindowsOnlyLeadByte(number_, static_cast<unsigned char>(byte));
    }
}

std::optional<std::string> CodePage::Encode(const DecodedText& text) const
{
    for (char32_t character : text.characters) {
        if (IsRefusedCharacter(number_, character))
            return std::nullopt;
    }
    std::optional<std::string> bytes = toAnsi_->Convert(text.utf8);
    if (!bytes)
        return std::nullopt;
    std::optional<std::string> back = toUtf8_->Convert(*bytes);
    if (!back || *back != text.utf8)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> CodePage::Encode(std::string_view utf8) const
{
    std::optional<DecodedText> text = DecodeText(utf8);
    if (!text)
        return std::nullopt;
    return Encode(*text);
}

std::optional<std::string> CodePage::Decode(std::string_view bytes) const
{
    for (std::size_t at = 0; at < bytes.size();) {
        auto lead = static_cast<unsigned char>(bytes[at]);
        // In 932 the bytes 83 5C are looked up once as 0x835C, and 5C is not taken for a backslash
        // of its own. A lead byte at the very end is looked up alone and left to the conversion to
        // judge.
        bool pair = IsLeadByte(lead) && at + 1 < bytes.size();
        std::uint16_t sequence = pair ? static_cast<std::uint16_t>(lead << 8 | static_cast<unsigned char>(bytes[at + 1]))
                                      : lead;
        if (IsRefusedSequence(number_, sequence))
            return std::nullopt;
        at += pair ? 2 : 1;
    }
    return toUtf8_->Convert(bytes);
}

}  // namespace sfxpack
