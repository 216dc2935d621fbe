#include "packer/pe/pe_image.h"

#include <algorithm>
#include <set>
#include <utility>

#include "common/little_endian.h"
#include "packer/base/fault.h"

namespace sfxpack {

namespace {

// Just enough to include the four bytes at kDosLfanewOffset, 0x3C to 0x3F, so one read gives both
// "MZ" and the place of the PE header.
constexpr std::uint32_t kDosHeaderSize = 64;
constexpr std::uint32_t kMaxSections = 96;  // the most that the loader of Windows XP takes

// Subtracting 1 clears the lowest set bit and sets those below it: 0x200 & 0x1FF is 0, but 0x300 &
// 0x2FF is 0x200. Zero needs its own test, as it would pass the second one.
bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

[[noreturn]] void NotPe32(const ByteSource& file, const std::string& why)
{
    throw Fault(file.Name(), "is not a usable 32-bit PE executable: " + why);
}

[[noreturn]] void NotReadable(const ByteSource& file, const std::string& why)
{
    throw Fault(file.Name(), "is not a readable PE image: " + why);
}

}  // namespace

PeImage PeImage::Read(const ByteSource& file) { return ReadImage(file, Rules::Strict); }

PeImage PeImage::ReadAsLoader(const ByteSource& file) { return ReadImage(file, Rules::AsLoader); }

std::optional<std::uint16_t> PeImage::MachineOf(const ByteSource& file)
{
    if (file.Size() < kDosHeaderSize)
        return std::nullopt;
    std::vector<std::uint8_t> dos = file.Read(0, kDosHeaderSize);
    std::uint32_t peOffset = ReadLe32(&dos[pe::kDosLfanewOffset]);
    if (dos[0] != 'M' || dos[1] != 'Z' || !file.Holds(peOffset, pe::kCoffOffset + 2))
        return std::nullopt;
    // Six bytes: the four of the signature and the two of the machine field that opens the COFF
    // header.
    std::vector<std::uint8_t> signature = file.Read(peOffset, pe::kCoffOffset + 2);
    if (signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0)
        return std::nullopt;
    return ReadLe16(&signature[pe::kCoffOffset]);
}

PeImage PeImage::ReadImage(const ByteSource& file, Rules rules)
{
    const bool strict = rules == Rules::Strict;
    auto refuse = [&](const std::string& why) {
        if (strict)
            NotPe32(file, why);
        NotReadable(file, why);
    };
    PeImage image;
    image.fileSize_ = file.Size();
    if (file.Size() < kDosHeaderSize)
        refuse("it is too short for a DOS header");
    std::vector<std::uint8_t> dos = file.Read(0, kDosHeaderSize);
    if (dos[0] != 'M' || dos[1] != 'Z')
        refuse("it does not start with \"MZ\"");
    image.peOffset_ = ReadLe32(&dos[pe::kDosLfanewOffset]);

    std::uint64_t fixedEnd = std::uint64_t{image.peOffset_} + pe::kCoffOffset + pe::kCoffSize;
    if (!file.Holds(image.peOffset_, fixedEnd - image.peOffset_))
        refuse("its PE header lies beyond the end of the file");
    std::vector<std::uint8_t> fixed = file.Read(image.peOffset_, fixedEnd - image.peOffset_);
    if (fixed[0] != 'P' || fixed[1] != 'E' || fixed[2] != 0 || fixed[3] != 0)
        refuse("no \"PE\" signature at offset " + std::to_string(image.peOffset_));
    const std::uint8_t* coff = &fixed[pe::kCoffOffset];
    image.machine_ = ReadLe16(coff);
    std::uint16_t sectionCount = ReadLe16(coff + 2);
    std::uint16_t optionalSize = ReadLe16(coff + 16);
    image.pointerToSymbolTable_ = ReadLe32(coff + pe::kCoffPointerToSymbolTable);
    image.characteristics_ = ReadLe16(coff + pe::kCoffCharacteristics);
    // The loader takes any number of sections the table holds, none included.
    if (strict && (sectionCount == 0 || sectionCount > kMaxSections))
        refuse("it has " + std::to_string(sectionCount) + " sections");
    if (optionalSize < pe::kOptionalDataDirectories)
        refuse("its optional header is too short");

    // Every sum of numbers from the file is taken in 64 bits, so none wraps past the file's size.
    image.sectionTableOffset_ = image.OptionalHeaderOffset() + optionalSize;
    std::uint64_t tableEnd = image.sectionTableOffset_ + std::uint64_t{pe::kSectionHeaderSize} * sectionCount;
    if (!file.Holds(0, tableEnd))
        refuse("its section table lies beyond the end of the file");
    // From the PE signature on: what comes before it is the DOS stub, which may be gigabytes long.
    std::vector<std::uint8_t> head = file.Read(image.peOffset_, tableEnd - image.peOffset_);
    auto inHead = [&](std::uint64_t offset) { return &head[offset - image.peOffset_]; };
    const std::uint8_t* optional = inHead(image.OptionalHeaderOffset());
    std::uint16_t magic = ReadLe16(optional + pe::kOptionalMagic);
    image.is64Bit_ = !strict && magic == pe::kPe32PlusMagic;
    if (magic != pe::kPe32Magic && !image.is64Bit_)
        refuse(strict ? "it is not PE32 (a 64-bit image or something else)"
                      : "its optional header is neither PE32 nor PE32+");
    std::uint32_t directoriesAt = image.is64Bit_ ? pe::kOptionalPlusDataDirectories : pe::kOptionalDataDirectories;
    if (optionalSize < directoriesAt)
        refuse("its optional header is too short");
    image.entryPoint_ = ReadLe32(optional + pe::kOptionalAddressOfEntryPoint);
    image.imageBase_ = ReadLe32(optional + pe::kOptionalImageBase);
    image.sectionAlignment_ = ReadLe32(optional + pe::kOptionalSectionAlignment);
    image.fileAlignment_ = ReadLe32(optional + pe::kOptionalFileAlignment);
    image.sizeOfImage_ = ReadLe32(optional + pe::kOptionalSizeOfImage);
    image.sizeOfHeaders_ = ReadLe32(optional + pe::kOptionalSizeOfHeaders);
    image.checksum_ = ReadLe32(optional + pe::kOptionalCheckSum);
    image.subsystem_ = ReadLe16(optional + pe::kOptionalSubsystem);
    if (!IsPowerOfTwo(image.fileAlignment_) || !IsPowerOfTwo(image.sectionAlignment_) ||
        image.fileAlignment_ > image.sectionAlignment_)
        refuse("its file and section alignments are not powers of two, the first no larger");
    if (strict && (image.sizeOfHeaders_ < tableEnd || !file.Holds(0, image.sizeOfHeaders_)))
        refuse("SizeOfHeaders does not cover the section table or lies beyond the file");

    std::uint32_t directoryCount = ReadLe32(optional + (image.is64Bit_ ? pe::kOptionalPlusNumberOfRvaAndSizes
                                                                        : pe::kOptionalNumberOfRvaAndSizes));
    std::uint32_t directoriesThatFit = (optionalSize - directoriesAt) / 8;
    if (strict && (directoryCount > 16 || directoryCount > directoriesThatFit))
        refuse("its data directory table does not fit its optional header");
    // The loader reads no more than 16 entries, and none past the optional header.
    directoryCount = std::min({directoryCount, std::uint32_t{16}, directoriesThatFit});
    for (std::uint32_t i = 0; i < directoryCount; ++i) {
        const std::uint8_t* at = optional + directoriesAt + 8 * i;
        image.directories_.push_back({ReadLe32(at), ReadLe32(at + 4)});
    }

    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t* at = inHead(image.sectionTableOffset_ + std::uint64_t{pe::kSectionHeaderSize} * i);
        Section section;
        for (int c = 0; c < 8 && at[c] != 0; ++c)
            section.name.push_back(static_cast<char>(at[c]));
        section.virtualSize = ReadLe32(at + 8);
        section.virtualAddress = ReadLe32(at + 12);
        section.sizeOfRawData = ReadLe32(at + 16);
        section.pointerToRawData = ReadLe32(at + 20);
        section.characteristics = ReadLe32(at + 36);
        if (strict) {
            if (section.sizeOfRawData != 0 && !file.Holds(section.pointerToRawData, section.sizeOfRawData))
                refuse("the raw data of section " + section.name + " lies beyond the end of the file");
            if (section.sizeOfRawData != 0 && section.pointerToRawData < image.sizeOfHeaders_)
                refuse("the raw data of section " + section.name + " overlaps the headers");
            if (!image.sections_.empty()) {
                const Section& previous = image.sections_.back();
                if (section.virtualAddress < previous.virtualAddress + std::uint64_t{previous.MappedSize()})
                    refuse("section " + section.name + " overlaps or precedes section " + previous.name);
                if (section.sizeOfRawData != 0 && previous.sizeOfRawData != 0 &&
                    section.pointerToRawData < previous.pointerToRawData + std::uint64_t{previous.sizeOfRawData})
                    refuse("the raw data of section " + section.name + " is not stored after that of " +
                           previous.name);
            }
        }
        image.sections_.push_back(section);
    }

    if (strict)
        image.headers_ = file.Read(0, image.sizeOfHeaders_);
    image.IndexAddresses();
    return image;
}

void PeImage::IndexAddresses()
{
    // Sections may overlap in a file that is only read; a sweep over their starts and ends, with the
    // sections open at each point, gives every piece its first section in n log n.
    std::vector<std::pair<std::uint64_t, std::size_t>> starts, ends;
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].MappedSize() != 0) {
            starts.push_back({sections_[i].virtualAddress, i});
            ends.push_back({std::uint64_t{sections_[i].virtualAddress} + sections_[i].MappedSize(), i});
        }
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    std::set<std::size_t> open;
    std::size_t nextStart = 0, nextEnd = 0;
    while (nextStart < starts.size() || nextEnd < ends.size()) {
        std::uint64_t at = nextEnd < ends.size() ? ends[nextEnd].first : starts[nextStart].first;
        if (nextStart < starts.size())
            at = std::min(at, starts[nextStart].first);
        for (; nextEnd < ends.size() && ends[nextEnd].first == at; ++nextEnd)
            open.erase(ends[nextEnd].second);
        for (; nextStart < starts.size() && starts[nextStart].first == at; ++nextStart)
            open.insert(starts[nextStart].second);
        std::size_t first = open.empty() ? kNoSection : *open.begin();
        if (pieces_.empty() || pieces_.back().section != first)
            pieces_.push_back({at, first});
    }
}

std::optional<std::size_t> PeImage::SectionOfRva(std::uint32_t rva) const
{
    auto after = std::upper_bound(pieces_.begin(), pieces_.end(), std::uint64_t{rva},
                                  [](std::uint64_t value, const AddressPiece& piece) { return value < piece.start; });
    if (after == pieces_.begin() || std::prev(after)->section == kNoSection)
        return std::nullopt;
    return std::prev(after)->section;
}

std::optional<std::uint64_t> PeImage::FileOffsetOf(std::uint32_t rva, std::uint32_t length) const
{
    std::optional<std::size_t> index = SectionOfRva(rva);
    if (!index)
        return std::nullopt;
    const Section& section = sections_[*index];
    std::uint32_t inside = rva - section.virtualAddress;
    // Comparing with what remains avoids a sum that could wrap. With 0x400 raw bytes, an rva 0x3F0
    // into the section has room for 16 bytes; the part that is mapped but not stored gives
    // nullopt.
    if (inside > section.sizeOfRawData || length > section.sizeOfRawData - inside)
        return std::nullopt;
    std::uint64_t at = std::uint64_t{section.pointerToRawData} + inside;
    // ReadAsLoader does not check raw data against the file, so it is done here.
    if (at > fileSize_ || length > fileSize_ - at)
        return std::nullopt;
    return at;
}

// Takes the maximum because raw data may come in any order. Without any, the headers are the end;
// after ReadAsLoader the result may exceed the file's size.
std::uint64_t PeImage::EndOfSections() const
{
    std::uint64_t end = sizeOfHeaders_;
    for (const Section& section : sections_)
        if (section.sizeOfRawData != 0)
            end = std::max(end, std::uint64_t{section.pointerToRawData} + section.sizeOfRawData);
    return end;
}

}  // namespace sfxpack
