// UTF-8 to code points and back, strictly: overlong forms, surrogates and bytes that begin nothing are
// refused, so a file name that is not UTF-8 is caught instead of being guessed at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sfxpack {

std::optional<std::u32string> DecodeUtf8(std::string_view text);
// Whether DecodeUtf8 would succeed, without building the code points.
bool IsUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

// Text known to be UTF-8, in both forms: decoded once, so that the rules that look at its characters and
// the conversions that take its bytes each use their own form without decoding it again.
struct DecodedText {
    std::string utf8;
    std::u32string characters;
};

// nullopt unless `utf8` is UTF-8.
std::optional<DecodedText> DecodeText(std::string_view utf8);

// The one form in which outside text (names from the disk, a bundle or the command line) reaches a
// terminal: control characters as \n, \t and the like or \xNN, and bytes that are not UTF-8 as \xNN, so
// that no name can send an escape sequence or split a message. Backslashes stay as they are, being the
// archive's separator: escaping twice changes nothing.
std::string Printable(std::string_view text);

}  // namespace sfxpack
