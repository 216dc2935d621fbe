#include "packer/platform/text_case.h"

#include <cwctype>
#include <locale.h>

#include "packer/base/ascii_case.h"

namespace sfxpack {

char32_t UnicodeUpper(char32_t c)
{
    // C.UTF-8 carries the full Unicode case tables whatever locale the user has chosen.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr) || c > 0x10FFFF)
        return AsciiUpper(c);
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
}

}  // namespace sfxpack
