// sfxpack verify: is this bundle sound? Silent and 0 if so, otherwise one line naming the first fault.
#include "packer/archive/archive_reader.h"
#include "packer/cli/command_edge.h"
#include "packer/pe/bundle_reader.h"
#include "packer/cli/commands.h"
#include "packer/base/fault.h"

namespace sfxpack {

// Checks from the outside in: first the image, then where the archive lies, then its entries, then
// the room for their names. The first problem ends the run with a Fault, so later steps can build
// on earlier ones.
int RunVerify(const CommandLine& line, Console& console)
{
    CodePage codePage = OpenCodePage(line.codePage);
    FileSource bundle(line.operands[0]);
    console.StartProgress("verifying", bundle.Size(), 1);
    CheckBundleImage(bundle, console, {line.allowNoChecksum, WarnOn(console)});
    console.FileDone();
    console.EndProgress();
    BundleArchive archive = LocateArchive(bundle);
    ArchiveScan scan = CheckArchive({bundle, archive.fileOffset, archive.size}, codePage);
    if (!scan.fault)
        scan.fault = WorkDirectoryRoomFault(scan.entries, line.tempPathLength, codePage);
    // The archive's place in the bundle is passed along, where RunEmbed passes 0 for an archive
    // that is a file of its own.
    if (scan.fault)
        throw Fault(bundle.Name(), DescribeFault(*scan.fault, archive.fileOffset));
    WarnIfUnpacksNothing(scan, bundle.Name(), console);
    console.Summary(bundle.Name() + ": sound, " + std::to_string(scan.entries.size()) + " entries");
    return 0;
}

// Only warns, so the caller's exit code stays 0. The fault is tested first because an empty list
// from a failed scan does not show that the archive is empty.
void WarnIfUnpacksNothing(const ArchiveScan& scan, const std::string& subject, Console& console)
{
    if (!scan.fault && scan.entries.empty())
        console.Warn(subject, "holds no files: the bundle would unpack nothing and start nothing");
}

}  // namespace sfxpack
