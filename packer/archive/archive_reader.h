// Reads an archive where it lies (in a bundle's ARCDATA resource or a file of its own) and checks every
// invariant the launcher relies on: TotalLength equals the resource's size, the entries tile it exactly,
// each NameLength is 1 to 259 and no name holds a zero byte; and, with a code page, that every name is
// a relative path that Windows can create, inside the target, and unique ignoring case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/byte_source.h"
#include "packer/payload/code_page.h"

namespace sfxpack {

struct StoredEntry {
    std::size_t number = 0;         // 1 for the first entry
    std::uint32_t offset = 0;       // of the entry, from the archive's first byte
    std::string name;               // the stored bytes
    std::uint32_t attributes = 0;
    std::uint32_t dataSize = 0;
    std::uint64_t lastWriteTime = 0;
    std::uint32_t dataOffset = 0;   // from the archive's first byte
};

struct ArchiveFault {
    std::uint64_t offset = 0;        // from the archive's first byte
    std::size_t entry = 0;           // 0 when the fault is in the length field
    std::string name;                // the entry's name as far as it could be read, for the message
    std::string what;
};

struct ArchiveScan {
    std::vector<StoredEntry> entries;  // those before the first fault
    std::optional<ArchiveFault> fault;
};

// Where an archive lies: `size` bytes from `base` in `source`.
struct ArchivePlace {
    const ByteSource& source;
    std::uint64_t base = 0;
    std::uint64_t size = 0;
};

// The layout alone; names are not looked at.
ArchiveScan ScanArchive(const ArchivePlace& place, const CodePage& codePage);
// The layout and the names, stopping at the first fault in stored order.
ArchiveScan CheckArchive(const ArchivePlace& place, const CodePage& codePage);

// The first entry that the launcher could not unpack into its work directory below a %TEMP% of
// `tempPathLength` bytes, or nullopt when every one fits. When the length is 0 (no check), or the archive
// has no setup.exe at its top (it can only unpack into a folder, where names have their full 259 bytes),
// only a folder too long for the launcher's search suffix even there is a fault.
std::optional<ArchiveFault> WorkDirectoryRoomFault(const std::vector<StoredEntry>& entries, std::size_t tempPathLength,
                                                   const CodePage& codePage);

// A stored name for display: UTF-8 if it is text in the code page, with anything unprintable escaped.
std::string ShownName(std::string_view stored, const CodePage& codePage);

// "entry 3 'a\b.txt' at archive offset 57 (file offset 5177): WHAT".
std::string DescribeFault(const ArchiveFault& fault, std::uint64_t base);

}  // namespace sfxpack
