// sfxpack verify: is this bundle sound? Silent and 0 if so, otherwise one line naming the first fault.
#include "packer/archive/archive_verdict.h"
#include "packer/base/fault.h"
#include "packer/cli/command_edge.h"
#include "packer/cli/commands.h"
#include "packer/pe/bundle_reader.h"

namespace sfxpack {

int RunVerify(const CommandLine& line, Console& console)
{
    CodePage codePage = OpenCodePage(line.codePage);
    FileSource bundle(line.operands[0]);
    console.StartProgress("verifying", bundle.Size(), 1);
    CheckBundleImage(bundle, console, {line.allowNoChecksum, WarnOn(console)});
    console.FileDone();
    console.EndProgress();
    BundleArchive archive = LocateArchive(bundle);
    ArchiveVerdict verdict =
        JudgeArchive({bundle, archive.fileOffset, archive.size}, line.tempPathLength, codePage, bundle.Name());
    if (verdict.scan.fault)
        throw Fault(bundle.Name(), DescribeFault(*verdict.scan.fault, archive.fileOffset));
    console.Warn(verdict.warnings);
    console.Summary(bundle.Name() + ": sound, " + std::to_string(verdict.scan.entries.size()) + " entries");
    return 0;
}

}  // namespace sfxpack
