#include "packer/platform/code_page_conversion.h"

#include <windows.h>

#include <climits>

namespace sfxpack {

namespace {

// UTF-16 is the only way between two code pages on Windows; `flags` as MultiByteToWideChar takes them.
std::optional<std::wstring> ToUtf16(UINT codePage, std::string_view in)
{
    if (in.empty())
        return std::wstring();
    if (in.size() > INT_MAX)
        return std::nullopt;
    int inLength = static_cast<int>(in.size());
    int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inLength, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inLength, out.data(), length) != length)
        return std::nullopt;
    return out;
}

// Without substitutes: no best-fit neighbour (U+00A5 to a backslash) and no default character, since either
// would store a name other than the one on disk. UTF-8 takes neither flag nor the default-character check.
std::optional<std::string> FromUtf16(UINT codePage, std::wstring_view in)
{
    if (in.empty())
        return std::string();
    if (in.size() > INT_MAX)
        return std::nullopt;
    bool toUtf8 = codePage == CP_UTF8;
    DWORD flags = toUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    int inLength = static_cast<int>(in.size());
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultAt = toUtf8 ? nullptr : &usedDefault;
    int length = WideCharToMultiByte(codePage, flags, in.data(), inLength, nullptr, 0, nullptr, usedDefaultAt);
    if (length <= 0 || usedDefault)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    if (WideCharToMultiByte(codePage, flags, in.data(), inLength, out.data(), length, nullptr, usedDefaultAt) !=
            length ||
        usedDefault)
        return std::nullopt;
    return out;
}

// Whether UTF-8 text ends inside a sequence whose first byte announced more: cut, not wrong.
bool EndsInsideUtf8Sequence(std::string_view in)
{
    std::size_t continuation = 0;
    for (std::size_t at = in.size(); at > 0 && continuation < 4; --at) {
        unsigned char byte = static_cast<unsigned char>(in[at - 1]);
        if ((byte & 0xC0) == 0x80) {
            ++continuation;
            continue;
        }
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
        return length > 1 && byte <= 0xF4 && continuation + 1 < length;
    }
    return false;
}

class WindowsConversion final : public CodePageConversion {
public:
    WindowsConversion(UINT codePage, Direction direction) : codePage_(codePage), direction_(direction) {}

    std::optional<std::string> Convert(std::string_view in, bool* incomplete) const override
    {
        if (incomplete)
            *incomplete = false;
        UINT from = direction_ == Direction::ToCodePage ? CP_UTF8 : codePage_;
        UINT to = direction_ == Direction::ToCodePage ? codePage_ : CP_UTF8;
        std::optional<std::wstring> wide = ToUtf16(from, in);
        std::optional<std::string> out = wide ? FromUtf16(to, *wide) : std::nullopt;
        if (!out && incomplete)
            *incomplete = IsCut(in);
        return out;
    }

private:
    // The text is good up to a last character that has begun and not ended: the lead-byte table is built
    // on this answer, as iconv gives it.
    bool IsCut(std::string_view in) const
    {
        if (direction_ == Direction::ToCodePage)
            return EndsInsideUtf8Sequence(in) && ToUtf16(CP_UTF8, in.substr(0, LastSequenceStart(in)));
        std::size_t at = 0;
        while (at + 1 < in.size())
            at += IsDBCSLeadByteEx(codePage_, static_cast<BYTE>(in[at])) ? 2 : 1;
        if (at + 1 != in.size() || !IsDBCSLeadByteEx(codePage_, static_cast<BYTE>(in[at])))
            return false;
        std::optional<std::wstring> before = ToUtf16(codePage_, in.substr(0, at));
        return before && FromUtf16(CP_UTF8, *before);
    }

    static std::size_t LastSequenceStart(std::string_view in)
    {
        std::size_t at = in.size();
        while (at > 0 && (static_cast<unsigned char>(in[at - 1]) & 0xC0) == 0x80)
            --at;
        return at > 0 ? at - 1 : 0;
    }

    UINT codePage_;
    Direction direction_;
};

// Names are stored one or two bytes a character, as the launcher's ANSI calls read them: UTF-8 (65001),
// UTF-7, the UTF-16 and UTF-32 pages and the stateful or four-byte pages (ISO-2022, GB18030) are not such.
bool IsSingleOrDoubleByte(UINT codePage)
{
    CPINFO info;
    if (!GetCPInfo(codePage, &info))
        return false;
    return info.MaxCharSize == 1 || info.MaxCharSize == 2;
}

}  // namespace

std::unique_ptr<CodePageConversion> CodePageConversion::Open(unsigned number, Direction direction)
{
    if (number == 0 || number > 0xFFFF)
        return nullptr;
    // 0 to 3 are CP_ACP, CP_OEMCP, CP_MACCP, CP_THREAD_ACP: this machine's choice, not a code page's number.
    UINT codePage = static_cast<UINT>(number);
    if (codePage <= CP_THREAD_ACP || !IsValidCodePage(codePage) || !IsSingleOrDoubleByte(codePage))
        return nullptr;
    return std::make_unique<WindowsConversion>(codePage, direction);
}

}  // namespace sfxpack
