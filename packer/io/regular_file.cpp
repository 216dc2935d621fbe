#include "packer/io/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "packer/io/fault.h"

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

Problem NotRegular(FileKind kind)
{
    return {"is " + Describe(kind) + ", not a regular file"};
}

}  // namespace

FileKind KindOf(const std::string& path, Links links)
{
    struct stat status {};
    int got = links == Links::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (got != 0) {
        if (errno == ENOENT)
            return FileKind::Missing;
        throw Fault(path, "cannot be examined: " + SystemError(errno));
    }
    return KindOfMode(status.st_mode);
}

std::string Describe(FileKind kind)
{
    switch (kind) {
    case FileKind::Missing: return "missing";
    case FileKind::Regular: return "a regular file";
    case FileKind::Folder: return "a folder";
    case FileKind::SymbolicLink: return "a symbolic link";
    case FileKind::Fifo: return "a FIFO (named pipe)";
    case FileKind::Socket: return "a socket";
    case FileKind::CharacterDevice: return "a character device";
    case FileKind::BlockDevice: return "a block device";
    case FileKind::Other: break;
    }
    return "a special file";
}

Result<OpenedFile> TryOpenRegularFile(const std::string& path, Links links)
{
    // Looked at before it is opened, so that not even opening a device or a FIFO is tried.
    struct stat status {};
    int got = links == Links::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (got != 0)
        return Problem{"cannot be opened: " + SystemError(errno)};
    if (!S_ISREG(status.st_mode))
        return NotRegular(KindOfMode(status.st_mode));
    // O_NONBLOCK: should a FIFO have taken the file's place since, opening it returns at once.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::NoFollow ? O_NOFOLLOW : 0);
    int descriptor = ::open(path.c_str(), flags);
    if (descriptor < 0)
        return Problem{errno == ELOOP && links == Links::NoFollow ? NotRegular(FileKind::SymbolicLink).what
                                                                  : "cannot be opened: " + SystemError(errno)};
    if (::fstat(descriptor, &status) != 0) {
        int error = errno;
        ::close(descriptor);
        return Problem{"cannot be examined: " + SystemError(error)};
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return NotRegular(KindOfMode(status.st_mode));
    }
    // Reads of a regular file never block; the flag goes only so that nothing later sees it.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return OpenedFile{descriptor, static_cast<std::uint64_t>(status.st_size)};
}

OpenedFile OpenRegularFile(const std::string& path, Links links)
{
    Result<OpenedFile> opened = TryOpenRegularFile(path, links);
    if (!opened.ok())
        throw Fault(path, opened.problem());
    return opened.value();
}

std::optional<std::string> ProblemOpening(const std::string& path, Links links)
{
    Result<OpenedFile> opened = TryOpenRegularFile(path, links);
    if (!opened.ok())
        return opened.problem();
    ::close(opened.value().descriptor);  // a close of a file only read cannot lose anything
    return std::nullopt;
}

}  // namespace sfxpack
