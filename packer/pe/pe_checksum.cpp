#include "packer/pe/pe_checksum.h"

#include "common/little_endian.h"

namespace sfxpack {

void PeChecksum::Add(std::span<const std::uint8_t> bytes)
{
    std::size_t i = 0;
    if (pendingLowByte_ && !bytes.empty()) {
        sum_ += *pendingLowByte_ | (std::uint32_t{bytes[0]} << 8);
        pendingLowByte_.reset();
        i = 1;
    }
    // Four bytes at a time: a 32-bit word is two 16-bit words, the high one weighted by 2^16, and
    // 2^16 leaves the same remainder as 1 modulo 0xFFFF, which is all that the final fold keeps.
    std::uint64_t sum = 0;
    for (; i + 3 < bytes.size(); i += 4)
        sum += ReadLe32(&bytes[i]);
    if (i + 1 < bytes.size()) {
        sum += bytes[i] | (std::uint32_t{bytes[i + 1]} << 8);
        i += 2;
    }
    // Folding by 2^32 keeps the remainder too, and keeps the total far from overflowing.
    sum_ += (sum & 0xFFFFFFFF) + (sum >> 32);
    sum_ = (sum_ & 0xFFFFFFFF) + (sum_ >> 32);
    if (i < bytes.size())
        pendingLowByte_ = bytes[i];
    length_ += bytes.size();
}

std::uint32_t PeChecksum::Finish() const
{
    std::uint64_t sum = sum_ + (pendingLowByte_ ? *pendingLowByte_ : 0u);
    // A 64-bit total folded at the end equals folding the carry after every word.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + length_);
}

void ChecksummingSink::Write(std::span<const std::uint8_t> bytes)
{
    checksum_.Add(bytes);
    target_.Write(bytes);
}

}  // namespace sfxpack
