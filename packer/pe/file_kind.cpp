#include "packer/pe/file_kind.h"

#include <array>
#include <string_view>

namespace sfxpack {

std::optional<std::string> KnownFileKind(std::span<const std::uint8_t> bytes)
{
    struct Signature {
        std::string_view start;
        const char* kind;
    };
    static constexpr std::array<Signature, 10> kSignatures = {{
        {std::string_view("MZ"), "a Windows program"},
        {std::string_view("\x89PNG\r\n\x1A\n"), "a PNG image"},
        {std::string_view("\0\0\1\0", 4), "an icon"},
        {std::string_view("\0\0\2\0", 4), "a cursor"},
        {std::string_view("BM"), "a bitmap (BMP)"},
        {std::string_view("GIF8"), "a GIF image"},
        {std::string_view("\xFF\xD8\xFF"), "a JPEG image"},
        {std::string_view("PK\3\4"), "a ZIP archive"},
        {std::string_view("\x1F\x8B"), "a gzip file"},
        {std::string_view("%PDF"), "a PDF document"},
    }};
    std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (const Signature& signature : kSignatures)
        if (head.starts_with(signature.start))
            return std::string(signature.kind);
    return std::nullopt;
}

}  // namespace sfxpack
