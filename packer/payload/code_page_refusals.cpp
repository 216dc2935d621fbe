#include "packer/payload/code_page_refusals.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace sfxpack {

namespace {

struct Refused {
    unsigned codePage;
    std::uint32_t value;
    friend constexpr bool operator<(const Refused& a, const Refused& b)
    {
        return std::tie(a.codePage, a.value) < std::tie(b.codePage, b.value);
    }
};

// kRefusedCharacters, kRefusedSequences and kWindowsOnlyLeadBytes, sorted; tests/code_pages/make_refusal_table.py writes them
// from what the two systems' conversions really do.
#include "packer/payload/code_page_refusals.inc"

// Looked up by binary search; an entry lost from a hand edit leaves a zero behind the last, which this catches.
static_assert(std::is_sorted(kRefusedCharacters.begin(), kRefusedCharacters.end()));
static_assert(std::is_sorted(kRefusedSequences.begin(), kRefusedSequences.end()));
static_assert(std::is_sorted(kWindowsOnlyLeadBytes.begin(), kWindowsOnlyLeadBytes.end()));

template <std::size_t N>
bool Holds(const std::array<Refused, N>& table, unsigned codePage, std::uint32_t value)
{
    return std::binary_search(table.begin(), table.end(), Refused{codePage, value});
}

}  // namespace

bool IsRefusedCharacter(unsigned codePage, char32_t character)
{
    return Holds(kRefusedCharacters, codePage, static_cast<std::uint32_t>(character));
}

bool IsRefusedSequence(unsigned codePage, std::uint16_t sequence)
{
    return Holds(kRefusedSequences, codePage, sequence);
}

bool IsWindowsOnlyLeadByte(unsigned codePage, unsigned char byte)
{
    return Holds(kWindowsOnlyLeadBytes, codePage, byte);
}

}  // namespace sfxpack
