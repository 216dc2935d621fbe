// sfxpack embed: an archive made elsewhere into a bundle, as it is.
#include "packer/archive/bundle_limits.h"
#include "packer/archive/installer_name.h"
#include "packer/archive/archive_reader.h"
#include "packer/cli/command_edge.h"
#include "packer/pe/bundle_output.h"
#include "packer/archive/work_directory_room.h"
#include "packer/cli/bundle_identity.h"
#include "packer/cli/commands.h"
#include "packer/pe/installer_probe.h"
#include "packer/base/fault.h"
#include "packer/io/output_sink.h"

namespace sfxpack {

namespace {

class FileArchive final : public ArchiveStream {
public:
    FileArchive(const ByteSource& file, ProgressListener& progress) : file_(file), progress_(progress) {}
    std::uint32_t Size() const override { return static_cast<std::uint32_t>(file_.Size()); }
    void WriteTo(OutputSink& out) override
    {
        CopyRange(file_, 0, file_.Size(), out, &progress_);
        progress_.FileDone();
    }

private:
    const ByteSource& file_;
    ProgressListener& progress_;
};

// The archive's top-level setup.exe, read where it lies in the archive file.
InstallerFacts InstallerOf(const ByteSource& archiveFile, const CodePage& codePage)
{
    ArchiveScan scan = ScanArchive({archiveFile, 0, archiveFile.Size()}, codePage);
    for (const StoredEntry& entry : scan.entries)
        if (IsInstallerName(entry.name)) {
            SliceSource setup(archiveFile.Name() + ": setup.exe", archiveFile, entry.dataOffset, entry.dataSize);
            return ProbeInstaller(&setup);
        }
    return ProbeInstaller(nullptr);
}

}  // namespace

int RunEmbed(const CommandLine& line, Console& console)
{
    CodePage codePage = OpenCodePage(line.codePage);
    std::optional<std::uint32_t> epoch = SourceDateEpoch();
    std::unique_ptr<ByteSource> stub = OpenStub(line.stub);
    CheckTarget(line.output, line.force);
    FileSource archiveFile(line.operands[0]);
    CheckArchiveLength(archiveFile.Size(), archiveFile.Name());
    if (!line.noCheck) {
        ArchiveScan scan = CheckArchive({archiveFile, 0, archiveFile.Size()}, codePage);
        if (!scan.fault)
            scan.fault = WorkDirectoryRoomFault(scan.entries, line.tempPathLength, codePage);
        if (scan.fault)
            throw Fault(archiveFile.Name(), DescribeFault(*scan.fault, 0) + " (--no-check embeds it anyway)");
        WarnIfUnpacksNothing(scan, archiveFile.Name(), console);
    }
    ResourceEdits edits = PrepareResourceEdits(line.identity, line.output,
                                               [&] { return InstallerOf(archiveFile, codePage); }, true, console);
    BundleWriter writer(*stub, static_cast<std::uint32_t>(archiveFile.Size()), WarnOn(console), edits);
    FileArchive archive(archiveFile, console);
    console.StartProgress("embedding", archiveFile.Size(), 1);
    WriteBundleFile(line.output, writer, archive, BundleTimeStamp(epoch), std::move(stub));
    console.EndProgress();
    console.Summary(line.output + ": " + std::to_string(writer.BundleSize()) + " bytes in all");
    return 0;
}

}  // namespace sfxpack
