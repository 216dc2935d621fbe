#include "packer/archive/archive_reader.h"

#include <algorithm>

#include "common/archive_layout.h"
#include "common/little_endian.h"
#include "packer/payload/archive_names.h"
#include "packer/archive/bundle_limits.h"
#include "packer/archive/installer_name.h"
#include "packer/archive/work_directory_room.h"
#include "packer/io/file_time.h"
#include "packer/io/utf8.h"

namespace sfxpack {

namespace {

std::string Bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// The verb follows the count too: 1 gives "1 byte remains", 0 gives "0 bytes remain".
std::string Remain(std::uint64_t count) { return Bytes(count) + (count == 1 ? " remains" : " remain"); }

}  // namespace

// A name that does not decode is passed to Printable as its raw bytes, so a fault message can
// still show it.
std::string ShownName(std::string_view stored, const CodePage& codePage)
{
    std::optional<std::string> text = codePage.Decode(stored);
    return Printable(text ? *text : std::string(stored));
}

std::string DescribeFault(const ArchiveFault& fault, std::uint64_t base)
{
    // Stays empty for entry 0, a fault of the archive as a whole, so the text then starts at
    // "archive offset".
    std::string where;
    if (fault.entry != 0)
        where = "entry " + std::to_string(fault.entry) + (fault.name.empty() ? "" : " '" + fault.name + "'") + " at ";
    return where + "archive offset " + std::to_string(fault.offset) + " (file offset " +
           std::to_string(base + fault.offset) + "): " + fault.what;
}

// Reads only the length field, names and fixed parts; file contents are skipped by their DataSize.
// The code page serves the fault messages alone and decides nothing here.
ArchiveScan ScanArchive(const ArchivePlace& place, const CodePage& codePage)
{
    ArchiveScan scan;
    // Returns a copy of the scan, so the entries accepted before the fault travel with it.
    auto fail = [&](std::uint64_t offset, std::size_t entry, std::string name, std::string what) {
        scan.fault = ArchiveFault{offset, entry, std::move(name), std::move(what)};
        return scan;
    };
    if (place.size < ARCHIVE_HEADER_SIZE)
        return fail(0, 0, "", "the archive is " + Bytes(place.size) + ", too short for its 4-byte TotalLength");
    if (place.size > kFormatArchiveLimit)
        return fail(0, 0, "", "the archive is " + Bytes(place.size) + ", more than TotalLength can count");
    std::vector<std::uint8_t> header = place.source.Read(place.base, ARCHIVE_HEADER_SIZE);
    std::uint32_t total = ReadLe32(header.data());
    if (total < ARCHIVE_EMPTY_LENGTH)
        return fail(0, 0, "", "TotalLength is " + std::to_string(total) + ", below the 4 of an empty archive");
    // Stricter than the extractor, which accepts a TotalLength smaller than the resource: here
    // trailing bytes are a fault too.
    if (total != place.size)
        return fail(0, 0, "", "TotalLength is " + std::to_string(total) + " but the archive holds " + Bytes(place.size));

    // Every bound is tested as what is left before TotalLength, so no sum can wrap.
    std::uint32_t offset = ARCHIVE_HEADER_SIZE;
    // Each pass advances by at least 19 bytes (18 of overhead and a name of 1), so the loop ends,
    // and without a fault it ends with offset equal to total.
    for (std::size_t number = 1; offset < total; ++number) {
        std::uint32_t left = total - offset;
        if (left < ENTRY_NAME_OFFSET)
            return fail(offset, number, "", "only " + Remain(left) + " before TotalLength, too few for a "
                                                                  "NameLength");
        // The vector returned by Read lives until the end of this statement, long enough for
        // ReadLe16 to use its data.
        std::uint16_t nameLength = ReadLe16(place.source.Read(place.base + offset, ENTRY_NAME_OFFSET).data());
        if (nameLength < 1 || nameLength > ENTRY_NAME_MAX)
            return fail(offset, number, "", "NameLength is " + std::to_string(nameLength) + ", outside 1 to " +
                                                std::to_string(ENTRY_NAME_MAX));
        left -= ENTRY_NAME_OFFSET;
        if (left < std::uint32_t{nameLength} + ENTRY_FIXED_SIZE)
            return fail(offset, number, "", "its name and fixed part (" + Bytes(nameLength + ENTRY_FIXED_SIZE) +
                                                ") reach beyond TotalLength, " + Bytes(left) + " further on");
        left -= nameLength + ENTRY_FIXED_SIZE;
        std::vector<std::uint8_t> rest =
            place.source.Read(place.base + offset + ENTRY_NAME_OFFSET, nameLength + ENTRY_FIXED_SIZE);
        StoredEntry entry;
        entry.number = number;
        entry.offset = offset;
        entry.name.assign(rest.begin(), rest.begin() + nameLength);
        auto zero = std::find(entry.name.begin(), entry.name.end(), '\0');
        if (zero != entry.name.end())
            return fail(offset, number, ShownName(entry.name, codePage), "its name holds a zero byte at position " +
                                                   std::to_string(zero - entry.name.begin()));
        const std::uint8_t* fixed = &rest[nameLength];
        entry.attributes = ReadLe32(fixed + FIXED_ATTRIBUTES_OFFSET);
        entry.dataSize = ReadLe32(fixed + FIXED_DATA_SIZE_OFFSET);
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. High 1 and low 5 give 4294967301.
        entry.lastWriteTime = ReadLe32(fixed + FIXED_TIME_LOW_OFFSET) |
                              std::uint64_t{ReadLe32(fixed + FIXED_TIME_HIGH_OFFSET)} << 32;
        // By now `left` counts only what follows the fixed part. Equality is allowed: the data
        // then ends exactly at TotalLength.
        if (entry.dataSize > left)
            return fail(offset, number, ShownName(entry.name, codePage), "DataSize is " + std::to_string(entry.dataSize) + " but only " +
                                                   Remain(left) + " before TotalLength");
        // For an entry at offset 4 with a 9-byte name and 100 bytes of data, the data starts at 4
        // + 18 + 9 = 31 and the next entry at 131.
        entry.dataOffset = offset + ENTRY_OVERHEAD + nameLength;
        offset = entry.dataOffset + entry.dataSize;
        scan.entries.push_back(std::move(entry));
    }
    return scan;
}

ArchiveScan CheckArchive(const ArchivePlace& place, const CodePage& codePage)
{
    ArchiveScan scan = ScanArchive(place, codePage);
    CaseCollisions collisions([&](std::size_t who) {
        const StoredEntry& earlier = scan.entries[who];
        std::string number = "entry " + std::to_string(earlier.number);
        return CaseCollisions::Described{Utf8Components(DecodeArchiveName(earlier.name, codePage).value()),
                                         number + " '" + ShownName(earlier.name, codePage) + "'", number};
    });
    for (std::size_t i = 0; i < scan.entries.size(); ++i) {
        const StoredEntry& entry = scan.entries[i];
        std::string shown = ShownName(entry.name, codePage);
        Result<NameComponents> components = DecodeArchiveName(entry.name, codePage);
        std::optional<std::string> problem;
        if (entry.lastWriteTime > kLatestFileTime)
            problem = "its LastWriteTime " + std::to_string(entry.lastWriteTime) +
                      " is not a file time (at or above 2^63), which Windows' SetFileTime refuses";
        else if (!components.ok())
            problem = components.problem();
        else
            problem = collisions.Add(components.value(), i);
        if (problem) {
            scan.fault = ArchiveFault{entry.offset, entry.number, shown, *problem};
            scan.entries.resize(i);
            break;
        }
    }
    return scan;
}

}  // namespace sfxpack

namespace sfxpack {

std::optional<ArchiveFault> WorkDirectoryRoomFault(const std::vector<StoredEntry>& entries, std::size_t tempPathLength,
                                                   const CodePage& codePage)
{
    bool hasInstaller = std::any_of(entries.begin(), entries.end(),
                                    [](const StoredEntry& entry) { return IsInstallerName(entry.name); });
    for (const StoredEntry& entry : entries)
        if (std::optional<std::string> problem = RoomProblem(entry.name, hasInstaller, tempPathLength, codePage))
            return ArchiveFault{entry.offset, entry.number, ShownName(entry.name, codePage), *problem};
    return std::nullopt;
}

}  // namespace sfxpack
