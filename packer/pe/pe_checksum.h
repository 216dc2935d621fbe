// The PE image checksum, computed while the bytes stream past: the 16-bit one's-complement sum of the
// file with the checksum field read as zero, plus the file's length.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "packer/io/output_sink.h"

namespace sfxpack {

class PeChecksum {
public:
    // The bytes must arrive in file order; any split into pieces gives the same sum.
    void Add(std::span<const std::uint8_t> bytes);
    std::uint32_t Finish() const;

private:
    std::uint64_t sum_ = 0;
    std::uint64_t length_ = 0;
    std::optional<std::uint8_t> pendingLowByte_;
};

// Passes bytes on to another sink and sums them on the way.
class ChecksummingSink final : public OutputSink {
public:
    explicit ChecksummingSink(OutputSink& target) : target_(target) {}
    void Write(std::span<const std::uint8_t> bytes) override;
    // A patched field must have been written as zero: the sum has already counted it.
    void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override { target_.Patch(offset, bytes); }
    std::uint64_t Position() const override { return target_.Position(); }
    std::uint32_t Checksum() const { return checksum_.Finish(); }

private:
    OutputSink& target_;
    PeChecksum checksum_;
};

}  // namespace sfxpack
