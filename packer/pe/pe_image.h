// The headers of a PE image and the few layout facts that rebuilding one needs. Only the headers are held
// in memory; section contents stay in the file.
//
// Two readings: a stub that is rebuilt must follow strict rules (one 32-bit layout, sections in order,
// raw data after the headers and in the order of the sections), while a file that is only read (an
// installer, a bundle) is taken as the Windows loader takes it: any order and any overlap of raw data,
// every offset checked against the file's real size when it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/byte_source.h"

namespace sfxpack {

namespace pe {
// Offsets inside the headers, from the documented PE32 layout.
inline constexpr std::uint32_t kDosLfanewOffset = 0x3C;
inline constexpr std::uint32_t kCoffOffset = 4;  // after "PE\0\0"
inline constexpr std::uint32_t kCoffSize = 20;
inline constexpr std::uint32_t kCoffTimeDateStamp = 4;
inline constexpr std::uint32_t kCoffPointerToSymbolTable = 8;
inline constexpr std::uint32_t kCoffNumberOfSymbols = 12;
inline constexpr std::uint32_t kCoffCharacteristics = 18;
inline constexpr std::uint32_t kOptionalMagic = 0;
inline constexpr std::uint32_t kOptionalSizeOfInitializedData = 8;
inline constexpr std::uint32_t kOptionalAddressOfEntryPoint = 16;
inline constexpr std::uint32_t kOptionalImageBase = 28;
inline constexpr std::uint32_t kOptionalSectionAlignment = 32;
inline constexpr std::uint32_t kOptionalFileAlignment = 36;
inline constexpr std::uint32_t kOptionalSizeOfImage = 56;
inline constexpr std::uint32_t kOptionalSizeOfHeaders = 60;
inline constexpr std::uint32_t kOptionalCheckSum = 64;
inline constexpr std::uint32_t kOptionalSubsystem = 68;
inline constexpr std::uint32_t kOptionalNumberOfRvaAndSizes = 92;
inline constexpr std::uint32_t kOptionalDataDirectories = 96;
inline constexpr std::uint16_t kPe32Magic = 0x10B;
inline constexpr std::uint16_t kPe32PlusMagic = 0x20B;
inline constexpr std::uint32_t kOptionalPlusNumberOfRvaAndSizes = 108;
inline constexpr std::uint32_t kOptionalPlusDataDirectories = 112;
inline constexpr std::uint16_t kMachineI386 = 0x14C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xAA64;
inline constexpr std::uint16_t kExecutableImage = 0x0002;  // COFF Characteristics
inline constexpr std::uint16_t kDll = 0x2000;
inline constexpr std::uint16_t kSubsystemWindowsGui = 2;
inline constexpr std::uint16_t kSubsystemWindowsConsole = 3;
inline constexpr std::uint32_t kSectionHeaderSize = 40;

inline constexpr std::size_t kExportDirectory = 0;
inline constexpr std::size_t kResourceDirectory = 2;
inline constexpr std::size_t kSecurityDirectory = 4;  // a file offset, not an RVA
inline constexpr std::size_t kBaseRelocationDirectory = 5;
inline constexpr std::size_t kDebugDirectory = 6;

inline constexpr std::uint32_t kSectionCode = 0x20;
inline constexpr std::uint32_t kSectionInitializedData = 0x40;
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
}  // namespace pe

struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    bool Present() const { return rva != 0 || size != 0; }
};

struct Section {
    std::string name;
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t sizeOfRawData = 0;
    std::uint32_t pointerToRawData = 0;
    std::uint32_t characteristics = 0;

    // The span the loader maps: the virtual size, or the raw size where a linker left that zero.
    std::uint32_t MappedSize() const { return virtualSize != 0 ? virtualSize : sizeOfRawData; }
    bool ContainsRva(std::uint32_t rva) const { return rva >= virtualAddress && rva - virtualAddress < MappedSize(); }
};

class PeImage {
public:
    // Reads and checks the headers of a 32-bit stub to be rebuilt; a Fault names the file and what makes
    // it unusable.
    static PeImage Read(const ByteSource& file);
    // Reads the headers of a PE32 or PE32+ image only to read from it, demanding no more than the loader:
    // the headers within the file, alignments that are powers of two. Sections may overlap and come in any
    // order; data that lies beyond the file is found by FileOffsetOf not to be there. Headers() is then
    // empty: the image is not for rebuilding.
    static PeImage ReadAsLoader(const ByteSource& file);
    // The machine a file is built for when it starts as a program does ("MZ", then "PE\0\0" where the DOS
    // header points), whatever else it holds; nullopt for a file that is not a program.
    static std::optional<std::uint16_t> MachineOf(const ByteSource& file);

    bool Is64Bit() const { return is64Bit_; }
    std::uint16_t Machine() const { return machine_; }

    // File offsets, in 64 bits: e_lfanew may point near 4 GiB, and the headers behind it run past that.
    std::uint64_t PeHeaderOffset() const { return peOffset_; }
    std::uint64_t CoffOffset() const { return std::uint64_t{peOffset_} + pe::kCoffOffset; }
    std::uint64_t OptionalHeaderOffset() const { return CoffOffset() + pe::kCoffSize; }
    std::uint64_t SectionTableOffset() const { return sectionTableOffset_; }
    std::uint64_t ChecksumOffset() const { return OptionalHeaderOffset() + pe::kOptionalCheckSum; }
    std::uint64_t DataDirectoryOffset(std::size_t index) const
    {
        return OptionalHeaderOffset() + pe::kOptionalDataDirectories + 8 * std::uint64_t{index};
    }

    std::uint32_t ImageBase() const { return imageBase_; }
    std::uint32_t SectionAlignment() const { return sectionAlignment_; }
    std::uint32_t FileAlignment() const { return fileAlignment_; }
    std::uint32_t SizeOfImage() const { return sizeOfImage_; }
    std::uint32_t SizeOfHeaders() const { return sizeOfHeaders_; }
    std::uint32_t Checksum() const { return checksum_; }
    std::uint32_t EntryPoint() const { return entryPoint_; }
    std::uint32_t PointerToSymbolTable() const { return pointerToSymbolTable_; }
    std::uint16_t Characteristics() const { return characteristics_; }
    std::uint16_t Subsystem() const { return subsystem_; }

    const std::vector<Section>& Sections() const { return sections_; }
    const std::vector<DataDirectory>& Directories() const { return directories_; }
    DataDirectory Directory(std::size_t index) const
    {
        return index < directories_.size() ? directories_[index] : DataDirectory{};
    }
    // The header bytes [0, SizeOfHeaders), to be copied and patched.
    const std::vector<std::uint8_t>& Headers() const { return headers_; }

    // The first section in the table that maps `rva`, found by halving: a file may hold 65,535 sections, and
    // a resource directory asks for every table it reads.
    std::optional<std::size_t> SectionOfRva(std::uint32_t rva) const;
    // Where `length` bytes at `rva` lie in the file, if they are all stored there: inside one section's raw
    // data and inside the file.
    std::optional<std::uint64_t> FileOffsetOf(std::uint32_t rva, std::uint32_t length) const;
    // The end of the last section's raw data: whatever follows (a signature, other appended data) is not
    // part of the image.
    std::uint64_t EndOfSections() const;

private:
    enum class Rules { Strict, AsLoader };
    static PeImage ReadImage(const ByteSource& file, Rules rules);
    void IndexAddresses();

    // The address space cut where any section starts or ends, each piece with the first section that maps
    // it (kNoSection where none does), in ascending order of their starts.
    static constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);
    struct AddressPiece {
        std::uint64_t start = 0;
        std::size_t section = kNoSection;
    };
    std::vector<AddressPiece> pieces_;

    std::uint64_t fileSize_ = 0;
    bool is64Bit_ = false;
    std::uint16_t machine_ = 0;
    std::uint32_t peOffset_ = 0;
    std::uint64_t sectionTableOffset_ = 0;
    std::uint32_t imageBase_ = 0;
    std::uint32_t sectionAlignment_ = 0;
    std::uint32_t fileAlignment_ = 0;
    std::uint32_t sizeOfImage_ = 0;
    std::uint32_t sizeOfHeaders_ = 0;
    std::uint32_t checksum_ = 0;
    std::uint32_t entryPoint_ = 0;
    std::uint32_t pointerToSymbolTable_ = 0;
    std::uint16_t characteristics_ = 0;
    std::uint16_t subsystem_ = 0;
    std::vector<Section> sections_;
    std::vector<DataDirectory> directories_;
    std::vector<std::uint8_t> headers_;
};

inline std::uint64_t AlignUp(std::uint64_t value, std::uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace sfxpack
