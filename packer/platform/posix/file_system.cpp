/*
 * Answers questions about files with POSIX calls and turns the results into the platform-neutral
 * types. A call that fails returns an empty optional or null pointer and fills `failure` from
 * errno; on success `failure` is left untouched. A call cut short by a signal is not repeated here
 * but reported as interrupted. Splitting and joining paths work on the text alone.
 */
#include "packer/platform/file_system.h"
#include "packer/platform/posix/failure.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sfxpack {

namespace {

FileKind KindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISLNK(mode))
        return FileKind::SymbolicLink;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    if (S_ISCHR(mode))
        return FileKind::CharacterDevice;
    if (S_ISBLK(mode))
        return FileKind::BlockDevice;
    return FileKind::Other;
}

FileStatus StatusFrom(const struct stat& status)
{
    // The owner's write bit alone decides readOnly: 0644 gives false, 0444 true, and so does 0464,
    // which only the group may write.
    return {KindOfMode(status.st_mode), static_cast<std::uint64_t>(status.st_size), status.st_mtim,
            (status.st_mode & S_IWUSR) == 0};
}

}  // namespace

// Leaves `link` false, since ELOOP alone does not tell a refused link from a loop of links;
// ReadableFile::Open, which knows how it opened the path, sets it.
SystemFailure FailureFromErrno(int error)
{
    SystemFailure failure;
    failure.error = error;
    failure.missing = error == ENOENT;
    failure.interrupted = error == EINTR;
    failure.notFolder = error == ENOTDIR || error == ELOOP;
    return failure;
}

namespace {

class PosixReadableFile final : public ReadableFile {
public:
    explicit PosixReadableFile(int descriptor) : descriptor_(descriptor) {}
    ~PosixReadableFile() override { ::close(descriptor_); }
    PosixReadableFile(const PosixReadableFile&) = delete;
    PosixReadableFile& operator=(const PosixReadableFile&) = delete;

    std::optional<FileStatus> Status(SystemFailure& failure) const override
    {
        struct stat status {};
        if (::fstat(descriptor_, &status) != 0) {
            failure = FailureFromErrno(errno);
            return std::nullopt;
        }
        return StatusFrom(status);
    }

    std::optional<std::size_t> ReadAt(std::uint64_t offset, std::span<std::uint8_t> out,
                                      SystemFailure& failure) const override
    {
        // pread neither uses nor moves the file position, so a ReadAt between two Reads does not
        // shift the second.
        ssize_t got = ::pread(descriptor_, out.data(), out.size(), static_cast<off_t>(offset));
        return Counted(got, failure);
    }

    std::optional<std::size_t> Read(std::span<std::uint8_t> out, SystemFailure& failure) override
    {
        return Counted(::read(descriptor_, out.data(), out.size()), failure);
    }

private:
    static std::optional<std::size_t> Counted(ssize_t got, SystemFailure& failure)
    {
        // Fewer bytes than asked for is no failure, so a caller that needs them all reads on until
        // 0.
        if (got >= 0)
            return static_cast<std::size_t>(got);
        failure = FailureFromErrno(errno);
        return std::nullopt;
    }

    int descriptor_;
};

}  // namespace

std::optional<FileStatus> StatusOf(const std::string& path, Links links, SystemFailure& failure)
{
    struct stat status {};
    // Only lstat can report SymbolicLink; stat looks through the link and fails with ENOENT when
    // it leads nowhere.
    int got = links == Links::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (got != 0) {
        failure = FailureFromErrno(errno);
        return std::nullopt;
    }
    return StatusFrom(status);
}

std::optional<std::vector<std::string>> NamesIn(const std::string& folder, SystemFailure& failure)
{
    struct DirectoryCloser {
        void operator()(DIR* directory) const { closedir(directory); }
    };
    std::unique_ptr<DIR, DirectoryCloser> directory(opendir(folder.c_str()));
    if (!directory) {
        failure = FailureFromErrno(errno);
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call, as push_back may have changed it; a failure midway drops the names
    // gathered so far.
    errno = 0;
    while (dirent* entry = readdir(directory.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    if (errno != 0) {
        failure = FailureFromErrno(errno);
        return std::nullopt;
    }
    return names;
}

std::unique_ptr<ReadableFile> ReadableFile::Open(const std::string& path, Links links, SystemFailure& failure)
{
    // O_NONBLOCK: should a FIFO have taken the file's place since, opening it returns at once.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::NoFollow ? O_NOFOLLOW : 0);
    int descriptor = ::open(path.c_str(), flags);
    if (descriptor < 0) {
        failure = FailureFromErrno(errno);
        // O_NOFOLLOW refuses a link in the last component with ELOOP. Under Links::Follow the same
        // error means too many links in a row, so `link` stays false.
        failure.link = errno == ELOOP && links == Links::NoFollow;
        return nullptr;
    }
    // Reads of a regular file never block; the flag goes only so that nothing later sees it.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixReadableFile>(descriptor);
}

PathParts SplitPath(const std::string& path)
{
    std::size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return {"", path};
    // A run of separators counts as one: "a//b" has cut 2 and end 0, giving "a" and "b". After a
    // trailing one the name is empty: "a/" gives "a" and "".
    std::size_t end = path.find_last_not_of('/', cut);
    // Only separators before the name: the root.
    if (end == std::string::npos)
        return {"/", path.substr(cut + 1)};
    return {path.substr(0, end + 1), path.substr(cut + 1)};
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // An empty folder must not gain a "/", which would turn the relative "c" into "/c".
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string ForwardSlashed(const std::string& path) { return path; }

std::optional<std::string> FinalPath(const std::string& path, SystemFailure& failure)
{
    struct Freer {
        void operator()(char* text) const { std::free(text); }
    };
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, Freer> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) {
        failure = FailureFromErrno(errno);
        return std::nullopt;
    }
    return std::string(resolved.get());
}

std::optional<FileIdentity> IdentityOf(const std::string& path, SystemFailure& failure)
{
    struct stat status {};
    // stat, not lstat, so that a link and the file it leads to have the same identity.
    if (::stat(path.c_str(), &status) != 0) {
        failure = FailureFromErrno(errno);
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace sfxpack
