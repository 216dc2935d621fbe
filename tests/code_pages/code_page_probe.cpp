// What CodePage does on this system, without the refusal table (linked with no_refusals.cpp): built once
// against packer/platform/posix/ (glibc's iconv) and once against packer/platform/windows/ (run under
// Wine), so that make_refusal_table.py can compare the two line by line.
//
// Usage: code_page_probe N...   For each code page, in this order:
//   codepage N                        or "codepage N unknown" if this system does not open it
//   lead XX XX ...                    the bytes IsLeadByte answers true for
//   encode CCCC BYTES                 every scalar value that Encode accepts, with its bytes in hex
//   decode BYTES CCCC[,CCCC]          every byte, and every lead byte with every trail, that Decode accepts
//   encode-pair CCCC CCCC BYTES|-     two accepted characters whose Encode together is not the two alone
//   decode-pair BYTES BYTES CCCC..|-  two bytes whose Decode together is not the two alone
// The pairs are tried in single-byte code pages only: there a converter that composes a letter with a
// following accent (glibc's 1255 and 1258) shows, and all pairs are few.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/utf8.h"
#include "packer/payload/code_page.h"
#include "tests/code_pages/hex.h"

namespace {

using sfxpack::CodePage;

std::string CodePoints(const std::optional<std::string>& utf8)
{
    if (!utf8)
        return "-";
    std::optional<std::u32string> text = sfxpack::DecodeUtf8(*utf8);
    if (!text)
        return "?";
    std::string out;
    char number[16];
    for (char32_t c : *text) {
        std::snprintf(number, sizeof number, out.empty() ? "%04X" : ",%04X", static_cast<unsigned>(c));
        out += number;
    }
    return out;
}

std::string Character(char32_t c) { return sfxpack::EncodeUtf8(std::u32string(1, c)); }

void ProbeEncode(const CodePage& codePage, std::vector<char32_t>& accepted)
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        if (std::optional<std::string> bytes = codePage.Encode(Character(c))) {
            std::printf("encode %04X %s\n", static_cast<unsigned>(c), Hex(*bytes).c_str());
            accepted.push_back(c);
        }
    }
}

void ProbeDecode(const CodePage& codePage)
{
    for (int first = 0; first < 256; ++first) {
        std::string one(1, static_cast<char>(first));
        if (std::optional<std::string> text = codePage.Decode(one))
            std::printf("decode %s %s\n", Hex(one).c_str(), CodePoints(text).c_str());
        if (!codePage.IsLeadByte(static_cast<unsigned char>(first)))
            continue;
        for (int second = 0; second < 256; ++second) {
            std::string two = one + static_cast<char>(second);
            if (std::optional<std::string> text = codePage.Decode(two))
                std::printf("decode %s %s\n", Hex(two).c_str(), CodePoints(text).c_str());
        }
    }
}

void ProbePairs(const CodePage& codePage, const std::vector<char32_t>& accepted)
{
    for (char32_t a : accepted) {
        std::string first = *codePage.Encode(Character(a));
        for (char32_t b : accepted) {
            std::optional<std::string> both = codePage.Encode(Character(a) + Character(b));
            if (!both || *both != first + *codePage.Encode(Character(b)))
                std::printf("encode-pair %04X %04X %s\n", static_cast<unsigned>(a), static_cast<unsigned>(b),
                            both ? Hex(*both).c_str() : "-");
        }
    }
    for (int a = 0; a < 256; ++a) {
        std::string first(1, static_cast<char>(a));
        std::optional<std::string> alone = codePage.Decode(first);
        for (int b = 0; b < 256; ++b) {
            std::string second(1, static_cast<char>(b));
            std::optional<std::string> both = codePage.Decode(first + second);
            std::optional<std::string> other = codePage.Decode(second);
            std::optional<std::string> joined = alone && other ? std::optional(*alone + *other) : std::nullopt;
            if (both != joined)
                std::printf("decode-pair %02X %02X %s\n", a, b, CodePoints(both).c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        unsigned number = static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10));
        std::optional<CodePage> codePage = CodePage::Open(number);
        if (!codePage) {
            std::printf("codepage %u unknown\n", number);
            continue;
        }
        std::printf("codepage %u\nlead", number);
        bool doubleByte = false;
        for (int byte = 0; byte < 256; ++byte) {
            if (codePage->IsLeadByte(static_cast<unsigned char>(byte))) {
                std::printf(" %02X", byte);
                doubleByte = true;
            }
        }
        std::printf("\n");
        std::vector<char32_t> accepted;
        ProbeEncode(*codePage, accepted);
        ProbeDecode(*codePage);
        if (!doubleByte)
            ProbePairs(*codePage, accepted);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
