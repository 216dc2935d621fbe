// Reads what the execution-level decision needs from the installer a payload carries.
#pragma once

#include "packer/io/byte_source.h"
#include "packer/pe/execution_level.h"

namespace sfxpack {

// `setup` is the payload's top-level setup.exe, or null when there is none.
InstallerFacts ProbeInstaller(const ByteSource* setup);

// A window of `length` bytes from `offset` into another source, such as one entry of an archive.
class SliceSource final : public ByteSource {
public:
    SliceSource(std::string name, const ByteSource& whole, std::uint64_t offset, std::uint64_t length)
        : name_(std::move(name)), whole_(whole), offset_(offset), length_(length) {}
    const std::string& Name() const override { return name_; }
    std::uint64_t Size() const override { return length_; }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::string name_;
    const ByteSource& whole_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

}  // namespace sfxpack
