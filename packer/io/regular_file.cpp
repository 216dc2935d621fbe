/*
 * Tells what a path names and opens it for reading only if it is a regular file.
 * TryOpenRegularFile does the work and returns a problem as text; OpenRegularFile turns that into
 * a Fault, and ProblemOpening keeps the text and drops the file. KindOf looks at the status alone
 * and opens nothing.
 */
#include "packer/io/regular_file.h"

#include "packer/base/fault.h"
#include "packer/platform/system_error.h"

namespace sfxpack {

namespace {

// Worded to follow the path in a message, as in "is a folder, not a regular file".
Problem NotRegular(FileKind kind)
{
    return {"is " + Describe(kind) + ", not a regular file"};
}

}  // namespace

FileKind KindOf(const std::string& path, Links links)
{
    SystemFailure failure;
    std::optional<FileStatus> status = StatusOf(path, links, failure);
    if (!status) {
        // Absence is an answer here, not a failure; other errors throw.
        if (failure.missing)
            return FileKind::Missing;
        throw Fault(path, "cannot be examined: " + SystemError(failure.error));
    }
    return status->kind;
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
    // Leaves the switch for the text below. With no default case, a compiler can warn when a new
    // kind is not handled.
    case FileKind::Other: break;
    }
    return "a special file";
}

Result<OpenedFile> TryOpenRegularFile(const std::string& path, Links links)
{
    // Looked at before it is opened, so that not even opening a device or a FIFO is tried.
    SystemFailure failure;
    std::optional<FileStatus> status = StatusOf(path, links, failure);
    if (!status)
        return Problem{"cannot be opened: " + SystemError(failure.error)};
    if (status->kind != FileKind::Regular)
        return NotRegular(status->kind);
    std::shared_ptr<ReadableFile> file = ReadableFile::Open(path, links, failure);
    // The open can still meet a link when the path was swapped after the first look; it is then
    // worded as that look would have worded it.
    if (!file)
        return Problem{failure.link ? NotRegular(FileKind::SymbolicLink).what
                                    : "cannot be opened: " + SystemError(failure.error)};
    // Checked again on the open file, in case the path was swapped in between.
    status = file->Status(failure);
    if (!status)
        return Problem{"cannot be examined: " + SystemError(failure.error)};
    if (status->kind != FileKind::Regular)
        return NotRegular(status->kind);
    // The size comes from the open file's status, so it belongs to the file that will be read and
    // not to what the path named earlier.
    return OpenedFile{std::move(file), status->size};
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
    // The answer holds for this moment only, so a later open must still handle failure.
    Result<OpenedFile> opened = TryOpenRegularFile(path, links);
    if (!opened.ok())
        return opened.problem();
    return std::nullopt;
}

}  // namespace sfxpack
