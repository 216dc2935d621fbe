// sfxpack list: one line per entry in stored order: size, attributes, last-write time in UTC, name.
#include "packer/archive/archive_reader.h"
#include "packer/pe/bundle_reader.h"
#include "packer/cli/command_edge.h"
#include "packer/cli/commands.h"
#include "packer/cli/list_report.h"
#include "packer/io/standard_output.h"

namespace sfxpack {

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

    std::size_t width = SizeWidth(scan.entries);
    bool undecodable = false;
    for (const StoredEntry& entry : scan.entries) {
        undecodable = undecodable || !codePage.Decode(entry.name);
        PrintOut(ListLine(entry, width, codePage));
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
