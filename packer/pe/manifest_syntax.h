// What makes a manifest not well-formed XML where the two builds' parsers judged differently: libxml2
// refuses these, Wine's XmlLite reads on, and Windows refuses the manifest and with it the program. Each
// class is decided here on the text, before either parser, so that both builds give one verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfxpack {

// Nothing if no rule below is broken, else "line N: not well-formed XML: what". The rules: every character
// is one XML 1.0 allows (no control characters but tab and line ends, no U+FFFE or U+FFFF), and so is
// every character reference; '&' begins a reference to a character or one of the five predefined
// entities; '<' stands in no attribute value; no "--" inside a comment, no "]]>" in text; no processing
// instruction but the declaration is named xml in any case; the prefixes xml and xmlns keep their own
// namespaces; and a document of 8-bit bytes does not declare UTF-16.
std::optional<std::string> ManifestSyntaxProblem(std::span<const std::uint8_t> bytes);

// A manifest as the checks and parsers read it: UTF-16 with its byte-order mark, as Windows and Wine's
// activation context read it, turned into UTF-8 with its declaration saying so; anything else as it is
// (without a byte-order mark the activation context reads 8-bit text). `problem` says why UTF-16 text
// cannot be decoded.
struct ManifestText {
    std::vector<std::uint8_t> bytes;
    bool wasUtf16 = false;
    std::optional<std::string> problem;
};
ManifestText ManifestAsUtf8(std::span<const std::uint8_t> bytes);

}  // namespace sfxpack
