/*
 * Builds a version resource from texts and reads a stored one back. Writing assembles a tree of
 * nodes in memory and serializes it depth first, patching each node's length once its children are
 * out. Reading works on the raw bytes: each node is checked against the end of its parent before
 * its value or children are used, and the strings return as UTF-8. Both directions align to 4
 * bytes from the resource's first byte, so a node's position has to be counted from there.
 */
#include "packer/pe/version_resource.h"

#include <charconv>

#include "common/little_endian.h"
#include "packer/io/utf8.h"

namespace sfxpack {

namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 0x00010000;
constexpr std::uint32_t kFixedFlagsMask = 0x3F;      // VS_FFI_FILEFLAGSMASK
constexpr std::uint32_t kOsWindows32 = 0x00000004;   // VOS__WINDOWS32
constexpr std::uint32_t kFileTypeApp = 0x00000001;   // VFT_APP
constexpr std::size_t kFixedSize = 52;
constexpr std::uint16_t kBinary = 0;
constexpr std::uint16_t kText = 1;
// The same language and code page pair as the translation value below, in hexadecimal digits.
// Programs build the table's key from the translation, so the two have to change together.
constexpr const char* kStringTableKey = "041104B0";  // Japanese, UTF-16
constexpr std::uint32_t kTranslation = 0x04B00411;   // language 0x0411 in the low word, code page 1200 above

std::u16string Utf16(const std::string& utf8)
{
    std::u16string out;
    // Text that DecodeUtf8 refuses comes out empty, without an error.
    for (char32_t c : DecodeUtf8(utf8).value_or(U"")) {
        if (c >= 0x10000) {
            // A code point above the 16-bit range becomes a surrogate pair: for U+1F600 the
            // remainder 0xF600 splits into 0x3D and 0x200, giving D83D DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string Utf8(const std::u16string& utf16)
{
    std::u32string points;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // A pair is joined only when both halves are there, and the increment skips the second
        // one. A lone half, which UTF-8 cannot carry, becomes U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        points.push_back(c);
    }
    return EncodeUtf8(points);
}

// One node of the version tree: wLength, wValueLength, wType, the key, then value and children, each
// starting on a 4-byte boundary. wValueLength counts WCHARs for text and bytes otherwise.
struct Node {
    std::u16string key;
    std::uint16_t type = kBinary;
    std::vector<std::uint8_t> value;
    std::uint16_t valueLength = 0;
    std::vector<Node> children;
};

void Pad(std::vector<std::uint8_t>& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

void Serialize(const Node& node, std::vector<std::uint8_t>& out)
{
    // Padding goes before the node, so it counts towards the parent's length and not towards that
    // of the preceding sibling.
    Pad(out);
    std::size_t start = out.size();
    out.resize(start + 6);
    WriteLe16(&out[start + 2], node.valueLength);
    WriteLe16(&out[start + 4], node.type);
    for (char16_t unit : node.key + u'\0') {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    if (!node.value.empty()) {
        Pad(out);
        out.insert(out.end(), node.value.begin(), node.value.end());
    }
    for (const Node& child : node.children)
        Serialize(child, out);
    // Known only now that the children are written. A text node with key "abc" and value "x" has 6
    // + 8 bytes of header and key, 2 of padding and 4 of value, so its length is 20.
    WriteLe16(&out[start], static_cast<std::uint16_t>(out.size() - start));
}

Node TextNode(const std::string& key, const std::string& value)
{
    Node node{Utf16(key), kText, {}, 0, {}};
    std::u16string text = Utf16(value) + u'\0';
    for (char16_t unit : text) {
        node.value.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        node.value.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // Counts units including the terminating zero, so an empty value has length 1.
    node.valueLength = static_cast<std::uint16_t>(text.size());
    return node;
}

std::pair<std::uint32_t, std::uint32_t> Packed(const std::optional<VersionNumber>& version)
{
    if (!version)
        return {0, 0};
    const auto& p = version->parts;
    return {std::uint32_t{p[0]} << 16 | p[1], std::uint32_t{p[2]} << 16 | p[3]};
}

std::string Dotted(std::uint32_t high, std::uint32_t low)
{
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
           std::to_string(low & 0xFFFF);
}

// Reading: a node at `at` in `bytes`, bounded by `end`.
struct ReadNode {
    std::size_t start = 0, end = 0, valueStart = 0, childrenStart = 0;
    std::uint16_t valueLength = 0, type = 0;
    std::u16string key;
};

// Returns nullopt when the header, key or value would run past the node's end or the node past
// `limit`. The positions in the result count from the start of `bytes`.
std::optional<ReadNode> ReadNodeAt(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t limit)
{
    if (at + 6 > limit)
        return std::nullopt;
    ReadNode node;
    node.start = at;
    std::size_t length = ReadLe16(&bytes[at]);
    node.valueLength = ReadLe16(&bytes[at + 2]);
    node.type = ReadLe16(&bytes[at + 4]);
    // The minimum of 6 also guarantees progress, as ChildrenOf would stay on the same spot with a
    // node of length 0.
    if (length < 6 || at + length > limit)
        return std::nullopt;
    node.end = at + length;
    std::size_t i = at + 6;
    while (true) {
        if (i + 2 > node.end)
            return std::nullopt;
        char16_t unit = static_cast<char16_t>(ReadLe16(&bytes[i]));
        i += 2;
        if (unit == 0)
            break;
        node.key.push_back(unit);
    }
    // Rounds up to a multiple of 4: a key that ends at 14 puts the value at 16.
    node.valueStart = (i + 3) / 4 * 4;
    std::size_t valueBytes = node.type == kText ? 2u * node.valueLength : node.valueLength;
    if (node.valueStart + valueBytes > node.end)
        return std::nullopt;
    node.childrenStart = (node.valueStart + valueBytes + 3) / 4 * 4;
    return node;
}

std::vector<ReadNode> ChildrenOf(std::span<const std::uint8_t> bytes, const ReadNode& parent)
{
    std::vector<ReadNode> children;
    std::size_t at = parent.childrenStart;
    while (at + 6 <= parent.end) {
        std::optional<ReadNode> child = ReadNodeAt(bytes, at, parent.end);
        // A damaged child ends the list, since its length cannot be relied on to find the next
        // one. The children before it are kept.
        if (!child)
            break;
        children.push_back(*child);
        at = (child->end + 3) / 4 * 4;
    }
    return children;
}

}  // namespace

std::optional<VersionNumber> ParseVersionNumber(const std::string& text)
{
    VersionNumber version;
    version.text = text;
    std::size_t part = 0, at = 0;
    while (true) {
        // Reached with four parts filled only after another dot, so "1.2.3.4.5" is refused here.
        // Fewer parts leave the rest at zero: "1.2" gives 1, 2, 0, 0.
        if (part == 4)
            return std::nullopt;
        std::size_t dot = text.find('.', at);
        std::string_view piece = std::string_view(text).substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        unsigned value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // The end check refuses trailing characters as in "2b", and the empty check covers "1..2"
        // and a final dot. Signs and spaces fail as well, because from_chars accepts neither for
        // an unsigned value.
        if (piece.empty() || error != std::errc() || end != piece.data() + piece.size() || value > 65535)
            return std::nullopt;
        version.parts[part++] = static_cast<std::uint16_t>(value);
        if (dot == std::string::npos)
            return version;
        at = dot + 1;
    }
}

std::vector<std::uint8_t> VersionResource(const VersionTexts& texts)
{
    Node root{u"VS_VERSION_INFO", kBinary, std::vector<std::uint8_t>(kFixedSize), kFixedSize, {}};
    auto [fileHigh, fileLow] = Packed(texts.fileVersion);
    auto [productHigh, productLow] = Packed(texts.productVersion);
    // Thirteen words fill the 52 bytes of the root's value. ReadVersionResource picks the versions
    // out by position, at bytes 8 to 23, so the order is fixed.
    const std::uint32_t fixed[13] = {kFixedSignature, kFixedStructVersion, fileHigh, fileLow, productHigh, productLow,
                                     kFixedFlagsMask, 0, kOsWindows32, kFileTypeApp, 0, 0, 0};
    for (std::size_t i = 0; i < 13; ++i)
        WriteLe32(&root.value[4 * i], fixed[i]);

    Node table{Utf16(kStringTableKey), kText, {}, 0, {}};
    for (const auto& [key, value] : texts.strings)
        table.children.push_back(TextNode(key, value));
    // The table is copied into its parent, so its strings must be complete before this line.
    root.children.push_back({u"StringFileInfo", kText, {}, 0, {table}});

    Node translation{u"Translation", kBinary, std::vector<std::uint8_t>(4), 4, {}};
    WriteLe32(translation.value.data(), kTranslation);
    root.children.push_back({u"VarFileInfo", kText, {}, 0, {translation}});

    std::vector<std::uint8_t> out;
    Serialize(root, out);
    return out;
}

Result<StoredVersion> ReadVersionResource(std::span<const std::uint8_t> bytes)
{
    std::optional<ReadNode> root = ReadNodeAt(bytes, 0, bytes.size());
    // The length is tested before the signature is read, which ensures that the fixed block's 52
    // bytes lie inside the node.
    if (!root || root->key != u"VS_VERSION_INFO" || root->valueLength < kFixedSize ||
        ReadLe32(&bytes[root->valueStart]) != kFixedSignature)
        return Problem{"its version resource is not a VS_VERSIONINFO with fixed file information"};
    StoredVersion stored;
    const std::uint8_t* fixed = &bytes[root->valueStart];
    stored.fileVersion = Dotted(ReadLe32(fixed + 8), ReadLe32(fixed + 12));
    stored.productVersion = Dotted(ReadLe32(fixed + 16), ReadLe32(fixed + 20));
    for (const ReadNode& block : ChildrenOf(bytes, *root)) {
        if (block.key != u"StringFileInfo")
            continue;
        // Strings from several language tables end up in one list, in stored order and without
        // their table's key, so a key can occur more than once.
        for (const ReadNode& table : ChildrenOf(bytes, block))
            for (const ReadNode& entry : ChildrenOf(bytes, table)) {
                std::u16string value;
                for (std::size_t i = 0; i < entry.valueLength; ++i) {
                    char16_t unit = static_cast<char16_t>(ReadLe16(&bytes[entry.valueStart + 2 * i]));
                    if (unit == 0)
                        break;
                    value.push_back(unit);
                }
                stored.strings.emplace_back(Utf8(entry.key), Utf8(value));
            }
    }
    return stored;
}

}  // namespace sfxpack
