// sfxpack create: a payload folder into a finished bundle.
#include "packer/archive/archive_writer.h"
#include "packer/archive/pack_plan.h"
#include "packer/cli/bundle_identity.h"
#include "packer/cli/command_edge.h"
#include "packer/cli/commands.h"
#include "packer/cli/depfile.h"
#include "packer/io/output_sink.h"
#include "packer/io/regular_file.h"
#include "packer/io/sha256.h"
#include "packer/pe/bundle_output.h"
#include "packer/pe/installer_probe.h"
#include "packer/payload/payload_walk.h"

namespace sfxpack {

namespace {

// The --depfile, written but not yet in place: it goes in place only once the bundle has, and a path it
// cannot name stops the run before the bundle is written.
std::unique_ptr<AtomicOutputFile> PrepareDepfile(const CommandLine& line, const Payload& payload)
{
    if (!line.depfile)
        return nullptr;
    std::vector<std::string> read;
    // Only files given on the command line count here; the launcher built into sfxpack has no path
    // to depend on.
    for (const std::optional<std::string>& given : {line.stub, line.identity.manifestFile, line.identity.iconFile})
        if (given)
            read.push_back(*given);
    for (const PayloadFile& file : payload.files)
        read.push_back(file.sourcePath);
    // The text is made before the output file object exists, so a path that cannot be written
    // stops the run with nothing begun.
    std::string text = DepfileText(line.output, read, payload.folders);
    auto out = std::make_unique<AtomicOutputFile>(*line.depfile);
    out->Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return out;
}

}  // namespace

int RunCreate(const CommandLine& line, Console& console)
{
    const std::string& folder = line.operands[0];
    CodePage codePage = OpenCodePage(line.codePage);
    std::optional<std::uint32_t> epoch = SourceDateEpoch();
    std::unique_ptr<ByteSource> stub = OpenStub(line.stub);
    CheckTargetOutsidePayload(line.output, folder);
    CheckTarget(line.output, line.force);
    std::optional<std::vector<std::uint8_t>> previousDepfile;
    if (line.depfile) {
        CheckTargetOutsidePayload(*line.depfile, folder);
        CheckReplaceable(*line.depfile, line.force, LooksLikeDepfile, "a depfile", "a depfile");
        if (KindOf(*line.depfile, Links::NoFollow) == FileKind::Regular) {
            FileSource previous(*line.depfile);
            previousDepfile = previous.Read(0, previous.Size());
        }
    }

    Payload payload = WalkPayload(folder);
    PackPlan plan = PlanPack(payload, folder, codePage, {epoch, line.keepReadOnly, line.tempPathLength});
    console.Warn(plan.warnings);
    console.Error(plan.refusals);
    if (plan.Refused())
        return 1;  // every file that cannot be stored has been named

    std::unique_ptr<AtomicOutputFile> depfile = PrepareDepfile(line, payload);
    ResourceEdits edits = PrepareResourceEdits(
        line.identity, line.output, [&] { return ProbeInstallerFile(plan.installer); }, false, console);
    BundleWriter writer(*stub, static_cast<std::uint32_t>(plan.archiveLength), WarnOn(console), edits);
    std::size_t fileCount = plan.members.size();
    PayloadArchive archive(std::move(plan.members), console);
    console.StartProgress("packing", plan.dataBytes, fileCount);
    std::optional<CompanionFile> companion;
    if (depfile)
        companion.emplace(CompanionFile{*depfile, *line.depfile, std::move(previousDepfile)});
    WriteBundleFile(line.output, writer, archive, BundleTimeStamp(epoch), std::move(stub),
                    companion ? &*companion : nullptr);
    console.EndProgress();
    console.Summary(line.output + ": " + std::to_string(fileCount) + " files, " + FormatBytes(plan.dataBytes) +
                    " of payload, " + std::to_string(writer.BundleSize()) + " bytes in all");
    if (console.ShowsSummaries())
        console.Summary(Sha256Hex(FileSource(line.output)) + "  " + line.output);
    return 0;
}

}  // namespace sfxpack
