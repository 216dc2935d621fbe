#include "packer/platform/text_case.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <utility>

namespace sfxpack {

namespace {

// Unicode's simple upper-case mappings that Windows' table leaves out (the symbol forms of Greek letters,
// the long s, the title-case digraphs, ...): the POSIX build's tables have them, and with them here both
// builds take the same pairs of names for one. Sorted, for the binary search.
constexpr std::array<std::pair<char32_t, char32_t>, 27> kBeyondWindows = {{
    {0x00B5, 0x039C}, {0x0131, 0x0049}, {0x017F, 0x0053}, {0x01C5, 0x01C4}, {0x01C8, 0x01C7}, {0x01CB, 0x01CA},
    {0x01F2, 0x01F1}, {0x0345, 0x0399}, {0x03C2, 0x03A3}, {0x03D0, 0x0392}, {0x03D1, 0x0398}, {0x03D5, 0x03A6},
    {0x03D6, 0x03A0}, {0x03F0, 0x039A}, {0x03F1, 0x03A1}, {0x03F5, 0x0395}, {0x1C80, 0x0412}, {0x1C81, 0x0414},
    {0x1C82, 0x041E}, {0x1C83, 0x0421}, {0x1C84, 0x0422}, {0x1C85, 0x0422}, {0x1C86, 0x042A}, {0x1C87, 0x0462},
    {0x1C88, 0xA64A}, {0x1E9B, 0x1E60}, {0x1FBE, 0x0399},
}};

}  // namespace

char32_t UnicodeUpper(char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return c;
    auto beyond = std::lower_bound(kBeyondWindows.begin(), kBeyondWindows.end(), std::pair<char32_t, char32_t>{c, 0});
    if (beyond != kBeyondWindows.end() && beyond->first == c)
        return beyond->second;
    wchar_t in[2];
    int length = 1;
    if (c >= 0x10000) {
        in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        length = 2;
    } else {
        in[0] = static_cast<wchar_t>(c);
    }
    wchar_t out[4];
    // The invariant locale: the same mapping whatever language the user has chosen.
    int got = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in, length, out, 4, nullptr, nullptr, 0);
    if (got == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF))
        return out[0];
    if (got == 2 && out[0] >= 0xD800 && out[0] < 0xDC00 && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
    return c;
}

}  // namespace sfxpack
