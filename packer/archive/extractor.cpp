#include "packer/archive/extractor.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "packer/payload/archive_names.h"
#include "packer/archive/archive_writer.h"
#include "packer/io/fault.h"
#include "packer/io/file_time.h"
#include "packer/platform/interruption.h"
#include "packer/io/output_sink.h"

namespace sfxpack {

namespace {

constexpr std::size_t kChunk = 1 << 20;

class Descriptor {
public:
    explicit Descriptor(int value = -1) : value_(value) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : value_(other.value_) { other.value_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(value_, other.value_);
        return *this;
    }
    int Get() const { return value_; }
    int Release() { return std::exchange(value_, -1); }
    void Reset()
    {
        if (value_ >= 0)
            ::close(value_);
        value_ = -1;
    }

private:
    int value_;
};

bool IsEmptyDirectory(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_empty(path, error) && !error;
}

// Takes back what an unfinished extraction created: the folder itself if this run made it, otherwise
// everything in it, which was empty before.
class Undo {
public:
    Undo(std::string folder, bool folderIsNew) : folder_(std::move(folder)), folderIsNew_(folderIsNew) {}
    ~Undo()
    {
        if (done_)
            return;
        std::error_code ignored;  // clean-up is best effort; the fault that got us here is reported
        if (folderIsNew_) {
            std::filesystem::remove_all(folder_, ignored);
            return;
        }
        for (const auto& child : std::filesystem::directory_iterator(folder_, ignored))
            std::filesystem::remove_all(child.path(), ignored);
    }
    void Finish() { done_ = true; }

private:
    std::string folder_;
    bool folderIsNew_;
    bool done_ = false;
};

Descriptor OpenFolder(const std::string& folder, bool& isNew)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT)
            throw Fault(folder, "cannot be examined: " + SystemError(errno));
        if (::mkdir(folder.c_str(), 0777) != 0)
            throw Fault(folder, "cannot be created: " + SystemError(errno));
        isNew = true;
    } else if (!S_ISDIR(status.st_mode)) {
        throw Fault(folder, "is not a folder");
    } else if (!IsEmptyDirectory(folder)) {
        throw Fault(folder, "is not empty; extract into a new or empty folder, so that nothing in it is overwritten");
    }
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.Get() < 0)
        throw Fault(folder, "cannot be opened: " + SystemError(errno));
    return descriptor;
}

// Opens, creating it if needed, the folder `name` inside `parent`, refusing anything that is not a real
// folder (a file, or a link that could lead elsewhere).
Descriptor EnterFolder(int parent, const std::string& name, const std::string& shown)
{
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        throw Fault(shown, "cannot be created: " + SystemError(errno));
    Descriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.Get() < 0)
        throw Fault(shown, errno == ENOTDIR || errno == ELOOP ? "is needed as a folder but something else stands there"
                                                              : "cannot be opened: " + SystemError(errno));
    return folder;
}

void ExtractOne(const ArchivePlace& place, const StoredEntry& entry, const std::vector<std::string>& components,
                int root, const std::string& folder, std::vector<std::uint8_t>& chunk, ProgressListener& progress)
{
    std::string shown = folder;
    Descriptor parent;
    int at = root;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        shown += "/" + components[i];
        parent = EnterFolder(at, components[i], shown);
        at = parent.Get();
    }
    shown += "/" + components.back();
    Descriptor file(::openat(at, components.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.Get() < 0)
        throw Fault(shown, "cannot be created: " + SystemError(errno));

    std::uint64_t offset = place.base + entry.dataOffset;
    for (std::uint32_t left = entry.dataSize; left > 0;) {
        std::size_t step = left < kChunk ? left : kChunk;
        place.source.ReadAt(offset, std::span(chunk.data(), step));
        WriteFully(file.Get(), std::span(chunk.data(), step), shown);
        offset += step;
        left -= static_cast<std::uint32_t>(step);
        progress.Advance(step);
    }

    timespec times[2] = {{0, UTIME_OMIT}, UnixFromFileTime(entry.lastWriteTime)};
    if (::futimens(file.Get(), times) != 0)
        throw Fault(shown, "cannot be given its time: " + SystemError(errno));
    if (entry.attributes & kAttributeReadOnly) {
        struct stat status {};
        if (::fstat(file.Get(), &status) != 0 || ::fchmod(file.Get(), status.st_mode & ~0222) != 0)
            throw Fault(shown, "cannot be made read-only: " + SystemError(errno));
    }
    if (::close(file.Release()) != 0)
        throw Fault(shown, "cannot be written: " + SystemError(errno));
    progress.FileDone();
}

}  // namespace

void ExtractEntries(const ArchivePlace& place, const std::vector<StoredEntry>& entries, const CodePage& codePage,
                    const std::string& folder, ProgressListener& progress)
{
    bool isNew = false;
    Descriptor root = OpenFolder(folder, isNew);
    Undo undo(folder, isNew);
    std::vector<std::uint8_t> chunk(kChunk);
    for (const StoredEntry& entry : entries) {
        StopIfInterrupted();  // an empty file reads and writes nothing that would notice
        Result<std::vector<std::string>> components = DecodeArchiveName(entry.name, codePage);
        if (!components.ok())
            throw Fault(folder, "entry " + std::to_string(entry.number) + ": " + components.problem());
        ExtractOne(place, entry, components.value(), root.Get(), folder, chunk, progress);
    }
    undo.Finish();
}

}  // namespace sfxpack
