// sfxpack extract: unpack a bundle on the host, for inspection.
#include "packer/archive/archive_reader.h"
#include "packer/cli/command_edge.h"
#include "packer/pe/bundle_reader.h"
#include "packer/cli/commands.h"
#include "packer/archive/extractor.h"
#include "packer/base/fault.h"

namespace sfxpack {

int RunExtract(const CommandLine& line, Console& console)
{
    CodePage codePage = OpenCodePage(line.codePage);
    FileSource bundle(line.operands[0]);
    const std::string& folder = line.operands[1];
    BundleArchive archive = LocateArchive(bundle);
    // A corrupted bundle is refused before anything is written: the checksum is its only corruption check.
    if (!line.ignoreChecksum) {
        console.StartProgress("checking", bundle.Size(), 1);
        ChecksumReading checksum = ReadChecksum(bundle, console);
        console.EndProgress();
        if (std::optional<std::string> problem = ChecksumProblem(checksum))
            throw Fault(bundle.Name(), *problem + "; nothing was extracted (--ignore-checksum extracts it anyway)");
    }
    ArchivePlace place{bundle, archive.fileOffset, archive.size};
    // Everything is checked before the first byte is written, so a bad entry never leaves half a tree.
    ArchiveScan scan = CheckArchive(place, codePage);
    if (scan.fault)
        throw Fault(bundle.Name(), DescribeFault(*scan.fault, archive.fileOffset) + "; nothing was extracted");

    std::uint64_t dataBytes = 0;
    for (const StoredEntry& entry : scan.entries)
        dataBytes += entry.dataSize;
    console.StartProgress("extracting", dataBytes, scan.entries.size());
    ExtractEntries(place, scan.entries, codePage, folder, console);
    console.EndProgress();
    console.Summary(folder + ": " + std::to_string(scan.entries.size()) + " files, " + FormatBytes(dataBytes));
    return 0;
}

}  // namespace sfxpack
