// UTF-8 to code points and back, strictly: overlong forms, surrogates and bytes that begin nothing are
// refused, so a file name that is not UTF-8 is caught instead of being guessed at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sfxpack {

std::optional<std::u32string> DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

// For messages: the text with control characters and bytes that are not UTF-8 shown as \xNN, so that no
// name can disturb a terminal.
std::string Printable(std::string_view text);

}  // namespace sfxpack
