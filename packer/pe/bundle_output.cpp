#include "packer/pe/bundle_output.h"

#include "packer/base/fault.h"
#include "packer/io/output_sink.h"
#include "packer/io/regular_file.h"
#include "packer/platform/file_system.h"
#include "packer/platform/writable_file.h"

namespace sfxpack {

namespace {

// Whether `file` starts as a PE image does: "MZ", and "PE\0\0" where the DOS header points.
bool LooksLikePeImage(const ByteSource& file)
{
    constexpr std::uint64_t kNewHeaderPointer = 0x3C;
    if (!file.Holds(0, kNewHeaderPointer + 4))
        return false;
    std::vector<std::uint8_t> head = file.Read(0, kNewHeaderPointer + 4);
    if (head[0] != 'M' || head[1] != 'Z')
        return false;
    std::uint64_t pointer = head[kNewHeaderPointer] | head[kNewHeaderPointer + 1] << 8 |
                            head[kNewHeaderPointer + 2] << 16 | static_cast<std::uint64_t>(head[kNewHeaderPointer + 3]) << 24;
    return file.Holds(pointer, 4) && file.Read(pointer, 4) == std::vector<std::uint8_t>{'P', 'E', 0, 0};
}

// Puts back what the companion's target held before the run; clean-up after a failure never reports.
void PutBack(const CompanionFile& companion)
{
    try {
        if (!companion.previous) {
            RemoveFileQuietly(companion.target);
            return;
        }
        AtomicOutputFile back(companion.target);
        back.Write(*companion.previous);
        back.Commit();
    } catch (const Fault&) {
        // the bundle's own failure is the one reported
    }
}

}  // namespace

void CheckTarget(const std::string& target, bool force)
{
    // A previous bundle, or any program, is what -o is expected to replace; anything else is a mistake.
    CheckReplaceable(target, force, [](const ByteSource& file) { return LooksLikePeImage(file); },
                     "a program or a bundle", "a bundle");
}

void CheckReplaceable(const std::string& target, bool force, bool (*replaceable)(const ByteSource&),
                      const std::string& what, const std::string& made)
{
    FileKind kind = KindOf(target, Links::NoFollow);
    if (kind == FileKind::Regular) {
        bool expected = false;
        try {
            expected = replaceable(FileSource(target));
        } catch (const Fault&) {
            // one that cannot be read cannot be told to be ours, and is left alone without --force
        }
        if (!expected && !force)
            throw Fault(target, "exists and is not " + what + ", so it is not replaced; --force replaces it");
    } else if (kind != FileKind::Missing) {
        throw Fault(target, "is " + Describe(kind) + ", not " + made + "; give the path of a new file or of " + made +
                            " to replace");
    }
    std::string parent = SplitPath(target).folder;
    SystemFailure failure;
    std::optional<FileStatus> status;
    if (!parent.empty())
        status = StatusOf(parent, Links::Follow, failure);
    if (!parent.empty() && (!status || status->kind != FileKind::Folder))
        throw Fault(target, "cannot be written: the folder " + parent + " does not exist");
}

void CheckTargetOutsidePayload(const std::string& target, const std::string& folder)
{
    std::string parent = SplitPath(target).folder;
    SystemFailure failure;
    std::optional<std::string> place = FinalPath(parent.empty() ? "." : parent, failure);
    std::optional<FileIdentity> payload = IdentityOf(folder, failure);
    if (!place || !payload)
        return;  // a folder that does not exist is named by CheckTarget, the payload by the walk
    // The same folder by identity, not by spelling: links, "..", short names, a change of case and a folder
    // mounted twice all resolve.
    while (true) {
        std::optional<FileIdentity> identity = IdentityOf(*place, failure);
        if (identity && *identity == *payload)
            throw Fault(target, "lies inside the payload folder " + folder +
                                ", so the bundle would replace or be packed with the payload; write it elsewhere");
        std::string up = SplitPath(*place).folder;
        if (up.empty() || up == *place)
            return;
        place = up;
    }
}

void WriteBundleFile(const std::string& target, const BundleWriter& writer, ArchiveStream& archive,
                     std::uint32_t timeDateStamp, std::unique_ptr<ByteSource> stub, CompanionFile* companion)
{
    AtomicOutputFile out(target);
    writer.Write(out, archive, timeDateStamp);
    stub.reset();
    if (companion)
        companion->file.Finish();
    out.Finish();
    // Both are written out: what is left are two renames. The companion first, so that a failure of its own
    // leaves the earlier bundle and companion as they were.
    if (companion)
        companion->file.PutInPlace();
    try {
        out.PutInPlace();
    } catch (const Fault&) {
        if (companion)
            PutBack(*companion);
        throw;
    }
}

}  // namespace sfxpack
