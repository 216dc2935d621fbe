#include "packer/archive/pack_plan.h"

#include <algorithm>

#include "packer/archive/bundle_limits.h"
#include "packer/archive/installer_name.h"
#include "packer/io/file_time.h"
#include "packer/io/regular_file.h"
#include "packer/payload/archive_names.h"

namespace sfxpack {

namespace {

bool HasHighBytes(const std::string& bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

// The stored form of one payload file, or nullopt after noting why it cannot be stored.
std::optional<ArchiveMember> Prepare(const PayloadFile& file, std::size_t number, const CodePage& codePage,
                                     CaseCollisions& collisions, const PackOptions& options,
                                     Findings<PackRefusal>& refusals)
{
    // Decoded once, for every rule below that looks at the name's characters.
    Result<NameComponents> components = DecodePayloadName(file.components, codePage);
    if (!components.ok()) {
        refusals.push_back({PackRefusal::BadName, file.sourcePath, components.problem()});
        return std::nullopt;
    }
    Result<std::string> name = EncodeArchiveName(components.value(), codePage);
    if (!name.ok()) {
        refusals.push_back({PackRefusal::BadName, file.sourcePath, name.problem()});
        return std::nullopt;
    }
    if (std::optional<std::string> collision = collisions.Add(components.value(), number)) {
        refusals.push_back({PackRefusal::SameName, file.sourcePath, *collision});
        return std::nullopt;
    }
    timespec modified = options.epoch ? NoLaterThan(file.modified, *options.epoch) : file.modified;
    std::optional<std::uint64_t> fileTime = FileTimeFromUnix(modified);
    if (!fileTime) {
        refusals.push_back({PackRefusal::BadTime, file.sourcePath,
                            "its modification time lies before 1601 or after 30828, which a FILETIME cannot hold"});
        return std::nullopt;
    }
    ArchiveMember member;
    member.storedName = name.value();
    member.attributes = kAttributeArchive | (options.keepReadOnly && !file.ownerMayWrite ? kAttributeReadOnly : 0);
    member.lastWriteTime = *fileTime;
    member.size = file.size;
    member.sourcePath = file.sourcePath;
    member.listedModified = file.modified;
    return member;
}

// Checked for every file before anything is written, so that each one that cannot be stored is named, not
// only the first.
void NoteIfUnreadable(const PayloadFile& file, Findings<PackRefusal>& refusals)
{
    if (std::optional<std::string> problem = ProblemOpening(file.sourcePath, Links::NoFollow))
        refusals.push_back({PackRefusal::Unreadable, file.sourcePath, *problem});
}

// Every member that could not unpack into the launcher's work directory (or, for a bundle that can only
// unpack into a folder, not even there).
void NoteWhatDoesNotFit(const PackPlan& plan, std::size_t tempPathLength, const CodePage& codePage,
                        Findings<PackRefusal>& refusals)
{
    for (const ArchiveMember& member : plan.members)
        if (std::optional<std::string> problem =
                RoomProblem(member.storedName, plan.installer.has_value(), tempPathLength, codePage))
            refusals.push_back({PackRefusal::NoRoom, member.sourcePath, *problem});
}

void NoteHowItWillBeUsed(const PackPlan& plan, const std::string& folder, const CodePage& codePage,
                         Findings<PackWarning>& warnings)
{
    if (!plan.installer)
        warnings.push_back({PackWarning::NoInstaller, folder,
                            "has no setup.exe at its top: the bundle can only unpack into a folder named on its "
                            "command line; add a setup.exe to make an installer"});
    const std::vector<ArchiveMember>& members = plan.members;
    auto high = std::find_if(members.begin(), members.end(),
                             [](const ArchiveMember& member) { return HasHighBytes(member.storedName); });
    if (high == members.end())
        return;
    auto count = std::count_if(members.begin(), members.end(),
                               [](const ArchiveMember& member) { return HasHighBytes(member.storedName); });
    std::string which =
        count == 1 ? "this name uses"
                   : "this name and " + std::to_string(count - 1) + " other" + (count == 2 ? "" : "s") + " use";
    warnings.push_back({PackWarning::NamesOutsideAscii, high->sourcePath,
                        which +
                            " characters outside ASCII; the bundle unpacks them correctly only on Windows "
                            "whose ANSI code page is " +
                            std::to_string(codePage.Number())});
}

}  // namespace

PackPlan PlanPack(const Payload& payload, const std::string& folder, const CodePage& codePage,
                  const PackOptions& options)
{
    PackPlan plan;
    for (const PayloadWarning& warning : payload.warnings)
        plan.warnings.push_back({PackWarning::Skipped, warning.subject, warning.message});
    for (const PayloadWarning& error : payload.errors)
        plan.refusals.push_back({PackRefusal::Unreadable, error.subject, error.message});
    if (payload.files.empty() && payload.errors.empty()) {
        plan.refusals.push_back(
            {PackRefusal::Nothing, folder, "holds no file to pack, and a bundle that unpacks nothing is never wanted"});
        return plan;
    }

    CaseCollisions collisions([&](std::size_t number) {
        const PayloadFile& earlier = payload.files[number];
        return CaseCollisions::Described{earlier.components, earlier.sourcePath, earlier.sourcePath};
    });
    for (std::size_t number = 0; number < payload.files.size(); ++number) {
        const PayloadFile& file = payload.files[number];
        std::optional<ArchiveMember> member = Prepare(file, number, codePage, collisions, options, plan.refusals);
        NoteIfUnreadable(file, plan.refusals);
        if (!member)
            continue;
        if (!plan.installer && IsInstallerName(member->storedName))
            plan.installer = member->sourcePath;
        plan.dataBytes += member->size;
        plan.members.push_back(std::move(*member));
    }
    NoteWhatDoesNotFit(plan, options.tempPathLength, codePage, plan.refusals);
    if (plan.Refused())
        return plan;

    plan.archiveLength = ArchiveLength(plan.members);
    if (std::optional<std::string> problem = ArchiveLengthProblem(plan.archiveLength)) {
        plan.refusals.push_back({PackRefusal::TooLarge, folder, *problem});
        return plan;
    }
    NoteHowItWillBeUsed(plan, folder, codePage, plan.warnings);
    return plan;
}

}  // namespace sfxpack
