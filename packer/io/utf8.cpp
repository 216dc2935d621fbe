#include "packer/io/utf8.h"

#include <cstdio>

namespace sfxpack {

namespace {

// The length of the sequence that starts with `lead`, or 0 for a byte that starts none.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    // C0 and C1 could begin only overlong forms of ASCII, and leads from F5 up only values beyond
    // 10FFFF; 80 to BF continue a sequence and begin none.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes one code point at `at`; returns its length, or 0 if the bytes there are not UTF-8.
std::size_t DecodeOne(std::string_view text, std::size_t at, char32_t& out)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    int length = SequenceLength(lead);
    // `at` must lie within the text, so the subtraction cannot wrap. A sequence cut off by the end
    // counts as invalid.
    if (length == 0 || text.size() - at < static_cast<std::size_t>(length))
        return 0;
    if (length == 1) {
        out = lead;
        return 1;
    }
    // The shift leaves the lead's payload bits. E2 82 AC has length 3 and mask 0F: the value goes
    // from 2 to 82 and then 20AC, all in hex.
    char32_t value = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // Indexed by length: the smallest value that needs so many bytes. E0 9F BF decodes to 7FF,
    // below 800, and is refused as overlong.
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    out = value;
    return static_cast<std::size_t>(length);
}

}  // namespace

std::optional<std::u32string> DecodeUtf8(std::string_view text)
{
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        char32_t point = 0;
        std::size_t length = DecodeOne(text, at, point);
        if (length == 0)
            return std::nullopt;
        out.push_back(point);
        at += length;
    }
    return out;
}

std::optional<DecodedText> DecodeText(std::string_view utf8)
{
    std::optional<std::u32string> characters = DecodeUtf8(utf8);
    if (!characters)
        return std::nullopt;
    return DecodedText{std::string(utf8), std::move(*characters)};
}

bool IsUtf8(std::string_view text)
{
    char32_t point = 0;
    // A length of 0 leaves the function before the step is taken, so the loop moves forward each
    // time.
    for (std::size_t at = 0, length = 0; at < text.size(); at += length)
        if ((length = DecodeOne(text, at, point)) == 0)
            return false;
    return true;
}

std::string EncodeUtf8(std::u32string_view text)
{
    std::string out;
    for (char32_t point : text) {
        if (point < 0x80) {
            out.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            // Two bytes carry five and six bits: E9 becomes C3 A9. The longer forms add six bits
            // for each further byte.
            out.push_back(static_cast<char>(0xC0 | (point >> 6)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (point >> 12)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (point >> 18)));
            out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }
    return out;
}

std::string Printable(std::string_view text)
{
    // Indexed from '\a', which relies on codes 7 to 13 being consecutive in this order, as they
    // are in ASCII.
    static const char* const named[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        char32_t point = 0;
        std::size_t length = DecodeOne(text, at, point);
        if (length == 0 || point < 0x20 || (point >= 0x7F && point < 0xA0)) {
            // A C1 control is escaped byte by byte: its lead here, its second byte as one that begins nothing.
            auto byte = static_cast<unsigned char>(text[at]);
            if (byte >= '\a' && byte <= '\r') {
                out += named[byte - '\a'];
            } else {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                out += escaped;
            }
            // Moves one byte even after a broken sequence, so that valid text behind it still
            // shows: E2 followed by "A" gives "\xe2A".
            at += 1;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

}  // namespace sfxpack
