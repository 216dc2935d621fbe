// What a manifest's encoding asks of the XmlLite build beyond XmlLite itself: the declared encodings that
// Wine's XmlLite does not know (it knows UTF-8 and UTF-16 alone), and the check for text that is not UTF-8,
// which it reads on with replacement characters where libxml2 stops.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sfxpack {

// A document whose XML declaration names an encoding, turned into UTF-8 with the declaration saying so.
struct Converted {
    std::string declared;             // the encoding it names; empty if the declaration names none
    std::optional<unsigned> codePage;  // nothing if the name is not one of the encodings known here
    std::optional<std::string> utf8;  // nothing if the bytes are not text in that code page
};

Converted AsUtf8(std::span<const std::uint8_t> bytes);

// The first line that is not UTF-8 in a document read as UTF-8 (no UTF-16 byte-order mark, no NUL bytes,
// no other encoding declared). Nothing if every line is UTF-8 or the document is in another encoding.
std::optional<long> FirstLineNotUtf8(std::span<const std::uint8_t> bytes, const std::string& declaredEncoding);

}  // namespace sfxpack
