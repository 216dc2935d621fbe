#include "packer/payload/windows_names.h"

#include <array>

#include "packer/base/ascii_case.h"
#include "packer/io/utf8.h"
#include "packer/platform/text_case.h"

namespace sfxpack {

namespace {

bool IsAsciiLetterOrDigit(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Windows treats these as devices in every directory, also when an extension follows ("nul.txt") and
// with blanks before it ("CON .txt"). COM and LPT take the digits 0 to 9 and the superscripts 1 to 3;
// CONIN$ and CONOUT$ are the console's input and output.
bool IsDeviceName(std::u32string_view component)
{
    std::u32string_view base = component.substr(0, component.find(U'.'));
    while (!base.empty() && base.back() == U' ')
        base.remove_suffix(1);
    std::u32string upper;
    for (char32_t c : base)
        upper.push_back(AsciiUpper(c));
    if (upper == U"CON" || upper == U"PRN" || upper == U"AUX" || upper == U"NUL" || upper == U"CONIN$" ||
        upper == U"CONOUT$")
        return true;
    if (upper.size() == 4 && (upper.starts_with(U"COM") || upper.starts_with(U"LPT"))) {
        char32_t digit = upper[3];
        return (digit >= U'0' && digit <= U'9') || digit == U'\u00B9' || digit == U'\u00B2' || digit == U'\u00B3';
    }
    return false;
}

// Appending instead of "'" + text: g++ 12 at -O3 reports a false overlap (-Wrestrict) in the latter.
std::string InQuotes(std::string text)
{
    std::string quoted = "'";
    quoted += text;
    quoted += '\'';
    return quoted;
}

std::string Quoted(char32_t c)
{
    if (c < 0x20 || c == 0x7F)
        return "a control character";
    return InQuotes(EncodeUtf8(std::u32string(1, c)));
}

}  // namespace

std::optional<std::string> WindowsNameProblem(const DecodedText& text, bool wholeName)
{
    std::u32string_view component = text.characters;
    // The whole name is quoted by the caller's message already; only a component is worth quoting here.
    std::string shown = InQuotes(text.utf8);
    if (component.empty())
        return std::string("holds an empty name between two separators");
    if (component == U"." || component == U"..")
        return "holds a " + shown + " component";
    for (char32_t c : component) {
        if (c < 0x20 || c == 0x7F || std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos)
            return "holds " + Quoted(c) + ", which Windows does not allow in names";
    }
    if (component.back() == U'.' || component.back() == U' ')
        return (wholeName ? std::string("ends in ") : "holds " + shown + ", which ends in ") +
               (component.back() == U'.' ? "a dot" : "a space") + ", which Windows would drop";
    if (IsDeviceName(component))
        return wholeName ? std::string("is a device name on Windows") : "holds " + shown + ", a device name on Windows";
    return std::nullopt;
}

std::u32string CaseFolded(std::u32string_view name)
{
    std::u32string folded;
    folded.reserve(name.size());
    for (char32_t c : name)
        folded.push_back(IsAsciiLetterOrDigit(c) ? AsciiUpper(c) : UnicodeUpper(c));
    return folded;
}

}  // namespace sfxpack
