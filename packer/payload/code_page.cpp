#include "packer/payload/code_page.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace sfxpack {

struct CodePage::Converter {
    iconv_t handle;
    explicit Converter(iconv_t h) : handle(h) {}
    ~Converter() { iconv_close(handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`; nullopt on an invalid or incomplete sequence. `incomplete` tells the second.
    std::optional<std::string> Convert(std::string_view in, bool* incomplete = nullptr) const
    {
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> input(in.begin(), in.end());
        std::string out;
        char* inAt = input.data();
        std::size_t inLeft = input.size();
        while (inLeft > 0) {
            char buffer[256];
            char* outAt = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t result = iconv(handle, &inAt, &inLeft, &outAt, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outAt - buffer));
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
                if (incomplete)
                    *incomplete = errno == EINVAL;
                return std::nullopt;
            }
        }
        char buffer[64];
        char* outAt = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(handle, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1))
            return std::nullopt;
        out.append(buffer, static_cast<std::size_t>(outAt - buffer));
        return out;
    }
};

std::optional<CodePage> CodePage::Open(unsigned number)
{
    std::string name = "CP" + std::to_string(number);
    iconv_t toAnsi = iconv_open(name.c_str(), "UTF-8");
    if (toAnsi == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    iconv_t toUtf8 = iconv_open("UTF-8", name.c_str());
    if (toUtf8 == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(toAnsi);
        return std::nullopt;
    }
    return CodePage(number, std::make_shared<Converter>(toAnsi), std::make_shared<Converter>(toUtf8));
}

CodePage::CodePage(unsigned number, std::shared_ptr<Converter> toAnsi, std::shared_ptr<Converter> toUtf8)
    : number_(number), toAnsi_(std::move(toAnsi)), toUtf8_(std::move(toUtf8))
{
    // A lead byte is one that, alone, is the start of a character that has not ended yet.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        bool incomplete = false;
        char single = static_cast<char>(byte);
        leadBytes_[byte] = !toUtf8_->Convert(std::string_view(&single, 1), &incomplete) && incomplete;
    }
}

std::optional<std::string> CodePage::Encode(std::string_view utf8) const
{
    std::optional<std::string> bytes = toAnsi_->Convert(utf8);
    if (!bytes)
        return std::nullopt;
    std::optional<std::string> back = toUtf8_->Convert(*bytes);
    if (!back || *back != utf8)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> CodePage::Decode(std::string_view bytes) const
{
    return toUtf8_->Convert(bytes);
}

}  // namespace sfxpack
