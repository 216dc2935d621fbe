// sfxpack embed: an archive made elsewhere into a bundle, as it is.
#include "packer/archive/archive_verdict.h"
#include "packer/archive/bundle_limits.h"
#include "packer/archive/file_archive.h"
#include "packer/base/fault.h"
#include "packer/cli/bundle_identity.h"
#include "packer/cli/command_edge.h"
#include "packer/cli/commands.h"
#include "packer/pe/bundle_output.h"
#include "packer/pe/installer_probe.h"

namespace sfxpack {

int RunEmbed(const CommandLine& line, Console& console)
{
    CodePage codePage = OpenCodePage(line.codePage);
    std::optional<std::uint32_t> epoch = SourceDateEpoch();
    std::unique_ptr<ByteSource> stub = OpenStub(line.stub);
    CheckTarget(line.output, line.force);
    FileSource archiveFile(line.operands[0]);
    CheckArchiveLength(archiveFile.Size(), archiveFile.Name());
    if (!line.noCheck) {
        ArchiveVerdict verdict =
            JudgeArchive({archiveFile, 0, archiveFile.Size()}, line.tempPathLength, codePage, archiveFile.Name());
        if (verdict.scan.fault)
            throw Fault(archiveFile.Name(), DescribeFault(*verdict.scan.fault, 0) + " (--no-check embeds it anyway)");
        console.Warn(verdict.warnings);
    }
    ResourceEdits edits = PrepareResourceEdits(
        line.identity, line.output, [&] { return ProbeArchiveInstaller(archiveFile, codePage); }, true, console);
    BundleWriter writer(*stub, static_cast<std::uint32_t>(archiveFile.Size()), WarnOn(console), edits);
    FileArchive archive(archiveFile, console);
    console.StartProgress("embedding", archiveFile.Size(), 1);
    WriteBundleFile(line.output, writer, archive, BundleTimeStamp(epoch), std::move(stub));
    console.EndProgress();
    console.Summary(line.output + ": " + std::to_string(writer.BundleSize()) + " bytes in all");
    return 0;
}

}  // namespace sfxpack
