// sfxpack create: a payload folder into a finished bundle.
#include <algorithm>

#include "packer/archive/bundle_limits.h"
#include "packer/archive/installer_name.h"
#include "packer/payload/archive_names.h"
#include "packer/archive/archive_writer.h"
#include "packer/archive/work_directory_room.h"
#include "packer/cli/command_edge.h"
#include "packer/pe/bundle_output.h"
#include "packer/cli/bundle_identity.h"
#include "packer/cli/commands.h"
#include "packer/cli/depfile.h"
#include "packer/io/sha256.h"
#include "packer/pe/installer_probe.h"
#include "packer/base/fault.h"
#include "packer/io/file_time.h"
#include "packer/io/output_sink.h"
#include "packer/io/regular_file.h"
#include "packer/payload/payload_walk.h"

namespace sfxpack {

namespace {

InstallerFacts InstallerOf(const std::vector<PayloadFile>& files)
{
    for (const PayloadFile& file : files)
        if (file.components.size() == 1 && IsInstallerName(file.components[0])) {
            FileSource setup(file.sourcePath);
            return ProbeInstaller(&setup);
        }
    return ProbeInstaller(nullptr);
}

bool HasHighBytes(const std::string& bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

// The stored form of one payload file, or nullopt after reporting why it cannot be stored.
std::optional<ArchiveMember> Prepare(const PayloadFile& file, std::size_t number, const CodePage& codePage,
                                     CaseCollisions& collisions, std::optional<std::uint32_t> epoch, bool keepReadOnly,
                                     Console& console)
{
    Result<std::string> name = EncodeArchiveName(file.components, codePage);
    if (!name.ok()) {
        console.Error(file.sourcePath, name.problem());
        return std::nullopt;
    }
    if (std::optional<std::string> collision = collisions.Add(file.components, number)) {
        console.Error(file.sourcePath, *collision);
        return std::nullopt;
    }
    timespec modified = epoch ? NoLaterThan(file.modified, *epoch) : file.modified;
    std::optional<std::uint64_t> fileTime = FileTimeFromUnix(modified);
    if (!fileTime) {
        console.Error(file.sourcePath, "its modification time lies before 1601 or after 30828, which a FILETIME cannot hold");
        return std::nullopt;
    }
    ArchiveMember member;
    member.storedName = name.value();
    member.attributes = kAttributeArchive | (keepReadOnly && !file.ownerMayWrite ? kAttributeReadOnly : 0);
    member.lastWriteTime = *fileTime;
    member.size = file.size;
    member.sourcePath = file.sourcePath;
    member.listedModified = file.modified;
    return member;
}

// Whether the file can be opened for reading; checked for every file before anything is written, so that
// each one that cannot be stored is named, not only the first.
bool CanBeRead(const PayloadFile& file, Console& console)
{
    std::optional<std::string> problem = ProblemOpening(file.sourcePath, Links::NoFollow);
    if (problem)
        console.Error(file.sourcePath, *problem);
    return !problem;
}

bool HasInstaller(const std::vector<ArchiveMember>& members)
{
    return std::any_of(members.begin(), members.end(),
                       [](const ArchiveMember& member) { return IsInstallerName(member.storedName); });
}

// Names every member that could not unpack into the launcher's work directory (or, for a bundle that can
// only unpack into a folder, not even there); false if there is one.
bool FitWorkDirectory(const std::vector<ArchiveMember>& members, std::size_t tempPathLength, const CodePage& codePage,
                      Console& console)
{
    bool inWorkDirectory = tempPathLength != 0 && HasInstaller(members);
    bool fit = true;
    for (const ArchiveMember& member : members) {
        std::optional<std::string> problem = inWorkDirectory
                                                 ? WorkDirectoryRoomProblem(member.storedName, tempPathLength, codePage)
                                                 : FolderRoomProblem(member.storedName, codePage);
        if (problem) {
            console.Error(member.sourcePath, *problem);
            fit = false;
        }
    }
    return fit;
}

void WarnAboutUse(const std::vector<ArchiveMember>& members, const std::string& folder, const CodePage& codePage,
                  Console& console)
{
    if (!HasInstaller(members))
        console.Warn(folder, "has no setup.exe at its top: the bundle can only unpack into a folder named on its "
                             "command line; add a setup.exe to make an installer");
    auto high = std::find_if(members.begin(), members.end(),
                             [](const ArchiveMember& member) { return HasHighBytes(member.storedName); });
    if (high != members.end()) {
        auto count = std::count_if(members.begin(), members.end(),
                                   [](const ArchiveMember& member) { return HasHighBytes(member.storedName); });
        std::string which = count == 1 ? "this name uses" : "this name and " + std::to_string(count - 1) + " other" +
                                                                 (count == 2 ? "" : "s") + " use";
        console.Warn(high->sourcePath, which + " characters outside ASCII; the bundle unpacks them correctly only "
                                               "on Windows whose ANSI code page is " +
                                               std::to_string(codePage.Number()));
    }
}

// The --depfile, written but not yet in place: it goes in place only once the bundle has, and a path it
// cannot name stops the run before the bundle is written.
std::unique_ptr<AtomicOutputFile> PrepareDepfile(const CommandLine& line, const Payload& payload)
{
    if (!line.depfile)
        return nullptr;
    std::vector<std::string> read;
    for (const std::optional<std::string>& given : {line.stub, line.identity.manifestFile, line.identity.iconFile})
        if (given)
            read.push_back(*given);
    for (const PayloadFile& file : payload.files)
        read.push_back(file.sourcePath);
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
    if (line.depfile)
        CheckTargetOutsidePayload(*line.depfile, folder);

    Payload payload = WalkPayload(folder);
    for (const PayloadWarning& warning : payload.warnings)
        console.Warn(warning.subject, warning.message);

    for (const PayloadWarning& error : payload.errors)
        console.Error(error.subject, error.message);
    if (payload.files.empty() && payload.errors.empty())
        throw Fault(folder, "holds no file to pack, and a bundle that unpacks nothing is never wanted");

    std::vector<ArchiveMember> members;
    CaseCollisions collisions([&](std::size_t number) {
        const PayloadFile& earlier = payload.files[number];
        return CaseCollisions::Described{earlier.components, earlier.sourcePath, earlier.sourcePath};
    });
    bool refused = !payload.errors.empty();
    std::uint64_t dataBytes = 0;
    for (std::size_t number = 0; number < payload.files.size(); ++number) {
        const PayloadFile& file = payload.files[number];
        std::optional<ArchiveMember> member =
            Prepare(file, number, codePage, collisions, epoch, line.keepReadOnly, console);
        bool readable = CanBeRead(file, console);
        refused = refused || !member || !readable;
        if (member) {
            dataBytes += member->size;
            members.push_back(std::move(*member));
        }
    }
    bool fits = FitWorkDirectory(members, line.tempPathLength, codePage, console);
    if (refused || !fits)
        return 1;  // every file that cannot be stored has been named above
    std::uint64_t length = ArchiveLength(members);
    CheckArchiveLength(length, folder);
    WarnAboutUse(members, folder, codePage, console);

    std::unique_ptr<AtomicOutputFile> depfile = PrepareDepfile(line, payload);
    ResourceEdits edits = PrepareResourceEdits(line.identity, line.output,
                                               [&] { return InstallerOf(payload.files); }, false, console);
    BundleWriter writer(*stub, static_cast<std::uint32_t>(length), WarnOn(console), edits);
    std::size_t fileCount = members.size();
    PayloadArchive archive(std::move(members), console);
    console.StartProgress("packing", dataBytes, fileCount);
    WriteBundleFile(line.output, writer, archive, BundleTimeStamp(epoch), std::move(stub));
    if (depfile)
        depfile->Commit();
    console.EndProgress();
    console.Summary(line.output + ": " + std::to_string(fileCount) + " files, " + FormatBytes(dataBytes) +
                    " of payload, " + std::to_string(writer.BundleSize()) + " bytes in all");
    if (console.ShowsSummaries())
        console.Summary(Sha256Hex(FileSource(line.output)) + "  " + line.output);
    return 0;
}

}  // namespace sfxpack
