// A Windows ANSI (or OEM) code page, through the system's conversion: the bytes that archive names are stored in.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "packer/io/utf8.h"

namespace sfxpack {

// The code pages sfxpack takes: Windows' ANSI and OEM code pages that both glibc's iconv and Windows know.
// Any other number is refused by both builds alike, as the two systems know different sets beyond these.
std::span<const unsigned> AcceptedCodePages();

class CodePage {
public:
    // The code page by its Windows number (932, 1252, ...); nullopt unless it is accepted and the system knows it.
    static std::optional<CodePage> Open(unsigned number);

    unsigned Number() const { return number_; }
    // UTF-8 to the code page; nullopt unless every character converts and converts back unchanged, so a
    // best-fit substitute (such as U+00A5 becoming a backslash) never slips in, and none that the other
    // build's system would convert differently.
    std::optional<std::string> Encode(const DecodedText& text) const;
    // The same for text not decoded yet; nullopt also when it is not UTF-8.
    std::optional<std::string> Encode(std::string_view utf8) const;
    // The code page to UTF-8; nullopt for bytes that are not valid text in it, or that the other build's
    // system would read as other text.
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
