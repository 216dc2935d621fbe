// sfxpack list: one line per entry in stored order: size, attributes, last-write time in UTC, name.
#include <cstdio>

#include "packer/archive/archive_reader.h"
#include "packer/archive/archive_writer.h"
#include "packer/pe/bundle_reader.h"
#include "packer/cli/command_edge.h"
#include "packer/cli/commands.h"
#include "packer/io/file_time.h"
#include "packer/io/standard_output.h"

namespace sfxpack {

namespace {

// "RHSA" with a dash for each bit that is clear, then any other bits in hex.
std::string AttributeLetters(std::uint32_t attributes)
{
    std::string letters;
    letters += attributes & kAttributeReadOnly ? 'R' : '-';
    letters += attributes & kAttributeHidden ? 'H' : '-';
    letters += attributes & kAttributeSystem ? 'S' : '-';
    letters += attributes & kAttributeArchive ? 'A' : '-';
    std::uint32_t others = attributes & ~(kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive);
    if (others != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "+0x%X", others);
        letters += text;
    }
    return letters;
}

}  // namespace

int RunList(const CommandLine& line, Console& console)
{
    CodePage codePage = OpenCodePage(line.codePage);
    FileSource bundle(line.operands[0]);
    BundleArchive archive = LocateArchive(bundle);
    // A missing checksum says nothing here (other producers leave it zero); a wrong one is worth knowing.
    ProgressListener quietly;
    ChecksumReading checksum = ReadChecksum(bundle, quietly);
    if (!CarriesNoChecksum(checksum) && ChecksumProblem(checksum))
        console.Warn(bundle.Name(), *ChecksumProblem(checksum) + "; what follows may not be what was packed");
    ArchiveScan scan = ScanArchive({bundle, archive.fileOffset, archive.size}, codePage);

    std::size_t width = 1;
    for (const StoredEntry& entry : scan.entries)
        width = std::max(width, std::to_string(entry.dataSize).size());
    bool undecodable = false;
    for (const StoredEntry& entry : scan.entries) {
        undecodable = undecodable || !codePage.Decode(entry.name);
        char sizeAndAttributes[64];
        std::snprintf(sizeAndAttributes, sizeof sizeAndAttributes, "%*u  %-4s  ", static_cast<int>(width),
                      entry.dataSize, AttributeLetters(entry.attributes).c_str());
        PrintOut(sizeAndAttributes + FormatFileTime(entry.lastWriteTime) + "  " + ShownName(entry.name, codePage) + "\n");
    }
    FlushOut();
    if (undecodable)
        console.Warn(bundle.Name(), "some names are not text in code page " + std::to_string(codePage.Number()) +
                                        " and are shown with \\x escapes; was the bundle made with another --codepage?");
    if (scan.fault) {
        console.Error(bundle.Name(), DescribeFault(*scan.fault, archive.fileOffset));
        return 1;
    }
    return 0;
}

}  // namespace sfxpack
