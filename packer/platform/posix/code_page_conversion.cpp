/*
 * Converts text between a Windows code page and UTF-8 with iconv. Open picks the two encodings by
 * direction and hands the iconv descriptor to the object that closes it. Each Convert starts by
 * resetting that descriptor, so one object can convert many texts in turn.
 */
#include "packer/platform/code_page_conversion.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace sfxpack {

namespace {

class IconvConversion final : public CodePageConversion {
public:
    explicit IconvConversion(iconv_t handle) : handle_(handle) {}
    ~IconvConversion() override { iconv_close(handle_); }
    IconvConversion(const IconvConversion&) = delete;
    IconvConversion& operator=(const IconvConversion&) = delete;

    std::optional<std::string> Convert(std::string_view in, bool* incomplete) const override
    {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> input(in.begin(), in.end());
        std::string out;
        char* inAt = input.data();
        std::size_t inLeft = input.size();
        while (inLeft > 0) {
            char buffer[256];
            char* outAt = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t result = iconv(handle_, &inAt, &inLeft, &outAt, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outAt - buffer));
            // E2BIG only means that the buffer is full: its bytes are already in `out`, inAt and
            // inLeft have moved on, and the loop goes round again.
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // EINVAL is a sequence cut off by the end of the input. On success the flag keeps
                // the caller's value.
                if (incomplete)
                    *incomplete = errno == EINVAL;
                return std::nullopt;
            }
        }
        // A stateful encoding may still owe the bytes that return it to its initial state.
        char buffer[64];
        char* outAt = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(handle_, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1))
            return std::nullopt;
        out.append(buffer, static_cast<std::size_t>(outAt - buffer));
        return out;
    }

private:
    iconv_t handle_;
};

}  // namespace

std::unique_ptr<CodePageConversion> CodePageConversion::Open(unsigned number, Direction direction)
{
    std::string name = "CP" + std::to_string(number);
    iconv_t handle = direction == Direction::ToCodePage ? iconv_open(name.c_str(), "UTF-8")
                                                        : iconv_open("UTF-8", name.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return std::make_unique<IconvConversion>(handle);
}

}  // namespace sfxpack
