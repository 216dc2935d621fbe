// Text from one Windows ANSI code page to UTF-8 or back, by the system's own tables.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sfxpack {

enum class Direction { ToCodePage, ToUtf8 };

class CodePageConversion {
public:
    // The conversion for code page `number` (932, 1252, ...), or nullptr if the system does not know it.
    static std::unique_ptr<CodePageConversion> Open(unsigned number, Direction direction);
    virtual ~CodePageConversion() = default;

    // Converts all of `in`, with no substitutes; nullopt on an invalid or incomplete sequence, `incomplete`
    // telling the second.
    virtual std::optional<std::string> Convert(std::string_view in, bool* incomplete = nullptr) const = 0;
};

}  // namespace sfxpack
