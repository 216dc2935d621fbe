// What a manifest may be before any XML parser sees it. The two builds parse with different libraries
// (libxml2, XmlLite), whose own limits and leniencies differ at the edges: nesting near 256 levels, bytes
// after the end tag, XML 1.1. Deciding those here, on the bytes, gives both builds one verdict, and bounds
// the parsers' cost (their handling of many attributes is quadratic) by limits that real manifests, a few
// KB with a handful of levels and attributes, never come near.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sfxpack {

inline constexpr std::size_t kManifestSizeLimit = 1024 * 1024;
inline constexpr std::size_t kManifestDepthLimit = 64;
inline constexpr std::size_t kManifestAttributeLimit = 256;  // on one element, namespace declarations included
// Wine's XmlLite crashes on a comment of some 400,000 bytes; a manifest's comments are a line or two.
inline constexpr std::size_t kManifestCommentLimit = 64 * 1024;

// The most bytes a manifest may take as stored and still be within kManifestSizeLimit once decoded: UTF-16
// spends two bytes on each character of ASCII, and two more on its byte-order mark. A stored manifest larger
// than this is refused before it is read.
inline constexpr std::uint64_t kStoredManifestSizeLimit = 2 * std::uint64_t{kManifestSizeLimit} + 2;

// "line 1: it is N bytes long, more than ..." for a manifest of `size` bytes beyond kManifestSizeLimit.
std::string ManifestTooLong(std::uint64_t size);

// Nothing if the bytes are within the limits above, hold no zero byte and declare no XML version but 1.0;
// else "line N: what is wrong".
std::optional<std::string> ManifestLimitProblem(std::span<const std::uint8_t> bytes);

}  // namespace sfxpack
