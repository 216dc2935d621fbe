// A Windows ANSI code page, through iconv: the bytes that archive names are stored in.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sfxpack {

class CodePage {
public:
    // The code page by its Windows number (932, 1252, ...); nullopt if iconv does not know it.
    static std::optional<CodePage> Open(unsigned number);

    unsigned Number() const { return number_; }
    // UTF-8 to the code page; nullopt unless every character converts and converts back unchanged, so a
    // best-fit substitute (such as U+00A5 becoming a backslash) never slips in.
    std::optional<std::string> Encode(std::string_view utf8) const;
    // The code page to UTF-8; nullopt for bytes that are not valid text in it.
    std::optional<std::string> Decode(std::string_view bytes) const;
    // Whether `byte` begins a double-byte character, as IsDBCSLeadByte answers under this code page.
    bool IsLeadByte(unsigned char byte) const { return leadBytes_[byte]; }

private:
    struct Converter;
    CodePage(unsigned number, std::shared_ptr<Converter> toAnsi, std::shared_ptr<Converter> toUtf8);

    unsigned number_ = 0;
    std::shared_ptr<Converter> toAnsi_;
    std::shared_ptr<Converter> toUtf8_;
    std::array<bool, 256> leadBytes_{};
};

}  // namespace sfxpack
