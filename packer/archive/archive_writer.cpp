#include "packer/archive/archive_writer.h"

#include "common/archive_layout.h"
#include "common/little_endian.h"
#include "packer/base/fault.h"
#include "packer/platform/system_error.h"
#include "packer/platform/interruption.h"
#include "packer/io/regular_file.h"

namespace sfxpack {

namespace {

constexpr std::size_t kChunk = 1 << 20;

// Keeps one file open from the first read to the final check, so the status is asked of the file
// that was read and not of whatever the path names by then.
class OpenFile {
public:
    explicit OpenFile(const std::string& path) : path_(path)
    {
        // A file swapped for a link since the payload was listed is not read through it.
        file_ = OpenRegularFile(path, Links::NoFollow).file;
    }

    FileStatus Status() const
    {
        SystemFailure failure;
        std::optional<FileStatus> status = file_->Status(failure);
        if (!status)
            throw Fault(path_, "cannot be examined: " + SystemError(failure.error));
        return *status;
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // May return fewer bytes than asked for; WriteTo takes 0 as the end of the file. An
    // interrupted read is tried again, but StopIfInterrupted runs before each try, so the retry
    // does not swallow a request to stop.
    std::size_t Read(std::uint8_t* into, std::size_t length)
    {
        while (true) {
            StopIfInterrupted();
            SystemFailure failure;
            std::optional<std::size_t> got = file_->Read(std::span(into, length), failure);
            if (got)
                return *got;
            if (!failure.interrupted)
                throw Fault(path_, "cannot be read: " + SystemError(failure.error));
        }
    }

private:
    std::string path_;
    std::shared_ptr<ReadableFile> file_;
};

// A file rewritten with the same size (an editor's save, a build step) would otherwise be stored with a
// mix of old and new content under the old time: once its content is copied, what was listed must still
// hold. A change before the copy began shows here as well.
void CheckUnchanged(const OpenFile& file, const ArchiveMember& member)
{
    FileStatus status = file.Status();
    bool sameSize = status.size == member.size;
    // A member listed without a time is held to its size alone. Nanoseconds count too, since two
    // saves can fall within the same second.
    bool sameTime = !member.listedModified || (status.modified.tv_sec == member.listedModified->tv_sec &&
                                               status.modified.tv_nsec == member.listedModified->tv_nsec);
    if (!sameSize || !sameTime)
        throw Fault(member.sourcePath, std::string("changed while it was packed (its ") +
                                           (sameSize ? "modification time" : "size") +
                                           " is no longer the one listed); pack a payload that nothing is changing");
}

}  // namespace

std::uint64_t ArchiveLength(const std::vector<ArchiveMember>& members)
{
    // The sum starts as a 64-bit value, so two members of 3 GiB give a little over 6 GiB instead
    // of wrapping at 4 GiB.
    std::uint64_t length = ARCHIVE_HEADER_SIZE;
    for (const ArchiveMember& member : members)
        length += ENTRY_OVERHEAD + member.storedName.size() + member.size;
    return length;
}

std::vector<std::uint8_t> EntryHead(const ArchiveMember& member)
{
    std::size_t nameLength = member.storedName.size();
    std::vector<std::uint8_t> head(ENTRY_OVERHEAD + nameLength);
    // The length field has 16 bits, so a name must not exceed 65535 bytes.
    WriteLe16(&head[0], static_cast<std::uint16_t>(nameLength));
    std::copy(member.storedName.begin(), member.storedName.end(), head.begin() + ENTRY_NAME_OFFSET);
    // The fixed fields follow the name, so their place moves with it: for "setup.exe" they start 9
    // bytes after ENTRY_NAME_OFFSET.
    std::uint8_t* fixed = &head[ENTRY_NAME_OFFSET + nameLength];
    WriteLe32(fixed + FIXED_ATTRIBUTES_OFFSET, member.attributes);
    WriteLe32(fixed + FIXED_DATA_SIZE_OFFSET, static_cast<std::uint32_t>(member.size));
    // The 64-bit time is stored as two halves, low one first: 0x01D9000080000000 becomes
    // 0x80000000, then 0x01D90000.
    WriteLe32(fixed + FIXED_TIME_LOW_OFFSET, static_cast<std::uint32_t>(member.lastWriteTime));
    WriteLe32(fixed + FIXED_TIME_HIGH_OFFSET, static_cast<std::uint32_t>(member.lastWriteTime >> 32));
    return head;
}

// size_ is computed from members_, not from the parameter, which has been moved from by then. This
// relies on members_ being declared before size_.
PayloadArchive::PayloadArchive(std::vector<ArchiveMember> members, ProgressListener& progress)
    : members_(std::move(members)), progress_(progress), size_(static_cast<std::uint32_t>(ArchiveLength(members_)))
{
}

void PayloadArchive::WriteTo(OutputSink& out)
{
    std::uint8_t length[ARCHIVE_HEADER_SIZE];
    // The stored length counts these header bytes as well, because ArchiveLength starts from them.
    WriteLe32(length, size_);
    out.Write(length);
    std::vector<std::uint8_t> chunk(kChunk);
    for (const ArchiveMember& member : members_) {
        out.Write(EntryHead(member));
        OpenFile file(member.sourcePath);
        std::uint64_t left = member.size;
        while (left > 0) {
            // Asking for no more than is left keeps bytes appended to the file out of the archive.
            // With full reads, a member of 2.5 MiB takes 1 MiB, 1 MiB and 0.5 MiB.
            std::size_t got = file.Read(chunk.data(), left < kChunk ? static_cast<std::size_t>(left) : kChunk);
            if (got == 0)
                throw Fault(member.sourcePath, "became shorter while it was packed; pack a payload that nothing "
                                               "is changing");
            out.Write(std::span(chunk.data(), got));
            left -= got;
            progress_.Advance(got);
        }
        // One byte past the listed size must not exist. For an empty member this is the only read.
        if (file.Read(chunk.data(), 1) != 0)
            throw Fault(member.sourcePath, "grew while it was packed; pack a payload that nothing is changing");
        CheckUnchanged(file, member);
        progress_.FileDone();
    }
}

}  // namespace sfxpack
