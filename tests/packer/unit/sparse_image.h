// A program's headers written into a file that is mostly holes, so that offsets and sizes can reach the far
// end of their fields without a test holding gigabytes.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "packer/base/fault.h"
#include "packer/pe/pe_image.h"

namespace fixture {

using namespace sfxpack;

// A file of `size` bytes that are zero but for the pieces written into it, as a sparse file reads.
class SparseSource final : public ByteSource {
public:
    explicit SparseSource(std::uint64_t size) : size_(size) {}
    const std::string& Name() const override { return name_; }
    std::uint64_t Size() const override { return size_; }
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override
    {
        if (!Holds(offset, out.size()))
            throw Fault(name_, "read beyond the end");
        largestRead_ = std::max<std::uint64_t>(largestRead_, out.size());
        std::fill(out.begin(), out.end(), 0);
        for (const auto& [at, bytes] : pieces_)
            for (std::size_t i = 0; i < bytes.size(); ++i)
                if (at + i >= offset && at + i - offset < out.size())
                    out[at + i - offset] = bytes[i];
    }
    void Put32(std::uint64_t at, std::uint32_t value)
    {
        std::vector<std::uint8_t>& bytes = pieces_[at];
        bytes.resize(4);
        WriteLe32(bytes.data(), value);
    }
    void Put16(std::uint64_t at, std::uint16_t value)
    {
        std::vector<std::uint8_t>& bytes = pieces_[at];
        bytes.resize(2);
        WriteLe16(bytes.data(), value);
    }
    void Put(std::uint64_t at, std::vector<std::uint8_t> bytes) { pieces_[at] = std::move(bytes); }
    // The most bytes one read asked for: what a reader took into memory at once.
    std::uint64_t LargestRead() const { return largestRead_; }

private:
    std::string name_ = "sparse.exe";
    std::uint64_t size_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> pieces_;
    mutable std::uint64_t largestRead_ = 0;
};

struct Section32 {
    std::uint32_t virtualAddress, virtualSize, rawSize, rawAt;
};

inline constexpr std::uint16_t kOptionalSize = 224;

// "MZ", e_lfanew, "PE\0\0", a COFF header for i386 and a PE32 optional header of `optionalSize` bytes
// with `resources` as its resource directory, then `sections`.
inline void WriteHeaders(SparseSource& file, std::uint32_t peAt, std::uint16_t optionalSize,
                  const std::vector<Section32>& sections, std::uint16_t sectionCount,
                  sfxpack::DataDirectory resources = {})
{
    file.Put16(0, 0x5A4D);
    file.Put32(pe::kDosLfanewOffset, peAt);
    std::uint64_t coff = std::uint64_t{peAt} + pe::kCoffOffset;
    file.Put32(peAt, 0x00004550);
    file.Put16(coff, pe::kMachineI386);
    file.Put16(coff + 2, sectionCount);
    file.Put16(coff + 16, optionalSize);
    std::uint64_t optional = coff + pe::kCoffSize;
    file.Put16(optional + pe::kOptionalMagic, pe::kPe32Magic);
    file.Put32(optional + pe::kOptionalSectionAlignment, 0x1000);
    file.Put32(optional + pe::kOptionalFileAlignment, 0x200);
    file.Put32(optional + pe::kOptionalNumberOfRvaAndSizes, 16);
    if (resources.size != 0) {
        file.Put32(optional + pe::kOptionalDataDirectories + 8 * pe::kResourceDirectory, resources.rva);
        file.Put32(optional + pe::kOptionalDataDirectories + 8 * pe::kResourceDirectory + 4, resources.size);
    }
    std::uint64_t table = optional + optionalSize;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        std::uint64_t at = table + pe::kSectionHeaderSize * i;
        file.Put32(at + 8, sections[i].virtualSize);
        file.Put32(at + 12, sections[i].virtualAddress);
        file.Put32(at + 16, sections[i].rawSize);
        file.Put32(at + 20, sections[i].rawAt);
    }
}

// A resource directory of one table per level leading to one data entry for `size` bytes at `dataRva`,
// laid out from offset 0 of the section.
inline std::vector<std::uint8_t> OneResource(std::uint16_t type, std::uint16_t name, std::uint16_t language,
                                             std::uint32_t dataRva, std::uint32_t size)
{
    std::vector<std::uint8_t> bytes(3 * 24 + 16, 0);
    auto table = [&](std::uint32_t at, std::uint32_t id, std::uint32_t target) {
        WriteLe16(&bytes[at + 14], 1);
        WriteLe32(&bytes[at + 16], id);
        WriteLe32(&bytes[at + 20], target);
    };
    table(0, type, 0x80000000 | 24);
    table(24, name, 0x80000000 | 48);
    table(48, language, 72);
    WriteLe32(&bytes[72], dataRva);
    WriteLe32(&bytes[76], size);
    return bytes;
}

}  // namespace fixture
