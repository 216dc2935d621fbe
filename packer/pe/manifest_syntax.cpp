#include "packer/pe/manifest_syntax.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/little_endian.h"
#include "packer/base/ascii_case.h"
#include "packer/io/utf8.h"

namespace sfxpack {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

bool IsXmlChar(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Hex(std::uint32_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = value > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
        text.push_back(kDigits[(value >> shift) & 0xF]);
    return "U+" + text;
}

// The encoding the XML declaration at the start names, or empty.
std::string_view DeclaredEncoding(std::string_view text, std::size_t* valueAt = nullptr)
{
    if (!text.starts_with("<?xml") || text.size() < 6 || !IsSpace(text[5]))
        return {};
    std::string_view declaration = text.substr(0, text.find("?>"));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    at += 8;
    while (at < declaration.size() && IsSpace(declaration[at]))
        ++at;
    if (at >= declaration.size() || declaration[at] != '=')
        return {};
    ++at;
    while (at < declaration.size() && IsSpace(declaration[at]))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos)
        return {};
    if (valueAt)
        *valueAt = at + 1;
    return declaration.substr(at + 1, close - at - 1);
}

bool NamesUtf16(std::string_view encoding)
{
    for (std::string_view name : {"UTF-16", "UTF-16LE", "UTF-16BE", "UCS-2", "ISO-10646-UCS-2", "UNICODE"})
        if (EqualIgnoringAsciiCase(encoding, name))
            return true;
    return false;
}

class SyntaxWalk {
public:
    explicit SyntaxWalk(std::string_view text) : text_(text)
    {
        std::string_view encoding = DeclaredEncoding(text);
        utf8_ = encoding.empty() || EqualIgnoringAsciiCase(encoding, "UTF-8");
    }

    std::optional<std::string> Problem()
    {
        std::string_view encoding = DeclaredEncoding(text_);
        if (NamesUtf16(encoding))
            return Refuse("its declaration names the encoding " + Printable(encoding) +
                          ", but its bytes are 8-bit text without a UTF-16 byte-order mark");
        while (at_ < text_.size() && !problem_) {
            if (text_.compare(at_, 9, "<!DOCTYPE") == 0)
                return std::nullopt;  // both parsers refuse a document type declaration, with their own words
            if (text_[at_] == '<')
                Markup();
            else if (text_[at_] == '&')
                Reference();
            else if (text_.compare(at_, 3, "]]>") == 0)
                Refuse("\"]]>\" stands in text");
            else
                Character();
        }
        return problem_;
    }

private:
    std::optional<std::string> Refuse(const std::string& what)
    {
        if (!problem_)
            problem_ = "line " + std::to_string(line_) + ": not well-formed XML: " + what;
        return problem_;
    }

    // One character of text, checked and passed.
    void Character()
    {
        auto byte = static_cast<unsigned char>(text_[at_]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            Refuse("it holds the control character " + Hex(byte) + ", which no XML document may");
            return;
        }
        // U+FFFE and U+FFFF, EF BF BE and EF BF BF in UTF-8; other bytes are the encoding checks' business.
        if (utf8_ && byte == 0xEF && text_.compare(at_ + 1, 1, "\xBF") == 0 && at_ + 2 < text_.size() &&
            (static_cast<unsigned char>(text_[at_ + 2]) & 0xFE) == 0xBE) {
            Refuse("it holds " + Hex(0xFFFE | (static_cast<unsigned char>(text_[at_ + 2]) & 1)) +
                   ", which is no XML character");
            return;
        }
        if (byte == '\n')
            ++line_;
        ++at_;
    }

    // Characters up to `end`, which must come; then past it.
    void Through(std::string_view end, const char* what)
    {
        while (at_ < text_.size() && !problem_ && text_.compare(at_, end.size(), end) != 0)
            Character();
        if (at_ >= text_.size())
            Refuse(std::string(what) + " is not closed");
        at_ += end.size();
    }

    void Reference()
    {
        std::size_t semicolon = text_.find(';', at_);
        std::string_view body = semicolon == std::string_view::npos ? std::string_view{} : text_.substr(at_ + 1, semicolon - at_ - 1);
        // Appended rather than "&" + ...: g++ 12 at -O3 reports a false overlap (-Wrestrict) in the latter.
        std::string reference = "&";
        reference += Printable(body.substr(0, 32));
        if (body.starts_with("#")) {
            bool hex = body.starts_with("#x");
            std::string_view digits = body.substr(hex ? 2 : 1);
            std::uint64_t value = 0;
            bool ok = !digits.empty() && digits.size() <= 8;
            for (char c : digits) {
                int digit = c >= '0' && c <= '9' ? c - '0'
                            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : -1;
                ok = ok && digit >= 0;
                value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit < 0 ? 0 : digit);
            }
            if (!ok)
                Refuse("\"" + reference + "\" is no character reference");
            else if (value > 0x10FFFF || !IsXmlChar(static_cast<std::uint32_t>(value)))
                Refuse(reference + "; refers to " + Hex(static_cast<std::uint32_t>(value)) +
                       ", which is no XML character");
        } else {
            static constexpr std::array<std::string_view, 5> kPredefined = {"amp", "lt", "gt", "quot", "apos"};
            bool isName = !body.empty() && body.find_first_of(" \t\r\n<&\"'") == std::string_view::npos;
            if (!isName)
                Refuse("an '&' begins no reference (a literal one is written &amp;)");
            else if (std::find(kPredefined.begin(), kPredefined.end(), body) == kPredefined.end())
                Refuse("the entity " + reference + "; is not defined");
        }
        if (!problem_)
            at_ = semicolon + 1;
    }

    void Markup()
    {
        std::string_view rest = text_.substr(at_);
        if (rest.starts_with("<!--")) {
            at_ += 4;
            std::size_t start = at_;
            Through("-->", "a comment");
            if (!problem_) {
                std::string_view body = text_.substr(start, at_ - 3 - start);
                if (body.find("--") != std::string_view::npos || body.ends_with("-"))
                    Refuse("\"--\" stands inside a comment");
            }
        } else if (rest.starts_with("<![CDATA[")) {
            at_ += 9;
            Through("]]>", "a CDATA section");
        } else if (rest.starts_with("<?")) {
            std::size_t end = 2;
            while (end < rest.size() && !IsSpace(rest[end]) && rest[end] != '?')
                ++end;
            std::string_view target = rest.substr(2, end - 2);
            bool declaration = at_ == 0 && target == "xml";
            if (EqualIgnoringAsciiCase(target, "xml") && !declaration)
                Refuse("a processing instruction may not be named \"" + Printable(target) +
                       "\" (only the XML declaration, at the very start, is)");
            at_ += 2;
            Through("?>", "a processing instruction");
        } else if (rest.starts_with("<!") || rest.starts_with("</")) {
            Through(">", "a tag");
        } else {
            ++at_;
            Tag();
        }
    }

    // A start tag after its '<': the attributes' values and the namespaces they bind.
    void Tag()
    {
        while (at_ < text_.size() && !problem_ && text_[at_] != '>') {
            if (text_[at_] != '=') {
                Character();
                continue;
            }
            std::size_t nameEnd = at_;
            while (nameEnd > 0 && IsSpace(text_[nameEnd - 1]))
                --nameEnd;
            std::size_t nameStart = nameEnd;
            while (nameStart > 0 && !IsSpace(text_[nameStart - 1]) && text_[nameStart - 1] != '<' &&
                   text_[nameStart - 1] != '"' && text_[nameStart - 1] != '\'')
                --nameStart;
            std::string_view name = text_.substr(nameStart, nameEnd - nameStart);
            ++at_;
            while (at_ < text_.size() && IsSpace(text_[at_]))
                Character();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
                return;  // malformed in a way both parsers refuse alike
            char quote = text_[at_++];
            std::size_t valueStart = at_;
            while (at_ < text_.size() && !problem_ && text_[at_] != quote) {
                if (text_[at_] == '<')
                    Refuse("'<' stands in the value of attribute " + Printable(name));
                else if (text_[at_] == '&')
                    Reference();
                else
                    Character();
            }
            if (problem_ || at_ >= text_.size())
                return;
            Namespace(name, text_.substr(valueStart, at_ - valueStart));
            ++at_;
        }
        if (at_ < text_.size())
            ++at_;
    }

    void Namespace(std::string_view name, std::string_view uri)
    {
        if (name != "xmlns" && !name.starts_with("xmlns:"))
            return;
        std::string_view prefix = name == "xmlns" ? std::string_view{} : name.substr(6);
        if (prefix == "xmlns")
            Refuse("the prefix xmlns may not be declared");
        else if (prefix == "xml" && uri != kXmlNamespace)
            Refuse("the prefix xml may be bound to " + std::string(kXmlNamespace) + " alone");
        else if (prefix != "xml" && (uri == kXmlNamespace || uri == kXmlnsNamespace))
            Refuse("the namespace " + std::string(uri) + " is reserved and may not be bound to " +
                   (prefix.empty() ? std::string("the default namespace") : "the prefix " + Printable(prefix)));
    }

    std::string_view text_;
    std::size_t at_ = 0;
    long line_ = 1;
    bool utf8_ = true;
    std::optional<std::string> problem_;
};

}  // namespace

std::optional<std::string> ManifestSyntaxProblem(std::span<const std::uint8_t> bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return SyntaxWalk(text).Problem();
}

ManifestText ManifestAsUtf8(std::span<const std::uint8_t> bytes)
{
    ManifestText manifest;
    bool little = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    bool big = bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (!little && !big) {
        manifest.bytes.assign(bytes.begin(), bytes.end());
        return manifest;
    }
    manifest.wasUtf16 = true;
    if (bytes.size() % 2 != 0) {
        manifest.problem = "line 1: not well-formed XML: it is UTF-16 of an odd number of bytes";
        return manifest;
    }
    std::u32string points;
    long line = 1;
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        auto unit = [&](std::size_t i) -> std::uint32_t { return little ? ReadLe16(&bytes[i]) : static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]); };
        std::uint32_t c = unit(at);
        if (c >= 0xD800 && c <= 0xDBFF && at + 2 < bytes.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            manifest.problem = "line " + std::to_string(line) + ": not well-formed XML: its UTF-16 holds an unpaired surrogate";
            return manifest;
        }
        line += c == '\n';
        points.push_back(static_cast<char32_t>(c));
    }
    std::string utf8 = EncodeUtf8(points);
    std::size_t valueAt = 0;
    std::string_view encoding = DeclaredEncoding(utf8, &valueAt);
    if (NamesUtf16(encoding))
        utf8.replace(valueAt, encoding.size(), "UTF-8");
    manifest.bytes.assign(utf8.begin(), utf8.end());
    return manifest;
}

}  // namespace sfxpack
