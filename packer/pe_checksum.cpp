/*
 * Computes a PE image's checksum: bytes are summed as little-endian 16-bit words however the
 * chunks are cut, and Finish folds the carries and adds the length. The sink sums each chunk, then
 * passes it on.
 */
#include "packer/pe_checksum.h"

namespace sfxpack {

void PeChecksum::Add(std::span<const std::uint8_t> bytes)
{
    std::size_t i = 0;
    // An odd chunk's last byte waits as a low half: {0x01} then {0x02} adds 0x0201.
    if (pendingLowByte_ && !bytes.empty()) {
        sum_ += *pendingLowByte_ | (std::uint32_t{bytes[0]} << 8);
        pendingLowByte_.reset();
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2)
        sum_ += bytes[i] | (std::uint32_t{bytes[i + 1]} << 8);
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
