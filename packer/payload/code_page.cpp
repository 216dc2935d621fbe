#include "packer/payload/code_page.h"

#include "packer/platform/code_page_conversion.h"

namespace sfxpack {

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
        bool incomplete = false;
        char single = static_cast<char>(byte);
        leadBytes_[byte] = !toUtf8_->Convert(std::string_view(&single, 1), &incomplete) && incomplete;
    }
}

std::optional<std::string> CodePage::Encode(std::string_view utf8) const
{
    std::optional<std::string> bytes = toAnsi_->Convert(utf8);
    if (!bytes)
        return std::nullopt;
    std::optional<std::string> back = toUtf8_->Convert(*bytes);
    if (!back || *back != utf8)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> CodePage::Decode(std::string_view bytes) const
{
    return toUtf8_->Convert(bytes);
}

}  // namespace sfxpack
