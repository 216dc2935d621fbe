/*
 * Rewrites a document as UTF-8 when its XML declaration names an encoding from a fixed table, and
 * separately finds the first line that breaks UTF-8. AsUtf8 scans the raw bytes of the
 * declaration, looks up the code page, converts the whole document and then patches the name in
 * it. Its result fills in stage by stage, so the fields left empty tell how far it got.
 * FirstLineNotUtf8 shares no state with it and takes the declared name from its caller.
 */
#include "packer/platform/windows/manifest_encoding.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "packer/base/ascii_case.h"
#include "packer/platform/code_page_conversion.h"
#include "packer/platform/windows/wide.h"

namespace sfxpack {

namespace {

// The code pages of the encodings a manifest may declare, so that the document is read as libxml2 reads it.
std::optional<unsigned> CodePageNamed(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, unsigned>, 24> kCodePages = {{
        {"iso-8859-1", 28591}, {"latin1", 28591}, {"iso_8859-1", 28591}, {"iso-8859-2", 28592},
        {"iso-8859-3", 28593}, {"iso-8859-4", 28594}, {"iso-8859-5", 28595}, {"iso-8859-7", 28597},
        {"iso-8859-9", 28599}, {"iso-8859-15", 28605}, {"us-ascii", 20127}, {"ascii", 20127},
        {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
        {"windows-1254", 1254}, {"windows-1257", 1257}, {"shift_jis", 932}, {"euc-jp", 20932},
        {"gb2312", 936}, {"big5", 950}, {"euc-kr", 949}, {"koi8-r", 20866}}};
    for (const auto& [known, codePage] : kCodePages)
        if (EqualIgnoringAsciiCase(known, name))
            return codePage;
    return std::nullopt;
}

}  // namespace

Converted AsUtf8(std::span<const std::uint8_t> bytes)
{
    Converted converted;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t end = text.find("?>");
    if (!text.starts_with("<?xml") || end == std::string_view::npos)
        return converted;
    std::size_t at = text.substr(0, end).find("encoding");
    if (at == std::string_view::npos)
        return converted;
    at += 8;
    auto skipSpace = [&] { while (at < end && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at; };
    skipSpace();
    if (at >= end || text[at] != '=')
        return converted;
    ++at;
    skipSpace();
    if (at >= end || (text[at] != '"' && text[at] != '\''))
        return converted;
    // The closing quote must match the opening one and come before "?>". In <?xml version="1.0"
    // encoding="latin1"?> at is 29 and close is 36, which gives the six characters from 30.
    std::size_t close = text.find(text[at], at + 1);
    if (close == std::string_view::npos || close > end)
        return converted;
    converted.declared = std::string(text.substr(at + 1, close - at - 1));
    converted.codePage = CodePageNamed(converted.declared);
    // UTF-8 and UTF-16 are not in the table, so documents declaring them leave here with the name
    // set and no converted text.
    if (!converted.codePage)
        return converted;
    std::unique_ptr<CodePageConversion> conversion =
        CodePageConversion::Open(*converted.codePage, Direction::ToUtf8);
    if (!conversion)  // a code page this system does not have: its bytes cannot be read as text
        return converted;
    converted.utf8 = conversion->Convert(text);
    // The declaration is ASCII in all of these, so it stands at the same offsets in the UTF-8 text.
    if (converted.utf8)
        converted.utf8->replace(at + 1, close - at - 1, "UTF-8");
    return converted;
}

std::optional<long> FirstLineNotUtf8(std::span<const std::uint8_t> bytes, const std::string& declaredEncoding)
{
    bool utf16 = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
    // ASCII characters in UTF-16 carry a zero byte, so this also passes over UTF-16 text without a
    // byte-order mark.
    if (utf16 || (!declaredEncoding.empty() && !EqualIgnoringAsciiCase(declaredEncoding, "UTF-8")) ||
        std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
        return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    long line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        // Cutting at '\n' cannot split a valid UTF-8 sequence, as that byte never occurs inside
        // one; a sequence broken off by a line end counts against the line it began on.
        if (!ExactWideFromUtf8(text.substr(start, end - start)))
            return line;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace sfxpack
