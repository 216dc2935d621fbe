// SHA-256 (FIPS 180-4), for the digest that `info` and `create` print, in the form sha256sum prints.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace sfxpack {

class ByteSource;

class Sha256 {
public:
    Sha256();
    void Add(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, 32> Finish();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// The digest of all of `source` in lower-case hex, read in pieces.
std::string Sha256Hex(const ByteSource& source);

}  // namespace sfxpack
