/*
 * Creates, writes and replaces files and folders with POSIX calls. A file object owns its
 * descriptor: Close reports a failure to close, while the destructor ignores it.
 * CreateTemporaryFile makes a file under a unique name, which ReplaceFile can then rename over its
 * target. Folder objects resolve names against an open descriptor, so a tree can be built step by
 * step below it.
 */
#include "packer/platform/writable_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "packer/platform/posix/failure.h"

namespace sfxpack {

namespace {

// Returns false so that `call == 0 || Failed(failure)` both records errno and yields the result;
// nothing that may change errno can come between.
bool Failed(SystemFailure& failure)
{
    failure = FailureFromErrno(errno);
    return false;
}

class PosixWritableFile final : public WritableFile {
public:
    explicit PosixWritableFile(int descriptor) : descriptor_(descriptor) {}
    ~PosixWritableFile() override
    {
        // Close leaves -1 here; closing the old number again could hit a descriptor opened since.
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    PosixWritableFile(const PosixWritableFile&) = delete;
    PosixWritableFile& operator=(const PosixWritableFile&) = delete;

    std::optional<std::size_t> Write(std::span<const std::uint8_t> bytes, SystemFailure& failure) override
    {
        // One write may take only part of `bytes`; the count tells the caller where to go on.
        ssize_t put = ::write(descriptor_, bytes.data(), bytes.size());
        if (put < 0) {
            Failed(failure);
            return std::nullopt;
        }
        return static_cast<std::size_t>(put);
    }

    bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes, SystemFailure& failure) override
    {
        return ::pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                   static_cast<ssize_t>(bytes.size()) ||
               Failed(failure);
    }

    bool Flush(SystemFailure& failure) override { return ::fsync(descriptor_) == 0 || Failed(failure); }

    bool SetModified(const timespec& modified, SystemFailure& failure) override
    {
        timespec times[2] = {{0, UTIME_OMIT}, modified};
        return ::futimens(descriptor_, times) == 0 || Failed(failure);
    }

    bool MakeReadOnly(SystemFailure& failure) override
    {
        struct stat status {};
        // Clears the write bits of owner, group and others: 0755 becomes 0555. The open descriptor
        // can still write, as permissions are checked when a file is opened.
        return (::fstat(descriptor_, &status) == 0 && ::fchmod(descriptor_, status.st_mode & ~0222) == 0) ||
               Failed(failure);
    }

    bool Close(SystemFailure& failure) override
    {
        // errno is taken before anything else can change it; the descriptor is gone either way.
        int closed = ::close(descriptor_);
        descriptor_ = -1;
        return closed == 0 || Failed(failure);
    }

private:
    int descriptor_;
};

class PosixWritableFolder final : public WritableFolder {
public:
    explicit PosixWritableFolder(int descriptor) : descriptor_(descriptor) {}
    ~PosixWritableFolder() override { ::close(descriptor_); }
    PosixWritableFolder(const PosixWritableFolder&) = delete;
    PosixWritableFolder& operator=(const PosixWritableFolder&) = delete;

    bool MakeFolderIn(const std::string& name, SystemFailure& failure) override
    {
        // An existing name counts as success, whatever it is; OpenFolderIn then refuses one that
        // is a file or a link.
        return ::mkdirat(descriptor_, name.c_str(), 0777) == 0 || errno == EEXIST || Failed(failure);
    }

    std::unique_ptr<WritableFolder> OpenFolderIn(const std::string& name, SystemFailure& failure) override
    {
        int folder = ::openat(descriptor_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            Failed(failure);
            return nullptr;
        }
        return std::make_unique<PosixWritableFolder>(folder);
    }

    std::unique_ptr<WritableFile> CreateFile(const std::string& name, SystemFailure& failure) override
    {
        // O_EXCL makes an existing name fail, even a link that leads nowhere, so nothing is
        // overwritten. The umask narrows 0666.
        int file = ::openat(descriptor_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file < 0) {
            Failed(failure);
            return nullptr;
        }
        return std::make_unique<PosixWritableFile>(file);
    }

private:
    int descriptor_;
};

// "." + the target's name + ".XXXXXX", with the target's name cut short where that would pass the longest
// name a folder holds.
std::string TemporaryName(const std::string& targetName)
{
    constexpr std::size_t kLongestName = NAME_MAX;
    // These 8 bytes are the two dots and six X's. With a NAME_MAX of 255, a 300-byte name keeps at
    // most 247.
    constexpr std::size_t kAdded = std::char_traits<char>::length("..XXXXXX");
    std::size_t kept = std::min(targetName.size(), kLongestName - kAdded);
    // A cut never splits a UTF-8 sequence, so that the name stays readable in a listing.
    while (kept > 0 && kept < targetName.size() && (static_cast<unsigned char>(targetName[kept]) & 0xC0) == 0x80)
        --kept;
    return "." + targetName.substr(0, kept) + ".XXXXXX";
}

mode_t CurrentUmask()
{
    // umask can be read only by setting it, so it is 0 until the next line puts the old value
    // back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

std::optional<TemporaryFile> CreateTemporaryFile(const std::string& folder, const std::string& targetName,
                                                 SystemFailure& failure)
{
    // `folder` must not be empty, or the path would start at the root.
    std::string pattern = folder + "/" + TemporaryName(targetName);
    // mkostemp overwrites the X's in place, so it needs a writable, NUL-ended copy; afterwards
    // `name` holds the real path.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        Failed(failure);
        return std::nullopt;
    }
    // mkostemp makes the file private; a bundle is an ordinary program, readable and runnable.
    ::fchmod(descriptor, 0777 & ~CurrentUmask());
    return TemporaryFile{std::make_unique<PosixWritableFile>(descriptor), name.data()};
}

bool ReplaceFile(const std::string& from, const std::string& to, SystemFailure& failure)
{
    // rename replaces an existing file in one step, but only within one file system, so the
    // temporary file belongs in the target's folder.
    return ::rename(from.c_str(), to.c_str()) == 0 || Failed(failure);
}

void RemoveFileQuietly(const std::string& path)
{
    ::unlink(path.c_str());
}

// rmdir removes only an empty folder; one with content stays as it is.
void RemoveFolderQuietly(const std::string& path)
{
    ::rmdir(path.c_str());
}

std::unique_ptr<WritableFolder> WritableFolder::Open(const std::string& path, SystemFailure& failure)
{
    // Unlike OpenFolderIn, this follows a link in the last component.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        Failed(failure);
        return nullptr;
    }
    return std::make_unique<PosixWritableFolder>(descriptor);
}

bool MakeFolder(const std::string& path, SystemFailure& failure)
{
    // Here an existing folder is a failure, unlike in MakeFolderIn.
    return ::mkdir(path.c_str(), 0777) == 0 || Failed(failure);
}

}  // namespace sfxpack
