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

// The one form in which outside text (names from the disk, a bundle or the command line) reaches a
// terminal: control characters as \n, \t and the like or \xNN, and bytes that are not UTF-8 as \xNN, so
// that no name can send an escape sequence or split a message. Backslashes stay as they are, being the
// archive's separator: escaping twice changes nothing.
std::string Printable(std::string_view text);

}  // namespace sfxpack
